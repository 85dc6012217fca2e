/*
 * Keeps the list of windows that want clipboard notices and sends each a message when the backend
 * reports a change. The backend's watcher starts with the first listener, or at once if listeners
 * are already waiting when it is installed.
 */
#include "platform/window/clipboard_notices.h"

#include <algorithm>
#include <vector>

#include "platform/window/window_system.h"

namespace platform {
namespace {

std::vector<TWindowHandle>& Listeners() {
  static auto* listeners = new std::vector<TWindowHandle>;
  return *listeners;
}
void (*g_Watch)() = nullptr;

}  // namespace

bool AddClipboardListener(TWindowHandle Window) {
  auto& l = Listeners();
  if (!IsWindow(Window) || std::find(l.begin(), l.end(), Window) != l.end()) return false;
  l.push_back(Window);
  // Also runs again when the list has emptied and a new first window comes.
  if (l.size() == 1 && g_Watch) g_Watch();
  return true;
}

bool RemoveClipboardListener(TWindowHandle Window) {
  auto& l = Listeners();
  auto it = std::find(l.begin(), l.end(), Window);
  if (it == l.end()) return false;
  l.erase(it);
  return true;
}

int32_t ClipboardListenerCount() { return int32_t(Listeners().size()); }

void ClipboardChanged() {
  // Works on a copy, because a window's handler may add or remove listeners and so invalidate the
  // loop over the original.
  const std::vector<TWindowHandle> listeners = Listeners();
  for (TWindowHandle w : listeners) SendMessage(w, WM_CLIPBOARDUPDATE, 0, 0);
}

void SetClipboardWatcher(void (*Watch)()) {
  g_Watch = Watch;
  if (Watch && !Listeners().empty()) Watch();
}

}  // namespace platform
