/*
 * Checks that version numbers and service pack text map to the expected class codes, and that the
 * running system reports the code of version 10.0.
 */
#include "core/os_version.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(WindowsVersion, ReleaseNumbersMapToTheirClass) {
  struct TCase {
    uint32_t Major, Minor;
    const char* ServicePack;
    int32_t Code;
  };
  // Rows sit on both sides of the limits: at 4.89 an exact "A" still turns 3 into 4, while from
  // 4.90 the code is 5 either way. Later minors keep the last code, as 5.7 does with 9.
  const TCase cases[] = {
      {1, 0, "", 0},   {2, 11, "", 0},   {3, 10, "", 6}, {3, 51, "", 6},  {4, 0, "", 1},
      {4, 9, "", 1},   {4, 10, "A", 4},  {4, 10, "", 3}, {4, 89, "B", 3}, {4, 89, "A", 4},
      {4, 10, "a", 3}, {4, 10, " A", 3}, {4, 90, "", 5}, {4, 90, "A", 5}, {4, 200, "", 5},
      {5, 0, "", 7},   {5, 1, "", 8},    {5, 2, "", 9},  {5, 7, "", 9},   {6, 0, "", 10},
      {6, 1, "", 11},  {6, 2, "", 12},   {6, 3, "", 13}, {7, 0, "", 13},  {10, 0, "", 13},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Major << "." << c.Minor << " '" << c.ServicePack << "'");
    EXPECT_EQ(ClassifyWindowsVersion(c.Major, c.Minor, c.ServicePack), c.Code);
  }
}

TEST(WindowsVersion, TheRunningSystemIsTheLatestClass) {
  EXPECT_EQ(GetWindowsVersion(), 13);
  EXPECT_EQ(GetWindowsVersion(), ClassifyWindowsVersion(10, 0, ""));
  EXPECT_TRUE(GetVersionFlag());
}

}  // namespace
}  // namespace core
