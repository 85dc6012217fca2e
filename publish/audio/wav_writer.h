// PCM into files: TWavWriter writes a canonical WAV file (one 44-byte header,
// then the sample data) onto any stream and patches the header's lengths when
// it is finished; TWavWriterAudioSource reads a finished writer's data back as
// an audio source; WriteWavFile copies a source into a WAV stream;
// EncodeMp3File encodes a source into an MP3 file through the FFmpeg encoder
// driver; RenderProjectAudioToFile renders a project's sound at 44100 Hz into
// a WAV or MP3 file.
//
// The header's 32-bit lengths hold at most 4 GiB - 1: a WAV whose data would
// pass kMaxWavDataBytes is refused before anything is written, and a writer
// that was handed more marks itself Overflowed and writes no wrong header.
//
// Units: positions and sizes in bytes, durations in ms, bit rates in bit/s.
// Threads: a writer and the export functions belong to the caller's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "publish/audio/audio_source.h"

namespace ini {
class TIniFile;
}

namespace publish {

inline constexpr int32_t kWavHeaderSize = 44;
// The most sample data a WAV header can state: its RIFF length (data + 36)
// must fit 32 bits.
inline constexpr int64_t kMaxWavDataBytes = int64_t(UINT32_MAX) - 36;

class TWavWriter : public core::TRefObject {
 public:
  // Stream must not be nil (assertion). With TakeReference the caller's
  // reference passes to the writer, else the writer adds one. The start
  // position is the stream's position now.
  TWavWriter(core::TStream* Stream, bool TakeReference);

  // Only at the start position (assertion "WAV Header must be written to
  // begining of the file").
  void WriteHeader(int32_t SampleRate, int32_t Bits, int32_t Channels);
  // Appends Count bytes; nothing once finished. False when the stream took
  // fewer bytes or the data would pass what a header can state (Overflowed).
  bool Write(const void* Buffer, int32_t Count);
  // Cuts the stream at its position, patches the header (when one was
  // written) and leaves the stream at the first data byte. Once only.
  void Finish();

  core::TStream* Stream() const { return Stream_.Get(); }
  const uint8_t* Header() const { return Header_; }
  int32_t SampleRate() const { return SampleRate_; }
  int32_t Bits() const { return Bits_; }
  int32_t Channels() const { return Channels_; }
  int32_t BlockAlign() const { return BlockAlign_; }
  int64_t StartPosition() const { return StartPosition_; }
  // 0 while no header was written.
  int64_t DataStart() const { return DataStart_; }
  bool Finished() const { return Finished_; }
  bool Overflowed() const { return Overflowed_; }
  int64_t DataLength() const { return DataLength_; }

 protected:
  void Dispose() override;

 private:
  core::TRef<core::TStream> Stream_;
  uint8_t Header_[kWavHeaderSize] = {};
  int32_t SampleRate_ = 0, Bits_ = 0, BlockAlign_ = 0, Channels_ = 0;
  int64_t StartPosition_ = 0, DataStart_ = 0, DataLength_ = 0, Written_ = 0;
  bool Finished_ = false, Overflowed_ = false;
};

class TWavWriterAudioSource : public TAudioSource {
 public:
  // Writer must not be nil and must be finished (assertions). With
  // TakeReference the caller's reference passes over, else one is added.
  // Rewinds the writer's stream to the first data byte.
  TWavWriterAudioSource(TWavWriter* Writer, bool TakeReference);

  // Called after each read with the byte position and the total, both
  // counted from the first data byte.
  std::function<void(TWavWriterAudioSource* Sender, int64_t Position, int64_t Total)> OnProgress;

 protected:
  int32_t ReadData(void* Buffer, int32_t Count) override;
  void Dispose() override;

 private:
  core::TRef<TWavWriter> Writer_;
  int64_t DataStart_ = 0;
};

// Progress of the copies: the source's byte position and size; setting
// Cancel stops the copy (a failure).
using TAudioCopyProgress = std::function<void(TAudioSource* Source, int64_t Position, int64_t Total, bool& Cancel)>;

// Copies Source (converted to 16-bit signed stereo at SampleRate, or the
// source's rate for 0) into Stream as a WAV file (with WriteHeader) or bare
// PCM. False without stream or source, for an empty source, a conversion
// that cannot be made, a WAV past kMaxWavDataBytes (nothing written then), a
// short read, a short write or a cancel. The caller keeps its reference.
bool WriteWavFile(core::TStream* Stream, TAudioSource* Source, int32_t SampleRate, const TAudioCopyProgress& Progress,
                  bool WriteHeader);

// Encodes Source into the MP3 file FileName ("libmp3lame", stereo, BitRate
// bit/s). The file is written beside FileName and put in place only when
// the encoding was whole, so a failure leaves FileName as it was and no
// partial file. False on any failure (logged by the encoder driver).
bool EncodeMp3File(const core::UString& FileName, TAudioSource* Source, int32_t BitRate,
                   const TAudioCopyProgress& Progress = {});

// Renders Project's sound (CreateProjectAudioSource at 44100 Hz) into
// FileName: a WAV with AsWav, else an MP3 at BitRate. Answers the written
// length in ms, 0 on failure: no sound, a cancel, a WAV past the header's
// limit or a failed write leave no file of that name (an old one is kept).
int32_t RenderProjectAudioToFile(ini::TIniFile* Project, const core::UString& FileName, bool AsWav, int32_t BitRate,
                                 const TAudioCopyProgress& Progress);

// The wall-clock ms the last RenderProjectAudioToFile took (any thread).
int32_t LastAudioExportMs();

}  // namespace publish
