#include "text/asyn_text_producer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "text/glyph_cache.h"
#include "text/text_bitmap_store.h"
#include "text/win_vectorizer.h"

namespace text {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;

// Loads text images from keys; a key "slow" blocks until released.
class TTestAccessor : public TFileAccessor {
 public:
  core::TRef<core::TStream> OpenStream(const core::UString&) override { return nullptr; }
  core::TRef<raster::TImage> LoadImage(const core::UString& Key) override {
    Inside = true;
    Loads.fetch_add(1);
    {
      std::lock_guard guard(Lock);
      Keys.push_back(Key);
    }
    if (Key == u"slow")
      while (!Release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    core::TRef<raster::TImage> image;
    if (Key.starts_with(kTextKeyPrefix)) image = CreateTextImage(Key, this);
    Inside = false;
    return image;
  }
  std::atomic<bool> Inside{false}, Release{false};
  std::atomic<int> Loads{0};
  std::mutex Lock;
  std::vector<core::UString> Keys;
};

struct TResult {
  core::UString Name;
  bool HasImage = false;
  bool HasShadow = false;
};

class TReceiver {
 public:
  void Done(const core::UString& Name, core::TRef<raster::TImage> Image,
            core::TRef<core::TRefObject> Shadow) {
    Results.push_back({Name, bool(Image), bool(Shadow)});
  }
  TImageTaskDone Method() { return TImageTaskDone::Of<&TReceiver::Done>(this); }
  std::vector<TResult> Results;
};

// A shadow image handle that remembers its blur.
class TShadowMark : public core::TRefObject {
 public:
  double Blur = -1;
  core::TRect Rect;
};

// Shadow hooks that record what they were given, and an application, for one test.
struct TAsynFixture {
  TAsynFixture() {
    InstallWinVectorizer();
    TShadowHooks hooks;
    hooks.ParseShadowKey = [](const core::UString&, TShadowParams& P) {
      P.Rect = {0, 0, 300, 100};
      P.Offset = {10, 20};
    };
    hooks.CreateShadowFromImage = [this](raster::TImage*, const core::UString&, const TShadowParams& P,
                                         double Blur, TFileAccessor*) {
      auto m = core::New<TShadowMark>();
      m->Blur = Blur;
      m->Rect = P.Rect;
      LastBlur = Blur;
      LastRect = P.Rect;
      return core::TRef<core::TRefObject>(m);
    };
    hooks.CreateShadowImage = [](const TShadowParams&, TFileAccessor*) {
      return core::TRef<core::TRefObject>(core::New<TShadowMark>());
    };
    SetShadowHooks(hooks);
  }
  // Ends the producer even when a test stopped early: a blocked load is let go first.
  ~TAsynFixture() {
    accessor->Release = true;
    producer->Stop();
    SetShadowHooks({});
  }

  TTestApplication app;
  std::atomic<double> LastBlur{-1};
  core::TRect LastRect;
  core::TRef<TTestAccessor> accessor = core::New<TTestAccessor>();
  TReceiver receiver;
  core::TRef<TAsynTextProducer> producer = core::New<TAsynTextProducer>(accessor.Get());
};

// The key of a one-line text in the default font at Scale.
core::UString TextKeyOf(const char16_t* Line, double Scale) {
  auto lines = core::New<core::TStringList>();
  lines->Add(Line);
  TTextParams params = DefaultTextParams();
  params.Scale = Scale;
  return BuildTextKey(params, lines.Get());
}

TEST(TextThreads, AsynANewerRequestOfAnOwnerReplacesItsQueuedOne) {
  TAsynFixture fx;
  fx.producer->AddTask(fx.receiver.Method(), u"blocker", u"slow", u"", false);
  ASSERT_TRUE(core::testing_support::Eventually([&] { return fx.accessor->Inside.load(); }));
  fx.producer->AddTask(fx.receiver.Method(), u"obj", u"first", u"", false);
  fx.producer->AddTask(fx.receiver.Method(), u"other", u"x", u"", false);
  fx.producer->AddTask(fx.receiver.Method(), u"obj", u"second", u"", false);
  EXPECT_EQ(fx.producer->TaskCount(), 4 - 1);
  fx.accessor->Release = true;
  ASSERT_TRUE(ProcessUntil(fx.app, [&] { return fx.receiver.Results.size() == 3; }));
  std::lock_guard guard(fx.accessor->Lock);
  EXPECT_EQ(fx.accessor->Keys, (std::vector<core::UString>{u"slow", u"x", u"second"}));
  fx.producer->Stop();
}

TEST(TextThreads, AsynATakenRequestCancelledIsNotDelivered) {
  TAsynFixture fx;
  fx.producer->AddTask(fx.receiver.Method(), u"obj", u"slow", u"", false);
  ASSERT_TRUE(core::testing_support::Eventually([&] { return fx.accessor->Inside.load(); }));
  fx.producer->CancelTasks(u"obj");
  fx.accessor->Release = true;
  fx.producer->AddTask(fx.receiver.Method(), u"later", u"", u"Shadow: x", false);
  ASSERT_TRUE(ProcessUntil(fx.app, [&] { return fx.receiver.Results.size() == 1; }));
  // Only the later one: an empty text key gives a shadow alone, an empty name and no image.
  EXPECT_EQ(fx.receiver.Results[0].Name, u"");
  EXPECT_FALSE(fx.receiver.Results[0].HasImage);
  EXPECT_TRUE(fx.receiver.Results[0].HasShadow);
  ASSERT_TRUE(ProcessUntil(fx.app, [&] { return fx.producer->TaskCount() == 0; }));
  EXPECT_EQ(fx.receiver.Results.size(), 1u);
  fx.producer->Stop();
}

TEST(TextThreads, AsynTextStoreImagesGetALineHeightBlurAndTheirOwnRectangle) {
  TAsynFixture fx;
  const core::UString key = TextKeyOf(u"Shadowed", 0.25);
  fx.producer->AddTask(fx.receiver.Method(), u"obj", key, u"Shadow: y", false);
  ASSERT_TRUE(ProcessUntil(fx.app, [&] { return fx.receiver.Results.size() == 1; }));
  EXPECT_TRUE(fx.receiver.Results[0].HasImage);
  EXPECT_EQ(fx.receiver.Results[0].Name, key);
  core::TRef<raster::TImage> image = fx.accessor->LoadImage(key);
  auto* store = dynamic_cast<TTextBitmapStore*>(image->Store());
  ASSERT_TRUE(store);
  EXPECT_DOUBLE_EQ(fx.LastBlur.load(), store->GetLineHeight() / 400 * 1.1);
  EXPECT_EQ(fx.LastRect, (core::TRect{0, 0, image->Params().Size.Width, image->Params().Size.Height}));
  // An image of another store: the blur of the shadow rectangle and offset.
  TShadowParams p;
  p.Rect = {0, 0, 300, 100};
  p.Offset = {10, 20};
  EXPECT_DOUBLE_EQ(TAsynTextProducer::ShadowBlur(
                       raster::CreateImageFromBitmapVia(
                           core::Create<raster::TDirectBitmap>(2, 2, raster::pfA8R8G8B8.Get()), true, u"x")
                           .Get(),
                       p),
                   std::sqrt(320.0 * 140.0) / 400);
  fx.producer->Stop();
}

TEST(TextThreads, AsynReleaseTextImageDeliversTheShadowAlone) {
  TAsynFixture fx;
  fx.producer->AddTask(fx.receiver.Method(), u"obj", TextKeyOf(u"x", DefaultTextParams().Scale), u"", true);
  ASSERT_TRUE(ProcessUntil(fx.app, [&] { return fx.receiver.Results.size() == 1; }));
  EXPECT_FALSE(fx.receiver.Results[0].HasImage);
  EXPECT_TRUE(fx.receiver.Results[0].HasShadow);
  fx.producer->Stop();
}

TEST(TextThreads, AsynStopWaitsForTheWorkerAndLaterRequestsAreIgnored) {
  TAsynFixture fx;
  fx.producer->AddTask(fx.receiver.Method(), u"obj", u"slow", u"", false);
  ASSERT_TRUE(core::testing_support::Eventually([&] { return fx.accessor->Inside.load(); }));
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    fx.accessor->Release = true;
  });
  fx.producer->Stop();
  // The worker has left the accessor and ended before Stop returned.
  EXPECT_FALSE(fx.accessor->Inside.load());
  EXPECT_EQ(fx.producer->State(), core::TActiveMonitor::stDone);
  releaser.join();
  EXPECT_TRUE(fx.producer->Finished());
  fx.producer->AddTask(fx.receiver.Method(), u"obj", u"x", u"", false);
  EXPECT_EQ(fx.producer->TaskCount(), 0);
  fx.app->ProcessMessages();
  EXPECT_TRUE(fx.receiver.Results.empty());
  const int loads = fx.accessor->Loads.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(fx.accessor->Loads.load(), loads);
}

TEST(TextThreads, AsynManyOwnersFromSeveralThreads) {
  TAsynFixture fx;
  const core::UString key = TextKeyOf(u"abc", 0.2);
  // Other threads only cancel; adding stays on this thread with the receiver.
  std::atomic<bool> stop{false};
  std::thread canceller([&] {
    while (!stop) fx.producer->CancelTasks(u"owner3");
  });
  for (int i = 0; i < 40; ++i)
    fx.producer->AddTask(fx.receiver.Method(), u"owner" + core::UString(1, u'0' + i % 8), key, u"", false);
  ASSERT_TRUE(ProcessUntil(fx.app, [&] { return fx.producer->TaskCount() == 0; }));
  stop = true;
  canceller.join();
  for (const TResult& r : fx.receiver.Results) EXPECT_TRUE(r.HasImage);
  EXPECT_GE(fx.receiver.Results.size(), 7u);
  fx.producer->Stop();
}

// Results the worker posted before Stop never reach their receivers, and the
// application that later handles its messages finds nothing of the producer.
TEST(TextThreads, AsynStopDropsResultsAlreadyPosted) {
  TAsynFixture fx;
  for (int i = 0; i < 6; ++i)
    fx.producer->AddTask(fx.receiver.Method(), u"owner" + core::UString(1, u'0' + i), u"x", u"", false);
  ASSERT_TRUE(core::testing_support::Eventually([&] { return fx.accessor->Loads.load() == 6; }));
  fx.producer->Stop();
  EXPECT_EQ(fx.producer->TaskCount(), 0);
  fx.app->ProcessMessages();
  EXPECT_TRUE(fx.receiver.Results.empty());
}

// A process that ends with a producer still working (never stopped, never
// released) exits normally: no crash in the teardown of the statics. (The end
// of the process waits for the idle worker up to the monitors' drain limit.)
TEST(TextThreads, AsynExitWithAProducerAliveEndsTheProcess) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string command = "timeout 60 '" + self +
                              "' --gtest_also_run_disabled_tests "
                              "--gtest_filter=TextThreads.DISABLED_ExitWithAProducerAlive >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Run by the test above: leaves a producer with work queued behind.
TEST(TextThreads, DISABLED_ExitWithAProducerAlive) {
  InstallWinVectorizer();
  [[gnu::used]] static core::testing_support::TTestApplication* app = new core::testing_support::TTestApplication;
  auto* accessor = core::Create<TTestAccessor>();
  auto* producer = core::Create<TAsynTextProducer>(accessor);
  static TReceiver receiver;
  for (int i = 0; i < 20; ++i)
    producer->AddTask(receiver.Method(), u"owner" + core::UString(1, u'a' + i),
                      TextKeyOf(u"Still at work", 1.0), u"", false);
  ASSERT_TRUE(core::testing_support::Eventually([&] { return accessor->Loads.load() > 0; }));
  (void)app;
}

}  // namespace
}  // namespace text

namespace text {
namespace {

// The process-wide font cache serves workers, the engine and the GUI at once:
// texts are built, read and measured while another thread empties the cache.
TEST(TextThreads, FontCacheSharedWhileItIsCleared) {
  InstallWinVectorizer();
  TFontParams font = DefaultFontParams();
  font.Size = 24;
  auto sample = core::New<core::TStringList>();
  sample->Add(u"abcdefghijklmnopqrstuvwxyz");
  core::TRef<TCachedVectorText> shared = CreateCachedVectorText(font, sample.Get());
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  // Builders add fonts and glyphs; readers copy glyphs out; one thread empties the cache.
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([t, &stop, font]() mutable {
      auto lines = core::New<core::TStringList>();
      lines->Add(t == 0 ? u"abcdefghij" : u"klmnopqrst");
      for (int i = 0; i < 10 && !stop; ++i) CreateCachedVectorText(font, lines.Get());
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&shared, &stop] {
      raster::TPath path;
      for (int i = 0; i < 600 && !stop; ++i) {
        for (int32_t j = 0; j < shared->GetGlyphCount(0); ++j) shared->GetGlyphPath(0, j, path);
        shared->GetLineBounds(0);
      }
    });
  threads.emplace_back([&stop, &shared, &sample, font]() mutable {
    for (int i = 0; i < 60 && !stop; ++i) {
      FontCache()->Clear();
      FontCache()->SetOwnerKey(i % 2 ? u"a" : u"b");
      CreateCachedVectorText(font, sample.Get());
    }
  });
  for (auto& t : threads) t.join();
  FontCache()->Clear();
}

}  // namespace
}  // namespace text
