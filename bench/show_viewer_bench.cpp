// A preview frame through the show viewer in a real window (the animator's
// tick, the paint of the pending region on the drawn form, the engine's draw
// and the present) against the engine's draw alone on the same window screen
// and show, in a scene of its own presented whole, as a window showing only
// the show does it, in the same run (ratio viewer / engine; goal <= 1.1).
//
// The window is on an Xvfb of the benchmark's own (Mesa's software renderer).
// The show is two slides of 60 s joined by a 50 s dissolve; every frame of
// both benchmarks moves the show clock (a fake sound device's) on by 1 ms
// inside the dissolve, so each one draws a new picture. The software
// renderer's threads make single runs noisy: compare medians of interleaved
// repetitions (--benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/app_postman.h"
#include "core/linked_units.h"
#include "core/multi_timer.h"
#include "core/ref_object.h"
#include "engine/show_viewer.h"
#include "engine/tests/engine_rig.h"
#include "gui/core/form_services.h"
#include "gui/core/screen.h"
#include "gui/core/win_application.h"
#include "gui/core/win_forms.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kW = 1280, kH = 720;
// The dissolve runs from 10 s to 60 s of the show.
constexpr double kDissolveStart = 10500, kDissolveEnd = 59500;
// The clock's step on the way to the dissolve, in show ms: a sound device's
// 20 ms, or 500 ms in the smoke run, which then draws some 20 frames of the
// first slide instead of 500 before the same measured frames.
const double kApproachStepMs = bench::SmokeRun() ? 500 : 20;

std::string ShowText() {
  std::string T = "[Main]\nopt_scr_full=0\nopt_scr_width=" + std::to_string(kW) +
                  "\nopt_scr_height=" + std::to_string(kH) +
                  "\nopt_pausewheninactive=0\nobject TheEffect:AnEffect\n  time=50000\n"
                  "  object dissolve:dissolve\n    key=checked\n    checked=1\n  end\nend\n"
                  "[Times]\nopt_slidescount=2\nopt_synchpos1=60000\nopt_synchpos2=120000\n";
  T += "[Slide1]\nbstyle=1\nbcolor1=#804020\nobject TheEffect:AnEffect\n  ref=default\nend\nobject Slide:Root\nend\n";
  T += "[Slide2]\nbstyle=1\nbcolor1=#2040A0\nobject TheEffect:AnEffect\n  ref=default\nend\nobject Slide:Root\nend\n";
  return T;
}

void MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }
gui::TFormServices* AllocWindowServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &MakeController);
}

// The server, the application, a form of kW x kH filled by a viewer playing
// the show, stood at the dissolve's start. Made on first use; Error says why
// not when it could not be.
struct TRig {
  platform::testing_support::TXvfb Server;  // 1280 x 720
  engine::test_support::TFakeDeviceScope Device;
  gui::TWinApplication* App = nullptr;
  core::TRef<gui::TFormServices> Services;
  engine::TFrameShowViewer* Viewer = nullptr;
  std::string Error;

  TRig() {
    if (Server.Display().empty()) {
      Error = "no Xvfb";
      return;
    }
    setenv("DISPLAY", Server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (!platform::StartSdlBackend()) {
      Error = "the SDL backend did not start";
      return;
    }
    App = core::Create<gui::TWinApplication>();
    App->Initialize();
    gui::GetScreen()->Refresh();
    render3d::InitDirect3DUnit();
    // The work of a frame, not the screen's pacing of presents.
    render3d::SetScreenSleep([](uint32_t) {});
    render3d::InstallPictureHooks();
    render3d::InstallDirect3DFormDrawerHook();
    gui::SetAllocFormFunc(&AllocWindowServices);
    Services = gui::CreateForm(0, false);
    Services->SetBoundsRect({0, 0, kW, kH});
    Services->SetClientSize(kW, kH);
    Services->Show();
    Viewer = engine::CreateShowViewer(Services->RootControl);
    Viewer->SetBoundsRect({0, 0, kW, kH});
    Pump(300);
    if (!Viewer->GetScreen3D()) {
      Error = "the form has no 3D drawer";
      return;
    }
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(ShowText()));
    Viewer->LoadShow(nullptr, Doc.Get(), 0);
    // The animator's own run is not wanted: the benchmark ticks it.
    Viewer->StartAt(0, false);
    Viewer->Animator()->SetPaused(true);
    // The clock goes on in steps of kApproachStepMs once it runs, up to the
    // dissolve.
    const auto Deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < Deadline) {
      Tick();
      engine::TXylEngine* Engine = Viewer->Engine();
      engine::TXylMusicPlayer* Player = Engine->MusicPlayer();
      if (Player && Player->ClockRunning()) {
        const double Now = Engine->CurrentTime();
        if (Now >= kDissolveStart - 1 && Engine->IsReady(false)) return;
        if (Now < kDissolveStart - 1)
          engine::test_support::FakeClock =
              engine::test_support::FakeClock.load() + std::min(kApproachStepMs, kDissolveStart - Now);
      }
      App->ProcessMessages();
    }
    Error = "the show did not reach its dissolve";
  }

  void Pump(int32_t Ms) {
    for (auto End = Clock::now() + std::chrono::milliseconds(Ms); Clock::now() < End;) {
      App->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The next show ms, kept inside the dissolve.
  static void StepClock() {
    double Next = engine::test_support::FakeClock.load() + 1;
    if (Next > kDissolveEnd) Next = kDissolveEnd;
    engine::test_support::FakeClock = Next;
  }
  void Tick() { Viewer->Animator()->OnTick(engine::test_support::FakeClock.load(), false); }
};

TRig& Rig() {
  // Never destroyed: the SDL backend and Mesa are torn down with the process.
  static TRig* rig = new TRig;
  return *rig;
}

void BM_ViewerFrame_xyl(benchmark::State& State) {
  TRig& R = Rig();
  if (!R.Error.empty()) {
    State.SkipWithError(R.Error.c_str());
    return;
  }
  for (auto _ : State) {
    TRig::StepClock();
    R.Tick();
  }
}
BENCHMARK(BM_ViewerFrame_xyl)->Name("ViewerFrame_720p/xyl")->Unit(benchmark::kMillisecond);

void BM_ViewerFrame_engine(benchmark::State& State) {
  TRig& R = Rig();
  if (!R.Error.empty()) {
    State.SkipWithError(R.Error.c_str());
    return;
  }
  render3d::T3DScreen* Screen = R.Viewer->GetScreen3D();
  engine::TXylEngine* Engine = R.Viewer->Engine();
  for (auto _ : State) {
    TRig::StepClock();
    Screen->BeginScene();
    Engine->Draw();
    Screen->EndScene(true);
  }
}
BENCHMARK(BM_ViewerFrame_engine)->Name("ViewerFrame_720p/engine")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter Reporter({"engine"});
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintRatios();
  std::fflush(stdout);
  // Straight out: the window system and the GL driver are not torn down.
  std::_Exit(0);
}
