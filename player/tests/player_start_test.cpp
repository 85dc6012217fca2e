// What the player's start list installs: the hooks a show needs beyond the
// units its libraries start (text objects and button captions are vector
// texts, menus and drops need the window system's services).
#include "player/player_start.h"

#include <gtest/gtest.h>

#include <utility>

#include "core/string_list.h"
#include "gui/core/menu_desc.h"
#include "gui/core/win_menu_services.h"
#include "os/drag_drop.h"
#include "text/font_params.h"
#include "text/vector_text.h"

namespace player {
namespace {

// The hooks cleared, the start run, and whether each is installed after it;
// the hooks are put back as they were.
class PlayerStart : public testing::Test {
 protected:
  void SetUp() override {
    HadVectorizer_ = bool(text::CreateVectorizer());
    text::SetCreateVectorizer(nullptr);
    Menus_ = std::exchange(gui::CreateMenuServicesHook, nullptr);
    Drops_ = os::SetDropTargetFactory(nullptr);
    InstallPlayerHooks();
  }
  void TearDown() override {
    if (!HadVectorizer_) text::SetCreateVectorizer(nullptr);
    gui::CreateMenuServicesHook = Menus_;
    os::SetDropTargetFactory(Drops_);
  }

 private:
  bool HadVectorizer_ = false;
  gui::TCreateMenuServicesProc Menus_ = nullptr;
  os::TDropTargetFactory Drops_ = nullptr;
};

TEST_F(PlayerStart, InstallsTheVectorizerMenuServicesAndDropTargets) {
  EXPECT_TRUE(text::CreateVectorizer()) << "no vectorizer: every text object would be blank";
  EXPECT_EQ(gui::CreateMenuServicesHook, &gui::CreateWinMenuServices);
  EXPECT_EQ(os::DropTargetFactory(), &os::CreateWinDropTarget);
}

TEST_F(PlayerStart, ATextObjectsLinesHaveGlyphsAndWidth) {
  auto lines = core::New<core::TStringList>();
  lines->Add(u"Still moments");
  core::TRef<text::TSimpleVectorText> vector =
      text::CreateVectorText(text::MakeFontParams(u"Arial", 24, 0, {}, {}, true), lines.Get());
  ASSERT_TRUE(vector);
  EXPECT_GT(vector->GetGlyphCount(0), 0);
  float width = 0, height = 0;
  vector->GetSize(1, 0, width, height);
  EXPECT_GT(width, 100);
  EXPECT_GT(height, 10);
}

}  // namespace
}  // namespace player
