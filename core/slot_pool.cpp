#include "core/slot_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <new>

#include "core/exceptions.h"

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer every slot is a heap allocation of its own: a block
// holding many objects would hide them from the sanitizer (a freed object
// reads as poisoned memory with no stack of its release; a leaked one is
// reached through its block and never reported).
#define XYL_SLOT_POOL_PLAIN_HEAP 1
#else
#define XYL_SLOT_POOL_PLAIN_HEAP 0
#endif

namespace core {

namespace {

constexpr size_t kHeaderAlign = 64;  // slot 0 starts on a cache line

size_t RoundUp(size_t Value, size_t Step) { return (Value + Step - 1) / Step * Step; }

static_assert(TSlotPool::kRegionBytes / TSlotPool::kBlockBytes == 32, "a region's blocks are the bits of 32");
[[maybe_unused]] constexpr uint32_t kAllBlocks = ~uint32_t(0);

// A region of kRegionBytes aligned to its size, straight from the system (a
// heap allocation that large is mapped anyway): mapped larger, the ends
// outside the alignment given back. Nil when the system has no room.
[[maybe_unused]] char* MapRegion() {
  const size_t size = TSlotPool::kRegionBytes;
  void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t base = RoundUp(start, size);
  if (base > start) ::munmap(mapped, base - start);
  if (const uintptr_t tail = start + size - base) ::munmap(reinterpret_cast<void*>(base + size), tail);
  // One huge page for the region where the system gives them on request: a
  // walk through many sets then costs one TLB entry per region rather than
  // one per 4 KiB. Only a hint; without it the region has ordinary pages.
  ::madvise(reinterpret_cast<void*>(base), size, MADV_HUGEPAGE);
  return reinterpret_cast<char*>(base);
}

}  // namespace

// The head of every block; its slots follow at FirstSlot_.
struct TSlotPool::TBlock {
  TBlock* Prev;
  TBlock* Next;
  void* Free;     // released slots, each holding the next one's address
  size_t Live;    // slots handed out
  size_t Carved;  // slots handed out at least once, from the front
  bool InOpen;
  char* Slots() { return reinterpret_cast<char*>(this); }
};

TSlotPool::TSlotPool(size_t SlotSize)
    // Capped before rounding up, which would wrap around for a size near the
    // top of size_t (and leave slots of 0 bytes).
    : SlotSize_(SlotStride(std::clamp(SlotSize, sizeof(void*), kBlockBytes))) {
  FirstSlot_ = RoundUp(sizeof(TBlock), kHeaderAlign);
  XYL_ASSERT(SlotSize <= kBlockBytes && FirstSlot_ + SlotSize_ <= kBlockBytes, "Slot too large for its pool");
  PerBlock_ = (kBlockBytes - FirstSlot_) / SlotSize_;
}

TSlotPool::~TSlotPool() {
  while (Open_) {
    TBlock* block = Open_;
    Unlink(block);
    DropBlock(block);
  }
  if (Spare_) DropBlock(Spare_);
}

// The lowest free block of the oldest region with one, so that blocks follow
// each other upwards in memory as they are taken; a new region when all are
// full. Throws std::bad_alloc when the system has no room.
TSlotPool::TBlock* TSlotPool::NewBlock() {
  TRegion* region = Regions_;
  while (region && region->Used == kAllBlocks) region = region->Next;
  if (!region) {
    char* base = MapRegion();
    if (!base) throw std::bad_alloc();
    region = new (std::nothrow) TRegion{base, 0, nullptr};
    if (!region) {
      ::munmap(base, kRegionBytes);
      throw std::bad_alloc();
    }
    TRegion** tail = &Regions_;
    while (*tail) tail = &(*tail)->Next;
    *tail = region;
  }
  const int32_t b = std::countr_one(region->Used);
  region->Used |= uint32_t(1) << b;
  ++Blocks_;
  return reinterpret_cast<TBlock*>(region->Base + size_t(b) * kBlockBytes);
}

// A block back to its region; a region without blocks goes back to the system.
void TSlotPool::DropBlock(TBlock* Block) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(Block);
  TRegion** link = &Regions_;
  while (*link && reinterpret_cast<uintptr_t>((*link)->Base) != (at & ~uintptr_t(kRegionBytes - 1)))
    link = &(*link)->Next;
  TRegion* region = *link;
  XYL_ASSERT(region, "Block not of its pool");
  region->Used &= ~(uint32_t(1) << ((at - reinterpret_cast<uintptr_t>(region->Base)) / kBlockBytes));
  --Blocks_;
  if (region->Used) return;
  *link = region->Next;
  ::munmap(region->Base, kRegionBytes);
  delete region;
}

TSlotPool::TBlock* TSlotPool::BlockOf(void* Slot) {
  return reinterpret_cast<TBlock*>(reinterpret_cast<uintptr_t>(Slot) & ~uintptr_t(kBlockBytes - 1));
}

void TSlotPool::Unlink(TBlock* Block) {
  if (Block->Prev) Block->Prev->Next = Block->Next;
  if (Block->Next) Block->Next->Prev = Block->Prev;
  if (Open_ == Block) Open_ = Block->Next;
  Block->Prev = Block->Next = nullptr;
  Block->InOpen = false;
}

void TSlotPool::PushFront(TBlock* Block) {
  Block->Prev = nullptr;
  Block->Next = Open_;
  if (Open_) Open_->Prev = Block;
  Open_ = Block;
  Block->InOpen = true;
}

void* TSlotPool::Allocate() {
#if XYL_SLOT_POOL_PLAIN_HEAP
  void* plain = ::operator new(SlotSize_, std::align_val_t(kSlotAlign));
  std::lock_guard<std::mutex> guard(Lock_);
  ++Live_;
  return plain;
#else
  std::lock_guard<std::mutex> guard(Lock_);
  if (!Open_) {
    TBlock* block = Spare_;
    Spare_ = nullptr;
    if (!block) block = NewBlock();
    *block = TBlock{nullptr, nullptr, nullptr, 0, 0, false};
    PushFront(block);
  }
  TBlock* block = Open_;
  void* slot;
  if (block->Free) {
    slot = block->Free;
    block->Free = *static_cast<void**>(slot);
  } else {
    slot = block->Slots() + FirstSlot_ + block->Carved * SlotSize_;
    ++block->Carved;
  }
  ++block->Live;
  ++Live_;
  if (!block->Free && block->Carved == PerBlock_) Unlink(block);
  return slot;
#endif
}

void TSlotPool::Release(void* Slot) {
  if (!Slot) return;
#if XYL_SLOT_POOL_PLAIN_HEAP
  {
    std::lock_guard<std::mutex> guard(Lock_);
    XYL_ASSERT(Live_ > 0, "Slot released twice or not of its pool");
    --Live_;
  }
  ::operator delete(Slot, std::align_val_t(kSlotAlign));
#else
  TBlock* block = BlockOf(Slot);
  std::lock_guard<std::mutex> guard(Lock_);
  XYL_ASSERT(block->Live > 0 && Live_ > 0, "Slot released twice or not of its pool");
  --block->Live;
  --Live_;
  *static_cast<void**>(Slot) = block->Free;
  block->Free = Slot;
  if (!block->InOpen) PushFront(block);
  if (block->Live != 0) return;
  // An empty block: kept as the spare (carved afresh from the front, so the
  // next objects lie in order again), or given back.
  Unlink(block);
  if (!Spare_) {
    Spare_ = block;
  } else {
    DropBlock(block);
  }
#endif
}

size_t TSlotPool::LiveSlots() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Live_;
}

size_t TSlotPool::BlockCount() const {
  std::lock_guard<std::mutex> guard(Lock_);
  return Blocks_;
}

}  // namespace core
