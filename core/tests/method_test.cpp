#include "core/method.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "core/app_postman.h"
#include "core/event_list.h"
#include "core/monitors.h"
#include "core/multi_timer.h"
#include "core/thread_timer.h"

namespace core {
namespace {

struct TFunctor {
  int* Calls;
  void operator()() const { ++*Calls; }
};

using TKept = TKeptMethod<void()>;

// A kept handler refuses a temporary at compile time, takes what outlives it.
static_assert(!std::is_constructible_v<TKept, TFunctor>);
static_assert(!std::is_constructible_v<TKept, TFunctor&&>);
static_assert(!std::is_convertible_v<TFunctor, TKept>);
static_assert(std::is_constructible_v<TKept, TFunctor&>);
static_assert(std::is_constructible_v<TKept, const TFunctor&>);
static_assert(std::is_convertible_v<TMethod<void()>, TKept>);
static_assert(std::is_convertible_v<void (*)(), TKept>);
// The borrowed form still takes a temporary for the length of one call.
static_assert(std::is_constructible_v<TMethod<void()>, TFunctor>);

// The places that keep handlers refuse a temporary lambda.
template <class Timer>
concept TimerKeepsATemporary = requires(Timer& T) {
  T.SetOnTimer([](TCustomTimer*) {});
};
template <class List>
concept ListKeepsATemporary = requires(List& L) {
  L.AddItem(1u, [](TRefObject*, uint32_t, TRefObject*) {});
};
template <class Monitor>
concept WorkerKeepsATemporary = requires(Monitor& M) {
  M.StartThread([] {}, false);
};
template <class Event>
concept MultiTimerKeepsATemporary = requires {
  AddTimer([](Event*) {}, 10, 0);
};
template <class Postman>
concept PostBoxKeepsATemporary = requires(Postman* P) {
  NewPostBox(P, [](int32_t, TRefObject*) {});
};
static_assert(!TimerKeepsATemporary<TCustomTimer>);
static_assert(!ListKeepsATemporary<TEventList>);
static_assert(!WorkerKeepsATemporary<TActiveMonitor>);
static_assert(!MultiTimerKeepsATemporary<TTimerEvent>);
static_assert(!PostBoxKeepsATemporary<TAppPostman>);
// ...while a named one is taken.
template <class Timer>
concept TimerKeepsANamedHandler = requires(Timer& T, void (&Named)(TCustomTimer*)) {
  T.SetOnTimer(Named);
};
static_assert(TimerKeepsANamedHandler<TCustomTimer>);

struct TCounter {
  int Calls = 0;
  void Bump() { ++Calls; }
};

TEST(KeptMethod, CallsANamedCallableAMethodAndAFunction) {
  int calls = 0;
  const TFunctor functor{&calls};
  TKept fromFunctor(functor);
  fromFunctor();
  TCounter counter;
  TKept fromMethod = TKept::Of<&TCounter::Bump>(&counter);
  fromMethod();
  static int plainCalls = 0;
  TKept fromFunction = +[] { ++plainCalls; };
  fromFunction();
  TMethod<void()> borrowed = fromMethod;  // a kept handler is also a borrowed one
  borrowed();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(counter.Calls, 2);
  EXPECT_EQ(plainCalls, 1);
  EXPECT_FALSE(bool(TKept()));
}

// Clearing a handler with nullptr, or giving it a null function, leaves it
// empty: it tests false instead of crashing when called.
TEST(Method, NullGivesAnEmptyMethod) {
  void (*none)() = nullptr;
  TMethod<void()> borrowed = nullptr;
  TMethod<void()> fromNullFunction = none;
  TKept kept = nullptr;
  TKept keptFromNullFunction = none;
  EXPECT_FALSE(bool(borrowed));
  EXPECT_FALSE(bool(fromNullFunction));
  EXPECT_FALSE(bool(kept));
  EXPECT_FALSE(bool(keptFromNullFunction));
  static int calls = 0;
  kept = +[] { ++calls; };
  borrowed = kept;
  ASSERT_TRUE(bool(kept));
  kept = nullptr;
  borrowed = nullptr;
  EXPECT_FALSE(bool(kept));
  EXPECT_FALSE(bool(borrowed));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace core
