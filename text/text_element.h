// Text elements: one line of text in one font, answering what layout, caret
// handling and drawing ask of it. Positions are 1-based code units; x values
// are pixels from the element's pen origin.
//
// An element is built and used by one thread. Its width caches are never
// invalidated: an element's text and font do not change after it is first
// measured.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "text/font_params.h"

namespace text {

// The embedding requested at creation, and its control characters.
enum : int32_t { tdNone = 0, tdLtrEmbedding = 1, tdRtlEmbedding = 2, tdLtrOverride = 3, tdRtlOverride = 4 };
char16_t DirectionControlChar(int32_t Direction);  // 0 for tdNone

struct TWidthInfo {
  int32_t Left = 0, Inner = 0, Right = 0, Width = 0;
};

struct TCaretPos {
  int32_t Left = 0, Right = 0;
};

class TTextElement;
// Answers a smaller count than Count (a previous break opportunity).
using TStepBack = std::function<int32_t(TTextElement& Element, int32_t Count, int32_t Reserved)>;

class TTextElement : public core::TRefObject {
 public:
  virtual void GetFontMetrics(TFontMetrics& Metrics) = 0;
  // (x before, x after) of character Index (0 .. Count; (0, 0)-like for 0).
  virtual std::pair<int32_t, int32_t> GetCharBounds(int32_t Index) = 0;
  virtual bool IsClusterContinuation(int32_t Index) = 0;
  virtual int32_t GetUnderlineSize() = 0;
  virtual int32_t GetUnderlinePosition() = 0;
  virtual int32_t MeasureWidth(int32_t Start, int32_t Count) = 0;
  virtual void GetWidthInfo(TWidthInfo& Info) = 0;
  virtual int32_t FitCount(int32_t Start, int32_t Width, const TStepBack& StepBack);
  virtual core::TRef<TTextElement> CreatePart(int32_t Start, int32_t Count) = 0;
  virtual void GetDrawRect(core::TRect& Rect, core::TPoint Origin);
  virtual void GetBoundsRect(core::TRect& Rect, core::TPoint Origin);

  int32_t GetTextWidth();
  // Width of Start .. Start + Count - 1, through the prefix and suffix caches.
  int32_t MeasureRange(int32_t Start, int32_t Count);
  // The caret index (0 .. Count) nearest to X; ties keep the lower index.
  bool NearestCaretIndex(int32_t X, int32_t& Index);

  int32_t Count() const { return Count_; }
  const TFontParams& Font() const { return Font_; }
  int32_t Direction() const { return Direction_; }

 protected:
  void Dispose() override;

  std::vector<int32_t> PrefixWidths_;
  std::vector<int32_t> SuffixWidths_;
  int32_t Direction_ = tdNone;
  int32_t Count_ = 0;
  TFontParams Font_;
};

struct TGlyphID {
  core::UString FontId;  // name ":" style words
  uint16_t GlyphIndex = 0;
  float Size = 0;
};

struct TGlyphInfo {
  TGlyphID ID;
  int32_t A = 0, B = 0, C = 0;
  int32_t Advance = 0;
  int32_t Ascent = 0, Descent = 0;
  int32_t Height = 0;
  int32_t X = 0;  // pen position from the element's origin
};

class TTextElementEx : public TTextElement {
 public:
  virtual int32_t GetGlyphCount() = 0;
  // Index counts from 0; beyond the last glyph the record has zero metrics.
  virtual void GetGlyphInfo(int32_t Index, TGlyphInfo& Info) = 0;
};

// Texts of at most this many units have their widths (GetWidthInfo) kept
// per thread by font (name, size, style) and service: a repeated word or
// space is measured once. The cache has a fixed number of slots (a new
// text takes the slot its hash names), so no input grows it.
constexpr int32_t kMaxCachedWidthUnits = 32;
constexpr int32_t kCachedWidthSlots = 2048;
// The calling thread's cached short widths (at most kCachedWidthSlots).
int32_t CachedShortWidthCount();

// Measures and renders through the process-wide font service (FontUtils).
class TImageTextElement : public TTextElement {
 public:
  TImageTextElement(const core::UString& Text, int32_t Start, int32_t Count, const TFontParams& Font,
                    int32_t Direction);

  void GetFontMetrics(TFontMetrics& Metrics) override;
  std::pair<int32_t, int32_t> GetCharBounds(int32_t Index) override;
  bool IsClusterContinuation(int32_t) override { return false; }
  int32_t GetUnderlineSize() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureWidth(int32_t Start, int32_t Count) override;
  void GetWidthInfo(TWidthInfo& Info) override;
  core::TRef<TTextElement> CreatePart(int32_t Start, int32_t Count) override;

  int32_t GetPartCount() const { return Text_.empty() ? 0 : 1; }
  // The rendered text for the font's current colours (owned by the element;
  // the three most recent colour fills are kept), nil without text.
  raster::TImage* GetPartImage(int32_t Index, core::TPoint& Origin);
  // Changes the colours the next GetPartImage renders with (a hover or a
  // disabled caption); metrics and widths do not depend on them.
  void SetColors(const TColorFill& Colors);
  const core::UString& Text() const { return Text_; }
  int32_t ImageCount() const { return ImageCount_; }

 protected:
  void Dispose() override;

 private:
  void AskUnderline();
  struct TCacheEntry {
    core::TRef<raster::TImage> Image;
    TColorFill Colors;
    core::TPoint Origin;  // the fill's transparency changes the bounds
  };
  core::UString Text_;
  TCacheEntry ImageCache_[3];
  int32_t ImageCount_ = 0;
  int32_t UnderlinePos_ = 0, UnderlineSize_ = INT32_MAX;
  TFontMetrics Metrics_;
  TWidthInfo Widths_;
  uint8_t CacheFlags_ = 0;  // 1 metrics valid, 2 widths valid
};

}  // namespace text
