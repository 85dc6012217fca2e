// Any bytes as "MusicTimes.dat" load without a crash or an allocation beyond
// the input, and whatever loaded saves and loads again as the same entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ref_object.h"
#include "project/music_time_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto items = core::New<project::TMusicTimeItems>();
  items->LoadFromBytes(Data, Size);
  const std::vector<uint8_t> saved = items->SaveToBytes();
  auto again = core::New<project::TMusicTimeItems>();
  if (!again->LoadFromBytes(saved.data(), saved.size()) || again->Count() != items->Count()) std::abort();
  if (again->SaveToBytes() != saved) std::abort();
  return 0;
}
