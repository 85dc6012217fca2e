// The styled check box and radio button on a control tree without a window:
// their metrics at two scales, the mirrored layout, the hit parts and the
// mouse, the disabled colours read back from the painted pixels, the radio
// group, and styles documents that lack the icons.
#include "gui/controls/styled_check_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/stream.h"
#include "gui/controls/control_creators.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace check_tests {

using gui::fixture::TTextDevice;

// The icons as the built-in document draws them; square round boxes so that
// what a state shows is a fill and a band.
constexpr char kIcons[] =
    "[icons]\n"
    "object CheckBox:vi\n  size=13,13\n  object vl\n"
    "    path=m0,0 l13,0 l0,13 l-13,0 l0,-13 m1,1 l0,11 l11,0 l0,-11 l-11,0\n  end\nend\n"
    "object Check:vi\n  size=13,13\n  object vl\n    path=M3,5 L5.5,8 L10,3 L10,5.5 L5.5,10 L3,7.5\n  end\nend\n"
    "object CheckNet:vi\n  size=13,13\n  object vl\n    path=m 3,3 l 7,0 l 0,7 l -7,0 l 0,-7\n  end\nend\n"
    "object CheckOpt:vi\n  size=13,13\n  object vl\n    path=m 4,4 l 5,0 l 0,5 l -5,0 l 0,-5\n  end\nend\n";

constexpr char kStates[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[checkbox]\nobject def\n  frame=1\nend\n"
    "[radiobtn]\n"
    "object def\n  fone=#FFFFFF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hot\n  fone=#FFEE00\n  framecolor=#2040C0\n  frame=1\n  round=0\nend\n"
    "object press\n  fone=#00FFFF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object down\n  fone=#0000FF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object disabled\n  fone=#808080\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

core::TRef<gui::TStylesStore> CheckStoreOf(const std::string& Text) {
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Text);
  return core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
}

text::TFontParams CheckFont() {
  return text::MakeFontParams(u"Liberation Sans", 12, 0, raster::MakeFColor(0, 0, 0),
                              raster::MakeFColor(255, 255, 255), true);
}

// A white root control that answers its own style set.
class TCheckRoot : public gui::TFrameControl {
 public:
  TCheckRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  void Paint(render3d::TDrawSurfaceEx* Canvas) override { Canvas->FillRect({0, 0, Width, Height}, 0xFFFFFFFFu); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Where C lies in its parent at its stored size (a caption's bounds answer
// its preferred size).
core::TRect Placed(gui::TFrameControl* C) {
  const core::TPoint p = C->GetPosition();
  return {p.X, p.Y, p.X + C->Width, p.Y + C->Height};
}

class TSeen : public os::TEventHandler {
 public:
  std::vector<core::TRefObject*> Seen;
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override { Seen.push_back(Sender); }
};

class StyledChecks : public ::testing::Test {
 protected:
  void Make(float PixelsPerInch, const std::string& Document = std::string(kStates) + kIcons) {
    StartStyledCheckUnit();
    Store = CheckStoreOf(Document);
    Device = core::New<TTextDevice>(PixelsPerInch);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TCheckRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(kCanvasW, kCanvasH);
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
  }
  TStyledCheckBox* Check(const core::UString& Caption, int32_t X = 0, int32_t Y = 0) {
    auto* box = dynamic_cast<TStyledCheckBox*>(CreateCheckBox(Root, u"check"));
    EXPECT_TRUE(box);
    box->SetPosition(X, Y);
    if (!Caption.empty()) {
      box->GetCaptionControl()->SetFontOwn(CheckFont(), gui::fgAll);
      box->SetCaptionText(Caption);
    }
    box->GetEvents()->Add(gui::ceClick, Clicks.Get());
    return box;
  }
  TStyledRadioButton* Radio(const core::UString& Caption, int32_t X = 0, int32_t Y = 0) {
    auto* radio = dynamic_cast<TStyledRadioButton*>(CreateRadioButton(Root, u"radio"));
    EXPECT_TRUE(radio);
    radio->SetPosition(X, Y);
    radio->GetCaptionControl()->SetFontOwn(CheckFont(), gui::fgAll);
    radio->SetCaptionText(Caption);
    radio->GetEvents()->Add(gui::ceClick, Clicks.Get());
    return radio;
  }
  static void Mouse(gui::TFrameControl* C, int32_t Kind, int32_t X, int32_t Y) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == 0 ? 0 : 1;
    m->Pos = {X, Y};
    C->MouseEvent(m.Get());
  }
  // The root painted into a fresh canvas; pixels as 0xRRGGBB.
  std::vector<uint32_t> Painted() {
    gui::fixture::TPaintingCanvas canvas(kCanvasW, kCanvasH);
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &canvas, kCanvasW, kCanvasH);
    BitmapDraws = canvas.BitmapDraws;
    const std::vector<uint8_t> rgb = canvas.RgbBytes();
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      out.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return out;
  }
  static uint32_t At(const std::vector<uint32_t>& Pixels, int32_t X, int32_t Y) {
    return Pixels[size_t(Y) * kCanvasW + size_t(X)];
  }

  static constexpr int32_t kCanvasW = 300, kCanvasH = 120;
  core::TRef<gui::TStylesStore> Store;
  core::TRef<TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TCheckRoot* Root = nullptr;
  core::TRef<TSeen> Clicks = core::New<TSeen>();
  int64_t BitmapDraws = 0;
};

// Box side and gap by display scale, halves going to the even integer, and
// the control's size around a caption.
TEST_F(StyledChecks, MetricsFollowTheScale) {
  struct TCase {
    float Dpi;
    int32_t Side, Gap;
  };
  for (const TCase c : {TCase{96, 13, 6}, TCase{120, 16, 8}, TCase{144, 20, 9}}) {
    SCOPED_TRACE(c.Dpi);
    Make(c.Dpi);
    TStyledCheckBox* box = Check(u"");
    TStyledRadioButton* radio = Radio(u"");
    ASSERT_TRUE(box->Style);
    EXPECT_EQ(box->Style->BoxRect, (core::TRect{0, 0, c.Side, c.Side}));
    EXPECT_EQ(box->Style->Gap, c.Gap);
    EXPECT_EQ(radio->Style->BoxRect, box->Style->BoxRect);
    const core::TPoint size = box->Style->GetControlSize(50);
    EXPECT_EQ(size, (core::TPoint{c.Side + c.Gap + 50, c.Side}));
    // Without a caption: the box and the gap.
    EXPECT_EQ(box->Width, c.Side + c.Gap);
    EXPECT_EQ(box->Height, c.Side);
    EXPECT_EQ(Placed(radio->Circle), (core::TRect{0, 0, c.Side, c.Side}));
    core::Free(Root);
    Root = nullptr;
  }
}

// A caption's preferred width (hb-shape's advances) makes the box's width;
// the height stays the box's, also when the control is asked to be taller.
TEST_F(StyledChecks, ACheckBoxIsAsWideAsBoxGapAndCaption) {
  Make(96);
  TStyledCheckBox* box = Check(u"Autosave");
  const int32_t caption = box->Caption->GetWidth();
  ASSERT_GT(caption, 0);
  EXPECT_EQ(box->Width, 13 + 6 + caption);
  EXPECT_EQ(box->Height, 13);
  EXPECT_EQ(Placed(box->Caption), (core::TRect{19, 0, 19 + caption, 13}));
  box->SetAutoSize(false);
  box->SetSize(200, 40);
  EXPECT_EQ(box->Width, 200);
  EXPECT_EQ(box->Height, 13);
  EXPECT_EQ(box->GetName(), u"check");
}

// Mirrored: the box at the right edge, the caption ending a gap before it
// and never starting left of 0.
TEST_F(StyledChecks, MirroredTheBoxIsAtTheRightAndTheCaptionIsCutAtZero) {
  Make(96);
  TStyledCheckBox* box = Check(u"");
  const TCheckBoxStyle* s = box->Style;
  struct TCase {
    int32_t Client, Caption;
    bool Mirrored;
    core::TRect Box, Text;
  };
  for (const TCase c : {TCase{100, 50, false, {0, 0, 13, 13}, {19, 0, 69, 13}},
                        TCase{60, 50, false, {0, 0, 13, 13}, {19, 0, 60, 13}},
                        TCase{100, 50, true, {87, 0, 100, 13}, {31, 0, 81, 13}},
                        TCase{60, 50, true, {47, 0, 60, 13}, {0, 0, 41, 13}}}) {
    SCOPED_TRACE(c.Client * 10 + c.Mirrored);
    EXPECT_EQ(s->GetBoxRect(c.Client, c.Mirrored), c.Box);
    EXPECT_EQ(s->GetCaptionRect(c.Client, c.Mirrored, c.Caption), c.Text);
  }
  // The same on a control with a caption wider than the room it has.
  TStyledCheckBox* narrow = Check(u"A caption far wider than the box", 0, 40);
  narrow->RightToLeft = 1;
  narrow->SetAutoSize(false);
  narrow->SetSize(80, 13);
  const core::TRect caption = Placed(narrow->Caption);
  EXPECT_EQ(caption.Left, 0);
  EXPECT_EQ(caption.Right, 80 - 13 - 6);
  EXPECT_EQ(narrow->HitPart(75, 5), TStyledCheckBox::hpBox);
  EXPECT_EQ(narrow->HitPart(63, 5), TStyledCheckBox::hpStrip);
  EXPECT_EQ(narrow->HitPart(10, 5), TStyledCheckBox::hpCaption);
  // A mirrored radio button puts its round box at the right edge the same way.
  TStyledRadioButton* radio = Radio(u"A caption far wider than the box", 0, 80);
  radio->RightToLeft = 1;
  radio->SetAutoSize(false);
  radio->SetSize(80, 13);
  EXPECT_EQ(Placed(radio->Circle), (core::TRect{67, 0, 80, 13}));
  EXPECT_EQ(Placed(radio->Caption), (core::TRect{0, 0, 61, 13}));
}

// Box, gap and caption all toggle; a press that leaves the control before
// its release does not.
TEST_F(StyledChecks, PressOnTheCaptionMoveOffAndReleaseDoesNotToggle) {
  Make(96);
  TStyledCheckBox* box = Check(u"Loop");
  const int32_t cx = Placed(box->Caption).Left + 3;
  Mouse(box, 0, cx, 5);
  EXPECT_EQ(box->Hot, TStyledCheckBox::hpCaption);
  Mouse(box, 1, cx, 5);
  EXPECT_TRUE(box->MousePressed);
  EXPECT_TRUE(box->Focused);
  Mouse(box, 0, box->Width + 30, 5);  // off the control, still held
  EXPECT_EQ(box->Hot, TStyledCheckBox::hpNone);
  Mouse(box, 2, box->Width + 30, 5);
  EXPECT_EQ(box->State, TFrameCheckBox::csUnchecked);
  EXPECT_TRUE(Clicks->Seen.empty());
  EXPECT_FALSE(box->MousePressed);
  // Box (x 5), gap (x 15) and caption each toggle once.
  for (const int32_t x : {5, 15, cx}) {
    SCOPED_TRACE(x);
    const uint8_t before = box->State;
    Mouse(box, 0, x, 5);
    Mouse(box, 1, x, 5);
    Mouse(box, 2, x, 5);
    EXPECT_NE(box->State, before);
  }
  EXPECT_EQ(Clicks->Seen.size(), 3u);
  // Space on the focused box steps it as a click does.
  const uint8_t before = box->State;
  core::TRef<gui::TKeyboardData> space = core::New<gui::TKeyboardData>();
  space->Key = 32;
  space->Kind = 1;
  Root->DispatchKeyboard(space.Get());
  EXPECT_NE(box->State, before);
  EXPECT_EQ(Clicks->Seen.size(), 4u);
  EXPECT_EQ(box->HitPart(5, 20), TStyledCheckBox::hpNone);
  box->MouseLeave();
  EXPECT_EQ(box->Hot, TStyledCheckBox::hpNone);
}

// The colours of Image's pixels that are not clear (straight alpha), as
// 0xRRGGBB, and how many of its pixels are opaque enough to draw.
std::set<uint32_t> InkOf(raster::TImage* Image) {
  std::set<uint32_t> out;
  raster::TDirectBitmap* b = Image ? Image->GetDirectBitmap() : nullptr;
  for (int32_t y = 0; b && y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      if (const uint32_t p = b->Lines32(y)[x]; p >> 24) out.insert(p & 0xFFFFFF);
  return out;
}

// Within one step per channel (full coverage may come out as 254 of 255).
bool Near(uint32_t A, uint32_t B) {
  for (int shift : {0, 8, 16})
    if (std::abs(int32_t(A >> shift & 0xFF) - int32_t(B >> shift & 0xFF)) > 1) return false;
  return true;
}

// Ink of B drawn over white at a coverage of 90 % or more.
bool MostlyInk(uint32_t A, uint32_t B) {
  for (int shift : {0, 8, 16}) {
    const int32_t a = int32_t(A >> shift & 0xFF), b = int32_t(B >> shift & 0xFF);
    if (a < b - 1 || a > b + (255 - b) / 10 + 1) return false;
  }
  return true;
}

// The box's pixels: the icons in GradientColor(1) while enabled, in
// GradientColor(0.5) while disabled (the ramp #F0F0F0 .. #101010 gives
// #101010 and #808080); a checked box draws "Check" over "CheckBox".
TEST_F(StyledChecks, ADisabledBoxDrawsInTheHalfGradientColour) {
  Make(96);
  TStyledCheckBox* box = Check(u"", 10, 10);
  for (uint8_t state = 0; state < 3; ++state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(InkOf(box->Style->GetBoxImage(state, true)), std::set<uint32_t>{0x101010u});
    EXPECT_EQ(InkOf(box->Style->GetBoxImage(state, false)), std::set<uint32_t>{0x808080u});
  }
  std::vector<uint32_t> pixels = Painted();
  EXPECT_PRED2(Near, At(pixels, 10, 16), 0x101010u);  // left edge of the outline
  EXPECT_EQ(At(pixels, 16, 16), 0xFFFFFFu);           // the inside is left clear
  EXPECT_EQ(BitmapDraws, 2);                          // the empty box, then state 0 over it
  box->SetChecked(true);
  pixels = Painted();
  EXPECT_PRED2(MostlyInk, At(pixels, 17, 16), 0x101010u);  // in the mark
  box->SetEnabled(false);
  pixels = Painted();
  EXPECT_PRED2(Near, At(pixels, 10, 16), 0x808080u);
  EXPECT_PRED2(Near, At(pixels, 22, 10), 0x808080u);
  EXPECT_PRED2(MostlyInk, At(pixels, 17, 16), 0x808080u);
  EXPECT_EQ(box->Style->GetBoxImage(2, false), box->Style->GetBoxImage(2, false));  // made once
  // Disabled, it ignores the mouse.
  Mouse(box, 0, 5, 5);
  Mouse(box, 1, 5, 5);
  Mouse(box, 2, 5, 5);
  EXPECT_TRUE(box->GetChecked());
  EXPECT_TRUE(Clicks->Seen.empty());
}

// Clicking a caption checks that radio button and unchecks its siblings;
// pressing the round box does the same.
TEST_F(StyledChecks, ACaptionClickChecksARadioAndUnchecksItsSiblings) {
  Make(96);
  TStyledRadioButton* radios[3] = {Radio(u"One", 0, 0), Radio(u"Two", 0, 20), Radio(u"Three", 0, 40)};
  radios[0]->SetChecked(true);
  EXPECT_TRUE(radios[0]->Circle->Overlay);
  const core::TRect caption = Placed(radios[1]->Caption);
  EXPECT_TRUE(radios[1]->ContainsPoint(caption.Left + 2, 5));
  EXPECT_FALSE(radios[1]->ContainsPoint(5, 5));  // the round box answers for itself
  Mouse(radios[1], 1, caption.Left + 2, 5);
  EXPECT_TRUE(radios[1]->Checked);
  EXPECT_FALSE(radios[0]->Checked);
  EXPECT_FALSE(radios[2]->Checked);
  EXPECT_TRUE(radios[1]->Focused);
  EXPECT_FALSE(radios[0]->Circle->Overlay);
  EXPECT_EQ(radios[1]->Circle->Overlay.Get(), radios[1]->Style->GetBoxImage(2, true));
  EXPECT_EQ(Clicks->Seen, std::vector<core::TRefObject*>{radios[1]});
  // The round box of the third clicks on the press itself.
  Mouse(radios[2]->Circle, 0, 6, 6);
  EXPECT_EQ(radios[2]->Circle->LookName(), std::u16string(u"hot"));
  Mouse(radios[2]->Circle, 1, 6, 6);
  EXPECT_EQ(radios[2]->Circle->LookName(), std::u16string(u"down"));
  EXPECT_TRUE(radios[2]->Checked);
  EXPECT_FALSE(radios[1]->Checked);
  Mouse(radios[2]->Circle, 2, 6, 6);
  EXPECT_EQ(radios[2]->Circle->LookName(), std::u16string(u"hot"));
  EXPECT_EQ(Clicks->Seen.size(), 2u);
  radios[2]->Circle->MouseLeave();
  EXPECT_EQ(radios[2]->Circle->LookName(), std::u16string(u"def"));
}

// A disabled radio button takes no press, neither on its caption nor on its
// round box: it is not focused, not checked and does not click.
TEST_F(StyledChecks, ADisabledRadioIgnoresThePress) {
  Make(96);
  TStyledRadioButton* first = Radio(u"One", 0, 0);
  TStyledRadioButton* off = Radio(u"Off", 0, 20);
  first->SetChecked(true);
  off->SetEnabled(false);
  EXPECT_EQ(off->Circle->LookName(), std::u16string(u"disabled"));
  const core::TRect caption = Placed(off->Caption);
  Mouse(off, 1, caption.Left + 2, 5);
  Mouse(off, 2, caption.Left + 2, 5);
  Mouse(off->Circle, 1, 6, 6);
  Mouse(off->Circle, 2, 6, 6);
  EXPECT_FALSE(off->Checked);
  EXPECT_FALSE(off->Focused);
  EXPECT_TRUE(first->Checked);
  EXPECT_TRUE(Clicks->Seen.empty());
  // Enabled again, the same press checks it.
  off->SetEnabled(true);
  Mouse(off->Circle, 1, 6, 6);
  EXPECT_TRUE(off->Checked);
  EXPECT_FALSE(first->Checked);
}

// A styles document without the icons: no images, nothing drawn for them,
// and painting, checking and disabling go on as usual.
TEST_F(StyledChecks, AStylesFileWithoutTheIconsDrawsNothingForThem) {
  struct TCase {
    const char* Name;
    std::string Document;
  };
  const std::string icons = kIcons;
  const std::string withoutCheck = icons.substr(0, icons.find("object Check:vi")) +
                                   icons.substr(icons.find("object CheckNet:vi"));
  for (const TCase& c : {TCase{"no icons section", std::string(kStates)},
                         TCase{"no Check icon", std::string(kStates) + withoutCheck}}) {
    SCOPED_TRACE(c.Name);
    Make(96, c.Document);
    TStyledCheckBox* box = Check(u"Box", 10, 10);
    TStyledRadioButton* radio = Radio(u"Radio", 10, 40);
    box->SetChecked(true);
    radio->SetChecked(true);
    EXPECT_FALSE(box->Style->GetBoxImage(2, true));
    const bool hasBox = c.Document.find("CheckBox:vi") != std::string::npos;
    EXPECT_EQ(bool(box->Style->GetBoxImage(0, true)), hasBox);
    std::vector<uint32_t> pixels = Painted();
    EXPECT_EQ(At(pixels, 17, 16), 0xFFFFFFu);  // no mark
    box->SetEnabled(false);
    radio->SetEnabled(false);
    pixels = Painted();
    EXPECT_EQ(At(pixels, 17, 16), 0xFFFFFFu);
    core::Free(Root);
    Root = nullptr;
  }
}

}  // namespace check_tests
}  // namespace controls
