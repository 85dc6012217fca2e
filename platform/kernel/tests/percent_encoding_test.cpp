#include "platform/kernel/percent_encoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PercentEncoding, KeepsOnlyUnreservedBytesAndTheOnesAsked) {
  const struct {
    std::string_view Bytes, AlsoKept, Expected;
  } cases[] = {
      {"", "", ""},
      {"aZ09-._~", "", "aZ09-._~"},
      {"a b#?%&'\"+/\\:;=", "", "a%20b%23%3F%25%26%27%22%2B%2F%5C%3A%3B%3D"},
      {"/tmp/a b/c", "/", "/tmp/a%20b/c"},
      {"\xC3\xA9\xF0\x9F\x8E\xAC", "", "%C3%A9%F0%9F%8E%AC"},  // UTF-8 bytes as they are
      {std::string_view("a\0b\n", 4), "", "a%00b%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.Bytes, c.AlsoKept), c.Expected) << c.Bytes;
}

}  // namespace
}  // namespace platform
