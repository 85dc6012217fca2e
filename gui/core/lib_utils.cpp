#include "gui/core/lib_utils.h"

#include <dlfcn.h>

#include "core/utf8.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"

namespace gui {

namespace {
std::atomic<uint32_t> gLoads{0};
}  // namespace

TLib::TLib(const core::UString& Name, bool Expand) {
  if (!Name.empty()) Load(Name, Expand);
}

bool TLib::Load(const core::UString& LibName, bool Expand) {
  Unload();
  Name = LibName;
  if (LibName.empty() || LibName.find(u'\0') != core::UString::npos) return false;
  if (Expand) {
    Path = os::ExpandPath(LibName);
    if (Path.empty() || !os::FileExists(Path)) return false;
  } else {
    Path = LibName;
  }
  ++gLoads;
  Handle = ::dlopen(Expand ? os::ToNativePath(Path).c_str() : core::UTF16ToUTF8(Path).c_str(), RTLD_NOW | RTLD_LOCAL);
  return Handle != nullptr;
}

void TLib::Unload() {
  if (!Handle) return;
  ::dlclose(Handle);
  Handle = nullptr;
  Name.clear();
  Path.clear();
}

void TLib::Dispose() {
  Unload();
  core::TRefObject::Dispose();
}

bool IsLoaded(const TLib* Lib) { return Lib && Lib->Handle; }

void* GetProc(const TLib* Lib, const core::UString& EntryName) {
  if (!IsLoaded(Lib) || EntryName.empty()) return nullptr;
  return ::dlsym(Lib->Handle, core::UTF16ToUTF8(EntryName).c_str());
}

bool LoadLib(core::TRef<TLib>& Lib, const core::UString& Name, bool Expand) {
  if (!Lib) Lib = core::New<TLib>();
  else if (Lib->Name == Name) return false;
  return Lib->Load(Name, Expand);
}

uint32_t LibraryLoadCount() { return gLoads.load(); }

}  // namespace gui
