// Named objects shared between processes: a block of memory, a robust lock and
// an event, each a shared-memory object of its own name.
//
// Every object is a file in the shared-memory folder (SharedMemoryFolder:
// $XYL_SHM_FOLDER when set, else /dev/shm), opened as shm_open opens one:
// mode 0600, close-on-exec, links not followed. The creator makes it with
// O_EXCL, reserves its bytes (so that a folder without room fails here with a
// clear error instead of a SIGBUS at the first touch), sets it up and, for the
// lock and the event, marks it ready; an opener waits for that mark, bounded
// (kReadyTimeoutMs). The creator removes the name when it closes; the memory
// lives on until the last process has unmapped it.
//
// Names: 1 to 240 bytes, no '/', not "." or "..". Failures answer false and
// leave an error text in Error(). Objects are used by one thread at a time
// each, except where a method says any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/wait.h"

namespace platform {

// How long Open waits for its creator to finish setting an object up.
constexpr uint32_t kReadyTimeoutMs = 2000;

// The folder that holds the shared objects, without a trailing '/'.
std::string SharedMemoryFolder();
// True when Name can name a shared object.
bool IsValidSharedName(std::string_view Name);

// The file and mapping of one shared object.
class TSharedMemory {
 public:
  TSharedMemory() = default;
  ~TSharedMemory() { Close(); }
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  // A new object of Size bytes (1 or more), zero-filled, reserved in the
  // folder. False when the name exists, is invalid, or the folder lacks room.
  bool Create(const std::string& Name, size_t Size);
  // Maps the existing object Name whole; false when there is none or it is
  // smaller than MinSize after the bounded wait for its creator.
  bool Open(const std::string& Name, size_t MinSize);
  // Unmaps; the creator also removes the name. Nothing when not open.
  void Close();
  // Close that leaves the pages mapped for good (see TSharedMutex::Close).
  void CloseLeavingMapped();
  // Close for an object found unusable after Create or Open: Error() then
  // names the object followed by What ("was not made ready ..."). Answers
  // false.
  bool Refuse(const std::string& What);

  bool IsOpen() const { return Data_ != nullptr; }
  bool Creator() const { return Creator_; }
  uint8_t* Data() const { return Data_; }
  // The mapped size: the object's real size.
  size_t Size() const { return Size_; }
  const std::string& Error() const { return Error_; }

 private:
  bool Fail(const std::string& What, int Code);
  void Release(bool Unmap);

  uint8_t* Data_ = nullptr;
  size_t Size_ = 0;
  bool Creator_ = false;
  std::string Path_;
  std::string Error_;
};

// A lock shared by name: a robust, process-shared, recursive mutex owned by a
// thread. When its owner ends holding it (a process killed), the next locker
// gets Abandoned and owns it; the lock stays a real lock, and from then on
// every Lock answers Abandoned, in every process, so that all parties learn
// that a peer died in the middle of a change.
class TSharedMutex {
 public:
  TSharedMutex() = default;
  ~TSharedMutex() { Close(); }

  bool Create(const std::string& Name);
  bool Open(const std::string& Name);
  // Unmaps the lock, unless the calling thread still holds it (through
  // another object on the same name): then its few bytes stay mapped, since
  // the C library's list of the robust locks a thread holds runs through the
  // locks themselves, at the address they were taken at, and the thread's
  // next robust lock would fault in an unmapped one.
  void Close();
  bool IsOpen() const { return Memory_.IsOpen(); }
  const std::string& Error() const { return Memory_.Error(); }

  // Waits up to TimeoutMs (kInfinite: no limit) on CLOCK_MONOTONIC.
  // Signaled or Abandoned: the caller owns one more level (release it).
  TWaitResult Lock(uint32_t TimeoutMs);
  // Drops one level; false when the calling thread does not own it.
  bool Unlock();
  // True once an owner has ended holding the lock. Any thread.
  bool OwnerDied() const;

 private:
  struct TShared;
  TShared* Shared() const;
  TSharedMemory Memory_;
};

// An event shared by name: a 32-bit word counting the times it was set. A
// waiter notes the count (Generation) and sleeps in the kernel until Set
// changes it, so an idle waiter costs nothing; a set between the note and the
// wait is not lost.
class TSharedEvent {
 public:
  bool Create(const std::string& Name);
  bool Open(const std::string& Name);
  void Close() { Memory_.Close(); }
  bool IsOpen() const { return Memory_.IsOpen(); }
  const std::string& Error() const { return Memory_.Error(); }

  // Wakes every waiter. Any thread.
  void Set();
  // The count to pass to Wait. Any thread.
  uint32_t Generation() const;
  // True when the event was set after Generation answered Seen, within
  // TimeoutMs (kInfinite: no limit) on CLOCK_MONOTONIC. Any thread.
  bool Wait(uint32_t Seen, uint32_t TimeoutMs) const;
  // The times Wait came back from the kernel in this process: what a test
  // counts to see that an idle waiter sleeps. Any thread.
  static uint64_t KernelWakeUps();

 private:
  struct TShared;
  TShared* Shared() const;
  TSharedMemory Memory_;
};

}  // namespace platform
