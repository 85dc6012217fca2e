// TSlotPool: memory for many objects of one size, carved in order from
// blocks of 64 KiB, for classes whose instances are made together and then
// walked in the order they were made (a slide's property sets, frame after
// frame). Instances made one after the other lie next to each other, so such
// a walk streams through a few pages instead of jumping from one scattered
// heap chunk to the next (one cache and TLB miss per object).
//
// Contract
//   - Allocate hands out SlotSize bytes (uninitialised, aligned to 16); it
//     throws std::bad_alloc when no block can be had. Release takes back a
//     slot of this pool (anything else is a programming error).
//   - A freed slot is reused by the next Allocate; a block whose slots are all
//     free goes back, except one kept for the next allocation.
//   - Blocks are carved from regions of 2 MiB mapped from the system (and
//     offered huge pages where it gives them on request), lowest free block
//     first: within a region, blocks taken one after the other follow each
//     other upwards in memory, so a walk in the order of making runs forward
//     across block edges too (the next region lies wherever the system maps
//     it, often below), and a region on a huge page costs one TLB entry. A
//     region whose blocks all went back is given back to the system. A pool
//     in use holds at least one region of address space (and, backed by a
//     huge page, 2 MiB of memory).
//   - Under AddressSanitizer every slot is a heap allocation of its own (no
//     blocks, BlockCount 0, no order), so that a use after free and a leak
//     are reported as for any heap object, with their stacks.
// Threads: Allocate and Release take the pool's lock; any thread may call them.
// A pool used by static objects must itself never be destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace core {

class TSlotPool {
 public:
  static constexpr size_t kBlockBytes = size_t(64) * 1024;
  static constexpr size_t kRegionBytes = size_t(2) * 1024 * 1024;
  static constexpr size_t kSlotAlign = 16;
  // The distance between neighbouring slots of a pool made for SlotSize (a
  // size a block holds): the size rounded up to the slot alignment.
  static constexpr size_t SlotStride(size_t SlotSize) {
    return (SlotSize + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
  }

  // SlotSize above what a block holds (about 64 KiB) is a programming error.
  explicit TSlotPool(size_t SlotSize);
  ~TSlotPool();
  TSlotPool(const TSlotPool&) = delete;
  TSlotPool& operator=(const TSlotPool&) = delete;

  void* Allocate();
  void Release(void* Slot);

  size_t SlotSize() const { return SlotSize_; }
  size_t SlotsPerBlock() const { return PerBlock_; }
  // Slots handed out and not released; blocks held (with the spare).
  size_t LiveSlots() const;
  size_t BlockCount() const;

 private:
  struct TBlock;
  struct TRegion {
    char* Base;
    uint32_t Used;  // bit b: block b of the region is the pool's
    TRegion* Next;
  };
  static TBlock* BlockOf(void* Slot);
  TBlock* NewBlock();
  void DropBlock(TBlock* Block);
  void Unlink(TBlock* Block);
  void PushFront(TBlock* Block);

  const size_t SlotSize_;
  size_t FirstSlot_ = 0;  // offset of slot 0 in a block
  size_t PerBlock_ = 0;
  mutable std::mutex Lock_;
  TBlock* Open_ = nullptr;  // blocks with a slot to hand out
  TBlock* Spare_ = nullptr;
  TRegion* Regions_ = nullptr;  // in the order they were mapped
  size_t Live_ = 0;
  size_t Blocks_ = 0;
};

}  // namespace core
