// Three styled push buttons on a drawn form on a real desktop (Xvfb at 96
// and at 144 pixels per inch, openbox), driven by xdotool: the hovered
// button shows its "hot" box, pixel for pixel as Python computes it from the
// styles document (captions left out), read back with ImageMagick's import;
// a click fires the click event once; Return clicks the default button.
// Every wait is bounded.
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
#include "gui/controls/styled_button.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/button_style.h"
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
namespace styled_x11 {

using namespace gui::x11_desktop;

// Square boxes with whole-pixel frames: what the hovered button shows is a
// fill and a band, which Python draws below without the drawer.
constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[btn]\ndef_w=85\ncontent_marg=5,5,5,5\n"
    "object def\n  fone=#FFFFFF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hot\n  fone=#FFEE00\n  framecolor=#2040C0\n  frame=1\n  round=0\nend\n"
    "object down\n  fone=#0000FF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object focused\n  fone=#00FF00\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object disabled\n  fone=#808080\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

// The "hot" box of W x H at Scale as 0xRRGGBB rows, by Python: the fill,
// then a band of round-half-even(frame x scale) pixels in the frame colour
// on every side.
std::vector<uint32_t> PythonHotBox(int32_t W, int32_t H, double Scale) {
  const std::string script =
      "import sys\n"
      "w, h, s = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])\n"
      "band = round(1 * s)\n"
      "fill, frame = 0xFFEE00, 0x2040C0\n"
      "for y in range(h):\n"
      "    print(' '.join('%06X' % (frame if x < band or y < band or x >= w - band or y >= h - band else fill)"
      " for x in range(w)))\n";
  const std::string command = "python3 -c \"" + script + "\" " + std::to_string(W) + " " + std::to_string(H) + " " +
                              std::to_string(Scale);
  std::vector<uint32_t> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    unsigned value;
    while (std::fscanf(p, "%x", &value) == 1) out.push_back(value);
    pclose(p);
  }
  return out;
}

void StyledX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TButtonsForm : public gui::TDrawFrameForm {
 public:
  TButtonsForm() : gui::TDrawFrameForm(false, &StyledX11MakeController) {}
};

// A root control over the test's styles document at the form's density.
using TDocumentRoot = gui::fixture::TStyledRoot;

class TClicks : public os::TEventHandler {
 public:
  std::vector<core::TRefObject*> Seen;
  void HandleEvent(core::TRefObject* Sender, int32_t, void*) override { Seen.push_back(Sender); }
  int Count(core::TRefObject* Sender) const {
    int n = 0;
    for (core::TRefObject* s : Seen) n += s == Sender;
    return n;
  }
};

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 500, kFormH = 160;

template <int Dpi>
struct TDensity {
  static constexpr int kDpi = Dpi;
};

template <class T>
class StyledButtonX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(T::kDpi); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartStyledButtonUnit();
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Store = gui::fixture::StylesStoreOf(kStyles);
    Form = core::Create<TButtonsForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TDocumentRoot>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    for (int i = 0; i < 3; ++i) {
      Buttons[i] = static_cast<TStyledButton*>(CreatePushButton(Root, u"b"));
      Buttons[i]->SetCaptionText(u"B" + std::u16string(1, char16_t(u'1' + i)));
      Buttons[i]->SetPosition(10 + i * (Buttons[i]->Width + 20), 40);
      Buttons[i]->GetEvents()->Add(gui::ceClick, Clicks.Get());
    }
    Buttons[0]->SetDefault(true);
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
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
  // The window's pixels as 0xRRGGBB, rows top first, read by ImageMagick.
  std::vector<uint32_t> Shown() const { return ImportedPixels(XOf()); }
  // The pixels of B outside its content rectangle that differ from the
  // reference box (ImageMagick's absolute error count over the unmasked part).
  int32_t FrameDifferences(TStyledButton* B, const std::vector<uint32_t>& Shown,
                           const std::vector<uint32_t>& Reference, std::string& First) {
    const core::TPoint at = B->GetPosition();
    const core::TRect content = B->Style->ContentRect(B, B->Width, B->Height);
    int32_t differences = 0;
    for (int32_t y = 0; y < B->Height; ++y)
      for (int32_t x = 0; x < B->Width; ++x) {
        if (x >= content.Left && x < content.Right && y >= content.Top && y < content.Bottom) continue;
        const size_t s = size_t(at.Y + y) * kFormW + size_t(at.X + x);
        const uint32_t shown = s < Shown.size() ? Shown[s] : 0xFFFFFFFFu;
        const uint32_t want = Reference[size_t(y) * size_t(B->Width) + size_t(x)];
        if (shown == want) continue;
        if (!differences++) {
          char text[96];
          std::snprintf(text, sizeof text, "first at (%d, %d): %06X, want %06X", x, y, shown, want);
          First = text;
        }
      }
    return differences;
  }

  core::TRef<gui::TStylesStore> Store;
  TButtonsForm* Form = nullptr;
  TDocumentRoot* Root = nullptr;
  TStyledButton* Buttons[3] = {};
  core::TRef<TClicks> Clicks = core::New<TClicks>();
};

using Densities = ::testing::Types<TDensity<96>, TDensity<144>>;
TYPED_TEST_SUITE(StyledButtonX11, Densities);

TYPED_TEST(StyledButtonX11, HoverShowsTheHotBoxAClickFiresOnceAndReturnPressesTheDefault) {
  const double scale = TypeParam::kDpi / 96.0;
  ASSERT_EQ(this->Root->GetControlStyles()->ScaleFactorX, scale);
  TStyledButton* target = this->Buttons[1];
  EXPECT_EQ(target->Width, TypeParam::kDpi == 96 ? 85 : 128);
  const core::TPoint at = target->GetPosition();
  const int32_t cx = kFormX + at.X + target->Width / 2, cy = kFormY + at.Y + target->Height / 2;
  this->Tool("mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy));
  ASSERT_TRUE(this->PumpUntil([&] { return target->Hot; }, 3000));

  const std::vector<uint32_t> reference = PythonHotBox(target->Width, target->Height, scale);
  ASSERT_EQ(reference.size(), size_t(target->Width) * size_t(target->Height));
  std::string first;
  int32_t differences = -1;
  // The repaint follows the hover within a frame or two.
  this->PumpUntil([&] { return (differences = this->FrameDifferences(target, this->Shown(), reference, first)) == 0; },
                  3000);
  EXPECT_EQ(differences, 0) << first;

  this->Tool("click 1");
  EXPECT_TRUE(this->PumpUntil([&] { return this->Clicks->Count(target) >= 1; }, 2000));
  this->Pump(200);
  EXPECT_EQ(this->Clicks->Count(target), 1);
  EXPECT_EQ(this->Clicks->Seen.size(), 1u);

  // No button has the focus: Return is the default button's.
  this->Root->SetActiveControl(nullptr);
  this->Tool("key Return");
  EXPECT_TRUE(this->PumpUntil([&] { return this->Clicks->Count(this->Buttons[0]) == 1; }, 2000));
  EXPECT_EQ(this->Clicks->Seen.size(), 2u);
}

}  // namespace styled_x11
}  // namespace controls
