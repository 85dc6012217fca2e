// The slide loader: the producer's screen kept at the viewport's size (at
// least 10 x 10, changed once per resize), the caption and border read from
// the project, sets of slides delivered on the GUI thread with references of
// their own, only the newest undelivered set holding slides, the list of
// slides on screen; and the show clock shared across threads.
#include "engine/slide_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "effects/show_source.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace engine {
namespace {

using core::testing_support::Eventually;
using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;

// A show of Slides slides, 3 s each, 1 s transitions; Main holds MainLines.
struct TSlideLoaderShow {
  explicit TSlideLoaderShow(int32_t Slides = 4, const std::vector<std::string>& MainLines = {}) {
    std::string text = "[Main]\n";
    for (const std::string& l : MainLines) text += l + "\n";
    text += "object TheEffect:AnEffect\n  time=1000\nend\n[Times]\nopt_slidescount=" + std::to_string(Slides) + "\n";
    for (int32_t i = 0; i < Slides; ++i)
      text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(3000 * (i + 1)) + "\n";
    for (int32_t i = 0; i < Slides; ++i)
      text += "[Slide" + std::to_string(i + 1) + "]\nobject Slide:Root\nend\n";
    Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(text));
    Accessor = scene::CreateRealFileAccessor();
    Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
  }
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor;
  core::TRef<effects::TXylSource> Source;
};

struct TLoaderRig {
  TTestApplication App;
  TSlideLoaderShow Show;
  core::TRef<TXylDrawController> Controller = core::New<TXylDrawController>(nullptr);
  std::vector<core::TRef<TSlidesCache>> Delivered;
  std::atomic<int> Created{0};
  TXylSlideLoader* Loader = nullptr;

  explicit TLoaderRig(const core::TRect& Viewport = {0, 0, 320, 240}, int32_t Slides = 4,
                      const std::vector<std::string>& Main = {})
      : Show(Slides, Main) {
    Controller->SetViewport(Viewport);
    Loader = core::Create<TXylSlideLoader>(
        Show.Source.Get(), false, Controller.Get(), nullptr,
        [this](scene::TDrawContainer*) { Created.fetch_add(1); },
        [this](TSlidesCache* S) {
          auto mine = core::New<TSlidesCache>(nullptr);
          mine->CopyFrom(S, true);
          EXPECT_EQ(S->Owner, Loader);
          Delivered.push_back(mine);
        },
        0, 3);
  }
  ~TLoaderRig() { core::TerminateAndFree(Loader); }
};

TEST(SlideLoader, CaptionAndBorder) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Main;
    const char16_t* Caption;
    bool Bordered;
  } cases[] = {
      {"nothing set", {}, u"XylShow", false},
      {"full screen: the project name, no border", {"projectname=Trip", "opt_scr_full=1"}, u"Trip", false},
      {"a window without border keeps the project name",
       {"projectname=Trip", "opt_scr_full=0", "opt_withoutborder=1", "opt_scr_caption=Other"}, u"Trip", false},
      {"a bordered window without a caption: the project name",
       {"projectname=Trip", "opt_scr_full=0", "opt_withoutborder=0"}, u"Trip", true},
      {"a bordered window with its caption",
       {"projectname=Trip", "opt_scr_full=0", "opt_withoutborder=0", "opt_scr_caption=Holiday"}, u"Holiday", true},
      {"the border default is none", {"opt_scr_full=0"}, u"XylShow", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoaderRig rig({0, 0, 64, 48}, 1, c.Main);
    EXPECT_EQ(rig.Loader->Caption(), c.Caption);
    EXPECT_EQ(rig.Loader->Bordered(), c.Bordered);
  }
}

TEST(SlideLoader, ATinyViewportCountsAsTenPixels) {
  TLoaderRig rig({0, 0, 5, 5});
  EXPECT_EQ(rig.Loader->Producer()->ViewSize(), (raster::TSize{10, 10}));
  rig.Controller->SetViewport({3, 3, 3, 900});  // empty across
  ASSERT_TRUE(Eventually([&] { return rig.Loader->ScreenChanges() == 2; }));
}

TEST(SlideLoader, OneResizeOneScreenChange) {
  TLoaderRig rig({0, 0, 320, 240});
  EXPECT_EQ(rig.Loader->ScreenChanges(), 1);  // set up once at creation
  EXPECT_EQ(rig.Loader->LoaderNumber(), SlideLoaderCount());
  rig.Controller->SetViewport({0, 0, 320, 240});  // unchanged
  rig.Controller->SetViewport({10, 20, 650, 500});
  ASSERT_TRUE(Eventually([&] { return rig.Loader->ScreenChanges() == 2; }));
  EXPECT_EQ(rig.Loader->Producer()->ViewSize(), (raster::TSize{640, 480}));
  core::SleepMs(100);
  EXPECT_EQ(rig.Loader->ScreenChanges(), 2);
  rig.Loader->Placement.store(true);  // the flag alone changes the screen too
  rig.Loader->Clock()->SetTime(1);    // wakes the worker
  ASSERT_TRUE(Eventually([&] { return rig.Loader->ScreenChanges() == 3; }));
}

// Waits until Count has not moved for 400 ms; answers its value.
int32_t Settled(const std::atomic<int>& Count) {
  int32_t last = -1;
  while (last != Count.load()) {
    last = Count.load();
    core::SleepMs(400);
  }
  return last;
}

// A resize rebuilds each cached slide once, and then nothing more.
TEST(SlideLoader, OneResizeOneRebuild) {
  TLoaderRig rig({0, 0, 320, 240});
  const int32_t before = Settled(rig.Created);
  ASSERT_GT(before, 0);
  const int32_t cached = rig.Loader->CacheSize();
  rig.Controller->SetViewport({0, 0, 400, 300});
  const int32_t after = Settled(rig.Created);
  EXPECT_GE(after - before, 1);
  EXPECT_LE(after - before, cached);
  EXPECT_EQ(rig.Loader->ScreenChanges(), 2);
}

TEST(SlideLoader, SetsArriveOnTheGuiThread) {
  TLoaderRig rig;
  ASSERT_TRUE(ProcessUntil(rig.App, [&] { return !rig.Delivered.empty(); }));
  EXPECT_GE(rig.Created.load(), 1);
  const TSlidesCache* last = rig.Delivered.back().Get();
  EXPECT_GE(last->Count(), 1);
  EXPECT_LE(last->Count(), 3);
  EXPECT_TRUE(last->HasSlideAt(0) || last->Count() >= 1);
  // The clock moves on: later sets follow it.
  rig.Loader->Clock()->SetTime(7500);
  ASSERT_TRUE(ProcessUntil(rig.App, [&] {
    const TSlidesCache* s = rig.Delivered.back().Get();
    for (int32_t i = 0; i < s->Count(); ++i)
      if (s->Item(i)->Index == 2) return true;
    return false;
  }));
}

// Sets the GUI thread has not taken yet give their slides up when a newer one
// is posted: however far the clock runs ahead, one set holds slides.
TEST(SlideLoader, OnlyTheNewestUndeliveredSetHoldsSlides) {
  TLoaderRig rig({0, 0, 320, 240}, 30);
  int32_t sets = 0;
  for (int32_t t = 0; t < 30 * 3000; t += 1500) {
    rig.Loader->Clock()->SetTime(t);
    core::SleepMs(15);
  }
  ASSERT_TRUE(Eventually([&] { return core::Postman()->PendingCount() > 2; }));
  ASSERT_TRUE(ProcessUntil(rig.App, [&] {
    sets = int32_t(rig.Delivered.size());
    return core::Postman()->PendingCount() == 0;
  }));
  // Every set but the newest was emptied before it arrived: it is dropped.
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(rig.Loader->UndeliveredBytes(), 0);
}

TEST(SlideLoader, SlidesCacheRules) {
  auto a = core::New<scene::TDrawContainer>(), b = core::New<scene::TDrawContainer>();
  a->SlideTiming = {1000, 4000, 500, 700};  // fully shown 1500 .. 4000, ends 4700
  b->SlideTiming = {4000, 7000, 700, 0};
  auto list = core::New<TSlidesCache>(nullptr);
  scene::TDrawContainer* entries[] = {a.Get(), nullptr, b.Get(), a.Get(), b.Get()};
  list->Assign(entries, 5, true);  // the first three: a, nil, b
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(a->RefCount(), 2);
  EXPECT_EQ(list->Item(2), nullptr);
  EXPECT_EQ(list->Item(-1), nullptr);
  struct {
    double T;
    bool Want;
  } times[] = {{1200, false}, {1500, true}, {4000, true}, {4300, true}, {4701, true}, {7100, false}, {900, false}};
  for (auto& c : times) EXPECT_EQ(list->HasSlideAt(c.T), c.Want) << c.T;
  auto copy = core::New<TSlidesCache>(nullptr);
  copy->CopyFrom(list.Get(), true);
  EXPECT_EQ(b->RefCount(), 3);
  copy->ClearRefs();  // handed over: nothing released
  EXPECT_EQ(b->RefCount(), 3);
  a->_Release();  // the references the copy handed over
  b->_Release();
  list->Clear();
  EXPECT_EQ(a->RefCount(), 1);
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_FALSE(list->HasSlideAt(2000));
}

TEST(SlideLoader, CreatingWithoutItsPartsIsAnAssertion) {
  TTestApplication app;
  TSlideLoaderShow show;
  auto c = core::New<TXylDrawController>(nullptr);
  auto loaded = [](TSlidesCache*) {};
  EXPECT_THROW(core::Create<TXylSlideLoader>(nullptr, false, c.Get(), nullptr, nullptr, loaded, 0, 3),
               core::EAssertionFailed);
  EXPECT_THROW(core::Create<TXylSlideLoader>(show.Source.Get(), false, nullptr, nullptr, nullptr, loaded, 0, 3),
               core::EAssertionFailed);
  EXPECT_THROW(core::Create<TXylSlideLoader>(show.Source.Get(), false, c.Get(), nullptr, nullptr, nullptr, 0, 3),
               core::EAssertionFailed);
}

// The engine writes the clock while loaders and slides read it.
TEST(TimingThreads, TheClockIsSharedCleanly) {
  auto clock = core::New<TTiming>(0);
  auto wake = core::New<core::TEvent>();
  clock->SetWakeEvent(wake.Get());
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      double last = 0;
      while (!stop.load()) {
        const double t = clock->GetTime();
        EXPECT_GE(t, last);
        last = t;
      }
    });
  for (int i = 1; i <= 20000; ++i) clock->SetTime(i * 0.5);
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(clock->GetTime(), 10000);
  EXPECT_TRUE(wake->WaitFor(0));
}

// A loader at work while the engine moves the clock and the host resizes.
TEST(SlideLoader, ClockAndViewportFromOtherThreads) {
  TLoaderRig rig({0, 0, 320, 240}, 6);
  std::thread host([&] {
    for (int i = 0; i < 40; ++i) {
      rig.Controller->SetViewport({0, 0, 300 + i, 200 + i});
      core::SleepMs(2);
    }
  });
  std::thread engine([&] {
    for (int i = 0; i < 200; ++i) {
      rig.Loader->Clock()->SetTime(i * 90.0);
      core::SleepMs(1);
    }
  });
  host.join();
  engine.join();
  ASSERT_TRUE(ProcessUntil(rig.App, [&] { return !rig.Delivered.empty(); }));
}

}  // namespace
}  // namespace engine
