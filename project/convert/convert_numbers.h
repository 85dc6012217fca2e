// The arithmetic of the conversion rules: single-precision steps, nearest
// integers with halves going to the even neighbour, keys read as finite
// numbers and numbers written as decimal text of up to 16 significant digits
// in fixed notation (a point whatever the process locale).
//
// Old files are outside input: a key holding "nan", "inf" or a number beyond
// single precision reads as its default, and no non-finite value is ever
// written or converted to an integer.
// Threads: any; the lists are those of the caller's document.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// Value taken to single precision; beyond the float range it becomes an
// infinity of its sign (never an undefined conversion).
float ToSingle(double Value);
// The nearest integer, halves to the even neighbour; Fallback for a value
// that is not finite or lies outside the 32-bit range.
int32_t RoundHalfEvenInt(double Value, int32_t Fallback = 0);
// Whether Value is finite as a double and as a single.
bool IsFiniteSingle(double Value);

// The key Name of List (nil allowed) as a float; Default when it is missing,
// does not parse or is not finite in single precision.
float ReadSingleKey(const ini::TIniList* List, const core::UString& Name, float Default);
// The same in double precision (finite doubles only).
double ReadDoubleKey(const ini::TIniList* List, const core::UString& Name, double Default);
// The key as a 32-bit integer; Default when missing or malformed.
int32_t ReadIntKey(const ini::TIniList* List, const core::UString& Name, int32_t Default);
// "1" true, "0" false, anything else Default.
bool ReadBoolKey(const ini::TIniList* List, const core::UString& Name, bool Default);

// Writes Value as its float text (FloatKeyText); false (the key untouched) when
// Value is not finite.
bool WriteFloatKey(ini::TIniList* List, const core::UString& Name, double Value);
// Values joined by "," each in the same text; false (untouched) when any one
// is not finite.
bool WriteFloatsKey(ini::TIniList* List, const core::UString& Name, const std::vector<double>& Values);
void WriteIntKey(ini::TIniList* List, const core::UString& Name, int32_t Value);
// Fixed notation, rounded to 16 significant digits, trailing zeros and a
// bare point dropped: 3.4 "3.4", float 600 x 100 / 1080 "55.55555725097656".
core::UString FloatKeyText(double Value);

// Removes the key Name from List (nil allowed) whether or not it exists.
void RemoveKey(ini::TIniList* List, const core::UString& Name);

}  // namespace project
