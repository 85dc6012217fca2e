/*
 * Lays out and paints one paragraph of mixed-direction text, with optional word wrap, and maps
 * between text positions, lines and points. A text or font change runs BuildRuns, which splits the
 * text into directional runs and measures them, then LayoutLines, which cuts the runs into lines;
 * a new width or wrap mode needs only the second. Queries and painting read those tables and ask
 * PieceWidth for parts of a run. Runs_, Elements_ and LevelScratch_ share one index, and text
 * positions count from 1 unless a method takes an offset.
 */
#include "gui/controls/multiline_text.h"

#include <algorithm>
#include <cstdlib>

#include "core/utf8.h"
#include "graphics/raster/color_types.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/text_limit.h"
#include "gui/core/control_styles.h"
#include "gui/core/control_utils.h"
#include "render3d/draw_surface.h"
#include "text/char_info.h"
#include "text/font_utils.h"

namespace controls {

namespace {

// Sums are made in 64 bits and saturate here, so an extremely long line gets the largest
// coordinate instead of wrapping to a negative one.
int32_t ClampedSum32(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// Whether a cut before 0-based position P of Text would split a surrogate pair.
bool SplitsSurrogatePair(const UString& Text, size_t P) {
  return P > 0 && P < Text.size() && core::IsHighSurrogate(Text[P - 1]) && core::IsLowSurrogate(Text[P]);
}

}  // namespace

// The base class's GetFont is called by its qualified name because the override in this class
// would only hand back Font_ itself.
TFrameMultiline::TFrameMultiline(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  if (gui::TControlStyles* styles = GetControlStyles())
    Font_ = styles->DefaultFont;
  else
    TFrameControl::GetFont(Font_);
}

// LineCount_ goes to zero together with Lines_, since the queries trust it as the number of valid
// entries there.
void TFrameMultiline::Dispose() {
  Parts_.clear();
  Elements_.clear();
  Lines_.clear();
  LineCount_ = 0;
  Runs_.clear();
  TFrameControl::Dispose();
}

// --- Text and selection -------------------------------------------------------------

void TFrameMultiline::SetText(const UString& Text) {
  UString text = CutToUnits(Text, kMaxLength);
  // The comparison is made after cutting, so setting an overlong text twice counts as no change,
  // and the selection stays where it was.
  if (text == Text_) return;
  Text_ = std::move(text);
  SelStart_ = SelEnd_ = 1;
  BuildRuns();
  LayoutLines();
  Invalidate();
  Changed(nullptr);
}

// Returns how many units went in, which may be fewer than given. The selection is only clamped to
// the new text, not moved behind the insertion: with "hello" and selection 2 to 4, inserting "X"
// gives "hXlo", returns 1 and leaves 2 to 4. Placing the caret is the caller's part, and unlike
// SetText this does not call Changed.
int32_t TFrameMultiline::ReplaceSelection(UString& Removed, const UString& NewText) {
  const int32_t length = GetTextLength();
  const int32_t a = std::clamp(std::min(SelStart_, SelEnd_), 1, length + 1);
  const int32_t b = std::clamp(std::max(SelStart_, SelEnd_), 1, length + 1);
  Removed = Text_.substr(size_t(a - 1), size_t(b - a));
  Text_.erase(size_t(a - 1), size_t(b - a));
  // The room is taken after the erase, so replaced text makes space for new text. Text_ is cut to
  // kMaxLength by SetText and here, so the difference cannot wrap.
  const UString inserted = CutToUnits(NewText, kMaxLength - Text_.size());
  Text_.insert(size_t(a - 1), inserted);
  SelStart_ = std::min(SelStart_, GetTextLength() + 1);
  SelEnd_ = std::min(SelEnd_, GetTextLength() + 1);
  BuildRuns();
  LayoutLines();
  Invalidate();
  return int32_t(inserted.size());
}

// A start before the text still counts towards the length: for ten units, Start -2 and Length 5
// select 1 to 3. A negative length puts SelEnd_ before SelStart_, which the readers handle by
// taking the smaller and the larger. The sum is 64-bit so that extreme arguments do not overflow.
void TFrameMultiline::SetSelection(int32_t Start, int32_t Length) {
  const int64_t end = int64_t(GetTextLength()) + 1;
  const int64_t start = std::min<int64_t>(Start, end);
  SelStart_ = int32_t(std::max<int64_t>(start, 1));
  SelEnd_ = int32_t(std::clamp<int64_t>(start + Length, 1, end));
  Invalidate();
}

UString TFrameMultiline::GetSelText() const {
  const int32_t a = Clamp(std::min(SelStart_, SelEnd_)), b = Clamp(std::max(SelStart_, SelEnd_));
  return Text_.substr(size_t(a - 1), size_t(b - a));
}

// Valid positions run from 1 to length + 1, the last being the place behind the final unit.
int32_t TFrameMultiline::Clamp(int32_t I) const { return std::clamp(I, 1, GetTextLength() + 1); }

void TFrameMultiline::SetFont(const text::TFontParams& Font) {
  Font_ = Font;
  // Zero makes GetLineHeight ask for the metrics again. The runs are rebuilt as well, because
  // their elements and widths belong to the old font.
  LineHeight_ = 0;
  BuildRuns();
  LayoutLines();
  Invalidate();
}

void TFrameMultiline::SetWordWrap(bool Wrap) {
  if (bool(WordWrap_) == Wrap) return;
  WordWrap_ = Wrap;
  LayoutLines();
  Invalidate();
}

// The result is at least 1 even without a frame, since hit testing and painting divide by it.
int32_t TFrameMultiline::GetLineHeight() {
  if (LineHeight_ <= 0 && Frame) LineHeight_ = Frame->GetFontMetrics(Font_).Height;
  return std::max(1, LineHeight_);
}

// --- Runs ---------------------------------------------------------------------------

void TFrameMultiline::BuildRuns() {
  // Cached measurements are keyed by run index and pens are addressed by position in PenX_, so
  // everything derived from the old runs has to go before new ones are added.
  for (TMeasured& m : Measured_) m = {};
  Parts_.clear();
  Elements_.clear();
  Runs_.clear();
  PenX_.clear();
  Overhangs_.clear();
  LevelScratch_.clear();
  const text::TWideCharInfo* chars = text::CharInfoTable();
  gui::SplitTextRuns(Text_, 0, GetTextLength(), [&](int32_t Start, int32_t Length, int32_t Class) {
    // A long stretch of one class becomes several runs: no element (nor the
    // picture it renders) grows with the paragraph.
    while (Length > 0) {
      // With a limit of 1000, for example, 2500 units become runs of 1000, 1000 and 500. A cut
      // that would fall inside a surrogate pair moves back by one unit, and the next run starts
      // with the whole pair.
      int32_t take = std::min(Length, kMaxRunLength);
      if (take < Length && SplitsSurrogatePair(Text_, size_t(Start + take))) --take;
      TMultilineRun run;
      run.Level = {0, text::TBiDiClass(Class), text::TBiDiClass(Class)};
      // The callback's Start counts from 0, while a run's Start counts from 1.
      run.Start = Start + 1;
      run.Length = take;
      run.Class = uint8_t(chars[Text_[size_t(Start)]].Kind);
      Runs_.push_back(run);
      LevelScratch_.push_back(run.Level);
      Start += take;
      Length -= take;
    }
  });
  const int32_t count = RunCount();
  if (count == 0) return;
  // All runs of the paragraph together, as a left-to-right paragraph. A
  // failed stage (embeddings nested too deep) leaves what it resolved.
  text::ResolveLevels(LevelScratch_, 0, count, text::bdLtrEmbedding);
  // One slot per run, even when no element can be made. Without a frame the slots stay empty and
  // PieceWidth answers 0 for a part of a run.
  Elements_.resize(size_t(count));
  // The font for shaping long runs, made at the first one.
  std::unique_ptr<TLongRunShaper> shaper;
  UString shown;
  for (int32_t i = 0; i < count; ++i) {
    TMultilineRun& run = Runs_[size_t(i)];
    // LevelScratch_ is kept after this copy: VisualRunsOfLine reorders from it, so it has to stay
    // parallel to Runs_ until the next build.
    run.Level = LevelScratch_[size_t(i)];
    if (!Frame) continue;
    if (text::IsOddLevel(run.Level.Level)) {
      // The device draws a run's units from left to right: a run shown
      // right to left gets its characters (clusters kept whole) in display
      // order, so that its element draws what the reader sees.
      shown.clear();
      const int32_t first = run.Start, last = run.Start + run.Length - 1;
      std::vector<std::pair<int32_t, int32_t>> clusters;
      for (int32_t p = first; p <= last;) {
        // At least one unit is taken so that the loop advances, and a cluster reaching past the
        // run is trimmed to it. A letter "a" followed by "b" with a mark is shown as "b", mark,
        // "a": the clusters are reversed but not their insides.
        const int32_t n = std::max(1, text::ClusterLength(chars, Text_, p, last));
        clusters.push_back({p, std::min(n, last - p + 1)});
        p += n;
      }
      for (auto c = clusters.rbegin(); c != clusters.rend(); ++c) shown.append(Text_, size_t(c->first - 1), size_t(c->second));
      Elements_[size_t(i)] = Frame->CreateTextElement(shown, 1, int32_t(shown.size()), Font_, text::tdNone);
    } else {
      Elements_[size_t(i)] = Frame->CreateTextElement(Text_, run.Start, run.Length, Font_,
                                                      text::DirectionOverride(run.Level));
    }
    text::TTextElement* e = Elements_[size_t(i)].Get();
    // Short runs are measured by their element. Long ones try the pen table first and fall back to
    // the element when shaping is not possible.
    if (e && (run.Length <= text::kMaxCachedWidthUnits || !ShapeLongRun(run, e, shaper)))
      run.Width = e->GetTextWidth();
  }
}

// Keeps a screen device context with the font selected, plus reusable buffers, for the length of
// one BuildRuns. Every long run of that build shares it.
struct TFrameMultiline::TLongRunShaper {
  explicit TLongRunShaper(const text::TFontParams& Font) : Selected(DC, Font) {}
  // The overhangs of character C (as Overhangs_ packs them): a long word
  // repeats a few characters, so each is asked for once.
  uint32_t Overhangs(char16_t C) {
    // Each character has one possible slot, its code modulo 256, so U+0041 and U+0141 evict each
    // other. A collision costs only another query.
    TKnown& known = Known[C % kKnown];
    if (known.Valid && known.Char == C) return known.Value;
    const platform::TABC abc = text::GetCharABC(DC, C);
    // A negative bearing means that ink reaches outside the advance; a positive one counts as 0.
    // Bearings of -2 and -1 pack to 0x00020001, the left one in the high half. The clamp keeps
    // each within its 16 bits.
    const auto over = [](int32_t V) { return uint32_t(std::clamp(-V, 0, 0xFFFF)); };
    known = {C, over(abc.abcA) << 16 | over(abc.abcC), true};
    return known.Value;
  }
  // Must stay declared before Selected: members are constructed in this order, and Selected's
  // constructor uses the context.
  text::TScreenDC DC;
  text::TSelectedFont Selected;
  std::vector<int32_t> Advances;
  std::vector<uint32_t> FirstGlyph;
  struct TKnown {
    char16_t Char = 0;
    uint32_t Value = 0;
    bool Valid = false;
  };
  static constexpr size_t kKnown = 256;
  TKnown Known[kKnown];
};

// Stores one pen position per unit plus a final one in PenX_, which later gives the width of any
// piece by subtraction instead of a new measurement. Returns false, leaving the run without pens,
// when the element or the font backend does not fit or the shaping fails.
bool TFrameMultiline::ShapeLongRun(TMultilineRun& Run, text::TTextElement* Element,
                                   std::unique_ptr<TLongRunShaper>& Shaper) {
  // Only an element that measures through the platform's fonts has the
  // widths the pens give.
  auto* image = dynamic_cast<text::TImageTextElement*>(Element);
  if (!image || !dynamic_cast<text::TWinFontUtils*>(text::FontUtils()) || image->Count() < 1) return false;
  if (!Shaper) Shaper = std::make_unique<TLongRunShaper>(Font_);
  const int32_t n = image->Count();
  const size_t at = PenX_.size();
  PenX_.resize(at + size_t(n) + 1);
  if (!ShapeRunPens(Shaper->DC, image->Text().data(), n, 0, PenX_.data() + at, Shaper->Advances,
                    Shaper->FirstGlyph)) {
    // Taking the added pens back keeps PenX_ and Overhangs_ the same length, so the next run's
    // index is valid in both.
    PenX_.resize(at);
    return false;
  }
  Overhangs_.resize(PenX_.size());
  for (int32_t k = 0; k < n; ++k) Overhangs_[at + size_t(k)] = Shaper->Overhangs(image->Text()[size_t(k)]);
  // An index rather than a pointer, because PenX_ may move as later runs extend it. For a reversed
  // run the pens follow the element's display order.
  Run.Pens = int32_t(at);
  Run.Width = PenWidth(Run, 0, n);
  return true;
}

// Needs Count of at least 1, because the last unit's overhang is read at b - 1. With pens 0, 7,
// 15, 22, Start 1 and Count 2 span 22 - 7 = 15; a left overhang of 1 and a right one of 2 make 18.
// Because of the overhangs, the widths of neighbouring pieces need not add up to the width of both
// together.
int32_t TFrameMultiline::PenWidth(const TMultilineRun& Run, int32_t Start, int32_t Count) const {
  const size_t a = size_t(Run.Pens) + size_t(Start), b = a + size_t(Count);
  const int64_t w = int64_t(PenX_[b]) - PenX_[a] + (Overhangs_[a] >> 16) + (Overhangs_[b - 1] & 0xFFFF);
  return ClampedSum32(w);
}

bool TFrameMultiline::IsRunRightToLeft(int32_t K) const {
  if (K < 0 || K >= RunCount()) return false;
  const text::TRun& level = Runs_[size_t(K)].Level;
  return (level.SourceType == text::bcR || level.SourceType == text::bcAL) && level.BiDiType == text::bcR;
}

// From counts units from 0 in reading order, whatever the run's direction, and out-of-range
// arguments are clamped. The answer comes from the cheapest source available: the whole run's
// stored width, the pens, one of four remembered measurements, and last the element itself.
int32_t TFrameMultiline::PieceWidth(int32_t R, int32_t From, int32_t Count) {
  const TMultilineRun& run = Runs_[size_t(R)];
  From = std::clamp(From, 0, run.Length);
  Count = std::clamp(Count, 0, run.Length - From);
  if (Count == 0) return 0;
  if (From == 0 && Count == run.Length) return run.Width;
  text::TTextElement* e = Elements_.empty() ? nullptr : Elements_[size_t(R)].Get();
  if (!e) return 0;
  // A reversed run holds its logical prefix at the element's end.
  const int32_t start = text::IsOddLevel(run.Level.Level) ? run.Length - From - Count + 1 : From + 1;
  // For a reversed run of 10 units, From 2 and Count 3 give start 6: reading units 2, 3 and 4 are
  // shown at places 8, 7 and 6.
  if (run.Pens >= 0) return PenWidth(run, start - 1, Count);
  for (const TMeasured& m : Measured_)
    if (m.Run == R && m.From == From && m.Count == Count) return m.Width;
  const int32_t width = e->MeasureRange(start, Count);
  Measured_[MeasuredNext_++ % 4] = {R, From, Count, width};
  return width;
}

// Returns the largest count up to Limit whose width is within Room, or 0 when not even one unit
// fits. It relies on widths growing with the count. For 100 units 800 wide and Room 83, the first
// guess is 10 units; at 8 each they take 80 and fit, 11 take 88 and do not, so the answer is 10
// after two probes.
int32_t TFrameMultiline::LongestPrefix(int32_t R, int32_t From, int32_t Limit, int32_t Room) {
  if (Limit <= 0 || Room < 0) return 0;
  auto fits = [&](int32_t N) { return PieceWidth(R, From, N) <= Room; };
  // The first probe is where the run's mean advance puts the cut (right at
  // once for even widths); then doubling steps towards the answer and
  // bisection between the last fit and the first miss. Each probe measures
  // about a line's characters, whatever the run's length.
  const TMultilineRun& run = Runs_[size_t(R)];
  const int64_t estimate = run.Width > 0 ? int64_t(Room) * run.Length / run.Width : Limit;
  int32_t fit = 0, miss = 0;
  const int32_t guess = int32_t(std::clamp<int64_t>(estimate, 1, Limit));
  if (fits(guess)) {
    fit = guess;
    // The step is capped at Limit before it is doubled, so it cannot overflow.
    for (int32_t step = 1;; step = step > Limit / 2 ? Limit : step * 2) {
      if (fit == Limit) return Limit;
      const int32_t probe = int32_t(std::min<int64_t>(Limit, int64_t(fit) + step));
      if (!fits(probe)) {
        miss = probe;
        break;
      }
      fit = probe;
    }
  } else {
    miss = guess;
    for (int32_t step = 1;; step = step > Limit / 2 ? Limit : step * 2) {
      const int32_t probe = std::max(0, miss - step);
      // Zero units are taken as fitting without a measurement, which ends the search downwards.
      if (probe == 0 || fits(probe)) {
        fit = probe;
        break;
      }
      miss = probe;
    }
  }
  // From here fit is known to fit, or is 0, and miss is known not to; the gap halves until they
  // are neighbours.
  while (miss - fit > 1) {
    const int32_t mid = fit + (miss - fit) / 2;
    if (fits(mid))
      fit = mid;
    else
      miss = mid;
  }
  return fit;
}

// --- Line layout --------------------------------------------------------------------

TFrameMultiline::TLineEnd TFrameMultiline::FindLineEnd(int32_t R, int32_t O, int32_t Max) {
  const int32_t count = RunCount();
  TLineEnd end;
  if (R < 0 || R >= count) return end;
  const int32_t last = count - 1;
  const int32_t lastLength = Runs_[size_t(last)].Length;
  // Without wrapping, all the remaining text forms one line, however wide.
  if (!WordWrap_) {
    int64_t sum = PieceWidth(R, O, Runs_[size_t(R)].Length - O);
    for (int32_t i = R + 1; i < count; ++i) sum += Runs_[size_t(i)].Width;
    return {last, lastLength, ClampedSum32(sum), true};
  }
  int64_t sum = 0;
  TLineEnd candidate;
  int32_t over = -1, firstFit = -1;
  for (int32_t i = R; i < count; ++i) {
    const TMultilineRun& run = Runs_[size_t(i)];
    const int32_t from = i == R ? O : 0;
    int32_t c = run.Width;
    if (from > 0) {
      // The rest of a run cut by the line before: measured only when it
      // fits (a line's worth of characters), else its cut is known already.
      const int32_t rest = run.Length - from;
      firstFit = LongestPrefix(i, from, rest, Max);
      // INT32_MAX stands for "too wide" and forces the overflow test below; the sum is 64-bit, so
      // adding it does no harm.
      c = firstFit < rest ? INT32_MAX : PieceWidth(i, from, rest);
    }
    // Noted before the overflow test, so whitespace that does not fit itself still offers a break
    // and hangs over the edge. With runs "aaa", " ", "bbb" of 30, 5 and 30 pixels and Max 50, the
    // break is at the start of "bbb" and the line's width is 30.
    if (run.Class == text::ckSeparator)  // the whitespace itself is not counted
      candidate = i < last ? TLineEnd{i + 1, 0, ClampedSum32(sum), true} : TLineEnd{i, run.Length, ClampedSum32(sum), true};
    if (sum + c > Max) {
      over = i;
      break;
    }
    sum += c;
  }
  if (over < 0) return {last, lastLength, ClampedSum32(sum), true};
  if (candidate.Found) return candidate;
  // The first run that did not fit is cut at its longest prefix that fits.
  const int32_t from = over == R ? O : 0;
  const int32_t room = ClampedSum32(int64_t(Max) - sum);
  // At most all but one of the remaining units, as the whole rest is already known not to fit.
  const int32_t limit = Runs_[size_t(over)].Length - 1 - from;
  // firstFit was searched with the full Max, which equals the room left when the overflowing run
  // is the line's first, so that search is not repeated.
  int32_t prefix = over == R && firstFit >= 0 ? std::min(firstFit, limit) : LongestPrefix(over, from, limit, room);
  const int32_t runStart = Runs_[size_t(over)].Start - 1;
  if (prefix > 0 && SplitsSurrogatePair(Text_, size_t(runStart + from + prefix))) --prefix;
  // When a later run overflows, a prefix of 0 is still progress: the line ends just before that
  // run. A line cut inside a word reports the full Max as its width.
  if (over > R || prefix > 0) return {over, from + prefix, Max, true};
  // No progress: one character (a surrogate pair, a base with its marks).
  const int32_t n = std::min(Runs_[size_t(R)].Length - O,
                             std::max(1, text::ClusterLength(Text_, runStart + O + 1, runStart + Runs_[size_t(R)].Length)));
  if (O + n < Runs_[size_t(R)].Length || R == last) return {R, O + n, 0, true};
  return {R + 1, 0, 0, true};
}

// Rebuilds the lines from the runs by calling FindLineEnd repeatedly, each end becoming the next
// start. Entries of Lines_ are reused, so only the first LineCount_ are valid. Empty text, or
// wrapping at a width of 0 or less, leaves no lines.
void TFrameMultiline::LayoutLines() {
  LineCount_ = 0;
  Parts_.clear();
  // Recorded before the early return too, because Resized and GetHeightFor compare against it.
  LaidOutWidth_ = Width;
  const int32_t count = RunCount();
  if (count == 0 || (WordWrap_ && Width <= 0)) return;
  const int32_t last = count - 1;
  int32_t r = 0, o = 0;
  for (;;) {
    if (size_t(LineCount_) == Lines_.size()) Lines_.emplace_back();
    TMultilineLine& line = Lines_[size_t(LineCount_++)];
    line.Start = Runs_[size_t(r)].Start + o;
    line.Run = r;
    line.Offset = o;
    line.PieceWidths.clear();
    TLineEnd end = FindLineEnd(r, o, Width);
    if (!end.Found) {
      // The line ends after one character.
      const int32_t n = std::min(Runs_[size_t(r)].Length - o,
                                 std::max(1, text::ClusterLength(Text_, line.Start, GetTextLength())));
      end = {r, o + n, PieceWidth(r, o, n), true};
    }
    // An end at a run's end is the next run's start.
    if (end.Run < last && end.Offset >= Runs_[size_t(end.Run)].Length) end = {end.Run + 1, 0, end.Width, true};
    line.Width = end.Width;
    // An end at offset 0 takes nothing from its run. A line from run 3 to (5, 4) has three pieces,
    // one to (5, 0) only two.
    const int32_t lastRun = end.Offset > 0 ? end.Run : end.Run - 1;
    for (int32_t i = r; i <= lastRun; ++i) {
      const int32_t from = i == r ? o : 0;
      const int32_t to = i == end.Run ? end.Offset : Runs_[size_t(i)].Length;
      // One entry per run on the line, in reading order, found later at index run - line.Run.
      // Whitespace at the line's end is included here although line.Width can leave it out.
      line.PieceWidths.push_back(PieceWidth(i, from, to - from));
    }
    // A line that ends where it started would never end the layout.
    if (end.Run < r || (end.Run == r && end.Offset <= o) || end.Run >= count) break;
    r = end.Run;
    o = end.Offset;
    if (r == last && o >= Runs_[size_t(last)].Length) break;
  }
  // Two slots per line, for the runs that may be cut at its start and at its end. They were
  // emptied above because cached parts belong to the old line cuts.
  Parts_.resize(size_t(LineCount_) * 2);
}

void TFrameMultiline::Resized() {
  TFrameControl::Resized();
  // Lines depend on the width alone, so a change of height keeps them.
  if (Width != LaidOutWidth_) LayoutLines();
}

// --- Queries ------------------------------------------------------------------------

bool TFrameMultiline::RunOfPos(int32_t I, int32_t& Run) const {
  if (Runs_.empty() || I < 1) return false;
  if (I > GetTextLength()) {
    Run = RunCount() - 1;
    return true;
  }
  auto it = std::upper_bound(Runs_.begin(), Runs_.end(), I,
                             [](int32_t V, const TMultilineRun& R) { return V < R.Start; });
  Run = int32_t(it - Runs_.begin()) - 1;
  return Run >= 0;
}

// A is an offset from 0. The end of the text answers LineCount_, one past the last line, so a
// caller must not index Lines_ with the result unchecked. An offset at a line break belongs to the
// line that begins there.
bool TFrameMultiline::LineOfOffset(int32_t A, int32_t& Line) const {
  if (A < 0 || A > GetTextLength()) return false;
  if (A == GetTextLength()) {
    Line = LineCount_;
    return true;
  }
  if (LineCount_ == 0) return false;
  auto it = std::upper_bound(Lines_.begin(), Lines_.begin() + LineCount_, A,
                             [](int32_t V, const TMultilineLine& L) { return V < L.Start - 1; });
  Line = std::max(0, int32_t(it - Lines_.begin()) - 1);
  return true;
}

UString TFrameMultiline::LineText(int32_t I) const {
  if (I < 0 || I >= LineCount_) return {};
  const int32_t start = Lines_[size_t(I)].Start;
  // Ends at the next line's start, so the whitespace at which the line was broken is part of its
  // text.
  const int32_t end = I + 1 < LineCount_ ? Lines_[size_t(I + 1)].Start : GetTextLength() + 1;
  return Text_.substr(size_t(start - 1), size_t(std::max(0, end - start)));
}

int32_t TFrameMultiline::LineOriginX(int32_t I) const {
  if (I < 0 || I >= LineCount_) return 0;
  // Negative when the line is wider than the control: a line of 130 in a width of 100 starts at
  // -15 when centred and at -30 when right-aligned.
  const int32_t spare = ClampedSum32(int64_t(Width) - Lines_[size_t(I)].Width);
  switch (Alignment) {
    case taCenter:
      return spare / 2;
    case taRight:
      return spare;
    default:
      return 0;
  }
}

// Gives the part of run R that lies on line L, as a start from 0 and a count in reading order. R
// must be on that line. If the line starts at unit 5 of a run and the next line at unit 12 of the
// same run, the part is 5 with count 7.
void TFrameMultiline::PartOfLine(int32_t L, int32_t R, int32_t& First, int32_t& Count) const {
  const TMultilineLine& line = Lines_[size_t(L)];
  int32_t endRun = RunCount() - 1, endOffset = Runs_.back().Length;
  if (L + 1 < LineCount_) endRun = Lines_[size_t(L + 1)].Run, endOffset = Lines_[size_t(L + 1)].Offset;
  First = R == line.Run ? line.Offset : 0;
  const int32_t end = R == endRun ? endOffset : Runs_[size_t(R)].Length;
  Count = std::max(0, end - First);
}

// Fills Order with indices into Runs_, from left to right as shown. When the reordering fails,
// reading order is used, so each run still appears once.
void TFrameMultiline::VisualRunsOfLine(int32_t L, std::vector<int32_t>& Order) {
  const TMultilineLine& line = Lines_[size_t(L)];
  const int32_t count = int32_t(line.PieceWidths.size());
  Order.resize(size_t(count));
  if (count == 0) return;
  if (text::ReorderRuns(LevelScratch_, line.Run, count, Order) != count)
    for (int32_t i = 0; i < count; ++i) Order[size_t(i)] = line.Run + i;
}

// The rectangle is in the control's coordinates, one line high. For the place behind the text it
// has no width and marks the caret; without lines, or for a position below 1, it is empty.
core::TRect TFrameMultiline::CharRect(int32_t I) {
  if (LineCount_ == 0 || I < 1) return {};
  I = std::min(I, GetTextLength() + 1);
  int32_t run = 0;
  if (!RunOfPos(I, run)) return {};
  auto it = std::upper_bound(Lines_.begin(), Lines_.begin() + LineCount_, I,
                             [](int32_t V, const TMultilineLine& L) { return V < L.Start; });
  const int32_t l = std::max(0, int32_t(it - Lines_.begin()) - 1);
  const int32_t lh = GetLineHeight();
  const int32_t top = ClampedSum32(int64_t(l) * lh);
  const int32_t x0 = LineOriginX(l);
  core::TRect r{x0, top, x0, ClampedSum32(int64_t(top) + lh)};
  const TMultilineLine& line = Lines_[size_t(l)];
  VisualRunsOfLine(l, OrderScratch_);
  int64_t x = x0;
  for (const int32_t k : OrderScratch_) {
    const int32_t pw = line.PieceWidths[size_t(k - line.Run)];
    if (k == run) {
      int32_t first = 0, count = 0;
      PartOfLine(l, k, first, count);
      // Units between the part's start on this line and I. At the part's end, before and after are
      // equal and the rectangle closes to a vertical line.
      const int32_t j = std::clamp(I - Runs_[size_t(k)].Start - first, 0, count);
      const bool reversed = text::IsOddLevel(Runs_[size_t(k)].Level.Level);
      const int32_t before = PieceWidth(k, first, j);
      const int32_t after = j < count ? PieceWidth(k, first, j + 1) : before;
      if (reversed) {
        // In a right-to-left run, reading starts at the right edge. With the piece at 100, 50
        // wide, and prefixes of 10 and 18, the character spans 132 to 140.
        r.Left = ClampedSum32(x + pw - after);
        r.Right = ClampedSum32(x + pw - before);
      } else {
        r.Left = ClampedSum32(x + before);
        r.Right = ClampedSum32(x + after);
      }
      break;
    }
    x += pw;
  }
  // Whitespace hanging over a wrapped line's end would otherwise put the caret outside the
  // control.
  if (WordWrap_) {
    r.Left = std::clamp(r.Left, 0, std::max(0, Width));
    r.Right = std::clamp(r.Right, 0, std::max(0, Width));
  }
  return r;
}

// P is in device coordinates. Offset gets the number of units before the caret stop nearest to it.
// Points above or below the text count for the first or last line, and false means there is
// nothing to hit.
bool TFrameMultiline::CharAtPoint(core::TPoint P, int32_t& Offset, bool& PastLineEnd) {
  if (LineCount_ == 0) return false;
  const core::TPoint pt = gui::DeviceToControlPt(this, P);
  const int32_t lh = GetLineHeight();
  const int32_t y = std::clamp(pt.Y, 0, std::max(0, Height - 1));
  const int32_t l = std::min(y / lh, LineCount_ - 1);
  const TMultilineLine& line = Lines_[size_t(l)];
  VisualRunsOfLine(l, OrderScratch_);
  // The run under x, else the one with the nearest edge.
  int64_t x = LineOriginX(l);
  int32_t chosen = -1;
  int64_t chosenLeft = x, best = INT64_MAX;
  for (const int32_t k : OrderScratch_) {
    const int32_t pw = line.PieceWidths[size_t(k - line.Run)];
    if (pt.X >= x && pt.X < x + pw) {
      chosen = k, chosenLeft = x;
      break;
    }
    const int64_t d = std::min(std::llabs(pt.X - x), std::llabs(pt.X - (x + pw)));
    if (d < best) best = d, chosen = k, chosenLeft = x;
    x += pw;
  }
  if (chosen < 0) return false;
  int32_t first = 0, count = 0;
  PartOfLine(l, chosen, first, count);
  const int32_t pw = line.PieceWidths[size_t(chosen - line.Run)];
  const bool reversed = text::IsOddLevel(Runs_[size_t(chosen)].Level.Level);
  // The distance from the part's reading start; the caret stops lie at the
  // widths of its logical prefixes, which grow with their length.
  const int64_t d = reversed ? chosenLeft + pw - pt.X : pt.X - chosenLeft;
  int32_t lo = 0, hi = count;  // the first stop at or past d
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (PieceWidth(chosen, first, mid) < d)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t k = lo;
  // Takes the nearer of the two stops around d, the earlier one on a tie. With stops 0, 8 and 16
  // and d = 11, the search ends at 16, and 3 against 5 pixels moves it back to 8.
  if (k > 0 && d - PieceWidth(chosen, first, k - 1) <= PieceWidth(chosen, first, k) - d) --k;
  int32_t offset = Runs_[size_t(chosen)].Start - 1 + first + k;
  // k moves back too, so that the line-end test below sees the corrected stop.
  if (SplitsSurrogatePair(Text_, size_t(offset))) --offset, --k;
  const int32_t lastRun = line.Run + int32_t(line.PieceWidths.size()) - 1;
  Offset = offset;
  // The end of one line and the start of the next share an offset. After "abc " wrapped before
  // "def", both are offset 4, and this flag tells that the end of the upper line was meant.
  PastLineEnd = chosen == lastRun && k == count && offset < GetTextLength();
  return true;
}

int32_t TFrameMultiline::FitCount(int32_t I, int32_t W) {
  int32_t run = 0;
  if (I < 1 || I > GetTextLength() || !RunOfPos(I, run)) return 0;
  const int32_t o = I - Runs_[size_t(run)].Start;
  const TLineEnd end = FindLineEnd(run, o, W);
  if (!end.Found) return 1;
  const int32_t stop = end.Run < RunCount() ? Runs_[size_t(end.Run)].Start + end.Offset : GetTextLength() + 1;
  return std::max(1, stop - I);
}

bool TFrameMultiline::NextRun(int32_t I, int32_t& Run) const {
  int32_t k = 0;
  if (!RunOfPos(I, k) || k + 1 >= RunCount()) return false;
  Run = k + 1;
  return true;
}

bool TFrameMultiline::PrevRun(int32_t I, int32_t& Run) const {
  int32_t k = 0;
  if (!RunOfPos(I, k)) return false;
  // At a run's first unit the answer is the run before; inside a run it is that run itself. With
  // starts 1, 5 and 9, position 5 gives run 0 and position 7 gives run 1.
  if (I == Runs_[size_t(k)].Start) --k;
  if (k < 0) return false;
  Run = k;
  return true;
}

int32_t TFrameMultiline::GetHeightFor(int32_t W) {
  const int32_t lh = GetLineHeight();
  if (!WordWrap_) return lh;
  // For the width already laid out the line count is known. Other widths are tried line by line
  // without touching Lines_. Empty text still takes one line.
  if (W == LaidOutWidth_) return ClampedSum32(int64_t(lh) * std::max(LineCount_, 1));
  int64_t lines = 0;
  for (int32_t i = 1; i <= GetTextLength(); i += FitCount(i, W)) ++lines;
  return ClampedSum32(int64_t(lh) * std::max<int64_t>(lines, 1));
}

int32_t TFrameMultiline::GetUnwrappedWidth() const {
  int64_t sum = 0;
  for (const TMultilineRun& run : Runs_) sum += run.Width;
  return ClampedSum32(sum);
}

void TFrameMultiline::GetFont(text::TFontParams& Font) { Font = Font_; }

bool TFrameMultiline::ContainsPoint(int32_t, int32_t) { return false; }

// --- Painting -----------------------------------------------------------------------

text::TTextElement* TFrameMultiline::PartElement(int32_t L, int32_t R) {
  text::TTextElement* e = Elements_.empty() ? nullptr : Elements_[size_t(R)].Get();
  if (!e) return nullptr;
  int32_t first = 0, count = 0;
  PartOfLine(L, R, first, count);
  if (first == 0 && count == Runs_[size_t(R)].Length) return e;
  if (count <= 0) return nullptr;
  // A run cut by lines is cut at its line's first or last run only.
  const size_t slot = size_t(L) * 2 + (R == Lines_[size_t(L)].Run ? 0 : 1);
  if (slot >= Parts_.size()) return nullptr;
  TPartCache& part = Parts_[slot];
  if (part.Line != L || part.Run != R || !part.Element) {
    const TMultilineRun& run = Runs_[size_t(R)];
    const int32_t start = text::IsOddLevel(run.Level.Level) ? run.Length - first - count + 1 : first + 1;
    part = {L, R, e->CreatePart(start, count)};
  }
  return part.Element.Get();
}

// Draws one piece, in up to three passes when the selection touches it. Each pass draws the whole
// element under a different clip, so glyphs keep their places and shapes across the selection's
// edges.
void TFrameMultiline::DrawPart(render3d::TDrawSurfaceEx* Canvas, int32_t L, int32_t R, int32_t X, int32_t Top) {
  text::TTextElement* e = PartElement(L, R);
  if (!e) return;
  const uint32_t color = raster::FColorToFColorA(Font_.Color, 255);
  int32_t first = 0, count = 0;
  PartOfLine(L, R, first, count);
  const int32_t partStart = Runs_[size_t(R)].Start + first, partEnd = partStart + count;
  const int32_t s1 = std::min(SelStart_, SelEnd_), s2 = std::max(SelStart_, SelEnd_);
  gui::TControlStyles* styles = GetControlStyles();
  if (s1 == s2 || s1 >= partEnd || s2 <= partStart || !styles) {
    Canvas->DrawText(e, {X, Top}, color);
    return;
  }
  const int32_t pw = Lines_[size_t(L)].PieceWidths[size_t(R - Lines_[size_t(L)].Run)];
  // The selection is cut to this part and counted from its start. For a part from 11 to 21 and a
  // selection from 8 to 14, a is 0 and b is 3.
  const int32_t a = std::max(s1, partStart) - partStart, b = std::min(s2, partEnd) - partStart;
  int32_t x1 = X + PieceWidth(R, first, a), x2 = X + PieceWidth(R, first, b);
  if (text::IsOddLevel(Runs_[size_t(R)].Level.Level)) {
    x1 = X + pw - PieceWidth(R, first, b);
    x2 = X + pw - PieceWidth(R, first, a);
  }
  if (x2 < x1) std::swap(x1, x2);
  // The clip is in canvas coordinates while x1 and x2 are relative to the origin, hence the added
  // Origin.X. The saved clip is put back at the end for the parts that follow.
  const core::TRect saved = Canvas->ClipRect;
  const int32_t ox = Canvas->Origin.X;
  // Left of x1 and right of x2 in the part's own colours.
  Canvas->ClipRect = gui::IntersectRect(saved, {INT32_MIN, saved.Top, x1 + ox, saved.Bottom});
  if (!gui::IsEmptyRect(Canvas->ClipRect)) Canvas->DrawText(e, {X, Top}, color);
  Canvas->ClipRect = gui::IntersectRect(saved, {x2 + ox, saved.Top, INT32_MAX, saved.Bottom});
  if (!gui::IsEmptyRect(Canvas->ClipRect)) Canvas->DrawText(e, {X, Top}, color);
  // Between them the selection's colours.
  Canvas->ClipRect = gui::IntersectRect(saved, {x1 + ox, saved.Top, x2 + ox, saved.Bottom});
  if (!gui::IsEmptyRect(Canvas->ClipRect)) {
    Canvas->FillRect({x1, Top, x2, Top + GetLineHeight()}, styles->SelTextBack | 0xFF000000u);
    auto* image = dynamic_cast<text::TImageTextElement*>(e);
    const text::TColorFill own = e->Font().Fill();
    const text::TColorFill selected{styles->SelTextFont.Color, raster::ColorToFColor(styles->SelTextBack), true};
    // The element is shared with later paints, so its own colours, read beforehand, are restored
    // right after the draw.
    if (image) image->SetColors(selected);
    Canvas->DrawText(e, {X, Top}, raster::FColorToFColorA(styles->SelTextFont.Color, 255));
    if (image) image->SetColors(own);
  }
  Canvas->ClipRect = saved;
}

void TFrameMultiline::Paint(render3d::TDrawSurfaceEx* Canvas) {
  TFrameControl::Paint(Canvas);
  if (!Canvas || LineCount_ == 0) return;
  const int32_t lh = GetLineHeight();
  // Only the lines that meet the clip.
  const int64_t clipTop = int64_t(Canvas->ClipRect.Top) - Canvas->Origin.Y;
  const int64_t clipBottom = int64_t(Canvas->ClipRect.Bottom) - Canvas->Origin.Y;
  const int64_t clipLeft = int64_t(Canvas->ClipRect.Left) - Canvas->Origin.X;
  const int64_t clipRight = int64_t(Canvas->ClipRect.Right) - Canvas->Origin.X;
  const int32_t firstLine = int32_t(std::clamp<int64_t>(clipTop / lh, 0, LineCount_));
  const int32_t lastLine = int32_t(std::clamp<int64_t>((clipBottom + lh - 1) / lh, 0, LineCount_));
  for (int32_t l = firstLine; l < lastLine; ++l) {
    const TMultilineLine& line = Lines_[size_t(l)];
    const int32_t top = ClampedSum32(int64_t(l) * lh);
    // Glyphs may reach a little past their advance: parts near the clip
    // are drawn too.
    const int64_t slack = lh;
    int64_t x = LineOriginX(l);
    // OrderScratch_ is iterated while DrawPart runs, so nothing called from there may use
    // VisualRunsOfLine or CharRect, which would refill it.
    VisualRunsOfLine(l, OrderScratch_);
    for (const int32_t k : OrderScratch_) {
      const int32_t pw = line.PieceWidths[size_t(k - line.Run)];
      if (x + pw + slack >= clipLeft && x - slack < clipRight) DrawPart(Canvas, l, k, ClampedSum32(x), top);
      x += pw;
    }
  }
}

}  // namespace controls
