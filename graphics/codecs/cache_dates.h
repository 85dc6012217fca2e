// The small date-text and key-escaping functions of the converted-files
// cache, shared with the other caches that remember a file's modification
// time in an INI document.
//
// One clock throughout: every time these functions read or write (file
// modification times, "now", "today") is UTC, so a stored text does not
// drift when the zone or daylight-saving time changes. All functions are
// thread-safe.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/types.h"

namespace codecs {

using core::UString;

// The eight fields joined by "," in the order year, month, 0 (the day of
// the week is always written as 0), day, hour, minute, second, millisecond:
// "2024,5,0,17,14,3,9,512".
UString SystemTimeToText(const core::TSystemTime& Time);
// The reverse; false (Time untouched) unless Text holds exactly eight
// comma-separated decimal integers that fit the fields.
bool TryTextToSystemTime(const UString& Text, core::TSystemTime& Time);
// As TryTextToSystemTime, for texts this program wrote itself: anything else
// fails an assertion "SrcString does not contain date for
// StringToSystemTime function:" + CR + the text (cut to 255 characters).
core::TSystemTime TextToSystemTime(const UString& Text);

// The current time in UTC.
core::TSystemTime CurrentUtcTime();
// The last-write time of a file (not a folder) in UTC; through a symbolic
// link, that of the file the link names. A name that is not there as it is
// but holds wildcards must match exactly one entry of its folder. False
// when there is no such file.
bool GetFileWriteTime(const UString& FileName, core::TSystemTime& Time);
// True when the file exists and its last-write time's text is TimeText.
bool FileTimeMatches(const UString& FileName, const UString& TimeText);

// Days since 30 December 1899; 0 for a date not in the calendar (years 1 to
// 9999, months 1 to 12, days of that month).
int32_t EncodeDateNumber(int32_t Year, int32_t Month, int32_t Day);
// Today's number from the system time (UTC).
int32_t TodayDateNumber();
bool IsTodayOnOrAfter(int32_t Year, int32_t Month, int32_t Day);
// True when Today (a date number) is on or after the same day one calendar
// month after Time (December goes to January of the next year). A day the
// next month lacks is its last day (31 January is a month old on 28 or 29
// February), so no entry is old at once.
bool IsMonthOldOn(const core::TSystemTime& Time, int32_t Today);
// IsMonthOldOn today.
bool IsMonthOld(const core::TSystemTime& Time);

// Each character below 128 that is a space, "%", ";", "=", "[", "]" or a
// control character (below 32) becomes "%" and its code as two upper-case
// hexadecimal digits.
UString EscapeCacheKey(const UString& Key);
// "%" and two hexadecimal digits (either case) become the character; a "%"
// not followed by two digits stays.
UString UnescapeCacheKey(const UString& Key);

// Waits in steps of 500 ms while FileName exists, at most TimeoutMs; true
// when it is gone.
bool WaitWhileFileExists(const UString& FileName, uint32_t TimeoutMs);

}  // namespace codecs
