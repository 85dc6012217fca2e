// Render pools: the hand-over point between a frame producer (renders the
// show frame by frame) and the frame consumer (the encoder, which pulls frames
// in order and may jump).
//
// A pool block is a 17-byte header, one to three frame slots and an 8-byte
// producer record, little-endian and unaligned:
//
//   offset 0   byte   stop flag: non-zero = stop; set by either side
//   offset 1   int32  seek request: the frame the consumer wants next, -1 = none
//   offset 5   int32  frame index held by slot 0, -1 = free
//   offset 9   int32  the same for slot 1
//   offset 13  int32  the same for slot 2 (all three present whatever the count)
//   offset 17         slot i at 17 + i x frame bytes
//   then, at 17 + slots x frame bytes (the producer record, layout 2):
//     +0  int32  frames the producer delivers (0 .. count-1), -1 = not said
//     +4  byte   producer state: 0 not begun, 1 producing, 2 ended
//     +5  byte   layout: 2, set by the block's maker (a block without it is
//                refused by an opener, so both processes agree on the record)
//     +6  2 bytes not used
//
// A slot is a 24-bit bitmap of the frame size, rows top to bottom with a
// stride of 3 x width rounded up to 4; its three bytes a pixel hold Cr, Cb, Y
// (limited-range YCbCr in a bitmap of the blue-green-red format).
//
//   TThreadRenderPool  the block in process memory, producer and consumer in
//                      two threads of one process.
//   TSharedRenderPool  the block in a named shared block (TSharedMonitor), the
//                      producer in another process. Beside the block's own
//                      objects it has N + ".producer", a robust lock that the
//                      producer's thread holds from BeginFrames to EndFrames:
//                      a producer killed anywhere (not only holding the
//                      pool's lock) leaves it abandoned, which the consumer
//                      sees.
//
// Exactly one producer (BeginFrames, PutFrame, SyncFrameIndex, EndFrames) and
// one consumer (Seek, GetFrame) per pool. Pixels are copied outside the lock:
// each side changes a slot's field only after it is done with the slot's
// pixels. PutFrame waits for a free slot until the pool stops. GetFrame waits
// only for a frame that can still come: it answers false at once for a frame
// at or past the producer's count and, once the producer has ended or died,
// for any frame the slots do not hold; a shared pool's consumer looks at the
// producer's lock at least every kProducerLookMs while it waits (asleep in
// between). The stop flag ends every wait (the side that sets it enters the
// monitor, which wakes the other). A shared pool whose peer died holding the
// lock counts as stopped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/monitors.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"
#include "publish/encoder/shared_monitor.h"

namespace publish {

constexpr int32_t kPoolStop = 0;
constexpr int32_t kPoolSeekRequest = 1;
constexpr int32_t kPoolSlotIndex = 5;  // + 4 x slot
constexpr int32_t kPoolHeaderSize = 17;
constexpr int32_t kPoolMaxSlots = 3;
// The producer record after the slots: offsets within it, and its size.
constexpr int32_t kPoolFrameCount = 0;
constexpr int32_t kPoolProducerState = 4;
constexpr int32_t kPoolLayout = 5;
constexpr int32_t kPoolTrailerSize = 8;
constexpr uint8_t kPoolLayoutVersion = 2;
enum : uint8_t { psNotBegun = 0, psProducing = 1, psEnded = 2 };
// How often a consumer waiting in a shared pool looks whether its producer
// process is still there, ms: a process killed outside the lock says nothing.
constexpr int32_t kProducerLookMs = 200;

class TRenderPool : public core::TRefObject {
 public:
  // The producer: true when its counter Index equalled the pool's next index;
  // either way Index becomes it (after a seek the producer renders from there).
  bool SyncFrameIndex(int32_t& Index);
  // The producer, before its first frame: it delivers frames 0 .. FrameCount-1
  // (a negative count: not said). A shared pool's producer also takes its
  // liveness lock here, held by the calling thread until EndFrames: call
  // both, and PutFrame between them, from that one thread. Once per pool.
  void BeginFrames(int32_t FrameCount);
  // The producer delivers nothing more (its loop ended); a consumer waiting
  // for a frame the slots do not hold is answered false. Nothing before
  // BeginFrames or a second time.
  void EndFrames();
  // The producer delivers the frame of the next index: Source from its top-left
  // corner into DestRect of a free slot (the rest of the slot keeps what it
  // held), waiting for a free slot. True when stored, and also when a seek came
  // in meanwhile (the frame is skipped, logged "Skip frame <index>"); false
  // once stopped or when the pool has no slots.
  bool PutFrame(raster::TBitmap* Source, const core::TRect& DestRect);
  // The consumer: asks for Index (0 or more) next ("seek idx <index>"), when
  // it is not the one asked for already.
  void Seek(int32_t Index);
  // The consumer: waits for frame Index (seeking to it when it is not the next
  // one) and copies it into Dest at (0, 0). False once stopped, when the pool
  // has no slots, at once for a negative Index or one at or past the
  // producer's frame count (no seek is made then), and, for a frame the slots
  // do not hold, once the producer has ended or died.
  // Frames already in the slots are still delivered after the producer's end.
  bool GetFrame(int32_t Index, raster::TSysBitmap* Dest);
  // The consumer: as GetFrame, but hands frame Index to Read in its slot (no
  // copy of the frame is made). The slot is the consumer's until Read
  // returns, then free for the producer; Read runs outside the lock and must
  // not call back into the pool. Read is not called when the answer is false.
  using TFrameReader = std::function<void(raster::TSysBitmap& Frame)>;
  bool ReadFrame(int32_t Index, const TFrameReader& Read);
  // Sets the stop flag; it is never cleared. Any thread.
  void Stop();
  // The stop flag, read without the lock; also true when the peer died. Any
  // thread.
  bool IsStopped() const;

  // The frame index slot Slot holds (-1: free), read inside the lock.
  int32_t SlotIndex(int32_t Slot);
  // The producer's frame count (-1: not said) and state (ps...), read inside
  // the lock; -1 and psNotBegun without a block.
  int32_t FrameCount();
  uint8_t ProducerState();

  int32_t SlotCount() const { return SlotCount_; }
  int32_t BlockSize() const { return BlockSize_; }
  int32_t Stride() const { return Stride_; }
  int32_t FrameBytes() const { return FrameBytes_; }
  uint8_t* Block() const { return Block_; }
  raster::TSysBitmap* Slot(int32_t I) const { return Slots_[I].Get(); }

  // The row stride in bytes of a pool frame Width pixels wide (0 for a
  // width below 1); a pool whose stride passes 32 bits gets no block.
  static int64_t StrideOf(int32_t Width);

 protected:
  TRenderPool() = default;
  // Sets the pool up over the block that AllocBlock gives (the descendant's
  // constructor calls it once its own members are ready). SlotCount is clamped
  // to 1..3; without a block the pool has 0 slots.
  void Setup(raster::TSize FrameSize, int32_t SlotCount, bool Owner);
  void Dispose() override;

  virtual void Enter() = 0;
  virtual void Leave() = 0;
  virtual void Wait() = 0;
  virtual uint8_t* AllocBlock(int32_t Size) = 0;
  // True when the other side can no longer be trusted (a dead peer).
  virtual bool PeerDied() const { return false; }
  // Entered, consumer side: true when a producer that began is gone without
  // saying it ended. A thread of this process cannot be killed alone.
  virtual bool ProducerDied() { return false; }
  // The producer's liveness lock around its frames (shared pools).
  virtual void HoldProducerLock() {}
  virtual void DropProducerLock() {}
  // Entered: the consumer may wait; bounded where the producer can die
  // unheard.
  virtual void WaitForProducer() { Wait(); }
  // Told why Setup made no block before asking AllocBlock.
  virtual void NoBlock(const std::string& Error);

 private:
  // Entered: the stop flag or a dead peer.
  bool Stopped() const;
  // Entered: frame Index can no longer come (past the count, or the
  // producer ended or died).
  bool NeverComes(int32_t Index);
  int32_t Trailer() const { return kPoolHeaderSize + SlotCount_ * FrameBytes_; }
  int32_t SlotField(int32_t Slot) const;
  void SetSlotField(int32_t Slot, int32_t Index);
  int32_t HeaderInt(int32_t Offset) const;
  void SetHeaderInt(int32_t Offset, int32_t Value);
  // The free-slot search of PutFrame: Slot is -1 when a pending seek was taken.
  bool FindFreeSlot(int32_t& Slot);

  uint8_t* Block_ = nullptr;
  int32_t BlockSize_ = 0;
  int32_t SlotCount_ = 0;
  int32_t Stride_ = 0;
  int32_t FrameBytes_ = 0;
  core::TRef<raster::TSysBitmap> Slots_[kPoolMaxSlots];
  int32_t NextIndex_ = 0;
  int32_t RequestedIndex_ = 0;
};

class TThreadRenderPool : public TRenderPool {
 public:
  TThreadRenderPool(raster::TSize FrameSize, int32_t SlotCount);

 protected:
  void Dispose() override;
  void Enter() override;
  void Leave() override;
  void Wait() override;
  uint8_t* AllocBlock(int32_t Size) override;

 private:
  core::TMonitor* Monitor_ = nullptr;  // owned
  uint8_t* Memory_ = nullptr;          // owned
};

class TSharedRenderPool : public TRenderPool {
 public:
  // Empty Name: creates the block under a fresh name (read it back from
  // Monitor()->Name() to hand to the other process) and owns the header.
  // Otherwise opens the block of that name. Succeeds also when the block
  // could not be had: Monitor() is then nil (LastError() says why).
  TSharedRenderPool(const core::UString& Name, raster::TSize FrameSize, int32_t SlotCount);

  TSharedMonitor* Monitor() const { return Monitor_; }
  const std::string& LastError() const { return LastError_; }

 protected:
  void Dispose() override;
  void Enter() override;
  void Leave() override;
  void Wait() override;
  uint8_t* AllocBlock(int32_t Size) override;
  bool PeerDied() const override;
  void NoBlock(const std::string& Error) override;
  bool ProducerDied() override;
  void HoldProducerLock() override;
  void DropProducerLock() override;
  void WaitForProducer() override;

 private:
  core::UString Name_;
  TSharedMonitor* Monitor_ = nullptr;  // owned
  // Nil without a block. Left mapped for good when the pool goes while
  // another thread holds it (see TSharedMutex::Close).
  std::unique_ptr<platform::TSharedMutex> ProducerLock_;
  // The levels of ProducerLock_ that ProducerThread_ holds.
  int32_t ProducerLockHeld_ = 0;
  std::thread::id ProducerThread_;
  // Set once the lock was found abandoned: a dead producer stays dead.
  bool ProducerDied_ = false;
  std::string LastError_;
};

}  // namespace publish
