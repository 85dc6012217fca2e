#include "core/slot_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/ref_object.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// Slots are plain heap allocations there: the layout below is what other
// builds have (the ThreadSanitizer tree runs these cases too).
#define XYL_SKIP_WITHOUT_BLOCKS() GTEST_SKIP() << "no blocks under AddressSanitizer"
#else
#define XYL_SKIP_WITHOUT_BLOCKS() static_cast<void>(0)
#endif

namespace core {
namespace {

uintptr_t Address(const void* P) { return reinterpret_cast<uintptr_t>(P); }
uintptr_t BlockOf(const void* P) { return Address(P) & ~uintptr_t(TSlotPool::kBlockBytes - 1); }

TEST(SlotPool, SlotsOfABlockFollowEachOtherInOrder) {
  XYL_SKIP_WITHOUT_BLOCKS();
  TSlotPool pool(936);
  EXPECT_EQ(pool.SlotSize(), 944u);  // rounded up to 16
  ASSERT_GT(pool.SlotsPerBlock(), 60u);
  std::vector<void*> slots;
  for (size_t i = 0; i < pool.SlotsPerBlock() + 1; ++i) slots.push_back(pool.Allocate());
  for (size_t i = 1; i < pool.SlotsPerBlock(); ++i) {
    EXPECT_EQ(Address(slots[i]) - Address(slots[i - 1]), pool.SlotSize()) << i;
    EXPECT_EQ(BlockOf(slots[i]), BlockOf(slots[0])) << i;
  }
  for (void* slot : slots) EXPECT_EQ(Address(slot) % 16, 0u);
  // The block is full: the next slot opens a second one.
  EXPECT_NE(BlockOf(slots.back()), BlockOf(slots[0]));
  EXPECT_EQ(pool.BlockCount(), 2u);
  EXPECT_EQ(pool.LiveSlots(), slots.size());
  for (void* slot : slots) pool.Release(slot);
  EXPECT_EQ(pool.LiveSlots(), 0u);
}

// Blocks are taken upwards from their regions, so that slots made one after
// the other lie in ascending addresses across block edges too; a pool past
// one region maps another, and gives each back once its blocks are free.
TEST(SlotPool, BlocksFollowEachOtherUpwards) {
  XYL_SKIP_WITHOUT_BLOCKS();
  TSlotPool pool(1000);
  const size_t perBlock = pool.SlotsPerBlock();
  const size_t perRegion = TSlotPool::kRegionBytes / TSlotPool::kBlockBytes;
  std::vector<void*> slots;
  for (size_t i = 0; i < (perRegion + 3) * perBlock; ++i) slots.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), perRegion + 3);
  for (size_t b = 1; b < perRegion; ++b)
    EXPECT_EQ(BlockOf(slots[b * perBlock]), BlockOf(slots[0]) + b * TSlotPool::kBlockBytes) << b;
  EXPECT_EQ(BlockOf(slots[0]) % TSlotPool::kRegionBytes, 0u);
  const uintptr_t second = BlockOf(slots[perRegion * perBlock]);
  EXPECT_EQ(second % TSlotPool::kRegionBytes, 0u);
  for (size_t b = 1; b < 3; ++b)
    EXPECT_EQ(BlockOf(slots[(perRegion + b) * perBlock]), second + b * TSlotPool::kBlockBytes) << b;
  // A block freed in the first region is the next one taken.
  for (size_t i = 5 * perBlock; i < 6 * perBlock; ++i) pool.Release(slots[i]);
  for (size_t i = 7 * perBlock; i < 8 * perBlock; ++i) pool.Release(slots[i]);
  EXPECT_EQ(pool.BlockCount(), perRegion + 2);  // one kept as the spare
  for (size_t i = 5 * perBlock; i < 6 * perBlock; ++i) slots[i] = pool.Allocate();
  for (size_t i = 7 * perBlock; i < 8 * perBlock; ++i) slots[i] = pool.Allocate();
  EXPECT_EQ(BlockOf(slots[5 * perBlock]) + 2 * TSlotPool::kBlockBytes, BlockOf(slots[7 * perBlock]));
  EXPECT_EQ(pool.BlockCount(), perRegion + 3);
  for (void* slot : slots) pool.Release(slot);
  EXPECT_EQ(pool.LiveSlots(), 0u);
  EXPECT_EQ(pool.BlockCount(), 1u);
}

// Whether the system still maps the region at Base (mincore refuses a range
// with unmapped pages).
bool RegionMapped(uintptr_t Base) {
  unsigned char pages[TSlotPool::kRegionBytes / 4096];
  return ::mincore(reinterpret_cast<void*>(Base), TSlotPool::kRegionBytes, pages) == 0;
}

// A region goes back to the system as soon as its last block does (the
// spare's region stays), and the pool gives back the rest when it goes.
TEST(SlotPool, RegionsGoBackToTheSystem) {
  XYL_SKIP_WITHOUT_BLOCKS();
  const size_t perRegion = TSlotPool::kRegionBytes / TSlotPool::kBlockBytes;
  uintptr_t first = 0, second = 0;
  {
    TSlotPool pool(30000);
    const size_t perBlock = pool.SlotsPerBlock();
    std::vector<void*> slots;
    for (size_t i = 0; i < (perRegion + 1) * perBlock; ++i) slots.push_back(pool.Allocate());
    first = BlockOf(slots[0]);
    second = BlockOf(slots.back());
    ASSERT_EQ(first % TSlotPool::kRegionBytes, 0u);
    ASSERT_EQ(second % TSlotPool::kRegionBytes, 0u);  // the first region is full
    ASSERT_NE(second, first);
    EXPECT_TRUE(RegionMapped(first));
    EXPECT_TRUE(RegionMapped(second));
    for (void* slot : slots) pool.Release(slot);
    EXPECT_EQ(pool.BlockCount(), 1u);
    EXPECT_TRUE(RegionMapped(first));  // the spare's
    EXPECT_FALSE(RegionMapped(second));
  }
  EXPECT_FALSE(RegionMapped(first));
}

TEST(SlotPool, FreedSlotsAndEmptyBlocks) {
  XYL_SKIP_WITHOUT_BLOCKS();
  TSlotPool pool(200);
  const size_t perBlock = pool.SlotsPerBlock();
  std::vector<void*> slots;
  for (size_t i = 0; i < 3 * perBlock; ++i) slots.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 3u);
  void* middle = slots[perBlock + 5];
  pool.Release(middle);
  void* next = pool.Allocate();
  EXPECT_EQ(next, middle);  // the hole is filled first
  slots[perBlock + 5] = next;
  for (void* slot : slots) pool.Release(slot);
  EXPECT_EQ(pool.LiveSlots(), 0u);
  // Emptied blocks go back: one spare stays.
  EXPECT_EQ(pool.BlockCount(), 1u);
  // A fresh run after everything went back is carved in order again.
  void* a = pool.Allocate();
  void* b = pool.Allocate();
  EXPECT_EQ(Address(b) - Address(a), pool.SlotSize());
  pool.Release(a);
  pool.Release(b);
}

TEST(SlotPool, RandomUseKeepsSlotsApartAndWhole) {
  TSlotPool pool(72);
  std::mt19937 rng(51);
  std::vector<std::pair<unsigned char*, unsigned char>> live;
  for (int step = 0; step < 20000; ++step) {
    if (live.empty() || rng() % 3 != 0) {
      auto* slot = static_cast<unsigned char*>(pool.Allocate());
      const auto mark = static_cast<unsigned char>(rng());
      std::memset(slot, mark, pool.SlotSize());
      live.emplace_back(slot, mark);
    } else {
      const size_t i = rng() % live.size();
      auto [slot, mark] = live[i];
      // Nothing else wrote into it while it was handed out.
      EXPECT_EQ(std::count(slot, slot + pool.SlotSize(), mark), ptrdiff_t(pool.SlotSize()));
      pool.Release(slot);
      live[i] = live.back();
      live.pop_back();
    }
  }
  EXPECT_EQ(pool.LiveSlots(), live.size());
  std::vector<uintptr_t> starts;
  for (auto& [slot, mark] : live) starts.push_back(Address(slot));
  std::sort(starts.begin(), starts.end());
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], pool.SlotSize());
  for (auto& [slot, mark] : live) pool.Release(slot);
  EXPECT_EQ(pool.LiveSlots(), 0u);
}

TEST(SlotPool, ThreadsShareAPool) {
  TSlotPool pool(48);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, t] {
      std::vector<void*> mine;
      for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 100; ++i) {
          mine.push_back(pool.Allocate());
          std::memset(mine.back(), t, 48);
        }
        for (void* slot : mine) pool.Release(slot);
        mine.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pool.LiveSlots(), 0u);
}

TEST(SlotPool, ASlotLargerThanABlockIsRefused) {
  // Also sizes whose rounding up to the slot alignment wraps around.
  for (size_t size : {TSlotPool::kBlockBytes, SIZE_MAX, SIZE_MAX - 8}) {
    EXPECT_THROW(TSlotPool pool(size), std::exception) << size;
  }
}

// A class placed in a pool of its own, as the root allows.
TSlotPool& TestPool();

class TPooled : public TRefObject {
 public:
  explicit TPooled(bool Throw = false) {
    if (Throw) throw std::runtime_error("refused");
  }
  int64_t Payload[3] = {1, 2, 3};
  static void* operator new(size_t Size) { return AdoptInstanceMemory(TestPool().Allocate(), Size); }
  static void operator delete(void* Memory, size_t) {
    ForgetInstanceMemory(Memory);
    TestPool().Release(Memory);
  }
};

TSlotPool& TestPool() {
  static TSlotPool* pool = new TSlotPool(sizeof(TPooled));
  return *pool;
}

TEST(SlotPool, RefObjectsLiveInTheirClassPool) {
  const size_t before = TestPool().LiveSlots();
  {
    TRef<TPooled> a = New<TPooled>();
    TRef<TPooled> b = New<TPooled>();
    EXPECT_EQ(TestPool().LiveSlots(), before + 2);
    EXPECT_EQ(a->InstanceSize(), sizeof(TPooled));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_EQ(Address(b.Get()) - Address(a.Get()), TestPool().SlotSize());
#endif
    EXPECT_EQ(a->Payload[2], 3);
  }
  EXPECT_EQ(TestPool().LiveSlots(), before);
  // A constructor that throws gives its slot back.
  EXPECT_THROW(New<TPooled>(true), std::runtime_error);
  EXPECT_EQ(TestPool().LiveSlots(), before);
}

#if defined(__SANITIZE_ADDRESS__)
// Pooled instances stay what AddressSanitizer knows plain heap objects as:
// a late access names where the instance was freed, and one that nothing
// points to any more is a leak with the stack that made it (fuzz targets
// run with the leak report and the instance chain off, so the sanitizer is
// what finds their leaks).
[[gnu::noinline]] void LeakPooledInstances() {
  for (int i = 0; i < 3; ++i) New<TPooled>().Detach();
}

[[gnu::noinline]] int64_t ReadReleasedInstance() {
  TPooled* raw;
  {
    TRef<TPooled> pooled = New<TPooled>();
    raw = pooled.Get();
  }
  return static_cast<volatile int64_t*>(raw->Payload)[1];
}

TEST(SlotPoolDeathTest, AddressSanitizerSeesPooledInstancesAsHeapObjects) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ReadReleasedInstance(), "heap-use-after-free(.|\n)*freed by thread");
  EXPECT_EXIT(
      {
        LeakReportOff = true;
        KeepInstanceChain = false;
        LeakPooledInstances();
        _exit(__lsan_do_recoverable_leak_check() ? 3 : 0);
      },
      testing::ExitedWithCode(3), "Direct leak(.|\n)*TPooled");
}
#endif

}  // namespace
}  // namespace core
