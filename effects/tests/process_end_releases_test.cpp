// The resource folders, kept through static teardown (the path hook may run
// while the statics go), are released at the process's end: a debug
// program's leak report does not list them.
#include <gtest/gtest.h>

#include "core/byte_string_lists.h"
#include "effects/resource_links.h"
#include "tests/support/process_end_releases.h"

namespace effects {
namespace {

TEST(ProcessEndReleasesDeathTest, TheResourceFoldersAreReleased) {
  ::test_support::ExpectReleasedAtProcessEnd({
      {"the resource folders",
       [] { SetVirtualResourceFolders(core::TCommaList::SplitStr(u"/tmp/xyl-a|/tmp/xyl-b", '|'), 0); },
       {"TVirtFileSystem"}},
  });
}

}  // namespace
}  // namespace effects
