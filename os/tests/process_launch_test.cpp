#include "os/process_launch.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/tests/test_support.h"
#include "os/file_api.h"
#include "os/tests/spy_program.h"
#include "platform/kernel/process.h"
#include "platform/shell/desktop.h"

namespace os {
namespace {

using core::test_support::TTempFolder;
using test_support::Exists;
using test_support::MakeSpyProgram;
using test_support::RecordedArguments;
using test_support::WaitForFile;

UString NativeU(const std::string& S) { return FromNativePath(S); }

// Python, which we did not write, reports the argument list it received.
TEST(RunProcess, ArgumentsReachAPythonChildUnchanged) {
  const std::string python = platform::FindProgram("python3");
  ASSERT_FALSE(python.empty()) << "python3 is needed";
  TTempFolder dir;
  const std::string out = dir / "argv.txt";
  const char* script =
      "import sys; open(sys.argv[1], 'wb').write(b''.join(a.encode() + b'\\0' for a in sys.argv[2:]))";
  const std::vector<std::vector<std::string>> table = {
      {"plain"},
      {"with space", "two  spaces"},
      {"\"quoted\"", "a\"b", "'single'"},
      {"a|b", "|", "x > y", "$(touch pwned)", "`id`", "; rm -rf nothing", "&&"},
      {"", "tab\there", "back\\slash\\", "ünïcödé"},
  };
  for (const auto& args : table) {
    std::vector<UString> argv = {NativeU(python), u"-c", NativeU(script), NativeU(out)};
    for (const std::string& a : args) argv.push_back(NativeU(a));
    ASSERT_TRUE(RunProcess(argv, true));
    EXPECT_EQ(RecordedArguments(out), args);
    ::unlink(out.c_str());
  }
  EXPECT_FALSE(Exists(dir / "pwned"));
}

TEST(RunProcess, CommandLineTextIsSplitWithoutAShell) {
  TTempFolder dir;
  MakeSpyProgram(dir / "spy", dir / "out");
  ASSERT_TRUE(RunProcess(NativeU(dir / "spy") + u" \"a b\" c|d >e $(x)", true));
  EXPECT_EQ(RecordedArguments(dir / "out"), (std::vector<std::string>{"a b", "c|d", ">e", "$(x)"}));
  EXPECT_FALSE(Exists(dir / "e"));
}

TEST(RunProcess, WaitReturnsAfterTheChildEnded) {
  TTempFolder dir;
  const std::string done = dir / "done";
  ASSERT_TRUE(RunProcess({u"/bin/sh", u"-c", NativeU("sleep 0.3; touch '" + done + "'")}, true));
  EXPECT_TRUE(Exists(done));
}

TEST(RunProcess, RefusesWhatCannotStart) {
  EXPECT_FALSE(RunProcess(std::vector<UString>{}, false));
  EXPECT_FALSE(RunProcess(std::vector<UString>{u"/no/such/program"}, false));
  EXPECT_FALSE(RunProcess(UString(kMaxCommandLine + 1, u'a'), false));
  EXPECT_FALSE(RunProcess(std::vector<UString>{UString(u"/bin/tr\0ue", 9)}, false));
}

TEST(CommandGuard, NormalisedWords) {
  const std::vector<std::pair<UString, UString>> table = {
      {u"CMD.EXE /c dir", u"cmd"},
      {u"C:\\Windows\\System32\\cmd.exe /c", u"cmd"},
      {u"/usr/bin/Format.sh", u"format"},
      {u"\"Format\" c:", u"format"},
      {u"  @del x", u"del"},
      {u"type|more", u"typemore"},
      {u"dir > nul", u">"},
      {u"\"C:\\Program Files\\My App\\app.exe\" -x", u"app"},
      {u"rundll32 shell32.dll", u"rundll32"},
      {u"", u""},
  };
  for (const auto& [line, word] : table) EXPECT_EQ(NormalizeCommandWord(line), word);
}

TEST(CommandGuard, RefusesEveryProhibitedWordAndPassesOthers) {
  const std::vector<UString> words = {
      u">",        u"at",       u"attrib", u"call",   u"cmd",     u"command", u"copy",  u"del",
      u"deltree",  u"erase",    u"for",    u"format", u"fdisk",   u"runonce", u"move",  u"net",
      u"runas",    u"net1",     u"ren",    u"rename", u"replace", u"rmdir",   u"rd",    u"recover",
      u"regedit",  u"rundll",   u"qstart", u"start",  u"sys",     u"type",    u"xcopy", u"regsrv",
      u"regedt32", u"regsvr32", u"rcp",    u"ftp",    u"tftp"};
  ASSERT_EQ(words.size(), 37u);
  for (const UString& w : words) {
    EXPECT_FALSE(IsAllowedCommand(w + u" x"));
    EXPECT_FALSE(IsAllowedCommand(u"C:\\Windows\\System32\\" + w + u".exe"));
    EXPECT_FALSE(IsAllowedCommand(u"/usr/bin/" + w));
  }
  EXPECT_FALSE(IsAllowedCommand(u"notepad > out.txt"));
  EXPECT_TRUE(IsAllowedCommand(u"rundll32 shell32.dll"));
  EXPECT_TRUE(IsAllowedCommand(u"notepad.exe readme.txt"));
  EXPECT_TRUE(IsAllowedCommand(u"/usr/bin/xdg-open x"));
}

// Installs spies for the confirmation and message hooks and the desktop
// opener for one test.
class CommandRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSpyProgram(dir / "spy", dir / "out");
    MakeSpyProgram(dir / "my spy", dir / "out");
    MakeSpyProgram(dir / "format", dir / "out");
    MakeSpyProgram(dir / "opener", dir / "opened");
    platform::SetDesktopOpener(dir / "opener");
    SetCommandConfirmation([this](const TCommandRequest& R) {
      requests.push_back(R);
      return agree;
    });
    SetCommandMessageHook([this](TWindowHandle, const UString& Text) { messages.push_back(Text); });
  }
  void TearDown() override {
    SetCommandConfirmation(nullptr);
    SetCommandMessageHook(nullptr);
    platform::SetDesktopOpener({});
  }
  UString P(const std::string& Name) const { return dir(Name); }
  std::string Real(const std::string& Name) const { return platform::FindProgram(dir / Name); }

  TTempFolder dir;
  bool agree = true;
  std::vector<TCommandRequest> requests;
  std::vector<UString> messages;
};

TEST_F(CommandRunner, AProhibitedCommandStopsTheWholeText) {
  RunCommandText(P("spy") + u" first, cmd", {}, 0);
  RunCommandText(P("format") + u" c:", {}, 0);
  RunCommandText(P("spy") + u" > " + P("redirected"), {}, 0);
  EXPECT_EQ(messages, std::vector<UString>(3, kProhibitedCommandMessage));
  EXPECT_TRUE(requests.empty());
  // Nothing was started: the spy would have written its file by now; give it
  // a generous moment on a loaded machine.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists(dir / "out"));
  EXPECT_FALSE(Exists(dir / "redirected"));
}

TEST_F(CommandRunner, AskedProgramRunsWithItsArgumentsAndNoShell) {
  // Parameters that held a double quote are passed on as one quoted text.
  RunCommandText(u"\"" + P("my spy") + u"\" one \"two three\" $(touch pwned);x", {}, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ToNativePath(requests[0].Program), Real("my spy"));
  EXPECT_EQ(requests[0].Arguments, std::vector<UString>{u"one two three $(touch pwned);x"});
  ASSERT_TRUE(WaitForFile(dir / "out"));
  EXPECT_EQ(RecordedArguments(dir / "out"), std::vector<std::string>{"one two three $(touch pwned);x"});
  ::unlink((dir / "out").c_str());
  // Unquoted parameters split at blanks.
  RunCommandText(P("spy") + u" one $(touch pwned) `id`|x", {}, 0);
  ASSERT_EQ(requests.size(), 2u);
  ASSERT_TRUE(WaitForFile(dir / "out"));
  EXPECT_EQ(RecordedArguments(dir / "out"), (std::vector<std::string>{"one", "$(touch", "pwned)", "`id`|x"}));
  EXPECT_FALSE(Exists(dir / "pwned"));
}

// Programs that answer to several names (xzcat is xz under another name)
// act on the name they were started by: the real file runs, under the name
// the command gave. Python, which we did not write, reports that name.
TEST_F(CommandRunner, AProgramReachedThroughALinkKeepsTheNameItWasCalledBy) {
  // The interpreter itself, not a launcher script in front of it.
  std::string python;
  if (FILE* pipe =
          ::popen("python3 -c 'import os, sys; print(os.path.realpath(sys.executable), end=\"\")'", "r")) {
    char line[4096];
    while (::fgets(line, sizeof line, pipe)) python += line;
    ::pclose(pipe);
  }
  ASSERT_FALSE(python.empty()) << "python3 is needed";
  ASSERT_EQ(::symlink(python.c_str(), (dir / "other-name").c_str()), 0);
  core::test_support::WriteAll(dir / "name.py",
                               "import os, sys\nopen(sys.argv[1] + '.part', 'w').write(sys.orig_argv[0])\n"
                               "os.rename(sys.argv[1] + '.part', sys.argv[1])\n");
  RunCommandText(P("other-name") + u" " + P("name.py") + u" " + P("out"), {}, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ToNativePath(requests[0].Program), python);  // the user is asked about the real file
  ASSERT_TRUE(WaitForFile(dir / "out"));
  EXPECT_EQ(core::test_support::ReadAll(dir / "out"), dir / "other-name");
}

TEST_F(CommandRunner, RefusedOrUnaskedProgramsDoNotRun) {
  agree = false;
  RunCommandText(P("spy") + u" a", {}, 0);
  EXPECT_EQ(requests.size(), 1u);
  SetCommandConfirmation(nullptr);
  std::vector<UString> logged;
  core::SetLog(core::Create<core::TLog>());
  core::GetLog()->OnOutput = [&](const UString& Line) { logged.push_back(Line); };
  RunCommandText(P("spy") + u" b", {}, 0);
  core::SetLog(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(u"nobody to confirm"), UString::npos);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists(dir / "out"));
}

TEST_F(CommandRunner, CommaInsideQuotesDoesNotSplit) {
  RunCommandText(P("spy") + u" \"a,b\"", {}, 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Arguments, std::vector<UString>{u"a,b"});
  ASSERT_TRUE(WaitForFile(dir / "out"));
}

TEST_F(CommandRunner, TwoCommandsRunInTurn) {
  RunCommandText(P("spy") + u" a , " + P("opener") + u" b", {}, 0);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Arguments, std::vector<UString>{u"b"});
  EXPECT_TRUE(WaitForFile(dir / "out"));
  EXPECT_TRUE(WaitForFile(dir / "opened"));
}

TEST_F(CommandRunner, BareProgramNotFoundIsLookedForInTheFolder) {
  RunCommandText(u"spy", dir(""), 0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ToNativePath(requests[0].Program), Real("spy"));
  EXPECT_TRUE(WaitForFile(dir / "out"));
}

TEST_F(CommandRunner, EmptyTextAndUnknownProgramsDoNothing) {
  RunCommandText({}, {}, 0);
  RunCommandText(u"no-such-program-here x", dir(""), 0);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(messages.empty());
}

// A file that is not a program, named by a command text (outside input),
// goes to the desktop's handler only once the user agreed: the desktop runs
// ".desktop" launchers and scripts by their type. Without a hook it is
// refused and logged. The program's own calls and web addresses are not asked.
TEST_F(CommandRunner, DocumentsFromCommandTextsAreAskedAboutAddressesAreNot) {
  core::test_support::WriteAll(dir / "notes.txt", "text");
  core::test_support::WriteAll(dir / "launch.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
  core::test_support::WriteAll(dir / "script.sh", "#!/bin/sh\ntrue\n");
  for (const char* name : {"notes.txt", "launch.desktop", "script.sh"}) {
    SCOPED_TRACE(name);
    requests.clear();
    agree = false;
    RunCommandText(P(name), {}, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].Document);
    EXPECT_EQ(requests[0].Program, P(name));
    EXPECT_TRUE(requests[0].Arguments.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(Exists(dir / "opened"));  // refused: not opened
    agree = true;
    RunCommandText(P(name), {}, 0);
    ASSERT_TRUE(WaitForFile(dir / "opened"));
    EXPECT_EQ(RecordedArguments(dir / "opened"), std::vector<std::string>{dir / name});
    ::unlink((dir / "opened").c_str());
  }
  // Nobody to ask: refused and logged.
  SetCommandConfirmation(nullptr);
  std::vector<UString> logged;
  core::SetLog(core::Create<core::TLog>());
  core::GetLog()->OnOutput = [&](const UString& Line) { logged.push_back(Line); };
  RunCommandText(P("launch.desktop"), {}, 0);
  core::SetLog(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(u"nobody to confirm"), UString::npos);
  EXPECT_NE(logged[0].find(u"launch.desktop"), UString::npos);
  // The program's own calls open documents and addresses at once.
  EXPECT_EQ(ShellExecuteRun(0, {}, P("notes.txt"), {}, {}, 1), srStarted);
  ASSERT_TRUE(WaitForFile(dir / "opened"));
  ::unlink((dir / "opened").c_str());
  EXPECT_EQ(ShellExecuteRun(0, {}, u"https://example.org/a?b=c", {}, {}, 1), srStarted);
  ASSERT_TRUE(WaitForFile(dir / "opened"));
  EXPECT_EQ(RecordedArguments(dir / "opened"), std::vector<std::string>{"https://example.org/a?b=c"});
}

TEST_F(CommandRunner, ShellExecuteResultCodes) {
  EXPECT_EQ(ShellExecuteRun(0, {}, P("missing.txt"), {}, {}, 1), srFileNotFound);
  EXPECT_EQ(ShellExecuteRun(0, {}, P("no/such/folder/file.txt"), {}, {}, 1), srPathNotFound);
  EXPECT_EQ(ShellExecuteRun(0, u"print", P("spy"), {}, {}, 1), srNoAssociation);
  EXPECT_EQ(ShellExecuteRun(0, {}, u"spy", u"x", dir(""), 1), srStarted);
  EXPECT_TRUE(WaitForFile(dir / "out"));
  EXPECT_TRUE(requests.empty());  // the program's own calls are not asked about
}

TEST_F(CommandRunner, ShowInExplorerOpensFolders) {
  ShowInExplorer(dir(""));
  ASSERT_TRUE(WaitForFile(dir / "opened"));
  EXPECT_EQ(RecordedArguments(dir / "opened"), std::vector<std::string>{dir.Path() + "/"});
}

TEST(FileLists, SizesAndNames) {
  TTempFolder dir;
  core::test_support::WriteAll(dir / "a.txt", "12345");
  core::test_support::WriteAll(dir / "b.bin", "123");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  core::test_support::WriteAll(dir / "sub/c.txt", "1234567");
  ASSERT_EQ(::symlink(dir.Path().c_str(), (dir / "sub/loop").c_str()), 0);
  EXPECT_EQ(GetFileSizeByName(dir("a.txt")), 5);
  EXPECT_EQ(GetFileSizeByName(dir("none")), -1);
  EXPECT_EQ(GetFolderSize(dir(""), u"*.txt", false), 5);
  EXPECT_EQ(GetFolderSize(dir(""), u"*.txt", true), 12);
  EXPECT_EQ(GetFolderSize(dir(""), u"*.*", true), 15);
  std::vector<UString> names;
  ListFileNames(names, dir(""), u"*.*");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<UString>{u"a.txt", u"b.bin"}));
}

// A folder whose name holds a "\" cannot be named in this system's paths
// ("x\y" reads as the folder y of x): its files are not counted, and the
// walk neither fails nor reads another folder in its place.
TEST(FileLists, AFolderNamedWithABackslashIsNotWalked) {
  TTempFolder dir;
  ASSERT_EQ(::mkdir((dir / "x").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "x/y").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "x\\y").c_str(), 0755), 0);
  core::test_support::WriteAll(dir / "x/y/in-x-y.txt", "12");
  core::test_support::WriteAll(dir / "x\\y/in-x-backslash-y.txt", "1234567");
  int64_t size = -1;
  EXPECT_NO_THROW(size = GetFolderSize(dir(""), u"*.txt", true));
  EXPECT_EQ(size, 2);
}

TEST(RunAtExit, RefusesMissingFilesAndRunsTheList) {
  TTempFolder dir;
  MakeSpyProgram(dir / "spy", dir / "out");
  EXPECT_FALSE(AddRunAtExit(dir("missing")));
  EXPECT_TRUE(AddRunAtExit(dir("spy")));
  RunExitList();
  EXPECT_TRUE(WaitForFile(dir / "out"));
}

// The list holds file names: a name with blanks is one program, not a
// program and its arguments.
TEST(RunAtExit, AFileNameWithBlanksIsOneProgram) {
  TTempFolder dir;
  MakeSpyProgram(dir / "my spy", dir / "out");
  EXPECT_TRUE(AddRunAtExit(dir("my spy")));
  RunExitList();
  ASSERT_TRUE(WaitForFile(dir / "out"));
  EXPECT_TRUE(RecordedArguments(dir / "out").empty());
}

// A name relative to the current folder is that folder's file, not a program
// of that name in PATH, and stays so when the current folder changes.
TEST(RunAtExit, ARelativeNameIsTheFileThatExistedWhenAdded) {
  TTempFolder dir;
  MakeSpyProgram(dir / "exit-spy", dir / "out");
  char* before = ::getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  const bool added = AddRunAtExit(u"exit-spy");
  EXPECT_EQ(::chdir(before), 0);
  ::free(before);
  ASSERT_TRUE(added);
  RunExitList();
  EXPECT_TRUE(WaitForFile(dir / "out"));
}

}  // namespace
}  // namespace os
