// Slide times of the show being played, and where a show starts: the player's
// answers to "previous", "next", "go to slide" and to the start switches.
//
// Times are whole milliseconds of show time; the show source holds real ones,
// rounded here to the nearest integer with halves to the even neighbour.
// Slide indexes count from 0; past the last slide of a repeating show they
// wrap (the show source adds the show's length).
//
// Threads: the GUI thread (the show source's timing reads).
#pragma once

#include <cstdint>

#include "core/types.h"
#include "effects/show_source.h"
#include "os/command_line.h"

namespace player {

using core::UString;

// A show's slides are stepped through up to this index when it repeats.
inline constexpr int32_t kLastRepeatingSlide = 0x7FFFFFFE;
// Previous slide goes back one slide more when the slide's visible part was
// entered less than this long ago.
inline constexpr int32_t kPreviousSlideGraceMs = 500;

// T rounded, halves to even, held in the 32-bit range (NaN gives 0).
int32_t RoundShowTime(double T);

// The start of slide Slide (below 0 counts as 0); 1 ms later when the slide
// comes in without a transition (so the cut has happened), except for the
// end of a show that closes or stops there.
int32_t SlideStartTime(effects::TXylSource* Source, int32_t Slide);
// The next slide from Position: its start (+1 ms for a cut); when paused,
// where its transition has ended.
int32_t NextSlideTime(effects::TXylSource* Source, int32_t Position, bool Paused);
// The visible start of the slide before the one at Position, or of the one
// before that when it was entered less than kPreviousSlideGraceMs ago; 0 from
// the first two slides.
int32_t PrevSlideTime(effects::TXylSource* Source, int32_t Position);
// The first slide whose name (its "slideid", else its picture's name) equals
// Name exactly; -1 when none.
int32_t FindSlideByName(effects::TXylSource* Source, const UString& Name);

// The start the switches of Commands ask for: "slide" N gives N - 1; else
// "time" T gives T - 1 with IsTime set; a missing, non-numeric or below-1
// value gives 0 (IsTime clear).
int32_t GetStartSlide(os::TCommandsStorage* Commands, bool& IsTime);
// The value at Index of the switch Name (lower-cased first); false when the
// switch or the value is missing.
bool GetSwitchValue(os::TCommandsStorage* Commands, const UString& Name, int32_t Index, UString& Value);

// Where the show data of Path lies: a Mac application folder's
// "Contents/Resources/slideshow.dat" (else the folder's name with ".xyshow");
// every other path holds its show itself (an executable with the container
// appended, a ".xyshow" file, the remembered executable of a project).
UString ResolveShowDataFile(const UString& Path);

}  // namespace player
