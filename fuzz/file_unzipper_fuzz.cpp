// Outside bytes as a zip file unzipped into a folder: the unzip may refuse
// the archive or stop at a damaged entry with the archive's documented
// errors, but never crash, write beside the destination, make a link, or
// leave one of its temporaries (an entry is written beside its name and
// renamed over it only once its data holds).
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "platform/kernel/file_io.h"
#include "publish/zip/zip_pack.h"

namespace {

namespace fs = std::filesystem;

const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = (fs::temp_directory_path() / "xyl_unzip_fuzz_XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    // Removed at exit by a copy of its name: the string itself may be gone by then.
    static char* made = ::strdup(pattern.c_str());
    std::atexit([] { platform::RemoveFolderTree(made); });
    return pattern;
  }();
  return root;
}

void Write(const std::string& Path, const void* Data, size_t Size) {
  std::ofstream(Path, std::ios::binary).write(static_cast<const char*>(Data), std::streamsize(Size));
}

// A name the unzip gives its temporaries (".~unzip-" and 16 hex digits); an
// entry may be named ".~unzip-" and more, but the fuzzer hardly spells that.
bool IsTemporaryName(const char* Name) {
  if (std::strncmp(Name, ".~unzip-", 8) != 0 || std::strlen(Name) != 24) return false;
  for (const char* c = Name + 8; *c; ++c)
    if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

// Aborts on a link or a temporary of the unzip in the destination.
int CheckEntry(const char* Path, const struct stat*, int Kind, struct FTW* At) {
  if (Kind == FTW_SL || Kind == FTW_SLN) std::abort();
  if (IsTemporaryName(Path + At->base)) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  const std::string root = Root(), zip = root + "/in.zip", out = root + "/out", beside = root + "/beside.txt";
  if (fs::exists(out) && !platform::RemoveFolderTree(out)) std::abort();
  Write(zip, Data, Size);
  Write(beside, "keep", 4);
  auto unzipper = core::New<publish::TFileUnzipper>();
  unzipper->SizeLimit = 16 << 20;  // a declared size may be 4 GiB
  try {
    unzipper->Unzip(core::UTF8ToUTF16(zip), core::UTF8ToUTF16(out));
  } catch (const core::TCommonException&) {
  }
  if (fs::exists(out) && ::nftw(out.c_str(), CheckEntry, 16, FTW_PHYS) != 0) std::abort();
  // Nothing but the zip, the destination and the file beside them.
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (name != "in.zip" && name != "out" && name != "beside.txt") std::abort();
  }
  std::ifstream kept(beside, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  if (text != "keep") std::abort();
  return 0;
}
