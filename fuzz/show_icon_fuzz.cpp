// Any bytes taken as the Windows program whose icons a show replaces: the
// rewrite answers false and leaves the file as it was, or true with a program
// whose resources read back whole and hold the new icon group; never a crash,
// a hang, a read or write out of bounds, a cost out of proportion to the
// input, or an exception other than a file error.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/stream.h"
#include "graphics/raster/pe_resources.h"
#include "os/file_utils.h"
#include "project/container/exe_icon.h"

namespace {

std::string TempPath(const char* What) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/xyl_show_icon_fuzz_" + What + "_" + std::to_string(::getpid());
}

const std::string& ProgramPath() {
  static const std::string path = TempPath("exe");
  return path;
}

// An icon file of two small images, written once.
const std::string& IconPath() {
  static const std::string path = [] {
    const std::string name = TempPath("ico");
    std::string ico = {0, 0, 1, 0, 2, 0};
    const auto entry = [](char Side, uint32_t Size, uint32_t Offset) {
      std::string e = {Side, Side, 0, 0, 1, 0, 32, 0};
      for (int b = 0; b < 4; ++b) e += char(Size >> (8 * b));
      for (int b = 0; b < 4; ++b) e += char(Offset >> (8 * b));
      return e;
    };
    ico += entry(1, 8, 38) + entry(2, 12, 46) + std::string(8, 'a') + std::string(12, 'b');
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(ico.data(), std::streamsize(ico.size()));
    return name;
  }();
  return path;
}

void RemoveFiles() {
  ::unlink(ProgramPath().c_str());
  ::unlink(IconPath().c_str());
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

core::UString Text(const std::string& S) { return core::UString(S.begin(), S.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  core::LeakReportOff = true;
  static const bool removedAtExit = std::atexit(RemoveFiles) == 0;
  (void)removedAtExit;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  std::ofstream(ProgramPath(), std::ios::binary | std::ios::trunc).write(input.data(), std::streamsize(Size));
  bool replaced = false;
  try {
    replaced = project::ReplaceMainIcon(Text(ProgramPath()), Text(IconPath()));
  } catch (const os::EFileError&) {
    std::abort();  // both files are there: no file error is due
  }
  const std::string output = ReadFile(ProgramPath());
  if (!replaced) {
    if (output != input) std::abort();
    return 0;
  }
  // Everything the rewrite adds is the icon, the directory and alignment.
  if (output.size() > 2 * Size + (size_t(1) << 20)) std::abort();
  auto program = core::New<core::TMemoryStream>();
  program->WriteData(output.data(), int32_t(output.size()));
  auto list = core::New<raster::TPEResourceList>();
  if (!list->Load(program.Get()) || list->Damaged()) std::abort();
  if (!list->FindItem(raster::kResourceTypeGroupIcon, u"MAINICON")) std::abort();
  return 0;
}
