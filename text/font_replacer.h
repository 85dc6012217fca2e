// Font substitution by Unicode coverage: cuts a line of text into runs and
// names for each run a font that covers its characters, the requested one
// where it can, else the first suitable font of the fallback list, sized so
// that its ascent matches the requested font's.
//
// Coverage comes from the platform's Unicode ranges of each font, kept as
// two-level bit sets (pages of 256 code points; a fully covered page is one
// shared page); doubtful ranges are confirmed by shaping. Grapheme clusters
// are never split between fonts.
//
// Threads: the replacer's operations run under its recursive lock. OnRun is
// one slot shared by all callers, so callers that install their own receiver
// serialise whole Process calls with a lock of their own (the text elements
// do). The coverage sets are built under the lock and only read afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "text/font_params.h"

namespace text {

// 256 bits of one page.
class TBitSet : public core::TRefObject {
 public:
  bool Contains(uint32_t Bit) const { return Bit < 256 && (Bits[Bit >> 6] >> (Bit & 63) & 1); }
  uint64_t Bits[4] = {0, 0, 0, 0};
};
// A completely covered page (every bit set, never changed); one instance is
// shared by every set that uses it.
class TFullBitSet : public TBitSet {
 public:
  TFullBitSet() { std::fill(std::begin(Bits), std::end(Bits), ~uint64_t(0)); }
};
TFullBitSet* SharedFullPage();

class TFontUnicodeChars : public core::TRefObject {
 public:
  // Adds First .. Last (inclusive code points).
  void AddRange(uint32_t First, uint32_t Last);
  bool Contains(uint32_t CodePoint) const {
    const uint32_t p = CodePoint >> 8;
    return p < Pages_.size() && Pages_[p] && Pages_[p]->Contains(CodePoint & 255);
  }
  const std::vector<core::TRef<TBitSet>>& Pages() const { return Pages_; }

 protected:
  void Dispose() override;

 private:
  std::vector<core::TRef<TBitSet>> Pages_;  // power-of-two length, at least 4 once used
};

class TFontItem : public core::TRefObject {
 public:
  TFontItem(const TFontParams& Font, bool VariablePitch);

  // How many leading code units of Text[Position .. Position + Count - 1] the
  // font in style index Style (0 .. 3: bold 1, italic 2) covers.
  int32_t SupportedCount(int32_t Style, const core::UString& Text, int32_t Position, int32_t Count);
  // The size of this item's font, in Font's style, whose ascent first exceeds
  // Target's, going up a pixel of height at a time (at most 256 pixels).
  double MatchAscent(const TFontMetrics& Target, const TFontParams& Font, int32_t Dpi);
  void Prepare();
  void BuildGlyphSets();

  bool VariablePitch = true;
  core::TRef<TFontUnicodeChars> Glyphs[4];
  TFontParams Font;
  int32_t DefaultChar = 0;
  int32_t DefaultGlyph = 0;
  uint8_t MatchedStyle = 0;
  TFontMetrics MatchedMetrics;
  double MatchedSize = 0;
  bool Built = false;
  bool Prepared = false;

 protected:
  void Dispose() override;

 private:
  friend class TFontReplacer;
  // The item's place in its replacer's fallback list (-1: not in it): asked
  // for every cluster that falls back.
  int32_t FallbackIndex_ = -1;
  // The shaping check's answers in SupportedCount, by style index and text:
  // the same clusters recur in every line. At most kMaxShapedAnswers each.
  static constexpr size_t kMaxShapedAnswers = 4096;
  std::mutex ShapedLock_;
  // Looked up by a view of the text, so that asking makes no string.
  struct TTextHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view S) const { return std::hash<std::u16string_view>{}(S); }
  };
  std::unordered_map<core::UString, int32_t, TTextHash, std::equal_to<>> Shaped_[4];
};

// Receives a run: Count code units from Position (1-based) of Text in Font;
// Covered is false for characters that no font covers. Clearing Accepted
// refuses a covered run, which is then offered to the next font.
using TRunEvent = std::function<void(const core::UString& Text, int32_t Position, int32_t Count,
                                     const TFontParams& Font, bool Covered, bool& Accepted)>;

class TFontReplacer : public core::TRefObject {
 public:
  TFontReplacer();

  // Reports the runs of Text[Start .. Start + Count - 1] (1-based) to OnRun.
  // The range is first cut where its visual order jumps; Levels, when given,
  // holds the embedding level of each character of the range (a caller that
  // resolved the line already), else they are resolved here (ResolveLineLevels,
  // no direction). Order, when given with Levels, holds the visual position
  // of each character of the range as VisualPositions gives it for Levels
  // (a caller that needs the order itself finds it once for both).
  void Process(const core::UString& Text, int32_t Start, int32_t Count, const TFontParams& Font,
               const TRunEvent& OnRun, const uint8_t* Levels = nullptr, const uint32_t* Order = nullptr);
  // The item of Font's name, made when new (and appended to the fallback list
  // when AddToFallback), prepared. Nil for a font whose metrics cannot be read;
  // a family that is not installed gets an item of the face that stands in for
  // it, but is not appended to the fallback list.
  TFontItem* GetFontItem(const TFontParams& Font, bool AddToFallback);
  // The existing item of that name, or a new one appended to the fallback list.
  TFontItem* RegisterFont(const TFontParams& Font);
  void SetOnRun(const TRunEvent& OnRun);
  TFontItem* FindItem(const TFontParams& Font);
  const std::vector<TFontItem*>& FallbackList() const { return FallbackList_; }
  int32_t DpiY() const { return DpiY_; }

 protected:
  void Dispose() override;

 private:
  TFontItem* AddFont(const TFontParams& Font, bool AddToFallback);
  void SplitRuns(const core::UString& Text, int32_t Position, int32_t Last, TFontItem* Item,
                 const TFontParams& Font, bool First);
  void EmitRun(const core::UString& Text, int32_t Position, int32_t Count, const TFontParams& Font,
               TFontItem* Item, bool& Accepted);
  int32_t NextFallback(int32_t After, bool VariablePitch) const;
  // The index in the fallback list of the font that characters Item does not
  // cover go to (First: Item is the requested font's), -1 for none.
  int32_t FallbackAfter(TFontItem* Item, bool First) const;
  int32_t IndexOf(TFontItem* Item) const;
  // The first font of the fallback chain from index Start (each next one
  // FallbackAfter the one before) that covers a cluster of Text[Position ..
  // Last] (1-based), -1 for none.
  int32_t FirstCoveringFallback(int32_t Start, int32_t Style, const core::UString& Text, int32_t Position,
                                int32_t Last);
  // For one character: the first font of the chain from Start whose set of
  // style index Style maps C (-1: none), and how many fonts before it in the
  // chain do not.
  struct TFallbackAnswer {
    const TFontItem* Own = nullptr;  // the requested font's item the chain was found with
    int32_t Start = -1;
    char16_t Char = 0;
    int32_t Style = -1;
    int32_t Found = -1;
    int32_t Steps = 0;
  };
  const TFallbackAnswer& FallbackFor(int32_t Start, int32_t Style, char16_t C);

  std::recursive_mutex Lock_;
  std::map<core::UString, TFontItem*> ItemsByName_;  // trimmed, case-folded names; owned
  std::vector<TFontItem*> FallbackList_;             // borrowed from ItemsByName_
  TRunEvent OnRun_;
  int32_t DpiY_ = 96;
  // During Process: the item of the requested font, and its metrics once a
  // run in another font needed them (measured once per call, not per run).
  TFontItem* OwnItem_ = nullptr;
  bool HaveRequestedMetrics_ = false;
  TFontMetrics RequestedMetrics_;
  // The last font measured for RequestedMetrics_ (name, size, style) and its
  // metrics: texts come by the thousand in one font, and its metrics do not change.
  // The name FindItem found last (as asked, untrimmed) and its item.
  core::UString LastFoundName_;
  TFontItem* LastFoundItem_ = nullptr;
  bool HaveLastMeasured_ = false;
  TFontParams LastMeasured_;
  TFontMetrics LastMeasuredMetrics_;
  // FallbackFor's answers, one per slot of a small table (the characters that
  // fall back are few and recur in every line: CJK, Hangul, Thai ...), for
  // the fallback list of FallbackAnswersListSize_ fonts; let go when the list
  // grows.
  static constexpr size_t kFallbackAnswers = 1024;
  std::vector<TFallbackAnswer> FallbackAnswers_;
  size_t FallbackAnswersListSize_ = 0;
  // EmitRun's run fonts, one per depth of receivers that emit runs of their
  // own (kept, so that a run's font name is copied into room made before).
  std::vector<std::unique_ptr<TFontParams>> RunFonts_;
  size_t EmitDepth_ = 0;
};

// The built-in fallback names for a Windows version class and a primary
// language (4 Chinese, 0x11 Japanese, 0x12 Korean, 9 English ...).
std::vector<core::UString> BuiltInFallbackNames(int32_t WindowsVersion, int32_t PrimaryLanguage);
// The primary language of the user's locale (LC_ALL, LC_CTYPE, LANG), English
// when none is set.
int32_t UserPrimaryLanguage();

// The process-wide replacer (borrowed), made on first use with the built-in
// fallback fonts registered; nil after ShutdownFontReplacer.
TFontReplacer* FontReplacer();
// Frees the replacer with its items and lets go of the shared full page, so
// that the leak report at exit lists none of them (the program's shutdown
// calls it, once no other thread uses the replacer: pointers answered by
// FontReplacer and GetFontItem dangle afterwards). Calling it again does
// nothing; a program that never calls it ends safely too (nothing of this is
// destroyed in static teardown), only with the replacer in the leak report.
// Text elements built afterwards get one run in their own font.
void ShutdownFontReplacer();

}  // namespace text
