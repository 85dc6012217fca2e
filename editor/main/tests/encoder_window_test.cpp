// The encoder window's creator: nil until the video-export unit installs one.
#include "editor/main/encoder_window.h"

#include <gtest/gtest.h>

namespace editor {
namespace {

gui::TFrameControl* g_Owner = nullptr;
core::UString g_Params;
core::TRef<core::TRefObject> MakeContent(gui::TFrameControl* Owner, const core::UString& Params) {
  g_Owner = Owner;
  g_Params = Params;
  return core::New<core::TRefObject>();
}

TEST(EncoderWindow, NilUntilACreatorIsInstalled) {
  auto* owner = reinterpret_cast<gui::TFrameControl*>(uintptr_t(0x1000));
  EXPECT_EQ(NewEncoderWindow(owner, u"a|b"), nullptr);
  EXPECT_EQ(SetNewEncoderWindowFunc(&MakeContent), nullptr);
  core::TRef<core::TRefObject> content = NewEncoderWindow(owner, u"a|b");
  EXPECT_NE(content, nullptr);
  EXPECT_EQ(g_Owner, owner);
  EXPECT_EQ(g_Params, u"a|b");
  EXPECT_EQ(SetNewEncoderWindowFunc(nullptr), &MakeContent);
  EXPECT_EQ(NewEncoderWindow(owner, u""), nullptr);
}

}  // namespace
}  // namespace editor
