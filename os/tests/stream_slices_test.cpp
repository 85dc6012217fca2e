// The wrapping streams over a real file, against dd's slices of the same file.
#include <gtest/gtest.h>

#include "core/stream_utils.h"
#include "core/tests/test_support.h"
#include "os/file_stream.h"

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

// The buffer is sized for the whole request and then cut to the count ReadAnsiChars returns, so a
// read that meets the end gives a shorter string, not trailing zero bytes.
std::string ReadString(core::TStream* S, int32_t Count) {
  std::string out(size_t(Count), '\0');
  out.resize(size_t(S->ReadAnsiChars(out, 1, Count)));
  return out;
}

class StreamSlices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RunQuietly("dd if=/dev/urandom bs=1000 count=300 of=" + Dir.Native("data.bin")));
  }
  // Count bytes from Skip, cut by dd in blocks of one byte.
  std::string DdSlice(int64_t Skip, int64_t Count) {
    // Calls share one output file; dd truncates it by default, so a short slice keeps no tail of a
    // longer one before it.
    const std::string out = Dir.Native("slice");
    EXPECT_TRUE(RunQuietly("dd if=" + Dir.Native("data.bin") + " of=" + out +
                           " bs=1 skip=" + std::to_string(Skip) + " count=" + std::to_string(Count)));
    return ReadAll(out);
  }
  TTempFolder Dir;
};

TEST_F(StreamSlices, PartialStreamReadsEqualDdSlices) {
  auto file = OpenFileStreamRead(Dir("data.bin"));
  ASSERT_TRUE(file);
  struct TCase {
    int64_t Start, Length, Skip, Read;
  } cases[] = {
      {0, 100, 0, 100}, {1000, 5000, 17, 4983}, {299000, 1000, 500, 2000}, {123456, 40000, 0, 40000}};
  for (const TCase& c : cases) {
    auto window = core::New<core::TPartialStream>(file.Get(), c.Start, c.Length, false);
    window->SetPosition(c.Skip);
    const std::string got = ReadString(window.Get(), int32_t(c.Read));
    // The window must stop at its own end: the third case asks 2000 bytes at 500 of a window of
    // 1000, so min(2000, 500) = 500 bytes are expected, from file offset 299500.
    EXPECT_EQ(got, DdSlice(c.Start + c.Skip, std::min(c.Read, c.Length - c.Skip))) << c.Start;
  }
}

TEST_F(StreamSlices, CachedStreamReadsEqualDdSlices) {
  auto file = OpenFileStreamRead(Dir("data.bin"));
  ASSERT_TRUE(file);
  auto cached = core::New<core::TCachedReadStream>(file.Get(), false, 4096);
  struct TCase {
    int64_t Position, Count;
  } cases[] = {{5, 10}, {4090, 20}, {100000, 70000}, {2, 3}, {299990, 100}};
  // One cached stream serves all the cases and must also go back, from 100000 to 2. The last case
  // asks 100 bytes at 299990 and must get the 10 left before 300000.
  for (const TCase& c : cases) {
    cached->SetPosition(c.Position);
    const std::string got = ReadString(cached.Get(), int32_t(c.Count));
    EXPECT_EQ(got, DdSlice(c.Position, std::min<int64_t>(c.Count, 300000 - c.Position))) << c.Position;
  }
}

}  // namespace
}  // namespace os
