// The styled speed button on a control tree without a window: its looks
// (flat ones leave the parent's pixels alone), toggling, the drop-down part
// acting on the press, its size rules and the arrow images, with and
// without the icons in the styles document.
#include "gui/controls/styled_speed_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "graphics/raster/image.h"
#include "gui/controls/control_creators.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace speed_button_test {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

constexpr uint32_t kParent = 0x336699, kHot = 0xFFEE00, kDown = 0x0000FF, kDef = 0xFFFFFF,
                   kDisabled = 0x808080;
constexpr uint32_t kArrow = 0x101010;  // the ramp's end, GradientColor (1.0)
constexpr uint32_t kSeparator = 0xC00000;

// Square boxes without frames, one fill per look; no size keys, so the
// style's own defaults apply.
constexpr char kBoxes[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n3DShadow=#969696\n"
    "[default]\nobject def\n  fone=#F0F0F0\n  color=#101010\nend\n"
    "[spdbtn]\ncontent_marg=4,3,4,3\n"
    "object def\n  fone=#FFFFFF\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#FFEE00\n  frame=0\n  round=0\nend\n"
    "object down\n  fone=#0000FF\n  frame=0\n  round=0\nend\n"
    "object disabled\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

// The arrow icons as squares on whole pixels (at scale 1 they render 1:1).
constexpr char kIcons[] =
    "[icons]\n"
    "object DropDown:vi\n  size=16,32\n  object vl\n    path=m 5,13 l 6,0 l 0,6 l -6,0 l 0,-6\n  end\nend\n"
    "object DropDownSep:vi\n  size=16,32\n  object vl\n    color=#C00000\n"
    "    path=m 0,0 l 1,0 l 0,32 l -1,0 l 0,-32\n  end\nend\n";

core::TRef<gui::TStylesStore> StoreOf(const std::string& Text) {
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Text);
  return core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
}

// A root control over its own style set that fills itself with kParent.
class TPaintedRoot : public gui::TFrameControl {
 public:
  TPaintedRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles)
      : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  void Paint(render3d::TDrawSurfaceEx* Canvas) override {
    Canvas->FillRect({0, 0, Width, Height}, 0xFF000000u | kParent);
  }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

class TClicks : public os::TEventHandler {
 public:
  std::vector<int32_t> Parts;  // ClickPart of each click event
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
    Parts.push_back(static_cast<TFrameSpeedButton*>(Sender)->ClickPart);
  }
};

constexpr int32_t kW = 200, kH = 100;

// Within one step per channel: the drawer blends an opaque icon pixel in
// premultiplied form, which may round a channel up by one.
bool Near(uint32_t A, uint32_t B) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

class StyledSpeedButton : public ::testing::Test {
 protected:
  void Make(const std::string& Document, float PixelsPerInch = 96) {
    MakeFrom(StoreOf(Document), PixelsPerInch);
  }
  void MakeFrom(core::TRef<gui::TStylesStore> AStore, float PixelsPerInch = 96) {
    StartStyledSpeedButtonUnit();
    Store = AStore;
    Device = core::New<TTextDevice>(PixelsPerInch);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TPaintedRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(kW, kH);
  }
  // Frees the tree and its styles (a case of a table is over).
  void Drop() {
    if (Root) core::Free(Root);
    Root = nullptr;
    Kept.reset();
    delete Scope;  // what the scope held back goes now, before its styles
    Scope = new gui::THandlerScope;
    Styles.Reset();
    Store.Reset();
  }
  void TearDown() override {
    Drop();
    delete Scope;
  }
  // A speed button made through the creator table at (X, Y).
  TStyledSpeedButton* Button(int32_t X = 10, int32_t Y = 10) {
    auto* b = dynamic_cast<TStyledSpeedButton*>(CreateSpeedButton(Root, u"speed"));
    EXPECT_TRUE(b);
    b->SetPosition(X, Y);
    b->GetEvents()->Add(gui::ceClick, Clicks.Get());
    return b;
  }
  void Mouse(TStyledSpeedButton* B, int32_t Kind, int32_t X, int32_t Y) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == 0 ? 0 : 1;
    m->Pos = {X, Y};
    B->MouseEvent(m.Get());
  }
  // The whole tree painted afresh, as 0xRRGGBB rows.
  std::vector<uint32_t> Painted() {
    TPaintingCanvas canvas(kW, kH);
    Root->Invalidate();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, kW, kH);
    return Rows(canvas);
  }
  // Only what was marked for painting since the last call painted again
  // over what that call left (the first paints everything).
  std::vector<uint32_t> Repainted() {
    if (!Kept) {
      Kept = std::make_unique<TPaintingCanvas>(kW, kH);
      Root->Invalidate();
    }
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), Kept.get(), kW, kH);
    return Rows(*Kept);
  }
  static std::vector<uint32_t> Rows(const TPaintingCanvas& Canvas) {
    const std::vector<uint8_t> rgb = Canvas.RgbBytes();
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
  }
  // How many pixels of B's rectangle are not Color, skipping Skip (button coordinates).
  static int32_t Others(const std::vector<uint32_t>& Pixels, TStyledSpeedButton* B, uint32_t Color,
                        core::TRect Skip = {}) {
    const core::TPoint at = B->GetPosition();
    int32_t n = 0;
    for (int32_t y = 0; y < B->Height; ++y)
      for (int32_t x = 0; x < B->Width; ++x)
        if (!(x >= Skip.Left && x < Skip.Right && y >= Skip.Top && y < Skip.Bottom))
          n += Pixels[size_t(at.Y + y) * kW + size_t(at.X + x)] != Color;
    return n;
  }
  std::string Look(TStyledSpeedButton* B) {
    if (!B->LookState) return "none";
    for (const char16_t* name : {u"def", u"hot", u"down", u"disabled"})
      if (B->LookState == B->Style->GetStyleState(name)) return core::UTF16ToUTF8(name);
    return "?";
  }

  core::TRef<gui::TStylesStore> Store;
  core::TRef<TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TPaintedRoot* Root = nullptr;
  core::TRef<TClicks> Clicks = core::New<TClicks>();
  std::unique_ptr<TPaintingCanvas> Kept;
};

// The program's start list fills every entry of the creator table (this
// test starts no unit itself; run alone it sees only the start list's work).
TEST(ControlCreatorTable, TheStartListFillsEveryEntry) {
  const TControlCreators& table = ControlCreators();
  EXPECT_TRUE(table.PushButton);
  EXPECT_TRUE(table.CheckBox);
  EXPECT_TRUE(table.RadioButton);
  EXPECT_TRUE(table.SpeedButton);
  EXPECT_TRUE(table.ScrollBar);
  EXPECT_TRUE(table.FocusHelper);
  EXPECT_TRUE(table.CaptionFilter);
}

// CreateSpeedButton answers nil for a nil parent and reports an empty entry.
TEST(ControlCreatorTable, CreateSpeedButtonNeedsAParentAndACreator) {
  EXPECT_EQ(CreateSpeedButton(nullptr, u"none"), nullptr);
  TControlCreators& table = ControlCreators();
  const TControlCreator saved = std::exchange(table.SpeedButton, nullptr);
  core::TRef<TTextDevice> device = core::New<TTextDevice>(96);
  auto* root = core::Create<gui::TFrameControl>(device->CreateRootFrame().Detach());
  try {
    CreateSpeedButton(root, u"speed");
    ADD_FAILURE() << "no failure for an empty entry";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "No speed button creator");
  }
  table.SpeedButton = saved;
  core::Free(root);
}

TEST_F(StyledSpeedButton, FlatAndUnhoveredItLeavesTheParentsPixelsHoverIsHotPressIsDown) {
  Make(kBoxes);
  TStyledSpeedButton* b = Button();
  EXPECT_EQ(b->GetName(), u"speed");
  ASSERT_TRUE(b->Flat);
  EXPECT_EQ(Look(b), "none");
  EXPECT_EQ(Others(Painted(), b, kParent), 0);
  Mouse(b, 0, 5, 5);
  EXPECT_EQ(Look(b), "hot");
  EXPECT_EQ(Others(Painted(), b, kHot), 0);
  Mouse(b, 1, 5, 5);
  EXPECT_EQ(Look(b), "down");
  EXPECT_EQ(Others(Painted(), b, kDown), 0);
  Mouse(b, 2, 5, 5);
  b->MouseLeave();
  EXPECT_EQ(Look(b), "none");
  EXPECT_EQ(Others(Painted(), b, kParent), 0);
  // Held by its owner it shows the down look without a press.
  b->SetHeld(true);
  EXPECT_EQ(Others(Painted(), b, kDown), 0);
  b->SetHeld(false);
  // Raised, it has a face in every look; disabled and flat, none again.
  b->SetFlat(false);
  EXPECT_EQ(Others(Painted(), b, kDef), 0);
  gui::TFrameCaption* caption = b->GetCaptionControl();
  b->SetEnabled(false);
  EXPECT_EQ(Look(b), "disabled");
  // Its text takes the styles' shadow colour.
  const raster::TFColor shadow = raster::ColorToFColor(Styles->Shadow3D);
  EXPECT_EQ(caption->Font.Color.R, shadow.R);
  EXPECT_EQ(caption->Font.Color.G, shadow.G);
  EXPECT_EQ(caption->Font.Color.B, shadow.B);
  EXPECT_NE(shadow.R, 0);
  EXPECT_EQ(Others(Painted(), b, kDisabled), 0);
  b->SetFlat(true);
  EXPECT_EQ(Look(b), "none");
  EXPECT_EQ(Others(Painted(), b, kParent), 0);
  // A disabled button ignores the mouse.
  Clicks->Parts.clear();
  Mouse(b, 0, 5, 5);
  Mouse(b, 1, 5, 5);
  Mouse(b, 2, 5, 5);
  EXPECT_FALSE(b->Hot);
  EXPECT_TRUE(Clicks->Parts.empty());
}

TEST_F(StyledSpeedButton, AToggleButtonFlipsDownPerCompletedClick) {
  Make(kBoxes);
  TStyledSpeedButton* b = Button();
  b->Toggle = 1;
  struct TStep {
    int32_t ReleaseX;  // where the press that began over the button ends
    bool Down;         // Down afterwards
    size_t Clicks;
  };
  const TStep steps[] = {{5, true, 1}, {5, false, 2}, {500, false, 2}, {5, true, 3}};
  for (const TStep& s : steps) {
    Mouse(b, 0, 5, 5);
    Mouse(b, 1, 5, 5);
    Mouse(b, 0, s.ReleaseX, 5);
    Mouse(b, 2, s.ReleaseX, 5);
    EXPECT_EQ(bool(b->Down), s.Down) << s.ReleaseX;
    EXPECT_EQ(Clicks->Parts.size(), s.Clicks);
  }
  b->MouseLeave();
  EXPECT_EQ(Look(b), "down");  // kept while Down
  EXPECT_EQ(Clicks->Parts, (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(StyledSpeedButton, APressOnTheDropDownPartClicksAtThePressWithPartTwo) {
  Make(kBoxes);
  TStyledSpeedButton* b = Button();
  b->Toggle = 1;
  b->SetDropDown(true);
  ASSERT_EQ(b->Style->DropWidth, 16);
  const int32_t edge = b->Width - 16;
  struct TCase {
    int32_t X, Part;
  };
  for (const TCase& c : {TCase{edge - 1, 1}, TCase{edge, 2}, TCase{b->Width - 1, 2}, TCase{b->Width, 0}})
    EXPECT_EQ(b->HitPart(c.X, 5), c.Part) << c.X;
  Mouse(b, 0, edge, 5);
  Mouse(b, 1, edge, 5);
  EXPECT_EQ(Clicks->Parts, std::vector<int32_t>{2});  // on the press
  EXPECT_FALSE(b->MousePressed);
  EXPECT_EQ(Look(b), "hot");
  EXPECT_EQ(b->ClickPart, 0);  // only while the event runs
  Mouse(b, 2, edge, 5);
  EXPECT_EQ(Clicks->Parts.size(), 1u);
  // The main part clicks on the release, and with a drop-down part never toggles.
  Mouse(b, 0, edge - 1, 5);
  Mouse(b, 1, edge - 1, 5);
  EXPECT_TRUE(b->MousePressed);
  EXPECT_EQ(Look(b), "down");
  Mouse(b, 2, edge - 1, 5);
  EXPECT_EQ(Clicks->Parts, (std::vector<int32_t>{2, 1}));
  EXPECT_FALSE(b->Down);
}

TEST_F(StyledSpeedButton, SizeRules) {
  struct TCase {
    const char* What;
    const char* Document;
    float Dpi;
    bool DropDown, Fixed;
    int32_t AskW, AskH, W, H;
  };
  const TCase cases[] = {
      {"drop-down at scale 1", kBoxes, 96, true, false, 10, 10, 48, 32},
      {"plain at scale 1", kBoxes, 96, false, false, 10, 10, 32, 32},
      {"larger asked stays", kBoxes, 96, true, false, 70, 40, 70, 40},
      {"fixed: any size", kBoxes, 96, true, true, 10, 7, 10, 7},
      {"fixed: even none", kBoxes, 96, false, true, 0, 0, 0, 0},
      {"drop-down at 1.5", kBoxes, 144, true, false, 0, 0, 72, 48},
      {"keys of the document", "[spdbtn]\ndef_w=29\ndef_h=27\ndrop_w=13\n", 96, true, false, 0, 0, 42, 27},
      {"keys at 1.25, halves to even", "[spdbtn]\ndef_w=30\ndef_h=26\ndrop_w=14\n", 120, true, false, 0, 0,
       38 + 18, 32},
  };
  for (const TCase& c : cases) {
    Make(c.Document, c.Dpi);
    TStyledSpeedButton* b = Button();
    b->SetDropDown(c.DropDown);
    b->SetFixedSize(c.Fixed);
    b->SetSize(c.AskW, c.AskH);
    EXPECT_EQ(b->Width, c.W) << c.What;
    EXPECT_EQ(b->Height, c.H) << c.What;
    Drop();
  }
}

TEST_F(StyledSpeedButton, AutoSizeFollowsTheCaptionAndItsContentRectangle) {
  Make(kBoxes);
  TStyledSpeedButton* b = Button();
  gui::TFrameCaption* caption = b->GetCaptionControl();
  caption->SetFontOwn(text::MakeFontParams(u"Liberation Sans", 12, 0, raster::MakeFColor(0, 0, 0),
                                           raster::MakeFColor(255, 255, 255), true),
                      gui::fgAll);
  b->SetCaptionText(u"A long tool caption");
  EXPECT_EQ(b->Width, 32);  // AutoWidth off: the default
  b->SetAutoWidth(true);
  b->SetDropDown(true);  // the size is applied again here
  const int32_t cw = caption->GetWidth();
  ASSERT_GT(cw, 40);
  EXPECT_EQ(b->Width, cw + 8 + 16);
  const core::TPoint at = caption->GetPosition();
  EXPECT_EQ((core::TRect{at.X, at.Y, at.X + caption->Width, at.Y + caption->Height}),
            (core::TRect{4, 3, b->Width - 8 - 16 + 4, b->Height - 6 + 3}));
  EXPECT_EQ(b->Baseline, caption->Baseline >= 0 ? caption->Baseline + 3 : -1);
  b->SetCaptionText(u"A");  // the caption's change sizes it again
  EXPECT_EQ(b->Width, 48);  // never below the default
  // An icon inside the caption counts too, and so does its leaving.
  const int32_t text = caption->GetWidth();
  auto* icon = core::Create<gui::fixture::TColorControl>(caption->CreateChildFrame(), 0xFF000000u);
  icon->SetSize(40, 20);
  EXPECT_EQ(caption->GetWidth(), text + 40);
  EXPECT_EQ(b->Width, text + 40 + 8 + 16);
  core::Free(icon);
  EXPECT_EQ(b->Width, 48);
}

TEST_F(StyledSpeedButton, ArrowImagesAreDrawnAndWithoutTheIconsNothingIs) {
  struct TCase {
    const char* What;
    bool Icons;
  };
  for (const TCase& c : {TCase{"with icons", true}, TCase{"without icons", false}}) {
    Make(std::string(kBoxes) + (c.Icons ? kIcons : ""));
    TStyledSpeedButton* b = Button();
    b->SetDropDown(true);
    b->SetFlat(false);
    ASSERT_EQ(b->Width, 48) << c.What;
    EXPECT_EQ(b->Style->GetArrowImage(0) != nullptr, c.Icons) << c.What;
    EXPECT_EQ(b->Style->GetArrowImage(2), nullptr);
    const core::TRect arrow = b->ArrowRect();
    if (c.Icons) {
      EXPECT_EQ(arrow, (core::TRect{32, 0, 48, 32}));
      const std::vector<uint32_t> shown = Painted();
      const core::TPoint at = b->GetPosition();
      auto pixel = [&](int32_t X, int32_t Y) { return shown[size_t(at.Y + Y) * kW + size_t(at.X + X)]; };
      // The square of the arrow (x 5..10, y 13..18 of the part), the face around it.
      EXPECT_EQ(Others(shown, b, kDef, {32 + 5, 13, 32 + 11, 19}), 0) << c.What;
      EXPECT_TRUE(Near(pixel(32 + 5, 13), kArrow)) << std::hex << pixel(32 + 5, 13);
      EXPECT_TRUE(Near(pixel(32 + 10, 18), kArrow)) << std::hex << pixel(32 + 10, 18);
      // Hovered: the separator line over it at the part's left edge.
      Mouse(b, 0, 5, 5);
      const std::vector<uint32_t> hot = Painted();
      EXPECT_TRUE(Near(hot[size_t(at.Y + 20) * kW + size_t(at.X + 32)], kSeparator));
      EXPECT_EQ(hot[size_t(at.Y + 20) * kW + size_t(at.X + 33)], kHot);
      // Held down, the look stays "down" in and out: the separator still follows the hover.
      b->MouseLeave();
      b->SetDown(true);
      const size_t line = size_t(at.Y + 20) * kW + size_t(at.X + 32);
      EXPECT_EQ(Repainted()[line], kDown);
      Mouse(b, 0, 5, 5);
      EXPECT_TRUE(Near(Repainted()[line], kSeparator));
      b->MouseLeave();
      EXPECT_EQ(Repainted()[line], kDown);
    } else {
      EXPECT_TRUE(gui::IsEmptyRect(arrow));
      EXPECT_EQ(Others(Painted(), b, kDef), 0) << c.What;
      Mouse(b, 0, 5, 5);
      EXPECT_EQ(Others(Painted(), b, kHot), 0) << c.What;
    }
    Drop();
  }
}

// The program's own styles document: its sizes, and arrows from its icons.
TEST_F(StyledSpeedButton, TheBuiltInStylesGiveSizesAndArrows) {
  gui::RegisterStylesResource();
  core::TRef<gui::TStylesStore> store = gui::LoadStylesStore(0);
  ASSERT_TRUE(store && store->Loaded);
  MakeFrom(store);
  TStyledSpeedButton* b = Button();
  b->SetDropDown(true);
  EXPECT_EQ(b->Width, 29 + 16);
  EXPECT_EQ(b->Height, 27);
  raster::TImage* arrow = b->Style->GetArrowImage(0);
  ASSERT_TRUE(arrow);
  // Asked for 16 x 27, the icon keeps its 16:21 shape; it is centred in the part.
  EXPECT_EQ(arrow->Params().Size, (raster::TSize{16, 21}));
  EXPECT_TRUE(b->Style->GetArrowImage(1));
  EXPECT_EQ(b->ArrowRect(), (core::TRect{29, 3, 45, 24}));
  EXPECT_EQ(b->Style->GetArrowImage(0), arrow);  // made once
}

}  // namespace speed_button_test
}  // namespace controls
