// The editor's start: the start callback that builds the main window, the
// main frame it holds, and the renderer installed as the framework's
// text-rendering hook.
//
// GUI thread only; the application object and the window system run.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "editor/main/main_frame.h"
#include "gui/core/form_services.h"
#include "graphics/raster/image.h"
#include "text/font_params.h"

namespace editor {

// The main window's least size at 96 pixels per inch (scaled by the styles).
constexpr int32_t kMainWindowMinWidth = 600, kMainWindowMinHeight = 500;

// Builds and shows the form "MainWindow" (a plain form at its default
// bounds) with the main frame on its root control. Its CloseMode is 1:
// closing it frees it and ends the message loop. The form owns itself while
// shown; the answer is the caller's reference to its services (dropping it
// leaves the window open).
core::TRef<gui::TFormServices> StartEditor();

// A TMainFrame filling Root (its controls built, made the root's active
// control); the form's minimum size becomes 600 x 500 scaled by Root's
// styles. The tree holds the frame's reference.
TMainFrame* CreateMainFrame(gui::TFrameControl* Root);

// The whole of Text drawn in Font by the font service (nil without one, for
// an empty text, or where the picture would pass the text layer's bitmap
// caps). Origin: where the picture's top-left lies relative to the pen.
core::TRef<raster::TImage> RenderTextImage(const text::TFontParams& Font, const core::UString& Text,
                                           core::TPoint& Origin);
// Installs RenderTextImage as the framework's text-rendering hook.
void InstallTextRenderingHook();

}  // namespace editor
