#include "publish/encoder/render_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"

namespace publish {
namespace {

// Video black in the pool's byte order Cr, Cb, Y: written as the opaque
// colour red 16, green 128, blue 128 of the blue-green-red format.
constexpr raster::TColor32 kVideoBlack = 0xFF108080u;

}  // namespace

int64_t TRenderPool::StrideOf(int32_t Width) { return (3 * int64_t(std::max(Width, 0)) + 3) & ~int64_t(3); }

void TRenderPool::Setup(raster::TSize FrameSize, int32_t SlotCount, bool Owner) {
  SlotCount = std::clamp(SlotCount, 1, kPoolMaxSlots);
  const int32_t width = std::max(FrameSize.Width, 0);
  // Rows without bytes are not worth a table of row addresses.
  const int32_t height = width > 0 ? std::max(FrameSize.Height, 0) : 0;
  const int64_t stride = StrideOf(width);
  XYL_ASSERT(stride == ((int64_t(width) * 24 + 31) / 32) * 4, "");
  // A frame size whose rows or block would not fit a 32-bit size gets no
  // block (the stride first: below 2^31 the products below fit 64 bits).
  const int64_t frameBytes = stride > INT32_MAX ? 0 : int64_t(height) * stride;
  const int64_t blockSize = SlotCount * frameBytes + kPoolHeaderSize + kPoolTrailerSize;
  if (stride > INT32_MAX || blockSize > INT32_MAX) {
    NoBlock("The frames of the pool do not fit one block");
    return;
  }
  Stride_ = int32_t(stride);
  FrameBytes_ = int32_t(frameBytes);
  BlockSize_ = int32_t(blockSize);
  Block_ = AllocBlock(BlockSize_);
  if (!Block_) {
    BlockSize_ = 0;
    return;
  }
  SlotCount_ = SlotCount;
  uint8_t* trailer = Block_ + Trailer();
  if (Owner) {
    std::memset(Block_, 0, kPoolHeaderSize);
    std::memset(trailer, 0, kPoolTrailerSize);
    SetHeaderInt(Trailer() + kPoolFrameCount, -1);
    trailer[kPoolLayout] = kPoolLayoutVersion;
  } else if (trailer[kPoolLayout] != kPoolLayoutVersion) {
    // Made by a program of another layout, or for another frame size or
    // slot count: its producer record is not where this side would look.
    SlotCount_ = 0;
    Block_ = nullptr;
    BlockSize_ = 0;
    NoBlock("The render pool's block is of another layout or size");
    return;
  }
  for (int32_t i = 0; i < SlotCount_; ++i) {
    uint8_t* start = Block_ + kPoolHeaderSize + int64_t(i) * FrameBytes_;
    raster::TScanLines rows(static_cast<size_t>(height));
    for (int32_t r = 0; r < height; ++r) rows[size_t(r)] = start + int64_t(r) * Stride_;
    Slots_[i] =
        core::New<raster::TSysBitmap>(raster::TSize{width, height}, raster::pfR8G8B8.Get(), rows, Stride_);
    if (Owner) {
      Slots_[i]->FillRect(core::TRect{0, 0, width, height}, kVideoBlack);
      SetSlotField(i, -1);
    } else {
      std::memset(start, 0, size_t(FrameBytes_));
    }
  }
  if (Owner) SetHeaderInt(kPoolSeekRequest, -1);
}

void TRenderPool::NoBlock(const std::string&) {}

void TRenderPool::Dispose() {
  for (core::TRef<raster::TSysBitmap>& slot : Slots_) slot.Reset();
  TRefObject::Dispose();
}

int32_t TRenderPool::HeaderInt(int32_t Offset) const {
  int32_t value;
  std::memcpy(&value, Block_ + Offset, 4);
  return value;
}

void TRenderPool::SetHeaderInt(int32_t Offset, int32_t Value) { std::memcpy(Block_ + Offset, &Value, 4); }

int32_t TRenderPool::SlotField(int32_t Slot) const { return HeaderInt(kPoolSlotIndex + 4 * Slot); }

void TRenderPool::SetSlotField(int32_t Slot, int32_t Index) {
  SetHeaderInt(kPoolSlotIndex + 4 * Slot, Index);
}

int32_t TRenderPool::SlotIndex(int32_t Slot) {
  if (Slot < 0 || Slot >= SlotCount_) return -1;
  Enter();
  const int32_t index = SlotField(Slot);
  Leave();
  return index;
}

int32_t TRenderPool::FrameCount() {
  if (!Block_) return -1;
  Enter();
  const int32_t count = HeaderInt(Trailer() + kPoolFrameCount);
  Leave();
  return count;
}

uint8_t TRenderPool::ProducerState() {
  if (!Block_) return psNotBegun;
  Enter();
  const uint8_t state = Block_[Trailer() + kPoolProducerState];
  Leave();
  return state;
}

bool TRenderPool::NeverComes(int32_t Index) {
  const int32_t count = HeaderInt(Trailer() + kPoolFrameCount);
  if (count >= 0 && Index >= count) return true;
  const uint8_t state = Block_[Trailer() + kPoolProducerState];
  return state == psEnded || (state == psProducing && ProducerDied());
}

bool TRenderPool::Stopped() const { return Block_[kPoolStop] != 0 || PeerDied(); }

bool TRenderPool::IsStopped() const {
  if (!Block_) return false;
  return __atomic_load_n(Block_ + kPoolStop, __ATOMIC_RELAXED) != 0 || PeerDied();
}

void TRenderPool::Stop() {
  if (!Block_) return;
  Enter();
  // Also read without the lock (IsStopped): one byte, stored indivisibly.
  __atomic_store_n(Block_ + kPoolStop, uint8_t(1), __ATOMIC_RELAXED);
  Leave();
}

bool TRenderPool::SyncFrameIndex(int32_t& Index) {
  const bool same = Index == NextIndex_;
  Index = NextIndex_;
  return same;
}

void TRenderPool::BeginFrames(int32_t FrameCount) {
  if (SlotCount_ == 0) return;
  // The lock first: a consumer that sees "producing" may look at it.
  HoldProducerLock();
  Enter();
  SetHeaderInt(Trailer() + kPoolFrameCount, std::max(FrameCount, -1));
  Block_[Trailer() + kPoolProducerState] = psProducing;
  Leave();
}

void TRenderPool::EndFrames() {
  if (SlotCount_ == 0) return;
  Enter();
  const bool began = Block_[Trailer() + kPoolProducerState] == psProducing;
  // Entering woke a waiting consumer; it sees the end when it looks again.
  if (began) Block_[Trailer() + kPoolProducerState] = psEnded;
  Leave();
  if (began) DropProducerLock();
}

bool TRenderPool::FindFreeSlot(int32_t& Slot) {
  const int32_t seek = HeaderInt(kPoolSeekRequest);
  if (seek >= 0) {
    NextIndex_ = seek;
    core::GetLog()->AddInt(u"Seek found ", seek);
    SetHeaderInt(kPoolSeekRequest, -1);
    for (int32_t i = 0; i < SlotCount_; ++i) SetSlotField(i, -1);
    Slot = -1;
    return true;
  }
  for (int32_t i = 0; i < SlotCount_; ++i) {
    if (SlotField(i) == -1) {
      Slot = i;
      return true;
    }
  }
  return false;
}

bool TRenderPool::PutFrame(raster::TBitmap* Source, const core::TRect& DestRect) {
  if (SlotCount_ == 0) return false;
  const int32_t wanted = NextIndex_;
  Enter();
  int32_t slot = -1;
  while (!Stopped()) {
    if (!FindFreeSlot(slot)) {
      Wait();
      continue;
    }
    // A seek to the very frame carried freed every slot: store it in one.
    if (slot >= 0 || NextIndex_ != wanted) break;
  }
  if (Stopped()) {
    Leave();
    return false;
  }
  Leave();
  if (NextIndex_ != wanted) {
    core::GetLog()->AddInt(u"Skip frame ", wanted);
    return true;
  }
  if (Source) Slots_[slot]->CopyRect(DestRect, Source, core::TPoint{0, 0}, 0);
  Enter();
  SetSlotField(slot, wanted);
  Leave();
  ++NextIndex_;
  return true;
}

void TRenderPool::Seek(int32_t Index) {
  // A negative request would read as "none" and cancel a pending seek.
  if (Index < 0 || Index == RequestedIndex_ || !Block_) return;
  Enter();
  SetHeaderInt(kPoolSeekRequest, Index);
  core::GetLog()->AddInt(u"seek idx ", Index);
  Leave();
  RequestedIndex_ = Index;
}

bool TRenderPool::GetFrame(int32_t Index, raster::TSysBitmap* Dest) {
  return ReadFrame(Index, [Dest](raster::TSysBitmap& Frame) {
    if (Dest) Dest->CopyFrom(&Frame);
  });
}

bool TRenderPool::ReadFrame(int32_t Index, const TFrameReader& Read) {
  // No producer delivers a negative index, and -1 is what a free slot holds.
  if (SlotCount_ == 0 || Index < 0) return false;
  Enter();
  // A frame past the end is not sought: the seek would free the slots and
  // send the producer past its last frame.
  const int32_t count = HeaderInt(Trailer() + kPoolFrameCount);
  Leave();
  if (count >= 0 && Index >= count) return false;
  if (Index != RequestedIndex_) Seek(Index);
  Enter();
  int32_t slot = -1;
  bool never = false;
  for (;;) {
    if (Stopped()) break;
    for (int32_t i = 0; i < SlotCount_ && slot < 0; ++i)
      if (SlotField(i) == Index) slot = i;
    if (slot >= 0) break;
    // Looked at after the slots: a producer puts its last frame before it
    // says it ended.
    if ((never = NeverComes(Index))) break;
    WaitForProducer();
  }
  if (never || Stopped()) {
    Leave();
    return false;
  }
  Leave();
  if (Read) Read(*Slots_[slot]);
  Enter();
  SetSlotField(slot, -1);
  Leave();
  ++RequestedIndex_;
  return true;
}

// --- TThreadRenderPool --------------------------------------------------------

TThreadRenderPool::TThreadRenderPool(raster::TSize FrameSize, int32_t SlotCount) {
  Setup(FrameSize, SlotCount, true);
  Monitor_ = core::Create<core::TMonitor>();
}

void TThreadRenderPool::Dispose() {
  TRenderPool::Dispose();
  core::FreeAndNilObj(Monitor_);
  std::free(Memory_);
  Memory_ = nullptr;
}

void TThreadRenderPool::Enter() { Monitor_->Lock(); }
void TThreadRenderPool::Leave() { Monitor_->Unlock(); }
void TThreadRenderPool::Wait() { Monitor_->YieldLock(); }

uint8_t* TThreadRenderPool::AllocBlock(int32_t Size) {
  Memory_ = static_cast<uint8_t*>(std::malloc(size_t(Size)));
  return Memory_;
}

// --- TSharedRenderPool --------------------------------------------------------

TSharedRenderPool::TSharedRenderPool(const core::UString& Name, raster::TSize FrameSize, int32_t SlotCount)
    : Name_(Name) {
  Setup(FrameSize, SlotCount, Name.empty());
}

void TSharedRenderPool::Dispose() {
  // A producer that goes without EndFrames has ended all the same.
  if (ProducerLockHeld_ > 0 && std::this_thread::get_id() == ProducerThread_) EndFrames();
  // Held by another thread: unmapped, it would break that thread's list of
  // robust locks; its end then tells the consumer the producer is gone.
  if (ProducerLockHeld_ > 0) (void)ProducerLock_.release();
  ProducerLock_.reset();
  TRenderPool::Dispose();
  core::FreeAndNilObj(Monitor_);
}

void TSharedRenderPool::Enter() { Monitor_->Enter(); }
void TSharedRenderPool::Leave() { Monitor_->Leave(); }
void TSharedRenderPool::Wait() { Monitor_->Wait(-1); }
void TSharedRenderPool::NoBlock(const std::string& Error) {
  LastError_ = Error;
  // A block refused after it was opened: callers look for a missing monitor.
  if (Monitor_) {
    ProducerLock_.reset();
    core::FreeAndNilObj(Monitor_);
  }
}

bool TSharedRenderPool::PeerDied() const { return Monitor_ && Monitor_->PeerDied(); }

void TSharedRenderPool::WaitForProducer() {
  // Bounded: a producer killed outside the pool's lock wakes nobody; the
  // consumer then learns of it at its next look at the producer's lock.
  if (Monitor_) Monitor_->Wait(kProducerLookMs);
}

bool TSharedRenderPool::ProducerDied() {
  if (ProducerDied_) return true;
  // The producer's own object knows it lives; the lock is recursive, so a
  // look from its thread would only take one more level.
  if (ProducerLockHeld_ > 0 || !ProducerLock_) return false;
  switch (ProducerLock_->Lock(0)) {
    case platform::TWaitResult::TimedOut:
      return false;  // held: the producer is there
    case platform::TWaitResult::Signaled:
      // Free or, the lock being recursive, held by this very thread through
      // another pool object: a producer whose thread ended or died holding
      // it would have left it abandoned, so nobody has died.
      ProducerLock_->Unlock();
      return false;
    case platform::TWaitResult::Abandoned:
      ProducerLock_->Unlock();
      ProducerDied_ = true;
      return true;
    default:
      ProducerDied_ = true;
      return true;
  }
}

void TSharedRenderPool::HoldProducerLock() {
  if (!ProducerLock_ || ProducerLockHeld_ > 0) return;
  const platform::TWaitResult r = ProducerLock_->Lock(platform::kInfinite);
  if (r != platform::TWaitResult::Signaled && r != platform::TWaitResult::Abandoned) return;
  ++ProducerLockHeld_;
  ProducerThread_ = std::this_thread::get_id();
}

void TSharedRenderPool::DropProducerLock() {
  // Only its own thread can let go of a robust lock.
  if (ProducerLockHeld_ == 0 || std::this_thread::get_id() != ProducerThread_) return;
  --ProducerLockHeld_;
  ProducerLock_->Unlock();
}

uint8_t* TSharedRenderPool::AllocBlock(int32_t Size) {
  TSharedMonitor* monitor = core::Create<TSharedMonitor>();
  if (!monitor->Open(Size, Name_)) {
    LastError_ = monitor->LastError();
    monitor->Free();
    return nullptr;
  }
  const std::string lockName = core::UTF16ToUTF8(monitor->Name()) + ".producer";
  ProducerLock_ = std::make_unique<platform::TSharedMutex>();
  if (!(monitor->Owner() ? ProducerLock_->Create(lockName) : ProducerLock_->Open(lockName))) {
    LastError_ = ProducerLock_->Error();
    ProducerLock_.reset();
    monitor->Free();
    return nullptr;
  }
  Monitor_ = monitor;
  return monitor->View();
}

}  // namespace publish
