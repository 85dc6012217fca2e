// The log index against a plain model: a std::map from each source's key,
// made here the long way (decode, Unicode upper case, encode), to its latest
// line. Sources differ in case, repeat, carry non-ASCII letters and bytes
// that are not UTF-8.
#include "publish/video_dialogs/convert_log_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/utf8.h"

namespace publish {
namespace {

std::string ModelKey(const std::string& Field) {
  core::UString decoded;
  if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Field.data()), int32_t(Field.size()) - 1, 0,
                            int32_t(Field.size()), decoded))
    decoded.clear();
  return core::UTF16ToUTF8(core::UnicodeUpperCase(decoded));
}

TEST(ConvertLogIndex, AgreesWithAMapOverRandomLogs) {
  const std::vector<std::string> pieces = {"a", "B", "clip", "CLIP", "\xC3\xA9", "\xC3\x89", "\xC3\x9F", "/",
                                           "7", "\xD0\xB4", "\xD0\x94", "\xFF", "\xE2\x82", "x.mp4"};
  uint32_t seed = 99;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    TConvertLogIndex index;
    std::map<std::string, int32_t> model;
    std::vector<std::string> sources;
    const int lines = 1 + int(next() % 3000);
    for (int line = 0; line < lines; ++line) {
      std::string source;
      if (!sources.empty() && next() % 3 == 0) {
        source = sources[next() % sources.size()];
        // The same source in another case for its ASCII letters.
        for (char& c : source)
          if (next() % 2 && c >= 'a' && c <= 'z') c = char(c - 32);
      } else {
        const int parts = 1 + int(next() % 6);
        for (int p = 0; p < parts; ++p) source += pieces[next() % pieces.size()];
        sources.push_back(source);
      }
      const int32_t sourceStart = int32_t(text.size()) + 1;
      text += source + ",/out/" + std::to_string(line) + ".avi,1\n";
      const int32_t convertedStart = sourceStart + int32_t(source.size()) + 1;
      std::string key;
      TConvertLogIndex::KeyOfField(text, sourceStart, int32_t(source.size()), key);
      ASSERT_EQ(key, ModelKey(source)) << source;
      index.Set(text, key, sourceStart, int32_t(source.size()), convertedStart);
      model[key] = convertedStart;
    }
    ASSERT_EQ(index.Count(), int32_t(model.size()));
    for (const auto& [key, position] : model) ASSERT_EQ(index.Find(text, key), position);
    // Keys asked the way a lookup makes them, from UTF-16, and keys never logged.
    for (const std::string& source : sources) {
      core::UString wide;
      if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(source.data()), int32_t(source.size()) - 1, 0,
                                int32_t(source.size()), wide))
        continue;
      std::string key;
      TConvertLogIndex::KeyOfPath(wide, key);
      ASSERT_EQ(key, ModelKey(source));
      ASSERT_EQ(index.Find(text, key), model.at(key)) << source;
      // An ASCII source asked in lower case finds the same line.
      if (std::all_of(source.begin(), source.end(), [](char c) { return uint8_t(c) < 0x80; })) {
        TConvertLogIndex::KeyOfPath(core::UnicodeLowerCase(wide), key);
        ASSERT_EQ(index.Find(text, key), model.at(ModelKey(source))) << source;
      }
      EXPECT_EQ(index.Find(text, key + "Q"), model.count(key + "Q") ? model[key + "Q"] : 0);
    }
  }
}

TEST(ConvertLogIndex, PathKeysFoldAsTheUnicodeMapping) {
  const std::vector<core::UString> paths = {u"", u"/v/clip.mp4", u"/V/Clip.MP4", u"caf\u00e9", u"stra\u00dfe",
                                            u"\u0434\u0430", u"a\U0001F600b", u"{}[]@`~", u"x\u0131y"};
  for (const core::UString& path : paths) {
    std::string key;
    TConvertLogIndex::KeyOfPath(path, key);
    EXPECT_EQ(key, core::UTF16ToUTF8(core::UnicodeUpperCase(path)));
  }
}

TEST(ConvertLogIndex, AnEmptyIndexFindsNothing) {
  TConvertLogIndex index;
  EXPECT_EQ(index.Find("", ""), 0);
  EXPECT_EQ(index.Find("a,b\n", "A"), 0);
}

}  // namespace
}  // namespace publish

namespace publish {
namespace {

// Enough sources that some share a 32-bit tag (about ten pairs expected at
// 3 * 10^5): each must still find its own line, which only the compare with
// the log's own field tells apart.
TEST(ConvertLogIndex, SourcesSharingATagFindTheirOwnLines) {
  constexpr int kSources = 300000;
  std::string text;
  text.reserve(size_t(kSources) * 40);
  std::vector<int32_t> converted(kSources);
  TConvertLogIndex index;
  std::string key;
  for (int i = 0; i < kSources; ++i) {
    const std::string source = "/m/" + std::to_string(i % 97) + "/clip" + std::to_string(i) + ".avi";
    const int32_t start = int32_t(text.size()) + 1;
    text += source + ",/o/" + std::to_string(i) + "\n";
    converted[size_t(i)] = start + int32_t(source.size()) + 1;
    TConvertLogIndex::KeyOfField(text, start, int32_t(source.size()), key);
    index.Set(text, key, start, int32_t(source.size()), converted[size_t(i)]);
  }
  ASSERT_EQ(index.Count(), kSources);
  int wrong = 0;
  for (int i = 0; i < kSources; ++i) {
    TConvertLogIndex::KeyOfPath(core::UTF8ToUTF16("/M/" + std::to_string(i % 97) + "/CLIP" + std::to_string(i) + ".AVI"), key);
    wrong += index.Find(text, key) != converted[size_t(i)];
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace publish
