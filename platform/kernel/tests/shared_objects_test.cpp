/*
 * Exercises named shared memory, and the mutex and event built on it, through files in the shared
 * memory folder. Two objects opened on one name stand in for two users, and forked children show
 * that locks and wakeups cross process borders. The timing checks use the steady clock, with lower
 * bounds to prove that a wait really lasted.
 */
#include "platform/kernel/shared_objects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform {
namespace {

// The process id keeps parallel test runs apart, the counter keeps names within one run apart.
std::string UniqueName(const char* Stem) {
  static int counter = 0;
  return std::string("xyl_test_") + Stem + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The iterator's own descriptor is counted too. It is there in every call, so two results can
// still be compared.
int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(SharedObjectNames, PlainFileNamesOnly) {
  EXPECT_TRUE(IsValidSharedName("{01234567-89AB-CDEF-0123-456789ABCDEF}.mutex2"));
  EXPECT_TRUE(IsValidSharedName("a"));
  // 240 characters is the longest name accepted; the next line is one past it.
  EXPECT_TRUE(IsValidSharedName(std::string(240, 'x')));
  EXPECT_FALSE(IsValidSharedName(std::string(241, 'x')));
  EXPECT_FALSE(IsValidSharedName(""));
  EXPECT_FALSE(IsValidSharedName("."));
  EXPECT_FALSE(IsValidSharedName(".."));
  EXPECT_FALSE(IsValidSharedName("a/b"));
  EXPECT_FALSE(IsValidSharedName(std::string("a\0b", 3)));
}

TEST(SharedMemory, CreatedOnceOpenedWholeRemovedByItsCreator) {
  const std::string name = UniqueName("block");
  const int descriptors = OpenDescriptors();
  TSharedMemory block;
  ASSERT_TRUE(block.Create(name, 1000)) << block.Error();
  EXPECT_TRUE(block.Creator());
  const std::string path = SharedMemoryFolder() + "/" + name;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 1000);
  // st_blocks counts units of 512 bytes, so 1000 bytes need at least two of them (1024). A file
  // that was only stretched to its size could show 0.
  EXPECT_GE(info.st_blocks * 512, 1000);  // reserved, not sparse
  EXPECT_EQ(block.Data()[999], 0);
  block.Data()[999] = 42;

  TSharedMemory again;
  EXPECT_FALSE(again.Create(name, 1000));  // never two creators
  EXPECT_FALSE(again.Error().empty());
  TSharedMemory view;
  ASSERT_TRUE(view.Open(name, 10)) << view.Error();
  EXPECT_FALSE(view.Creator());
  EXPECT_EQ(view.Size(), 1000u);  // the real size, whatever was asked
  EXPECT_EQ(view.Data()[999], 42);
  TSharedMemory tooSmall;
  // The size passed to Open is a minimum: 10 was fine for this block of 1000 bytes, 1001 is one
  // too many.
  EXPECT_FALSE(tooSmall.Open(name, 1001));
  // The mapping holds no descriptor.
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // Closing the creator removes the name, so later opens fail, while mappings that exist keep the
  // memory alive.
  block.Close();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  EXPECT_EQ(view.Data()[999], 42);  // still mapped
  view.Close();
  TSharedMemory gone;
  EXPECT_FALSE(gone.Open(name, 1));
  EXPECT_FALSE(gone.Create("", 10));
  EXPECT_FALSE(gone.Create(UniqueName("empty"), 0));
}

TEST(SharedMemory, LinksAreNotFollowed) {
  const std::string name = UniqueName("link");
  const std::string path = SharedMemoryFolder() + "/" + name;
  const std::string target = (std::filesystem::temp_directory_path() / (name + "_target")).string();
  std::ofstream(target) << std::string(64, 'a');
  // The target exists and has 64 bytes, enough for the Open below, so a refusal there comes from
  // the link and not from a missing or short file.
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  TSharedMemory block;
  EXPECT_FALSE(block.Open(name, 1));
  EXPECT_FALSE(block.Create(name, 64));
  ::unlink(path.c_str());
  std::filesystem::remove(target);
}

TEST(SharedMemory, TheFolderIsASetting) {
  std::string folder = (std::filesystem::temp_directory_path() / "xyl_shm_XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  ::setenv("XYL_SHM_FOLDER", (folder + "/").c_str(), 1);
  // The setting was given with a trailing slash, which is dropped.
  EXPECT_EQ(SharedMemoryFolder(), folder);
  TSharedMemory block;
  EXPECT_TRUE(block.Create("here", 16));
  EXPECT_TRUE(std::filesystem::exists(folder + "/here"));
  block.Close();
  ::unsetenv("XYL_SHM_FOLDER");
  EXPECT_EQ(SharedMemoryFolder(), "/dev/shm");
  std::filesystem::remove_all(folder);
}

// An object whose creator never marks it ready is given up after a while.
TEST(SharedMutex, AnOpenerWaitsForTheReadyMarkBounded) {
  const std::string name = UniqueName("unready");
  TSharedMemory raw;
  // A new block is filled with zeros, and a first word of 0 means not ready yet, so the Open below
  // waits its full time.
  ASSERT_TRUE(raw.Create(name, 256));
  TSharedMutex mutex;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(mutex.Open(name));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(kReadyTimeoutMs));
  // The extra 3000 ms leave room for a busy machine.
  EXPECT_LT(took, std::chrono::milliseconds(kReadyTimeoutMs + 3000));
  EXPECT_FALSE(mutex.IsOpen());
  // The failure says why: a creator that died before it was done looks the same.
  EXPECT_NE(mutex.Error().find("was not made ready"), std::string::npos) << mutex.Error();
  EXPECT_NE(mutex.Error().find(name), std::string::npos) << mutex.Error();
  // A word that is neither 0 nor the mark: no lock at all.
  raw.Data()[0] = 1;
  TSharedEvent event;
  EXPECT_FALSE(event.Open(name));
  EXPECT_NE(event.Error().find("holds no lock or event"), std::string::npos) << event.Error();
}

TEST(SharedMutex, ExcludesOtherProcessesAndReportsADeadOwner) {
  const std::string name = UniqueName("mutex");
  TSharedMutex mutex;
  ASSERT_TRUE(mutex.Create(name)) << mutex.Error();
  TSharedMutex other;
  ASSERT_TRUE(other.Open(name));
  // A timeout of 0 tries once without waiting. Two locks need two unlocks; the third unlock fails
  // because nothing is held any more.
  EXPECT_EQ(other.Lock(0), TWaitResult::Signaled);
  EXPECT_EQ(other.Lock(0), TWaitResult::Signaled);  // recursive for its owner
  EXPECT_TRUE(other.Unlock());
  EXPECT_TRUE(other.Unlock());
  EXPECT_FALSE(other.Unlock());

  // A child that holds it: a timed lock here times out.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Forked after the Create, so the child has the same shared mapping and needs no Open.
  const pid_t holder = ::fork();
  if (holder == 0) {
    mutex.Lock(kInfinite);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  // Blocks until the child has written its byte, which it does only once it holds the lock.
  // Without this the parent could lock first and the timeout below would not happen.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mutex.Lock(100), TWaitResult::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  // The lock is held, but by the child, and only the owner can unlock.
  EXPECT_FALSE(mutex.Unlock());
  EXPECT_FALSE(mutex.OwnerDied());
  // Killed holding it: the next locker owns it and learns of the death, and
  // so does every later one.
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(mutex.Lock(5000), TWaitResult::Abandoned);
  EXPECT_TRUE(mutex.OwnerDied());
  // This object has not locked since the death, yet it knows: the mark lies in the shared memory,
  // not in the object that noticed.
  EXPECT_TRUE(other.OwnerDied());
  // Tried from another thread because this one owns the mutex, and a recursive lock would let it
  // in again even through the other object.
  std::thread([&] { EXPECT_EQ(other.Lock(100), TWaitResult::TimedOut); }).join();  // still a lock
  EXPECT_TRUE(mutex.Unlock());
  EXPECT_EQ(other.Lock(1000), TWaitResult::Abandoned);
  EXPECT_TRUE(other.Unlock());
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(SharedEvent, WaitsForASetAfterItsNote) {
  const std::string name = UniqueName("event");
  TSharedEvent event;
  ASSERT_TRUE(event.Create(name));
  TSharedEvent other;
  ASSERT_TRUE(other.Open(name));

  // The note comes before the wait: Wait returns true once the generation differs from the noted
  // one. Nothing sets the event here, so the first wait runs out its 60 ms.
  uint32_t seen = event.Generation();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event.Wait(seen, 60));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
  other.Set();  // between the note and the wait: not lost
  // With a timeout of 0 this passes only because the earlier Set already counts.
  EXPECT_TRUE(event.Wait(seen, 0));

  seen = event.Generation();
  std::thread setter([&] {
    // Gives the main thread time to be asleep in Wait, so that the wakeup is tested. If it is
    // late, the noted generation still lets it through.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other.Set();
  });
  EXPECT_TRUE(event.Wait(seen, 10000));
  setter.join();

  // A waiter in another process.
  seen = event.Generation();
  const pid_t child = ::fork();
  // The child inherits the noted generation, so a Set that comes before its wait is not lost. It
  // answers through its exit code, and _exit keeps it from running the rest of the tests or the
  // parent's exit handlers.
  if (child == 0) ::_exit(other.Wait(seen, 10000) ? 0 : 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  event.Set();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit code means something only if the child was not ended by
  // a signal.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace platform
