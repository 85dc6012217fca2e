/*
 * Answers navigation questions by reading the show source's real-valued slide timings and rounding
 * them to whole milliseconds. The stepping functions find the slide at a position, pick a
 * neighbour and return its start or the end of its transition. Nothing is kept between calls, and
 * the helpers in the unnamed namespace need a non-null source, which the public functions check
 * first.
 */
#include "player/show_times.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/string_utils.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

namespace player {

namespace {

bool RepeatsForEver(effects::TXylSource* Source) { return Source->EndMode == effects::emRepeat; }

// The end record of a show that closes or stops there.
bool BeyondTheLast(effects::TXylSource* Source, int32_t Index) {
  return !RepeatsForEver(Source) && Index == Source->SlideCount;
}

scene::TSlideTiming TimesOf(effects::TXylSource* Source, int32_t Index) {
  scene::TSlideTiming timing;
  Source->GetSlideTimes(Index, timing);
  return timing;
}

// The sum is rounded once: 1000.4 + 500.4 gives 1501, where rounding each part would give 1500.
int32_t VisibleStart(effects::TXylSource* Source, int32_t Index) {
  const scene::TSlideTiming t = TimesOf(Source, Index);
  return RoundShowTime(t.Start + t.EffectTime);
}

// The repeating limit leaves room for the ++i in NextSlideTime: 0x7FFFFFFE + 1 still fits in
// int32_t.
int32_t LastUsableSlide(effects::TXylSource* Source) {
  return RepeatsForEver(Source) ? kLastRepeatingSlide : Source->SlideCount - 1;
}

}  // namespace

int32_t RoundShowTime(double T) {
  if (std::isnan(T)) return 0;
  const double r = std::nearbyint(T);  // the default rounding: halves to even
  // Clamped before the cast, since converting an out-of-range double to int32_t is undefined.
  return int32_t(std::clamp(r, double(INT32_MIN), double(INT32_MAX)));
}

int32_t SlideStartTime(effects::TXylSource* Source, int32_t Slide) {
  if (!Source) return 0;
  Slide = std::max(Slide, 0);
  const scene::TSlideTiming t = TimesOf(Source, Slide);
  int32_t start = RoundShowTime(t.Start);
  if (t.EffectTime == 0 && !BeyondTheLast(Source, Slide) && start < INT32_MAX) ++start;
  return start;
}

int32_t NextSlideTime(effects::TXylSource* Source, int32_t Position, bool Paused) {
  if (!Source || Source->SlideCount <= 0) return Position;
  const int32_t last = LastUsableSlide(Source);
  int32_t i = std::min(Source->FindSlideAt(Position), last);
  scene::TSlideTiming t;
  // Steps at least once, then skips slides whose rounded start is not after Position. In a show
  // that ends, starting from the last slide makes i equal SlideCount, the end record.
  do {
    ++i;
    t = TimesOf(Source, i);
  } while (RoundShowTime(t.Start) <= Position && i < last);
  const int32_t start = RoundShowTime(t.Start);
  if (t.EffectTime == 0 && !BeyondTheLast(Source, i)) return start < INT32_MAX ? start + 1 : start;
  if (!Paused) return start;
  return int32_t(std::min<int64_t>(int64_t(start) + RoundShowTime(t.EffectTime), INT32_MAX));
}

int32_t PrevSlideTime(effects::TXylSource* Source, int32_t Position) {
  if (!Source || Source->SlideCount <= 0) return 0;
  int32_t c = Source->FindSlideAt(Position);
  // Before the rounded next start, Position is inside slide c and the candidate is c - 1;
  // otherwise c itself is the candidate. At Position 10200, a candidate visible from 6000 gives
  // 6000; one visible from 9900 was entered 300 ms ago, so the slide before it is taken.
  if (Position < RoundShowTime(TimesOf(Source, c).NextStart)) {
    if (c < 2) return 0;
    --c;
  }
  const int32_t r = VisibleStart(Source, c);
  if (int64_t(Position) - r >= kPreviousSlideGraceMs) return r;
  if (c <= 1) return 0;
  return VisibleStart(Source, c - 1);
}

int32_t FindSlideByName(effects::TXylSource* Source, const UString& Name) {
  if (!Source) return -1;
  const int32_t count = std::min<int32_t>(Source->SlideCount, int32_t(Source->SlideTimes.size()));
  for (int32_t i = 0; i < count; ++i)
    if (Source->SlideTimes[size_t(i)].SlideId == Name) return i;
  return -1;
}

bool GetSwitchValue(os::TCommandsStorage* Commands, const UString& Name, int32_t Index, UString& Value) {
  if (!Commands) return false;
  os::TCommand* command = Commands->FindCommand(core::UnicodeLowerCase(Name));
  if (!command || Index < 0 || Index >= command->ValueCount()) return false;
  Value = command->Value(Index);
  return true;
}

int32_t GetStartSlide(os::TCommandsStorage* Commands, bool& IsTime) {
  IsTime = false;
  UString value;
  const bool bySlide = Commands && Commands->FindCommand(u"slide");
  if (!bySlide && !(Commands && Commands->FindCommand(u"time"))) return 0;
  // A failed read leaves value empty, which parses to the default 0. A bad "slide" value does not
  // fall back to "time".
  GetSwitchValue(Commands, bySlide ? u"slide" : u"time", 0, value);
  const int32_t n = core::StrToIntDef(value, 0);
  if (n < 1) return 0;
  IsTime = !bySlide;
  return n - 1;
}

UString ResolveShowDataFile(const UString& Path) {
  if (core::UnicodeLowerCase(os::ExtractFileExt(Path)) != u".app") return Path;
  const UString data = os::JoinPath(os::JoinPath(os::JoinPath(Path, u"Contents"), u"Resources"), u"slideshow.dat");
  if (os::FileExists(data)) return data;
  // "Show.app" becomes "Show.xyshow"; whether that file exists is left to the caller.
  return os::ChangeFileExt(os::ExcludeTrailingBackslash(Path), u".xyshow");
}

}  // namespace player
