// The file chooser with a stand-in program: what it is asked, how its answer
// is read, and what happens without it.
#include "platform/shell/file_chooser.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shell/tests/fake_chooser.h"

namespace platform {
namespace {

using testing_support::TFakeChooser;

// The stream is a temporary, so the file is written and closed by the end of its statement and
// exists before its path goes into an answer. A missing folder is not created.
std::string Touch(const std::string& Path) {
  std::ofstream(Path) << "x";
  return Path;
}

TEST(FileChooser, ArgumentsFollowTheRequest) {
  TFileChooserRequest open;
  open.Multiple = true;
  // A filter with an empty pattern list still becomes an option, with nothing after the bar.
  open.Filters = {{"Pictures", {"*.jpg", "*.png"}}, {"All files", {}}};
  open.FileName = "/tmp/start/";
  open.AttachWindow = 4194313;
  EXPECT_EQ(FileChooserArguments(open),
            (std::vector<std::string>{"--file-selection", "--separator=\x1e", "--multiple", "--filename=/tmp/start/",
                                      "--file-filter=Pictures | *.jpg *.png", "--file-filter=All files |",
                                      "--attach=4194313"}));
  TFileChooserRequest save;
  save.Mode = TFileChooserRequest::Save;
  save.ConfirmOverwrite = true;
  save.Multiple = true;  // a save dialog chooses one name
  // The bar parts a filter's name from its patterns in the option, so one inside the name comes
  // out as a slash: "a|b" is passed as "a/b | *.x".
  save.Filters = {{"a|b", {"*.x"}}};
  EXPECT_EQ(FileChooserArguments(save), (std::vector<std::string>{"--file-selection", "--separator=\x1e", "--save",
                                                                  "--confirm-overwrite", "--file-filter=a/b | *.x"}));
  TFileChooserRequest folder;
  folder.Mode = TFileChooserRequest::Folder;
  EXPECT_EQ(FileChooserArguments(folder),
            (std::vector<std::string>{"--file-selection", "--separator=\x1e", "--directory"}));
}

TEST(FileChooser, NamesOfAnyLengthAndCharacterSurvive) {
  TFakeChooser chooser;
  // A path far beyond 260 characters: twelve folders of 100 characters.
  std::string deep = chooser.Dir();
  // Each folder name stays short enough for ordinary file systems while the whole grows by 12 *
  // 101 = 1212 characters, which is why the length check below can ask for more than 1200.
  for (int i = 0; i < 12; ++i) deep += "/" + std::string(100, char('a' + i));
  std::filesystem::create_directories(deep);
  const std::string a = Touch(deep + "/with | bar, comma and  spaces.png");
  const std::string b = Touch(chooser.Dir() + "/second|name,.jpg");
  // The answer is both paths with the separator between them and one closing newline, which must
  // not end up in the second path.
  chooser.Answer(a + "\x1e" + b + "\n", 0);
  TFileChooserRequest r;
  r.Multiple = true;
  std::vector<std::string> paths;
  int idles = 0;
  ASSERT_EQ(RunFileChooser(r, paths, [&] { ++idles; }), TChooserResult::Chosen);
  EXPECT_EQ(paths, (std::vector<std::string>{a, b}));
  EXPECT_GT(a.size(), 1200u);
  EXPECT_GE(idles, 1);
  // The vector still holds two paths from the first run, so the single path expected below also
  // shows that a run replaces the old content. This run passes no idle callback, which is allowed.
  chooser.Answer(a + "\n", 0);
  r.Multiple = false;
  ASSERT_EQ(RunFileChooser(r, paths, nullptr), TChooserResult::Chosen);
  EXPECT_EQ(paths, (std::vector<std::string>{a}));
}

TEST(FileChooser, ANameHoldingTheSeparatorIsRefusedNotSplit) {
  TFakeChooser chooser;
  std::vector<std::string> log;
  // The callback refers to the local log and must not outlive it.
  SetFileChooserLog([&](const std::string& Line) { log.push_back(Line); });
  const std::string odd = Touch(chooser.Dir() + "/odd\x1e" + "name");
  const std::string plain = Touch(chooser.Dir() + "/plain");
  std::vector<std::string> paths;
  TFileChooserRequest r;
  // Split at the separator, the answer would give three pieces, with "name" as a relative one in
  // the middle. With one path asked for, the separator has no place in the answer. Either way the
  // whole answer is refused, and not even the good path is kept.
  for (const bool multiple : {true, false}) {
    SCOPED_TRACE(multiple);
    r.Multiple = multiple;
    chooser.Answer(odd + "\x1e" + plain + "\n", 0);
    // Emptied each round, so that exactly one line per refusal is checked rather than a running
    // total.
    log.clear();
    EXPECT_EQ(RunFileChooser(r, paths, nullptr), TChooserResult::Refused);
    EXPECT_TRUE(paths.empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("U+001E"), std::string::npos) << log[0];
  }
  // A relative piece is no chosen path either.
  std::string error;
  EXPECT_FALSE(SplitChooserAnswer("relative\n", false, false, paths, error));
  SetFileChooserLog(nullptr);
}

TEST(FileChooser, CancelAndFailureChooseNothing) {
  TFakeChooser chooser;
  // Starts with an entry so that the check after the cancelled run proves the list was cleared.
  std::vector<std::string> paths{"left over"};
  TFileChooserRequest r;
  chooser.Answer("", 1);
  EXPECT_EQ(RunFileChooser(r, paths, nullptr), TChooserResult::Cancelled);
  EXPECT_TRUE(paths.empty());
  // A path is printed, yet the exit code decides: 5 is neither chosen nor cancelled, so the run
  // fails.
  chooser.Answer("/x\n", 5);
  EXPECT_EQ(RunFileChooser(r, paths, nullptr), TChooserResult::Failed);
  // A save dialog may name a file that does not exist yet.
  r.Mode = TFileChooserRequest::Save;
  // The name is given without Touch, so no such file is on disk when the answer is read.
  chooser.Answer(chooser.Dir() + "/new file.txt\n", 0);
  EXPECT_EQ(RunFileChooser(r, paths, nullptr), TChooserResult::Chosen);
  EXPECT_EQ(paths, (std::vector<std::string>{chooser.Dir() + "/new file.txt"}));
}

// A chooser that ends while a program it started still holds its output
// (a helper of its toolkit, say): its answer counts when it ends, not when
// the helper lets the pipe go.
TEST(FileChooser, TheAnswerCountsWhenTheChooserEndsNotWhenItsOutputCloses) {
  TFakeChooser chooser;
  const std::string chosen = Touch(chooser.Dir() + "/chosen.png");
  const std::string script = chooser.Dir() + "/lingering";
  // The background sleep inherits the script's standard output, so a reader waiting for end of
  // file would hang for a minute after the script has exited. The script leaves the sleep's
  // process id in a file for the clean-up below. The path stands in single quotes and so must not
  // contain one.
  std::ofstream(script) << "#!/bin/sh\n"
                           "printf '%s\\n' '" << chosen << "'\n"
                           "sleep 60 &\n"
                           "echo $! > \"$(dirname \"$0\")/helper\"\n"
                           "exit 0\n";
  ::chmod(script.c_str(), 0755);
  // This replaces the program the fixture installed; the fixture's destructor resets the setting
  // either way.
  SetFileChooserProgram(script);
  std::vector<std::string> paths;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunFileChooser({}, paths, nullptr), TChooserResult::Chosen);
  const auto waited = std::chrono::steady_clock::now() - start;
  int helper = 0;
  std::ifstream(chooser.Dir() + "/helper") >> helper;
  // Without this the sleep would outlive the test. The guard matters because kill with 0 would
  // signal the test's own process group. The checks before it are EXPECT, so a failure there still
  // gets here.
  if (helper > 0) ::kill(helper, SIGKILL);
  EXPECT_EQ(paths, (std::vector<std::string>{chosen}));
  // Far below the helper's minute: the run did not wait for it.
  EXPECT_LT(waited, std::chrono::seconds(30));
}

TEST(FileChooser, WithoutTheProgramEveryRunAnswersUnavailableAndLogsOnce) {
  std::vector<std::string> log;
  SetFileChooserLog([&](const std::string& Line) { log.push_back(Line); });
  SetFileChooserProgram("/nonexistent/xyl-no-chooser");
  // The notice is logged once, so it is rearmed here in case an earlier run in this process has
  // used it up.
  ResetFileChooserNotices();
  std::vector<std::string> paths;
  EXPECT_EQ(RunFileChooser({}, paths, nullptr), TChooserResult::Unavailable);
  EXPECT_EQ(RunFileChooser({}, paths, nullptr), TChooserResult::Unavailable);
  EXPECT_FALSE(FileChooserAvailable());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("zenity"), std::string::npos);
  // No fixture is involved here, so the test itself puts back the program, the log and the notice
  // for the tests that follow.
  SetFileChooserProgram("");
  SetFileChooserLog(nullptr);
  ResetFileChooserNotices();
}

}  // namespace
}  // namespace platform
