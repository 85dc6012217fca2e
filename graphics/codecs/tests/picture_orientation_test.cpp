/*
 * Checks how a picture's orientation code is found and how it turns the pixels. A lookup asks the
 * folder's ini file first and the EXIF tag second; the chooser maps the code to a fix-up and swaps
 * the sides in the image parameters for quarter turns. The fixture writes pictures and ini files
 * into a temporary folder and resets the two global switches around each test. Pixel results are
 * compared with those of outside tools, so cjpeg, exiftool and ImageMagick's convert must be on
 * the path. The last two tests bring their own chooser and go through the stream loader instead.
 */
#include "graphics/codecs/picture_orientation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/tests/exif_test_support.h"
#include "graphics/codecs/tests/jpeg_test_support.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"

namespace codecs {
namespace {

using testing::ReadFileBytes;
using testing::RunCommand;
using testing::TBytes;
using testing::TExifBuilder;
using testing::TTempFolder;
using testing::WriteFileBytes;

UString PictureOrientationU(const std::string& S) { return core::UTF8ToUTF16(S); }

// Rows follow each other top down without padding, three bytes a pixel. An empty Rgb means that
// the picture could not be read.
struct TPpm {
  int Width = 0, Height = 0;
  TBytes Rgb;
};

TPpm ReadPpm(const std::string& Path) {
  const TBytes bytes = ReadFileBytes(Path);
  TPpm ppm;
  int maxValue = 0, used = 0;
  // A string ends in a zero, which sscanf needs and the file's bytes lack; 64 bytes are ample for
  // the short headers read here.
  const std::string head(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
  // %n stores the count of characters read but does not add to the result, so a full header gives
  // 3.
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &ppm.Width, &ppm.Height, &maxValue, &used) != 3) return ppm;
  // Exactly one white-space byte separates the header from the pixels. It is skipped by count,
  // since a first pixel byte may itself look like white space. For "P6, 7 5, 255" on three lines,
  // used is 10 and the pixels start at 11.
  ppm.Rgb.assign(bytes.begin() + used + 1, bytes.end());
  return ppm;
}

core::TRef<raster::TSysBitmap> BitmapOf(const TPpm& Ppm) {
  core::TRef<raster::TSysBitmap> bitmap = raster::CreateSysBitmapVia(Ppm.Width, Ppm.Height, raster::pfR8G8B8);
  for (int y = 0; y < Ppm.Height; ++y)
    for (int x = 0; x < Ppm.Width; ++x) {
      const uint8_t* p = &Ppm.Rgb[size_t(y * Ppm.Width + x) * 3];
      // The bitmap's pixel lists blue first while a PPM lists red first. PpmOf undoes this by
      // reading the fields by name.
      bitmap->ScanLines24(y)[x] = {p[2], p[1], p[0]};
    }
  return bitmap;
}

// Gives an empty picture for anything but a 24-bit system bitmap, so a store that returns another
// format fails the size checks.
TPpm PpmOf(raster::TBitmap* Bitmap) {
  auto* sys = dynamic_cast<raster::TSysBitmap*>(Bitmap);
  TPpm ppm;
  if (!sys || sys->BytesPerPixel() != 3) return ppm;
  ppm.Width = sys->Width();
  ppm.Height = sys->Height();
  for (int y = 0; y < ppm.Height; ++y)
    for (int x = 0; x < ppm.Width; ++x) {
      const raster::TFColor c = sys->ScanLines24(y)[x];
      ppm.Rgb.insert(ppm.Rgb.end(), {c.R, c.G, c.B});
    }
  return ppm;
}

// Every test starts with both switches on and leaves them so.
class Orientation : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUseManualRotations(true);
    SetUseExifOrientation(true);
  }
  // The switches outlive the test object, so a test that turned one off and then stopped at a
  // failed ASSERT must not pass that on to the next.
  void TearDown() override { SetUp(); }

  // A JPEG with the EXIF orientation Code (none for 0).
  std::string Jpeg(const std::string& Name, int Code) {
    // Even and odd codes pass different flags, so a run over several codes covers both settings of
    // the builder; false is the one that goes with the little-endian mark II.
    TExifBuilder b(Code % 2 == 0);
    std::vector<testing::TExifEntry> ifd0;
    // 0x0112 is the EXIF Orientation tag. With Code 0 the EXIF block is still written, but without
    // the tag.
    if (Code) ifd0.push_back(b.Short(0x0112, uint16_t(Code)));
    const std::string path = Dir / Name;
    WriteFileBytes(path, TExifBuilder::Jpeg(b.Tiff(ifd0, {})));
    return path;
  }
  void WriteText(const std::string& Name, const std::string& Text) {
    WriteFileBytes(Dir / Name, TBytes(Text.begin(), Text.end()));
  }
  // Gives the final code alone; tests that care about the value as found call GetImageOrientation
  // themselves.
  int32_t Code(const std::string& Path) {
    int32_t raw = 0;
    return GetImageOrientation(PictureOrientationU(Path), raw);
  }

  TTempFolder Dir;
};

class OrientationSizes : public Orientation, public ::testing::WithParamInterface<std::pair<int, int>> {};

// Odd sides too: a quarter turn of 7 x 5 must neither drop nor repeat a row.
TEST_P(OrientationSizes, AllEightExifOrientationsComeOutAsImageMagickTurnsThem) {
  WriteFileBytes(Dir / "in.ppm", testing::MakePpm(GetParam().first, GetParam().second));
  const std::string base = Dir / "base.jpg";
  ASSERT_TRUE(RunCommand("cjpeg -quality 95 -outfile '" + base + "' '" + (Dir / "in.ppm") + "'").Ok);
  for (int code = 1; code <= 8; ++code) {
    SCOPED_TRACE(code);
    // Each code gets a fresh copy of the untagged base. The "#=" makes exiftool take the number as
    // it is and not as a description, and the pixel data stays the same.
    const std::string jpeg = Dir / ("o" + std::to_string(code) + ".jpg");
    ASSERT_TRUE(RunCommand("cp '" + base + "' '" + jpeg +
                           "' && exiftool -q -overwrite_original -Orientation#=" + std::to_string(code) +
                           " '" + jpeg + "'")
                    .Ok);
    // The pixels as stored and as ImageMagick turns them upright, both decoded by it.
    ASSERT_TRUE(RunCommand("convert '" + jpeg + "' '" + (Dir / "stored.ppm") + "'").Ok);
    ASSERT_TRUE(RunCommand("convert '" + jpeg + "' -auto-orient '" + (Dir / "upright.ppm") + "'").Ok);
    const TPpm upright = ReadPpm(Dir / "upright.ppm");
    core::TRef<raster::TSysBitmap> stored = BitmapOf(ReadPpm(Dir / "stored.ppm"));

    // The store gets the unturned pixels but the JPEG's path as its name. The chooser opens the
    // file of that name to find the tag, so the turn comes from the file and not from the bitmap.
    auto store = core::New<raster::TWrapperBitmapStore>(PictureOrientationU(jpeg), stored.Get(), false,
                                                        &TRotationCallbackClass::ChooseUprightTransform);
    // The parameters must already show the turned size here, before a level is asked for: with
    // code 6 a 7 x 5 picture reports 5 x 7.
    EXPECT_EQ(store->Params().Size.Width, upright.Width);
    EXPECT_EQ(store->Params().Size.Height, upright.Height);
    const TPpm level = PpmOf(store->GetMipLevel(0));
    EXPECT_EQ(level.Width, upright.Width);
    EXPECT_EQ(level.Height, upright.Height);
    // An exact match can be asked for because both sides come from the same decoder and a turn
    // merely moves pixels.
    EXPECT_TRUE(level.Rgb == upright.Rgb);
    // Level 1 is made from the upright level 0.
    raster::TBitmap* half = store->GetMipLevel(1);
    // Halving rounds up: sides of 7 and 5 give 4 and 3.
    EXPECT_EQ(half->Width(), (upright.Width + 1) / 2);
    EXPECT_EQ(half->Height(), (upright.Height + 1) / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(EvenAndOdd, OrientationSizes,
                         ::testing::Values(std::make_pair(24, 16), std::make_pair(7, 5)));

// Codes 5, 6 and 8 exchange width and height, while 1, 2 and 3 keep them, mirrored or not. Upright
// pictures get a null fix-up, which means that there is nothing to do.
TEST_F(Orientation, ChooserSwapsTheSidesOfQuarterTurns) {
  const int codes[] = {1, 3, 6, 8, 2, 5};
  const bool swapped[] = {false, false, true, true, false, true};
  for (size_t i = 0; i < std::size(codes); ++i) {
    raster::TImageParams params;
    params.Name = PictureOrientationU(Jpeg("p" + std::to_string(i) + ".jpg", codes[i]));
    // An invented size, unrelated to the file's picture: the chooser works on the sides it is
    // given and takes just the code from the file.
    params.Size = {4000, 3000};
    const raster::TLevelFixup fixup = TRotationCallbackClass::ChooseUprightTransform(params);
    EXPECT_EQ(fixup != nullptr, codes[i] != 1);
    EXPECT_EQ(params.Size.Width, swapped[i] ? 3000 : 4000);
    EXPECT_EQ(params.Size.Height, swapped[i] ? 4000 : 3000);
  }
  EXPECT_EQ(TRotationCallbackClass::UprightTransform(6), raster::GetOrientationFixups().RotateClockwise);
  EXPECT_EQ(TRotationCallbackClass::UprightTransform(8),
            raster::GetOrientationFixups().RotateCounterClockwise);
  EXPECT_EQ(TRotationCallbackClass::UprightTransform(3), raster::GetOrientationFixups().Rotate180);
  // A code outside 1 to 8 gives no fix-up.
  EXPECT_EQ(TRotationCallbackClass::UprightTransform(9), nullptr);
}

TEST_F(Orientation, TheChooserIsTheRegistrysDefault) {
  // The units are set up first, so that the default chooser is in place when it is asked for.
  EnsureCodecUnits();
  raster::TFixupChooser chooser = raster::GetOrientationFixupChooser();
  ASSERT_TRUE(chooser);
  raster::TImageParams params;
  params.Name = PictureOrientationU(Jpeg("reg.jpg", 8));
  params.Size = {40, 30};
  EXPECT_EQ(chooser(params), raster::GetOrientationFixups().RotateCounterClockwise);
  EXPECT_EQ(params.Size.Width, 30);
}

TEST_F(Orientation, FolderEntryWinsOverExif) {
  const std::string jpeg = Jpeg("IMG.jpg", 6);
  EXPECT_EQ(Code(jpeg), 6);
  // An entry of 1 is a decision for upright and not the same as no entry: it must hide the tag's
  // 6.
  ASSERT_TRUE(WriteFolderRotation(PictureOrientationU(jpeg), 1));
  EXPECT_EQ(Code(jpeg), 1);
  const std::string saved = core::test_support::ReadAll(Dir / "KorvaneFolderInfo2.ini");
  EXPECT_NE(saved.find("[img.jpg]"), std::string::npos);
  EXPECT_NE(saved.find("RotationAngle=1"), std::string::npos);
}

TEST_F(Orientation, SectionNamesAndRawValues) {
  // The folder is dropped and the name lower-cased. Square brackets become angle ones, since they
  // would end the section line early.
  EXPECT_EQ(FolderRotationSection(u"/x/[Beach].JPG"), u"<beach>.jpg");
  const std::string jpeg = Jpeg("[Beach].jpg", 0);
  WriteText("KorvaneFolderInfo2.ini",
            "[<beach>.jpg]\nRotationAngle=8\n[other.jpg]\nRotationAngle=90\n"
            "[bad.jpg]\nRotationAngle=x\n");
  int32_t raw = 0;
  EXPECT_EQ(GetImageOrientation(PictureOrientationU(jpeg), raw), 8);
  EXPECT_EQ(raw, 8);
  const std::string other = Jpeg("other.jpg", 3);
  // The return value is a usable code while raw keeps what the file says: 90 is no orientation, so
  // the answer is 1 with raw 90. The entry still counts, so the EXIF code 3 is not used.
  EXPECT_EQ(GetImageOrientation(PictureOrientationU(other), raw), 1);
  EXPECT_EQ(raw, 90);
  // A value that is no number counts as no entry: EXIF decides.
  const std::string bad = Jpeg("bad.jpg", 3);
  EXPECT_EQ(GetImageOrientation(PictureOrientationU(bad), raw), 3);
  // An empty name is answered with 1 in both places.
  EXPECT_EQ(GetImageOrientation(u"", raw), 1);
  EXPECT_EQ(raw, 1);
}

TEST_F(Orientation, NamesTheFolderFileCannotHoldAsTheyAre) {
  // A line break in a name would split its section line: the rest became a
  // key of the picture above it. Blanks around a name are dropped by the
  // reader, so the entry was written but never found.
  const std::string kept = Jpeg("kept.jpg", 0);
  // If this name went into the file unchanged, its second line would read as an entry with the
  // value 3 under a picture's section.
  const std::string broken = Jpeg("e.jpg\nRotationAngle=3", 0);
  const std::string spaced = Jpeg(" spaced.jpg ", 0);
  ASSERT_TRUE(WriteFolderRotation(PictureOrientationU(kept), 8));
  ASSERT_TRUE(WriteFolderRotation(PictureOrientationU(broken), 6));
  ASSERT_TRUE(WriteFolderRotation(PictureOrientationU(spaced), 3));
  EXPECT_EQ(Code(kept), 8);
  EXPECT_EQ(Code(broken), 6);
  EXPECT_EQ(Code(spaced), 3);
  // Tab, carriage return and line feed become one question mark each, and the blank at the end is
  // dropped.
  EXPECT_EQ(FolderRotationSection(u"/x/\tA\r\nb.JPG "), u"?a??b.jpg");
}

TEST_F(Orientation, TurningKeepsTheFolderFilesPermissions) {
  // Asking for the hidden attribute once also opened the file to the group
  // and others as far as the umask allowed (with umask 0: to everyone).
  const std::string jpeg = Jpeg("p.jpg", 0);
  const std::string ini = Dir / "KorvaneFolderInfo2.ini";
  // The file has to exist before the turn, since the test is about keeping the mode of a file that
  // is already there.
  WriteText("KorvaneFolderInfo2.ini", "\n");
  ASSERT_EQ(chmod(ini.c_str(), 0644), 0);
  // The umask belongs to the whole process. It is put back right after the write, ahead of the
  // ASSERT, which could leave the test.
  const mode_t saved = umask(0);
  const bool written = WriteFolderRotation(PictureOrientationU(jpeg), 6);
  umask(saved);
  ASSERT_TRUE(written);
  struct stat st {};
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(Code(jpeg), 6);
}

// The old file is a fallback for the whole folder, not for single entries. The first turn creates
// the new file, and from then on b.jpg, which has neither an entry there nor a tag, counts as
// upright.
TEST_F(Orientation, OldFolderFileIsReadUntilTheFirstTurn) {
  const std::string a = Jpeg("a.jpg", 0), b = Jpeg("b.jpg", 0);
  WriteText("KorvaneFolderInfo.ini", "[a.jpg]\nRotationAngle=3\n[b.jpg]\nRotationAngle=6\n");
  EXPECT_EQ(Code(a), 3);
  EXPECT_EQ(Code(b), 6);
  ASSERT_TRUE(WriteFolderRotation(PictureOrientationU(a), 8));
  EXPECT_EQ(Code(a), 8);
  EXPECT_EQ(Code(b), 1);  // the old file is no longer seen
}

TEST_F(Orientation, OnlyJpegExtensionsAskExif) {
  const std::string jpeg = Jpeg("x.jpg", 6);
  const std::string png = Dir / "x.png";
  // The same bytes under another extension: the answer changes from 6 to 1 by the name alone.
  ASSERT_TRUE(RunCommand("cp '" + jpeg + "' '" + png + "'").Ok);
  EXPECT_EQ(Code(png), 1);
  EXPECT_EQ(Code(jpeg), 6);
  SetUseExifOrientation(false);
  // This path was answered with 6 a moment ago, so an earlier answer must not outlast the switch.
  EXPECT_EQ(Code(jpeg), 1);
}

TEST_F(Orientation, ManualRotationsSwitchedOff) {
  const std::string jpeg = Jpeg("m.jpg", 0);
  WriteText("KorvaneFolderInfo2.ini", "[m.jpg]\nRotationAngle=3\n");
  SetUseManualRotations(false);
  EXPECT_EQ(Code(jpeg), 1);
  // A refused turn must leave the file alone: once the switch is back on, the entry still says 3
  // and not 6.
  EXPECT_FALSE(WriteFolderRotation(PictureOrientationU(jpeg), 6));
  SetUseManualRotations(true);
  EXPECT_EQ(Code(jpeg), 3);
  // The folder is there but the picture is not, and a turn is refused for it.
  EXPECT_FALSE(WriteFolderRotation(PictureOrientationU(Dir / "missing.jpg"), 6));
}

// Codes 2, 4, 5 and 7 include a mirroring. Both lookups must hand them on unchanged and not reduce
// them to the nearest plain turn.
TEST_F(Orientation, MirroredExifCodesAreKept) {
  for (int code : {2, 4, 5, 7}) {
    int32_t raw = 0, exif = 0;
    const std::string jpeg = Jpeg("mirror" + std::to_string(code) + ".jpg", code);
    EXPECT_EQ(GetExifOrientation(PictureOrientationU(jpeg), exif), code);
    EXPECT_EQ(GetImageOrientation(PictureOrientationU(jpeg), raw), code);
  }
}

TEST_F(Orientation, BrokenExifCountsAsUpright) {
  TExifBuilder b(false);
  // A TIFF header is the byte-order mark, the number 42 and the offset of the first directory.
  // Here the offset is 5000 in a block of eight bytes, so the directory lies outside the data.
  TBytes tiff = testing::Join({{'I', 'I'}, b.U16(42), b.U32(5000)});
  WriteFileBytes(Dir / "broken.jpg", TExifBuilder::Jpeg(tiff));
  EXPECT_EQ(Code(Dir / "broken.jpg"), 1);
}

// Loaders ask for orientations on worker threads while the editor turns
// pictures: the folder lock keeps every turn (no read-modify-write of the
// file loses another's entry) and readers see whole files only.
class OrientationThreads : public Orientation {};

TEST_F(OrientationThreads, TurnAndReadOneFolder) {
  constexpr int kWriters = 2, kTurns = 12, kReaders = 2, kReads = 30;
  // Two quarter turns and two others, so that the swapped and the unswapped shape both turn up
  // while the readers run.
  const int32_t cycle[] = {6, 3, 8, 1};
  std::vector<std::string> pictures;
  // One picture for each writer, all in one folder: the writers share the ini file but not an
  // entry, which makes the last value of each picture certain. The EXIF code 6 is what readers see
  // before the first turn.
  for (int i = 0; i < kWriters; ++i) pictures.push_back(Jpeg("t" + std::to_string(i) + ".jpg", 6));
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      for (int t = 0; t < kTurns; ++t)
        if (!WriteFolderRotation(PictureOrientationU(pictures[size_t(w)]), cycle[t % 4])) ++bad;
    });
  for (int r = 0; r < kReaders; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        raster::TImageParams params;
        params.Name = PictureOrientationU(pictures[size_t(i % kWriters)]);
        params.Size = {40, 30};
        const raster::TLevelFixup fixup = TRotationCallbackClass::ChooseUprightTransform(params);
        // The sides start as 40 x 30, so a width of 30 means they were swapped. Swap and fix-up
        // must come from one and the same lookup; a mismatch would turn a picture into a store of
        // the wrong shape.
        const bool quarter = params.Size.Width == 30;
        if (quarter != (fixup == raster::GetOrientationFixups().RotateClockwise ||
                        fixup == raster::GetOrientationFixups().RotateCounterClockwise))
          ++bad;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad, 0);
  // With 12 turns the last index is 11 % 4 = 3, which is code 1. A lost entry would show, because
  // the EXIF tag would then answer 6.
  for (const std::string& picture : pictures) EXPECT_EQ(Code(picture), cycle[(kTurns - 1) % 4]);
}

TEST(OrientationNames, ExtensionsTable) {
  struct TCase {
    const char16_t* Name;
    bool Jpeg, Turnable;
  };
  // The last extension decides, in any case of letters. GIF and BMP files can be turned by a
  // folder entry though they have no EXIF to ask; PNG is in neither group.
  const TCase cases[] = {{u"a.jpg", true, true},      {u"a.JPEG", true, true},  {u"a.jpe", true, true},
                         {u"a.jfif", true, true},     {u"a.gif", false, true},  {u"a.BMP", false, true},
                         {u"a.dib", false, true},     {u"a.png", false, false}, {u"a", false, false},
                         {u"a.jpg.png", false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(core::UTF16ToUTF8(c.Name));
    EXPECT_EQ(IsJpegFile(c.Name), c.Jpeg);
    EXPECT_EQ(IsTurnableFile(c.Name), c.Turnable);
  }
  EXPECT_FALSE(IsJpegExtension(u".JPG"));  // the extension is compared as given
}

}  // namespace
}  // namespace codecs

namespace codecs {
namespace {

// A quarter-turn fix-up swaps the sides of the store's parameters before the
// picture is decoded: the PNG store still decodes at the picture's own size.
TEST(OrientationFixups, APngTurnsAQuarterAsImageMagickTurnsIt) {
  EnsureCodecUnits();
  TTempFolder dir;
  // Three single coloured pixels without symmetry, so a wrong direction or a mirroring cannot
  // pass. Turned clockwise, red goes from (0,0) to (1,0), lime from (2,0) to (1,2) and blue from
  // (1,1) to (0,1).
  ASSERT_TRUE(RunCommand("convert -size 3x2 xc:black -fill red -draw 'point 0,0' -fill lime -draw 'point 2,0' "
                         "-fill blue -draw 'point 1,1' '" + (dir / "a.png") + "'")
                  .Ok);
  ASSERT_TRUE(RunCommand("convert '" + (dir / "a.png") + "' -rotate 90 -depth 8 'rgb:" + (dir / "ref.rgb") + "'").Ok);
  const raster::TFixupChooser chooser = [](raster::TImageParams& Params) {
    // The chooser has to do both halves: swap the sides in the parameters and return the fix-up
    // that turns the pixels to match.
    std::swap(Params.Size.Width, Params.Size.Height);
    return raster::GetOrientationFixups().RotateClockwise;
  };
  core::TRef<core::TMemoryStream> stream = testing::StreamOf(testing::ReadFileBytes(dir / "a.png"));
  core::TRef<raster::TBitmapStore> store = raster::CreateBitmapStoreFromStream(stream.Get(), u"a.png", false, chooser);
  ASSERT_TRUE(store);
  raster::TBitmap* bitmap = store->GetMipLevel(0);
  ASSERT_EQ(bitmap->Width(), 2);
  ASSERT_EQ(bitmap->Height(), 3);
  const std::vector<uint8_t> expected = testing::ReadFileBytes(dir / "ref.rgb");
  // Raw RGB without a header: 2 x 3 pixels of three bytes.
  ASSERT_EQ(expected.size(), 18u);
  for (int32_t y = 0; y < 3; ++y) {
    std::vector<uint32_t> row(2);
    bitmap->GetPixels32(row, 0, 0, y, 2);
    for (int32_t x = 0; x < 2; ++x) {
      const size_t at = size_t(y * 2 + x) * 3;
      // The mask drops alpha, which the reference does not have. For the red pixel at x 1, y 0 the
      // offset is 3, and its bytes FF 00 00 pack to 0xFF0000.
      EXPECT_EQ(row[size_t(x)] & 0xFFFFFF, uint32_t(expected[at]) << 16 | uint32_t(expected[at + 1]) << 8 | expected[at + 2])
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace codecs

namespace codecs {
namespace {

// A JPEG whose header reads but whose data does not decode gives a blank of
// the picture's size, which the quarter-turn fix-up then turns like the
// picture: it comes out in the turned shape, as an intact picture would.
TEST(OrientationFixups, ADamagedJpegsBlankTurnsAQuarterAsThePictureWould) {
  EnsureCodecUnits();
  TTempFolder dir;
  ASSERT_TRUE(RunCommand("convert -size 64x40 gradient:red-blue -quality 90 '" + (dir / "a.jpg") + "'").Ok);
  std::vector<uint8_t> bytes = testing::ReadFileBytes(dir / "a.jpg");
  // The scan data spoiled, the header (its first few hundred bytes) kept.
  for (size_t i = 300; i < bytes.size(); i += 13) bytes[i] ^= 0x55;
  const raster::TFixupChooser chooser = [](raster::TImageParams& Params) {
    std::swap(Params.Size.Width, Params.Size.Height);
    return raster::GetOrientationFixups().RotateClockwise;
  };
  core::TRef<core::TMemoryStream> stream = testing::StreamOf(bytes);
  core::TRef<raster::TBitmapStore> store = raster::CreateBitmapStoreFromStream(stream.Get(), u"a.jpg", false, chooser);
  // The header still reads, so the damage must not keep the store from being created.
  ASSERT_TRUE(store);
  raster::TBitmap* bitmap = store->GetMipLevel(0);
  ASSERT_TRUE(bitmap);
  // The file is 64 x 40; the blank must come out as 40 x 64, in line with the swapped parameters.
  EXPECT_EQ(bitmap->Width(), 40);
  EXPECT_EQ(bitmap->Height(), 64);
}

}  // namespace
}  // namespace codecs
