#include "player/run_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "os/command_line.h"
#include "os/path_strings.h"

namespace player {
namespace {

std::string RunLogReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RunLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xyl_runlog_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder_ = pattern;
    File_ = Folder_ + "/show.log";
  }
  void TearDown() override {
    core::SetLog(nullptr);
    std::system(("rm -rf '" + Folder_ + "'").c_str());
  }
  core::UString FileU() const { return core::UTF8ToUTF16(File_); }

  // The file's lines split at CR LF; false when a line ends otherwise.
  static bool SplitCrLf(const std::string& Text, std::vector<std::string>& Lines) {
    Lines.clear();
    size_t start = 0;
    while (start < Text.size()) {
      const size_t crlf = Text.find("\r\n", start);
      if (crlf == std::string::npos) return false;
      const std::string line = Text.substr(start, crlf - start);
      if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) return false;
      Lines.push_back(line);
      start = crlf + 2;
    }
    return true;
  }

  // One run as the player makes it: the frame and a line in between.
  void OneRun(const core::UString& Middle) {
    auto* log = core::Create<TFileLog>(FileU(), false);
    core::SetLog(log);
    log->ShowThreadId = true;
    log->ShowTime = true;
    LogStart(log);
    log->Add(Middle);
    LogStop(log);
    core::SetLog(nullptr);  // frees the file log, which writes what it holds
  }

  std::string Folder_, File_;
};

TEST_F(RunLog, FramesARunInUtf8WithMarkAndCrLf) {
  OneRun(u"Open show: /shows/\u00C4rger \u65E5\u672C.exe \U0001F600");
  const std::string text = RunLogReadAll(File_);
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitCrLf(text.substr(3), lines)) << text;
  // iconv, not our decoder, says the file is UTF-8.
  EXPECT_EQ(std::system(("iconv -f UTF-8 -t UTF-8 '" + File_ + "' > /dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(64, '='));
  EXPECT_EQ(lines[2], "Program : " + core::UTF16ToUTF8(os::ExeFileName()));
  const std::string stamp = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d\d\d)";
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("started : " + stamp))) << lines[3];
  EXPECT_EQ(lines[4], std::string(64, '='));
  // The lines between the frames keep the prefixes the log was given.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(#[0-9A-F]{4,} \[\d+\] Open show: .*)"))) << lines[5];
  EXPECT_NE(lines[5].find("\xC3\x84rger \xE6\x97\xA5\xE6\x9C\xAC.exe \xF0\x9F\x98\x80"), std::string::npos);
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], std::string(64, '-'));
  EXPECT_TRUE(
      std::regex_match(lines[8], std::regex("Program stoped : " + stamp + R"( \(work time : \d+ ms\))")))
      << lines[8];
  EXPECT_EQ(lines[9], std::string(64, '-'));
}

TEST_F(RunLog, ASecondRunReplacesTheFirst) {
  OneRun(u"first run");
  OneRun(u"second run");
  const std::string text = RunLogReadAll(File_);
  EXPECT_EQ(text.find("first run"), std::string::npos);
  EXPECT_NE(text.find("second run"), std::string::npos);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"), 0u);  // one mark, at the start
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 2 * 64);
}

TEST_F(RunLog, AppendKeepsTheFileAndWritesNoSecondMark) {
  OneRun(u"first run");
  auto* log = core::Create<TFileLog>(FileU(), true);
  log->Add(u"appended");
  log->Free();
  const std::string text = RunLogReadAll(File_);
  EXPECT_NE(text.find("first run"), std::string::npos);
  EXPECT_TRUE(text.ends_with("appended\r\n")) << text;
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF"), 0u);
}

TEST_F(RunLog, LoneSurrogatesBecomeReplacementCharacters) {
  auto* log = core::Create<TFileLog>(FileU(), false);
  log->Add(core::UString(u"a") + char16_t(0xD800) + u"b" + char16_t(0xDC00) + char16_t(0xDC00) + u"c" +
           char16_t(0xD83D));
  log->Free();
  EXPECT_EQ(RunLogReadAll(File_),
            "\xEF\xBB\xBF"
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c\xEF\xBF\xBD\r\n");
}

TEST_F(RunLog, LinesOfManyThreadsNeverMix) {
  auto* log = core::Create<TFileLog>(FileU(), false);
  constexpr int kThreads = 8, kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([log, t] {
      for (int i = 0; i < kLines; ++i)
        log->Add(u"thread " + core::IntToUString(t) + u" line " + core::IntToUString(i) + u" end");
    });
  for (auto& thread : threads) thread.join();
  log->Free();
  std::vector<std::string> lines;
  const std::string text = RunLogReadAll(File_);
  ASSERT_TRUE(SplitCrLf(text.substr(3), lines));
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  const std::regex shape(R"(thread (\d) line (\d+) end)");
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]), i = std::stoi(m[2]);
    EXPECT_EQ(i, next[size_t(t)]++);  // each thread's lines in its own order
  }
}

// The process-wide log is freed in static teardown: what it holds reaches the
// file then, and the teardown does not crash on the file layer.
TEST_F(RunLog, TheInstalledFileLogWritesItsLastLinesAtProcessEnd) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    core::SetLog(core::Create<TFileLog>(FileU(), false));
    core::GetLog()->Add(u"first");       // written at once (nothing written yet)
    core::GetLog()->Add(u"last words");  // still in the buffer
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(RunLogReadAll(File_),
            "\xEF\xBB\xBF"
            "first\r\nlast words\r\n");
}

// The program ends while other threads still log (the engine's, the
// loader's): the installed file log is written out and is not freed under
// them, and the file holds whole lines.
TEST_F(RunLog, TheProgramEndsWhileThreadsLog) {
  for (int round = 0; round < 16; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      core::SetLog(core::Create<TFileLog>(FileU(), false));
      static std::atomic<int> written{0};
      for (int t = 0; t < 4; ++t)
        std::thread([] {
          for (;;) {
            core::GetLog()->Add(u"a line from a thread");
            written.fetch_add(1);
          }
        }).detach();
      // The exit comes while they log: once they have begun (a loaded
      // machine may not run them within the 20 ms alone), bounded.
      for (int wait = 0; wait < 5000 && written.load() == 0; ++wait) usleep(1000);
      usleep(20000);
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = RunLogReadAll(File_);
    ASSERT_GT(text.size(), 3u);
    EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_TRUE(text.ends_with("a line from a thread\r\n"));
  }
}

TEST_F(RunLog, FlushWritesWhatIsBufferedAtOnce) {
  auto* log = core::Create<TFileLog>(FileU(), false);
  log->Add(u"one");
  log->Flush();
  EXPECT_EQ(RunLogReadAll(File_),
            "\xEF\xBB\xBF"
            "one\r\n");
  log->Free();
}

TEST_F(RunLog, AnUnopenableFileLeavesAMemoryStreamAndLoggingGoesOn) {
  auto* log = core::Create<TFileLog>(core::UTF8ToUTF16(Folder_ + "/missing/folder/x.log"), false);
  ASSERT_NE(log->Stream(), nullptr);
  EXPECT_NE(dynamic_cast<core::TMemoryStream*>(log->Stream()), nullptr);
  log->Add(u"into memory");
  log->Flush();
  // The stand-in keeps nothing: a long run whose log file could not be made
  // (a program folder it may not write, a file another run holds) does not
  // gather every line in memory.
  EXPECT_EQ(log->Stream()->GetSize(), 0);
  const core::UString line(1000, u'x');
  for (int i = 0; i < 4000; ++i) log->Add(line);
  EXPECT_LE(log->Stream()->GetSize(), int64_t(TStreamLog::BufferLimit + 4096));
  log->Free();
}

// A second run logging to the file the first holds gets the stand-in and
// takes nothing of the first's file.
TEST_F(RunLog, ASecondLogOnAHeldFileLeavesTheFirstAlone) {
  auto* first = core::Create<TFileLog>(FileU(), false);
  first->Add(u"first run");
  first->Flush();
  auto* second = core::Create<TFileLog>(FileU(), false);
  EXPECT_NE(dynamic_cast<core::TMemoryStream*>(second->Stream()), nullptr);
  second->Add(u"second run");
  second->Free();
  first->Add(u"first again");
  first->Free();
  EXPECT_EQ(RunLogReadAll(File_),
            "\xEF\xBB\xBF"
            "first run\r\nfirst again\r\n");
}

// A line that waits in the buffer reaches the file soon even when no other
// line follows: a run killed later has not lost it.
TEST_F(RunLog, ABufferedLineReachesTheFileWithoutFurtherLines) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto* log = core::Create<TFileLog>(FileU(), false);
    log->Add(u"first");       // written at once (nothing written yet)
    log->Add(u"last words");  // waits in the buffer
    for (;;) pause();         // hangs until killed
  }
  std::string text;
  for (int i = 0; i < 200 && text.find("last words") == std::string::npos; ++i) {
    usleep(10000);
    text = RunLogReadAll(File_);
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(RunLogReadAll(File_),
            "\xEF\xBB\xBF"
            "first\r\nlast words\r\n");
}

// A file that may not grow (a full disk, a size limit): the lines that do
// not fit are lost, the run goes on and ends normally.
TEST_F(RunLog, AFileThatCannotGrowLosesLinesButNotTheRun) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    auto* log = core::Create<TFileLog>(FileU(), false);
    const core::UString line(40000, u'\u00FC');
    for (int i = 0; i < 50; ++i) log->Add(line);
    log->Add(u"after");
    log->Flush();
    log->Free();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string text = RunLogReadAll(File_);
  EXPECT_LE(text.size(), 100u);
  EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
}

// The name is a link to another file: the log goes into that file and the
// link stays a link.
TEST_F(RunLog, ALinkedLogFileWritesThroughTheLink) {
  const std::string target = Folder_ + "/target.txt";
  { std::ofstream(target, std::ios::binary) << "old"; }
  ASSERT_EQ(symlink(target.c_str(), File_.c_str()), 0);
  auto* log = core::Create<TFileLog>(FileU(), false);
  log->Add(u"through");
  log->Free();
  struct stat st;
  ASSERT_EQ(lstat(File_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(RunLogReadAll(target),
            "\xEF\xBB\xBF"
            "through\r\n");
}

TEST_F(RunLog, OpenLogFileProvesTheFileWritableWithoutChangingIt) {
  { std::ofstream(File_, std::ios::binary) << "kept"; }
  core::TRef<core::TStream> appended = OpenLogFile(FileU(), true);
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->GetPosition(), 4);
  EXPECT_EQ(appended->GetSize(), 4);
  appended.Reset();
  EXPECT_EQ(RunLogReadAll(File_), "kept");
  core::TRef<core::TStream> fresh = OpenLogFile(FileU(), false);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->GetSize(), 0);
  fresh.Reset();
  EXPECT_EQ(RunLogReadAll(File_), "");
  // A folder in the file's place: no stream.
  EXPECT_FALSE(OpenLogFile(core::UTF8ToUTF16(Folder_), true));
  EXPECT_FALSE(OpenLogFile(u"", true));
}

// The switches: "filelog" installs the file log (named after the program)
// whatever else is given.
TEST_F(RunLog, TheFileLogWinsOverTheStandardLog) {
  struct TCase {
    std::vector<core::UString> Tokens;
    const char* Expected;
  } cases[] = {
      {{u"-log", u"-filelog"}, "file"},
      {{u"-filelog", u"-log"}, "file"},
      {{u"-log"}, "std"},
      {{u"-filelog"}, "file"},
      {{u"-other"}, "dump"},
  };
  for (const TCase& c : cases) {
    auto commands = core::New<os::TCommandsStorage>();
    os::AddCommandTokens(c.Tokens, commands.Get());
    ApplyLogSwitches(commands.Get());
    core::TLog* log = core::GetLog();
    const char* kind = dynamic_cast<TFileLog*>(log)         ? "file"
                       : dynamic_cast<TStdLog*>(log)        ? "std"
                       : dynamic_cast<core::TDumpLog*>(log) ? "dump"
                                                            : "other";
    EXPECT_STREQ(kind, c.Expected) << core::UTF16ToUTF8(c.Tokens[0]);
    if (auto* file = dynamic_cast<TFileLog*>(log)) {
      EXPECT_EQ(file->FileName(), os::ChangeFileExt(os::ExeFileName(), u".log"));
      const std::string name = core::UTF16ToUTF8(file->FileName());
      core::SetLog(nullptr);
      EXPECT_NE(RunLogReadAll(name).find("Program : "), std::string::npos);
      ::unlink(name.c_str());
    }
    core::SetLog(nullptr);
  }
}

}  // namespace
}  // namespace player
