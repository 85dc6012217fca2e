/*
 * Turns a project document into a fixed timing table and answers which slide a given moment falls
 * in. The constructor reads the options first, because the slide count and end mode they yield
 * shape the table, then has the transition pool built and lastly the slide times, whose effect
 * lengths come from the manager. Queries then work from that table, and the only state the time
 * lookup changes is an atomic cursor that speeds up the next lookup. Play positions run on past
 * the last slide, each repeat being the first pass shifted by the show length.
 */
#include "effects/show_source.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/ticks.h"
#include "effects/effect_names.h"
#include "effects/template_ini_utils.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"
#include "scene/root_item.h"

namespace effects {
namespace {

// The blank slide at position -1 runs from here to 0, which in milliseconds is about twelve days.
constexpr double kBlankStart = -1073741823;
constexpr double kLongBeforeStart = -2147483647;

// Guards g_ProgramName, so that a reader cannot copy the string while a setter is replacing it.
std::mutex g_ProgramNameLock;
core::UString g_ProgramName;

// The program's extension, lower-cased ("" when none).
core::UString LowerExtension(const core::UString& Path) { return core::UnicodeLowerCase(os::ExtractFileExt(Path)); }

// Writes Key = Value into Section, adding the key when missing.
void WriteOption(ini::TIniSection* Section, const char16_t* Key, const char16_t* Value) {
  // A project without the section is left as it is; the key is not stored anywhere else.
  if (Section) Section->GetOrAddValue(Key)->SetValue(Value);
}

}  // namespace

void SetShowProgramFileName(const core::UString& FileName) {
  std::lock_guard<std::mutex> lock(g_ProgramNameLock);
  g_ProgramName = FileName;
}

core::UString ShowProgramFileName() {
  {
    std::lock_guard<std::mutex> lock(g_ProgramNameLock);
    if (!g_ProgramName.empty()) return g_ProgramName;
  }
  // Reached after the block above has released the lock, so the lookup of the executable's name
  // does not hold up other callers.
  return os::ExeName();
}

TXylSource::TXylSource(scene::TFileAccessor* AAccessor, ini::TIniFile* AProject, bool AOwnsProject,
                       bool ADeterministic)
    : Project(AProject), OwnsProject(AOwnsProject), Accessor(AAccessor), Deterministic(ADeterministic) {
  XYL_ASSERT(AAccessor != nullptr, "");
  XYL_ASSERT(AProject != nullptr, "");
  // A deterministic source draws the same sequence every time; any other
  // starts where the clock says.
  Generator_.seed(Deterministic ? 0x5EEDu : core::GetCurrentTicks() ^ uint64_t(uintptr_t(this)));
  MainSection = Project->FindSection(u"Main");
  TimesSection = Project->FindSection(u"Times");
  const int32_t height = ini::GetInteger(ini::FindValue(MainSection, u"opt_scr_height"), 1080);
  const int32_t width = ini::GetInteger(ini::FindValue(MainSection, u"opt_scr_width"), 1920);
  // Must exist before BuildSlideTimes, which asks it for every effect length.
  Manager = core::New<TXYLEffectManager>(Project, width, height, true);
  ReadOptions();
  BuildTransitionPool();
  BuildSlideTimes();
}

void TXylSource::ReadOptions() {
  // The extension is lower-cased and keeps its dot, so SHOW.SCR counts as well.
  IsScreenSaver = LowerExtension(ShowProgramFileName()) == u".scr";
  // Into the document whoever owns it: the player's later readers of the
  // show's options (its input mapping, the engine's overlay) see a saver's.
  // Another program's document (the editor's) is cleared of a saver flag it
  // carries, and otherwise left as it is.
  if (IsScreenSaver) {
    WriteOption(MainSection, u"opt_ssaver", u"1");
    WriteOption(MainSection, u"opt_fcp", u"0");
    WriteOption(MainSection, u"opt_hidecursor", u"1");
    WriteOption(MainSection, u"opt_scr_full", u"1");
    WriteOption(MainSection, u"opt_repeat", u"repeat");
  } else if (OwnsProject || ini::FindValue(MainSection, u"opt_ssaver")) {
    WriteOption(MainSection, u"opt_ssaver", u"0");
  }
  PauseWhenInactive = ini::GetBool(ini::FindValue(MainSection, u"opt_pausewheninactive"), true);
  // The words stand in the order of emRepeat, emClose and emStop, because their index is stored as
  // the mode. A screen saver repeats whatever the document says.
  EndMode = IsScreenSaver ? uint8_t(emRepeat)
                          : uint8_t(ini::ValueIndexOf(ini::FindValue(MainSection, u"opt_repeat"),
                                                      {u"repeat", u"close", u"stop"}, true, emRepeat));
  SlideCount = std::clamp(ini::GetInteger(ini::FindValue(TimesSection, u"opt_slidescount"), 0), 0, kMaxShowSlides);
  const int32_t hider = ini::GetInteger(ini::FindValue(MainSection, u"opt_scr_hidercolor"), 0);
  // Going through unsigned keeps the shifts well defined for negative values; 0xFF8040 gives 0xFF,
  // 0x80, 0x40.
  HiderColor[0] = uint8_t(uint32_t(hider) >> 16);
  HiderColor[1] = uint8_t(uint32_t(hider) >> 8);
  HiderColor[2] = uint8_t(hider);
  const double unsharp = ini::GetFloat(ini::FindValue(MainSection, u"opt_scr_unsharpamount"), 0);
  // Converting a double beyond the range of float is undefined, so huge and non-finite amounts
  // become 0 first.
  UnsharpAmount = std::isfinite(unsharp) && std::fabs(unsharp) < 1e30 ? float(unsharp) : 0;
  MotionBlurFrames = std::clamp(ini::GetInteger(ini::FindValue(MainSection, u"opt_motion_blur_frames"), 0), 0,
                                scene::kMaxBlurFrames);
  MotionBlurFade = ini::GetInteger(ini::FindValue(MainSection, u"opt_motion_blur_fade"), 0);
}

void TXylSource::BuildSlideTimes() {
  SlideTimes.assign(size_t(SlideCount), {});
  ShowLength = 0;
  double previous = 0;
  for (int32_t i = 0; i < SlideCount; ++i) {
    double n = GetSyncPos(TimesSection, i + 1);
    // Sync positions 5000, 4000, 9000 give the spans 0-5000, 5000-5000 and 5000-9000. NextStart
    // therefore never falls, which the binary search in FindSlideAt relies on. Only the first such
    // slide is logged; the others are just counted.
    if (n < previous) {
      // A sync position before the one of the slide before: the slide gets
      // no time of its own rather than a negative span.
      if (ClampedSyncPositions++ == 0)
        core::GetLog()->Add(u"Incorrect time: sync position " + DecimalText(int64_t(i) + 1) +
                            u" lies before the one before it, held there");
      n = previous;
    }
    TSlideEntry& e = SlideTimes[size_t(i)];
    e.EffectTime = GetSlideTransitionTime(i);
    e.NextEffectTime = GetSlideTransitionTime(i + 1);
    e.Start = previous;
    e.NextStart = n;
    // A transition cannot outlast its slide: 2000 ms on a slide of 800 ms becomes 800.
    if (e.NextStart - e.Start < e.EffectTime) e.EffectTime = e.NextStart - e.Start;
    ShowLength = e.NextStart;
    if (ini::TIniSection* section = project::GetSlideSectionAt(Project, i)) {
      e.SlideId = section->ReadValueString(u"slideid", u"");
      if (e.SlideId.empty())
        e.SlideId = os::ChangeFileExt(os::ExtractLastPathElement(section->ReadValueString(u"Picture", u"")), u"");
    }
    previous = n;
  }
}

double TXylSource::GetSlideTransitionTime(int32_t Index) {
  if (EndMode != emRepeat && Index >= SlideCount) return 0;
  if (SlideCount < 1 || Index < 0) return 0;
  // Position 7 in a show of 5 slides takes the effect of slide 2. The tests above keep the divisor
  // from being 0.
  return Manager->GetSlideEffectTime(Index % SlideCount);
}

int32_t TXylSource::GetSlideTimes(int32_t Index, TSlideTiming& Timing) {
  if (Index == -1 || (Index >= 0 && SlideCount < 1)) {
    Timing = {kBlankStart, 0, 0, SlideCount > 0 ? SlideTimes[0].EffectTime : 0};
    return -1;
  }
  if (Index < -1) {
    Timing = {kLongBeforeStart, kBlankStart, 0, 0};
    return -1;
  }
  int32_t r = 0;
  double shift = 0;
  // With 5 slides and a show length of 60000, position 12 is slide 2 of repeat 2, shifted by
  // 120000. The end mode plays no part here.
  if (Index >= SlideCount) {
    r = Index / SlideCount;
    Index -= r * SlideCount;
    shift = r * ShowLength;
  }
  const TSlideEntry& e = SlideTimes[size_t(Index)];
  Timing = e;
  if (shift > 0) {
    Timing.Start += shift;
    Timing.NextStart += shift;
  }
  return r;
}

// Uses the same arithmetic as GetSlideTimes, so that both round a shifted boundary alike.
double TXylSource::NextStartAt(int32_t P) const {
  const int32_t r = P / SlideCount;
  const double shift = r > 0 ? r * ShowLength : 0;
  const double next = SlideTimes[size_t(P - r * SlideCount)].NextStart;
  return shift > 0 ? next + shift : next;
}

int32_t TXylSource::FindSlideAt(double Time) {
  // The records follow each other without gaps (each Start is the NextStart
  // before it), so the first record holding Time is the first one from 0 on
  // whose NextStart reaches it.
  if (!(Time >= kBlankStart)) return -1;
  // Time 0 still belongs to the blank slide, which ends there and comes first.
  if (Time <= 0 || SlideCount < 1) return -1;
  if (!(ShowLength > 0)) return SlideCount - 1;
  // On a shared boundary the earlier position wins: with ends at 5000, 5000 and 9000, time 5000
  // gives position 0 and 5001 gives position 2.
  const auto holds = [&](int32_t P) { return NextStartAt(P) >= Time && (P == 0 || NextStartAt(P - 1) < Time); };
  // The cursor is only a guess and is checked against the table, so relaxed ordering is enough; a
  // stale value costs just a search.
  const int32_t hint = Cursor_.load(std::memory_order_relaxed);
  if (hint >= 0) {
    if (holds(hint)) return hint;
    if (hint < INT32_MAX && holds(hint + 1)) {
      Cursor_.store(hint + 1, std::memory_order_relaxed);
      return hint + 1;
    }
  }
  // The repeat that holds Time: the first r whose end (r + 1) x ShowLength
  // reaches it, within the positions an int32 counts.
  const int32_t lastPass = (INT32_MAX - (SlideCount - 1)) / SlideCount;
  // A time exactly at the end of a pass stays in it: 60000 / 60000 gives repeat 0. The two loops
  // below correct any rounding of the division.
  double q = std::ceil(Time / ShowLength) - 1;
  int32_t r = q <= 0 ? 0 : q >= lastPass ? lastPass : int32_t(q);
  while (r > 0 && NextStartAt(r * SlideCount - 1) >= Time) --r;
  while (r < lastPass && NextStartAt(r * SlideCount + SlideCount - 1) < Time) ++r;
  int32_t lo = r * SlideCount, hi = lo + SlideCount - 1;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (NextStartAt(mid) >= Time)
      hi = mid;
    else
      lo = mid + 1;
  }
  Cursor_.store(lo, std::memory_order_relaxed);
  return lo;
}

bool TXylSource::GetEndAction(int32_t Slide, double& LoopLength) {
  LoopLength = 0;
  ini::TIniSection* section = project::GetSlideSectionAt(Project, Slide);
  // Index 3 stands for a missing or unknown word, in which case the show-wide manual option
  // decides.
  int32_t action = ini::ValueIndexOf(ini::FindValue(section, u"Pers_EndAction"), {u"timer", u"pause", u"loop"},
                                     true, 3);
  if (action == 3) action = ini::GetBool(ini::FindValue(MainSection, u"opt_manualshow"), false) ? eaPause : eaNone;
  if (action == eaLoop && Slide >= 0 && Slide < SlideCount) {
    const TSlideEntry& e = SlideTimes[size_t(Slide)];
    // A slide from 10000 to 18000 with an effect of 2000 loops over 6000 ms.
    LoopLength = e.NextStart - e.Start - e.EffectTime;
  }
  return action == eaPause || action == eaLoop;
}

bool TXylSource::GetRunApp(int32_t Slide, core::UString& FileName) {
  ini::TIniSection* section = project::GetSlideSectionAt(Project, Slide);
  if (!ini::GetBool(ini::FindValue(section, u"Pers_RunApp"), false)) return false;
  FileName = section->ReadValueString(u"RunAppFN", u"");
  return !FileName.empty();
}

void TXylSource::Dispose() {
  // The pool and the manager go before the project, since the manager was made on it.
  Pool.clear();
  Manager = nullptr;
  if (OwnsProject) core::FreeAndNilObj(Project);
  if (OwnsAccessor) core::FreeAndNilObj(Accessor);
  scene::TShowSource::Dispose();
}

}  // namespace effects
