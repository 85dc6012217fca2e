// The slide producer: turns a show source into drawable slides. It builds
// the runtime slide of a play position, the blank slide before the first
// one, the background slide of a custom transition and the dialog slides,
// wraps each in a draw container with its timing, finds which play
// positions a show time shows, and keeps the pixel geometry of the slide
// area inside the output view.
//
// Play index: counts slides without wrapping. Index i >= 0 is slide
// (i mod slide count) of loop pass (i div slide count), every pass shifted
// by pass x show length; -1 is the blank slide before the first one; below
// -1 stands for long before the show. A show without slides shows the
// blank slide at every time.
//
// Units: times in ms of show time; view and slide sizes in pixels; scales
// in percent (100: the slide area may use the whole view side).
// Threads: no lock. One thread at a time uses a producer and the slides it
// makes until they are handed over (the engine's loader thread); the
// containers are reference counted, so the drawing side may hold them
// longer. The own host's buffer size (the visible slide area) may be asked
// from any thread, also after the producer is gone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "scene/draw_container.h"
#include "scene/runtime_slide.h"
#include "scene/show_source.h"
#include "scene/slide_timing.h"

namespace scene {

// A dialog shown over the show ("dialog_" sections of the project).
class TXylDialog : public TXylSlide {
 public:
  using TXylSlide::TXylSlide;
  float GetSlideOpacity() override { return Opacity; }
  // Only its objects, each in the drawer's current view: a dialog opens over
  // the show, which stays visible around them (no background of its own).
  void Draw(render3d::T3DDrawer* Drawer) override;

  // Whether the show pauses while the dialog is up ("DialogPause").
  bool DialogPause = true;
  core::UString DialogKey;
  // Percent; the owner fades the dialog in.
  float Opacity = 0;
};

// The highest play index the producer reaches (a far time of a long
// repeating show lands here instead of overflowing).
constexpr int32_t kMaxPlayIndex = 0x7FFFFFFF - 2;

class TSlideProducer : public core::TRefObject {
 public:
  using TEffectResourceCallback = TXylSlideHost::TEffectResourceCallback;

  // Asserted: Source assigned. Takes a reference to Source (with OwnsSource
  // the producer also answers for freeing it: the reference is the only
  // one it keeps either way). Without a Host the producer makes its own
  // over the source's accessor; else it shares Host.
  TSlideProducer(TShowSource* Source, bool OwnsSource, TEffectResourceCallback EffectResource = {},
                 TXylSlideHost* Host = nullptr);

  // ---- the slide area ----
  // Scales in percent (outside 1 .. 1000, or not a number: 100); negative
  // sizes count as 0.
  void SetViewSize(raster::TSize Size, float ScaleX, float ScaleY, bool FillView);
  void ApplyViewSize(raster::TSize Size);
  // The design size (also the host's, for custom-transition backgrounds).
  void SetProjectSize(raster::TSize Size);
  bool IsFillView() const { return FillView_; }
  // The slide area inside a view of Size (left, top, right, bottom); the
  // empty rectangle when nothing of it shows.
  core::TRect GetSlideRect(raster::TSize Size) const;
  // The slide area centred in the view, clipped to it.
  core::TRect GetVisibleSlideRect() const;
  // The slide area in percent of the scales (the slides' natural size).
  // False when it is narrower than 32: Size is then (32, 32 x h / w), or
  // (32, 18) for an empty area.
  bool GetSlideSizePercent(core::TFloatPoint& Size) const;

  // ---- slides ----
  // The slide of play index Index (its section missing: nil). Index < 0 and
  // every index of a show without slides give the blank slide.
  core::TRef<TXylSlide> ProduceSlide(int32_t Index, int32_t Pass);
  // A custom transition's background slide of Node; nil for a nil node.
  core::TRef<TXylSlide> CreateCustomEffectSlide(ini::TIniList* Node);
  // The dialog of Key ("help": the first numbered dialog marked "help"),
  // nil when the project has none.
  core::TRef<TXylDialog> CreateDialogSlide(const core::UString& Key);
  // Asserted: CurrentTiming assigned. Never nil (a missing slide leaves its
  // Slide and Transition nil).
  core::TRef<TDrawContainer> ProduceContainer(int32_t Index);
  // The timing of play index Index, shifted by its pass.
  TSlideTiming GetSlideTiming(int32_t Index);
  // The play indexes shown at Time: First the one showing (the first that
  // holds the time), Last the next one when its transition has begun.
  // Times are taken to whole ms. Quick for times asked in playback order
  // (the timings around the last answer are kept: the source's timing is
  // taken as fixed once it is made); a seek costs a logarithmic number of
  // timing reads.
  void FindVisibleRange(double Time, int32_t& First, int32_t& Last);

  // The last play index a time can show: -1 for a show without slides,
  // the last slide for a show of no length (its later passes end where the
  // first one does), else kMaxPlayIndex.
  int32_t LastPlayIndex();

  TShowSource* Source() const { return Source_.Get(); }
  TXylSlideHost* Host() const { return Host_.Get(); }
  bool OwnsSource() const { return OwnsSource_; }
  bool OwnsHost() const { return OwnsHost_; }
  raster::TSize ViewSize() const { return ViewSize_; }
  raster::TSize SlideSize() const { return SlideSize_; }
  raster::TSize ProjectSize() const { return ProjectSize_; }
  double Aspect() const { return Aspect_; }
  bool FullFixedSize() const { return FullFixedSize_; }
  int32_t Cursor() const { return Cursor_; }

  // Only matters with the fixed project size: the slide may grow beyond it.
  bool AllowEnlarge = false;
  // The show clock every container gets; set before producing containers.
  core::TRef<ITiming> CurrentTiming;

 protected:
  void Dispose() override;

 private:
  void UpdateSlideSize();
  // Natural size and the scale parameters of a new slide.
  void SizeSlide(TXylSlide* Slide);
  core::TRef<TXylSlide> NewSlide(int32_t Pass, bool Dialog = false);
  // SlideTimingEnd of Index, taken to whole ms.
  int64_t EndAt(int32_t Index);

  core::TRef<TShowSource> Source_;
  bool OwnsSource_;
  bool OwnsHost_;
  raster::TSize ViewSize_{0, 0};
  float ScaleX_ = 100, ScaleY_ = 100;
  double Aspect_ = 1.333333333;
  bool FillView_ = false;
  core::TFloatPoint ViewCentre_{0, 0};
  raster::TSize SlideSize_{0, 0};
  raster::TSize ProjectSize_{1920, 1080};
  bool FullFixedSize_ = false;
  int32_t Cursor_ = -1;
  // The ends around the cursor, whole ms (a playing show asks the same
  // slide for many frames): valid for CachedAt_.
  struct TCursorTimes {
    int32_t At = -2147483647 - 1;
    int64_t PrevEnd = 0, End = 0, NextStart = 0, NextEnd = 0;
  } CursorTimes_;
  // LastPlayIndex, read once (the source's timing is fixed once it is made).
  int32_t LastIndex_ = -2;
  // The visible slide area's width << 32 | height, pixels, as the last
  // UpdateSlideSize left it. The own host's size callback shares it: slides
  // ask it on the drawing thread, and may outlive the producer.
  std::shared_ptr<std::atomic<uint64_t>> VisibleSize_ = std::make_shared<std::atomic<uint64_t>>(0);
  core::TRef<TXylSlideHost> Host_;
};

// Rounds a time to whole ms (halves to even); NaN counts as long before
// the show, and times beyond +-2^52 ms are cut to it.
int64_t RoundShowTime(double Time);

}  // namespace scene
