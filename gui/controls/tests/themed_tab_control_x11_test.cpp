// A six-page tab control on a drawn form on a real desktop (Xvfb, openbox),
// driven by xdotool and read back with ImageMagick's import: the strip, the
// arrows and the page frame equal, pixel for pixel, what numpy draws from the
// same tab places (captions masked); a click on the right arrow scrolls the
// strip, a click on a tab shows its page's content, Ctrl+Tab selects the next
// page, and a change of the tab position moves the strip to the bottom at
// once. Every wait is bounded.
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
#include "gui/controls/tab_control.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/controls/themed_tab_control.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace controls {
// Named apart: the test files of this program share unity batches.
namespace tabs_x11 {

using namespace gui::x11_desktop;

// Six distinct colours for the theme, none equal to the form's.
constexpr char kStyles[] =
    "[lightcolors]\n3DLight=#C0F0C0\n3DHiLight=#FFFFFF\n3DShadow=#808080\n3DDkShadow=#404040\n"
    "[default]\nobject def\n  fone=#D0C8B8\n  color=#102030\nend\n";
constexpr uint32_t kForm = 0xE0E0E0;
constexpr uint32_t kContent[6] = {0xFF0000, 0x00A000, 0x0000FF, 0xA0A000, 0x00A0A0, 0xA000A0};
constexpr uint32_t kMasked = 1u << 24;

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 320, kFormH = 180;
constexpr int32_t kAtX = 10, kAtY = 10, kW = 300, kH = 160;

// The control as numpy draws it from a description on stdin: the size and
// strip height, the six theme colours, then the tabs, arrows, fills and
// masks in painting order. Written from the looks of the tabs, not from our
// drawing code.
const char kPainter[] = R"PY(
import sys
import numpy as np
lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
W, H, SH = map(int, lines[0][1:4])
form, back, col, light, hil, sh, dk = (int(v, 16) for v in lines[1][1:8])
out = np.full((H, W), form, dtype=np.int64)
def put(img, x, y, clip):
    l, t, r, b = clip
    h, w = img.shape
    for yy in range(max(y, t, 0), min(y + h, b, H)):
        for xx in range(max(x, l, 0), min(x + w, r, W)):
            v = img[yy - y, xx - x]
            if v >= 0: out[yy, xx] = v
def frame3d(img, l, t, r, b, a, z):
    img[t, l:r] = a; img[t:b, l] = a
    img[t + 1:b, r - 1] = z; img[b - 1, l + 1:r] = z
bg = np.full((H, W), -1, dtype=np.int64)
frame3d(bg, 0, SH, W, H, hil, col)
frame3d(bg, 1, SH + 1, W - 1, H - 1, light, sh)
bg[SH + 2:H - 2, 2:W - 2] = back
put(bg, 0, 0, (0, 0, W, H))
def tab(w, h, shape, cut, sel):
    if sel:
        bw, bh, ox, oy = (w if shape == 4 else w + 4), h + 4, (0 if shape == 4 else -2), -2
    else:
        bw, bh, ox, oy = w, h, 0, 0
    img = np.full((bh, bw), -1, dtype=np.int64)
    edge = bh - 2 if sel else h
    lo, hi = 0, bw
    if not cut & 1:
        img[2:edge + 1, 0] = hil; img[1, 1] = hil; img[2:edge + 1, 1] = back; lo = 2
    if not cut & 2:
        img[2:edge + 1, bw - 1] = col; img[1, bw - 2] = col; img[2:edge + 1, bw - 2] = dk; hi = bw - 2
    img[0, lo:hi] = hil
    img[1:, lo:hi] = back
    return img, ox, oy
def arrow(w, h, d, pressed):
    a, b, c, e = (sh, dk, hil, back) if pressed else (back, hil, dk, sh)
    img = np.full((h, w), -1, dtype=np.int64)
    img[0, :] = a; img[1:, 0] = a
    img[1, 1:w - 1] = b; img[2:h - 1, 1] = b
    img[h - 1, :] = c; img[:, w - 1] = c
    img[1:h - 2, w - 2] = e; img[h - 2, 1:w - 1] = e
    img[2:h - 2, 2:w - 2] = back
    x, y = w // 2 - w // 8 + (1 if pressed else 0) - (1 if d == 1 else 0), w // 4 + (1 if pressed else 0)
    s = h // 2; half = s // 2
    for i in range(1, half + 1):
        for row in (y + i - 1, y + s - i):
            if d == 0: img[row, x:x + i] = 0
            else: img[row, x + half - i:x + half] = 0
    img[y + half, x:x + half] = 0
    return img
masks = []
for l in lines[2:]:
    k, v = l[0], list(map(int, l[1:]))
    if k == 'tab':
        x, y, w, h, shape, cut, sel, cl, ct, cr, cb = v
        img, ox, oy = tab(w, h, shape, cut, sel)
        if sel:
            ih, iw = img.shape
            cl, cr = max(cl, x + ox), min(cr, x + ox + iw)
            ct, cb = y + oy, y + oy + ih
        put(img, x + ox, y + oy, (cl, ct, cr, cb))
    elif k == 'arrow':
        x, y, w, h, d, pressed = v
        put(arrow(w, h, d, pressed), x, y, (0, 0, W, H))
    elif k == 'fill':
        x0, y0, x1, y1, c = v
        out[max(y0, 0):min(y1, H), max(x0, 0):min(x1, W)] = c
    elif k == 'mask':
        masks.append(v)
for l, t, r, b in masks:
    out[max(t, 0):min(b, H), max(l, 0):min(r, W)] = 1 << 24
for row in out: print(' '.join('%07X' % v for v in row))
)PY";

// The interpreter that has numpy: the distribution's, where a per-user one
// shadows it on the path.
std::string PythonWithNumpy() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

void TabsX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TTabsForm : public gui::TDrawFrameForm {
 public:
  TTabsForm() : gui::TDrawFrameForm(false, &TabsX11MakeController) {}
};

using TDocumentRoot = gui::fixture::TStyledRoot;

// Within one step per channel: the drawer's upload of the theme's bitmaps
// may round a channel by one.
bool WithinAStep(uint32_t A, uint32_t B) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF);
    if (d < -1 || d > 1) return false;
  }
  return true;
}

std::string Hex(uint32_t V) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", V & 0xFFFFFF);
  return text;
}

std::string RectText(const core::TRect& R) {
  return std::to_string(R.Left) + " " + std::to_string(R.Top) + " " + std::to_string(R.Right) + " " +
         std::to_string(R.Bottom);
}

class ThemedTabControlX11 : public x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  ThemedTabControlX11() { ToolSettleMs = 200; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    StartThemedTabControlUnit();
    text::InstallFontUtils();  // captions measure their texts
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    Store = gui::fixture::StylesStoreOf(kStyles);
    Form = core::Create<TTabsForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TDocumentRoot>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Tabs = static_cast<TThemedTabControl*>(CreateTabControl(Root));
    Tabs->SetBoundsRect({kAtX, kAtY, kAtX + kW, kAtY + kH});
    for (int i = 0; i < 6; ++i) {
      TFramePage* page = Tabs->AddPage();
      page->GetCaption()->SetCaption(u"Page number " + std::u16string(1, char16_t(u'1' + i)));
      auto* content =
          core::Create<gui::fixture::TColorControl>(page->CreateChildFrame(), 0xFF000000u | kContent[i]);
      content->SetBoundsRect({10, 10, 60, 40});
    }
    Tabs->SetActivePage(Tabs->GetPage(0));
    Form->OnKeyboard = [this](gui::TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
    Root->SetActiveControl(Tabs);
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
  std::string Screen(int32_t X, int32_t Y) const {
    return std::to_string(kFormX + kAtX + X) + " " + std::to_string(kFormY + kAtY + Y);
  }
  void ClickAt(int32_t X, int32_t Y) {
    Tool("mousemove --sync " + Screen(X, Y));
    Tool("click 1");
  }
  // The control's pixels on the screen as 0xRRGGBB rows.
  std::vector<uint32_t> Shown() const { return ImportedPixels(XOf(), kAtX, kAtY, kW, kH); }
  uint32_t ShownAt(int32_t X, int32_t Y) const {
    const std::vector<uint32_t> shown = Shown();
    const size_t i = size_t(Y) * size_t(kW) + size_t(X);
    return i < shown.size() ? shown[i] : 0xFFFFFFFFu;
  }
  // The description numpy draws from: the control as it is laid out now.
  std::string Description() {
    gui::TControlStyles* s = Root->GetControlStyles();
    const core::TRect strip = Tabs->GetStripRect(Tabs->Arrows[0]->Shown);
    std::string d = "size " + std::to_string(kW) + " " + std::to_string(kH) + " " +
                    std::to_string(strip.Bottom - strip.Top) + "\n";
    d += "colors " + Hex(kForm) + " " + Hex(s->DefaultBack) + " " + Hex(s->DefaultColor) + " " +
         Hex(s->Light3D) + " " + Hex(s->HiLight3D) + " " + Hex(s->Shadow3D) + " " + Hex(s->DkShadow3D) + "\n";
    std::string last, masks;
    for (TThemedPage* page : Tabs->Pages) {
      if (!page->TabVisible || page->OutOfView) continue;
      TThemedTabButton* b = page->TabButton;
      const core::TPoint at = b->GetPosition();
      const std::string line = "tab " + std::to_string(at.X) + " " + std::to_string(at.Y) + " " +
                               std::to_string(b->Width) + " " + std::to_string(b->Height) + " " +
                               std::to_string(b->Shape) + " " + std::to_string(b->ClipFlags) + " " +
                               (page->Selected ? "1 " : "0 ") + RectText(strip) + "\n";
      (page->Selected ? last : d) += line;
      core::TRect caption = b->Caption->GetBoundsRect();
      caption = gui::OffsetRect(caption, at.X, at.Y);
      masks += "mask " + RectText(caption) + "\n";
    }
    d += last;
    for (TThemedTabArrow* a : Tabs->Arrows)
      if (a->Shown) {
        const core::TRect r = a->GetBoundsRect();
        d += "arrow " + std::to_string(r.Left) + " " + std::to_string(r.Top) + " " +
             std::to_string(r.Right - r.Left) + " " + std::to_string(r.Bottom - r.Top) + " " +
             std::to_string(a->Direction) + " " + (a->Pressed ? "1" : "0") + "\n";
      }
    if (auto* page = static_cast<TThemedPage*>(Tabs->GetActivePage())) {
      const core::TRect area = Tabs->PageArea();
      for (size_t i = 0; i < Tabs->Pages.size(); ++i)
        if (Tabs->Pages[i] == page)
          d += "fill " + RectText(gui::OffsetRect({10, 10, 60, 40}, area.Left, area.Top)) + " " +
               std::to_string(kContent[i]) + "\n";
    }
    return d + masks;
  }
  std::vector<uint32_t> Painted() {
    const std::string path = "/tmp/xyl_tabs_x11_" + std::to_string(getpid()) + ".txt";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
      const std::string d = Description();
      std::fwrite(d.data(), 1, d.size(), f);
      std::fclose(f);
    }
    const std::string py = "/tmp/xyl_tabs_x11_" + std::to_string(getpid()) + ".py";
    if (FILE* f = std::fopen(py.c_str(), "w")) {
      std::fwrite(kPainter, 1, sizeof kPainter - 1, f);
      std::fclose(f);
    }
    std::vector<uint32_t> out;
    if (FILE* p = popen((PythonWithNumpy() + " " + py + " < " + path).c_str(), "r")) {
      unsigned value;
      while (std::fscanf(p, "%x", &value) == 1) out.push_back(value);
      pclose(p);
    }
    std::remove(path.c_str());
    std::remove(py.c_str());
    return out;
  }
  int32_t Differences(const std::vector<uint32_t>& Reference, std::string& First) const {
    const std::vector<uint32_t> shown = Shown();
    if (shown.size() != Reference.size()) {
      First = "read " + std::to_string(shown.size()) + " pixels";
      return -1;
    }
    int32_t n = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (Reference[i] & kMasked || WithinAStep(shown[i], Reference[i])) continue;
      if (!n++) {
        char text[96];
        std::snprintf(text, sizeof text, "first at (%d, %d): %06X, want %06X", int(i % size_t(kW)),
                      int(i / size_t(kW)), shown[i], Reference[i]);
        First = text;
      }
    }
    return n;
  }
  void ExpectMatchesNumpy(const char* What) {
    const std::vector<uint32_t> reference = Painted();
    ASSERT_EQ(reference.size(), size_t(kW) * size_t(kH)) << What << ": numpy answered nothing";
    std::string first;
    int32_t n = -1;
    PumpUntil([&] { return (n = Differences(reference, first)) == 0; }, 3000);
    EXPECT_EQ(n, 0) << What << ": " << first;
  }

  core::TRef<gui::TStylesStore> Store;
  TTabsForm* Form = nullptr;
  TDocumentRoot* Root = nullptr;
  TThemedTabControl* Tabs = nullptr;
};

TEST_F(ThemedTabControlX11, TheStripMatchesNumpyAndFollowsClicksKeysAndThePosition) {
  ASSERT_TRUE(Tabs->Arrows[0]->Shown) << "six captions of this length must not fit 300 pixels";
  ExpectMatchesNumpy("first page");

  // The right arrow brings the cut tab into view.
  const int32_t before = Tabs->ScrollOffset;
  const core::TRect right = Tabs->Arrows[0]->GetBoundsRect();
  ClickAt((right.Left + right.Right) / 2, (right.Top + right.Bottom) / 2);
  EXPECT_TRUE(PumpUntil([&] { return Tabs->ScrollOffset > before; }, 2000));
  ExpectMatchesNumpy("scrolled once");

  // A press on the second tab shows its page's content.
  const core::TPoint tab = Tabs->Pages[1]->TabButton->GetPosition();
  ASSERT_FALSE(Tabs->Pages[1]->OutOfView);
  ClickAt(tab.X + Tabs->Pages[1]->TabButton->Width - 6, tab.Y + 10);
  EXPECT_TRUE(PumpUntil([&] { return Tabs->GetActivePage() == Tabs->Pages[1]; }, 2000));
  const core::TRect area = Tabs->PageArea();
  EXPECT_TRUE(PumpUntil([&] { return ShownAt(area.Left + 20, area.Top + 20) == kContent[1]; }, 2000));
  ExpectMatchesNumpy("second page");

  // Ctrl+Tab: the next page.
  Tool("key ctrl+Tab");
  EXPECT_TRUE(PumpUntil([&] { return Tabs->GetActivePage() == Tabs->Pages[2]; }, 2000));
  EXPECT_TRUE(PumpUntil([&] { return ShownAt(area.Left + 20, area.Top + 20) == kContent[2]; }, 2000));

  // Tabs at the bottom: the strip is there at once, before any resize.
  // (inside the form's handling scope, as the program's own code runs,
  // so that the form paints what changed when the scope ends).
  Form->Enter();
  Tabs->SetTabPosition(tpBottom);
  Form->Leave();
  const int32_t y = Tabs->Pages[2]->TabButton->GetPosition().Y;
  EXPECT_EQ(y, Tabs->GetStripRect(false).Top);
  ExpectMatchesNumpy("tabs at the bottom");
}

}  // namespace tabs_x11
}  // namespace controls
