// The slide cache: a small sliding window (at most three) of produced slide
// containers around the current show time, kept in ascending play-index
// order, and the feed that hands the cache's list to a root draw item on
// the drawing thread.
//
// Two owners step it: the playback engine's loader thread calls Step every
// few ms (one slide built per call at most), the video encoder calls Update
// once per rendered frame (all missing slides at once).
//
// Memory: the slides' decoded pictures stay under ByteBudget (bytes, counted
// as the containers report them). A slide beyond the ones the time shows is
// only kept, or built ahead, while the total stays within it; the slides
// the time needs are always kept, even alone over it.
//
// Threads: the cache has no lock and belongs to the thread that steps it;
// OnAdd and OnChange run there, and may release the cache (it goes when
// the call that ran them returns). The feed is the one object shared with the
// drawing thread (it has a lock).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/ref_object.h"
#include "scene/draw_container.h"
#include "scene/root_item.h"
#include "scene/slide_producer.h"

namespace scene {

// The default picture budget of a cache, bytes.
constexpr int64_t kDefaultSlideCacheBudget = int64_t(512) << 20;
constexpr int32_t kSlideCacheCapacity = 3;

class TSlideCache : public core::TRefObject {
 public:
  // Asserted: Producer assigned and 1 <= WindowSize <= 3. Takes a
  // reference to the producer.
  TSlideCache(TSlideProducer* Producer, bool OwnsProducer, int32_t WindowSize,
              int64_t ByteBudget = kDefaultSlideCacheBudget);

  // Frees every item.
  void Clear();
  // The encoder's call: every slide shown at Time and the window after it
  // (missing ones built now). False when nothing changed (no callback ran).
  bool Update(double Time);
  // The engine's call: drops slides outside the window (one always stays),
  // builds at most one missing slide, and rebuilds slides made for another
  // view size at most every 100 ms. True when the list changed.
  bool Step(double Time);

  // Called with each new container before it enters the list.
  std::function<void(TSlideCache* Cache, TDrawContainer* Container)> OnAdd;
  // Called after the list changed (read it with Items).
  std::function<void(TSlideCache* Cache)> OnChange;

  // The picture budget, bytes (a setting of the owner).
  int64_t ByteBudget;
  // Rebuilds after a resize wait this long afterwards, ms (tests shorten it).
  uint32_t ResizePauseMs = 50;

  TSlideProducer* Producer() const { return Producer_.Get(); }
  bool OwnsProducer() const { return OwnsProducer_; }
  int32_t WindowSize() const { return WindowSize_; }
  // The play index of the first item; -2147483647 when empty.
  int32_t First() const { return First_; }
  int32_t Count() const { return Count_; }
  TDrawContainer* Item(int32_t I) const { return Items_[I].Get(); }
  // A copy of the list (the references travel with it).
  std::vector<core::TRef<TDrawContainer>> Items() const;
  // The picture bytes of the items.
  int64_t CachedBytes() const;
  // Times a slide was built and not kept for the budget.
  int32_t RefusedCount() const { return RefusedCount_; }

 protected:
  void Dispose() override;

 private:
  void Insert(int32_t Position, core::TRef<TDrawContainer> Container);
  core::TRef<TDrawContainer> Extract(int32_t Position);
  // Position of the item of play index Index, -1 when none.
  int32_t Find(int32_t Index) const;
  // Sorted in; OnAdd first.
  void Add(core::TRef<TDrawContainer> Container);
  // Builds Index ahead of the shown range ending at Last: nil when the
  // budget does not take it (remembered until the shown range moves).
  core::TRef<TDrawContainer> ProduceAhead(int32_t Index, int32_t First, int32_t Last);
  // Drops items outside First .. Last while over the budget; true when any.
  bool TrimToBudget(int32_t First, int32_t Last);
  bool RefreshSizes();

  core::TRef<TSlideProducer> Producer_;
  const bool OwnsProducer_;
  const int32_t WindowSize_;
  int32_t First_ = -2147483647;
  int32_t Count_ = 0;
  core::TRef<TDrawContainer> Items_[kSlideCacheCapacity];
  // Update's window size at its last change (0: none yet).
  int32_t Wanted_ = 0;
  uint64_t LastRefresh_ = 0;
  // The slide refused for the budget and the shown range it was refused for.
  int32_t Refused_ = -2147483647, RefusedFirst_ = -2147483647;
  int32_t RefusedCount_ = 0;
};

// Hands the cache's list from the stepping thread to the drawing thread.
// Publish (in OnChange) stores a copy; the root item's feed takes the
// newest copy at the start of each frame and keeps its references until the
// next frame, so the containers it draws outlive the frame.
class TSlideCacheFeed : public core::TRefObject {
 public:
  // Any thread (the cache's).
  void Publish(const TSlideCache* Cache);
  // The drawing thread: the newest list (borrowed until the next Take) and
  // Overlay; false when no list was published yet or it is empty. Takes no
  // allocation unless a new list came.
  bool Take(std::vector<TDrawContainer*>& Containers, render3d::TDrawItem*& Overlay);

  // Drawn above the slides; borrowed (the owner keeps it alive).
  render3d::TDrawItem* Overlay = nullptr;

 protected:
  void Dispose() override;

 private:
  std::mutex Lock_;
  std::vector<core::TRef<TDrawContainer>> Latest_;  // guarded by Lock_
  uint64_t Version_ = 0;                            // guarded by Lock_
  // The drawing thread's.
  std::vector<core::TRef<TDrawContainer>> Drawn_;
  uint64_t DrawnVersion_ = 0;
};

// Joins a cache to a root item: the cache's changes go into a new feed
// (which takes Cache's OnChange) and the root's Feed reads it. Answers the
// feed (the root's feed holds a reference too).
core::TRef<TSlideCacheFeed> ConnectSlideCache(TSlideCache* Cache, TRootItem* Root);

}  // namespace scene
