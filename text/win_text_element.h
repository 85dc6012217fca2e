// The shaping text element: splits its text into runs of fonts through font
// substitution, orders the runs for display and keeps the glyph of every run
// with its position (the element behind vector text).
//
// The element is not thread-safe; one thread builds and uses it. Building
// (InsertText) takes the process-wide substitution lock.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "text/text_element.h"

namespace text {

struct TTextRun {
  TFontParams Font;
  int32_t Start = 0;  // 0-based
  int32_t Length = 0;
  int32_t GlyphCount = 0;
  int32_t Width = 0;
  bool Covered = false;
};

// Asked about every covered run; clearing Accepted refuses the font.
using TCheckRunEvent = std::function<void(const core::UString& Text, int32_t Position, int32_t Count,
                                          const TFontParams& Font, bool Covered, bool& Accepted)>;
using TGetDCEvent = std::function<platform::HDC()>;
using TReleaseDCEvent = std::function<void(platform::HDC)>;

class TWinTextElement : public TTextElementEx {
 public:
  TWinTextElement(const TFontParams& Font, int32_t Direction);

  // Inserts Source[SourceStart .. SourceStart + Count - 1] before Position
  // (all clamped) and rebuilds runs, glyphs and carets.
  virtual void InsertText(int32_t Position, const core::UString& Source, int32_t SourceStart, int32_t Count);

  void GetFontMetrics(TFontMetrics& Metrics) override;
  std::pair<int32_t, int32_t> GetCharBounds(int32_t Index) override;
  bool IsClusterContinuation(int32_t Index) override;
  int32_t GetUnderlineSize() override;
  int32_t GetUnderlinePosition() override;
  int32_t MeasureWidth(int32_t Start, int32_t Count) override;
  void GetWidthInfo(TWidthInfo& Info) override;
  core::TRef<TTextElement> CreatePart(int32_t Start, int32_t Count) override;
  void GetDrawRect(core::TRect& Rect, core::TPoint Origin) override;
  int32_t GetGlyphCount() override { return GlyphCount_; }
  void GetGlyphInfo(int32_t Index, TGlyphInfo& Info) override;

  TCheckRunEvent OnCheckRun;
  TGetDCEvent OnGetDC;
  TReleaseDCEvent OnReleaseDC;

  const core::UString& Text() const { return Text_; }
  const std::vector<TTextRun>& Runs() const { return Runs_; }
  const std::vector<int32_t>& CaretPos() const { return CaretPos_; }
  const std::vector<int32_t>& CharGlyph() const { return CharGlyph_; }
  const std::vector<uint16_t>& GlyphIds() const { return GlyphIds_; }

 protected:
  void Dispose() override;

 private:
  struct TPlacement;
  class TElementDC;
  void Rebuild();
  void ReceiveRun(int32_t Position, int32_t Count, const TFontParams& Font, bool Covered, bool& Accepted);
  // Order: the visual position of every character (VisualPositions of
  // Levels_), or nil for a line of one level.
  void Layout(const uint32_t* Order);
  void OrderRuns(const uint32_t* Order);
  void LayoutRun(platform::HDC DC, size_t Run, int32_t X, int32_t& MaxX);
  // What GetGlyphInfo reads of a run, placed once on first use and kept.
  struct TRunGlyphs {
    bool Built = false;
    bool HaveAbc = false;
    int32_t Ascent = 0, Descent = 0;
    core::UString FontId;      // the glyph records' font: name ":" style words
    std::vector<int32_t> Pen;  // per placed glyph and one more: distances before it
    std::vector<int32_t> Dx;
    std::vector<platform::TABC> Abc;  // per glyph of the run
  };
  const TRunGlyphs& RunGlyphs(size_t Run);
  // The handle of a font (same name, size and style): one the process keeps
  // for all elements, or else one the element makes and keeps until Dispose.
  platform::HFONT FontHandle(const TFontParams& Font);
  void ReleaseFontHandles();
  class TKeptFont;

  core::UString Text_;
  std::vector<uint8_t> Levels_;  // per character: the embedding level of the line's resolution
  std::vector<TTextRun> Runs_;
  TFontMetrics Metrics_;
  TWidthInfo Widths_;
  std::vector<int32_t> CaretPos_;
  std::vector<int32_t> CharGlyph_;
  std::vector<uint16_t> GlyphIds_;
  int32_t GlyphCount_ = 0;
  // Per run and one more: the glyphs and the widths of the runs before it
  // (one array, as they are made and read together).
  struct TRunStart {
    int32_t FirstGlyph = 0;
    int32_t X = 0;
  };
  std::vector<TRunStart> RunStarts_;
  std::vector<TRunGlyphs> RunGlyphs_;   // per run, built by GetGlyphInfo
  // Handles of the element's own, for fonts the process-wide ones do not hold.
  std::vector<std::pair<TFontParams, platform::HFONT>> FontHandles_;  // owned
};

// The font name of runs that no font covers, and the character they are
// measured with.
inline constexpr char16_t kUncoveredFontName[] = u"Wingdings";
inline constexpr char16_t kUncoveredMeasureChar = u'L';

}  // namespace text
