// Old projects as careless and hostile users make them: pictures larger
// than 16 bits a side.

#include <gtest/gtest.h>

#include "project/convert/object_geometry.h"
#include "project/convert/tests/old_projects_test_support.h"

namespace project {
namespace {

using namespace convert_tests;

// A PNG header of the given size (no pixel data: only the header is read),
// and its size as `file` reads it.
std::string WideHeaderPng(const std::string& Path, int64_t W, int64_t H, std::string& FileSays) {
  Shell("python3 -c \"import struct,zlib\n"
        "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "open('" + Path + "','wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB'," +
        std::to_string(W) + "," + std::to_string(H) + ",8,0,0,0,0))+c(b'IEND',b''))\"");
  const std::string says = Shell("file -b '" + Path + "'");
  const size_t comma = says.find(", ");
  FileSays = comma == std::string::npos ? says : says.substr(comma + 2, says.find(',', comma + 2) - comma - 2);
  return Path;
}

TEST(OldProjectsReview, PicturesWiderThanSixteenBits) {
  TScratchProject P;
  std::string says;
  const std::string path = WideHeaderPng(P.Dir + "/wide.png", 100000, 50000, says);
  ASSERT_EQ(says, "100000 x 50000");  // as an independent reader sees it
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* slide = doc->GetOrAddSection(u"Slide1");
  ini::TIniObject* picture = ini::TIniObject::Create(slide, u"Pic", u"Image");
  picture->WriteValueString(u"ImageName", Wide(path));
  const TObjectSize size = GetNaturalSize(P.Converter.Get(), picture);
  EXPECT_EQ(size.X, 100000);
  EXPECT_EQ(size.Y, 50000);
  // The background size in percent of the frame, by its height here.
  slide->WriteValueString(u"bname", Wide(path));
  ConvertBackgroundPicture(slide, P.Converter->FileName, 800, 600, true);
  EXPECT_EQ(Key(doc.Get(), "Slide1:bsize"), Narrow(FloatKeyText(50000.0f / 600.0f * 100.0f)));
}

}  // namespace
}  // namespace project
