// Outside text through the parameter-string parser (a prop's caption text):
// no crash, and every value handed over is a non-empty run without ";" whose
// ends are not blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/byte_string.h"
#include "gui/lists/param_table.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::TByteString text;
  if (Size > 0) text.SetFromBuffer(Data, int32_t(Size) - 1, 0, int32_t(Size));
  int32_t calls = 0;
  auto check = [&](int32_t Id, const core::TByteString& Value) {
    Check(Id >= lists::npMin && Id <= lists::npDefault);
    Check(Value.Length() > 0);
    Check(Value.GetByte(0) > 32 && Value.GetByte(Value.Length() - 1) > 32);
    for (int32_t i = 0; i < Value.Length(); ++i) Check(Value.GetByte(i) != ';');
    ++calls;
    return Value.GetByte(0) != '!';  // lets some texts stop early
  };
  // Four entries are searched linearly, six through the index.
  const bool linear = lists::ParseParamsBytes(lists::TrackBarParamTable(), text, check);
  const int32_t linearCalls = calls;
  calls = 0;
  const bool hashed = lists::ParseParamsBytes(lists::FloatEditParamTable(), text, check);
  // Every name the smaller table knows the larger knows with the same id.
  if (linear) Check(hashed && calls == linearCalls);
  Check(calls >= linearCalls);
  return 0;
}
