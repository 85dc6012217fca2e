// A full repaint of a 1920 x 1080 form of 500 panels, each holding a
// caption, shown in its X window: the exposure and paint passes into the GDI
// drawer's bitmap, then the window layer's copy of its rows onto the window
// (platform/window/x11_blit.h: the window's 32-bit pixels in a shared-memory
// image and XShmPutImage, waited for), against XShmPutImage of a prepared
// image alone in the same run (ratio ours / put; goal <= 1.5).
//
// The window is on $DISPLAY, or on an Xvfb of its own started when there is
// none (1920 x 1080 x 24).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/own_xvfb.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_panel.h"
#include "gui/core/tests/control_fixture.h"
#include "platform/window/x11_blit.h"

extern char** environ;

namespace {

using gui::fixture::TPaintingCanvas;
using gui::fixture::TTextDevice;

constexpr int kWidth = 1920, kHeight = 1080, kColumns = 20, kRows = 25;
constexpr int kCellW = kWidth / kColumns, kCellH = kHeight / kRows;

struct TWindow {
  // Made only when no display is set.
  std::unique_ptr<bench::TOwnXvfb> Server;
  Display* D = nullptr;
  Window W = 0;
  GC Gc = nullptr;
  XImage* Image = nullptr;
  XShmSegmentInfo Shm{};
  std::string Error;

  TWindow() {
    D = XOpenDisplay(nullptr);
    if (!D) {
      Server = std::make_unique<bench::TOwnXvfb>();
      if (!Server->Display.empty()) D = XOpenDisplay(Server->Display.c_str());
    }
    if (!D) {
      Error = "no X display";
      return;
    }
    if (!XShmQueryExtension(D)) {
      Error = "no MIT-SHM";
      return;
    }
    const int screen = DefaultScreen(D);
    Visual* visual = DefaultVisual(D, screen);
    const int depth = DefaultDepth(D, screen);
    W = XCreateSimpleWindow(D, RootWindow(D, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(D, W);
    Gc = XCreateGC(D, W, 0, nullptr);
    Image = XShmCreateImage(D, visual, unsigned(depth), ZPixmap, nullptr, &Shm, kWidth, kHeight);
    if (!Image || Image->bits_per_pixel != 32) {
      Error = "no 32-bit shared image";
      return;
    }
    Shm.shmid = shmget(IPC_PRIVATE, size_t(Image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    Shm.shmaddr = Image->data = static_cast<char*>(shmat(Shm.shmid, nullptr, 0));
    Shm.readOnly = False;
    XShmAttach(D, &Shm);
    XSync(D, False);
    shmctl(Shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }
  ~TWindow() {
    if (Image) {
      XShmDetach(D, &Shm);
      XDestroyImage(Image);
      shmdt(Shm.shmaddr);
    }
    if (Gc) XFreeGC(D, Gc);
    if (D) XCloseDisplay(D);
  }
  void Put() {
    XShmPutImage(D, W, Gc, Image, 0, 0, 0, 0, kWidth, kHeight, False);
    XSync(D, False);
  }
};

TWindow& Window() {
  static TWindow window;
  return window;
}

// The form: 500 coloured panels, each with a caption (some shortened).
struct TForm {
  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  gui::TFrameControl* Root = nullptr;
  std::vector<gui::TFrameControl*> Controls;
  TPaintingCanvas Canvas{kWidth, kHeight};

  TForm() {
    Canvas.RecordTexts = false;
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(kWidth, kHeight);
    const text::TFontParams font = text::MakeFontParams(u"DejaVu Sans", 9, 0, raster::MakeFColor(0, 0, 0),
                                                        raster::MakeFColor(255, 255, 255), true);
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; ++column) {
        gui::TFramePanel* panel = gui::NewPanel(Root->CreateChildFrame(), u"panel");
        panel->SetBoundsRect({column * kCellW, row * kCellH, (column + 1) * kCellW, (row + 1) * kCellH});
        panel->SetColor(0xFF000000u | uint32_t(160 + row * 3) << 16 | uint32_t(150 + column * 4) << 8 | 0xC0);
        panel->SetFont(font);
        gui::TFrameCaption* caption = gui::NewCaption(panel->CreateChildFrame(), u"caption");
        const int n = row * kColumns + column;
        caption->SetCaption((n % 3 ? u"Option " : u"A longer option caption ") + core::UString(1, u'A' + n % 26));
        caption->SetBoundsRect({4, 2, kCellW - 4, kCellH - 2});
        Controls.push_back(panel);
        Controls.push_back(caption);
      }
    Repaint();
  }
  ~TForm() {
    gui::THandlerScope scope;
    Root->Free();
  }
  void Repaint() {
    Root->Invalidate();
    for (gui::TFrameControl* c : Controls) c->Invalidate();
    gui::fixture::ExposeAndPaint(Root->Frame, Device.Get(), &Canvas, kWidth, kHeight);
  }
  // The drawer's rows onto the window, as a drawn form's paint message copies them.
  bool Blit(TWindow& Window) {
    raster::TSysBitmap* dib = Canvas.Drawer->DIB();
    const platform::TPixelRows rows{dib->ScanLines().data(), dib->Width(), dib->Height(), 3};
    return platform::X11BlitRows(1, Window.D, Window.W, 0, 0, kWidth, kHeight, rows, 0, 0);
  }
};

void BM_Repaint(benchmark::State& State) {
  TWindow& window = Window();
  if (!window.Error.empty()) return State.SkipWithError(window.Error.c_str());
  TForm form;
  for (auto _ : State) {
    form.Repaint();
    if (!form.Blit(window)) return State.SkipWithError("the copy onto the window failed");
  }
  // What reached the window is what was drawn: a panel's colour in its corner.
  XImage* shown = XGetImage(window.D, window.W, 1, 0, 1, 1, AllPlanes, ZPixmap);
  const uint32_t corner = shown ? uint32_t(XGetPixel(shown, 0, 0)) : 0;
  if (shown) XDestroyImage(shown);
  if ((corner & 0xFFFFFF) != (0xA096C0u & 0xFFFFFF)) State.SkipWithError("wrong pixels");
}

// The parts of a repaint alone: the passes into the drawer, and the copy.
void BM_PaintAlone(benchmark::State& State) {
  TForm form;
  for (auto _ : State) form.Repaint();
}

void BM_CopyAlone(benchmark::State& State) {
  TWindow& window = Window();
  if (!window.Error.empty()) return State.SkipWithError(window.Error.c_str());
  TForm form;
  for (auto _ : State)
    if (!form.Blit(window)) return State.SkipWithError("the copy onto the window failed");
}

void BM_PutAlone(benchmark::State& State) {
  TWindow& window = Window();
  if (!window.Error.empty()) return State.SkipWithError(window.Error.c_str());
  for (auto _ : State) window.Put();
}

BENCHMARK(BM_Repaint)->Name("FormRepaint500/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutAlone)->Name("FormRepaint500/put")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintAlone)->Name("FormRepaint500Paint/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAlone)->Name("FormRepaint500Copy/xyl")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"put"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d panels with a caption each on %dx%d)\n", kRows * kColumns, kWidth, kHeight);
  reporter.PrintRatios();
  reporter.PrintRatio("FormRepaint500Paint/xyl", "FormRepaint500/put", "passes alone / put");
  reporter.PrintRatio("FormRepaint500Copy/xyl", "FormRepaint500/put", "copy onto the window alone / put");
  benchmark::Shutdown();
  return 0;
}
