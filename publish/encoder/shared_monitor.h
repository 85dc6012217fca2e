// Blocks of memory shared by name between processes, with a monitor lock.
//
//   TSharedMonitor    the block and its lock: one side creates the block under
//                     a fresh name, the other opens it by that name; both read
//                     and write it inside the lock and wait for each other.
//   TSharedMonitorEx  the same; the parent of the channel's monitor.
//
// A block named N comes with the named objects N + ".mutex" (the lock),
// N + ".mutex2" (the waiters' lock, made and opened with the others; waits
// need no turn-taking, since the event counts its sets) and N + ".event"
// (set by every entry), see platform/kernel/shared_objects.h.
//
// A peer that dies holding the lock: the lock stays a real lock, and from then
// on the monitor reports PeerDied in every process that uses it; the users of
// a block (channel, render pool) then count it as closed and stopped, since
// the dead peer may have left the block half-changed.
//
// Threads: one object is used by one thread at a time (PeerDied: any thread);
// any number of objects in any number of processes may use one block.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "platform/kernel/shared_objects.h"

namespace publish {

class TSharedMonitor : public core::TRefObject {
 public:
  // With an empty Name: creates a new block of Size bytes (zero-filled) under
  // a fresh GUID name ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") and its lock
  // objects; Owner becomes true. With a Name: opens that block and its lock
  // objects; fails when the block holds fewer than Size bytes. Logs
  // "Shared Monitor ID= " and the given name. False (nothing left open) when
  // already open, when Size is below 1, or when an object cannot be made or
  // opened (the reason is in LastError).
  bool Open(int32_t Size, const core::UString& Name);
  // Releases what this object holds of the lock, unmaps the block and closes
  // the lock objects, waking any waiter. Nothing when closed. Owner and Size
  // are left as they were.
  void Close();

  // Takes the lock (no time-out; re-entrant per object) and wakes a waiter.
  void Enter();
  // Drops one level taken by Enter; nothing without one.
  void Leave();
  // Entered exactly once: gives the lock up until another party enters the
  // monitor or TimeoutMs pass (-1: no limit), then takes it back. Returns
  // early when the peer died holding the lock. A waiter sleeps in the kernel:
  // it wakes for entries of others and, to notice a dead lock holder, twice a
  // second at most.
  void Wait(int32_t TimeoutMs);

  // The block's bytes; none of these takes the lock (enter first). Offsets
  // outside Size read 0 and ignore writes; integers are 4 bytes little-endian.
  uint8_t GetByte(int32_t Offset) const;
  int32_t GetInteger(int32_t Offset) const;
  void SetByte(int32_t Offset, uint8_t Value);
  void SetInteger(int32_t Offset, int32_t Value);
  // Copies up to Count bytes of Buffer[Start..LastIndex] to the block at
  // Offset; negative Start and Offset count as 0, the count is cut to what
  // the buffer and the block hold. Answers the bytes copied (0 for none).
  int32_t WriteBytes(const uint8_t* Buffer, int32_t LastIndex, int32_t Start, int32_t Offset, int32_t Count);

  // True once a party ended holding the lock (any object on the block). Any
  // thread.
  bool PeerDied() const;
  // Wakes every waiter on the block, in every process, to look again (as an
  // entry would) without taking the lock. Any thread, while open.
  void Wake();

  const core::UString& Name() const { return Name_; }
  bool Owner() const { return Owner_; }
  bool IsOpen() const { return !Name_.empty(); }
  uint8_t* View() const { return Block_.Data(); }
  int32_t Size() const { return Size_; }
  // The real size of the block object, which may exceed Size.
  size_t MappedSize() const { return Block_.Size(); }
  int32_t Nesting() const { return Nesting_; }
  const std::string& LastError() const { return LastError_; }

 protected:
  void Dispose() override;

 private:
  // Takes the lock; false when it could not be had.
  bool TakeLock(uint32_t TimeoutMs);
  bool Fail(const std::string& Error);

  core::UString Name_;
  bool Owner_ = false;
  platform::TSharedMemory Block_;
  platform::TSharedMutex LockMutex_;
  platform::TSharedMutex WaitersMutex_;  // held by nobody; part of the named set
  platform::TSharedEvent Event_;
  int32_t Nesting_ = 0;
  int32_t Size_ = 0;
  // Read by PeerDied, which any thread may call (a pool's IsStopped).
  std::atomic<bool> PeerDied_{false};
  // Set when Wait took the lock back; the Leave that ends the section then
  // announces what the section changed after its wait.
  bool WaitedInSection_ = false;
  std::string LastError_;
};

class TSharedMonitorEx : public TSharedMonitor {};

}  // namespace publish
