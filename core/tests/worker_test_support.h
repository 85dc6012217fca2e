// Helpers of the monitor, post-list and timer tests.
#pragma once

#include <atomic>
#include <string>

#include "core/app_postman.h"
#include "core/custom_win_application.h"
#include "core/exceptions.h"
#include "core/multi_timer.h"
#include "core/ref_object.h"
#include "core/ticks.h"

namespace core::testing_support {

// Counts its disposals.
class TCounted : public TRefObject {
 public:
  explicit TCounted(std::atomic<int>* Disposed, int Value = 0) : Value(Value), Disposed_(Disposed) {}
  const int Value;

 protected:
  void Dispose() override {
    if (Disposed_) Disposed_->fetch_add(1);
    TRefObject::Dispose();
  }

 private:
  std::atomic<int>* Disposed_;
};

// How much longer a wait may take in this build: the thread checker slows
// everything several times over, more on a machine busy with other tests.
#if defined(__SANITIZE_THREAD__)
inline constexpr uint64_t kSlowBuildFactor = 6;
#else
inline constexpr uint64_t kSlowBuildFactor = 1;
#endif

// Polls Condition every millisecond for up to LimitMs (the default of 10 s,
// longer in a slow build, is never reached unless broken).
template <class F>
bool Eventually(F Condition, uint64_t LimitMs = 10000 * kSlowBuildFactor) {
  const uint64_t start = GetCurrentTicks();
  while (!Condition()) {
    if (GetCurrentTicks() - start > LimitMs) return false;
    SleepMs(1);
  }
  return true;
}

// Handles the application's messages until Condition holds (false after 10 s).
template <class A, class F>
bool ProcessUntil(A& App, F Condition) {
  return Eventually([&] {
    App->ProcessMessages();
    return Condition();
  });
}

// An application for one test, finalised and freed at the end of the scope.
// Reported exceptions are collected instead of shown.
class TTestApplication {
 public:
  TTestApplication() {
    SetExceptionPresenter(&Collect);
    Reported().clear();
    App_ = Create<TCustomWinApplication>();
  }
  ~TTestApplication() {
    if (!App_->Finalised()) App_->Finalize();
    App_->Free();
    SetExceptionPresenter(nullptr);
    // Process-wide objects would otherwise outlive the test (the leak report
    // tests want none).
    FreeMultiTimer();
    FreePostman();
  }
  TCustomWinApplication* operator->() const { return App_; }
  TCustomWinApplication* Get() const { return App_; }

  // The text of every exception reported meanwhile.
  static std::string& Reported() {
    static std::string text;
    return text;
  }

 private:
  static void Collect(const std::string& Message) { Reported() += Message + "\n"; }
  TCustomWinApplication* App_;
};

}  // namespace core::testing_support
