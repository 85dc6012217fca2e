/*
 * Checks the IPTC reader in two ways: against exiftool, which tags a freshly made JPEG and then
 * reads it back as the reference, and against datasets put together byte by byte, whose expected
 * values stand in the tests. Hand-made datasets are built with Dataset or spelled out, joined with
 * Join and mostly loaded through LoadIptc, while JpegWithIptc wraps them when the way through the
 * JPEG segments is under test. The exiftool comparison needs cjpeg, exiftool and python3 on the
 * machine. Each test makes its own TIPTCData, so the tests can run in any order.
 */
#include "graphics/codecs/iptc_data.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs {
namespace {

using testing::Join;
using testing::RunCommand;
using testing::StreamOf;
using testing::TBytes;
using testing::TTempFolder;

// One dataset with a plain 16-bit size.
TBytes Dataset(uint8_t Record, uint8_t Number, const std::string& Value) {
  // The size goes high byte first, so 300 characters give 0x01, 0x2C. Values must stay below
  // 0x8000 bytes, because a set top bit announces an extended size field.
  TBytes b = {0x1C, Record, Number, uint8_t(Value.size() >> 8), uint8_t(Value.size())};
  b.insert(b.end(), Value.begin(), Value.end());
  return b;
}

// Record 1, dataset 90 names the character set; its three bytes are ESC % G, the ISO 2022 sequence
// that switches to UTF-8.
const TBytes kUtf8Marker = {0x1C, 1, 90, 0, 3, 0x1B, 0x25, 0x47};

// An exception from the load passes through and takes the half-filled object with it. Tests that
// look at what was read before an error make their own TIPTCData instead.
core::TRef<TIPTCData> LoadIptc(const TBytes& Bytes) {
  auto iptc = core::New<TIPTCData>();
  iptc->LoadFromStream(StreamOf(Bytes).Get());
  return iptc;
}

// A JPEG whose APP13 holds Iptc in resource block 0x0404.
TBytes JpegWithIptc(const TBytes& Iptc) {
  const std::string header = "Photoshop 3.0";
  TBytes app13(header.begin(), header.end());
  app13.push_back(0);
  const uint32_t size = uint32_t(Iptc.size());
  // The two zeros after the block number are an empty resource name, padded to an even length. The
  // data size follows in four bytes, high byte first.
  app13 = Join({app13,
                {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0},
                {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)},
                Iptc});
  // Block data is padded to an even length, but the size field keeps the real one: 7 bytes of IPTC
  // are written as size 7 and take up 8 bytes.
  if (size % 2) app13.push_back(0);
  return Join({{0xFF, 0xD8}, testing::Segment(0xED, app13), {0xFF, 0xD9}});
}

std::string Utf8(const UString& S) { return core::UTF16ToUTF8(S); }

// --- Against exiftool ---------------------------------------------------------------

const std::map<std::string, uint8_t> kDatasets = {{"ObjectName", 5},
                                                  {"Keywords", 25},
                                                  {"ContentLocationCode", 26},
                                                  {"ContentLocationName", 27},
                                                  {"SpecialInstructions", 40},
                                                  {"By-line", 80},
                                                  {"By-lineTitle", 85},
                                                  {"City", 90},
                                                  {"Sub-location", 92},
                                                  {"Province-State", 95},
                                                  {"Country-PrimaryLocationName", 101},
                                                  {"OriginalTransmissionReference", 103},
                                                  {"Headline", 105},
                                                  {"Credit", 110},
                                                  {"Source", 115},
                                                  {"CopyrightNotice", 116},
                                                  {"Caption-Abstract", 120},
                                                  {"Writer-Editor", 122}};

// exiftool -IPTC:all -j, as tag name -> values in file order.
std::map<std::string, std::vector<std::string>> ExiftoolIptc(const std::string& File,
                                                             const std::string& Charset) {
  // exiftool's JSON holds a repeated tag as an array and a single one as a plain value. The script
  // levels both to one line per value, name and value parted by a tab, so the order within a tag
  // survives. File stands in single quotes and must not contain one.
  const auto result =
      RunCommand("exiftool -j -charset iptc=" + Charset + " -IPTC:all '" + File +
                 "' | python3 -c \"import json,sys\nfor k,v in json.load(sys.stdin)[0].items():\n"
                 "  for x in (v if isinstance(v,list) else [v]): print(k+'\\t'+str(x))\"");
  EXPECT_TRUE(result.Ok);
  std::map<std::string, std::vector<std::string>> values;
  std::istringstream lines(std::string(result.Output.begin(), result.Output.end()));
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    // Only the first tab divides the line, so a tab inside a value stays part of it.
    if (tab != std::string::npos) values[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  return values;
}

// Charset is passed to exiftool for writing and for reading back. Utf8Marker decides whether the
// file also gets a CodedCharacterSet, and is therefore what the loaded UTF8 flag must equal.
struct TCharsetCase {
  const char* Charset;  // exiftool's name for how it stores and reads the texts
  bool Utf8Marker;
};

class IptcAgainstExiftool : public ::testing::TestWithParam<TCharsetCase> {};

// The command line itself is UTF-8 in both cases. With Latin, exiftool stores the accented letters
// as single bytes without a marker, so the reader has to go through the legacy code page to arrive
// at the same text. Comparing whole vectors also checks the number and order of repeated values.
TEST_P(IptcAgainstExiftool, ValuesEqualWhatExiftoolReads) {
  TTempFolder dir;
  const std::string jpeg = dir / "iptc.jpg";
  testing::WriteFileBytes(dir / "in.ppm", testing::MakePpm(16, 16));
  ASSERT_TRUE(RunCommand("cjpeg -outfile '" + jpeg + "' '" + (dir / "in.ppm") + "'").Ok);
  std::string command =
      std::string("exiftool -q -overwrite_original -charset iptc=") + GetParam().Charset +
      (GetParam().Utf8Marker ? " -IPTC:CodedCharacterSet=UTF8" : "") +
      " '-IPTC:ObjectName=Caf\xc3\xa9 du Monde' -IPTC:Keywords=one -IPTC:Keywords=two"
      " -IPTC:Keywords=\xc3\xa9t\xc3\xa9 -IPTC:ContentLocationCode=AAA -IPTC:ContentLocationCode=BBB"
      " -IPTC:ContentLocationName=Here '-IPTC:By-line=Ann B' -IPTC:By-line=Cy"
      " -IPTC:By-lineTitle=Boss -IPTC:City=K\xc3\xb6ln -IPTC:Sub-location=Dom"
      " -IPTC:Province-State=NRW -IPTC:Country-PrimaryLocationName=Deutschland"
      " -IPTC:OriginalTransmissionReference=OTR1 -IPTC:Headline=Head -IPTC:Credit=Cred"
      " -IPTC:Source=Src '-IPTC:CopyrightNotice=\xc2\xa9 2024' '-IPTC:Caption-Abstract=A caption'"
      " -IPTC:Writer-Editor=Wr -IPTC:SpecialInstructions=None -IPTC:Urgency=2 '" +
      jpeg + "'";
  ASSERT_TRUE(RunCommand(command).Ok);
  const auto reference = ExiftoolIptc(jpeg, GetParam().Charset);
  ASSERT_FALSE(reference.empty());

  auto iptc = core::New<TIPTCData>();
  iptc->LoadFromFile(core::UTF8ToUTF16(jpeg));
  EXPECT_EQ(iptc->UTF8, GetParam().Utf8Marker);
  for (const auto& [name, dataset] : kDatasets) {
    SCOPED_TRACE(name);
    std::vector<std::string> ours;
    for (const UString& s : iptc->GetStrings(dataset)) ours.push_back(Utf8(s));
    const auto found = reference.find(name);
    // Must be fatal, since the next lines dereference found. Calling front() is then fine, because
    // ExiftoolIptc creates an entry only when it adds a value to it.
    ASSERT_NE(found, reference.end());
    EXPECT_EQ(ours, found->second);
    EXPECT_EQ(Utf8(iptc->GetString(dataset)), found->second.front());
  }
  // The result fits 9 minus the stored digit: 9 - 2 = 7 here, and "8" gives 1 in ValueGetters.
  EXPECT_EQ(iptc->Urgency(), 7);  // "2" on the 8 ... 1 scale
  auto lines = core::New<core::TStrings>();
  iptc->GetBylineValues(*lines);
  // By-lines and titles are paired by position. There are two names and one title, so the second
  // name gets an empty title but keeps its equals sign.
  ASSERT_EQ(lines->GetCount(), 2);
  EXPECT_EQ(lines->GetString(0), u"Ann B=Boss");
  EXPECT_EQ(lines->GetString(1), u"Cy=");
}

INSTANTIATE_TEST_SUITE_P(Charsets, IptcAgainstExiftool,
                         ::testing::Values(TCharsetCase{"UTF8", true}, TCharsetCase{"Latin", false}));

// --- Raw datasets -------------------------------------------------------------------

TEST(Iptc, DataNotStartingWithTheMarkerLoadsNothing) {
  // Apart from its first byte, 0x1D in place of 0x1C, this is a well-formed dataset. The position
  // check shows that the byte looked at is given back to the stream.
  auto stream = StreamOf({0x1D, 2, 5, 0, 1, 'x', 0, 0});
  auto iptc = core::New<TIPTCData>();
  iptc->LoadFromStream(stream.Get());
  EXPECT_TRUE(iptc->IsEmpty());
  EXPECT_EQ(stream->GetPosition(), 0);
  // After one good dataset the reader stops in front of the stranger byte.
  auto more = StreamOf(Join({Dataset(2, 5, "T"), {0x00, 0, 0, 0, 0, 0}}));
  iptc->LoadFromStream(more.Get());
  EXPECT_EQ(iptc->GetString(5), u"T");
  // Five header bytes and one byte of text.
  EXPECT_EQ(more->GetPosition(), 6);
}

TEST(Iptc, BadRecordNumbersAndSizeFieldsRaise) {
  // These values lie just below and just above the record numbers 1 to 9.
  for (uint8_t record : {0, 10}) {
    try {
      LoadIptc(Join({Dataset(2, 5, "kept"), Dataset(record, 5, "abcdef")}));
      // Reached only if nothing was thrown. The try block takes the place of EXPECT_THROW because
      // the message is compared too.
      ADD_FAILURE();
    } catch (const EInvalidIPTCData& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid IPTC record number (" + std::to_string(record) + ")");
    }
  }
  try {
    // In 0x8003 the top bit marks an extended size and the low bits give its width. Three bytes is
    // a width the reader refuses, and the message names that width, not the size.
    LoadIptc({0x1C, 2, 5, 0x80, 0x03, 0, 0, 1, 'x', 0, 0});
    ADD_FAILURE();
  } catch (const EInvalidIPTCData& e) {
    EXPECT_STREQ(e.what(), "Invalid IPTC tag size field (3)");
  }
  // The datasets read before the error stay.
  auto iptc = core::New<TIPTCData>();
  EXPECT_THROW(iptc->LoadFromStream(StreamOf(Join({Dataset(2, 5, "kept"), Dataset(0, 5, "abcdef")})).Get()),
               EInvalidIPTCData);
  EXPECT_EQ(iptc->GetString(5), u"kept");
}

TEST(Iptc, ExtendedSizes) {
  // 0x8004 is followed by a four-byte size of 5, 0x8001 by a one-byte size of 2. The five zeros at
  // the end, used in many inputs here, are as long as a plain dataset header but lack the 0x1C, so
  // loading stops there.
  const auto iptc = LoadIptc(Join({{0x1C, 2, 120, 0x80, 0x04, 0, 0, 0, 5},
                                   {'h', 'e', 'l', 'l', 'o'},
                                   {0x1C, 2, 105, 0x80, 0x01, 2},
                                   {'o', 'k'},
                                   {0, 0, 0, 0, 0}}));
  EXPECT_EQ(iptc->GetString(120), u"hello");
  EXPECT_EQ(iptc->GetString(105), u"ok");
}

TEST(Iptc, SizesBeyondTheDataAreCutToIt) {
  // The dataset claims 1000 bytes, and then 2^31 + 1 bytes, with only a few left.
  auto iptc = LoadIptc({0x1C, 2, 5, 0x03, 0xE8, 'a', 'b', 'c'});
  ASSERT_EQ(iptc->Section(2)->Count(), 1);
  // 0x03E8 is 1000, but the tag takes the size of what was left, so later code can rely on Size
  // matching its data.
  EXPECT_EQ(iptc->Section(2)->Tag(0)->Size(), 3);
  EXPECT_EQ(iptc->GetString(5), u"abc");
  // As a signed 32-bit number 0x80000001 would be negative, so this size has to be compared
  // without losing its sign bit.
  iptc = LoadIptc({0x1C, 2, 5, 0x80, 0x04, 0x80, 0, 0, 1, 'x', 'y'});
  EXPECT_EQ(iptc->GetString(5), u"xy");
}

TEST(Iptc, Utf8MarkerDecidesTheDecoding) {
  // The same two bytes serve all three loads: one letter in UTF-8, two in the legacy code page.
  const TBytes title = Dataset(2, 5, "\xc3\xa9");
  auto legacy = LoadIptc(Join({title, {0, 0, 0, 0, 0}}));
  EXPECT_FALSE(legacy->UTF8);
  EXPECT_EQ(legacy->GetString(5), u"\u00c3\u00a9");  // two characters of the ANSI code page
  auto utf8 = LoadIptc(Join({kUtf8Marker, title, {0, 0, 0, 0, 0}}));
  EXPECT_TRUE(utf8->UTF8);
  EXPECT_EQ(utf8->GetString(5), u"\u00e9");
  // AssumeUTF8 is where a load starts from.
  auto assumed = core::New<TIPTCData>();
  // Has to be set before the load, which takes its starting value from it.
  assumed->AssumeUTF8 = true;
  assumed->LoadFromStream(StreamOf(Join({title, {0, 0, 0, 0, 0}})).Get());
  EXPECT_EQ(assumed->GetString(5), u"\u00e9");
}

TEST(Iptc, ListsAndFirstValues) {
  const auto iptc = LoadIptc(Join({Dataset(2, 26, "C1"),
                                   Dataset(2, 26, "C2"),
                                   Dataset(2, 26, "C3"),
                                   Dataset(2, 105, "first"),
                                   Dataset(2, 105, "second"),
                                   Dataset(2, 25, "k1"),
                                   Dataset(2, 25, "k2"),
                                   {0, 0, 0, 0, 0}}));
  auto lines = core::New<core::TStrings>();
  // Proves that the getter empties the list first: with this line kept, the count would be 4.
  lines->Add(u"old");
  iptc->GetContentLocationValues(*lines);
  ASSERT_EQ(lines->GetCount(), 3);
  // No dataset 27 was loaded, so each code is paired with an empty name.
  EXPECT_EQ(lines->GetString(0), u"C1=");
  EXPECT_EQ(lines->GetString(2), u"C3=");
  EXPECT_EQ(iptc->GetString(105), u"first");
  EXPECT_EQ(iptc->GetStrings(105).size(), 2u);
  iptc->GetKeywords(*lines);
  ASSERT_EQ(lines->GetCount(), 2);
  EXPECT_EQ(lines->GetString(1), u"k2");
  // The tags came out of dataset order, so Find must look at all of them.
  EXPECT_FALSE(iptc->Section(2)->Sorted);
  EXPECT_EQ(iptc->Section(2)->Find(25)->AsString(), u"k1");
}

TEST(Iptc, ValueGetters) {
  // "0" becomes 10 for the envelope priority, a leading zero does not disturb the action, and the
  // orientation letter comes back in upper case.
  const auto iptc = LoadIptc(Join({Dataset(1, 60, "0"),
                                   Dataset(2, 10, "8"),
                                   Dataset(2, 42, "07"),
                                   Dataset(2, 131, "l"),
                                   {0, 0, 0, 0, 0}}));
  EXPECT_EQ(iptc->EnvelopePriority(), 10);
  EXPECT_EQ(iptc->Urgency(), 1);
  EXPECT_EQ(iptc->ActionAdvised(), 7);
  EXPECT_EQ(iptc->ImageOrientation(), u'L');
  // Present but unusable values read as 0, just like the missing envelope priority: two characters
  // where one is expected, or 100 for the action.
  const auto none =
      LoadIptc(Join({Dataset(2, 10, "88"), Dataset(2, 42, "100"), Dataset(2, 131, "ab"), {0, 0, 0, 0, 0}}));
  EXPECT_EQ(none->Urgency(), 0);
  EXPECT_EQ(none->ActionAdvised(), 0);
  EXPECT_EQ(none->ImageOrientation(), 0);
  EXPECT_EQ(none->EnvelopePriority(), 0);
  // Digits beyond the 32-bit range are no number (they once wrapped to 7).
  for (const char* text : {"4294967303", "99999999999999999999", "2147483654"})
    EXPECT_EQ(LoadIptc(Join({Dataset(2, 42, text), {0, 0, 0, 0, 0}}))->ActionAdvised(), 0) << text;
  // Fifteen digits, yet the value is 99: the limit applies to the number, not to the length of its
  // text.
  EXPECT_EQ(LoadIptc(Join({Dataset(2, 42, "000000000000099"), {0, 0, 0, 0, 0}}))->ActionAdvised(), 99);
}

TEST(Iptc, NumericDatasets) {
  // These datasets hold big-endian binary numbers, not digits: 0x0102 is 258 and 0x00010000 is
  // 65536. AsString turns them into decimal text.
  const auto iptc = LoadIptc(Join({{0x1C, 1, 0, 0, 2, 0x01, 0x02},
                                   {0x1C, 2, 0, 0, 2, 0, 4},
                                   {0x1C, 1, 20, 0, 4, 0, 1, 0, 0},
                                   {0, 0, 0, 0, 0}}));
  EXPECT_EQ(iptc->Section(1)->Find(0)->AsString(), u"258");
  EXPECT_EQ(iptc->Section(2)->Find(0)->AsString(), u"4");
  EXPECT_EQ(iptc->Section(1)->Find(20)->AsString(), u"65536");
}

TEST(Iptc, Dates) {
  // Days is 0 for an invalid date and also for 18991230, the day the count starts from, so the two
  // look alike to a caller. Rejected rows cover a wrong length, a letter, year 0, month 13, and 29
  // February in 2023 and in 1900, which was no leap year. Dates before the start count negative.
  struct TCase {
    const char* Text;
    double Days;
  };
  // Day counts from 30 December 1899, computed apart: date(Y,M,D) - date(1899,12,30).
  const TCase cases[] = {{"20230229", 0},     {"20240229", 45351}, {"18991230", 0}, {"18991231", 1},
                         {"20000101", 36526}, {"19000301", 61},    {"2024013", 0},  {"2024A101", 0},
                         {"00000101", 0},     {"20241301", 0},     {"19000229", 0}, {"00010101", -693593}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto iptc = LoadIptc(Join({Dataset(2, 55, c.Text), {0, 0, 0, 0, 0}}));
    EXPECT_EQ(iptc->GetDate(2, 55), c.Days);
  }
  // A dataset that was never loaded gives 0 as well.
  EXPECT_EQ(LoadIptc({})->GetDate(2, 55), 0);
}

TEST(Iptc, SectionOperations) {
  auto iptc = core::New<TIPTCData>();
  TIPTCSection* section = iptc->Section(2);
  section->Add(5);
  section->Add(3);
  EXPECT_TRUE(section->Modified);
  EXPECT_FALSE(section->Sorted);
  EXPECT_NE(section->Find(3), nullptr);
  // Removes the 5, the first tag added. The single 3 that remains is in order by itself, so Sorted
  // turns true again.
  section->Delete(0);
  EXPECT_TRUE(section->Sorted);
  EXPECT_EQ(section->Count(), 1);
  section->Add(9);
  auto tags = section->GetEnumerator();
  int seen = 0;
  while (tags->MoveNext()) seen += tags->Current()->Dataset;
  // The sum shows that the enumerator visits both remaining tags and not the deleted one.
  EXPECT_EQ(seen, 3 + 9);
  // A tag destroyed on its own leaves its section.
  section->Tag(0)->Free();
  EXPECT_EQ(section->Count(), 1);
  // The 9 has moved down to index 0, so indexes held across a removal no longer fit.
  EXPECT_EQ(section->Tag(0)->Dataset, 9);
  EXPECT_FALSE(iptc->IsEmpty());
  iptc->Clear();
  EXPECT_TRUE(iptc->IsEmpty());
}

TEST(Iptc, FromJpegSegments) {
  const TBytes iptcBytes = Join({kUtf8Marker, Dataset(2, 5, "Title"), Dataset(2, 120, "Cap")});
  auto iptc = core::New<TIPTCData>();
  iptc->LoadFromJPEG(StreamOf(JpegWithIptc(iptcBytes)).Get());
  EXPECT_EQ(iptc->GetString(5), u"Title");
  EXPECT_EQ(iptc->GetString(120), u"Cap");
  // A JPEG without IPTC, and data that is no JPEG, leave the data empty.
  iptc->LoadFromJPEG(StreamOf({0xFF, 0xD8, 0xFF, 0xD9}).Get());
  EXPECT_TRUE(iptc->IsEmpty());
  // Fills the object again; otherwise the next check would pass on data that was already empty.
  iptc->LoadFromJPEG(StreamOf(JpegWithIptc(iptcBytes)).Get());
  iptc->LoadFromJPEG(StreamOf({0x89, 'P', 'N', 'G'}).Get());
  EXPECT_TRUE(iptc->IsEmpty());
}

}  // namespace
}  // namespace codecs
