// The machine's drives as typed drive objects, and a manager that reports
// when drives come or go.
//
// Drives are the user-visible mounts of the mount table: the root file
// system, disks, removable media, optical discs, network shares and RAM
// disks mounted for the user; the system's own file systems are left out.
// A drive's Root is its mount point with a trailing "/".
//
// The manager watches the mount table on a thread of its own and fires code
// 0 of its Events on the GUI thread, once per burst of changes, 1000 ms after
// the last of them. It needs the application that exists when it is made;
// without one it lists drives but reports nothing.
//
// Threads: drive lists and the API on any thread; the manager, its events
// and GetDriveManager on the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/application.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "core/types.h"
#include "os/events.h"

namespace os {

using core::UString;

// Drive kinds, numbered as the drive types of the stored settings.
enum TDriveKind : int32_t { dkRemovable = 2, dkFixed = 3, dkRemote = 4, dkCDRom = 5, dkRamDisk = 6 };

struct TVolumeInfo {
  uint32_t Reserved = 0;      // set to 0 by the volume query
  bool ReservedFlag = false;  // set to false by the volume query
  UString VolumeName;         // the label; empty when the volume has none
  int64_t ReservedSize = -1;  // set to -1 by the volume query
  UString FileSystemName;     // "ext4", "vfat", "nfs4"
  uint32_t SerialNumber = 0;  // the file system's id (low 32 bits)
};

class TDrive : public core::TRefObject {
 public:
  UString Root;   // the mount point with a trailing "/"
  UString Label;  // empty when not read
  int32_t Kind = 0;
};

class TFloppyDrive : public TDrive {
 public:
  TFloppyDrive() { Kind = dkRemovable; }
};
class TRemovableDrive : public TDrive {
 public:
  TRemovableDrive() { Kind = dkRemovable; }
  TVolumeInfo VolumeInfo;
  virtual void Refresh() {}  // nothing to refresh on this system
};
class THardDrive : public TDrive {
 public:
  THardDrive() { Kind = dkFixed; }
  TVolumeInfo VolumeInfo;
};
class TNetworkDrive : public TDrive {
 public:
  TNetworkDrive() { Kind = dkRemote; }
  virtual void Reconnect() {}  // shares stay mounted by the system
};
class TCDDrive : public TDrive {
 public:
  TCDDrive() { Kind = dkCDRom; }
  virtual bool LoadMedia();
  virtual bool Eject();
};
class TMemoryDrive : public TDrive {
 public:
  TMemoryDrive() { Kind = dkRamDisk; }
};

class TDrives : public core::TRefObject {
 public:
  virtual int32_t GetCount() = 0;
  virtual TDrive* GetDrive(int32_t Index) = 0;  // borrowed from the list
};

// A snapshot of the mount table's drives, in its order.
class TMountDrives : public TDrives {
 public:
  int32_t GetCount() override { return int32_t(Drives.size()); }
  // An index out of range fails an assertion.
  TDrive* GetDrive(int32_t Index) override;
  // Adds the drive mounted at Root, when it is one (see the header comment).
  void AddDrive(const UString& Root);
  std::vector<TDrive*> Drives;  // owned

 protected:
  void Dispose() override;
};

// The low-level drive calls.
class TDriveAPI : public core::TRefObject {
 public:
  // The mount table read ("/proc/self/mounts" when empty); tests give their own.
  UString MountTable;
  // Calls Handler with the root of every drive, in the table's order.
  virtual void EnumLogicalDrives(const std::function<void(const UString& Root)>& Handler);
  // The kind of drive at Root, or 0 when it is none.
  virtual int32_t GetDriveType(const UString& Root);
  // False when Root is no mounted volume or it cannot be read; Info's strings stay then.
  virtual bool GetVolumeInfo(const UString& Root, TVolumeInfo& Info);
  // The medium of the drive at Root out (unmounted first) or in; false when
  // the system's helpers are missing or refuse.
  virtual bool EjectMedia(const UString& Root);
  virtual bool LoadMedia(const UString& Root);
  // The device mounted at Root; empty when none.
  virtual UString DeviceOf(const UString& Root);
};
TDriveAPI* DriveAPI();

// True when Root is a floppy disk drive.
bool IsFloppy(const UString& Root);

class TMountWatchThread;

class TDriveManager : public core::TRefObject {
 public:
  // Made on first use (16 buckets); listeners subscribe to code 0.
  TEvents* GetEvents();
  // Fires code 0 with the manager as parameter, when there are events.
  virtual void Changed();
  // A new list that the caller frees.
  virtual TDrives* GetDrives() = 0;

 protected:
  void Dispose() override;

 private:
  TEvents* Events_ = nullptr;
};

class TMountDriveManager : public TDriveManager {
 public:
  TMountDriveManager();
  TDrives* GetDrives() override;
  // Quiet time after the last change before Changed fires (ms).
  uint32_t SettleMs = 1000;

 protected:
  void Dispose() override;

 private:
  void HandlePost(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);
  core::TRef<core::TApplication> App_;
  uint32_t HandlerId_ = 0;
  TMountWatchThread* Watch_ = nullptr;
};

// The process's drive manager, made on first use. GUI thread.
TDriveManager* GetDriveManager();
// Frees it now; the next GetDriveManager makes a new one.
void FreeDriveManager();

}  // namespace os
