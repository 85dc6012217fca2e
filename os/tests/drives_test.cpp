#include "os/drives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "os/file_api.h"

namespace os {
namespace {

using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// Points the drive calls at a mount table of the test's own for one scope.
class TFakeMounts {
 public:
  TFakeMounts(const TTempFolder& Dir, const std::string& Table) {
    WriteAll(Dir / "mounts", Table);
    DriveAPI()->MountTable = FromNativePath(Dir / "mounts");
  }
  ~TFakeMounts() { DriveAPI()->MountTable.clear(); }
};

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
  const std::vector<std::pair<UString, int32_t>> expected = {
      {u"/", dkFixed},           {dir("nfs/"), dkRemote},
      {dir("cd/"), dkCDRom},     {u"/nonexistent/dvd/", dkCDRom},
      {u"/mnt/ram/", dkRamDisk}, {u"/mnt/floppy/", dkRemovable}};
  EXPECT_EQ(seen, expected);
  ASSERT_EQ(drives->GetCount(), 6);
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
  EXPECT_THROW(drives->GetDrive(6), core::EAssertionFailed);
}

TEST(Drives, VolumeInfoAndMediaOfMissingVolumes) {
  TTempFolder dir;
  TFakeMounts mounts(dir, "/dev/sr1 /nonexistent/dvd udf ro 0 0\n");
  TVolumeInfo info;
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
  FreeDriveManager();
}

}  // namespace
}  // namespace os
