#include "player/slide_printing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"
#include "tests/support/log_capture.h"

namespace player {
namespace {

std::string SlidePrintingReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets PATH for one test.
class TPath {
 public:
  explicit TPath(const std::string& Path) : Saved_(getenv("PATH") ? getenv("PATH") : "") {
    setenv("PATH", Path.c_str(), 1);
  }
  ~TPath() { setenv("PATH", Saved_.c_str(), 1); }

 private:
  std::string Saved_;
};

class SlidePrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    char pattern[] = "/tmp/xyl_print_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + Folder_ + "'").c_str()); }
  std::string Folder_;
};

// 7 x 5, 24-bit: rows of 21 bytes, padded to 24 in the file.
core::TRef<raster::TDirectBitmap> Picture() {
  auto bitmap = core::New<raster::TDirectBitmap>(7, 5, raster::pfR8G8B8);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 21; ++x) bitmap->Lines8(y)[x] = uint8_t(x * 11 + y * 37 + 3);
  return bitmap;
}

// The same pixels as a PPM (R, G, B; memory holds B, G, R).
void WritePpm(raster::TDirectBitmap* Bitmap, const std::string& Path) {
  std::ofstream out(Path, std::ios::binary);
  out << "P6\n7 5\n255\n";
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      const uint8_t* p = Bitmap->Lines8(y) + x * 3;
      out << char(p[2]) << char(p[1]) << char(p[0]);
    }
}

TEST_F(SlidePrinting, TwoPrintsMakeTwoPngsThatLpGets) {
  // A stand-in lp that writes down its arguments.
  const std::string bin = Folder_ + "/bin", calls = Folder_ + "/lp.calls";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  {
    std::ofstream lp(bin + "/lp");
    lp << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << calls << "'\necho >> '" << calls
       << "'\n";
  }
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0700), 0);
  TPath path(bin + ":/usr/bin:/bin");
  auto bitmap = Picture();
  PrintBitmap(bitmap.Get());
  const std::string folder = core::UTF16ToUTF8(PrintFolder());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  PrintBitmap(bitmap.Get());
  EXPECT_EQ(core::UTF16ToUTF8(PrintFolder()), folder);

  std::vector<std::string> lines;
  for (int i = 0; i < 200 && lines.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream text(SlidePrintingReadAll(calls));
    lines.clear();
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> files;
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.starts_with("--|" + folder)) << line;
    files.push_back(line.substr(3, line.size() - 4));
    EXPECT_TRUE(files.back().ends_with(".png")) << line;
    // The name is a braced GUID.
    EXPECT_EQ(files.back().size(), folder.size() + 38 + 4) << line;
  }
  EXPECT_NE(files[0], files[1]);
  const std::string ppm = Folder_ + "/picture.ppm";
  WritePpm(bitmap.Get(), ppm);
  for (const std::string& file : files) {
    // ImageMagick sees the picture, pixel for pixel (from a copy: it reads
    // the brackets of the temporary folder's name as a frame range).
    const std::string copy = Folder_ + "/printed.png";
    ASSERT_EQ(std::system(("cp '" + file + "' '" + copy + "'").c_str()), 0);
    EXPECT_EQ(std::system(("compare -metric AE '" + copy + "' '" + ppm + "' null: 2>/dev/null").c_str()), 0)
        << file;
    // The signature and the header, read by Python: 7 x 5, 8-bit channels.
    const std::string check =
        "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
        "w,h,depth=struct.unpack('>IIB',d[16:25]); "
        "sys.exit(0 if d[:8]==b'\\x89PNG\\r\\n\\x1a\\n' and d[12:16]==b'IHDR' and (w,h,depth)==(7,5,8) else 1)\" '" +
        file + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << file;
  }
}

// Names go to lp as one argument each, after "--", with no shell between:
// a leading "-", spaces, UTF-8 and shell syntax stay the file's name.
TEST_F(SlidePrinting, OddFileNamesReachLpAsTheyAre) {
  const std::string bin = Folder_ + "/bin", calls = Folder_ + "/lp.calls";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  {
    std::ofstream lp(bin + "/lp");
    // One write per call: the calls run at the same time.
    lp << "#!/bin/sh\nl=''; for a in \"$@\"; do l=\"$l$a|\"; done; printf '%s\\n' \"$l\" >> '" << calls
       << "'\n";
  }
  ASSERT_EQ(chmod((bin + "/lp").c_str(), 0700), 0);
  TPath path(bin + ":/usr/bin:/bin");
  const std::string names[] = {"-d evil.bmp", Folder_ + "/a b \xC3\xBC\xE2\x82\xAC.bmp",
                               "$(touch " + Folder_ + "/ran).bmp", "x.bmp; touch " + Folder_ + "/ran"};
  for (const std::string& name : names) ShellPrint(core::UTF8ToUTF16(name));
  std::vector<std::string> lines;
  for (int i = 0; i < 200 && lines.size() < std::size(names); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::istringstream text(SlidePrintingReadAll(calls));
    lines.clear();
    for (std::string line; std::getline(text, line);) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), std::size(names));
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const std::string& name : names) expected.push_back("--|" + name + "|");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_NE(access((Folder_ + "/ran").c_str(), F_OK), 0);
}

TEST_F(SlidePrinting, NothingToPrintWithoutAPictureOrAWritableFormat) {
  PrintPicture(nullptr);
  PrintBitmap(nullptr);
  // An 8-bit bitmap has no BMP form here: nothing is written, nothing printed.
  auto grey = core::New<raster::TDirectBitmap>(4, 4, raster::pfY8);
  const std::string before = core::UTF16ToUTF8(PrintFolder());
  PrintBitmap(grey.Get());
  const std::string folder = core::UTF16ToUTF8(PrintFolder());
  if (!folder.empty() && folder != before) {
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + folder + "')\"").c_str()), 0);
  }
}

TEST(SlidePrintingWithoutLp, IsLoggedOnce) {
  char pattern[] = "/tmp/xyl_nolp_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  test_support::TLogCapture log;
  {
    TPath path(pattern);
    ShellPrint(u"/tmp/a.bmp");
    ShellPrint(u"/tmp/b.bmp");
  }
  EXPECT_EQ(log.Count("\"lp\""), 1);
  rmdir(pattern);
}

}  // namespace
}  // namespace player
