// The audio layer's dropping log, kept through static teardown (traces may
// come from threads that end then), is released at the process's end: a
// debug program's leak report does not list it.
#include <gtest/gtest.h>

#include "media/wave_out_device.h"
#include "tests/support/process_end_releases.h"

namespace media {
namespace {

TEST(ProcessEndReleasesDeathTest, TheAudioLogIsReleased) {
  ::test_support::ExpectReleasedAtProcessEnd({
      {"the dropping audio log", [] { AudioLog(); }, {"TDumpLog"}},
  });
}

}  // namespace
}  // namespace media
