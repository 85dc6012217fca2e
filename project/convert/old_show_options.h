// The show options of projects of revisions 1 to 9 ("opt_" keys of "main"
// and the personal switches of slides "slide1" ..) brought to the key set of
// revision 10: shadow lengths, the comment shadow, the music list, quoted
// program paths, the default comment list, mosaic defaults, effect counts,
// the navigation bar, the old slide effect numbers, the synchronisation
// points, and the main picture's zoom and shadow. Each change is tied to the
// revision ("MinorVersion" of "main") the document has when this runs; the
// caller writes the new revision afterwards.
//
// Old files are outside input: "opt_slidescount" is capped by the number of
// sections of the document, "opt_cpbuttons_count", "opt_synch_count" and the
// effect counts by the number of items of "main"; durations are summed in 64
// bits and written saturated to the 32-bit range.
// Threads: the thread that converts the document.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// A growable list of 32-bit integers: room for 64 at the first addition,
// then doubled whenever full.
class TSimpleIntList {
 public:
  void Add(int32_t Value);
  int32_t Count() const { return Count_; }
  int32_t operator[](int32_t I) const { return Items_[size_t(I)]; }
  // Keeps the first Count entries (0 empties the list).
  void SetCount(int32_t Count);
  void Clear() { Count_ = 0; }
  int32_t Capacity() const { return int32_t(Items_.size()); }

 private:
  std::vector<int32_t> Items_;
  int32_t Count_ = 0;
};

// The whole conversion of the show options. Document must not be nil.
void Convert448Options(ini::TIniFile* Document);

// The old synchronisation of the slides: "opt_syncmode" and the new list of
// synchronisation points "opt_synchpos<i>" (the ends of slides 1 .. i in ms),
// with "opt_synch_count" and "opt_synch_pointscount".
void ConvertOldSynchronisation(ini::TIniFile* Document);

// The parts of the synchronisation conversion, over one document.
class TOldSynchronisation {
 public:
  explicit TOldSynchronisation(ini::TIniFile* Document);

  // "opt_timerint" s + "opt_TimerMs" ms of "main"; 1000 when not positive.
  int32_t DefaultSlideDuration() const;
  // The old points of advanced synchronisation ("opt_synchpos1" ..), or none
  // when synchronisation is off or not advanced or a point is 0 (which also
  // turns Advanced off). Cut to the slide count for "opt_synch" 1.
  void ReadOldSyncPoints();
  // Point I of the list; past its end the last point + the default duration;
  // 0 for an empty list.
  int32_t SyncPointAt(int32_t I) const;
  // The transition time in ms ahead of slide SlideIndex (from 0): the show's
  // ("opt_fx_time" when transitions are on and any effect is chosen), or the
  // slide's own "EffectTime" for a personal effect.
  int32_t OldTransitionTime(int32_t SlideIndex) const;
  // Writes the keys (ConvertOldSynchronisation).
  void Convert();

  int32_t Synch = 0;
  bool Advanced = false;
  int32_t SlideCount = 0;  // capped
  TSimpleIntList Points;

 private:
  ini::TIniFile* Document_;
  ini::TIniSection* Main_;
  int32_t ShowTransition_ = 0;
};

// The main picture of every slide given "opt_scrpercent" as its zoom (when
// below 100) and the global shadow (when "opt_Shadow" is on).
void ApplyScreenPercentAndShadow(ini::TIniFile* Document);

// The navigation bar's new button names, in place.
void RenameNavButtons(core::TStringList* List);
// "First slide" "home", "Next slide" "backward", "Previous slide" "forward",
// "Pause" "pause", "Print" "print", "Help" "help", "Exit" "exit", any other
// "forward" (exact comparison; the old bar's names are kept as it mapped them).
core::UString NewNavButtonName(const core::UString& OldName);

}  // namespace project
