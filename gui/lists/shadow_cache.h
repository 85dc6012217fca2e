// TShadowCache: the finished drop shadows of thumbnail items, one per fitted
// picture size, shared by every item of that size. Rendering a shadow is
// expensive and a list view shows many pictures of one size, so the cache
// keeps each shadow it makes for sizes whose sides are both below 1024; a
// larger shadow is rendered for each fetch and never kept (such sizes are
// rare, and one of them would hold megabytes).
//
// The table is sparse: only the sizes met so far take memory, whatever the
// 1025 x 1025 sizes it may hold.
//
// Ownership: the cache holds one reference to each stored picture; a fetch
// hands the caller one more. ShadowCache() is the process-wide instance,
// made on first use and released at process end (core::ReleaseAtProcessEnd),
// which releases every stored picture.
// Units: pixels. Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/lists/selection_frames.h"

namespace lists {

class TShadowCache : public core::TRefObject {
 public:
  // Sides at or above this are rendered for each fetch, never stored.
  static constexpr int32_t kStoredSideLimit = 1024;
  // Above this side there is no shadow: its picture would cost more memory
  // and time than any screen shows (a hostile or mistaken size).
  static constexpr int32_t kRenderedSideLimit = 8192;

  // Points Shadow at the shadow of a picture Width x Height standing at
  // (0, 0): its picture and the offset of the picture's top-left. An empty
  // size (a side below 1) or a side above kRenderedSideLimit releases
  // Shadow's picture.
  void Fetch(TItemShadow& Shadow, int32_t Width, int32_t Height);
  // Sizes stored (tests).
  int32_t StoredCount() const { return int32_t(Entries_.size()); }
  // Releases every stored picture.
  void Clear();

 protected:
  void Dispose() override;

 private:
  std::unordered_map<uint32_t, TItemShadow> Entries_;
};

// The process-wide cache.
TShadowCache* ShadowCache();

}  // namespace lists
