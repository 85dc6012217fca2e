/*
 * Keeps an extended style and a last image per window in one table under a mutex. SetWindowExStyle
 * creates the entry, so it must come, with WS_EX_LAYERED, before UpdateLayeredWindow is accepted.
 * An accepted image is stored for GetLayeredImage and handed to the presenter, if one is set.
 */
#include "platform/window/layered_windows.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct TLayeredState {
  uint32_t ExStyle = 0;
  bool HasImage = false;
  TLayeredImage Image;
};

struct TLayeredTable {
  std::mutex Lock;
  std::map<TWindowHandle, TLayeredState> Windows;
  TLayeredPresenter Presenter = nullptr;

  // Entries of windows that are gone are dropped on the way.
  void Prune() {
    for (auto it = Windows.begin(); it != Windows.end();)
      it = IsWindowHandle(it->first) ? std::next(it) : Windows.erase(it);
  }
};

// Never destroyed: windows may be touched while the program's statics end.
TLayeredTable& LayeredTable() {
  static auto* table = new TLayeredTable;
  return *table;
}

}  // namespace

bool SetWindowExStyle(TWindowHandle Window, uint32_t Style) {
  if (!IsWindowHandle(Window)) return false;
  TLayeredTable& table = LayeredTable();
  std::lock_guard guard(table.Lock);
  table.Prune();
  // Replaces the whole style; bits missing from Style are dropped.
  table.Windows[Window].ExStyle = Style;
  return true;
}

uint32_t GetWindowExStyle(TWindowHandle Window) {
  TLayeredTable& table = LayeredTable();
  std::lock_guard guard(table.Lock);
  const auto it = table.Windows.find(Window);
  // Pruning happens only when a style is set, so an entry may outlive its window and the handle is
  // checked again.
  return it != table.Windows.end() && IsWindowHandle(Window) ? it->second.ExStyle : 0;
}

bool UpdateLayeredWindow(TWindowHandle Window, TLayeredImage Image) {
  // Negative sizes are refused before the casts would make them huge; a 3 by 2 image needs exactly
  // 6 pixels.
  if (Image.Width < 0 || Image.Height < 0 ||
      Image.Pixels.size() != size_t(Image.Width) * size_t(Image.Height))
    return false;
  TLayeredPresenter presenter;
  TLayeredImage shown;
  {
    TLayeredTable& table = LayeredTable();
    std::lock_guard guard(table.Lock);
    const auto it = table.Windows.find(Window);
    if (it == table.Windows.end() || !IsWindowHandle(Window) || !(it->second.ExStyle & WS_EX_LAYERED))
      return false;
    it->second.Image = std::move(Image);
    it->second.HasImage = true;
    presenter = table.Presenter;
    if (presenter) shown = it->second.Image;
  }
  // Called on a copy with the lock released, so the presenter may call back into these functions
  // without deadlock.
  if (presenter) presenter(Window, shown);
  return true;
}

bool GetLayeredImage(TWindowHandle Window, TLayeredImage& Image) {
  TLayeredTable& table = LayeredTable();
  std::lock_guard guard(table.Lock);
  const auto it = table.Windows.find(Window);
  if (it == table.Windows.end() || !it->second.HasImage || !IsWindowHandle(Window)) return false;
  Image = it->second.Image;
  return true;
}

void SetLayeredPresenter(TLayeredPresenter Presenter) {
  TLayeredTable& table = LayeredTable();
  std::lock_guard guard(table.Lock);
  // Images stored earlier are not presented again; a new presenter sees only later updates.
  table.Presenter = Presenter;
}

}  // namespace platform
