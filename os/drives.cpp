/*
 * Every query reads the mount table afresh and looks up a root in it, so answers follow the table
 * and nothing is cached between calls. EnumLogicalDrives hands roots to TMountDrives::AddDrive,
 * which asks DriveAPI about each one and builds the matching drive object. Changes take another
 * path: a watcher thread waits on the mount table and posts to the application, and the posted
 * handler calls Changed, which notifies the listeners. The thread uses the manager's application
 * and handler id, so it has to end before either is given up.
 */
#include "os/drives.h"

#include <sys/statvfs.h>

#include <cstdlib>
#include <mutex>

#include "core/exceptions.h"
#include "os/file_api.h"
#include "os/path_strings.h"
#include "platform/kernel/wait.h"
#include "platform/shell/mounts.h"

namespace os {

namespace {

// Root without its trailing '/' ("/" stays).
UString MountPointOf(const UString& Root) {
  // Every trailing slash goes, so "/mnt/a//" becomes "/mnt/a"; the size test keeps the single "/"
  // of the root file system.
  UString path = Root;
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// Adds the separator that MountPointOf takes off again before a lookup.
UString RootOf(const std::string& MountPoint) { return IncludeTrailingBackslash(FromNativePath(MountPoint)); }

// The table's mount points are compared as they are, as text: a "\" in one
// is a character of its name (the table writes it as "\134"), not a
// separator to be turned into "/".
bool FindMount(const UString& Table, const UString& Root, platform::TMountEntry& Entry) {
  const UString mountPoint = MountPointOf(Root);
  // Entry is written only on a match, so callers must check the result before using it.
  bool found = false;
  // The last entry for a mount point is what is mounted there now.
  for (const platform::TMountEntry& entry :
       platform::ReadMounts(Table.empty() ? std::string() : ToNativePath(Table)))
    if (FromNativePath(entry.MountPoint) == mountPoint) {
      Entry = entry;
      found = true;
    }
  return found;
}

// The device mounted at Root as the table names it; empty when none.
std::string NativeDeviceOf(const UString& Table, const UString& Root) {
  // EjectMedia and LoadMedia pass this on unchecked, so for a root that is not in the table the
  // platform call gets an empty device name.
  platform::TMountEntry entry;
  return FindMount(Table, Root, entry) ? entry.Device : std::string();
}

// Floppies and other removable media share one kind here; AddDrive tells them apart with IsFloppy.
// A mount that is no drive gives 0, which AddDrive leaves out.
int32_t KindOf(platform::TMountKind Kind) {
  switch (Kind) {
    case platform::TMountKind::Removable:
    case platform::TMountKind::Floppy:
      return dkRemovable;
    case platform::TMountKind::Fixed:
      return dkFixed;
    case platform::TMountKind::Remote:
      return dkRemote;
    case platform::TMountKind::Optical:
      return dkCDRom;
    case platform::TMountKind::Memory:
      return dkRamDisk;
    case platform::TMountKind::None:
      break;
  }
  return 0;
}

}  // namespace

bool TCDDrive::LoadMedia() { return DriveAPI()->LoadMedia(Root); }
bool TCDDrive::Eject() { return DriveAPI()->EjectMedia(Root); }

TDrive* TMountDrives::GetDrive(int32_t Index) {
  XYL_ASSERT(Index >= 0 && Index < GetCount(), "drive index out of range");
  return Drives[size_t(Index)];
}

// Fixed and removable drives, floppies aside, are listed only when their volume can be read.
// Floppies, network shares and RAM disks are added without a volume query, so their Label stays
// empty.
void TMountDrives::AddDrive(const UString& Root) {
  TDriveAPI* api = DriveAPI();
  TVolumeInfo info;
  TDrive* drive = nullptr;
  switch (api->GetDriveType(Root)) {
    case dkRemovable:
      if (IsFloppy(Root)) {
        drive = core::Create<TFloppyDrive>();
      } else if (api->GetVolumeInfo(Root, info)) {
        auto* removable = core::Create<TRemovableDrive>();
        removable->VolumeInfo = info;
        removable->Label = info.VolumeName;
        drive = removable;
      }
      break;
    case dkFixed:
      if (api->GetVolumeInfo(Root, info)) {
        auto* hard = core::Create<THardDrive>();
        hard->VolumeInfo = info;
        hard->Label = info.VolumeName;
        drive = hard;
      }
      break;
    case dkRemote:
      drive = core::Create<TNetworkDrive>();
      break;
    case dkCDRom:
      drive = core::Create<TCDDrive>();
      // An optical drive is listed whether or not a disc can be read; only the label depends on
      // it.
      if (api->GetVolumeInfo(Root, info)) drive->Label = info.VolumeName;
      break;
    case dkRamDisk:
      drive = core::Create<TMemoryDrive>();
      break;
    default:
      break;
  }
  // Reached with nil for an unknown kind or an unreadable volume. From the push on, the list owns
  // the drive and Dispose frees it.
  if (!drive) return;
  drive->Root = Root;
  Drives.push_back(drive);
}

void TMountDrives::Dispose() {
  for (TDrive* drive : Drives) drive->Free();
  Drives.clear();
  TDrives::Dispose();
}

void TDriveAPI::EnumLogicalDrives(const std::function<void(const UString& Root)>& Handler) {
  // The table is read completely before the first call of Handler, so Handler may query the table
  // itself, as AddDrive does.
  const auto entries = platform::ReadMounts(MountTable.empty() ? std::string() : ToNativePath(MountTable));
  std::vector<std::string> seen;
  for (const platform::TMountEntry& entry : entries) {
    // Skipped entries are not remembered in seen, so a drive mounted later over such a mount point
    // is still reported.
    if (platform::ClassifyMount(entry) == platform::TMountKind::None) continue;
    // A mount point mounted over again is one drive.
    bool twice = false;
    for (const std::string& s : seen) twice = twice || s == entry.MountPoint;
    if (twice) continue;
    // The first entry fixes a drive's place in the order, while lookups use the last. With
    // "/mnt/a" listed for one device and then for a second, Handler runs once and GetDriveType
    // answers for the second.
    seen.push_back(entry.MountPoint);
    Handler(RootOf(entry.MountPoint));
  }
}

int32_t TDriveAPI::GetDriveType(const UString& Root) {
  platform::TMountEntry entry;
  return FindMount(MountTable, Root, entry) ? KindOf(platform::ClassifyMount(entry)) : 0;
}

bool TDriveAPI::GetVolumeInfo(const UString& Root, TVolumeInfo& Info) {
  // These fields are reset before anything can fail, so they hold their defaults even when the
  // answer is false.
  Info.Reserved = 0;
  Info.ReservedFlag = false;
  Info.ReservedSize = -1;
  Info.SerialNumber = 0;
  platform::TMountEntry entry;
  if (!FindMount(MountTable, Root, entry)) return false;
  struct statvfs st;
  if (::statvfs(entry.MountPoint.c_str(), &st) != 0) return false;
  Info.VolumeName = FromNativePath(platform::VolumeLabel(entry.Device));
  Info.FileSystemName = FromNativePath(entry.FsType);
  Info.SerialNumber = uint32_t(st.f_fsid);
  return true;
}

UString TDriveAPI::DeviceOf(const UString& Root) {
  platform::TMountEntry entry;
  return FindMount(MountTable, Root, entry) ? FromNativePath(entry.Device) : UString();
}

bool TDriveAPI::EjectMedia(const UString& Root) {
  return platform::EjectDevice(NativeDeviceOf(MountTable, Root));
}

bool TDriveAPI::LoadMedia(const UString& Root) {
  return platform::LoadDevice(NativeDeviceOf(MountTable, Root));
}

TDriveAPI* DriveAPI() {
  // Initialisation of a function's static happens once, even when several threads make the first
  // call together.
  static TDriveAPI* api = core::Create<TDriveAPI>();  // lives to the end of the process
  return api;
}

bool IsFloppy(const UString& Root) {
  platform::TMountEntry entry;
  return FindMount(DriveAPI()->MountTable, Root, entry) &&
         platform::ClassifyMount(entry) == platform::TMountKind::Floppy;
}

TEvents* TDriveManager::GetEvents() {
  if (!Events_) Events_ = core::Create<TEvents>(this, 16);
  return Events_;
}

void TDriveManager::Changed() {
  // Without a GetEvents call there is no list and so no listener, and the change goes unreported.
  if (Events_) Events_->Notify(0, this);
}

void TDriveManager::Dispose() {
  core::FreeAndNilObj(Events_);
  core::TRefObject::Dispose();
}

// Waits for changes of the mount table and posts one report per burst.
class TMountWatchThread : public core::TThread {
 public:
  TMountWatchThread(core::TApplication* App, uint32_t HandlerId, uint32_t SettleMs)
      : core::TThread(u"MountWatch"), App_(App), HandlerId_(HandlerId), SettleMs_(SettleMs) {}
  bool Valid() const { return Watch_.Valid(); }
  // Execute sits in a wait without time limit, where it cannot look at the flag, so the watch is
  // stopped as well.
  void Terminate() override {
    core::TThread::Terminate();
    Watch_.Stop();
  }

 protected:
  void Execute() override {
    while (!Terminated()) {
      if (Watch_.Wait(platform::kInfinite) != platform::TFdWake::Ready) return;
      // With a quiet time of 1000 ms, changes at 0, 400 and 900 ms give one post at about 1900 ms.
      platform::TFdWake wake;
      // Every further change restarts the quiet time.
      while ((wake = Watch_.Wait(SettleMs_)) == platform::TFdWake::Ready) {
      }
      // Being stopped while a burst settles ends the thread without a post for that burst.
      if (wake != platform::TFdWake::TimedOut) return;
      App_->Post(HandlerId_, nullptr);
    }
  }

 private:
  platform::TMountWatch Watch_;
  core::TApplication* App_;  // the manager's, which outlives the thread
  const uint32_t HandlerId_;
  // A copy taken when the thread is made; it keeps this quiet time for life.
  const uint32_t SettleMs_;
};

TMountDriveManager::TMountDriveManager() {
  core::TApplicationGuard guard;
  if (!guard.Get()) return;
  App_ = core::TRef<core::TApplication>(guard.Get());
  // The handler is added before the thread is made, because the thread needs its id to post.
  HandlerId_ = App_->Add(core::TEventHandler::Of<&TMountDriveManager::HandlePost>(this));
  Watch_ = core::Create<TMountWatchThread>(App_.Get(), HandlerId_, SettleMs);
  // Without a working watch the handler stays registered and drives can still be listed; Dispose
  // removes the handler either way.
  if (!Watch_->Valid() || !Watch_->Start()) core::FreeAndNilObj(Watch_);
}

TDrives* TMountDriveManager::GetDrives() {
  auto* drives = core::Create<TMountDrives>();
  // AddDrive reads the table again for each root, so a drive unmounted since the enumeration began
  // is left out.
  DriveAPI()->EnumLogicalDrives([drives](const UString& Root) { drives->AddDrive(Root); });
  return drives;
}

void TMountDriveManager::HandlePost(core::TRefObject*, uint32_t, core::TRefObject*) { Changed(); }

void TMountDriveManager::Dispose() {
  if (Watch_) {
    // Terminate only asks the thread to end. WaitFor makes sure that no post can follow once the
    // handler and the application reference are gone.
    Watch_->Terminate();
    Watch_->WaitFor();
    core::FreeAndNilObj(Watch_);
  }
  if (App_) {
    App_->RemoveItem(HandlerId_, core::TEventHandler::Of<&TMountDriveManager::HandlePost>(this));
    App_ = core::TRef<core::TApplication>();
  }
  TDriveManager::Dispose();
}

namespace {
std::mutex& DriveManagerLock() {
  static std::mutex* lock = new std::mutex;  // used from the exit handler
  return *lock;
}
TDriveManager* TheDriveManager = nullptr;
// Stays true after FreeDriveManager, so a manager made again does not register the exit handler
// twice.
bool DriveExitHandlerSet = false;
}  // namespace

TDriveManager* GetDriveManager() {
  std::lock_guard<std::mutex> guard(DriveManagerLock());
  if (!TheDriveManager) {
    // The constructor runs with the lock held, so it must not call GetDriveManager: the mutex is
    // not recursive.
    TheDriveManager = core::Create<TMountDriveManager>();
    if (!DriveExitHandlerSet) {
      DriveExitHandlerSet = true;
      std::atexit(&FreeDriveManager);
    }
  }
  return TheDriveManager;
}

void FreeDriveManager() {
  TDriveManager* manager;
  {
    // Only the pointer is taken under the lock. Freeing waits for the watcher thread, and doing
    // that outside keeps the lock short and free for other callers.
    std::lock_guard<std::mutex> guard(DriveManagerLock());
    manager = TheDriveManager;
    TheDriveManager = nullptr;
  }
  core::Free(manager);
}

}  // namespace os
