// 100 frames of a 1080p H.264 clip through the video object: the frame
// extractor decoding into the frame buffers, the upload, the draw through the
// 3D drawer (EGL surfaceless) and the read-back of every frame, against
// ffmpeg decoding the same frames and converting them to B, G, R, A with
// libavcodec and libswscale (decoder threads alike, output discarded) in the
// same run. Colour management as the program starts (on, sRGB output).
// Goal: <= 1.3.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/offscreen_view.h"
#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/sys_lock.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "ini/ini_document.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "scene/file_accessor.h"
#include "scene/runtime_slide.h"
#include "scene/video_object.h"

namespace {

constexpr int kW = 1920, kH = 1080;
// The smoke run of CI (XYL_BENCH_SMOKE set by ./bench.sh --smoke) draws a
// second of the clip: it shows that both sides still run and check out; its
// numbers mean nothing.
const int kFrames = bench::SmokeRun() ? 25 : 100;

// The clip, made once with ffmpeg in the temporary folder and removed at exit.
struct TClip {
  std::string Path;
  bool Made = false;
  TClip() {
    Path =
        (std::filesystem::temp_directory_path() / ("xyl_video_object_" + std::to_string(getpid()) + ".mp4"))
            .string();
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i 'testsrc2=size=1920x1080:rate=25,noise=alls=8:allf=t' "
        "-frames:v " +
        std::to_string(kFrames) + " -c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p '" + Path + "'";
    Made = std::system(command.c_str()) == 0;
  }
  ~TClip() { std::filesystem::remove(Path); }
};

const TClip& Clip() {
  static TClip clip;
  return clip;
}

int DecoderThreads() {
  int n = int(core::GetProcessorCount());
  if (n == 8) n = 6;
  return std::min(n, 8);
}

void BM_VideoObject(benchmark::State& State) {
  if (!Clip().Made) return State.SkipWithError("ffmpeg could not make the clip");
  render3d::InitDirect3DUnit();
  render3d::InstallPictureHooks();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  {
    bench::TOffscreenView rig(engine, kW, kH);
    core::TRef<render3d::T3DDrawer>& drawer = rig.Drawer;
    auto back = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
    for (auto _ : State) {
      // A new slide each pass: the clip is opened and decoded from its start.
      const std::string text = "[Slide1]\r\nobject Slide:Root\r\nobject V:Video\r\nFileName=" + Clip().Path +
                               "\r\nDuration=4000\r\nFitMode=None\r\nend\r\nend\r\n";
      auto doc = core::New<ini::TIniFile>();
      doc->LoadFromBytes(core::TByteString::FromString(text));
      auto host = core::New<scene::TXylSlideHost>(
          scene::CreateRealFileAccessor().Get(), true, u"", [](int32_t& W, int32_t& H) { W = kW, H = kH; },
          [](const core::UString&) -> ini::TIniList* { return nullptr; });
      // The video options of a show's host (the slide producer's).
      host->VideoHardware = host->VideoThreads = true;
      auto slide = core::New<scene::TXylSlide>(host.Get());
      slide->Props->LoadFromIni(doc->FindSection(u"Slide1")->FindObject(u"Slide"), 4000, 0, 0);
      slide->SetNaturalSize({float(kW), float(kH)});
      slide->NextBegin = 4000;
      slide->Bind(slide->Props, false);
      for (int i = 0; i < kFrames; ++i) {
        const double t = i * 40.0 + 20;
        slide->MoveToTime(t, true);
        slide->PrepareFrame(drawer.Get(), t);
        const bool ok = drawer->DrawItemDirect(slide.Get()) && drawer->CopyFrameToBitmap(back.Get());
        slide->EndFrame();
        if (!ok) return State.SkipWithError("no frame");
      }
      auto* video = dynamic_cast<scene::TXylVideo*>(slide->Children.empty() ? nullptr : slide->Children[0]);
      if (!video || video->LastDrawnIndex != kFrames - 1) return State.SkipWithError("frames missing");
      benchmark::DoNotOptimize(back->Lines32(kH / 2)[kW / 2]);
    }
    State.SetItemsProcessed(State.iterations() * kFrames);
  }
  render3d::Release3DEngine();
}

void BM_Ffmpeg(benchmark::State& State) {
  if (!Clip().Made) return State.SkipWithError("ffmpeg could not make the clip");
  const std::string command = "ffmpeg -nostdin -v error -threads " + std::to_string(DecoderThreads()) +
                              " -i '" + Clip().Path + "' -sws_flags bilinear -pix_fmt bgra -f null -";
  for (auto _ : State)
    if (std::system(command.c_str()) != 0) return State.SkipWithError("ffmpeg failed");
  State.SetItemsProcessed(State.iterations() * kFrames);
}

BENCHMARK(BM_VideoObject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"ffmpeg"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_VideoObject/real_time", "BM_Ffmpeg/real_time",
                      std::to_string(kFrames) + " frames 1080p H.264 through the video object vs ffmpeg to bgra");
  benchmark::Shutdown();
  // The process-wide registries and the shared accessor live to the end.
  core::LeakReportOff = true;
  return 0;
}
