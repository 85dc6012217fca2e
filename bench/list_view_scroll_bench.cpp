// Scrolling a thumbnail grid of 1,000 slide items (pictures of ten sizes,
// soft shadows, one-line captions) from top to bottom, every step painted,
// against what each step must at least draw: the same visible pictures
// (scaled as the items scale them) and shadows through the raster drawer
// and their captions' text elements, in the same run (ratio scroll /
// drawing; goal <= 1.5).
//
// Headless: both sides draw into the same memory drawer (the control tests'
// canvas), no window is timed; the clock is injected (nothing animates);
// whatever text the items draw, the reference draws as well. Medians of 5
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/ticks.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/list_view.h"
#include "gui/lists/slide_item.h"
#include "text/text_element.h"

namespace {

constexpr int kItems = 1000, kPictures = 10;
constexpr int kWidth = 400, kHeight = 600;
constexpr int kSteps = 400;

uint32_t FixedNow() { return 1000; }

core::TRef<raster::TImage> MakePicture(int I) {
  static const int sizes[kPictures][2] = {{160, 120}, {120, 160}, {100, 100}, {200, 90}, {64, 48},
                                          {108, 60},  {90, 150},  {300, 200}, {48, 48},  {150, 84}};
  const int w = sizes[I][0], h = sizes[I][1];
  core::TRef<raster::TDirectBitmap> b = raster::TDirectBitmap::TryCreate(w, h, raster::pfR8G8B8);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->Lines8(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(x * 255 / w);
      row[3 * x + 1] = uint8_t(y * 255 / h);
      row[3 * x + 2] = uint8_t(I * 25);
    }
  }
  return raster::CreateImageFromBitmap(b.Detach(), true, u"picture");
}

// What one visible item draws, in surface pixels.
struct TVisibleItem {
  raster::TImage* Shadow;
  core::TPoint ShadowAt;
  raster::TImage* Picture;
  render3d::TDrawTransform Transform;
  bool Scaled;
  text::TTextElement* Caption;
  core::TPoint CaptionAt;
};

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kWidth, kHeight};
  std::vector<core::TRef<raster::TImage>> Pictures;
  // The reference's frames: what the list view showed at each step.
  std::vector<std::vector<TVisibleItem>> Frames;
  std::vector<core::TRef<core::TRefObject>> Held;  // the images and elements the frames name
  int64_t ReferenceDraws = 0;                       // pictures and shadows over all frames
  TRig() {
    Canvas.RecordTexts = false;
    for (int i = 0; i < kPictures; ++i) Pictures.push_back(MakePicture(i));
  }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

struct TGrid {
  gui::TFrameControl* Root = nullptr;
  lists::TFrameListView* View = nullptr;
  std::vector<lists::TFrameSlideItem*> Items;
};

TGrid MakeGrid(TRig& Rig) {
  TGrid g;
  g.Root = core::Create<gui::TFrameControl>(Rig.Device->CreateRootFrame().Detach());
  g.Root->SetSize(kWidth, kHeight);
  g.View = core::Create<lists::TFrameListView>(g.Root->CreateChildFrame());
  g.View->SetSize(kWidth, kHeight);
  g.View->SetColor(0xFFF4F0E8u);
  g.View->SetItemSize(120, 110);
  g.View->BeginUpdate();
  for (int i = 0; i < kItems; ++i) {
    auto* item = core::Create<lists::TFrameSlideItem>(g.View, g.View->AddItem(i));
    item->SetSize(120, 110);
    item->SetCaption(u"slide " + core::UTF8ToUTF16(std::to_string(i + 1)));
    item->SetSource(Rig.Pictures[size_t(i % kPictures)].Get());
    g.Items.push_back(item);
  }
  g.View->EndUpdate();
  return g;
}

void FreeGrid(TGrid& G) {
  gui::THandlerScope scope;
  G.Root->Free();
}

float StepPosition(int Step) { return float(Step) / float(kSteps - 1); }

void ScrollTo(TGrid& G, int Step) {
  controls::TFrameScrollBar* bar = G.View->VertScrollBar;
  bar->SetValues(StepPosition(Step), bar->PageSize, true);
}

// Records, step by step, what the grid's visible items draw.
void RecordFrames(TRig& Rig) {
  if (!Rig.Frames.empty()) return;
  TGrid g = MakeGrid(Rig);
  const core::TRect screen{0, 0, kWidth, kHeight};
  for (int s = 0; s < kSteps; ++s) {
    ScrollTo(g, s);
    std::vector<TVisibleItem> frame;
    for (lists::TFrameSlideItem* item : g.Items) {
      const core::TPoint o = item->ClientToDevice(0, 0);
      if (o.X >= screen.Right || o.Y >= screen.Bottom || o.X + item->Width <= 0 || o.Y + item->Height <= 0) continue;
      if (!item->Drawn) continue;
      TVisibleItem v{};
      const core::TRect image = item->GetImageRect();
      v.Shadow = item->Shadow.Picture.Get();
      v.ShadowAt = {o.X + image.Left + item->Shadow.Offset.X, o.Y + image.Top + item->Shadow.Offset.Y};
      v.Picture = item->Drawn.Get();
      const raster::TSize size = v.Picture->Params().Size;
      const float k = float(image.Right - image.Left) / float(size.Width);
      v.Scaled = size.Width != image.Right - image.Left;
      v.Transform.Kind = v.Scaled ? 1 : 0;
      v.Transform.AxisX = {v.Scaled ? k : 1, 0};
      v.Transform.AxisY = {0, v.Scaled ? k : 1};
      v.Transform.Offset = {float(o.X + image.Left), float(o.Y + image.Top)};
      Rig.Held.emplace_back(v.Shadow);
      Rig.Held.emplace_back(v.Picture);
      if (gui::TFrameCaption* c = item->CaptionControl; c && c->TextElement) {
        v.Caption = c->TextElement.Get();
        Rig.Held.emplace_back(v.Caption);
        v.CaptionAt = c->ClientToDevice(c->TextX, c->TextY);
      }
      Rig.ReferenceDraws += v.Shadow ? 2 : 1;
      frame.push_back(v);
    }
    Rig.Frames.push_back(std::move(frame));
  }
  FreeGrid(g);
}

void BM_Scroll(benchmark::State& State) {
  TRig& rig = Rig();
  core::SetTickSource32(&FixedNow);
  controls::StartScrollBarUnit();
  RecordFrames(rig);
  for (auto _ : State) {
    State.PauseTiming();
    TGrid g = MakeGrid(rig);
    gui::fixture::ExposeAndPaint(g.Root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    const int64_t draws = rig.Canvas.BitmapDraws;
    State.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      ScrollTo(g, s);
      gui::fixture::ExposeAndPaint(g.Root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    }
    State.PauseTiming();
    if (g.View->ScrollY < 0.99f) State.SkipWithError("the scroll did not reach the bottom");
    // Every step painted what the reference draws (the bar's pictures besides).
    if (rig.Canvas.BitmapDraws - draws < rig.ReferenceDraws) {
      std::fprintf(stderr, "drew %lld bitmaps, the reference %lld\n", (long long)(rig.Canvas.BitmapDraws - draws),
                   (long long)rig.ReferenceDraws);
      State.SkipWithError("the steps painted less than the reference");
    }
    FreeGrid(g);
    State.ResumeTiming();
  }
  core::SetTickSource32(nullptr);
  State.SetItemsProcessed(int64_t(State.iterations()) * kSteps);
}

void BM_Drawing(benchmark::State& State) {
  TRig& rig = Rig();
  controls::StartScrollBarUnit();
  RecordFrames(rig);
  gui::fixture::TPaintingCanvas& c = rig.Canvas;
  for (auto _ : State) {
    for (const std::vector<TVisibleItem>& frame : rig.Frames) {
      c.BeginArea({0, 0, kWidth, kHeight});
      c.Origin = {0, 0};
      c.ClipRect = {0, 0, kWidth, kHeight};
      c.FillRect({0, 0, kWidth, kHeight}, 0xFFF4F0E8u);
      for (const TVisibleItem& v : frame) {
        if (v.Shadow) c.DrawBitmap(v.Shadow, c.ClipRect, v.ShadowAt.X, v.ShadowAt.Y);
        render3d::TDrawTransform t = v.Transform;
        c.DrawBitmapEx(v.Picture, c.ClipRect, t);
        if (v.Caption) c.DrawText(v.Caption, v.CaptionAt, 0);
      }
      c.EndArea();
    }
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kSteps);
}

BENCHMARK(BM_Scroll)->Name("ListViewScroll1000/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Drawing)->Name("ListViewScroll1000/drawing")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"drawing"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(a grid of %d slide items scrolled top to bottom in %d painted steps; the reference draws the same "
              "visible pictures, shadows and captions)\n",
              kItems, kSteps);
  reporter.PrintRatio("ListViewScroll1000/xyl/repeats:5", "ListViewScroll1000/drawing/repeats:5",
                      "ListViewScroll1000 (median)");
  benchmark::Shutdown();
  return 0;
}
