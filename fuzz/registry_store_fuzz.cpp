// The registry over an untrusted store file: any bytes must open, enumerate
// and query in bounds (keys to a small depth, every value), a value set on
// top must read back as set, and the store saved then must read back with it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/utf8.h"
#include "gui/core/registry.h"

namespace {

std::string StoreFile() {
  static const std::string file = [] {
    char pattern[] = "/tmp/xyl_registry_fuzz_XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    return std::string(dir ? dir : "/tmp") + "/registry.ini";
  }();
  return file;
}

void Walk(gui::TRegistry* R, gui::HKEY Key, int Depth) {
  for (uint32_t i = 0; i < 64; ++i) {
    core::UString name;
    uint32_t length = 0, type = 0, size = 0;
    if (!R->EnumValue(Key, i, name, length, type, size, nullptr)) break;
    std::vector<uint8_t> data(size);
    uint32_t got = size;
    if (!R->QueryValue(Key, name, type, data.data(), got) || got != size) std::abort();
  }
  if (Depth >= 4) return;
  for (uint32_t i = 0; i < 64; ++i) {
    core::UString name;
    if (!R->EnumKey(Key, i, name)) break;
    gui::HKEY child = 0;
    if (!R->OpenKey(Key, name, gui::KEY_READ, child)) continue;
    Walk(R, child, Depth + 1);
    R->CloseKey(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  core::LeakReportOff = true;
  const std::string file = StoreFile();
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  gui::SetRegistryStoreFiles(core::UTF8ToUTF16(file), core::UTF8ToUTF16(file + ".machine"));
  core::TRef<gui::TRegistry> r = gui::CreateRegistry();
  Walk(r.Get(), gui::HKEY_CURRENT_USER, 0);
  gui::HKEY key = 0;
  if (r->CreateKey(gui::HKEY_CURRENT_USER, u"Fuzz\\Key", gui::KEY_ALL_ACCESS, key)) {
    const uint32_t value = 0x12345678;
    if (!r->SetValue(key, u"v", gui::REG_DWORD, reinterpret_cast<const uint8_t*>(&value), 4)) std::abort();
    gui::SetRegistryStoreFiles(core::UTF8ToUTF16(file), core::UTF8ToUTF16(file + ".machine"));
    uint32_t type = 0, got = 0, size = 4;
    if (!r->QueryValue(key, u"v", type, reinterpret_cast<uint8_t*>(&got), size) || got != value) std::abort();
    r->CloseKey(key);
  }
  ::unlink(file.c_str());
  return 0;
}
