// Runs a piece of work on a thread with a small stack, for tests that a long
// chain or a deep nesting is handled without recursion: on the main thread's
// 8 MiB a recursive version might fit, depending on how large the compiler
// makes its frames (they shrink with optimisation); on 1 MiB, 200,000 levels
// of any recursion overflow. Gtest's assertions work from that thread (a fatal
// one ends the work only: the caller sees it with HasFatalFailure()); an
// exception that leaves the work is thrown again on the calling thread, where
// gtest reports it, instead of ending the program.
// Threads: blocks the calling thread until the work has ended.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>

namespace test_support {

inline constexpr size_t kSmallStackBytes = 1024 * 1024;

// False when no such thread could be started (the work did not run).
inline bool RunOnSmallStack(const std::function<void()>& Work, size_t StackBytes = kSmallStackBytes) {
  struct TJob {
    const std::function<void()>* Work;
    std::exception_ptr Thrown;
  } job{&Work, nullptr};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, StackBytes);
  pthread_t thread;
  auto run = [](void* J) -> void* {
    auto* job = static_cast<TJob*>(J);
    try {
      (*job->Work)();
    } catch (...) {
      job->Thrown = std::current_exception();
    }
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, &job) == 0;
  pthread_attr_destroy(&attr);
  if (started) pthread_join(thread, nullptr);
  if (job.Thrown) std::rethrow_exception(job.Thrown);
  return started;
}

}  // namespace test_support
