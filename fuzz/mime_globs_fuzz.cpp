// The MIME database's glob file from untrusted bytes: any text must load and
// answer file types and their icon names in bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ref_object.h"
#include "gui/core/icon_theme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  core::LeakReportOff = true;
  // Runs once per process: later inputs reuse the folder, and both XDG variables stay set, with
  // the system-wide one naming a subfolder that is not created here.
  static const std::string dir = [] {
    char pattern[] = "/tmp/xyl_mime_fuzz_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    const std::string d = made ? made : "/tmp/xyl_mime_fuzz";
    std::filesystem::create_directories(d + "/mime");
    ::setenv("XDG_DATA_HOME", d.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (d + "/none").c_str(), 1);
    return d;
  }();
  const std::string bytes(reinterpret_cast<const char*>(Data), Size);
  // The same bytes go under all three names; truncation keeps no tail of a longer earlier input.
  for (const char* name : {"globs2", "icons", "generic-icons"})
    std::ofstream(dir + "/mime/" + name, std::ios::binary | std::ios::trunc) << bytes;
  // Comes after the writes and before the lookups, so that they answer from this input's files.
  gui::ResetDesktopIconData();
  // Upper case, a double extension, none at all, outer dots and glob characters.
  for (const char16_t* file : {u"a.png", u"A.TAR.GZ", u"Makefile", u"x", u".hidden.", u"a.[ch]"})
    for (const std::string& icon : gui::MimeIconNames(gui::MimeTypeOfName(file))) (void)gui::FindThemeIcon(icon, 32);
  return 0;
}
