// The compact time texts of the slide list and the main window's duration
// labels: milliseconds written as "5.0", "1:05.25" or "3.007", and read back
// from what a user typed.
//
// Times are 32-bit signed milliseconds. Reading never fails: a part that is
// not a number counts as 0, and a text too long for 32 bits gives the
// largest time (2147483647 ms) instead of wrapping.
// Threads: pure functions, any thread.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace controls {

using core::UString;

// Below 60 the plain number; else minutes, ":" and two-digit seconds
// (65 -> "1:05", 600 -> "10:00"). A negative S is written as "-" and the
// text of its magnitude.
UString SecondsToTimeText(int64_t S);
// SecondsToTimeText of the whole seconds, then "." and the milliseconds in
// three digits with trailing zeros cut down to at least one digit
// (5000 -> "5.0", 65250 -> "1:05.25", 3007 -> "3.007", 0 -> "0.0").
UString MsToTimeText(int32_t Ms);
// Reads [minutes ":"] seconds ["." fraction] (the caller trims the text).
// The fraction keeps three digits, rounded up by a fourth from 5 to 9 and
// ignoring any after it; with more than one ":" only the minutes count
// ("1:2:3" -> 60000). Characters above 127 are no digits.
int32_t TimeTextToMs(const UString& Text);
// True when every character is a digit, "." or ":", with at most one "."
// and one ":" and no ":" after the "."; the empty text passes.
bool IsTimeText(const UString& Text);

}  // namespace controls
