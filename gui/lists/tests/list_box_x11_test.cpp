// A list box of 200 rows in a drawn form on a real desktop (Xvfb at 96
// pixels per inch, openbox), driven by xdotool: a drag over the empty space
// beside the rows marks the rows under the rubber band, and ImageMagick's
// import of the window while the band is held shows the band's alpha-64
// fill equal, within 1, to numpy's composite of the band colour over the
// same pixels imported after the band has gone. Caption pixels are masked
// out of the comparison (only the rows' and the view's plain backgrounds
// count). Every wait is bounded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/exceptions.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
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
#include "gui/lists/drag_drop.h"
#include "gui/lists/drag_window.h"
#include "gui/lists/list_box.h"
#include "gui/lists/selection_frames.h"
#include "platform/window/sdl_backend.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace list_box_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[txt]\nobject def\n  fone=#FFFFFF\n  color=#000000\nend\n"
    "object sel\n  fone=#3060C0\n  color=#FFFFFF\nend\n";

void ListBoxX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TBoxForm : public gui::TDrawFrameForm {
 public:
  TBoxForm() : gui::TDrawFrameForm(false, &ListBoxX11MakeController) {}
};

// The form's root: answers the test's styles.
using TOwner = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 100, kFormY = 80, kFormW = 260, kFormH = 420;
constexpr int32_t kListX = 20, kListY = 10, kListW = 200, kListH = 400;
constexpr int32_t kRows = 200, kRowH = 20, kRowW = 100;
int32_t RowHeight(int32_t) { return kRowH; }

// A captioned row of a height the test chooses.
class TFixedRow : public TFrameListItem {
 public:
  TFixedRow(TFrameList* AList, int32_t AIndex, int32_t AHeight)
      : TFrameListItem(AList, AIndex), Fixed(AHeight) {
    InvalidateSizeCache();
    Changed(nullptr);
  }
  int32_t Fixed;

 protected:
  int32_t MeasureWidth() override { return kRowW; }
  int32_t MeasureHeight(int32_t) override { return Fixed; }
};

class ListBoxX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() {
    StartDesktop(96);
    // The drag windows are forms of the process-wide controller factory.
    gui::InstallWinFormControllers();
  }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    ToolSettleMs = 200;
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TBoxForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Root->SetFocused(true);
    // A bare drawn form hands its keys to whoever asks; here the root's tree.
    Form->OnKeyboard = [root = Root](gui::TKeyboardData* Data) { root->DispatchKeyboard(Data); };
    Box = CreateFrameListBox(Root, u"box");
    Box->SetBoundsRect({kListX, kListY, kListX + kListW, kListY + kListH});
    List = Box->List;
    List->MultiSelect = 1;
    List->BeginUpdate();
    for (int32_t i = 0; i < kRows; ++i) {
      TFixedRow* row = core::Create<TFixedRow>(List, i, RowHeight(i));
      const std::string text = "Row " + std::to_string(i);
      row->GetCaption()->SetCaption(core::UString(text.begin(), text.end()));
    }
    List->EndUpdate();
    Helper = GetMouseListBoxHelper(Box);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    ReleaseDragDropManager();
    ReleaseDragWindows();
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // Imports the window into Path (PNG), keeping the loop going.
  void Shot(const std::string& Path) {
    std::atomic<bool> done{false};
    std::thread tool([&] {
      Shell("import -window " + std::to_string(XOf()) + " " + Path);
      done.store(true);
    });
    PumpUntil([&] { return done.load(); }, 12000);
    tool.join();
  }

  core::TRef<gui::TStylesStore> Store;
  TBoxForm* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameListBox* Box = nullptr;
  TFrameList* List = nullptr;
  TMouseListBoxHelper* Helper = nullptr;
};

// numpy's side: the band's interior in the first picture against the band
// colour at alpha 64 over the second picture, on the pixels whose colour in
// the second picture is one of the plain backgrounds (captions masked).
constexpr char kCompare[] = R"(
import sys, subprocess, numpy as np
held, after, x, y, w, h, rgb = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:8])
def grab(path):
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "rgb:-"], check=True, capture_output=True, timeout=10).stdout
    return np.frombuffer(raw, np.uint8).reshape(h, w, 3).astype(np.int32)
a, b = grab(held), grab(after)
c = np.array([(rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255], np.int32)
want = (c * 64 + b * (255 - 64) + 127) // 255
flat = b.reshape(-1, 3)
colours, counts = np.unique(flat, axis=0, return_counts=True)
plain = colours[counts >= flat.shape[0] // 20]
mask = np.zeros((h, w), bool)
for p in plain:
    mask |= np.all(b == p, axis=2)
diff = np.abs(a - want).max(axis=2)
print("compared %d masked %d maxdiff %d" % (mask.sum(), (~mask).sum(), diff[mask].max() if mask.any() else 999))
)";

TEST_F(ListBoxX11, ADragOverEmptySpaceMarksTheRowsUnderTheBandAndTheFillIsAnAlpha64Composite) {
  ASSERT_EQ(Box->ViewPanel->Width, kListW - 16) << "a vertical bar of 16 pixels";
  ASSERT_EQ(List->Width, kRowW);
  // From the empty space right of the rows, left and down across rows 1 to 6.
  const core::TPoint from{kFormX + kListX + 150, kFormY + kListY + 30};
  const core::TPoint to{kFormX + kListX + 60, kFormY + kListY + 130};
  Tool("mousemove --sync " + std::to_string(from.X) + " " + std::to_string(from.Y));
  Tool("mousedown 1");
  for (int32_t step = 1; step <= 5; ++step)
    Tool("mousemove --sync " + std::to_string(from.X + (to.X - from.X) * step / 5) + " " +
         std::to_string(from.Y + (to.Y - from.Y) * step / 5));
  ASSERT_TRUE(PumpUntil([&] { return Helper->State == TMouseListBoxHelper::stBand; }, 3000))
      << int(Helper->State);
  for (int32_t i = 0; i < 12; ++i)
    EXPECT_EQ(bool(List->GetItem(i)->Selected), i >= 1 && i <= 6) << "row " << i;
  ASSERT_TRUE(Helper->Band);
  auto* band = dynamic_cast<TDrawSelection*>(Helper->Band);
  ASSERT_TRUE(band);
  // In the window's pixels: the band's place in the root control.
  const core::TPoint at = gui::DeviceToControlPt(Root, band->ClientToDevice(0, 0));
  const int32_t w = band->Width, h = band->Height;
  EXPECT_EQ(w, 90);
  EXPECT_EQ(h, 100);
  const uint32_t colour = band->FrameColor() & 0xFFFFFFu;
  Pump(300);
  const std::string held = ::testing::TempDir() + "list_box_band_held.png";
  const std::string after = ::testing::TempDir() + "list_box_band_after.png";
  Shot(held);
  Tool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return Helper->State == TMouseListBoxHelper::stIdle; }, 3000));
  EXPECT_EQ(Helper->Band, nullptr);
  for (int32_t i = 0; i < 12; ++i)
    EXPECT_EQ(bool(List->GetItem(i)->Selected), i >= 1 && i <= 6) << "row " << i;
  Pump(300);
  Shot(after);

  const std::string script = ::testing::TempDir() + "list_box_band_compare.py";
  if (FILE* f = fopen(script.c_str(), "w")) {
    fputs(kCompare, f);
    fclose(f);
  }
  // The interior: the outline's pixel on each side stays out.
  const std::string command = std::string("timeout 30 ") +
                              (access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3 " : "python3 ") +
                              script + " " + held + " " + after + " " + std::to_string(at.X + 1) + " " +
                              std::to_string(at.Y + 1) + " " + std::to_string(w - 2) + " " +
                              std::to_string(h - 2) + " " + std::to_string(colour) + " 2>&1";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  std::printf("%s", out.c_str());
  int compared = 0, masked = 0, maxdiff = 999;
  ASSERT_EQ(std::sscanf(out.c_str(), "compared %d masked %d maxdiff %d", &compared, &masked, &maxdiff), 3)
      << out;
  EXPECT_GT(compared, (w - 2) * (h - 2) / 2) << out;
  EXPECT_LE(maxdiff, 1) << out;
}

// The owner's part: the rows' mouse events go to the helper with the row.
class TRowForwarder : public os::TEventHandler {
 public:
  TMouseListBoxHelper* Helper = nullptr;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    if (Tag == gui::ceMouseEvent)
      Helper->HandleMouse(static_cast<gui::TFrameControl*>(Sender), static_cast<gui::TMouseEx*>(Param));
  }
};

// This program's windows in the desktop tree (xwininfo) with the drag
// picture's size (the window manager's frame windows carry no name).
int32_t DragSizedWindows() {
  const std::string tree = Shell("xwininfo -root -tree");
  int32_t n = 0;
  for (size_t at = 0, end; at < tree.size(); at = end + 1) {
    end = tree.find('\n', at);
    if (end == std::string::npos) end = tree.size();
    const std::string line = tree.substr(at, end - at);
    n += line.find("\"xyl_gui_lists_tests\"") != std::string::npos &&
         line.find(" 32x32+") != std::string::npos;
  }
  return n;
}

TEST_F(ListBoxX11, DraggingARowShowsOneDragWindowAndASecondDragReusesIt) {
  core::TRef<TRowForwarder> forward = core::New<TRowForwarder>();
  forward->Helper = Helper;
  for (int32_t i = 0; i < kRows; ++i) List->GetItem(i)->GetEvents()->Add(gui::ceMouseEvent, forward.Get());
  Helper->OnMakeDragData = {[](void*, TDragDropData* Data, gui::TMouseEx* Mouse) {
                              // A 32 x 32 grey square, its corner at the pointer.
                              core::TRef<raster::TDirectBitmap> b =
                                  raster::TDirectBitmap::TryCreate(32, 32, raster::pfA8R8G8B8.Get());
                              raster::FillBitmapRect(b.Get(), {0, 0, 32, 32}, 0xFF808080u);
                              Data->SetImage(raster::CreateImageFromBitmap(b.Detach(), true, u"row").Detach(),
                                             Mouse->ScreenPos);
                            },
                            nullptr};
  const int32_t before = DragSizedWindows();
  const int32_t made = DragWindowsMade();
  for (int32_t pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE("drag " + std::to_string(pass + 1));
    const int32_t x = kFormX + kListX + 30, y = kFormY + kListY + 3 * kRowH + kRowH / 2;
    Tool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    Tool("mousedown 1");
    Tool("mousemove --sync " + std::to_string(x + 10) + " " + std::to_string(y + 10));
    Tool("mousemove --sync " + std::to_string(x + 40) + " " + std::to_string(y + 30));
    ASSERT_TRUE(PumpUntil([&] { return Helper->State == TMouseListBoxHelper::stDragging; }, 3000))
        << int(Helper->State);
    ASSERT_TRUE(GetDragDropManager()->Dragging());
    ASSERT_TRUE(PumpUntil([&] { return DragSizedWindows() == before + 1; }, 3000))
        << DragSizedWindows() << " made " << DragWindowsMade();
    EXPECT_EQ(DragWindowsMade(), made + 1);
    Tool("mouseup 1");
    ASSERT_TRUE(PumpUntil([&] { return Helper->State == TMouseListBoxHelper::stIdle; }, 3000));
    EXPECT_FALSE(GetDragDropManager()->Dragging());
    EXPECT_EQ(PooledDragWindowCount(), 1);
  }
  for (int32_t i = 0; i < kRows; ++i) List->GetItem(i)->GetEvents()->RemoveHandler(forward.Get());
}

}  // namespace list_box_x11
}  // namespace lists
