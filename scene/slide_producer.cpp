/*
 * Turns play indices of the endlessly repeated show into loaded slides sized for the current view,
 * and finds which indices a show time displays. The view, scales and aspect give one slide area,
 * from which each new slide takes its natural size before loading and its scale afterwards, with
 * the pictures prepared last. ProduceContainer splits a play index into pass and slide number and
 * wraps the result with its timing; CurrentTiming must be set before it is called.
 * FindVisibleRange starts from the position of the previous call, so steady playback costs a few
 * comparisons and a jump a short search.
 */
#include "scene/slide_producer.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "project/model/object_tree.h"
#include "render3d/draw_geometry.h"

namespace scene {

namespace {

constexpr double kDefaultAspect = 1.333333333;
// Sides beyond this are not a picture anyone shows (and keep the products in range).
constexpr int32_t kMaxSide = 1 << 16;
// The slides' scale parameters.
constexpr int32_t kParamScaleX = 4, kParamScaleY = 5;
constexpr double kBlankStart = -1073741823;

int32_t ClampSide(int32_t Side) { return std::clamp(Side, 0, kMaxSide); }

// A percentage; NaN, infinities and values outside 1 .. 1000 become 100, so the divisions by a
// scale are always defined.
float SaneScale(float Scale) { return std::isfinite(Scale) && Scale >= 1 && Scale <= 1000 ? Scale : 100; }

// With the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4. The
// clamp keeps the conversion to int32 defined.
int32_t ProducerRoundEven(double X) {
  if (!std::isfinite(X)) return 0;
  return int32_t(std::clamp(std::nearbyint(X), -double(kMaxSide) * 4, double(kMaxSide) * 4));
}

int32_t ReadMainInt(ini::TIniList* Main, const char16_t* Key, int32_t Default) {
  return Main ? ini::GetInteger(Main->FindValue(Key), Default) : Default;
}

// Steps 2 to 5 of the slide area: View scaled by the percent scales, the
// aspect fitted (or filled) inside, back to pixels, odd sides made even
// where the view leaves room.
raster::TSize FitSlideArea(raster::TSize View, float ScaleX, float ScaleY, double Aspect, bool Fill) {
  // Works in units where the scales are divided out. A 1920 x 1080 view at 100 percent and aspect
  // 4:3 starts as 1440 x 1080; fitting gives k = min(1.33, 1) = 1 and keeps it.
  const float pw = float(View.Width / ScaleX * 100), ph = float(View.Height / ScaleY * 100);
  float qw = float(ph * Aspect), qh = ph;
  float k;
  if (!Fill) {
    k = qw > 0 && qh > 0 ? std::min(pw / qw, ph / qh) : 0;
  } else {
    // Filling takes the inverse of the smaller ratio, so the area covers the view: in the same
    // example m = 0.75, k = 1.33 and the result is 1920 x 1440, taller than the view.
    const float m = pw > 0 && ph > 0 ? std::min(qw / pw, qh / ph) : 0;
    k = m > 0 ? 1 / m : 0;
  }
  if (!std::isfinite(k)) k = 0;
  // A factor this close to 1 is skipped, so float rounding cannot disturb a size that already
  // fits.
  if (std::fabs(k - 1) > 1e-5f) {
    qw *= k;
    qh *= k;
  }
  raster::TSize size{ProducerRoundEven(double(qw) * ScaleX / 100), ProducerRoundEven(double(qh) * ScaleY / 100)};
  // 1365 in a view of 1366 becomes 1366; in a view of 1365 it stays odd, as the extra pixel would
  // leave the view.
  if (size.Width % 2 != 0 && size.Width < View.Width) ++size.Width;
  if (size.Height % 2 != 0 && size.Height < View.Height) ++size.Height;
  return size;
}

}  // namespace

// Clamping to 2^52 comes before rounding, so infinities and huge times convert to int64 without
// overflow. NaN counts as the earliest time.
int64_t RoundShowTime(double Time) {
  constexpr double kLimit = 4503599627370496.0;  // 2^52
  if (std::isnan(Time)) return -int64_t(kLimit);
  return int64_t(std::nearbyint(std::clamp(Time, -kLimit, kLimit)));
}

// ---- construction ------------------------------------------------------------------------

TSlideProducer::TSlideProducer(TShowSource* ASource, bool AOwnsSource, TEffectResourceCallback EffectResource,
                               TXylSlideHost* AHost)
    : Source_(core::TRef<TShowSource>(ASource)), OwnsSource_(AOwnsSource), OwnsHost_(AHost == nullptr) {
  XYL_ASSERT(ASource != nullptr, "TSlideProducer: Source not Assigned");
  ini::TIniList* main = Source_->GetMainSection();
  const core::UString buttons = main ? main->ReadValueString(u"PathToButtons", u"") : core::UString();
  if (!AHost) {
    ini::TIniFile* project = Source_->GetProject();
    // The size callback captures the pointer to the packed size and not the producer, so it can be
    // called without touching the producer's other fields.
    Host_ = core::New<TXylSlideHost>(
        Source_->GetAccessor(), false, buttons,
        [size = VisibleSize_](int32_t& Width, int32_t& Height) {
          // Width in the upper and height in the lower 32 bits of one atomic value: a reader never
          // sees the width of one view with the height of another.
          const uint64_t packed = size->load(std::memory_order_acquire);
          Width = int32_t(packed >> 32);
          Height = int32_t(packed & 0xFFFFFFFFu);
        },
        [project](const core::UString& Name) -> ini::TIniList* {
          return project ? project->FindSection(Name) : nullptr;
        },
        std::move(EffectResource));
  } else {
    Host_ = core::TRef<TXylSlideHost>(AHost);
  }
  ProjectSize_ = {ClampSide(ReadMainInt(main, u"opt_scr_width", 1920)),
                  ClampSide(ReadMainInt(main, u"opt_scr_height", 1080))};
  FullFixedSize_ = main && main->ReadValueBool(u"opt_scr_fullfixedsize", false);
  // A host passed in by the caller keeps its own design size and video settings at construction.
  if (OwnsHost_) {
    Host_->DesignWidth = ProjectSize_.Width;
    Host_->DesignHeight = ProjectSize_.Height;
    Host_->VideoHardware = true;
    Host_->VideoThreads = true;
  }
}

void TSlideProducer::Dispose() {
  CurrentTiming = nullptr;
  // The host goes before the source because its section callback holds a bare project pointer
  // borrowed from that source.
  Host_ = nullptr;
  Source_ = nullptr;
  core::TRefObject::Dispose();
}

// ---- the slide area ----------------------------------------------------------------------

void TSlideProducer::SetViewSize(raster::TSize Size, float ScaleX, float ScaleY, bool FillView) {
  ScaleX_ = SaneScale(ScaleX);
  ScaleY_ = SaneScale(ScaleY);
  Size = {ClampSide(Size.Width), ClampSide(Size.Height)};
  ini::TIniFile* project = Source_->GetProject();
  const int32_t minor = project ? project->ReadInteger(u"main", u"MinorVersion", 13) : 13;
  // Newer projects take the aspect from the project size, such as 1920 / 1080 = 1.78; older ones
  // from a stored ratio, or from the view when none is stored.
  if (minor > 12) {
    Aspect_ = ProjectSize_.Height > 0 ? double(ProjectSize_.Width) / ProjectSize_.Height : kDefaultAspect;
  } else {
    const double view = Size.Height > 0 ? double(Size.Width) / Size.Height : kDefaultAspect;
    Aspect_ = project ? project->ReadFloat(u"main", u"opt_scr_ratio", view) : view;
  }
  if (!std::isfinite(Aspect_) || Aspect_ <= 0 || Aspect_ > kMaxSide) Aspect_ = kDefaultAspect;
  FillView_ = FillView;
  // Comes last, since the slide area is computed from the scales, aspect and fill mode set above.
  ApplyViewSize(Size);
}

void TSlideProducer::ApplyViewSize(raster::TSize Size) {
  ViewSize_ = {ClampSide(Size.Width), ClampSide(Size.Height)};
  ViewCentre_ = {ViewSize_.Width * 0.5f, ViewSize_.Height * 0.5f};
  UpdateSlideSize();
}

// Leaves Aspect_ and the slide area as they are; a new project size enters them with the next
// SetViewSize or, for a fixed-size project, the next ApplyViewSize.
void TSlideProducer::SetProjectSize(raster::TSize Size) {
  ProjectSize_ = {ClampSide(Size.Width), ClampSide(Size.Height)};
  Host_->DesignWidth = ProjectSize_.Width;
  Host_->DesignHeight = ProjectSize_.Height;
}

void TSlideProducer::UpdateSlideSize() {
  // A fixed-size project keeps its own proportions and ignores the percent scales and the fill
  // mode.
  if (FullFixedSize_) {
    const core::TPoint project{ProjectSize_.Width, ProjectSize_.Height},
        view{ViewSize_.Width, ViewSize_.Height};
    const core::TPoint fit =
        AllowEnlarge ? render3d::FitSizeKeepAspect(project, view) : render3d::FitSizeNoEnlarge(project, view);
    SlideSize_ = {fit.X, fit.Y};
  } else {
    SlideSize_ = FitSlideArea(ViewSize_, ScaleX_, ScaleY_, Aspect_, FillView_);
  }
  const core::TRect r = GetVisibleSlideRect();
  // The casts to uint32_t keep the height from spilling into the width's half. The release pairs
  // with the acquire in the host's size callback.
  VisibleSize_->store(uint64_t(uint32_t(r.Right - r.Left)) << 32 | uint32_t(r.Bottom - r.Top),
                      std::memory_order_release);
}

// Answers for a view that need not be the current one and changes no state. The aspect always
// comes from the project size here, not from Aspect_.
core::TRect TSlideProducer::GetSlideRect(raster::TSize View) const {
  View = {ClampSide(View.Width), ClampSide(View.Height)};
  const double aspect = View.Height > 0 && ProjectSize_.Height > 0
                            ? double(ProjectSize_.Width) / ProjectSize_.Height
                            : kDefaultAspect;
  const raster::TSize s = FitSlideArea(View, ScaleX_, ScaleY_, aspect, FillView_);
  const int32_t left = ProducerRoundEven(View.Width * 0.5 - s.Width * 0.5);
  const int32_t top = ProducerRoundEven(View.Height * 0.5 - s.Height * 0.5);
  const core::TRect clipped{std::max(left, 0), std::max(top, 0), std::min(View.Width, left + s.Width),
                            std::min(View.Height, top + s.Height)};
  if (clipped.Right <= clipped.Left || clipped.Bottom <= clipped.Top) return {};
  // In fill mode the rectangle may reach outside the view: 1920 x 1440 in a 1920 x 1080 view gives
  // top -180 and bottom 1260. An area that misses the view entirely has already given an empty
  // one.
  return FillView_ ? core::TRect{left, top, left + s.Width, top + s.Height} : clipped;
}

core::TRect TSlideProducer::GetVisibleSlideRect() const {
  const int32_t left = ProducerRoundEven(ViewCentre_.X - SlideSize_.Width * 0.5);
  const int32_t top = ProducerRoundEven(ViewCentre_.Y - SlideSize_.Height * 0.5);
  const core::TRect r{std::max(left, 0), std::max(top, 0), std::min(ViewSize_.Width, left + SlideSize_.Width),
                      std::min(ViewSize_.Height, top + SlideSize_.Height)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
  return r;
}

// The size before the percent scale: 1440 pixels at 50 percent are 2880. Below a width of 32 it
// answers false with a fallback 32 wide in the same proportions; the slide cache then skips its
// size refresh, while SizeSlide uses the fallback.
bool TSlideProducer::GetSlideSizePercent(core::TFloatPoint& Size) const {
  Size = {SlideSize_.Width / ScaleX_ * 100, SlideSize_.Height / ScaleY_ * 100};
  if (Size.X >= 32) return true;
  if (SlideSize_.Width > 0 && SlideSize_.Height > 0)
    Size = {32, 32.0f * SlideSize_.Height / SlideSize_.Width};
  else
    Size = {32, 18};
  return false;
}

// ---- slides ------------------------------------------------------------------------------

core::TRef<TXylSlide> TSlideProducer::NewSlide(int32_t Pass, bool Dialog) {
  if (Dialog) return core::New<TXylDialog>(Host_.Get(), Pass, this);
  return core::New<TXylSlide>(Host_.Get(), Pass, this);
}

void TSlideProducer::SizeSlide(TXylSlide* Slide) {
  core::TFloatPoint natural;
  GetSlideSizePercent(natural);
  Slide->SetNaturalSize(natural);
}

namespace {

// The inverse of GetSlideSizePercent: 1440 pixels over a natural width of 2880 give 50. SizeSlide
// must have run, as the natural size is the divisor.
void SetSlideScale(TXylSlide* Slide, raster::TSize SlideSize) {
  const core::TFloatPoint n = Slide->NaturalSize;
  Slide->Props->SetValue(kParamScaleX, float(SlideSize.Width * 100.0 / n.X));
  Slide->Props->SetValue(kParamScaleY, float(SlideSize.Height * 100.0 / n.Y));
}

}  // namespace

core::TRef<TXylSlide> TSlideProducer::ProduceSlide(int32_t Index, int32_t Pass) {
  ini::TIniFile* project = Source_->GetProject();
  const int32_t count = Source_->GetSlideCount();
  if (Index < 0 || count < 1) {
    // The blank slide (and every slide of a show without any).
    core::TRef<TXylSlide> slide = NewSlide(0);
    SizeSlide(slide.Get());
    SetSlideScale(slide.Get(), SlideSize_);
    const TSlideTiming t = GetSlideTiming(-1);
    slide->Index = -1;
    slide->Begin = t.Start;
    slide->NextBegin = t.NextStart;
    slide->IncomingTime = t.EffectTime;
    slide->OutgoingTime = t.NextEffectTime;
    // The blank slide borrows the background of the show's first slide.
    if (ini::TIniSection* first = project::GetSlideSectionAt(project, 0))
      slide->ReadBackground(Source_->GetMainSection(), first);
    slide->PreparePictures();
    return slide;
  }
  Index %= count;
  ini::TIniSection* section = project::GetSlideSectionAt(project, Index);
  // The caller gets nil for a missing section; ProduceContainer still returns a container, only
  // without a slide.
  if (!section) return nullptr;
  core::TRef<TXylSlide> slide = NewSlide(Pass);
  slide->Index = Index;
  SizeSlide(slide.Get());
  TSlideTiming timing;
  Source_->GetSlideTimes(Index, timing);
  slide->LoadSlide(Source_->GetMainSection(), section, Source_->GetTimesSection(), false, Index,
                   timing.EffectTime, timing.NextEffectTime, false);
  // Set after loading, so the scale for the current view is the last one written before the
  // pictures are prepared.
  SetSlideScale(slide.Get(), SlideSize_);
  slide->Transition = core::New<TXylFilter>();
  double time = 0;
  float smooth = 0;
  // Asking for a transition changes the source's pool state, so a slide must be built on the one
  // thread allowed to do that. For a cut the filter stays but its effect is nil.
  slide->Transition->SetEffect(Source_->GetSlideTransition(Index, time, smooth));
  slide->Transition->Duration = time;
  slide->Transition->Parameter = smooth;
  slide->PreparePictures();
  return slide;
}

core::TRef<TXylSlide> TSlideProducer::CreateCustomEffectSlide(ini::TIniList* Node) {
  if (!Node) return nullptr;
  core::TRef<TXylSlide> slide = NewSlide(0);
  SizeSlide(slide.Get());
  slide->Begin = 0;
  // The length comes from the node, 2000 ms when it has none; the slide stands outside the show,
  // with index -1 and no transition times.
  slide->NextBegin = ini::GetInteger(Node->FindValue(u"CustomEffTime"), 2000);
  slide->IncomingTime = slide->OutgoingTime = 0;
  slide->CustomEffectBackground = true;
  slide->LoadSlide(Source_->GetMainSection(), Node, Source_->GetTimesSection(), false, -1, 0, 0, true);
  SetSlideScale(slide.Get(), SlideSize_);
  slide->PreparePictures();
  return slide;
}

void TXylDialog::Draw(render3d::T3DDrawer* Drawer) {
  if (!Drawer) return;
  // Read once before the loop, so each child starts from the same view whatever the one before it
  // did to the drawer.
  const render3d::TViewState view = Drawer->CurrentView;
  // By index: a child that draws may add children (see DrawChildren).
  for (size_t i = 0; i < Children.size(); ++i) Drawer->DrawItemInView(Children[i], view);
  StoreDrawnState(false);
}

core::TRef<TXylDialog> TSlideProducer::CreateDialogSlide(const core::UString& Key) {
  ini::TIniFile* project = Source_->GetProject();
  if (!project) return nullptr;
  ini::TIniSection* section = nullptr;
  if (Key != u"help") {
    ini::TIniList* main = Source_->GetMainSection();
    core::UString suffix = Key;
    // The count is the project's word; the keys it names are looked up, not made.
    const int32_t n = std::clamp(ReadMainInt(main, u"opt_customdialogscount", 0), 0, 1 << 16);
    for (int32_t i = 1; main && i <= n; ++i) {
      ini::TIniItem* item = main->FindValueIndexed(u"custom_dialog", i);
      if (item && core::SameText(item->GetValue(), Key)) {
        // A key equal to the value of custom_dialog 3 leads to section dialog_3_; a key matching
        // none is used as the suffix itself.
        suffix = core::IntToUString(i) + u"_";
        break;
      }
    }
    section = project->FindSection(u"dialog_" + suffix);
  } else {
    for (int32_t i = 1;; ++i) {
      ini::TIniSection* s = project->FindSection(u"dialog_" + core::IntToUString(i) + u"_");
      // The first missing number ends the search, so a help dialog after a gap in the numbering is
      // not found.
      if (!s) break;
      if (s->ReadValueBool(u"help", false)) {
        section = s;
        break;
      }
    }
  }
  if (!section) return nullptr;
  core::TRef<TXylSlide> made = NewSlide(0, true);
  // The cast holds because NewSlide was asked for a dialog and created a TXylDialog.
  core::TRef<TXylDialog> dialog(static_cast<TXylDialog*>(made.Get()));
  dialog->DialogPause = section->ReadValueBool(u"DialogPause", true);
  SizeSlide(dialog.Get());
  dialog->Begin = dialog->NextBegin = dialog->IncomingTime = dialog->OutgoingTime = 0;
  dialog->DialogKey = Key;
  dialog->Opacity = 0;
  dialog->LoadSlide(Source_->GetMainSection(), section, Source_->GetTimesSection(), false, -1, 0, 0, true);
  SetSlideScale(dialog.Get(), SlideSize_);
  dialog->PreparePictures();
  // Moves the finished dialog to its start, after loading, scaling and pictures are complete.
  dialog->MoveToTime(0, true);
  return dialog;
}

core::TRef<TDrawContainer> TSlideProducer::ProduceContainer(int32_t Index) {
  XYL_ASSERT(CurrentTiming, "TSlideProducer.CurrentTiming not Assigned");
  core::TRef<TDrawContainer> c = core::New<TDrawContainer>();
  c->Index = Index;
  c->Timing = CurrentTiming;
  c->SlideTiming = GetSlideTiming(Index);
  core::GetLog()->AddInt(u"....................................... ", Index);
  const int32_t n = Source_->GetSlideCount();
  int32_t pass = 0;
  if (n > 0 && Index >= n) {
    // With 5 slides and a show of 30000 ms, index 12 gives pass 2, LoopOffset 60000 and slide 2;
    // the container's own Index stays 12. Negative indices skip this and become the blank slide.
    pass = Index / n;
    c->LoopOffset = pass * Source_->GetShowLength();
    Index %= n;
  }
  c->Slide = ProduceSlide(Index, pass);
  if (c->Slide) {
    c->SlideSize = c->Slide->NaturalSize;
    c->Transition = c->Slide->Transition;
    // Read after ProduceSlide has prepared the pictures; the slide cache measures its budget with
    // this number.
    c->PictureBytes = c->Slide->PictureBytes();
  }
  return c;
}

TSlideTiming TSlideProducer::GetSlideTiming(int32_t Index) {
  TSlideTiming t;
  Source_->GetSlideTimes(Index, t);
  return t;
}

// ---- the visible range -------------------------------------------------------------------

int32_t TSlideProducer::LastPlayIndex() {
  // -2 marks a value not computed yet; the answer is then kept, and -1 means a show without
  // slides.
  if (LastIndex_ != -2) return LastIndex_;
  const int32_t n = Source_->GetSlideCount();
  const double length = Source_->GetShowLength();
  // Later passes of a show of no length end where the first one does.
  LastIndex_ = n < 1 ? -1 : std::isfinite(length) && length > 0 ? kMaxPlayIndex : n - 1;
  return LastIndex_;
}

// The searches below rely on these ends not decreasing as the index grows.
int64_t TSlideProducer::EndAt(int32_t Index) { return RoundShowTime(SlideTimingEnd(GetSlideTiming(Index))); }

void TSlideProducer::FindVisibleRange(double Time, int32_t& First, int32_t& Last) {
  const int64_t a = RoundShowTime(Time);
  const int32_t hi = LastPlayIndex();
  const TCursorTimes& k = CursorTimes_;
  // Both bounds are inclusive, so a time equal to an end stays with the slide the cursor is on:
  // with ends 5000 and 10000, time 5000 keeps either neighbour. The blank slide has no lower bound
  // and the last index no upper one.
  if (k.At == Cursor_ && (k.At == -1 || k.PrevEnd <= a) && (a <= k.End || k.At == hi)) {
    First = k.At;
    Last = k.NextStart <= a && a <= k.NextEnd ? k.At + 1 : k.At;
    return;
  }
  int32_t c = std::clamp(Cursor_, -1, std::max(hi, -1));
  if (hi >= 0) {
    const bool before = c > -1 && a < EndAt(c - 1);
    const bool after = c < hi && EndAt(c) < a;
    // The first index in (Lo, Hi] whose end reaches a; End(Lo) < a <= End(Hi).
    auto bisect = [&](int64_t Lo, int64_t Hi) {
      // Halves the range until Lo and Hi are neighbours; Lo keeps ending before a and Hi keeps
      // reaching it, so Hi is the answer.
      while (Hi - Lo > 1) {
        const int64_t mid = Lo + (Hi - Lo) / 2;
        (EndAt(int32_t(mid)) >= a ? Hi : Lo) = mid;
      }
      return int32_t(Hi);
    };
    if (after) {
      // Gallop forwards from the hint; past the last index the time stays there.
      int64_t lo = c, step = 1;
      for (;;) {
        // Steps double: from 0 to a slide 6 the probes are 1, 3 and 7, then bisect searches
        // between 3 and 7. The sum is 64-bit so that it cannot overflow before min limits it.
        const int64_t probe = std::min<int64_t>(hi, lo + step);
        if (EndAt(int32_t(probe)) >= a) {
          c = bisect(lo, probe);
          break;
        }
        if (probe == hi) {
          c = hi;
          break;
        }
        lo = probe;
        step *= 2;
      }
    } else if (before) {
      // Gallop backwards; the blank slide holds every earlier time.
      int64_t top = c - 1, step = 1;
      for (;;) {
        const int64_t probe = std::max<int64_t>(-1, top - step);
        if (EndAt(int32_t(probe)) < a) {
          c = bisect(probe, top);
          break;
        }
        if (probe == -1) {
          c = -1;
          break;
        }
        top = probe;
        step *= 2;
      }
    }
  } else {
    c = -1;
  }
  Cursor_ = c;
  First = Last = c;
  if (hi < 0) return;
  TCursorTimes& kept = CursorTimes_;
  kept.At = c;
  // Kept for the quick test at the top, which then answers without asking the source for timings.
  kept.PrevEnd = EndAt(c - 1);
  kept.End = EndAt(c);
  // No next slide past the last index: an empty range.
  kept.NextStart = 1, kept.NextEnd = 0;
  // Keeps c + 1 within the allowed play indices.
  if (c < kMaxPlayIndex) {
    const TSlideTiming next = GetSlideTiming(c + 1);
    kept.NextStart = RoundShowTime(next.Start);
    kept.NextEnd = RoundShowTime(SlideTimingEnd(next));
  }
  // While the next slide's time range already contains a, as during a transition, both slides are
  // shown.
  if (kept.NextStart <= a && a <= kept.NextEnd) Last = c + 1;
}

}  // namespace scene
