// A pass of the show engine at 1920 x 1080 halfway through a cross-fade
// (main loop, readiness, the hit test of the stored pointer, the root's
// draw) against drawing the same root item alone (DrawItemInView), in the
// same run. Goal: <= 1.05.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/offscreen_view.h"
#include "bench/ratio_reporter.h"
#include "core/custom_win_application.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/ticks.h"
#include "effects/effects_units.h"
#include "engine/xyl_engine.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "scene/file_accessor.h"
#include "scene/root_item.h"

namespace {

// Builds one rig with an offscreen view, drives the engine until the generated show is inside its
// transition, then times two things on it: a whole Draw of the engine, and a DrawItemInView of the
// engine's root through the engine's own drawer. Both benchmarks go through the global Rig, so
// they work on the same scene. main makes the rig before the benchmarks run and deletes it after
// the ratios are printed. If the transition was not reached, a benchmark skips with an error and
// times nothing.
constexpr int kW = 1920, kH = 1080;

// Two slides of 3 s with backgrounds of their own, joined by a 1 s dissolve.
std::string ShowText() {
  std::string T =
      "[Main]\nopt_pausewheninactive=0\nobject TheEffect:AnEffect\n  time=1000\n"
      "  object dissolve:dissolve\n    key=checked\n    checked=1\n  end\nend\n"
      "[Times]\nopt_slidescount=2\nopt_synchpos1=3000\nopt_synchpos2=6000\n";
  T += "[Slide1]\nbstyle=1\nbcolor1=#804020\nobject TheEffect:AnEffect\n  ref=default\nend\nobject Slide:Root\nend\n";
  T += "[Slide2]\nbstyle=1\nbcolor1=#2040A0\nobject TheEffect:AnEffect\n  ref=default\nend\nobject Slide:Root\nend\n";
  return T;
}

struct TRig {
  TRig() {
    render3d::InitDirect3DUnit();
    // The work of a frame, not the screen's pacing of presents.
    render3d::SetScreenSleep([](uint32_t) {});
    render3d::InstallPictureHooks();
    View = new bench::TOffscreenView(render3d::Get3DEngine(), kW, kH);
    App = core::Create<core::TCustomWinApplication>();
    Engine = core::Create<engine::TXylEngine>(App, View->Screen.Get(), true, false);
    Engine->DrawController()->SetViewport({0, 0, kW, kH});
    Engine->Start();
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(ShowText()));
    auto Accessor = scene::CreateRealFileAccessor();
    Accessor->_AddRef();
    Engine->Open(Accessor.Get(), Doc.Get(), true, false, 3500);
    engine::TPointerRecord Pointer;
    Pointer.X = kW / 2;
    Pointer.Y = kH / 2;
    Engine->SetPointer(Pointer);
    const uint64_t Begin = core::GetCurrentTicks();
    // Pumps messages and draws until three slides are counted, the engine is ready and the root is
    // in transition, or until 20000 ticks have passed. Running out of time raises nothing here;
    // Ready() tells the benchmarks.
    while (core::GetCurrentTicks() - Begin < 20000 &&
           !(Engine->Slides()->Count() == 3 && Engine->IsReady(true) && Engine->Root()->InTransition)) {
      App->ProcessMessages();
      Engine->Draw();
      core::SleepMs(2);
    }
  }
  ~TRig() {
    // Reverse order of construction: the engine was given the application and the view's screen,
    // so it goes first, and the view goes before the 3D engine it was made on.
    Engine->Free();
    App->Finalize();
    App->Free();
    delete View;
    render3d::Release3DEngine();
    render3d::FinalizeDirect3DUnit();
  }
  bool Ready() const { return Engine->Root()->InTransition && Engine->FirstFrameDrawn(); }

  bench::TOffscreenView* View = nullptr;
  core::TCustomWinApplication* App = nullptr;
  engine::TXylEngine* Engine = nullptr;
};

TRig* Rig = nullptr;

void BM_EnginePass(benchmark::State& State) {
  if (!Rig->Ready()) return State.SkipWithError("the show did not reach its cross-fade");
  for (auto _ : State) Rig->Engine->Draw();
}

void BM_RootAlone(benchmark::State& State) {
  if (!Rig->Ready()) return State.SkipWithError("the show did not reach its cross-fade");
  render3d::TViewState View;
  // The same 1920 x 1080 as the rig's SetViewport; another size here would compare draws of
  // different areas.
  View.Viewport = {0, 0, kW, kH};
  View.ViewRect = {0, 0, float(kW), float(kH)};
  View.SizeX = float(kW);
  View.SizeY = float(kH);
  render3d::T3DDrawer* Drawer = Rig->Engine->DrawController()->Drawer();
  for (auto _ : State) benchmark::DoNotOptimize(Drawer->DrawItemInView(Rig->Engine->Root(), View));
}

}  // namespace

// The part after the slash matters: "root_alone" is also the string main hands to the ratio
// reporter, so rename both together.
BENCHMARK(BM_EnginePass)->Name("CrossFade_1080p/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RootAlone)->Name("CrossFade_1080p/root_alone")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  effects::EnsureEffectsUnits();
  benchmark::Initialize(&argc, argv);
  Rig = new TRig();
  bench::TRatioReporter Reporter({"root_alone"});
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintRatios();
  delete Rig;
  benchmark::Shutdown();
  return 0;
}
