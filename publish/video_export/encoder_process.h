// The "-encoder" process mode: the progress window's logic runs on the
// application's loop, ticked every 200 ms, and its figures (percent, frames,
// rate, time left) go to a text stream once a second. On a display the
// window shows too (ShowWindow); closing it asks for the stop. It has no
// buttons, so the process ends when the window would show its end: after the last item (the YouTube kind's wait for an
// upload is skipped, nothing uploads), after the authoring, or after a
// stop request (Stop: the encode is finished and put in place, so it plays).
//
// Threads: Start and the ticks on the GUI thread; Stop from any thread
// (a signal handler's thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/thread_timer.h"
#include "core/types.h"
#include "publish/video_export/encoder_form.h"
#include "publish/video_export/frame_encoder.h"

namespace publish {

// Keeps this process's memory off transparent huge pages, for good (the
// flag also goes to the processes it starts). The codec asks for huge pages
// for its frame buffers, and each such page counts whole 2 MB, touched or
// not: about 35 MB of a 1080p export's peak, for no speed that could be
// measured. False when the system refused (the export runs as before).
bool KeepOffHugePages();

class TEncoderProcess {
 public:
  // Figures go to Out (stderr in the process).
  explicit TEncoderProcess(FILE* Out);
  ~TEncoderProcess();
  TEncoderProcess(const TEncoderProcess&) = delete;
  TEncoderProcess& operator=(const TEncoderProcess&) = delete;

  // Keeps the process off huge pages (KeepOffHugePages), starts the
  // window's logic and the tick; the application is terminated
  // once the process should end. False (the reason written, the
  // application terminated) when the string was refused.
  bool Start(const core::UString& ParamString);
  // Shows the window on the display (a GUI application must be running);
  // false when no form could be made (the figures still go to the stream).
  bool ShowWindow();
  TEncoderWindow* Form() const { return Form_.get(); }
  // Asks for the end as Cancel's "terminate" would. Any thread.
  void Stop() { StopAsked_ = true; }
  // 0 when every item was encoded whole (and authored), else 1.
  int32_t ExitCode() const { return ExitCode_; }

  TXylFrameEncoder& Window() { return Window_; }
  // One line of figures: "37.5 %, frame 56 of 150, 12.3 fps, time left 00:00:08".
  std::string FiguresLine();

 private:
  void OnTimer(core::TCustomTimer* Sender);
  void OnTick();
  void End(int32_t Code);
  // Writes the window's error unless it was the last one written.
  void SayError();
  // The window's success, and no earlier item of the batch failed.
  bool EveryItemWhole() const;

  FILE* Out_;
  TXylFrameEncoder Window_;
  std::unique_ptr<TEncoderWindow> Form_;
  core::TRef<core::TThreadTimer> Timer_;
  std::atomic<bool> StopAsked_{false};
  bool Stopping_ = false, Ended_ = false;
  // The error last written: each is written once.
  core::UString ErrorSaid_;
  uint64_t LastFigures_ = 0;
  int32_t ExitCode_ = 1;
};

}  // namespace publish
