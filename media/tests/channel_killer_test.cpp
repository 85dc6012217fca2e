// The channel killer and the thread event list it is built on.
#include "media/channel_killer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio_test_util.h"
#include "core/ticks.h"
#include "media/thread_event_list.h"
#include "music_test_util.h"

namespace {

using namespace media_test;

// Counts how often it was freed.
class TCounted : public core::TRefObject {
 public:
  explicit TCounted(std::atomic<int>* Freed) : Freed_(Freed) {}

 protected:
  void Dispose() override {
    (*Freed_)++;
    core::TRefObject::Dispose();
  }

 private:
  std::atomic<int>* Freed_;
};

// Ends EndDelay ms after it was made; records when it was handed back.
class TFakeInstance : public media::TKillable {
 public:
  explicit TFakeInstance(int64_t EndDelay)
      : EndTick_(int64_t(core::GetCurrentTicks())), EndDelay_(EndDelay) {}
  bool IsEnded() override { return int64_t(core::GetCurrentTicks()) - EndTick_ > EndDelay_; }
  void HandBack() override {
    HandedAt = int64_t(core::GetCurrentTicks());
    HandBacks++;
  }
  const int64_t EndTick_;
  const int64_t EndDelay_;
  std::atomic<int64_t> HandedAt{-1};
  std::atomic<int> HandBacks{0};
};

TEST(ChannelKiller, HandsBackNoEarlierThanTheEndDelay) {
  auto* killer = core::Create<media::TChannelKiller>();
  ASSERT_TRUE(killer->Start());
  TFakeInstance slow(300), quick(0);
  killer->Add(&slow);
  killer->Add(&quick);
  ASSERT_TRUE(WaitUntil([&] { return slow.HandBacks == 1 && quick.HandBacks == 1; }));
  EXPECT_GT(slow.HandedAt - slow.EndTick_, 300);
  EXPECT_LT(quick.HandedAt, slow.HandedAt);
  killer->Free();
  EXPECT_EQ(slow.HandBacks, 1);
}

TEST(ChannelKiller, EndingWithWatchedInstancesIsReported) {
  TAudioLogCapture log;
  auto* killer = core::Create<media::TChannelKiller>();
  TFakeInstance never(1000000);
  // Both messages are queued before the thread runs: the add is taken first.
  killer->Add(&never);
  killer->Events()->PostMessage(media::TChannelKiller::kMessageTerminate, nullptr);
  ASSERT_TRUE(killer->Start());
  ASSERT_TRUE(killer->WaitFor(20000));
  EXPECT_EQ(killer->AbandonedCount(), 1u);
  EXPECT_EQ(never.HandBacks, 0);
  EXPECT_TRUE(log->Has("!!! ChannelKiller ended with watched instances"));
  killer->Free();
}

// An instance whose end check is still running when the killer is freed:
// the killer reports that it is slow to end and waits for it.
TEST(ChannelKiller, AKillerSlowToEndIsReportedAndWaitedFor) {
  TAudioLogCapture log;
  struct TSlowInstance : media::TKillable {
    bool IsEnded() override {
      if (!Entered.exchange(true)) {
        SleepFor(1500);
        Done = true;
      }
      return false;
    }
    void HandBack() override {}
    std::atomic<bool> Entered{false}, Done{false};
  } slow;
  auto* killer = core::Create<media::TChannelKiller>();
  ASSERT_TRUE(killer->Start());
  killer->Add(&slow);
  ASSERT_TRUE(WaitUntil([&] { return slow.Entered.load(); }));
  killer->Free();
  EXPECT_TRUE(slow.Done);
  EXPECT_TRUE(log->Has("!!! ChannelKiller did not end within 1000 ms; waiting for it"));
}

TEST(ChannelKiller, ProcessKillerIsMadeOnceAndEndsCleanly) {
  media::TChannelKiller* first = media::GetChannelKiller();
  EXPECT_EQ(media::GetChannelKiller(), first);
  EXPECT_TRUE(first->HasStarted());
  TFakeInstance quick(0);
  first->Add(&quick);
  ASSERT_TRUE(WaitUntil([&] { return quick.HandBacks == 1; }));
  media::ShutdownChannelKiller();
}

// ---- the process's end ----------------------------------------------------

// Freed by this program's own static teardown, which runs after the
// libraries' (their objects were made first): a channel still playing then.
struct TChannelFreedLast {
  media::TChannel* Channel = nullptr;
  ~TChannelFreedLast() {
    if (Channel) Channel->Free();
  }
} ChannelFreedLast;

[[noreturn]] void ExitWithTheKillerAlive() {
  media::GetChannelKiller();
  std::exit(0);
}

// The process end waits up to 5 s for worker threads; the killer is one,
// and ends before that wait.
TEST(ChannelKillerDeathTest, TheProcessEndsWithoutWaitingForALiveKiller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(ExitWithTheKillerAlive(), testing::ExitedWithCode(0), "");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 3000);
}

[[noreturn]] void ExitWithAPlayingChannelFreedLast(const std::string& File) {
  alarm(30);  // a wait for ever ends the child by the signal
  UseDriver("dummy");
  media::TMusicPlayer* player = media::MusicPlayerFactory();  // left to the process end
  media::TChannel* channel = player ? player->AddChannel(U(File), -1) : nullptr;
  if (!channel || !channel->Play(0)) std::_Exit(3);
  if (!WaitUntil([&] { return channel->GetPosition() > 0; })) std::_Exit(4);
  ChannelFreedLast.Channel = channel;
  std::exit(0);
}

// Freeing a playing channel waits until the killer has handed its instances
// back; once the killer has ended for the process's end, the channel frees
// them itself instead of waiting for ever.
TEST(ChannelKillerDeathTest, AChannelFreedAfterTheKillersEndFreesItsInstances) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TScratch scratch;
  const std::string file = scratch.Path("tone.wav");
  ASSERT_TRUE(MakeTone(file, "-r 44100 -c 2 -b 16", 3, "sine 440 vol 0.3"));
  EXPECT_EXIT(ExitWithAPlayingChannelFreedLast(file), testing::ExitedWithCode(0), "");
}

TEST(ThreadEventList, PostedParametersAreFreedOnceHandled) {
  std::atomic<int> freed{0};
  auto* list = core::Create<media::TThreadEventList>();
  int seen = 0;
  list->OnMessage = [&](media::TThreadEventList*, int32_t Message, core::TRefObject* Param, bool& Handled) {
    seen += Message;
    Handled = Param != nullptr;
  };
  list->PostMessage(7, core::Create<TCounted>(&freed));
  list->PostMessage(8, core::Create<TCounted>(&freed));
  EXPECT_EQ(freed, 0);
  list->ProcessMessages();
  EXPECT_EQ(seen, 15);
  EXPECT_EQ(freed, 2);
  list->Free();
}

// Counts the sends that reached the queue.
class TCountingList : public media::TThreadEventList {
 public:
  std::atomic<int> Sends{0};
  void Close() { CloseQueue(); }

 protected:
  void Notify(bool Sent) override {
    if (Sent) Sends++;
  }
};

TEST(ThreadEventList, ClosedListFreesPostsAndReleasesSenders) {
  std::atomic<int> freed{0};
  auto* list = core::Create<TCountingList>();
  list->PostMessage(1, core::Create<TCounted>(&freed));  // still queued when the list goes
  auto* sent = core::Create<TCounted>(&freed);
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    list->SendMessage(2, sent);
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return list->Sends == 1; }));
  EXPECT_FALSE(returned);
  list->Free();  // closes the queue: the sender is let go
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(freed, 1);  // the posted parameter; the sent one stays the sender's
  sent->Free();
  EXPECT_EQ(freed, 2);
}

TEST(ThreadEventList, AfterClosingPostsAreFreedAndSendsReturn) {
  std::atomic<int> freed{0};
  auto* list = core::Create<TCountingList>();
  list->Close();
  EXPECT_TRUE(list->IsClosed());
  list->PostMessage(1, core::Create<TCounted>(&freed));
  EXPECT_EQ(freed, 1);
  auto* sent = core::Create<TCounted>(&freed);
  list->SendMessage(2, sent);  // returns at once
  EXPECT_EQ(list->Sends, 0);
  EXPECT_EQ(freed, 1);
  sent->Free();
  list->Free();
}

TEST(ThreadEventList, SendWaitsUntilTheReceiverHandledIt) {
  auto* list = core::Create<media::TThreadEventList>();
  std::atomic<bool> handled{false}, stop{false};
  list->OnMessage = [&](media::TThreadEventList*, int32_t Message, core::TRefObject*, bool& Handled) {
    if (Message == 5) {
      SleepFor(50);
      handled = true;
    }
    Handled = true;
  };
  std::thread receiver([&] {
    while (!stop) {
      list->ProcessMessages();
      SleepFor(1);
    }
  });
  list->SendMessage(5, nullptr);
  EXPECT_TRUE(handled);
  stop = true;
  receiver.join();
  list->Free();
}

TEST(ThreadEventList, UnhandledAndRaisingMessagesGoToTheRegisteredHandlers) {
  auto* list = core::Create<media::TThreadEventList>();
  int raised = 0;
  list->OnMessage = [&](media::TThreadEventList*, int32_t Message, core::TRefObject*, bool& Handled) {
    Handled = true;
    if (Message == 3) {
      raised++;
      throw std::runtime_error("handler failed");
    }
  };
  struct TReceiver {
    int Calls = 0;
    void On(core::TRefObject*, uint32_t, core::TRefObject*) { Calls++; }
  };
  TReceiver receiver;
  list->AddItem(3, core::TEventHandler::Of<&TReceiver::On>(&receiver));
  list->PostMessage(3, nullptr);
  list->PostMessage(4, nullptr);  // taken by OnMessage
  list->ProcessMessages();
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(receiver.Calls, 1);
  list->Free();
}


// Made while the process ends: in an exit handler of the program (before
// the libraries' end), or in a static destructor past it (then none is made).
void MakeKillerAtExit() { media::GetChannelKiller(); }
[[noreturn]] void ExitMakingAKillerInAnExitHandler() {
  alarm(30);
  std::atexit(MakeKillerAtExit);
  std::exit(0);
}
struct TKillerMadeInTeardown {
  bool Armed = false;
  ~TKillerMadeInTeardown() {
    if (Armed && media::GetChannelKiller() != nullptr) std::_Exit(5);
  }
} KillerMadeInTeardown;
[[noreturn]] void ExitMakingAKillerInStaticTeardown() {
  alarm(30);
  KillerMadeInTeardown.Armed = true;
  std::exit(0);
}

TEST(ChannelKillerDeathTest, AKillerMadeWhileTheProcessEndsDoesNotHoldItUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (auto* Exit : {&ExitMakingAKillerInAnExitHandler, &ExitMakingAKillerInStaticTeardown}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(Exit(), testing::ExitedWithCode(0), "");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 3000);
  }
}

// A child made by fork while the parent's killer lives ends normally: that
// thread is not the child's, so the child's end does not wait for it.
// Its exit code, given once the process's end has run; the sanitizers'
// own check would count the parent's threads' memory as lost.
struct TForkedChildEnd {
  int Code = -1;
  ~TForkedChildEnd() {
    if (Code >= 0) std::_Exit(Code);
  }
} ForkedChildEnd;
[[noreturn]] void ForkAChildThatExits() {
  alarm(60);
  media::GetChannelKiller();
  const pid_t child = ::fork();
  if (child == 0) {
    alarm(30);
    ForkedChildEnd.Code = media::GetChannelKiller() == nullptr ? 0 : 6;
    std::exit(ForkedChildEnd.Code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) std::_Exit(7);
  if (WIFSIGNALED(status)) std::_Exit(10 + WTERMSIG(status));
  std::_Exit(WEXITSTATUS(status));
}

TEST(ChannelKillerDeathTest, AForkedChildEndsWithoutItsParentsKiller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ForkAChildThatExits(), testing::ExitedWithCode(0), "");
}

}  // namespace
