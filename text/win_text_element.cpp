#include "text/win_text_element.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/os_version.h"
#include "text/bidi.h"
#include "text/font_replacer.h"

namespace text {
namespace {

// Serialises the font substitution of all elements: the replacer's run
// receiver is one shared slot.
std::mutex& SubstitutionLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

constexpr uint32_t kShapeFlags = platform::kGcpReorder | platform::kGcpGlyphShape | platform::kGcpLigate |
                                 platform::kGcpDiacritic | platform::kGcpClassIn;
constexpr uint32_t kGlyphInfoFlags =
    platform::kGcpReorder | platform::kGcpGlyphShape | platform::kGcpLigate | platform::kGcpDiacritic;

// Working arrays kept per thread between layouts, so that laying out a run
// allocates nothing once they have grown; one that grew past kKeptEntries is
// let go instead of kept.
constexpr size_t kKeptEntries = 1u << 16;

template <typename V>
void Keep(V& Into, V& From) {
  if (From.capacity() <= kKeptEntries) Into.swap(From);
}

// The glyph arrays of placements: a placement takes them when made and gives
// them back when done (one made while another is alive finds them empty).
struct TPlacementArrays {
  std::vector<uint32_t> Order;
  std::vector<int32_t> Dx;
  std::vector<uint8_t> Class;
  std::vector<uint16_t> Glyphs;
};
TPlacementArrays& ThreadPlacementArrays() {
  thread_local TPlacementArrays arrays;
  return arrays;
}

// LayoutRun's own arrays (it calls nothing that lays out).
struct TLayoutArrays {
  std::vector<uint32_t> Visual;
  std::vector<uint8_t> HasChar;
  std::vector<platform::TABC> Abc;
  std::vector<int32_t> Cum;
};
TLayoutArrays& ThreadLayoutArrays() {
  thread_local TLayoutArrays arrays;
  return arrays;
}

}  // namespace

// The result of one shaping call. The glyph arrays hold at least GlyphCount
// entries (they keep the room of earlier calls, so that growing them again
// costs no clearing); only the first GlyphCount are this call's.
struct TWinTextElement::TPlacement {
  std::vector<uint32_t> Order;  // per character: visual glyph position
  std::vector<int32_t> Dx;      // per glyph
  std::vector<uint8_t> Class;   // per glyph position
  std::vector<uint16_t> Glyphs;
  int32_t GlyphCount = 0;

  // OrderOnly asks for the visual order alone (no glyph arrays).
  // Levels: the embedding level of each character (nil: left to right).
  TPlacement(platform::HDC DC, const char16_t* Text, int32_t Count, const uint8_t* Levels, uint32_t Flags) {
    TPlacementArrays& reused = ThreadPlacementArrays();
    Order.swap(reused.Order), Dx.swap(reused.Dx), Class.swap(reused.Class), Glyphs.swap(reused.Glyphs);
    // Shaping may make more glyphs than characters (split vowels, decompositions):
    // room for half as many again, and when a run needs more (vowel signs
    // without their consonant make three glyphs each, round a dotted circle),
    // once more with room for the most that shaping makes of a character.
    // A successful placement writes the order of every character and every
    // glyph it makes, so the room is not filled first.
    const auto place = [&](uint32_t Room) {
      const auto atLeast = [](auto& V, size_t N) {
        if (V.size() < N) V.resize(N);
      };
      atLeast(Order, size_t(Count) + 1);
      atLeast(Dx, Room), atLeast(Class, Room), atLeast(Glyphs, Room);
      platform::TGcpResults r;
      r.lpLevels = Levels;
      r.lpOrder = Order.data();
      r.lpDx = Dx.data();
      r.lpClass = Class.data();
      r.lpGlyphs = Glyphs.data();
      r.nGlyphs = Room;
      r.nMaxFit = Count;
      const bool placed = platform::GetCharacterPlacementW(DC, Text, Count, 0, r, Flags) != 0;
      if (placed) GlyphCount = int32_t(r.nGlyphs);
      return placed;
    };
    constexpr uint32_t kMostGlyphsPerChar = 8;
    if (!place(uint32_t(Count) * 3 / 2 + 16) && !place(uint32_t(Count) * kMostGlyphsPerChar + 16)) {
      // Logical order, plain glyph indices and ABC advances.
      std::fill_n(Glyphs.begin(), Count, uint16_t(0));
      GlyphCount = Count;
      for (int32_t i = 0; i < Count; ++i) Order[size_t(i)] = uint32_t(i), Dx[size_t(i)] = 0;
      std::fill_n(Class.begin(), Count, platform::kGcpClassLatin);
      if (platform::GetGlyphIndicesW(DC, Text, Count, Glyphs.data(), platform::kGgiMarkNonexistingGlyphs) !=
          platform::kGdiError) {
        std::vector<platform::TABC> abc(static_cast<size_t>(Count));
        if (platform::GetCharABCWidthsI(DC, 0, uint32_t(Count), Glyphs.data(), abc.data()))
          for (int32_t i = 0; i < Count; ++i)
            Dx[size_t(i)] = abc[size_t(i)].abcA + int32_t(abc[size_t(i)].abcB) + abc[size_t(i)].abcC;
      }
    }
  }
  ~TPlacement() {
    TPlacementArrays& reused = ThreadPlacementArrays();
    Keep(reused.Order, Order), Keep(reused.Dx, Dx), Keep(reused.Class, Class), Keep(reused.Glyphs, Glyphs);
  }
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;
};

namespace {

// One screen device context kept per thread for the elements' own use
// (every element lays out through one): taken while in use, so a second one
// needed at the same time is made and released as before. The elements give
// it back as they took it (fonts they select are deselected again).
//
// The kept context and the mark that it is gone are plain values, which live
// as long as the thread: objects of the thread that measure text while it
// ends, after the kept context was released, make and release their own.
thread_local platform::HDC tSpareScreenDC = nullptr;
thread_local bool tSpareScreenDCGone = false;

// Releases the thread's kept context when the thread ends.
struct TSpareScreenDCRelease {
  ~TSpareScreenDCRelease() {
    tSpareScreenDCGone = true;
    if (tSpareScreenDC) platform::ReleaseDC(std::exchange(tSpareScreenDC, nullptr));
  }
};

platform::HDC TakeScreenDC() {
  if (tSpareScreenDCGone) return platform::GetScreenDC();
  thread_local TSpareScreenDCRelease release;
  (void)release;
  return tSpareScreenDC ? std::exchange(tSpareScreenDC, nullptr) : platform::GetScreenDC();
}

void GiveBackScreenDC(platform::HDC DC) {
  if (tSpareScreenDCGone || tSpareScreenDC || !DC)
    platform::ReleaseDC(DC);
  else
    tSpareScreenDC = DC;
}

}  // namespace

class TWinTextElement::TElementDC {
 public:
  explicit TElementDC(const TWinTextElement& E) : E_(E) {
    Own_ = !(E.OnGetDC && E.OnReleaseDC);
    DC_ = Own_ ? TakeScreenDC() : E.OnGetDC();
  }
  ~TElementDC() {
    if (Own_)
      GiveBackScreenDC(DC_);
    else
      E_.OnReleaseDC(DC_);
  }
  TElementDC(const TElementDC&) = delete;
  TElementDC& operator=(const TElementDC&) = delete;
  operator platform::HDC() const { return DC_; }  // NOLINT(google-explicit-constructor)

 private:
  const TWinTextElement& E_;
  bool Own_;
  platform::HDC DC_;
};

// Selects one of the element's kept handles for the life of the guard.
class TWinTextElement::TKeptFont {
 public:
  TKeptFont(TWinTextElement& E, platform::HDC DC, const TFontParams& Font)
      : DC_(DC), Old_(platform::SelectFont(DC, E.FontHandle(Font))) {}
  ~TKeptFont() { platform::SelectFont(DC_, Old_); }
  TKeptFont(const TKeptFont&) = delete;
  TKeptFont& operator=(const TKeptFont&) = delete;

 private:
  platform::HDC DC_;
  platform::HFONT Old_;
};

// An element of many fonts lets its handles go and starts again past this.
constexpr size_t kKeptFontHandles = 16;

namespace {

// Handles shared by all elements of the process (elements are made by the
// thousand, in a few fonts): made on first use and kept for the process, up
// to kSharedFontHandles fonts; past that an element makes handles of its own.
constexpr size_t kSharedFontHandles = 64;

// Append-only: an entry is written whole before Count publishes it and never
// changes afterwards, so finding a handle takes no lock (every run of every
// element asks); only making one does.
struct TSharedFontHandles {
  std::mutex Lock;  // serialises the making of entries
  std::atomic<size_t> Count{0};
  std::array<std::pair<TFontParams, platform::HFONT>, kSharedFontHandles> Items;
};

// Never destroyed: elements may outlive static teardown.
TSharedFontHandles& SharedFontHandles() {
  static TSharedFontHandles* shared = new TSharedFontHandles;
  return *shared;
}

bool SameFace(const TFontParams& A, const TFontParams& B) {
  return A.Size == B.Size && A.Style == B.Style && A.Name == B.Name;
}

// The entry of Font among the first Count, or nil.
const std::pair<TFontParams, platform::HFONT>* FindSharedFontHandle(const TSharedFontHandles& Shared,
                                                                     size_t Count, const TFontParams& Font) {
  for (size_t i = 0; i < Count; ++i)
    if (SameFace(Shared.Items[i].first, Font)) return &Shared.Items[i];
  return nullptr;
}

platform::HFONT SharedFontHandle(const TFontParams& Font) {
  TSharedFontHandles& shared = SharedFontHandles();
  if (const auto* found = FindSharedFontHandle(shared, shared.Count.load(std::memory_order_acquire), Font))
    return found->second;
  std::lock_guard guard(shared.Lock);
  const size_t count = shared.Count.load(std::memory_order_relaxed);
  if (const auto* found = FindSharedFontHandle(shared, count, Font)) return found->second;
  if (count >= kSharedFontHandles) return nullptr;
  shared.Items[count] = {Font, CreateFontFromParams(Font)};
  shared.Count.store(count + 1, std::memory_order_release);
  return shared.Items[count].second;
}

}  // namespace

platform::HFONT TWinTextElement::FontHandle(const TFontParams& Font) {
  for (const auto& [font, handle] : FontHandles_)
    if (SameFace(font, Font)) return handle;
  if (platform::HFONT shared = SharedFontHandle(Font)) return shared;
  if (FontHandles_.size() >= kKeptFontHandles) ReleaseFontHandles();
  FontHandles_.emplace_back(Font, CreateFontFromParams(Font));
  return FontHandles_.back().second;
}

void TWinTextElement::ReleaseFontHandles() {
  for (const auto& [font, handle] : FontHandles_) platform::DeleteFont(handle);
  FontHandles_.clear();
}

TWinTextElement::TWinTextElement(const TFontParams& Font, int32_t Direction) {
  Font_ = Font;
  if (!(Font_.Size > 0)) Font_.Size = 8;
  Direction_ = Direction;
  // Room for the carets of a short line (most texts are), so that the first
  // text inserted does not make the array again.
  constexpr size_t kCaretRoom = 32;
  CaretPos_.reserve(kCaretRoom);
  CaretPos_.assign(1, 0);
}

void TWinTextElement::Dispose() {
  Runs_.clear();
  CaretPos_.clear();
  CharGlyph_.clear();
  GlyphIds_.clear();
  RunStarts_.clear();
  RunGlyphs_.clear();
  ReleaseFontHandles();
  OnCheckRun = nullptr;
  OnGetDC = nullptr;
  OnReleaseDC = nullptr;
  TTextElementEx::Dispose();
}

void TWinTextElement::InsertText(int32_t Position, const core::UString& Source, int32_t SourceStart,
                                 int32_t Count) {
  const int32_t length = int32_t(Source.size());
  if (length == 0) return;
  SourceStart = std::clamp(SourceStart, 1, length);
  Count = std::clamp(Count, 0, length - SourceStart + 1);
  Position = std::clamp(Position, 1, Count_ + 1);
  Text_.insert(size_t(Position - 1), Source, size_t(SourceStart - 1), size_t(Count));
  Rebuild();
}

void TWinTextElement::Rebuild() {
  Count_ = int32_t(Text_.size());
  Runs_.clear();
  GlyphCount_ = 0;
  Widths_ = {};
  CharGlyph_.assign(size_t(Count_), 0);
  CaretPos_.assign(size_t(Count_) + 1, 0);
  GlyphIds_.clear();
  // Layout sizes it to the runs; without runs it holds the one 0.
  RunStarts_.clear();
  RunGlyphs_.clear();
  if (Count_ == 0) {
    RunStarts_.assign(1, TRunStart{});
    return;
  }
  // The visual order of a line of several levels, found once for
  // substitution and run order.
  std::vector<uint32_t> order;
  {
    std::lock_guard guard(SubstitutionLock());
    // One resolution of the levels serves substitution, run order and layout.
    ResolveLineLevels(Text_, Direction_, Levels_);
    if (!std::all_of(Levels_.begin(), Levels_.end(), [&](uint8_t L) { return L == Levels_[0]; }))
      VisualPositions(Levels_, order);
    TFontReplacer* replacer = FontReplacer();
    if (!replacer) {
      bool accepted = true;
      ReceiveRun(1, Count_, Font_, true, accepted);
    } else
      replacer->Process(
          Text_, 1, Count_, Font_,
          [this](const core::UString&, int32_t Position, int32_t Count, const TFontParams& Font, bool Covered,
                 bool& Accepted) { ReceiveRun(Position, Count, Font, Covered, Accepted); },
          Levels_.data(), order.empty() ? nullptr : order.data());
  }
  Layout(order.empty() ? nullptr : order.data());
}

void TWinTextElement::ReceiveRun(int32_t Position, int32_t Count, const TFontParams& Font, bool Covered,
                                 bool& Accepted) {
  Accepted = true;
  if (Covered && OnCheckRun) OnCheckRun(Text_, Position, Count, Font, Covered, Accepted);
  if (!Accepted) return;
  if (Runs_.capacity() == Runs_.size()) Runs_.reserve(std::max<size_t>(4, Runs_.size() * 2));
  // Made in place; a font that cannot be copied leaves no run behind.
  TTextRun& run = Runs_.emplace_back();
  try {
    run.Font = Font;
  } catch (...) {
    Runs_.pop_back();
    throw;
  }
  run.Start = Position - 1;
  run.Length = Count;
  run.Covered = Covered;
  if (!Covered) run.Font.Name = kUncoveredFontName;
}

void TWinTextElement::Layout(const uint32_t* Order) {
  if (Count_ == 0 || Runs_.empty()) {
    RunStarts_.assign(1, TRunStart{});
    return;
  }
  Widths_.Left = INT32_MAX;
  int32_t maxX = -INT32_MAX;
  int32_t penX = 0;
  // CaretPos_ and CharGlyph_ come cleared from Rebuild. Most runs make at
  // most a glyph a character.
  GlyphIds_.clear();
  GlyphIds_.reserve(size_t(Count_));
  GlyphCount_ = 0;
  TElementDC dc(*this);
  if (Runs_.size() > 1) OrderRuns(Order);
  for (size_t r = 0; r < Runs_.size(); ++r) {
    TKeptFont selected(*this, dc, Runs_[r].Font);
    LayoutRun(dc, r, penX, maxX);
    penX += Runs_[r].Width;
    GlyphCount_ += Runs_[r].GlyphCount;
  }
  Widths_.Width = penX;
  RunStarts_.resize(Runs_.size() + 1);
  RunStarts_[0] = {};
  for (size_t r = 0; r < Runs_.size(); ++r)
    RunStarts_[r + 1] = {RunStarts_[r].FirstGlyph + Runs_[r].GlyphCount,
                         int32_t(uint32_t(RunStarts_[r].X) + uint32_t(Runs_[r].Width))};
  if (Widths_.Left == INT32_MAX) Widths_.Left = 0, maxX = 0;
  Widths_.Inner = maxX - Widths_.Left;
  Widths_.Right = Widths_.Width - Widths_.Left - Widths_.Inner;
}

void TWinTextElement::OrderRuns(const uint32_t* Order) {
  // A line of one even level is shown in logical order, as the runs come.
  if (!Order && (Levels_[0] & 1) == 0) return;
  // order[c] is the visual position of character c.
  const uint32_t* order = Order;
  if (!order) {
    std::vector<uint32_t>& reversed = ThreadLayoutArrays().Visual;
    VisualPositions(Levels_, reversed);
    order = reversed.data();
  }
  for (size_t r = 0; r < Runs_.size(); ++r)
    for (int32_t j = 1; j < Runs_[r].Length; ++j) {
      int32_t at = Runs_[r].Start + j;
      if (std::llabs(int64_t(order[size_t(at)]) - int64_t(order[size_t(at - 1)])) > 1) {
        TTextRun tail = Runs_[r];
        tail.Start = at;
        tail.Length = Runs_[r].Length - j;
        Runs_[r].Length = j;
        Runs_.push_back(tail);
        break;
      }
    }
  auto key = [&](const TTextRun& R) {
    return std::min(order[size_t(R.Start)], order[size_t(R.Start + R.Length - 1)]);
  };
  // Stable, so that runs of one visual position keep their logical order; in
  // n log n, since a line of mixed scripts can hold thousands of runs (a few
  // are put in place one by one, which needs no buffer).
  const auto before = [&](const TTextRun& A, const TTextRun& B) { return key(A) < key(B); };
  constexpr size_t kFewRuns = 16;
  if (Runs_.size() > kFewRuns) {
    std::stable_sort(Runs_.begin(), Runs_.end(), before);
    return;
  }
  for (size_t r = 1; r < Runs_.size(); ++r)
    for (size_t k = r; k > 0 && before(Runs_[k], Runs_[k - 1]); --k) std::swap(Runs_[k], Runs_[k - 1]);
}

void TWinTextElement::LayoutRun(platform::HDC DC, size_t R, int32_t X, int32_t& MaxX) {
  TTextRun& run = Runs_[R];
  TLayoutArrays& arrays = ThreadLayoutArrays();
  TPlacement p(DC, Text_.data() + run.Start, run.Length, Levels_.data() + run.Start, kShapeFlags);
  const int32_t glyphs = p.GlyphCount;
  uint32_t* const order = p.Order.data();
  const int32_t* const dx = p.Dx.data();
  // Per glyph: whether a character shows it.
  std::vector<uint8_t>& hasCharArray = arrays.HasChar;
  hasCharArray.assign(size_t(glyphs) + 1, 0);
  uint8_t* const hasChar = hasCharArray.data();
  int32_t* const charGlyph = CharGlyph_.data() + run.Start;
  const uint32_t glyphEnd = uint32_t(std::max(glyphs, 1));
  // Read once: the stores below could otherwise be taken to change them.
  const int32_t firstGlyph = GlyphCount_, length = run.Length;
  int32_t g = 0;  // the glyphs up to the last that shows a character
  for (int32_t i = 0; i < length; ++i) {
    // Characters whose glyph lies past the glyphs made show the last glyph.
    if (order[i] >= glyphEnd) order[i] = uint32_t(std::max(glyphs - 1, 0));
    const uint32_t v = order[i];
    g = std::max(g, int32_t(v) + 1);
    charGlyph[i] = firstGlyph + int32_t(v);
    hasChar[v] = 1;
  }
  g = std::min(g, glyphs);
  // Trailing glyphs that belong to no character, bounded by the glyphs made.
  const int32_t slots = std::min(run.Length * 3 / 2 + 16, glyphs);
  while (g < slots && p.Glyphs[size_t(g)] != 0) ++g;
  // The run's glyphs, then 0 for those past the last that shows a character.
  GlyphIds_.resize(size_t(GlyphCount_));
  GlyphIds_.insert(GlyphIds_.end(), p.Glyphs.begin(), p.Glyphs.begin() + g);
  GlyphIds_.resize(size_t(GlyphCount_) + size_t(glyphs), 0);
  run.GlyphCount = glyphs;
  // The kept arrays only grow (their entries past this run's are not read),
  // so that a run longer than the one before costs no clearing.
  const auto atLeast = [](auto& V, size_t N) {
    if (V.size() < N) V.resize(N);
  };
  std::vector<platform::TABC>& abc = arrays.Abc;
  atLeast(abc, size_t(std::max(g, 1)));
  const bool haveAbc = g > 0 && platform::GetCharABCWidthsI(DC, 0, uint32_t(g), p.Glyphs.data(), abc.data());
  // The ink extent and, in one pass, cum[k]: the pen before glyph k.
  std::vector<int32_t>& cum = arrays.Cum;
  atLeast(cum, size_t(glyphs) + 1);
  cum[0] = 0;
  int32_t w = 0, left = Widths_.Left, maxX = MaxX;
  const int32_t measured = haveAbc ? g : 0;  // glyphs with ABC widths
  // The glyphs with ABC widths, then those without (their ink is their advance).
  for (int32_t k = 0; k < measured; ++k) {
    const int32_t a = abc[size_t(k)].abcA;
    const int32_t b = int32_t(abc[size_t(k)].abcB);
    left = std::min(left, X + w + a);
    maxX = std::max(maxX, X + w + a + b);
    w += dx[k];
    cum[size_t(k + 1)] = w;
  }
  for (int32_t k = measured; k < glyphs; ++k) {
    left = std::min(left, X + w);
    maxX = std::max(maxX, X + w + dx[k]);
    w += dx[k];
    cum[size_t(k + 1)] = w;
  }
  Widths_.Left = left;
  MaxX = maxX;
  run.Width = w;
  const bool rtlOverride = Direction_ == tdRtlOverride;
  auto rtlAt = [&](uint32_t Visual) {
    return (Visual < uint32_t(glyphs) && p.Class[Visual] == platform::kGcpClassRtl) || rtlOverride;
  };
  // The advance of a glyph with the glyphs after it that show no character.
  auto clusterAdvance = [&](uint32_t Visual) {
    int32_t adv = Visual < uint32_t(glyphs) ? dx[Visual] : 0;
    for (uint32_t k = Visual + 1; k < uint32_t(glyphs) && !hasChar[k]; ++k) adv += dx[k];
    return adv;
  };
  // The caret before each glyph, made from the pens in place (nothing reads
  // them afterwards).
  int32_t* const caret = cum.data();
  // Most runs hold no right-to-left glyph: their carets are the pens.
  const bool anyRtl =
      rtlOverride || (glyphs > 0 && std::memchr(p.Class.data(), platform::kGcpClassRtl, size_t(glyphs)) != nullptr);
  for (int32_t i = 0; anyRtl && i < run.Length; ++i) {
    uint32_t v = order[i];
    if (i > 0 && v == order[i - 1]) continue;
    // The caret before a right-to-left character sits at its right edge.
    if (rtlAt(v)) caret[v] += clusterAdvance(v);
  }
  // X is the pen at the run's start: the widths of the runs before it.
  int32_t* const caretPos = CaretPos_.data() + run.Start;
  for (int32_t i = 0; i < length; ++i) caretPos[i] = caret[order[i]] + X;
  if (run.Start + run.Length == Count_) {
    uint32_t k = order[run.Length - 1];
    int32_t adv = clusterAdvance(k);
    if (rtlAt(k)) adv = -adv;
    CaretPos_[size_t(Count_)] = CaretPos_[size_t(Count_ - 1)] + adv;
  }
  auto trim = [](auto& V) {
    if (V.capacity() > kKeptEntries) std::decay_t<decltype(V)>().swap(V);
  };
  trim(hasCharArray), trim(abc), trim(cum);
}

void TWinTextElement::GetFontMetrics(TFontMetrics& Metrics) {
  if (Metrics_.Height == 0) {
    TElementDC dc(*this);
    TKeptFont selected(*this, dc, Font_);
    GetDCFontMetrics(Metrics_, dc);
  }
  Metrics = Metrics_;
}

std::pair<int32_t, int32_t> TWinTextElement::GetCharBounds(int32_t Index) {
  Index = std::clamp(Index, 0, Count_);
  if (Index == 0) return {CaretPos_[0], CaretPos_[0]};
  return {CaretPos_[size_t(Index - 1)], CaretPos_[size_t(Index)]};
}

bool TWinTextElement::IsClusterContinuation(int32_t Index) {
  return Index >= 2 && Index <= Count_ && CharGlyph_[size_t(Index - 2)] == CharGlyph_[size_t(Index - 1)];
}

int32_t TWinTextElement::GetUnderlineSize() {
  TElementDC dc(*this);
  TKeptFont selected(*this, dc, Font_);
  int32_t position = 0, size = 0;
  return platform::GetOutlineUnderscore(dc, position, size) ? size : 0;
}

int32_t TWinTextElement::GetUnderlinePosition() {
  TElementDC dc(*this);
  TKeptFont selected(*this, dc, Font_);
  int32_t position = 0, size = 0;
  return platform::GetOutlineUnderscore(dc, position, size) ? position : 0;
}

int32_t TWinTextElement::MeasureWidth(int32_t Start, int32_t Count) {
  if (Runs_.empty() || Count <= 0) return 0;
  size_t r = 0;
  while (r + 1 < Runs_.size() && Start - 1 >= Runs_[r].Start + Runs_[r].Length) ++r;
  TElementDC dc(*this);
  int32_t remaining = Count, width = 0;
  for (; r < Runs_.size() && remaining > 0; ++r) {
    const TTextRun& run = Runs_[r];
    int32_t p = std::max(run.Start + 1, Start);
    int32_t n = std::min(remaining, run.Length - (p - run.Start - 1));
    if (p > 0 && n > 0 && p - 1 + n <= Count_) {
      TKeptFont selected(*this, dc, run.Font);
      int32_t cx = 0, cy = 0;
      platform::GetTextExtentPoint32W(dc, Text_.data() + (p - 1), n, cx, cy);
      width += cx;
    }
    remaining -= std::max(n, 0);
  }
  return width;
}

void TWinTextElement::GetWidthInfo(TWidthInfo& Info) { Info = Count_ == 0 ? TWidthInfo{} : Widths_; }

core::TRef<TTextElement> TWinTextElement::CreatePart(int32_t Start, int32_t Count) {
  auto part = core::New<TWinTextElement>(Font_, Direction_);
  part->OnGetDC = OnGetDC;
  part->OnReleaseDC = OnReleaseDC;
  part->InsertText(1, Text_, Start, Count);
  return part;
}

void TWinTextElement::GetDrawRect(core::TRect& Rect, core::TPoint Origin) {
  TTextElement::GetDrawRect(Rect, Origin);
  Rect.Right += 1;  // every supported release draws one pixel further right
}

const TWinTextElement::TRunGlyphs& TWinTextElement::RunGlyphs(size_t R) {
  if (RunGlyphs_.size() != Runs_.size()) RunGlyphs_.assign(Runs_.size(), {});
  TRunGlyphs& g = RunGlyphs_[R];
  if (g.Built) return g;
  const TTextRun& run = Runs_[R];
  TElementDC dc(*this);
  TKeptFont selected(*this, dc, run.Font);
  TFontMetrics m;
  GetDCFontMetrics(m, dc);
  g.Ascent = m.Ascent;
  g.Descent = m.Descent;
  g.FontId = run.Font.Name + u":" + FontStyleWords(run.Font.Style);
  // An uncovered run is measured as if it held only the measuring character.
  const core::UString placed = run.Covered ? Text_.substr(size_t(run.Start), size_t(run.Length))
                                           : core::UString(size_t(run.Length), kUncoveredMeasureChar);
  TPlacement p(dc, placed.data(), run.Length, run.Covered ? Levels_.data() + run.Start : nullptr,
               kGlyphInfoFlags);
  g.Dx.assign(p.Dx.begin(), p.Dx.begin() + p.GlyphCount);
  g.Pen.assign(size_t(p.GlyphCount) + 1, 0);
  for (int32_t k = 0; k < p.GlyphCount; ++k) g.Pen[size_t(k + 1)] = g.Pen[size_t(k)] + g.Dx[size_t(k)];
  g.Abc.resize(size_t(run.GlyphCount));
  g.HaveAbc = platform::GetCharABCWidthsI(dc, 0, uint32_t(run.GlyphCount),
                                          GlyphIds_.data() + RunStarts_[R].FirstGlyph, g.Abc.data());
  g.Built = true;
  return g;
}

void TWinTextElement::GetGlyphInfo(int32_t Index, TGlyphInfo& Info) {
  Info = {};
  if (Index < 0 || Index >= GlyphCount_) {
    // Past the glyphs: the element's own font, at the end of the text.
    Info.ID.FontId = Font_.Name + u":" + FontStyleWords(Font_.Style);
    Info.ID.Size = Font_.Size;
    Info.X = Widths_.Width;
    return;
  }
  Info.ID.GlyphIndex = GlyphIds_[size_t(Index)];
  // The run that holds the glyph: the last whose first glyph is not past it.
  const auto after = std::upper_bound(RunStarts_.begin(), RunStarts_.end() - 1, Index,
                                      [](int32_t I, const TRunStart& S) { return I < S.FirstGlyph; });
  const size_t r = size_t(after - RunStarts_.begin()) - 1;
  const TTextRun& run = Runs_[r];
  Index -= RunStarts_[r].FirstGlyph;
  Info.X = RunStarts_[r].X;
  const TRunGlyphs& g = RunGlyphs(r);
  Info.ID.FontId = g.FontId;
  Info.ID.Size = run.Font.Size;
  Info.Ascent = g.Ascent;
  Info.Descent = g.Descent;
  const int32_t placedGlyphs = int32_t(g.Dx.size());
  Info.X += g.Pen[size_t(std::min(Index, placedGlyphs))];
  if (g.HaveAbc) {
    Info.A = g.Abc[size_t(Index)].abcA;
    Info.B = int32_t(g.Abc[size_t(Index)].abcB);
    Info.C = g.Abc[size_t(Index)].abcC;
  } else if (Index < placedGlyphs) {
    Info.B = g.Dx[size_t(Index)];
  }
  Info.Advance = Info.A + Info.B + Info.C;
  Info.Height = Info.Ascent + Info.Descent;
}

}  // namespace text
