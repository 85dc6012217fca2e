#include "text/text_utils.h"

#include <algorithm>

#include "core/case_folding.h"
#include "graphics/raster/sys_image.h"
#include "text/font_utils.h"

namespace text {

core::UString FontStyleToStr(uint8_t Style) { return FontStyleWords(Style); }

uint8_t StrToFontStyle(const core::UString& Text) {
  static const char16_t* const kWords[] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
  uint8_t style = 0;
  size_t start = 0;
  while (start <= Text.size()) {
    size_t end = Text.find(u',', start);
    if (end == core::UString::npos) end = Text.size();
    const std::u16string_view part(Text.data() + start, end - start);
    for (int bit = 0; bit < 4; ++bit)
      if (part == kWords[bit]) style |= uint8_t(1 << bit);
    start = end + 1;
  }
  return style;
}

core::UString LinesToQuotedText(core::TStringList* Lines) {
  core::UString out = u"\"";
  const int32_t n = Lines ? Lines->GetCount() : 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) out += u"\r\n";
    out += Lines->GetString(i);
  }
  return out + u"\"";
}

void QuotedTextToLines(const core::UString& Text, core::TStringList* Lines) {
  std::u16string_view s(Text);
  if (s.size() > 1) {
    if (s.front() == u'"') s.remove_prefix(1);
    if (!s.empty() && s.back() == u'"') s.remove_suffix(1);
  }
  if (s.empty()) return;
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    const char16_t c = s[i];
    if (c != u'\r' && c != u'\n') {
      ++i;
      continue;
    }
    Lines->Add(core::UString(s.substr(start, i - start)));
    // CR LF and LF CR are one break each.
    const char16_t other = c == u'\r' ? u'\n' : u'\r';
    i += (i + 1 < s.size() && s[i + 1] == other) ? 2 : 1;
    start = i;
  }
  Lines->Add(core::UString(s.substr(start)));
}

core::UString EncodeLineCase(const core::UString& Line) {
  core::UString out;
  out.reserve(Line.size() + 8);
  const core::UString lower = core::UnicodeLowerCase(Line);
  bool run = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char16_t c = Line[i];
    if (c == u'<') {
      out += run ? u"><<" : u"<<";
      run = false;
    } else if (c == u'>') {
      out += run ? u">>>" : u">>";
      run = false;
    } else if (lower[i] != c) {
      if (!run) out += u'<';
      out += c;
      run = true;
    } else {
      if (run) out += u'>';
      out += c;
      run = false;
    }
  }
  if (run) out += u'>';
  return out;
}

core::TStringList* EncodeTextCase(core::TStringList* Lines) {
  auto* out = core::Create<core::TStringList>();
  const int32_t n = Lines ? Lines->GetCount() : 0;
  for (int32_t i = 0; i < n; ++i) out->Add(EncodeLineCase(Lines->GetString(i)));
  return out;
}

core::UString DecodeTextCase(const core::UString& Text) {
  core::UString out;
  out.reserve(Text.size());
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    const char16_t c = Text[i];
    if (c == u'<' && i + 1 < n) {
      if (Text[i + 1] == u'<') {
        out += u'<';
        i += 2;
        continue;
      }
      size_t end = Text.find(u'>', i + 1);
      if (end == core::UString::npos) end = n;
      out.append(Text, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    if (c == u'>' && i + 1 < n && Text[i + 1] == u'>') {
      out += u'>';
      i += 2;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

void BlurShadowPass(uint8_t* Pixels, int32_t Width, int32_t Height, int32_t Stride) {
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = Pixels + ptrdiff_t(y) * Stride;
    for (int32_t x = 0; x + 1 < Width; ++x)
      for (int k = 0; k < 4; ++k) row[x * 4 + k] = uint8_t((row[x * 4 + k] + row[x * 4 + 4 + k]) >> 1);
  }
  for (int32_t y = Height - 2; y >= 0; --y) {
    const uint8_t* above = Pixels + ptrdiff_t(y) * Stride;
    uint8_t* below = Pixels + ptrdiff_t(y + 1) * Stride;
    for (int32_t i = 0; i < Width * 4; ++i) below[i] = uint8_t((below[i] + above[i]) >> 1);
  }
}

void TTextShadow::SetText(const core::UString& NewText) {
  if (NewText == Text) return;
  Text = NewText;
  Rebuild();
}

void TTextShadow::Rebuild() {
  TextWidth = 0;
  Image.Reset();
  TFontUtils* utils = FontUtils();
  if (!utils || Text.empty()) return;
  TFontParams font = Font;
  font.Color = raster::MakeFColor(0, 0, 0);
  font.BkColor = raster::MakeFColor(255, 255, 255);
  core::TPoint origin;
  const int32_t count = int32_t(Text.size());
  core::TRef<raster::TImage> rendered = utils->RenderText(font, Text, 1, count, origin);
  OffsetX = origin.X;
  OffsetY = origin.Y;
  if (!rendered) return;
  TextWidth = utils->MeasureText(font, Text, 1, count);
  raster::TBitmap* source = rendered->GetBitmap();
  auto bitmap =
      raster::TDirectBitmap::TryCreate(source->Width() + 8, source->Height() + 8, raster::pfA8R8G8B8);
  if (!bitmap) return;
  bitmap->CopyRect({4, 4, source->Width() + 4, source->Height() + 4}, source, {0, 0});
  rendered.Reset();
  const uint32_t colour = raster::FColorToFColorA(ShadowColor, 0) & 0x00FFFFFFu;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    uint32_t* row = bitmap->Lines32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x] = (row[x] & 0xFF000000u) | colour;
  }
  // The rows are separate allocations: blur through a packed copy.
  const int32_t w = bitmap->Width(), h = bitmap->Height(), stride = w * 4;
  std::vector<uint8_t> packed(size_t(stride) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::copy_n(bitmap->Lines8(y), stride, packed.data() + size_t(y) * stride);
  const int passes = Strong ? 4 : 2;
  for (int p = 0; p < passes; ++p) BlurShadowPass(packed.data(), w, h, stride);
  for (int32_t y = 0; y < h; ++y) std::copy_n(packed.data() + size_t(y) * stride, stride, bitmap->Lines8(y));
  if (Strong) {
    OffsetX += 1;
    OffsetY -= 1;
  }
  Image = raster::CreateImageFromBitmapVia(bitmap.Detach(), true, {});
  OffsetX -= 3;
  OffsetY -= 5;
}

void TTextShadow::SetFont(const TFontParams& NewFont) {
  Font = NewFont;
  if (TFontUtils* utils = FontUtils())
    utils->GetFontMetrics(Metrics, Font);
  else
    Metrics = {};
  if (!Text.empty()) Rebuild();
}

void TTextShadow::SetShadowColor(raster::TFColor Color) {
  if (raster::SameFColor(Color, ShadowColor)) return;
  ShadowColor = Color;
  if (!Text.empty()) Rebuild();
}

void TTextShadow::SetStrong(bool Flag) {
  if (Flag == Strong) return;
  Strong = Flag;
  if (!Text.empty()) Rebuild();
}

void TTextShadow::Clear() {
  SetText({});
  Metrics = {};
}

core::TPoint TTextShadow::GetDrawPos(const core::TRect& Rect) const {
  const int64_t w = int64_t(Rect.Right) - Rect.Left, h = int64_t(Rect.Bottom) - Rect.Top;
  return {int32_t((w - TextWidth) / 2 + Rect.Left + OffsetX),
          int32_t((h - Metrics.Height) / 2 + Rect.Top + OffsetY)};
}

}  // namespace text
