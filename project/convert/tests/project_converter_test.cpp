// The converter chain: the format revision read from the raw text, the
// converter each revision gets, loading, and the factory chain.

#include <gtest/gtest.h>

#include <string>

#include "core/stream.h"
#include "core/utf8.h"
#include "project/convert/project_converter.h"
#include "project/version_text.h"

namespace project {
namespace {

// Hands project texts to FindConverter as memory streams and checks which converter answers, which
// versions it states, and what document LoadProject builds from it. The revision comes from the
// MinorVersion line in the raw text, while the version asked for comes from the caller. Streams
// are rewound after writing so that reading starts at the beginning of the text. The factory chain
// outlives a single test, so a test that adds a factory has to put the earlier one back.
core::TRef<core::TMemoryStream> ProjectConverterStreamOf(const std::string& Text) {
  auto S = core::New<core::TMemoryStream>();
  S->WriteData(Text.data(), int32_t(Text.size()));
  S->SetPosition(0);
  return S;
}

std::string ProjectWith(const std::string& MinorLine) {
  return "[Main]\r\nopt_scr_width=640\r\n" + MinorLine + "\r\n[Slide1]\r\nduration=1000\r\n";
}

UString NoParams(uint8_t) { return {}; }

// Revisions are read whole or not at all: 33x, x and values below 1 get no converter, nor does
// 1099511627776, which is 2^40 and would become 0 if cut to 32 bits. Letter case and spaces around
// the value do not matter. Beyond 33 the newer-version converter takes over.
TEST(ProjectConverter, RevisionsGiveTheirConverters) {
  struct TCase {
    const char* Line;  // the "MinorVersion" line, "" for none
    int32_t Version;   // 0: no converter
    bool Newer;
  } Cases[] = {
      {"", 0, false},                             {"MinorVersion=x", 0, false},
      {"MinorVersion=0", 0, false},               {"MinorVersion=-3", 0, false},
      {"MinorVersion=1", 448, false},             {"MinorVersion=9", 448, false},
      {"MinorVersion=10", 500, false},            {"MinorVersion=13", 560, false},
      {"MinorVersion=20", 799, false},            {"MinorVersion=21", 800, false},
      {"MinorVersion=22", 889, false},            {"minorversion = 33 ", 900, false},
      {"MinorVersion=34", 901, true},             {"MinorVersion=1000", 901, true},
      {"MinorVersion=1099511627776", 0, false},   {"MinorVersion=33x", 0, false},
  };
  const TConverterParams Params(&NoParams);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Line);
    auto Stream = ProjectConverterStreamOf(ProjectWith(C.Line));
    core::TRef<TXylConverter> Converter =
        TConvertServices::FindConverter(Stream.Get(), kCurrentProjectVersion, u"/p/a.xyl", Params);
    // The search must leave the stream at its start even when it finds nothing, or the next reader
    // would miss the beginning of the text.
    EXPECT_EQ(Stream->GetPosition(), 0);
    if (C.Version == 0) {
      EXPECT_EQ(Converter, nullptr);
      continue;
    }
    ASSERT_NE(Converter, nullptr);
    EXPECT_EQ(Converter->SourceVersion, C.Version);
    EXPECT_EQ(dynamic_cast<TNewerVersionConverter*>(Converter.Get()) != nullptr, C.Newer);
    // A newer project has 901 as both source and target, so there is no distance to convert.
    EXPECT_EQ(Converter->TargetVersion, C.Newer ? 901 : 900);
    EXPECT_EQ(Converter->FileName, u"/p/a.xyl");
  }
}

TEST(ProjectConverter, ACurrentProjectLoadsItsOwnText) {
  auto Stream = ProjectConverterStreamOf(ProjectWith("MinorVersion=33"));
  auto Converter = TConvertServices::FindConverter(Stream.Get(), 900, u"a.xyl", TConverterParams(&NoParams));
  ASSERT_NE(Converter, nullptr);
  auto Doc = TConvertServices::LoadProject(Converter.Get());
  ASSERT_NE(Doc, nullptr);
  EXPECT_EQ(Doc->ReadInteger(u"Slide1", u"duration", 0), 1000);
  EXPECT_EQ(Doc->ReadInteger(u"Main", u"MinorVersion", 0), 33);
}

TEST(ProjectConverter, AnOlderProjectConvertsOnceAndIsMarkedCurrent) {
  auto Stream = ProjectConverterStreamOf("[Main]\r\nopt_scr_width=640\r\nProjectFilePath=C:\\Shows\\old.xyl\r\nMinorVersion=21\r\n");
  int32_t Asked[2] = {0, 0};
  const auto Params = [&](uint8_t Kind) -> UString {
    // Asked has two slots, so other kinds are answered but not counted.
    if (Kind < 2) ++Asked[Kind];
    return Kind == 0 ? u"/data/All/Buttons/" : u"0";
  };
  auto Converter = TConvertServices::FindConverter(Stream.Get(), 900, u"a.xyl", TConverterParams(Params));
  ASSERT_NE(Converter, nullptr);
  auto* One = dynamic_cast<TXylConverter1*>(Converter.Get());
  ASSERT_NE(One, nullptr);
  auto First = core::New<core::TMemoryStream>();
  auto Second = core::New<core::TMemoryStream>();
  ASSERT_TRUE(One->Convert(First.Get()));
  ASSERT_TRUE(One->Convert(Second.Get()));
  EXPECT_EQ(Asked[0], 1);  // converted once
  EXPECT_EQ(One->ButtonsPath, u"/data/All/Buttons/");
  // Only kind 0 returned a path, so this one is derived from the buttons path by exchanging its
  // last folder.
  EXPECT_EQ(One->ModsPath, u"/data/All/Mods/");
  // Taken from ProjectFilePath in the text, not from the a.xyl given to FindConverter.
  EXPECT_EQ(One->ProjectDir, u"C:\\Shows\\");
  const std::string A(reinterpret_cast<const char*>(First->Memory()), size_t(First->GetSize()));
  const std::string B(reinterpret_cast<const char*>(Second->Memory()), size_t(Second->GetSize()));
  EXPECT_EQ(A, B);
  EXPECT_EQ(A.substr(0, 3), "\xEF\xBB\xBF");
  auto Doc = TConvertServices::LoadProject(Converter.Get());
  ASSERT_NE(Doc, nullptr);
  EXPECT_EQ(Doc->ReadInteger(u"Main", u"MinorVersion", 0), 33);
  EXPECT_EQ(Doc->ReadInteger(u"Main", u"opt_scr_width", 0), 640);
}

TEST(ProjectConverter, ANewerProjectLoadsUnchanged) {
  auto Stream = ProjectConverterStreamOf(ProjectWith("MinorVersion=40"));
  auto Converter = TConvertServices::FindConverter(Stream.Get(), 900, u"a.xyl", TConverterParams(&NoParams));
  ASSERT_NE(Converter, nullptr);
  auto Doc = TConvertServices::LoadProject(Converter.Get());
  ASSERT_NE(Doc, nullptr);
  EXPECT_EQ(Doc->ReadInteger(u"Main", u"MinorVersion", 0), 40);
}

TEST(ProjectConverter, AProgramAskingForLessOpensNoOlderProject) {
  auto Stream = ProjectConverterStreamOf(ProjectWith("MinorVersion=5"));
  // The same revision is accepted when 900 is asked for; asking for 800 leaves it without a
  // converter.
  EXPECT_EQ(TConvertServices::FindConverter(Stream.Get(), 800, u"a.xyl", TConverterParams(&NoParams)), nullptr);
}

// A factory installed after the main one answers first and hands on what
// it does not know.
int32_t ForeignAsked = 0;
TConverterFactory Before = nullptr;
core::TRef<TXylConverter> ForeignFactory(core::TStream* Stream, const UString& FileName,
                                         const TConverterParams& Params) {
  ++ForeignAsked;
  return Before(Stream, FileName, Params);
}

TEST(ProjectConverter, LaterFactoriesAreAskedFirst) {
  // Before must be set ahead of the next request, because ForeignFactory calls through it and
  // returns whatever that call gives.
  Before = SetConverterFactory(&ForeignFactory);
  ASSERT_NE(Before, nullptr);  // the main converter installed itself
  auto Stream = ProjectConverterStreamOf(ProjectWith("MinorVersion=33"));
  EXPECT_NE(TConvertServices::FindConverter(Stream.Get(), 900, u"a.xyl", TConverterParams(&NoParams)), nullptr);
  EXPECT_EQ(ForeignAsked, 1);
  // Restores the chain for later tests; the returned pointer also proves that the foreign factory
  // was still the first.
  EXPECT_EQ(SetConverterFactory(Before), &ForeignFactory);
}

TEST(ProjectConverter, TheProgramVersionIsTheCurrentFormat) {
  UString Text = kProgramVersionText;
  // Dropping the dot turns a text such as 9.00 into 900, to match the number.
  Text.erase(Text.find(u'.'), 1);
  EXPECT_EQ(Text, u"900");
  EXPECT_EQ(kCurrentProjectVersion, 900);
}

}  // namespace
}  // namespace project
