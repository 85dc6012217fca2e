/*
 * Splits and reorders text by bidirectional class and level, and paints rectangles, outlines,
 * gradients and a checker picture straight into bitmap rows. The painting helpers share one
 * scheme: WritableDepth rejects bitmaps they cannot write, Intersect cuts the area down to the
 * bitmap, and FillSpan then writes a row without further checks. CheckerBitmap builds its picture
 * on first use and finds it again through a tag on the control.
 */
#include "gui/core/control_utils.h"

#include <algorithm>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"
#include "text/bidi.h"

namespace gui {

namespace {

// Bytes per pixel of a bitmap these helpers write (3 or 4), else 0.
int32_t WritableDepth(raster::TDirectBitmap* Bitmap) {
  // Answering 0 for a nil bitmap or one without a pixel format lets callers test depth alone
  // before they touch the bitmap.
  if (!Bitmap || !Bitmap->PixelFormat()) return 0;
  const int32_t bytes = Bitmap->PixelFormat()->BytesPerPixel();
  return bytes == 3 || bytes == 4 ? bytes : 0;
}

core::TRect BitmapRect(raster::TDirectBitmap* Bitmap) { return {0, 0, Bitmap->Width(), Bitmap->Height()}; }

core::TRect Intersect(const core::TRect& A, const core::TRect& B) {
  core::TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  // Rectangles that do not overlap give 0, 0, 0, 0 rather than inverted edges, so row loops over
  // the result do not run.
  if (r.Left >= r.Right || r.Top >= r.Bottom) return {};
  return r;
}

// Y, X0 and X1 must already lie inside the bitmap, with X0 not above X1; nothing is checked here.
// Depth must be the bitmap's own, since it picks the row type.
void FillSpan(raster::TDirectBitmap* Bitmap, int32_t Depth, int32_t Y, int32_t X0, int32_t X1, uint32_t Color) {
  if (Depth == 4) {
    std::fill(Bitmap->Lines32(Y) + X0, Bitmap->Lines32(Y) + X1, Color);
    return;
  }
  const raster::TFColor c = raster::ColorToFColor(Color);
  std::fill(Bitmap->Lines24(Y) + X0, Bitmap->Lines24(Y) + X1, c);
}

// The checker picture of a control, kept among its tags.
class TCheckerTag : public core::TRefObject {
 public:
  core::TRef<raster::TImage> Image;
};

}  // namespace

int32_t SplitTextRuns(std::u16string_view Text, int32_t Start, int32_t Count, const TTextRunCallback& Callback) {
  const int64_t length = int64_t(Text.size());
  const int64_t first = std::clamp<int64_t>(Start, 0, length);
  // The sum is formed in 64 bits, so a huge Count cannot overflow. With 5 units of text, Start 3
  // and Count 10, the walk covers units 3 and 4 and the answer is 2. A negative Count walks
  // nothing.
  const int64_t end = std::clamp<int64_t>(first + std::max<int64_t>(Count, 0), first, length);
  int64_t runStart = first;
  int32_t runClass = -1;
  for (int64_t i = first; i < end; ++i) {
    const int32_t c = text::BiDiClassOf(Text[size_t(i)]);
    // A mark at the very start has no run to join, so it opens one with its own class; the next
    // character of another class ends that run.
    if (c == text::bcNSM && runClass >= 0) continue;
    if (c != runClass) {
      if (runClass >= 0 && Callback) Callback(int32_t(runStart), int32_t(i - runStart), runClass);
      runStart = i;
      runClass = c;
    }
  }
  // The loop reports a run when the next one begins, so the last run is still open here. An empty
  // range leaves runClass at -1 and makes no call.
  if (runClass >= 0 && Callback) Callback(int32_t(runStart), int32_t(end - runStart), runClass);
  return int32_t(end - first);
}

// Levels 0, 1, 1, 0 at positions 4 to 7 give the order 4, 6, 5, 7. Order is emptied first, so a
// refused range leaves no earlier result behind.
void ReorderByLevels(std::span<const uint8_t> Levels, int32_t Start, int32_t Count, std::vector<int32_t>& Order) {
  Order.clear();
  if (Start < 0 || Count <= 0 || int64_t(Start) + Count > int64_t(Levels.size())) return;
  // The visual position of every character (rule L2), turned into the
  // character of every visual position.
  std::vector<uint32_t> positions;
  text::VisualPositions(Levels.subspan(size_t(Start), size_t(Count)), positions);
  Order.assign(size_t(Count), 0);
  for (int32_t i = 0; i < Count; ++i) Order[positions[size_t(i)]] = Start + i;
}

// 0x02010000 has major 2 and minor 1 and answers 3; 0x00020000 has major 0 and minor 2 and answers
// 4. The low 16 bits play no part.
int32_t ClassifyCharProps(uint32_t P) {
  const uint32_t major = P >> 24, minor = (P >> 16) & 0xFF;
  if (major == 2 || major == 5) return minor == 1 ? 3 : 0;
  return minor == 2 ? 4 : 0;
}

raster::TFColor IntToFColor(uint32_t V) { return raster::ColorToFColor(V); }

int32_t WideLength(const char16_t* P) { return P ? int32_t(std::u16string_view(P).size()) : 0; }

const char16_t* WideEnd(const char16_t* P) { return P ? P + WideLength(P) : nullptr; }

void FillRectClipped(raster::TDirectBitmap* Bitmap, int32_t L, int32_t T, int32_t R, int32_t B, uint32_t Color,
                     const core::TRect& Clip) {
  const int32_t depth = WritableDepth(Bitmap);
  if (!depth) return;
  const core::TRect r = Intersect(Intersect({L, T, R, B}, Clip), BitmapRect(Bitmap));
  for (int32_t y = r.Top; y < r.Bottom; ++y) FillSpan(Bitmap, depth, y, r.Left, r.Right, Color);
}

void DrawFrameRect3D(raster::TDirectBitmap* Bitmap, const core::TRect& R, uint32_t Light, uint32_t Dark) {
  if (!WritableDepth(Bitmap) || R.Left >= R.Right || R.Top >= R.Bottom) return;
  const core::TRect all = BitmapRect(Bitmap);
  // The top and left lines take the top-right and bottom-left corners in Light. The other two
  // start one pixel later so as not to overwrite them, and the bottom-right corner ends up Dark.
  FillRectClipped(Bitmap, R.Left, R.Top, R.Right, R.Top + 1, Light, all);
  FillRectClipped(Bitmap, R.Left, R.Top, R.Left + 1, R.Bottom, Light, all);
  FillRectClipped(Bitmap, R.Right - 1, R.Top + 1, R.Right, R.Bottom, Dark, all);
  FillRectClipped(Bitmap, R.Left + 1, R.Bottom - 1, R.Right, R.Bottom, Dark, all);
}

void FillVerticalGradient(raster::TDirectBitmap* Bitmap, const core::TRect& R, const core::TRect& Clip,
                          uint32_t Top, uint32_t Bottom) {
  const int32_t depth = WritableDepth(Bitmap);
  if (!depth || R.Top >= R.Bottom) return;
  const core::TRect r = Intersect(Intersect(R, Clip), BitmapRect(Bitmap));
  if (r.Left >= r.Right) return;
  // Per channel (blue, green, red, alpha) the 16.16 value of R's first row
  // and the step from one row to the next.
  const int64_t rows = int64_t(R.Bottom) - R.Top;
  int64_t value[4], step[4];
  for (int32_t c = 0; c < 4; ++c) {
    const int64_t a = (Top >> (8 * c)) & 0xFF, b = (Bottom >> (8 * c)) & 0xFF;
    // Dividing by rows - 1 makes the last row reach Bottom: from 0 to 255 over 4 rows the step is
    // 85, giving 0, 85, 170, 255. A single row has no step and takes Top, which also avoids a
    // division by zero.
    step[c] = rows > 1 ? ((b - a) << 16) / (rows - 1) : 0;
    // The start value counts from R's first row, not the clipped one, so a partial repaint matches
    // the rows painted around it.
    value[c] = (a << 16) + step[c] * (int64_t(r.Top) - R.Top);
  }
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint32_t color = 0;
    for (int32_t c = 0; c < 4; ++c) {
      // Adding 0x8000, half of a 16.16 unit, rounds to the nearest value.
      color |= uint32_t(std::clamp<int64_t>((value[c] + 0x8000) >> 16, 0, 255)) << (8 * c);
      value[c] += step[c];
    }
    FillSpan(Bitmap, depth, y, r.Left, r.Right, color);
  }
}

uint32_t CheckerColorOf(TFrameControl* Control) {
  const TControlStyles* styles = Control ? Control->GetControlStyles() : nullptr;
  return styles && styles->Store ? styles->Store->GradientColor(1.0f) : kCheckerColor;
}

raster::TImage* CheckerBitmap(TFrameControl* Control) {
  if (!Control) return nullptr;
  // The colour is not compared on later calls, so a picture already made keeps the colour it was
  // built with.
  if (TCheckerTag* tag = Control->FindTag<TCheckerTag>()) return tag->Image.Get();
  constexpr int32_t kSide = 32;
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(kSide, kSide, raster::pfA8R8G8B8);
  if (!bitmap) return nullptr;
  const uint32_t color = CheckerColorOf(Control);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) bitmap->Lines32(y)[x] = (x + y) % 2 ? 0u : color;
  auto* tag = core::Create<TCheckerTag>();
  tag->Image = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"checker");
  // The returned pointer carries no reference for the caller; the tag on the control holds the
  // picture.
  Control->GetTags()->Add(tag);  // the tag list's reference
  return tag->Image.Get();
}

}  // namespace gui
