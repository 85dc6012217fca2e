#include <gtest/gtest.h>

#include "core/ref_object.h"

int main(int argc, char** argv) {
  // Leaks in tests are the sanitizer's to report; the report file and its
  // viewer stay out of test runs (tests that check the report write it themselves).
  core::LeakReportOff = true;
  core::KeepInstanceChain = true;  // tests count live objects
  core::SetLeakReportViewer({});
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
