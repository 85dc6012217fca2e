/*
 * Checks the animation keys written for a GIF against values that outside tools read from the same
 * file. ImageMagick makes a three-frame GIF in a temporary folder, and identify and Python report
 * its frames, delay and loop count. SetGifAnimationKeys then fills an object of a small in-memory
 * document, which must agree with them. A second object takes the inputs that must leave it
 * unchanged.
 */
#include "project/convert/gif_animation_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "core/tests/external_tool.h"
#include "ini/ini_bytes.h"

namespace project {
namespace {

core::TRef<ini::TIniFile> OneObject() {
  const std::string text = "[S]\r\nobject O:Image\r\nX=1\r\nend\r\n";
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(ini::BytesOf(text.data(), int32_t(text.size())));
  return doc;
}

// mkdtemp replaces the XXXXXX inside dir itself, so dir is then the finished path. An empty result
// means the folder could not be made.
std::string TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/xyl_gif_keys_XXXXXX";
  return mkdtemp(dir.data()) ? dir : std::string();
}

core::UString Wide(const std::string& S) { return core::UString(S.begin(), S.end()); }

// A GIF made by ImageMagick against identify's frame count and delay and the
// loop count of its NETSCAPE block, read by Python.
TEST(GifAnimationKeys, AnimatedGifAgainstImageMagickAndPython) {
  const std::string dir = TempDir();
  ASSERT_FALSE(dir.empty());
  const std::string gif = dir + "/Anim.GIF";
  std::string out;
  ASSERT_TRUE(core::testing_tools::RunTool("convert -delay 20 -loop 3 -size 16x12 xc:red xc:lime xc:blue '" + gif + "'",
                                           "", out));
  std::string identify;
  ASSERT_TRUE(core::testing_tools::RunTool("identify -format '%T\\n' '" + gif + "'", "", identify));
  int32_t frames = 0, delay = -1;
  std::istringstream lines(identify);
  // identify prints one line per frame. Keeping the last delay is enough because the frames share
  // one: 20 becomes 200, so AnimInterval is 200,200,200.
  for (std::string line; std::getline(lines, line);) {
    ++frames;
    delay = std::stoi(line) * 10;  // centiseconds
  }
  std::string loops;
  // The 11 bytes of NETSCAPE2.0 are followed by a size byte and an id byte, so the loop count
  // starts at offset 13, low byte first.
  ASSERT_TRUE(core::testing_tools::RunTool(
      "python3 -c \"import sys\nd=open(sys.argv[1],'rb').read(); i=d.index(b'NETSCAPE2.0'); "
      "print(d[i+13] | d[i+14] << 8)\" '" + gif + "'",
      "", loops));
  auto doc = OneObject();
  ini::TIniObject* o = doc->FindSection(u"S")->FindObject(u"O");
  SetGifAnimationKeys(o, Wide(gif));
  EXPECT_EQ(o->ReadValueString(u"AnimCount", u""), Wide(std::to_string(frames)));
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(o->ReadValueString(u"AnimRepCount", u""), Wide(std::to_string(std::stoi(loops))));
  EXPECT_EQ(o->ReadValueString(u"AnimInterval", u""), Wide(std::to_string(delay) + "," + std::to_string(delay) + "," +
                                                          std::to_string(delay)));
  auto number = [&](const char16_t* Key) {
    const core::UString text = o->ReadValueString(Key, u"0");
    return std::stoi(std::string(text.begin(), text.end()));
  };
  const int32_t columns = number(u"AnimColumns");
  const int32_t rows = number(u"AnimRows");
  // The grid's shape is left open, but it needs a cell for each frame. A missing key reads as 0
  // and fails here.
  EXPECT_GE(columns * rows, frames);
  // A still picture, another extension and a missing file change nothing.
  const std::string still = dir + "/still.gif";
  ASSERT_TRUE(core::testing_tools::RunTool("convert -size 4x4 xc:red '" + still + "'", "", out));
  auto other = OneObject();
  ini::TIniObject* p = other->FindSection(u"S")->FindObject(u"O");
  SetGifAnimationKeys(p, Wide(still));
  SetGifAnimationKeys(p, Wide(dir + "/missing.gif"));
  const std::string renamed = dir + "/anim.png";
  // The copy still holds the animated GIF, so its extension alone must keep it out.
  ASSERT_TRUE(core::testing_tools::RunTool("cp '" + gif + "' '" + renamed + "'", "", out));
  SetGifAnimationKeys(p, Wide(renamed));
  SetGifAnimationKeys(nullptr, Wide(gif));
  // The one item is the X=1 that OneObject put there.
  EXPECT_EQ(p->Count(), 1);
  core::testing_tools::RunTool("rm -rf '" + dir + "'", "", out);
}

}  // namespace
}  // namespace project
