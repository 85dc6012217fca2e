#include "ini/temp_manager.h"

#include "core/byte_string.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "os/file_api.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/special_folders.h"
#include "platform/kernel/private_folder.h"

namespace ini {

namespace {

constexpr char16_t kLockExtension[] = u".lock";

bool Exists(const UString& Path) {
  return os::FileAPI()->GetFileAttributes(Path) != os::INVALID_FILE_ATTRIBUTES;
}

UString WithoutTrailingSlash(UString Path) {
  while (Path.size() > 1 && (Path.back() == '/' || Path.back() == '\\')) Path.pop_back();
  return Path;
}

// An empty lock file, not kept open: the mark that makes the next run's
// clean-up try the folder again.
void MarkForNextRun(const UString& LockPath) {
  os::THandle h = os::FileAPI()->CreateFile(LockPath, os::GENERIC_READ | os::GENERIC_WRITE, 0, nullptr,
                                            os::CREATE_ALWAYS, os::FILE_ATTRIBUTE_NORMAL, 0);
  if (h != os::INVALID_HANDLE_VALUE) os::FileAPI()->CloseHandle(h);
}

}  // namespace

UString PerUserTempBase() {
  std::string runtime = platform::PrivateRuntimeFolder();
  if (!runtime.empty()) return os::FromNativePath(runtime);
  const UString folder =
      os::GetTempFolder(true) + u"xylomar-" + core::IntToUString(platform::CurrentUserId());
  return platform::MakePrivateFolder(os::ToNativePath(folder)) ? folder : UString();
}

TTempManager::TTempManager(UString Base) : Base_(std::move(Base)) {}

void TTempManager::Dispose() {
  RemoveAllTempFolders();
  core::FreeAndNilObj(Registry_);
  core::TRefObject::Dispose();
}

core::TStringList* TTempManager::Registry() {
  if (!Registry_) {
    Registry_ = core::Create<core::TStringList>();
    Registry_->SetIgnoreCase(true);
    Registry_->SetSorted(true);
  }
  return Registry_;
}

UString TTempManager::GetTempRoot() {
  if (!Root_.empty()) return Root_;
  Registry();
  UString base = Base_.empty() ? PerUserTempBase() : Base_;
  if (!Base_.empty() && !platform::MakePrivateFolder(os::ToNativePath(base))) base.clear();
  UString root = base + u"/" + RootName;
  if (base.empty() || !platform::MakePrivateFolder(os::ToNativePath(root)))
    core::AssertionFailure("VendorTemp Create Error: " + os::ToUtf8(root), __FILE_NAME__, __LINE__);
  Root_ = root + u"/";
  CleanUpEarlierRuns();
  XYL_ASSERT(Exists(root), "Temp Path not Found");
  return Root_;
}

void TTempManager::CleanUpEarlierRuns() {
  os::TFileAPI* api = os::FileAPI();
  std::vector<UString> locks;
  os::TFindData data;
  os::THandle search = api->FindFirstFile(Root_ + u"*" + kLockExtension, data);
  if (search == os::INVALID_HANDLE_VALUE) return;
  do {
    if (!(data.FileAttributes & os::FILE_ATTRIBUTE_DIRECTORY)) locks.push_back(data.FileName);
  } while (api->FindNextFile(search, data));
  api->FindClose(search);
  for (const UString& name : locks) {
    const UString lockPath = Root_ + name;
    // A lock held by a running instance cannot be deleted: its folder stays.
    if (!api->DeleteFile(lockPath)) continue;
    const UString folder = Root_ + name.substr(0, name.size() - (std::size(kLockExtension) - 1));
    if (Exists(folder) && !os::DeleteFolderTree(folder)) MarkForNextRun(lockPath);
  }
}

UString TTempManager::CreateUniqueTempFolder(bool WithBackslash) {
  const UString root = GetTempRoot();
  os::TFileAPI* api = os::FileAPI();
  UString path;
  for (;;) {
    core::TByteString text = core::GUIDToByteString(core::CreateGUID());
    UString name = text.ToStr();
    name.front() = u'[';
    name.back() = u']';
    path = root + name;
    if (!Exists(path) && api->CreateDirectory(path, nullptr)) break;
  }
  // Exclusive, and always a new empty file: the lock is the folder's life sign.
  core::TRef<os::TFileStream> lock = core::New<os::TFileStream>();
  lock->Open(path + kLockExtension, os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_ALWAYS);
  Registry()->AddObject(path, lock.Detach());
  return WithBackslash ? path + u"/" : path;
}

bool TTempManager::RemoveTempFolder(const UString& Path, os::TFileStream* LockStream) {
  const UString folder = WithoutTrailingSlash(Path);
  if (LockStream) {
    LockStream->Close();
    os::FileAPI()->DeleteFile(folder + kLockExtension);
  }
  if (!Exists(folder) || os::DeleteFolderTree(folder)) return true;
  MarkForNextRun(folder + kLockExtension);
  return false;
}

bool TTempManager::ReleaseTempFolder(const UString& Path) {
  if (!Registry_) return false;
  int32_t i = Registry_->IndexOf(WithoutTrailingSlash(Path));
  if (i < 0) return false;
  auto* lock = static_cast<os::TFileStream*>(Registry_->GetObject(i));
  if (!RemoveTempFolder(Registry_->GetString(i), lock)) return false;
  Registry_->Delete(i);
  core::Free(lock);
  return true;
}

void TTempManager::RemoveAllTempFolders() {
  if (!Registry_) return;
  for (int32_t i = Registry_->GetCount() - 1; i >= 0; --i) {
    auto* lock = static_cast<os::TFileStream*>(Registry_->GetObject(i));
    RemoveTempFolder(Registry_->GetString(i), lock);
    core::Free(lock);
  }
  Registry_->Clear();
}

namespace {

// Removes this run's folders when the process ends.
struct TProcessManager {
  core::TRef<TTempManager> Manager = core::New<TTempManager>();
};

}  // namespace

TTempManager* TempManager() {
  static TProcessManager process;
  return process.Manager.Get();
}

UString GetTempRoot() { return TempManager()->GetTempRoot(); }
UString CreateUniqueTempFolder(bool WithBackslash) {
  return TempManager()->CreateUniqueTempFolder(WithBackslash);
}
bool ReleaseTempFolder(const UString& Path) { return TempManager()->ReleaseTempFolder(Path); }
bool RemoveTempFolder(const UString& Path, os::TFileStream* LockStream) {
  return TempManager()->RemoveTempFolder(Path, LockStream);
}
void RemoveAllTempFolders() { TempManager()->RemoveAllTempFolders(); }

}  // namespace ini
