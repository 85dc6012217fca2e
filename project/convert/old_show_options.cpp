/*
 * Rewrites the old show's options in place, in "main" and in the slides with personal settings.
 * Convert448Options drives the work: it settles the shadow, music, effect and navigation keys,
 * then the personal slides, then the synchronisation points, and last the main pictures. The order
 * matters because later steps read what earlier ones wrote: the point conversion uses the effect
 * count in "main" and the slides' effect classes. The document itself carries results from step to
 * step, while TOldSynchronisation holds the points and the show's transition time for the length
 * of one conversion.
 */
#include "project/convert/old_show_options.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/log.h"
#include "project/convert/convert_numbers.h"
#include "project/model/main_picture_defaults.h"
#include "project/model/property_values.h"

namespace project {

namespace {

using core::UString;

UString Num(int64_t I) { return core::IntToUString(I); }

int32_t ShowSaturated(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// A count from "main", at most the number of items it holds.
int32_t CappedCount(const ini::TIniList* List, const UString& Name) {
  // A list of 40 items cannot name more than 40 numbered keys, so a larger count has nothing
  // behind it. A nil list gives 0, and a negative count is raised to 0.
  return std::clamp(ReadIntKey(List, Name, 0), 0, List ? List->Count() : 0);
}

// "opt_slidescount", at most the number of sections (each slide is one).
int32_t SlideCountOf(const ini::TIniFile* Document, const ini::TIniList* Main) {
  // The cap is loose, since "main" is a section too: a number within it may still have no slide,
  // so callers test what SlideSection returns.
  return std::clamp(ReadIntKey(Main, u"opt_slidescount", 0), 0, Document->SectionCount());
}

ini::TIniSection* SlideSection(const ini::TIniFile* Document, int32_t Number) {
  return Document->FindSection(u"slide" + Num(Number));
}

// A path that is not empty and not yet quoted gets double quotes around it.
void QuoteKey(ini::TIniList* List, const UString& Name) {
  const UString text = List->ReadValueString(Name, UString());
  if (!text.empty() && text.front() != u'"') List->WriteValueString(Name, u"\"" + text + u"\"");
}

struct TOldEffect {
  int32_t Class;
  const char16_t* Type;
};

// The old slide effect numbers 0 .. 14.
TOldEffect OldEffect(int32_t Number) {
  static constexpr TOldEffect kEffects[] = {{0, u"1"}, {1, u"1"}, {7, u"1"}, {7, u"2"}, {7, u"3"},
                                            {7, u"4"}, {9, u"1"}, {9, u"2"}, {9, u"3"}, {9, u"4"},
                                            {6, u"1"}, {6, u"2"}, {3, u"1"}, {3, u"2"}, {2, u"1"}};
  // A missing "Effect" arrives as -1 and gets the pair that stands for no effect in the new keys,
  // as does a number past 14. Number 5, for example, gives class 7 and type "4".
  if (Number < 0 || Number >= int32_t(std::size(kEffects))) return {-1, u"-1"};
  return kEffects[Number];
}

struct TShowBackground {
  UString Style, Name;
  int32_t Color1 = 0, Color2 = 0, ColorStyle = 1;
};

// One personal slide's switches (the slide loop of Convert448Options).
void ConvertPersonalSlide(ini::TIniSection* Slide, int32_t Revision, int32_t Timer, int32_t TimerMs,
                          const TShowBackground& Show) {
  // Before revision 8 all three switches start on, and the comparisons further down turn off those
  // whose values match the show's. The writes must precede the reading of "Pers_Timing", or timing
  // would start from what the file held.
  if (Revision < 8) {
    WriteIntKey(Slide, u"Pers_Timing", 1);
    WriteIntKey(Slide, u"Pers_Fon", 1);
    WriteIntKey(Slide, u"Pers_Effect", 1);
  }
  if (Revision < 9) QuoteKey(Slide, u"RunAppFN");
  int32_t effectClass = ReadIntKey(Slide, u"Effect_Class", -1);
  UString effectType = Slide->ReadValueString(u"Effect_Type", u"-1");
  // The old number is consulted only when neither new key holds a choice, so an effect already
  // stored in the new form wins.
  if (Revision < 6 && effectClass == -1 && effectType == u"-1") {
    const TOldEffect e = OldEffect(ReadIntKey(Slide, u"Effect", -1));
    effectClass = e.Class;
    effectType = e.Type;
    WriteIntKey(Slide, u"Effect_Class", effectClass);
    Slide->WriteValueString(u"Effect_Type", effectType);
  }
  bool timing = ReadBoolKey(Slide, u"Pers_Timing", false);
  if (Revision < 8) {
    // A missing key takes the show's value as its default, so a slide without times of its own
    // counts as equal. With a show of 5 s and 0 ms, a slide with "Time" 5 and no "TimeMs" loses
    // its personal timing.
    if (ReadIntKey(Slide, u"Time", Timer) == Timer && ReadIntKey(Slide, u"TimeMs", TimerMs) == TimerMs) timing = false;
    const UString style = Slide->ReadValueString(u"bstyle", Show.Style);
    if (style == Show.Style) {
      const UString name = Slide->ReadValueString(u"bname", Show.Name);
      const bool sameColors = ReadIntKey(Slide, u"bcolor1", Show.Color1) == Show.Color1 &&
                              ReadIntKey(Slide, u"bcolor2", Show.Color2) == Show.Color2 &&
                              ReadIntKey(Slide, u"bcolorstyle", Show.ColorStyle) == Show.ColorStyle;
      // Styles 1 and 2 are compared by name, style 3 by its colours. With any other style the
      // background stays personal, even when it equals the show's.
      if (((style == u"1" || style == u"2") && name == Show.Name) || (style == u"3" && sameColors))
        WriteIntKey(Slide, u"Pers_Fon", 0);
    }
    if (effectClass == -1 && effectType == u"-1") WriteIntKey(Slide, u"Pers_Effect", 0);
  }
  WriteIntKey(Slide, u"Pers_Timing", timing ? 1 : 0);
}

}  // namespace

// --- TSimpleIntList ----------------------------------------------------------

void TSimpleIntList::Add(int32_t Value) {
  // The vector's size is the capacity and Count_ the number in use, so entries from Count_ on hold
  // stale values. The 65th addition grows the room from 64 to 128.
  if (Count_ == int32_t(Items_.size())) Items_.resize(Items_.empty() ? 64 : Items_.size() * 2);
  Items_[size_t(Count_++)] = Value;
}

// The present count is the upper bound, so this shortens the list but cannot lengthen it: asking
// for 10 of 4 entries leaves 4.
void TSimpleIntList::SetCount(int32_t Count) { Count_ = std::clamp(Count, 0, Count_); }

// --- Navigation buttons ------------------------------------------------------

UString NewNavButtonName(const UString& OldName) {
  struct TName {
    const char16_t* Old;
    const char16_t* New;
  };
  static constexpr TName kNames[] = {{u"First slide", u"home"}, {u"Next slide", u"backward"},
                                     {u"Previous slide", u"forward"}, {u"Pause", u"pause"},
                                     {u"Print", u"print"},           {u"Help", u"help"},
                                     {u"Exit", u"exit"}};
  for (const TName& n : kNames)
    if (OldName == n.Old) return n.New;
  // This also catches the "Error" that Convert448Options reads for a button whose key is missing.
  return u"forward";
}

void RenameNavButtons(core::TStringList* List) {
  if (!List) return;
  for (int32_t i = 0; i < List->GetCount(); ++i) List->SetString(i, NewNavButtonName(List->GetString(i)));
}

// --- Synchronisation ---------------------------------------------------------

TOldSynchronisation::TOldSynchronisation(ini::TIniFile* Document)
    : Document_(Document), Main_(Document->GetOrAddSection(u"main")) {
  Synch = ReadIntKey(Main_, u"opt_synch", 0);
  Advanced = ReadBoolKey(Main_, u"opt_advsynch", false);
  SlideCount = SlideCountOf(Document_, Main_);
  // The show's transition time is the same ahead of every slide.
  if (ReadBoolKey(Main_, u"opt_fx_enable", true)) {
    // The new count is preferred; the old one serves when it is 0 or missing. The scan begins at
    // entry 2, so a value in "opt_fx_eff1" alone leaves the show's transition time at 0.
    int32_t count = CappedCount(Main_, u"opt_fx_neweffectscount");
    if (count == 0) count = CappedCount(Main_, u"opt_fx_effectscount");
    bool chosen = false;
    for (int32_t i = 2; i <= count && !chosen; ++i)
      chosen = !Main_->ReadValueString(u"opt_fx_eff" + Num(i), UString()).empty();
    ShowTransition_ = chosen ? ReadIntKey(Main_, u"opt_fx_time", 0) : 0;
  }
}

int32_t TOldSynchronisation::DefaultSlideDuration() const {
  // The sum is made in 64 bits, because from 2147484 s on the product no longer fits into 32. 5 s
  // and 250 ms give 5250.
  const int64_t ms = int64_t(ReadIntKey(Main_, u"opt_timerint", 1)) * 1000 + ReadIntKey(Main_, u"opt_TimerMs", 0);
  return ms <= 0 ? 1000 : ShowSaturated(ms);
}

void TOldSynchronisation::ReadOldSyncPoints() {
  Points.Clear();
  if (Synch <= 0 || !Advanced) return;
  const int32_t count = CappedCount(Main_, u"opt_synch_count");
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t point = ReadIntKey(Main_, u"opt_synchpos" + Num(i), 0);
    // One unset point discards the whole list. With Advanced off, Convert takes its other branch
    // and builds the durations from the slides' timing.
    if (point == 0) {
      // A point never set: the old show ran on plain timing.
      Advanced = false;
      Points.Clear();
      return;
    }
    Points.Add(point);
  }
  if (Synch == 1) Points.SetCount(std::min(Points.Count(), SlideCount));
}

int32_t TOldSynchronisation::SyncPointAt(int32_t I) const {
  if (Points.Count() == 0 || I < 0) return 0;
  if (I < Points.Count()) return Points[I];
  // With points 3000 and 7000 and a default of 5000, index 2 and any later index give 12000.
  return ShowSaturated(int64_t(Points[Points.Count() - 1]) + DefaultSlideDuration());
}

int32_t TOldSynchronisation::OldTransitionTime(int32_t SlideIndex) const {
  int32_t t = ShowTransition_;
  const ini::TIniSection* slide = SlideSection(Document_, SlideIndex + 1);
  // A slide with personal effects on but class -1 has chosen no effect and keeps the show's time.
  if (slide && ReadBoolKey(slide, u"UsePersonal", false) && ReadBoolKey(slide, u"Pers_Effect", false) &&
      ReadIntKey(slide, u"Effect_Class", -1) != -1)
    t = ReadIntKey(slide, u"EffectTime", 0);
  return t;
}

void TOldSynchronisation::Convert() {
  WriteIntKey(Main_, u"opt_syncmode", Synch != 0 ? 1 : 0);
  const int32_t n = SlideCount;
  std::vector<int64_t> durations(size_t(n), 0);
  const int32_t D = DefaultSlideDuration();
  // The old points must be read before the writes below, because the new list reuses
  // "opt_synch_count" and "opt_synchpos<i>" and overwrites them.
  ReadOldSyncPoints();
  if (Synch > 0 && Advanced && Points.Count() > 0) {
    const int32_t timed = std::min(Points.Count(), n);
    // Points are end times, so a duration is the distance from the point before, and the last
    // slide then takes the default instead. With three slides, points 3000, 7000, 9000 and a
    // default of 5000, the durations are 3000, 4000, 5000 and the ends written are 3000, 7000,
    // 12000.
    for (int32_t j = 0; j < timed; ++j) durations[size_t(j)] = int64_t(Points[j]) - (j > 0 ? Points[j - 1] : 0);
    if (n > 0) durations[size_t(n - 1)] = D;
  } else {
    for (int32_t j = 0; j < n; ++j) {
      const ini::TIniSection* slide = SlideSection(Document_, j + 1);
      int64_t own = D;
      if (slide && ReadBoolKey(slide, u"UsePersonal", false) && ReadBoolKey(slide, u"Pers_Timing", false))
        own = int64_t(ReadIntKey(slide, u"Time", 1)) * 1000 + ReadIntKey(slide, u"TimeMs", 0);
      durations[size_t(j)] = own + OldTransitionTime(j);
    }
  }
  WriteIntKey(Main_, u"opt_synch_count", n > 0 ? n - 1 : 0);
  WriteIntKey(Main_, u"opt_synch_pointscount", n);
  int64_t end = 0;
  for (int32_t i = 1; i <= n; ++i) {
    // Clamping at each step, not just at the write, keeps the running sum within 32 bits, so the
    // next addition cannot overflow the 64-bit one.
    end = std::clamp<int64_t>(end + durations[size_t(i - 1)], INT32_MIN, INT32_MAX);
    WriteIntKey(Main_, u"opt_synchpos" + Num(i), int32_t(end));
  }
}

void ConvertOldSynchronisation(ini::TIniFile* Document) {
  if (!Document) return;
  TOldSynchronisation(Document).Convert();
}

// --- The main picture --------------------------------------------------------

void ApplyScreenPercentAndShadow(ini::TIniFile* Document) {
  ini::TIniSection* main = Document ? Document->FindSection(u"main") : nullptr;
  if (!main) return;
  const int32_t n = ReadIntKey(main, u"opt_slidescount", 0);
  const int32_t percent = ReadIntKey(main, u"opt_scrpercent", 100);
  const bool shadow = ReadBoolKey(main, u"opt_Shadow", false);
  // The loop ends at the first missing slide, so a count past the sections
  // costs nothing.
  for (int32_t i = 1; i <= n; ++i) {
    ini::TIniSection* slide = SlideSection(Document, i);
    if (!slide) break;
    if (percent < 100) SetMainPictureZoom(slide, percent);
    if (shadow) ApplyGlobalShadow(slide, main);
  }
}

// --- The whole stage ---------------------------------------------------------

void Convert448Options(ini::TIniFile* Document) {
  assert(Document && "Convert448Options needs a document");
  if (!Document) return;
  ini::TIniSection* main = Document->GetOrAddSection(u"main");
  // A document without the key counts as revision 0 and passes through every gated step.
  const int32_t v = ReadIntKey(main, u"MinorVersion", 0);
  const int32_t timer = ReadIntKey(main, u"opt_timerint", 1);
  const int32_t timerMs = ReadIntKey(main, u"opt_TimerMs", 0);
  TShowBackground show;
  show.Style = main->ReadValueString(u"opt_bstyle", u"1");
  show.Name = main->ReadValueString(u"opt_bname", u"0");
  show.Color1 = ReadIntKey(main, u"opt_bcolor1", 0);
  show.Color2 = ReadIntKey(main, u"opt_bcolor2", 0);
  show.ColorStyle = ReadIntKey(main, u"opt_bcolorstyle", 1);

  // A missing length becomes 17 * 1.5555 = 26.44, stored as 26. This step must run before the next
  // one, which reads both keys back: revisions 7 to 9 keep their own values there.
  if (v < 7) {
    WriteIntKey(main, u"opt_MainShadowLength",
                RoundHalfEvenInt(ReadIntKey(main, u"opt_MainShadowLength", 17) * 1.5555, 0));
    WriteIntKey(main, u"opt_MainShadowOffSet", 2);
  }
  // With all keys missing in revision 7 to 9, opacity 130 gives 51, length 17 gives about 4.86 and
  // offset 10 about 1.82.
  if (v < 10) {
    const double length = ReadIntKey(main, u"opt_MainShadowLength", 17);
    const double offset = ReadIntKey(main, u"opt_MainShadowOffSet", 10);
    WriteIntKey(main, u"Comment_ShadowOpacity", RoundHalfEvenInt(ReadIntKey(main, u"opt_MainShadowOpacity", 130) / 2.55, 0));
    main->WriteValueString(u"Comment_ShadowSize", FloatToIniText(ToSingle(length / 350 * 100)));
    main->WriteValueString(u"Comment_ShadowDistance", FloatToIniText(ToSingle(offset / 550 * 100)));
  }
  WriteIntKey(main, u"opt_usemusic", 1);
  if (v < 2) {
    const UString music = main->ReadValueString(u"opt_music", UString());
    if (!music.empty()) {
      WriteIntKey(main, u"opt_usemusic", 1);
      WriteIntKey(main, u"opt_music_count", 1);
      main->WriteValueString(u"opt_music1", music);
    }
  }
  if (v < 9) QuoteKey(main, u"opt_runapponexitfn");
  // The default -1 marks a missing key; a list that is present, even with a count of 0, is left
  // alone.
  if (ReadIntKey(main, u"opt_defcomment_count", -1) == -1) {
    WriteIntKey(main, u"opt_defcomment_count", 1);
    main->WriteValueString(u"opt_defcomment1", main->ReadValueString(u"opt_defcomment", UString()));
  }
  if (ReadIntKey(main, u"opt_fx_mosaic_dx", -1) == -1) {
    WriteIntKey(main, u"opt_fx_mosaic_dx", 8);
    WriteIntKey(main, u"opt_fx_mosaic_dy", 8);
    WriteIntKey(main, u"opt_fx_mosaic_sc", 10);
  }
  // The synchronisation step reads this count to find the show's transition time, so it has to be
  // settled before that step.
  WriteIntKey(main, u"opt_fx_neweffectscount",
              std::max(ReadIntKey(main, u"opt_fx_effectscount", 0), ReadIntKey(main, u"opt_fx_neweffectscount", 0)));

  WriteIntKey(main, u"opt_nav_viewscale", 9);
  main->WriteValueString(u"opt_nav_schema", u"Sky style");
  WriteIntKey(main, u"opt_nav_showbg", 1);
  WriteIntKey(main, u"opt_nav_hue", 0);
  main->WriteValueString(u"opt_nav_offset", u"1.5");
  WriteIntKey(main, u"opt_nav_fadein", 400);
  WriteIntKey(main, u"opt_nav_hidefadeout", 800);

  auto buttons = core::New<core::TStringList>();
  const int32_t buttonCount = CappedCount(main, u"opt_cpbuttons_count");
  for (int32_t i = 1; i <= buttonCount; ++i) buttons->Add(main->ReadValueString(u"opt_cpbutton" + Num(i), u"Error"));
  RenameNavButtons(buttons.Get());
  WriteIntKey(main, u"opt_newnavbuttons_count", buttons->GetCount());
  for (int32_t i = 1; i <= buttons->GetCount(); ++i)
    main->WriteValueString(u"opt_newnavbutton" + Num(i), buttons->GetString(i - 1));

  const int32_t slides = SlideCountOf(Document, main);
  // The slides come before the synchronisation, which reads the "Effect_Class" and "Pers_Timing"
  // values written here. A gap in the slide numbers is skipped and does not end the loop.
  for (int32_t i = 1; i <= slides; ++i) {
    ini::TIniSection* slide = SlideSection(Document, i);
    if (slide && ReadBoolKey(slide, u"UsePersonal", false)) ConvertPersonalSlide(slide, v, timer, timerMs, show);
  }
  if (v < 10) ConvertOldSynchronisation(Document);
  ApplyScreenPercentAndShadow(Document);
}

}  // namespace project
