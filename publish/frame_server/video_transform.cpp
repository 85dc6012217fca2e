#include "publish/frame_server/video_transform.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <utility>

#include "core/exceptions.h"
#include "effects/show_source.h"
#include "engine/show_overlay.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_geometry.h"
#include "render3d/drawer3d.h"
#include "scene/slide_producer.h"
#include "scene/slide_timing.h"

namespace publish {

// The show clock of the export: the time of the frame being rendered.
class TXylVideoTransform::TClock : public scene::ITiming {
 public:
  double GetTime() override { return Now.load(std::memory_order_relaxed); }
  std::atomic<double> Now{0};
};

// The show's overlay drawn in the show's rectangle. The player gives the
// overlay the whole show rectangle, and the overlay maps the show's design
// size onto it. The root gives its last child the target's view: without fill
// that rectangle is the picture itself, with fill only the part of the
// overhanging picture inside the frame; there the picture's own rectangle is
// given instead, so the logo lands where the player puts it.
class TXylVideoTransform::TOverlayView : public render3d::TDrawItem {
 public:
  // Overhang: the filled picture's rectangle in target pixels; none: the view as given.
  TOverlayView(core::TRef<engine::TThirdSlide> AOverlay, std::optional<core::TFloatRect> AOverhang)
      : Overlay(std::move(AOverlay)), Overhang(AOverhang) {}
  bool IsChanged() override { return Overlay->IsChanged(); }
  void EndFrame() override { Overlay->EndFrame(); }
  void Draw(render3d::T3DDrawer* Drawer) override {
    if (!Drawer) return;
    render3d::TViewState view = Drawer->CurrentView;
    if (Overhang) view.ViewRect = *Overhang;
    Drawer->DrawItemInView(Overlay.Get(), view);
  }
  const core::TRef<engine::TThirdSlide> Overlay;
  const std::optional<core::TFloatRect> Overhang;
};

namespace {

// The smallest power of two not below N (0 for 0).
double PowerOfTwoNotBelow(int32_t N) {
  if (N <= 0) return 0;
  double p = 1;
  while (p < N) p *= 2;
  return p;
}

}  // namespace

TXylVideoTransform::TXylVideoTransform(bool MotionBlur, bool OptionA, bool OptionB, bool ColorCorrection,
                                       bool InProcess)
    : MotionBlur(MotionBlur),
      OptionA(OptionA),
      OptionB(OptionB),
      ColorCorrection(ColorCorrection),
      InProcess(InProcess) {
  if (render3d::TCreateDrawProxyFunc make = render3d::CreateDrawProxyHook.load())
    Proxy_ = core::TRef<render3d::TDrawProxy>::Adopt(make(0, 0));
  if (Proxy_) Root_ = dynamic_cast<scene::TRootItem*>(Proxy_->Root);
  Clock_ = core::New<TClock>();
}

void TXylVideoTransform::Dispose() {
  ReleaseShow();
  Proxy_ = nullptr;
  TRefObject::Dispose();
}

void TXylVideoTransform::ReleaseShow() {
  if (Root_) {
    Root_->Feed = nullptr;
    Root_->Reset();
    Root_->Reset();  // the previous frame's children too: they belong to the cache going now
  }
  Feed_ = nullptr;
  // Before the source: the overlay borrows the project and the accessor.
  Overlay_ = nullptr;
  Cache_ = nullptr;
  Producer_ = nullptr;
  Source_ = nullptr;
  Project_ = nullptr;
  SecondChanged_ = false;
  LastResult_ = false;
}

bool TXylVideoTransform::Setup(scene::TFileAccessor* Accessor, ini::TIniFile* Project, bool Fill,
                               raster::TSize RenderSize, const core::TFloatRect& ViewRect) {
  ReleaseShow();
  if (!Proxy_ || !Root_ || !Accessor || !Project) return false;
  // A filled picture overhangs the frame by its negative offsets on both sides:
  // the target is the part inside the frame.
  const double w = double(ViewRect.Right) - ViewRect.Left, h = double(ViewRect.Bottom) - ViewRect.Top;
  const int32_t tw = render3d::RoundToInt32(w + 2 * std::min(0.0, double(ViewRect.Left)));
  const int32_t th = render3d::RoundToInt32(h + 2 * std::min(0.0, double(ViewRect.Top)));
  if (RenderSize.Width < 1 || RenderSize.Height < 1 || tw < 1 || th < 1) return false;
  RenderSize_ = RenderSize;
  ViewRect_ = ViewRect;
  TargetSize_ = Fill ? raster::TSize{tw, th} : RenderSize;
  Project_ = Project;
  // The exported show does not loop.
  Project->WriteString(u"Main", u"opt_repeat", u"stop");
  Source_ = core::New<effects::TXylSource>(Accessor, Project, false, true);
  Producer_ = core::New<scene::TSlideProducer>(Source_.Get(), false);
  Producer_->CurrentTiming = core::TRef<scene::ITiming>(Clock_.Get());
  // The slides fill the picture's area: the whole target, or with fill the
  // target it overhangs (the producer centres the covering slide in it).
  const raster::TSize area =
      Fill ? TargetSize_ : raster::TSize{render3d::RoundToInt32(w), render3d::RoundToInt32(h)};
  Producer_->SetViewSize(area, 100, 100, Fill);
  Cache_ = core::New<scene::TSlideCache>(Producer_.Get(), false, scene::kSlideCacheCapacity);
  Feed_ = scene::ConnectSlideCache(Cache_.Get(), Root_);
  Overlay_ = MakeOverlay(Accessor, Fill);
  Feed_->Overlay = Overlay_.Get();

  std::copy(std::begin(Source_->HiderColor), std::end(Source_->HiderColor), HiderColor);
  UnsharpAmount = Source_->UnsharpAmount;
  // The two-pass blur replaces the multi-frame one.
  MotionBlurFrames = MotionBlur ? 0 : Source_->MotionBlurFrames;
  BlurSampleCount = PowerOfTwoNotBelow(MotionBlurFrames);
  MotionBlurFade = Source_->MotionBlurFade;
  Root_->BorderColor[0] = HiderColor[0];
  Root_->BorderColor[1] = HiderColor[1];
  Root_->BorderColor[2] = HiderColor[2];
  Root_->SharpenAmount = UnsharpAmount;
  Root_->SetMotionBlur(MotionBlurFrames, MotionBlurFade);
  return true;
}

core::TRef<TXylVideoTransform::TOverlayView> TXylVideoTransform::MakeOverlay(scene::TFileAccessor* Accessor,
                                                                             bool Fill) {
  engine::TThirdSlideParams params;
  params.Document = Project_;
  params.Accessor = Accessor;
  params.DurationMs = int32_t(std::llround(std::clamp(Source_->ShowLength, 0.0, 2147483647.0)));
  params.ViewSize = TargetSize_;
  // Nothing points at an exported video: no navigation bar.
  params.NavigationOff = true;
  params.Root = Root_;
  core::TRef<engine::TThirdSlide> overlay =
      core::TRef<engine::TThirdSlide>::Adopt(engine::MakeShowOverlay(params));
  if (!overlay) return nullptr;
  return core::New<TOverlayView>(std::move(overlay), Fill ? std::optional(ViewRect_) : std::nullopt);
}

bool TXylVideoTransform::AllocTarget(bool Force) {
  if (!Proxy_ || TargetSize_.Width < 1) return false;
  const render3d::TRect rect{0, 0, TargetSize_.Width, TargetSize_.Height};
  if (!Force && !Proxy_->NeedsSetup(rect)) return true;
  render3d::TViewState view;
  view.Viewport = rect;
  // With fill the slide area is the whole target (its slide overhangs it);
  // else the picture's rectangle inside the target.
  const float left = std::max(0.0f, ViewRect_.Left), top = std::max(0.0f, ViewRect_.Top);
  view.ViewRect = {left, top, left + float(TargetSize_.Width) - 2 * left,
                   top + float(TargetSize_.Height) - 2 * top};
  view.SizeX = view.ViewRect.Right - view.ViewRect.Left;
  view.SizeY = view.ViewRect.Bottom - view.ViewRect.Top;
  if (!Proxy_->Setup(rect, view)) return false;
  if (!Proxy_->Wrapper->SetParams(TargetSize_.Width, TargetSize_.Height, MotionBlur, OptionA, OptionB,
                                  InProcess, ColorCorrection))
    return false;
  render3d::SetWrapperOffscreen(Proxy_->Wrapper, 1);
  return true;
}

bool TXylVideoTransform::Select(double T) {
  Clock_->Now = T;
  if (Overlay_) Overlay_->Overlay->SetTime(T);
  // Outside the slides the cache holds: position it first.
  bool inside = false;
  for (int32_t i = 0; i < Cache_->Count() && !inside; ++i) {
    const scene::TSlideTiming& timing = Cache_->Item(i)->SlideTiming;
    inside = timing.Start <= T && T <= scene::SlideTimingEnd(timing);
  }
  if (!inside) Cache_->Update(T);
  return Root_->SelectSlides(nullptr, 0, T, 0);
}

void TXylVideoTransform::PrepareFrames(double T) {
  render3d::T3DDrawer* drawer = Proxy_->Wrapper ? Proxy_->Wrapper->Drawer : nullptr;
  if (!drawer) return;
  for (int32_t i = 0; i < Cache_->Count(); ++i) {
    scene::TDrawContainer* c = Cache_->Item(i);
    if (!c || !c->Slide) continue;
    const scene::TSlideTiming& timing = c->SlideTiming;
    if (timing.Start <= T && T <= scene::SlideTimingEnd(timing)) c->Slide->PrepareFrame(drawer, T - timing.Start);
  }
}

bool TXylVideoTransform::DrawOnce(double T, uint8_t Pass) {
  ++DrawCount_;
  if (!AllocTarget()) return false;
  Clock_->Now = T;
  PrepareFrames(T);
  Proxy_->Wrapper->Mode = Pass;
  const bool ok = Proxy_->Render(nullptr, Pass, T, 0);
  Root_->EndFrame();
  return ok;
}

bool TXylVideoTransform::Draw(double T, uint8_t Pass) {
  if (DrawOnce(T, Pass)) return true;
  AllocTarget(true);
  return DrawOnce(T, Pass);
}

bool TXylVideoTransform::Render(double T, double T2, raster::TBitmap* Bitmap) {
  XYL_ASSERT(Bitmap != nullptr && Bitmap->PixelFormat() == raster::pfR8G8B8.Get(),
             "XylVideoTransform2: a 24-bit frame bitmap is needed");
  if (!Proxy_ || !Root_ || !Cache_) return false;
  Proxy_->Wrapper->Target = Bitmap;
  const uint8_t firstPass = MotionBlur ? 1 : 0;
  Cache_->Update(T);
  const bool changed = Select(T) && (Root_->IsChanged() || MotionBlurFrames >= 2 || !LastResult_);
  bool drawn = false, result = LastResult_;
  if (changed) {
    result = Draw(T, firstPass);
    drawn = true;
  }
  bool second = false;
  if (MotionBlur) second = Select(T2) && Root_->IsChanged();
  if (!changed && !second && !SecondChanged_) {
    Proxy_->Wrapper->Target = nullptr;
    SecondChanged_ = false;
    return true;
  }
  if (MotionBlur) {
    if (!drawn) result = Draw(T, 1);
    if (result) result = Draw(T2, 2);
  }
  Proxy_->Wrapper->Target = nullptr;
  SecondChanged_ = second;
  LastResult_ = result;
  return result;
}

}  // namespace publish
