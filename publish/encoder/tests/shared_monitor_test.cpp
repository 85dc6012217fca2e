#include "publish/encoder/shared_monitor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/string_utils.h"
#include "core/utf8.h"
#include "platform/kernel/mutex.h"
#include "publish/encoder/tests/peer_process.h"
#include "tests/support/log_capture.h"

namespace publish {
namespace {

core::TRef<TSharedMonitor> NewBlock(int32_t Size) {
  core::TRef<TSharedMonitor> monitor = core::New<TSharedMonitor>();
  EXPECT_TRUE(monitor->Open(Size, {})) << monitor->LastError();
  return monitor;
}

TEST(SharedMonitor, CreatesUnderAGuidNameAndOpensByIt) {
  test_support::TLogCapture log;
  core::TRef<TSharedMonitor> owner = NewBlock(64);
  ASSERT_TRUE(owner->IsOpen());
  EXPECT_TRUE(owner->Owner());
  EXPECT_EQ(owner->Name().size(), 38u);
  core::TGuid guid;
  EXPECT_TRUE(core::TryStringToGUID(owner->Name(), guid));
  for (char16_t c : owner->Name()) EXPECT_FALSE(c >= u'a' && c <= u'z');
  // The four objects, private to the user.
  const std::string stem = platform::SharedMemoryFolder() + "/" + core::UTF16ToUTF8(owner->Name());
  for (const char* suffix : {"", ".mutex", ".mutex2", ".event"}) {
    struct stat info {};
    ASSERT_EQ(::stat((stem + suffix).c_str(), &info), 0) << suffix;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
  }

  core::TRef<TSharedMonitor> other = core::New<TSharedMonitor>();
  ASSERT_TRUE(other->Open(64, owner->Name())) << other->LastError();
  EXPECT_FALSE(other->Owner());
  owner->SetInteger(10, 0x12345678);
  EXPECT_EQ(other->GetInteger(10), 0x12345678);
  EXPECT_EQ(other->GetByte(10), 0x78);
  EXPECT_EQ(log.Count("Shared Monitor ID= "), 2);
  EXPECT_EQ(log.Count("Shared Monitor ID= " + core::UTF16ToUTF8(owner->Name())), 1);

  // Open again without Close fails; Close and a new Open work.
  EXPECT_FALSE(owner->Open(64, {}));
  other->Close();
  EXPECT_FALSE(other->IsOpen());
  other->Close();
  EXPECT_TRUE(other->Open(32, owner->Name()));
  // A block smaller than asked for is refused: touching past it would fault.
  core::TRef<TSharedMonitor> larger = core::New<TSharedMonitor>();
  EXPECT_FALSE(larger->Open(65, owner->Name()));
  EXPECT_FALSE(larger->IsOpen());
  // The creator's close removes the names.
  owner->Close();
  EXPECT_NE(::access(stem.c_str(), F_OK), 0);
  EXPECT_NE(::access((stem + ".event").c_str(), F_OK), 0);
}

TEST(SharedMonitor, OpenFailsCleanly) {
  core::TRef<TSharedMonitor> monitor = core::New<TSharedMonitor>();
  EXPECT_FALSE(monitor->Open(16, u"{00000000-0000-0000-0000-000000000000}"));
  EXPECT_FALSE(monitor->Open(16, u"a/b"));
  EXPECT_FALSE(monitor->Open(16, u".."));
  EXPECT_FALSE(monitor->Open(0, {}));
  EXPECT_FALSE(monitor->IsOpen());
  EXPECT_EQ(monitor->GetByte(0), 0);
  monitor->Enter();  // nothing to take: no effect
  EXPECT_EQ(monitor->Nesting(), 0);
  monitor->Leave();
}

TEST(SharedMonitor, AccessorsStayInsideTheBlock) {
  core::TRef<TSharedMonitor> m = NewBlock(16);
  m->SetInteger(12, -2);
  EXPECT_EQ(m->GetInteger(12), -2);  // size - 4: the last four bytes
  EXPECT_EQ(m->GetByte(15), 0xFF);
  m->SetInteger(13, 77);  // size - 3: ignored
  EXPECT_EQ(m->GetInteger(13), 0);
  EXPECT_EQ(m->GetByte(13), 0xFF);
  m->SetByte(16, 5);
  EXPECT_EQ(m->GetByte(16), 0);
  EXPECT_EQ(m->GetByte(-1), 0);
  EXPECT_EQ(m->GetInteger(-1), 0);

  const uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(m->WriteBytes(buffer, 7, 2, 0, 100), 6);  // cut to the buffer
  EXPECT_EQ(m->GetByte(0), 3);
  EXPECT_EQ(m->GetByte(5), 8);
  EXPECT_EQ(m->WriteBytes(buffer, 7, 0, 12, 8), 4);  // cut to the block
  EXPECT_EQ(m->GetByte(15), 4);
  EXPECT_EQ(m->WriteBytes(buffer, 7, -3, -1, 1), 1);  // negatives count as 0
  EXPECT_EQ(m->GetByte(0), 1);
  EXPECT_EQ(m->WriteBytes(buffer, 7, 9, 0, 4), 0);
  EXPECT_EQ(m->WriteBytes(buffer, 7, 0, 20, 4), 0);
}

TEST(SharedMonitor, EnterNestsAndLeaveWithoutEnterDoesNothing) {
  core::TRef<TSharedMonitor> m = NewBlock(8);
  m->Leave();
  EXPECT_EQ(m->Nesting(), 0);
  m->Enter();
  m->Enter();
  EXPECT_EQ(m->Nesting(), 2);
  m->Leave();
  m->Leave();
  m->Leave();
  EXPECT_EQ(m->Nesting(), 0);
  // The lock is free again for another object on another thread.
  core::TRef<TSharedMonitor> other = core::New<TSharedMonitor>();
  ASSERT_TRUE(other->Open(8, m->Name()));
  std::thread([&] {
    other->Enter();
    EXPECT_EQ(other->Nesting(), 1);
    other->Leave();
  }).join();
}

// Two objects on one block, both entered by one thread, and the one entered
// first is closed first: the thread's later robust locks (any kernel mutex)
// still work, and the last Leave frees the lock.
TEST(SharedMonitor, ClosingOneOfTwoObjectsThatAThreadEnteredIsSafe) {
  core::TRef<TSharedMonitor> owner = NewBlock(16);
  core::TRef<TSharedMonitor> first = core::New<TSharedMonitor>();
  core::TRef<TSharedMonitor> second = core::New<TSharedMonitor>();
  ASSERT_TRUE(first->Open(16, owner->Name()));
  ASSERT_TRUE(second->Open(16, owner->Name()));
  first->Enter();
  second->Enter();
  first->Close();
  platform::TKernelMutex other;
  ASSERT_EQ(other.Wait(platform::kInfinite), platform::TWaitResult::Signaled);
  EXPECT_TRUE(other.Release());
  EXPECT_EQ(second->Nesting(), 1);
  second->Leave();
  std::thread([&] {
    platform::TSharedMutex lock;
    ASSERT_TRUE(lock.Open(core::UTF16ToUTF8(second->Name()) + ".mutex")) << lock.Error();
    EXPECT_EQ(lock.Lock(2000), platform::TWaitResult::Signaled);
    lock.Unlock();
  }).join();
}

TEST(SharedMonitor, WaitEndsWhenAnotherPartyEntersOrAfterItsTimeOut) {
  core::TRef<TSharedMonitor> m = NewBlock(8);
  core::TRef<TSharedMonitor> other = core::New<TSharedMonitor>();
  ASSERT_TRUE(other->Open(8, m->Name()));
  m->Enter();
  const auto start = std::chrono::steady_clock::now();
  m->Wait(50);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(m->Nesting(), 1);
  std::thread setter([&] {
    other->Enter();
    other->SetByte(0, 1);
    other->Leave();
  });
  while (m->GetByte(0) == 0) m->Wait(10000);
  m->Leave();
  setter.join();
  EXPECT_EQ(m->GetByte(0), 1);
}

// Two parties that both wait for a flag only a third sets: idle, they must
// sleep rather than wake each other in turn.
TEST(SharedMonitor, IdleWaitersSleep) {
  core::TRef<TSharedMonitor> m = NewBlock(8);
  std::atomic<int> waiting{0};
  auto waiter = [&](int32_t Flag) {
    core::TRef<TSharedMonitor> mine = core::New<TSharedMonitor>();
    ASSERT_TRUE(mine->Open(8, m->Name()));
    mine->Enter();
    ++waiting;
    while (mine->GetByte(Flag) == 0) mine->Wait(-1);
    mine->Leave();
  };
  std::thread a(waiter, 0), b(waiter, 1);
  while (waiting.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t before = platform::TSharedEvent::KernelWakeUps();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const uint64_t wakeUps = platform::TSharedEvent::KernelWakeUps() - before;
  m->Enter();
  m->SetByte(0, 1);
  m->SetByte(1, 1);
  m->Leave();
  a.join();
  b.join();
  // Each waiter looks for a dead lock holder twice a second: 8 in 2 s.
  EXPECT_LE(wakeUps, 12u);
}

// The other process takes the lock and is killed holding it: the two
// survivors learn of it, and the lock still keeps them apart.
TEST(SharedMonitor, LockHolderKilledLeavesARealLockAndADeadPeer) {
  core::TRef<TSharedMonitor> m = NewBlock(16);
  test_helpers::TPeerProcess peer({test_helpers::PeerProgram(), "hold", core::UTF16ToUTF8(m->Name())});
  ASSERT_EQ(peer.ReadLine(), "held");
  std::atomic<int> overlaps{0}, sections{0}, died{0};
  std::atomic<bool> started{false};
  auto checker = [&] {
    core::TRef<TSharedMonitor> mine = core::New<TSharedMonitor>();
    ASSERT_TRUE(mine->Open(16, m->Name()));
    started = true;
    for (int i = 0; i < 3000; ++i) {
      mine->Enter();
      const int32_t inside = mine->GetInteger(4) + 1;
      mine->SetInteger(4, inside);
      if (inside > 1) ++overlaps;
      // Long enough inside that a second party running unlocked would meet it.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
      mine->SetInteger(4, mine->GetInteger(4) - 1);
      mine->Leave();
      ++sections;
    }
    if (mine->PeerDied()) ++died;
  };
  const auto start = std::chrono::steady_clock::now();
  std::thread a(checker), b(checker);
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(sections.load(), 0);  // held by the peer
  peer.Kill();
  a.join();
  b.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(sections.load(), 6000);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(died.load(), 2);
  EXPECT_TRUE(m->PeerDied());
}

// The lock is held by a party that took it back after a wait of its own (no
// new entry, so nothing woke the waiter here) and is killed: the waiter
// still comes back, within its check for a dead holder.
TEST(SharedMonitor, AWaiterNoticesAHolderKilledWithoutAnEntry) {
  core::TRef<TSharedMonitor> m = NewBlock(16);
  test_helpers::TPeerProcess peer({test_helpers::PeerProgram(), "waithold", core::UTF16ToUTF8(m->Name())});
  ASSERT_EQ(peer.ReadLine(), "entered");
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    m->Enter();
    while (m->GetByte(0) == 0 && !m->PeerDied()) m->Wait(-1);
    m->Leave();
    done = true;
  });
  ASSERT_EQ(peer.ReadLine(), "held");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done.load());
  const auto killed = std::chrono::steady_clock::now();
  peer.Kill();
  while (!done && std::chrono::steady_clock::now() - killed < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!done) {
    ADD_FAILURE() << "the waiter did not come back";
    waiter.detach();
    (void)m.Detach();  // left alive for the stuck waiter
    return;
  }
  waiter.join();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(3));
  EXPECT_TRUE(m->PeerDied());
}

}  // namespace
}  // namespace publish
