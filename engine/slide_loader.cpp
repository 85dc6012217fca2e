/*
 * A worker thread builds slides ahead of the show clock and passes them to the GUI thread in small
 * sets. A new time or viewport sets the wake event; Execute then updates the producer's screen and
 * steps the cache, whose change callback runs SlidesChanged. That packs the cached slides into a
 * set with references of its own, records it as Pending_ and posts it. HandleMessage delivers the
 * set only if it is still the pending one. PendingLock_ guards Pending_ between the two threads.
 */
#include "engine/slide_loader.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "ini/ini_document.h"

namespace engine {
namespace {

std::atomic<int32_t> g_LoaderCount{0};

// Passes with nothing changed before the worker waits without a time-out:
// longer than the cache's pause between rebuilds after a resize.
constexpr int32_t kQuietPasses = 25;
constexpr uint32_t kPassMs = 10;

}  // namespace

int32_t SlideLoaderCount() { return g_LoaderCount.load(); }

// ---- TTiming ----

void TTiming::SetTime(double Time) {
  // The new time is stored before the event is set, so a woken worker reads it. Setting the same
  // time again wakes nobody.
  const double old = Time_.exchange(Time, std::memory_order_acq_rel);
  if (Wake_ && !(old == Time)) Wake_->SetEvent();
}

// ---- TSlidesCache ----

void TSlidesCache::Assign(scene::TDrawContainer* const* Entries, int32_t Count, bool TakeRefs) {
  // Old entries are dropped without release, so a list that owns references needs Clear first. Nil
  // entries leave no gap: {A, nil, B} becomes two items.
  Count = std::clamp(Count, 0, kCapacity);
  ClearRefs();
  for (int32_t i = 0; i < Count; ++i) {
    scene::TDrawContainer* e = Entries[i];
    if (!e) continue;
    XYL_ASSERT(Count_ < kCapacity, "TSlidesCache.Assign: more than 3 slides");
    if (TakeRefs) e->_AddRef();
    Items_[Count_++] = e;
  }
}

void TSlidesCache::CopyFrom(const TSlidesCache* Other, bool TakeRefs) {
  // Copying onto itself would wipe the entries before Assign reads them. A null Other just empties
  // the list.
  if (Other == this) return;
  ClearRefs();
  if (Other) Assign(Other->Items_, Other->Count_, TakeRefs);
}

void TSlidesCache::ClearRefs() {
  std::fill(std::begin(Items_), std::end(Items_), nullptr);
  Count_ = 0;
}

void TSlidesCache::Clear() {
  for (int32_t i = Count_; i-- > 0;) core::FreeAndNilObj(Items_[i]);
  Count_ = 0;
}

// Take a slide with Start 0, EffectTime 1000, NextStart 5000 and NextEffectTime 800. At 3000 it is
// fully shown. At 5400 it merely spans the time, up to 5800, so the answer is true only if a
// second listed slide, such as one starting at 5000, spans it as well.
bool TSlidesCache::HasSlideAt(double T) const {
  int32_t spanning = 0;
  for (int32_t i = 0; i < Count_; ++i) {
    const scene::TSlideTiming& s = Items_[i]->SlideTiming;
    if (s.Start + s.EffectTime <= T && T <= s.NextStart) return true;
    if (s.Start <= T && T <= s.NextStart + s.NextEffectTime) ++spanning;
  }
  return spanning >= 2;
}

int64_t TSlidesCache::PictureBytes() const {
  int64_t bytes = 0;
  for (int32_t i = 0; i < Count_; ++i) bytes += Items_[i]->PictureBytes;
  return bytes;
}

// Releases whatever is still listed. A list filled without TakeRefs must therefore have been
// handed those references, or be emptied with ClearRefs before it goes.
void TSlidesCache::Dispose() {
  Clear();
  core::TRefObject::Dispose();
}

// ---- TXylSlideLoader ----

TXylSlideLoader::TXylSlideLoader(scene::TShowSource* Source, bool OwnsSource, TXylDrawController* DrawController,
                                 scene::TSlideProducer::TEffectResourceCallback ProducerCallback,
                                 TSlideCreated SlideCreated, TSlidesLoaded SlidesLoaded, double StartTime,
                                 int32_t CacheSize, int64_t ByteBudget)
    : core::TAppPostMonitor(true), Source_(Source), OwnsSource_(OwnsSource), DrawController_(DrawController) {
  XYL_ASSERT(Source, "TXylSlideLoader.Create: no source");
  XYL_ASSERT(SlidesLoaded, "TXylSlideLoader.Create: no slides-loaded callback");
  XYL_ASSERT(DrawController, "TXylSlideLoader.Create: no draw controller");
  LoaderNumber_ = g_LoaderCount.fetch_add(1) + 1;
  OnSlidesLoaded_ = std::move(SlidesLoaded);
  Wake_ = core::New<core::TEvent>();
  Clock_ = core::New<TTiming>(StartTime);
  // Set before the producer and the worker can read the clock, as SetWakeEvent requires.
  Clock_->SetWakeEvent(Wake_.Get());
  Document_ = Source->GetProject();
  auto producer = core::New<scene::TSlideProducer>(Source, false, std::move(ProducerCallback));
  producer->CurrentTiming = core::TRef<scene::ITiming>(Clock_.Get());
  // A borrowed pointer: the cache created next owns the producer, so it is valid only as long as
  // SlideCache_ is.
  Producer_ = producer.Get();
  SlideCache_ = core::New<scene::TSlideCache>(Producer_, true, std::clamp(CacheSize, 1, 3), ByteBudget);
  if (SlideCreated)
    SlideCache_->OnAdd = [created = std::move(SlideCreated)](scene::TSlideCache*, scene::TDrawContainer* C) {
      created(C);
    };
  SlideCache_->OnChange = [this](scene::TSlideCache* Cache) { SlidesChanged(Cache); };
  CacheSize_ = SlideCache_->WindowSize();
  // From here on viewport changes set the wake event. The call that follows gives the producer its
  // first screen size before the worker takes a step.
  DrawController_->AddViewportListener(Wake_.Get());
  UpdateProducerScreen();
  ReadCaption();
}

void TXylSlideLoader::ReadCaption() {
  ini::TIniSection* main = Source_->GetMainSection();
  const auto text = [main](const char16_t* Key, const core::UString& Default) {
    ini::TIniItem* v = main ? main->FindValueByPath(Key) : nullptr;
    return v ? v->GetValue() : Default;
  };
  Caption_ = text(u"projectname", u"XylShow");
  // A missing key counts as full screen, which has no border.
  const int32_t full = ini::GetInteger(main ? main->FindValueByPath(u"opt_scr_full") : nullptr, 1);
  if (full != 0) {
    Bordered_ = false;
    return;
  }
  // A border needs both opt_scr_full 0 and an explicit false in opt_withoutborder. Only then does
  // opt_scr_caption replace the caption, with the project name as its fallback.
  Bordered_ = !(main ? main->ReadValueBool(u"opt_withoutborder", true) : true);
  if (Bordered_) Caption_ = text(u"opt_scr_caption", Caption_);
}

bool TXylSlideLoader::UpdateProducerScreen() {
  const core::TRect r = DrawController_->GetViewport();
  // The sides are subtracted in 64 bits because the difference of two int32 values can overflow.
  // An empty viewport gives 10 x 10.
  const raster::TSize size{std::max<int32_t>(int32_t(int64_t(r.Right) - r.Left), 10),
                           std::max<int32_t>(int32_t(int64_t(r.Bottom) - r.Top), 10)};
  const bool placement = Placement.load();
  // Execute calls this on each pass; without the early return every pass would set the screen anew
  // and count as a change.
  if (size == Producer_->ViewSize() && placement == Producer_->IsFillView()) return false;
  Producer_->SetViewSize(size, 100, 100, placement);
  ScreenChanges_.fetch_add(1);
  return true;
}

void TXylSlideLoader::Execute() {
  int32_t quiet = 0;
  // NaN equals nothing, so the first pass always counts as a change.
  double last = std::nan("");
  while (!StopRequested()) {
    // Reset before reading what it announces: a change from here on wakes
    // the wait below.
    Wake_->ResetEvent();
    bool changed = UpdateProducerScreen();
    // A Terminate that fell between the loop test and ResetEvent has had its wake erased; this
    // second test catches it before the wait.
    if (StopRequested()) break;
    const double t = Clock_->GetTime();
    // Step stands first in the expression so that a screen change cannot short-circuit it away.
    changed = SlideCache_->Step(t) || changed || !(t == last);
    last = t;
    // After the last change come 25 waits of 10 ms, about 250 ms, and then the wait has no
    // time-out. The cap keeps the counter from growing.
    quiet = changed ? 0 : std::min(quiet + 1, kQuietPasses);
    Wake_->WaitFor(quiet < kQuietPasses ? kPassMs : core::kInfinite);
  }
}

void TXylSlideLoader::Terminate() {
  // The stop request comes before the event, so the woken worker finds it. Without the event a
  // worker in its endless wait would not notice the request.
  core::TAppPostMonitor::Terminate();
  if (Wake_) Wake_->SetEvent();
}

void TXylSlideLoader::SlidesChanged(scene::TSlideCache* Cache) {
  if (!OnSlidesLoaded_) return;
  auto set = core::New<TSlidesCache>(this);
  scene::TDrawContainer* entries[TSlidesCache::kCapacity] = {};
  const int32_t n = std::min(Cache->Count(), TSlidesCache::kCapacity);
  for (int32_t i = 0; i < n; ++i) entries[i] = Cache->Item(i);
  // The set takes references of its own, so its slides outlive their removal from the cache.
  set->Assign(entries, n, true);
  {
    std::lock_guard<std::mutex> guard(PendingLock_);
    // The set before, not yet taken by the GUI thread, lets its slides go.
    if (Pending_) Pending_->Clear();
    Pending_ = set;
  }
  // Both lists hold the same slides now.
  const int64_t held = Cache->CachedBytes();
  int64_t peak = HeldBytesPeak_.load();
  // Raises the peak only. A failed exchange reloads peak, and the loop ends once the stored value
  // is at least held.
  while (held > peak && !HeldBytesPeak_.compare_exchange_weak(peak, held)) {
  }
  set->_AddRef();  // the box's reference
  if (!PostBox()->Post(1, set.Get())) {
    std::lock_guard<std::mutex> guard(PendingLock_);
    // No message will deliver this set, so its slides are released now, unless another set has
    // taken its place.
    if (Pending_ == set) {
      Pending_->Clear();
      Pending_ = nullptr;
    }
  }
}

int64_t TXylSlideLoader::UndeliveredBytes() {
  std::lock_guard<std::mutex> guard(PendingLock_);
  return Pending_ ? Pending_->PictureBytes() : 0;
}

void TXylSlideLoader::HandleMessage(int32_t Id, core::TRefObject* Data) {
  XYL_ASSERT(Id == 1, "TXylSlideLoader.PostCallback: Unknown EventID");
  auto* set = dynamic_cast<TSlidesCache*>(Data);
  if (!set) return;
  {
    std::lock_guard<std::mutex> guard(PendingLock_);
    // A set a newer one replaced carries nothing any more.
    if (Pending_.Get() != set) return;
    // Taken off before the callback, so a set arriving meanwhile cannot empty this one while the
    // receiver copies it. The callback itself runs outside the lock and does not hold up the
    // worker.
    Pending_ = nullptr;
  }
  if (OnSlidesLoaded_) OnSlidesLoaded_(set);
}

void TXylSlideLoader::Dispose() {
  if (DrawController_ && Wake_) DrawController_->RemoveViewportListener(Wake_.Get());
  {
    std::lock_guard<std::mutex> guard(PendingLock_);
    if (Pending_) Pending_->Clear();
    Pending_ = nullptr;
  }
  // The cache goes before the source and the clock, because the producer it owns works with both.
  // Producer_ is only a borrowed pointer and is just cleared.
  SlideCache_ = nullptr;
  Producer_ = nullptr;
  Source_ = nullptr;
  Clock_ = nullptr;
  DrawController_ = nullptr;
  Wake_ = nullptr;
  core::TAppPostMonitor::Dispose();
}

}  // namespace engine
