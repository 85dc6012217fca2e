/*
 * Makes drop shadows as images and places them in the scene. Parameters are written as a text key,
 * which doubles as an image name: TShadow asks a file accessor for that name, and the image
 * provider parses it back and has the generator draw a mask and blur it. The text is cached in the
 * parameters, where empty means stale, so code that writes a field directly must clear it. Large
 * masks are halved before the blur, and Place recomputes the factor to stretch the picture back.
 * The hooks open this path to the text layer.
 */
#include "scene/shadow_generator.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "core/exceptions.h"
#include "core/load_callback.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/drop_shadow.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap_utils.h"
#include "graphics/raster/sys_image.h"
#include "render3d/drawer3d.h"
#include "render3d/image_drawing.h"

namespace scene {
namespace {

// std::size counts the terminating zero of the literal, hence the minus one.
constexpr size_t kPrefixLength = std::size(kShadowPrefix) - 1;
// Values in the text form before the image name. It must agree with ShadowParamsToText and with
// the cases in ShadowParamsFromText.
constexpr int32_t kValueCount = 13;
// Enough halvings to bring any finite single below the limits.
constexpr int32_t kMaxHalvings = 160;

// Setting an equal value keeps the cached text, so repeated setters don't force the key to be
// built again.
template <class T>
void SetIfDifferent(TShadowParams& Params, T& Field, T Value) {
  if (Field == Value) return;
  Field = Value;
  Params.TextForm.clear();
}

// Widens char by char, so it is right for ASCII text alone.
UString Ascii(const std::string& Text) { return UString(Text.begin(), Text.end()); }

// Fixed with two decimals, trailing zeros and then a trailing "." removed.
UString SingleText(float Value) {
  // The longest finite single has 39 digits before the point; with sign, point and two decimals
  // that is 43 characters.
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, double(Value), std::chars_format::fixed, 2);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
  // 12.50 becomes "12.5" and 3.00 becomes "3". The test for a point keeps the fallback "0" from
  // being stripped to nothing.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return Ascii(text);
}

// The token as plain ASCII, or empty when it holds anything else.
std::string Narrow(const UString& Token) {
  std::string text;
  text.reserve(Token.size());
  for (char16_t c : Token) {
    if (c > 0x7F) return {};
    text.push_back(char(c));
  }
  return text;
}

// The whole token must be a finite number, otherwise Default is returned: "12.5x", an empty token
// and "inf" all fall back.
float ReadSingle(const UString& Token, float Default) {
  const std::string text = Narrow(Token);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return Default;
  return value;
}

// Parsing goes through 64 bits so that the range is checked before narrowing. For uint8_t, "256"
// gives Default instead of wrapping to 0.
template <class T>
T ReadInteger(const UString& Token, T Default) {
  const std::string text = Narrow(Token);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value < int64_t(std::numeric_limits<T>::min()) || value > int64_t(std::numeric_limits<T>::max()))
    return Default;
  return T(value);
}

bool WithinExtent(float V) { return std::isfinite(V) && std::fabs(V) <= kMaxShadowExtent; }

// Ties go to the even number under the default rounding mode, so 2.5 gives 2 and 3.5 gives 4. The
// value must fit int32_t, which is why extents are checked before this is called on parameters.
int32_t Nearest(double V) { return int32_t(std::nearbyint(V)); }

// The mask's width and height before reduction.
void MaskSize(const TShadowParams& P, float& W, float& H) {
  // Margins count on both sides: a 200 by 100 rectangle with margins 10 and 5 needs a 220 by 110
  // mask.
  W = (P.Rect.Right - P.Rect.Left) + 2 * P.MarginX;
  H = (P.Rect.Bottom - P.Rect.Top) + 2 * P.MarginY;
}

core::TRef<raster::TImage> TransparentPixel(const UString& Name) {
  core::TRef<raster::TDirectBitmap> pixel = raster::TDirectBitmap::TryCreate(1, 1, raster::pfA8R8G8B8);
  return raster::CreateImageFromBitmap(pixel.Detach(), true, Name);
}

// The shape picture's pixels in Rect at Level, reduced by 2^Count into
// Target (every intermediate step a halving).
void DrawShape(raster::TImage* Shape, const TShadowParams& P, int32_t Count, raster::TSysBitmap* Target,
               core::TPoint At) {
  raster::TBitmapStore* store = Shape->Store();
  int32_t level = std::clamp(P.MipLevel, 0, kMaxShadowMipLevel);
  // Steps back to a level where both sides still have a pixel. For an 8 by 2 picture, level 3
  // would give a height of 0, so level 1 is used.
  const raster::TSize size = Shape->Params().Size;
  while (level > 0 && ((size.Width >> level) < 1 || (size.Height >> level) < 1)) --level;
  auto* picture = dynamic_cast<raster::TSysBitmap*>(
      store->GetMipLevel(level, raster::pfA8R8G8B8, raster::TSysBitmap::StaticClass()));
  // Without readable pixels the mask keeps the fill it already has.
  if (!picture) return;
  core::TRect rect{Nearest(P.Rect.Left), Nearest(P.Rect.Top), Nearest(P.Rect.Right), Nearest(P.Rect.Bottom)};
  // The rectangle may reach outside the picture, so it is clipped to it first; if nothing is left,
  // nothing is drawn.
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
  rect.Right = std::min(rect.Right, picture->Width());
  rect.Bottom = std::min(rect.Bottom, picture->Height());
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
  core::TRef<raster::TSysBitmap> current = core::New<raster::TCropBitmap>(rect, picture, false);
  // Each size is shifted from the full one, so 100 by 37 goes to 50 by 18 and then 25 by 9. A side
  // stops at 1 pixel, which keeps thin shapes from vanishing.
  for (int32_t j = 1; j <= Count; ++j) {
    const int32_t w = std::max(1, (rect.Right - rect.Left) >> j),
                  h = std::max(1, (rect.Bottom - rect.Top) >> j);
    core::TRef<raster::TSysBitmap> half = raster::CreateWrappedBitmap(w, h, raster::pfA8R8G8B8);
    if (!half || !raster::HalveBitmap32(current.Get(), half.Get())) return;
    current = half;
  }
  Target->CopyRect({At.X, At.Y, At.X + current->Width(), At.Y + current->Height()}, current.Get(), {0, 0}, 0);
}

}  // namespace

// --- TShadowParams -----------------------------------------------------------------

void TShadowParams::SetRect(const core::TFloatRect& Value) {
  if (Rect.Left == Value.Left && Rect.Top == Value.Top && Rect.Right == Value.Right &&
      Rect.Bottom == Value.Bottom)
    return;
  Rect = Value;
  TextForm.clear();
}
void TShadowParams::SetBlur(float Value) { SetIfDifferent(*this, Blur, Value); }
void TShadowParams::SetFillAlpha(uint8_t Value) { SetIfDifferent(*this, FillAlpha, Value); }
// Both margins are compared before either is written, so one change clears the text once.
void TShadowParams::SetMargins(float X, float Y) {
  if (MarginX == X && MarginY == Y) return;
  MarginX = X;
  MarginY = Y;
  TextForm.clear();
}
void TShadowParams::SetSpreadIndex(int32_t Value) { SetIfDifferent(*this, SpreadIndex, Value); }
void TShadowParams::SetGradientFrom(uint8_t Value) { SetIfDifferent(*this, GradientFrom, Value); }
void TShadowParams::SetGradientTo(uint8_t Value) { SetIfDifferent(*this, GradientTo, Value); }
void TShadowParams::SetGradientMode(uint8_t Value) { SetIfDifferent(*this, GradientMode, Value); }
void TShadowParams::SetMipLevel(int32_t Value) { SetIfDifferent(*this, MipLevel, Value); }

// Going through the setters keeps the cached text when nothing differs. Perspective and RectOnly
// aren't part of the text, so they are assigned without clearing it. ImageName is not copied;
// TShadow::Create sets it from its own argument.
void TShadowParams::SetParams(const TShadowParams& Other) {
  SetRect(Other.Rect);
  SetBlur(Other.Blur);
  SetFillAlpha(Other.FillAlpha);
  SetMargins(Other.MarginX, Other.MarginY);
  SetSpreadIndex(Other.SpreadIndex);
  SetGradientFrom(Other.GradientFrom);
  SetGradientTo(Other.GradientTo);
  SetGradientMode(Other.GradientMode);
  SetMipLevel(Other.MipLevel);
  Perspective = Other.Perspective;
  RectOnly = Other.RectOnly;
}

void TShadowParams::SyncTextView() {
  // Values that are not finite or too large become 0, because converting them to an integer would
  // be undefined.
  auto whole = [](float V) { return WithinExtent(V) ? Nearest(V) : 0; };
  // The qualified call reaches the text layer's integer rectangle, which this record's own Rect
  // and SetRect hide.
  text::TShadowParams::SetRect({whole(Rect.Left), whole(Rect.Top), whole(Rect.Right), whole(Rect.Bottom)});
  SetAlpha(FillAlpha);
  SetOffset({MarginX, MarginY});
  SetMode(GradientMode);
}

// --- Text form ---------------------------------------------------------------------

UString ShadowParamsToText(const TShadowParams& P) {
  // The order here is the format that ShadowParamsFromText reads by position. A 200 by 100
  // rectangle with margins 10, fill alpha 0, blur 5.5, spread 0, mode 8, gradient 255 to 255 and
  // level 0 gives "0:0:200:100:10:10:0:5.5:0:8:255:255:0" after the prefix.
  const UString sep = u":";
  auto integer = [](int64_t V) { return Ascii(std::to_string(V)); };
  return UString(kShadowPrefix) + SingleText(P.Rect.Left) + sep + SingleText(P.Rect.Top) + sep +
         SingleText(P.Rect.Right) + sep + SingleText(P.Rect.Bottom) + sep + SingleText(P.MarginX) + sep +
         SingleText(P.MarginY) + sep + integer(P.FillAlpha) + sep + SingleText(P.Blur) + sep +
         integer(P.SpreadIndex) + sep + integer(P.GradientMode) + sep + integer(P.GradientFrom) + sep +
         integer(P.GradientTo) + sep + integer(P.MipLevel);
}

// The name goes last because it may hold colons itself. Its separator is written even when the
// name is empty. Params is not const because the cached text may be filled here.
UString ShadowKey(TShadowParams& Params) {
  if (Params.TextForm.empty()) Params.TextForm = ShadowParamsToText(Params);
  return Params.TextForm + u":" + Params.ImageName;
}

// Skips the prefix by length without comparing it, so the caller has to know that Text is a shadow
// key. ImageProvider checks this first.
void ShadowParamsFromText(TShadowParams& P, const UString& Text) {
  const UString body = Text.size() > kPrefixLength ? Text.substr(kPrefixLength) : UString();
  // The extra colon ends the last token too, so every value can be found by the same search.
  const UString text = body + u":";
  size_t start = 0;
  for (int32_t index = 0; index <= kValueCount; ++index) {
    // With "a:b" as the name, the rest is "a:b:" and the name comes out as "a:b". If the key stops
    // after the last value, ImageName stays as it was.
    if (index == kValueCount) {
      // The rest, colons and all, without the ":" added above.
      if (start < text.size()) P.ImageName = text.substr(start, text.size() - 1 - start);
      break;
    }
    const size_t end = text.find(u':', start);
    // A short key ends here, and the fields not reached keep their earlier values.
    if (end == UString::npos) break;
    const UString token = text.substr(start, end - start);
    start = end + 1;
    switch (index) {
      case 0:
        P.Rect.Left = ReadSingle(token, 0);
        break;
      case 1:
        P.Rect.Top = ReadSingle(token, 0);
        break;
      case 2:
        P.Rect.Right = ReadSingle(token, 0);
        break;
      case 3:
        P.Rect.Bottom = ReadSingle(token, 0);
        break;
      case 4:
        P.MarginX = ReadSingle(token, 0);
        break;
      case 5:
        P.MarginY = ReadSingle(token, 0);
        break;
      case 6:
        P.FillAlpha = ReadInteger<uint8_t>(token, 255);
        break;
      case 7:
        P.Blur = ReadSingle(token, 0);
        break;
      case 8:
        P.SpreadIndex = ReadInteger<int32_t>(token, 0);
        break;
      case 9:
        P.GradientMode = ReadInteger<uint8_t>(token, 8);
        // Mode 8 is the fallback because FillGradient then writes the From value everywhere.
        break;
      case 10:
        P.GradientFrom = ReadInteger<uint8_t>(token, 0);
        break;
      case 11:
        P.GradientTo = ReadInteger<uint8_t>(token, 0);
        break;
      case 12:
        P.MipLevel = ReadInteger<int32_t>(token, 0);
        break;
    }
  }
  // Forces the text to be written afresh, since the key may have spelled a number differently,
  // such as "1.0" for "1".
  P.TextForm.clear();
}

// Equality is that of the text form, so singles that round to the same two decimals count as
// equal: blur 5.001 matches 5.004. RectOnly is compared apart because the text leaves it out;
// Perspective and ImageName don't take part.
bool SameShadowParams(TShadowParams& A, TShadowParams& B) {
  if (A.RectOnly != B.RectOnly) return false;
  if (A.TextForm.empty()) A.TextForm = ShadowParamsToText(A);
  if (B.TextForm.empty()) B.TextForm = ShadowParamsToText(B);
  return A.TextForm == B.TextForm;
}

// --- Sizes -------------------------------------------------------------------------

float ReduceShadowSize(float& W, float& H, int32_t& Count) {
  // Halves W and H in place and returns 2 to the power of Count. Both sides shrink together, so
  // the proportions stay: one halving takes 1000 by 600 to 500 by 300 with factor 2.
  float factor = 1;
  Count = 0;
  // The product is taken in double because two large singles could overflow. The limit on Count is
  // shared by both loops and ends them for an infinite side, which no halving makes smaller.
  while (double(W) * H > kMaxShadowMaskPixels && Count < kMaxHalvings) {
    W /= 2;
    H /= 2;
    factor *= 2;
    ++Count;
  }
  while ((W > kMaxShadowMaskSide || H > kMaxShadowMaskSide) && Count < kMaxHalvings) {
    W /= 2;
    H /= 2;
    factor *= 2;
    ++Count;
  }
  return factor;
}

float ReduceShadowSize(float& W, float& H) {
  int32_t count;
  return ReduceShadowSize(W, H, count);
}

// Gate for everything that follows: extents in range, sides in order, a mask of at least one pixel
// each way and a bounded result. Generate, TShadow and NormaliseShadowParams all ask it before
// they compute sizes.
bool ShadowParamsUsable(const TShadowParams& P) {
  if (!WithinExtent(P.Rect.Left) || !WithinExtent(P.Rect.Top) || !WithinExtent(P.Rect.Right) ||
      !WithinExtent(P.Rect.Bottom) || !WithinExtent(P.MarginX) || !WithinExtent(P.MarginY) ||
      !WithinExtent(P.Blur) || P.Blur < 0)
    return false;
  if (P.Rect.Right < P.Rect.Left || P.Rect.Bottom < P.Rect.Top) return false;
  if (P.MipLevel < 0 || P.MipLevel > kMaxShadowMipLevel) return false;
  if (P.ImageName.rfind(kShadowPrefix, 0) == 0) return false;  // a shadow of a shadow
  float w, h;
  MaskSize(P, w, h);
  if (!(w >= 1 && h >= 1)) return false;
  // The blur shrinks with the mask. With blur 6 and factor 2 the border is (3 + 1) * 2.5 = 10, so
  // a reduced mask of 100 by 50 ends as a 120 by 70 picture.
  const float factor = ReduceShadowSize(w, h);
  // The finished picture: the mask and the blur's border on every side.
  const double border = std::ceil((double(P.Blur) / factor + 1) * 2.5);
  return (std::round(w) + 2 * border) * (std::round(h) + 2 * border) <= double(kMaxShadowPixels);
}

// Scales rectangle and margins so that the mask's area comes near a fixed one, letting shadows of
// like proportions share an image. On false, P is unchanged. The blur is left to the caller.
bool NormaliseShadowParams(TShadowParams& P) {
  if (P.Rect.Left != 0 || P.Rect.Top != 0 || !ShadowParamsUsable(P)) return false;
  float w, h;
  MaskSize(P, w, h);
  // The check above ensures that w and h are at least 1, so the division is defined. A mask with a
  // quarter of the wanted area gives g = 2: a 50 by 30 rectangle becomes 100 by 60 and a margin of
  // 5 becomes 10.
  const double g = std::sqrt(kNormalisedShadowArea / (double(w) * h));
  P.Rect.Right = float(Nearest(P.Rect.Right * g));
  P.Rect.Bottom = float(Nearest(P.Rect.Bottom * g));
  P.MarginX = float(Nearest(P.MarginX * g));
  P.MarginY = float(Nearest(P.MarginY * g));
  P.TextForm.clear();
  return true;
}

// --- FillGradient ------------------------------------------------------------------

void FillGradient(raster::TSysBitmap* Mask, uint8_t From, uint8_t To, uint8_t Mode) {
  XYL_ASSERT(Mask && Mask->BytesPerPixel() == 4, "FillGradient: not a 32-bit mask");
  // A mode above 8 leaves the mask untouched, while mode 8 itself reaches the default case and
  // writes From in every pixel.
  if (Mode > 8) return;
  const int64_t W = Mask->Width(), H = Mask->Height(), d = W + H, from = From, span = int64_t(To) - From;
  for (int64_t row = 0; row < H; ++row) {
    // i counts from the last row of the row table.
    const int64_t i = H - 1 - row;
    uint32_t* pixels = Mask->ScanLines32(int32_t(row));
    for (int64_t j = 0; j < W; ++j) {
      int64_t a = from;
      // Modes 0 to 3 start with From in one corner and run diagonally, 4 and 5 run along the rows
      // and 6 and 7 along the columns. The fraction stays below 1, so To is approached but not
      // reached: mode 4 with four rows from 0 to 200 gives 0 in the last row, then 50, 100 and 150
      // in row 0.
      switch (Mode) {
        case 0:
          a = from + span * (H + j - i - 1) / d;
          break;
        case 1:
          a = from + span * (d - j - i - 2) / d;
          break;
        case 2:
          a = from + span * (W + i - j - 1) / d;
          break;
        case 3:
          a = from + span * (i + j) / d;
          break;
        case 4:
          a = from + span * i / H;
          break;
        case 5:
          a = from + span * (H - i - 1) / H;
          break;
        case 6:
          a = from + span * j / W;
          break;
        case 7:
          a = from + span * (W - j - 1) / W;
          break;
        default:
          break;
      }
      // The gradient goes into the alpha byte alone; the colour bytes become 0.
      pixels[j] = uint32_t(std::clamp<int64_t>(a, 0, 255)) << 24;
    }
    // A false result ends the fill early and leaves the remaining rows as they were.
    if (!core::LoadCallBack(Mask)) return;
  }
}

// --- TShadowGenerator --------------------------------------------------------------

TShadowGenerator::TShadowGenerator(raster::TResampleProgress Progress) : Progress_(std::move(Progress)) {}

// Fills a mask with the background alpha, draws the shape into it and blurs the result. Returns
// null when the parameters are unusable or a bitmap or image can't be made. P is not const because
// ShadowKey caches its text in it.
core::TRef<raster::TImage> TShadowGenerator::Generate(TShadowParams& P, text::TFileAccessor* Accessor) {
  if (!ShadowParamsUsable(P)) return nullptr;
  float w, h;
  MaskSize(P, w, h);
  int32_t count = 0;
  const float f = ReduceShadowSize(w, h, count);
  // Reduction can take a thin side below half a pixel, which would round to 0.
  const int32_t W = std::max(1, Nearest(w)), H = std::max(1, Nearest(h));
  core::TRef<raster::TSysDirectWrapper> mask = raster::CreateWrappedBitmap(W, H, raster::pfA8R8G8B8);
  if (!mask) return nullptr;
  mask->FillRect({0, 0, W, H}, raster::MakeFColorA(0, 0, 0, P.FillAlpha));
  // Margins are reduced like the mask: with MarginX 20, f 2 and W 120, the inner part runs from 10
  // to 110.
  const core::TRect inner{Nearest(P.MarginX / f), Nearest(P.MarginY / f), W - Nearest(P.MarginX / f),
                          H - Nearest(P.MarginY / f)};
  if (!P.ImageName.empty()) {
    core::TRef<raster::TImage> shape = Accessor ? Accessor->LoadImage(P.ImageName) : nullptr;
    // Without margins the shape fills the mask from its corner.
    const core::TPoint at =
        P.MarginX <= 0 && P.MarginY <= 0 ? core::TPoint{0, 0} : core::TPoint{inner.Left, inner.Top};
    // If the picture can't be loaded, the mask keeps its plain fill and is still blurred.
    if (shape) DrawShape(shape.Get(), P, count, mask.Get(), at);
  } else if (P.GradientFrom == 255 && P.GradientTo == 255) {
    // A fully opaque shape covers just the inner rectangle, so the margins keep FillAlpha. The
    // gradient below writes over the whole mask, margins included.
    mask->FillRect(inner, raster::MakeFColorA(0, 0, 0, 255));
  } else {
    FillGradient(mask.Get(), P.GradientFrom, P.GradientTo, P.GradientMode);
  }
  // The mask reference is held in this method until MakeShadow has returned, so the pixels outlive
  // their use.
  core::TRef<raster::TImage> image = raster::CreateImageFromBitmap(mask.Get(), false, ShadowKey(P));
  if (!image) return nullptr;
  // A producer per call: shadows are made on several threads at once.
  core::TRef<raster::TShadowProducer> producer = core::New<raster::TShadowProducer>(Progress_);
  // The radius is in reduced pixels, so it is divided by the same factor as the mask.
  producer->Radius = P.Blur / f;
  producer->Colour = raster::MakeFColorA(255, 255, 255, 255);
  producer->GetCurves().LoadPreset(P.SpreadIndex);
  // Comes after LoadPreset so that, for an index outside the presets, the reset curves are what
  // counts.
  if (P.SpreadIndex < 0 || P.SpreadIndex >= raster::kCurvePresetCount) producer->GetCurves().Reset();
  return producer->MakeShadow(image.Get());
}

TImageProviderFunc TShadowGenerator::ImageProvider() {
  // The returned function holds a reference, so the generator lives as long as the provider does.
  core::TRef<TShadowGenerator> self(this);
  return [self](TFileSource* Source, const UString& Name) -> core::TRef<raster::TImage> {
    // Null here means that the name is no shadow key. A shadow that can't be made yields a
    // one-pixel image instead, so the two cases stay apart.
    if (Name.rfind(kShadowPrefix, 0) != 0) return nullptr;
    TShadowParams params;
    ShadowParamsFromText(params, Name);
    core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(Source);
    core::TRef<raster::TImage> shadow = self->Generate(params, accessor.Get());
    return shadow ? shadow : TransparentPixel(Name);
  };
}

// --- TShadow -----------------------------------------------------------------------

core::TRef<TShadow> TShadow::Create(raster::TImage* Picture, const UString& PictureName,
                                    const TShadowParams& Params, float Zoom, text::TFileAccessor* Accessor) {
  // The returned object exists even when no image could be had. Image is then empty, and Place and
  // Draw return false.
  core::TRef<TShadow> shadow = core::New<TShadow>();
  TShadowParams& p = shadow->Params;
  p.SetParams(Params);
  // A picture can lend its outline only if it has this alpha format, a name to load it by and
  // RectOnly is off; otherwise the shadow is that of the rectangle.
  const bool alphaShape = Picture && Picture->Params().PixelFormat == raster::pfA8R8G8B8.Get();
  if (alphaShape && !PictureName.empty() && !p.RectOnly) p.ImageName = PictureName;
  const float blur = p.Blur;
  // The zoomed blur is set just while the key is built and then taken back. With blur 4 and zoom
  // 2.5 the image is asked for with 10, while Params keeps 4, so IsSame can compare it with
  // unzoomed parameters.
  p.Blur = blur * Zoom;
  p.TextForm.clear();
  if (Accessor && ShadowParamsUsable(p)) shadow->Image = Accessor->LoadImage(ShadowKey(p));
  p.Blur = blur;
  p.TextForm.clear();
  return shadow;
}

core::TRef<TShadow> TShadow::CreateNormalised(const TShadowParams& Params, text::TFileAccessor* Accessor) {
  core::TRef<TShadow> shadow = core::New<TShadow>();
  TShadowParams& p = shadow->Params;
  p.SetParams(Params);
  shadow->Normalised = true;
  if (!NormaliseShadowParams(p)) return shadow;  // no shadow to draw
  p.ImageName.clear();
  const float blur = p.Blur;
  // The blur is taken relative to the rectangle's mean side, the root of width times height. At
  // 800 by 200 the mean is 400 and the blur stays as given; at 200 by 200 a blur of 10 becomes 5.
  p.Blur = float(std::sqrt(double(p.Rect.Right - p.Rect.Left) * (p.Rect.Bottom - p.Rect.Top)) * blur / 400);
  p.TextForm.clear();
  if (Accessor && ShadowParamsUsable(p)) shadow->Image = Accessor->LoadImage(ShadowKey(p));
  // IsSame compares against the blur as given, so the scaled one must not remain in Params.
  p.Blur = blur;
  p.TextForm.clear();
  return shadow;
}

bool TShadow::IsSame(TShadowParams& Other) {
  if (!Normalised) return SameShadowParams(Params, Other);
  // An empty TextForm means that a field changed since, so the normalised text is stale as well
  // and both are rebuilt together.
  if (Other.NormalisedText.empty() || Other.TextForm.empty()) {
    TShadowParams normalised;
    normalised.SetParams(Other);
    // "-" stands for parameters that can't be normalised. It can't equal a text form, which
    // contains colons.
    Other.NormalisedText = NormaliseShadowParams(normalised) ? ShadowParamsToText(normalised) : UString(u"-");
    if (Other.TextForm.empty()) Other.TextForm = ShadowParamsToText(Other);
  }
  if (Params.TextForm.empty()) Params.TextForm = ShadowParamsToText(Params);
  return Other.NormalisedText == Params.TextForm;
}

namespace {
core::T3DPoint Scaled(core::T3DPoint V, double F) { return {float(V.X * F), float(V.Y * F), float(V.Z * F)}; }
core::T3DPoint Plus(core::T3DPoint A, core::T3DPoint B) { return {A.X + B.X, A.Y + B.Y, A.Z + B.Z}; }
// Scaled to length 1; a zero axis stays as it is.
core::T3DPoint ShadowUnit(core::T3DPoint V) {
  // Squares are summed in double, where the square of a finite single can't overflow.
  const double length = std::sqrt(double(V.X) * V.X + double(V.Y) * V.Y + double(V.Z) * V.Z);
  return length > 0 ? Scaled(V, 1 / length) : V;
}
}  // namespace

// Works out where the shadow picture's origin lies and how long one of its pixels is along each
// axis. On false, Placement is not written.
bool TShadow::Place(core::T3DPoint Position, core::TFloatPoint Size, core::T3DPoint XAxis,
                    core::T3DPoint YAxis, float Distance, float Angle, float Opacity,
                    TShadowPlacement& Placement) {
  // Written as a negation so that an opacity that is not a number is refused too.
  if (!Image || !(Opacity > 0)) return false;
  const double m = std::ldexp(1.0, std::clamp(Params.MipLevel, 0, kMaxShadowMipLevel));
  float w, h;
  MaskSize(Params, w, h);
  if (Normalised && w > 0 && h > 0) {
    // For a normalised shadow the axes span the whole mask, so they are divided down to one mask
    // pixel: length 300 over a width of 150 gives 2. This needs the full w and h, before
    // ReduceShadowSize changes them.
    XAxis = Scaled(XAxis, 1.0 / w);
    YAxis = Scaled(YAxis, 1.0 / h);
  }
  // Degrees to radians.
  const double a = double(Angle) * 0.017453292519943295;
  // Distance scales with the geometric mean of the axis lengths seen in the X-Y plane; lengths 2
  // and 8 count as 4.
  const double dist =
      std::sqrt(std::hypot(XAxis.X, XAxis.Y) * std::hypot(YAxis.X, YAxis.Y)) * Distance * DistanceScale / 100;
  // Without perspective the shift stays in the X-Y plane however the object is turned; with it,
  // the shift follows the object's own axes.
  if (!Params.Perspective) {
    Position.X = float(Position.X + dist * std::cos(a));
    Position.Y = float(Position.Y + dist * std::sin(a));
  } else {
    Position = Plus(Position,
                    Plus(Scaled(ShadowUnit(XAxis), dist * std::cos(a)), Scaled(ShadowUnit(YAxis), dist * std::sin(a))));
  }
  // Repeats the reduction made in Generate; from here on w and h are the reduced sizes.
  const double f = ReduceShadowSize(w, h);
  const raster::TSize picture = Image->Params().Size;
  // The picture is larger than the mask by the blur's border, so the origin moves back by half the
  // excess. A 120-pixel picture over a 100-pixel mask with f 2 and m 1 moves back 20 axis units.
  Position = Plus(Position, Scaled(XAxis, -(picture.Width - double(w)) * 0.5 * f * m));
  Position = Plus(Position, Scaled(YAxis, -(picture.Height - double(h)) * 0.5 * f * m));
  Placement.Position = Position;
  Placement.XAxis = Scaled(XAxis, f * m);
  Placement.YAxis = Scaled(YAxis, f * m);
  // Size shrinks by the factor by which the axes grow, so their product is unchanged.
  Placement.Size = {float(Size.X / f / m), float(Size.Y / f / m)};
  return true;
}

void TShadow::Prepare(render3d::T3DDrawer& Drawer) {
  if (Image) Drawer.PrepareImage(Image.Get(), render3d::TTextureKey());
}

bool TShadow::Draw(render3d::T3DDrawer& Drawer, core::T3DPoint Position, core::TFloatPoint Size,
                   core::T3DPoint XAxis, core::T3DPoint YAxis, float Distance, float Angle, float Opacity,
                   raster::TFColor Colour) {
  TShadowPlacement at;
  if (!Place(Position, Size, XAxis, YAxis, Distance, Angle, Opacity, at)) return false;
  // The drawer's defaults with this opacity; the white shadow takes the
  // colour through the tint. The whole picture is drawn from its origin.
  render3d::TImageDrawParams params;
  params.Opacity = Opacity;
  params.TintOn = 1;
  params.Tint = Colour;
  render3d::DrawImage(Drawer, Image.Get(), at.Position, {0, 0}, at.XAxis, at.YAxis, params);
  return true;
}

void TShadow::Dispose() {
  // Drops the image before the base class finishes; Place then returns false.
  Image.Reset();
  TRefObject::Dispose();
}

// --- The text layer's hooks ----------------------------------------------------------

namespace {

// The scene's record of a text-layer record: its key's values, then the
// fields the text layer may have set since.
TShadowParams FromTextView(const text::TShadowParams& View) {
  TShadowParams p;
  // The key is parsed first because the fields below must override it. Blur, spread, gradient ends
  // and mip level have no field taken from the view, so they come from the key.
  ShadowParamsFromText(p, View.Key);
  p.Rect = core::TFloatRect{float(View.Rect.Left), float(View.Rect.Top), float(View.Rect.Right),
                            float(View.Rect.Bottom)};
  p.FillAlpha = View.Alpha;
  p.MarginX = View.Offset.X;
  p.MarginY = View.Offset.Y;
  // Clamped before narrowing, so 300 becomes 255 instead of wrapping to 44.
  p.GradientMode = uint8_t(std::clamp(View.Mode, 0, 255));
  p.TextForm.clear();
  return p;
}

}  // namespace

void InstallShadowHooks() {
  text::TShadowHooks hooks;
  hooks.ParseShadowKey = [](const UString& Key, text::TShadowParams& View) {
    TShadowParams p;
    ShadowParamsFromText(p, Key);
    p.SyncTextView();
    // Qualified to take the integer rectangle filled by SyncTextView, not the scene record's own.
    View.SetRect(p.text::TShadowParams::Rect);
    View.SetAlpha(p.Alpha);
    View.SetOffset(p.Offset);
    View.SetMode(p.Mode);
    // The key is kept with the view so that FromTextView can later recover the values the view
    // doesn't carry.
    View.Key = Key;
  };
  hooks.CreateShadowFromImage = [](raster::TImage* Image, const UString& Name,
                                   const text::TShadowParams& View, double Blur,
                                   text::TFileAccessor* Accessor) -> core::TRef<core::TRefObject> {
    // The hook's Blur goes in as Create's Zoom, which multiplies the blur held in the key.
    return TShadow::Create(Image, Name, FromTextView(View), float(Blur), Accessor);
  };
  hooks.CreateShadowImage = [](const text::TShadowParams& View,
                               text::TFileAccessor* Accessor) -> core::TRef<core::TRefObject> {
    return TShadow::CreateNormalised(FromTextView(View), Accessor);
  };
  text::SetShadowHooks(hooks);
}

}  // namespace scene
