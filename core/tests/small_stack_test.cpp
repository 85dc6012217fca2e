// The test helper that runs work on a thread with a small stack.
#include "tests/support/small_stack.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

// An exception that leaves the work reaches the caller (gtest reports it
// there) instead of ending the whole test program.
TEST(SmallStack, AnExceptionOfTheWorkReachesTheCaller) {
  std::thread::id ranOn;
  EXPECT_THROW(test_support::RunOnSmallStack([&] {
                 ranOn = std::this_thread::get_id();
                 throw std::runtime_error("from the work");
               }),
               std::runtime_error);
  EXPECT_NE(ranOn, std::thread::id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
  int ran = 0;
  EXPECT_TRUE(test_support::RunOnSmallStack([&] { ++ran; }));
  EXPECT_EQ(ran, 1);
}

}  // namespace
