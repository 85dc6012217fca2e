// The show viewer in a real window on a virtual X server (Xvfb, Mesa's
// software renderer): a show of a red and a blue slide played through the
// viewer's animator shows red at 500 ms and blue at 1600 ms in ImageMagick's
// shots of the window, also when the viewer was started under a modal form.
// The show clock is the fake sound device's, stepped by the test from inside
// the animator's ticks. One process per case (Mesa's
// EGL does not survive a second window fixture in a process). Every wait is
// bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/multi_timer.h"
#include "core/app_postman.h"
#include "core/tests/test_support.h"
#include "engine/show_viewer.h"
#include "engine/tests/engine_rig.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;
using gui::x11_desktop::Shell;

void MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }
gui::TFormServices* AllocWindowServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &MakeController);
}

class ShowViewerX11 : public ::testing::Test {
 public:
  static inline platform::testing_support::TXvfb* Server = nullptr;
  static inline gui::x11_desktop::TWindowManager* Manager = nullptr;
  static inline bool Ready = false;

  static void SetUpTestSuite() {
    Server = new platform::testing_support::TXvfb;
    if (Server->Display().empty()) return;
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // A window manager gives the window the pointer's input focus.
    Manager = new gui::x11_desktop::TWindowManager(Server->Display());
    Ready = Manager->WaitReady() && platform::StartSdlBackend();
  }
  static void TearDownTestSuite() {
    if (Ready) platform::StopSdlBackend();
    delete Manager;
    delete Server;
    Manager = nullptr;
    Server = nullptr;
    Ready = false;
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
  }

  void SetUp() override {
    ASSERT_TRUE(Ready) << "Xvfb or the SDL backend did not start";
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::GetScreen()->Refresh();
    render3d::InitDirect3DUnit();
    render3d::InstallPictureHooks();
    render3d::InstallDirect3DFormDrawerHook();
    Previous = gui::SetAllocFormFunc(&AllocWindowServices);
  }
  void TearDown() override {
    if (!App) return;
    Services.Reset();
    App->ProcessMessages();
    gui::SetAllocFormFunc(Previous);
    if (!App->Finalised()) App->Finalize();
    App->Free();
    render3d::Release3DEngine();
    render3d::FinalizeDirect3DUnit();
    core::FreeMultiTimer();
    core::FreePostman();
    gui::ReleaseSharedControlStyles();
  }

  // A form of W x H client pixels with a viewer filling it, shown.
  TFrameShowViewer* ShowForm(int32_t W, int32_t H) {
    Services = gui::CreateForm(0, false);
    Services->SetBoundsRect({40, 40, 40 + W, 40 + H});
    Services->SetClientSize(W, H);
    Services->Show();
    TFrameShowViewer* V = CreateShowViewer(Services->RootControl);
    V->SetBoundsRect({0, 0, W, H});
    return V;
  }
  std::string WindowId() const {
    auto* Drawn = static_cast<gui::TDrawFormServices*>(Services.Get());
    return std::to_string(platform::X11WindowOf(Drawn->Form->Controller()->GetHandle()));
  }
  // The colour of the window's pixel (X, Y) in ImageMagick's shot, as
  // "#RRGGBB"; empty when the shot failed.
  std::string ShotPixel(int32_t X, int32_t Y) const {
    const std::string Out = Shell("import -window " + WindowId() + " -crop 1x1+" + std::to_string(X) + "+" +
                                  std::to_string(Y) + " -depth 8 txt:-");
    // Below the header line: "0,0: (255,0,0)  #FF0000  red".
    const size_t Line = Out.find('\n');
    const size_t At = Line == std::string::npos ? Line : Out.find('#', Line);
    return At == std::string::npos ? std::string() : Out.substr(At, 7);
  }
  void PumpFor(int32_t Ms) {
    for (auto End = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < End;) {
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  gui::TWinApplication* App = nullptr;
  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Services;
  test_support::TFakeDeviceScope Device;
  core::test_support::TTempFolder Dir;
};

// Two slides of 1000 ms, each one picture of W x H in Colour.
core::TRef<ini::TIniFile> TwoColourShow(const std::string& Folder, int32_t W, int32_t H) {
  const std::string Size = std::to_string(W) + "x" + std::to_string(H);
  std::string Text = "[Main]\nopt_scr_full=0\nopt_scr_width=" + std::to_string(W) +
                     "\nopt_scr_height=" + std::to_string(H) +
                     "\nopt_pausewheninactive=0\n[Times]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\n";
  const char* Colours[] = {"red", "blue"};
  for (int32_t I = 0; I < 2; ++I) {
    const std::string Path = Folder + "/" + Colours[I] + ".png";
    Shell("convert -size " + Size + " xc:" + Colours[I] + " '" + Path + "'");
    Text += "[Slide" + std::to_string(I + 1) + "]\nobject Slide:Root\nobject A:Image\nImageName=" + Path +
            "\nend\nend\n";
  }
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text));
  return Doc;
}

struct TStep {
  double At;  // show ms
  const char* Want;  // nil: any colour (the shot is still taken)
};

// Plays V from 0 through the animator: inside its ticks the show clock goes
// forward in steps of at most 20 ms up to each step's time and stands there;
// after a few frames at that time the window's centre pixel is shot until it
// is the step's colour. The last step pauses the viewer. The colours seen,
// one per step (empty for a step not reached within 30 s).
std::vector<std::string> PlaySteps(ShowViewerX11* F, TFrameShowViewer* V, const std::vector<TStep>& Steps,
                                   core::TApplication* App, const std::function<void()>& BeforeLoop,
                                   core::TPoint At = {-1, -1},
                                   const std::function<void(size_t Step)>& Reached = nullptr) {
  const auto Tick = V->Animator()->OnTick;
  size_t Step = 0;
  std::vector<std::string> Seen(Steps.size());
  int32_t Settle = 0;
  const auto Deadline = Clock::now() + std::chrono::seconds(30);
  V->Animator()->OnTick = [&](double T, bool P) {
    Tick(T, P);
    if (Clock::now() > Deadline) {
      V->SetPaused(true);
      return;
    }
    TXylMusicPlayer* Player = V->Engine()->MusicPlayer();
    if (!Player || !Player->ClockRunning()) return;
    const double Now = V->Engine()->CurrentTime();
    if (Now < Steps[Step].At - 2) {
      test_support::FakeClock = test_support::FakeClock.load() + std::min(20.0, Steps[Step].At - Now);
      Settle = 0;
      return;
    }
    if (!V->Engine()->IsReady(false) || ++Settle < 5) return;
    Seen[Step] = At.X < 0 ? F->ShotPixel(V->Width / 2, V->Height / 2) : F->ShotPixel(At.X, At.Y);
    if (Steps[Step].Want && Seen[Step] != Steps[Step].Want) return;
    Settle = 0;
    if (Reached) Reached(Step);
    if (++Step == Steps.size()) V->SetPaused(true);
  };
  V->StartAt(0, false);
  if (BeforeLoop) BeforeLoop();
  // The run loops until the last step pauses the viewer (or the deadline).
  while (!V->Paused() && Clock::now() < Deadline) App->ProcessMessages();
  V->Animator()->OnTick = Tick;
  return Seen;
}

TEST_F(ShowViewerX11, SlidesShowAtTheirTimesInTheWindow) {
  TFrameShowViewer* V = ShowForm(640, 360);
  PumpFor(300);
  ASSERT_NE(V->GetScreen3D(), nullptr) << "the form has no 3D drawer";
  core::TRef<ini::TIniFile> Doc = TwoColourShow(Dir.Path(), 640, 360);
  V->LoadShow(nullptr, Doc.Get(), 0);
  const std::vector<std::string> Seen = PlaySteps(this, V, {{500, "#FF0000"}, {1600, "#0000FF"}}, App, nullptr);
  EXPECT_EQ(Seen[0], "#FF0000") << "at 500 ms";
  EXPECT_EQ(Seen[1], "#0000FF") << "at 1600 ms";
}

// Started while a modal form is over its form, the viewer does not play
// under the form, is not paused behind its owner's back, and plays once the
// form is closed.
TEST_F(ShowViewerX11, AViewerStartedUnderAModalFormPlaysOnceItCloses) {
  TFrameShowViewer* V = ShowForm(320, 180);
  PumpFor(300);
  ASSERT_NE(V->GetScreen3D(), nullptr) << "the form has no 3D drawer";
  core::TRef<ini::TIniFile> Doc = TwoColourShow(Dir.Path(), 320, 180);
  V->LoadShow(nullptr, Doc.Get(), 0);
  core::TRef<gui::TFormServices> Dialog = gui::CreateForm(0, false);
  Dialog->SetBoundsRect({400, 300, 600, 400});
  int32_t TicksUnderTheForm = 0, Checks = 0;
  bool PausedUnderTheForm = false;
  // The animator asks whether its owner is busy every 100 ms while it waits;
  // the third time the test closes the form.
  V->Animator()->OwnerBusy = [&] {
    const bool Busy = gui::HasModalOrMenu(Services.Get());
    if (Busy && ++Checks == 3) Dialog->EndModal(1);
    return Busy;
  };
  const std::vector<std::string> Seen = PlaySteps(this, V, {{500, "#FF0000"}}, App, [&] {
    const auto Tick = V->Animator()->OnTick;
    V->Animator()->OnTick = [&, Tick](double T, bool P) {
      if (gui::HasModalOrMenu(Services.Get())) ++TicksUnderTheForm;
      Tick(T, P);
    };
    Dialog->ShowModal(Services.Get());
    PausedUnderTheForm = V->Paused();
  });
  EXPECT_GE(Checks, 3);
  EXPECT_EQ(TicksUnderTheForm, 0);
  EXPECT_FALSE(PausedUnderTheForm);
  EXPECT_EQ(Seen[0], "#FF0000") << "at 500 ms, after the form closed";
  Dialog.Reset();
}

// A viewer reaching past the left of its form shows the part of the show
// picture that lies inside the form, in place: a picture red on its left half
// and blue on its right, with the viewer's left half outside the form, shows
// blue from the form's left edge and nothing of its red.
TEST_F(ShowViewerX11, AViewerPartlyOutsideItsFormShowsItsVisiblePartInPlace) {
  TFrameShowViewer* V = ShowForm(640, 360);
  V->SetBoundsRect({-320, 0, 320, 360});
  PumpFor(300);
  ASSERT_NE(V->GetScreen3D(), nullptr) << "the form has no 3D drawer";
  const std::string Path = Dir.Path() + "/halves.png";
  Shell("convert -size 640x360 xc:red -fill blue -draw 'rectangle 320,0 639,359' '" + Path + "'");
  const std::string Text =
      "[Main]\nopt_scr_full=0\nopt_scr_width=640\nopt_scr_height=360\nopt_pausewheninactive=0\n"
      "[Times]\nopt_slidescount=1\nopt_synchpos1=3000\n[Slide1]\nobject Slide:Root\nobject A:Image\nImageName=" +
      Path + "\nend\nend\n";
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text));
  V->LoadShow(nullptr, Doc.Get(), 0);
  EXPECT_EQ(V->Engine()->DrawController()->GetViewport(), (core::TRect{-320, 0, 320, 360}));
    const std::vector<std::string> Seen = PlaySteps(this, V, {{500, "#0000FF"}}, App, nullptr, {160, 180});
  EXPECT_EQ(Seen[0], "#0000FF") << "the visible half";
  EXPECT_EQ(ShotPixel(10, 180), "#0000FF") << "at the form's left edge";
  EXPECT_EQ(ShotPixel(310, 180), "#0000FF") << "at the viewer's right edge";
  const std::string Beyond = ShotPixel(330, 180);
  EXPECT_NE(Beyond, "#FF0000") << "the form beside the viewer";
  EXPECT_NE(Beyond, "#0000FF") << "the form beside the viewer";
}

// Resized while it plays to nothing, then far past the device's largest
// viewport, then back: it goes on playing, and the huge viewer (its show
// centred on the form) shows the show's picture on the form.
TEST_F(ShowViewerX11, AViewerResizedToNothingAndHugeWhilePlayingGoesOn) {
  TFrameShowViewer* V = ShowForm(640, 360);
  PumpFor(300);
  ASSERT_NE(V->GetScreen3D(), nullptr) << "the form has no 3D drawer";
  core::TRef<ini::TIniFile> Doc = TwoColourShow(Dir.Path(), 640, 360);
  V->LoadShow(nullptr, Doc.Get(), 0);
  // 64 times the form each way, centred on it.
  const core::TRect Huge{-63 * 320, -63 * 180, 640 + 63 * 320, 360 + 63 * 180};
  const std::vector<std::string> Seen =
      PlaySteps(this, V, {{300, "#FF0000"}, {600, nullptr}, {1400, "#0000FF"}, {1800, "#0000FF"}}, App, nullptr,
                {320, 180}, [&](size_t Step) {
                  if (Step == 0) V->SetBoundsRect({10, 10, 10, 10});
                  if (Step == 1) V->SetBoundsRect(Huge);
                  if (Step == 2) V->SetBoundsRect({0, 0, 640, 360});
                });
  EXPECT_EQ(Seen[0], "#FF0000") << "at 300 ms";
  EXPECT_NE(Seen[1], "") << "at 600 ms, resized to nothing";
  EXPECT_EQ(Seen[2], "#0000FF") << "at 1400 ms, huge";
  EXPECT_EQ(Seen[3], "#0000FF") << "at 1800 ms, back to the form's size";
}

// A show whose pictures are missing, truncated or a folder: the viewer plays
// through them (the slides get ready without their pictures) to the slide
// whose picture is there.
TEST_F(ShowViewerX11, AShowWithMissingOrBrokenPicturesPlaysOn) {
  TFrameShowViewer* V = ShowForm(320, 180);
  PumpFor(300);
  ASSERT_NE(V->GetScreen3D(), nullptr) << "the form has no 3D drawer";
  const std::string Blue = Dir.Path() + "/blue.png", Cut = Dir.Path() + "/cut.png";
  Shell("convert -size 320x180 xc:blue '" + Blue + "' && head -c 300 '" + Blue + "' > '" + Cut + "'");
  std::string Text =
      "[Main]\nopt_scr_full=0\nopt_scr_width=320\nopt_scr_height=180\nopt_pausewheninactive=0\n"
      "[Times]\nopt_slidescount=4\nopt_synchpos1=500\nopt_synchpos2=1000\nopt_synchpos3=1500\n"
      "opt_synchpos4=2500\n";
  const std::string Pictures[] = {Dir.Path() + "/no such.png", Cut, Dir.Path(), Blue};
  for (int32_t I = 0; I < 4; ++I)
    Text += "[Slide" + std::to_string(I + 1) + "]\nobject Slide:Root\nobject A:Image\nImageName=" + Pictures[I] +
            "\nend\nend\n";
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text));
  V->LoadShow(nullptr, Doc.Get(), 0);
  const std::vector<std::string> Seen =
      PlaySteps(this, V, {{250, nullptr}, {750, nullptr}, {1250, nullptr}, {2000, "#0000FF"}}, App, nullptr);
  EXPECT_NE(Seen[0], "") << "a missing picture";
  EXPECT_NE(Seen[1], "") << "a truncated picture";
  EXPECT_NE(Seen[2], "") << "a folder as picture";
  EXPECT_EQ(Seen[3], "#0000FF") << "the picture that is there";
}

// A press of the left button sent by xdotool on the viewer, over the child
// window of the form's 3D screen, reaches the viewer as a click.
TEST_F(ShowViewerX11, AClickOnTheViewerReachesIt) {
  TFrameShowViewer* V = ShowForm(320, 180);
  PumpFor(300);
  ASSERT_NE(V->GetScreen3D(), nullptr) << "the form has no 3D drawer";
  struct TCount : os::TEventHandler {
    int32_t N = 0;
    void HandleEvent(core::TRefObject*, int32_t, void*) override { ++N; }
  };
  core::TRef<TCount> Clicks = core::New<TCount>();
  V->GetEvents()->Add(gui::ceClick, Clicks.Get());
  // Where the window manager put the client area.
  const unsigned long X = std::stoul(WindowId());
  const long AX = gui::x11_desktop::WinInfo(X, "Absolute upper-left X"),
             AY = gui::x11_desktop::WinInfo(X, "Absolute upper-left Y");
  Shell("xdotool mousemove " + std::to_string(AX + 160) + " " + std::to_string(AY + 90) + " click 1");
  for (auto End = Clock::now() + std::chrono::seconds(3); Clicks->N == 0 && Clock::now() < End;) PumpFor(20);
  PumpFor(200);
  EXPECT_EQ(Clicks->N, 1);
  V->GetEvents()->Remove(gui::ceClick, Clicks.Get());
}

}  // namespace
}  // namespace engine
