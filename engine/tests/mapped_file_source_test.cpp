/*
 * Checks how a show project redirects file names and turns pictures. The line parsers are tried
 * alone first, then the tables they fill inside TMappedFileSource, and last the locator that reads
 * a project from disk and fills those tables itself. The small files of the fixture contain their
 * own names, so the text read back tells which file a name finally led to. Name replacements are
 * followed from one to the next up to a depth limit, while a rotation takes effect later, through
 * the callback used when a picture is decoded.
 */
#include "engine/mapped_file_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "engine/show_locator.h"
#include "engine/tests/engine_test_support.h"
#include "graphics/codecs/picture_orientation.h"
#include "scene/image_cache.h"

namespace engine {
namespace {

using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

UString MappedFileSourceU(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string Utf8(const UString& S) { return core::UTF16ToUTF8(S); }

// Builds the document from memory. The check is an EXPECT because a failing ASSERT returns without
// a value, which a function with a result does not allow.
core::TRef<ini::TIniFile> MappedFileSourceProject(const std::string& Text) {
  auto ini = core::New<ini::TIniFile>();
  EXPECT_TRUE(ini->LoadFromBytes(core::TByteString::FromString(Text)));
  return ini;
}

// A stream that could not be opened gives "<nil>", so a failed open differs from an empty file,
// which gives an empty string.
std::string ReadStream(core::TStream* Stream) {
  if (!Stream) return "<nil>";
  std::string bytes(size_t(Stream->GetSize()), '\0');
  if (!bytes.empty()) {
    EXPECT_EQ(Stream->ReadData(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
  }
  return bytes;
}

// The semicolon in front is optional and blanks around either side are dropped. The line splits at
// the first "=" outside quotes, so "x=y.jpg" in quotes stays whole and an unquoted b=c.jpg keeps
// its own "=". A line with either side empty is ignored.
TEST(ShowFileMap, LinesAsThePublisherAndUsersWriteThem) {
  const struct {
    const char* Line;
    const char* Name;  // nullptr: the line is ignored
    const char* Replacement;
  } cases[] = {
      {";\"a.jpg\"=\"b.jpg\"", "a.jpg", "b.jpg"},
      {"\"a.jpg\"=\"b.jpg\"", "a.jpg", "b.jpg"},
      {";  \"pic one.jpg\"  =   \"C:\\pics\\two.jpg\"  ", "pic one.jpg", "C:\\pics\\two.jpg"},
      {";a.jpg=b.jpg", "a.jpg", "b.jpg"},
      {";\"x=y.jpg\"=\"z.jpg\"", "x=y.jpg", "z.jpg"},
      {";\"x.jpg\"=\"y=z.jpg\"", "x.jpg", "y=z.jpg"},
      {";\"a.jpg\"=b=c.jpg", "a.jpg", "b=c.jpg"},
      {";\"\"a\"\"=\"b\"", "\"a\"", "b"},  // one pair of quotes only
      {";\"a.jpg\"=\"\"", nullptr, nullptr},
      {";\"\"=\"b.jpg\"", nullptr, nullptr},
      {";   =b.jpg", nullptr, nullptr},
      {";\"a=b.jpg\"", nullptr, nullptr},  // the only "=" is quoted
      {";no equals sign", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    UString name, target;
    const bool parsed = ParseFileMapLine(MappedFileSourceU(c.Line), name, target);
    EXPECT_EQ(parsed, c.Name != nullptr) << c.Line;
    // Both are tested because a line parsed against expectation has a null Name, which must not be
    // compared with a string.
    if (parsed && c.Name) {
      EXPECT_EQ(Utf8(name), c.Name) << c.Line;
      EXPECT_EQ(Utf8(target), c.Replacement) << c.Line;
    }
  }
}

// Stricter than the file map: a semicolon directly followed by a quotation mark, no blanks around
// "=", and nothing but digits after it. Of the codes tried, 1, 3, 6 and 8 pass; 06 reads as 6.
TEST(ShowFileMap, RotationLines) {
  const struct {
    const char* Line;
    const char* Name;  // nullptr: ignored
    int32_t Code;
  } cases[] = {
      {";\"a.jpg\"=6", "a.jpg", 6},
      {";\"a.jpg\"=1", "a.jpg", 1},
      {";\"a.jpg\"=3", "a.jpg", 3},
      {";\"C:\\p\\b c.JPG\"=8", "C:\\p\\b c.JPG", 8},
      {";\"a\"b\".jpg\"=3", "a\"b\".jpg", 3},  // up to the first quote that "=" follows
      {";\"a.jpg\"=2", nullptr, 0},
      {";\"a.jpg\"=7", nullptr, 0},
      {";\"a.jpg\"=0", nullptr, 0},
      {";\"a.jpg\"=06", "a.jpg", 6},
      {";\"a.jpg\"=6x", nullptr, 0},
      {";\"a.jpg\"=-6", nullptr, 0},
      {";\"a.jpg\"=", nullptr, 0},
      {";\"a.jpg\"=99999999999999", nullptr, 0},
      {"\"a.jpg\"=6", nullptr, 0},  // no semicolon
      {";a.jpg=6", nullptr, 0},     // no quotation mark
      {"; \"a.jpg\"=6", nullptr, 0},
      {";\"a.jpg\" = 6", nullptr, 0},
      {";\"a.jpg6", nullptr, 0},
  };
  for (const auto& c : cases) {
    UString name;
    // Starts at a value no line yields, so a parser that answers true without setting the code is
    // noticed.
    int32_t code = -1;
    const bool parsed = ParseRotationLine(MappedFileSourceU(c.Line), name, code);
    EXPECT_EQ(parsed, c.Name != nullptr) << c.Line;
    if (parsed && c.Name) {
      EXPECT_EQ(Utf8(name), c.Name) << c.Line;
      EXPECT_EQ(code, c.Code) << c.Line;
    }
  }
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own folder and
// its own files.
class MappedSource : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"one.txt", "two.txt", "three.txt", "a=b.txt"}) WriteAll(Dir / name, name);
  }
  UString Path(const std::string& Name) const { return Dir(Name); }
  // Takes a UTF-8 name and answers the content of the file it led to, or "<nil>" when nothing
  // opened.
  std::string Open(TMappedFileSource* Source, const std::string& Name) {
    core::TRef<core::TStream> stream = Source->OpenFile(MappedFileSourceU(Name));
    return ReadStream(stream.Get());
  }
  TTempFolder Dir;
};

// The first mapping is a key line with blanks around "=", the others are comment lines; both kinds
// must end up in the same table.
TEST_F(MappedSource, FileMapOfAProjectInAnyLetterCase) {
  // The project document as a user or the publisher writes it: key lines
  // (which the reader splits at their first "=") and comment lines.
  const std::string project = "[Main]\r\nXylVersion=9.1\r\n[FileMap]\r\n"
                              "\"" + Dir / "Pic.JPG" + "\" = \"" + Dir / "one.txt" + "\"\r\n"
                              ";\"" + Dir / "x=y.png" + "\"=\"" + Dir / "a=b.txt" + "\"\r\n"
                              ";\"" + Dir / "chain" + "\"=\"" + Dir / "Link" + "\"\r\n"
                              ";\"" + Dir / "link" + "\"=\"" + Dir / "two.txt" + "\"\r\n"
                              ";\"" + Dir / "empty" + "\"=\"\"\r\n"
                              "\r\n[Other]\r\n";
  auto source = core::New<TMappedFileSource>();
  auto ini = MappedFileSourceProject(project);
  source->LoadShowTables(ini.Get());
  EXPECT_EQ(Open(source.Get(), Dir / "pic.jpg"), "one.txt");
  EXPECT_EQ(Open(source.Get(), Dir / "PIC.JPG"), "one.txt");
  EXPECT_EQ(Open(source.Get(), Dir / "X=Y.PNG"), "a=b.txt");
  // Two replacements in a row: chain gives Link, which matches the entry for link in spite of its
  // case and gives two.txt.
  EXPECT_EQ(Open(source.Get(), Dir / "chain"), "two.txt");
  EXPECT_EQ(Open(source.Get(), Dir / "three.txt"), "three.txt");  // not mapped
  EXPECT_EQ(Open(source.Get(), Dir / "empty"), "<nil>");           // ignored line, no such file
  EXPECT_EQ(Open(source.Get(), Dir / "missing.txt"), "<nil>");
  // A container member opens its container (after the map).
  EXPECT_EQ(Open(source.Get(), Dir / "pic.jpg|member"), "one.txt");
  // The project has no [RotationState] section, so there is neither a table nor a callback.
  EXPECT_EQ(source->RotationMap(), nullptr);
  EXPECT_FALSE(source->DecodeCallback);
  // Both cases of the name read the same picture.
  EXPECT_EQ(source->FileIdentity(MappedFileSourceU(Dir / "pic.jpg")), source->FileIdentity(MappedFileSourceU(Dir / "one.txt")));
}

// Names are compared without regard to case, so a to b and B to a form a loop, and self to SELF is
// a loop of one.
TEST_F(MappedSource, CyclesStopAtTheDepthLimit) {
  auto source = core::New<TMappedFileSource>();
  source->AddFileMapping(Path("a"), Path("b"));
  source->AddFileMapping(Path("B"), Path("a"));
  source->AddFileMapping(Path("self"), Path("SELF"));
  EXPECT_EQ(Open(source.Get(), Dir / "a"), "<nil>");
  EXPECT_EQ(Open(source.Get(), Dir / "self"), "<nil>");
  UString target;
  EXPECT_FALSE(source->ResolveName(Path("a"), target));
  source->FileIdentity(Path("a"));  // answers, does not recurse
  // A chain of exactly kMaxFileMapDepth replacements still opens; one more
  // does not.
  for (int32_t i = 0; i < kMaxFileMapDepth; ++i)
    source->AddFileMapping(Path("n" + std::to_string(i)), Path("n" + std::to_string(i + 1)));
  // With k as the limit, n0 needs k + 1 replacements to reach one.txt and n1 needs k. So n1 opens
  // and n0 does not.
  source->AddFileMapping(Path("n" + std::to_string(kMaxFileMapDepth)), Path("one.txt"));
  EXPECT_EQ(Open(source.Get(), Dir / "n1"), "one.txt");
  EXPECT_EQ(Open(source.Get(), Dir / "n0"), "<nil>");
}

// Code 2 and the line without a semicolon are both ignored, so e.jpg and f.jpg answer 1, the same
// as a name that is not in the table.
TEST_F(MappedSource, RotationTableGivesTheTurnsOfItsCodes) {
  auto source = core::New<TMappedFileSource>();
  auto ini = MappedFileSourceProject("[RotationState]\r\n;\"a.jpg\"=6\r\n;\"B.JPG\"=8\r\n;\"c.jpg\"=3\r\n;\"d.jpg\"=1\r\n"
                     ";\"e.jpg\"=2\r\n\"f.jpg\"=6\r\n");
  source->LoadShowTables(ini.Get());
  ASSERT_NE(source->RotationMap(), nullptr);
  ASSERT_TRUE(source->DecodeCallback);
  const struct {
    const char* Name;
    int32_t Code;
    bool Swapped;
  } cases[] = {{"A.JPG", 6, true}, {"b.jpg", 8, true}, {"c.jpg", 3, false}, {"d.jpg", 1, false},
               {"e.jpg", 1, false}, {"f.jpg", 1, false}, {"other.jpg", 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(source->RotationOf(MappedFileSourceU(c.Name)), c.Code) << c.Name;
    raster::TImageParams params;
    params.Name = MappedFileSourceU(c.Name);
    // Width and height differ so that an exchange of the two shows.
    params.Size = {40, 30};
    // The callback does two things: it answers the pixel transform and changes Size in place. For
    // code 6, 40 x 30 becomes 30 x 40; for code 3 the size stays. Code 1 needs no transform and
    // answers null.
    const raster::TLevelFixup fixup = source->DecodeCallback(params);
    EXPECT_EQ(fixup, c.Code == 1 ? nullptr : codecs::TRotationCallbackClass::UprightTransform(c.Code)) << c.Name;
    EXPECT_EQ(params.Size.Width, c.Swapped ? 30 : 40) << c.Name;
    EXPECT_EQ(params.Size.Height, c.Swapped ? 40 : 30) << c.Name;
  }
  // A section of ignored lines still makes the table: the show's pictures
  // are then taken as they are stored.
  auto plain = core::New<TMappedFileSource>();
  auto only = MappedFileSourceProject("[RotationState]\r\n;\"e.jpg\"=2\r\n");
  plain->LoadShowTables(only.Get());
  EXPECT_NE(plain->RotationMap(), nullptr);
}

// The pixels of a picture as ImageMagick turns them, against the picture
// loaded through a source whose table turns it.
TEST_F(MappedSource, PicturesLoadTurnedAsImageMagickTurnsThem) {
  const std::string picture = Dir / "p.png";
  // Red at the top left, lime at the top right and blue at the bottom centre: no turn or mirroring
  // maps this pattern onto itself, so a wrong one cannot pass. Turned by 90 degrees, red lands at
  // (1, 0), blue at (0, 1) and lime at (1, 2).
  ASSERT_TRUE(core::test_support::RunQuietly("convert -size 3x2 xc:black -fill red -draw 'point 0,0' -fill lime "
                                             "-draw 'point 2,0' -fill blue -draw 'point 1,1' '" + picture + "'"));
  const struct {
    int32_t Code;
    const char* Rotate;
  } cases[] = {{3, "180"}, {6, "90"}, {8, "270"}, {1, "0"}};
  for (const auto& c : cases) {
    // A copy for each code gives it a file name of its own, so nothing kept under the name of an
    // earlier code can answer.
    const std::string copy = Dir / ("p" + std::to_string(c.Code) + ".png");
    WriteAll(copy, ReadAll(picture));
    const std::string reference = Dir / "ref.rgba";
    ASSERT_TRUE(core::test_support::RunQuietly("convert '" + picture + "' -rotate " + c.Rotate +
                                               " -depth 8 rgba:'" + reference + "'"));
    auto source = core::New<TMappedFileSource>();
    source->AddRotation(MappedFileSourceU(copy), c.Code);
    // Set by hand because LoadShowTables is not called here. It captures a plain pointer: a
    // counted reference held inside the source's own member would keep the source alive for good.
    source->DecodeCallback = [s = source.Get()](raster::TImageParams& Params) { return s->OrientationFixup(Params); };
    auto accessor = core::New<scene::TFileAccessor>(source.Get());
    core::TRef<scene::file_access::TXylImage> image = scene::LoadImage(accessor.Get(), MappedFileSourceU(copy));
    ASSERT_TRUE(image);
    raster::TBitmap* bitmap = image->GetBitmap();
    // Quarter turns exchange the sides, 3 x 2 becoming 2 x 3. The sizes are asserted because the
    // loops below index the reference by the bitmap's width.
    const bool turned = c.Code == 6 || c.Code == 8;
    ASSERT_EQ(bitmap->Width(), turned ? 2 : 3) << c.Code;
    ASSERT_EQ(bitmap->Height(), turned ? 3 : 2) << c.Code;
    const std::string expected = ReadAll(reference);
    // Raw RGBA without a header: 6 pixels of 4 bytes.
    ASSERT_EQ(expected.size(), 24u);
    for (int32_t y = 0; y < bitmap->Height(); ++y) {
      std::vector<uint32_t> row(size_t(bitmap->Width()));
      bitmap->GetPixels32(row, 0, 0, y, bitmap->Width());
      for (int32_t x = 0; x < bitmap->Width(); ++x) {
        // Rows follow each other without padding: in a picture 2 wide, pixel (1, 2) starts at byte
        // (2 * 2 + 1) * 4 = 20.
        const size_t at = size_t(y * bitmap->Width() + x) * 4;
        // The bytes go through uint8_t first, since a signed char of 0xFF would widen to
        // 0xFFFFFFFF and spoil the other channels.
        const uint32_t rgb = uint32_t(uint8_t(expected[at])) << 16 | uint32_t(uint8_t(expected[at + 1])) << 8 |
                             uint8_t(expected[at + 2]);
        // The mask leaves the top byte, alpha, out of the comparison.
        EXPECT_EQ(row[size_t(x)] & 0xFFFFFF, rgb) << "code " << c.Code << " at " << x << "," << y;
      }
    }
  }
}

// --- the locator over a mapped source -------------------------------------------------

TEST_F(MappedSource, LocatorReadsTheProjectAndFillsTheTables) {
  // The text starts with a UTF-8 byte order mark, which must not keep [Main] from being
  // recognised.
  WriteAll(Dir / "show.xyl", "\xEF\xBB\xBF[Main]\r\nXylVersion=9.1.2\r\n[FileMap]\r\n;\"" + Dir / "pic.jpg" +
                                 "\"=\"" + Dir / "one.txt" + "\"\r\n[RotationState]\r\n;\"pic.jpg\"=6\r\n");
  auto source = core::New<TMappedFileSource>();
  auto accessor = core::New<scene::TFileAccessor>(source.Get());
  auto locator = core::New<TXylShowLocator>(accessor.Get(), true, Path("show.xyl"));
  ASSERT_NE(locator->Ini(), nullptr);
  EXPECT_EQ(locator->VersionText(), u"9.1.2");
  EXPECT_EQ(locator->ProjectName(), Path("show.xyl"));
  EXPECT_FALSE(locator->FromContainer);
  // The test never calls LoadShowTables: making the locator was enough to fill both tables of the
  // source under the accessor.
  EXPECT_EQ(Open(source.Get(), Dir / "PIC.jpg"), "one.txt");
  EXPECT_EQ(source->RotationOf(u"Pic.jpg"), 6);
  // The show source is made once, over the locator's document.
  effects::TXylSource* show = locator->GetShowSource();
  ASSERT_NE(show, nullptr);
  EXPECT_EQ(locator->GetShowSource(), show);
  EXPECT_EQ(show->GetProject(), locator->Ini());
  EXPECT_EQ(show->GetAccessor(), accessor.Get());
  // The locator holds its own reference to an accessor it owns.
  const int32_t before = accessor->RefCount();
  // Dropping the locator has to lower the count. The accessor itself lives on through the test's
  // own reference, so it can still be asked.
  locator = nullptr;
  EXPECT_LT(accessor->RefCount(), before);
}

// A missing file and a folder given as the project both leave a locator that can be used but is
// empty: no document, no show source and no version text.
TEST_F(MappedSource, LocatorWithoutAProject) {
  auto accessor = core::New<scene::TFileAccessor>(core::New<TMappedFileSource>().Get());
  for (const std::string& name : {Dir / "missing.xyl", Dir.Path()}) {
    auto locator = core::New<TXylShowLocator>(accessor.Get(), false, MappedFileSourceU(name));
    EXPECT_EQ(locator->Ini(), nullptr) << name;
    EXPECT_EQ(locator->GetShowSource(), nullptr);
    EXPECT_TRUE(locator->VersionText().empty());
  }
}

TEST_F(MappedSource, OversizedProjectsAreNotRead) {
  auto accessor = core::New<scene::TFileAccessor>(core::New<TMappedFileSource>().Get());
  // Past the byte cap: refused on the stream's size, before it is read.
  std::string big = "[Main]\r\n";
  // One byte past the cap, filled without line breaks, so the line cap cannot be the reason for
  // the refusal.
  big.resize(size_t(MaxShowProjectBytes) + 1, ';');
  WriteAll(Dir / "big.xyl", big);
  EXPECT_EQ(core::New<TXylShowLocator>(accessor.Get(), false, Path("big.xyl"))->Ini(), nullptr);
  // Within the bytes, past the line cap: the lines that would each cost an item.
  std::string lines = "[Main]\n";
  // The header's own line break makes this one more than the cap, while the text is meant to stay
  // within the byte limit.
  lines.append(size_t(MaxShowProjectLines), '\n');
  WriteAll(Dir / "lines.xyl", lines);
  EXPECT_EQ(core::New<TXylShowLocator>(accessor.Get(), false, Path("lines.xyl"))->Ini(), nullptr);
  // At the caps a text passes.
  std::string fits = "[Main]\n";
  // One break in the header and the cap less one here add up to exactly the cap, which passes; the
  // single break added next does not.
  fits.append(size_t(MaxShowProjectLines) - 1, '\n');
  EXPECT_TRUE(WithinShowProjectCaps(core::TByteString::FromString(fits)));
  fits += "\n";
  EXPECT_FALSE(WithinShowProjectCaps(core::TByteString::FromString(fits)));
  // The same edge for bytes: a text of exactly the cap passes and one byte more fails, with no
  // line break involved.
  std::string bytes(size_t(MaxShowProjectBytes), 'x');
  EXPECT_TRUE(WithinShowProjectCaps(core::TByteString::FromString(bytes)));
  bytes += 'x';
  EXPECT_FALSE(WithinShowProjectCaps(core::TByteString::FromString(bytes)));
}

}  // namespace
}  // namespace engine
