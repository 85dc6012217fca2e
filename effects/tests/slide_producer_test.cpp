// The slide producer and the slide cache over a show source: the slide
// area's geometry, play indexes and their timing, the visible range (against
// std::upper_bound over the sync positions), the cache's window and its
// callbacks, shows without slides or of no length, and a show of large
// photos kept under the cache's picture budget.
#include "scene/slide_producer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "effects/show_source.h"
#include "core/tests/test_support.h"
#include "effects/tests/effects_test_support.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "scene/root_item.h"
#include "scene/slide_cache.h"
#include "scene/tests/scene_render_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime answers this (GCC ships no header declaring it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace effects {
namespace {

using scene::TDrawContainer;
using scene::TSlideCache;
using scene::TSlideProducer;
using test_support::Document;

class TClock : public scene::ITiming {
 public:
  double GetTime() override { return Now; }
  std::atomic<double> Now{0};
};

// Times with the sync positions (slide i ends at Sync[i]), one plain section per slide with Slide
// lines added, Main with Main lines.
std::string ShowText(const std::vector<int32_t>& Sync, const std::string& Main = "",
                     const std::string& Slide = "") {
  std::string s = "[Main]\n" + Main + "[Times]\nopt_slidescount=" + std::to_string(Sync.size()) + "\n";
  for (size_t i = 0; i < Sync.size(); ++i)
    s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(Sync[i]) + "\n";
  for (size_t i = 0; i < Sync.size(); ++i) s += "[Slide" + std::to_string(i + 1) + "]\n" + Slide;
  return s;
}

struct TProducerShow {
  explicit TProducerShow(const std::string& Text)
      : Doc(Document(Text)), Accessor(scene::CreateRealFileAccessor()) {
    Source = core::New<TXylSource>(Accessor.Get(), Doc.Get(), false, true);
    Producer = core::New<TSlideProducer>(Source.Get(), false);
    Clock = core::New<TClock>();
    Producer->CurrentTiming = core::TRef<scene::ITiming>(Clock.Get());
    Producer->SetViewSize({1920, 1080}, 100, 100, false);
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<TXylSource> Source;
  core::TRef<TSlideProducer> Producer;
  core::TRef<TClock> Clock;
};

std::vector<int32_t> Steps(int32_t Count, int32_t Span) {
  std::vector<int32_t> s;
  for (int32_t i = 0; i < Count; ++i) s.push_back((i + 1) * Span);
  return s;
}

// ---- the slide area ----

TEST(SlideProducer, SlideAreaGeometry) {
  struct TCase {
    int32_t ProjectW, ProjectH, ViewW, ViewH;
    float Scale;
    bool Fill;
    int32_t W, H;  // the slide area
  };
  // 1598 x 900 in 1001 x 450: 799 x 450 comes out, 799 grows to 800. At 16:9
  // in 1001 x 600: 1001 x 563; the odd height grows, the odd width that meets
  // the view stays. Values worked out by hand from the fitting rule.
  const TCase cases[] = {
      {1598, 900, 1001, 450, 100, false, 800, 450}, {1920, 1080, 1001, 600, 100, false, 1001, 564},
      {1920, 1080, 1920, 1080, 100, false, 1920, 1080}, {1920, 1080, 1920, 1080, 50, false, 1920, 1080},
      {1440, 1080, 1920, 1080, 100, false, 1440, 1080}, {1440, 1080, 1920, 1080, 100, true, 1920, 1440},
      {1920, 1080, 0, 0, 100, false, 0, 0},
  };
  for (const TCase& c : cases) {
    TProducerShow show(ShowText({0, 1000}, "opt_scr_width=" + std::to_string(c.ProjectW) +
                                               "\nopt_scr_height=" + std::to_string(c.ProjectH) + "\n"));
    show.Producer->SetViewSize({c.ViewW, c.ViewH}, c.Scale, c.Scale, c.Fill);
    EXPECT_EQ(show.Producer->SlideSize(), (raster::TSize{c.W, c.H})) << c.ProjectW << " in " << c.ViewW;
  }
}

TEST(SlideProducer, SlidePercentSizeAndRectangles) {
  TProducerShow show(ShowText({0, 1000}));
  core::TFloatPoint size;
  EXPECT_TRUE(show.Producer->GetSlideSizePercent(size));
  EXPECT_FLOAT_EQ(size.X, 1920);
  EXPECT_FLOAT_EQ(size.Y, 1080);
  EXPECT_EQ(show.Producer->GetVisibleSlideRect(), (core::TRect{0, 0, 1920, 1080}));
  EXPECT_EQ(show.Producer->GetSlideRect({1000, 1000}), (core::TRect{0, 219, 1000, 781}));
  show.Producer->SetViewSize({30, 20}, 100, 100, false);
  EXPECT_FALSE(show.Producer->GetSlideSizePercent(size));
  EXPECT_FLOAT_EQ(size.X, 32);
  EXPECT_FLOAT_EQ(size.Y, 32.0f * show.Producer->SlideSize().Height / show.Producer->SlideSize().Width);
  show.Producer->SetViewSize({0, 0}, 100, 100, false);
  EXPECT_FALSE(show.Producer->GetSlideSizePercent(size));
  EXPECT_EQ(size.X, 32);
  EXPECT_EQ(size.Y, 18);
  EXPECT_EQ(show.Producer->GetVisibleSlideRect(), core::TRect{});
  // Scales that are no usable percentage count as 100.
  show.Producer->SetViewSize({1920, 1080}, 0, std::nanf(""), false);
  EXPECT_EQ(show.Producer->SlideSize(), (raster::TSize{1920, 1080}));
}

// ---- play indexes ----

TEST(SlideProducer, PlayIndexesAndTheBlankSlide) {
  TProducerShow show(ShowText({0, 1000, 2500}));
  const int32_t n = show.Source->GetSlideCount();
  const double length = show.Source->GetShowLength();
  ASSERT_EQ(n, 3);
  ASSERT_EQ(length, 2500);
  const scene::TSlideTiming first = show.Producer->GetSlideTiming(0);
  const scene::TSlideTiming again = show.Producer->GetSlideTiming(n);
  EXPECT_EQ(again.Start, first.Start + length);
  EXPECT_EQ(again.NextStart, first.NextStart + length);
  EXPECT_EQ(again.EffectTime, first.EffectTime);

  core::TRef<TDrawContainer> c = show.Producer->ProduceContainer(n);
  ASSERT_TRUE(c->Slide);
  EXPECT_EQ(c->Index, n);
  EXPECT_EQ(c->Slide->Index, 0);
  EXPECT_EQ(c->Slide->Tag, 1);  // the loop pass
  EXPECT_EQ(c->LoopOffset, length);
  EXPECT_EQ(c->SlideTiming, again);
  EXPECT_EQ(c->Transition, c->Slide->Transition);
  EXPECT_TRUE(c->Transition);
  EXPECT_FLOAT_EQ(c->SlideSize.X, 1920);
  EXPECT_EQ(c->Timing.Get(), show.Clock.Get());

  core::TRef<TDrawContainer> blank = show.Producer->ProduceContainer(-1);
  ASSERT_TRUE(blank->Slide);
  EXPECT_EQ(blank->SlideTiming.Start, -1073741823);
  EXPECT_EQ(blank->SlideTiming.NextStart, 0);
  EXPECT_EQ(scene::SlideTimingEnd(blank->SlideTiming), first.EffectTime);
  EXPECT_FALSE(blank->Transition);
  EXPECT_EQ(show.Producer->GetSlideTiming(-2).Start, -2147483647);

  // A slide whose section is missing: an empty container.
  show.Doc->FindSection(u"Slide2")->SetName(u"Gone");
  core::TRef<TDrawContainer> none = show.Producer->ProduceContainer(1);
  EXPECT_FALSE(none->Slide);
  EXPECT_FALSE(none->Transition);
  EXPECT_THROW(TSlideProducer(nullptr, false), core::EAssertionFailed);
}

TEST(SlideProducer, DialogSlides) {
  const std::string dialogs =
      "[dialog_1_]\nhelp=0\n[dialog_2_]\nhelp=1\nDialogPause=0\n[dialog_3_]\nhelp=1\n[dialog_quit]\n";
  TProducerShow show(ShowText({1000}, "opt_customdialogscount=2\ncustom_dialog1=About\ncustom_dialog2=help\n") +
                     dialogs);
  // "help" goes by the sections' own mark, whatever the custom names say.
  core::TRef<scene::TXylDialog> help = show.Producer->CreateDialogSlide(u"help");
  ASSERT_TRUE(help);
  EXPECT_EQ(help->DialogKey, u"help");
  EXPECT_FALSE(help->DialogPause);
  EXPECT_EQ(help->Opacity, 0);
  EXPECT_EQ(help->GetSlideOpacity(), 0);
  EXPECT_FLOAT_EQ(help->NaturalSize.X, 1920);
  // Custom names compare without case and pick their numbered section.
  core::TRef<scene::TXylDialog> about = show.Producer->CreateDialogSlide(u"ABOUT");
  ASSERT_TRUE(about);
  EXPECT_TRUE(about->DialogPause);
  EXPECT_TRUE(show.Producer->CreateDialogSlide(u"quit"));
  EXPECT_FALSE(show.Producer->CreateDialogSlide(u"nothing"));
  TProducerShow none(ShowText({1000}, "opt_customdialogscount=2000000000\n") + "[dialog_1_]\nhelp=0\n");
  EXPECT_FALSE(none.Producer->CreateDialogSlide(u"help"));
  EXPECT_FALSE(none.Producer->CreateDialogSlide(u"x"));
}

// A dialog drawn over a slide shows its objects only: around its picture
// (a blue rectangle in the middle of an otherwise clear 160 x 120 PNG) the
// slide's own background stays, not the project's, and inside it the blue
// rectangle shows where ImageMagick drew it.
class DialogDrawing : public scene::test_support::TRenderFixture {};

TEST_F(DialogDrawing, ADialogLeavesTheShowAroundItsObjects) {
  core::test_support::TTempFolder dir;
  const std::string picture = dir.Path() + "/centre.png";
  test_support::CommandOutput("convert -size 160x120 xc:none -fill '#0000ff' -draw 'rectangle 60,45 99,74' "
                              "PNG32:'" + picture + "'");
  ASSERT_TRUE(std::filesystem::exists(picture));
  // The project's background green, the slide's own red.
  TProducerShow show(ShowText({1000}, "opt_scr_width=160\nopt_scr_height=120\nopt_bstyle=1\nopt_bcolor=65280\n",
                              "bstyle=1\nbcolor=255\nobject Slide:Root\nend\n") +
                     "[dialog_1_]\nhelp=1\nobject Slide:Root\nobject A:Image\nImageName=" + picture + "\nend\nend\n");
  MakeScreen(160, 120);
  show.Producer->SetViewSize({160, 120}, 100, 100, false);
  core::TRef<TDrawContainer> slide = show.Producer->ProduceContainer(0);
  ASSERT_TRUE(slide->Slide);
  core::TRef<scene::TXylDialog> dialog = show.Producer->CreateDialogSlide(u"help");
  ASSERT_TRUE(dialog);
  dialog->Opacity = 100;
  auto frame = [&](bool WithDialog) {
    return Frame(
        [&](render3d::T3DDrawer* D) {
          slide->Slide->MoveToTime(500, true);
          slide->Slide->LoadResources(D);
          D->DrawItem(slide->Slide.Get());
          if (!WithDialog) return;
          dialog->MoveToTime(0, true);
          dialog->LoadResources(D);
          D->DrawItem(dialog.Get());
        },
        0xFF000000u);
  };
  core::TRef<raster::TImage> alone = frame(false), over = frame(true);
  ASSERT_TRUE(alone && over);
  raster::TSysBitmap* a = alone->GetSysBitmap(true, false, false);
  raster::TSysBitmap* b = over->GetSysBitmap(true, false, false);
  int32_t outsideChanged = 0, insideBlue = 0;
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      const uint32_t pa = a->ScanLines32(y)[x] & 0xFFFFFF, pb = b->ScanLines32(y)[x] & 0xFFFFFF;
      // One pixel of the rectangle's edge may be blended either way.
      const bool inside = x >= 61 && x <= 98 && y >= 46 && y <= 73;
      const bool outside = x < 59 || x > 100 || y < 44 || y > 75;
      if (outside && pa != pb) ++outsideChanged;
      if (inside && pb == 0x0000FFu) ++insideBlue;
    }
  EXPECT_EQ(outsideChanged, 0);
  EXPECT_EQ(insideBlue, 38 * 28);
}

TEST(SlideProducer, CustomTransitionBackground) {
  TProducerShow show(ShowText({1000}) + "[Back]\nCustomEffTime=3500\n");
  EXPECT_FALSE(show.Producer->CreateCustomEffectSlide(nullptr));
  core::TRef<scene::TXylSlide> back = show.Producer->CreateCustomEffectSlide(show.Doc->FindSection(u"Back"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Begin, 0);
  EXPECT_EQ(back->NextBegin, 3500);
  EXPECT_TRUE(back->CustomEffectBackground);
  // Its own host opens videos with hardware decoding wanted and decoder threads allowed.
  EXPECT_TRUE(show.Producer->Host()->VideoHardware);
  EXPECT_TRUE(show.Producer->Host()->VideoThreads);
  // A producer for a custom transition shares the host and takes its own design size.
  core::TRef<TSlideProducer> other =
      core::New<TSlideProducer>(show.Source.Get(), false, scene::TSlideProducer::TEffectResourceCallback{},
                                show.Producer->Host());
  EXPECT_FALSE(other->OwnsHost());
  EXPECT_EQ(other->Host(), show.Producer->Host());
  other->SetProjectSize({1280, 720});
  EXPECT_EQ(show.Producer->Host()->DesignWidth, 1280);
}

// The host answers the slide area's size to slides that outlive their
// producer (a container the drawing side still holds after the show
// stopped): the size it had last, not a read of the freed producer.
TEST(SlideProducer, HostAnswersTheSizeAfterItsProducerIsGone) {
  TProducerShow show(ShowText({1000, 2000}));
  show.Producer->SetViewSize({1000, 1000}, 100, 100, false);
  core::TRef<TDrawContainer> held = show.Producer->ProduceContainer(0);
  core::TRef<scene::TXylSlideHost> host(show.Producer->Host());
  show.Producer = nullptr;
  int32_t w = 0, h = 0;
  host->GetBufferSize(w, h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 562);
  core::TRef<raster::TImage> buffer = host->LoadGeneratedImage(u"SlideEffectBuffer:1");
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->Params().Size, (raster::TSize{1000, 562}));
}

// The visible range of 3000 times, in order, backwards and at random,
// against std::upper_bound over the sync positions of four passes.
TEST(SlideProducer, VisibleRangeAgainstUpperBound) {
  const std::vector<int32_t> sync = {0, 800, 800, 2000, 2100, 5000};
  TProducerShow show(ShowText(sync));
  const int32_t n = show.Source->GetSlideCount();
  const double length = show.Source->GetShowLength();
  std::vector<double> starts;
  for (int32_t pass = 0; pass < 4; ++pass)
    for (int32_t i = 0; i < n; ++i) starts.push_back(show.Producer->GetSlideTiming(pass * n + i).Start);
  auto expected = [&](int64_t T) {
    // The slide shown is the last one started before T, unless an earlier
    // one's end still reaches T (the first holding it wins).
    int32_t k = int32_t(std::upper_bound(starts.begin(), starts.end(), double(T)) - starts.begin()) - 1;
    while (k > -1 && scene::RoundShowTime(scene::SlideTimingEnd(show.Producer->GetSlideTiming(k - 1))) >= T) --k;
    return k;
  };
  auto end = [&](int32_t Index) {
    return scene::RoundShowTime(scene::SlideTimingEnd(show.Producer->GetSlideTiming(Index)));
  };
  std::mt19937 random(7);
  std::vector<double> times;
  for (int32_t i = 0; i < 1000; ++i) times.push_back(-500 + i * (3 * length + 1000) / 1000.0);
  const size_t inOrder = times.size();
  for (int32_t i = 999; i >= 0; --i) times.push_back(times[size_t(i)]);
  std::uniform_real_distribution<double> any(-1000, 3 * length);
  for (int32_t i = 0; i < 1000; ++i) times.push_back(any(random));
  for (size_t i = 0; i < times.size(); ++i) {
    const double t = times[i];
    int32_t first, last;
    show.Producer->FindVisibleRange(t, first, last);
    const int64_t a = scene::RoundShowTime(t);
    // In playback order: the first slide holding the time. Otherwise a
    // slide holding it (where two hold it, the search may stay on the later
    // one it came from).
    if (i < inOrder)
      ASSERT_EQ(first, expected(a)) << t;
    else
      ASSERT_TRUE((first == -1 || end(first - 1) <= a) && a <= end(first)) << t << " " << first;
    const scene::TSlideTiming next = show.Producer->GetSlideTiming(first + 1);
    ASSERT_EQ(last, next.Start <= a && a <= scene::SlideTimingEnd(next) ? first + 1 : first) << t;
  }
  // Far times end (a pass an int32 counts), as do NaN and times long before.
  int32_t first, last;
  show.Producer->FindVisibleRange(1e300, first, last);
  EXPECT_EQ(first, scene::kMaxPlayIndex);
  show.Producer->FindVisibleRange(std::nan(""), first, last);
  EXPECT_EQ(first, -1);
  show.Producer->FindVisibleRange(-1e12, first, last);
  EXPECT_EQ(first, -1);
}

// A show without slides plays the blank slide; a show of no length ends
// its search at its last slide.
TEST(SlideProducer, EmptyAndZeroLengthShows) {
  TProducerShow empty(ShowText({}));
  int32_t first, last;
  for (double t : {-5000.0, 0.0, 1.0, 1e9}) {
    empty.Producer->FindVisibleRange(t, first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
  }
  core::TRef<TDrawContainer> c = empty.Producer->ProduceContainer(0);
  ASSERT_TRUE(c->Slide);
  EXPECT_EQ(c->Slide->Index, -1);
  EXPECT_EQ(c->LoopOffset, 0);
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(empty.Producer.Get(), false, 2);
  for (double t : {0.0, 100.0, 1e6}) {
    cache->Step(t);
    cache->Step(t);
    cache->Update(t);
    ASSERT_EQ(cache->Count(), 1);
    EXPECT_EQ(cache->Item(0)->Index, -1);
  }

  TProducerShow still(ShowText({0, 0, 0}));
  ASSERT_EQ(still.Source->GetShowLength(), 0);
  still.Producer->FindVisibleRange(0, first, last);
  EXPECT_EQ(first, -1);
  for (double t : {1.0, 1e6, 1e15}) {
    still.Producer->FindVisibleRange(t, first, last);
    EXPECT_EQ(first, 2) << t;
  }
  core::TRef<TSlideCache> stillCache = core::New<TSlideCache>(still.Producer.Get(), false, 3);
  for (double t : {0.0, 10.0, 1e9}) {
    for (int32_t i = 0; i < 5; ++i) stillCache->Step(t);
    stillCache->Update(t);
    EXPECT_GE(stillCache->Count(), 1);
  }
}

// ---- the cache ----

struct TCacheLog {
  void Attach(TSlideCache* Cache) {
    Cache->OnAdd = [this](TSlideCache*, TDrawContainer* C) { Added.push_back(C->Index); };
    Cache->OnChange = [this](TSlideCache*) { ++Changes; };
  }
  std::vector<int32_t> Added;
  int32_t Changes = 0;
};

std::vector<int32_t> Indexes(const TSlideCache* Cache) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < Cache->Count(); ++i) v.push_back(Cache->Item(i)->Index);
  return v;
}

TEST(SlideCache, UpdateBuildsTheWindowAndAnUnchangedUpdateCallsNothing) {
  TProducerShow show(ShowText(Steps(5, 1000)));
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 2);
  TCacheLog log;
  log.Attach(cache.Get());
  EXPECT_TRUE(cache->Update(1500));
  EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(log.Added, (std::vector<int32_t>{1, 2}));
  const int32_t changes = log.Changes;
  EXPECT_FALSE(cache->Update(1500));
  EXPECT_FALSE(cache->Update(1600));
  EXPECT_EQ(log.Changes, changes);
  EXPECT_EQ(log.Added.size(), 2u);
  EXPECT_TRUE(cache->Update(2500));
  EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(log.Added.back(), 3);
  // Backwards: the earlier slides come in at the front.
  EXPECT_TRUE(cache->Update(200));
  EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(cache->First(), 0);
  cache->Clear();
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_EQ(cache->First(), -2147483647);
  EXPECT_THROW(TSlideCache(show.Producer.Get(), false, 4), core::EAssertionFailed);
  EXPECT_THROW(TSlideCache(show.Producer.Get(), false, 0), core::EAssertionFailed);
  EXPECT_THROW(TSlideCache(nullptr, false, 2), core::EAssertionFailed);
}

TEST(SlideCache, StepBuildsOneAtATimeAndNeverEmptiesAOneItemCache) {
  TProducerShow show(ShowText(Steps(6, 1000)));
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 3);
  TCacheLog log;
  log.Attach(cache.Get());
  EXPECT_TRUE(cache->Step(500));
  EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{0}));
  EXPECT_TRUE(cache->Step(500));
  EXPECT_TRUE(cache->Step(500));
  EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_FALSE(cache->Step(500));
  // A seek far ahead: everything outside the window goes but the last item,
  // which stays until a new one has come.
  core::TRef<TSlideCache> one = core::New<TSlideCache>(show.Producer.Get(), false, 1);
  EXPECT_TRUE(one->Step(500));
  ASSERT_EQ(Indexes(one.Get()), (std::vector<int32_t>{0}));
  TCacheLog oneLog;
  oneLog.Attach(one.Get());
  EXPECT_TRUE(one->Step(4500));
  EXPECT_EQ(Indexes(one.Get()), (std::vector<int32_t>{0, 4}));
  EXPECT_TRUE(one->Step(4500));
  EXPECT_EQ(Indexes(one.Get()), (std::vector<int32_t>{4}));
  EXPECT_EQ(oneLog.Added, (std::vector<int32_t>{4}));
}

// An owner may let the cache go from its callbacks (the show stopped as a
// slide came): the call in progress ends on a live cache, which then goes.
TEST(SlideCache, CallbacksMayFreeTheCache) {
  TProducerShow show(ShowText(Steps(6, 1000)));
  for (int32_t way = 0; way < 4; ++way) {
    core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 3);
    int32_t calls = 0;
    auto let_go = [&] {
      ++calls;
      cache = nullptr;
    };
    if (way % 2 == 0)
      cache->OnAdd = [&](TSlideCache*, TDrawContainer*) { let_go(); };
    else
      cache->OnChange = [&](TSlideCache*) { let_go(); };
    TSlideCache* stepped = cache.Get();
    if (way < 2)
      EXPECT_TRUE(stepped->Step(500));
    else
      EXPECT_TRUE(stepped->Update(500));
    // Update builds its whole window (three adds, one change).
    EXPECT_EQ(calls, way == 2 ? 3 : 1) << way;
    EXPECT_FALSE(cache);
  }
}

TEST(SlideCache, StepRebuildsSlidesOfAnotherViewSize) {
  TProducerShow show(ShowText(Steps(3, 1000)));
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 2);
  cache->ResizePauseMs = 0;
  while (cache->Step(100)) {
  }
  ASSERT_EQ(cache->Count(), 2);
  show.Producer->SetViewSize({1280, 720}, 100, 100, false);
  TCacheLog log;
  log.Attach(cache.Get());
  EXPECT_TRUE(cache->Step(100));
  EXPECT_EQ(log.Added, (std::vector<int32_t>{0, 1}));
  EXPECT_FLOAT_EQ(cache->Item(0)->SlideSize.X, 1280);
  // Not again within 100 ms.
  EXPECT_FALSE(cache->Step(100));
}

// A container whose slide section is missing has no size to follow: a
// resize check does not build it again and again.
TEST(SlideCache, ResizeCheckLeavesContainersWithoutASlide) {
  TProducerShow show(ShowText(Steps(3, 1000)));
  show.Doc->FindSection(u"Slide1")->SetName(u"Gone");
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 1);
  cache->ResizePauseMs = 0;
  EXPECT_TRUE(cache->Step(100));
  ASSERT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{0}));
  EXPECT_FALSE(cache->Item(0)->Slide);
  TCacheLog log;
  log.Attach(cache.Get());
  for (int32_t i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_FALSE(cache->Step(100));
  }
  EXPECT_TRUE(log.Added.empty());
  EXPECT_EQ(log.Changes, 0);
}

// The feed hands the cache's newest list to the root item, whose frames
// pick the slide of the time.
TEST(SlideCache, RootItemDrawsWhatTheCacheHolds) {
  TProducerShow show(ShowText(Steps(4, 1000)));
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 2);
  core::TRef<scene::TRootItem> root = core::New<scene::TRootItem>();
  core::TRef<scene::TSlideCacheFeed> feed = scene::ConnectSlideCache(cache.Get(), root.Get());
  EXPECT_FALSE(root->SelectSlides(nullptr, 0, 0, 0));
  for (int32_t slide = 0; slide < 4; ++slide) {
    show.Clock->Now = slide * 1000 + 500;
    while (cache->Step(show.Clock->Now)) {
    }
    ASSERT_TRUE(root->SelectSlides(nullptr, 0, show.Clock->Now, 0));
    auto* shown = dynamic_cast<scene::TXylSlide*>(root->Child(0));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Index, slide);
  }
}

// The loader thread steps while the drawing thread takes the lists and
// selects its frames.
TEST(SlideCacheThreads, StepAndDrawOnTwoThreads) {
  TProducerShow show(ShowText(Steps(20, 100)));
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 2);
  core::TRef<scene::TRootItem> root = core::New<scene::TRootItem>();
  core::TRef<scene::TSlideCacheFeed> feed = scene::ConnectSlideCache(cache.Get(), root.Get());
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (double t = 0; t <= 2000; t += 5) {
      show.Clock->Now = t;
      cache->Step(t);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  int32_t frames = 0, wrong = 0;
  while (!done) {
    if (!root->SelectSlides(nullptr, 0, 0, 0)) continue;
    ++frames;
    // The slide shown is one of the show's (or the blank one), never a freed one.
    auto* shown = dynamic_cast<scene::TXylSlide*>(root->Child(0));
    if (!shown || shown->Index < -1 || shown->Index >= 20) ++wrong;
  }
  loader.join();
  EXPECT_GT(frames, 0);
  EXPECT_EQ(wrong, 0);
}

// The drawing thread asks the host for the slide area's size while the
// owner resizes the view: every answer is one of the sizes set, whole.
TEST(SlideCacheThreads, BufferSizeWhileTheViewResizes) {
  TProducerShow show(ShowText(Steps(4, 100)));
  core::TRef<scene::TXylSlideHost> host(show.Producer->Host());
  std::atomic<bool> done{false};
  std::atomic<int32_t> wrong{0};
  std::thread drawing([&] {
    while (!done) {
      int32_t w = 0, h = 0;
      host->GetBufferSize(w, h);
      if (!((w == 1920 && h == 1080) || (w == 640 && h == 360))) ++wrong;
    }
  });
  for (int32_t i = 0; i < 2000; ++i)
    show.Producer->SetViewSize(i % 2 ? raster::TSize{1920, 1080} : raster::TSize{640, 360}, 100, 100, false);
  done = true;
  drawing.join();
  EXPECT_EQ(wrong, 0);
}

// Slides with photo backgrounds (two files, each on several slides) built on
// the loader thread, which also resizes the view, while the drawing thread
// takes the lists, decodes the shown slide's photo and asks the buffer size,
// and drops the containers no longer listed.
TEST(SlideCacheThreads, PhotosLoadedBesideTheDrawingThread) {
  const std::string dir =
      std::filesystem::temp_directory_path().string() + "/xyl_thread_photos_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir + "/photo.ppm", std::ios::binary);
    out << "P6\n900 700\n255\n";
    for (int32_t i = 0; i < 900 * 700 * 3; ++i) out.put(char(i * 7));
  }
  test_support::CommandOutput("/usr/bin/cjpeg '" + dir + "/photo.ppm' > '" + dir + "/a.jpg'");
  std::filesystem::copy_file(dir + "/a.jpg", dir + "/b.jpg");
  std::string text = "[Main]\n[Times]\nopt_slidescount=6\n";
  for (int32_t i = 0; i < 6; ++i)
    text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string((i + 1) * 100) + "\n";
  for (int32_t i = 0; i < 6; ++i)
    text +=
        "[Slide" + std::to_string(i + 1) + "]\nbstyle=2\nbfn=" + dir + (i % 2 ? "/a.jpg" : "/b.jpg") + "\n";
  TProducerShow show(text);
  show.Producer->SetViewSize({640, 360}, 100, 100, false);
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 3);
  cache->ResizePauseMs = 5;
  core::TRef<scene::TRootItem> root = core::New<scene::TRootItem>();
  core::TRef<scene::TSlideCacheFeed> feed = scene::ConnectSlideCache(cache.Get(), root.Get());
  scene::TXylSlideHost* host = show.Producer->Host();
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int32_t t = 0; t <= 1500; t += 5) {
      show.Clock->Now = t;
      cache->Step(t);
      if (t % 200 == 0)
        show.Producer->SetViewSize(t % 400 ? raster::TSize{640, 360} : raster::TSize{1280, 720}, 100, 100,
                                   false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done = true;
  });
  int32_t frames = 0, undecoded = 0;
  while (!done) {
    if (!root->SelectSlides(nullptr, 0, 0, 0)) continue;
    ++frames;
    auto* shown = dynamic_cast<scene::TXylSlide*>(root->Child(0));
    if (!shown || shown->Index < 0) continue;
    double dw, dh;
    core::TRef<raster::TImage> picture = shown->BackgroundPicture(shown->Background(), dw, dh);
    if (!picture || !picture->GetSysBitmap(true, false, false)) ++undecoded;
    int32_t w, h;
    host->GetBufferSize(w, h);
  }
  loader.join();
  EXPECT_GT(frames, 0);
  EXPECT_EQ(undecoded, 0);
  std::filesystem::remove_all(dir);
}

// ---- large photos under the picture budget ----

int64_t ProcessMemoryBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

// A 6000 x 4000 photo written by cjpeg, copied under Count names (each its
// own file, so the image cache shares nothing between them).
std::vector<std::string> MakePhotos(const std::string& Folder, int32_t Count) {
  std::filesystem::create_directories(Folder);
  const std::string ppm = Folder + "/photo.ppm", jpeg = Folder + "/photo.jpg";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n6000 4000\n255\n";
    std::vector<char> row(6000 * 3);
    for (int32_t y = 0; y < 4000; ++y) {
      for (int32_t x = 0; x < 6000; ++x) {
        row[size_t(x) * 3] = char(x / 24);
        row[size_t(x) * 3 + 1] = char(y / 16);
        row[size_t(x) * 3 + 2] = char((x ^ y) & 0xFF);
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }
  test_support::CommandOutput("/usr/bin/cjpeg -quality 60 '" + ppm + "' > '" + jpeg + "'");
  std::filesystem::remove(ppm);
  std::vector<std::string> names;
  for (int32_t i = 0; i < Count; ++i) {
    const std::string name = Folder + "/photo" + std::to_string(i) + ".jpg";
    std::filesystem::copy_file(jpeg, name, std::filesystem::copy_options::overwrite_existing);
    names.push_back(name);
  }
  return names;
}

class TLargePhotoShow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder_ = new std::string(std::filesystem::temp_directory_path().string() + "/xyl_photo_show_" +
                              std::to_string(getpid()));
    Photos_ = new std::vector<std::string>(MakePhotos(*Folder_, 40));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*Folder_);
    delete Photos_;
    delete Folder_;
  }
  static std::string ShowOfPhotos() {
    std::string s = "[Main]\n[Times]\nopt_slidescount=40\n";
    for (int32_t i = 0; i < 40; ++i)
      s += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string((i + 1) * 1000) + "\n";
    for (int32_t i = 0; i < 40; ++i)
      s += "[Slide" + std::to_string(i + 1) + "]\nbstyle=2\nbfn=" + (*Photos_)[size_t(i)] + "\n";
    return s;
  }
  static std::string* Folder_;
  static std::vector<std::string>* Photos_;
};
std::string* TLargePhotoShow::Folder_ = nullptr;
std::vector<std::string>* TLargePhotoShow::Photos_ = nullptr;

// Stepped through at 1920 x 1080 with a 256 MiB budget: every slide shows in
// turn with its photo held at the level it is drawn at (3000 x 2000, the
// first halving not below the slide), the cached bytes never pass the
// budget and the live heap grows by less than budget + 128 MiB.
TEST_F(TLargePhotoShow, SteppedThroughUnderTheBudget) {
  ASSERT_TRUE(std::filesystem::file_size((*Photos_)[0]) > 10000);
  constexpr int64_t kBudget = int64_t(256) << 20;
  TProducerShow show(ShowOfPhotos());
  const int64_t before = ProcessMemoryBytes();
  int64_t peak = before;
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 3, kBudget);
  for (int32_t slide = 0; slide < 40; ++slide) {
    const double t = slide * 1000 + 500;
    for (int32_t i = 0; i < 4 && cache->Step(t); ++i) {
      ASSERT_LE(cache->CachedBytes(), kBudget);
      peak = std::max(peak, ProcessMemoryBytes());
    }
    const int32_t at = [&] {
      for (int32_t i = 0; i < cache->Count(); ++i)
        if (cache->Item(i)->Index == slide) return i;
      return -1;
    }();
    ASSERT_GE(at, 0) << slide;
    TDrawContainer* c = cache->Item(at);
    ASSERT_TRUE(c->Slide);
    EXPECT_EQ(c->Slide->Index, slide);
    EXPECT_EQ(c->PictureBytes, int64_t(3000) * 2000 * 4) << slide;
    peak = std::max(peak, ProcessMemoryBytes());
  }
  EXPECT_LT(peak - before, kBudget + (int64_t(128) << 20)) << before << " then " << peak;
}

// The 24 distinct 6000 x 4000 photos of the build tree's fixture.
std::vector<std::string> LargePhotos() {
  const std::string dir = ::test_support::FixtureDir("large_photos");
  std::vector<std::string> photos;
  for (int32_t i = 0; !dir.empty() && i < 24; ++i) photos.push_back(dir + "photo" + std::to_string(i) + ".jpg");
  return photos;
}

// Width x height x 4 of a picture file as ImageMagick reads its size.
int64_t IdentifiedBytes(const std::string& Path) {
  int32_t w = 0, h = 0;
  if (std::sscanf(test_support::CommandOutput("identify -format '%w %h' '" + Path + "'").c_str(), "%d %d", &w,
                  &h) != 2)
    return -1;
  return int64_t(w) * h * 4;
}

// Photos placed as image objects count in the slide's picture bytes, whole
// (their level on screen is known only once they are drawn), beside a
// picture background, and inside other objects; texts count nothing.
TEST(SlideProducer, PhotoObjectsCountTheirPictureBytes) {
  const std::vector<std::string> photos = LargePhotos();
  ASSERT_EQ(photos.size(), 24u) << "the large_photos fixture is missing";
  const std::string small = std::filesystem::temp_directory_path().string() + "/xyl_small_photo_" +
                            std::to_string(getpid()) + ".jpg";
  test_support::CommandOutput("convert -size 640x480 xc:'#336699' '" + small + "'");
  const int64_t large = IdentifiedBytes(photos[0]), little = IdentifiedBytes(small);
  ASSERT_EQ(large, int64_t(6000) * 4000 * 4);
  ASSERT_EQ(little, int64_t(640) * 480 * 4);
  auto image = [](const std::string& Name, const std::string& File) {
    return "object " + Name + ":Image\nImageName=" + File + "\nend\n";
  };
  auto bytesOf = [](const std::string& Slide) {
    TProducerShow show(ShowText({1000}, "", Slide));
    core::TRef<TDrawContainer> made = show.Producer->ProduceContainer(0);
    return made->Slide ? made->PictureBytes : -1;
  };
  // The background as it was counted before photos were.
  const std::string background = "bstyle=2\nbfn=" + small + "\n";
  const int64_t alone = bytesOf(background + "object Slide:Root\nend\n");
  ASSERT_GE(alone, little);
  const struct {
    const char* Label;
    std::string Slide;
    int64_t Bytes;
  } cases[] = {
      {"nothing", "object Slide:Root\nend\n", 0},
      {"one photo", "object Slide:Root\n" + image("A", photos[0]) + "end\n", large},
      {"two photos", "object Slide:Root\n" + image("A", photos[0]) + image("B", small) + "end\n", large + little},
      {"nested", "object Slide:Root\nobject G:Image\nImageName=" + small + "\n" + image("A", photos[2]) + "end\nend\n",
       little + large},
      {"a text", "object Slide:Root\nobject T:Text\nText=\"x\"\nend\nend\n", 0},
      {"background and photo", background + "object Slide:Root\n" + image("A", photos[1]) + "end\n",
       alone + large},
  };
  for (const auto& c : cases) EXPECT_EQ(bytesOf(c.Slide), c.Bytes) << c.Label;
  std::filesystem::remove(small);
}

// A show of 24 distinct 6000 x 4000 photos placed as image objects, stepped
// through with a 256 MiB budget and each slide drawn while it shows (so its
// photo decodes as drawing decodes it): each slide counts its photo whole
// (96 MB), so the cache keeps at most two and builds ahead only within the
// budget, and the process grows by less than the budget (printed beside the
// counted bytes: drawing holds about what is counted).
class PhotoObjectShow : public scene::test_support::TRenderFixture {};

TEST_F(PhotoObjectShow, StaysWithinItsBudget) {
  const std::vector<std::string> photos = LargePhotos();
  ASSERT_EQ(photos.size(), 24u) << "the large_photos fixture is missing";
  constexpr int64_t kBudget = int64_t(256) << 20, kPhoto = int64_t(6000) * 4000 * 4;
  std::string text = "[Main]\n[Times]\nopt_slidescount=24\n";
  for (int32_t i = 0; i < 24; ++i)
    text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string((i + 1) * 1000) + "\n";
  for (int32_t i = 0; i < 24; ++i)
    text += "[Slide" + std::to_string(i + 1) + "]\nobject Slide:Root\nobject A:Image\nImageName=" +
            photos[size_t(i)] + "\nend\nend\n";
  MakeScreen(192, 108);
  TProducerShow show(text);
  show.Producer->SetViewSize({192, 108}, 100, 100, false);
  const int64_t before = ProcessMemoryBytes();
  int64_t peak = before, counted = 0;
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 3, kBudget);
  for (int32_t slide = 0; slide < 24; ++slide) {
    SCOPED_TRACE(slide);
    const double t = slide * 1000 + 500;
    for (int32_t i = 0; i < 4 && cache->Step(t); ++i) {
      ASSERT_LE(cache->CachedBytes(), kBudget);
      counted = std::max(counted, cache->CachedBytes());
      peak = std::max(peak, ProcessMemoryBytes());
    }
    scene::TXylSlide* shown = nullptr;
    for (int32_t i = 0; i < cache->Count(); ++i) {
      EXPECT_EQ(cache->Item(i)->PictureBytes, kPhoto);
      if (cache->Item(i)->Index == slide) shown = cache->Item(i)->Slide.Get();
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(cache->Count(), 2);
    core::TRef<raster::TImage> frame = Frame(
        [&](render3d::T3DDrawer* D) {
          shown->MoveToTime(t, true);
          shown->LoadResources(D);
          D->DrawItem(shown);
        },
        0xFF000000u);
    ASSERT_TRUE(frame);
    // The photo shows (its gradient is nowhere black).
    EXPECT_NE(frame->GetSysBitmap(true, false, false)->ScanLines32(54)[96] & 0xFFFFFF, 0u);
    peak = std::max(peak, ProcessMemoryBytes());
  }
  EXPECT_GT(cache->RefusedCount(), 0);
  std::printf("photo objects: process growth %lld bytes, counted at most %lld of a %lld budget\n",
              static_cast<long long>(peak - before), static_cast<long long>(counted),
              static_cast<long long>(kBudget));
  EXPECT_LT(peak - before, kBudget) << before << " then " << peak;
}

// A photo of odd sides is held at its first halving not below the slide
// (4001 x 2999 in 1920 x 1080: 2001 x 1500), as djpeg's half-scale decode
// of the same file gives it, size and pixels.
TEST(SlideProducer, BackgroundHeldAtTheSizeDjpegDecodesAtHalfScale) {
  const std::string dir =
      std::filesystem::temp_directory_path().string() + "/xyl_odd_photo_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string ppm = dir + "/photo.ppm", jpeg = dir + "/photo.jpg", half = dir + "/half.ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n4001 2999\n255\n";
    std::vector<char> row(4001 * 3);
    for (int32_t y = 0; y < 2999; ++y) {
      for (int32_t x = 0; x < 4001; ++x) {
        row[size_t(x) * 3] = char(x / 16);
        row[size_t(x) * 3 + 1] = char(y / 12);
        row[size_t(x) * 3 + 2] = char(128 + 100 * std::sin(x * 0.01 + y * 0.02));
      }
      out.write(row.data(), std::streamsize(row.size()));
    }
  }
  test_support::CommandOutput("/usr/bin/cjpeg -quality 80 '" + ppm + "' > '" + jpeg + "'");
  test_support::CommandOutput("/usr/bin/djpeg -scale 1/2 -pnm '" + jpeg + "' > '" + half + "'");
  std::ifstream in(half, std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, 2001);
  ASSERT_EQ(h, 1500);
  std::vector<uint8_t> reference(size_t(w) * h * 3);
  in.read(reinterpret_cast<char*>(reference.data()), std::streamsize(reference.size()));
  ASSERT_TRUE(in);

  TProducerShow show(ShowText({1000}, "", "bstyle=2\nbfn=" + jpeg + "\n"));
  core::TRef<TDrawContainer> c = show.Producer->ProduceContainer(0);
  ASSERT_TRUE(c->Slide);
  EXPECT_EQ(c->PictureBytes, int64_t(w) * h * 4);
  double dw, dh;
  core::TRef<raster::TImage> picture = c->Slide->BackgroundPicture(c->Slide->Background(), dw, dh);
  ASSERT_TRUE(picture);
  raster::TSysBitmap* bitmap = picture->GetSysBitmap(true, false, false);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(bitmap->Size(), (raster::TSize{w, h}));
  ASSERT_EQ(bitmap->PixelFormat(), raster::pfA8R8G8B8.Get());
  int64_t worst = 0, total = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* ours = bitmap->ScanLines8(y);
    const uint8_t* theirs = reference.data() + size_t(y) * w * 3;
    for (int32_t x = 0; x < w; ++x)
      for (int32_t k = 0; k < 3; ++k) {
        // B, G, R, A against R, G, B.
        const int64_t d = std::abs(int32_t(ours[x * 4 + 2 - k]) - int32_t(theirs[x * 3 + k]));
        worst = std::max(worst, d);
        total += d;
      }
  }
  // Rounding of the decoder's scaled transform and upsampling may differ by a step.
  EXPECT_LE(worst, 2);
  EXPECT_LT(double(total) / (double(w) * h * 3), 1.0);
  std::filesystem::remove_all(dir);
}

// A budget smaller than two slides' photos keeps only the shown slide, and
// a slide refused once is not built again while the same slide shows.
TEST_F(TLargePhotoShow, SmallBudgetKeepsOnlyTheShownSlides) {
  constexpr int64_t kBudget = int64_t(40) << 20;
  TProducerShow show(ShowOfPhotos());
  core::TRef<TSlideCache> cache = core::New<TSlideCache>(show.Producer.Get(), false, 3, kBudget);
  for (int32_t slide = 0; slide < 6; ++slide) {
    const double t = slide * 1000 + 500;
    for (int32_t i = 0; i < 4; ++i) cache->Step(t);
    int32_t first, last;
    show.Producer->FindVisibleRange(t, first, last);
    if (first == last) {
      EXPECT_LE(cache->CachedBytes(), kBudget);
      EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{slide}));
    }
  }
  // One refusal per shown slide, however often it was stepped.
  EXPECT_EQ(cache->RefusedCount(), 6);
  // Seeking backwards brings the earlier slide back, alone.
  for (int32_t i = 0; i < 4; ++i) cache->Step(1500);
  EXPECT_EQ(Indexes(cache.Get()), (std::vector<int32_t>{1}));
  // A budget below one photo still shows the slide the time needs.
  core::TRef<TSlideCache> tiny = core::New<TSlideCache>(show.Producer.Get(), false, 3, 1 << 20);
  for (int32_t i = 0; i < 4; ++i) tiny->Step(20500);
  EXPECT_EQ(Indexes(tiny.Get()), (std::vector<int32_t>{20}));
  EXPECT_GT(tiny->CachedBytes(), 1 << 20);
  // The encoder's update alike.
  core::TRef<TSlideCache> encoder = core::New<TSlideCache>(show.Producer.Get(), false, 2, kBudget);
  encoder->Update(10500);
  EXPECT_EQ(Indexes(encoder.Get()), (std::vector<int32_t>{10}));
  EXPECT_FALSE(encoder->Update(10600));
}

}  // namespace
}  // namespace effects
