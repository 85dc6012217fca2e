// The check that a unit's process-wide objects are released at the end of
// the process (core::ReleaseAtProcessEnd), for the tests of the libraries
// that keep such objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/ref_object.h"

namespace test_support {

struct TProcessEndCase {
  const char* Name;
  // Makes the unit's objects (a first use of the unit).
  std::function<void()> Touch;
  // Their class names: after the process-end releases, no more of each are
  // alive than before the touch.
  std::vector<std::string> Classes;
};

// In the case's own process: the touch, the process-end releases, then exit
// 0 when none of its objects is left (each one left is named on stderr).
[[noreturn]] inline void TouchReleaseAndExit(const TProcessEndCase& Case) {
  std::vector<size_t> before;
  for (const std::string& name : Case.Classes) before.push_back(core::LiveInstanceCountOf(name));
  Case.Touch();
  core::RunProcessEndReleases();
  int alive = 0;
  for (size_t i = 0; i < Case.Classes.size(); ++i) {
    const size_t now = core::LiveInstanceCountOf(Case.Classes[i]);
    if (now > before[i]) {
      std::fprintf(stderr, "%s: %zu alive\n", Case.Classes[i].c_str(), now - before[i]);
      alive = 1;
    }
  }
  std::fflush(stderr);
  std::_Exit(alive);
}

// Runs each case in a process of its own (the objects are gone afterwards, so
// the test's own process must not lose them; a fresh process, so that no
// earlier test has made them yet).
inline void ExpectReleasedAtProcessEnd(const std::vector<TProcessEndCase>& Cases) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TProcessEndCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EXIT(TouchReleaseAndExit(c), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace test_support
