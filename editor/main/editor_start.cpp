/*
 * Builds the main window from a form and a frame on its root control, and supplies the function
 * the framework calls to draw text.
 */
#include "editor/main/editor_start.h"

#include "gui/core/text_image_hook.h"
#include "text/font_utils.h"

namespace editor {

core::TRef<gui::TFormServices> StartEditor() {
  core::TRef<gui::TFormServices> services = gui::CreateForm(0, true);
  services->Name = u"MainWindow";
  services->CloseMode = 1;
  services->OwnsItself = true;  // the window stays when the caller lets go of the answer
  // The frame is built before Show, so the window first appears with its content and minimum size
  // set.
  CreateMainFrame(services->RootControl);
  services->Show();
  return services;
}

TMainFrame* CreateMainFrame(gui::TFrameControl* Root) {
  TMainFrame* frame = gui::CreateComponent<TMainFrame>(Root, true, true, true);
  // A root without form services still gets its frame, only no minimum size.
  if (gui::TFormServices* services = gui::FormServicesOf(Root))
    services->SetMinSize(frame->ScaleX(kMainWindowMinWidth), frame->ScaleY(kMainWindowMinHeight));
  return frame;
}

core::TRef<raster::TImage> RenderTextImage(const text::TFontParams& Font, const core::UString& Text,
                                           core::TPoint& Origin) {
  return text::RenderTextImage(Font, Text, 1, int32_t(Text.size()), Origin);
}

void InstallTextRenderingHook() { gui::TextImageRenderer() = &RenderTextImage; }

}  // namespace editor
