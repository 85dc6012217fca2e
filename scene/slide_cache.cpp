/*
 * Keeps a short sorted list of built slide containers in step with the show time and passes
 * snapshots of it to the drawing thread. Update and Step both ask the producer for the shown
 * range, let go of containers outside the window, build missing ones and trim to the byte budget;
 * they differ in how much one call may build. Insert and Extract change the order, Count_ and
 * First_ together. A change made while stepping ends in OnChange, through which the feed copies
 * the list under its lock for Take to pick up at the next frame.
 */
#include "scene/slide_cache.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/ticks.h"

namespace scene {

namespace {
constexpr int32_t kEmptyFirst = -2147483647;
// Sizes are re-checked at most this often, ms.
constexpr uint64_t kRefreshIntervalMs = 100;
}  // namespace

TSlideCache::TSlideCache(TSlideProducer* Producer, bool OwnsProducer, int32_t WindowSize, int64_t AByteBudget)
    : ByteBudget(AByteBudget),
      Producer_(core::TRef<TSlideProducer>(Producer)),
      OwnsProducer_(OwnsProducer),
      WindowSize_(std::clamp(WindowSize, 1, 3)) {
  XYL_ASSERT(Producer != nullptr, "TSlideCache: Producer not Assigned");
  XYL_ASSERT(WindowSize >= 1 && WindowSize < 4, "TSlideCache: WindowSize out of range");
  Clear();
}

void TSlideCache::Dispose() {
  Clear();
  Producer_ = nullptr;
  OnAdd = nullptr;
  OnChange = nullptr;
  core::TRefObject::Dispose();
}

// Runs no callback, so a connected feed goes on holding its last list. Resetting First_ and
// Wanted_ keeps the next Update from leaving early, and a slide refused before may be tried again.
void TSlideCache::Clear() {
  for (core::TRef<TDrawContainer>& item : Items_) item = nullptr;
  Count_ = 0;
  First_ = kEmptyFirst;
  Wanted_ = 0;
  Refused_ = RefusedFirst_ = kEmptyFirst;
}

// ---- the list ----------------------------------------------------------------------------

void TSlideCache::Insert(int32_t Position, core::TRef<TDrawContainer> Container) {
  XYL_ASSERT(Count_ < kSlideCacheCapacity, "TSlideCache: list overflow");
  XYL_ASSERT(Position >= 0 && Position <= Count_, "TSlideCache: bad list position");
  // Shifts from the back, so no item is overwritten before it has moved.
  for (int32_t i = Count_; i > Position; --i) Items_[i] = std::move(Items_[i - 1]);
  Items_[Position] = std::move(Container);
  ++Count_;
  First_ = Items_[0]->Index;
}

// The caller receives the reference and so decides when the container dies; the callers here hold
// it until OnChange has run.
core::TRef<TDrawContainer> TSlideCache::Extract(int32_t Position) {
  XYL_ASSERT(Position >= 0 && Position < Count_, "TSlideCache: bad list position");
  core::TRef<TDrawContainer> item = std::move(Items_[Position]);
  for (int32_t i = Position; i + 1 < Count_; ++i) Items_[i] = std::move(Items_[i + 1]);
  Items_[--Count_] = nullptr;
  First_ = Count_ > 0 ? Items_[0]->Index : kEmptyFirst;
  return item;
}

int32_t TSlideCache::Find(int32_t Index) const {
  for (int32_t i = 0; i < Count_; ++i)
    if (Items_[i]->Index == Index) return i;
  return -1;
}

void TSlideCache::Add(core::TRef<TDrawContainer> Container) {
  if (OnAdd) OnAdd(this, Container.Get());
  int32_t position = 0;
  while (position < Count_ && Items_[position]->Index < Container->Index) ++position;
  Insert(position, std::move(Container));
}

std::vector<core::TRef<TDrawContainer>> TSlideCache::Items() const {
  return std::vector<core::TRef<TDrawContainer>>(Items_, Items_ + Count_);
}

int64_t TSlideCache::CachedBytes() const {
  int64_t bytes = 0;
  for (int32_t i = 0; i < Count_; ++i) bytes += Items_[i]->PictureBytes;
  return bytes;
}

// ---- the budget --------------------------------------------------------------------------

core::TRef<TDrawContainer> TSlideCache::ProduceAhead(int32_t Index, int32_t First, int32_t Last) {
  (void)Last;
  // Built once and refused: not again until the shown slide changes.
  if (Index == Refused_ && First == RefusedFirst_) return nullptr;
  // The picture bytes are known only once the slide is built, so a refusal costs a whole build;
  // remembering it keeps Step from repeating that every few ms.
  core::TRef<TDrawContainer> c = Producer_->ProduceContainer(Index);
  if (CachedBytes() + c->PictureBytes > ByteBudget) {
    Refused_ = Index;
    RefusedFirst_ = First;
    ++RefusedCount_;
    return nullptr;
  }
  return c;
}

bool TSlideCache::TrimToBudget(int32_t First, int32_t Last) {
  bool any = false;
  while (Count_ >= 2 && CachedBytes() > ByteBudget) {
    // The item farthest from the shown range goes first.
    int32_t victim = -1;
    // Starting at 0 with a strict comparison means a shown slide is never the victim. With 5 shown
    // and 4, 5, 6 listed the distances are 1, 0, 1, and 4 goes first.
    int64_t distance = 0;
    for (int32_t i = 0; i < Count_; ++i) {
      const int32_t index = Items_[i]->Index;
      const int64_t d = index > Last ? int64_t(index) - Last : index < First ? int64_t(First) - index : 0;
      if (d > distance) {
        distance = d;
        victim = i;
      }
    }
    if (victim < 0) break;
    core::TRef<TDrawContainer> gone = Extract(victim);
    if (OnChange) OnChange(this);
    any = true;
  }
  return any;
}

// ---- the encoder's update ----------------------------------------------------------------

bool TSlideCache::Update(double Time) {
  // The callbacks may drop the owner's reference: the call ends first.
  const core::TRef<TSlideCache> self(this);
  int32_t first, last;
  Producer_->FindVisibleRange(Time, first, last);
  const int32_t n = std::min(kSlideCacheCapacity, std::max(WindowSize_, last - first + 1));
  // n is compared as well as first: with a window of 1, a transition raises n from 1 to 2 while
  // first stays the same.
  if (first == First_ && n == Wanted_) return false;
  // The inner max keeps at least first in the range when the show has no slides; 64 bits keep
  // first + n - 1 from overflowing near the largest index.
  const int64_t end = std::min<int64_t>(int64_t(first) + n - 1, std::max(first, Producer_->LastPlayIndex()));

  std::vector<core::TRef<TDrawContainer>> removed;
  // Runs backwards because Extract moves the later items down one place.
  for (int32_t i = Count_ - 1; i >= 0; --i)
    if (Items_[i]->Index < first || Items_[i]->Index > end) removed.push_back(Extract(i));
  if (!removed.empty()) {
    if (OnChange) OnChange(this);
    // Gives up the old containers before new ones are built, so that this list does not hold both
    // sets of pictures at once.
    removed.clear();
  }

  bool added = false;
  for (int64_t j = first; j <= end; ++j) {
    const int32_t index = int32_t(j);
    if (Find(index) >= 0) continue;
    // Slides up to last are on screen and skip the budget test; only those after it may be
    // refused.
    core::TRef<TDrawContainer> c =
        index > last ? ProduceAhead(index, first, last) : Producer_->ProduceContainer(index);
    if (!c) break;  // the ones after it are further ahead still
    Add(std::move(c));
    added = true;
  }
  if (added && OnChange) OnChange(this);
  TrimToBudget(first, last);
  Wanted_ = n;
  return true;
}

// ---- the engine's step -------------------------------------------------------------------

bool TSlideCache::Step(double Time) {
  const core::TRef<TSlideCache> self(this);  // as in Update
  int32_t first, last;
  Producer_->FindVisibleRange(Time, first, last);
  // Nothing after the last index a time can show is built ahead.
  const int64_t windowEnd =
      std::min<int64_t>(int64_t(first) + WindowSize_ - 1, std::max(first, Producer_->LastPlayIndex()));
  bool changed = false;
  // The last remaining item stays even outside the window, so there is something to draw after a
  // jump. From {5} to time of slide 20, this call gives {5, 20} and the next one drops 5.
  for (int32_t i = 0; i < Count_ && Count_ >= 2;) {
    const int32_t index = Items_[i]->Index;
    if (index < first || index > windowEnd) {
      core::TRef<TDrawContainer> gone = Extract(i);
      if (OnChange) OnChange(this);
      changed = true;
    } else {
      ++i;
    }
  }
  // TrimToBudget stands on the left of the || so that it runs even when changed is already true.
  changed = TrimToBudget(first, last) || changed;

  int64_t j = first;
  while (j <= windowEnd && Find(int32_t(j)) >= 0) ++j;
  if (j > windowEnd) return RefreshSizes() || changed;

  const int32_t index = int32_t(j);
  core::TRef<TDrawContainer> c =
      index > last ? ProduceAhead(index, first, last) : Producer_->ProduceContainer(index);
  if (!c) return changed;
  Add(std::move(c));
  if (OnChange) OnChange(this);
  return true;
}

// Runs from Step once the window is complete. The interval counts from the last rebuild, not from
// the last check, so calls that find nothing to rebuild do not delay a later one.
bool TSlideCache::RefreshSizes() {
  const uint64_t now = core::GetCurrentTicks();
  if (LastRefresh_ != 0 && now - LastRefresh_ < kRefreshIntervalMs) return false;
  core::TFloatPoint size;
  if (!Producer_->GetSlideSizePercent(size)) return false;
  bool any = false;
  for (int32_t i = 0; i < Count_; ++i) {
    TDrawContainer* item = Items_[i].Get();
    // A container without a slide (its section is missing) has no size to
    // follow: building it again would only find nothing again.
    if (!item->Slide || (item->SlideSize.X == size.X && item->SlideSize.Y == size.Y)) continue;
    core::TRef<TDrawContainer> c = Producer_->ProduceContainer(item->Index);
    if (OnAdd) OnAdd(this, c.Get());
    core::TRef<TDrawContainer> old = std::move(Items_[i]);
    // The new container has the same play index, so replacing it in place keeps the order and
    // First_ valid.
    Items_[i] = std::move(c);
    if (OnChange) OnChange(this);
    old = nullptr;
    LastRefresh_ = core::GetCurrentTicks();
    core::SleepMs(ResizePauseMs);
    any = true;
  }
  return any;
}

// ---- the feed ----------------------------------------------------------------------------

void TSlideCacheFeed::Publish(const TSlideCache* Cache) {
  // Copied before locking, so the drawing thread waits for a swap at most and not for an
  // allocation.
  std::vector<core::TRef<TDrawContainer>> items = Cache->Items();
  std::lock_guard<std::mutex> guard(Lock_);
  Latest_.swap(items);
  ++Version_;
  // The previous list leaves with items, after the lock is let go.
}

bool TSlideCacheFeed::Take(std::vector<TDrawContainer*>& Containers, render3d::TDrawItem*& AOverlay) {
  std::vector<core::TRef<TDrawContainer>> old;
  {
    std::lock_guard<std::mutex> guard(Lock_);
    // Lists published between two frames are skipped: after three calls of Publish, only the
    // newest is taken.
    if (Version_ != DrawnVersion_) {
      old.swap(Drawn_);
      Drawn_ = Latest_;
      DrawnVersion_ = Version_;
    }
  }
  old.clear();  // containers no longer listed go here, on the drawing thread
  Containers.clear();
  for (const core::TRef<TDrawContainer>& c : Drawn_) Containers.push_back(c.Get());
  AOverlay = Overlay;
  return !Containers.empty();
}

void TSlideCacheFeed::Dispose() {
  {
    std::lock_guard<std::mutex> guard(Lock_);
    Latest_.clear();
  }
  Drawn_.clear();
  core::TRefObject::Dispose();
}

core::TRef<TSlideCacheFeed> ConnectSlideCache(TSlideCache* Cache, TRootItem* Root) {
  core::TRef<TSlideCacheFeed> feed = core::New<TSlideCacheFeed>();
  // Nothing is published here: a list the cache already holds reaches the root at its next change.
  // The feed keeps no reference to the cache, so the captured references form no cycle through it.
  Cache->OnChange = [feed](TSlideCache* C) { feed->Publish(C); };
  Root->Feed = [feed](core::TRefObject*, double, std::vector<TDrawContainer*>& Containers,
                      render3d::TDrawItem*& Overlay) { return feed->Take(Containers, Overlay); };
  return feed;
}

}  // namespace scene
