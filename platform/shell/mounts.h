// The machine's drives as the mount table lists them: what is mounted where,
// what kind of medium it is, its label and its free space, and ejecting
// removable media. Any thread; every call reads the system afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/shell/fd_wait.h"

namespace platform {

struct TMountEntry {
  std::string Device;      // "/dev/sdb1", "server:/export", "tmpfs"
  std::string MountPoint;  // "/media/user/STICK"
  std::string FsType;      // "vfat", "nfs4", "iso9660"
};

enum class TMountKind { None, Removable, Fixed, Remote, Optical, Memory, Floppy };

// The entries of a mount table ("/proc/self/mounts" when Table is empty), in
// its order, with the table's octal escapes decoded. Empty when unreadable.
std::vector<TMountEntry> ReadMounts(const std::string& Table = {});

// What a user would call the entry: None for the system's own file systems
// (proc, sysfs, cgroups, run-time tmpfs and the like).
TMountKind ClassifyMount(const TMountEntry& Entry);

// True when the block device (a partition's disk counts) says its medium is removable.
bool IsRemovableDevice(const std::string& Device);

// The label of Device from /dev/disk/by-label; empty when it has none.
std::string VolumeLabel(const std::string& Device);

// True when MountPoint answers statvfs (the volume is there and readable).
bool VolumeAvailable(const std::string& MountPoint);

// Unmounts Device and powers it off through udisks ("udisksctl"); optical
// media are ejected with "eject" where udisks is missing. False when neither
// helper is there or the helper failed.
bool EjectDevice(const std::string& Device);
// Closes an optical drive's tray ("eject -t"); false without the helper.
bool LoadDevice(const std::string& Device);

// Wakes when the mount table changes.
class TMountWatch {
 public:
  TMountWatch();
  ~TMountWatch();
  TMountWatch(const TMountWatch&) = delete;
  TMountWatch& operator=(const TMountWatch&) = delete;
  bool Valid() const { return Fd_ >= 0 && Stop_.Valid(); }
  // One waiting thread: Ready on a change (kInfinite: no limit).
  TFdWake Wait(uint32_t TimeoutMs);
  void Stop() { Stop_.Raise(); }

 private:
  int Fd_ = -1;
  TStopSignal Stop_;
};

}  // namespace platform
