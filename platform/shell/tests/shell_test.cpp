/*
 * Tests the mount table reader, the classification of mounts, the stop signal and the folder watch
 * against real files, descriptors and threads. Mount tests feed in a made-up table or entries, so
 * their results do not depend on the machine's own mounts, except for the checks on ejecting and
 * availability. The waiting tests first show that a wait times out when nothing happens, then end
 * an unlimited wait from a second thread, which is joined before its objects go away.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/kernel/wait.h"
#include "platform/shell/fd_wait.h"
#include "platform/shell/folder_watch.h"
#include "platform/shell/mounts.h"

namespace platform {
namespace {

// mkdtemp replaces the X characters in place, so pattern holds the real name afterwards. The
// result is empty when the folder could not be made.
std::string TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "xyl_shell_XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TEST(Mounts, TableFieldsAreDecoded) {
  const std::string dir = TempFolder();
  // The table writes special characters as a backslash and three octal digits: 040 is a space, 011
  // a tab, 134 a backslash. The middle line has too few fields and is dropped, so three lines give
  // two entries.
  std::ofstream(dir + "/mounts") << "/dev/sdb1 /media/u/MY\\040STICK vfat rw 0 0\n"
                                    "bad line\n"
                                    "//srv/share\\011x /mnt/back\\134slash cifs rw 0 0\n";
  const auto entries = ReadMounts(dir + "/mounts");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].MountPoint, "/media/u/MY STICK");
  EXPECT_EQ(entries[0].FsType, "vfat");
  EXPECT_EQ(entries[1].Device, "//srv/share\tx");
  EXPECT_EQ(entries[1].MountPoint, "/mnt/back\\slash");
  EXPECT_TRUE(ReadMounts(dir + "/missing").empty());
  std::filesystem::remove_all(dir);
}

TEST(Mounts, Classification) {
  struct TCase {
    TMountEntry Entry;
    TMountKind Kind;
  };
  // Several rows differ in one field to show what decides: vfat is removable under /media but a
  // floppy on /dev/fd0, and tmpfs counts as memory at /mnt/ram but as nothing under /dev.
  const TCase cases[] = {
      {{"/dev/sda2", "/", "ext4"}, TMountKind::Fixed},
      {{"overlay", "/", "overlay"}, TMountKind::Fixed},
      {{"/dev/sda3", "/home", "ext4"}, TMountKind::Fixed},
      {{"proc", "/proc", "proc"}, TMountKind::None},
      {{"sysfs", "/sys", "sysfs"}, TMountKind::None},
      {{"tmpfs", "/dev/shm", "tmpfs"}, TMountKind::None},
      {{"tmpfs", "/mnt/ram", "tmpfs"}, TMountKind::Memory},
      {{"srv:/x", "/net/x", "nfs4"}, TMountKind::Remote},
      {{"u@h:", "/home/u/h", "fuse.sshfs"}, TMountKind::Remote},
      {{"/dev/sr0", "/media/u/DISC", "iso9660"}, TMountKind::Optical},
      {{"/dev/sdb1", "/media/u/STICK", "vfat"}, TMountKind::Removable},
      {{"/dev/sdc1", "/run/media/u/CARD", "exfat"}, TMountKind::Removable},
      {{"/dev/fd0", "/mnt/floppy", "vfat"}, TMountKind::Floppy},
      {{"/dev/loop3", "/snap/core/1", "squashfs"}, TMountKind::None},
      {{"cgroup2", "/sys/fs/cgroup", "cgroup2"}, TMountKind::None},
  };
  for (const TCase& c : cases) EXPECT_EQ(ClassifyMount(c.Entry), c.Kind) << c.Entry.MountPoint;
}

TEST(Mounts, NothingToEjectWithoutADevice) {
  EXPECT_FALSE(EjectDevice(""));
  EXPECT_FALSE(EjectDevice("relative"));
  EXPECT_FALSE(LoadDevice(""));
  EXPECT_TRUE(VolumeAvailable("/"));
  EXPECT_FALSE(VolumeAvailable("/no/such/mount"));
}

TEST(StopSignal, CutsWaitsShortFromAnotherThread) {
  TStopSignal stop;
  ASSERT_TRUE(stop.Valid());
  EXPECT_EQ(stop.Wait(-1, 0, 20), TFdWake::TimedOut);
  // The raise may come before or after the wait below begins; the signal stays raised, so both
  // orders end the wait.
  std::thread raiser([&] { stop.Raise(); });
  // Without limit: only the signal ends this wait.
  EXPECT_EQ(stop.Wait(-1, 0, kInfinite), TFdWake::Stopped);
  raiser.join();
  EXPECT_TRUE(stop.Raised());
}

TEST(FolderChangeHandle, ReportsChangesAndStops) {
  const std::string dir = TempFolder();
  TFolderChangeHandle handle;
  // A failed Open must leave the handle fit for the next one.
  EXPECT_FALSE(handle.Open(dir + "/missing", 0));
  ASSERT_TRUE(handle.Open(dir, 0));
  EXPECT_EQ(handle.WaitForChange(0), TFolderWake::TimedOut);
  std::ofstream(dir + "/a") << "x";
  // The ten seconds are only an upper bound for a slow machine; the wait returns as soon as the
  // change is seen.
  EXPECT_EQ(handle.WaitForChange(10000), TFolderWake::Changed);
  // Everything queued was consumed with the report.
  EXPECT_EQ(handle.WaitForChange(0), TFolderWake::TimedOut);
  std::thread stopper([&] { handle.Stop(); });
  EXPECT_EQ(handle.WaitForChange(kInfinite), TFolderWake::Stopped);
  stopper.join();
  // The stop was already reported once and still holds, otherwise this unlimited pause would never
  // return.
  EXPECT_TRUE(handle.Pause(kInfinite));
  std::filesystem::remove_all(dir);
}

TEST(FolderChangeHandle, LinksAreNotFollowedIntoOtherTrees) {
  const std::string dir = TempFolder(), other = TempFolder();
  ASSERT_EQ(::symlink(other.c_str(), (dir + "/link").c_str()), 0);
  TFolderChangeHandle handle;
  ASSERT_TRUE(handle.Open(dir, fwSubtree));
  std::ofstream(other + "/outside") << "x";
  // A watch that followed the link would report the new file within this time. When all is well
  // the test spends the full 300 ms.
  EXPECT_EQ(handle.WaitForChange(300), TFolderWake::TimedOut);
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace platform
