// Transition frames at 1920 x 1080: a cross-fade and a push halfway through,
// drawn by the 3D drawer through the transition filters and the effecter
// (both slides rendered into the effecter's target, composed, read back),
// against libavfilter's xfade "fade" and "slideleft" mixing the same two
// pictures (handed to it in its own planar format, so it converts nothing),
// with the same thread count (llvmpipe's threads and the filter graph's
// slice threads), in the same run. Goal: <= 1.0.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/offscreen_view.h"
#include "bench/picture_texture.h"
#include "bench/ratio_reporter.h"
#include "core/ref_object.h"
#include "effects/effects_units.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/transitions.h"
#include "scene/slide_timing.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kThreads = 3;

const std::vector<uint32_t>& Picture(int I) {
  static const std::vector<uint32_t> a = bench::PatternPicture(kW, kH, 3), b = bench::PatternPicture(kW, kH, 5);
  return I == 0 ? a : b;
}

// A whole-view picture.
class TPictureItem : public render3d::TDrawItem {
 public:
  explicit TPictureItem(render3d::TCustomTexture* T) : Texture(T) {}
  void Draw(render3d::T3DDrawer* D) override {
    D->Screen->DrawTexture(Texture, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, float(kW), float(kH)});
  }
  render3d::TCustomTexture* Texture;
};

// The frame: the two pictures joined by the transition.
class TTransitionFrame : public render3d::TDrawItem {
 public:
  void Draw(render3d::T3DDrawer* D) override {
    D->DrawTransition(First, Second, Transition, D->CurrentView, {float(kW), float(kH)});
  }
  render3d::TDrawItem *First = nullptr, *Second = nullptr;
  render3d::TTransition* Transition = nullptr;
};

void DrawnTransition(benchmark::State& State, int32_t Kind) {
  effects::EnsureEffectsUnits();
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  {
    bench::TOffscreenView rig(engine, kW, kH);
    auto ta = core::New<bench::TPictureTexture>(rig.Screen.Get(), &Picture(0), kW, kH);
    auto tb = core::New<bench::TPictureTexture>(rig.Screen.Get(), &Picture(1), kW, kH);
    auto a = core::New<TPictureItem>(ta.Get()), b = core::New<TPictureItem>(tb.Get());
    auto effect = core::New<scene::TXylEffect>(Kind);
    effect->BoolParams = {1, 0, 0, 0};  // push: the picture comes in from the right
    effect->VariantCount = 1;
    auto transition = core::New<render3d::TTransition>();
    transition->Effect = effect.Get();
    transition->Duration = 1000;
    transition->Position = 500;
    auto frame = core::New<TTransitionFrame>();
    frame->First = a.Get();
    frame->Second = b.Get();
    frame->Transition = transition.Get();
    auto back = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
    const auto draw = [&] { return rig.Drawer->DrawItemDirect(frame.Get()) && rig.Drawer->CopyFrameToBitmap(back.Get()); };
    // Uploads, targets and the filter are made before the timing.
    if (!draw() || !transition->Filter) State.SkipWithError("no transition frame");
    for (auto _ : State) {
      if (!draw()) {
        State.SkipWithError("no frame");
        break;
      }
      benchmark::DoNotOptimize(back->Lines32(kH / 2)[kW / 2]);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
    transition->Effect = nullptr;
  }
  render3d::Release3DEngine();
}

// The picture as planar G, B, R frames.
AVFrame* PlanarFrame(const std::vector<uint32_t>& P) {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_GBRP;
  f->width = kW;
  f->height = kH;
  if (av_frame_get_buffer(f, 0) < 0) {
    av_frame_free(&f);
    return nullptr;
  }
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t p = P[size_t(y) * kW + size_t(x)];
      f->data[0][y * f->linesize[0] + x] = uint8_t(p >> 8);   // G
      f->data[1][y * f->linesize[1] + x] = uint8_t(p);        // B
      f->data[2][y * f->linesize[2] + x] = uint8_t(p >> 16);  // R
    }
  return f;
}

void XfadeTransition(benchmark::State& State, const char* Name) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  graph->nb_threads = kThreads;
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1000:frame_rate=1000/1:pixel_aspect=1/1", kW, kH,
                int(AV_PIX_FMT_GBRP));
  AVFilterContext *src0 = nullptr, *src1 = nullptr, *xfade = nullptr, *sink = nullptr;
  // The transition spans the whole run (a frame a millisecond for 60 s), so every frame is mixed.
  const std::string options = std::string("transition=") + Name + ":duration=60:offset=0";
  bool ok = avfilter_graph_create_filter(&src0, avfilter_get_by_name("buffer"), "a", args, nullptr, graph) >= 0 &&
            avfilter_graph_create_filter(&src1, avfilter_get_by_name("buffer"), "b", args, nullptr, graph) >= 0 &&
            avfilter_graph_create_filter(&xfade, avfilter_get_by_name("xfade"), "x", options.c_str(), nullptr,
                                         graph) >= 0 &&
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph) >= 0 &&
            avfilter_link(src0, 0, xfade, 0) >= 0 && avfilter_link(src1, 0, xfade, 1) >= 0 &&
            avfilter_link(xfade, 0, sink, 0) >= 0 && avfilter_graph_config(graph, nullptr) >= 0;
  AVFrame *a = PlanarFrame(Picture(0)), *b = PlanarFrame(Picture(1)), *out = av_frame_alloc();
  if (!ok || !a || !b) State.SkipWithError("no xfade graph");
  int64_t pts = 0;
  const auto mix = [&] {
    a->pts = b->pts = pts++;
    if (av_buffersrc_add_frame_flags(src0, a, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame_flags(src1, b, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      return false;
    const bool got = av_buffersink_get_frame(sink, out) >= 0;
    if (got) {
      benchmark::DoNotOptimize(out->data[0][0]);
      av_frame_unref(out);
    }
    return got;
  };
  if (ok) {
    for (int i = 0; i < 3; ++i) mix();
    for (auto _ : State)
      if (!mix()) {
        State.SkipWithError("xfade gave no frame");
        break;
      }
  }
  State.SetItemsProcessed(int64_t(State.iterations()));
  av_frame_free(&a);
  av_frame_free(&b);
  av_frame_free(&out);
  avfilter_graph_free(&graph);
}

void BM_Dissolve_xyl(benchmark::State& S) { DrawnTransition(S, scene::tkDissolve); }
void BM_Dissolve_xfade(benchmark::State& S) { XfadeTransition(S, "fade"); }
void BM_Push_xyl(benchmark::State& S) { DrawnTransition(S, scene::tkPush); }
void BM_Push_xfade(benchmark::State& S) { XfadeTransition(S, "slideleft"); }

BENCHMARK(BM_Dissolve_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dissolve_xfade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Push_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Push_xfade)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // llvmpipe's rasterizer threads, as many as the filter graph's.
  setenv("LP_NUM_THREADS", std::to_string(kThreads).c_str(), 1);
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time: both sides work on threads of their own.
  reporter.PrintRatio("BM_Dissolve_xyl/real_time", "BM_Dissolve_xfade/real_time",
                      "dissolve 1080p drawn and read back vs xfade fade");
  reporter.PrintRatio("BM_Push_xyl/real_time", "BM_Push_xfade/real_time",
                      "push 1080p drawn and read back vs xfade slideleft");
  benchmark::Shutdown();
  core::LeakReportOff = true;
  return 0;
}
