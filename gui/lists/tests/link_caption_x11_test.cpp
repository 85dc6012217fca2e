// A link caption on a drawn form on a real desktop (Xvfb, openbox), hovered
// with xdotool and read back with ImageMagick's import: before the hover no
// pixel of the caption is in the link colour; hovered, a row under the text
// is the link colour across the text's width (the underline) and the glyphs
// are drawn in it; after leaving, both are gone. Every wait is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/link_captions.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace link_x11 {

using namespace gui::x11_desktop;

// The scheme names its link colour; the form and the text are greys, so a
// pure blue pixel can only be the link's.
constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#000000\nHotLight=#0000FF\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

void LinkX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TLinkForm : public gui::TDrawFrameForm {
 public:
  TLinkForm() : gui::TDrawFrameForm(false, &LinkX11MakeController) {}
};

using TDocumentRoot = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 300, kFormH = 80, kAtX = 20, kAtY = 20;
constexpr int32_t kCaptionW = 240, kCaptionH = 30;

// The link colour within a step per channel: text pixels come back through
// the coverage-to-alpha recovery, which may round full coverage one step off.
bool IsLinkBlue(uint32_t Pixel) {
  return (Pixel >> 16 & 0xFF) <= 1 && (Pixel >> 8 & 0xFF) <= 1 && (Pixel & 0xFF) >= 0xFE;
}

class LinkCaptionX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  LinkCaptionX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    text::InstallFontUtils();  // the form's text elements measure and draw through it
    gui::GetScreen()->Refresh();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(kStyles);
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TLinkForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TDocumentRoot>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Caption = gui::NewCaption(Root->CreateChildFrame(), u"link");
    Caption->SetFont(text::MakeFontParams(u"DejaVu Sans", 14, 0, raster::MakeFColor(0x10, 0x10, 0x10),
                                          raster::MakeFColor(0xE0, 0xE0, 0xE0), true),
                     0);
    Caption->SetCaption(u"Open the show folder");
    Caption->SetPosition(kAtX, kAtY);
    Caption->SetSize(kCaptionW, kCaptionH);
    Helper = GetHyperlinkHelper(Caption);
    Form->SetVisible(true);
    WaitMapped(XOf());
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
  // The caption's pixels on the screen as 0xRRGGBB rows, read by ImageMagick.
  std::vector<uint32_t> Shown() const { return ImportedPixels(XOf(), kAtX, kAtY, kCaptionW, kCaptionH); }
  struct TLook {
    int32_t Blue = 0;        // pixels in the link colour
    int32_t LongestRun = 0;  // the longest horizontal run of them
    int32_t NonForm = 0;     // pixels other than the form's colour (the text drawn)
  };
  TLook Look() const {
    const std::vector<uint32_t> shown = Shown();
    TLook look;
    if (shown.size() != size_t(kCaptionW) * kCaptionH) return look;
    for (int32_t y = 0; y < kCaptionH; ++y) {
      int32_t run = 0;
      for (int32_t x = 0; x < kCaptionW; ++x) {
        const uint32_t pixel = shown[size_t(y) * kCaptionW + size_t(x)];
        look.NonForm += pixel != 0xE0E0E0;
        run = IsLinkBlue(pixel) ? run + 1 : 0;
        look.Blue += IsLinkBlue(pixel);
        if (run > look.LongestRun) look.LongestRun = run;
      }
    }
    return look;
  }
  std::string Screen(int32_t X, int32_t Y) const {
    return std::to_string(kFormX + kAtX + X) + " " + std::to_string(kFormY + kAtY + Y);
  }

  core::TRef<gui::TStylesStore> Store;
  TLinkForm* Form = nullptr;
  TDocumentRoot* Root = nullptr;
  gui::TFrameCaption* Caption = nullptr;
  THyperlinkHelper* Helper = nullptr;
};

TEST_F(LinkCaptionX11, HoverUnderlinesInTheLinkColourLeavingRemovesIt) {
  ASSERT_EQ(StylesLinkColor(Root->GetControlStyles()), 0xFF0000FFu);
  ASSERT_EQ(Caption->DisplayMode, gui::TFrameCaption::dmWhole);
  const int32_t textWidth = Caption->DrawnTextWidth();
  ASSERT_GT(textWidth, 60);
  TLook look;
  ASSERT_TRUE(PumpUntil([&] { return (look = Look()).NonForm > 0; }, 3000)) << "the caption was not drawn";
  EXPECT_EQ(look.Blue, 0) << "plain";

  Tool("mousemove --sync " + Screen(Caption->TextX + textWidth / 2, Caption->TextY + 8));
  ASSERT_TRUE(PumpUntil([&] { return Helper->Hot; }, 3000));
  // The underline: one row of the link colour across (nearly) the whole text.
  EXPECT_TRUE(PumpUntil([&] { return (look = Look()).LongestRun >= textWidth - 4; }, 3000))
      << "longest run " << look.LongestRun << " of " << textWidth;
  EXPECT_GT(look.Blue, look.LongestRun) << "the glyphs are in the link colour too";

  Tool("mousemove --sync " + std::to_string(kFormX + 5) + " " + std::to_string(kFormY + kFormH - 5));
  ASSERT_TRUE(PumpUntil([&] { return !Helper->Hot; }, 3000));
  EXPECT_TRUE(PumpUntil([&] { return (look = Look()).Blue == 0 && look.NonForm > 0; }, 3000))
      << "left: " << look.Blue << " link pixels";
}

}  // namespace link_x11
}  // namespace lists
