#include "text/font_replacer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/case_folding.h"
#include "core/os_version.h"
#include "text/bidi.h"
#include "text/char_info.h"

namespace text {
namespace {

constexpr int32_t kVista = 10, kWindows7 = 11, kWindows8 = 12;

core::UString TrimName(const core::UString& Name) {
  size_t a = 0, b = Name.size();
  while (a < b && (Name[a] == u' ' || Name[a] == u'\t')) ++a;
  while (b > a && (Name[b - 1] == u' ' || Name[b - 1] == u'\t')) --b;
  return Name.substr(a, b - a);
}

// Names are compared trimmed: a stray tab or space around a registered name
// would otherwise keep it from ever matching.
core::UString NameKey(const core::UString& Name) { return core::FoldCase(TrimName(Name)); }

bool IsHigh(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLow(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

}  // namespace

namespace {
// The shared full page: made on first use, let go by the replacer's shutdown
// (sets that still use it keep it alive by their references), so that the
// leak report at exit lists nothing of font substitution.
std::mutex gFullPageLock;
TFullBitSet* gFullPage = nullptr;

void ReleaseSharedFullPage() {
  TFullBitSet* page = nullptr;
  {
    std::lock_guard guard(gFullPageLock);
    page = std::exchange(gFullPage, nullptr);
  }
  core::Free(page);
}
}  // namespace

TFullBitSet* SharedFullPage() {
  std::lock_guard guard(gFullPageLock);
  if (!gFullPage) gFullPage = core::Create<TFullBitSet>();
  return gFullPage;
}

// --- TFontUnicodeChars -------------------------------------------------------

void TFontUnicodeChars::AddRange(uint32_t First, uint32_t Last) {
  if (Last < First || First > 0x10FFFF) return;
  Last = std::min<uint32_t>(Last, 0x10FFFF);
  const uint32_t lastPage = Last >> 8;
  if (Pages_.size() <= lastPage) {
    size_t n = std::max<size_t>(Pages_.size(), 4);
    while (n <= lastPage) n *= 2;
    Pages_.resize(n);
  }
  for (uint32_t p = First >> 8; p <= lastPage; ++p) {
    uint32_t lo = p == (First >> 8) ? First & 255 : 0, hi = p == lastPage ? Last & 255 : 255;
    core::TRef<TBitSet>& page = Pages_[p];
    if (!page && lo == 0 && hi == 255) {
      page = core::TRef<TBitSet>(SharedFullPage());
      continue;
    }
    // A full page made before a shutdown is still full, though no longer the shared one.
    if (dynamic_cast<const TFullBitSet*>(page.Get())) continue;
    if (!page) page = core::New<TBitSet>();
    for (uint32_t b = lo; b <= hi; ++b) page->Bits[b >> 6] |= uint64_t(1) << (b & 63);
  }
}

void TFontUnicodeChars::Dispose() {
  Pages_.clear();
  core::TRefObject::Dispose();
}

// --- TFontItem ---------------------------------------------------------------

TFontItem::TFontItem(const TFontParams& AFont, bool AVariablePitch)
    : VariablePitch(AVariablePitch), Font(AFont) {}

void TFontItem::Dispose() {
  for (auto& set : Glyphs) set.Reset();
  {
    std::lock_guard guard(ShapedLock_);
    for (auto& shaped : Shaped_) shaped.clear();
  }
  core::TRefObject::Dispose();
}

void TFontItem::Prepare() {
  if (Prepared) return;
  Prepared = true;
  try {
    TScreenDC dc;
    TSelectedFont selected(dc, Font);
    platform::TTextMetric tm;
    if (!platform::GetTextMetricsW(dc, tm)) throw std::runtime_error("no metrics");
    DefaultChar = tm.tmDefaultChar;
    char16_t c = char16_t(DefaultChar);
    uint16_t glyphs[17] = {};
    platform::TGcpResults r;
    r.lpGlyphs = glyphs;
    r.nGlyphs = 17;
    if (!platform::GetCharacterPlacementW(dc, &c, 1, 0, r, platform::kGcpGlyphShape))
      throw std::runtime_error("no placement");
    DefaultGlyph = glyphs[0];
  } catch (...) {
    DefaultChar = u'?';
    DefaultGlyph = 3;
  }
  {
    // Answers found before the missing glyph was known are let go.
    std::lock_guard guard(ShapedLock_);
    for (auto& shaped : Shaped_) shaped.clear();
  }
  BuildGlyphSets();
}

void TFontItem::BuildGlyphSets() {
  if (Built) return;
  // Without DirectWrite each style has its own set: style variants can be
  // separate font files.
  for (int32_t style : {0, 2, 1, 3}) {
    auto set = core::New<TFontUnicodeChars>();
    TFontParams f =
        MakeFontParams(Font.Name, Font.Size, uint8_t(style), Font.Color, Font.BkColor, Font.Transparent);
    TScreenDC dc;
    TSelectedFont selected(dc, f);
    std::vector<platform::TWCRange> ranges;
    if (platform::GetFontUnicodeRanges(dc, ranges))
      for (const auto& range : ranges)
        if (range.cGlyphs) set->AddRange(range.wcLow, range.wcLow + range.cGlyphs - 1);
    Glyphs[style] = set;
  }
  Built = true;
}

int32_t TFontItem::SupportedCount(int32_t Style, const core::UString& Text, int32_t Position, int32_t Count) {
  const TFontUnicodeChars* set = Glyphs[Style & 3].Get();
  int32_t i = 0;
  while (i < Count) {
    char16_t c = Text[size_t(Position + i - 1)];
    if (IsHigh(c)) {
      if (i + 1 >= Count || !IsLow(Text[size_t(Position + i)])) break;
      uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (Text[size_t(Position + i)] - 0xDC00);
      if (!set || !set->Contains(cp)) break;
      i += 2;
    } else {
      if (!set || !set->Contains(c)) break;
      i += 1;
    }
  }
  // Shaping makes at least one glyph, so the check below can only change the
  // answer when two or more code units are left uncovered.
  if (i < Count && Count - i > 1) {
    // The check depends on the text alone (the font is the item's, and the
    // answers are let go when Prepare finds the missing glyph): made once per
    // style and text.
    const std::u16string_view key = std::u16string_view(Text).substr(size_t(Position - 1), size_t(Count));
    auto& shaped = Shaped_[Style & 3];
    {
      std::lock_guard guard(ShapedLock_);
      auto it = shaped.find(key);
      if (it != shaped.end()) return it->second;
    }
    TFontParams f = Font;
    f.Style = uint8_t(Style & 3);
    TScreenDC dc;
    TSelectedFont selected(dc, f);
    const uint32_t room = uint32_t(Count) * 3 / 2 + 16;
    std::vector<uint32_t> order(static_cast<size_t>(Count));
    std::vector<uint16_t> glyphs(room);
    platform::TGcpResults r;
    r.lpOrder = order.data();
    r.lpGlyphs = glyphs.data();
    r.nGlyphs = room;
    if (platform::GetCharacterPlacementW(dc, Text.data() + (Position - 1), Count, 0, r, 0x8112) &&
        uint32_t(Count - i) > r.nGlyphs) {
      i = 0;
      while (i < Count && order[size_t(i)] < r.nGlyphs && glyphs[order[size_t(i)]] != DefaultGlyph) ++i;
    }
    std::lock_guard guard(ShapedLock_);
    if (shaped.size() >= kMaxShapedAnswers) shaped.clear();
    shaped.emplace(core::UString(key), i);
  }
  return i;
}

double TFontItem::MatchAscent(const TFontMetrics& Target, const TFontParams& AFont, int32_t Dpi) {
  if (Built && MatchedSize > 0 && Target == MatchedMetrics && AFont.Style == MatchedStyle) return MatchedSize;
  if (Dpi <= 0) Dpi = platform::kLogPixels;
  auto ascentAt = [&](double Size) {
    TScreenDC dc;
    platform::HFONT font = CreateFontHandle(Font.Name, Dpi, float(Size), AFont.Style);
    platform::HFONT old = platform::SelectFont(dc, font);
    platform::TTextMetric tm;
    int32_t ascent = platform::GetTextMetricsW(dc, tm) ? tm.tmAscent : 0;
    platform::SelectFont(dc, old);
    platform::DeleteFont(font);
    return ascent;
  };
  // In double and clamped: a size from a show may be of any magnitude (or
  // not a number, which starts at height 0).
  const double start = -std::nearbyint(Dpi * (double(AFont.Size) + 10.0) / 72);
  int32_t h = std::isnan(start) ? 0 : int32_t(std::clamp(start, -double(INT32_MAX), double(INT32_MAX)));
  double size = 0;
  do {
    size = h * -72.0 / Dpi;
    if (ascentAt(size) <= Target.Ascent) break;
    // Every height beyond the largest em gives that em's font, so the steps
    // up to it would all measure this same ascent: go straight past them.
    h = h < -platform::kMaxEmPixels ? -platform::kMaxEmPixels + 1 : h + 1;
  } while (h <= 0);
  for (;;) {
    size = (h - 1) * -72.0 / Dpi;
    if (ascentAt(size) > Target.Ascent) break;
    h -= 1;
    if (h <= -256) break;
  }
  MatchedSize = size;
  MatchedMetrics = Target;
  MatchedStyle = AFont.Style;
  return size;
}

// --- TFontReplacer -----------------------------------------------------------

TFontReplacer::TFontReplacer() {
  TScreenDC dc;
  DpiY_ = platform::GetLogPixelsY(dc);
}

void TFontReplacer::Dispose() {
  FallbackList_.clear();
  for (auto& [name, item] : ItemsByName_) item->Free();
  ItemsByName_.clear();
  LastFoundItem_ = nullptr;
  FallbackAnswers_.clear();
  RunFonts_.clear();
  OnRun_ = nullptr;
  core::TRefObject::Dispose();
}

TFontItem* TFontReplacer::AddFont(const TFontParams& Font, bool AddToFallback) {
  TScreenDC dc;
  TSelectedFont selected(dc, Font);
  platform::TTextMetric tm;
  if (!platform::GetTextMetricsW(dc, tm)) return nullptr;
  // A family the machine lacks is answered by the mapper's stand-in face, whose
  // metrics and coverage serve the texts that ask for it (projects name fonts
  // of other machines all the time). In the fallback list such a stand-in
  // would only repeat a face that is there already, so it is kept out of it.
  if (AddToFallback && !platform::FontFaceInstalled(selected.Font())) return nullptr;
  TFontItem* item =
      core::Create<TFontItem>(Font, (tm.tmPitchAndFamily & platform::kTmpfFixedPitchClear) != 0);
  item->Font.Name = TrimName(Font.Name);
  ItemsByName_[NameKey(Font.Name)] = item;
  if (AddToFallback) {
    item->FallbackIndex_ = int32_t(FallbackList_.size());
    FallbackList_.push_back(item);
  }
  return item;
}

TFontItem* TFontReplacer::FindItem(const TFontParams& Font) {
  std::lock_guard guard(Lock_);
  // Texts come by the thousand in one font: its name is not folded again.
  if (LastFoundItem_ && Font.Name == LastFoundName_) return LastFoundItem_;
  auto it = ItemsByName_.find(NameKey(Font.Name));
  if (it == ItemsByName_.end()) return nullptr;
  LastFoundName_ = Font.Name;
  LastFoundItem_ = it->second;
  return it->second;
}

TFontItem* TFontReplacer::GetFontItem(const TFontParams& Font, bool AddToFallback) {
  std::lock_guard guard(Lock_);
  TFontItem* item = FindItem(Font);
  if (!item) item = AddFont(Font, AddToFallback);
  if (item) item->Prepare();
  return item;
}

TFontItem* TFontReplacer::RegisterFont(const TFontParams& Font) {
  std::lock_guard guard(Lock_);
  TFontItem* item = FindItem(Font);
  return item ? item : AddFont(Font, true);
}

void TFontReplacer::SetOnRun(const TRunEvent& OnRun) {
  std::lock_guard guard(Lock_);
  OnRun_ = OnRun;
}

int32_t TFontReplacer::IndexOf(TFontItem* Item) const {
  return Item ? Item->FallbackIndex_ : -1;
}

int32_t TFontReplacer::NextFallback(int32_t After, bool VariablePitch) const {
  for (int32_t k = After + 1; k < int32_t(FallbackList_.size()); ++k)
    if (FallbackList_[size_t(k)]->VariablePitch == VariablePitch) return k;
  return -1;
}

void TFontReplacer::Process(const core::UString& Text, int32_t Start, int32_t Count, const TFontParams& Font,
                            const TRunEvent& OnRun, const uint8_t* Levels, const uint32_t* Order) {
  const int32_t length = int32_t(Text.size());
  if (length == 0 || Count <= 0) return;
  if (Start < 1) Start = 1;
  if (Count > length - Start + 1) Count = length - Start + 1;
  if (Count <= 0) return;
  std::lock_guard guard(Lock_);
  TRunEvent saved = std::exchange(OnRun_, OnRun);
  TFontItem* savedOwn = OwnItem_;
  const bool savedHave = HaveRequestedMetrics_;
  const TFontMetrics savedMetrics = RequestedMetrics_;
  auto restore = [&] {
    OnRun_ = std::move(saved);
    OwnItem_ = savedOwn;
    HaveRequestedMetrics_ = savedHave;
    RequestedMetrics_ = savedMetrics;
  };
  try {
    TFontItem* item = FindItem(Font);
    if (!item) item = GetFontItem(Font, false);
    OwnItem_ = item;
    HaveRequestedMetrics_ = false;
    if (item) {
      item->Prepare();
      std::vector<uint8_t> resolved;
      if (!Levels) {
        ResolveLineLevels(std::u16string_view(Text).substr(size_t(Start - 1), size_t(Count)), bdAuto, resolved);
        Levels = resolved.data();
        Order = nullptr;
      }
      // A line of one level is one piece in visual order (reversed or not):
      // no order to find.
      const bool oneLevel = std::all_of(Levels, Levels + Count, [&](uint8_t L) { return L == Levels[0]; });
      if (oneLevel) {
        SplitRuns(Text, Start, Start + Count - 1, item, Font, true);
      } else {
        std::vector<uint32_t> found;
        if (!Order) {
          VisualPositions(std::span<const uint8_t>(Levels, size_t(Count)), found);
          Order = found.data();
        }
        const uint32_t* const order = Order;
        int32_t partStart = 0;
        for (int32_t i = 1; i <= Count; ++i)
          if (i == Count || std::abs(int64_t(order[size_t(i)]) - int64_t(order[size_t(i - 1)])) > 1) {
            SplitRuns(Text, Start + partStart, Start + i - 1, item, Font, true);
            partStart = i;
          }
      }
    } else if (OnRun_) {
      bool accepted = true;
      OnRun_(Text, Start, Count, Font, false, accepted);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

namespace {

// Whether Set maps every code point of Text[Position - 1 .. Position + Count - 2]
// (a lone surrogate is mapped by no set): SupportedCount's answer is then
// Count, found without its call.
bool AllMapped(const TFontUnicodeChars* Set, const core::UString& Text, int32_t Position, int32_t Count) {
  if (!Set) return false;
  const char16_t* s = Text.data() + (Position - 1);
  for (int32_t i = 0; i < Count; ++i) {
    const char16_t c = s[i];
    if (c < 0xD800 || c > 0xDFFF) {
      if (!Set->Contains(c)) return false;
    } else if (IsHigh(c) && i + 1 < Count && IsLow(s[i + 1])) {
      if (!Set->Contains(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00))) return false;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

// CoversCluster for clusters of more than one code unit or of a surrogate.
bool CoversLongCluster(TFontItem* Item, const TFontUnicodeChars* Set, int32_t Style, const core::UString& Text,
                       int32_t At, int32_t N) {
  return AllMapped(Set, Text, At, N) || Item->SupportedCount(Style, Text, At, N) == N;
}

// Whether Item, whose set of style index Style is Set, covers the cluster of
// N code units at At (1-based) of Text.
inline bool CoversCluster(TFontItem* Item, const TFontUnicodeChars* Set, int32_t Style, const core::UString& Text,
                          int32_t At, int32_t N) {
  // A cluster of one code unit outside the surrogates (most are) is covered
  // exactly when the set maps it: SupportedCount's shaping check needs two
  // uncovered code units.
  const char16_t c = Text[size_t(At - 1)];
  if (N == 1 && (c < 0xD800 || c > 0xDFFF)) return Set && Set->Contains(c);
  return CoversLongCluster(Item, Set, Style, Text, At, N);
}

// The code units of the clusters from At (1-based) up to Last whose coverage
// by Item (its set of style index Style is Set) is Covered, the clusters cut
// as SplitRuns cuts them; Ended is the length of the cluster that ended them
// (0: Last was reached). A code unit outside the surrogates with no mark
// after it (most are) is a cluster of its own, looked up in the set's page,
// which is kept while the characters stay in it.
inline int32_t ScanClusters(const TWideCharInfo* Chars, TFontItem* Item, const TFontUnicodeChars* Set,
                            int32_t Style, const core::UString& Text, int32_t At, int32_t Last, bool Covered,
                            int32_t& Ended) {
  const char16_t* const s = Text.data();
  const std::vector<core::TRef<TBitSet>>* const pages = Set ? &Set->Pages() : nullptr;
  uint32_t pageIndex = UINT32_MAX;
  const TBitSet* page = nullptr;
  const int32_t start = At;
  while (At <= Last) {
    const char16_t c = s[At - 1];
    int32_t n = 1;
    bool covered;
    if ((c < 0xD800 || c > 0xDFFF) && (At == Last || Chars[s[At]].Kind != ckMark)) {
      if (uint32_t(c >> 8) != pageIndex) {
        pageIndex = c >> 8;
        page = pages && pageIndex < pages->size() ? (*pages)[pageIndex].Get() : nullptr;
      }
      covered = page && page->Contains(c & 255);
    } else {
      n = ClusterLength(Chars, Text, At, Last);
      covered = CoversCluster(Item, Set, Style, Text, At, n);
    }
    if (covered != Covered) {
      Ended = n;
      return At - start;
    }
    At += n;
  }
  Ended = 0;
  return At - start;
}

// Whether Item covers any cluster of Text[Position .. Last] (1-based), the
// clusters cut as SplitRuns cuts them.
bool CoversAnyCluster(TFontItem* Item, int32_t Style, const core::UString& Text, int32_t Position, int32_t Last) {
  Item->BuildGlyphSets();
  const TFontUnicodeChars* set = Item->Glyphs[Style].Get();
  const TWideCharInfo* const chars = CharInfoTable();
  for (int32_t at = Position; at <= Last;) {
    const int32_t n = ClusterLength(chars, Text, at, Last);
    if (CoversCluster(Item, set, Style, Text, at, n)) return true;
    at += n;
  }
  return false;
}

}  // namespace

int32_t TFontReplacer::FallbackAfter(TFontItem* Item, bool First) const {
  int32_t k = NextFallback(First ? -1 : IndexOf(Item), Item->VariablePitch);
  if (k < 0) {
    TFontItem* own = OwnItem_;
    if (own && own->VariablePitch == Item->VariablePitch) k = NextFallback(IndexOf(own), !Item->VariablePitch);
  }
  return k;
}

const TFontReplacer::TFallbackAnswer& TFontReplacer::FallbackFor(int32_t Start, int32_t Style, char16_t C) {
  if (FallbackAnswersListSize_ != FallbackList_.size() || FallbackAnswers_.empty()) {
    FallbackAnswers_.assign(kFallbackAnswers, TFallbackAnswer{});
    FallbackAnswersListSize_ = FallbackList_.size();
  }
  const size_t slot =
      (size_t(C) * 31 + size_t(Start) * 7 + size_t(Style) + (reinterpret_cast<uintptr_t>(OwnItem_) >> 4)) &
      (kFallbackAnswers - 1);
  TFallbackAnswer& a = FallbackAnswers_[slot];
  if (a.Own == OwnItem_ && a.Start == Start && a.Char == C && a.Style == Style) return a;
  a.Own = OwnItem_, a.Start = Start, a.Char = C, a.Style = Style, a.Steps = 0;
  int32_t k = Start;
  for (; k >= 0; ++a.Steps) {
    TFontItem* item = FallbackList_[size_t(k)];
    if (!item->Built) item->BuildGlyphSets();
    const TFontUnicodeChars* set = item->Glyphs[Style].Get();
    if (set && set->Contains(C)) break;
    k = FallbackAfter(item, false);
  }
  a.Found = k;
  return a;
}

int32_t TFontReplacer::FirstCoveringFallback(int32_t Start, int32_t Style, const core::UString& Text,
                                             int32_t Position, int32_t Last) {
  // Where every cluster is one code unit outside the surrogates, a font
  // covers a cluster exactly when its set maps the character: the first font
  // of the chain covering any of them is the earliest of the characters'
  // own, which are kept.
  const TWideCharInfo* const chars = CharInfoTable();
  int32_t found = -1, steps = INT32_MAX;
  bool simple = true;
  for (int32_t at = Position; at <= Last && steps > 0; ++at) {
    const char16_t c = Text[size_t(at - 1)];
    if ((c >= 0xD800 && c <= 0xDFFF) || (at < Last && chars[Text[size_t(at)]].Kind == ckMark)) {
      simple = false;
      break;
    }
    const TFallbackAnswer& a = FallbackFor(Start, Style, c);
    if (a.Found >= 0 && a.Steps < steps) found = a.Found, steps = a.Steps;
  }
  if (simple) return found;
  int32_t k = Start;
  while (k >= 0 && !CoversAnyCluster(FallbackList_[size_t(k)], Style, Text, Position, Last))
    k = FallbackAfter(FallbackList_[size_t(k)], false);
  return k;
}

void TFontReplacer::SplitRuns(const core::UString& Text, int32_t Position, int32_t Last, TFontItem* Item,
                              const TFontParams& Font, bool First) {
  Item->BuildGlyphSets();
  const int32_t style = Font.Style & 3;
  const TFontUnicodeChars* set = Item->Glyphs[style].Get();
  const TWideCharInfo* const chars = CharInfoTable();
  while (Position <= Last) {
    // The length of the cluster that ended the covered clusters (0: none did):
    // it starts the uncovered ones, and is not tested again.
    int32_t refused = 0;
    int32_t i = ScanClusters(chars, Item, set, style, Text, Position, Last, true, refused);
    bool accepted = true;
    if (i > 0) EmitRun(Text, Position, i, Font, Item, accepted);
    if (accepted) {
      Position += i;
      i = refused;
      if (Position + i <= Last) {
        int32_t ended = 0;
        i += ScanClusters(chars, Item, set, style, Text, Position + i, Last, false, ended);
      }
    }
    if (i > 0) {
      // A fallback font that covers none of these characters would hand them
      // all on to the font after it, as they are: it is passed over here
      // (CJK, Thai and emoji go several fonts deep).
      int32_t k = FallbackAfter(Item, First);
      if (k >= 0) k = FirstCoveringFallback(k, style, Text, Position, Position + i - 1);
      if (k >= 0) {
        SplitRuns(Text, Position, Position + i - 1, FallbackList_[size_t(k)], Font, false);
      } else if (OnRun_) {
        bool ignored = true;
        OnRun_(Text, Position, i, Font, false, ignored);
      }
    }
    Position += i;
  }
}

void TFontReplacer::EmitRun(const core::UString& Text, int32_t Position, int32_t Count,
                            const TFontParams& Font, TFontItem* Item, bool& Accepted) {
  Accepted = false;
  if (Count == 0 || !OnRun_) return;
  // The run's font is made in one kept for this depth of receivers (one may
  // substitute another text before it is done with this font): its name's
  // room is then reused, where a new one would be made for every run.
  if (RunFonts_.size() <= EmitDepth_) RunFonts_.push_back(std::make_unique<TFontParams>());
  TFontParams& f = *RunFonts_[EmitDepth_];
  f = Font;
  // Items are kept by trimmed, case-folded name: another item is another name.
  if (Item != OwnItem_) {
    f.Name = Item->Font.Name;
    if (!HaveRequestedMetrics_) {
      const bool known = HaveLastMeasured_ && LastMeasured_.Size == Font.Size &&
                         LastMeasured_.Style == Font.Style && LastMeasured_.Name == Font.Name;
      if (!known) {
        TScreenDC dc;
        platform::HFONT font = CreateFontHandle(Font.Name, DpiY_, Font.Size, Font.Style);
        platform::HFONT old = platform::SelectFont(dc, font);
        GetDCFontMetrics(LastMeasuredMetrics_, dc);
        platform::SelectFont(dc, old);
        platform::DeleteFont(font);
        LastMeasured_ = Font;
        HaveLastMeasured_ = true;
      }
      RequestedMetrics_ = LastMeasuredMetrics_;
      HaveRequestedMetrics_ = true;
    }
    f.Size = float(Item->MatchAscent(RequestedMetrics_, Font, DpiY_));
  }
  struct TDepth {
    size_t& Depth;
    explicit TDepth(size_t& D) : Depth(++D) {}
    ~TDepth() { --Depth; }
  } depth(EmitDepth_);
  OnRun_(Text, Position, Count, f, true, Accepted);
}

// --- Fallback names ----------------------------------------------------------

std::vector<core::UString> BuiltInFallbackNames(int32_t WindowsVersion, int32_t PrimaryLanguage) {
  if (WindowsVersion >= kWindows8) {
    std::vector<core::UString> names = {u"Arial", u"Segoe UI", u"Verdana", u"Georgia", u"Ebrima", u"Gadugi"};
    std::vector<core::UString> rest = {u"EmojiOne Color",        u"Leelawadee UI",      u"Malgun Gothic",
                                       u"Microsoft JhengHei UI", u"Microsoft YaHei UI", u"Mongolian Baiti",
                                       u"Microsoft PhagsPa",     u"Nirmala UI",         u"Yu Gothic UI"};
    std::vector<core::UString> preferred;
    if (PrimaryLanguage == 4) preferred = {u"Microsoft JhengHei UI", u"Microsoft YaHei UI"};
    if (PrimaryLanguage == 0x11) preferred = {u"Yu Gothic UI"};
    if (PrimaryLanguage == 0x12) preferred = {u"Malgun Gothic"};
    names.insert(names.end(), preferred.begin(), preferred.end());
    for (const auto& name : rest)
      if (std::find(preferred.begin(), preferred.end(), name) == preferred.end()) names.push_back(name);
    return names;
  }
  std::vector<core::UString> names = {u"Kartika",
                                      u"Vrinda",
                                      u"Mv Boli",
                                      u"Gautami",
                                      u"Tunga",
                                      u"Shruti",
                                      u"Raavi",
                                      u"Sylfaen",
                                      u"Estrangelo Edessa",
                                      u"Arial",
                                      u"Latha",
                                      u"Mangal",
                                      u"Microsoft Sans Serif",
                                      u"Ms Gothic"};
  if (WindowsVersion == kWindows7)
    names.insert(names.end(),
                 {u"Aparajita", u"Kokila", u"Khmer UI", u"Lao UI", u"Meiryo UI", u"Microsoft PhagsPa",
                  u"Microsoft Tai Le", u"Sakkal Majalla", u"Malgun Gothic"});
  if (WindowsVersion == kVista)
    names.insert(names.end(), {u"Batang", u"\tDFKai-SB", u"FangSong", u"Gulim", u"Malgun Gothic", u"Meiryo",
                               u"Browallia New", u"Andalus", u"Cordia New"});
  return names;
}

int32_t UserPrimaryLanguage() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (!value || !*value) continue;
    if (std::strncmp(value, "zh", 2) == 0) return 4;
    if (std::strncmp(value, "ja", 2) == 0) return 0x11;
    if (std::strncmp(value, "ko", 2) == 0) return 0x12;
    return 9;
  }
  return 9;
}

namespace {
std::mutex gReplacerLock;  // serialises making and shutting down
// Published whole, once made: every text layout asks for it, so finding it
// takes no lock.
std::atomic<TFontReplacer*> gReplacer{nullptr};
bool gReplacerShutDown = false;
}  // namespace

TFontReplacer* FontReplacer() {
  if (TFontReplacer* made = gReplacer.load(std::memory_order_acquire)) return made;
  std::lock_guard guard(gReplacerLock);
  if (!gReplacer.load(std::memory_order_relaxed) && !gReplacerShutDown) {
    TFontReplacer* replacer = core::Create<TFontReplacer>();
    TFontParams scratch;
    scratch.Size = 10;
    for (const auto& name : BuiltInFallbackNames(core::GetWindowsVersion(), UserPrimaryLanguage())) {
      scratch.Name = name;
      replacer->GetFontItem(scratch, true);
    }
    gReplacer.store(replacer, std::memory_order_release);
    // Text may still be laid out while the statics go: freed after them, so
    // a debug program's leak report does not list the fonts.
    core::ReleaseAtProcessEnd(ShutdownFontReplacer);
  }
  return gReplacer.load(std::memory_order_relaxed);
}

void ShutdownFontReplacer() {
  TFontReplacer* replacer = nullptr;
  {
    std::lock_guard guard(gReplacerLock);
    replacer = gReplacer.exchange(nullptr, std::memory_order_acq_rel);
    gReplacerShutDown = true;
  }
  core::Free(replacer);
  ReleaseSharedFullPage();
}

}  // namespace text
