/*
 * Runs the text helpers of the program dialogs through tables of input and expected output: dates
 * and times, names made fit for files, and lists of files whose names clash. The helpers are pure
 * text functions except the clash check, which also shows a message, so that test installs
 * scripted dialogs and counts what they were asked. The last test runs with nothing installed and
 * pins the answers callers then get.
 */
#include "project/program_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "project/tests/program_dialogs_support.h"

namespace project {
namespace {

using testing_support::TInstalledDialogs;
using testing_support::U8;

UString ProgramDialogsU(const std::string& S) { return core::UTF8ToUTF16(S); }

core::TSystemTime At(uint16_t Year, uint16_t Month, uint16_t Day, uint16_t Hour, uint16_t Minute,
                     uint16_t Second) {
  core::TSystemTime t;
  t.Year = Year;
  t.Month = Month;
  t.Day = Day;
  t.Hour = Hour;
  t.Minute = Minute;
  t.Second = Second;
  return t;
}

// Day and hour have no leading zero, minute and second have two digits. The short date and the
// clock hold no spaces or colons, as ProposedBackupName joins them into a file name.
TEST(ProgramDialogTexts, DateAndTimeTexts) {
  struct {
    core::TSystemTime Time;
    const char *Short, *Long, *Clock;
  } cases[] = {
      {At(2026, 3, 14, 9, 5, 7), "Mar14-2026", "Mar 14, 2026", "9-05-07"},
      {At(1999, 12, 1, 23, 59, 0), "Dec1-1999", "Dec 1, 1999", "23-59-00"},
      {At(2030, 1, 31, 0, 0, 59), "Jan31-2030", "Jan 31, 2030", "0-00-59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(DateText(c.Time, false)), c.Short);
    EXPECT_EQ(U8(DateText(c.Time, true)), c.Long);
    EXPECT_EQ(U8(TimeText(c.Time)), c.Clock);
  }
}

TEST(ProgramDialogTexts, AsciiNames) {
  // An empty name passes; the limit lies between 127 and 128.
  EXPECT_TRUE(IsAsciiName(u""));
  EXPECT_TRUE(IsAsciiName(ProgramDialogsU("photo 1~.jpg")));
  EXPECT_TRUE(IsAsciiName(UString(1, char16_t(127))));
  EXPECT_FALSE(IsAsciiName(UString(1, char16_t(128))));
  EXPECT_FALSE(IsAsciiName(ProgramDialogsU("фото.jpg")));
}

// Forbidden characters and separators become spaces, then the ends are trimmed. Device names are
// matched whatever their case and get an underscore before the extension, while COM10 and console
// are ordinary names. An empty result means that nothing usable was left, and the caller has to
// supply a name.
TEST(ProgramDialogTexts, SafeFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Trip", "Trip"},
      {"  Big:Trip  ", "Big Trip"},
      {"../evil", ".. evil"},
      {"a/b", "a b"},
      {"a\\b", "a b"},
      {"CON", "CON_"},
      {"nul.txt", "nul_.txt"},
      {"com1", "com1_"},
      {"COM10", "COM10"},
      {"console", "console"},
      {".", ""},
      {"..", ""},
      {"", ""},
      {" : ", ""},
      {"\t\x01", ""},
      {"a*b?c\"d<e>f|g", "a b c d e f g"},
      {"...", "..."},
      {"фото", "фото"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(U8(SafeFileName(ProgramDialogsU(in))), out) << in;
}

// A long name is cut to whole characters within 200 bytes of UTF-8, so the
// name with an extension or a date still names a file (255 bytes at most).
TEST(ProgramDialogTexts, LongNamesAreCutToWholeCharacters) {
  const std::string ascii(300, 'n');
  EXPECT_EQ(U8(SafeFileName(ProgramDialogsU(ascii))), std::string(200, 'n'));
  std::string cyrillic;  // 2 bytes each
  for (int i = 0; i < 150; ++i) cyrillic += "ф";
  // One byte for n and 99 letters of 2 bytes make 199; a further letter would give 201, past the
  // limit of 200.
  EXPECT_EQ(U8(SafeFileName(ProgramDialogsU("n" + cyrillic))).size(), 199u);
  std::string emoji;  // 4 bytes each, a surrogate pair in UTF-16
  for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
  const UString cut = SafeFileName(ProgramDialogsU("nnn" + emoji));
  // 3 + 49 * 4 = 199 bytes, and a 50th emoji would make 203. The comparison in UTF-16 also shows
  // that no surrogate pair was split.
  EXPECT_EQ(cut, ProgramDialogsU("nnn" + emoji.substr(0, 49 * 4)));
  // Spaces at the cut go too.
  EXPECT_EQ(U8(SafeFileName(ProgramDialogsU(std::string(199, 'n') + "  tail"))), std::string(199, 'n'));
}

// The last part of the path is compared without regard to case. A file under a %...% prefix
// clashes just with one under the same prefix, and what follows "|" picks a member of one file, so
// two members of it are no clash.
TEST(ProgramDialogTexts, SameFileNamesAreCaughtWithTheMessage) {
  TInstalledDialogs installed;
  struct {
    std::vector<std::string> Files;
    bool Clash;
  } cases[] = {
      {{"/a/x.jpg", "/b/y.jpg"}, false},
      {{"/a/x.jpg", "/b/x.jpg"}, true},
      {{"/a/pic.jpg", "/b/PIC.JPG"}, true},
      {{"/a/x.jpg|3", "/a/x.jpg|4"}, false},  // one file, two members
      {{"%effects%/a.png", "/b/a.png"}, false},
      {{"%effects%/a.png", "%EFFECTS%/A.PNG"}, true},
      {{"%effects%/a.png", "%store%/a.png"}, false},
  };
  for (const auto& c : cases) {
    // The dialogs serve all the cases, so the messages of the case before must go first.
    installed.Dialogs->Messages.clear();
    auto list = core::New<core::TStringList>();
    for (const std::string& f : c.Files) list->Add(ProgramDialogsU(f));
    EXPECT_EQ(CheckSameFileNames(nullptr, list.Get()), c.Clash) << c.Files[0] << " " << c.Files[1];
    EXPECT_EQ(installed.Dialogs->Messages.size(), c.Clash ? 1u : 0u);
  }
}

TEST(ProgramDialogTexts, WithoutInstalledDialogsEachDialogIsCancelled) {
  TProgramDialogs& dialogs = CurrentDialogs();
  // Of the two buttons, the cancel index 1 comes back.
  EXPECT_EQ(dialogs.MessageDlg(nullptr, u"t", u"c", {u"a", u"b"}, 3, 0, 1), 1);
  UString text = u"x";
  EXPECT_FALSE(dialogs.InputQuery(nullptr, text, u"", u"", u"", u""));
  TSaveFileRequest request;
  EXPECT_FALSE(dialogs.PromptForSaveFile(nullptr, request));
  auto panel = dialogs.CreateProgressPanel(nullptr);
  // Even without dialogs there is a panel, so its progress can be set.
  ASSERT_TRUE(panel);
  panel->SetProgress(u"f", 50);
}

}  // namespace
}  // namespace project
