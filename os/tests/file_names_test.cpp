#include "os/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/tests/test_support.h"

namespace os {
namespace {

using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

TEST(FileNames, StripQuotes) {
  struct TCase {
    const char16_t* In;
    const char16_t* Out;
    bool Stripped;
  };
  const TCase cases[] = {{u"\"", u"\"", false},   {u"\"\"", u"", true},    {u"\"a b\"", u"a b", true},
                         {u"\"a", u"\"a", false}, {u"a\"", u"a\"", false}, {u"", u"", false}};
  for (const TCase& c : cases) {
    UString text = c.In;
    EXPECT_EQ(StripQuotes(text), c.Stripped) << std::string(text.begin(), text.end());
    EXPECT_EQ(text, c.Out);
  }
}

TEST(FileNames, StripBaseFolder) {
  EXPECT_EQ(StripBaseFolder(u"C:\\Shows\\show.xsh", u"\"c:\\shows\\music.mp3\""), u"music.mp3");
  EXPECT_EQ(StripBaseFolder(u"C:\\Shows\\show.xsh", u"\"D:\\Other\\music.mp3\""), u"D:\\Other\\music.mp3");
  EXPECT_EQ(StripBaseFolder(u"/home/u/show.xsh", u"/home/u/a.jpg"), u"a.jpg");
  EXPECT_EQ(StripBaseFolder(u"/home/u/show.xsh", u"/home/u/sub/a.jpg"), u"/home/u/sub/a.jpg");
}

// Paths are written with either separator; compared with '/' throughout.
UString Slashes(UString S) {
  for (char16_t& c : S)
    if (c == u'\\') c = u'/';
  return S;
}

TEST(FileNames, ExtractProgramPath) {
  EXPECT_EQ(ExtractProgramPath(u"C:\\Shows\\show.xsh", u"  \"C:\\Program Files\\App\\app.exe\" -x"),
            u"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(Slashes(ExtractProgramPath(u"C:\\Shows\\show.xsh", u"tools\\run.exe a b")),
            u"C:/Shows/tools/run.exe");
  EXPECT_EQ(Slashes(ExtractProgramPath(u"C:\\Shows\\sub\\show.xsh", u"..\\run.exe")), u"C:/Shows/run.exe");
  EXPECT_EQ(ExtractProgramPath(u"/home/u/show.xsh", u"/usr/bin/prog --x"), u"/usr/bin/prog");
  EXPECT_EQ(ExtractProgramPath(u"/home/u/show.xsh", u"\"unterminated name"), u"/home/u/unterminated name");
}

TEST(FileNames, Splitters) {
  EXPECT_EQ(ExtractLastPathName(u"C:\\a\\b.txt"), u"b.txt");
  EXPECT_EQ(ExtractLastPathName(u"/a/b/"), u"b");
  EXPECT_EQ(ExtractFolderPath(u"/a/b/c.txt", false), u"/a/b");
  EXPECT_EQ(ExtractFolderPath(u"C:\\a\\c.txt", true), u"C:\\a\\");
}

TEST(FileNames, ListFoldersContaining) {
  TTempFolder dir;
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  int32_t newest = 5;
  ListFoldersContaining(dir(""), u"style.ini", list.Get(), newest);
  EXPECT_EQ(newest, -1);
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_TRUE(RunQuietly("cd '" + dir.Path() +
                         "' && mkdir one two three && touch one/style.ini three/style.ini " +
                         "two/other.ini style.ini"));
  ListFoldersContaining(dir(""), u"style.ini", list.Get(), newest);
  ASSERT_EQ(list->GetCount(), 2);
  const UString a = list->GetString(0), b = list->GetString(1);
  EXPECT_TRUE((a == u"one" && b == u"three") || (a == u"three" && b == u"one"));
  // Made one after the other within one run: the creation (change) times
  // are equal or rising; "three" was made last or ties and the first listed wins.
  EXPECT_GE(newest, 0);
}

}  // namespace
}  // namespace os
