#include "gui/controls/time_text.h"

#include <algorithm>
#include <limits>
#include <string>

namespace controls {

namespace {

constexpr int64_t kMaxTimeMs = std::numeric_limits<int32_t>::max();
// Far above any time, far below the 64-bit limit: digit strings stop growing here.
constexpr int64_t kTimeDigitCap = int64_t(1) << 50;

UString TimeDecimal(uint64_t V) {
  const std::string s = std::to_string(V);
  return UString(s.begin(), s.end());
}

// The value of a non-empty run of ASCII digits, capped at kTimeDigitCap; false
// for anything else.
bool ReadTimeNumber(const UString& Text, int64_t& Value) {
  if (Text.empty()) return false;
  int64_t v = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9') return false;
    v = std::min(kTimeDigitCap, v * 10 + (c - u'0'));
  }
  Value = v;
  return true;
}

}  // namespace

// The texts are built by appending: GCC 12 at -O3 misreads a literal put in
// front of a string (-Wrestrict).
UString SecondsToTimeText(int64_t S) {
  UString out;
  if (S < 0) out.push_back(u'-');
  // Unsigned, so the most negative count keeps its true magnitude 2^63.
  const uint64_t s = S < 0 ? 0 - uint64_t(S) : uint64_t(S);
  if (s < 60) return out.append(TimeDecimal(s));
  const uint64_t rest = s % 60;
  out.append(TimeDecimal(s / 60)).append(rest < 10 ? u":0" : u":").append(TimeDecimal(rest));
  return out;
}

UString MsToTimeText(int32_t Ms) {
  // Negative times never come from the editor; written by their magnitude.
  int64_t ms = Ms;
  UString out;
  if (ms < 0) {
    out.push_back(u'-');
    ms = -ms;
  }
  const int64_t a = ms % 1000;
  out.append(SecondsToTimeText(ms / 1000))
      .append(a < 10    ? u".00"
              : a < 100 ? u".0"
                        : u".")
      .append(TimeDecimal(uint64_t(a)));
  // Trailing zeros of the three digits go, one digit stays.
  const size_t dot = out.rfind(u'.');
  while (out.size() > dot + 2 && out.back() == u'0') out.pop_back();
  return out;
}

int32_t TimeTextToMs(const UString& Text) {
  UString text = Text;
  int64_t frac = 0, secs = 0;
  if (const size_t dot = text.find(u'.'); dot != UString::npos) {
    UString f = text.substr(dot + 1, 4);
    int64_t carry = 0;
    if (f.size() == 4) {
      carry = f[3] >= u'5' && f[3] <= u'9' ? 1 : 0;
      f.resize(3);
    }
    while (f.size() < 3) f.push_back(u'0');
    int64_t v = 0;
    frac = ReadTimeNumber(f, v) ? v + carry : 0;
    text.resize(dot);
  }
  if (const size_t colon = text.find(u':'); colon != UString::npos) {
    int64_t m = 0;
    secs = ReadTimeNumber(text.substr(0, colon), m) ? m * 60 : 0;
    text.erase(0, colon + 1);
  }
  if (int64_t v = 0; ReadTimeNumber(text, v)) secs += v;
  // Both parts are below 2^57, so the sum cannot overflow before the cap.
  return int32_t(std::min(kMaxTimeMs, std::min(kMaxTimeMs + 1, secs) * 1000 + frac));
}

bool IsTimeText(const UString& Text) {
  bool dot = false, colon = false;
  for (char16_t c : Text) {
    if (c >= u'0' && c <= u'9') continue;
    if (c == u'.') {
      if (dot) return false;
      dot = true;
    } else if (c == u':') {
      if (colon || dot) return false;
      colon = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace controls
