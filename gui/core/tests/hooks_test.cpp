/*
 * Drives a private hook manager through registration, dispatch and removal, and checks which hooks
 * are called, in what order and with what flags. Recorders append one string per call to a log
 * held by the fixture, so a whole dispatch is compared as one list. A hook is filed under an owner
 * object plus message numbers, or under the owner alone to get every message. Tests take out the
 * hooks they added before they end, while the recorders those hooks are bound to still exist.
 */
#include "gui/core/hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"

namespace {

using gui::THookMessage;

// Adds nothing to its base: the tests need only two distinct objects to register hooks under.
class TOwner : public core::TRefObject {};

// The method values bind the recorder's address, so a recorder must neither move nor die while a
// hook made from it is registered.
struct TRecorder {
  TRecorder(std::vector<std::string>* Log, std::string Name, bool SetHandled = false)
      : Log(Log), Name(std::move(Name)), SetHandled(SetHandled) {}
  std::vector<std::string>* Log;
  std::string Name;
  bool SetHandled;
  // Optional action run inside the hook, used to change the hook chains in the middle of a
  // dispatch.
  std::function<void()> During;
  void Hook(core::TRefObject*, THookMessage& Message, bool& Handled) {
    // The sign is the flag as this hook found it, taken before the hook may set it. A setter of
    // 5120 called first logs "b:5120-", and the next hook logs "a:5120+".
    Log->push_back(Name + ":" + std::to_string(Message.Msg) + (Handled ? "+" : "-"));
    if (SetHandled) {
      Handled = true;
      Message.Result = 42;
    }
    // Comes after the log entry, so a hook that removes itself still appears in that dispatch. The
    // test for an empty function is needed because calling one throws.
    if (During) During();
  }
  void After(core::TRefObject*, THookMessage& Message) {
    Log->push_back(Name + " after:" + std::to_string(Message.Msg));
  }
  // Makes a new value at each call. Removal is given such a fresh value, so it has to match by the
  // bound object and function.
  gui::THookMethod Method() { return gui::THookMethod::Of<&TRecorder::Hook>(this); }
  gui::TAfterHookMethod AfterMethod() { return gui::TAfterHookMethod::Of<&TRecorder::After>(this); }
};

class HooksTest : public ::testing::Test {
 protected:
  core::TRef<gui::TPrivateHookManager> Manager = core::New<gui::TPrivateHookManager>();
  core::TRef<TOwner> Owner = core::New<TOwner>(), Other = core::New<TOwner>();
  std::vector<std::string> Log;
  // The message is local, so its Result is lost on return; a test that reads Result calls Dispatch
  // itself. Handled is passed through without being reset.
  void Send(uint32_t Msg, bool& Handled) {
    THookMessage m{Msg, 0, 0, 0};
    Manager->Dispatch(Owner.Get(), Owner.Get(), m, Handled);
  }
};

// Unnamed and named requests draw on one counter. Asking for a known name again uses up no number,
// which is why the last allocation gives 5124 and not 5125.
TEST_F(HooksTest, PrivateIdsStartAt5120AndGrowByOneNamesKeepTheirId) {
  EXPECT_EQ(Manager->AllocMessage(), 5120u);
  EXPECT_EQ(Manager->AllocMessage(), 5121u);
  const uint32_t a = Manager->RegisterMessage("TaskbarButtonCreated");
  EXPECT_EQ(a, 5122u);
  EXPECT_EQ(Manager->RegisterMessage("other"), 5123u);
  EXPECT_EQ(Manager->RegisterMessage("TaskbarButtonCreated"), a);
  EXPECT_EQ(Manager->AllocMessage(), 5124u);
}

TEST_F(HooksTest, IdsFromManyThreadsAreAllDifferent) {
  std::vector<std::thread> threads;
  std::vector<std::vector<uint32_t>> ids(4);
  // The outer vector has its full size before the threads start, so each thread fills its own
  // element and only the counter is shared.
  for (auto& v : ids)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) v.push_back(Manager->AllocMessage());
    });
  for (auto& t : threads) t.join();
  std::vector<uint32_t> all;
  for (auto& v : ids) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  // No equal neighbours after sorting means 4000 different ids. With 5120 first and 9119 last they
  // also fill the range without a gap.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 5120u);
  EXPECT_EQ(all.back(), 5120u + 3999u);
}

// Here b marks the message as handled, yet a still runs and sees the flag. The hook on the other
// owner stays silent although its message number is the same.
TEST_F(HooksTest, EveryMatchingHookRunsNewestFirstAlsoAfterHandled) {
  TRecorder a{&Log, "a"}, b{&Log, "b", true}, g{&Log, "g"}, foreign{&Log, "foreign"};
  Manager->AddHooks(Owner.Get(), {0x1400}, a.Method());
  Manager->AddHooks(Owner.Get(), {0x1400}, b.Method());
  Manager->AddGlobalHook(Owner.Get(), g.Method());
  Manager->AddHooks(Other.Get(), {0x1400}, foreign.Method());
  bool handled = false;
  THookMessage m{0x1400, 0, 0, 0};
  Manager->Dispatch(Owner.Get(), Owner.Get(), m, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"g:5120-", "b:5120-", "a:5120+"}));
  EXPECT_TRUE(handled);
  EXPECT_EQ(m.Result, 42);
  Manager->RemoveHooks(Owner.Get(), {0x1400}, a.Method());
  Manager->RemoveHooks(Owner.Get(), {0x1400}, b.Method());
  Manager->RemoveHooks(Other.Get(), {0x1400}, foreign.Method());
  Manager->RemoveGlobalHook(Owner.Get(), g.Method());
}

// 0x0001 and 0x2401 end in the same byte as 0x1401, so a lookup that sorts by that byte must still
// compare the whole number.
TEST_F(HooksTest, AMessageSharingOnlyTheLowByteIsNotDelivered) {
  TRecorder a{&Log, "a"};
  Manager->AddHooks(Owner.Get(), {0x1401}, a.Method());
  bool handled = false;
  Send(0x0001, handled);
  Send(0x2401, handled);
  EXPECT_TRUE(Log.empty());
  Send(0x1401, handled);
  EXPECT_EQ(Log.size(), 1u);
  Manager->RemoveHooks(Owner.Get(), {0x1401}, a.Method());
}

TEST_F(HooksTest, AHookRemovingItselfMidDispatchLeavesTheWalkGoing) {
  TRecorder first{&Log, "first"}, self{&Log, "self"}, last{&Log, "last"};
  // Added in reverse, because the newest hook runs first: the calls come as first, self, last.
  Manager->AddHooks(Owner.Get(), {7}, last.Method());
  Manager->AddHooks(Owner.Get(), {7}, self.Method());
  Manager->AddHooks(Owner.Get(), {7}, first.Method());
  self.During = [&] { Manager->RemoveHooks(Owner.Get(), {7}, self.Method()); };
  bool handled = false;
  Send(7, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"first:7-", "self:7-", "last:7-"}));
  Log.clear();
  Send(7, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"first:7-", "last:7-"}));
  Manager->RemoveHooks(Owner.Get(), {7}, first.Method());
  Manager->RemoveHooks(Owner.Get(), {7}, last.Method());
}

// A hook that removes itself and then the hook after it: the walk goes on
// past both, to the hooks that were behind them.
TEST_F(HooksTest, AHookRemovingItselfAndItsSuccessorMidDispatchLeavesTheWalkGoing) {
  TRecorder self{&Log, "self"}, next{&Log, "next"}, last{&Log, "last"};
  Manager->AddHooks(Owner.Get(), {7}, last.Method());
  Manager->AddHooks(Owner.Get(), {7}, next.Method());
  Manager->AddHooks(Owner.Get(), {7}, self.Method());
  self.During = [&] {
    Manager->RemoveHooks(Owner.Get(), {7}, self.Method());
    Manager->RemoveHooks(Owner.Get(), {7}, next.Method());
  };
  bool handled = false;
  Send(7, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"self:7-", "last:7-"}));
  // The same in the every-message chain.
  Log.clear();
  // The hook named last stays in the chain for message 7, so its entry shows that the dispatch
  // went on after both every-message hooks had gone.
  Manager->AddGlobalHook(Owner.Get(), next.Method());
  Manager->AddGlobalHook(Owner.Get(), self.Method());
  self.During = [&] {
    Manager->RemoveGlobalHook(Owner.Get(), self.Method());
    Manager->RemoveGlobalHook(Owner.Get(), next.Method());
  };
  Send(7, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"self:7-", "last:7-"}));
  Log.clear();
  // A further send shows that both hooks are really removed and were not just passed over once.
  Send(7, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"last:7-"}));
  Manager->RemoveHooks(Owner.Get(), {7}, last.Method());
}

// After hooks are registered without a message number, so message 9 reaches them unannounced. The
// dispatch for the other owner adds nothing to the log.
TEST_F(HooksTest, AfterHooksOfTheOwnerRunNewestFirst) {
  TRecorder a{&Log, "a"}, b{&Log, "b"};
  Manager->AddAfterHook(Owner.Get(), a.AfterMethod());
  Manager->AddAfterHook(Owner.Get(), b.AfterMethod());
  THookMessage m{9, 0, 0, 0};
  Manager->DispatchAfter(Owner.Get(), Owner.Get(), m);
  Manager->DispatchAfter(Other.Get(), Other.Get(), m);
  EXPECT_EQ(Log, (std::vector<std::string>{"b after:9", "a after:9"}));
  Manager->RemoveAfterHook(Owner.Get(), a.AfterMethod());
  Manager->RemoveAfterHook(Owner.Get(), b.AfterMethod());
}

TEST_F(HooksTest, RemovingAHookNotRegisteredFailsTheAssertion) {
  TRecorder a{&Log, "a"};
  try {
    Manager->RemoveHooks(Owner.Get(), {3}, a.Method());
    // Reached only if the removal did not throw.
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find("UnHook error"), std::string::npos);
  }
  EXPECT_THROW(Manager->RemoveGlobalHook(Owner.Get(), a.Method()), core::EAssertionFailed);
}

}  // namespace

namespace {

// Both hooks share function, owner and message and differ only in the bound object. A removal that
// compared less than that could take out b instead of a.
TEST_F(HooksTest, TwoObjectsOfOneClassOnOneOwnerKeepTheirOwnHooks) {
  TRecorder a{&Log, "a"}, b{&Log, "b"};
  Manager->AddHooks(Owner.Get(), {11}, a.Method());
  Manager->AddHooks(Owner.Get(), {11}, b.Method());
  Manager->RemoveHooks(Owner.Get(), {11}, a.Method());
  bool handled = false;
  Send(11, handled);
  EXPECT_EQ(Log, (std::vector<std::string>{"b:11-"}));
  Manager->RemoveHooks(Owner.Get(), {11}, b.Method());
}

}  // namespace
