// Transition frames at 1920 x 1080: a cross-fade, a push and a custom
// transition (its background slide showing both slides through its two
// buffer images) halfway through, and the drawn kinds: the clock and a broom
// halfway, the flip a quarter through (halfway it stands edge-on and draws
// next to nothing) and the page roll halfway,
// drawn by the 3D drawer through the transition filters and the effecter
// (both slides rendered into the effecter's target, composed, read back),
// against libavfilter's xfade "fade", "slideleft" and "radial" mixing the
// same two pictures (handed to it in its own planar format, so it converts
// nothing), with the same thread count (llvmpipe's threads and the filter
// graph's slice threads), in the same run. Goals: <= 1.0 for the cross-fade,
// the push and the wipes (clock and broom against "radial"), <= 1.5 for the
// custom transition, the roll and the flip (against "fade").
// BM_DissolveHeld_xyl is a cross-fade between two real slides whose pictures
// hold, as an export draws it: the process CPU of a frame (the mix of the two
// kept pictures and its read-back), with no reference beside it.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/offscreen_view.h"
#include "bench/picture_texture.h"
#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "effects/effects_units.h"
#include "effects/show_source.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "ini/ini_document.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/dx_engine.h"
#include "render3d/engine_access.h"
#include "render3d/image_drawing.h"
#include "render3d/transitions.h"
#include "scene/file_accessor.h"
#include "scene/slide_producer.h"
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
    // The picture sits in the bottom rows of its power-of-two texture.
    const float top = float(Texture->TexHeight - kH);
    D->Screen->DrawTexture(Texture, {0, 0, 0}, {0, top}, {1, 0, 0}, {0, 1, 0},
                           {0, top, float(kW), top + float(kH)});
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

// Two colours within 4 in each channel.
bool Near(uint32_t P, uint32_t Q) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((P >> s) & 0xFF) - int((Q >> s) & 0xFF)) > 4) return false;
  return true;
}

// A frame pixel that must show picture Picture's pixel there.
struct TShownPixel {
  int X, Y, Picture;
};

// A built-in transition as a project gives it: its kind, the option flags
// set, its numbers, and the frame's place in the 1000 ms transition.
struct TDrawnKind {
  TDrawnKind(int32_t AKind, std::vector<size_t> AFlags, std::vector<float> ASingles = {},
             double APosition = 500)
      : Kind(AKind), Flags(std::move(AFlags)), Singles(std::move(ASingles)), Position(APosition) {}
  int32_t Kind;
  std::vector<size_t> Flags;
  std::vector<float> Singles;
  std::vector<int32_t> Ints;
  double Position;
  std::vector<TShownPixel> Shown;  // checked on the first frame
};

void DrawnTransition(benchmark::State& State, const TDrawnKind& Variant) {
  effects::EnsureEffectsUnits();
  render3d::InitDirect3DUnit();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  {
    bench::TOffscreenView rig(engine, kW, kH);
    auto ta = core::New<bench::TPictureTexture>(rig.Screen.Get(), &Picture(0), kW, kH);
    auto tb = core::New<bench::TPictureTexture>(rig.Screen.Get(), &Picture(1), kW, kH);
    auto a = core::New<TPictureItem>(ta.Get()), b = core::New<TPictureItem>(tb.Get());
    auto effect = core::New<scene::TXylEffect>(Variant.Kind);
    effect->BoolParams.assign(16, 0);
    for (size_t f : Variant.Flags) effect->BoolParams[f] = 1;
    effect->FloatParams = Variant.Singles;
    effect->IntParams = Variant.Ints;
    effect->VariantCount = 1;
    auto transition = core::New<render3d::TTransition>();
    transition->Effect = effect.Get();
    transition->Duration = 1000;
    transition->Position = Variant.Position;
    auto frame = core::New<TTransitionFrame>();
    frame->First = a.Get();
    frame->Second = b.Get();
    frame->Transition = transition.Get();
    auto back = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
    const auto draw = [&] { return rig.Drawer->DrawItemDirect(frame.Get()) && rig.Drawer->CopyFrameToBitmap(back.Get()); };
    // Uploads, targets and the filter are made before the timing.
    if (!draw() || !transition->Filter) State.SkipWithError("no transition frame");
    for (const TShownPixel& p : Variant.Shown)
      if (!Near(back->Lines32(p.Y)[p.X], Picture(p.Picture)[size_t(p.Y) * kW + size_t(p.X)]))
        State.SkipWithError("the frame does not show the slides where it should");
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

// A 24-bit BMP of picture I, bottom-up rows.
void WriteBmp(const std::string& Path, int I) {
  const std::vector<uint32_t>& p = Picture(I);
  std::vector<uint8_t> pixels(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t v = p[size_t(kH - 1 - y) * kW + x];
      uint8_t* d = &pixels[(size_t(y) * kW + x) * 3];
      d[0] = uint8_t(v), d[1] = uint8_t(v >> 8), d[2] = uint8_t(v >> 16);
    }
  std::ofstream out(Path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("BM", 2);
  u32(54 + uint32_t(pixels.size()));
  u32(0);
  u32(54);
  u32(40);
  u32(kW);
  u32(kH);
  u16(1);
  u16(24);
  for (uint32_t v : {0u, uint32_t(pixels.size()), 2835u, 2835u, 0u, 0u}) u32(v);
  out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
}

// Two picture slides of a project joined by a custom transition whose
// background slide shows the incoming slide through buffer image 2 and the
// outgoing one, moving out to the left, through buffer image 1.
std::string CustomProject(const std::string& Folder) {
  auto image = [](int Buffer, const char* End) {
    return "  object EffectBuffer" + std::to_string(Buffer) + ":Image\n    ReplaceWithEffectBuffer=" +
           std::to_string(Buffer) + "\n    Antialiased=0\n    FitMode=PlaceInto\n" +
           "    object KeyPoint1:KeyPoint\n    end\n    object KeyPoint2:KeyPoint\n      Origin=SlideEnd\n" + End +
           "    end\n  end\n";
  };
  return "[Main]\nopt_scr_width=1920\nopt_scr_height=1080\nobject TheEffect:AnEffect\n  object {C1}:custom\n"
         "    key=checked\n    checked=1\n    sectionfield=checked\n    slide_1={V1}\n  end\nend\n"
         "[Times]\nopt_slidescount=2\nopt_synchpos1=2000\nopt_synchpos2=4000\n[Slide1]\nbstyle=2\nbfn=" +
         Folder + "/a.bmp\n[Slide2]\nbstyle=2\nbfn=" + Folder +
         "/b.bmp\nobject TheEffect:AnEffect\n  ref={C1}\n  time=1000\nend\n"
         "[effect_{V1}]\nCustomEffTime=1000\nobject Container:Root\n" +
         image(2, "") + image(1, "      Position=-200,0\n") + "end\n";
}

// Draws the transition into slide 2 of a two-slide project (Project gets
// the folder that holds a.bmp and b.bmp), halfway through, and times one
// frame and its read-back per iteration. Checked tells whether the halfway
// frame is right; Step, if given, moves the transition before each frame.
void ProjectTransition(benchmark::State& State, const char* Name, std::string (*Project)(const std::string&),
                       bool (*Checked)(raster::TDirectBitmap*), void (*Step)(render3d::TTransition*, int) = nullptr) {
  effects::EnsureEffectsUnits();
  render3d::InitDirect3DUnit();
  render3d::InstallPictureHooks();
  render3d::T3DEngine* engine = render3d::Get3DEngine();
  const std::string folder = std::filesystem::temp_directory_path().string() + "/xyl_" + Name + "_bench_" +
                             std::to_string(getpid());
  std::filesystem::create_directories(folder);
  WriteBmp(folder + "/a.bmp", 0);
  WriteBmp(folder + "/b.bmp", 1);
  {
    bench::TOffscreenView rig(engine, kW, kH);
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(core::TByteString::FromString(Project(folder)));
    core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
    auto source = core::New<effects::TXylSource>(accessor.Get(), doc.Get(), false, true);
    auto producer = core::New<scene::TSlideProducer>(source.Get(), false);
    producer->SetViewSize({kW, kH}, 100, 100, false);
    core::TRef<scene::TXylSlide> a = producer->ProduceSlide(0, 0), b = producer->ProduceSlide(1, 0);
    double time = 0;
    float smooth = 0;
    core::TRef<scene::TXylEffect> effect = source->GetSlideTransition(1, time, smooth);
    if (!a || !b || !effect) {
      State.SkipWithError("no transition in the project");
    } else {
      a->MoveToTime(1900, true);
      b->MoveToTime(0, true);
      auto transition = core::New<render3d::TTransition>();
      transition->Effect = effect.Get();
      transition->Duration = 1000;
      transition->Position = 500;
      auto frame = core::New<TTransitionFrame>();
      frame->First = a.Get();
      frame->Second = b.Get();
      frame->Transition = transition.Get();
      auto back = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
      const auto draw = [&] {
        return rig.Drawer->DrawItemDirect(frame.Get()) && rig.Drawer->CopyFrameToBitmap(back.Get());
      };
      // The first frames load the slides' pictures and keep them.
      for (int i = 0; i < 5; ++i) draw();
      if (!draw() || !transition->Filter) State.SkipWithError("no transition frame");
      if (!Checked(back.Get())) State.SkipWithError("the halfway frame is wrong");
      int step = 0;
      for (auto _ : State) {
        if (Step) Step(transition.Get(), step++);
        if (!draw()) {
          State.SkipWithError("no frame");
          break;
        }
        benchmark::DoNotOptimize(back->Lines32(kH / 2)[kW / 2]);
      }
      State.SetItemsProcessed(int64_t(State.iterations()));
      transition->Effect = nullptr;
    }
  }
  render3d::Release3DEngine();
  std::filesystem::remove_all(folder);
}

// Halfway the outgoing slide is half a width to the left over the incoming one.
bool CustomFrameChecked(raster::TDirectBitmap* Back) {
  const int y = kH / 2;
  return Near(Back->Lines32(y)[kW / 4], Picture(0)[size_t(y) * kW + kW / 4 + kW / 2]) &&
         Near(Back->Lines32(y)[kW * 3 / 4], Picture(1)[size_t(y) * kW + kW * 3 / 4]);
}

void CustomTransition(benchmark::State& State) {
  ProjectTransition(State, "custom", CustomProject, CustomFrameChecked);
}

// Two picture slides of a project joined by a 1000 ms dissolve.
std::string DissolveProject(const std::string& Folder) {
  return "[Main]\nopt_scr_width=1920\nopt_scr_height=1080\n[Times]\nopt_slidescount=2\nopt_synchpos1=2000\n"
         "opt_synchpos2=4000\n[Slide1]\nbstyle=2\nbfn=" +
         Folder + "/a.bmp\n[Slide2]\nbstyle=2\nbfn=" + Folder +
         "/b.bmp\nobject TheEffect:AnEffect\n  ref=dissolve\n  time=1000\nend\n";
}

// Halfway every pixel is the mean of the two pictures.
bool DissolveFrameChecked(raster::TDirectBitmap* Back) {
  const int y = kH / 2;
  for (int x : {kW / 4, kW / 2, kW * 3 / 4}) {
    const uint32_t p = Picture(0)[size_t(y) * kW + size_t(x)], q = Picture(1)[size_t(y) * kW + size_t(x)];
    uint32_t mean = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) mean |= uint32_t((((p >> s) & 0xFF) + ((q >> s) & 0xFF)) / 2) << s;
    if (!Near(Back->Lines32(y)[x], mean)) return false;
  }
  return true;
}

// A dissolve between two real slides whose pictures hold, frame after frame
// through the transition (the weight changes, the slides do not): what an
// export of a cross-fade draws. The slides are drawn once into their kept
// pictures before the timing; each timed frame is the mix and its read-back.
// Process CPU, so llvmpipe's threads count.
void HeldDissolve(benchmark::State& State) {
  ProjectTransition(State, "dissolve", DissolveProject, DissolveFrameChecked,
                    [](render3d::TTransition* Transition, int Step) { Transition->Position = 100 + (Step % 800); });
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

// Push: flag 0, the picture comes in from the right.
void BM_Dissolve_xyl(benchmark::State& S) { DrawnTransition(S, {scene::tkDissolve, {0}}); }
void BM_Dissolve_xfade(benchmark::State& S) { XfadeTransition(S, "fade"); }
void BM_Push_xyl(benchmark::State& S) { DrawnTransition(S, {scene::tkPush, {0}}); }
void BM_Push_xfade(benchmark::State& S) { XfadeTransition(S, "slideleft"); }
void BM_Custom_xyl(benchmark::State& S) { CustomTransition(S); }
void BM_DissolveHeld_xyl(benchmark::State& S) { HeldDissolve(S); }
// Hour hand: flag 6 is the clock; flag 3 a broom pivoting beyond an edge.
// Halfway the clock's hand stands at 6 o'clock: the right half is the incoming
// slide's, the left half the outgoing one's.
void BM_Clock_xyl(benchmark::State& S) {
  TDrawnKind clock(scene::tkHourhand, {6});
  clock.Shown = {{kW * 3 / 4, kH / 3, 1}, {kW / 4, kH / 3, 0}, {kW * 7 / 8, kH * 2 / 3, 1},
                 {kW / 8, kH * 2 / 3, 0}};
  DrawnTransition(S, clock);
}
void BM_Broom_xyl(benchmark::State& S) { DrawnTransition(S, {scene::tkHourhand, {3}, {0.25f}}); }
void BM_Radial_xfade(benchmark::State& S) { XfadeTransition(S, "radial"); }
// Flip from the right about the slide's centre, with depth; the roll from the
// bottom edge with a radius of 15 % of the width.
void BM_Flip_xyl(benchmark::State& S) { DrawnTransition(S, {scene::tkFlip, {0}, {1}, 250}); }
void BM_Roll_xyl(benchmark::State& S) { DrawnTransition(S, {scene::tkCurling, {6}, {0.15f}}); }

BENCHMARK(BM_Dissolve_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Dissolve_xfade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Push_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Push_xfade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Custom_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DissolveHeld_xyl)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Clock_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Broom_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Radial_xfade)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Flip_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Roll_xyl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  // llvmpipe's rasterizer threads, as many as the filter graph's, unless
  // LP_NUM_THREADS is given (the export runs llvmpipe's own count).
  setenv("LP_NUM_THREADS", std::to_string(kThreads).c_str(), 0);
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Real time: both sides work on threads of their own.
  reporter.PrintRatio("BM_Dissolve_xyl/real_time", "BM_Dissolve_xfade/real_time",
                      "dissolve 1080p drawn and read back vs xfade fade");
  reporter.PrintRatio("BM_Push_xyl/real_time", "BM_Push_xfade/real_time",
                      "push 1080p drawn and read back vs xfade slideleft");
  reporter.PrintRatio("BM_Custom_xyl/real_time", "BM_Dissolve_xfade/real_time",
                      "custom transition 1080p drawn and read back vs xfade fade");
  reporter.PrintRatio("BM_Clock_xyl/real_time", "BM_Radial_xfade/real_time",
                      "clock 1080p drawn and read back vs xfade radial");
  reporter.PrintRatio("BM_Broom_xyl/real_time", "BM_Radial_xfade/real_time",
                      "broom 1080p drawn and read back vs xfade radial");
  reporter.PrintRatio("BM_Flip_xyl/real_time", "BM_Dissolve_xfade/real_time",
                      "flip 1080p drawn and read back vs xfade fade");
  reporter.PrintRatio("BM_Roll_xyl/real_time", "BM_Dissolve_xfade/real_time",
                      "page roll 1080p drawn and read back vs xfade fade");
  benchmark::Shutdown();
  core::LeakReportOff = true;
  return 0;
}
