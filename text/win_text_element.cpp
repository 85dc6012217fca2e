#include "text/win_text_element.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <vector>

#include "core/os_version.h"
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
  core::UString Text;
  std::vector<bool> HasChar;
  std::vector<platform::TABC> Abc;
  std::vector<int32_t> Cum, Caret;
};
TLayoutArrays& ThreadLayoutArrays() {
  thread_local TLayoutArrays arrays;
  return arrays;
}

}  // namespace

// The result of one shaping call. The glyph arrays hold exactly GlyphCount
// entries, so nothing reads past the glyphs the call made.
struct TWinTextElement::TPlacement {
  std::vector<uint32_t> Order;  // per character: visual glyph position
  std::vector<int32_t> Dx;      // per glyph
  std::vector<uint8_t> Class;   // per glyph position
  std::vector<uint16_t> Glyphs;
  int32_t GlyphCount = 0;

  // OrderOnly asks for the visual order alone (no glyph arrays).
  TPlacement(platform::HDC DC, const char16_t* Text, int32_t Count, uint32_t Flags, bool OrderOnly = false) {
    TPlacementArrays& reused = ThreadPlacementArrays();
    Order.swap(reused.Order), Dx.swap(reused.Dx), Class.swap(reused.Class), Glyphs.swap(reused.Glyphs);
    // Shaping may make more glyphs than characters (split vowels, decompositions).
    const uint32_t room = uint32_t(Count) * 3 / 2 + 16;
    Order.assign(size_t(Count) + 1, UINT32_MAX);
    Dx.assign(room, -1);
    Class.assign(room, 0);
    Glyphs.assign(room, 0);
    platform::TGcpResults r;
    r.lpOrder = Order.data();
    if (!OrderOnly) {
      r.lpDx = Dx.data();
      r.lpClass = Class.data();
      r.lpGlyphs = Glyphs.data();
    }
    r.nGlyphs = room;
    r.nMaxFit = Count;
    if (platform::GetCharacterPlacementW(DC, Text, Count, 0, r, Flags)) {
      GlyphCount = int32_t(r.nGlyphs);
    } else {
      // Logical order, plain glyph indices and ABC advances.
      GlyphCount = Count;
      for (int32_t i = 0; i < Count; ++i) Order[size_t(i)] = uint32_t(i), Dx[size_t(i)] = 0;
      std::fill(Class.begin(), Class.end(), platform::kGcpClassLatin);
      if (platform::GetGlyphIndicesW(DC, Text, Count, Glyphs.data(), platform::kGgiMarkNonexistingGlyphs) !=
          platform::kGdiError) {
        std::vector<platform::TABC> abc(static_cast<size_t>(Count));
        if (platform::GetCharABCWidthsI(DC, 0, uint32_t(Count), Glyphs.data(), abc.data()))
          for (int32_t i = 0; i < Count; ++i)
            Dx[size_t(i)] = abc[size_t(i)].abcA + int32_t(abc[size_t(i)].abcB) + abc[size_t(i)].abcC;
      }
    }
    const size_t kept = OrderOnly ? 0 : size_t(GlyphCount);
    Dx.resize(kept);
    Class.resize(kept);
    Glyphs.resize(kept);
  }
  ~TPlacement() {
    TPlacementArrays& reused = ThreadPlacementArrays();
    Keep(reused.Order, Order), Keep(reused.Dx, Dx), Keep(reused.Class, Class), Keep(reused.Glyphs, Glyphs);
  }
  TPlacement(const TPlacement&) = delete;
  TPlacement& operator=(const TPlacement&) = delete;

  // Drops the first character and glyph (a direction control put in front).
  void DropLeadingControl(int32_t Count) {
    if (Order[0] == 0)
      for (int32_t i = 1; i < Count; ++i)
        if (Order[size_t(i)] > 0) --Order[size_t(i)];
    Order.erase(Order.begin());
    if (GlyphCount > 0 && !Glyphs.empty()) {
      Dx.erase(Dx.begin()), Class.erase(Class.begin()), Glyphs.erase(Glyphs.begin());
      --GlyphCount;
    }
  }
};

class TWinTextElement::TElementDC {
 public:
  explicit TElementDC(const TWinTextElement& E) : E_(E) {
    Own_ = !(E.OnGetDC && E.OnReleaseDC);
    DC_ = Own_ ? platform::GetScreenDC() : E.OnGetDC();
  }
  ~TElementDC() {
    if (Own_)
      platform::ReleaseDC(DC_);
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

TWinTextElement::TWinTextElement(const TFontParams& Font, int32_t Direction) {
  Font_ = Font;
  if (!(Font_.Size > 0)) Font_.Size = 8;
  Direction_ = Direction;
  CaretPos_.assign(1, 0);
}

void TWinTextElement::Dispose() {
  Runs_.clear();
  CaretPos_.clear();
  CharGlyph_.clear();
  GlyphIds_.clear();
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
  if (Count_ == 0) return;
  {
    std::lock_guard guard(SubstitutionLock());
    TFontReplacer* replacer = FontReplacer();
    if (!replacer) {
      bool accepted = true;
      ReceiveRun(1, Count_, Font_, true, accepted);
    } else
      replacer->Process(
          Text_, 1, Count_, Font_,
          [this](const core::UString&, int32_t Position, int32_t Count, const TFontParams& Font, bool Covered,
                 bool& Accepted) { ReceiveRun(Position, Count, Font, Covered, Accepted); });
  }
  Layout();
}

void TWinTextElement::ReceiveRun(int32_t Position, int32_t Count, const TFontParams& Font, bool Covered,
                                 bool& Accepted) {
  Accepted = true;
  if (Covered && OnCheckRun) OnCheckRun(Text_, Position, Count, Font, Covered, Accepted);
  if (!Accepted) return;
  TTextRun run;
  run.Font = Font;
  run.Start = Position - 1;
  run.Length = Count;
  run.Covered = Covered;
  if (!Covered) run.Font.Name = kUncoveredFontName;
  if (Runs_.capacity() == Runs_.size()) Runs_.reserve(std::max<size_t>(4, Runs_.size() * 2));
  Runs_.push_back(run);
}

int32_t TWinTextElement::DirectionAfter(const TTextRun& Run, int32_t State) const {
  for (int32_t i = Run.Start; i < Run.Start + Run.Length; ++i) switch (Text_[size_t(i)]) {
      case 0x202A:
        State = tdLtrEmbedding;
        break;
      case 0x202B:
        State = tdRtlEmbedding;
        break;
      case 0x202D:
        State = tdLtrOverride;
        break;
      case 0x202E:
        State = tdRtlOverride;
        break;
      default:
        break;
    }
  return State;
}

void TWinTextElement::Layout() {
  if (Count_ == 0 || Runs_.empty()) return;
  Widths_.Left = INT32_MAX;
  int32_t maxX = -INT32_MAX;
  int32_t penX = 0;
  GlyphIds_.clear();
  std::fill(CaretPos_.begin(), CaretPos_.end(), 0);
  std::fill(CharGlyph_.begin(), CharGlyph_.end(), 0);
  GlyphCount_ = 0;
  TElementDC dc(*this);
  if (Runs_.size() > 1) OrderRuns(dc);
  int32_t state = Direction_;
  for (size_t r = 0; r < Runs_.size(); ++r) {
    TSelectedFont selected(dc, Runs_[r].Font);
    LayoutRun(dc, r, penX, state, maxX);
    penX += Runs_[r].Width;
    if (r + 1 < Runs_.size()) state = DirectionAfter(Runs_[r], state);
    GlyphCount_ += Runs_[r].GlyphCount;
  }
  Widths_.Width = penX;
  if (Widths_.Left == INT32_MAX) Widths_.Left = 0, maxX = 0;
  Widths_.Inner = maxX - Widths_.Left;
  Widths_.Right = Widths_.Width - Widths_.Left - Widths_.Inner;
}

void TWinTextElement::OrderRuns(platform::HDC DC) {
  core::UString s = Text_;
  const char16_t control = DirectionControlChar(Direction_);
  if (control) s.insert(s.begin(), control);
  std::vector<uint32_t> order;
  {
    TSelectedFont selected(DC, Font_);
    TPlacement p(DC, s.data(), int32_t(s.size()), kShapeFlags, true);
    if (control) p.DropLeadingControl(int32_t(s.size()));
    order.assign(p.Order.begin(), p.Order.begin() + Count_);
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
  // n log n, since a line of mixed scripts can hold thousands of runs.
  std::stable_sort(Runs_.begin(), Runs_.end(),
                   [&](const TTextRun& A, const TTextRun& B) { return key(A) < key(B); });
}

void TWinTextElement::LayoutRun(platform::HDC DC, size_t R, int32_t X, int32_t State, int32_t& MaxX) {
  TTextRun& run = Runs_[R];
  TLayoutArrays& arrays = ThreadLayoutArrays();
  core::UString& s = arrays.Text;
  s.clear();
  const char16_t control = DirectionControlChar(State);
  if (control) s += control;
  s.append(Text_, size_t(run.Start), size_t(run.Length));
  TPlacement p(DC, s.data(), int32_t(s.size()), kShapeFlags);
  if (control) p.DropLeadingControl(int32_t(s.size()));
  const int32_t glyphs = p.GlyphCount;
  // Characters whose glyph lies past the glyphs made (a failed shaping of the
  // control) show the last glyph.
  for (int32_t i = 0; i < run.Length; ++i)
    if (p.Order[size_t(i)] >= uint32_t(std::max(glyphs, 1)))
      p.Order[size_t(i)] = uint32_t(std::max(glyphs - 1, 0));
  // Trailing glyphs that belong to no character, bounded by the glyphs made.
  const int32_t slots = std::min(run.Length * 3 / 2 + 16, glyphs);
  int32_t g = 0;
  for (int32_t i = 0; i < run.Length; ++i) g = std::max(g, int32_t(p.Order[size_t(i)]) + 1);
  g = std::min(g, glyphs);
  while (g < slots && p.Glyphs[size_t(g)] != 0) ++g;
  std::vector<bool>& hasChar = arrays.HasChar;
  hasChar.assign(size_t(glyphs) + 1, false);
  for (int32_t i = 0; i < run.Length; ++i) {
    CharGlyph_[size_t(run.Start + i)] = GlyphCount_ + int32_t(p.Order[size_t(i)]);
    hasChar[p.Order[size_t(i)]] = true;
  }
  GlyphIds_.resize(size_t(GlyphCount_) + size_t(glyphs), 0);
  for (int32_t k = 0; k < g; ++k) GlyphIds_[size_t(GlyphCount_ + k)] = p.Glyphs[size_t(k)];
  run.GlyphCount = glyphs;
  std::vector<platform::TABC>& abc = arrays.Abc;
  abc.resize(size_t(std::max(g, 1)));
  const bool haveAbc = g > 0 && platform::GetCharABCWidthsI(DC, 0, uint32_t(g), p.Glyphs.data(), abc.data());
  int32_t w = 0;
  for (int32_t k = 0; k < glyphs; ++k) {
    int32_t a = haveAbc && k < g ? abc[size_t(k)].abcA : 0;
    int32_t b = haveAbc && k < g ? int32_t(abc[size_t(k)].abcB) : p.Dx[size_t(k)];
    Widths_.Left = std::min(Widths_.Left, X + w + a);
    MaxX = std::max(MaxX, X + w + a + b);
    w += p.Dx[size_t(k)];
  }
  run.Width = w;
  std::vector<int32_t>& cum = arrays.Cum;
  cum.assign(size_t(glyphs) + 1, 0);
  for (int32_t k = 0; k < glyphs; ++k) cum[size_t(k + 1)] = cum[size_t(k)] + p.Dx[size_t(k)];
  auto rtlAt = [&](uint32_t Visual) {
    return (Visual < uint32_t(glyphs) && p.Class[Visual] == platform::kGcpClassRtl) ||
           Direction_ == tdRtlOverride;
  };
  // The advance of a glyph with the glyphs after it that show no character.
  auto clusterAdvance = [&](uint32_t Visual) {
    int32_t adv = Visual < uint32_t(glyphs) ? p.Dx[Visual] : 0;
    for (uint32_t k = Visual + 1; k < uint32_t(glyphs) && !hasChar[k]; ++k) adv += p.Dx[k];
    return adv;
  };
  std::vector<int32_t>& caret = arrays.Caret;
  caret.assign(cum.begin(), cum.end());
  for (int32_t i = 0; i < run.Length; ++i) {
    uint32_t v = p.Order[size_t(i)];
    if (i > 0 && v == p.Order[size_t(i - 1)]) continue;
    // The caret before a right-to-left character sits at its right edge.
    if (rtlAt(v)) caret[v] += clusterAdvance(v);
  }
  // X is the pen at the run's start: the widths of the runs before it.
  for (int32_t i = 0; i < run.Length; ++i) CaretPos_[size_t(run.Start + i)] = caret[p.Order[size_t(i)]] + X;
  if (run.Start + run.Length == Count_) {
    uint32_t k = p.Order[size_t(run.Length - 1)];
    int32_t adv = clusterAdvance(k);
    if (rtlAt(k)) adv = -adv;
    CaretPos_[size_t(Count_)] = CaretPos_[size_t(Count_ - 1)] + adv;
  }
  auto trim = [](auto& V) {
    if (V.capacity() > kKeptEntries) std::decay_t<decltype(V)>().swap(V);
  };
  trim(s), trim(hasChar), trim(abc), trim(cum), trim(caret);
}

void TWinTextElement::GetFontMetrics(TFontMetrics& Metrics) {
  if (Metrics_.Height == 0) {
    TElementDC dc(*this);
    TSelectedFont selected(dc, Font_);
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
  TSelectedFont selected(dc, Font_);
  int32_t position = 0, size = 0;
  return platform::GetOutlineUnderscore(dc, position, size) ? size : 0;
}

int32_t TWinTextElement::GetUnderlinePosition() {
  TElementDC dc(*this);
  TSelectedFont selected(dc, Font_);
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
      TSelectedFont selected(dc, run.Font);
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

void TWinTextElement::GetGlyphInfo(int32_t Index, TGlyphInfo& Info) {
  Info = {};
  Info.ID.FontId = Font_.Name + u":" + FontStyleWords(Font_.Style);
  Info.ID.Size = Font_.Size;
  if (Index < 0 || Index >= GlyphCount_) {
    Info.X = Widths_.Width;
    return;
  }
  Info.ID.GlyphIndex = GlyphIds_[size_t(Index)];
  int32_t before = 0;
  size_t r = 0;
  while (r < Runs_.size() && Index >= Runs_[r].GlyphCount) {
    Index -= Runs_[r].GlyphCount;
    Info.X += Runs_[r].Width;
    before += Runs_[r].GlyphCount;
    ++r;
  }
  if (r >= Runs_.size()) return;
  const TTextRun& run = Runs_[r];
  Info.ID.FontId = run.Font.Name + u":" + FontStyleWords(run.Font.Style);
  Info.ID.Size = run.Font.Size;
  TElementDC dc(*this);
  TSelectedFont selected(dc, run.Font);
  TFontMetrics m;
  GetDCFontMetrics(m, dc);
  Info.Ascent = m.Ascent;
  Info.Descent = m.Descent;
  const core::UString placed = run.Covered ? Text_.substr(size_t(run.Start), size_t(run.Length))
                                           : core::UString(size_t(run.Length), kUncoveredMeasureChar);
  TPlacement p(dc, placed.data(), run.Length, kGlyphInfoFlags);
  std::vector<platform::TABC> abc(size_t(run.GlyphCount));
  const bool haveAbc =
      platform::GetCharABCWidthsI(dc, 0, uint32_t(run.GlyphCount), GlyphIds_.data() + before, abc.data());
  for (int32_t k = 0; k < Index && k < p.GlyphCount; ++k) Info.X += p.Dx[size_t(k)];
  if (haveAbc) {
    Info.A = abc[size_t(Index)].abcA;
    Info.B = int32_t(abc[size_t(Index)].abcB);
    Info.C = abc[size_t(Index)].abcC;
  } else if (Index < p.GlyphCount) {
    Info.B = p.Dx[size_t(Index)];
  }
  Info.Advance = Info.A + Info.B + Info.C;
  Info.Height = Info.Ascent + Info.Descent;
}

}  // namespace text
