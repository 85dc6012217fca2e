// Clipboard change notices: windows registered here get WM_CLIPBOARDUPDATE
// (sent on the GUI thread) whenever the clipboard's content changes. The
// windowing backend reports the changes it learns of (under X11 the
// selection-owner notices of XFixes); without one no notice ever comes.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "platform/window/windows.h"

namespace platform {

// False for an unknown window or one registered already.
bool AddClipboardListener(TWindowHandle Window);
// False when the window was not registered.
bool RemoveClipboardListener(TWindowHandle Window);
int32_t ClipboardListenerCount();
// Sends WM_CLIPBOARDUPDATE to every registered window (the backend calls it).
void ClipboardChanged();
// The backend's start of the notices (called when the first listener comes
// and whenever the backend starts with listeners registered); nil: none.
void SetClipboardWatcher(void (*Watch)());

}  // namespace platform
