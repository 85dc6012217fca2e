#include "project/convert/convert_numbers.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/byte_string.h"

namespace project {

namespace {

// The decimals of the INI model's float texts.
constexpr int32_t kFloatDigits = 16;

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

core::UString FloatKeyText(double Value) {
  return core::FloatToByteString(Value, kFloatDigits).ToStr();
}

bool WriteFloatKey(ini::TIniList* List, const core::UString& Name, double Value) {
  if (!List || !std::isfinite(Value)) return false;
  List->GetOrAddValue(Name)->SetFloat(Value);
  return true;
}

bool WriteFloatsKey(ini::TIniList* List, const core::UString& Name, const std::vector<double>& Values) {
  if (!List) return false;
  for (double v : Values)
    if (!std::isfinite(v)) return false;
  List->GetOrAddValue(Name)->SetValueBytes(core::FloatsToByteString(Values, kFloatDigits, ','));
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
