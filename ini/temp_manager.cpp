#include "ini/temp_manager.h"

#include "core/byte_string.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "os/file_api.h"
#include "os/file_utils.h"
#include "os/folder_operations.h"
#include "os/special_folders.h"
#include "platform/kernel/file_io.h"
#include "platform/kernel/private_folder.h"

namespace ini {

namespace {

constexpr char16_t kLockExtension[] = u".lock";

bool Exists(const UString& Path) {
  return os::FileAPI()->GetFileAttributes(Path) != os::INVALID_FILE_ATTRIBUTES;
}

bool IsHexDigit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

}  // namespace

// "[" + a GUID's 36 characters + "]", with ".lock" after it when asked.
bool IsWorkingFolderName(const UString& Name, bool LockFile) {
  const size_t extension = LockFile ? std::size(kLockExtension) - 1 : 0;
  if (Name.size() != 38 + extension || Name[0] != u'[' || Name[37] != u']') return false;
  if (LockFile && Name.compare(38, extension, kLockExtension) != 0) return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? Name[i] != u'-' : !IsHexDigit(Name[i])) return false;
  }
  return true;
}

namespace {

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
    // Only the names this manager makes: any other name could give a folder
    // outside the root ("...lock" would give "..").
    if (!(data.FileAttributes & os::FILE_ATTRIBUTE_DIRECTORY) && IsWorkingFolderName(data.FileName, true))
      locks.push_back(data.FileName);
  } while (api->FindNextFile(search, data));
  api->FindClose(search);
  for (const UString& name : locks) {
    const std::string lockPath = os::ToNativePath(Root_ + name);
    // A lock held by a running instance cannot be taken: its folder stays.
    // A free one is held from here until its folder and then the lock file
    // itself are gone, so that another instance cleaning up at the same time
    // cannot take it between the two.
    const int held = platform::TakeFreeLockFile(lockPath);
    if (held < 0) continue;
    const UString folder = Root_ + name.substr(0, name.size() - (std::size(kLockExtension) - 1));
    // A folder that cannot be deleted keeps its lock file as the mark for
    // the next run.
    if (!Exists(folder) || os::DeleteFolderTree(folder)) platform::UnlinkName(lockPath);
    platform::CloseFile(held);
  }
}

UString TTempManager::CreateUniqueTempFolder(bool WithBackslash) {
  const UString root = GetTempRoot();
  os::TFileAPI* api = os::FileAPI();
  for (int attempt = 0;; ++attempt) {
    core::TByteString text = core::GUIDToByteString(core::CreateGUID());
    UString name = text.ToStr();
    name.front() = u'[';
    name.back() = u']';
    const UString path = root + name;
    if (!Exists(path) && api->CreateDirectory(path, nullptr)) {
      // The lock file appears under its name already locked (it is made
      // inside the new folder, locked, then linked beside it), so no
      // clean-up running meanwhile ever finds it free.
      const int fd = platform::CreateHeldLockFile(os::ToNativePath(path + u"/.lock-new"),
                                                  os::ToNativePath(path + kLockExtension));
      if (fd >= 0) {
        core::TRef<os::TFileStream> lock = core::New<os::TFileStream>();
        lock->Adopt(os::THandle(fd), path + kLockExtension, os::GENERIC_READ | os::GENERIC_WRITE, 0);
        Registry()->AddObject(path, lock.Detach());
        return WithBackslash ? path + u"/" : path;
      }
      os::DeleteFolderTree(path);  // lost to a race: start over with a new name
    }
    // A root that takes no new entries would otherwise keep this loop going.
    if (attempt >= 1000) throw os::EFileOpenError(os::ToUtf8(path), int32_t(os::GetLastError()));
  }
}

bool TTempManager::RemoveTempFolder(const UString& Path, os::TFileStream* LockStream) {
  const UString folder = WithoutTrailingSlash(Path);
  if (!LockStream) {
    if (!Exists(folder) || os::DeleteFolderTree(folder)) return true;
    MarkForNextRun(folder + kLockExtension);
    return false;
  }
  // The lock is held while the tree goes, so that no other instance's
  // clean-up deletes it at the same time; a tree that stays keeps its lock
  // file, unheld, as the mark for the next run.
  const bool gone = !Exists(folder) || os::DeleteFolderTree(folder);
  if (gone) platform::UnlinkName(os::ToNativePath(folder + kLockExtension));
  LockStream->Close();
  if (!gone && !Exists(folder + kLockExtension)) MarkForNextRun(folder + kLockExtension);
  return gone;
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

// Removes this run's folders when the process ends. The file API is taken
// first: statics are torn down in the reverse order of their making, so it
// outlives the manager that still needs it at exit, and the reference held
// here keeps it alive whatever else is released first.
struct TProcessManager {
  core::TRef<os::TFileAPI> FileAPI{os::FileAPI()};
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
