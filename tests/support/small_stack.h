// Runs a piece of work on a thread with a small stack, for tests that a long
// chain or a deep nesting is handled without recursion: on the main thread's
// 8 MiB a recursive version might fit, depending on how large the compiler
// makes its frames (they shrink with optimisation); on 1 MiB, 200,000 levels
// of any recursion overflow. Gtest's assertions work from that thread.
// Threads: blocks the calling thread until the work has ended.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace test_support {

inline constexpr size_t kSmallStackBytes = 1024 * 1024;

// False when no such thread could be started (the work did not run).
inline bool RunOnSmallStack(const std::function<void()>& Work, size_t StackBytes = kSmallStackBytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, StackBytes);
  pthread_t thread;
  auto run = [](void* W) -> void* {
    (*static_cast<const std::function<void()>*>(W))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&Work)) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace test_support
