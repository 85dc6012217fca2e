/*
 * Checks macro replacement through a provider with fixed answers, then the lookup of metadata
 * values by macro name. The fixture's tests fill the provider's map, parse a template and compare
 * the text, some also the recorded questions. The map is keyed by the vocabulary's own spelling,
 * so a value is found when the parser asks with exactly that text. The last test needs no parser:
 * it fills an EXIF object by hand, reads IPTC data from a byte stream and asks for the values
 * directly.
 */
#include "graphics/codecs/text_macros.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "graphics/codecs/iptc_data.h"
#include "graphics/codecs/jpeg_exif.h"
#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs {
namespace {

// A provider with fixed answers that records what it was asked.
struct TFakeProvider {
  std::map<UString, UString> Values;
  std::vector<UString> Asked;

  // A macro without an entry gets an empty string, so a test sets just the values it looks at.
  UString GetValue(TMTParser*, const UString& Macro) {
    Asked.push_back(Macro);
    auto found = Values.find(Macro);
    return found == Values.end() ? UString() : found->second;
  }
};

class Macros : public ::testing::Test {
 protected:
  void SetUp() override {
    Parser = core::New<TMTParser>();
    // Parse asserts that a provider is set, so this comes before any parsing. Provider is declared
    // before Parser and so outlives the fixture's reference to the parser that points to it.
    Parser->OnGetValue = TMTGetValue::Of<&TFakeProvider::GetValue>(&Provider);
    Provider.Values = {{u"<%SlideIndex%>", u"3"}, {u"<%SlidesCount%>", u"10"}};
  }
  void SetPath(const UString& Path) { Provider.Values[u"<%MainImg.PathNameExt%>"] = Path; }
  UString Parse(const UString& Text) { return Parser->Parse(Text); }

  TFakeProvider Provider;
  core::TRef<TMTParser> Parser;
};

TEST_F(Macros, MatchInAnyCase) {
  EXPECT_EQ(Parse(u"Slide <%slideindex%> of <%SLIDESCOUNT%>"), u"Slide 3 of 10");
}

TEST_F(Macros, DerivedPathParts) {
  struct TCase {
    const char16_t *Path, *FileName, *PathName, *FileNameExt, *FolderPath, *FolderName;
  };
  // The rows cover a dot in a folder name, which starts no extension, a second dot in the file
  // name, where the last one counts, and a file in the root, whose folder has a path but no name.
  const TCase cases[] = {
      {u"C:\\Photos\\2019\\IMG_0042.JPG", u"IMG_0042", u"C:\\Photos\\2019\\IMG_0042", u"IMG_0042.JPG",
       u"C:\\Photos\\2019\\", u"2019"},
      {u"C:\\IMG.JPG", u"IMG", u"C:\\IMG", u"IMG.JPG", u"C:\\", u""},
      {u"D:\\my.pics\\photo", u"photo", u"D:\\my.pics\\photo", u"photo", u"D:\\my.pics\\", u"my.pics"},
      {u"/home/ann/Pictures/beach.day.jpg", u"beach.day", u"/home/ann/Pictures/beach.day", u"beach.day.jpg",
       u"/home/ann/Pictures/", u"Pictures"},
      {u"photo.png", u"photo", u"photo", u"photo.png", u"", u""},
      {u"", u"", u"", u"", u"", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(core::UTF16ToUTF8(c.Path));
    SetPath(c.Path);
    // The bars keep the result from being empty, so the empty path gives five bars and not the
    // single space of an empty result.
    EXPECT_EQ(Parse(u"<%MainImg.FileName%>|<%MainImg.PathName%>|<%MainImg.FileNameExt%>|"
                    u"<%MainImg.FolderPath%>|<%MainImg.FolderName%>|<%MainImg.PathNameExt%>"),
              UString(c.FileName) + u"|" + c.PathName + u"|" + c.FileNameExt + u"|" + c.FolderPath + u"|" +
                  c.FolderName + u"|" + c.Path);
  }
}

TEST_F(Macros, ExifDateAndTime) {
  struct TCase {
    const char16_t *Value, *Date, *Time;
  };
  const TCase cases[] = {{u"2019:07:14 15:30:02", u"2019:07:14", u"15:30:02"},
                         {u"", u"", u""},
                         {u"2019:07:14", u"2019:07:14", u""}};
  for (const TCase& c : cases) {
    // Unlike the path macros, the two date macros ask under their own names, so both entries are
    // needed.
    Provider.Values[u"<%MainImg.Exif.Date%>"] = c.Value;
    Provider.Values[u"<%MainImg.Exif.Time%>"] = c.Value;
    EXPECT_EQ(Parse(u"<%MainImg.Exif.Date%>/<%MainImg.Exif.Time%>"), UString(c.Date) + u"/" + c.Time);
  }
}

TEST_F(Macros, EmptyResultIsOneSpace) {
  EXPECT_EQ(Parse(u"<%MainImg.IPTC.Headline%>"), u" ");
  EXPECT_EQ(Parse(u""), u" ");
}

TEST_F(Macros, EachOccurrenceAsksAgain) {
  Provider.Asked.clear();
  EXPECT_EQ(Parse(u"<%SlideIndex%>-<%SlideIndex%>"), u"3-3");
  EXPECT_EQ(Provider.Asked, (std::vector<UString>{u"<%SlideIndex%>", u"<%SlideIndex%>"}));
}

TEST_F(Macros, UnknownMacrosStay) {
  // The first "<%SlideIndex" is followed by a space where the macro has "%>", so it is passed over
  // as text; the complete one inside is replaced and the leftover "%>" stays.
  EXPECT_EQ(Parse(u"<%Unknown%> <%SlideIndex <%SlideIndex%>%>"), u"<%Unknown%> <%SlideIndex 3%>");
}

TEST_F(Macros, InsertedValuesAreNotScannedAgain) {
  // A caption that holds macros, its own and others that would show local paths.
  SetPath(u"/home/ann/private/IMG.JPG");
  Provider.Values[u"<%MainImg.IPTC.CaptionDescription%>"] =
      u"See <%MainImg.IPTC.CaptionDescription%> <%SlideIndex%> <%MainImg.FolderPath%> "
      u"<%mainimg.pathnameext%>";
  EXPECT_EQ(Parse(u"<%MainImg.IPTC.CaptionDescription%>!"),
            u"See <%MainImg.IPTC.CaptionDescription%> <%SlideIndex%> <%MainImg.FolderPath%> "
            u"<%mainimg.pathnameext%>!");
  // Nor are two values joined into a macro.
  Provider.Values[u"<%MainImg.IPTC.City%>"] = u"<%Slide";
  Provider.Values[u"<%MainImg.IPTC.Country%>"] = u"Index%>";
  // Side by side the two values spell a macro, but the parser searches the template and not the
  // result.
  EXPECT_EQ(Parse(u"<%MainImg.IPTC.City%><%MainImg.IPTC.Country%>"), u"<%SlideIndex%>");
}

TEST_F(Macros, ProviderIsAskedOnlyForItsMacros) {
  std::u16string all;
  for (const char16_t* macro : kTextMacros) all += macro;
  Provider.Asked.clear();
  Parse(all);
  std::set<UString> asked(Provider.Asked.begin(), Provider.Asked.end());
  std::set<UString> allowed;
  for (int i = 0; i < 22; ++i) allowed.insert(kTextMacros[i]);
  allowed.insert(u"<%MainImg.Exif.Date%>");
  allowed.insert(u"<%MainImg.Exif.Time%>");
  EXPECT_EQ(asked, allowed);
  // The 22 basic rows ask once each, the five path macros ask five more times for the path, and
  // the date macros once each: 22 + 5 + 2 = 29 questions for 24 names.
  EXPECT_EQ(Provider.Asked.size(), 29u);
}

TEST_F(Macros, ProviderErrorsPassOut) {
  struct TRaising {
    UString GetValue(TMTParser*, const UString&) { throw core::EStreamReadError(); }
  } raising;
  Parser->OnGetValue = TMTGetValue::Of<&TRaising::GetValue>(&raising);
  EXPECT_THROW(Parse(u"a <%SlideIndex%>"), core::EStreamReadError);
  auto bare = core::New<TMTParser>();
  // The provider is checked before the search, so even a text without macros fails.
  EXPECT_THROW(bare->Parse(u"x"), core::EAssertionFailed);
}

TEST(MetadataMacros, ValuesFromExifAndIptc) {
  TExif exif;
  exif.Comment = u"  a comment ";
  exif.Description = u" desc";
  exif.DateTime = u"2001:01:01 00:00:00";
  auto iptc = core::New<TIPTCData>();
  const std::vector<uint8_t> data = {0x1C, 2,   80,  0,    5, '\t', 'A', 'n', 'n', ' ', 0x1C, 2, 105, 0, 3,
                                     ' ',  'H', ' ', 0x1C, 2, 80,   0,   2,   'B', 'o', 0,    0, 0,   0, 0};
  iptc->LoadFromStream(testing::StreamOf(data).Get());
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.Exif.Comment%>", exif, *iptc), u"a comment");
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.Exif.Description%>", exif, *iptc), u"desc");
  // With just DateTime set it is the fallback; the assignments below fill the sources that go
  // before it, and each takes over in turn.
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.Exif.Date%>", exif, *iptc), u"2001:01:01 00:00:00");
  exif.DateTimeDigitized = u"2002:02:02 02:02:02";
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.Exif.Time%>", exif, *iptc), u"2002:02:02 02:02:02");
  exif.DateTimeOriginal = u"2003:03:03 03:03:03";
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.Exif.Date%>", exif, *iptc), u"2003:03:03 03:03:03");
  // The data holds two author entries; the first is the answer, without the tab before it and the
  // space after.
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.IPTC.AuthorByline%>", exif, *iptc), u"Ann");
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.IPTC.Headline%>", exif, *iptc), u"H");
  EXPECT_EQ(MetadataMacroValue(u"<%MainImg.IPTC.CaptionWriter%>", exif, *iptc), u"");
  EXPECT_EQ(MetadataMacroValue(u"<%SlideIndex%>", exif, *iptc), u"");
  EXPECT_EQ(MetadataMacroValue(u"<%mainimg.iptc.headline%>", exif, *iptc), u"");  // as the parser spells it
}

}  // namespace
}  // namespace codecs
