#include "core/slot_pool.h"

#include <algorithm>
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
  auto drop = [](TBlock* Block) { ::operator delete(Block, std::align_val_t(kBlockBytes)); };
  while (Open_) {
    TBlock* block = Open_;
    Unlink(block);
    drop(block);
  }
  if (Spare_) drop(Spare_);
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
    if (!block) {
      block = static_cast<TBlock*>(::operator new(kBlockBytes, std::align_val_t(kBlockBytes)));
      ++Blocks_;
    }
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
    ::operator delete(block, std::align_val_t(kBlockBytes));
    --Blocks_;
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
