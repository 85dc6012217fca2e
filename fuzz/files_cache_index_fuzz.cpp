// Any bytes as the converted-files cache's index end in a purged, saved
// cache, never in a crash or a hang, and the purge deletes nothing but the
// cache's own converted files: a file beside the cache folder and one in it
// under another name survive every input. The time texts and escapes of the
// entries are parsed on the way.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/utf8.h"
#include "graphics/codecs/cache_dates.h"
#include "graphics/codecs/files_cache.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "xyl_cache_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    fs::create_directories(pattern + "/cache");
    return pattern;
  }();
  return root;
}

void Write(const std::string& Path, const void* Data, size_t Size) {
  std::ofstream(Path, std::ios::binary).write(static_cast<const char*>(Data), std::streamsize(Size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1 << 16)) return 0;
  const std::string root = Root(), cache = root + "/cache";
  const std::string outside = root + "/victim_xylconv_.krgfx", inside = cache + "/keep.txt";
  Write(outside, "x", 1);
  Write(inside, "x", 1);
  Write(cache + "/a.png_xylconv_.krgfx", "x", 1);
  Write(cache + "/XylCache.ini", Data, Size);

  // The texts of the entries on their own.
  core::UString wide;
  if (core::TryUTF8ToUTF16(Data, int32_t(Size) - 1, 0, int32_t(Size), wide)) {
    core::TSystemTime time;
    if (codecs::TryTextToSystemTime(wide, time)) codecs::IsMonthOld(time);
    if (codecs::UnescapeCacheKey(codecs::EscapeCacheKey(wide)) != wide) std::abort();
  }

  auto convertor = core::New<codecs::TCacheConvertor>(core::UTF8ToUTF16(cache));
  convertor->LowerLimit = 0;
  convertor->UpperLimit = 0;
  convertor->LockTimeoutMs = 0;
  convertor->Lock();
  convertor->Unlock();
  if (!fs::exists(outside) || !fs::exists(inside)) std::abort();
  return 0;
}
