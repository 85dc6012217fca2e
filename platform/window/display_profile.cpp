#include "platform/window/display_profile.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/kernel/file_io.h"
#include "platform/kernel/private_folder.h"
#include "platform/window/display_probe.h"

namespace platform {
namespace {

// The few Xlib entries used here, declared with the library's C types:
// displays are opaque, windows and atoms are XIDs (unsigned long).
using TXOpenDisplay = void* (*)(const char* Name);
using TXCloseDisplay = int (*)(void* Display);
using TXDefaultRootWindow = unsigned long (*)(void* Display);
using TXInternAtom = unsigned long (*)(void* Display, const char* Name, int OnlyIfExists);
using TXGetWindowProperty = int (*)(void* Display, unsigned long Window, unsigned long Property, long Offset,
                                    long Length, int Delete, unsigned long Type, unsigned long* ActualType,
                                    int* ActualFormat, unsigned long* Items, unsigned long* BytesAfter,
                                    unsigned char** Data);
using TXFree = int (*)(void* Data);

constexpr long kMaxProfileBytes = 8 * 1024 * 1024;
// The display's answer to its connection set-up; a live one takes milliseconds.
constexpr int kProbeMs = 5000;

// The property's bytes; empty when anything is missing.
std::vector<uint8_t> ReadRootProfile() {
  std::vector<uint8_t> bytes;
  const char* display = std::getenv("DISPLAY");
  // A server that does not answer would hold the opening below for ever.
  TDisplayHold hold;  // held over the opening below
  if (!display || !*display || !XServerAnswers(display, kProbeMs, &hold.Fd)) return bytes;
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return bytes;
  auto open = reinterpret_cast<TXOpenDisplay>(::dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<TXCloseDisplay>(::dlsym(x11, "XCloseDisplay"));
  auto root = reinterpret_cast<TXDefaultRootWindow>(::dlsym(x11, "XDefaultRootWindow"));
  auto atom = reinterpret_cast<TXInternAtom>(::dlsym(x11, "XInternAtom"));
  auto get = reinterpret_cast<TXGetWindowProperty>(::dlsym(x11, "XGetWindowProperty"));
  auto release = reinterpret_cast<TXFree>(::dlsym(x11, "XFree"));
  void* connection = open && close && root && atom && get && release ? open(nullptr) : nullptr;
  if (connection) {
    const unsigned long property = atom(connection, "_ICC_PROFILE", 1);
    unsigned long type = 0, items = 0, after = 0;
    int format = 0;
    unsigned char* data = nullptr;
    // Length counts 32-bit units; one more byte than allowed tells an oversized profile.
    if (property != 0 &&
        get(connection, root(connection), property, 0, kMaxProfileBytes / 4 + 1, 0, 0, &type, &format, &items,
            &after, &data) == 0 &&
        data && format == 8 && after == 0 && items > 0 && long(items) <= kMaxProfileBytes)
      bytes.assign(data, data + items);
    if (data) release(data);
    close(connection);
  }
  ::dlclose(x11);
  return bytes;
}

// FNV-1a: names the kept file after its content.
uint64_t ContentHash(const std::vector<uint8_t>& Bytes) {
  uint64_t h = 1469598103934665603ull;
  for (const uint8_t b : Bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Writes the bytes once into the private folder (temporary file, then
// rename); answers the file or empty.
std::string KeepProfile(const std::vector<uint8_t>& Bytes) {
  std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) {
    folder = "/tmp/xylomar-" + std::to_string(CurrentUserId());
    if (!MakePrivateFolder(folder)) return {};
  }
  char name[64];
  std::snprintf(name, sizeof name, "/display-%016llx.icc",
                static_cast<unsigned long long>(ContentHash(Bytes)));
  const std::string path = folder + name;
  TFileFacts facts;
  if (GetFileFacts(path, facts) && !facts.IsLink && !facts.IsDirectory && facts.Size == int64_t(Bytes.size()))
    return path;
  std::string temp;
  const int fd = CreateTemporaryBeside(path, temp);
  if (fd < 0) return {};
  const bool written = WriteFull(fd, Bytes.data(), Bytes.size()) == int64_t(Bytes.size());
  const bool closed = CloseFile(fd);
  if (!written || !closed || !RenamePath(temp, path, true)) {
    RemoveFile(temp);
    return {};
  }
  return path;
}

}  // namespace

std::string DisplayProfileFile() {
  const std::vector<uint8_t> bytes = ReadRootProfile();
  return bytes.empty() ? std::string() : KeepProfile(bytes);
}

}  // namespace platform
