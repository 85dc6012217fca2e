/*
 * Draws small icons from vector paths at a requested size. TVectorIcon loads its layers from an
 * INI object and paints them in order through a coordinate mapping that Draw sets up for each
 * layer; LoadFromIni has to succeed first for there to be anything to paint. The free functions
 * build fixed shapes scaled by S, and those whose names begin with Get keep their result in a
 * shared store that has no locking, so calls from several threads must be serialised by the
 * caller.
 */
#include "graphics/raster/vector_icon.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "core/byte_string_lists.h"
#include "core/exceptions.h"
#include "graphics/raster/svg_path.h"
#include "graphics/raster/sys_image.h"
#include "ini/ini_document.h"

namespace raster {
namespace {

// Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 7.5 gives 8.
int32_t Round(double V) { return int32_t(std::nearbyint(V)); }

// "x,y" with each missing or malformed part Default.
core::TFloatPoint ReadPair(const ini::TIniList* Item, const char16_t* Key, float Default) {
  const core::UString text = Item->ReadValueString(Key, u"");
  const core::TCommaList parts = core::TCommaList::SplitStr(text, ',');
  return {float(parts.GetFloatDef(0, Default)), float(parts.GetFloatDef(1, Default))};
}

// Setting bit 0x20 folds ASCII capitals, so "VL", "Vl" and "vl" all match.
bool IsLayerBlock(const ini::TIniObject* Block) {
  const core::UString name = Block->GetName();
  return name.size() == 2 && (name[0] | 0x20) == 'v' && (name[1] | 0x20) == 'l';
}

// Returns null for an empty or disallowed size, before any painter is made. A nonzero EvenOdd
// makes nested contours cut holes whichever way they run.
core::TRef<TImage> PaintPath(int32_t W, int32_t H, const TPath& Path, TColor32 Colour, int32_t EvenOdd) {
  if (W < 1 || H < 1 || !BitmapSizeAllowed(W, H, pfA8R8G8B8)) return {};
  core::TRef<TRasterHelper> painter = core::New<TRasterHelper>();
  painter->Colour = Colour;
  painter->BeginPaint(W, H, ColorNoAlpha(Colour));
  painter->DrawPath(Path, EvenOdd);
  return CreateImageFromBitmap(painter->EndPaint().Detach(), true, u"");
}

// A built-in icon made on first use and kept while the display scale and
// colour it was made for stay the same (a change makes it anew).
struct TKeptIcon {
  core::TRef<TImage> Image;
  float Scale = 0;
  TColor32 Colour = 0;

  template <class TMake>
  core::TRef<TImage> Get(float S, TColor32 C, TMake Make) {
    // An image that could not be made stays null, so the next call tries again.
    if (!Image || Scale != S || Colour != C) {
      Image = Make();
      Scale = S;
      Colour = C;
    }
    return Image;
  }
};

// The object-editor shape kept for this many scale and colour pairs at most;
// past that the list starts again.
constexpr size_t kMostKeptShapes = 64;

struct TKeptIcons {
  TKeptIcon Expanders[2][2];  // [expanded][accent]
  TKeptIcon SideArrows[2];    // [right]
  TKeptIcon RingDot;
  std::unordered_map<uint64_t, core::TRef<TImage>> Shapes;
};

// Made on first use and never destroyed, so no image is released during the
// program's static teardown, after the units it needs have ended.
TKeptIcons& KeptIcons() {
  static TKeptIcons* icons = new TKeptIcons;
  return *icons;
}

// Two contours of cubic curves in a 16 x 10 frame, standard relative: an
// oval with an oval hole (the inner contour runs the other way round).
constexpr const char16_t* kShapeIconPath =
    u"m 8,0 c 4.4,0 8,2.2 8,5 c 0,2.8 -3.6,5 -8,5 c -4.4,0 -8,-2.2 -8,-5 c 0,-2.8 3.6,-5 8,-5 z "
    u"m 0,2.5 c -2.5,0 -4.5,1.1 -4.5,2.5 c 0,1.4 2,2.5 4.5,2.5 c 2.5,0 4.5,-1.1 4.5,-2.5 c 0,-1.4 -2,-2.5 -4.5,-2.5 z";

}  // namespace

TVectorIcon::TVectorIcon() : Painter_(core::New<TRasterHelper>()) {}

void TVectorIcon::Dispose() {
  Layers_.clear();
  Painter_.Reset();
  core::TRefObject::Dispose();
}

TColor32 TVectorIcon::Resolve(const core::UString& Text, TColor32 Default) const {
  if (ColourCallback) return ColourCallback(Text, Default);
  return core::ByteStringToColor(core::StrToByteString(Text), Default);
}

// Layer objects are pooled: Layers_ only grows while loading, and its first LayerCount_ entries
// are in use. A reused layer still holds its old values, so the caller has to set every field it
// relies on.
TIconLayer* TVectorIcon::TakeLayer() {
  if (LayerCount_ == int32_t(Layers_.size())) Layers_.push_back(core::New<TIconLayer>());
  XYL_ASSERT(LayerCount_ < int32_t(Layers_.size()), "");
  TIconLayer* layer = Layers_[size_t(LayerCount_)].Get();
  layer->Index = LayerCount_++;
  return layer;
}

// The old layers are emptied before Item is checked, so a null Item or a bad size leaves an icon
// without layers. Blocks with no path or an unparsable one are skipped, and the result is true
// only if at least one layer remains.
bool TVectorIcon::LoadFromIni(const ini::TIniList* Item) {
  for (int32_t i = 0; i < LayerCount_; ++i) {
    Layers_[size_t(i)]->Path.Points.clear();
    Layers_[size_t(i)]->Path.Count = 0;
  }
  LayerCount_ = 0;
  if (!Item) return false;
  const core::TFloatPoint size = ReadPair(Item, u"size", 1);
  Width = size.X;
  Height = size.Y;
  ColourText = Item->ReadValueString(u"color", u"");
  // Written as a negated comparison so that NaN is refused as well.
  if (!(Width > 0) || !(Height > 0)) return false;
  for (ini::TIniObject* block = Item->GetFirstObject(); block; block = Item->GetNextObject(block)) {
    if (!IsLayerBlock(block)) continue;
    const core::UString text = block->ReadValueString(u"path", u"");
    if (text.empty()) continue;
    TIconLayer* layer = TakeLayer();
    // A layer given back after a failed parse may hold part of a path, and the clearing at the top
    // covers only layers in use.
    layer->Path.Points.clear();
    layer->Path.Count = 0;
    if (ParseSvgPath(text, layer->Path, true) != 0 || layer->Path.Count == 0) {
      --LayerCount_;  // given back
      continue;
    }
    const ini::TIniItem* pen = block->FindValue(u"pen");
    layer->Pen = pen ? float(pen->GetFloat(1)) : 1.0f;
    layer->ColourText = block->ReadValueString(u"color", u"");
    layer->Pos = ReadPair(block, u"pos", 0);
    layer->Scale = ReadPair(block, u"scale", 1);
  }
  return LayerCount_ > 0;
}

// Depends on the layer scale and offset members that Draw sets just before each path, so one icon
// cannot be drawn by two threads at once.
core::TFloatPoint TVectorIcon::MapPoint(core::TFloatPoint P) {
  return {P.X * LayerScaleX + LayerOffsetX, P.Y * LayerScaleY + LayerOffsetY};
}

// Swaps the axes for quarter turns; the signs and offsets chosen in Draw decide which way the icon
// turns.
core::TFloatPoint TVectorIcon::MapPointTurned(core::TFloatPoint P) {
  return {P.Y * LayerScaleY + LayerOffsetY, P.X * LayerScaleX + LayerOffsetX};
}

core::TRef<TImage> TVectorIcon::Draw(int32_t W, int32_t H, TColor32 DefaultColour, int32_t Angle) {
  if (!(Width > 0) || !(Height > 0) || W < 1 || H < 1) return {};
  // The smaller ratio keeps the proportions: a 16 x 10 icon in 64 x 64 gets e = min(6.4, 4) = 4
  // and becomes 64 x 40. The fit is made before turning, so a quarter turn yields a 40 x 64
  // bitmap.
  const double e = std::min(double(H) / Height, double(W) / Width);
  const int32_t u = Round(Width * e), v = Round(Height * e);
  const int32_t ox = int32_t(std::trunc((u - Width * e) / 2)), oy = int32_t(std::trunc((v - Height * e) / 2));
  // Quarter turns from 0 to 3, for negative angles too: -90 gives 3, 450 gives 1 and -450 gives 3.
  // The 64-bit sum cannot overflow.
  const int32_t q = int32_t(((int64_t(Angle) + 360) / 90 % 4 + 4) % 4);
  const bool turned = q == 1 || q == 3;
  const int32_t bw = turned ? v : u, bh = turned ? u : v;
  if (bw < 1 || bh < 1 || !BitmapSizeAllowed(bw, bh, pfA8R8G8B8)) return {};
  const TColor32 colour = Resolve(ColourText, DefaultColour);
  // Partly covered pixels blend towards the icon's own colour.
  Painter_->BeginPaint(bw, bh, ColorNoAlpha(colour));
  Painter_->TransformPoint = turned ? TTransformPointFunc::Of<&TVectorIcon::MapPointTurned>(this)
                                    : TTransformPointFunc::Of<&TVectorIcon::MapPoint>(this);
  // A negative scale mirrors an axis, and the matching offset moves it back into the bitmap. For a
  // 64 x 40 icon at 90 degrees, y is negated with offset 40, so the top left corner (0, 0) lands
  // at (40, 0), the top right: a clockwise turn.
  const float sx = float(q >= 2 ? -e : e), sy = float(q == 1 || q == 2 ? -e : e);
  const float ox2 = float(q < 2 ? ox : u - ox), oy2 = float(q == 0 || q == 3 ? oy : v - oy);
  for (int32_t i = 0; i < LayerCount_; ++i) {
    TIconLayer* layer = Layers_[size_t(i)].Get();
    // The layer's own scale applies before its position, and both are in icon units. With scale
    // 0.5, position 2 and e = 4, x = 6 maps to 6 * 2 + 8 = 20.
    LayerScaleX = layer->Scale.X * sx;
    LayerScaleY = layer->Scale.Y * sy;
    LayerOffsetX = layer->Pos.X * sx + ox2;
    LayerOffsetY = layer->Pos.Y * sy + oy2;
    // A layer without a usable colour of its own falls back to the icon's colour.
    Painter_->Colour = Resolve(layer->ColourText, colour);
    Painter_->DrawPath(layer->Path, 0);
  }
  Painter_->TransformPoint = {};
  return CreateImageFromBitmap(Painter_->EndPaint().Detach(), true, u"");
}

void ReleaseTreeExpanderIcons() {
  for (auto& flags : KeptIcons().Expanders)
    for (TKeptIcon& kept : flags) kept = {};
}

core::TRef<TImage> GetTreeExpanderIcon(float S, bool Expanded, bool Accent) {
  // Released before the leak report is written (exit handlers run newest
  // first); a use after that makes them again, kept to the end.
  static const bool exitHandlerSet = std::atexit(&ReleaseTreeExpanderIcons) == 0;
  (void)exitHandlerSet;
  TKeptIcon& kept = KeptIcons().Expanders[Expanded][Accent];
  // Colour 0 is only a placeholder: the two flags already fix the colour, so a change of scale
  // alone makes the icon anew.
  return kept.Get(S, 0, [&] {
    // The long side is always odd, which gives the arrow a middle pixel for its tip. At S = 1 it
    // is 9 and the short side is Round(5.85) = 6; at S = 1.5 they are 15 and 10.
    const int32_t n = Round(5 * S) * 2 - 1, m = Round(n * 13.0 / 20);
    const TColor32 colour = Accent ? MakeFColorA(28, 196, 246, 255) : MakeFColorA(0, 0, 0, Expanded ? 192 : 96);
    if (Expanded) return CreatePathIcon(u"m 1,1 2,-1 7,7 7,-7 2,1 1,2 -10,10 -10,-10", n, m, colour, true);
    return CreatePathIcon(u"m 1,1 2,-1 10,10 -10,10 -2,-1 -1,-2 7,-7 -7,-7", m, n, colour, true);
  });
}

core::TRef<TImage> GetSideArrowIcon(float S, bool Right) {
  return KeptIcons().SideArrows[Right].Get(S, 0, [&] {
    // At S = 1 the arrow is 5 wide and 9 high, again odd along its base.
    const int32_t b = Round(5 * S);
    return CreatePathIcon(Right ? u"m 0,0 -1,-1 0,2" : u"m 0,0 1,-1 0,2", b, 2 * b - 1, MakeFColorA(0, 0, 0, 192),
                          true);
  });
}

core::TRef<TImage> GetShapeIcon(float S, TColor32 Colour) {
  // The keys: the colour, and the scale's bits when it is not 1.
  const uint64_t key = uint64_t(Colour) << 32 | (S == 1 ? 0 : std::bit_cast<uint32_t>(S));
  auto& shapes = KeptIcons().Shapes;
  if (auto found = shapes.find(key); found != shapes.end()) return found->second;
  core::TRef<TImage> icon = CreatePathIcon(kShapeIconPath, Round(16 * S), Round(10 * S), Colour, false);
  // The store is emptied before the new icon goes in, so that one survives. Icons already handed
  // out live on through their callers' references.
  if (shapes.size() >= kMostKeptShapes) shapes.clear();
  shapes.emplace(key, icon);
  return icon;
}

core::TRef<TImage> CreateSmallDownArrow(float S, TColor32 Colour) {
  // At S = 1 this gives 7 x 4. The result is not kept, so each call makes a new image.
  const int32_t a = Round(3 * S) * 2 + 1;
  return CreatePathIcon(u"m 1,1 1,-1 -2,0", a, Round(4.0 * a / 7), Colour, true);
}

core::TRef<TImage> GetRingDotIcon(float S, TColor32 Colour) {
  return KeptIcons().RingDot.Get(S, Colour, [&] { return CreateRingDotIcon(S, Colour); });
}

// Even-odd filling turns three nested circles into a ring and a dot. At S = 1 the radii are 20,
// 18.5 and 1.5: the outer band lies in one circle and is filled, the gap lies in two and stays
// empty, and the dot lies in three and is filled.
core::TRef<TImage> CreateRingDotIcon(float S, TColor32 Colour) {
  const int32_t size = Round(40 * S);
  const float c = size / 2.0f, r = size / 2.0f;
  TPath path;
  AddEllipsePath(path, c, c, r, r);
  AddEllipsePath(path, c, c, r - 1.5f * S, r - 1.5f * S);  // the hole
  AddEllipsePath(path, c, c, 1.5f * S, 1.5f * S);
  return PaintPath(size, size, path, Colour, 1);
}

core::TRef<TImage> CreateTabMarker(float S, TColor32 Colour) {
  // At S = 1 the bitmap is 20 x 4, and the bar fills 18 x 2 of it inside a one-pixel margin. The
  // height is at least 2 once the width passes its check, so only the width is tested.
  const int32_t w = Round(20 * S), h = Round(1.5 * S) + 2;
  if (w < 1 || !BitmapSizeAllowed(w, h, pfA8R8G8B8)) return {};
  core::TRef<TDirectBitmap> bitmap = core::New<TDirectBitmap>(w, h, pfA8R8G8B8.Get());
  FillBitmapRect(bitmap.Get(), {1, 1, w - 1, h - 1}, Colour);
  return CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

core::TRef<TImage> CreateRoundRectIcon(int32_t W, int32_t H, float R, TColor32 Colour) {
  if (W < 1 || H < 1) return {};
  TPath path;
  AddRoundRectPath(path, 0, 0, float(W), float(H), R);
  // A single outline has no hole to cut, so even-odd filling is left off.
  return PaintPath(W, H, path, Colour, 0);
}

}  // namespace raster
