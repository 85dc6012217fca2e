// The staging-pool key table and the per-store pools of free staging textures.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "render3d/dx_devstore.h"
#include "render3d/dx_texture.h"

namespace render3d {

namespace {

constexpr int32_t kBuckets = 512;
constexpr int32_t kFirstCapacity = 32;

struct TKeyEntry {
  int32_t Next = 0;  // 1-based number of the next entry of the bucket, 0 for none
  TTextureKind Kind = tkImage;
  int32_t Width = 0, Height = 0;
  uint8_t MipChain = 0;
};

// Entries are numbered in order of first use and never removed.
struct TKeyTable {
  std::mutex Lock;
  int32_t Buckets[kBuckets] = {};  // 1-based number of the first entry, 0 for empty
  std::vector<TKeyEntry> Entries;  // capacity() is the table's capacity
  int32_t Count = 0;
};

TKeyTable& Keys() {
  // Leaked on purpose: textures may be freed during static teardown.
  static auto* table = new TKeyTable;
  return *table;
}

std::atomic<int32_t> PooledCount{0};

}  // namespace

int32_t StagingKeyBucket(TTextureKind Kind, int32_t Width, int32_t Height, bool MipChain) {
  // Unsigned arithmetic: wraps instead of overflowing for any size.
  const uint32_t sum =
      5u * uint32_t(Kind) + 2u * uint32_t(Width) + 3u * uint32_t(Height) + (MipChain ? 1u : 0u);
  return int32_t(sum % uint32_t(kBuckets));
}

int32_t StagingKeyIndex(TTextureKind Kind, int32_t Width, int32_t Height, bool MipChain) {
  TKeyTable& keys = Keys();
  std::lock_guard<std::mutex> guard(keys.Lock);
  const int32_t bucket = StagingKeyBucket(Kind, Width, Height, MipChain);
  for (int32_t n = keys.Buckets[bucket]; n != 0; n = keys.Entries[size_t(n - 1)].Next) {
    const TKeyEntry& e = keys.Entries[size_t(n - 1)];
    if (e.Kind == Kind && e.Width == Width && e.Height == Height && e.MipChain == uint8_t(MipChain))
      return n - 1;
  }
  if (keys.Entries.capacity() == 0) keys.Entries.reserve(kFirstCapacity);
  if (size_t(keys.Count) == keys.Entries.capacity()) keys.Entries.reserve(keys.Entries.capacity() * 2);
  keys.Entries.push_back(TKeyEntry{keys.Buckets[bucket], Kind, Width, Height, uint8_t(MipChain)});
  keys.Buckets[bucket] = ++keys.Count;
  return keys.Count - 1;
}

int32_t StagingKeyCapacity() {
  TKeyTable& keys = Keys();
  std::lock_guard<std::mutex> guard(keys.Lock);
  return int32_t(std::max<size_t>(keys.Entries.capacity(), kFirstCapacity));
}

void ReleaseStagingKeys() {
  TKeyTable& keys = Keys();
  std::lock_guard<std::mutex> guard(keys.Lock);
  keys.Entries = {};
  keys.Count = 0;
  std::fill(std::begin(keys.Buckets), std::end(keys.Buckets), 0);
}

int32_t PooledStagingCount() { return PooledCount.load(); }

T3DTexture9* TakeStaging(TDevStore* Store, TTextureKind Kind, int32_t Width, int32_t Height, bool MipChain) {
  if (!Store) return nullptr;
  const int32_t key = StagingKeyIndex(Kind, Width, Height, MipChain);
  {
    std::lock_guard<std::mutex> guard(Store->PoolLock);
    if (size_t(key) >= Store->Pool.size())
      Store->Pool.resize(size_t(std::max(StagingKeyCapacity(), key + 1)));
    if (T3DTexture9* head = Store->Pool[size_t(key)]) {
      Store->Pool[size_t(key)] = head->NextInPool;
      head->NextInPool = nullptr;
      --PooledCount;
      return head;
    }
  }
  TDxResult result = drOk;
  uint8_t marker = 0;
  return CreateTexture9(Store, Kind, Width, Height, MipChain, true, result, marker);
}

void ReturnStaging(TDevStore* Store, T3DTexture9*& Staging) {
  if (!Staging) return;
  T3DTexture9* texture = Staging;
  Staging = nullptr;
  if (!Store || texture->OpenLocks > 0) {
    // Still being written (or no pool to go to): it dies with its last user.
    if (texture->OpenLocks > 0)
      texture->Orphaned = true;
    else
      texture->Free();
    return;
  }
  const int32_t key = StagingKeyIndex(texture->Kind, texture->Width, texture->Height, texture->MipChain);
  std::lock_guard<std::mutex> guard(Store->PoolLock);
  if (size_t(key) >= Store->Pool.size()) Store->Pool.resize(size_t(std::max(StagingKeyCapacity(), key + 1)));
  texture->NextInPool = Store->Pool[size_t(key)];
  Store->Pool[size_t(key)] = texture;
  ++PooledCount;
}

void FreeStagingPool(TDevStore* Store) {
  std::vector<T3DTexture9*> chains;
  {
    std::lock_guard<std::mutex> guard(Store->PoolLock);
    chains.swap(Store->Pool);
  }
  for (T3DTexture9* head : chains)
    while (head) {
      T3DTexture9* next = head->NextInPool;
      head->NextInPool = nullptr;
      --PooledCount;
      head->Free();
      head = next;
    }
}

}  // namespace render3d
