// Outside bytes through every UTF-8 reader: none may crash, read past the
// input, loop without progress, or reach an assertion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/byte_string.h"
#include "core/code_pages.h"
#include "core/utf8.h"
#include "platform/kernel/utf8_text.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the end is caught by the sanitizer.
  const std::vector<uint8_t> input(Data, Data + Size);
  const uint8_t* bytes = input.data();
  const int32_t high = int32_t(Size) - 1;

  // The lenient decoder always moves forward and stays within the code-point range it documents.
  for (int32_t pos = 0; pos < int32_t(Size);) {
    const int32_t before = pos;
    const int32_t c = core::DecodeUTF8Char(bytes, high, pos);
    Check(pos > before && c >= -1);
  }

  // The strict decoders agree: an error exactly when the checking form fails.
  core::UString text;
  const bool valid = core::TryUTF8ToUTF16(bytes, high, 0, int32_t(Size), text);
  bool raised = false;
  try {
    Check(core::UTF8BytesToStr(bytes, high, 0, int32_t(Size)) == text);
  } catch (const core::EUTF8Error&) {
    raised = true;
  }
  Check(raised != valid);
  // What decodes, encodes and decodes to the same units again.
  if (valid) Check(core::UTF8ToUTF16(core::UTF16ToUTF8(text)) == text);

  // The system libraries' text (a NUL-ended string): never a NUL or a lone
  // surrogate in what it gives, whatever the bytes.
  std::vector<char> ended(input.begin(), input.end());
  ended.push_back('\0');
  const std::u16string system = platform::Utf8ToUtf16(ended.data());
  for (size_t i = 0; i < system.size(); ++i) {
    const char16_t c = system[i];
    Check(c != 0);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate is always the first of a pair.
      Check(i + 1 < system.size() && system[i + 1] >= 0xDC00 && system[i + 1] <= 0xDFFF);
      ++i;
    } else {
      Check(c < 0xDC00 || c > 0xDFFF);
    }
  }

  // The comparisons and the iconv path read the same bytes without failing.
  core::TByteString s;
  s.SetFromBuffer(bytes, high, 0, int32_t(Size));
  const int32_t half = int32_t(Size / 2);
  Check(s.CompareRange(s) == 0 && s.CompareRangeIgnoreCase(s) == 0);
  (void)s.CompareRangeIgnoreCase(s, half, int32_t(Size));
  (void)s.CompareText(text);
  (void)s.ToFloatDef(0);
  (void)s.ToIntDef(0);
  (void)core::CodePageToUnicode(bytes, high, 0, int32_t(Size), core::CP_UTF8);
  return 0;
}
