#include "text/vector_text.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "graphics/raster/sys_image.h"

namespace text {

namespace {

std::atomic<TCreateVectorizerFunc> VectorizerFactory{nullptr};

// Round to nearest, ties to even, of a finite value in the bitmap range.
double RoundEven(double V) { return std::nearbyint(V); }

}  // namespace

void TLineBoundsBuilder::Add(int32_t X, int32_t A, int32_t B, int32_t C, int32_t Ascent, int32_t Descent) {
  const int64_t p1 = int64_t(X) + A, p2 = p1 + B, p3 = p2 + C;
  MinInk_ = std::min({MinInk_, int64_t(X), p1, p2, p3});
  MaxInk_ = std::max({MaxInk_, int64_t(X), p1, p2, p3});
  MinPen_ = std::min(MinPen_, int64_t(X));
  MaxEnd_ = std::max(MaxEnd_, p3);
  Bounds_.Ascent = std::max(Bounds_.Ascent, Ascent);
  Bounds_.Descent = std::max(Bounds_.Descent, Descent);
}

TLineBounds TLineBoundsBuilder::Finish(const TVectorFontMetrics& FontMetrics) const {
  TLineBounds b = Bounds_;
  auto clamp32 = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  if (MinPen_ == 2147483647) {
    b = {};
    b.Ascent = FontMetrics.Ascent;
    b.Descent = FontMetrics.Descent;
  } else {
    b.Advance = clamp32(MaxEnd_ - MinPen_);
    b.LeftBearing = clamp32(MinInk_ - MinPen_);
    b.RightBearing = clamp32(MaxEnd_ - MaxInk_);
    b.Extent = clamp32(int64_t(b.Advance) - b.LeftBearing - b.RightBearing);
  }
  b.Height = clamp32(int64_t(b.Ascent) + b.Descent);
  return b;
}

void TVectorText::Layout(double S, float G, TTextLayout& L) {
  L.Rects.assign(size_t(std::max(LineCount, 0)), {});
  L.Positions.assign(L.Rects.size(), {});
  L.Width = L.Height = L.Top = L.Bottom = L.Left = L.Right = 0;
  const double ascent = FontMetrics.Ascent, descent = FontMetrics.Descent;
  const double lineHeight = (ascent + descent) * S;
  auto toInt = [](double V) { return int32_t(std::clamp(V, -1e9, 1e9)); };
  for (int32_t i = 0; i < LineCount; ++i) {
    const TLineBounds b = GetLineBounds(i);
    core::TRect& r = L.Rects[size_t(i)];
    r = {0, toInt(std::floor(-ascent * S)), toInt(std::ceil(b.Advance * S)), toInt(std::ceil(descent * S))};
    L.Width = std::max(L.Width, double(r.Right) - r.Left);
    if (i > 0) L.Height += G * lineHeight / 200;
    L.Positions[size_t(i)] = {0, float(L.Height)};
    L.Height += lineHeight;
    L.Left = std::max(L.Left, -double(b.LeftBearing) * S);
    L.Right = std::max(L.Right, -double(b.RightBearing) * S);
    L.Top = std::max(L.Top, b.Ascent * S);
    L.Bottom = std::max(L.Bottom, b.Descent * S);
  }
}

namespace {

// Bitmap size of a layout (border of one pixel each side included).
void LayoutSize(const TTextLayout& L, const TVectorFontMetrics& M, double S, double& W, double& H) {
  W = RoundEven(L.Width) + std::ceil(L.Left) + std::ceil(L.Right) + 2;
  H = RoundEven(L.Height) + std::ceil(L.Top - M.Ascent * S) + std::ceil(L.Bottom - M.Descent * S) + 2;
}

}  // namespace

void TVectorText::GetSize(double Scale, float LineSpacing, float& Width, float& Height) {
  TTextLayout layout;
  Layout(Scale, LineSpacing, layout);
  double w, h;
  LayoutSize(layout, FontMetrics, Scale, w, h);
  Width = float(std::max(1.0, w));
  Height = float(std::max(1.0, h));
}

core::TFloatRect TVectorText::GetTextRect(double Scale, float LineSpacing) {
  TTextLayout layout;
  Layout(Scale, LineSpacing, layout);
  const double w = std::max(1.0, layout.Width), h = std::max(1.0, layout.Height);
  const double top = std::ceil(layout.Top - FontMetrics.Ascent * Scale);
  return {float(layout.Left), float(top), float(layout.Left + w), float(top + h)};
}

double TVectorText::GetLineHeight(double Scale) const {
  return (double(FontMetrics.Ascent) + FontMetrics.Descent) * Scale;
}

XYL_DECLARE_HOOK(g_CreateVectorizerHook, "text::SetCreateVectorizer");
void SetCreateVectorizer(TCreateVectorizerFunc Func) {
  if (Func) g_CreateVectorizerHook.MarkInstalled();
  VectorizerFactory.store(Func);
}

core::TRef<TVectorizer> CreateVectorizer() {
  TCreateVectorizerFunc f = VectorizerFactory.load();
  return f ? f() : nullptr;
}

// --- TSimpleVectorText ----------------------------------------------------------

TSimpleVectorText::TSimpleVectorText() : Elements(core::Create<core::TList>()) {}

void TSimpleVectorText::Dispose() {
  if (Elements) Elements->FreeItems();
  core::FreeAndNilObj(Elements);
  Vectorizer.Reset();
  TVectorText::Dispose();
}

TTextElementEx* TSimpleVectorText::Element(int32_t Line) const {
  return static_cast<TTextElementEx*>(static_cast<core::TRefObject*>(Elements->GetItem(Line)));
}

TLineBounds TSimpleVectorText::GetLineBounds(int32_t Line) {
  TLineBoundsBuilder builder;
  if (TTextElementEx* e = Element(Line)) {
    TGlyphInfo g;
    for (int32_t j = 0, n = e->GetGlyphCount(); j < n; ++j) {
      e->GetGlyphInfo(j, g);
      builder.Add(g.X, g.A, g.B, g.C, g.Ascent, g.Descent);
    }
  }
  return builder.Finish(FontMetrics);
}

int32_t TSimpleVectorText::GetGlyphCount(int32_t Line) {
  TTextElementEx* e = Element(Line);
  return e ? e->GetGlyphCount() : 0;
}

void TSimpleVectorText::GetGlyphPath(int32_t Line, int32_t Glyph, raster::TPath& Path) {
  Path.Count = 0;
  TTextElementEx* e = Element(Line);
  if (!e || !Vectorizer || Glyph < 0 || Glyph >= e->GetGlyphCount()) return;
  TGlyphInfo g;
  e->GetGlyphInfo(Glyph, g);
  Vectorizer->GetGlyphOutline(g, Path);
}

TGlyphMetrics TSimpleVectorText::GetGlyphMetrics(int32_t Line, int32_t Glyph) {
  TTextElementEx* e = Element(Line);
  if (!e || Glyph < 0 || Glyph >= e->GetGlyphCount()) return {};
  TGlyphInfo g;
  e->GetGlyphInfo(Glyph, g);
  return {g.A, g.B, g.C, g.Advance, g.Ascent, g.Descent, g.Height, g.X};
}

core::TRef<TSimpleVectorText> CreateVectorText(const TFontParams& Font, core::TStringList* Lines) {
  core::TRef<TVectorizer> vectorizer = CreateVectorizer();
  if (!vectorizer) return nullptr;
  auto text = core::New<TSimpleVectorText>();
  text->LineCount = Lines ? Lines->GetCount() : 0;
  text->Vectorizer = vectorizer;
  text->FontMetrics = vectorizer->GetFontMetrics(Font);
  for (int32_t i = 0; i < text->LineCount; ++i) {
    core::TRef<TTextElementEx> e = vectorizer->CreateTextElement(Font, Lines->GetString(i));
    text->Elements->Add(static_cast<core::TRefObject*>(e.Detach()));
  }
  return text;
}

// --- TRectList -----------------------------------------------------------------

void TRectList::Clear() {
  Items.clear();
  Items.shrink_to_fit();
  Count = 0;
}

int32_t TRectList::Add(const core::TRect& Rect) {
  if (Rect.Left >= Rect.Right || Rect.Top >= Rect.Bottom) return -1;
  if (size_t(Count) == Items.size()) Items.resize(Items.empty() ? 4 : Items.size() * 2);
  Items[size_t(Count)] = Rect;
  return Count++;
}

bool TRectList::Contains(int32_t X, int32_t Y) const {
  for (int32_t i = 0; i < Count; ++i) {
    const core::TRect& r = Items[size_t(i)];
    if (r.Left <= X && X < r.Right && r.Top <= Y && Y < r.Bottom) return true;
  }
  return false;
}

void OffsetRect(core::TRect& Rect, int32_t Dx, int32_t Dy) {
  Rect.Left += Dx;
  Rect.Right += Dx;
  Rect.Top += Dy;
  Rect.Bottom += Dy;
}

// --- TTextProducer ---------------------------------------------------------------

void TTextProducer::Dispose() {
  SetVectorText(nullptr, false);
  RasterHelper.Reset();
  TRefObject::Dispose();
}

void TTextProducer::SetVectorText(TVectorText* Text, bool Own) {
  if (OwnsVectorText && VectorText && VectorText != Text) VectorText->Free();
  VectorText = Text;
  OwnsVectorText = Own && Text;
}

core::TRef<raster::TImage> TTextProducer::RenderBitmap(raster::TColor32 Color, raster::TColor32 BkColor,
                                                       double Scale) {
  return RenderBitmapEx(Color, BkColor, Scale, false, false, {}, {});
}

core::TFloatPoint TTextProducer::Transform(core::TFloatPoint P) {
  return {P.X * DrawScale + DrawOffset.X, P.Y * DrawScale + DrawOffset.Y};
}

bool TTextProducer::Progress() {
  bool stop = false;
  if (OnProgress) OnProgress(this, stop);
  return stop;
}

void TTextProducer::FillBar(const TLineBounds& Bounds, float Position, float Size) {
  const float right = float(Bounds.Extent + Bounds.RightBearing);
  const float top = std::nearbyint(-Position), bottom = std::nearbyint(Size - Position);
  Path_.Count = 0;
  raster::AddPathPoint(Path_, 0, top, raster::pkMoveTo);
  raster::AddPathPoint(Path_, right, top, raster::pkLineTo);
  raster::AddPathPoint(Path_, right, bottom, raster::pkLineTo);
  raster::AddPathPoint(Path_, 0, bottom, raster::pkLineTo);
  RasterHelper->DrawPath(Path_, 0);
}

core::TRef<raster::TImage> TTextProducer::RenderBitmapEx(raster::TColor32 Color, raster::TColor32 BkColor,
                                                         double Scale, bool Underline, bool StrikeOut,
                                                         core::TFloatPoint Offset,
                                                         const core::UString& Name) {
  if (!VectorText || !std::isfinite(Scale) || Scale <= 0 || !std::isfinite(Offset.X) ||
      !std::isfinite(Offset.Y))
    return nullptr;
  TVectorText& text = *VectorText;
  TTextLayout layout;
  text.Layout(Scale, LineSpacing, layout);
  double w, h;
  LayoutSize(layout, text.FontMetrics, Scale, w, h);
  // An empty text has no positive height; a huge one would cost gigabytes.
  if (!(w >= 1 && h >= 1 && w <= kMaxTextBitmapSide && h <= kMaxTextBitmapSide &&
        w * h <= double(kMaxTextBitmapPixels)))
    return nullptr;
  if (!RasterHelper) RasterHelper = core::New<raster::TRasterHelper>();
  LineRects.Clear();
  RasterHelper->Colour = Color;
  RasterHelper->TransformPoint = raster::TTransformPointFunc::Of<&TTextProducer::Transform>(this);
  RasterHelper->BeginPaint(int32_t(w), int32_t(h));
  const double blockWidth = RoundEven(layout.Width);
  const double ascentPixels = text.FontMetrics.Ascent * Scale;
  bool stopped = false;
  for (int32_t i = 0; i < text.LineCount && !stopped; ++i) {
    core::TFloatPoint pos = layout.Positions[size_t(i)];
    pos.X += Offset.X + 1;
    pos.Y += Offset.Y + 1;
    core::TRect rect = layout.Rects[size_t(i)];
    if (Align == 1)
      pos.X = float(pos.X + blockWidth * 0.5 - (double(rect.Left) + rect.Right) * 0.5);
    else if (Align == 2)
      pos.X = float(blockWidth + pos.X - rect.Right);
    OffsetRect(rect, int32_t(std::clamp(RoundEven(pos.X), -1e9, 1e9)),
               int32_t(std::clamp(RoundEven(pos.Y + ascentPixels), -1e9, 1e9)));
    LineRects.Add(rect);
    DrawScale = float(Scale);
    const float left = float(layout.Left), top = float(layout.Top);
    for (int32_t j = 0, n = text.GetGlyphCount(i); j < n; ++j) {
      const TGlyphMetrics m = text.GetGlyphMetrics(i, j);
      text.GetGlyphPath(i, j, Path_);
      if (Path_.Count == 0) continue;
      DrawOffset = {float(pos.X + left + m.X * Scale), pos.Y + top};
      RasterHelper->DrawPath(Path_, 0);
    }
    if (Underline || StrikeOut) {
      DrawOffset = {pos.X + left, pos.Y + top};
      const TLineBounds b = text.GetLineBounds(i);
      if (Underline) FillBar(b, text.FontMetrics.UnderlinePosition, text.FontMetrics.UnderlineSize);
      if (StrikeOut) FillBar(b, text.FontMetrics.StrikeoutPosition, text.FontMetrics.StrikeoutSize);
    }
    stopped = Progress();
  }
  core::TRef<raster::TDirectBitmap> bitmap = RasterHelper->EndPaint();
  RasterHelper->TransformPoint = {};
  const raster::TColor32 clear = Color & 0x00FFFFFFu;
  if (BkColor != clear) {
    for (int32_t y = 0; y < bitmap->Height() && !stopped; ++y) {
      uint32_t* row = bitmap->Lines32(y);
      for (int32_t x = 0; x < bitmap->Width(); ++x) {
        const uint32_t a = row[x] >> 24;
        if (a == 255) continue;
        if (a == 0) {
          row[x] = BkColor;
        } else {
          raster::TColor32 pixel = BkColor;
          raster::BlendColorOver(pixel, row[x]);
          row[x] = pixel;
        }
      }
      stopped = Progress();
    }
  }
  return raster::CreateImageFromBitmapVia(bitmap.Detach(), true, Name);
}

const TFontParams& DefaultFontParams() {
  static const TFontParams params =
      MakeFontParams(u"Arial", 72, 0, raster::MakeFColor(0, 0, 0), raster::MakeFColor(255, 255, 255), true);
  return params;
}

}  // namespace text
