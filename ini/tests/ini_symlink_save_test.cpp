// A settings file kept behind a symbolic link (as dotfile managers do) is
// saved through the link: the link stays and the file it names changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/tests/test_support.h"
#include "ini/ini_document.h"

namespace ini {
namespace {

namespace fs = std::filesystem;
using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// The test saves over a linked file and checks the link, the target's bytes, a fresh load and what
// is left in both folders.
TEST(IniSymlinkSave, TheLinkStaysAndItsTargetHoldsTheNewText) {
  TTempFolder dir;
  fs::create_directories(dir.Native("dotfiles"));
  fs::create_directories(dir.Native("config"));
  WriteAll(dir.Native("dotfiles/settings.ini"), "[Main]\r\nName=old\r\n");
  // The link's text is relative, so it resolves from the config folder that holds the link, not
  // from the working directory.
  fs::create_symlink("../dotfiles/settings.ini", dir.Native("config/settings.ini"));
  auto doc = core::New<TIniFile>();
  ASSERT_TRUE(doc->LoadFromFile(dir("config/settings.ini")));
  EXPECT_EQ(doc->ReadString(u"Main", u"Name", u""), u"old");
  doc->WriteString(u"Main", u"Name", u"new");
  ASSERT_TRUE(doc->SaveToFile(dir("config/settings.ini")));
  // symlink_status looks at the link itself; status would follow it and report the regular file
  // behind it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.Native("config/settings.ini"))));
  EXPECT_EQ(fs::read_symlink(dir.Native("config/settings.ini")), "../dotfiles/settings.ini");
  // The save adds the UTF-8 mark, which the loaded text did not have.
  EXPECT_EQ(ReadAll(dir.Native("dotfiles/settings.ini")), "\xEF\xBB\xBF[Main]\r\nName=new\r\n");
  auto back = core::New<TIniFile>();
  ASSERT_TRUE(back->LoadFromFile(dir("config/settings.ini")));
  EXPECT_EQ(back->ReadString(u"Main", u"Name", u""), u"new");
  // One entry per folder: a helper file left over from the save would raise a count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native("dotfiles")), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Native("config")), {}), 1);
}

}  // namespace
}  // namespace ini
