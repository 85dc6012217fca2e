/*
 * Draws grey masks, white inside a shape and black outside with a soft edge between, and writes
 * their parameters as a name that can be read back. Generate works row by row, turning a pixel's
 * position into a distance that MaskEdgeValue maps to a level. Kind 1 is an ellipse; Kind 0 is a
 * rectangle with rounded corners, built from bands. The image is named by MaskParamsToName, so
 * NameToMaskParams can recover what was drawn.
 */
#include "graphics/raster/mask_generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/exceptions.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

core::UString Ascii(std::string_view S) { return core::UString(S.begin(), S.end()); }

core::UString FixedText(double V) {
  char buffer[400];
  // The largest double has 309 digits before the point, so with 16 decimals any finite value fits
  // in 400 characters.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, V, std::chars_format::fixed, 16);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return Ascii(text);
}

// The field as ASCII after its leading spaces; empty for other characters.
std::string FieldText(std::u16string_view Field) {
  size_t i = 0;
  while (i < Field.size() && Field[i] == ' ') ++i;
  std::string out;
  for (; i < Field.size(); ++i) {
    if (Field[i] > 127) return {};
    out.push_back(char(Field[i]));
  }
  return out;
}

bool ParseInt(const std::string& S, int64_t& V) {
  // from_chars takes no leading plus sign, so one is stepped over here; the end test below then
  // rejects trailing text, as in "12px".
  const char* first = S.data() + (!S.empty() && S[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, S.data() + S.size(), V);
  return ec == std::errc() && end == S.data() + S.size() && first != end;
}

float ParseFloat(const std::string& S) {
  float v = 0;
  const char* first = S.data() + (!S.empty() && S[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, S.data() + S.size(), v);
  return ec == std::errc() && end == S.data() + S.size() && std::isfinite(v) ? v : 0.0f;
}

uint32_t ParseSide(const std::string& S) {
  int64_t v;
  // Unreadable text, or a number too large for 64 bits, gives 512; other numbers are cut to the
  // range, so "0" gives 1.
  if (!ParseInt(S, v)) return 512;
  return uint32_t(std::clamp<int64_t>(v, 1, kMaxMaskSide));
}

void FillMaskRow(TSysBitmap* B, int32_t Y, int32_t X0, int32_t X1, auto Value) {
  TFColor* row = B->ScanLines24(Y);
  for (int32_t x = X0; x < X1; ++x) {
    const uint8_t v = Value(x);
    row[x] = {v, v, v};
  }
}

}  // namespace

// D is the distance from the centre, R the outer limit and E the width of the fade inside it. The
// fade is an S-curve of two parabolas meeting at t = 0.5: with R = 100 and E = 20, D = 85 gives t
// = 0.25, eased 0.125 and level 255 - 32 = 223.
uint8_t MaskEdgeValue(double D, double R, double E) {
  // A zero-width edge: a hard edge rather than a division by zero.
  if (!(E > 0)) return D < R ? 255 : 0;
  if (D < R - E) return 255;
  if (D > R) return 0;
  const double t = (D - R + E) / E;
  const double eased = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  return uint8_t(255 - int32_t(std::nearbyint(255 * eased)));
}

core::UString MaskParamsToName(const TMaskParams& P) {
  return core::UString(kMaskNamePrefix) + Ascii(std::to_string(P.Width)) + u":" +
         Ascii(std::to_string(P.Height)) + u":" + Ascii(std::to_string(P.Kind)) + u":" +
         FixedText(P.Softness) + u":" + FixedText(P.CornerRadius);
}

void NameToMaskParams(const core::UString& Name, TMaskParams& Params) {
  // A shorter name leaves Params untouched. The 13 leading characters are not compared, so the
  // caller must already know that this is a mask name.
  if (Name.size() < 13) return;
  // The added colon ends the last field like the others. Fields missing at the end keep the
  // caller's values: "64:32" here sets only the two sides.
  const core::UString rest = Name.substr(13) + u":";
  size_t start = 0;
  for (int32_t field = 0; field < 5; ++field) {
    const size_t colon = rest.find(u':', start);
    if (colon == core::UString::npos) break;
    const std::string text = FieldText(std::u16string_view(rest).substr(start, colon - start));
    start = colon + 1;
    int64_t kind;
    switch (field) {
      case 0:
        Params.Width = ParseSide(text);
        break;
      case 1:
        Params.Height = ParseSide(text);
        break;
      case 2:
        Params.Kind = ParseInt(text, kind) && (kind == 0 || kind == 1) ? uint8_t(kind) : 0;
        break;
      case 3:
        Params.Softness = ParseFloat(text);
        break;
      default:
        Params.CornerRadius = ParseFloat(text);
        break;
    }
  }
}

bool SameMaskParams(const TMaskParams& A, const TMaskParams& B) {
  return A.Kind == B.Kind && A.Width == B.Width && A.Height == B.Height && A.Softness == B.Softness &&
         (A.Kind == 1 || A.CornerRadius == B.CornerRadius);
}

core::TRef<TImage> TMaskGenerator::Generate(const TMaskParams& Params) {
  XYL_ASSERT(Params.Kind == 0 || Params.Kind == 1, "");
  if (Params.Width < 1 || Params.Height < 1 || Params.Width > INT32_MAX || Params.Height > INT32_MAX)
    return {};
  const int32_t w = int32_t(Params.Width), h = int32_t(Params.Height);
  core::TRef<TSysBitmap> bitmap = CreateSysBitmapVia(w, h, pfR8G8B8);
  if (!bitmap) return {};
  // Black first, so rows left undrawn after a cancel are black in the image, which is still
  // returned.
  for (int32_t y = 0; y < h; ++y) FillMaskRow(bitmap.Get(), y, 0, w, [](int32_t) { return uint8_t(0); });
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  bool cancel = false;
  auto rowDone = [&] {
    if (OnProgress) OnProgress(this, cancel);
    return !cancel;
  };
  if (Params.Kind == 1) {
    // Scaling the vertical distance by ratio turns the ellipse into a circle of radius cx: at 200
    // by 100, row 0 lies 49.5 from the centre and counts as 99 against 99.5.
    const double e = std::min(w / 2, h / 2) * double(Params.Softness) / 100, ratio = double(w) / h;
    for (int32_t y = 0; y < h; ++y) {
      const double dy = ratio * (y - cy);
      FillMaskRow(bitmap.Get(), y, 0, w,
                  [&](int32_t x) { return MaskEdgeValue(std::sqrt(dy * dy + (x - cx) * (x - cx)), cx, e); });
      if (!rowDone()) break;
    }
  } else {
    // Radii beyond the sides (or negative) are cut to what the bands can hold.
    const double radius = std::trunc(std::min(w / 2, h / 2) * double(Params.CornerRadius) / 100);
    const int32_t r = int32_t(std::clamp(std::isfinite(radius) ? radius : 0.0, 0.0, double(std::max(w, h))));
    // The added 1 keeps a fade of one pixel when Softness or r is 0.
    const double e = r * double(Params.Softness) / 100 + 1;
    // These are also the far corner centres: w = 200 and r = 25 give right = 174, so columns 175
    // to 199 mirror 0 to 24.
    const int32_t right = w - r - 1, bottom = h - r - 1;
    // Corner bands: the corners round about their centres, the straight part
    // between them fades by the distance from the middle row.
    auto cornerRow = [&](int32_t y, int32_t cornerY) {
      auto corner = [&](int32_t x, int32_t cornerX) {
        return MaskEdgeValue(std::hypot(double(x - cornerX), double(y - cornerY)), r, e);
      };
      FillMaskRow(bitmap.Get(), y, 0, std::min(r, w), [&](int32_t x) { return corner(x, r); });
      FillMaskRow(bitmap.Get(), y, std::max(right + 1, 0), w, [&](int32_t x) { return corner(x, right); });
      // In the top band, row y lies y pixels deep both by this measure and by the corner's at
      // column r, so the straight part joins the corners without a step.
      const uint8_t middle = MaskEdgeValue(std::fabs(y - cy), cy, e);
      FillMaskRow(bitmap.Get(), y, std::max(r, 0), std::min(right + 1, w), [&](int32_t) { return middle; });
    };
    for (int32_t y = 0; y < r && y < h; ++y) {
      cornerRow(y, r);
      if (!rowDone()) break;
    }
    for (int32_t y = std::max(bottom + 1, 0); y < h; ++y) {
      cornerRow(y, bottom);
      if (!rowDone()) break;
    }
    for (int32_t y = r; y <= bottom && y < h; ++y) {
      auto side = [&](int32_t x) { return MaskEdgeValue(std::fabs(x - cx), cx, e); };
      if (r == 0) {
        // Square corners have no corner bands and no side columns: the soft
        // edge runs along all four straight sides instead of leaving the
        // mask white to its border.
        const uint8_t across = MaskEdgeValue(std::fabs(y - cy), cy, e);
        FillMaskRow(bitmap.Get(), y, 0, w, [&](int32_t x) { return std::min(side(x), across); });
      } else {
        FillMaskRow(bitmap.Get(), y, 0, std::min(r, w), side);
        FillMaskRow(bitmap.Get(), y, std::max(right + 1, 0), w, side);
        FillMaskRow(bitmap.Get(), y, std::max(r, 0), std::min(right + 1, w),
                    [](int32_t) { return uint8_t(255); });
      }
      if (!rowDone()) break;
    }
  }
  return CreateImageFromBitmap(bitmap.Detach(), true, MaskParamsToName(Params));
}

}  // namespace raster
