// A flat drop-down speed button on a drawn form on a real desktop (Xvfb,
// openbox), driven by xdotool and read back with ImageMagick's import: before
// the hover only the arrow differs from the form; hovered it shows the "hot"
// box with the arrow and the separator, pressed the "down" box, pixel for
// pixel as Python draws them from the styles document; a press on the
// drop-down part clicks at once with part 2, a press and release on the main
// part clicks once with part 1. Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/styled_speed_button.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace speed_x11 {

using namespace gui::x11_desktop;

// Square boxes with one-pixel frames, and arrow icons that are squares on
// whole pixels in colours that blend exactly (0 and 255 per channel).
constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#000000\n"
    "[icons]\n"
    "object DropDown:vi\n  size=16,32\n  object vl\n    path=m 5,13 l 6,0 l 0,6 l -6,0 l 0,-6\n  end\nend\n"
    "object DropDownSep:vi\n  size=16,32\n  object vl\n    color=#FF0000\n"
    "    path=m 0,4 l 1,0 l 0,24 l -1,0 l 0,-24\n  end\nend\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[spdbtn]\ncontent_marg=4,3,4,3\n"
    "object hot\n  fone=#FFEE00\n  framecolor=#2040C0\n  frame=1\n  round=0\nend\n"
    "object down\n  fone=#0000FF\n  framecolor=#00FFFF\n  frame=1\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

constexpr uint32_t kForm = 0xE0E0E0;

// What a 48 x 32 drop-down button shows, as 0xRRGGBB rows, by Python: the
// box (fill and a one-pixel frame band) or the form's colour, the arrow's
// square in the drop part, and when hovered the separator line at the
// part's left edge. Icon pixels carry kIconPixel: the rasteriser's coverage
// of a whole-pixel square may fall short of full by a step, so they are
// compared within one step per channel; every box pixel exactly.
constexpr uint32_t kIconPixel = 1u << 24;

std::vector<uint32_t> PythonButton(uint32_t Fill, uint32_t Frame, bool Hovered) {
  const std::string script =
      "import sys\n"
      "fill, frame, hot = int(sys.argv[1], 16), int(sys.argv[2], 16), sys.argv[3] == '1'\n"
      "w, h, drop = 48, 32, 16\n"
      "px = [[frame if x in (0, w - 1) or y in (0, h - 1) else fill for x in range(w)] for y in range(h)]\n"
      "for y in range(13, 19):\n"
      "    for x in range(w - drop + 5, w - drop + 11): px[y][x] = 0x1000000\n"
      "if hot:\n"
      "    for y in range(4, 28): px[y][w - drop] = 0x1FF0000\n"
      "for row in px: print(' '.join('%07X' % v for v in row))\n";
  char args[64];
  std::snprintf(args, sizeof args, " %06X %06X %d", Fill, Frame, Hovered ? 1 : 0);
  std::vector<uint32_t> out;
  if (FILE* p = popen(("python3 -c \"" + script + "\"" + args).c_str(), "r")) {
    unsigned value;
    while (std::fscanf(p, "%x", &value) == 1) out.push_back(value);
    pclose(p);
  }
  return out;
}

bool WithinAStep(uint32_t A, uint32_t B) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

void SpeedX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TSpeedForm : public gui::TDrawFrameForm {
 public:
  TSpeedForm() : gui::TDrawFrameForm(false, &SpeedX11MakeController) {}
};

// A root control over the test's styles document at the form's density.
using TDocumentRoot = gui::fixture::TStyledRoot;

class TParts : public os::TEventHandler {
 public:
  std::vector<int32_t> Seen;  // ClickPart of each click
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
    Seen.push_back(static_cast<TFrameSpeedButton*>(Sender)->ClickPart);
  }
};

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 200, kFormH = 100, kAtX = 40, kAtY = 30;

class StyledSpeedButtonX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  StyledSpeedButtonX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartStyledSpeedButtonUnit();
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Store = gui::fixture::StylesStoreOf(kStyles);
    Form = core::Create<TSpeedForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TDocumentRoot>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Button =
        static_cast<TStyledSpeedButton*>(ControlCreators().SpeedButton(Root->CreateChildFrame(), u"tool"));
    Button->SetDropDown(true);
    Button->SetPosition(kAtX, kAtY);
    Button->GetEvents()->Add(gui::ceClick, Parts.Get());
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
  // The button's pixels on the screen as 0xRRGGBB rows, read by ImageMagick.
  std::vector<uint32_t> Shown() const {
    return ImportedPixels(XOf(), kAtX, kAtY, Button->Width, Button->Height);
  }
  // The pixels that differ from Reference (0 when the repaint has come), the
  // first of them described in First.
  int32_t Differences(const std::vector<uint32_t>& Reference, std::string& First) const {
    const std::vector<uint32_t> shown = Shown();
    if (shown.size() != Reference.size()) {
      First = "read " + std::to_string(shown.size()) + " pixels";
      return -1;
    }
    int32_t n = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const uint32_t want = Reference[i] & 0xFFFFFF;
      if (shown[i] == want || (Reference[i] & kIconPixel && WithinAStep(shown[i], want))) continue;
      if (!n++) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): %06X, want %06X", int(i % size_t(Button->Width)),
                      int(i / size_t(Button->Width)), shown[i], want);
        First = text;
      }
    }
    return n;
  }
  // Waits (bounded) for the button to show Reference.
  void ExpectShows(const std::vector<uint32_t>& Reference, const char* What) {
    ASSERT_EQ(Reference.size(), size_t(Button->Width) * size_t(Button->Height)) << What;
    std::string first;
    int32_t n = -1;
    PumpUntil([&] { return (n = Differences(Reference, first)) == 0; }, 3000);
    EXPECT_EQ(n, 0) << What << ": " << first;
  }
  std::string Screen(int32_t X, int32_t Y) const {
    return std::to_string(kFormX + kAtX + X) + " " + std::to_string(kFormY + kAtY + Y);
  }

  core::TRef<gui::TStylesStore> Store;
  TSpeedForm* Form = nullptr;
  TDocumentRoot* Root = nullptr;
  TStyledSpeedButton* Button = nullptr;
  core::TRef<TParts> Parts = core::New<TParts>();
};

TEST_F(StyledSpeedButtonX11, HoverAndPressShowTheBoxesAndTheDropPartClicksOnThePress) {
  ASSERT_EQ(Button->Width, 48);
  ASSERT_EQ(Button->Height, 32);
  ASSERT_TRUE(Button->Flat);
  ExpectShows(PythonButton(kForm, kForm, false), "flat, unhovered");

  Tool("mousemove --sync " + Screen(10, 16));
  ASSERT_TRUE(PumpUntil([&] { return bool(Button->Hot); }, 3000));
  ExpectShows(PythonButton(0xFFEE00, 0x2040C0, true), "hovered");

  Tool("mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return bool(Button->MousePressed); }, 3000));
  ExpectShows(PythonButton(0x0000FF, 0x00FFFF, true), "pressed");
  EXPECT_TRUE(Parts->Seen.empty());  // the main part clicks on the release
  Tool("mouseup 1");
  EXPECT_TRUE(PumpUntil([&] { return Parts->Seen.size() == 1; }, 2000));
  ExpectShows(PythonButton(0xFFEE00, 0x2040C0, true), "released");

  // The drop-down part: the click comes with the press, the box stays "hot".
  Tool("mousemove --sync " + Screen(48 - 16 + 3, 16));
  Tool("mousedown 1");
  EXPECT_TRUE(PumpUntil([&] { return Parts->Seen.size() == 2; }, 2000));
  EXPECT_FALSE(Button->MousePressed);
  ExpectShows(PythonButton(0xFFEE00, 0x2040C0, true), "drop part pressed");
  Tool("mouseup 1");
  Pump(200);
  EXPECT_EQ(Parts->Seen, (std::vector<int32_t>{1, 2}));

  Tool("mousemove --sync " + std::to_string(kFormX + 5) + " " + std::to_string(kFormY + 5));
  ASSERT_TRUE(PumpUntil([&] { return !Button->Hot; }, 3000));
  ExpectShows(PythonButton(kForm, kForm, false), "left again");
}

}  // namespace speed_x11
}  // namespace controls
