/*
 * Checks the MD5 unit against known digests, against the md5sum program and against itself.
 * MD5OfBuffer serves as the reference for the short-message and counted-message routines, after
 * its own results have been compared with published values. Contexts go through MD5Init, then
 * MD5Update as often as needed, then MD5Final. Random input comes from generators with fixed
 * seeds, so a failing round can be repeated.
 */
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/simd_level.h"
#include "core/tests/external_tool.h"

namespace core {
namespace {

std::string Hex(const TMD5Digest& D) {
  std::string s;
  char part[3];
  for (uint8_t b : D) {
    std::snprintf(part, sizeof part, "%02x", b);
    s += part;
  }
  return s;
}

// The third argument of MD5OfBuffer is the index of the last byte, not the size; start and count
// follow. An empty text therefore passes -1 as the last index and 0 as the count.
std::string MD5Hex(const std::string& Text) {
  TMD5Digest d;
  MD5OfBuffer(d, Text.data(), int32_t(Text.size()) - 1, 0, int32_t(Text.size()));
  return Hex(d);
}

TEST(MD5, TestSuiteOfRfc1321) {
  EXPECT_EQ(MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(MD5Hex("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(MD5Hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(MD5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(MD5, InitAndFinalLeaveTheContextAsSpecified) {
  TMD5Context context;
  // Filling the context with 0xAB first shows that the zeros found later were written by MD5Init
  // and were not there by chance.
  std::memset(&context, 0xAB, sizeof context);
  MD5Init(context);
  EXPECT_EQ(context.State[0], 0x67452301u);
  EXPECT_EQ(context.State[3], 0x10325476u);
  EXPECT_EQ(context.Count[0], 0u);
  EXPECT_EQ(context.Buffer[63], 0);
  MD5Update(context, "abc", 2, 0, 3);
  EXPECT_EQ(context.Count[0], 24u);
  TMD5Digest digest;
  MD5Final(digest, context);
  EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
  // MD5Final must leave every byte of the context zero, so a context needs MD5Init before it can
  // be used again.
  const TMD5Context zero{};
  EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(MD5, RangesOfTheBuffer) {
  const std::string text = "xxabcxx";
  TMD5Digest d;
  MD5OfBuffer(d, text.data(), int32_t(text.size()) - 1, 2, 3);
  EXPECT_EQ(Hex(d), MD5Hex("abc"));
  MD5OfBuffer(d, text.data(), 4, 2, 100);  // clamped to the last index
  EXPECT_EQ(Hex(d), MD5Hex("abc"));
  // Start 9 lies beyond the last index 6, so nothing is hashed and the digest is that of the empty
  // message.
  MD5OfBuffer(d, text.data(), 6, 9, 1);
  EXPECT_EQ(Hex(d), MD5Hex(""));
}

// Random messages fed in random pieces against the md5sum program.
TEST(MD5, MatchesMd5sumForPiecesOfAnySize) {
  if (!testing_tools::ToolAvailable("md5sum")) GTEST_SKIP() << "md5sum not installed";
  std::mt19937 random(42);
  for (int round = 0; round < 30; ++round) {
    // The first five rounds take lengths 55 to 59, where the padding changes: 55 bytes plus the
    // 0x80 byte and the 8-byte length fill one 64-byte block, while 56 bytes need a second.
    const size_t length = round < 5 ? size_t(55 + round) : size_t(random() % 5000);
    std::string message(length, '\0');
    for (char& c : message) c = char(random());
    TMD5Context context;
    MD5Init(context);
    for (size_t pos = 0; pos < length;) {
      // Pieces are 0 to 7 bytes long, or up to 199 in about a third of the draws. An empty piece
      // leaves pos where it was, and the loop draws again.
      const size_t piece = std::min<size_t>(length - pos, random() % 3 == 0 ? random() % 200 : random() % 8);
      MD5Update(context, message.data(), int32_t(length) - 1, int32_t(pos), int32_t(piece));
      pos += piece;
    }
    TMD5Digest digest;
    MD5Final(digest, context);
    std::string expected;
    ASSERT_TRUE(testing_tools::RunTool("md5sum", message, expected));
    // md5sum prints a name after the digest, so just the first 32 characters are compared.
    EXPECT_EQ(Hex(digest), expected.substr(0, 32)) << "length " << length;
  }
}

// The bit count is 64 bits in two words: a length that passes 2^32 bits
// carries into the high word.
TEST(MD5, ShortMessagesInOneBlockAsInPieces) {
  std::mt19937 random(5);
  uint8_t data[64];
  for (uint8_t& b : data) b = uint8_t(random());
  for (int32_t n = 0; n <= kMD5ShortMessage; ++n) {
    TMD5Digest whole, short_one;
    MD5OfBuffer(whole, data, n - 1, 0, n);
    MD5OfShortMessage(short_one, data, n);
    EXPECT_EQ(Hex(short_one), Hex(whole)) << n;
  }
  TMD5Digest d;
  MD5OfShortMessage(d, reinterpret_cast<const uint8_t*>("abc"), 3);
  EXPECT_EQ(Hex(d), "900150983cd24fb0d6963f7d28e17f72");  // RFC 1321
}

TEST(MD5, BitCountCarriesIntoTheHighWord) {
  TMD5Context context;
  MD5Init(context);
  context.Count[0] = 0xFFFFFFF0u;  // 16 bits short of 2^32 (buffer index 62)
  const uint8_t two[2] = {'a', 'b'};
  // Two bytes add 16 bits: they fill the block from index 62 and bring the low word to exactly
  // 2^32, which is stored as 0 with 1 carried.
  MD5Update(context, two, 1, 0, 2);
  EXPECT_EQ(context.Count[0], 0u);
  EXPECT_EQ(context.Count[1], 1u);
  MD5Update(context, two, 1, 0, 2);
  EXPECT_EQ(context.Count[0], 16u);
  EXPECT_EQ(context.Count[1], 1u);
}

// Every vector level against the one-message digest of the same 24 bytes:
// random prefixes and counters, counters whose low word or all 64 bits wrap
// within a batch, and counts around the batch sizes (a batch and the one by
// one rest).
TEST(MD5, CountedMessagesAtEveryLevelAreTheDigestsOfEachMessage) {
  std::mt19937_64 random(7);
  const uint64_t firsts[] = {0, 1, 0xFFFFFFF0u, 0x1FFFFFFFFull - 20, ~uint64_t(0) - 9, 0x0123456789ABCDEFull};
  const int32_t counts[] = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 257};
  for (TSimdLevel level : {TSimdLevel::Scalar, TSimdLevel::SSE2, TSimdLevel::AVX2}) {
    if (level > MaxSimdLevel()) {
      std::printf("%s: not on this processor\n", SimdLevelName(level));
      continue;
    }
    const TSimdLevelScope scope(level);
    int32_t compared = 0;
    for (int round = 0; round < 60; ++round) {
      TMD5Digest prefix;
      for (uint8_t& b : prefix) b = uint8_t(random());
      const uint64_t first = round < 6 ? firsts[round] : random();
      const int32_t count = round < 13 ? counts[round] : int32_t(random() % 300);
      // Sixteen spare bytes of 0xEE follow the digests and reveal a write past the end, even when
      // count is 0.
      std::vector<uint8_t> digests(size_t(16 * count + 16), 0xEE);
      MD5OfCountedMessages(digests.data(), prefix, first, count);
      for (int32_t k = 0; k < count; ++k, ++compared) {
        uint8_t message[24];
        std::memcpy(message, prefix.data(), 16);
        // The counter follows the prefix with its low byte first, and the sum wraps at 64 bits.
        // Round 4 starts at 2^64 - 10 with 17 messages, so message 10 carries counter 0.
        for (int i = 0; i < 8; ++i) message[16 + i] = uint8_t((first + uint64_t(k)) >> (8 * i));
        TMD5Digest one;
        MD5OfBuffer(one, message, 23, 0, 24);
        ASSERT_EQ(std::memcmp(digests.data() + 16 * k, one.data(), 16), 0)
            << SimdLevelName(level) << " first " << first << " count " << count << " message " << k;
      }
      // Nothing past the last digest.
      for (size_t i = size_t(16 * count); i < digests.size(); ++i) ASSERT_EQ(digests[i], 0xEE) << count;
    }
    // The 13 fixed counts give 694 comparisons and the random ones must supply the rest, so a
    // level cannot pass after comparing next to nothing.
    EXPECT_GT(compared, 5000) << SimdLevelName(level);
  }
}

}  // namespace
}  // namespace core
