#include "platform/window/window_manager_hints.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/window/window_system.h"

namespace platform {
namespace {

struct THintsTable {
  std::mutex Lock;
  std::map<TWindowHandle, TWindowManagerHints> Hints;
  TWindowManagerBackend Backend;
};

THintsTable& Hints() {
  // Leaked on purpose: windows may be destroyed during static teardown.
  static auto* table = new THintsTable;
  return *table;
}

TWindowManagerBackend HintsBackend() {
  std::lock_guard lock(Hints().Lock);
  return Hints().Backend;
}

}  // namespace

bool SetWindowManagerHints(TWindowHandle Window, const TWindowManagerHints& NewHints) {
  if (!IsWindowHandle(Window)) return false;
  void (*apply)(TWindowHandle, const TWindowManagerHints&);
  {
    std::lock_guard lock(Hints().Lock);
    // Forget the hints of windows that are gone (handles are never reused).
    for (auto it = Hints().Hints.begin(); it != Hints().Hints.end();)
      it = IsWindowHandle(it->first) ? std::next(it) : Hints().Hints.erase(it);
    auto [it, added] = Hints().Hints.try_emplace(Window, NewHints);
    if (!added && it->second == NewHints) return true;
    it->second = NewHints;
    apply = Hints().Backend.Apply;
  }
  if (apply) apply(Window, NewHints);
  return true;
}

bool GetWindowManagerHints(TWindowHandle Window, TWindowManagerHints& Out) {
  std::lock_guard lock(Hints().Lock);
  auto it = Hints().Hints.find(Window);
  if (it == Hints().Hints.end() || !IsWindowHandle(Window)) return false;
  Out = it->second;
  return true;
}

bool GetWindowFrameExtents(TWindowHandle Window, TWindowRect& Extents) {
  const TWindowManagerBackend b = HintsBackend();
  return b.FrameExtents && b.FrameExtents(Window, Extents);
}

bool SetSystemWindowTitle(TWindowHandle Window, const std::u16string& Title) {
  const TWindowManagerBackend b = HintsBackend();
  return b.Title && b.Title(Window, Title);
}

bool ActivateSystemWindow(TWindowHandle Window) {
  const TWindowManagerBackend b = HintsBackend();
  return b.Activate && b.Activate(Window);
}

bool FlashWindowForAttention(TWindowHandle Window) {
  const TWindowManagerBackend b = HintsBackend();
  return b.Flash && b.Flash(Window);
}

bool SetTextInputPlace(TWindowHandle Window, const TWindowRect& Rect) {
  const TWindowManagerBackend b = HintsBackend();
  return b.TextInputPlace && b.TextInputPlace(Window, Rect);
}

void ReportSystemWindowRect(TWindowHandle Window, const TWindowRect& Rect) {
  TWindowRect old;
  if (!GetWindowRect(Window, old) || old == Rect) return;
  TWindowRect proposed = Rect;
  const bool resized =
      Rect.Right - Rect.Left != old.Right - old.Left || Rect.Bottom - Rect.Top != old.Bottom - old.Top;
  NoteWindowRect(Window, Rect);
  if (resized) {
    SendWindowMessage(Window, WM_SIZING, 0, int64_t(reinterpret_cast<intptr_t>(&proposed)));
    // The window wants another size than the one the user dragged to.
    if (!(proposed == Rect)) SetWindowRect(Window, proposed);
  }
  SendWindowMessage(Window, WM_WINDOWPOSCHANGED, 0, 0);
}

void ReportSystemWindowState(TWindowHandle Window, uint32_t Kind, bool MaximizedBehind) {
  TWindowPlacement placement;
  TWindowRect rect;
  if (Kind > SIZE_MAXIMIZED || !GetWindowPlacement(Window, placement) || !GetClientRect(Window, rect)) return;
  const uint32_t was = placement.ShowCmd;
  const bool wasMinimised = IsMinimizeCommand(was);
  // Minimised from maximised (by the system or by the program before): a
  // restore brings it back maximised, and the form reads that state.
  const bool restoresMaximized =
      Kind == SIZE_MINIMIZED && (MaximizedBehind || (wasMinimised ? placement.RestoresMaximized : was == 3));
  // The command the program would have given for the state, keeping its own
  // when it already means that state (a show without activation, say).
  uint32_t command = was;
  if (Kind == SIZE_MAXIMIZED)
    command = 3;
  else if (Kind == SIZE_MINIMIZED && !wasMinimised)
    command = 2;
  else if (Kind == SIZE_RESTORED && (wasMinimised || was == 3))
    command = 1;
  NoteShowCommand(Window, command, restoresMaximized);
  const uint32_t width = uint32_t(std::max(0, rect.Right - rect.Left)) & 0xFFFF,
                 height = uint32_t(std::max(0, rect.Bottom - rect.Top)) & 0xFFFF;
  SendWindowMessage(Window, WM_SIZE, Kind, int64_t(width | height << 16));
  SendWindowMessage(Window, WM_WINDOWPOSCHANGED, 0, 0);
}

void SetWindowManagerBackend(const TWindowManagerBackend& NewBackend) {
  std::lock_guard lock(Hints().Lock);
  Hints().Backend = NewBackend;
}

}  // namespace platform
