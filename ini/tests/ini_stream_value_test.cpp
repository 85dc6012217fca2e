// One value read from the raw INI text of a stream.

#include <gtest/gtest.h>

#include <string>

#include "core/stream.h"
#include "ini/ini_stream_value.h"

namespace ini {
namespace {

core::TRef<core::TMemoryStream> IniStreamValueStreamOf(const std::string& Text) {
  auto S = core::New<core::TMemoryStream>();
  S->WriteData(Text.data(), int32_t(Text.size()));
  S->SetPosition(0);
  return S;
}

TEST(IniStreamValue, ScansOnlyTheSectionsTopLevelKeys) {
  struct TCase {
    std::string Text;
    const char16_t* Value;
  } Cases[] = {
      {"\xEF\xBB\xBF[main]\nMinorVersion=33 \t\r\n", u"33"},
      {"[Other]\nMinorVersion=1\n[MAIN]\nx=1\nminorversion=7\nMinorVersion=8\n", u"7"},
      {"[Main]\nobject M:Music\nMinorVersion=1\nend\nMinorVersion=2\n", u"2"},
      {"[Main]\nx=1\n[Slide1]\nMinorVersion=5\n", u"none"},
      {"[Main]\rMinorVersion=12\r[Slide1]\r", u"12"},
      {"MinorVersion=3\n", u"none"},
      {"[Main]\n" + std::string(200000, 'a') + "=1\nMinorVersion=4\n", u"4"},
      {"", u"none"},
      // Malformed UTF-8 in a value or a name reads as U+FFFD, never as an error.
      {"[Main]\nMinorVersion=3\xFF\n", u"3\uFFFD"},
      {"[Ma\xC3in]\nMinorVersion=3\n[Main]\nMinorVersion=5\n", u"5"},
      {"[Main]\nMinor\x80Version=3\nMinorVersion=6\n", u"6"},
  };
  for (const TCase& C : Cases) {
    auto S = IniStreamValueStreamOf(C.Text);
    EXPECT_EQ(ReadIniStreamValue(S.Get(), u"Main", u"MinorVersion", u"none"), C.Value) << C.Text.substr(0, 60);
  }
}

}  // namespace
}  // namespace ini
