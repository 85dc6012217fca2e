// Any bytes offered as a drag-data string list end in an answer, never in a
// crash, a read out of bounds or an allocation beyond the data: the strings
// added are non-empty and fit in what was read; a whole list written again
// gives back exactly the bytes the reader consumed. A list that ends where a
// count is due raises the stream read error, which is the one exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "gui/lists/drag_drop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  if (Size > (1u << 20)) return 0;
  core::TRef<core::TMemoryStream> in = core::New<core::TMemoryStream>();
  if (Size) in->WriteData(Data, int32_t(Size));
  in->SetPosition(0);
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  int32_t answer = -2;
  try {
    answer = lists::ReadDragDropStrings(in.Get(), list.Get());
  } catch (const core::EStreamReadError&) {
    answer = -3;
  }
  int64_t units = 0;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    const size_t n = list->GetString(i).size();
    if (n == 0 || n > 0xFFFF) std::abort();
    units += int64_t(n) + 1;
  }
  if (2 * units > int64_t(Size)) std::abort();
  if (answer >= 0) {
    if (answer != list->GetCount()) std::abort();
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    if (lists::WriteDragDropStrings(out.Get(), list.Get()) != answer) std::abort();
    if (out->Size() != in->GetPosition() || std::memcmp(out->Memory(), Data, size_t(out->Size())) != 0) std::abort();
  }
  return 0;
}
