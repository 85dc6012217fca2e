/*
 * Checks macro expansion in paths, path combining, file name cleaning and the lookup of special
 * folders by comparing results with literal paths. Many answers depend on environment variables,
 * so a test first pins those it needs with TEnvironment objects, whose destructors put the former
 * state back when the test ends. Locals die in reverse order, so a second object for the same
 * variable hands back the first one's value before the first restores the original. The folder
 * tests at the end also write a user-dirs.dirs file and point XDG_CONFIG_HOME at its folder.
 */
#include "os/path_macros.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"

namespace os {
namespace {

// Sets an environment variable for one test and restores it afterwards.
class TEnvironment {
 public:
  // A null Value removes the variable for the test, which is not the same as setting it to an
  // empty text.
  TEnvironment(const char* Name, const char* Value) : Name_(Name) {
    const char* old = std::getenv(Name);
    Had_ = old != nullptr;
    // The text is copied before the variable changes, because the pointer from getenv may not
    // outlive a setenv or unsetenv.
    if (old) Old_ = old;
    if (Value)
      setenv(Name, Value, 1);
    else
      unsetenv(Name);
  }
  // A variable that did not exist before is removed again; setting it to an empty Old_ would leave
  // it defined.
  ~TEnvironment() {
    if (Had_)
      setenv(Name_.c_str(), Old_.c_str(), 1);
    else
      unsetenv(Name_.c_str());
  }

 private:
  std::string Name_, Old_;
  bool Had_ = false;
};

// ExpandPathMacros changes its argument in place, so this works on a copy and lets a test compare
// the result in one expression.
UString Expanded(const UString& Path, bool OnlyAtStart = false, bool AllowEnvironment = true) {
  UString p = Path;
  ExpandPathMacros(p, OnlyAtStart, AllowEnvironment);
  return p;
}

TEST(PathMacros, TempAndUndefined) {
  TEnvironment tmp("TMPDIR", "/tmp");
  EXPECT_EQ(Expanded(u"%temp%\\x.txt"), u"/tmp\\x.txt");
  // An unknown name stays in the text together with its percent signs.
  EXPECT_EQ(Expanded(u"%NOSUCHVAR_XYL%\\x"), u"%NOSUCHVAR_XYL%\\x");
  EXPECT_EQ(Expanded(u"a%TEMP%", true), u"a%TEMP%");
  // With OnlyAtStart the first macro is replaced and the later one stays as text.
  EXPECT_EQ(Expanded(u"%TEMP%/a/%TEMP%", true), u"/tmp/a/%TEMP%");
  // The value goes in as it is: "/a/" followed by "/tmp" keeps both separators.
  EXPECT_EQ(Expanded(u"%TEMP%/a/%TEMP%"), u"/tmp/a//tmp");
  EXPECT_EQ(GetTempFolder(true), u"/tmp/");
  // The folder does not exist, so the "/tmp" expected next is the fallback and not the variable's
  // value.
  TEnvironment missing("TMPDIR", "/no/such/folder/xyl");
  EXPECT_EQ(GetTempFolder(false), u"/tmp");
}

TEST(PathMacros, XdgFoldersAndProgramFolders) {
  TEnvironment config("XDG_CONFIG_HOME", "/cfg/home");
  // Unset, so that the local data folder has to come from HOME plus "/.local/share".
  TEnvironment data("XDG_DATA_HOME", nullptr);
  TEnvironment home("HOME", "/home/tester");
  EXPECT_EQ(PathMacroValue(u"%APPDATA%", false), u"/cfg/home");
  // Macro names match without regard to case, and the second argument asks for a trailing
  // separator.
  EXPECT_EQ(PathMacroValue(u"%appdata%", true), u"/cfg/home/");
  EXPECT_EQ(PathMacroValue(u"%LOCALAPPDATA%", false), u"/home/tester/.local/share");
  EXPECT_EQ(PathMacroValue(u"%PROGRAMDATA%", true), IncludeTrailingBackslash(GetAppDataFolder(0, false)));
  EXPECT_EQ(PathMacroValue(u"TARGETOS", true), u"Win64");  // a bare name: no separator added
  EXPECT_EQ(PathMacroValue(u"%EXENAME%", false), ExeName());
  EXPECT_EQ(PathMacroValue(u"%APPPATH%", true), ExePath());
  EXPECT_EQ(PathMacroValue(u"%APPNAME%", false), u"xyl_os_tests");
  TEnvironment relative("XDG_CONFIG_HOME", "relative/dir");  // ignored: not absolute
  EXPECT_EQ(PathMacroValue(u"%APPDATA%", false), u"/home/tester/.config");
  EXPECT_EQ(PathMacroValue(u"", false), u"");
  EXPECT_EQ(PathMacroValue(u"%", false), u"");
}

TEST(PathMacros, EnvironmentOnlyWhenAllowed) {
  TEnvironment v("XYL_MACRO_TEST", "/v");
  EXPECT_EQ(Expanded(u"%XYL_MACRO_TEST%/f"), u"/v/f");
  // The variable is set, yet its macro stays as text because the last argument forbids the
  // environment.
  EXPECT_EQ(Expanded(u"%XYL_MACRO_TEST%/f", false, false), u"%XYL_MACRO_TEST%/f");
  TEnvironment tmp("TMPDIR", "/tmp");
  EXPECT_EQ(Expanded(u"%TEMP%/f", false, false), u"/tmp/f");  // listed macros still expand
}

TEST(FindPathMacro, Positions) {
  int32_t pos = 0;
  UString macro;
  EXPECT_TRUE(FindPathMacro(u"a%Bc%d", pos, macro, true, true));
  EXPECT_EQ(macro, u"%bc%");
  // Positions count from 1 and end just past the macro: the closing sign of "a%Bc%d" is character
  // 5, so pos becomes 6.
  EXPECT_EQ(pos, 6);
  // The call moves pos, so it is set again before each search.
  pos = 1;
  EXPECT_FALSE(FindPathMacro(u"a%Bc%d", pos, macro, false, false));
  pos = 1;
  EXPECT_FALSE(FindPathMacro(u"x%open", pos, macro, false, true));
  // With no closing sign the search ends one past the text: six characters give 7.
  EXPECT_EQ(pos, 7);
  pos = 1;
  EXPECT_FALSE(FindPathMacro(u"abc%", pos, macro, false, true));  // a last "%" opens nothing
}

TEST(CombinePath, Table) {
  // Each ".." removes one folder of Base, so "C:\a\b\" with "..\x" gives "C:\a\x". A drive or a
  // leading "/" in Path replaces Base, while a single leading "\" still counts as relative to it.
  // For a network path the share is the floor: two steps up from "\\srv\share\a\" stop at
  // "\\srv\share".
  struct {
    const char16_t* Base;
    const char16_t* Path;
    const char16_t* Result;
  } cases[] = {
      {u"C:\\a\\b\\", u"..\\x", u"C:\\a\\x"},
      {u"C:\\a\\b\\", u"D:\\y", u"D:\\y"},
      {u"C:\\a\\b\\", u"\\z", u"C:\\a\\b\\z"},
      {u"C:\\a\\b\\", u"..\\..\\..\\..\\x", u"C:\\x"},  // never above the root
      {u"C:\\a\\b\\", u"", u"C:\\a\\b"},
      {u"C:\\a\\b\\", u"..\\", u"C:\\a"},
      {u"/home/u/p/", u"../m/x.jpg", u"/home/u/m/x.jpg"},
      {u"/home/u/p/", u"/abs/x", u"/abs/x"},
      {u"/home/u/p/", u"sub/x", u"/home/u/p/sub/x"},
      {u"/home/u/p", u"x", u"/home/u/p/x"},
      {u"\\\\srv\\share\\a\\", u"..\\..\\x", u"\\\\srv\\share\\x"},
  };
  for (const auto& c : cases) {
    UString result;
    CombinePath(result, c.Base, c.Path);
    EXPECT_EQ(result, c.Result);
  }
  UString result;
  // The last argument names the separator used in both inputs; the result is written with "/".
  CombinePath(result, u"C:|a|b|", u"..|x", u'|');
  EXPECT_EQ(result, u"C:/a/x");
}

TEST(FileNames, InvalidCharactersAndRoots) {
  UString name = u"a\tb?c";
  // The count covers both changes, although the tab turns into a blank and only "?" into the given
  // replacement.
  EXPECT_EQ(ReplaceInvalidFileNameChars(name, '_'), 2);
  EXPECT_EQ(name, u"a b_c");
  // The name holds no invalid character by now, so it is the replacement itself that is refused.
  EXPECT_THROW(ReplaceInvalidFileNameChars(name, '?'), core::EAssertionFailed);
  for (const char16_t* root : {u"C:", u"C:\\", u"c:/", u"/", u"\\\\srv\\share", u"\\\\srv\\share\\"})
    EXPECT_TRUE(IsRootFolder(root));
  for (const char16_t* path : {u"C:\\a", u"/home", u"", u"a"}) EXPECT_FALSE(IsRootFolder(path));
  UString p = u"/a";
  SetTrailingBackslash(p, true);
  EXPECT_EQ(p, u"/a/");
  SetTrailingBackslash(p, false);
  EXPECT_EQ(p, u"/a");
  UString empty;
  // An empty path stays empty here, whereas IncludeTrailingBackslash turns it into "/".
  SetTrailingBackslash(empty, true);
  EXPECT_EQ(empty, u"");
  UString r = u"keep";
  // The new character comes before the old one. When the old one does not occur, the result is
  // false and the output text keeps its former content.
  EXPECT_FALSE(ReplaceChar(r, u"abc", u'x', u'z'));
  EXPECT_EQ(r, u"keep");
  EXPECT_TRUE(ReplaceChar(r, u"a\\b\\c", u'/', u'\\'));
  EXPECT_EQ(r, u"a/b/c");
}

TEST(ExpandPath, MakesAbsoluteAgainstTheProgramFolder) {
  TEnvironment tmp("TMPDIR", "/tmp");
  EXPECT_EQ(ExpandPath(u"%TEMP%/x"), u"/tmp/x");
  // ExePath() already ends with a separator, so the relative name can be appended directly.
  EXPECT_EQ(ExpandPath(u"codecs/a.so"), ExePath() + u"codecs/a.so");
}

}  // namespace
}  // namespace os

namespace os {
namespace {

TEST(SpecialFolders, XdgUserDirectories) {
  core::test_support::TTempFolder dir;
  core::test_support::WriteAll(dir.Native("user-dirs.dirs"),
                               "# written by the desktop\n"
                               "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                               "XDG_MUSIC_DIR=\"/srv/music\"\n"
                               "XDG_VIDEOS_DIR=\"$HOME/\"\n");
  TEnvironment config("XDG_CONFIG_HOME", dir.Path().c_str());
  TEnvironment home("HOME", "/home/tester");
  // Cleared so that a value inherited from the user's session cannot stand in for an entry the
  // file lacks.
  TEnvironment pictures("XDG_PICTURES_DIR", nullptr);
  TEnvironment share("XDG_PUBLICSHARE_DIR", nullptr);
  EXPECT_EQ(GetDocumentsFolder(false, false), u"/home/tester/Docs");
  EXPECT_EQ(GetDocumentsFolder(true, true), u"/home/tester/Docs/");  // no public share: the user's
  EXPECT_EQ(GetMediaFolder(2, true), u"/srv/music/");
  EXPECT_EQ(GetMediaFolder(3, false), u"/home/tester/Docs");  // switched off: documents
  EXPECT_EQ(GetMediaFolder(1, false), u"/home/tester/Docs");
  // XDG_CONFIG_HOME is itself the application data folder, so the answer is the temporary folder.
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA, false), FromNativePath(dir.Path()));
  // An unknown number gives an empty text, and no separator is added to it although one is asked
  // for.
  EXPECT_EQ(GetSpecialFolder(999, true), u"");
}


// The values as the shell reads the file (xdg-user-dir sources it): quoted
// words with backslash escapes, comments after them.
TEST(SpecialFolders, UserDirectoryValuesReadAsTheShellReadsThem) {
  core::test_support::TTempFolder dir;
  core::test_support::WriteAll(dir.Native("user-dirs.dirs"),
                               "XDG_DOCUMENTS_DIR=\"$HOME/Pi\\\"cs\"\n"
                               "XDG_MUSIC_DIR=\"$HOME/M\"   # the player's\n"
                               "XDG_VIDEOS_DIR=\"$HOME/../v\\\\w\"\n");
  TEnvironment config("XDG_CONFIG_HOME", dir.Path().c_str());
  TEnvironment home("HOME", "/home/tester");
  const struct {
    int32_t Csidl;
    const char* Kind;
  } kCases[] = {{CSIDL_PERSONAL, "DOCUMENTS"}, {CSIDL_MYMUSIC, "MUSIC"}, {CSIDL_MYVIDEO, "VIDEOS"}};
  for (const auto& c : kCases) {
    std::string expected;
    // HOME and the configuration folder are given on the command line too, so the tool reads the
    // same file as the code under test.
    if (FILE* p = popen(("env HOME=/home/tester XDG_CONFIG_HOME='" + dir.Path() + "' xdg-user-dir " + c.Kind).c_str(), "r")) {
      char buffer[512];
      while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) expected.append(buffer, n);
      pclose(p);
    }
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    // Checked before the home folder answer is cleared, because from then on an empty text is a
    // valid expectation and would hide a tool that printed nothing.
    ASSERT_FALSE(expected.empty()) << "xdg-user-dir is missing";
    // Where the file names no folder the tool answers the home folder.
    if (expected == "/home/tester") expected.clear();
    EXPECT_EQ(core::UTF16ToUTF8(GetSpecialFolder(c.Csidl, false)), expected) << c.Kind;
  }
}

}  // namespace
}  // namespace os
