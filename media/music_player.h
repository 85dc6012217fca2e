// The audio engine's playback front as its callers see it: a music player
// that makes one channel per music or sound file and reads the show's clock,
// and the channel that plays, stops, positions and sets the volume of its
// file. The implementation is in music_classes.h; MusicPlayerFactory makes it.
#pragma once

#include <cstdint>
#include <functional>

#include "core/hook_registry.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"

namespace media {

class TChannel;

// Host hooks that serve sound files (for example out of a show container):
// open (file name) → stream or nil, and close (stream).
using TOpenStreamEvent = std::function<core::TRef<core::TStream>(const core::UString& FileName)>;
using TCloseStreamEvent = std::function<void(core::TStream* Stream)>;

class TMusicPlayer : public core::TRefObject {
 public:
  virtual bool IsReady() = 0;
  virtual float GetVolume() { return Volume_; }
  virtual void SetVolume(float Volume) { Volume_ = Volume; }
  virtual void SetOnCloseStream(TCloseStreamEvent Event) = 0;
  virtual void SetOnOpenStream(TOpenStreamEvent Event) = 0;
  virtual TOpenStreamEvent GetOnOpenStream() = 0;
  virtual TCloseStreamEvent GetOnCloseStream() = 0;
  // The show's clock in ms (started on the first call); 0 without an output.
  virtual double GetClockTime() = 0;
  // A channel for FileName positioned at StartPositionMs (-1: the start), or
  // nil when the file cannot be played or the output is not ready. The caller
  // owns the channel and frees it before the player; channels still alive
  // when the player is freed are freed with it.
  virtual TChannel* AddChannel(const core::UString& FileName, int32_t StartPositionMs) = 0;

 private:
  float Volume_ = 1.0f;
};

class TChannel : public core::TRefObject {
 public:
  // Called on the channel killer's thread once a file that played to its end
  // has been heard to the end (not after a stop). Set before Play. The
  // handler must not free the channel: it runs inside the channel's hand-back
  // of its instance, which freeing waits for; it tells the channel's owner.
  // The killer hands back every instance of the process, so the handler
  // returns promptly.
  std::function<void(TChannel* Channel)> OnEnd;

  virtual TMusicPlayer* GetPlayer() = 0;
  virtual core::UString GetFileName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float Volume) = 0;
  virtual int32_t GetDurationMs() = 0;
  virtual int32_t GetPosition() = 0;  // ms
  virtual void SetPosition(int32_t Ms) = 0;
  virtual float GetPlayerVolume() { return PlayerVolume_; }
  // Stores the player's factor and applies the effective volume again.
  virtual void SetPlayerVolume(float Volume) {
    PlayerVolume_ = Volume;
    SetVolume(GetVolume());
  }
  // Fades in over FadeMs; false when the channel already plays.
  virtual bool Play(int32_t FadeMs) = 0;
  // Fades out over FadeMs; false when it does not play.
  virtual bool Stop(int32_t FadeMs) = 0;
  virtual bool IsPlaying() = 0;

 protected:
  float PlayerVolume_ = 1.0f;
};

// Makes the player (owned by the caller), or nil without a sound output.
using TMusicPlayerFactory = TMusicPlayer* (*)();
extern TMusicPlayerFactory MusicPlayerFactory;
extern ::core::THookEntry MusicPlayerFactoryEntry;  // marked by whoever fills the slot

// A sound file name without what follows its last "?".
core::UString StripQuery(const core::UString& FileName);

}  // namespace media
