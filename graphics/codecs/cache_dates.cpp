#include "graphics/codecs/cache_dates.h"

#include <time.h>

#include <array>
#include <chrono>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "platform/kernel/file_io.h"

namespace codecs {
namespace {

constexpr int64_t kFileTimeUnixOffset = 116444736000000000;  // 100 ns units, 1601 to 1970
constexpr uint32_t kWaitStepMs = 500;

// A time counted in 100 ns units from 1970, in UTC.
core::TSystemTime UtcTimeOf100Ns(int64_t SinceUnix) {
  int64_t seconds = SinceUnix / 10000000, rest = SinceUnix % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return core::UnixTimeToUtcSystemTime(seconds, uint16_t(rest / 10000));
}

int32_t DaysInMonth(int32_t Year, int32_t Month) {
  return core::MonthDays[core::IsLeapYear(Year)][Month - 1];
}

// Control characters too: a line break inside a file name would otherwise
// split its index line and lose the entry.
bool IsEscaped(char16_t C) {
  return C < u' ' || C == u' ' || C == u'%' || C == u';' || C == u'=' || C == u'[' || C == u']';
}

int32_t HexValue(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

}  // namespace

UString SystemTimeToText(const core::TSystemTime& Time) {
  const std::array<uint16_t, 8> fields{Time.Year, Time.Month,  0,           Time.Day,
                                       Time.Hour, Time.Minute, Time.Second, Time.Milliseconds};
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) text += ',';
    text += std::to_string(fields[i]);
  }
  return UString(text.begin(), text.end());
}

bool TryTextToSystemTime(const UString& Text, core::TSystemTime& Time) {
  std::array<uint16_t, 8> fields{};
  size_t count = 0, pos = 0;
  while (true) {
    if (count == fields.size()) return false;
    size_t digits = 0;
    bool negative = pos < Text.size() && Text[pos] == u'-';
    if (negative) ++pos;
    uint32_t value = 0;
    while (pos < Text.size() && Text[pos] >= u'0' && Text[pos] <= u'9') {
      value = value * 10 + uint32_t(Text[pos] - u'0');
      if (value > 65535) return false;
      ++pos;
      ++digits;
    }
    if (!digits || (negative && value != 0)) return false;
    fields[count++] = uint16_t(value);
    if (pos == Text.size()) break;
    if (Text[pos++] != u',') return false;
  }
  if (count != fields.size()) return false;
  Time = core::TSystemTime{fields[0], fields[1], fields[2], fields[3],
                           fields[4], fields[5], fields[6], fields[7]};
  return true;
}

core::TSystemTime TextToSystemTime(const UString& Text) {
  core::TSystemTime time;
  XYL_ASSERT(TryTextToSystemTime(Text, time),
             "SrcString does not contain date for StringToSystemTime function:\r" +
                 core::UTF16ToUTF8(Text.substr(0, 255)));
  return time;
}

core::TSystemTime CurrentUtcTime() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  int64_t seconds = ms / 1000, rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return core::UnixTimeToUtcSystemTime(seconds, uint16_t(rest));
}

bool GetFileWriteTime(const UString& FileName, core::TSystemTime& Time) {
  if (FileName.empty() || FileName.find(u'\0') != UString::npos) return false;
  // A name that is there as it is means that file, also when it holds "*" or
  // "?" (which names here may); and through a link the time is the named
  // file's, or a picture changed behind the link would pass for unchanged.
  // One call for a name that is there (the caches ask for every file of a
  // show at each use).
  const std::string native = os::ToNativePath(FileName);
  int64_t modifiedNs = 0;
  bool isDirectory = false;
  if (platform::GetTargetModifiedNs(native, modifiedNs, isDirectory)) {
    if (isDirectory) return false;
    Time = UtcTimeOf100Ns(modifiedNs / 100);
    return Time.Year != 0;
  }
  // A name that is there but reaches nothing (a dangling link, a loop) has
  // no time; only a name that is not there may be a mask.
  platform::TFileFacts facts;
  if (FileName.find_first_of(u"*?") == UString::npos || platform::GetFileFacts(native, facts)) return false;
  os::TFindData data;
  os::THandle search = os::FileAPI()->FindFirstFile(FileName, data);
  if (search == os::INVALID_HANDLE_VALUE) return false;
  // A name that is a mask matching several files has no one time.
  os::TFindData other;
  const bool several = os::FileAPI()->FindNextFile(search, other);
  os::FileAPI()->FindClose(search);
  if (several || (data.FileAttributes & os::FILE_ATTRIBUTE_DIRECTORY)) return false;
  Time = UtcTimeOf100Ns(data.LastWriteTime - kFileTimeUnixOffset);
  return Time.Year != 0;
}

bool FileTimeMatches(const UString& FileName, const UString& TimeText) {
  core::TSystemTime time;
  return GetFileWriteTime(FileName, time) && SystemTimeToText(time) == TimeText;
}

int32_t EncodeDateNumber(int32_t Year, int32_t Month, int32_t Day) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    return 0;
  return core::DayNumber(Year, Month, Day) - core::DayNumber(1899, 12, 30);
}

int32_t TodayDateNumber() {
  const core::TSystemTime now = CurrentUtcTime();
  return EncodeDateNumber(now.Year, now.Month, now.Day);
}

bool IsTodayOnOrAfter(int32_t Year, int32_t Month, int32_t Day) {
  return TodayDateNumber() >= EncodeDateNumber(Year, Month, Day);
}

bool IsMonthOldOn(const core::TSystemTime& Time, int32_t Today) {
  int32_t year = Time.Year, month = Time.Month + 1;
  if (month > 12) {
    month = 1;
    ++year;
  }
  if (Time.Month < 1 || Time.Month > 12 || year > 9999) return false;
  const int32_t day = std::min<int32_t>(Time.Day, DaysInMonth(year, month));
  const int32_t due = EncodeDateNumber(year, month, day);
  return due != 0 && Today >= due;
}

bool IsMonthOld(const core::TSystemTime& Time) { return IsMonthOldOn(Time, TodayDateNumber()); }

UString EscapeCacheKey(const UString& Key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  UString result;
  result.reserve(Key.size());
  for (char16_t c : Key) {
    if (c < 128 && IsEscaped(c)) {
      result += u'%';
      result += char16_t(kHex[c >> 4]);
      result += char16_t(kHex[c & 15]);
    } else {
      result += c;
    }
  }
  return result;
}

UString UnescapeCacheKey(const UString& Key) {
  UString result;
  result.reserve(Key.size());
  for (size_t i = 0; i < Key.size(); ++i) {
    if (Key[i] == u'%' && i + 2 < Key.size() && HexValue(Key[i + 1]) >= 0 && HexValue(Key[i + 2]) >= 0) {
      result += char16_t(HexValue(Key[i + 1]) * 16 + HexValue(Key[i + 2]));
      i += 2;
    } else {
      result += Key[i];
    }
  }
  return result;
}

bool WaitWhileFileExists(const UString& FileName, uint32_t TimeoutMs) {
  uint32_t waited = 0;
  while (os::FileExists(FileName)) {
    if (waited >= TimeoutMs) return false;
    core::SleepMs(kWaitStepMs);
    waited += kWaitStepMs;
  }
  return true;
}

}  // namespace codecs
