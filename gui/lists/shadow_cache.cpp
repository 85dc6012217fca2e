/*
 * Answers shadow requests from a table keyed by size, and sends misses to UpdateSlideItemShadow
 * with an item placed at the origin.
 */
#include "gui/lists/shadow_cache.h"

namespace lists {

namespace {

bool Stored(int32_t Width, int32_t Height) {
  return Width < TShadowCache::kStoredSideLimit && Height < TShadowCache::kStoredSideLimit;
}

// Stored sides are below 1024 and fit 16 bits each, so no two sizes share a key: 300 x 200 gives
// 19661000.
uint32_t Key(int32_t Width, int32_t Height) { return uint32_t(Width) << 16 | uint32_t(Height); }

}  // namespace

void TShadowCache::Fetch(TItemShadow& Shadow, int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1 || Width > kRenderedSideLimit || Height > kRenderedSideLimit) {
    // Only the picture is released; the offset keeps its last value.
    Shadow.Picture.Reset();
    return;
  }
  if (Stored(Width, Height)) {
    const auto found = Entries_.find(Key(Width, Height));
    if (found != Entries_.end()) {
      Shadow = found->second;  // one more reference to the stored picture
      return;
    }
  }
  TItemShadow made;
  UpdateSlideItemShadow(made, {0, 0, Width, Height});
  // The table takes a copy, so made is still whole for the move below.
  if (made.Picture && Stored(Width, Height)) Entries_.emplace(Key(Width, Height), made);
  Shadow = std::move(made);
}

void TShadowCache::Clear() { Entries_.clear(); }

void TShadowCache::Dispose() {
  Clear();
  core::TRefObject::Dispose();
}

TShadowCache* ShadowCache() {
  static TShadowCache* cache = [] {
    TShadowCache* made = core::Create<TShadowCache>();
    core::ReleaseAtProcessEnd([made] { made->Free(); });
    return made;
  }();
  return cache;
}

}  // namespace lists
