#include "core/load_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/exceptions.h"
#include "core/ticks.h"
#include "platform/kernel/thread.h"

namespace core {
namespace {

std::atomic<uint32_t> g_Now{0};
uint32_t FakeTicks() { return g_Now.load(); }

std::vector<uint32_t> g_Sleeps;
uint32_t RecordSleep(uint32_t Ms) {
  g_Sleeps.push_back(Ms);
  return 0;
}

class LoadCallBackTest : public testing::Test {
 protected:
  void SetUp() override {
    SetLoadCallbackMode(0);
    SetTickSource32(FakeTicks);
    SetLoadSleep(RecordSleep);
    g_Now = 1000;
    g_Sleeps.clear();
  }
  void TearDown() override {
    SetLoadCallbackMode(0);
    SetLoadSleep(nullptr);
    SetTickSource32(nullptr);
  }
  // Calls LoadCallBack Count times, StepMs apart; answers the calls that slept.
  std::vector<int> CallsThatSlept(int Count, uint32_t StepMs) {
    std::vector<int> slept;
    for (int call = 1; call <= Count; ++call) {
      g_Now += StepMs;
      const size_t before = g_Sleeps.size();
      EXPECT_TRUE(LoadCallBack(this));
      if (g_Sleeps.size() != before) slept.push_back(call);
    }
    return slept;
  }
};

TEST_F(LoadCallBackTest, ModeZeroGoesOnWithoutYielding) {
  EXPECT_EQ(GetLoadCallbackMode(), 0u);
  EXPECT_TRUE(CallsThatSlept(10, 2).empty());
}

TEST_F(LoadCallBackTest, ModeOneCalledEveryTwoMsYieldsOnlyEveryThirdCall) {
  SetLoadCallbackMode(1);
  EXPECT_EQ(CallsThatSlept(9, 2), (std::vector<int>{3, 6, 9}));
  EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{0, 0, 0}));
}

TEST_F(LoadCallBackTest, ModeTwoSleepsOneMs) {
  SetLoadCallbackMode(2);
  EXPECT_EQ(CallsThatSlept(6, 2), (std::vector<int>{3, 6}));
  EXPECT_EQ(g_Sleeps, (std::vector<uint32_t>{1, 1}));
}

TEST_F(LoadCallBackTest, ModeThreeStopsLoaders) {
  SetLoadCallbackMode(3);
  EXPECT_FALSE(LoadCallBack(nullptr));
  EXPECT_TRUE(g_Sleeps.empty());
}

TEST_F(LoadCallBackTest, SettingTheSameModeAgainKeepsTheYieldInterval) {
  SetLoadCallbackMode(1);
  g_Now += 4;
  SetLoadCallbackMode(1);  // no restart of the interval
  EXPECT_EQ(CallsThatSlept(1, 2), (std::vector<int>{1}));
  g_Now += 4;
  SetLoadCallbackMode(2);  // a change restarts it
  EXPECT_TRUE(CallsThatSlept(1, 2).empty());
}

TEST_F(LoadCallBackTest, AModeOutsideZeroToThreeFailsAnAssertion) {
  EXPECT_THROW(SetLoadCallbackMode(4), EAssertionFailed);
  EXPECT_EQ(GetLoadCallbackMode(), 0u);
}

TEST_F(LoadCallBackTest, ModeTwoRaisesTheProcessPriorityWherePermittedAndRestoresIt) {
  const int normal = platform::CurrentThreadNice();
  SetLoadCallbackMode(2);
  const int raised = platform::CurrentThreadNice();
  // Without the privilege the raise is refused and nothing changes.
  EXPECT_TRUE(raised == normal || raised == std::max(-20, normal - kLoadPriorityBoost)) << raised;
  SetLoadCallbackMode(1);
  EXPECT_EQ(platform::CurrentThreadNice(), normal);
  SetLoadCallbackMode(3);
  EXPECT_EQ(platform::CurrentThreadNice(), normal);
}

}  // namespace
}  // namespace core
