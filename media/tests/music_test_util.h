// Helpers of the output tests: the SDL driver choice, a log that keeps the
// audio engine's lines, bounded waits, and reaching into a channel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "media/music_channel.h"
#include "media/music_classes.h"
#include "media/win_wave_out_device.h"
#include "platform/audio/sound_output.h"

namespace media_test {

// Selects the SDL audio driver for the devices made while it lives; the disk
// driver writes what was played to File.
inline void UseDriver(const char* Name, const std::string& File = {}) {
  setenv("SDL_AUDIODRIVER", Name, 1);
  if (!File.empty()) setenv("SDL_DISKAUDIOFILE", File.c_str(), 1);
}

class TCaptureLog : public core::TLog {
 public:
  void WriteLine(const core::UString& Line) override {
    std::lock_guard<std::mutex> guard(Lock_);
    Lines_.push_back(core::UTF16ToUTF8(Line));
  }
  bool Has(const std::string& Part) {
    std::lock_guard<std::mutex> guard(Lock_);
    for (const std::string& line : Lines_)
      if (line.find(Part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex Lock_;
  std::vector<std::string> Lines_;
};

// Installs a capturing log for the audio engine while it lives.
class TAudioLogCapture {
 public:
  TAudioLogCapture() : Log_(core::Create<TCaptureLog>()) { media::SetAudioLog(Log_); }
  ~TAudioLogCapture() {
    media::SetAudioLog(nullptr);
    Log_->Free();
  }
  TCaptureLog& operator*() { return *Log_; }
  TCaptureLog* operator->() { return Log_; }

 private:
  TCaptureLog* Log_;
};

// Polls Condition every 5 ms for up to Ms (bounded generously: the machine is loaded).
inline bool WaitUntil(const std::function<bool()>& Condition, int Ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void SleepFor(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

inline media::TMusicChannel* CurrentInstance(media::TChannel* Channel) {
  auto instances = static_cast<media::TChannelMusic*>(Channel)->Instances();
  return instances.empty() ? nullptr : instances.back();
}

inline platform::TSoundBuffer* OutputOf(media::TMusicChannel* Instance) {
  auto* buffer = dynamic_cast<media::TWinWaveOutBuffer*>(Instance->Buffer());
  return buffer ? buffer->DirectSoundBuffer() : nullptr;
}

// A sox-made tone file; false when sox failed.
inline bool MakeTone(const std::string& Path, const std::string& Format, double Seconds,
                     const std::string& Synth) {
  return std::system(("sox -n " + Format + " '" + Path + "' synth " + std::to_string(Seconds) + " " + Synth +
                      " 2>/dev/null")
                         .c_str()) == 0;
}

}  // namespace media_test
