// An options list of 40 lines in a drawn form on a real desktop (Xvfb at 96
// pixels per inch, openbox), driven by xdotool: three wheel notches over the
// page move the content by 3 x ScaleY(32) pixels, which ImageMagick's import
// of the window shows (a column through the lines' coloured bands, before
// and after, shifted by exactly that much); hovering a label made a link
// shows its text in the link colour, underlined, and leaving takes both away.
// Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_panel.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/link_captions.h"
#include "gui/lists/options_list.h"
#include "platform/window/sdl_backend.h"
#include "text/font_params.h"
#include "text/font_utils.h"

namespace lists {
namespace options_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#000000\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

void OptionsX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TOptionsForm : public gui::TDrawFrameForm {
 public:
  TOptionsForm() : gui::TDrawFrameForm(false, &OptionsX11MakeController) {}
};

using TOwner = gui::fixture::TStyledRoot;

// A band of line I's own colour, 20 pixels high: a column through the page
// tells the lines apart.
uint32_t BandColor(int32_t I) { return 0xFF000000u | uint32_t(20 + I * 5) << 16 | uint32_t(200 - I * 4) << 8 | 90; }

int32_t g_NextBand = 0;

TOptionsProp* CreateBandProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TOptionsProp>(Frame);
  gui::TFramePanel* band = gui::NewPanel(prop->CreateChildFrame(), u"band");
  band->HitMode = gui::TFramePanel::hmTransparent;
  band->SetColor(BandColor(g_NextBand++));
  band->SetSize(10, 20);
  prop->SetControls(band, nullptr);
  return prop;
}

constexpr int32_t kFormX = 100, kFormY = 80, kFormW = 320, kFormH = 330;
constexpr int32_t kListX = 10, kListY = 40, kListW = 300, kListH = 280;
constexpr int32_t kLines = 40;

class OptionsListX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    ToolSettleMs = 200;
    controls::StartScrollBarUnit();
    text::InstallFontUtils();  // the label's text is measured and drawn
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TOptionsForm>();
    Form->SetFormKind(0);
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Root->SetFocused(true);
    // The link label above the list.
    Label = core::Create<TFrameOptionsList>(Root, false);
    Label->CreateControls();
    Label->SetBoundsRect({kListX, 0, kListX + kListW, kListY});
    LabelProp = Label->AddLine(-1)->AddProp(CreateLabelProp, u"Open the folder");
    GetHyperlinkHelper(LabelProp->CaptionControl)->SetDisabled(false);
    List = CreateOptionsList(Root);
    List->SetBoundsRect({kListX, kListY, kListX + kListW, kListY + kListH});
    g_NextBand = 0;
    for (int32_t i = 0; i < kLines; ++i) List->AddLine(0)->AddProp(CreateBandProp);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // The window's rectangle (X, Y, W, H) as 0xRRGGBB pixels.
  std::vector<uint32_t> Crop(int32_t X, int32_t Y, int32_t W, int32_t H) const {
    return ImportedPixels(XOf(), X, Y, W, H);
  }

  core::TRef<gui::TStylesStore> Store;
  TOptionsForm* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameOptionsList* List = nullptr;
  TFrameOptionsList* Label = nullptr;
  TOptionsProp* LabelProp = nullptr;
};

TEST_F(OptionsListX11, ThreeWheelNotchesMoveTheContentBy96Pixels) {
  ASSERT_TRUE(List->ScrollBar && List->ScrollBar->GetVisible());
  const int32_t step = List->ScaleY(32);
  ASSERT_EQ(step, 32);
  // A column through the bands, inside the props' columns.
  const int32_t x = kListX + 40;
  const std::vector<uint32_t> before = Crop(x, kListY, 1, kListH);
  ASSERT_EQ(before.size(), size_t(kListH));
  Tool("mousemove --sync " + std::to_string(kFormX + x) + " " + std::to_string(kFormY + kListY + 100));
  for (int32_t i = 0; i < 3; ++i) Tool("click 5");
  ASSERT_TRUE(PumpUntil([&] { return List->ScrollOffset() == 3 * step; }, 3000)) << List->ScrollOffset();
  Pump(300);
  const std::vector<uint32_t> after = Crop(x, kListY, 1, kListH);
  ASSERT_EQ(after.size(), size_t(kListH));
  // Row y after the scroll shows what row y + 96 showed before.
  int32_t bandRows = 0;
  for (int32_t y = 0; y + 3 * step < kListH; ++y) {
    EXPECT_EQ(after[size_t(y)], before[size_t(y + 3 * step)]) << y;
    for (int32_t i = 0; i < kLines; ++i) bandRows += after[size_t(y)] == (BandColor(i) & 0xFFFFFF);
  }
  // The column does go through the bands (20 of every 28 rows).
  EXPECT_GT(bandRows, (kListH - 3 * step) / 2);
  // Back up: wheel up three notches.
  for (int32_t i = 0; i < 3; ++i) Tool("click 4");
  EXPECT_TRUE(PumpUntil([&] { return List->ScrollOffset() == 0; }, 3000)) << List->ScrollOffset();
}

TEST_F(OptionsListX11, HoveringALinkLabelUnderlinesItInTheLinkColour) {
  gui::TFrameCaption* caption = LabelProp->CaptionControl;
  const uint32_t link = StylesLinkColor(Root->Styles.Get()) & 0xFFFFFF;
  // The caption's place in the window (the device's points are the screen's).
  const core::TPoint screen = caption->ClientToDevice(0, 0);
  const core::TPoint at{screen.X - kFormX, screen.Y - kFormY};
  const int32_t w = caption->DrawnTextWidth(), h = caption->Height;
  ASSERT_GT(w, 10) << caption->Width << "x" << caption->Height << " natural " << caption->GetWidth() << "x" << caption->GetHeight() << " prop " << LabelProp->Width << "x" << LabelProp->Height << " line " << LabelProp->Line->Width  << " list " << Label->Width << " text [" << core::UTF16ToUTF8(caption->Caption) << "] size " << caption->Font.Size << " el " << bool(caption->TextElement) << " mode " << caption->DisplayMode;
  // The caption's pixels of the link colour's hue: the text drawn over the
  // grey background blends toward it, so the hue is what is compared (blue
  // well above red, as in the link colour and in no grey or black).
  ASSERT_GT(int32_t(link & 0xFF) - int32_t(link >> 16), 120);
  const auto linkPixels = [&] {
    int32_t n = 0;
    for (uint32_t p : Crop(at.X, at.Y, w, h)) n += int32_t(p & 0xFF) - int32_t(p >> 16) > 80;
    return n;
  };
  EXPECT_EQ(linkPixels(), 0);
  EXPECT_FALSE(caption->Font.Style & text::fsUnderline);
  Tool("mousemove --sync " + std::to_string(kFormX + at.X + w / 2) + " " + std::to_string(kFormY + at.Y + h / 2));
  ASSERT_TRUE(PumpUntil([&] { return GetHyperlinkHelper(caption)->Hot; }, 3000));
  Pump(200);
  EXPECT_GT(linkPixels(), w / 2);
  EXPECT_TRUE(caption->Font.Style & text::fsUnderline);
  Tool("mousemove --sync " + std::to_string(kFormX + 5) + " " + std::to_string(kFormY + kFormH - 5));
  ASSERT_TRUE(PumpUntil([&] { return !GetHyperlinkHelper(caption)->Hot; }, 3000));
  Pump(200);
  EXPECT_EQ(linkPixels(), 0);
  EXPECT_FALSE(caption->Font.Style & text::fsUnderline);
}

}  // namespace options_x11
}  // namespace lists
