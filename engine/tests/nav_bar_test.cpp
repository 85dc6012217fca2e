// The skinned navigation bar and the navigation panel: renders against numpy
// composites of ImageMagick pictures, the layout, the mouse, the action
// mapping, and skins that are refused.
#include "engine/nav_bar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/nav_panel.h"
#include "engine/tests/nav_test_support.h"
#include "scene/file_accessor.h"
#include "tests/support/test_paths.h"

namespace engine {
namespace {

using nav_test::IniOf;
using nav_test::MaxDifference;
using nav_test::Solid;

// The lookup runs once, on the first call, and the result is kept. File names are appended
// straight to it ("skin.ini", "ref_..."), so the folder has to end in a separator. The tests that
// check for an empty folder do so to stop early, before they build paths from it.
const std::string& SkinFolder() {
  static const std::string folder = ::test_support::FixtureDir("nav_skin");
  return folder;
}

// The constructor hands over the buttons, the accessor and the layout before a skin is loaded, so
// a test calls LoadSkin afterwards. The callback keeps a pointer to this object, so the fixture
// must stay where it was built and not be copied or moved.
struct TPanelFixture {
  core::TRef<scene::TFileAccessor> Accessor = scene::CreateRealFileAccessor();
  core::TRef<TNavPanel> Panel = core::New<TNavPanel>();
  std::vector<core::TRect> Placed;
  TPanelFixture(std::initializer_list<const char16_t*> Buttons, core::TRect Area = {0, 0, 1920, 1080}) {
    for (const char16_t* b : Buttons) Panel->CustomButtons->Add(b);
    Panel->Accessor = Accessor.Get();
    Panel->PixelsPerInchY = 96;
    Panel->SetLayout(10, {0, 0}, {0, 0}, Area);
    // Each rectangle the panel reports is recorded in Placed. The index 1 written here is what the
    // view scale test later expects back as NavImageIndex.
    Panel->OnNavImage = [this](raster::TImage*, const core::TRect& R, int32_t& Index) {
      Placed.push_back(R);
      Index = 1;
    };
  }
  // The cast is unchecked, but a null Bar stays null through it, so tests can assert on the result
  // after a skin fails to load.
  TNavBar* Bar() const { return static_cast<TNavBar*>(Panel->Bar.Get()); }
};

// ShowBackground and Hue are set ahead of LoadSkin, so they are in place when the bar is built.
// The path is widened one char at a time, which gives the right UTF-16 for ASCII folders only.
core::TRef<TNavPanel> LoadFixtureSkin(TPanelFixture& F, int32_t Hue = 0) {
  F.Panel->ShowBackground = true;
  F.Panel->Hue = Hue;
  F.Panel->LoadSkin(core::UString(SkinFolder().begin(), SkinFolder().end()) + u"skin.ini", 60000, 1, false, true);
  return F.Panel;
}

// Each state of the fixture skin against its numpy composites: within 1 of
// the composite by the compositing table's integer rule (what the raster
// library promises), within 3 of a float OVER (the table's divisions
// truncate, a layer at a time).
void ExpectState(TNavBar* Bar, const std::string& Name) {
  // The message is put together after the comparison has failed, so WorstAt and WorstPixel belong
  // to this very call. If the sizes differ, MaxDifference returns 256 without touching them, which
  // exceeds both limits.
  EXPECT_LE(MaxDifference(Bar->Bitmap.Get(), SkinFolder() + "ref_table_" + Name + ".rgba"), 1)
      << Name << " at " << nav_test::WorstAt.X << "," << nav_test::WorstAt.Y << " "
      << testing::PrintToString(nav_test::WorstPixel);
  EXPECT_LE(MaxDifference(Bar->Bitmap.Get(), SkinFolder() + "ref_" + Name + ".rgba"), 3)
      << Name << " at " << nav_test::WorstAt.X << "," << nav_test::WorstAt.Y << " "
      << testing::PrintToString(nav_test::WorstPixel);
}

// The events form one chain: each picture depends on the state the earlier events left, so a step
// can't be moved or dropped alone. Buttons start at x = 20 and 54, and adding 15 lands inside
// them.
TEST(NavBarSkin, EveryStateMatchesTheNumpyComposite) {
  ASSERT_FALSE(SkinFolder().empty()) << "the nav_skin fixture of the build tree is missing";
  TPanelFixture f({u"home", u"backward", u"forward"});
  LoadFixtureSkin(f);
  TNavBar* bar = f.Bar();
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(bar->Bitmap);
  EXPECT_EQ(bar->TotalWidth, 140);
  EXPECT_EQ(bar->TotalHeight, 48);
  ExpectState(bar, "normal");
  bar->MouseEvent(0, 0, 54 + 15, 20, nmMove);  // over the second button
  ExpectState(bar, "hover1");
  // In these bar tests 0x10 goes with the presses and with the moves made while a press lasts;
  // hovering moves and releases pass 0.
  bar->MouseEvent(1, 0x10, 20 + 15, 20, nmDown);  // press the first
  ExpectState(bar, "pressed0");
  // A move that stays on the pressed button must leave the picture as it was.
  bar->MouseEvent(1, 0x10, 20 + 15, 20, nmMove);
  ExpectState(bar, "pressed0");
  bar->MouseEvent(1, 0, 20 + 15, 40, nmUp);  // released below the button: no click
  // The point lies outside the 140 x 48 bar, so no button may keep its hover look.
  bar->MouseEvent(0, 0, 300, 300, nmMove);
  ExpectState(bar, "normal");
  // The state is changed here without a mouse event, so the test renders the whole bar itself
  // before comparing.
  bar->Objects[2]->State = nsDisabled;
  bar->RenderWhole();
  ExpectState(bar, "disabled2");
}

TEST(NavBarMouse, ReleaseOutsideAfterAPressRestoresTheNormalLook) {
  ASSERT_FALSE(SkinFolder().empty());
  TPanelFixture f({u"home", u"backward", u"forward"});
  LoadFixtureSkin(f);
  TNavBar* bar = f.Bar();
  ASSERT_NE(bar, nullptr);
  bar->MouseEvent(0, 0, 35, 20, nmMove);
  bar->MouseEvent(1, 0x10, 35, 20, nmDown);
  // No move off the bar comes first, unlike in the test above: the release alone has to clear both
  // the pressed state and Hovering.
  bar->MouseEvent(1, 0, 300, 300, nmUp);  // let go off the bar
  EXPECT_EQ(bar->Objects[0]->State, nsNormal);
  EXPECT_FALSE(bar->Hovering);
  ExpectState(bar, "normal");
}

// The scene's hue shift works in a 256-step hue model: a step is 1.4
// degrees, so saturated colours land up to 3 away from an exact rotation.
TEST(NavBarSkin, HueRotationMatchesNumpyWithinThree) {
  ASSERT_FALSE(SkinFolder().empty());
  TPanelFixture f({u"home", u"backward", u"forward"});
  LoadFixtureSkin(f, 90);
  ASSERT_NE(f.Bar(), nullptr);
  // The hue was given before loading, so the whole composite is expected to be shifted, and the
  // reference is the table-rule composite at the same angle.
  EXPECT_LE(MaxDifference(f.Bar()->Bitmap.Get(), SkinFolder() + "ref_table_hue90.rgba"), 3)
      << nav_test::WorstAt.X << "," << nav_test::WorstAt.Y << " " << testing::PrintToString(nav_test::WorstPixel);
}

// A bar of NButtons 30 x 20 buttons in one cell, with the offsets given.
const char* const kTwoButtonSkin = R"([Common]
ColsCount=1
RowsCount=1
[CellWithObjects]
Cell=1,1
LeftOffset=10
RightOffset=6
[Cell(1:1)]
Bounds=0,0,4,4
flnm_Texture=cell.png
[Objects]
Count=2
[Object1]
Space=4
[Object2]
Space=4
[Object3]
Space=4
[Action-home]
BtnTextureNormalBounds=0,0,10,10
flnm_BtnTextureNormal=btn.png
BgTextureNormalBounds=0,0,30,20
flnm_BgTextureNormal=bg.png
[ACTION-forward]
BtnTextureNormalBounds=0,0,10,10
flnm_BtnTextureNormal=btn.png
BgTextureNormalBounds=0,0,30,20
flnm_BgTextureNormal=bg.png
[action-Backward]
BtnTextureNormalBounds=0,0,10,10
flnm_BtnTextureNormal=btn.png
BgTextureNormalBounds=0,0,30,20
flnm_BgTextureNormal=bg.png
[ACTION-stop]
BtnTextureNormalBounds=0,0,10,10
)";

// A bar without a panel: the skin comes from text and the pictures from memory. The callbacks
// count image changes and collect clicked indexes through a pointer to this object, so it must not
// be copied or moved.
struct TPlainBar {
  core::TRef<TNavBar> Bar = core::New<TNavBar>();
  nav_test::TPictures Pictures;
  std::vector<int32_t> Clicks;
  int32_t Images = 0;
  explicit TPlainBar(const std::string& Skin) {
    // The picture is larger than the 4 x 4 bounds the skin asks for, so the cell really is a crop.
    // The background below is exactly the 30 x 20 of its bounds, and the layout numbers rest on
    // that size.
    Pictures.Items[u"cell.png"] = Solid(8, 8, 0xFF102030);
    Pictures.Items[u"btn.png"] = Solid(10, 10, 0xFFE0E0E0);
    Pictures.Items[u"bg.png"] = Solid(30, 20, 0x80406080);
    // The picture source has to be installed before Load, which already asks it for files.
    Pictures.Install(Bar.Get());
    Bar->OnButtonClick = [this](TCustomNavBar*, int32_t I) { Clicks.push_back(I); };
    Bar->OnImageChanged = [this](TCustomNavBar*, const core::TRect&) { ++Images; };
    // The folder is put in front of each picture name, giving "skins/cell.png"; TPictures cuts it
    // off again for its lookup.
    Loaded = Bar->Load(IniOf(Skin).Get(), u"skins/");
  }
  bool Loaded = false;
};

// The width adds up as 10 left offset + 30 + 4 + 30 + 4 + 6 right offset = 84, so the space after
// the last button counts too.
TEST(NavBarLayout, TwoButtonsWithSpaceAndOffsetsGiveAnEightyFourPixelColumn) {
  TPlainBar b(kTwoButtonSkin);
  ASSERT_TRUE(b.Loaded);
  // The skin's order, prefixes in any case; "stop" is no known action.
  ASSERT_EQ(b.Bar->ActionNames->GetCount(), 3);
  // An id is an index into this list, so ids follow the order of the skin's sections: 0 is home, 1
  // forward, 2 backward.
  EXPECT_EQ(b.Bar->ActionNames->GetString(0), u"home");
  EXPECT_EQ(b.Bar->ActionNames->GetString(1), u"forward");
  EXPECT_EQ(b.Bar->ActionNames->GetString(2), u"backward");
  ASSERT_TRUE(b.Bar->SetButtons({0, 1, 2}));
  EXPECT_EQ(b.Bar->Objects.size(), 2u);  // "Objects"/"Count" 2 with three ids
  EXPECT_EQ(b.Bar->Cells->Cell(1, 1)->W, 84);
  EXPECT_EQ(b.Bar->TotalWidth, 84);
  // The 20 pixel buttons set the height, not the cell's own 4 pixel picture.
  EXPECT_EQ(b.Bar->TotalHeight, 20);
  EXPECT_EQ(b.Bar->Objects[0]->X, 10);
  // 10 + 30 + 4: left offset, first button and its space.
  EXPECT_EQ(b.Bar->Objects[1]->X, 44);
  // Load and SetButtons together announce a single new image.
  EXPECT_EQ(b.Images, 1);
  EXPECT_EQ(b.Pictures.Asked.front(), u"skins/cell.png");
}

TEST(NavBarLayout, NoColumnsRendersNothing) {
  std::string skin = kTwoButtonSkin;
  // 11 is the length of "ColsCount=1".
  skin.replace(skin.find("ColsCount=1"), 11, "ColsCount=0");
  TPlainBar b(skin);
  ASSERT_TRUE(b.Loaded);
  // A grid without columns is accepted by both calls; it just yields no bitmap and no image
  // callback.
  ASSERT_TRUE(b.Bar->SetButtons({0, 1}));
  EXPECT_FALSE(b.Bar->Bitmap);
  EXPECT_EQ(b.Images, 0);
}

TEST(NavBarMouse, DragOffAndReleaseClicksNothingAndComingBackShowsPressed) {
  TPlainBar b(kTwoButtonSkin);
  ASSERT_TRUE(b.Bar->SetButtons({0, 1}));
  // The first button covers x from 10 up to 40 and the second from 44 up to 74, so 15 and 50 hit
  // one each.
  b.Bar->MouseEvent(1, 0x10, 15, 10, nmDown);
  EXPECT_EQ(b.Bar->Objects[0]->State, nsPressed);
  b.Bar->MouseEvent(1, 0x10, 50, 10, nmMove);  // onto the other button
  EXPECT_EQ(b.Bar->Objects[0]->State, nsNormal);
  // While the press on the first button lasts, the one under the pointer does not take the hover
  // look.
  EXPECT_EQ(b.Bar->Objects[1]->State, nsNormal);
  b.Bar->MouseEvent(1, 0x10, 15, 10, nmMove);  // back
  EXPECT_EQ(b.Bar->Objects[0]->State, nsPressed);
  b.Bar->MouseEvent(1, 0x10, 50, 10, nmMove);
  b.Bar->MouseEvent(1, 0, 50, 10, nmUp);
  EXPECT_TRUE(b.Clicks.empty());
  // Once the button is let go, the one under the pointer shows hover at once, without waiting for
  // another move.
  EXPECT_EQ(b.Bar->Objects[1]->State, nsHover);
  b.Bar->MouseEvent(1, 0x10, 50, 10, nmDown);
  b.Bar->MouseEvent(1, 0, 50, 10, nmUp);
  // Just the second press, begun and ended on the same button, counts, and the callback gets that
  // button's index.
  EXPECT_EQ(b.Clicks, std::vector<int32_t>{1});
}

TEST(NavBarMouse, DisabledButtonIsNeverClicked) {
  TPlainBar b(kTwoButtonSkin);
  ASSERT_TRUE(b.Bar->SetButtons({0, 1}));
  b.Bar->Objects[0]->State = nsDisabled;
  b.Bar->MouseEvent(1, 0x10, 15, 10, nmDown);
  b.Bar->MouseEvent(1, 0, 15, 10, nmUp);
  EXPECT_TRUE(b.Clicks.empty());
  // Neither the press nor the release may overwrite the disabled state, or the button would come
  // back to life.
  EXPECT_EQ(b.Bar->Objects[0]->State, nsDisabled);
}

TEST(NavBarTexts, ParseCommaListAndBounds) {
  core::TRef<core::TStringList> l = core::New<core::TStringList>();
  // Blanks around items are trimmed, a comma inside quotes does not split, the quotes stay in the
  // item, and the trailing comma adds an empty one: four items.
  ParseCommaList(u" 1, 2 ,\"a,b\" ,", l.Get());
  ASSERT_EQ(l->GetCount(), 4);
  EXPECT_EQ(l->GetString(1), u"2");
  EXPECT_EQ(l->GetString(2), u"\"a,b\"");
  EXPECT_EQ(l->GetString(3), u"");
  core::TRect r;
  int32_t count;
  // The list is reused. ParseBounds wants exactly four values, so parsing has to replace the old
  // items and not append to them.
  ParseCommaList(u"3,4,10,20", l.Get());
  EXPECT_TRUE(ParseBounds(l.Get(), r, count));
  // The text holds left, top, width and height, the result holds edges: 3 + 10 = 13 and 4 + 20 =
  // 24.
  EXPECT_EQ(r, (core::TRect{3, 4, 13, 24}));
  // In turn: too few values, too many, a negative origin, a negative width, a width past the limit
  // and a non-number. A width of 8150 still passes as bounds in the "wide cells" case further
  // down.
  for (const char16_t* bad : {u"1,2,3", u"1,2,3,4,5", u"-1,0,4,4", u"0,0,-4,4", u"0,0,9000,4", u"a,0,4,4"}) {
    ParseCommaList(bad, l.Get());
    EXPECT_FALSE(ParseBounds(l.Get(), r, count)) << std::string(bad, bad + 0);
  }
  EXPECT_EQ(BoundsCountMessage(3),
            u"Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But XYL found only 3 values.");
}

// --- The panel ----------------------------------------------------------------------

TEST(NavPanel, UnknownCustomButtonsAreSkipped) {
  ASSERT_FALSE(SkinFolder().empty());
  TPanelFixture f({u"stop", u"forward"});
  LoadFixtureSkin(f);
  ASSERT_NE(f.Bar(), nullptr);
  EXPECT_EQ(f.Bar()->Objects.size(), 1u);
  // ButtonIds holds indexes into ActionNames, not positions in CustomButtons, so the name is
  // looked up through the id.
  EXPECT_EQ(f.Bar()->ActionNames->GetString(f.Bar()->ButtonIds[0]), u"forward");
}

TEST(NavPanel, ViewScaleTenInA1080PixelAreaGivesA108PixelBar) {
  TPanelFixture f({u"home", u"backward", u"forward"});
  LoadFixtureSkin(f);
  ASSERT_FALSE(f.Placed.empty());
  const core::TRect r = f.Placed.back();
  // The view scale is a percentage of the area's height: 10 % of 1080 is 108. The 140 x 48 bar
  // grows by 2.25 both ways.
  EXPECT_EQ(r.Bottom - r.Top, 108);
  EXPECT_EQ(r.Right - r.Left, 315);  // 108 x 140 / 48
  EXPECT_EQ(r, f.Panel->BarRect);
  EXPECT_EQ(r.Left, 960 - 158);  // centred: 315 / 2 rounded
  EXPECT_EQ(f.Panel->NavImageIndex, 1);
}

TEST(NavPanel, PressesGiveActionsOverPanelOrNothing) {
  TPanelFixture f({u"home", u"backward", u"forward"});
  LoadFixtureSkin(f);
  const core::TRect r = f.Panel->BarRect;
  // The half aims at the middle of a bar pixel, so rounding doesn't slip to a neighbour. For bar x
  // 35 it gives 35.5 x 2.25 = 79.875, thus 80 pixels right of the bar's left edge.
  auto at = [&](int32_t bx, int32_t by) {  // bar pixels to show-area pixels
    return core::TPoint{r.Left + int32_t(std::lround((bx + 0.5) * (r.Right - r.Left) / 140.0)),
                        r.Top + int32_t(std::lround((by + 0.5) * (r.Bottom - r.Top) / 48.0))};
  };
  // Off the panel: the empty action.
  EXPECT_EQ(f.Panel->PanelMouseDown(1, 0, 5, 5).Kind, project::akNone);
  // On the panel, off every button: 20.
  core::TPoint p = at(3, 44);
  EXPECT_EQ(f.Panel->PanelMouseDown(1, 0, p.X, p.Y).Kind, akOverPanel);
  EXPECT_EQ(f.Panel->PanelMouseUp(1, 0, p.X, p.Y).Kind, akOverPanel);
  // "home".
  p = at(35, 20);
  // A press on a button is reported merely as over the panel; the button's own action comes with
  // the release.
  EXPECT_EQ(f.Panel->PanelMouseDown(1, 0, p.X, p.Y).Kind, akOverPanel);
  project::TXylActionInfo a = f.Panel->PanelMouseUp(1, 0, p.X, p.Y);
  EXPECT_EQ(a.Kind, project::akGotoSlide);
  EXPECT_EQ(a.Param, 0);
  // Press on "backward", drag off it, release over the bar: 20 and no click.
  p = at(69, 20);
  f.Panel->PanelMouseDown(1, 0, p.X, p.Y);
  p = at(130, 40);
  f.Panel->PanelMouseMove(0, 0x10, p.X, p.Y);
  EXPECT_EQ(f.Panel->PanelMouseUp(1, 0, p.X, p.Y).Kind, akOverPanel);
  // "forward".
  p = at(103, 20);
  f.Panel->PanelMouseDown(1, 0, p.X, p.Y);
  EXPECT_EQ(f.Panel->PanelMouseUp(1, 0, p.X, p.Y).Kind, project::akNextSlide);
  // Leaving the panel.
  f.Panel->PanelMouseMove(0, 0, 5, 5);
  EXPECT_FALSE(f.Panel->Hovered);
  // The second move starts with the panel already left, so it has nothing to report.
  EXPECT_EQ(f.Panel->PanelMouseMove(0, 0, 5, 5).Kind, project::akNone);
}

TEST(NavPanel, MissingSkinLeavesAPanelWithoutBar) {
  TPanelFixture f({u"home"});
  f.Panel->LoadSkin(u"/nonexistent/skin.ini", 1000, 1, false, true);
  // A missing file leaves Bar null, and hit testing and mouse calls have to cope with that.
  EXPECT_FALSE(f.Panel->Bar);
  EXPECT_FALSE(f.Panel->HitTest(960, 1000));
  EXPECT_EQ(f.Panel->PanelMouseDown(1, 0, 960, 1070).Kind, project::akNone);
}

TEST(NavPanel, SkinNamedWithoutFolderReadsFromTheRoot) {
  ASSERT_FALSE(SkinFolder().empty());
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(SkinFolder().c_str()), 0);
  TPanelFixture f({u"home", u"backward", u"forward"});
  f.Panel->ShowBackground = true;
  f.Panel->LoadSkin(u"skin.ini", 1000, 1, false, true);
  // The old folder is restored before the checks on the bar, because a failed ASSERT leaves the
  // test at once and later tests in this process would run in the skin folder.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_NE(f.Bar(), nullptr);
  EXPECT_EQ(f.Bar()->Folder, u"");
  ExpectState(f.Bar(), "normal");
}

TEST(NavPanel, MissingOrBrokenSkinPicturesDrawNothing) {
  // The fixture skin with its buttons' picture cut short and its
  // backgrounds' picture gone: those images are nil, the cells still draw.
  const std::string folder = testing::TempDir() + "nav_broken_pictures/";
  // Leftovers of an earlier run are removed first, since copy_file fails when the target exists.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* name : {"skin.ini", "cells.png", "buttons.png"})
    std::filesystem::copy_file(SkinFolder() + name, folder + name);
  std::filesystem::resize_file(folder + "buttons.png", 300);
  TPanelFixture f({u"home", u"backward", u"forward"});
  f.Panel->ShowBackground = true;
  f.Panel->LoadSkin(UString(folder.begin(), folder.end()) + u"skin.ini", 60000, 1, false, true);
  ASSERT_TRUE(f.Bar());
  // Lost pictures don't cost the buttons their places: all three objects exist, with empty
  // pictures in the four slots checked below.
  ASSERT_EQ(f.Bar()->Objects.size(), 3u);
  for (int32_t s = 0; s < 4; ++s) {
    EXPECT_FALSE(f.Bar()->Objects[0]->Buttons[s].Picture) << s;
    EXPECT_FALSE(f.Bar()->Objects[0]->Backgrounds[s].Picture) << s;
  }
  ASSERT_TRUE(f.Bar()->Cells->Cell(1, 1)->Picture);
  ASSERT_TRUE(f.Bar()->Bitmap);
  // Where the first button would be, only its cell's picture shows.
  const uint32_t cell = f.Bar()->Cells->Cell(2, 1)->Picture->ScanLines32(10)[10];
  // Pixel 10 of cell (2, 1) is bitmap column 20, because that cell starts 10 pixels into the bar.
  EXPECT_EQ(f.Bar()->Bitmap->ScanLines32(10)[10 + 10], cell);
}

TEST(NavPanel, SkinFolderIsThePathUpToTheLastSeparator) {
  // Both kinds of slash count, whichever comes last, and the separator is kept so that a file name
  // can be appended directly.
  EXPECT_EQ(SkinFolderOf(u"a/b\\c.ini"), u"a/b\\");
  EXPECT_EQ(SkinFolderOf(u"a\\b/c.ini"), u"a\\b/");
  EXPECT_EQ(SkinFolderOf(u"c.ini"), u"");
}

TEST(NavPanel, PlaceRectFollowsTheAnchors) {
  // On each axis -100 is the near side, 0 the middle and 100 the far side: x = (1000 - 200) / 2 =
  // 400, y = 500 - 50 = 450.
  EXPECT_EQ(PlaceRect({0, 100}, {0, 100}, {0, 0, 1000, 500}, 200, 50), (core::TRect{400, 450, 600, 500}));
  EXPECT_EQ(PlaceRect({-100, -100}, {-100, -100}, {10, 20, 1000, 500}, 200, 50), (core::TRect{10, 20, 210, 70}));
  EXPECT_EQ(PlaceRect({0, 0}, {0, 0}, {0, 0, 1001, 501}, 11, 5), (core::TRect{495, 248, 506, 253}));
}

TEST(NavPanel, PlaceRectTakesHostileAnchorsAndSizes) {
  // Anchors and sizes from a show's keys and view scale: nothing overflows,
  // every side stays within +-1e9.
  const core::TPoint points[] = {{0, 0}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {100, -100}};
  // The second area is 4294967295 wide, more than an int32_t holds, so its size can't be computed
  // in 32 bits.
  const core::TRect areas[] = {{0, 0, 1920, 1080}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}};
  for (const core::TPoint& c : points)
    for (const core::TPoint& i : points)
      for (const core::TRect& area : areas)
        for (int32_t size : {0, 100, 1000000000, INT32_MAX, -5}) {
          const core::TRect r = PlaceRect(c, i, area, size, size);
          for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) {
            // The value is widened before std::abs, as the absolute value of INT32_MIN does not
            // fit in 32 bits.
            EXPECT_LE(std::abs(int64_t(v)), 1000000000) << c.X << " " << i.X << " " << size;
          }
        }
  // A panel at a huge view scale with such anchors still maps the mouse.
  TPanelFixture f({u"home"});
  // This replaces the fixture's layout before the skin loads. The mouse calls below have no
  // expected result; they just have to return.
  f.Panel->SetLayout(1e30f, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {0, 0, 1920, 1080});
  LoadFixtureSkin(f);
  ASSERT_TRUE(f.Bar());
  f.Panel->PanelMouseDown(1, 0, 960, 540);
  f.Panel->PanelMouseUp(1, 0, 960, 540);
}

// --- Refused skins ------------------------------------------------------------------

struct TRefusal {
  const char* Name;
  const char* From;  // replaced in kTwoButtonSkin ...
  const char* To;    // ... by this
  const char16_t* Names;  // the section and key the log names
  const char* From2 = nullptr;  // a second replacement
  const char* To2 = nullptr;
};

TEST(NavBarRefusals, MalformedOrHostileSkinsAreRefusedAndLoggedOnce) {
  // Each row breaks one rule and names the section and key to blame. The last two use sizes that
  // pass alone and fail in sum: 10 + 30 + 8190 + 30 + 4 + 6 = 8270 for the buttons, and 84 + 8150
  // = 8234 for the two columns.
  const TRefusal cases[] = {
      {"cell bounds of three", "Bounds=0,0,4,4", "Bounds=0,0,4", u"[Cell(1:1)] Bounds"},
      {"cell of three", "Cell=1,1", "Cell=1,1,1", u"[CellWithObjects] Cell"},
      {"no normal bounds", "BtnTextureNormalBounds=0,0,10,10\nflnm_BtnTextureNormal=btn.png\nBgTextureNormalBounds=0,0,30,20\nflnm_BgTextureNormal=bg.png\n[ACTION-forward]",
       "flnm_BtnTextureNormal=btn.png\nBgTextureNormalBounds=0,0,30,20\nflnm_BgTextureNormal=bg.png\n[ACTION-forward]",
       u"[Action-home] BtnTextureNormalBounds"},
      {"negative bounds", "Bounds=0,0,4,4", "Bounds=0,-5,4,4", u"[Cell(1:1)] Bounds"},
      {"huge grid", "ColsCount=1", "ColsCount=100000", u"[Common] ColsCount"},
      {"huge grid 2", "RowsCount=1", "RowsCount=2000000000\nColsCount=2000000000", u"[Common] ColsCount"},
      {"negative offset", "LeftOffset=10", "LeftOffset=-10", u"[CellWithObjects] LeftOffset"},
      {"wide buttons", "Space=4\n[Object2]", "Space=8190\n[Object2]", u"[CellWithObjects] Cell"},
      {"wide cells", "[Objects]", "[Cell(2:1)]\nBounds=0,0,8150,4\n[Objects]", u"[Common] ColsCount", "ColsCount=1", "ColsCount=2"},
  };
  for (const TRefusal& c : cases) {
    std::string skin = kTwoButtonSkin;
    const size_t at = skin.find(c.From);
    // Stops a row whose text no longer occurs in the skin, which would otherwise test nothing.
    ASSERT_NE(at, std::string::npos) << c.Name;
    skin.replace(at, strlen(c.From), c.To);
    if (c.From2) skin.replace(skin.find(c.From2), strlen(c.From2), c.To2);
    // Through a panel: the skin file is written for the accessor.
    const std::string file = testing::TempDir() + "nav_refusal.ini";
    // The temporary stream closes at the end of this statement, so the file is complete when
    // LoadSkin reads it.
    std::ofstream(file, std::ios::binary) << skin;
    // A new collector for each case, made before the panel, so that the count of one line covers
    // this load alone.
    nav_test::TLogLines log;
    TPanelFixture f({u"home", u"forward"});
    f.Panel->LoadSkin(core::UString(file.begin(), file.end()), 1000, 1, false, true);
    EXPECT_FALSE(f.Panel->Bar) << c.Name;
    // An ASSERT, because the next check reads Lines[0].
    ASSERT_EQ(log.Lines.size(), 1u) << c.Name;
    EXPECT_NE(log.Lines[0].find(c.Names), UString::npos) << c.Name;
    EXPECT_EQ(f.Panel->PanelMouseDown(1, 0, 960, 1070).Kind, project::akNone) << c.Name;
  }
}

TEST(NavBarRefusals, CropsAreBoundedByTheirPicture) {
  std::string skin = kTwoButtonSkin;
  skin.replace(skin.find("Bounds=0,0,4,4"), 14, "Bounds=0,0,8000,4");
  // The first match is the one in the home section, which is button 0 below.
  skin.replace(skin.find("BtnTextureNormalBounds=0,0,10,10"), 32, "BtnTextureNormalBounds=5,5,8000,8000");
  TPlainBar b(skin);
  ASSERT_TRUE(b.Loaded);
  // The crop holds only what lies inside the 8 x 8 picture.
  EXPECT_EQ(b.Bar->Cells->Cell(1, 1)->Picture->Width(), 8);
  ASSERT_TRUE(b.Bar->SetButtons({0}));
  // From 5 to the picture's edge at 10 leaves 5 pixels each way.
  EXPECT_EQ(b.Bar->Objects[0]->Buttons[0].Picture->Width(), 5);
  EXPECT_EQ(b.Bar->Objects[0]->Buttons[0].Picture->Height(), 5);
}

TEST(NavBarRefusals, ThousandsOfCropsOfABigPictureAreRefused) {
  // Forty cells, each a slightly different rectangle of one 2048 x 2048
  // picture: every crop is bounded by the picture, but together they would
  // hold 640 MB before the layout could refuse the bar's height.
  std::string skin = "[Common]\nColsCount=1\nRowsCount=40\n";
  // The heights run from 2047 down to 2008, so no two crops are alike and none can be shared. Each
  // takes about 16 MB at four bytes a pixel.
  for (int32_t r = 1; r <= 40; ++r)
    skin += "[Cell(1:" + std::to_string(r) + ")]\nBounds=0,0,2048," + std::to_string(2048 - r) +
            "\nflnm_Texture=big.png\n";
  core::TRef<TNavBar> bar = core::New<TNavBar>();
  nav_test::TPictures pictures;
  pictures.Items[u"big.png"] = Solid(2048, 2048, 0xFF336699);
  pictures.Install(bar.Get());
  // The refusal has to come from Load itself, before any buttons are set.
  EXPECT_FALSE(bar->Load(IniOf(skin).Get(), u"skins/"));
  EXPECT_NE(bar->LoadError.find(u"] flnm_Texture: "), UString::npos) << testing::PrintToString(bar->LoadError);
  EXPECT_TRUE(bar->Cache->Exhausted());
  // A few such cells are a skin like any other.
  std::string fair = "[Common]\nColsCount=1\nRowsCount=4\n";
  for (int32_t r = 1; r <= 4; ++r)
    fair += "[Cell(1:" + std::to_string(r) + ")]\nBounds=0,0,2048," + std::to_string(2048 - r) +
            "\nflnm_Texture=big.png\n";
  // A new bar, because the first one's cache is used up; the pictures are shared by both.
  core::TRef<TNavBar> ok = core::New<TNavBar>();
  pictures.Install(ok.Get());
  EXPECT_TRUE(ok->Load(IniOf(fair).Get(), u"skins/")) << testing::PrintToString(ok->LoadError);
}

TEST(NavBarTexts, SetNavBarActionsCopiesTheFirstCodes) {
  core::TRef<TNavBar> bar = core::New<TNavBar>();
  const int32_t codes[] = {4, 0, 2, 9};
  SetNavBarActions(bar.Get(), codes, 3);
  EXPECT_EQ(bar->ButtonIds, (std::vector<int32_t>{4, 0, 2}));
  SetNavBarActions(bar.Get(), codes + 3, 1);  // replaced, not appended
  EXPECT_EQ(bar->ButtonIds, (std::vector<int32_t>{9}));
  // A negative count empties the list.
  SetNavBarActions(bar.Get(), codes, -2);
  EXPECT_TRUE(bar->ButtonIds.empty());
  // Filled again so that the null call after it has something to clear.
  SetNavBarActions(bar.Get(), codes, 2);
  SetNavBarActions(bar.Get(), nullptr, 5);
  EXPECT_TRUE(bar->ButtonIds.empty());
  SetNavBarActions(nullptr, codes, 2);  // nothing
}

}  // namespace
}  // namespace engine
