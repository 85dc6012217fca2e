/*
 * Measures runs of text, fits them to a width, finds caret positions and renders them to images.
 * TTextElement holds the logic that needs only widths and metrics; TImageTextElement supplies
 * those through FontUtils() and keeps what it has asked for. Widths are cached at two levels, in
 * the element and in a per-thread table shared by elements with the same font and short text. Text
 * positions are 1-based, and the caches rely on an element's text and font staying fixed apart
 * from its colours.
 */
#include "text/text_element.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text/font_utils.h"

namespace text {

namespace {

// The widths of short texts by font, per thread: a paragraph cut into words
// and spaces asks for the same few words and the same spaces again and
// again, and each measurement of its own makes a font and shapes. Direct
// mapped: a text evicts the one in its slot, so any number of distinct
// texts costs the same memory. Fonts get a stamp when they enter the small
// font table; an entry of a font that left it never matches again.
class TShortWidthCache {
 public:
  static constexpr int32_t kSlots = kCachedWidthSlots;
  static constexpr int32_t kFonts = 8;

  // Nil once the thread's cache is gone (an element measured by a
  // destructor that runs after it measures without it).
  static TShortWidthCache* ForThread() {
    // Its destructor runs at thread exit and sets Gone, so a later call gets nil and does not
    // touch the destroyed holder or allocate a cache that nobody would delete.
    struct THolder {
      TShortWidthCache* Cache = nullptr;
      ~THolder() {
        delete Cache;
        Cache = nullptr;
        Gone = true;
      }
    };
    thread_local THolder holder;
    if (Gone) return nullptr;
    if (!holder.Cache) holder.Cache = new TShortWidthCache;
    return holder.Cache;
  }

  // Slot only picks a candidate; stamp, length and units must all agree for a hit. Empty entries
  // hold stamp 0, which FontStamp never returns. Even a lookup can enter a new font in the table
  // and so push out an older one.
  bool Find(const TFontUtils* Utils, const TFontParams& Font, const core::UString& Text, TWidthInfo& Info) {
    const uint32_t stamp = FontStamp(Utils, Font);
    const TEntry& e = Entries_[Slot(stamp, Text)];
    if (e.Stamp != stamp || e.Length != Text.size() || std::memcmp(e.Units, Text.data(), Text.size() * 2) != 0)
      return false;
    Info = e.Info;
    return true;
  }

  // Text must have at most kMaxCachedWidthUnits units, as the copy into Units is not checked here;
  // GetWidthInfo keeps to that limit.
  void Store(const TFontUtils* Utils, const TFontParams& Font, const core::UString& Text, const TWidthInfo& Info) {
    const uint32_t stamp = FontStamp(Utils, Font);
    TEntry& e = Entries_[Slot(stamp, Text)];
    // Counts slots filled for the first time; replacing an entry leaves the number as it is.
    if (e.Stamp == 0) ++Used_;
    e.Stamp = stamp;
    e.Length = uint16_t(Text.size());
    std::memcpy(e.Units, Text.data(), Text.size() * 2);
    e.Info = Info;
  }

  int32_t Used() const { return Used_; }

 private:
  struct TEntry {
    uint32_t Stamp = 0;  // 0: empty
    uint16_t Length = 0;
    char16_t Units[kMaxCachedWidthUnits] = {};
    TWidthInfo Info;
  };
  struct TFontSlot {
    const TFontUtils* Utils = nullptr;
    core::UString Name;
    float Size = 0;
    uint8_t Style = 0;
    uint32_t Stamp = 0;
  };

  // Colours are not compared, since a width does not depend on them. Size is compared by its
  // bytes, so even a NaN size finds its own slot again instead of taking a new one at each call.
  uint32_t FontStamp(const TFontUtils* Utils, const TFontParams& Font) {
    for (const TFontSlot& f : Fonts_)
      if (f.Stamp && f.Utils == Utils && f.Style == Font.Style &&
          std::memcmp(&f.Size, &Font.Size, sizeof f.Size) == 0 && f.Name == Font.Name)
        return f.Stamp;
    // Slots are reused in order of entry, not of last use. The ninth font takes the first slot and
    // gets stamp 9, so widths stored under stamp 1 can no longer match; if the first font returns,
    // it starts over with a new stamp.
    TFontSlot& f = Fonts_[NextFont_++ % kFonts];
    if (++LastStamp_ == 0) {
      // Stamps wrapped: every entry may match a new font's stamp.
      for (TEntry& e : Entries_) e.Stamp = 0;
      for (TFontSlot& other : Fonts_) other.Stamp = 0;
      Used_ = 0;
      LastStamp_ = 1;
    }
    f = {Utils, Font.Name, Font.Size, Font.Style, LastStamp_};
    return f.Stamp;
  }

  // The stamp seeds the hash, so one text in two fonts usually lands in different slots. Folding
  // the high bits down lets them influence the remainder as well.
  static size_t Slot(uint32_t Stamp, const core::UString& Text) {
    uint32_t h = 2166136261u ^ Stamp;
    for (const char16_t c : Text) h = (h ^ c) * 16777619u;
    return size_t(h ^ (h >> 15)) % kSlots;
  }

  // Trivially destroyed, so readable after the holder's destructor ran.
  static thread_local bool Gone;
  TEntry Entries_[kSlots];
  TFontSlot Fonts_[kFonts];
  uint32_t NextFont_ = 0, LastStamp_ = 0;
  int32_t Used_ = 0;
};

thread_local bool TShortWidthCache::Gone = false;

}  // namespace

// Counts for the calling thread only, and creates its cache if there is none yet.
int32_t CachedShortWidthCount() {
  const TShortWidthCache* cache = TShortWidthCache::ForThread();
  return cache ? cache->Used() : 0;
}

// Unicode's embedding and override characters: 1 and 2 embed left-to-right and right-to-left, 3
// and 4 override in the same order. U+202C is left out because it ends such a run. Other values
// give 0, meaning no character.
char16_t DirectionControlChar(int32_t Direction) {
  static const char16_t kChars[] = {0, 0x202A, 0x202B, 0x202D, 0x202E};
  return Direction >= 1 && Direction <= 4 ? kChars[Direction] : 0;
}

// --- TTextElement -------------------------------------------------------------

void TTextElement::Dispose() {
  PrefixWidths_.clear();
  SuffixWidths_.clear();
  core::TRefObject::Dispose();
}

int32_t TTextElement::GetTextWidth() {
  TWidthInfo info;
  GetWidthInfo(info);
  return info.Width;
}

// Start is 1-based and the range is cut to the text: with 5 units, Start 4 and Count 10 measure
// the last 2. A Start below 1 moves to 1 without shortening Count, unlike in the TImageTextElement
// constructor.
int32_t TTextElement::MeasureRange(int32_t Start, int32_t Count) {
  if (Count == 0) return 0;
  if (Start <= 1 && Count == Count_) return GetTextWidth();
  if (Start < 1) Start = 1;
  Count = std::min(Count, Count_ - Start + 1);
  if (Count <= 0) return 0;
  if (PrefixWidths_.empty()) {
    // Both tables are indexed by length minus one and sized once, so Count_ must not change
    // afterwards; -1 marks a length not measured yet.
    PrefixWidths_.assign(size_t(Count_), -1);
    SuffixWidths_.assign(size_t(Count_), -1);
  }
  // Ranges that touch the start or the end are remembered; one in the middle is measured at each
  // call.
  const bool prefix = Start == 1, suffix = Start + Count - 1 == Count_;
  if (prefix && PrefixWidths_[size_t(Count - 1)] > 0) return PrefixWidths_[size_t(Count - 1)];
  if (suffix && SuffixWidths_[size_t(Count - 1)] > 0) return SuffixWidths_[size_t(Count - 1)];
  int32_t w = MeasureWidth(Start, Count);
  if (prefix) PrefixWidths_[size_t(Count - 1)] = w;
  if (suffix) SuffixWidths_[size_t(Count - 1)] = w;
  return w;
}

// Starts with everything from Start on and shortens it until it fits. StepBack may choose larger
// steps, for example from 10 to 7; if it answers 10 again, 9 is tried.
int32_t TTextElement::FitCount(int32_t Start, int32_t Width, const TStepBack& StepBack) {
  if (Start < 1) Start = 1;
  if (Start > Count_) Start = Count_;
  int32_t n = Count_ - Start + 1;
  if (n <= 0) return 0;
  if (Start == 1 && GetTextWidth() <= Width) return n;
  while (n > 0 && MeasureRange(Start, n) > Width) {
    int32_t smaller = StepBack ? StepBack(*this, n, 0) : n - 1;
    n = smaller < n ? smaller : n - 1;  // a step back that does not shrink would never end
  }
  return n;
}

// Compares X with both edges of each index, and a tie keeps the lower index. With edges at 0, 10
// and 25, X = 12 gives index 1: its right edge is 2 away, and index 2 has the same edge on its
// left but is not nearer. Index is left alone when the answer is false.
bool TTextElement::NearestCaretIndex(int32_t X, int32_t& Index) {
  int64_t best = INT32_MAX;
  bool found = false;
  for (int32_t i = 0; i <= Count_; ++i) {
    auto [lo, hi] = GetCharBounds(i);
    if (std::llabs(int64_t(X) - lo) < best) best = std::llabs(int64_t(X) - lo), Index = i, found = true;
    if (std::llabs(int64_t(X) - hi) < best) best = std::llabs(int64_t(X) - hi), Index = i, found = true;
  }
  return found;
}

void TTextElement::GetDrawRect(core::TRect& Rect, core::TPoint Origin) {
  TFontMetrics m;
  GetFontMetrics(m);
  Rect.Top = Origin.Y;
  Rect.Bottom = Rect.Top + m.Height;
  TWidthInfo w;
  GetWidthInfo(w);
  // Plain transparent text needs just its ink box. With a background, underline or strike-out the
  // box covers the full advance too. For Width 20, Left -2 and Right 3, Inner is 19: the ink runs
  // from -2 to 17, the full box from -2 to 20, before the extra pixel on the right.
  if (Font_.Transparent && !(Font_.Style & (fsUnderline | fsStrikeOut))) {
    Rect.Left = Origin.X + w.Left;
    Rect.Right = Rect.Left + w.Inner;
  } else {
    Rect.Left = std::min(Origin.X, Origin.X + w.Left);
    Rect.Right = std::max(Origin.X + w.Left + w.Inner, Origin.X + w.Left + w.Inner + w.Right);
  }
  Rect.Right += 1;
  // A negative position puts the line below the baseline: ascent 12, position -3 and size 2 reach
  // down to 17, so a height of 16 grows by one. The box never shrinks here.
  if (Font_.Style & fsUnderline)
    Rect.Bottom = std::max(Rect.Bottom, Rect.Top + m.Ascent - GetUnderlinePosition() + GetUnderlineSize());
}

// The layout box, advance width by font height; ink that overhangs it is counted in GetDrawRect
// only.
void TTextElement::GetBoundsRect(core::TRect& Rect, core::TPoint Origin) {
  TFontMetrics m;
  GetFontMetrics(m);
  Rect = {Origin.X, Origin.Y, Origin.X + GetTextWidth(), Origin.Y + m.Height};
}

// --- TImageTextElement --------------------------------------------------------

TImageTextElement::TImageTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                     const TFontParams& Font, int32_t Direction) {
  const int32_t length = int32_t(Text.size());
  // In 64 bits: a start far below 1 shortens the count without overflowing it.
  int64_t count = Count;
  // Units before the text use up part of the count: Start -2 with Count 5 covers positions -2 to
  // 2, of which 1 and 2 exist, so Count becomes 2.
  if (Start < 1) count += int64_t(Start) - 1, Start = 1;
  // The inner max keeps the upper bound at 0 or more when Start lies past the end; std::clamp
  // requires the bounds in order.
  Count = int32_t(std::clamp<int64_t>(count, 0, std::max(0, length - Start + 1)));
  if (Count > 0) Text_ = Text.substr(size_t(Start - 1), size_t(Count));
  Count_ = int32_t(Text_.size());
  Font_ = Font;
  Direction_ = Direction;
}

void TImageTextElement::Dispose() {
  for (auto& entry : ImageCache_) entry.Image.Reset();
  TTextElement::Dispose();
}

void TImageTextElement::GetFontMetrics(TFontMetrics& Metrics) {
  // Bit 1 of CacheFlags_ marks the metrics as asked for, bit 2 the widths. The bit is set even
  // when FontUtils() is nil, so the zeros then stay for this element.
  if (!(CacheFlags_ & 1)) {
    Metrics_ = {};
    if (TFontUtils* utils = FontUtils()) utils->GetFontMetrics(Metrics_, Font_);
    CacheFlags_ |= 1;
  }
  Metrics = Metrics_;
}

void TImageTextElement::GetWidthInfo(TWidthInfo& Info) {
  if (!(CacheFlags_ & 2)) {
    Widths_ = {};
    if (TFontUtils* utils = FontUtils()) {
      // The length limit matches the fixed Units array of a cache entry; longer texts are kept in
      // the element alone.
      const bool cached = Count_ > 0 && Count_ <= kMaxCachedWidthUnits;
      TShortWidthCache* cache = cached ? TShortWidthCache::ForThread() : nullptr;
      if (!cache || !cache->Find(utils, Font_, Text_, Widths_)) {
        Widths_.Width = utils->MeasureTextEx(Font_, Text_, 1, Count_, Widths_.Left, Widths_.Right);
        Widths_.Inner = Widths_.Width - Widths_.Left - Widths_.Right;
        // Stored after Inner is worked out, because a hit returns the whole record without
        // computing anything.
        if (cache) cache->Store(utils, Font_, Text_, Widths_);
      }
    }
    CacheFlags_ |= 2;
  }
  Info = Widths_;
}

int32_t TImageTextElement::MeasureWidth(int32_t Start, int32_t Count) {
  TFontUtils* utils = FontUtils();
  return utils ? utils->MeasureText(Font_, Text_, Start, Count) : 0;
}

// Bounds are differences of prefix widths: index 3 lies between the width of the first 2 units and
// that of the first 3. Each call measures twice, past the tables of MeasureRange.
std::pair<int32_t, int32_t> TImageTextElement::GetCharBounds(int32_t Index) {
  Index = std::clamp(Index, 0, Count_);
  if (Index == 0) return {0, 0};
  return {MeasureWidth(1, Index - 1), MeasureWidth(1, Index)};
}

void TImageTextElement::AskUnderline() {
  // INT32_MAX in UnderlineSize_ means not asked yet. Both values are zeroed before the call, so a
  // nil FontUtils() leaves 0 and is not tried again.
  if (UnderlineSize_ != INT32_MAX) return;
  UnderlinePos_ = UnderlineSize_ = 0;
  if (TFontUtils* utils = FontUtils()) utils->GetUnderlineMetrics(Font_, UnderlinePos_, UnderlineSize_);
}

int32_t TImageTextElement::GetUnderlineSize() {
  AskUnderline();
  return UnderlineSize_;
}

int32_t TImageTextElement::GetUnderlinePosition() {
  AskUnderline();
  return UnderlinePos_;
}

// Start and Count are relative to this element's text, and the constructor cuts them to it. The
// part begins with empty caches of its own.
core::TRef<TTextElement> TImageTextElement::CreatePart(int32_t Start, int32_t Count) {
  return core::New<TImageTextElement>(Text_, Start, Count, Font_, Direction_);
}

// Keeps up to three renderings, one per colour fill, most recently used first. The cache owns the
// returned image, so a caller that holds on to it past later calls needs its own reference. For
// empty text the answer is nil and Origin is not set.
raster::TImage* TImageTextElement::GetPartImage(int32_t, core::TPoint& Origin) {
  if (Text_.empty()) return nullptr;
  const TColorFill key = Font_.Fill();
  int32_t hit = -1;
  for (int32_t i = 0; i < ImageCount_; ++i)
    if (SameColorFill(ImageCache_[i].Colors, key)) {
      hit = i;
      break;
    }
  if (hit > 0) {
    // Moves the hit to the front and shifts those before it back by one: A B C with a hit on C
    // becomes C A B.
    std::rotate(ImageCache_, ImageCache_ + hit, ImageCache_ + hit + 1);
  } else if (hit < 0) {
    // The least recently used entry is reused; the newest goes to the front.
    ImageCount_ = std::min(ImageCount_ + 1, 3);
    TCacheEntry& slot = ImageCache_[ImageCount_ - 1];
    slot.Image.Reset();
    slot.Colors = key;
    std::rotate(ImageCache_, ImageCache_ + ImageCount_ - 1, ImageCache_ + ImageCount_);
  }
  TCacheEntry& entry = ImageCache_[0];
  // Also true for a known colour whose earlier rendering gave no image, so that one is tried
  // again.
  if (!entry.Image) {
    entry.Origin = {};
    if (TFontUtils* utils = FontUtils()) entry.Image = utils->RenderText(Font_, Text_, 1, Count_, entry.Origin);
  }
  Origin = entry.Origin;
  return entry.Image.Get();
}

// Nothing needs clearing: widths and metrics do not depend on colours, and GetPartImage looks its
// images up by the fill set here, so returning to a recent colour can reuse its image.
void TImageTextElement::SetColors(const TColorFill& Colors) {
  Font_.Color = Colors.Color;
  Font_.BkColor = Colors.BkColor;
  Font_.Transparent = Colors.Transparent;
}

}  // namespace text
