// Drawn forms on a real X server (Xvfb, no window manager): what the window
// shows after a repaint is read back with ImageMagick's import and compared
// with the DIB back buffer, and the pointer is moved with xdotool for the
// capture, leave and poll cases. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/app_postman.h"
#include "core/application.h"
#include "core/log.h"
#include "core/multi_timer.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/input_types.h"
#include "gui/core/screen.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "platform/window/cursors.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/window_system.h"
#include "platform/window/x11_blit.h"
#include "render3d/dev3d_drawer.h"

namespace gui {
namespace {

using namespace x11_desktop;

void MakeController(TKrForm* Form) { core::Create<TWinFormController>(Form); }

class TWindowForm : public TDrawFrameForm {
 public:
  TWindowForm() : TDrawFrameForm(false, &MakeController) {}
};

// Fills its bounds; logs what the pointer does to it.
class TPointerProbe : public fixture::TColorControl {
 public:
  using TColorControl::TColorControl;
  std::vector<std::string> Events;  // "move x,y", "down", "up x,y", "leave"
  // Update rounds: each asks for the next until Rounds ran; each round turns
  // the colour and repaints.
  int32_t Updates = 0, Rounds = 0;
  std::function<void()> OnPaint, OnLeave;
  int32_t Paints = 0;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override {
    ++Paints;
    TColorControl::Paint(Canvas);
    if (OnPaint) std::exchange(OnPaint, nullptr)();
  }
  void DoUpdate() override {
    ++Updates;
    Color ^= 0x00FFFFFFu;
    Invalidate();
    if (Updates < Rounds) Frame->Device->AddUpdate(this);
  }
  void MouseEvent(TMouseEx* M) override {
    const std::string at = std::to_string(M->Pos.X) + "," + std::to_string(M->Pos.Y);
    if (M->Kind == 0) Events.push_back("move " + at);
    if (M->Kind == 1) Events.push_back("down");
    if (M->Kind == 2) Events.push_back("up " + at);
    TColorControl::MouseEvent(M);
  }
  void MouseLeave() override {
    Events.push_back("leave");
    TColorControl::MouseLeave();
    if (OnLeave) std::exchange(OnLeave, nullptr)();
  }
  // Frames do not clip here: only the control's own rectangle is its.
  int32_t HitTest(TMouseEx* M) override {
    return M->Pos.X >= 0 && M->Pos.Y >= 0 && M->Pos.X < Width && M->Pos.Y < Height ? 1 : 0;
  }
  bool Saw(const std::string& Prefix) const {
    for (const std::string& e : Events)
      if (e.rfind(Prefix, 0) == 0) return true;
    return false;
  }
};

class DrawFormWindows : public ::testing::Test {
 protected:
  static inline platform::testing_support::TXvfb* Server = nullptr;
  static inline bool Ready = false;
  static inline render3d::TFormDrawerHook SavedHook = nullptr;

  static void SetUpTestSuite() { StartServer({}); }
  // Extra: further Xvfb arguments (a later "-screen 0 ..." replaces the default one).
  static void StartServer(const std::vector<std::string>& Extra) {
    Server = new platform::testing_support::TXvfb(Extra);
    if (Server->Display().empty()) return;
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Ready = platform::StartSdlBackend();
    SavedHook = render3d::FormDrawerHook();
    InstallDrawFormHooks();
  }
  static void TearDownTestSuite() {
    render3d::RemoveDirect3DFormDrawerHook();
    render3d::InstallFormDrawerHook(SavedHook);
    if (Ready) platform::StopSdlBackend();
    delete Server;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
  }

  void SetUp() override {
    ASSERT_TRUE(Ready) << "Xvfb or the SDL backend did not start";
    raster::EnsureRasterUnits();
    App = core::Create<TWinApplication>();
    App->Initialize();
    GetScreen()->Refresh();
    SetFormColor(0xE0, 0xE0, 0xE0);
    Shell("xdotool mousemove 5 5");
    Form = core::Create<TWindowForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({200, 150, 200 + 240, 150 + 160});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TFrameControl>(Form->RootFrame());
    Root->SetSize(240, 160);
    Left = core::Create<TPointerProbe>(Root->CreateChildFrame(), 0xFFC02010u);
    Left->SetBoundsRect({10, 10, 90, 70});
    Right = core::Create<TPointerProbe>(Root->CreateChildFrame(), 0xFF1040D0u);
    Right->SetBoundsRect({120, 40, 220, 140});
    Form->SetVisible(true);
    PumpUntil([&] { return MapState() == "IsViewable"; }, 5000);
    Pump(200);
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    ReleaseSharedControlStyles();
    platform::SetX11SharedMemoryBlits(true);
    if (App) {
      if (!App->Finalised()) App->Finalize();
      App->Free();
      core::FreeMultiTimer();
      core::FreePostman();
    }
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  std::string MapState() const {
    const std::string info = Shell("xwininfo -id " + std::to_string(XOf()));
    const size_t at = info.find("Map State: ");
    return at == std::string::npos ? "" : info.substr(at + 11, info.find('\n', at) - at - 11);
  }
  void Pump(int32_t Ms) {
    PumpUntil([] { return false; }, Ms);
  }
  bool PumpUntil(const std::function<bool()>& Done, int32_t Ms) {
    for (auto end = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < end;) {
      App->ProcessMessages();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Done();
  }
  // The pointer to a client point of the form.
  void PointAt(int32_t X, int32_t Y) {
    Shell("xdotool mousemove " + std::to_string(200 + X) + " " + std::to_string(150 + Y));
  }

  // The window's pixels as R, G, B bytes, rows top first, read by ImageMagick.
  std::vector<uint8_t> ShownPixels() const {
    std::vector<uint8_t> out;
    const std::string command = "timeout 10 import -window " + std::to_string(XOf()) + " -depth 8 rgb:-";
    if (FILE* p = popen(command.c_str(), "r")) {
      uint8_t buffer[65536];
      while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.insert(out.end(), buffer, buffer + n);
      pclose(p);
    }
    return out;
  }
  // The back buffer the same way.
  std::vector<uint8_t> BackBufferPixels() const {
    std::vector<uint8_t> out;
    auto* drawer = dynamic_cast<TWinDevDrawer*>(Form->Surface()->Drawer());
    raster::TDibBitmap* dib = drawer ? drawer->BackBuffer() : nullptr;
    if (!dib) return out;
    for (int32_t y = 0; y < dib->Height(); ++y) {
      const raster::TFColor* row = dib->ScanLines24(y);
      for (int32_t x = 0; x < dib->Width(); ++x) out.insert(out.end(), {row[x].R, row[x].G, row[x].B});
    }
    return out;
  }

  TWinApplication* App = nullptr;
  TWindowForm* Form = nullptr;
  TFrameControl* Root = nullptr;
  TPointerProbe* Left = nullptr;
  TPointerProbe* Right = nullptr;
};

TEST_F(DrawFormWindows, TheWindowShowsTheBackBufferAfterAPartialRepaint) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared memory" : "pixels in the request");
    platform::SetX11SharedMemoryBlits(shared);
    platform::X11ForgetAllBlitTargets();  // the next copy makes its image again
    ASSERT_NE(dynamic_cast<TWinDrawSurface*>(Form->Surface()), nullptr);
    ASSERT_NE(dynamic_cast<TWinDevDrawer*>(Form->Surface()->Drawer()), nullptr);
    // A partial invalidation: the right probe changes colour, only its part repaints.
    Right->Color = shared ? 0xFF20B040u : 0xFF8030A0u;
    Form->Enter();
    Right->Invalidate();
    Form->Leave();
    Pump(100);
    EXPECT_EQ(platform::WindowBlitUsesSharedMemory(Form->Controller()->GetHandle()), shared);
    const std::vector<uint8_t> shown = ShownPixels(), back = BackBufferPixels();
    ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
    ASSERT_EQ(back.size(), shown.size());
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != back[i];
    EXPECT_EQ(differing, 0u);  // ImageMagick's AE 0
    // The colours themselves, read apart from the back buffer.
    const size_t right = (size_t(90) * 240 + 170) * 3, left = (size_t(40) * 240 + 50) * 3,
                 edge = (size_t(150) * 240 + 5) * 3;
    const uint32_t c = Right->Color;
    EXPECT_EQ((std::vector<uint8_t>{shown[right], shown[right + 1], shown[right + 2]}),
              (std::vector<uint8_t>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}));
    EXPECT_EQ((std::vector<uint8_t>{shown[left], shown[left + 1], shown[left + 2]}),
              (std::vector<uint8_t>{0xC0, 0x20, 0x10}));
    EXPECT_EQ((std::vector<uint8_t>{shown[edge], shown[edge + 1], shown[edge + 2]}),
              (std::vector<uint8_t>{0xE0, 0xE0, 0xE0}));
  }
}

TEST_F(DrawFormWindows, AnIdleFormRunsNoTimer) {
  ASSERT_NE(Form->AnimationTimer(), nullptr);
  EXPECT_EQ(Form->AnimationTimer()->Interval(), AnimationTickPeriodMs(GetScreen()->GetRefreshRate()));
  Pump(200);
  EXPECT_FALSE(Form->AnimationTimer()->Enabled());
  EXPECT_FALSE(Form->PollRunning());
}

// Two seconds in the message loop's wait: with the pointer elsewhere nothing
// of the form (ticks, polls, clocks) wakes any thread; with the pointer on
// the form the 50 ms poll runs, which shows the count sees wake-ups.
TEST_F(DrawFormWindows, AnIdleFormNeverWakes) {
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "pointer on the form" : "pointer elsewhere");
    if (inside) PointAt(50, 50);
    Pump(300);
    std::atomic<pid_t> helper{0};
    std::atomic<bool> counted{false}, done{false};
    long before = 0;
    std::thread poster([&] {
      helper = pid_t(syscall(SYS_gettid));
      before = ContextSwitches(helper);
      counted = true;
      std::this_thread::sleep_for(std::chrono::seconds(2));
      done = true;
      App->Post(App->NewId(), nullptr);  // ends the wait
    });
    while (!counted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int32_t rounds = 0;
    while (!done) {
      App->WaitAndProcessMessage(-1);
      ++rounds;
    }
    const long switches = ContextSwitches(helper) - before;
    poster.join();
    if (inside) {
      EXPECT_GE(rounds, 10);
    } else {
      EXPECT_LE(rounds, 2);
      EXPECT_LE(switches, kIdleSwitches);  // a 50 ms poll alone gives some 200
    }
  }
}

TEST_F(DrawFormWindows, TheTickRunsPendingUpdatesAndStopsWhenNoneAreLeft) {
  std::vector<core::UString> lines;
  core::TRef<core::TLog> trace = core::New<core::TLog>();
  trace->OnOutput = [&](const core::UString& Line) { lines.push_back(Line); };
  SetDrawFormsTraceLog(trace.Get());
  Left->Rounds = 4;
  Form->Device()->AddUpdate(Left);
  EXPECT_TRUE(Form->AnimationTimer()->Enabled());
  EXPECT_TRUE(PumpUntil([&] { return Left->Updates == 4; }, 3000));
  Pump(100);
  SetDrawFormsTraceLog(nullptr);
  EXPECT_EQ(Left->Updates, 4);
  EXPECT_FALSE(Form->AnimationTimer()->Enabled());  // idle again: no tick wakes the form
  size_t ran = 0;
  for (const core::UString& line : lines) {
    EXPECT_TRUE(line.starts_with(u"ani time : ") || line.starts_with(u"skip --- : "));
    ran += line.starts_with(u"ani time : ");
  }
  // A round whose repaint ends an event runs the next at once (the outermost
  // Leave processes updates), so not every round needs a tick of its own.
  EXPECT_GE(ran, 1u);
  EXPECT_LE(ran, 4u);
  // Each round's colour reached the window: four inversions leave the first colour.
  const std::vector<uint8_t> shown = ShownPixels();
  ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
  const size_t at = (size_t(40) * 240 + 50) * 3;
  EXPECT_EQ((std::vector<uint8_t>{shown[at], shown[at + 1], shown[at + 2]}),
            (std::vector<uint8_t>{0xC0, 0x20, 0x10}));
}

TEST_F(DrawFormWindows, WorkThePostmanDeliversIsPaintedWhenItEnds) {
  auto handler = [this](int32_t, core::TRefObject*) {
    Right->Color = 0xFF00C0C0u;
    Right->Invalidate();  // no Enter or Leave here: the delivery is the event
  };
  core::TAppPostBox* box = core::NewPostBox(core::Postman(), handler);
  ASSERT_TRUE(box->Post(1, nullptr));
  Pump(200);
  const std::vector<uint8_t> shown = ShownPixels();
  ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
  const size_t at = (size_t(90) * 240 + 170) * 3;
  EXPECT_EQ((std::vector<uint8_t>{shown[at], shown[at + 1], shown[at + 2]}),
            (std::vector<uint8_t>{0x00, 0xC0, 0xC0}));
  box->Close();
  core::Free(box);
}

TEST_F(DrawFormWindows, AFormMadeDuringADeliveryIsNotLeftAtItsEnd) {
  TWindowForm* made = nullptr;
  // Only the first delivery makes one: the second must find it, not replace it.
  auto handler = [&](int32_t Id, core::TRefObject*) {
    if (Id == 1) made = core::Create<TWindowForm>();
  };
  core::TAppPostBox* box = core::NewPostBox(core::Postman(), handler);
  ASSERT_TRUE(box->Post(1, nullptr));
  EXPECT_NO_THROW(PumpUntil([&] { return made != nullptr; }, 2000));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->LockCount(), 0);
  // The next delivery enters and leaves it as one event.
  ASSERT_TRUE(box->Post(2, nullptr));
  EXPECT_NO_THROW(Pump(100));
  EXPECT_EQ(made->LockCount(), 0);
  box->Close();
  core::Free(box);
  core::Free(made);
  EXPECT_EQ(FormCount(), 1);  // the fixture's form alone
}

TEST_F(DrawFormWindows, AFormFreedDuringADeliveryGoesWhenItEnds) {
  TWindowForm* other = core::Create<TWindowForm>();  // the newest notifier: the chain's head
  auto handler = [&](int32_t, core::TRefObject*) { core::FreeAndNilObj(other); };
  core::TAppPostBox* box = core::NewPostBox(core::Postman(), handler);
  ASSERT_TRUE(box->Post(1, nullptr));
  EXPECT_TRUE(PumpUntil([&] { return other == nullptr; }, 2000));
  Pump(50);
  EXPECT_EQ(Form->LockCount(), 0);
  // The freed form's scope of the delivery ended too: handlers freed later
  // are returned at the end of their event, not kept for the program's life.
  EXPECT_EQ(HandlerScopeDepth(), 0);
  box->Close();
  core::Free(box);
}

TEST_F(DrawFormWindows, AFormFreedByTheRepaintOfItsPaintMessageGoesWhenTheMessageEnds) {
  // A drawer that cannot present: the paint message repaints instead. The
  // repaint frees the form; the surface must not outlive its controller.
  core::TRef<render3d::TMemoryDevDrawer> memory = core::New<render3d::TMemoryDevDrawer>();
  ASSERT_TRUE(Form->TakeDrawer(memory.Get()));
  ASSERT_TRUE(WinFormDrawerHook(Form, false));
  auto* surface = dynamic_cast<TWinDrawSurface*>(Form->Surface());
  ASSERT_NE(surface, nullptr);
  Form->ResizeSurface(false);
  const platform::TWindowHandle window = Form->Controller()->GetHandle();
  Right->OnPaint = [this] {
    core::Free(Root);
    Root = nullptr;
    core::FreeAndNilObj(Form);
  };
  // An exposure's paint message, outside any event of the form.
  platform::SendWindowMessage(window, platform::WM_PAINT, 0, 0);  // ASan: no use after free
  EXPECT_EQ(Form, nullptr);
  EXPECT_FALSE(platform::IsWindowHandle(window));
}

// Sizes from none to beyond what X coordinates reach, then a storm of
// resizes: no X error, and what the screen shows of the window is what was
// painted (the window sits at (200, 150) of a 1280 x 720 screen).
TEST_F(DrawFormWindows, OddSizesAndAResizeStorm) {
  const uint64_t errors = platform::X11ErrorCount();
  const std::vector<std::pair<int32_t, int32_t>> sizes = {{0, 0},      {1, 1},      {0, 160},   {240, 0},
                                                          {1, 160},    {16384, 1},  {1, 16384}, {16400, 40},
                                                          {40000, 20}, {20, 40000}, {240, 160}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    Form->SetBounds({200, 150, 200 + w, 150 + h});
    Root->SetSize(w, h);
    Left->Color = 0xFF000000u | uint32_t(w * 7 + h);  // a colour of its own for each size
    Form->Enter();
    Left->Invalidate();
    Form->Leave();
    Pump(50);
    if (w < 16 || h < 16) continue;
    const std::vector<uint8_t> shown = ShownPixels();
    const size_t at = (size_t(12) * size_t(std::min(w, 1080)) + 12) * 3;  // inside the left probe
    ASSERT_GT(shown.size(), at + 2);
    const uint32_t c = Left->Color;
    EXPECT_EQ((std::vector<uint8_t>{shown[at], shown[at + 1], shown[at + 2]}),
              (std::vector<uint8_t>{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}));
  }
  for (int32_t i = 0; i < 300; ++i) {
    const int32_t w = 1 + (i * 37) % 700, h = 1 + (i * 53) % 500;
    Form->SetBounds({200, 150, 200 + w, 150 + h});
    if (i % 7 == 0) App->ProcessMessages();
  }
  Form->SetBounds({200, 150, 200 + 240, 150 + 160});
  Root->SetSize(240, 160);
  Right->Color = 0xFF8030A0u;
  Form->Enter();
  Right->Invalidate();
  Form->Leave();
  Pump(300);
  const std::vector<uint8_t> shown = ShownPixels(), back = BackBufferPixels();
  ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
  EXPECT_EQ(shown, back);
  EXPECT_EQ(platform::X11ErrorCount(), errors);
}

// The server keeps nothing of a covered window (no backing store): the
// exposure when the cover goes shows the back buffer again.
TEST_F(DrawFormWindows, AnUncoveredWindowShowsTheBackBufferAgain) {
  const pid_t cover = Spawn({"xmessage", "-geometry", "400x300+100+100", "-timeout", "20", "cover"});
  ASSERT_GT(cover, 0);
  PumpUntil([&] { return ShownPixels() != BackBufferPixels(); }, 5000);
  EXPECT_NE(ShownPixels(), BackBufferPixels());  // the cover is on the form
  kill(cover, SIGTERM);
  waitpid(cover, nullptr, 0);
  EXPECT_TRUE(PumpUntil([&] { return ShownPixels() == BackBufferPixels(); }, 5000));
}

// A drawer that cannot present (not a DIB one): the paint message repaints
// what an exposure asks for, but not what the repaint that sent it painted.
TEST_F(DrawFormWindows, APaintMessageOfARepaintDoesNotRepaintAgain) {
  core::TRef<render3d::TMemoryDevDrawer> memory = core::New<render3d::TMemoryDevDrawer>();
  ASSERT_TRUE(Form->TakeDrawer(memory.Get()));
  ASSERT_TRUE(WinFormDrawerHook(Form, false));
  auto* surface = dynamic_cast<TWinDrawSurface*>(Form->Surface());
  ASSERT_NE(surface, nullptr);
  Form->ResizeSurface(false);
  Right->Paints = 0;
  Form->Enter();
  Right->Invalidate();
  Form->Leave();
  EXPECT_EQ(Right->Paints, 1);
  EXPECT_EQ(surface->PaintRepaints(), 0);
  // An exposure: one repaint.
  platform::SendWindowMessage(Form->Controller()->GetHandle(), platform::WM_PAINT, 0, 0);
  EXPECT_EQ(surface->PaintRepaints(), 1);
  EXPECT_EQ(Right->Paints, 2);
}

// A drawn form given a layered image shows that image: neither its own
// repaints nor exposures copy the back buffer over it.
TEST_F(DrawFormWindows, ALayeredImageIsNotPaintedOver) {
  auto* controller = dynamic_cast<TWinFormController*>(Form->Controller());
  ASSERT_NE(controller, nullptr);
  core::TRef<raster::TDirectBitmap> image =
      raster::TDirectBitmap::TryCreate(240, 160, raster::GetPixelFormat(std::string_view("A8R8G8B8")));
  ASSERT_TRUE(image);
  for (int32_t y = 0; y < 160; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image->Lines8(y));
    for (int32_t x = 0; x < 240; ++x) row[x] = 0xFF00C000u;  // opaque green
  }
  ASSERT_TRUE(controller->SetLayeredImage(image.Get(), 256));
  Form->SetVisible(true);
  PumpUntil([&] { return MapState() == "IsViewable"; }, 5000);
  Pump(200);
  Form->Enter();
  Right->Invalidate();
  Left->Invalidate();
  Form->Leave();
  platform::SendWindowMessage(Form->Controller()->GetHandle(), platform::WM_PAINT, 0, 0);  // an exposure
  Pump(100);
  const std::vector<uint8_t> shown = ShownPixels();
  ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
  for (const size_t at : {(size_t(90) * 240 + 170) * 3, (size_t(40) * 240 + 50) * 3, size_t(0)})
    EXPECT_EQ((std::vector<uint8_t>{shown[at], shown[at + 1], shown[at + 2]}),
              (std::vector<uint8_t>{0x00, 0xC0, 0x00}));
}

// The form's window made again while the form stays visible (as a new owner
// or the unowned switch do): the new window shows the back buffer, at once
// and after the next repaint.
TEST_F(DrawFormWindows, ARecreatedWindowShowsTheBackBuffer) {
  auto* controller = dynamic_cast<TWinFormController*>(Form->Controller());
  ASSERT_NE(controller, nullptr);
  const platform::TWindowHandle before = controller->GetHandle();
  controller->RecreateHandle();
  ASSERT_NE(controller->GetHandle(), before);
  PumpUntil([&] { return MapState() == "IsViewable"; }, 5000);
  Pump(200);
  EXPECT_EQ(ShownPixels(), BackBufferPixels());
  Right->Color = 0xFF8030A0u;
  Form->Enter();
  Right->Invalidate();
  Form->Leave();
  Pump(100);
  const std::vector<uint8_t> shown = ShownPixels(), back = BackBufferPixels();
  ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
  EXPECT_EQ(shown, back);
  const size_t at = (size_t(90) * 240 + 170) * 3;
  EXPECT_EQ((std::vector<uint8_t>{shown[at], shown[at + 1], shown[at + 2]}),
            (std::vector<uint8_t>{0x80, 0x30, 0xA0}));
}

// The X connection is the GUI thread's: a present from another thread
// answers false and touches nothing; the pointer's place falls back to SDL's.
TEST_F(DrawFormWindows, APresentFromAnotherThreadIsRefused) {
  auto* drawer = dynamic_cast<TWinDevDrawer*>(Form->Surface()->Drawer());
  ASSERT_NE(drawer, nullptr);
  core::TRef<TWinRefreshParams> params = core::New<TWinRefreshParams>();
  params->WindowHandle = drawer->WindowHandle;
  params->Rect = drawer->GetBoundsRect();
  const uint64_t errors = platform::X11ErrorCount();
  bool shown = true, pointer = false;
  std::thread other([&] {
    shown = drawer->Present(params.Get());
    int32_t x = 0, y = 0;
    pointer = platform::GetCursorPos(x, y);
  });
  other.join();
  EXPECT_FALSE(shown);
  EXPECT_TRUE(pointer);
  EXPECT_TRUE(drawer->Present(params.Get()));  // the GUI thread's own
  EXPECT_EQ(platform::X11ErrorCount(), errors);
}

TEST_F(DrawFormWindows, APressOutsideTheClientDoesNotCapture) {
  Form->MouseMessage(ssLeft, -10, 20, 1, 1);
  Form->MouseMessage(ssLeft, 30, 170, 1, 1);
  EXPECT_FALSE(Form->Captured());
  EXPECT_TRUE(Left->Events.empty());
  // A press inside does, and the moves outside reach the pressed control till the release.
  PointAt(40, 40);
  PumpUntil([&] { return Left->Saw("move"); }, 2000);
  Shell("xdotool mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return Form->Captured(); }, 2000));
  Shell("xdotool mousemove 150 100");
  EXPECT_TRUE(PumpUntil([&] { return Left->Saw("move -"); }, 2000));  // (-50 + ...) left of the form
  Shell("xdotool mouseup 1");
  EXPECT_TRUE(PumpUntil([&] { return Left->Saw("up"); }, 2000));
  EXPECT_FALSE(Form->Captured());
}

TEST_F(DrawFormWindows, AReleaseOutsideAfterAnotherWindowTookTheCaptureReachesTheControl) {
  auto* controller = dynamic_cast<TWinFormController*>(Form->Controller());
  ASSERT_NE(controller, nullptr);
  PointAt(40, 40);
  // The press as the form's controller hands it over, with its capture.
  controller->CaptureMouse();
  Form->MouseMessage(ssLeft, 40, 40, 1, 1);
  ASSERT_TRUE(Form->Captured());
  ASSERT_TRUE(Form->PollRunning());
  // Another window takes the capture; the release happens there, outside the form.
  platform::TWindowParams params;
  params.Bare = true;
  params.Rect = {0, 0, 10, 10};
  const platform::TWindowHandle other = platform::CreateWindowHandle(params);
  platform::SetCapture(other);
  Shell("xdotool mousemove 600 500");
  const auto start = Clock::now();
  EXPECT_TRUE(PumpUntil([&] { return Left->Saw("up"); }, 1000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(Form->Captured());
  // Given at the pointer's place: (600 - 200 - 10, 500 - 150 - 10) in the control.
  EXPECT_TRUE(Left->Saw("up 390,340")) << testing::PrintToString(Left->Events);
  platform::ReleaseCapture();
  platform::DestroyWindowHandle(other);
}

TEST_F(DrawFormWindows, LeavingTheFormGivesMouseLeaveAndStopsThePoll) {
  PointAt(50, 50);
  ASSERT_TRUE(PumpUntil([&] { return Left->Saw("move"); }, 2000));
  EXPECT_TRUE(Form->PollRunning());
  Shell("xdotool mousemove 700 600");
  const auto start = Clock::now();
  EXPECT_TRUE(PumpUntil([&] { return Left->Saw("leave"); }, 1000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_FALSE(Form->PollRunning());
}

// A pointer resting in the form slows the poll; a mouse message speeds it up.
TEST_F(DrawFormWindows, APointerAtRestSlowsThePollAMoveSpeedsItUp) {
  PointAt(50, 50);
  ASSERT_TRUE(PumpUntil([&] { return Left->Saw("move"); }, 2000));
  ASSERT_TRUE(Form->PollRunning());
  EXPECT_EQ(Form->PollPeriod(), kPointerPollMs);
  for (int32_t round = 0; round <= kPointerRestPolls; ++round) Form->PollPointer();
  EXPECT_TRUE(Form->PollRunning());
  EXPECT_EQ(Form->PollPeriod(), kPointerRestPollMs);
  Form->MouseMessage(0, 60, 50, 0, 0);
  EXPECT_EQ(Form->PollPeriod(), kPointerPollMs);
}

// The poll's MouseLeave frees the form: the poll's timer record goes with it.
TEST_F(DrawFormWindows, AFormFreedByThePollsMouseLeave) {
  PointAt(50, 50);
  ASSERT_TRUE(PumpUntil([&] { return Left->Saw("move"); }, 2000));
  bool freed = false;
  Left->OnLeave = [&] {
    core::Free(Root);
    Root = nullptr;
    core::FreeAndNilObj(Form);
    freed = true;
  };
  Shell("xdotool mousemove 700 600");
  EXPECT_TRUE(PumpUntil([&] { return freed; }, 2000));  // ASan: no use after free
  Pump(200);
  EXPECT_EQ(Form, nullptr);
}

TEST_F(DrawFormWindows, ShiftGivesTheControlUnderThePointerAMove) {
  PointAt(150, 70);
  ASSERT_TRUE(PumpUntil([&] { return Right->Saw("move"); }, 2000));
  Form->OnKeyboard = [](TKeyboardData*) {};
  Right->Events.clear();
  uint16_t key = 16;
  Form->KeyboardMessage(ssShift, key, 1);
  EXPECT_EQ(Right->Events, std::vector<std::string>{"move 30,30"});
  Form->OnKeyboard = nullptr;
}

// Tab and Shift+Tab pressed on the real keyboard move the focus between
// the form's controls: the window system gives them their tab characters.
TEST_F(DrawFormWindows, TabAndShiftTabMoveTheFocus) {
  Left->SetTabStop(true);
  Right->SetTabStop(true);
  Root->SetActiveControl(Left);
  Form->OnKeyboard = [this](TKeyboardData* Data) { Root->DispatchKeyboard(Data); };
  Shell("xdotool windowfocus --sync " + std::to_string(XOf()));
  Pump(200);
  struct TCase {
    const char* Keys;
    TFrameControl* Focused;
  };
  const TCase cases[] = {{"Tab", Right}, {"Tab", Left}, {"shift+Tab", Right}, {"shift+Tab", Left}};
  for (const TCase& c : cases) {
    Shell(std::string("xdotool key ") + c.Keys);
    PumpUntil([&] { return Root->ActiveControl == c.Focused; }, 2000);
    EXPECT_EQ(Root->ActiveControl, c.Focused) << c.Keys;
  }
}

class DrawFormWindowsWithoutSharedMemory : public DrawFormWindows {
 protected:
  static void SetUpTestSuite() { StartServer({"-extension", "MIT-SHM"}); }
};

TEST_F(DrawFormWindowsWithoutSharedMemory, TheWindowShowsTheBackBuffer) {
  Right->Color = 0xFF8030A0u;
  Form->Enter();
  Right->Invalidate();
  Form->Leave();
  Pump(100);
  EXPECT_FALSE(platform::WindowBlitUsesSharedMemory(Form->Controller()->GetHandle()));
  const std::vector<uint8_t> shown = ShownPixels(), back = BackBufferPixels();
  ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
  EXPECT_EQ(shown, back);
}

// A 16-bit server (5, 6 and 5 bits of red, green and blue) and a 30-bit one
// (10 bits each): the window shows the back buffer at the server's precision.
class DrawFormWindowsDepth16 : public DrawFormWindows {
 protected:
  static void SetUpTestSuite() { StartServer({"-screen", "0", "1280x720x16"}); }
  void ExpectTheBackBufferShown(int32_t Tolerance) {
    Right->Color = 0xFF8030A0u;
    Form->Enter();
    Right->Invalidate();
    Form->Leave();
    Pump(100);
    const std::vector<uint8_t> shown = ShownPixels(), back = BackBufferPixels();
    ASSERT_EQ(shown.size(), size_t(240 * 160 * 3));
    ASSERT_EQ(back.size(), shown.size());
    size_t far = 0;
    for (size_t i = 0; i < shown.size(); ++i) far += std::abs(int(shown[i]) - int(back[i])) > Tolerance;
    EXPECT_EQ(far, 0u);
  }
};

// A 5-bit step is 8; SDL's colour map for the DirectColor visual it takes
// here spreads the 32 steps a little unevenly, so up to 12 apart.
TEST_F(DrawFormWindowsDepth16, TheWindowShowsTheBackBuffer) { ExpectTheBackBufferShown(12); }

class DrawFormWindowsDepth30 : public DrawFormWindowsDepth16 {
 protected:
  static void SetUpTestSuite() { StartServer({"-screen", "0", "1280x720x30"}); }
};

TEST_F(DrawFormWindowsDepth30, TheWindowShowsTheBackBuffer) { ExpectTheBackBufferShown(1); }

}  // namespace
}  // namespace gui
