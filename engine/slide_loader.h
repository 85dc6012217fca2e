// The slide loader: builds the runtime slides of the playing show ahead of
// the show clock on its own worker and hands each new set of slides to the
// engine on the GUI thread. It owns the show clock (TTiming), the slide
// producer and the slide cache, and keeps the producer's screen size in step
// with the engine's viewport. TSlidesCache is the small list of slides that
// travels from the loader to the engine.
//
// Memory: the cache keeps its slides under its picture byte budget, and of
// the sets posted to the GUI thread only the newest undelivered one holds
// slides: posting a set empties the one before it when the GUI thread has
// not taken it yet, so a slow GUI thread never pins more than one set.
//
// Threads: the worker steps the cache; it wakes when the clock's time or the
// viewport changes, or at most every 10 ms while the cache has work, and
// sleeps without a time-out once a while has passed with nothing to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/app_postman.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "engine/draw_controller.h"
#include "scene/draw_container.h"
#include "scene/show_source.h"
#include "scene/slide_cache.h"
#include "scene/slide_producer.h"

namespace engine {

// The show clock: written by the engine, read by the loader, the producer,
// the slides and their objects (any thread).
class TTiming : public scene::ITiming {
 public:
  explicit TTiming(double Time = 0) : Time_(Time) {}
  double GetTime() override { return Time_.load(std::memory_order_acquire); }
  // Sets Wake (when given) when the time changed.
  void SetTime(double Time);
  // Told of every change; set before other threads read the clock.
  void SetWakeEvent(core::TEvent* Event) { Wake_ = core::TRef<core::TEvent>(Event); }

 private:
  std::atomic<double> Time_;
  core::TRef<core::TEvent> Wake_;
};

class TXylSlideLoader;

// Up to three slide entries, each holding one reference while listed.
class TSlidesCache : public core::TRefObject {
 public:
  static constexpr int32_t kCapacity = 3;
  // Owner: the loader that made the list (nil for the engine's own list).
  explicit TSlidesCache(TXylSlideLoader* Owner = nullptr) : Owner(Owner) {}

  // Empties the list without releasing, then appends the non-nil ones of the
  // first min(Count, 3) entries, adding a reference to each with TakeRefs.
  void Assign(scene::TDrawContainer* const* Entries, int32_t Count, bool TakeRefs);
  void CopyFrom(const TSlidesCache* Other, bool TakeRefs);
  // Empties the list without releasing (the references were handed over).
  void ClearRefs();
  // Releases every entry, last first, and empties the list.
  void Clear();
  int32_t Count() const { return Count_; }
  scene::TDrawContainer* Item(int32_t I) const { return I >= 0 && I < Count_ ? Items_[I] : nullptr; }
  // Some entry is fully shown at T (begin + incoming length <= T <= outgoing
  // begin), or at least two entries span T (begin <= T <= end).
  bool HasSlideAt(double T) const;
  // Picture bytes of the entries.
  int64_t PictureBytes() const;

  TXylSlideLoader* const Owner;

 protected:
  void Dispose() override;

 private:
  int32_t Count_ = 0;
  scene::TDrawContainer* Items_[kCapacity] = {};
};

class TXylSlideLoader : public core::TAppPostMonitor {
 public:
  using TSlideCreated = std::function<void(scene::TDrawContainer* Container)>;
  // The set is the box's: take references (CopyFrom) to keep its slides.
  using TSlidesLoaded = std::function<void(TSlidesCache* Slides)>;

  // Source, SlidesLoaded and DrawController must be given (assertions). With
  // OwnsSource the loader answers for releasing the source (it holds one
  // reference either way). CacheSize 1..3 (the engine asks 3). The worker
  // starts once the loader is made.
  TXylSlideLoader(scene::TShowSource* Source, bool OwnsSource, TXylDrawController* DrawController,
                  scene::TSlideProducer::TEffectResourceCallback ProducerCallback, TSlideCreated SlideCreated,
                  TSlidesLoaded SlidesLoaded, double StartTime, int32_t CacheSize,
                  int64_t ByteBudget = scene::kDefaultSlideCacheBudget);

  // Reads the viewport (each side at least 10 pixels) and sets the
  // producer's screen when the size or the placement flag differs; true
  // when it did (the cache then rebuilds its slides for the new size).
  bool UpdateProducerScreen();

  TTiming* Clock() const { return Clock_.Get(); }
  scene::TSlideCache* SlideCache() const { return SlideCache_.Get(); }
  scene::TSlideProducer* Producer() const { return Producer_; }
  int32_t CacheSize() const { return CacheSize_; }
  int32_t LoaderNumber() const { return LoaderNumber_; }
  bool Bordered() const { return Bordered_; }
  const core::UString& Caption() const { return Caption_; }
  // Set by the engine after creation.
  std::atomic<bool> Placement{false};
  // Screen changes made (for tests).
  int32_t ScreenChanges() const { return ScreenChanges_.load(); }
  // Picture bytes of the sets posted and not yet delivered (any thread).
  int64_t UndeliveredBytes();
  // The most picture bytes the cache and the undelivered set held together
  // (each slide counted once), as seen after every change. Any thread.
  int64_t HeldBytesPeak() const { return HeldBytesPeak_.load(); }
  // Closes the box, asks the worker to stop and wakes it.
  void Terminate() override;

 protected:
  void Execute() override;
  void HandleMessage(int32_t Id, core::TRefObject* Data) override;
  void Dispose() override;

 private:
  void SlidesChanged(scene::TSlideCache* Cache);
  void ReadCaption();

  core::TRef<scene::TShowSource> Source_;
  bool OwnsSource_;
  core::TRef<TXylDrawController> DrawController_;
  ini::TIniFile* Document_ = nullptr;  // the source's
  core::TRef<scene::TSlideCache> SlideCache_;
  scene::TSlideProducer* Producer_ = nullptr;  // the cache's
  int32_t CacheSize_ = 0;
  TSlidesLoaded OnSlidesLoaded_;
  int32_t LoaderNumber_ = 0;
  bool Bordered_ = false;
  core::UString Caption_ = u"XylShow";
  core::TRef<TTiming> Clock_;
  core::TRef<core::TEvent> Wake_;
  std::atomic<int32_t> ScreenChanges_{0};
  std::atomic<int64_t> HeldBytesPeak_{0};
  std::mutex PendingLock_;
  core::TRef<TSlidesCache> Pending_;  // the newest set not yet delivered; under PendingLock_
};

// Loaders made so far in the process.
int32_t SlideLoaderCount();

}  // namespace engine
