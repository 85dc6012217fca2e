// The program's data folders and the import of another version's settings:
// the configuration, version markers, the order of the offer, and real trees
// copied with the filter (checked with diff).

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "os/special_folders.h"
#include "project/settings_import.h"

namespace project {
namespace {

// Converting to UTF-8 lets the checks compare with plain string literals, and lets gtest print
// readable text when one fails.
std::string SettingsImportN(const core::UString& S) { return core::UTF16ToUTF8(S); }
core::UString SettingsImportU(const std::string& S) { return core::UTF8ToUTF16(S); }

// Makes the parent folders first, because an ofstream does not create them. An existing file is
// replaced, which the tests use to change a tree between two runs.
void SettingsImportWriteFile(const std::string& Path, const std::string& Text) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the code under test opens it. Binary mode keeps bytes such as "\r\n" and invalid UTF-8
  // as given.
  std::ofstream(Path, std::ios::binary) << Text;
}

// Gives each test a temporary tree of its own under Root, and takes back the one global setting
// the tests share, the folder picker.
class SettingsImport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Templ = "/tmp/xyl-import-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the string's writable buffer. Root
    // is set only after it succeeds and stays empty otherwise.
    ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
    Root = Templ;
  }
  void TearDown() override {
    // The picker is global to the process. Without this reset a later test would still be answered
    // by this test's dialog.
    SetImportFolderPicker(nullptr);
    // remove_all deletes a symbolic link itself and does not follow it, so the links made by the
    // tests are no danger to their targets.
    std::filesystem::remove_all(Root);
  }
  std::string Root;
};

// One separator is cut, not all of them: "/home/u/cfg//" becomes "/home/u/cfg/". A root such as
// "/" or "C:\" keeps its separator, since without it the text would name something else.
TEST_F(SettingsImport, TheConfigurationsFoldersLoseOneTrailingSeparator) {
  struct TCase {
    const char* Common;
    const char* User;
    const char* CommonOut;
    const char* UserOut;
  } Cases[] = {
      {"/data/common/", "/home/u/cfg//", "/data/common", "/home/u/cfg/"},
      {"/", "C:\\", "/", "C:\\"},
      {"D:\\Shared\\", "/x", "D:\\Shared", "/x"},
  };
  for (const TCase& C : Cases) {
    const std::string File = Root + "/Settings.ini";
    SettingsImportWriteFile(File, std::string("[Params]\nConfigCommon=") + C.Common + "\nConfig=" + C.User + "\n");
    core::UString Common;
    core::UString User;
    ReadAppDataConfig(SettingsImportU(File), Common, User);
    EXPECT_EQ(SettingsImportN(Common), C.CommonOut);
    EXPECT_EQ(SettingsImportN(User), C.UserOut);
  }
  core::UString Common;
  core::UString User;
  // A configuration that cannot be read is an error, not a pair of empty folders. The same goes
  // for a file that gives only one of the two keys, as below.
  EXPECT_THROW(ReadAppDataConfig(SettingsImportU(Root + "/missing.ini"), Common, User), core::EAssertionFailed);
  SettingsImportWriteFile(Root + "/half.ini", "[Params]\nConfigCommon=/a\n");
  try {
    ReadAppDataConfig(SettingsImportU(Root + "/half.ini"), Common, User);
    // Reached only when nothing was thrown; FAIL ends the test here, so the catch block is the one
    // way to pass.
    FAIL();
  } catch (const core::EAssertionFailed& E) {
    // The message has to say which of the two folders is absent: ConfigCommon is given, so the
    // text must speak of the user's one.
    EXPECT_NE(E.Text().find("XylAppData"), std::string::npos);
    EXPECT_NE(E.Text().find("user"), std::string::npos);
  }
}

// The number is major * 100 + minor, with the minor part read as a whole number of at most two
// digits: "9.5" gives 9 * 100 + 5 = 905, and "10.123" drops the 3 and gives 1012. Text after a
// space is ignored. 0 means "no version" and covers a lacking part, a second dot, a sign and a
// major number too large for the result.
TEST_F(SettingsImport, VersionNumbers) {
  struct TCase {
    const char16_t* Text;
    int32_t Number;
  } Cases[] = {
      {u"10.12", 1012}, {u"10.123", 1012}, {u"9.5", 905},   {u"9.00", 900}, {u"10.0 Beta 2", 1000},
      {u"10", 0},       {u"x.1", 0},       {u"10.", 0},     {u".5", 0},     {u"", 0},
      {u"1.2.3", 0},    {u"-1.2", 0},      {u"99999999999999.1", 0},
  };
  for (const TCase& C : Cases) EXPECT_EQ(VersionMarkerNumber(C.Text), C.Number) << SettingsImportN(C.Text);
}

// The order is by number, not by text. Sorted as text, "10.0" would come before "9.0" and "Beta
// 10" before "Beta 2". A release follows its own betas although its name is the shorter one.
TEST_F(SettingsImport, CandidatesSortDevelopersFirstAndReleasesAfterTheirBetas) {
  std::vector<core::UString> Folders{u"/p/10.0", u"/p/9.0", u"/p/10.0 Beta 2", u"/p/Xylo Developer", u"/p/10.0 Beta 10"};
  TXylImportSettings::SortCandidates(Folders);
  std::vector<std::string> Names;
  for (const auto& F : Folders) Names.push_back(SettingsImportN(F));
  EXPECT_EQ(Names, (std::vector<std::string>{"/p/Xylo Developer", "/p/9.0", "/p/10.0 Beta 2", "/p/10.0 Beta 10",
                                              "/p/10.0"}));
}

TEST_F(SettingsImport, TheVersionMarkerIsABoundedFirstLineOfARegularFile) {
  // The literal is split after \xBF because a hex escape takes every hex digit that follows, so
  // "10" would be read as part of it. The byte order mark and the "\r" must both be gone from the
  // result.
  SettingsImportWriteFile(Root + "/a/Version", "\xEF\xBB\xBF" "10.2\r\nmore\n");
  EXPECT_EQ(SettingsImportN(ReadVersionMarker(SettingsImportU(Root + "/a"))), "10.2");
  // 10 << 20 bytes are 10 MiB without a line break. The result stops at 256 characters, so a huge
  // file cannot become a huge marker.
  SettingsImportWriteFile(Root + "/b/Version", std::string(10 << 20, '7'));
  EXPECT_EQ(ReadVersionMarker(SettingsImportU(Root + "/b")).size(), 256u);
  // Text that is not UTF-8, or a character cut by the bound, is no marker.
  SettingsImportWriteFile(Root + "/b2/Version", "10.\xff\n");
  // The byte 0xFF occurs nowhere in valid UTF-8. The whole marker is dropped then, not just the
  // bad byte, so "10." does not come back.
  EXPECT_EQ(SettingsImportN(ReadVersionMarker(SettingsImportU(Root + "/b2"))), "");
  // 255 digits and a character of three bytes make 258 bytes. The bound of 256 leaves only the
  // first byte of that character, which is not valid UTF-8 by itself.
  SettingsImportWriteFile(Root + "/b3/Version", std::string(255, '7') + "\xe2\x82\xac");
  EXPECT_EQ(SettingsImportN(ReadVersionMarker(SettingsImportU(Root + "/b3"))), "");
  std::filesystem::create_directories(Root + "/c");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A reader that
  // did not check the file type would hang the test.
  ASSERT_EQ(::mkfifo((Root + "/c/Version").c_str(), 0600), 0);
  EXPECT_EQ(SettingsImportN(ReadVersionMarker(SettingsImportU(Root + "/c"))), "");  // returns at once
  std::filesystem::create_directories(Root + "/d");
  // The link leads to a marker that reads well in folder "a", so the empty result comes from the
  // link alone.
  std::filesystem::create_symlink(Root + "/a/Version", Root + "/d/Version");
  EXPECT_EQ(SettingsImportN(ReadVersionMarker(SettingsImportU(Root + "/d"))), "");
  EXPECT_EQ(SettingsImportN(ReadVersionMarker(SettingsImportU(Root + "/none"))), "");
}

// What the test's dialog was shown, and what it answers.
std::vector<std::string> Shown;
// -1 is no valid index, so it shows that no dialog has been opened yet.
int32_t ShownPreselected = -1;
std::string Answer;
// How often the dialog calls Done for one offer; a value above 1 plays a dialog that reports its
// result twice.
int32_t Answers = 1;
// Records the offer and answers before it returns. Start has therefore run to its end when it
// comes back, and the tests can check the result on the next line without waiting.
void TestPicker(const std::vector<core::UString>& Candidates, int32_t Preselected,
                const std::function<void(const core::UString&)>& Done) {
  Shown.clear();
  for (const auto& C : Candidates) Shown.push_back(SettingsImportN(C));
  ShownPreselected = Preselected;
  for (int32_t I = 0; I < Answers; ++I) Done(SettingsImportU(Answer));
}

// Builds one source with entries that must and must not be copied, among sibling folders that each
// break one condition of the offer. The offer is checked first, then the copied tree.
TEST_F(SettingsImport, AnotherVersionsTreeIsCopiedWithTheFilter) {
  const std::string Parent = Root + "/Xylomar";
  // The target lies among the candidates, as a real version folder would, but holds no apr.ini and
  // so is not offered itself.
  const std::string Target = Parent + "/10.5";
  const std::string Source = Parent + "/10.0 Beta 2";
  std::filesystem::create_directories(Target);
  SettingsImportWriteFile(Source + "/apr.ini", "[Main]\nx=1\n");
  SettingsImportWriteFile(Source + "/Version", "10.0\n");
  SettingsImportWriteFile(Source + "/toolbar.ini", "t");
  SettingsImportWriteFile(Source + "/Styles/a.ini", "style");
  // The same folder name as the filtered one below, but one level deeper. It must be copied, which
  // shows that the filter looks at top-level names only.
  SettingsImportWriteFile(Source + "/Styles/convertedimages/deep.png", "deep");
  SettingsImportWriteFile(Source + "/convertedimages/x.png", "no");
  SettingsImportWriteFile(Source + "/VideoTestCache/y", "no");
  SettingsImportWriteFile(Source + "/reelcraft/z", "no");
  SettingsImportWriteFile(Root + "/outside/secret.txt", "outside");
  // A link out of the source tree. Following it would bring files into the target that do not
  // belong to the settings.
  std::filesystem::create_directory_symlink(Root + "/outside", Source + "/ext");
  SettingsImportWriteFile(Parent + "/9.0/apr.ini", "");
  SettingsImportWriteFile(Parent + "/9.0/Version", "9.0");
  SettingsImportWriteFile(Parent + "/11.0/apr.ini", "");
  SettingsImportWriteFile(Parent + "/11.0/Version", "11.0");  // newer than the program: not offered
  // A folder with settings but without a Version file is still offered; the reverse case below, a
  // marker without apr.ini, is not.
  SettingsImportWriteFile(Parent + "/NoMarker/apr.ini", "");
  SettingsImportWriteFile(Parent + "/NoSettings/Version", "9.0");
  std::filesystem::create_directory_symlink(Parent + "/9.0", Parent + "/Linked");
  SettingsImportWriteFile(Parent + "/not UTF-8 \xff/apr.ini", "");  // passed over, not a failure of the offer

  SetImportFolderPicker(&TestPicker);
  Answer = Source;
  Answers = 2;  // a dialog answering twice still copies and finishes once
  int Finished = 0;
  auto Import = core::New<TXylImportSettings>();
  Import->OnFinish = [&](TXylImportSettings*) { ++Finished; };
  // The program's beta text, "10.5 Beta", does not match the source "10.0 Beta 2", so toolbar.ini
  // is expected to stay behind.
  Import->Start(SettingsImportU(Target), u"10.5", u"10.5 Beta");
  EXPECT_EQ(Finished, 1);
  EXPECT_TRUE(Import->ImportOffered());
  EXPECT_EQ(Shown, (std::vector<std::string>{Parent + "/9.0", Source, Parent + "/NoMarker"}));
  // Indexes count from 0, so 2 is the last entry of the three shown.
  EXPECT_EQ(ShownPreselected, 2);

  // diff sees the source less its four top-level names and the link.
  const std::string Diff = core::test_support::CommandText("diff -rq '" + Source + "' '" + Target + "' 2>&1 | sort");
  // diff -rq also reports files that differ and names found only in the target. Since the whole
  // output is compared, this proves equal contents and no extra files as well as the omissions.
  EXPECT_EQ(Diff, "Only in " + Source + ": Version\n" + "Only in " + Source + ": VideoTestCache\n" + "Only in " +
                      Source + ": convertedimages\n" + "Only in " + Source + ": ext\n" + "Only in " + Source +
                      ": reelcraft\n" + "Only in " + Source + ": toolbar.ini");
  EXPECT_TRUE(std::filesystem::exists(Target + "/Styles/convertedimages/deep.png"));
  EXPECT_FALSE(std::filesystem::exists(Target + "/ext"));
  EXPECT_EQ(std::filesystem::directory_iterator(Root + "/outside")->path().filename(), "secret.txt");
}

// The top-level toolbar.ini is copied only if the program's beta text matches the source folder's
// name, with case ignored: "10.0 beta 2" matches "10.0 Beta 2". A release, with its empty beta
// text, does not get it.
TEST_F(SettingsImport, TheToolbarComesOnlyWithAMatchingBeta) {
  const std::string Parent = Root + "/P";
  SettingsImportWriteFile(Parent + "/10.0 Beta 2/apr.ini", "");
  SettingsImportWriteFile(Parent + "/10.0 Beta 2/toolbar.ini", "bar");
  SettingsImportWriteFile(Parent + "/10.0 Beta 2/sub/toolbar.ini", "deeper");
  SetImportFolderPicker(&TestPicker);
  Answer = Parent + "/10.0 Beta 2";
  Answers = 1;
  for (auto [Beta, Copied] : {std::pair{"10.0 beta 2", true}, {"", false}, {"11.0 Beta", false}}) {
    // The flag is written as 1 or 0, so the three targets are "new110.0 beta 2", "new0" and
    // "new011.0 Beta".
    const std::string Target = Parent + "/new" + std::to_string(Copied) + Beta;
    std::filesystem::create_directories(Target);
    auto Import = core::New<TXylImportSettings>();
    Import->Start(SettingsImportU(Target), u"10.0", SettingsImportU(Beta));
    EXPECT_EQ(std::filesystem::exists(Target + "/toolbar.ini"), Copied) << Beta;
    // The toolbar rule is for the top level only; a file of that name in a subfolder is copied in
    // all three cases.
    EXPECT_TRUE(std::filesystem::exists(Target + "/sub/toolbar.ini")) << Beta;
    // The copy has put an apr.ini into the target, so the folder would turn up as another
    // candidate in the next round.
    std::filesystem::remove_all(Target);
  }
}

// OnFinish has to fire once per Start on every way out, because the caller goes on from there. One
// object is started three times: cancelled, with a failing copy, and with nothing to offer.
TEST_F(SettingsImport, TheFinishFiresOnceWhateverHappens) {
  const std::string Parent = Root + "/P";
  SettingsImportWriteFile(Parent + "/9.0/apr.ini", "");
  std::filesystem::create_directories(Parent + "/new");
  SetImportFolderPicker(&TestPicker);
  int Finished = 0;
  auto Import = core::New<TXylImportSettings>();
  Import->OnFinish = [&](TXylImportSettings*) { ++Finished; };
  Answers = 1;
  Answer = "";  // cancelled
  Import->Start(SettingsImportU(Parent + "/new"), u"10.0", u"");
  EXPECT_EQ(Finished, 1);
  // This path was not in the list shown. The failure must end in CopySucceeded() being false and
  // the usual OnFinish, not in an exception out of Start.
  Answer = Parent + "/missing";  // a copy that fails
  Import->Start(SettingsImportU(Parent + "/new"), u"10.0", u"");
  EXPECT_EQ(Finished, 2);
  EXPECT_FALSE(Import->CopySucceeded());
  // An apr.ini in the target means the user already has settings there, so no import is offered,
  // yet the finish still has to come.
  SettingsImportWriteFile(Parent + "/new/apr.ini", "");  // the target has its own settings
  Import->Start(SettingsImportU(Parent + "/new"), u"10.0", u"");
  EXPECT_EQ(Finished, 3);
  EXPECT_FALSE(Import->ImportOffered());
}

}  // namespace
}  // namespace project

namespace project {
namespace {

// The arguments of the last recorded move. Empty means that the mover was not called, so the test
// clears it before a run.
std::vector<std::string> Moved;
// Takes the place of the real mover: it notes the folders, leaves the disk alone and reports
// success.
bool RecordMove(const core::UString& Styles, const core::UString& Effects, const core::UString& NewFolder) {
  Moved = {SettingsImportN(Styles), SettingsImportN(Effects), SettingsImportN(NewFolder)};
  return true;
}

// Runs the import three times from one source: with the old folder keys, with the key that tells
// the move was done, and without a documents folder. Only the first may call the mover.
TEST_F(SettingsImport, TheStylesLibraryMovesOnceIntoTheDocumentsFolder) {
  const std::string Parent = Root + "/P";
  const std::string Source = Parent + "/9.0";
  SettingsImportWriteFile(Source + "/apr.ini", "[Main]\nSlideStylesFolder=" + Root + "/styles\nEffectsFolder=" + Root + "/fx\n");
  std::filesystem::create_directories(Root + "/styles");
  std::filesystem::create_directories(Root + "/fx");
  std::filesystem::create_directories(Parent + "/new");
  const char* SavedDocuments = ::getenv("XDG_DOCUMENTS_DIR");
  // The value is copied because a later setenv may invalidate the pointer from getenv. The pointer
  // itself is used afterwards only to tell an unset variable from an empty one.
  const std::string Saved = SavedDocuments ? SavedDocuments : "";
  std::filesystem::create_directories(Root + "/docs");
  ::setenv("XDG_DOCUMENTS_DIR", (Root + "/docs").c_str(), 1);
  // Checks that the variable really steers the documents folder. Otherwise the library path
  // expected below would be wrong for a reason outside the import.
  ASSERT_EQ(SettingsImportN(os::GetDocumentsFolder(false, false)), Root + "/docs");
  const std::string Library = Root + "/docs/Xylorun/Styles and Transitions";
  SetImportFolderPicker(&TestPicker);
  const TMoveStylesLibrary Before = SetMoveStylesLibrary(&RecordMove);
  Answer = Source;
  Answers = 1;
  Moved.clear();
  // The temporary reference keeps the import object alive until the statement ends, which is long
  // enough because the test's dialog answers inside Start.
  core::New<TXylImportSettings>()->Start(SettingsImportU(Parent + "/new"), u"10.0", u"");
  EXPECT_EQ(Moved, (std::vector<std::string>{Root + "/styles", Root + "/fx", Library}));
  // Done before: not again.
  SettingsImportWriteFile(Source + "/apr.ini", "[Main]\nSlideStylesFolder=" + Root + "/styles\nEffectsFolder=" + Root +
                                      "/fx\nStylesAndEffectsFolder=/x\n");
  // The first run copied an apr.ini into the target. Left there, it would suppress the offer, and
  // Moved would be empty without the done-before rule having been tested.
  std::filesystem::remove_all(Parent + "/new");
  std::filesystem::create_directories(Parent + "/new");
  Moved.clear();
  core::New<TXylImportSettings>()->Start(SettingsImportU(Parent + "/new"), u"10.0", u"");
  EXPECT_TRUE(Moved.empty());
  // No documents folder: nothing is moved to a name relative to wherever the
  // program runs.
  ::setenv("XDG_DOCUMENTS_DIR", "", 1);
  SettingsImportWriteFile(Source + "/apr.ini", "[Main]\nSlideStylesFolder=" + Root + "/styles\nEffectsFolder=" + Root + "/fx\n");
  std::filesystem::remove_all(Parent + "/new");
  std::filesystem::create_directories(Parent + "/new");
  // With the variable empty the system may still name a documents folder by another way, so the
  // check counts only where there is none. Moved is still empty from the run before.
  if (os::GetDocumentsFolder(false, false).empty()) {
    core::New<TXylImportSettings>()->Start(SettingsImportU(Parent + "/new"), u"10.0", u"");
    EXPECT_TRUE(Moved.empty());
  }
  // An unset variable is removed again and not set to "", since the two can mean different things
  // to later tests.
  if (SavedDocuments) {
    ::setenv("XDG_DOCUMENTS_DIR", Saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_DOCUMENTS_DIR");
  }
  SetMoveStylesLibrary(Before);
}

}  // namespace
}  // namespace project
