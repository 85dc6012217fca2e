// What the program's start installs for every process mode.
#include "editor/main/process_modes.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/utf8.h"
#include "graphics/codecs/music_icons.h"
#include "gui/core/menu_desc.h"
#include "gui/core/win_menu_services.h"
#include "os/drag_drop.h"
#include "os/style_template.h"
#include "scene/runtime_slide.h"
#include "text/extension_label.h"
#include "text/vector_text.h"

namespace editor {
namespace {

TEST(ProgramStart, TheLabelRendererAndTheTextureScaleAreSet) {
  InstallProgramHooks();
  const codecs::TExtensionLabelRenderer installed = codecs::SetExtensionLabelRenderer(nullptr);
  EXPECT_EQ(installed, &text::RenderExtensionLabelPicture);
  codecs::SetExtensionLabelRenderer(installed);
  EXPECT_EQ(scene::GetProcessTextureScale(), 1.0);
}

// The hooks a mode's rendering and the style code need beyond the units its
// libraries start: cleared, the start run, each installed after it (and put
// back as they were).
TEST(ProgramStart, TheVectorizerMenusDropsAndMediaTestsAreInstalled) {
  const bool hadVectorizer = bool(text::CreateVectorizer());
  text::SetCreateVectorizer(nullptr);
  const gui::TCreateMenuServicesProc menus = std::exchange(gui::CreateMenuServicesHook, nullptr);
  const os::TDropTargetFactory drops = os::SetDropTargetFactory(nullptr);
  os::SetIsImageFileHook(nullptr);
  os::SetIsVideoFileHook(nullptr);
  InstallProgramHooks();
  EXPECT_TRUE(text::CreateVectorizer()) << "no vectorizer: every text object would be blank";
  EXPECT_EQ(gui::CreateMenuServicesHook, &gui::CreateWinMenuServices);
  EXPECT_EQ(os::DropTargetFactory(), &os::CreateWinDropTarget);
  struct TCase {
    const char16_t* Name;
    bool Image, Video;
  } const cases[] = {{u"a.jpg", true, false},  {u"A.KRGFX", true, false}, {u"a.mp4", false, true},
                     {u"b.webm", false, true}, {u"c.mp3", false, false},  {u"noext", false, false}};
  for (const TCase& c : cases) {
    EXPECT_EQ(os::IsImageFileHook(c.Name), c.Image) << core::UTF16ToUTF8(c.Name);
    EXPECT_EQ(os::IsVideoFileHook(c.Name), c.Video) << core::UTF16ToUTF8(c.Name);
  }
  if (!hadVectorizer) text::SetCreateVectorizer(nullptr);
  gui::CreateMenuServicesHook = menus;
  os::SetDropTargetFactory(drops);
}

}  // namespace
}  // namespace editor
