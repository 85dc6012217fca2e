// The music player on a device clock the test sets, stepped by the test
// (the loader thread opens the channels): a clock that never steps back nor
// passes the stop time, comments entered mid-way and ended 10 ms early, the
// soundtrack restarted every repetition in sync mode and playing on through
// seeks otherwise.
#include "engine/xyl_music_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "core/ticks.h"
#include "engine/tests/engine_rig.h"

namespace engine {
namespace {

using test_support::FakeClock;
using test_support::Opened;
using test_support::OpenedLock;
using test_support::ShowDocument;
using test_support::TFakeDeviceScope;

// The test's thread is the player's: it steps the player itself.
class TSteppedPlayer : public TXylMusicPlayer {
 public:
  using TXylMusicPlayer::TXylMusicPlayer;
  // A step and the thread's rest after it, kept short: the test is the only
  // one to post, so a longer rest would only wait out its time.
  void StepOnce() {
    Step();
    core::SleepMs(std::min(RestAfterStep(), kBusyRestMs));
  }
  uint32_t Rest() { return RestAfterStep(); }
  void SetItemCounter(int32_t V) { ItemCounter_ = V; }
  TPlayComment* FindComment() {
    for (int32_t I = 0; I < Items()->Count(); ++I)
      if (auto* C = dynamic_cast<TPlayComment*>(static_cast<TPlayItem*>(Items()->GetItem(I)))) return C;
    return nullptr;
  }
  int32_t Sequences() {
    int32_t N = 0;
    for (int32_t I = 0; I < Items()->Count(); ++I)
      N += dynamic_cast<TPlaySequence*>(static_cast<TPlayItem*>(Items()->GetItem(I))) != nullptr;
    return N;
  }
};

const std::string kComment =
    "object Music:Music\nobject C:TSoundComment\nFileName=c.wav\nDuration=3000\nend\nend\n";
const std::string kXylMusicPlayerSoundtrack =
    "object Music:Music\nobject T:TMusicTrack\nobject I:TMusicItem\nFileName=m.wav\nDuration=60000\nend\nend\nend";

struct TPlayerRig {
  TFakeDeviceScope Device;
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> Accessor = scene::CreateRealFileAccessor();
  core::TRef<effects::TXylSource> Source;
  TSteppedPlayer* Player = nullptr;

  explicit TPlayerRig(core::TRef<ini::TIniFile> ADoc) : Doc(std::move(ADoc)) {
    Source = core::New<effects::TXylSource>(Accessor.Get(), Doc.Get(), false);
    Player = core::Create<TSteppedPlayer>(Source.Get(), false);
    Player->Loader()->Start();
  }
  ~TPlayerRig() { Player->Free(); }

  // Steps until Condition (false after 10 s).
  template <class F>
  bool StepUntil(F Condition) {
    return core::testing_support::Eventually([&] {
      Player->StepOnce();
      return Condition();
    });
  }
  void Play() {
    Player->SetPlaying(true);
    Player->StepOnce();
  }
  std::vector<test_support::TOpened> OpenedNow() {
    std::lock_guard<std::mutex> Guard(OpenedLock);
    return Opened;
  }
};

TEST(MusicPlayer, TheClockNeverStepsBack) {
  TPlayerRig Rig(ShowDocument({1000}, {}));
  struct TStep {
    double Device, Expected;
  } Steps[] = {{100, 100}, {123.2, 123.2}, {100, 123.2}, {99, 123.2}, {150, 150}, {NAN, 150}, {151, 151}};
  for (const TStep& S : Steps) {
    FakeClock = S.Device;
    EXPECT_EQ(Rig.Player->DeviceTime(), S.Expected) << S.Device;
  }
  // The show clock follows: running from show time 0 at device time 151.
  Rig.Player->SetTime(0);
  Rig.Player->StepOnce();
  Rig.Play();
  ASSERT_TRUE(Rig.Player->ClockRunning());
  FakeClock = 200;
  EXPECT_EQ(Rig.Player->GetTime(), 49);
  FakeClock = 176.8;  // one device pass back
  EXPECT_EQ(Rig.Player->GetTime(), 49);
}

TEST(MusicPlayer, TheClockNeverPassesTheStopTime) {
  TPlayerRig Rig(ShowDocument({1000, 1000}, {}));
  Rig.Player->Seek(0, 1500);
  EXPECT_EQ(Rig.Player->GetBarrier(), 1500);
  Rig.Player->StepOnce();
  EXPECT_EQ(Rig.Player->StopTime(), 1500);
  Rig.Play();
  FakeClock = 1499;
  EXPECT_EQ(Rig.Player->GetTime(), 1499);
  FakeClock = 90000;
  EXPECT_EQ(Rig.Player->GetTime(), 1500);
  Rig.Player->SetPlaying(false);
  Rig.Player->StepOnce();
  FakeClock = 95000;
  EXPECT_EQ(Rig.Player->GetTime(), 1500);  // frozen at the stop time, not past it
}

// A play item that is always ready and, in its first update, does what the
// engine may do at that moment on its own thread: seek.
class TSeekingItem : public TPlayItem {
 public:
  TSeekingItem(TXylMusicPlayer* Player, double SeekTo) : TPlayItem(Player), SeekTo(SeekTo) { Ready = true; }
  void Stop(bool) override {}
  void ChannelLoaded(TXylChannel*) override {}
  void Update(double, bool) override {
    if (Seeked) return;
    Seeked = true;
    Player->SetTime(SeekTo);
  }
  const double SeekTo;
  bool Seeked = false;
};

// A seek that arrives while a step is under way is not ready with that
// step's answer: the engine would start the show at the old time.
TEST(MusicPlayer, ASeekDuringAStepIsNotReadyUntilHandled) {
  TPlayerRig Rig(ShowDocument({1000, 1000, 1000}, {}));
  Rig.Player->SetTime(2500);
  ASSERT_TRUE(Rig.StepUntil([&] { return Rig.Player->IsReady(); }));
  EXPECT_EQ(Rig.Player->GetTime(), 2500);
  auto* Item = core::Create<TSeekingItem>(Rig.Player, 500);
  Rig.Player->Items()->Add(Item);  // the player's list takes the reference
  Rig.Player->StepOnce();
  ASSERT_TRUE(Item->Seeked);
  EXPECT_FALSE(Rig.Player->IsReady()) << "ready while the seek to 500 is still queued";
  EXPECT_EQ(Rig.Player->GetTime(), 2500);
  Rig.Player->StepOnce();
  EXPECT_TRUE(Rig.Player->IsReady());
  EXPECT_EQ(Rig.Player->GetTime(), 500);
}

// Between steps the thread rests as long as nothing can change: without
// anything to play (a show without music has an empty run) and with the clock
// stopped until a message; with the clock running a while, well inside the
// schedule's look-ahead; closely while something plays or may.
TEST(MusicPlayer, RestsAsLongAsNothingCanChange) {
  {
    TPlayerRig Music(ShowDocument({1000}, {kXylMusicPlayerSoundtrack}));
    Music.Player->StepOnce();
    EXPECT_EQ(Music.Player->Rest(), TXylMusicPlayer::kBusyRestMs);
  }
  TPlayerRig Rig(ShowDocument({1000, 1000}, {}));
  Rig.Player->StepOnce();
  EXPECT_EQ(Rig.Player->Rest(), core::kInfinite);
  Rig.Play();
  ASSERT_TRUE(Rig.Player->ClockRunning());
  EXPECT_EQ(Rig.Player->Rest(), TXylMusicPlayer::kIdleRestMs);
  EXPECT_LT(double(TXylMusicPlayer::kIdleRestMs), TXylMusicPlayer::kHorizonMs / 10);
  Rig.Player->Items()->Add(core::Create<TSeekingItem>(Rig.Player, 0));
  EXPECT_EQ(Rig.Player->Rest(), TXylMusicPlayer::kBusyRestMs);
}

TEST(MusicPlayer, ItemIdsWrapToZero) {
  TPlayerRig Rig(ShowDocument({1000}, {}));
  Rig.Player->SetItemCounter(INT32_MAX - 1);
  EXPECT_EQ(Rig.Player->NextItemId(), INT32_MAX);
  EXPECT_EQ(Rig.Player->NextItemId(), 0);
  EXPECT_EQ(Rig.Player->NextItemId(), 1);
}

// A comment on the slide beginning at 5000 ms, entered at 6000: it opens at
// 1000 ms into its file and ends 3000 ms after its begin, 10 ms early.
TEST(MusicPlayer, ACommentEnteredMidWayStartsAtTheMatchingPlaceAndEndsEarly) {
  TPlayerRig Rig(ShowDocument({5000, 5000, 5000}, {"opt_repeat=close"}, {"", kComment, ""}));
  Rig.Player->SetTime(6000);
  ASSERT_TRUE(Rig.StepUntil([&] { return Rig.Player->FindComment() && Rig.Player->FindComment()->Ready; }));
  TPlayComment* Comment = Rig.Player->FindComment();
  EXPECT_EQ(Comment->Channel->Start, 6000);
  EXPECT_EQ(Comment->Channel->End, 8000);
  EXPECT_EQ(Comment->Channel->FilePosition, 1000);
  // The first schedule (from show time 0) may have opened it from its start.
  ASSERT_FALSE(Rig.OpenedNow().empty());
  EXPECT_EQ(Rig.OpenedNow().back().Position, 1000);
  FakeClock = 10000;  // show time 6000 from here
  Rig.Play();
  EXPECT_TRUE(Rig.StepUntil([&] { return Comment->Channel && Comment->Channel->Playing; }));
  FakeClock = 10000 + 1989;  // show time 7989: still on
  Rig.Player->StepOnce();
  ASSERT_NE(Rig.Player->FindComment(), nullptr);
  EXPECT_FALSE(Rig.Player->FindComment()->Stopped);
  FakeClock = 10000 + 1990;  // 10 ms before its end
  Rig.Player->StepOnce();
  EXPECT_EQ(Rig.Player->FindComment(), nullptr);
  EXPECT_EQ(Rig.Player->CurrentComment, nullptr);
}

TEST(MusicPlayer, ACommentWithNothingLeftIsNotStarted) {
  TPlayerRig Rig(ShowDocument({5000, 5000, 5000}, {"opt_repeat=close"}, {"", kComment, ""}));
  Rig.Player->SetTime(8000);  // its 3000 ms are over
  for (int32_t I = 0; I < 5; ++I) Rig.Player->StepOnce();
  EXPECT_EQ(Rig.Player->FindComment(), nullptr);
  for (const auto& O : Rig.OpenedNow()) EXPECT_EQ(O.Position, 0);  // only the first schedule's, from 0
}

// Sync mode: the soundtrack starts again with every repetition of the show.
TEST(MusicPlayer, SyncMusicRestartsAtEachRepetition) {
  TPlayerRig Rig(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", "opt_syncmode=1", kXylMusicPlayerSoundtrack}));
  ASSERT_TRUE(Rig.Player->SyncMode());
  Rig.Player->StepOnce();
  Rig.Play();
  for (double T = 0; T <= 9000; T += 50) {
    FakeClock = T;
    Rig.Player->StepOnce();
  }
  int32_t FromTheTop = 0;
  for (const auto& O : Rig.OpenedNow()) FromTheTop += O.Position == 0;
  // Cycles 0, 3000, 6000, 9000, 12000 (scheduled 5 s ahead), each from the top.
  EXPECT_GE(FromTheTop, 5);
}

// Times far out (where a double no longer counts whole show lengths) make
// one run of the soundtrack, not a run per cycle without end.
TEST(MusicPlayer, FarTimesScheduleBoundedRuns) {
  TPlayerRig Rig(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", "opt_syncmode=1", kXylMusicPlayerSoundtrack}));
  ASSERT_TRUE(Rig.Player->SyncMode());
  for (double T : {1e300, 1.7e308, 9007199254740992.0 * 3000, 2147483648.0 * 3000}) {
    SCOPED_TRACE(T);
    Rig.Player->SetTime(T);
    Rig.Player->StepOnce();
    EXPECT_LE(Rig.Player->Sequences(), 3);
    EXPECT_EQ(Rig.Player->GetTime(), std::min(T, TXylMusicPlayer::kNoStop));
  }
}

// Free-running music: started at show time 0, it plays on through seeks.
TEST(MusicPlayer, NonSyncMusicPlaysOnThroughSeeks) {
  TPlayerRig Rig(ShowDocument({1000, 1000, 1000}, {"opt_repeat=repeat", kXylMusicPlayerSoundtrack}));
  ASSERT_FALSE(Rig.Player->SyncMode());
  ASSERT_EQ(Rig.Player->Sequences(), 1);
  Rig.Player->StepOnce();
  Rig.Play();
  ASSERT_TRUE(Rig.StepUntil([&] { return Rig.Player->CurrentSequence && Rig.Player->CurrentSequence->Started; }));
  TPlaySequence* Music = Rig.Player->CurrentSequence;
  for (double Seek : {2500.0, 400.0, 1700.0}) {
    Rig.Player->SetTime(Seek);
    Rig.Player->StepOnce();
    Rig.Play();
    FakeClock = FakeClock.load() + 100;
    Rig.Player->StepOnce();
    EXPECT_EQ(Rig.Player->CurrentSequence, Music);
    EXPECT_FALSE(Music->Stopped);
  }
  EXPECT_EQ(Rig.Player->Sequences(), 1);
  // Once the loader answered every channel of the run (it opens them on its
  // own thread, late on a loaded machine): opened once, never again.
  ASSERT_TRUE(Rig.StepUntil([&] { return Music->Ready && !Rig.OpenedNow().empty(); }));
  EXPECT_EQ(Rig.OpenedNow().size(), 1u);
}

}  // namespace
}  // namespace engine
