// The leak checker's options of every test program (tests/support/test_main.cpp):
// its final pass must get through the threads of a program that uses a library
// loaded at run time, wherever the heap put that library's thread blocks.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

using TProbe = void* (*)();

// Threads that took their block of the probe library and wait, alive, until
// released: a block lives as long as its thread.
struct TParkedThreads {
  TProbe Probe = nullptr;
  std::mutex Lock;
  std::condition_variable Changed;
  void* LastBlock = nullptr;
  bool Released = false;
  std::vector<pthread_t> Threads;

  static void* Run(void* Self) {
    auto& parked = *static_cast<TParkedThreads*>(Self);
    void* block = parked.Probe();
    // Held only there: the pass must still see the thread block's contents.
    int* held = new int[4]{};
    std::memcpy(block, &held, sizeof held);
    std::unique_lock lock(parked.Lock);
    parked.LastBlock = block;
    parked.Changed.notify_all();
    parked.Changed.wait(lock, [&] { return parked.Released; });
    std::memcpy(&held, block, sizeof held);
    delete[] held;
    return nullptr;
  }

  // Starts one more thread; its block's address once it has it (null when no
  // thread could be started).
  void* StartOne() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    {
      std::lock_guard lock(Lock);
      LastBlock = nullptr;
    }
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, &Run, this) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return nullptr;
    Threads.push_back(thread);
    std::unique_lock lock(Lock);
    Changed.wait(lock, [&] { return LastBlock != nullptr; });
    return LastBlock;
  }

  void ReleaseAll() {
    {
      std::lock_guard lock(Lock);
      Released = true;
    }
    Changed.notify_all();
    for (pthread_t thread : Threads) pthread_join(thread, nullptr);
  }
};

// In the child: threads are started until one's block starts 16 bytes into a
// page (where the checker once took the bytes in front of it for the C
// library's block header and scanned a range made of them), then the checker
// makes a pass over all threads. Exit code 0 when it found no leak (each thread
// keeps an allocation whose only pointer is in its block); the checker
// ends the process itself when its pass fails.
[[noreturn]] void PlaceABlockAtSixteenAndCheck(TProbe Probe) {
  TParkedThreads parked;
  parked.Probe = Probe;
  bool placed = false;
  for (int i = 0; i < 4000 && !placed; ++i) {
    void* block = parked.StartOne();
    if (!block) break;
    placed = reinterpret_cast<uintptr_t>(block) % 4096 == 16;
  }
  if (!placed) std::_Exit(3);
  const int leaks = __lsan_do_recoverable_leak_check();
  parked.ReleaseAll();
  std::_Exit(leaks == 0 ? 0 : 4);
}

TEST(LeakCheckerDeathTest, PassesOverThreadsWhateverPageOffsetTheirLibraryBlocksHave) {
  const std::string library = test_support::BuildDir() + "/tests/support/libxyl_thread_block_probe.so";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto probe = reinterpret_cast<TProbe>(dlsym(handle, "ThreadBlockProbe"));
  ASSERT_NE(probe, nullptr);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 3 would say no block landed there in 4000 threads; 4 that leaks were found.
  EXPECT_EXIT(PlaceABlockAtSixteenAndCheck(probe), testing::ExitedWithCode(0), "");
}

}  // namespace
#endif
