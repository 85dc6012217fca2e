/*
 * Reads the mount table into entries, sorts them into the kinds of drive a user knows, and asks
 * sysfs, the by-label links and statvfs for details of a device or volume. Ejecting and loading
 * are left to the helper programs udisksctl and eject, judged by their exit codes. TMountWatch
 * reports only that the table changed; a caller then uses ReadMounts for the new entries. Apart
 * from the watch's descriptor and stop signal, nothing is kept between calls.
 */
#include "platform/shell/mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/kernel/process.h"

namespace platform {

namespace {

// "\040" and the like, as the kernel writes spaces, tabs and backslashes.
std::string DecodeMountField(const std::string& Field) {
  std::string out;
  for (size_t i = 0; i < Field.size(); ++i) {
    // A first digit of at most 3 keeps the value within a byte. In "My\040Disk" the digits give
    // 0*64 + 4*8 + 0 = 32, a space.
    if (Field[i] == '\\' && i + 3 < Field.size() && Field[i + 1] >= '0' && Field[i + 1] <= '3' &&
        Field[i + 2] >= '0' && Field[i + 2] <= '7' && Field[i + 3] >= '0' && Field[i + 3] <= '7') {
      out += char((Field[i + 1] - '0') * 64 + (Field[i + 2] - '0') * 8 + (Field[i + 3] - '0'));
      i += 3;
    } else {
      out += Field[i];
    }
  }
  return out;
}

bool StartsWith(const std::string& S, const char* Prefix) { return S.rfind(Prefix, 0) == 0; }

// A file that cannot be opened gives an empty line, which IsRemovableDevice takes as the sign to
// look elsewhere.
std::string ReadFirstLine(const std::string& Path) {
  std::ifstream in(Path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<TMountEntry> ReadMounts(const std::string& Table) {
  std::vector<TMountEntry> entries;
  std::ifstream in(Table.empty() ? std::string("/proc/self/mounts") : Table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TMountEntry entry;
    // Fields are split before they are decoded, so an escaped space cannot cut a mount point in
    // two. Lines with fewer than three fields are skipped.
    if (!(fields >> entry.Device >> entry.MountPoint >> entry.FsType)) continue;
    entry.Device = DecodeMountField(entry.Device);
    entry.MountPoint = DecodeMountField(entry.MountPoint);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The order of the tests decides: file system types come before device names, so an iso9660 image
// on "/dev/loop0" is Optical wherever it is mounted, while a squashfs one under "/snap/" is None.
TMountKind ClassifyMount(const TMountEntry& Entry) {
  static const std::set<std::string> kRemote = {
      "nfs",  "nfs4",      "cifs",  "smb3",       "smbfs",       "9p",         "afs",
      "ceph", "glusterfs", "davfs", "fuse.sshfs", "fuse.rclone", "fuse.davfs2"};
  static const std::set<std::string> kOptical = {"iso9660", "udf"};
  static const std::set<std::string> kMemory = {"tmpfs", "ramfs"};
  const std::string& mp = Entry.MountPoint;
  const bool userPlace =
      StartsWith(mp, "/media/") || StartsWith(mp, "/run/media/") || StartsWith(mp, "/mnt/");
  if (kRemote.count(Entry.FsType)) return TMountKind::Remote;
  if (kOptical.count(Entry.FsType) || StartsWith(Entry.Device, "/dev/sr")) return TMountKind::Optical;
  // Run-time tmpfs mounts (/run, /dev/shm, /tmp) are the system's, not drives.
  if (kMemory.count(Entry.FsType)) return userPlace ? TMountKind::Memory : TMountKind::None;
  if (StartsWith(Entry.Device, "/dev/fd")) return TMountKind::Floppy;
  if (StartsWith(Entry.Device, "/dev/")) {
    if (StartsWith(Entry.Device, "/dev/loop") && !userPlace) return TMountKind::None;  // snaps, images
    // A place under /media or /run/media is enough for Removable, whatever the device says. /mnt
    // is not: a fixed "/dev/sda2" on "/mnt/data" stays Fixed.
    return IsRemovableDevice(Entry.Device) || StartsWith(mp, "/media/") || StartsWith(mp, "/run/media/")
               ? TMountKind::Removable
               : TMountKind::Fixed;
  }
  // The root of a container (overlay and the like) is the machine's disk as far as the user sees.
  if (mp == "/") return TMountKind::Fixed;
  return TMountKind::None;
}

bool IsRemovableDevice(const std::string& Device) {
  const std::string real = RealPath(Device);
  if (!StartsWith(real, "/dev/")) return false;
  const std::string name = real.substr(5);
  if (name.find('/') != std::string::npos || name.empty()) return false;
  // A partition's "removable" lives with its disk, one folder up.
  const std::string block = RealPath("/sys/class/block/" + name);
  if (block.empty()) return false;
  std::string flag = ReadFirstLine(block + "/removable");
  // For "/dev/sdb1" the resolved sysfs folder ends in "sdb/sdb1" and has no such file, so the one
  // in "sdb" is read. The links must be resolved first, or ".." would lead to /sys/class/block.
  if (flag.empty()) flag = ReadFirstLine(block + "/../removable");
  return flag == "1";
}

std::string VolumeLabel(const std::string& Device) {
  const std::string real = RealPath(Device);
  if (real.empty()) return {};
  DIR* dir = ::opendir("/dev/disk/by-label");
  if (!dir) return {};
  std::string label;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Both sides are resolved, so Device may itself be a link to the node.
    if (RealPath("/dev/disk/by-label/" + name) == real) {
      label = name;
      break;
    }
  }
  ::closedir(dir);
  // udev writes unsafe bytes as "\xHH".
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    // "MY\x20STICK" becomes "MY STICK": the two digits after the "x" are read as hexadecimal, 0x20
    // being 32.
    if (label[i] == '\\' && i + 3 < label.size() && label[i + 1] == 'x') {
      out += char(std::strtol(label.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += label[i];
    }
  }
  return out;
}

bool VolumeAvailable(const std::string& MountPoint) {
  struct statvfs st;
  return !MountPoint.empty() && ::statvfs(MountPoint.c_str(), &st) == 0;
}

bool EjectDevice(const std::string& Device) {
  // Turns down sources that are no device path, such as "tmpfs" or "server:/export", and anything
  // a helper would read as an option.
  if (Device.empty() || Device[0] != '/') return false;
  if (!FindProgram("udisksctl").empty()) {
    const TSpawnResult unmount =
        SpawnProcess({"udisksctl", "unmount", "--no-user-interaction", "-b", Device}, {}, true);
    // A volume that cannot be unmounted, for instance because it is busy, is not powered off.
    // Where udisksctl exists its failure is final; eject is not tried after it.
    if (!unmount.Started || unmount.ExitCode != 0) return false;
    const TSpawnResult off =
        SpawnProcess({"udisksctl", "power-off", "--no-user-interaction", "-b", Device}, {}, true);
    return off.Started && off.ExitCode == 0;
  }
  if (!FindProgram("eject").empty()) {
    const TSpawnResult eject = SpawnProcess({"eject", Device}, {}, true);
    return eject.Started && eject.ExitCode == 0;
  }
  return false;
}

bool LoadDevice(const std::string& Device) {
  if (Device.empty() || Device[0] != '/' || FindProgram("eject").empty()) return false;
  const TSpawnResult load = SpawnProcess({"eject", "-t", Device}, {}, true);
  return load.Started && load.ExitCode == 0;
}

// One descriptor stays open for the life of the watch, because the kernel notes per open file
// which state of the table was last seen.
TMountWatch::TMountWatch() : Fd_(::open("/proc/self/mounts", O_RDONLY | O_CLOEXEC)) {}

TMountWatch::~TMountWatch() {
  if (Fd_ >= 0) ::close(Fd_);
}

// Readability is not asked for, since the table can be read at any time and would wake the caller
// at once. Rewinding and reading move the descriptor's one offset, hence a single waiting thread.
TFdWake TMountWatch::Wait(uint32_t TimeoutMs) {
  if (!Valid()) return TFdWake::Failed;
  // The kernel flags a change of the table as an error/priority event until
  // the file is read again from its start.
  const TFdWake wake = Stop_.Wait(Fd_, POLLPRI | POLLERR, TimeoutMs);
  if (wake == TFdWake::Ready) {
    char buffer[4096];
    ::lseek(Fd_, 0, SEEK_SET);
    // The text is thrown away; reading to the end serves only to take note of the change.
    while (::read(Fd_, buffer, sizeof buffer) > 0) {
    }
  }
  return wake;
}

}  // namespace platform
