/*
 * Runs an export as a process of its own: a timer on the application's loop ticks the window
 * logic, and what its view holds is written as lines to a text stream. A stop request only raises
 * an atomic flag that the next tick picks up, so the window logic is not touched from the asking
 * thread. Ends found by Start, by a tick or by the window's close callback meet in End, which
 * fixes the exit code once and terminates the application.
 */
#include "publish/video_export/encoder_process.h"

#include <sys/prctl.h>

#include <charconv>
#include <cinttypes>
#include <string>

#include "core/application.h"
#include "core/ticks.h"
#include "core/utf8.h"

namespace publish {
namespace {

// How often the figures are written, ms.
constexpr uint64_t kFiguresMs = 1000;

core::TApplication* App() { return core::Application.load(); }

}  // namespace

bool KeepOffHugePages() { return ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0; }

TEncoderProcess::TEncoderProcess(FILE* Out) : Out_(Out) {
  // The form result is ignored: the exit code comes from the items alone. RequestClose and the
  // window's own tick can both call this, so End may run in the middle of OnTick.
  Window_.CloseForm = [this](int32_t) { End(EveryItemWhole() ? 0 : 1); };
}

TEncoderProcess::~TEncoderProcess() {
  Form_.reset();
  if (Timer_) {
    Timer_->SetEnabled(false);
    // The handler points at this object, so it is taken off before the reference is dropped, in
    // case something else still holds the timer.
    Timer_->SetOnTimer(nullptr);
  }
  Timer_ = nullptr;
}

bool TEncoderProcess::Start(const core::UString& ParamString) {
  // Before the codec makes its buffers: the flag is looked at when a page is
  // first touched.
  KeepOffHugePages();
  if (!Window_.Start(ParamString)) {
    std::fprintf(Out_, "Xylomar -encoder: %s\n", core::UTF16ToUTF8(Window_.View().ErrorText).c_str());
    End(1);
    return false;
  }
  const std::string caption = core::UTF16ToUTF8(Window_.View().FormCaption);
  std::fprintf(Out_, "Xylomar -encoder: %s: %s\n", caption.c_str(),
               core::UTF16ToUTF8(Window_.View().CaptionLabel).c_str());
  // The first item may have failed although Window_.Start returned true. The first tick ends such
  // an item and, with more to come, clears its text, so it is written now.
  SayError();
  std::fflush(Out_);
  Timer_ = core::TRef<core::TThreadTimer>::Adopt(core::Create<core::TThreadTimer>(App(), 0, core::kNoEventId));
  Timer_->SetInterval(int32_t(kEncoderTickMs));
  Timer_->SetOnTimer(core::TCustomTimer::TTimerEvent::Of<&TEncoderProcess::OnTimer>(this));
  Timer_->SetEnabled(true);
  return true;
}

bool TEncoderProcess::ShowWindow() {
  auto form = std::make_unique<TEncoderWindow>([this] { Stop(); });
  if (!form->Valid()) return false;
  Form_ = std::move(form);
  Form_->ShowView(Window_.View());
  return true;
}

std::string TEncoderProcess::FiguresLine() {
  const TEncoderView& v = Window_.View();
  int32_t done = 0, total = 0;
  if (TXylEncoder* e = Window_.Encoder()) {
    done = e->FramesEncoded();
    total = e->FrameCount();
  }
  // The percent with "." as the point whatever locale the process runs in.
  char percent[32];
  *std::to_chars(percent, percent + sizeof percent - 1, v.BatchBar, std::chars_format::fixed, 1).ptr = 0;
  char line[256];
  std::snprintf(line, sizeof line, "%s %%, frame %" PRId32 " of %" PRId32 ", %s fps, time left %s", percent,
                done, total, core::UTF16ToUTF8(EncoderRateText(v.FramesPerSecond)).c_str(),
                core::UTF16ToUTF8(EncoderTimeText(v.RemainingMs)).c_str());
  return line;
}

void TEncoderProcess::OnTimer(core::TCustomTimer*) { OnTick(); }

void TEncoderProcess::OnTick() {
  if (Ended_) return;
  const uint64_t now = core::GetCurrentTicks();
  if (StopAsked_.load() && !Stopping_) {
    Stopping_ = true;
    std::fprintf(Out_, "Xylomar -encoder: stopping; what was encoded is kept\n");
    Window_.Cancel(true);
    Window_.RequestClose(true);
  }
  Window_.Tick(now);
  if (Form_) Form_->ShowView(Window_.View());
  SayError();
  // The stop request or the tick above may have reached End through CloseForm; no figures may
  // follow its closing line.
  if (Ended_) return;
  if (now - LastFigures_ >= kFiguresMs && !Window_.PostPhase()) {
    LastFigures_ = now;
    std::fprintf(Out_, "%s\n", FiguresLine().c_str());
  }
  std::fflush(Out_);
  if (!Window_.PostPhase()) return;
  const TEncoderOutputKind kind = EncoderOutputKind(Window_.Params().Kind);
  // The Blu-ray kind ends once its muxer has; the others at once.
  if (kind == okBluRay && !Window_.AuthoringDone()) return;
  End(EveryItemWhole() ? 0 : 1);
}

// Success speaks for the last item and EarlierItemFailure for those before it, so a batch of three
// whose first item failed gives exit code 1 even when the last is whole.
bool TEncoderProcess::EveryItemWhole() const {
  return Window_.Success() && Window_.EarlierItemFailure().empty();
}

void TEncoderProcess::SayError() {
  const UString& error = Window_.View().ErrorText;
  if (error.empty() || error == ErrorSaid_) return;
  ErrorSaid_ = error;
  std::fprintf(Out_, "Xylomar -encoder: %s\n", core::UTF16ToUTF8(error).c_str());
}

void TEncoderProcess::End(int32_t Code) {
  // The first call decides: a close callback followed by the end of the same tick cannot change
  // the exit code or write a second closing line.
  if (Ended_) return;
  Ended_ = true;
  ExitCode_ = Code;
  if (Window_.PostPhase()) {
    if (Code == 0) std::fprintf(Out_, "Xylomar -encoder: done: 100 %%\n");
    else if (!Window_.View().ErrorText.empty()) SayError();
    else if (!Window_.EarlierItemFailure().empty())
      std::fprintf(Out_, "Xylomar -encoder: not every video was made: %s\n",
                   core::UTF16ToUTF8(Window_.EarlierItemFailure()).c_str());
    else std::fprintf(Out_, "Xylomar -encoder: stopped\n");
  }
  std::fflush(Out_);
  if (Timer_) Timer_->SetEnabled(false);
  if (core::TApplication* app = App()) app->Terminate();
}

}  // namespace publish
