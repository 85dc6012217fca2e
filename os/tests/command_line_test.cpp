#include "os/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "os/file_api.h"
#include "platform/kernel/file_io.h"

extern char** environ;

namespace os {
namespace {

std::vector<UString> Strings(core::TStringList* List) {
  std::vector<UString> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(List->GetString(i));
  return out;
}

std::vector<UString> Values(TCommand* Command) {
  std::vector<UString> out;
  for (int32_t i = 0; Command && i < Command->ValueCount(); ++i) out.push_back(Command->Value(i));
  return out;
}

struct TParsed {
  core::TRef<core::TStringList> Params = core::New<core::TStringList>();
  core::TRef<TCommandsStorage> Commands = core::New<TCommandsStorage>();
  explicit TParsed(std::u16string_view Text) { ParseCommandLine(Text, Params.Get(), Commands.Get()); }
};

TEST(SplitCommandLine, TokenTable) {
  struct {
    const char16_t* Text;
    std::vector<UString> Tokens;
  } cases[] = {
      {u"\"C:\\Program Files\\x.exe\" -encoder \"a b|c\"",
       {u"C:\\Program Files\\x.exe", u"-encoder", u"a b|c"}},
      {u"a\"b\"c", {u"abc"}},
      {u"  x\t\ty\r\nz ", {u"x", u"y", u"z"}},
      {u"\"\" x", {u"", u"x"}},
      {u"a\"\"\"\"b", {u"ab"}},  // a doubled quote yields no quote
      {u"\"unclosed tail", {u"unclosed tail"}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    SplitCommandLine(c.Text, list.Get());
    EXPECT_EQ(Strings(list.Get()), c.Tokens);
  }
}

TEST(ParseCommandLine, Switches) {
  TParsed encoder(u"\"C:\\Program Files\\x.exe\" -encoder \"a b|c\"");
  EXPECT_EQ(encoder.Params->GetCount(), 3);
  EXPECT_EQ(Values(encoder.Commands->FindCommand(u"encoder")), std::vector<UString>{u"a b|c"});
  EXPECT_EQ(Values(encoder.Commands->FindCommand(u"")), std::vector<UString>{u"C:\\Program Files\\x.exe"});

  TParsed dark(u"xylomar -dark");
  ASSERT_NE(dark.Commands->FindCommand(u"dark"), nullptr);
  EXPECT_EQ(dark.Commands->FindCommand(u"dark")->ValueCount(), 0);
  EXPECT_EQ(dark.Commands->FindCommand(u"light"), nullptr);
  EXPECT_EQ(dark.Commands->FindCommand(u"Dark"), nullptr);

  TParsed repeated(u"-x 1 -y -x 2 - 3 -5");
  EXPECT_EQ(Values(repeated.Commands->FindCommand(u"x")), (std::vector<UString>{u"1", u"2"}));
  EXPECT_EQ(Values(repeated.Commands->FindCommand(u"y")), std::vector<UString>{});
  EXPECT_EQ(Values(repeated.Commands->FindCommand(u"")), std::vector<UString>{u"3"});
  EXPECT_NE(repeated.Commands->FindCommand(u"5"), nullptr);  // a negative number is a switch
}

TEST(CommandLine, ProcessStateMatchesTheKernel) {
  const std::vector<std::string> args = platform::CommandLineArguments();
  ASSERT_EQ(Params()->GetCount(), int32_t(args.size()));
  EXPECT_EQ(Params()->GetString(0), FromNativePath(args[0]));
  EXPECT_EQ(ExeFileName(), FileAPI()->GetModuleFileName(0));
  EXPECT_FALSE(CommandLineText().empty());
}

// Run only inside the child started below, whose argv is exactly
// [program, "-encoder", "a b|c"].
TEST(CommandLineChild, SeesItsArguments) {
  const char* report = std::getenv("XYL_COMMAND_LINE_CHILD");
  if (!report) GTEST_SKIP();
  const bool ok = Params()->GetCount() == 3 && Params()->GetString(1) == u"-encoder" &&
                  Params()->GetString(2) == u"a b|c" &&
                  Values(FindCommand(u"encoder")) == std::vector<UString>{u"a b|c"} &&
                  FindCommand(u"a b|c") == nullptr && FindCommand(u"")->ValueCount() == 1;
  std::ofstream(report) << (ok ? "ok" : "wrong");
}

TEST(CommandLine, ChildKeepsEachArgumentWhole) {
  const std::string exe = platform::ExecutableFile();
  std::vector<std::string> args = {exe, "-encoder", "a b|c"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char reportPath[] = "/tmp/xyl_command_line_XXXXXX";
  const int fd = mkstemp(reportPath);
  ASSERT_GE(fd, 0);
  close(fd);
  std::vector<std::string> env = {std::string("XYL_COMMAND_LINE_CHILD=") + reportPath,
                                  "GTEST_FILTER=CommandLineChild.*", "GTEST_BRIEF=1"};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("GTEST_", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string report;
  std::ifstream(reportPath) >> report;
  std::remove(reportPath);
  EXPECT_EQ(report, "ok");  // the child ran the check and it held
}

}  // namespace
}  // namespace os
