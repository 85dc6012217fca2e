// A styled check box and two styled radio buttons on a drawn form on a real
// desktop (Xvfb at 96 pixels per inch, openbox), driven by xdotool and read
// back with ImageMagick's import: a click on the check box's caption checks
// it and changes no pixel outside its box; the round boxes of an unchecked
// and of a hovered radio button are, pixel for pixel (ImageMagick's compare,
// absolute error 0), the "def" and "hot" boxes that Python draws from the
// styles document. Every wait is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "gui/controls/styled_check_box.h"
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
#include "platform/window/sdl_backend.h"
#include "text/font_params.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace checks_x11 {

using namespace gui::x11_desktop;

// Square round boxes with whole-pixel frames: what a round box shows is a
// fill and a band, which Python draws below without the drawer.
constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[icons]\n"
    "object CheckBox:vi\n  size=13,13\n  object vl\n"
    "    path=m0,0 l13,0 l0,13 l-13,0 l0,-13 m1,1 l0,11 l11,0 l0,-11 l-11,0\n  end\nend\n"
    "object Check:vi\n  size=13,13\n  object vl\n    path=M3,5 L5.5,8 L10,3 L10,5.5 L5.5,10 L3,7.5\n  end\nend\n"
    "object CheckOpt:vi\n  size=13,13\n  object vl\n    path=m 4,4 l 5,0 l 0,5 l -5,0 l 0,-5\n  end\nend\n"
    "[checkbox]\nobject def\n  frame=1\nend\n"
    "[radiobtn]\n"
    "object def\n  fone=#FFFFFF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hot\n  fone=#FFEE00\n  framecolor=#2040C0\n  frame=1\n  round=0\nend\n"
    "object press\n  fone=#00FFFF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object down\n  fone=#0000FF\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object disabled\n  fone=#808080\n  framecolor=#000000\n  frame=1\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

// Writes, by Python, a binary PPM of a W x H box: Fill inside a band of
// round-half-even(1 x Scale) pixels in Frame on every side.
bool PythonBox(const std::string& Path, int32_t W, int32_t H, double Scale, uint32_t Fill, uint32_t Frame) {
  const std::string script =
      "import sys\n"
      "path, w, h, s, fill, frame = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), "
      "int(sys.argv[5], 16), int(sys.argv[6], 16)\n"
      "band = round(1 * s)\n"
      "out = bytearray()\n"
      "for y in range(h):\n"
      "    for x in range(w):\n"
      "        c = frame if x < band or y < band or x >= w - band or y >= h - band else fill\n"
      "        out += bytes(((c >> 16) & 255, (c >> 8) & 255, c & 255))\n"
      "open(path, 'wb').write(b'P6 %d %d 255\\n' % (w, h) + bytes(out))\n";
  char fill[16], frame[16];
  std::snprintf(fill, sizeof fill, "%06X", Fill);
  std::snprintf(frame, sizeof frame, "%06X", Frame);
  const std::string command = "python3 -c \"" + script + "\" " + Path + " " + std::to_string(W) + " " +
                              std::to_string(H) + " " + std::to_string(Scale) + " " + fill + " " + frame;
  return std::system(command.c_str()) == 0;
}

text::TFontParams CaptionFont() {
  text::InstallFontUtils();
  return text::MakeFontParams(u"Liberation Sans", 12, 0, raster::MakeFColor(0, 0, 0),
                              raster::MakeFColor(255, 255, 255), true);
}

void ChecksX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TChecksForm : public gui::TDrawFrameForm {
 public:
  TChecksForm() : gui::TDrawFrameForm(false, &ChecksX11MakeController) {}
};

// A root control over the test's styles document at the form's density.
using TChecksRoot = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 300, kFormH = 140;

class StyledChecksX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    char folder[] = "/tmp/xyl_checks_x11_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    Folder = folder;
    StartStyledCheckUnit();
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Store = gui::fixture::StylesStoreOf(kStyles);
    Form = core::Create<TChecksForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TChecksRoot>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Box = static_cast<TStyledCheckBox*>(CreateCheckBox(Root, u"check"));
    Box->GetCaptionControl()->SetFontOwn(CaptionFont(), gui::fgAll);
    Box->SetCaptionText(u"Repeat the show");
    Box->SetPosition(20, 20);
    for (int i = 0; i < 2; ++i) {
      Radios[i] = static_cast<TStyledRadioButton*>(CreateRadioButton(Root, u"radio"));
      Radios[i]->GetCaptionControl()->SetFontOwn(CaptionFont(), gui::fgAll);
      Radios[i]->SetCaptionText(i ? u"Second" : u"First");
      Radios[i]->SetPosition(20, 60 + 30 * i);
    }
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!Folder.empty()) Shell("rm -rf " + Folder);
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
  // The window's pixels once two readings a little apart agree (the
  // repaint after an input lands within a frame or two).
  std::vector<uint32_t> Settled() {
    std::vector<uint32_t> last = Shown();
    for (int round = 0; round < 20; ++round) {
      Pump(100);
      std::vector<uint32_t> now = Shown();
      if (now == last && now.size() == size_t(kFormW) * kFormH) return now;
      last = std::move(now);
    }
    return last;
  }
  // Writes the window pixels of R (window coordinates) as a binary PPM.
  static bool WriteCrop(const std::string& Path, const std::vector<uint32_t>& Pixels, const core::TRect& R) {
    FILE* f = std::fopen(Path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6 %d %d 255\n", R.Right - R.Left, R.Bottom - R.Top);
    for (int32_t y = R.Top; y < R.Bottom; ++y)
      for (int32_t x = R.Left; x < R.Right; ++x) {
        const size_t i = size_t(y) * kFormW + size_t(x);
        const uint32_t p = i < Pixels.size() ? Pixels[i] : 0;
        const uint8_t rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        std::fwrite(rgb, 1, 3, f);
      }
    return std::fclose(f) == 0;
  }
  // ImageMagick's count of differing pixels between two pictures; -1 when
  // it answers nothing.
  static long AbsoluteError(const std::string& A, const std::string& B) {
    const std::vector<long> n = Numbers(Shell("sh -c 'compare -metric AE " + A + " " + B + " null: 2>&1'"));
    return n.empty() ? -1 : n[0];
  }
  // The window rectangle of a control's child.
  static core::TRect InWindow(gui::TFrameControl* Child) {
    const core::TPoint at = Child->ClientToDevice(0, 0), origin = Child->GetRootControl()->ClientToDevice(0, 0);
    const int32_t x = at.X - origin.X, y = at.Y - origin.Y;
    return {x, y, x + Child->Width, y + Child->Height};
  }

  std::string Folder;
  core::TRef<gui::TStylesStore> Store;
  TChecksForm* Form = nullptr;
  TChecksRoot* Root = nullptr;
  TStyledCheckBox* Box = nullptr;
  TStyledRadioButton* Radios[2] = {};
};

TEST_F(StyledChecksX11, AClickOnTheCaptionChangesOnlyTheBoxPixels) {
  ASSERT_EQ(Root->GetControlStyles()->ScaleFactorX, 1.0);
  const core::TRect box = InWindow(Box), caption = InWindow(Box->Caption);
  ASSERT_GT(Box->Caption->Width, 0);
  ASSERT_EQ(box.Right - box.Left, 13 + 6 + Box->Caption->Width);
  const int32_t cx = kFormX + caption.Left + Box->Caption->Width / 2, cy = kFormY + caption.Top + 6;
  // The pointer rests on the caption before the first reading: the hover
  // changes nothing, and the reading after the click has it there too.
  Tool("mousemove --sync " + std::to_string(cx) + " " + std::to_string(cy));
  ASSERT_TRUE(PumpUntil([&] { return Box->Hot == TStyledCheckBox::hpCaption; }, 3000))
      << "hot part " << int(Box->Hot) << ", caption at " << caption.Left << ", " << caption.Top << " .. " << caption.Right
      << ", " << caption.Bottom;
  const std::vector<uint32_t> before = Settled();
  ASSERT_EQ(before.size(), size_t(kFormW) * kFormH);
  Tool("click 1");
  ASSERT_TRUE(PumpUntil([&] { return Box->GetChecked(); }, 3000));
  const std::vector<uint32_t> after = Settled();
  ASSERT_EQ(after.size(), before.size());
  const core::TRect square{box.Left, box.Top, box.Left + 13, box.Top + 13};
  int32_t inside = 0, outside = 0;
  for (int32_t y = 0; y < kFormH; ++y)
    for (int32_t x = 0; x < kFormW; ++x) {
      const size_t i = size_t(y) * kFormW + size_t(x);
      if (before[i] == after[i]) continue;
      (x >= square.Left && x < square.Right && y >= square.Top && y < square.Bottom ? inside : outside)++;
    }
  EXPECT_GT(inside, 0);  // the mark appeared
  EXPECT_EQ(outside, 0);
}

TEST_F(StyledChecksX11, TheRoundBoxesAreTheDefAndHotBoxesOfTheStyles) {
  for (TStyledRadioButton* radio : Radios) radio->SetChecked(false);
  Root->SetActiveControl(nullptr);
  const core::TRect first = InWindow(Radios[0]->Circle), second = InWindow(Radios[1]->Circle);
  ASSERT_EQ(first.Right - first.Left, 13);
  ASSERT_EQ(first.Bottom - first.Top, 13);
  Tool("mousemove --sync " + std::to_string(kFormX + second.Left + 6) + " " + std::to_string(kFormY + second.Top + 6));
  ASSERT_TRUE(PumpUntil([&] { return (Radios[1]->Circle->Flags & TStyledThumb::kHot); }, 3000));
  const std::vector<uint32_t> shown = Settled();
  struct TCase {
    const char* Name;
    core::TRect Where;
    uint32_t Fill, Frame;
  };
  for (const TCase& c : {TCase{"def", first, 0xFFFFFF, 0x000000}, TCase{"hot", second, 0xFFEE00, 0x2040C0}}) {
    SCOPED_TRACE(c.Name);
    const std::string ours = Folder + "/" + c.Name + "_shown.ppm", reference = Folder + "/" + c.Name + "_ref.ppm";
    ASSERT_TRUE(WriteCrop(ours, shown, c.Where));
    ASSERT_TRUE(PythonBox(reference, 13, 13, 1.0, c.Fill, c.Frame));
    EXPECT_EQ(AbsoluteError(ours, reference), 0);
  }
  EXPECT_FALSE(Radios[0]->Checked);
  EXPECT_FALSE(Radios[1]->Checked);
}

}  // namespace checks_x11
}  // namespace controls
