/*
 * Checks drive listing, volume queries and change reports against mount tables. The table-driven
 * tests write a mount table into a temporary folder, point the process-wide DriveAPI() at it, and
 * compare the drives a manager builds, or the answers of direct calls, with what the table's lines
 * should give. The remaining tests run with no table of their own: one reads the system's mounts,
 * and one makes real mounts in a child process to time the report. Managers tell listeners through
 * their event list under code 0, and listeners are removed before the locals they capture go away.
 */
#include "os/drives.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "os/file_api.h"

namespace os {
namespace {

using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// Points the drive calls at a mount table of the test's own for one scope.
class TFakeMounts {
 public:
  // The table's path is set in state shared by the whole process, so two of these must not
  // overlap. Declare it after its temporary folder: it is then destroyed first, and the path never
  // outlives the file.
  TFakeMounts(const TTempFolder& Dir, const std::string& Table) {
    WriteAll(Dir / "mounts", Table);
    DriveAPI()->MountTable = FromNativePath(Dir / "mounts");
  }
  // Clears the path instead of putting an earlier one back.
  ~TFakeMounts() { DriveAPI()->MountTable.clear(); }
};

// Eleven lines give six drives. The proc and /run lines, the vfat slot and the ext4 disk whose
// folders are absent, and the second "/" line yield none, while the absent DVD folder still yields
// a drive.
TEST(Drives, KindsLabelsAndOrderFromTheMountTable) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("mkdir '" + (dir / "cd") + "' '" + (dir / "nfs") + "'"));
  TFakeMounts mounts(dir,
                     "/dev/sda1 / ext4 rw 0 0\n"
                     "proc /proc proc rw 0 0\n"
                     "tmpfs /run tmpfs rw 0 0\n"
                     "server:/export " +
                         (dir / "nfs") +
                         " nfs4 rw 0 0\n"
                         "/dev/sr0 " +
                         (dir / "cd") +
                         " iso9660 ro 0 0\n"
                         "/dev/sr1 /nonexistent/dvd udf ro 0 0\n"
                         "/dev/sdb1 /media/u/EMPTY\\040SLOT vfat rw 0 0\n"
                         "tmpfs /mnt/ram tmpfs rw 0 0\n"
                         "/dev/fd0 /mnt/floppy vfat rw 0 0\n"
                         "/dev/sdc1 /nonexistent/disk ext4 rw 0 0\n"
                         "/dev/sda1 / ext4 rw 0 0\n");
  core::TRef<TMountDriveManager> manager = core::New<TMountDriveManager>();
  core::TRef<TDrives> drives = core::TRef<TDrives>::Adopt(manager->GetDrives());
  std::vector<std::pair<UString, int32_t>> seen;
  for (int32_t i = 0; i < drives->GetCount(); ++i)
    seen.emplace_back(drives->GetDrive(i)->Root, drives->GetDrive(i)->Kind);
  // Drives come in the order of the table's lines, and each root ends in "/" although the table
  // writes none.
  const std::vector<std::pair<UString, int32_t>> expected = {
      {u"/", dkFixed},           {dir("nfs/"), dkRemote},
      {dir("cd/"), dkCDRom},     {u"/nonexistent/dvd/", dkCDRom},
      {u"/mnt/ram/", dkRamDisk}, {u"/mnt/floppy/", dkRemovable}};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(drives->GetCount(), 6);
  // The class of each drive is checked apart from its Kind; the index is the position in the
  // expected list above.
  auto* hard = dynamic_cast<THardDrive*>(drives->GetDrive(0));
  ASSERT_NE(hard, nullptr);
  EXPECT_EQ(hard->VolumeInfo.FileSystemName, u"ext4");
  EXPECT_EQ(hard->VolumeInfo.ReservedSize, -1);
  EXPECT_NE(dynamic_cast<TNetworkDrive*>(drives->GetDrive(1)), nullptr);
  EXPECT_NE(dynamic_cast<TCDDrive*>(drives->GetDrive(3)), nullptr);
  EXPECT_TRUE(drives->GetDrive(3)->Label.empty());  // no disc: listed without a label
  EXPECT_NE(dynamic_cast<TMemoryDrive*>(drives->GetDrive(4)), nullptr);
  EXPECT_NE(dynamic_cast<TFloppyDrive*>(drives->GetDrive(5)), nullptr);
  EXPECT_TRUE(IsFloppy(u"/mnt/floppy/"));
  EXPECT_FALSE(IsFloppy(u"/"));
  // Six drives have indexes 0 to 5, so 6 is the first one out of range.
  EXPECT_THROW(drives->GetDrive(6), core::EAssertionFailed);
}

// A "\" in a mount point (the table writes "\134") is part of its name:
// the drive is listed, and its kind, volume and device are found.
TEST(Drives, MountPointsHoldingABackslashAreListed) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("mkdir '" + (dir / "disk\\one") + "'"));
  // The doubled backslash in the source puts the four characters \134 into the table; octal 134 is
  // 64 + 24 + 4 = 92, the code of a backslash.
  TFakeMounts mounts(dir,
                     "/dev/sda1 / ext4 rw 0 0\n"
                     "/dev/sdc1 " +
                         (dir / "disk\\134one") +
                         " ext4 rw 0 0\n"
                         "tmpfs /mnt/ram\\134disk tmpfs rw 0 0\n");
  core::TRef<TMountDriveManager> manager = core::New<TMountDriveManager>();
  core::TRef<TDrives> drives = core::TRef<TDrives>::Adopt(manager->GetDrives());
  std::vector<std::pair<UString, int32_t>> seen;
  for (int32_t i = 0; i < drives->GetCount(); ++i)
    seen.emplace_back(drives->GetDrive(i)->Root, drives->GetDrive(i)->Kind);
  const std::vector<std::pair<UString, int32_t>> expected = {
      {u"/", dkFixed}, {dir("disk\\one/"), dkFixed}, {u"/mnt/ram\\disk/", dkRamDisk}};
  EXPECT_EQ(seen, expected);
  TVolumeInfo info;
  EXPECT_TRUE(DriveAPI()->GetVolumeInfo(dir("disk\\one/"), info));
  EXPECT_EQ(info.FileSystemName, u"ext4");
  // The device is asked for without the trailing "/" that the volume call above uses.
  EXPECT_EQ(DriveAPI()->DeviceOf(dir("disk\\one")), u"/dev/sdc1");
  // The "/" spelling is another path, not this mount point.
  EXPECT_EQ(DriveAPI()->GetDriveType(u"/mnt/ram/disk/"), 0);
}

TEST(Drives, VolumeInfoAndMediaOfMissingVolumes) {
  TTempFolder dir;
  TFakeMounts mounts(dir, "/dev/sr1 /nonexistent/dvd udf ro 0 0\n");
  TVolumeInfo info;
  // A marker that shows whether a failed call overwrites the caller's name.
  info.VolumeName = u"kept";
  EXPECT_FALSE(DriveAPI()->GetVolumeInfo(u"/nonexistent/dvd/", info));
  EXPECT_EQ(info.VolumeName, u"kept");
  EXPECT_EQ(info.ReservedSize, -1);
  EXPECT_FALSE(DriveAPI()->GetVolumeInfo(u"/not/mounted/", info));
  EXPECT_EQ(DriveAPI()->GetDriveType(u"/not/mounted/"), 0);
  // Nothing to eject or load here: the system's answer or the helpers' absence.
  EXPECT_FALSE(DriveAPI()->EjectMedia(u"/not/mounted/"));
  EXPECT_FALSE(DriveAPI()->LoadMedia(u"/not/mounted/"));
}

TEST(Drives, TheRealTableListsTheRootAndChangesReachListeners) {
  core::testing_support::TTestApplication app;
  TDriveManager* manager = GetDriveManager();
  EXPECT_EQ(manager, GetDriveManager());
  core::TRef<TDrives> drives = core::TRef<TDrives>::Adopt(manager->GetDrives());
  bool root = false;
  // Only the root is looked for, since the other mounts depend on the machine.
  for (int32_t i = 0; i < drives->GetCount(); ++i) root = root || drives->GetDrive(i)->Root == u"/";
  EXPECT_TRUE(root);
  int heard = 0;
  auto listener = [&](core::TRefObject*, uint32_t Id, core::TRefObject* Data) {
    EXPECT_EQ(Id, 0u);
    EXPECT_EQ(Data, manager);
    ++heard;
  };
  core::TEventHandler handler(listener);
  manager->Changed();  // no events yet: nobody to tell
  manager->GetEvents()->AddCodes({0}, handler);
  manager->Changed();
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(manager->GetEvents()->Remove(0, handler));
  // The manager pointer is not to be used after this, so the listener is removed first.
  FreeDriveManager();
}

// Handles the application's messages for Ms.
void HandleFor(core::testing_support::TTestApplication& App, uint64_t Ms) {
  const uint64_t start = core::GetCurrentTicks();
  // Each wait gets only the time left, as a message may end it early: with 300 ms asked and 120
  // spent, the next wait is 180. The loop condition keeps that difference above zero.
  for (uint64_t spent = 0; spent < Ms; spent = core::GetCurrentTicks() - start)
    App->WaitAndProcessMessage(int32_t(Ms - spent));
}

// In a mount namespace of its own (nothing outside sees its mounts): a burst
// of mounts and unmounts 100 ms apart gives one Changed, the settle time
// (1000 ms) after the last of them. Exit code 0 when it held.
[[noreturn]] void BurstOfMountChanges() {
  // A new namespace can still share mount events with the old one; making everything below "/"
  // private stops these mounts from spreading out. Without the privilege for this, the child exits
  // with 10.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "no mount namespace: %s\n", std::strerror(errno));
    std::_Exit(10);
  }
  // A writable array, because mkdtemp fills in the X's in place and returns a pointer into it.
  char pattern[] = "/tmp/xyl_mounts_XXXXXX";
  const char* point = ::mkdtemp(pattern);
  if (!point) std::_Exit(11);
  int code = 0;
  {
    // This inner block destroys the manager and the application before the exit below, which runs
    // no destructors.
    core::testing_support::TTestApplication app;
    core::TRef<TMountDriveManager> manager = core::New<TMountDriveManager>();
    std::vector<uint64_t> heard;
    auto listener = [&](core::TRefObject*, uint32_t, core::TRefObject*) {
      heard.push_back(core::GetCurrentTicks());
    };
    core::TEventHandler handler(listener);
    manager->GetEvents()->AddCodes({0}, handler);
    HandleFor(app, 300);  // nothing changed yet
    const uint64_t first = core::GetCurrentTicks();
    // Even steps mount and odd ones unmount, so the sixth leaves the folder unmounted.
    for (int i = 0; i < 6; ++i) {
      const bool ok =
          i % 2 == 0 ? ::mount("xyltest", point, "tmpfs", 0, "size=64k") == 0 : ::umount(point) == 0;
      if (!ok) code = 12;
      HandleFor(app, 100);
    }
    // The last step was followed by a 100 ms wait, which is taken off to get the time of the
    // change itself.
    const uint64_t last = core::GetCurrentTicks() - 100;
    // Long enough for the settle time to pass and for a surplus second report to show up.
    HandleFor(app, 3000);
    // The count goes into the exit code: 20 for no report, 22 for two, 29 for nine or more. An
    // earlier failure keeps its own code.
    if (code == 0 && heard.size() != 1) code = 20 + int(std::min<size_t>(heard.size(), 9));
    // Not before the settle time after the last change (a little slack for the
    // tick clock), and not one report per change.
    if (code == 0 && heard[0] < last + 950) code = 30;
    if (code != 0)
      std::fprintf(stderr, "reports %zu, first %lld ms after the burst began\n", heard.size(),
                   heard.empty() ? -1LL : (long long)(heard[0] - first));
    manager->GetEvents()->Remove(0, handler);
  }
  ::umount(point);
  ::rmdir(point);
  std::_Exit(code);
}

TEST(Drives, ABurstOfMountChangesGivesOneChangedASettleTimeAfterIt) {
  // This style runs the test binary anew for the child instead of continuing from a fork of a
  // process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(BurstOfMountChanges(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace os
