// Stage images: the images a control state draws itself with, shared by
// every control that shows the same state at the same size.
//
// A TStageGenerator belongs to one state (and its display scale) and keeps
// the live views of it in 64 chains by (width + height) mod 64. GetView
// answers the view of a size, made once and shared while someone holds it;
// the last release unlinks it. A view makes its image on the first paint or
// alpha hit test (CreateImage of the generator) and owns it.
//
// Ownership: views are reference counted; the caller of GetView owns one
// reference. A view borrows its generator; a generator that goes first cuts
// the link, so views held past their state draw what they made and never
// reach freed memory. GUI thread only; nothing is locked.
//
// Broken invariants ("No View in ImageGenerator", "Unsupported format") are
// EAssertionFailed: raised where the caller can take it (the loop reports
// it), handed to the exception presenter where nothing may raise (a view's
// disposal).
#pragma once

#include <array>
#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"

namespace render3d {
class TDrawSurface;
}

namespace gui {

class TStageGenerator;

class TStageView : public core::TRefObject {
 public:
  // Made by TStageGenerator::CreateView; Generator borrowed.
  TStageView(TStageGenerator* Generator, int32_t Width, int32_t Height);

  TStageGenerator* Generator;          // borrowed; nil once the generator is gone
  TStageView* NextInBucket = nullptr;  // the generator's chain
  int32_t Width, Height;               // the size it was made for
  // Where the image lies relative to the control's origin; (0, 0, Width,
  // Height) for boxes. An image may reach outside the control.
  core::TRect Rect;
  // Hit tests use Rect alone, not the image's alpha.
  bool RectOnly = false;

  // The image, made by the generator on first use (nil when it makes none,
  // or once the generator is gone before the first use). Borrowed.
  raster::TImage* GetImage();
  // Outside Rect: false. Inside: true with RectOnly, else true where the
  // image has a pixel of alpha 128 or more (so without image, never).
  // X, Y: control coordinates.
  bool IsHit(int32_t X, int32_t Y);
  // Draws the image with its top-left at (X + Rect.Left, Y + Rect.Top) of
  // Canvas, limited to Clip; nothing without image. Canvas: borrowed.
  void Draw(render3d::TDrawSurface* Canvas, int32_t X, int32_t Y, const core::TRect& Clip);

 protected:
  void Dispose() override;

 private:
  core::TRef<raster::TImage> Image_;
  bool ImageMade_ = false;
};

class TStageGenerator : public core::TRefObject {
 public:
  static constexpr int32_t kBucketCount = 64;

  // Scale: the display scale of the state, above 0 (anything else counts as 1).
  explicit TStageGenerator(float Scale);

  float Scale;

  // The shared view of Width x Height with a reference of the caller's own:
  // a live view of that size, else a new one from CreateView linked at the
  // head of its chain. Sizes below 1 give a view without image.
  core::TRef<TStageView> GetView(int32_t Width, int32_t Height);
  // A new view whose Rect is (0, 0, Width, Height) (not linked: GetView links).
  virtual core::TRef<TStageView> CreateView(int32_t Width, int32_t Height);
  // The image of that size, or nil.
  virtual core::TRef<raster::TImage> CreateImage(int32_t Width, int32_t Height) = 0;

  // Live views (tests and diagnostics).
  int32_t ViewCount() const;
  static int32_t BucketOf(int32_t Width, int32_t Height);

 protected:
  void Dispose() override;

 private:
  friend class TStageView;
  // Takes View out of the chains; false when it was not in the chain of its
  // size.
  bool Unlink(TStageView* View);
  std::array<TStageView*, kBucketCount> Buckets_{};  // borrowed heads
};

// Replaces View with Generator's view of Width x Height when it differs (no
// generator: View is released). True when View changed.
bool UpdateStageView(TStageGenerator* Generator, core::TRef<TStageView>& View, int32_t Width, int32_t Height);

// Blends Color (straight alpha) over Rect of a 24-bit ("R8G8B8") or 32-bit
// ("A8R8G8B8", "A8r8g8b8") bitmap; Rect is cut to the bitmap. Alpha 0 does
// nothing, alpha 255 fills opaque (FillBitmapRect). Otherwise, with p the
// colour premultiplied (channel * a div 255): each channel c becomes
// c * (255 - a) div 256 + p; a 32-bit pixel of alpha 0 becomes p with alpha
// a, any other gets alpha * (255 - a) div 256 + a. Another format raises
// "Unsupported format"; a nil bitmap does nothing.
void FillRectBlend(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, raster::TColor32 Color);
// Four FillRectBlend strips along the inside of Rect: top and bottom of full
// width and BandY high, left and right BandX wide between them.
void DrawFrameBand(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t BandX, int32_t BandY,
                   raster::TColor32 Color);

}  // namespace gui
