/*
 * Buffers circulate between a pool, the worker and the client, and one field, Requested_, names
 * the frame to decode next. RequestFrame, TakeFrame, ReadAhead and a buffer's invalidation set it;
 * Work then moves a buffer out of the pool, decodes into it without the lock and pushes it back.
 * TakeFrame moves a buffer to the client and ReturnFrame brings it back, so no pooled buffer is
 * being written or drawn. TSceneExtractor adapts this to the scene's interface and owns the
 * records of the frames handed out.
 */
#include "engine/video_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/exceptions.h"
#include "core/log.h"
#include "core/ticks.h"
#include "platform/kernel/thread.h"
#include "render3d/drawer3d.h"

namespace engine {
namespace {

std::atomic<bool> g_ToldPriority{false};

// Widened to 64 bits first: kInvalidFrame minus a positive frame number would overflow 32 bits.
int64_t Distance(int32_t A, int32_t B) { return std::llabs(int64_t(A) - int64_t(B)); }

}  // namespace

TXylVideoExtractor::TXylVideoExtractor(codecs::TFrameSource* Source, bool OwnsSource)
    : Source_(Source), OwnsSource_(OwnsSource), Self_(std::make_shared<TSelf>()) {
  XYL_ASSERT(Source, "TXylVideoExtractor.Create: no source");
  Params_ = Source->VideoParams();
  Loop_ = Params_.Loop;
  Self_->Extractor = this;
  Pool_.reserve(4);
  if (!(Params_.FrameRate > 0) || !std::isfinite(Params_.FrameRate) || Params_.FrameCount <= 0) {
    // Nothing to divide by or index into: no frames at all.
    Refused_ = true;
    core::GetLog()->Add(u"TXylVideoExtractor: clip refused (frame rate " +
                        core::AsciiToUString(std::to_string(Params_.FrameRate)) + u", " +
                        core::AsciiToUString(std::to_string(Params_.FrameCount)) + u" frames)");
    // No worker exists for a refused clip, so RequestFrame and TakeFrame test Refused_ before
    // anything else, and Finished answers true.
    return;
  }
  NormalPriority_ = platform::CurrentThreadPriority();
  // Started last, because the worker reads Params_, Loop_ and NormalPriority_ without the lock.
  StartThread(TWorkMethod::Of<&TXylVideoExtractor::Work>(this), false);
}

// The negated test also sends NaN to frame 0. With 100 frames, index 250 becomes 50 in a loop and
// 99 otherwise. The casts to int32_t stay in range because by then the value is below the count.
int32_t TXylVideoExtractor::Normalize(double Index) const {
  if (Refused_ || !(Index > 0)) return 0;
  const int32_t count = Params_.FrameCount;
  if (Index >= count) {
    if (!Loop_) return count - 1;
    // A time too large for any loop count (or a product that overflowed)
    // has no place in the loop: the first frame stands for it.
    if (!std::isfinite(Index)) return 0;
    return int32_t(std::fmod(Index, double(count)));
  }
  return int32_t(Index);
}

// At 25 frames a second, 100 ms is 2.5 and gives frame 2, while 140 ms is 3.5 and gives frame 4.
int32_t TXylVideoExtractor::FrameIndexOf(double TimeMs) const {
  if (Refused_) return 0;
  return Normalize(std::nearbyint(TimeMs * Params_.FrameRate * 0.001));
}

// The span reaches half a frame to each side of the frame's nominal time, matching the rounding in
// FrameIndexOf: at 25 frames a second frame 2 covers 60 to 100 ms, and frame 0 starts at -20 ms.
void TXylVideoExtractor::FrameTimeRange(int32_t Index, double& StartMs, double& EndMs) const {
  if (Refused_) {
    StartMs = EndMs = 0;
    return;
  }
  StartMs = (Index - 0.5) * 1000 / Params_.FrameRate;
  EndMs = (Index + 0.5) * 1000 / Params_.FrameRate;
}

void TXylVideoExtractor::AddBuffer(codecs::TYUVImage* Image) {
  if (!Image) return;
  std::shared_ptr<TSelf> self = Self_;
  // The handler shares ownership of TSelf, so it can run after the extractor is gone. It holds
  // TSelf's lock while OnBufferInvalidated takes the monitor's; taking the two in the opposite
  // order elsewhere could deadlock.
  Image->SetInvalidatedHandler([self](codecs::TYUVImage* I) {
    std::lock_guard<std::mutex> guard(self->Lock);
    if (self->Extractor) self->Extractor->OnBufferInvalidated(I);
  });
  core::TMonitorLock lock(*this);
  Pool_.push_back({core::TRef<codecs::TYUVImage>(Image), kNoFrame, kNoFrame});
}

int32_t TXylVideoExtractor::FindFrame(int32_t Frame) const {
  for (size_t i = 0; i < Pool_.size(); ++i)
    if (Pool_[i].Frame == Frame) return int32_t(i);
  return -1;
}

// An empty buffer counts as frame -2. For R = 5 with frames 3 and 7 pooled, both are 2 away and
// the buffer with 7 is chosen, so the older frame survives.
int32_t TXylVideoExtractor::Farthest(int32_t R) const {
  int32_t best = -1;
  int64_t distance = -1;
  for (size_t i = 0; i < Pool_.size(); ++i) {
    const int32_t f = Pool_[i].Frame;
    const int64_t d = f == kInvalidFrame ? INT64_MAX : Distance(f, R);
    // Equal distances: the one above R.
    if (d > distance || (d == distance && d != INT64_MAX && f > R)) {
      best = int32_t(i);
      distance = d;
    }
  }
  return best;
}

void TXylVideoExtractor::RequestFrame(double TimeMs, bool Wait) {
  if (Refused_) return;
  core::TMonitorLock lock(*this);
  // A lost buffer must give up its frame number here, or FindFrame below would report its frame as
  // ready.
  for (TExtractorItem& item : Pool_)
    if (item.Image->Invalid.load()) item.Frame = kInvalidFrame;
  const int32_t i = FrameIndexOf(TimeMs);
  if (FindFrame(i) >= 0) return;
  Requested_ = i;
  // With an empty pool the worker has nothing to decode into, so the request is left standing and
  // the caller does not wait. A wait also ends when another request replaces this one.
  if (!Wait || Pool_.empty()) return;
  while (Requested_ == i && !StopRequested() && !Finished_ && State() != stDone) YieldLock();
}

bool TXylVideoExtractor::TakeFrame(TExtractorItem& Item, double TimeMs, double DisplayRate) {
  Item = TExtractorItem{};
  core::TMonitorLock lock(*this);
  // An empty pool (whether or not a stop is pending) has nothing to hand out.
  if (Refused_ || Pool_.empty()) return false;
  const int32_t f = FrameIndexOf(TimeMs);
  size_t chosen = 0;
  int64_t distance = INT64_MAX;
  for (size_t i = 0; i < Pool_.size(); ++i) {
    const int32_t frame = Pool_[i].Frame;
    // One less than the starting distance, so a pool of nothing but invalid buffers still yields
    // one. For f = 5 with frames 3 and 7 pooled, 3 is taken.
    const int64_t d = frame == kInvalidFrame ? INT64_MAX - 1 : Distance(frame, f);
    // Equal distances: the one below f.
    if (d < distance || (d == distance && frame < Pool_[chosen].Frame)) {
      chosen = i;
      distance = d;
    }
  }
  Item = std::move(Pool_[chosen]);
  Pool_.erase(Pool_.begin() + ptrdiff_t(chosen));
  Item.AskedFrame = f;
  // ReadAhead measures from this position which buffers lie behind the client.
  LastAsked_ = f;
  const bool exact = Item.Frame == f;
  int32_t n;
  if (DisplayRate > 0 && std::isfinite(DisplayRate)) {
    // For a 25 frame clip at time 0, a 60 Hz display looks 16.7 ms ahead, lands on frame 0 again
    // and so asks for 1. At 10 Hz it looks 100 ms ahead and asks for 2, skipping frame 1.
    n = FrameIndexOf(TimeMs + 1000 / DisplayRate);
    if (n == f) n = Normalize(double(f) + 1);
  } else {
    n = Normalize(double(f) + 1);
  }
  if (Item.Frame != n && FindFrame(n) < 0) Requested_ = n;
  return exact;
}

void TXylVideoExtractor::ReturnFrame(TExtractorItem& Item) {
  if (!Item.Image) return;
  {
    core::TMonitorLock lock(*this);
    // Tested under the lock in which StopAndClear empties the pool, so a buffer is either swept up
    // there or released below.
    if (!StopRequested()) {
      Pool_.push_back(std::move(Item));
      Item = TExtractorItem{};
      return;
    }
  }
  // Stopped: the pool takes nothing back.
  std::vector<TExtractorItem> items;
  items.push_back(std::move(Item));
  Item = TExtractorItem{};
  ReleaseItems(items);
}

void TXylVideoExtractor::OnBufferInvalidated(codecs::TYUVImage* Image) {
  XYL_ASSERT(Image, "TXylVideoExtractor.OnBufferInvalidated: no image");
  core::TMonitorLock lock(*this);
  for (TExtractorItem& item : Pool_) {
    if (item.Image.Get() != Image) continue;
    if (item.Frame >= 0) Requested_ = item.Frame;
    // The number has to go along with the request: Work drops a request whose frame it still finds
    // in the pool.
    item.Frame = kNoFrame;
  }
}

void TXylVideoExtractor::ReleaseItems(std::vector<TExtractorItem>& Items) {
  // Unhooked first, since an image with other owners may outlive the pool.
  for (TExtractorItem& item : Items)
    if (item.Image) item.Image->SetInvalidatedHandler(nullptr);
  Items.clear();
}

void TXylVideoExtractor::StopAndClear() {
  std::vector<TExtractorItem> items;
  {
    core::TMonitorLock lock(*this);
    Terminate();
    items.swap(Pool_);
  }
  ReleaseItems(items);
}

int32_t TXylVideoExtractor::PoolCount() {
  core::TMonitorLock lock(*this);
  return int32_t(Pool_.size());
}

int32_t TXylVideoExtractor::PoolFrame(int32_t Index) {
  core::TMonitorLock lock(*this);
  // The pool can shrink between a caller's PoolCount and this call, so an index out of range is
  // answered with kNoFrame.
  return Index >= 0 && size_t(Index) < Pool_.size() ? Pool_[size_t(Index)].Frame : kNoFrame;
}

int32_t TXylVideoExtractor::RequestedFrame() {
  core::TMonitorLock lock(*this);
  return Requested_;
}

bool TXylVideoExtractor::Finished() {
  core::TMonitorLock lock(*this);
  return Finished_ || Refused_;
}

void TXylVideoExtractor::RaisePriority() {
  if (Raised_) return;
  // Set before the attempt, so a refused raise is not tried again after each decode.
  Raised_ = true;
  if (Thread()->SetPriority(NormalPriority_)) return;
  if (!g_ToldPriority.exchange(true))
    core::GetLog()->Add(u"TXylVideoExtractor: the decoder stays one priority step down (not permitted)");
}

void TXylVideoExtractor::ReadAhead(int32_t R) {
  if (LastAsked_ < 0) return;  // nothing taken yet: no playing position
  const int32_t next = Normalize(double(R) + 1);
  // With 100 frames, the one after 99 is 99 again, or 0 in a loop; neither is read ahead.
  if (next <= R || FindFrame(next) >= 0) return;  // the end, or a wrap of a loop
  const int32_t k = Farthest(next);
  if (k < 0) return;
  const int32_t f = Pool_[size_t(k)].Frame;
  // Only a buffer behind the last take, or without a frame, is given up. With 10 last taken and 8,
  // 10 and 11 pooled, 12 is requested and will replace 8; once 10 is the farthest, reading ahead
  // stops.
  if (f < 0 || f < LastAsked_) Requested_ = next;
}

void TXylVideoExtractor::Work() {
  // The worker's own reference, because Dispose clears Source_.
  core::TRef<codecs::TFrameSource> source = Source_;
  Thread()->SetPriority(NormalPriority_ - 1);
  for (;;) {
    int32_t r;
    {
      core::TMonitorLock lock(*this);
      while (!StopRequested() && (Requested_ < 0 || Pool_.empty())) YieldLock();
      if (StopRequested()) break;
      UnlockedSleep(0);
      if (StopRequested()) break;
      r = Requested_;
      if (r < 0) continue;  // served or dropped meanwhile
    }
    // The client can take, return and request while this runs, so everything about the pool is
    // looked up again afterwards.
    const bool sought = source->SeekFrame(r);
    if (StopRequested()) break;
    TExtractorItem item;
    {
      core::TMonitorLock lock(*this);
      if (!sought) {
        // Every buffer keeps what it holds: the client goes on showing the
        // last frame, and the request is over (one seek per request).
        FailedSeeks_.fetch_add(1);
        if (Requested_ == r) Requested_ = kNoFrame;
        if (!ToldSeek_) {
          ToldSeek_ = true;
          core::GetLog()->Add(u"TXylVideoExtractor: frame " + core::IntToUString(r) +
                              u" could not be reached; the last frame is held");
        }
        continue;
      }
      if (FindFrame(r) >= 0) {
        // Given back meanwhile: served. A newer request stays.
        if (Requested_ == r) Requested_ = kNoFrame;
        continue;
      }
      const int32_t k = Farthest(r);
      if (k < 0) continue;  // the client took every buffer meanwhile
      item = std::move(Pool_[size_t(k)]);
      Pool_.erase(Pool_.begin() + k);
    }
    // Cleared before the decode, so that a device loss while the frame is
    // written (the buffer is out of the pool, its notice finds nothing)
    // leaves it invalid: handed out so, it is decoded again.
    item.Image->Invalid.store(false);
    // A failed read still goes back under number r but flagged invalid; the next RequestFrame
    // turns that into kInvalidFrame, which makes the buffer first choice for decoding.
    if (source->ReadFrame(item.Image.Get()))
      Decodes_.fetch_add(1);
    else
      item.Image->Invalid.store(true);
    item.Frame = r;
    RaisePriority();
    {
      core::TMonitorLock lock(*this);
      if (!StopRequested()) {
        // Pushed before ReadAhead, which has to see the new frame in the pool.
        Pool_.push_back(std::move(item));
        if (Requested_ == r) Requested_ = kNoFrame;
        if (Requested_ < 0) ReadAhead(r);
        continue;
      }
    }
    // Stopped while decoding: the pool was emptied, this buffer goes too.
    std::vector<TExtractorItem> items;
    items.push_back(std::move(item));
    ReleaseItems(items);
    break;
  }
  core::TMonitorLock lock(*this);
  // Releases a RequestFrame that is still waiting when the worker leaves.
  Finished_ = true;
}

void TXylVideoExtractor::Dispose() {
  {
    // Waits for an invalidation in progress; later ones find nil and do nothing.
    std::lock_guard<std::mutex> guard(Self_->Lock);
    Self_->Extractor = nullptr;
  }
  std::vector<TExtractorItem> items;
  {
    core::TMonitorLock lock(*this);
    Terminate();
    items.swap(Pool_);
  }
  ReleaseItems(items);
  Source_ = nullptr;
  core::TActiveMonitor::Dispose();
}

// ---- the scene's face ----

namespace {

// Queued_, Out_ and Spare_ have no lock, so calls that use them must not overlap.
class TSceneExtractor : public scene::TXylVideoExtractor {
 public:
  explicit TSceneExtractor(core::TRef<engine::TXylVideoExtractor> E) : E_(std::move(E)) {}

  void Stop() override { E_->StopAndClear(); }
  void AddFrameSlot(render3d::T3DYUV* Buffer) override { E_->AddBuffer(Buffer); }
  int32_t FrameAt(double VideoTime) override { return E_->FrameIndexOf(VideoTime); }
  void FrameInterval(int32_t Index, double& Start, double& End) override {
    E_->FrameTimeRange(Index, Start, End);
  }
  // Force waits for the decode: the caller has nothing to show otherwise.
  void RequestFrame(double VideoTime, bool Force) override { E_->RequestFrame(VideoTime, Force); }
  // Takes the snapshot that QueuedFrame indexes, so it has to be called first; the next call
  // invalidates those pointers. Empty and invalid buffers are left out.
  int32_t QueuedCount() override {
    Queued_.clear();
    for (int32_t i = 0, n = E_->PoolCount(); i < n; ++i) {
      const int32_t f = E_->PoolFrame(i);
      if (f < 0) continue;
      scene::TExtractedFrame frame;
      frame.Index = f;
      E_->FrameTimeRange(f, frame.Start, frame.End);
      Queued_.push_back(frame);
    }
    return int32_t(Queued_.size());
  }
  scene::TExtractedFrame* QueuedFrame(int32_t K) override {
    return K >= 0 && size_t(K) < Queued_.size() ? &Queued_[size_t(K)] : nullptr;
  }
  bool GetFrame(scene::TExtractedFrame*& Frame, double Time, double RateLimit) override {
    Frame = nullptr;
    // Records are reused: nothing is allocated per frame once a few exist.
    std::unique_ptr<TOut> out;
    if (Spare_.empty()) {
      out = std::make_unique<TOut>();
    } else {
      out = std::move(Spare_.back());
      Spare_.pop_back();
    }
    // The result is ignored: the nearest frame is good enough, and only a missing image means
    // failure.
    E_->TakeFrame(out->Item, Time, RateLimit);
    if (!out->Item.Image) {
      Spare_.push_back(std::move(out));
      return false;
    }
    out->Frame = scene::TExtractedFrame{};
    // The cast holds because AddFrameSlot, the way buffers get in here, accepts only T3DYUV.
    out->Frame.Image = static_cast<render3d::T3DYUV*>(out->Item.Image.Get());
    out->Frame.Index = out->Item.Frame;
    out->Frame.Invalid = out->Item.Frame < 0 || out->Item.Image->Invalid.load();
    if (out->Item.Frame >= 0) E_->FrameTimeRange(out->Item.Frame, out->Frame.Start, out->Frame.End);
    // The record sits behind a unique_ptr, so this address stays valid while Out_ grows, until
    // ReleaseFrame.
    Frame = &out->Frame;
    Out_.push_back(std::move(out));
    return true;
  }
  // Records are matched by address; a pointer that was not handed out is ignored.
  void ReleaseFrame(scene::TExtractedFrame* Frame) override {
    for (auto it = Out_.begin(); it != Out_.end(); ++it) {
      if (&(*it)->Frame != Frame) continue;
      E_->ReturnFrame((*it)->Item);
      Spare_.push_back(std::move(*it));
      Out_.erase(it);
      return;
    }
  }

 protected:
  void Dispose() override {
    // Returned before the stop, so that StopAndClear unhooks and releases these buffers with the
    // rest.
    for (auto& out : Out_) E_->ReturnFrame(out->Item);
    Out_.clear();
    Spare_.clear();
    E_->StopAndClear();
    E_ = nullptr;
    scene::TXylVideoExtractor::Dispose();
  }

 private:
  struct TOut {
    TExtractorItem Item;
    scene::TExtractedFrame Frame;
  };
  core::TRef<engine::TXylVideoExtractor> E_;
  std::vector<scene::TExtractedFrame> Queued_;
  std::vector<std::unique_ptr<TOut>> Out_;    // handed out
  std::vector<std::unique_ptr<TOut>> Spare_;  // given back, for reuse
};

}  // namespace

core::TRef<scene::TXylVideoExtractor> CreateThreadedVideoExtractor(codecs::TFrameSource* Source, bool Flag) {
  if (!Source) return nullptr;
  auto e = core::New<TXylVideoExtractor>(Source, Flag);
  if (e->Refused()) return nullptr;
  return core::New<TSceneExtractor>(std::move(e));
}

void InstallVideoExtractor() { scene::SetVideoExtractorCreator(&CreateThreadedVideoExtractor); }

}  // namespace engine
