/*
 * Turns form events and timed looks at the cursor into enter, leave, hidden and activation
 * callbacks. Mouse and state-change events and the poll timer all end in Check, which compares the
 * cursor's place with Inside_, reports a change, sets the poll to suit and hides the cursor after
 * its rest. SetHidden is where Hidden_ changes and where the position and time that rest is
 * measured from are renewed. Inside_ stays false, and the poll stays off, until an enter or leave
 * handler has been set.
 */
#include "player/mouse_monitor.h"

#include "core/ticks.h"
#include "gui/core/forms.h"
#include "platform/window/cursors.h"

namespace player {
namespace {

constexpr int32_t kFormDestroyed = gui::feDestroying;
constexpr int32_t kFormActivated = gui::fuActivated + 1;
constexpr int32_t kFormDeactivated = gui::fuDeactivated + 1;
constexpr int32_t kFormStateChanged = gui::fuVisible + 1;
constexpr int32_t kFormMouse = gui::feMouse;

bool SystemCursorPos(int32_t& X, int32_t& Y) { return platform::GetCursorPos(X, Y); }

TMouseMonitor::TCursorSource g_CursorSource = &SystemCursorPos;

uint32_t Now() { return uint32_t(core::GetCurrentTicks()); }

}  // namespace

// The source is shared by all monitors of the process, not kept per form.
void TMouseMonitor::SetCursorSource(TCursorSource Source) {
  g_CursorSource = Source ? Source : &SystemCursorPos;
}

TMouseMonitor::TMouseMonitor(gui::TKrForm* Form, bool ReleaseWithForm)
    : Form_(Form), ReleaseWithForm_(ReleaseWithForm) {
  if (Form_)
    Form_->Events()->AddCodes(
        {kFormMouse, kFormStateChanged, kFormActivated, kFormDeactivated, kFormDestroyed}, this);
  LastActivity_ = Now();
}

bool TMouseMonitor::CursorPos(int32_t& X, int32_t& Y) const {
  X = Y = 0;
  return g_CursorSource(X, Y);
}

void TMouseMonitor::SetEnterHandler(std::function<void()> Handler) { OnEnter_ = std::move(Handler); }

void TMouseMonitor::SetLeaveHandler(std::function<void()> Handler) {
  OnLeave_ = std::move(Handler);
  // Inside_ is set before Check, so a cursor already inside starts the poll without an enter call.
  if (IsCursorInClient()) {
    Inside_ = true;
    Check();
  }
}

void TMouseMonitor::SetInterval(int32_t Ms) {
  if (Ms < 0) Ms = 0;
  if (Ms == Interval_) return;
  Interval_ = Ms;
  // Passing the current state only renews the rest position and time: SetHidden returns before the
  // binding.
  SetHidden(Hidden_);
}

void TMouseMonitor::SetHidden(bool Flag) {
  LastActivity_ = Now();
  CursorPos(LastX_, LastY_);
  if (Flag == Hidden_) return;
  Hidden_ = Flag;
  ArmPoll();
  if (OnHiddenChanged) OnHiddenChanged(Flag);
}

bool TMouseMonitor::IsCursorInClient() {
  if (!Form_ || !Form_->Controller() || Form_->Controller()->GetHandle() == 0) return false;
  // A hidden or minimised window is not under the cursor, wherever it was.
  const int32_t state = Form_->WindowState();
  if (!Form_->Visible() || state == gui::wsMinimized || state == gui::wsMinimizedFromMaximized) return false;
  int32_t x, y;
  if (!CursorPos(x, y)) return false;
  const core::TPoint p = Form_->Controller()->ScreenToClient({x, y});
  core::TRect client;
  Form_->Controller()->GetClientRect(client);
  // Right and bottom are exclusive: with a client area 800 wide from 0, x = 799 is inside and x =
  // 800 is not.
  return p.X >= client.Left && p.X < client.Right && p.Y >= client.Top && p.Y < client.Bottom;
}

void TMouseMonitor::Check() {
  if (OnBeforeCheck) OnBeforeCheck();
  if (OnEnter_ || OnLeave_) {
    const bool inside = IsCursorInClient();
    if (inside != Inside_) {
      // Stored before the handlers run, so a handler that leads back into Check does not get the
      // same change reported again.
      Inside_ = inside;
      if (inside && OnEnter_) OnEnter_();
      if (!inside && OnLeave_) OnLeave_();
    }
  }
  ArmPoll();
  // Unsigned difference: right across the wrap of the 32-bit clock.
  if (Interval_ > 0 && Now() - LastActivity_ > uint32_t(Interval_)) SetHidden(true);
}

void TMouseMonitor::ArmPoll() {
  // The poll keeps watching for the cursor leaving or resting; outside the
  // window the form's own mouse messages bring it back.
  const int32_t period = !Inside_ ? 0 : Hidden_ ? HiddenPollInterval : PollInterval;
  // A timer already at the right period is left running; restarting it at each mouse message would
  // keep putting off its next tick.
  if (Timer_ && TimerPeriod_ == period) return;
  core::RemoveTimer(Timer_);
  TimerPeriod_ = period;
  if (period > 0)
    Timer_ = core::AddTimer(core::TMultiTimerEvent::TCallback::Of<&TMouseMonitor::OnTimer>(this), period, 0);
}

void TMouseMonitor::MovementCheck() {
  if (Interval_ == 0) return;
  int32_t x, y;
  if (!CursorPos(x, y)) return;
  // Measured from the position SetHidden last stored, not from the previous message, so slow drift
  // adds up: from x = 100, 103 is still tremor, 106 counts as a move. 64 bits keep the subtraction
  // from overflowing.
  const int64_t dx = int64_t(x) - LastX_, dy = int64_t(y) - LastY_;
  if (dx >= -Tremor && dx <= Tremor && dy >= -Tremor && dy <= Tremor) return;
  SetHidden(false);
}

void TMouseMonitor::OnTimer(core::TTimerEvent*) { Check(); }

void TMouseMonitor::HandleEvent(core::TRefObject*, int32_t Tag, void*) {
  switch (Tag) {
    case kFormDestroyed: {
      Detach();
      if (ReleaseWithForm_) {
        // Cleared before Free so the creator's reference is given up once; Free may end this
        // object, so no member is touched after it.
        ReleaseWithForm_ = false;
        Free();
      }
      return;
    }
    case kFormActivated:
      if (OnActivationChanged) OnActivationChanged(true);
      return;
    case kFormDeactivated:
      if (OnActivationChanged) OnActivationChanged(false);
      return;
    case kFormStateChanged:
      Check();
      return;
    case kFormMouse:
      if (IgnoreMouse) return;
      Check();
      MovementCheck();
      return;
    default:
      return;  // not subscribed
  }
}

// Can run twice, on the form's destruction and again from Dispose; the cleared Form_ makes the
// second run skip the form.
void TMouseMonitor::Detach() {
  core::RemoveTimer(Timer_);
  if (Form_) Form_->Events()->RemoveHandler(this);
  Form_ = nullptr;
  Inside_ = false;
}

void TMouseMonitor::Dispose() {
  // The timer's callback and the form's handler list both point at this object, so they go before
  // the base class is disposed.
  Detach();
  os::TEventHandler::Dispose();
}

}  // namespace player
