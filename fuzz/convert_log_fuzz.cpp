// Any bytes as the converter's log: every line is found, and the converted
// name at any position (inside the text or not) is read without leaving the
// text. (A name may still hold a decoded CR or ",": the UTF-8 decoder takes
// overlong forms such as C0 8D.)
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ref_object.h"
#include "publish/video_dialogs/convert_monitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 20)) return 0;
  // Objects the linked libraries keep for the process are no leaks of this target.
  core::LeakReportOff = true;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  const int32_t size = int32_t(Size);
  int32_t start = 1, length = 0, lines = 0;
  while (publish::NextLogLine(text, start, length)) {
    if (start < 1 || length <= 0 || start + length - 1 > size) std::abort();
    start += length;
    if (++lines > size) std::abort();
  }
  for (int32_t position : {-1, 0, 1, size / 2, size, size + 1, INT32_MAX}) {
    core::UString name = u"?";
    const bool found = publish::ConvertedNameAt(text, position, name);
    if (!found && name != u"?") std::abort();
    if (found && (position < 1 || position > size || name.empty())) std::abort();
  }
  return 0;
}
