#include "publish/encoder/shared_monitor.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/byte_string.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"

namespace publish {
namespace {

// How often a waiter looks whether the lock's holder has died: a holder that
// dies never announces, so a waiter that only slept would sleep for ever.
constexpr uint32_t kDeadHolderCheckMs = 500;

}  // namespace

bool TSharedMonitor::Fail(const std::string& Error) {
  LastError_ = Error;
  Close();
  Block_.Close();
  LockMutex_.Close();
  WaitersMutex_.Close();
  Event_.Close();
  return false;
}

bool TSharedMonitor::Open(int32_t Size, const core::UString& Name) {
  core::GetLog()->Add(u"Shared Monitor ID= " + Name);
  if (IsOpen()) return false;
  if (Size < 1) {
    LastError_ = "Invalid shared block size";
    return false;
  }
  const bool create = Name.empty();
  const std::string name =
      create ? std::string(core::GUIDToByteString(core::CreateGUID()).View()) : core::UTF16ToUTF8(Name);
  if (create) {
    // The block first: once its lock objects exist an opener may map it.
    if (!Block_.Create(name, size_t(Size))) return Fail(Block_.Error());
    if (!LockMutex_.Create(name + ".mutex")) return Fail(LockMutex_.Error());
    if (!WaitersMutex_.Create(name + ".mutex2")) return Fail(WaitersMutex_.Error());
    if (!Event_.Create(name + ".event")) return Fail(Event_.Error());
  } else {
    // The lock objects first: they are made after the block, so once they
    // are ready the block has its full size.
    if (!LockMutex_.Open(name + ".mutex")) return Fail(LockMutex_.Error());
    if (!WaitersMutex_.Open(name + ".mutex2")) return Fail(WaitersMutex_.Error());
    if (!Event_.Open(name + ".event")) return Fail(Event_.Error());
    if (!Block_.Open(name, size_t(Size))) return Fail(Block_.Error());
  }
  Name_ = core::UTF8ToUTF16(name);
  Owner_ = create;
  Size_ = Size;
  Nesting_ = 0;
  PeerDied_ = false;
  WaitedInSection_ = false;
  LastError_.clear();
  return true;
}

void TSharedMonitor::Close() {
  if (!IsOpen()) return;
  Name_.clear();
  // A lock still held would stay held for the others as long as this thread
  // lives, although nothing here could release it later.
  while (Nesting_ > 0) {
    --Nesting_;
    LockMutex_.Unlock();
  }
  Block_.Close();
  LockMutex_.Close();
  WaitersMutex_.Close();
  Event_.Set();
  Event_.Close();
}

void TSharedMonitor::Dispose() {
  Close();
  TRefObject::Dispose();
}

bool TSharedMonitor::TakeLock(uint32_t TimeoutMs) {
  switch (LockMutex_.Lock(TimeoutMs)) {
    case platform::TWaitResult::Signaled:
      return true;
    case platform::TWaitResult::Abandoned:
      PeerDied_ = true;
      return true;
    case platform::TWaitResult::TimedOut:
      return false;
    default:
      // A lock that can no longer be had leaves the block as unusable as a
      // dead peer does; callers that loop on the block then end.
      PeerDied_ = true;
      return false;
  }
}

void TSharedMonitor::Enter() {
  if (!IsOpen() || !TakeLock(platform::kInfinite)) return;
  ++Nesting_;
  Event_.Set();
}

void TSharedMonitor::Leave() {
  if (Nesting_ < 1) return;
  --Nesting_;
  const bool announce = WaitedInSection_;
  WaitedInSection_ = false;
  LockMutex_.Unlock();
  if (announce) Event_.Set();
}

void TSharedMonitor::Wait(int32_t TimeoutMs) {
  if (!IsOpen() || Nesting_ < 1) return;
  // Every entry after this note wakes the wait below; none is lost between
  // the note and the sleep.
  const uint32_t seen = Event_.Generation();
  const int32_t saved = Nesting_;
  Nesting_ = 0;
  LockMutex_.Unlock();
  const platform::TDeadline deadline(TimeoutMs < 0 ? platform::kInfinite : uint32_t(TimeoutMs));
  bool locked = false;
  for (;;) {
    uint32_t slice = kDeadHolderCheckMs;
    if (!deadline.Infinite()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline.NoLaterThan(platform::TDeadline::TClock::time_point::max()) -
          platform::TDeadline::TClock::now());
      // Rounded up: a slice of 0 would not sleep at all.
      slice = uint32_t(std::clamp<int64_t>(left.count() + 1, 1, kDeadHolderCheckMs));
    }
    if (Event_.Wait(seen, slice) || deadline.Passed()) break;
    // Quiet for a while: is the lock held by someone who has died? Taking it
    // tells; a live holder only makes the try time out.
    const platform::TWaitResult probe = LockMutex_.Lock(0);
    if (probe == platform::TWaitResult::Abandoned) {
      PeerDied_ = true;
      locked = true;
      break;
    }
    if (probe == platform::TWaitResult::Signaled) LockMutex_.Unlock();
  }
  if (locked || TakeLock(platform::kInfinite)) {
    Nesting_ = saved;
    // Not announced here: two parties that each wait for what only the other
    // could change would wake each other without end. What this section
    // changes from now on is announced when it ends (Leave).
    WaitedInSection_ = true;
  }
}

void TSharedMonitor::Wake() {
  if (IsOpen()) Event_.Set();
}

bool TSharedMonitor::PeerDied() const { return PeerDied_ || (IsOpen() && LockMutex_.OwnerDied()); }

uint8_t TSharedMonitor::GetByte(int32_t Offset) const {
  if (!View() || Offset < 0 || Offset >= Size_) return 0;
  return View()[Offset];
}

int32_t TSharedMonitor::GetInteger(int32_t Offset) const {
  if (!View() || Offset < 0 || Offset >= Size_ - 3) return 0;
  const uint8_t* p = View() + Offset;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void TSharedMonitor::SetByte(int32_t Offset, uint8_t Value) {
  if (!View() || Offset < 0 || Offset >= Size_) return;
  View()[Offset] = Value;
}

void TSharedMonitor::SetInteger(int32_t Offset, int32_t Value) {
  if (!View() || Offset < 0 || Offset >= Size_ - 3) return;
  uint8_t* p = View() + Offset;
  const uint32_t v = uint32_t(Value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

int32_t TSharedMonitor::WriteBytes(const uint8_t* Buffer, int32_t LastIndex, int32_t Start, int32_t Offset,
                                   int32_t Count) {
  if (!View() || !Buffer) return 0;
  Start = std::max(Start, 0);
  Offset = std::max(Offset, 0);
  const int64_t fits = std::min({int64_t(Count), int64_t(LastIndex) + 1 - Start, int64_t(Size_) - Offset});
  if (fits <= 0) return 0;
  std::memcpy(View() + Offset, Buffer + Start, size_t(fits));
  return int32_t(fits);
}

}  // namespace publish
