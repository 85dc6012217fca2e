// What the program's start installs for every process mode.
#include "editor/main/process_modes.h"

#include <gtest/gtest.h>

#include "graphics/codecs/music_icons.h"
#include "scene/runtime_slide.h"
#include "text/extension_label.h"

namespace editor {
namespace {

TEST(ProgramStart, TheLabelRendererAndTheTextureScaleAreSet) {
  InstallProgramHooks();
  const codecs::TExtensionLabelRenderer installed = codecs::SetExtensionLabelRenderer(nullptr);
  EXPECT_EQ(installed, &text::RenderExtensionLabelPicture);
  codecs::SetExtensionLabelRenderer(installed);
  EXPECT_EQ(scene::GetProcessTextureScale(), 1.0);
}

}  // namespace
}  // namespace editor
