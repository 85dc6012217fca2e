// The navigation bar placed for the show window's size: "opt_cp" in any
// letter case anchors it ("bottom" at the bottom centre, an unknown word in
// the centre), "opt_nav_offset" moves it off the edge, and a later size
// places it again (the skin of the engine's bar tests, made by
// tests/data/make/make_nav_skin.sh).
#include <gtest/gtest.h>

#include <string>

#include "core/ref_object.h"
#include "engine/show_overlay.h"
#include "ini/ini_document.h"
#include "player/show_placement.h"
#include "scene/file_accessor.h"
#include "tests/support/test_paths.h"

namespace player {
namespace {

struct TOverlay {
  explicit TOverlay(const std::string& Main) {
    Doc = core::New<ini::TIniFile>();
    const std::string skin = test_support::FixtureDir("nav_skin") + "skin.ini";
    Doc->LoadFromBytes(core::TByteString::FromString(
        "[Main]\nopt_scr_width=640\nopt_scr_height=360\nopt_fcp=1\nopt_nav_inifile=" + skin + "\n" + Main));
    engine::TThirdSlideParams p;
    p.Document = Doc.Get();
    p.Accessor = Accessor.Get();
    p.ViewSize = {640, 360};
    Overlay = static_cast<engine::TShowOverlay*>(engine::MakeShowOverlay(p));
  }
  ~TOverlay() {
    if (Overlay) Overlay->Free();
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor = scene::CreateRealFileAccessor();
  engine::TShowOverlay* Overlay = nullptr;
};

TEST(NavBarPlacement, AnchorWordsAndLaterSizes) {
  struct {
    std::string Main;
    bool Bottom, Top, Centred;
  } cases[] = {
      {"opt_cp=bottom\n", true, false, true},
      {"opt_cp=BOTTOM\nopt_nav_offset=10.4\n", false, false, true},  // lifted off the bottom
      {"opt_cp=Top\n", false, true, true},
      {"opt_cp=sideways\n", false, false, true},  // unknown: the centre
  };
  for (const auto& c : cases) {
    TOverlay o(c.Main);
    ASSERT_TRUE(o.Overlay && o.Overlay->NavPanel && o.Overlay->NavPanel->Bar) << c.Main;
    ApplyNavBarPlacement(o.Overlay, {1280, 720}, false, true);
    const core::TRect r = o.Overlay->NavPanel->BarRect;
    ASSERT_GT(r.Right - r.Left, 0) << c.Main;
    EXPECT_EQ(r.Bottom == 720, c.Bottom) << c.Main << " " << r.Top << ".." << r.Bottom;
    EXPECT_EQ(r.Top == 0, c.Top) << c.Main;
    EXPECT_NEAR(r.Left + r.Right, 1280, 1) << c.Main;  // centred across
    if (c.Main.find("10.4") != std::string::npos) {
      // Off the bottom edge by the offset (on the placement's scale), still low.
      EXPECT_LT(r.Bottom, 720);
      EXPECT_GT(r.Top, 360);
    }
    if (c.Main.find("sideways") != std::string::npos) {
      EXPECT_NEAR(r.Top + r.Bottom, 720, 1);
    }
  }
}

}  // namespace
}  // namespace player
