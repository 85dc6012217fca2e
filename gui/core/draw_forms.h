// Drawn forms: native forms whose client area the program paints itself.
//
// TDevDrawSurface is the canvas a form paints on, over a device drawer (the
// 3D drawer or the GDI drawer's 24-bit bitmap); every drawing call is clipped
// to the canvas ClipRect and the drawer's update area. TDrawForm owns one
// surface, given to it by the form-drawer hook chain (render3d/dev_drawer.h)
// at creation and when the wish for acceleration changes. TDrawFrameForm hosts
// a frame tree (draw_frames.h) through its TFormDevice: every entry point runs
// between Enter and Leave, and the outermost Leave repaints what was
// invalidated meanwhile, once.
//
// Coordinates are client pixels of the form; colours ARGB.
// Ownership: a form owns its surface, device and root frame; a surface holds
// one reference to its drawer.
// A handler may free the form it runs in (a key, mouse, move, resize or
// paint handler, or a modal child its owner): every entry point holds a
// reference, so the form is disposed when the entry point returns.
// Failure: broken invariants (a Leave without Enter, a foreign text element)
// raise EAssertionFailed; nothing here aborts.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/app_postman.h"
#include "core/log.h"
#include "core/multi_timer.h"
#include "core/ref_object.h"
#include "core/thread_timer.h"
#include "core/types.h"
#include "gui/core/draw_frames.h"
#include "gui/core/forms.h"
#include "render3d/dev_drawer.h"
#include "render3d/draw_surface.h"

namespace gui {

// The animation tick's period (ms) for a monitor refresh rate (Hz): the rate
// clamped to 60 .. 1000 (an unknown rate, 0, counts as 60), 1000 / rate
// truncated: 16 at 60 Hz and below, 13 at 75, 6 at 144, 1 at 1000.
int32_t AnimationTickPeriodMs(int32_t RefreshRate);

// The drawn forms' trace log ("ani time : ", "skip --- : " lines of the
// animation tick): a silent log unless one is set. Borrowed; GUI thread.
core::TLog* DrawFormsTraceLog();
// Takes Log's reference; nil puts a silent one back. Tests read the lines.
void SetDrawFormsTraceLog(core::TLog* Log);
// The pointer poll's period (ms); once the pointer has rested in one place
// without a press for kPointerRestPolls rounds, the poll slows to
// kPointerRestPollMs until the next mouse message (leaving the window means
// moving, which the form hears of inside first).
constexpr int32_t kPointerPollMs = 50;
constexpr int32_t kPointerRestPolls = 20;
constexpr int32_t kPointerRestPollMs = 1000;

class TDevDrawSurface : public render3d::TDrawSurfaceEx {
 public:
  // Drawer: adds a reference; must not be nil.
  explicit TDevDrawSurface(render3d::TDevDrawer* Drawer);

  render3d::TDevDrawer* Drawer() const { return Drawer_.Get(); }
  // The placement text parts are drawn with (its offset is replaced per part).
  render3d::TDrawTransform Transform{};
  // Runs inside Repaint: the owner paints.
  std::function<void(TDevDrawSurface*)> PaintCallback;

  // R moved by Origin meets ClipRect and the drawer's update area.
  bool IsRectVisible(const core::TRect& R) override;
  void FillRect(const core::TRect& R, uint32_t Color) override;
  // Element must be a text::TImageTextElement; it draws in its font's own
  // colours (Color is not used: the element carries them).
  void DrawText(text::TTextElement* Element, core::TPoint Position, uint32_t Color) override;
  void DrawBitmap(raster::TImage* Image, const core::TRect& Clip, int32_t X, int32_t Y) override;
  // Clip limits the picture only where its placed bounds leave it.
  void DrawBitmapEx(raster::TImage* Image, const core::TRect& Clip, render3d::TDrawTransform& T) override;

  // Shows a painted rectangle (drawer pixels): the drawer's Present, with one
  // record reused by every refresh (a repaint allocates nothing).
  virtual void Refresh(const core::TRect& R);
  void SetupDrawer(render3d::TWindowHandle Window, const core::TRect& Bounds);
  // One paint cycle: the canvas reset to the drawer's area, R (clipped)
  // invalidated, PaintCallback, then Refresh of what the drawer changed.
  virtual void Repaint(const core::TRect& R);

 protected:
  void Dispose() override;

 private:
  // ClipRect met with the drawer's update area (drawer pixels).
  core::TRect VisibleArea() const;

  core::TRef<render3d::TDevDrawer> Drawer_;
  core::TRef<render3d::TRefreshParams> RefreshParams_;
};

// A form painting its client area through a TDevDrawSurface.
// Freeing the last form of the process terminates the application.
class TDrawForm : public TKrForm, public render3d::TDrawnForm {
 public:
  // The form, then the form-drawer hook chain with Accelerated. Factory as
  // TKrForm's.
  explicit TDrawForm(bool Accelerated, TControllerFactory Factory = nullptr);

  TDevDrawSurface* Surface() const { return Surface_; }
  // The old surface loses its paint callback and is released; the new one
  // (its reference taken over, may be nil) paints through PaintSurface.
  void SetSurface(TDevDrawSurface* Surface);
  bool IsAccelerated();
  // Runs the hook chain again when the drawer does not already answer A.
  void SetAccelerated(bool Accelerated);

  // TDrawnForm
  render3d::TWindowHandle FormWindow() const override;
  core::TPoint FormClientToScreen(core::TPoint Client) const override;
  bool TakeDrawer(render3d::TDevDrawer* Drawer) override;

  // Repaints the whole form.
  void Paint(const core::TRect& R) override;
  void DoCommand(int32_t Kind) override;
  // Hides the form; answers caFree.
  void GetCloseAction(int32_t& Action) override;
  virtual void Moved() {}
  // Sets the drawer up for the window and the client area; with Repaint
  // the whole area is painted.
  virtual void ResizeSurface(bool Repaint);
  virtual void PaintSurface(TDevDrawSurface* Surface) = 0;

 protected:
  void Dispose() override;

 private:
  TDevDrawSurface* Surface_ = nullptr;  // owned
};

class TDrawFrameForm;

// The frame device of a drawn frame form.
class TFormDevice : public TFrameDevice {
 public:
  TFormDevice(TDrawFrameForm* Form, float PixelsPerInchX, float PixelsPerInchY);

  TDrawFrameForm* Form = nullptr;  // borrowed: the form owns the device
  uint8_t FullPassPending = 0;     // an exposure pass was asked for
  uint8_t AreaPending = 0;         // a rectangle was invalidated on the drawer
  int32_t PaintDepth = 0;          // above 0 while the paint pass runs

  // Runs the form's animation tick while updates are pending.
  void UpdatesPendingChanged(bool Pending) override;
  core::TPoint GetRootOrigin(TDrawFrame* Root) override;
  // Dropped without a surface and while painting; an empty R asks for an
  // exposure pass, another is invalidated on the drawer.
  void InvalidateRect(const core::TRect& R) override;
  core::TRef<text::TTextElement> CreateTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                                   const text::TFontParams& Font, int32_t Direction) override;
  text::TFontMetrics GetFontMetrics(const text::TFontParams& Font) override;
};

// A drawn form hosting a frame tree.
class TDrawFrameForm : public TDrawForm {
 public:
  explicit TDrawFrameForm(bool Accelerated, TControllerFactory Factory = nullptr);

  TFormDevice* Device() const { return Device_; }
  // The root of the tree; the form holds one reference (a root control made
  // on it takes over a reference of its own).
  TDrawFrame* RootFrame() const { return RootFrame_.Get(); }
  int32_t LockCount() const { return LockCount_; }
  // Above 0 while a mouse dispatch or a modal child runs: input is ignored.
  int32_t MouseDepth = 0;
  bool InputLocked = false;
  // The cursor handed to the device before each dispatch.
  int32_t FormCursor = 0;
  std::function<void(int32_t Width, int32_t Height)> OnResized;
  std::function<void(int32_t Param, intptr_t A, intptr_t B)> OnMoved;
  // Every key message (one record, reused); setting Handled consumes the
  // key (Key becomes 0).
  std::function<void(TKeyboardData* Data)> OnKeyboard;
  // Called with the update rectangle before the paint pass; answering true
  // (R possibly widened) invalidates R again. Oldest first.
  using TExtraDraw = std::function<bool(core::TRect& R)>;
  // Registers Callback; the answer identifies it for RemoveExtraDraw.
  int32_t AddExtraDraw(TExtraDraw Callback);
  void RemoveExtraDraw(int32_t Id);

  void Enter();
  // The outermost Leave repaints what was invalidated since.
  void Leave();
  // Ends every open Enter but one and leaves it (painting what is pending);
  // answers the former count, for a nested modal loop.
  int32_t FlushLock();
  void RestoreLock(int32_t Count) { LockCount_ = Count; }

  // The animation tick: a thread timer on the application at the monitor's
  // period (AnimationTickPeriodMs), enabled only while the device has
  // updates pending; nil without an application.
  core::TThreadTimer* AnimationTimer() const { return AnimationTimer_.Get(); }
  // The pointer poll runs while a press is tracked or the pointer is in the
  // client area; without the application's timers it never runs.
  bool PollRunning() const { return PollTimer_.GetEnabled(); }
  // Its period (ms): kPointerPollMs, or kPointerRestPollMs while the pointer rests.
  int32_t PollPeriod() const { return PollTimer_.Interval; }
  // One round of the pointer poll (what its timer runs every 50 ms, or
  // every kPointerRestPollMs while the pointer rests).
  void PollPointer();
  // A press inside the client area is being tracked.
  bool Captured() const { return Captured_; }

  void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) override;
  void MouseWheelMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Notches) override;
  void KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) override;
  void ShowModal(TKrForm* Owner) override;
  void Moved() override;
  void ResizeSurface(bool Repaint) override;
  void PaintSurface(TDevDrawSurface* Surface) override;

 protected:
  void Dispose() override;

 private:
  bool InClient(core::TPoint Client);
  void AnimationTick(core::TCustomTimer* Sender);
  void PollTick(core::TTimerEvent* Sender);
  void StartPoll();
  void NotifierEvent(int32_t Code, void* Param);
  friend class TFormDevice;
  void SetAnimating(bool On);

  TFormDevice* Device_ = nullptr;  // owned
  core::TRef<TKeyboardData> KeyboardData_ = core::New<TKeyboardData>();
  core::TRef<TDrawFrame> RootFrame_;
  int32_t LockCount_ = 0;
  bool Captured_ = false;
  int32_t CaptureButton_ = 0;
  bool RecheckPending_ = false;
  std::vector<std::pair<int32_t, TExtraDraw>> ExtraDraw_;
  int32_t NextExtraDrawId_ = 1;
  uint32_t LastPaintTick_ = 0;  // low 32 bits of the clock at the last end-of-event repaint
  uint32_t LastTick_ = 0;       // the same at the previous animation tick
  core::TRef<core::TThreadTimer> AnimationTimer_;
  core::TTimerRec PollTimer_;
  core::TPoint PollPlace_{INT32_MIN, INT32_MIN};  // the pointer's screen place at the last round
  int32_t PollsAtRest_ = 0;                       // rounds since it last moved
  core::TRef<core::TPostmanEventNotifier> Notifier_;
  int32_t NotifierDepth_ = 0;  // deliveries this form entered and has not left
};

}  // namespace gui
