/*
 * Tests the table of library macros, which maps names such as %lib% to folders, and the expansion
 * that turns a name holding such macros into a path. The table and the linked path resolver are
 * shared state outside the fixture, so the fixture swaps them around each test. A typical test
 * creates files in a temporary folder, registers folders in search order, then compares the
 * expanded name with the expected path. Later tests check how entries are added and copied, the
 * default entries, and the callers that expand through the same table.
 */
#include "scene/library_macros.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "core/tests/test_support.h"
#include "graphics/codecs/files_cache.h"
#include "os/path_macros.h"
#include "scene/scene_units.h"

namespace scene {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

// Widens byte by byte without decoding UTF-8, so it gives the right text only for ASCII names and
// folders.
UString MacroU(const std::string& Text) { return UString(Text.begin(), Text.end()); }

// Each case starts from an empty table and leaves the one it found.
class LibraryMacros : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table must be saved before it is cleared, or TearDown would put back an empty one.
    GetLibraryMacros(Saved_);
    SetLibraryMacros({});
  }
  void TearDown() override {
    SetLibraryMacros(Saved_);
    // Unlike the table, the resolver is not restored but reset to null. Tests that expect paths
    // without the "<linked>" mark depend on this.
    SetLinkedPathResolver(nullptr);
  }
  // Copies the table out, appends one entry and stores it back, so repeated calls with one name
  // build its search order. A failed ASSERT_GE leaves only this helper: the table stays unchanged
  // and the calling test runs on.
  void Register(const std::string& Name, const std::string& Folder, bool AcceptMissing) {
    TLibraryMacroList list;
    GetLibraryMacros(list);
    ASSERT_GE(AddLibraryMacro(list, MacroU(Name), MacroU(Folder), AcceptMissing), 0);
    SetLibraryMacros(list);
  }
  // The content does not matter, since the tests only ask whether the file exists.
  void MakeFile(const std::string& Path) {
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    WriteAll(Path, "x");
  }

  TTempFolder Temp_;

 private:
  TLibraryMacroList Saved_;
};

// The visible prefix shows that the resolver was called and which relative path it was given.
UString MarkLinked(const UString& Path) { return u"<linked>" + Path; }

TEST_F(LibraryMacros, StoreMacroInCapitalsKeepsTheMember) {
  // With no resolver the macro and the separator after it are simply dropped, and the "|3" part
  // stays at the end.
  EXPECT_EQ(ExpandLibraryMacros(u"%STORE%\\pics\\a.jpg|3"), u"pics\\a.jpg|3");
  SetLinkedPathResolver(&MarkLinked);
  EXPECT_EQ(ExpandLibraryMacros(u"%STORE%\\pics\\a.jpg|3"), u"<linked>pics\\a.jpg|3");
  EXPECT_EQ(ExpandLibraryMacros(u"%Store%/b.png"), u"<linked>b.png");
}

TEST_F(LibraryMacros, StylesAndEffectsLiveInTheirLibraryFolders) {
  SetLinkedPathResolver(&MarkLinked);
  // Only the macro and its separator are replaced: the folder brings its own "/", while the later
  // backslash is kept.
  EXPECT_EQ(ExpandLibraryMacros(u"%styles%\\x\\style.xml"), u"<linked>Slide Styles/x\\style.xml");
  EXPECT_EQ(ExpandLibraryMacros(u"%EFFECTS%/t/e.effsrc|m"), u"<linked>Transitions/t/e.effsrc|m");
  // The macro alone: the folder itself.
  EXPECT_EQ(ExpandLibraryMacros(u"%store%"), u"<linked>");
}

TEST_F(LibraryMacros, TableEntriesOfStylesAreNotConsultedByExpansion) {
  // The file really exists in the registered folder, so a table lookup would find it and change
  // the result.
  MakeFile(Temp_ / "lib/x/style.xml");
  Register("%styles%", Temp_ / "lib", false);
  EXPECT_EQ(ExpandLibraryMacros(u"%styles%/x/style.xml"), u"Slide Styles/x/style.xml");
  TLibraryMacroList list;
  GetLibraryMacros(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items[0].Folder, MacroU(Temp_ / "lib"));
}

TEST_F(LibraryMacros, FirstFolderHoldingTheFileWins) {
  MakeFile(Temp_ / "b/pic.jpg");
  MakeFile(Temp_ / "c/pic.jpg");
  Register("%lib%", Temp_ / "a", false);
  Register("%lib%", Temp_ / "b", false);
  Register("%lib%", Temp_ / "c", false);
  // Folder a lacks the file, and b comes before c in order of registration, so b is chosen. The
  // macro name matches in any letter case.
  EXPECT_EQ(ExpandLibraryMacros(u"%LIB%/pic.jpg"), MacroU(Temp_ / "b") + u"/pic.jpg");
  // Only the part before "|" has to exist.
  EXPECT_EQ(ExpandLibraryMacros(u"%lib%/pic.jpg|7"), MacroU(Temp_ / "b") + u"/pic.jpg|7");
}

TEST_F(LibraryMacros, MissingEverywhereTakesTheLastAcceptingFolder) {
  struct TCase {
    bool AcceptA, AcceptB, AcceptC;
    const char* Expected;  // folder name, or "" for unexpanded
  };
  // With no file anywhere, a later accepting folder replaces an earlier one. In the second case a
  // accepts, b takes over and c refuses, which leaves b.
  const TCase cases[] = {{true, false, true, "c"},
                         {true, true, false, "b"},
                         {true, false, false, "a"},
                         {false, false, false, ""}};
  for (const TCase& c : cases) {
    // Register appends, so without this reset the folders of the previous case would still take
    // part.
    SetLibraryMacros({});
    Register("%lib%", Temp_ / "a", c.AcceptA);
    Register("%lib%", Temp_ / "b", c.AcceptB);
    Register("%lib%", Temp_ / "c", c.AcceptC);
    const UString expected = *c.Expected ? MacroU(Temp_ / c.Expected) + u"/none.jpg" : UString(u"%lib%/none.jpg");
    EXPECT_EQ(ExpandLibraryMacros(u"%lib%/none.jpg"), expected) << c.Expected;
  }
}

TEST_F(LibraryMacros, ExistingFileReplacesAnAcceptedMissingOne) {
  MakeFile(Temp_ / "b/pic.jpg");
  Register("%lib%", Temp_ / "a", true);
  Register("%lib%", Temp_ / "b", false);
  Register("%lib%", Temp_ / "c", true);
  // Folder a is only a fallback until b is found to hold the file. The search then ends, so the
  // accepting c cannot take over.
  EXPECT_EQ(ExpandLibraryMacros(u"%lib%/pic.jpg"), MacroU(Temp_ / "b") + u"/pic.jpg");
}

TEST_F(LibraryMacros, UnknownAndUnclosedMacrosStayAsWritten) {
  Register("%lib%", Temp_ / "a", true);
  EXPECT_EQ(ExpandLibraryMacros(u"%other%/x.jpg"), u"%other%/x.jpg");
  EXPECT_EQ(ExpandLibraryMacros(u"%lib"), u"%lib");
  EXPECT_EQ(ExpandLibraryMacros(u"x%"), u"x%");
  EXPECT_EQ(ExpandLibraryMacros(u""), u"");
  // Scanning goes on after an unknown macro and after an expanded one; an
  // unclosed "%" ends it.
  EXPECT_EQ(ExpandLibraryMacros(u"%other%%lib%/x"), u"%other%" + MacroU(Temp_ / "a") + u"/x");
  EXPECT_EQ(ExpandLibraryMacros(u"%lib%/%lib%/x%lib"), MacroU(Temp_ / "a") + u"/" + MacroU(Temp_ / "a") + u"/x%lib");
}

TEST_F(LibraryMacros, FolderWithPercentSignsIsNotExpandedAgain) {
  Register("%lib%", Temp_ / "50%x%", true);
  // This entry accepts missing files, so scanning the inserted folder again would show up as the
  // "never" path.
  Register("%x%", Temp_ / "never", true);
  EXPECT_EQ(ExpandLibraryMacros(u"%lib%/f"), MacroU(Temp_ / "50%x%") + u"/f");
}

// A stored name can hold thousands of macros and a project can register
// thousands of folders: the work one name costs stays bounded (before, a
// name of 2000 macros took seconds, each expansion copying and checking the
// ever longer name).
TEST_F(LibraryMacros, HostileNamesAndTablesCostBoundedWork) {
  // The folder contains its own macro, so expanding inserted text again would never finish.
  Register("%a%", Temp_ / "a%a%", true);
  UString many;
  for (int32_t i = 0; i < 400; ++i) many += u"%a%";
  const UString expanded = ExpandLibraryMacros(many);
  size_t folders = 0;
  for (size_t at = expanded.find(MacroU(Temp_ / "a")); at != UString::npos; at = expanded.find(MacroU(Temp_ / "a"), at + 1))
    ++folders;
  // The test accepts from 1 to 64 expansions out of 400, so it does not pin the exact limit.
  EXPECT_GE(folders, 1u);
  EXPECT_LE(folders, 64u);
  // A name longer than any path is left as it is.
  const UString longName = u"%a%/" + UString(PATH_MAX, u'x');
  // EXPECT_TRUE keeps a failure from printing two strings longer than PATH_MAX.
  EXPECT_TRUE(ExpandLibraryMacros(longName) == longName);
  // The file sits in the 100th folder of one macro: not looked for so far.
  std::filesystem::create_directories(Temp_ / "f99");
  WriteAll(Temp_ / "f99/pic.jpg", "x");
  TLibraryMacroList list;
  // Index 99 is the folder with the file. No entry accepts missing files, so a search that stops
  // earlier leaves the name unexpanded.
  for (int32_t i = 0; i < 100; ++i) AddLibraryMacro(list, u"%many%", MacroU(Temp_ / ("f" + std::to_string(i))), false);
  SetLibraryMacros(list);
  EXPECT_EQ(ExpandLibraryMacros(u"%many%/pic.jpg"), u"%many%/pic.jpg");
}

TEST_F(LibraryMacros, AddFoldsTheNameAndCleansTheFolder) {
  TLibraryMacroList list;
  // The return value is the index of the new entry, here 0 and then 1.
  EXPECT_EQ(AddLibraryMacro(list, u"%LiB%", MacroU(Temp_ / "a/"), true), 0);
  EXPECT_EQ(AddLibraryMacro(list, u"%two%", u"rel\\dir\\", false), 1);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items[0].Name, u"%lib%");
  EXPECT_EQ(list.Items[0].Folder, MacroU(Temp_ / "a"));
  EXPECT_TRUE(list.Items[0].AcceptMissing);
  UString absolute;
  // The absolute form depends on the working directory, so it is computed here rather than written
  // out.
  os::MakeAbsolutePath(absolute, u"rel\\dir");
  EXPECT_EQ(list.Items[1].Folder, absolute);
  EXPECT_NE(absolute.find(u"rel"), 0u);  // made absolute
  EXPECT_FALSE(list.Items[1].AcceptMissing);
  // Names that are not one macro, and empty folders, are refused.
  for (const char16_t* bad : {u"", u"%", u"%%", u"lib", u"%lib", u"lib%", u"%a%b%"})
    EXPECT_EQ(AddLibraryMacro(list, bad, u"/x", false), -1)
        << std::string(bad, bad + std::char_traits<char16_t>::length(bad));
  EXPECT_EQ(AddLibraryMacro(list, u"%ok%", u"", false), -1);
  // Refused entries leave the list as it was, with the two added above.
  EXPECT_EQ(list.Count(), 2);
  ClearLibraryMacros(list);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(LibraryMacros, FolderPathMacrosAreExpanded) {
  TLibraryMacroList list;
  ASSERT_EQ(AddLibraryMacro(list, u"%lib%", u"%TEMP%/lib", false), 0);
  UString temp = u"%TEMP%";
  // The expected folder is computed the same way, so the test holds for any value of TEMP. The
  // entry already stores the expanded path.
  os::ExpandPathMacros(temp, false);
  EXPECT_EQ(list.Items[0].Folder, temp + u"/lib");
}

TEST_F(LibraryMacros, SetAndGetCopyTheTable) {
  TLibraryMacroList list;
  AddLibraryMacro(list, u"%a%", u"/one", false);
  AddLibraryMacro(list, u"%b%", u"/two", true);
  SetLibraryMacros(list);
  list.Items[0].Folder = u"/changed";  // the table holds its own copy
  TLibraryMacroList back;
  // This entry must vanish: a GetLibraryMacros that appended would give a count of 3.
  AddLibraryMacro(back, u"%stale%", u"/x", false);
  GetLibraryMacros(back);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Items[0].Name, u"%a%");
  EXPECT_EQ(back.Items[0].Folder, u"/one");
  EXPECT_EQ(back.Items[1].Name, u"%b%");
  EXPECT_TRUE(back.Items[1].AcceptMissing);
}

TEST_F(LibraryMacros, DefaultsAreInstalledAndUserFoldersAcceptMissingFiles) {
  const TLibraryMacroList defaults = DefaultLibraryMacros();
  ASSERT_EQ(defaults.Count(), 4);
  const char16_t* names[] = {u"%styles%", u"%styles%", u"%effects%", u"%effects%"};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(defaults.Items[size_t(i)].Name, names[i]);
    // Entries come in pairs per macro, and the second of each pair, at index 1 and 3, accepts
    // missing files.
    EXPECT_EQ(defaults.Items[size_t(i)].AcceptMissing, i % 2 == 1);
    EXPECT_EQ(defaults.Items[size_t(i)].Folder.find(u'%'), UString::npos);
  }
  UString user = u"%LOCALAPPDATA%";
  os::ExpandPathMacros(user, false);
  EXPECT_EQ(defaults.Items[1].Folder, user + u"/Korvane/Styles");
}

TEST_F(LibraryMacros, FileExistsThroughTheMacros) {
  MakeFile(Temp_ / "a/pic.jpg");
  Register("%lib%", Temp_ / "a", false);
  EXPECT_TRUE(LibraryFileExists(u"%lib%/pic.jpg"));
  EXPECT_FALSE(LibraryFileExists(u"%lib%/other.jpg"));
}

TEST_F(LibraryMacros, CodecsExpandThroughTheTable) {
  EnsureSceneUnits();
  // The folder accepts missing files, so m.png need not exist for the macro to expand.
  Register("%lib%", Temp_ / "a", true);
  EXPECT_EQ(codecs::ExpandLibraryMacros(u"%lib%/m.png"), MacroU(Temp_ / "a") + u"/m.png");
}

}  // namespace
}  // namespace scene
