#include "project/convert/convert_numbers.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include "core/byte_string.h"

namespace project {

namespace {

// Significant digits of the float texts the rules write.
constexpr int32_t kSignificantDigits = 16;

}  // namespace

float ToSingle(double Value) {
  if (std::isnan(Value)) return std::numeric_limits<float>::quiet_NaN();
  // Beyond the range the conversion is undefined: take the infinity the
  // rounding would reach.
  if (Value > double(FLT_MAX)) return std::numeric_limits<float>::infinity();
  if (Value < -double(FLT_MAX)) return -std::numeric_limits<float>::infinity();
  return float(Value);
}

int32_t RoundHalfEvenInt(double Value, int32_t Fallback) {
  if (!std::isfinite(Value)) return Fallback;
  const double r = std::nearbyint(Value);  // the default rounding mode: halves to even
  if (r < double(INT32_MIN) || r > double(INT32_MAX)) return Fallback;
  return int32_t(r);
}

bool IsFiniteSingle(double Value) { return std::isfinite(Value) && std::isfinite(ToSingle(Value)); }

float ReadSingleKey(const ini::TIniList* List, const core::UString& Name, float Default) {
  const double v = ReadDoubleKey(List, Name, Default);
  return IsFiniteSingle(v) ? ToSingle(v) : Default;
}

double ReadDoubleKey(const ini::TIniList* List, const core::UString& Name, double Default) {
  const ini::TIniItem* item = List ? List->FindValue(Name) : nullptr;
  if (!item) return Default;
  const double v = item->GetFloat(Default);
  return std::isfinite(v) ? v : Default;
}

int32_t ReadIntKey(const ini::TIniList* List, const core::UString& Name, int32_t Default) {
  const ini::TIniItem* item = List ? List->FindValue(Name) : nullptr;
  return item ? item->GetInteger(Default) : Default;
}

bool ReadBoolKey(const ini::TIniList* List, const core::UString& Name, bool Default) {
  const ini::TIniItem* item = List ? List->FindValue(Name) : nullptr;
  return item ? item->GetBool(Default) : Default;
}

// The text of Value with up to 16 significant digits, fixed notation.
static core::TByteString FloatKeyBytes(double Value) {
  if (Value == 0) Value = 0;  // no "-0"
  if (!std::isfinite(Value) || Value == 0) return core::FloatToByteString(Value, 0);
  // The decimal exponent of the leading digit, after rounding to 16 digits.
  char scientific[48];
  const std::to_chars_result r = std::to_chars(scientific, scientific + sizeof scientific, Value,
                                               std::chars_format::scientific, kSignificantDigits - 1);
  const char* e = static_cast<const char*>(std::memchr(scientific, 'e', size_t(r.ptr - scientific)));
  int32_t exponent = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exponent);
  return core::FloatToByteString(Value, std::clamp(kSignificantDigits - 1 - exponent, 0, 60));
}

core::UString FloatKeyText(double Value) { return FloatKeyBytes(Value).ToStr(); }

bool WriteFloatKey(ini::TIniList* List, const core::UString& Name, double Value) {
  if (!List || !std::isfinite(Value)) return false;
  List->GetOrAddValue(Name)->SetValueBytes(FloatKeyBytes(Value));
  return true;
}

bool WriteFloatsKey(ini::TIniList* List, const core::UString& Name, const std::vector<double>& Values) {
  if (!List) return false;
  for (double v : Values)
    if (!std::isfinite(v)) return false;
  core::UString text;
  for (size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) text += u',';
    text += FloatKeyText(Values[i]);
  }
  List->GetOrAddValue(Name)->SetValue(text);
  return true;
}

void WriteIntKey(ini::TIniList* List, const core::UString& Name, int32_t Value) {
  if (List) List->GetOrAddValue(Name)->SetInteger(Value);
}

void RemoveKey(ini::TIniList* List, const core::UString& Name) {
  if (!List) return;
  while (ini::TIniItem* item = List->FindValue(Name)) List->Delete(item->Index());
}

}  // namespace project
