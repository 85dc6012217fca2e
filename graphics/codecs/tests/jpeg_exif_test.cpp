/*
 * Checks the EXIF reader for JPEG files in three ways. Files tagged by exiftool are read by both
 * programs and compared, blocks from TExifBuilder pin exact layouts and damaged data, and the
 * functions that turn numbers into text are called directly with tables of cases. Built blocks
 * mostly go through Read into a fresh TExif; tests that check fields after an exception, or that
 * need a special stream, call ReadFromStream themselves. The comparisons need cjpeg and exiftool
 * on the machine.
 */
#include "graphics/codecs/jpeg_exif.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "graphics/codecs/tests/exif_test_support.h"
#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs {
namespace {

using testing::Join;
using testing::RunCommand;
using testing::StreamOf;
using testing::TBytes;
using testing::TExifBuilder;
using testing::TTempFolder;

std::string ExifUtf8(const UString& S) { return core::UTF16ToUTF8(S); }

// "N/D..." as N / D.
double FractionValue(const UString& Text) {
  const std::string s = ExifUtf8(Text);
  unsigned long n = 0, d = 0;
  // Scanning ends after the second number, so a unit behind it does no harm: "1/250 seconds" gives
  // 0.004. Text without a fraction gives NAN, which fails every EXPECT_NEAR, so a malformed text
  // cannot pass by chance.
  if (std::sscanf(s.c_str(), "%lu/%lu", &n, &d) != 2 || d == 0) return NAN;
  return double(n) / double(d);
}

double Number(const std::string& S) { return std::strtod(S.c_str(), nullptr); }

// An exception leaves without a result, so this suits only tests that do not need the fields read
// before an error.
TExif Read(const TBytes& Bytes) {
  TExif exif;
  exif.ReadFromStream(StreamOf(Bytes).Get());
  return exif;
}

// --- Against exiftool ---------------------------------------------------------------

const char* const kReferenceTags[] = {"Make",
                                      "Model",
                                      "Orientation",
                                      "ISO",
                                      "ExposureTime",
                                      "FNumber",
                                      "ShutterSpeedValue",
                                      "ApertureValue",
                                      "MaxApertureValue",
                                      "FocalLength",
                                      "ExposureProgram",
                                      "MeteringMode",
                                      "LightSource",
                                      "EXIF:Flash",
                                      "ExifImageWidth",
                                      "ExifImageHeight",
                                      "XResolution",
                                      "YResolution",
                                      "Software",
                                      "Artist",
                                      "Copyright",
                                      "ImageDescription",
                                      "ModifyDate",
                                      "DateTimeOriginal",
                                      "CreateDate",
                                      "UserComment",
                                      "CompressedBitsPerPixel"};

// What exiftool -n reads of File, by tag name ("-" for an absent tag).
std::map<std::string, std::string> ExiftoolValues(const std::string& File) {
  // One "$Tag" per line. The line breaks are real ones inside the single-quoted shell argument.
  std::string format;
  for (const char* tag : kReferenceTags) format += std::string("$") + tag + "\n";
  // -n asks for plain numbers instead of descriptions. -f prints a dash for an absent tag, which
  // keeps one line per tag; otherwise the loop below, which matches by position, would give later
  // values to the wrong names.
  const auto result = RunCommand("exiftool -n -f -p '" + format + "' '" + File + "'");
  EXPECT_TRUE(result.Ok);
  std::istringstream lines(std::string(result.Output.begin(), result.Output.end()));
  std::map<std::string, std::string> values;
  std::string line;
  for (const char* tag : kReferenceTags) {
    std::getline(lines, line);
    values[tag] = line;
  }
  return values;
}

// The parameter is the byte order handed to exiftool, II for little-endian or MM for big-endian.
class ExifAgainstExiftool : public ::testing::TestWithParam<const char*> {};

// Both programs read the same file, so rounding by exiftool while it stores a value as a rational
// affects both sides alike. Plain texts and integers must be equal, and numbers that TExif holds
// as formatted text are parsed back and compared within a tolerance.
TEST_P(ExifAgainstExiftool, EveryFieldEqualsWhatExiftoolReads) {
  TTempFolder dir;
  const std::string jpeg = dir / "tagged.jpg";
  testing::WriteFileBytes(dir / "in.ppm", testing::MakePpm(32, 16));
  ASSERT_TRUE(RunCommand("cjpeg -outfile '" + jpeg + "' '" + (dir / "in.ppm") + "'").Ok);
  // A # after a tag name hands exiftool the raw number, so -Orientation#=6 stores 6 without going
  // through its descriptions.
  const std::string command =
      std::string("exiftool -q -overwrite_original -ExifByteOrder=") + GetParam() +
      " -Make=Canon -Model=EOS -Orientation#=6 -ISO=400 -ExposureTime=0.004 -FNumber=2.8"
      " -ShutterSpeedValue=0.004 -ApertureValue=2.8 -MaxApertureValue=4 -FocalLength=35"
      " -ExposureProgram#=1 -MeteringMode#=5 -LightSource#=10 -EXIF:Flash#=25 -ExifImageWidth=32"
      " -ExifImageHeight=16 -XResolution=72 -YResolution=300 '-Software=Xy \xc3\xa9t\xc3\xa9'"
      " -Artist=Ann -Copyright=C '-ImageDescription=A long description'"
      " '-ModifyDate=2019:07:14 15:30:02' '-DateTimeOriginal=2019:07:14 15:30:03'"
      " '-CreateDate=2019:07:14 15:30:04' '-UserComment=Hello there' -CompressedBitsPerPixel=2.55 '" +
      jpeg + "'";
  ASSERT_TRUE(RunCommand(command).Ok);
  auto ref = ExiftoolValues(jpeg);

  TExif exif;
  exif.LoadFromFile(core::UTF8ToUTF16(jpeg));
  // Fatal, because without EXIF data each comparison below would fail and hide the cause.
  ASSERT_TRUE(exif.HasExif);
  EXPECT_EQ(ExifUtf8(exif.Make), ref["Make"]);
  EXPECT_EQ(ExifUtf8(exif.Model), ref["Model"]);
  EXPECT_EQ(ExifUtf8(exif.Software), ref["Software"]);
  EXPECT_EQ(ExifUtf8(exif.Artist), ref["Artist"]);
  EXPECT_EQ(ExifUtf8(exif.Copyright), ref["Copyright"]);
  EXPECT_EQ(ExifUtf8(exif.Description), ref["ImageDescription"]);
  EXPECT_EQ(ExifUtf8(exif.DateTime), ref["ModifyDate"]);
  EXPECT_EQ(ExifUtf8(exif.DateTimeOriginal), ref["DateTimeOriginal"]);
  EXPECT_EQ(ExifUtf8(exif.DateTimeDigitized), ref["CreateDate"]);
  EXPECT_EQ(ExifUtf8(exif.Comment), ref["UserComment"]);
  EXPECT_EQ(std::to_string(exif.Orientation), ref["Orientation"]);
  // The descriptions are written out here since exiftool was asked for numbers only, and its
  // wording need not be the same as TExif's.
  EXPECT_EQ(exif.OrientationText, u"Rotated 90 right");
  EXPECT_EQ(std::to_string(exif.ISO), ref["ISO"]);
  EXPECT_EQ(exif.ISOText(), core::UTF8ToUTF16(ref["ISO"]));
  EXPECT_EQ(std::to_string(exif.ExposureProgram), ref["ExposureProgram"]);
  EXPECT_EQ(std::to_string(exif.MeteringMode), ref["MeteringMode"]);
  EXPECT_EQ(std::to_string(exif.LightSource), ref["LightSource"]);
  EXPECT_EQ(std::to_string(exif.Flash), ref["EXIF:Flash"]);
  EXPECT_EQ(exif.ExposureProgramText, u"Manual Control");
  EXPECT_EQ(exif.MeteringText, u"Pattern");
  EXPECT_EQ(exif.LightSourceText, u"Flash");
  EXPECT_EQ(exif.FlashText, u"Flash (Auto)");
  EXPECT_EQ(std::to_string(exif.PixelWidth), ref["ExifImageWidth"]);
  EXPECT_EQ(std::to_string(exif.PixelHeight), ref["ExifImageHeight"]);
  EXPECT_EQ(std::to_string(exif.XResolution), ref["XResolution"]);
  EXPECT_EQ(std::to_string(exif.YResolution), ref["YResolution"]);
  // The value forms, compared by value with exiftool's numbers.
  ASSERT_GT(exif.ExposureTime.size(), 8u);
  // The size check before this keeps size() - 8 from wrapping around, which would make substr
  // throw. " seconds" is 8 characters long, and at least one more must stand in front of it.
  EXPECT_EQ(exif.ExposureTime.substr(exif.ExposureTime.size() - 8), u" seconds");
  EXPECT_NEAR(FractionValue(exif.ExposureTime), Number(ref["ExposureTime"]), 1e-9);
  EXPECT_NEAR(FractionValue(exif.FocalLength), Number(ref["FocalLength"]), 1e-9);
  EXPECT_EQ(exif.FocalLength.substr(exif.FocalLength.size() - 3), u" mm");
  // The text has at most two decimals, so rounding can move the value by up to half a hundredth,
  // 0.005.
  EXPECT_NEAR(Number(ExifUtf8(exif.FNumber)), Number(ref["FNumber"]), 0.005);
  EXPECT_NEAR(Number(ExifUtf8(exif.CompressedBitsPerPixel)), Number(ref["CompressedBitsPerPixel"]), 0.005);
  // exiftool shows the APEX values converted: an f-number 2^(v/2), a time 2^-v.
  EXPECT_NEAR(Number(ExifUtf8(exif.Aperture)), 2 * std::log2(Number(ref["ApertureValue"])), 0.005);
  // For f/4 this is 2 * log2(4) = 4: the field shows the stored APEX value, not the f-number.
  EXPECT_NEAR(Number(ExifUtf8(exif.MaxAperture)), 2 * std::log2(Number(ref["MaxApertureValue"])), 0.005);
  // 1 / 0.004 is 250, so "1/250 seconds" is expected. lround is needed because the time comes back
  // from a stored rational exponent and is seldom exact.
  EXPECT_EQ(exif.ShutterSpeed,
            u"1/" + core::UTF8ToUTF16(std::to_string(std::lround(1 / Number(ref["ShutterSpeedValue"])))) +
                u" seconds");
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifAgainstExiftool, ::testing::Values("II", "MM"));

// In Latin-1 the accented letter is the single byte 0xE9, which cannot end a valid UTF-8 text. The
// reader must notice that and fall back to the legacy code page.
TEST(Exif, LegacyCodePageTextReadsLikeExiftool) {
  TTempFolder dir;
  const std::string jpeg = dir / "latin.jpg";
  testing::WriteFileBytes(dir / "in.ppm", testing::MakePpm(16, 16));
  ASSERT_TRUE(RunCommand("cjpeg -outfile '" + jpeg + "' '" + (dir / "in.ppm") + "'").Ok);
  // exiftool stores the text in Latin-1 (no valid UTF-8) when told so.
  ASSERT_TRUE(
      RunCommand("exiftool -q -overwrite_original -charset exif=Latin '-Artist=Ren\xc3\xa9' '" + jpeg + "'")
          .Ok);
  // Three times -s leaves the bare value without the tag name. The line break after it is stripped
  // below.
  const auto ref = RunCommand("exiftool -charset exif=Latin -s -s -s -Artist '" + jpeg + "'");
  ASSERT_TRUE(ref.Ok);
  std::string expected(ref.Output.begin(), ref.Output.end());
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  TExif exif;
  exif.LoadFromFile(core::UTF8ToUTF16(jpeg));
  EXPECT_EQ(ExifUtf8(exif.Artist), expected);
  // The literal guards the comparison itself: had the letter been lost while writing, both
  // programs could agree on the same wrong text.
  EXPECT_EQ(exif.Artist, u"Ren\u00e9");
}

// --- Built blocks -------------------------------------------------------------------

TEST(Exif, BigEndianOrientationAndIsoFromBuiltBlock) {
  for (bool big : {false, true}) {
    TExifBuilder b(big);
    // The first list of Tiff becomes IFD0, the second the EXIF sub-directory, so orientation and
    // ISO come from different directories. Running both byte orders shows that neither is read
    // with a fixed one.
    const TExif exif = Read(TExifBuilder::Jpeg(b.Tiff({b.Short(0x0112, 6)}, {b.Short(0x8827, 400)})));
    EXPECT_TRUE(exif.HasExif);
    EXPECT_EQ(exif.Orientation, 6);
    EXPECT_EQ(exif.OrientationText, u"Rotated 90 right");
    EXPECT_EQ(exif.ISO, 400);
  }
}

TEST(Exif, TextsAtOffsetAndInTheValueField) {
  TExifBuilder b(false);
  // "Nikon" plus its zero is five bytes, stored at an offset; "D70" plus zero fits the field.
  const TExif exif = Read(TExifBuilder::Jpeg(b.Tiff({b.Ascii(0x010F, "Nikon"), b.Ascii(0x0110, "D70")}, {})));
  EXPECT_EQ(exif.Make, u"Nikon");
  EXPECT_EQ(exif.Model, u"D70");
}

TEST(Exif, TextTrimmingAndCaps) {
  TExifBuilder b(true);
  // The comment value is an eight-byte character code followed by twelve bytes of text, spaces and
  // zeros, 20 in all. The software text is one character over the limit even without its
  // terminator.
  const TExif exif = Read(TExifBuilder::Jpeg(
      b.Tiff({b.Ascii(0x013B, "Ann  \t"), b.Ascii(0x0131, std::string(10001, 'x')), b.Ascii(0x010E, "")},
             {{0x9286, 7, 20,
               TBytes{'A', 'S', 'C', 'I', 'I', 0, 0, 0, ' ', 'H', 'i', ' ', 0, 0, 0, 0, 0, 0, 0, 0}}})));
  EXPECT_EQ(exif.Artist, u"Ann");
  EXPECT_EQ(exif.Software, u"");  // longer than 10000 bytes
  EXPECT_EQ(exif.Description, u"");
  // The character code is dropped, and so are the space before the text and the space and zeros
  // after it.
  EXPECT_EQ(exif.Comment, u"Hi");
}

TEST(Exif, TablesOfTexts) {
  // A row sends one number through all five tables, so it also pins the answer for numbers a table
  // lacks. That is "Unknown" for four of them but "No Flash" for the flash, as the rows 2, 8, 9
  // and 255 show.
  struct TCase {
    uint32_t Value;
    const char16_t *Program, *Metering, *Light, *Flash, *Orientation;
  };
  const TCase cases[] = {
      {0, u"Unknown", u"Unknown", u"Unknown", u"No Flash", u"Unknown"},
      {1, u"Manual Control", u"Average", u"Daylight", u"Flash", u"Normal"},
      {2, u"Normal Program", u"Center Weighted Average", u"Flourescent", u"No Flash", u"Mirrored"},
      {5, u"Creative Program", u"Pattern", u"Unknown", u"Flash No Strobe", u"Rotated 90 left, mirrored"},
      {7, u"Portrait Mode", u"Other", u"Unknown", u"Flash Strobe", u"Rotated 90 right, mirrored"},
      {8, u"Landscape Mode", u"Unknown", u"Unknown", u"No Flash", u"Rotated 90 left"},
      {9, u"Unknown", u"Unknown", u"Unknown", u"No Flash", u"Unknown"},
      {25, u"Unknown", u"Unknown", u"Unknown", u"Flash (Auto)", u"Unknown"},
      {255, u"Unknown", u"Unknown", u"Other", u"No Flash", u"Unknown"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(ExifExposureProgramText(c.Value), c.Program);
    EXPECT_EQ(ExifMeteringText(c.Value), c.Metering);
    EXPECT_EQ(ExifLightSourceText(c.Value), c.Light);
    EXPECT_EQ(ExifFlashText(c.Value), c.Flash);
    EXPECT_EQ(ExifOrientationText(c.Value), c.Orientation);
  }
  // Light sources have entries well beyond the numbers in the rows above, so two of them are
  // checked on their own.
  EXPECT_EQ(ExifLightSourceText(21), u"D65");
  EXPECT_EQ(ExifLightSourceText(17), u"Standard Light A");
}

TEST(Exif, ValueForms) {
  struct TCase {
    uint32_t N, D;
    const char16_t *Fraction, *Decimal, *Shutter;
  };
  // A fraction below one is brought to the form 1/N: 10/2500 becomes 1/250, since 2500 / 10 = 250.
  // Larger ones stay unreduced, as 28/10 does, and 5/1000000 is shown as 0. The decimal form has
  // one or two places, so 0.004 reads "0.0" and 2.55 keeps both digits.
  const TCase cases[] = {
      {10, 2500, u"1/250", u"0.0", u"1/1 seconds"},
      {35, 1, u"35/1", u"35.0", u"1/34359738368 seconds"},
      {28, 10, u"28/10", u"2.8", u"1/7 seconds"},
      {4, 1, u"4/1", u"4.0", u"1/16 seconds"},
      {255, 100, u"255/100", u"2.55", u"1/6 seconds"},
      {8, 1, u"8/1", u"8.0", u"1/256 seconds"},
      {5, 1000000, u"0", u"0.0", u"1/1 seconds"},
      // A zero denominator: the fraction shows it, the decimal form has no value.
      {7, 0, u"1/0", u"", u"1 seconds"},
      {0, 0, u"0/0", u"", u"1 seconds"},
      // Exponents beyond what an integer holds give no shutter text.
      {100, 1, u"100/1", u"100.0", u""},
      {16001, 1, u"16001/1", u"16001.0", u""},
      {65535, 1, u"65535/1", u"65535.0", u"1 seconds"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.N) + "/" + std::to_string(c.D));
    EXPECT_EQ(ExifFractionText(c.N, c.D), c.Fraction);
    EXPECT_EQ(ExifDecimalText(c.N, c.D), c.Decimal);
    // The argument is an APEX exponent v and the text shows 2^v, rounded, below a 1. For 28/10
    // that is 2^2.8 = 6.96, giving 1/7, and for 35/1 it is 34359738368, which needs more than 32
    // bits.
    EXPECT_EQ(ExifShutterSpeedText(c.N, c.D), c.Shutter);
  }
}

// A formatter that follows the numeric locale would write "2,8" here. The text must stay the same
// on every machine, as Number in this file and other parsers expect a point.
TEST(Exif, DecimalTextIgnoresTheLocale) {
  std::string why;
  // A system without such a locale fails the test with the reason in why, instead of passing it
  // without having checked anything.
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  core::testing_tools::TGermanNumbers comma(german);
  EXPECT_EQ(ExifDecimalText(28, 10), u"2.8");
  EXPECT_EQ(ExifDecimalText(255, 100), u"2.55");
  EXPECT_EQ(ExifShutterSpeedText(8, 1), u"1/256 seconds");
  EXPECT_EQ(ExifFractionText(10, 2500), u"1/250");
}

TEST(Exif, RationalTagsOfTheSubDirectory) {
  TExifBuilder b(true);
  // Width is stored as a 32-bit number and height as a 16-bit one, so both types must be accepted
  // for the pixel sizes. The resolution sits in IFD0, the other tags in the sub-directory.
  const TExif exif = Read(TExifBuilder::Jpeg(
      b.Tiff({b.Rational(0x011A, 300, 1)},
             {b.Rational(0x829A, 10, 2500), b.Rational(0x829D, 28, 10), b.Rational(0x9201, 8, 1),
              b.Rational(0x920A, 35, 1), b.Short(0x8827, 0), b.Long(0xA002, 4000), b.Short(0xA003, 3000)})));
  EXPECT_EQ(exif.XResolution, 300u);
  EXPECT_EQ(exif.ExposureTime, u"1/250 seconds");
  EXPECT_EQ(exif.FNumber, u"2.8");
  EXPECT_EQ(exif.ShutterSpeed, u"1/256 seconds");
  // The unit is added to the fraction as it stands, without working out 35/1.
  EXPECT_EQ(exif.FocalLength, u"35/1 mm");
  // A stored ISO of 0 reads "Auto", while data without EXIF gives an empty text, as NoExifCases
  // checks.
  EXPECT_EQ(exif.ISOText(), u"Auto");
  EXPECT_EQ(exif.PixelWidth, 4000u);
  EXPECT_EQ(exif.PixelHeight, 3000u);
}

TEST(Exif, NoExifCases) {
  EXPECT_FALSE(Read({'G', 'I', 'F', '8', '9', 'a'}).HasExif);
  EXPECT_TRUE(Read({}).ISOText().empty());
  // An APP1 3000 bytes into the file is beyond the searched area.
  TExifBuilder b(false);
  const TBytes exif = TExifBuilder::Jpeg(b.Tiff({b.Short(0x0112, 3)}, {}));
  // Leaving out the first 20 bytes, the start marker and what precedes APP1, gives a segment that
  // can be put behind an APP0 of any chosen size.
  const TBytes app1(exif.begin() + 20, exif.end());
  // APP1 begins at 2 + 4 + 3000 = 3006 here: start marker, segment header and filler. In the
  // second input below it begins at 606, inside the searched area.
  const TBytes far = Join({{0xFF, 0xD8}, testing::Segment(0xE0, TBytes(3000, 0)), app1});
  EXPECT_FALSE(Read(far).HasExif);
  // Within the first 2000 bytes after a larger APP0 it is found by the search.
  const TBytes near = Join({{0xFF, 0xD8}, testing::Segment(0xE0, TBytes(600, 0)), app1});
  const TExif found = Read(near);
  EXPECT_TRUE(found.HasExif);
  EXPECT_EQ(found.Orientation, 3);
}

// The APP1 marker also holds XMP packets. Read as a TIFF structure an XMP
// packet gave stray fields, or a read past its end that raised for an
// ordinary picture; EXIF data written after one was not found at all.
TEST(Exif, XmpPacketsAreNoExifAndAreSteppedOver) {
  // This namespace text with its closing zero opens an XMP segment, in the place where an EXIF
  // segment has "Exif" and two zeros. It is what tells the two uses of APP1 apart.
  TBytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
                '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', 0};
  // The 2600 spaces make the packet longer than the 2000 bytes that are searched. EXIF data behind
  // it can therefore be found only by following the segment lengths.
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
      std::string(2600, ' ') + "</x:xmpmeta><?xpacket end='w'?>";
  xmp.insert(xmp.end(), packet.begin(), packet.end());
  // A quantization table segment with a single data byte and the end marker. It gives the segment
  // walk something to meet after APP1; no picture is ever decoded from it.
  const TBytes image = {0xFF, 0xDB, 0x00, 0x03, 0x00, 0xFF, 0xD9};
  const TBytes jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};

  const TBytes xmpOnly =
      Join({{0xFF, 0xD8}, testing::Segment(0xE0, jfif), testing::Segment(0xE1, xmp), image});
  TExif exif;
  // ReadFromStream is called directly so that a throw is reported as such and the fields can be
  // checked afterwards.
  EXPECT_NO_THROW(exif.ReadFromStream(StreamOf(xmpOnly).Get()));
  EXPECT_FALSE(exif.HasExif);
  EXPECT_TRUE(exif.Make.empty());
  EXPECT_TRUE(exif.ISOText().empty());

  TExifBuilder b(true);
  const TBytes full = TExifBuilder::Jpeg(b.Tiff({b.Ascii(0x010F, "Canon"), b.Short(0x0112, 6)}, {}));
  // The end marker is cut off as well, since image brings its own. Left in, it would end the file
  // before the table segment.
  const TBytes app1(full.begin() + 20, full.end() - 2);
  const TBytes xmpFirst =
      Join({{0xFF, 0xD8}, testing::Segment(0xE0, jfif), testing::Segment(0xE1, xmp), app1, image});
  exif = Read(xmpFirst);
  EXPECT_TRUE(exif.HasExif);
  EXPECT_EQ(exif.Orientation, 6);
  EXPECT_EQ(ExifUtf8(exif.Make), "Canon");
  // exiftool finds the same EXIF data behind the packet.
  TTempFolder dir;
  const std::string file = dir / "xmp_first.jpg";
  testing::WriteFileBytes(file, xmpFirst);
  // Only bare values are printed, one per line and in the order asked for, so the whole output can
  // be compared at once.
  const auto reference = RunCommand("exiftool -n -s -s -s -Make -Orientation '" + file + "'");
  ASSERT_TRUE(reference.Ok);
  EXPECT_EQ(std::string(reference.Output.begin(), reference.Output.end()), "Canon\n6\n");
}

TEST(Exif, EmptyDirectoryReadsNoEntries) {
  // A count of 0 followed by bytes that look like an Orientation entry.
  TExifBuilder b(false);
  // The bytes after the count stand exactly where a first entry would be, at offset 10. A loop
  // that ran once before testing the count would report orientation 6.
  TBytes tiff = Join({{'I', 'I'},
                      b.U16(42),
                      b.U32(8),
                      b.U16(0),
                      b.U16(0x0112),
                      b.U16(3),
                      b.U32(1),
                      b.U16(6),
                      b.U16(0),
                      b.U32(0)});
  const TExif exif = Read(TExifBuilder::Jpeg(tiff));
  // A valid header is enough for HasExif; it does not promise that any field was filled.
  EXPECT_TRUE(exif.HasExif);
  EXPECT_EQ(exif.Orientation, 0);
}

TEST(Exif, EndOfStreamInsideANumberRaises) {
  TExifBuilder b(false);
  // IFD0 lies beyond the data: its count cannot be read.
  TBytes tiff = Join({{'I', 'I'}, b.U16(42), b.U32(5000)});
  // A directory that cannot be reached is reported by an exception and not as missing EXIF data,
  // so callers have to be ready for both.
  EXPECT_THROW(Read(TExifBuilder::Jpeg(tiff)), core::EStreamReadError);
  // A rational whose value lies past the end: the tags before it remain.
  TBytes bad = b.Tiff({b.Short(0x0112, 8), {0x011A, 5, 1, b.U32(0xFFFFFF00u)}}, {});
  // Declared outside the call so that its fields outlive the exception. The offset 0xFFFFFF00
  // would be -256 in signed 32-bit arithmetic and must not lead back before the data.
  TExif exif;
  EXPECT_THROW(exif.ReadFromStream(StreamOf(TExifBuilder::Jpeg(bad)).Get()), core::EStreamReadError);
  // Entries are stored as they are read, so the orientation in front of the broken rational is
  // kept.
  EXPECT_EQ(exif.Orientation, 8);
}

// A memory stream that counts the bytes read out of it.
class TCountingStream : public core::TMemoryStream {
 public:
  explicit TCountingStream(const TBytes& Bytes) {
    WriteData(Bytes.data(), int32_t(Bytes.size()));
    // Writing leaves the position at the end, and the reader is to start with the first byte.
    SetPosition(0);
  }
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    const int32_t read = core::TMemoryStream::Read(Buffer, Offset, Count);
    // Counts what was delivered, not what was asked for, so a request that runs past the end adds
    // only the bytes really read.
    BytesRead += read;
    return read;
  }
  int64_t BytesRead = 0;
};

TEST(Exif, ManyLongTextsAreReadWithinABudget) {
  // Both directories hold 65535 entries: a short Make first, then entries
  // that all name the same 10000-byte text (the description in IFD0, the
  // comment in the sub-directory).
  TExifBuilder b(false);
  // Offsets count from the start of the TIFF data. A directory takes 2 + 65535 * 12 + 4 = 786426
  // bytes, which puts the sub-directory at 786434, the Make text at 1572860 and the long text at
  // 1572866.
  const uint32_t ifd0Size = 2 + 65535 * 12 + 4, sub = 8 + ifd0Size, make = sub + ifd0Size, text = make + 6;
  // Header, entry count and the first two entries of IFD0: the Make text and the pointer to the
  // sub-directory. Make comes first so that it is read while the budget is still untouched.
  TBytes tiff = Join({{'I', 'I'},
                      b.U16(42),
                      b.U32(8),
                      b.U16(65535),
                      b.U16(0x010F),
                      b.U16(2),
                      b.U32(6),
                      b.U32(make),
                      b.U16(0x8769),
                      b.U16(4),
                      b.U32(1),
                      b.U32(sub)});
  tiff.reserve(text + 10000);
  // The first round fills the rest of IFD0, starting at 2 for the entries already written. The
  // second puts down the sub-directory's count and all of its entries. Both end with a zero,
  // meaning no further directory.
  for (uint16_t tag : {uint16_t(0x010E), uint16_t(0x9286)}) {
    if (tag == 0x9286) tiff = Join({tiff, b.U16(65535)});
    const TBytes entry = Join({b.U16(tag), b.U16(2), b.U32(10000), b.U32(text)});
    for (int i = tag == 0x010E ? 2 : 0; i < 65535; ++i) tiff.insert(tiff.end(), entry.begin(), entry.end());
    tiff = Join({tiff, b.U32(0)});
  }
  // Were the size different, the offsets worked out above would point at the wrong bytes and the
  // test would prove nothing.
  ASSERT_EQ(tiff.size(), make);
  tiff = Join({tiff, {'M', 'a', 'k', 'e', 'r', 0}});
  // The six bytes of Make bring the size to text, so this adds the 10000 letters the repeated
  // entries point to.
  tiff.resize(text + 10000, 'A');
  auto stream = core::New<TCountingStream>(TExifBuilder::Jpeg(tiff));
  TExif exif;
  exif.ReadFromStream(stream.Get());
  // Running out of budget neither throws nor discards what came earlier.
  EXPECT_EQ(exif.Make, u"Maker");
  // The repeated texts end past the budget, so they read empty.
  EXPECT_TRUE(exif.Description.empty());
  EXPECT_TRUE(exif.Comment.empty());
  // The directories (1.5 MiB) and the budget of texts, not 1.3 GB of texts.
  EXPECT_LT(stream->BytesRead, 8 << 20);
}

TEST(Exif, MissingFileChangesNothing) {
  TExif exif;
  // A reader that reset its fields before opening the file would lose this text. The call must
  // also return without an exception, which would fail the test.
  exif.Make = u"kept";
  exif.LoadFromFile(u"/nonexistent/none.jpg");
  EXPECT_EQ(exif.Make, u"kept");
}

}  // namespace
}  // namespace codecs
