/*
 * Measures text in a given font and draws it into images, transparent or on a solid background.
 * Drawing first finds the text's bounds, which fix the picture's size and where the pen goes, then
 * draws over a known background colour, from which the alpha of transparent text is worked out
 * afterwards. One process-wide object does this work; it has to be installed before
 * RenderTextImage can give a picture.
 */
#include "text/font_utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/hook_registry.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "text/vector_text.h"

namespace text {

void GetBuiltInDefaultFont(TFontParams& Font) {
  Font = MakeFontParams(u"Arial", 9, 0, raster::MakeFColor(0, 0, 0), raster::MakeFColor(255, 255, 255), true);
}

void TFontUtils::GetDefaultFont(TFontParams& Font) { GetBuiltInDefaultFont(Font); }

// The plain width: MeasureTextEx does the work and the two overhangs are dropped.
int32_t TFontUtils::MeasureText(const TFontParams& Font, const core::UString& Text, int32_t Start,
                                int32_t Count) {
  int32_t left = 0, right = 0;
  return MeasureTextEx(Font, Text, Start, Count, left, right);
}

void TWinFontUtils::GetDefaultFont(TFontParams& Font) {
  platform::TLogFont lf;
  Font = {};
  if (platform::GetMessageFont(lf)) {
    LogFontToFontParams(lf, platform::kLogPixels, Font);
  } else {
    Font.Name = u"MS Sans Serif";
    Font.Size = 8.25f;
  }
  // Button text on the button face of the desktop's default theme.
  Font.Color = raster::MakeFColor(0, 0, 0);
  Font.BkColor = raster::MakeFColor(240, 240, 240);
  Font.Transparent = true;
}

void TWinFontUtils::GetFontMetrics(TFontMetrics& Metrics, const TFontParams& Font) {
  GetFontParamsMetrics(Metrics, Font);
}

void TWinFontUtils::GetUnderlineMetrics(const TFontParams& Font, int32_t& Position, int32_t& Thickness) {
  Position = Thickness = 0;
  TScreenDC dc;
  // Declared after dc and so destroyed before it, while the DC it was built on still exists.
  TSelectedFont selected(dc, Font);
  if (!platform::GetOutlineUnderscore(dc, Position, Thickness)) Position = Thickness = 0;
}

int32_t TWinFontUtils::MeasureTextEx(const TFontParams& Font, const core::UString& Text, int32_t Start,
                                     int32_t Count, int32_t& LeftOverhang, int32_t& RightOverhang) {
  TScreenDC dc;
  TSelectedFont selected(dc, Font);
  return MeasureTextRun(dc, Text, Start, Count, LeftOverhang, RightOverhang);
}

void TWinFontUtils::GetTextBounds(core::TRect& Rect, const TFontParams& Font, const core::UString& Text,
                                  int32_t Start, int32_t Count) {
  TTextExtent e;
  GetTextExtentOfFont(e, Font, Text, Start, Count);
  Rect = {};
  Rect.Bottom = e.Height;
  if (Font.Transparent && !(Font.Style & (fsUnderline | fsStrikeOut))) {
    Rect.Left = e.LeftOverhang;
    Rect.Right = e.Inner;
  } else {
    // With a background or lines to draw, the box also takes in the pen's start and end, not the
    // ink alone. Overhangs 2 and -3 with Inner 50 give Left 0 and Right max(52, 49) = 52, then 53
    // with the extra column below.
    Rect.Left = std::min(e.LeftOverhang, 0);
    Rect.Right = std::max(e.LeftOverhang + e.Inner, e.LeftOverhang + e.Inner + e.RightOverhang);
  }
  Rect.Right += 1;
  if (Font.Style & fsUnderline) {
    int32_t position = 0, thickness = 0;
    GetUnderlineMetrics(Font, position, thickness);
    // Position counts upwards from the baseline, so a line below it is negative: ascent 12,
    // position -2 and thickness 1 need a bottom of at least 15.
    Rect.Bottom = std::max(Rect.Bottom, Rect.Top + e.Ascent - position + thickness);
  }
}

namespace {

uint32_t Pixel32(const raster::TFColor& C) { return raster::MakeFColorA(C.R, C.G, C.B, 255); }

// Clamped before the cast, because converting a double outside the byte's range is undefined.
uint8_t RoundByte(double V) { return uint8_t(std::clamp(std::nearbyint(V), 0.0, 255.0)); }

}  // namespace

// Turns pixels drawn over Background into colour with alpha, in place. Each pixel gets the
// smallest alpha at which some colour within 0 .. 255 still blends to it over Background. Over
// white, a grey of 127 gives alpha 255 - 127 = 128 and colour (127 - 255) * 255 / 128 + 255 = 0,
// which is black at about half cover.
void RecoverTextAlpha(uint32_t* Pixels, size_t Count, uint32_t Color, uint32_t Background) {
  const uint32_t b = Background | 0xFF000000u, t = Color | 0xFF000000u;
  for (size_t i = 0; i < Count; ++i) {
    uint32_t p = Pixels[i] | 0xFF000000u;
    // Tested before the text colour, so text in exactly the background colour comes out fully
    // transparent.
    if (p == b) {
      Pixels[i] = p & 0x00FFFFFFu;
      continue;
    }
    // Solid text keeps its own colour; without this, a solid grey of 128 on white would become
    // black at alpha 127.
    if (p == t) {
      Pixels[i] = p;
      continue;
    }
    int32_t a = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      int32_t pc = int32_t(p >> shift & 0xFF), bc = int32_t(b >> shift & 0xFF), ac = 0;
      // Neither divisor can be 0: a channel above bc means bc is below 255, and one below bc means
      // bc is above 0.
      if (pc > bc)
        ac = int32_t(std::nearbyint((pc - bc) * 255.0 / (255 - bc)));
      else if (pc < bc)
        ac = int32_t(std::nearbyint((bc - pc) * 255.0 / bc));
      // The channel that needs the most alpha decides; with less, its colour would fall outside 0
      // .. 255.
      a = std::max(a, ac);
    }
    uint32_t out = uint32_t(std::min(a, 255)) << 24;
    for (int shift = 0; shift < 24 && a > 0; shift += 8) {
      int32_t pc = int32_t(p >> shift & 0xFF), bc = int32_t(b >> shift & 0xFF);
      out |= uint32_t(RoundByte((pc - bc) * 255.0 / a + bc)) << shift;
    }
    Pixels[i] = out;
  }
}

core::TRef<raster::TImage> TWinFontUtils::RenderText(const TFontParams& Font, const core::UString& Text,
                                                     int32_t Start, int32_t Count, core::TPoint& Origin) {
  Origin = {};
  const int32_t length = int32_t(Text.size());
  // A Start below 1 is raised without shortening Count. Count is then cut to the text's end:
  // length 5, Start 4 and Count 10 leave 2, and a Start past the end leaves nothing to draw.
  if (Start < 1) Start = 1;
  if (Count > length - Start + 1) Count = length - Start + 1;
  if (Count <= 0) return nullptr;
  core::TRect r;
  GetTextBounds(r, Font, Text, Start, Count);
  const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
  if (width <= 0 || height <= 0) return nullptr;
  // A huge size or a very long text would need gigabytes (three pictures of
  // it are held at once): such a text has no picture, as in the producer.
  if (width > kMaxTextBitmapSide || height > kMaxTextBitmapSide ||
      int64_t(width) * height > kMaxTextBitmapPixels)
    return nullptr;
  // Drawn in 32 bits either way; an opaque result is converted to 24 bits.
  auto canvas = raster::TDirectBitmap::TryCreate(width, height, raster::pfA8R8G8B8);
  if (!canvas) return nullptr;
  const uint32_t background = Pixel32(Font.BkColor);
  for (int32_t y = 0; y < height; ++y) std::fill_n(canvas->Lines32(y), width, background);
  {
    TScreenDC dc;
    TSelectedFont selected(dc, Font);
    // Rows are contiguous per line only; draw line by line through a scratch buffer.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) std::copy_n(canvas->Lines32(y), width, &pixels[size_t(y) * width]);
    platform::SetDrawTarget(dc, reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4);
    platform::SetTextColor(dc, raster::FColorToColorRef(Font.Color));
    // Shifts the pen so that the bounds' corner lands on pixel 0, 0: with Left -2 the text starts
    // at x = 2 and its overhang stays inside the picture.
    platform::ExtTextOutW(dc, -r.Left, -r.Top, Text.data() + (Start - 1), Count);
    if (Font.Transparent) RecoverTextAlpha(pixels.data(), pixels.size(), Pixel32(Font.Color), background);
    for (int32_t y = 0; y < height; ++y) std::copy_n(&pixels[size_t(y) * width], width, canvas->Lines32(y));
  }
  // Where the picture's top left corner lies relative to the pen position; a caller adds it when
  // placing the image.
  Origin = {r.Left, r.Top};
  core::TRef<raster::TBitmap> result = canvas;
  if (!Font.Transparent) {
    auto opaque = raster::TDirectBitmap::TryCreate(width, height, raster::pfR8G8B8);
    if (!opaque) return nullptr;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint32_t p = canvas->Lines32(y)[x];
        opaque->Lines24(y)[x] = raster::TFColor{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
      }
    result = opaque;
  }
  // The image's store owns the bitmap: this function's references go at its end.
  return raster::CreateImageFromBitmap(result.Detach(), true, core::UString());
}

namespace {
std::atomic<TFontUtils*> gFontUtils{nullptr};
}

// Borrowed, nil until InstallFontUtils has run. The acquire pairs with the release store there, so
// a reader that sees the pointer also sees the finished object.
TFontUtils* FontUtils() { return gFontUtils.load(std::memory_order_acquire); }

XYL_DECLARE_HOOK(g_FontUtilsHook, "text::InstallFontUtils");
TFontUtils* InstallFontUtils() {
  g_FontUtilsHook.MarkInstalled();
  static std::mutex lock;
  std::lock_guard guard(lock);
  // Checked under the lock, so that callers racing here make only one object; later calls answer
  // the existing one.
  if (!FontUtils()) {
    gFontUtils.store(core::Create<TWinFontUtils>(), std::memory_order_release);
    // Captions may still be laid out while the statics go.
    core::ReleaseAtProcessEnd(ShutdownFontUtils);
  }
  return FontUtils();
}

// The pointer is swapped out before the object is freed, so a second call finds nothing left to
// free and later FontUtils calls answer nil.
void ShutdownFontUtils() { core::Free(gFontUtils.exchange(nullptr, std::memory_order_acq_rel)); }

core::TRef<raster::TImage> RenderTextImage(const TFontParams& Font, const core::UString& Text, int32_t Start,
                                           int32_t Count, core::TPoint& Origin) {
  Origin = {};
  TFontUtils* utils = FontUtils();
  return utils ? utils->RenderText(Font, Text, Start, Count, Origin) : nullptr;
}

}  // namespace text
