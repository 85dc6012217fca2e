// One pan-and-zoom frame of an image object at 1080p: a 5760 x 3240 picture
// at a keyframed zoom of 105 percent, placed, drawn from its mip level by the
// 3D drawer and read back, against libswscale scaling the same crop of the
// picture to 1920 x 1080 bilinearly in the same run. Goal: <= 1.0.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_pictures.h"
#include "bench/offscreen_view.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "ini/ini_document.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "scene/file_accessor.h"
#include "scene/image_object.h"
#include "scene/runtime_slide.h"

namespace {

constexpr int kPicW = 5760, kPicH = 3240, kW = 1920, kH = 1080;

// B, G, R bytes of the picture, bottom row first as a BMP stores them.
const std::vector<uint8_t>& PictureBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t(kPicW) * kPicH * 3);
    for (int y = 0; y < kPicH; ++y)
      for (int x = 0; x < kPicW; ++x)
        for (int c = 0; c < 3; ++c)
          b[(size_t(kPicH - 1 - y) * kPicW + size_t(x)) * 3 + size_t(c)] =
              bench::GradientPictureByte(x, y, c, kPicW, kPicH);
    return b;
  }();
  return bytes;
}

// The picture as a 24-bit BMP file in the temporary folder; its path.
std::string PictureFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "xyl_image_object_bench.bmp").string();
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return std::string();
    const uint32_t data = uint32_t(PictureBytes().size()), size = 54 + data;
    uint8_t h[54] = {'B', 'M'};
    const auto put = [&](int At, uint32_t V, int N) {
      for (int i = 0; i < N; ++i) h[At + i] = uint8_t(V >> (8 * i));
    };
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, kPicW, 4);
    put(22, kPicH, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, data, 4);
    std::fwrite(h, 1, sizeof h, f);
    std::fwrite(PictureBytes().data(), 1, PictureBytes().size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_PanZoomFrame_xyl(benchmark::State& State) {
  render3d::InitDirect3DUnit();
  render3d::InstallPictureHooks();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  {
    bench::TOffscreenView rig(engine, kW, kH);
    core::TRef<render3d::T3DDrawer>& drawer = rig.Drawer;

    const std::string text = "[Slide1]\r\nobject Slide:Root\r\nobject A:Image\r\nImageName=" + PictureFile() +
                             "\r\nobject KeyPoint1:KeyPoint\r\nTime=0\r\nZoom=100\r\nend\r\n"
                             "object KeyPoint2:KeyPoint\r\nTime=3000\r\nZoom=110\r\nend\r\nend\r\nend\r\n";
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(core::TByteString::FromString(text));
    auto host = core::New<scene::TXylSlideHost>(
        scene::CreateRealFileAccessor().Get(), true, u"", [](int32_t& W, int32_t& H) { W = kW, H = kH; },
        [](const core::UString&) -> ini::TIniList* { return nullptr; });
    host->TextureScale = 1;  // the editor's: textures no larger than the screen needs
    auto slide = core::New<scene::TXylSlide>(host.Get());
    slide->Props->LoadFromIni(doc->FindSection(u"Slide1")->FindObject(u"Slide"), 3000, 0, 0);
    slide->SetNaturalSize({float(kW), float(kH)});
    slide->NextBegin = 3000;
    slide->Bind(slide->Props, false);
    auto back = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
    const auto frame = [&](double Time) {
      slide->MoveToTime(Time, true);
      slide->LoadResources(drawer.Get());
      return drawer->DrawItemDirect(slide.Get()) && drawer->CopyFrameToBitmap(back.Get());
    };
    // Decoding, mip levels and the first upload happen before the timing.
    if (!frame(1500) || slide->Children.empty()) State.SkipWithError("no frame");
    auto* image = slide->Children.empty() ? nullptr : dynamic_cast<scene::TXylImage*>(slide->Children[0]);
    if (!image || !image->Picture()) State.SkipWithError("no picture");
    // The second frame: the slide measured again once the picture was open.
    if (!frame(1500)) State.SkipWithError("no frame");
    for (auto _ : State) {
      if (!frame(1500)) {
        State.SkipWithError("no frame");
        break;
      }
      benchmark::DoNotOptimize(back->Lines32(kH / 2)[kW / 2]);
    }
    if (image) State.counters["mip"] = image->MipLevel();
    State.SetItemsProcessed(int64_t(State.iterations()));
  }
  render3d::Release3DEngine();
}

// The crop that zoom 105 shows, whole pixels around the middle.
void BM_PanZoomFrame_swscale(benchmark::State& State) {
  const int cw = int(kPicW / 1.05), ch = int(kPicH / 1.05);
  const int left = (kPicW - cw) / 2, top = (kPicH - ch) / 2;
  // The picture top row first, as a frame for swscale.
  std::vector<uint8_t> source(size_t(kPicW) * kPicH * 3);
  for (int y = 0; y < kPicH; ++y)
    std::copy_n(&PictureBytes()[size_t(kPicH - 1 - y) * kPicW * 3], size_t(kPicW) * 3,
                &source[size_t(y) * kPicW * 3]);
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  SwsContext* c = sws_getContext(cw, ch, AV_PIX_FMT_BGR24, kW, kH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                 nullptr, nullptr);
  if (!c) {
    State.SkipWithError("swscale refused the scaling");
    return;
  }
  const uint8_t* src[1] = {&source[(size_t(top) * kPicW + size_t(left)) * 3]};
  const int srcStride[1] = {kPicW * 3};
  uint8_t* dst[1] = {out.data()};
  const int dstStride[1] = {kW * 4};
  for (auto _ : State) {
    sws_scale(c, src, srcStride, 0, ch, dst, dstStride);
    benchmark::DoNotOptimize(out[size_t(kH / 2) * kW * 4]);
  }
  sws_freeContext(c);
  State.SetItemsProcessed(int64_t(State.iterations()));
}

BENCHMARK(BM_PanZoomFrame_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanZoomFrame_swscale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"swscale"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time: llvmpipe shades on threads of its own, outside this one's CPU time.
  reporter.PrintRatio("BM_PanZoomFrame_xyl/real_time", "BM_PanZoomFrame_swscale/real_time",
                      "pan-and-zoom frame 1080p from its mip level vs swscale bilinear");
  benchmark::Shutdown();
  std::remove(PictureFile().c_str());
  // The process-wide registries and the shared accessor live to the end.
  core::LeakReportOff = true;
  return 0;
}
