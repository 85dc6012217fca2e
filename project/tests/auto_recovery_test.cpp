// Auto-recovery: the rewrite interval on an injected clock, the file's
// content, live and left-behind files between real processes, claims, and
// kills in the middle of a rewrite.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/auto_recovery.h"
#include "project/program_services.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

std::string N(const core::UString& S) { return core::UTF16ToUTF8(S); }
core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

uint64_t FakeNow = 0;
uint64_t FakeClock() { return FakeNow; }

std::vector<std::string> FilesIn(const std::string& Folder) {
  std::vector<std::string> Names;
  if (!std::filesystem::exists(Folder)) return Names;
  for (const auto& E : std::filesystem::directory_iterator(Folder)) Names.push_back(E.path().filename().string());
  return Names;
}

class AutoRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Templ = "/tmp/xyl-recovery-XXXXXX";
    ASSERT_NE(::mkdtemp(Templ.data()), nullptr);
    Settings = Templ;
    Folder = Settings + "/RecoveredProjects";
    std::filesystem::create_directories(Folder);
    Project = core::New<TXylProject>();
    Project->GetDocument()->WriteString(u"Main", u"opt_title", u"Mein Projekt");
    Project->SetFileName(U(Settings + "/shows/my show.xyl"));
  }
  void TearDown() override {
    SetRecoveryClock(nullptr);
    Project = nullptr;
    std::filesystem::remove_all(Settings);
  }

  std::string Settings, Folder;
  testing_support::TInstalledProgram Program;
  core::TRef<TXylProject> Project;
};

TEST_F(AutoRecovery, RewritesAfterTheIntervalOnly) {
  SetRecoveryClock(&FakeClock);
  auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
  const std::string File = N(Recovery->FileName());
  struct TStep {
    uint64_t Time;
    bool Force;
    bool Writes;
  } Steps[] = {
      {1000, false, false},           // starts the interval
      {1000 + 420000, false, false},  // not more than the interval
      {1000 + 420001, false, true},
      {1000 + 420002, false, false},
      {1000 + 420003, true, true},    // forced
      // Across the 32-bit wrap of the clock.
      {0xFFFFFFF0ull, true, true},
      {0x100000000ull + 420000 - 16, false, false},
      {0x100000000ull + 420001 - 16, false, true},
  };
  int Count = 0;
  for (const TStep& S : Steps) {
    FakeNow = S.Time;
    Project->GetDocument()->WriteInteger(u"Main", u"step", ++Count);
    Recovery->SaveRecovery(Project.Get(), S.Force);
    auto Doc = core::New<ini::TIniFile>();
    const bool Exists = std::filesystem::exists(File) && Doc->LoadFromFile(U(File));
    const bool Written = Exists && Doc->ReadInteger(u"Main", u"step", 0) == Count;
    EXPECT_EQ(Written, S.Writes) << S.Time;
  }
  // The setting off: nothing more.
  Program.Program->Set(kAutoRecoverySetting, false);
  FakeNow += 10 * 420001;
  Project->GetDocument()->WriteInteger(u"Main", u"step", 99);
  Recovery->SaveRecovery(Project.Get(), true);
  auto Doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(Doc->LoadFromFile(U(File)));
  EXPECT_NE(Doc->ReadInteger(u"Main", u"step", 0), 99);
}

TEST_F(AutoRecovery, TheFileIsTheProjectWithItsRecoveryData) {
  auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
  ASSERT_NE(Project->GetDocument(), nullptr);
  ASSERT_TRUE(ReadProgramBool(kAutoRecoverySetting));
  Recovery->SaveRecovery(Project.Get(), true);
  const std::string File = N(Recovery->FileName());
  EXPECT_EQ(std::filesystem::path(File).parent_path().string(), Folder);
  EXPECT_EQ(std::filesystem::path(File).filename().string().size(), 38u + 4u);
  const std::string Text = ReadAll(File);
  EXPECT_EQ(Text.substr(0, 3), "\xEF\xBB\xBF");
  auto Doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(Doc->LoadFromFile(U(File)));
  EXPECT_EQ(Doc->ReadString(u"Main", u"opt_title", u""), u"Mein Projekt");
  EXPECT_TRUE(Doc->ReadBool(u"RecoveryData", u"IsRecoveredProject", false));
  EXPECT_EQ(N(Doc->ReadString(u"RecoveryData", u"OriginalFN", u"")), Settings + "/shows/my show.xyl");
  // The project's own document is not changed.
  EXPECT_EQ(Project->GetDocument()->FindSection(u"RecoveryData"), nullptr);
  // A shorter text leaves no old tail.
  Project->GetDocument()->WriteString(u"Main", u"opt_title", u"x");
  Recovery->SaveRecovery(Project.Get(), true);
  ASSERT_TRUE(Doc->LoadFromFile(U(File)));
  EXPECT_EQ(Doc->ReadString(u"Main", u"opt_title", u""), u"x");
  // Save-as, close: gone, and the folder is left empty.
  Recovery->DeleteRecovery();
  EXPECT_FALSE(std::filesystem::exists(File));
  Recovery->SaveRecovery(Project.Get(), true);
  Recovery = nullptr;
  EXPECT_TRUE(FilesIn(Folder).empty());
}

// The recovery file and the temporaries beside it.
struct TFolderState {
  size_t Named = 0, Temporaries = 0, Other = 0;
};
TFolderState StateOf(const std::string& Folder, const std::string& File) {
  TFolderState S;
  const std::string Name = std::filesystem::path(File).filename().string();
  for (const std::string& E : FilesIn(Folder)) {
    if (E == Name) ++S.Named;
    else if (E.rfind(".~xyl-", 0) == 0) ++S.Temporaries;
    else ++S.Other;
  }
  return S;
}

TEST_F(AutoRecovery, EveryRewriteGivesExactlyItsTextWhateverTheSizeBefore) {
  // Rewrites reuse the old copy's file: growing, shrinking and equal texts
  // must each come out as exactly the text, with no old tail.
  auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
  const std::string File = N(Recovery->FileName());
  const int Sizes[] = {10, 5000, 5000, 3, 0, 20000, 1, 7000, 6999, 40000, 2};
  int Round = 0;
  for (int Size : Sizes) {
    Project->GetDocument()->WriteString(u"Main", u"fill", U(std::string(size_t(Size), char('a' + Round % 26))));
    Recovery->SaveRecovery(Project.Get(), true);
    const std::string Want = RecoveryText(Project->GetDocument(), Project->GetFileName());
    const std::string Got = ReadAll(File);
    ASSERT_EQ(Got.size(), Want.size()) << "round " << Round;
    ASSERT_TRUE(Got == Want) << "round " << Round;
    const TFolderState S = StateOf(Folder, File);
    EXPECT_EQ(S.Named, 1u) << "round " << Round;
    EXPECT_LE(S.Temporaries, 1u) << "round " << Round;
    EXPECT_EQ(S.Other, 0u) << "round " << Round;
    ++Round;
  }
  // The kept copy is held: another instance's clean-up leaves it, and a
  // starting instance is offered nothing.
  auto Other = core::New<TXylRecoveryProject>(U(Settings));
  EXPECT_EQ(N(Other->FindRecoveredProject()), "");
  EXPECT_EQ(StateOf(Folder, File).Temporaries, 1u);
  Recovery->DeleteRecovery();
  EXPECT_TRUE(FilesIn(Folder).empty());
}

TEST_F(AutoRecovery, OnlyTheUserMayReadTheFileAndTheCopyKeptBesideIt) {
  // The umask of a desktop session lets others read new files; a project's
  // text must not be.
  const mode_t Umask = ::umask(022);
  auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
  for (int Round = 0; Round < 3; ++Round) {
    Project->GetDocument()->WriteInteger(u"Main", u"round", Round);
    Recovery->SaveRecovery(Project.Get(), true);
    size_t Checked = 0;
    for (const std::string& E : FilesIn(Folder)) {
      struct stat St {};
      ASSERT_EQ(::lstat((Folder + "/" + E).c_str(), &St), 0);
      EXPECT_EQ(St.st_mode & 07777, mode_t(0600)) << E << " round " << Round;
      ++Checked;
    }
    EXPECT_GE(Checked, Round == 0 ? 1u : 2u);  // the name and, once rewritten, the kept copy
  }
  ::umask(Umask);
}

TEST_F(AutoRecovery, AReaderHoldingACopyKeepsItThroughLaterRewrites) {
  auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
  const std::string File = N(Recovery->FileName());
  Project->GetDocument()->WriteString(u"Main", u"mark", u"first");
  Recovery->SaveRecovery(Project.Get(), true);
  const std::string First = ReadAll(File);
  // A reader opens the file as it stands, with a shared lock.
  const int Reader = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Reader, 0);
  ASSERT_EQ(::flock(Reader, LOCK_SH | LOCK_NB), 0);
  for (const char16_t* Mark : {u"second", u"third", u"fourth"}) {
    Project->GetDocument()->WriteString(u"Main", u"mark", Mark);
    Recovery->SaveRecovery(Project.Get(), true);
    EXPECT_EQ(ReadAll(File), RecoveryText(Project->GetDocument(), Project->GetFileName()));
  }
  std::string Held(First.size() + 10, '\0');
  const ssize_t Got = ::pread(Reader, Held.data(), Held.size(), 0);
  ::close(Reader);
  ASSERT_GE(Got, 0);
  Held.resize(size_t(Got));
  EXPECT_TRUE(Held == First);
  Recovery->SaveRecovery(Project.Get(), true);
  Recovery = nullptr;
  EXPECT_TRUE(FilesIn(Folder).empty());
}

// A child that writes its recovery file, reports its name and waits.
pid_t StartInstance(const std::string& Settings, TXylProject* Project, std::string& FileName) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return -1;
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Pipe[0]);
    auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
    Recovery->SaveRecovery(Project, true);
    const std::string Name = N(Recovery->FileName()) + "\n";
    if (::write(Pipe[1], Name.data(), Name.size()) < 0) ::_exit(3);
    for (;;) ::pause();
  }
  ::close(Pipe[1]);
  char Buffer[4096];
  const ssize_t Got = ::read(Pipe[0], Buffer, sizeof Buffer);
  ::close(Pipe[0]);
  FileName = Got > 1 ? std::string(Buffer, size_t(Got - 1)) : std::string();
  return Pid;
}

TEST_F(AutoRecovery, ALiveInstancesFileIsNotOfferedOneLeftBehindIs) {
  std::string Live;
  const pid_t Pid = StartInstance(Settings, Project.Get(), Live);
  ASSERT_GT(Pid, 0);
  ASSERT_TRUE(std::filesystem::exists(Live));
  // Foreign entries are never taken.
  std::filesystem::create_directories(Folder + "/folder.xyl");
  std::ofstream(Folder + "/notes.txt") << "x";
  std::ofstream(Folder + "/not UTF-8 \xff\xfe\xfd\xfc") << "x";
  std::filesystem::create_symlink(Live, Folder + "/link.xyl");
  auto Starting = core::New<TXylRecoveryProject>(U(Settings));
  EXPECT_EQ(N(Starting->FindRecoveredProject()), "");
  ::kill(Pid, SIGKILL);
  ::waitpid(Pid, nullptr, 0);
  const std::string Found = N(Starting->FindRecoveredProject());
  ASSERT_NE(Found, "");
  EXPECT_FALSE(std::filesystem::exists(Live));  // claimed under a name of its own
  auto Doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(Doc->LoadFromStream(Starting->ReadFoundProject().Get()));
  EXPECT_EQ(Doc->ReadString(u"Main", u"opt_title", u""), u"Mein Projekt");
  // Refused by the opener: kept for a later start.
  Starting->ReleaseFoundProject(false);
  EXPECT_TRUE(std::filesystem::exists(Found));
  auto Later = core::New<TXylRecoveryProject>(U(Settings));
  EXPECT_NE(N(Later->FindRecoveredProject()), "");
  Later->ReleaseFoundProject(true);
  EXPECT_EQ(N(Later->FindRecoveredProject()), "");
}

TEST_F(AutoRecovery, OfTwoStartingInstancesExactlyOneClaimsALeftFile) {
  for (int Round = 0; Round < 100; ++Round) {
    std::string Left;
    const pid_t Owner = StartInstance(Settings, Project.Get(), Left);
    ASSERT_GT(Owner, 0);
    ::kill(Owner, SIGKILL);
    ::waitpid(Owner, nullptr, 0);
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    std::vector<pid_t> Claimers;
    for (int I = 0; I < 2; ++I) {
      const pid_t Pid = ::fork();
      ASSERT_GE(Pid, 0);
      if (Pid == 0) {
        ::close(Ready[1]);
        char Go;
        if (::read(Ready[0], &Go, 1) < 0) ::_exit(3);  // the end of the pipe is the start signal
        auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
        const bool Won = !Recovery->FindRecoveredProject().empty();
        if (Won) Recovery->ReleaseFoundProject(true);
        ::_exit(Won ? 0 : 1);
      }
      Claimers.push_back(Pid);
    }
    ::close(Ready[0]);
    ::close(Ready[1]);  // both start at once
    int Winners = 0;
    for (pid_t Pid : Claimers) {
      int Status = 0;
      ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
      ASSERT_TRUE(WIFEXITED(Status));
      if (WEXITSTATUS(Status) == 0) ++Winners;
    }
    ASSERT_EQ(Winners, 1) << "round " << Round;
    ASSERT_TRUE(FilesIn(Folder).empty()) << "round " << Round;
  }
}

TEST_F(AutoRecovery, AKilledRewriteLeavesTheOldOrTheNewText) {
  // Two large versions of the project written in turn; the writer is killed
  // at random moments. The name always gives one whole version.
  std::string Block;
  for (int I = 0; I < 20000; ++I) Block += "line" + std::to_string(I) + "=" + std::string(900, char('a' + I % 26)) + "\n";
  const auto Version = [&](char Mark) {
    auto P = core::New<TXylProject>();
    P->GetDocument()->LoadFromBytes(core::TByteString::FromString("[Main]\nmark=" + std::string(1, Mark) + "\n[Data]\n" + Block));
    return P;
  };
  auto A = Version('A');
  auto B = Version('B');
  auto Recovery = core::New<TXylRecoveryProject>(U(Settings));
  const std::string File = N(Recovery->FileName());
  Recovery->SaveRecovery(A.Get(), true);
  const std::string TextA = ReadAll(File);
  Recovery->SaveRecovery(B.Get(), true);
  const std::string TextB = ReadAll(File);
  ASSERT_GT(TextA.size(), 17u << 20);
  std::srand(7);
  for (int Round = 0; Round < 40; ++Round) {
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      for (int I = 0;; ++I) Recovery->SaveRecovery(I % 2 ? A.Get() : B.Get(), true);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + std::rand() % 400000));
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    const std::string Now = ReadAll(File);
    ASSERT_TRUE(Now == TextA || Now == TextB) << "round " << Round << ": " << Now.size() << " bytes";
  }
  // What the killed rewrites left beside it goes with the next save, but
  // for the one old copy the instance keeps; ending it leaves nothing.
  Recovery->SaveRecovery(A.Get(), true);
  EXPECT_EQ(ReadAll(File), TextA);
  const TFolderState Left = StateOf(Folder, File);
  EXPECT_EQ(Left.Named, 1u);
  EXPECT_LE(Left.Temporaries, 1u);
  EXPECT_EQ(Left.Other, 0u);
  Recovery->DeleteRecovery();
  EXPECT_TRUE(FilesIn(Folder).empty());
}

// Lets a child that stopped itself run until its Nth entry into an unlink
// and kills it there; false when it ended first (or cannot be traced).
bool KillAtUnlink(pid_t Child, int N) {
  int Status = 0;
  if (::waitpid(Child, &Status, 0) != Child || !WIFSTOPPED(Status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, Child, nullptr, reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
  int Seen = 0;
  long Signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, Child, nullptr, reinterpret_cast<void*>(Signal)) != 0) return false;
    if (::waitpid(Child, &Status, 0) != Child || !WIFSTOPPED(Status)) return false;
    Signal = 0;
    if (WSTOPSIG(Status) != (SIGTRAP | 0x80)) {
      Signal = WSTOPSIG(Status);  // the child's own signals go on to it
      continue;
    }
    __ptrace_syscall_info Info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, Child, reinterpret_cast<void*>(sizeof Info), &Info) <= 0) return false;
    if (Info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    const bool Unlink = Info.entry.nr == SYS_unlinkat
#ifdef SYS_unlink
                        || Info.entry.nr == SYS_unlink
#endif
        ;
    if (Unlink && ++Seen == N) {
      ::kill(Child, SIGKILL);
      ::waitpid(Child, &Status, 0);
      return true;
    }
  }
}

TEST_F(AutoRecovery, AnInstanceKilledWhileDeletingItsFileLeavesItWholeOrNothing) {
  // Killed before each step of the delete in turn: the next start takes up
  // what is left, and then nothing of the project stays in the folder.
  Project->GetDocument()->WriteString(u"Main", u"fill", u"private text");
  bool Ended = false;
  for (int N = 1; N <= 8 && !Ended; ++N) {
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
      auto Dying = core::New<TXylRecoveryProject>(U(Settings));
      Dying->SaveRecovery(Project.Get(), true);
      Dying->SaveRecovery(Project.Get(), true);  // an old copy is kept beside the file
      ::raise(SIGSTOP);
      Dying->DeleteRecovery();
      ::_exit(0);
    }
    Ended = !KillAtUnlink(Pid, N);
    if (Ended) {
      int Status = 0;
      ::waitpid(Pid, &Status, 0);
      ASSERT_TRUE(N > 1 && WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the child could not be traced";
    }
    auto Next = core::New<TXylRecoveryProject>(U(Settings));
    if (!Next->FindRecoveredProject().empty()) Next->ReleaseFoundProject(true);
    EXPECT_EQ(FilesIn(Folder), std::vector<std::string>()) << "killed at unlink " << N;
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
  }
  EXPECT_TRUE(Ended);
}

TEST_F(AutoRecovery, ClaimingALeftFileTakesWhatItsKilledRewriteLeftBeside) {
  // An instance killed while rewriting leaves a temporary file beside its
  // own; the instance that takes its file up removes it, so crashes do not
  // fill the folder with copies of projects.
  std::string Block;
  for (int I = 0; I < 4000; ++I) Block += "line" + std::to_string(I) + "=" + std::string(900, 'x') + "\n";
  auto Big = core::New<TXylProject>();
  Big->GetDocument()->LoadFromBytes(core::TByteString::FromString("[Main]\nmark=A\n[Data]\n" + Block));
  int Checked = 0;
  for (int Round = 0; Round < 8; ++Round) {
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      auto Dead = core::New<TXylRecoveryProject>(U(Settings));
      Dead->SaveRecovery(Big.Get(), true);
      if (::write(Pipe[1], "w", 1) != 1) ::_exit(2);
      for (;;) Dead->SaveRecovery(Big.Get(), true);
    }
    char C = 0;
    ASSERT_EQ(::read(Pipe[0], &C, 1), 1);
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    // Until the killed rewrite has left its temporary file.
    for (int Wait = 0; Wait < 2000 && FilesIn(Folder).size() < 2; ++Wait) std::this_thread::sleep_for(std::chrono::microseconds(50));
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    if (FilesIn(Folder).size() < 2) continue;  // killed between two rewrites
    ++Checked;
    auto Next = core::New<TXylRecoveryProject>(U(Settings));
    ASSERT_FALSE(Next->FindRecoveredProject().empty());
    Next->ReleaseFoundProject(true);
    EXPECT_EQ(FilesIn(Folder), std::vector<std::string>()) << "round " << Round;
  }
  EXPECT_GT(Checked, 4);
}

}  // namespace
}  // namespace project

namespace project {
namespace {

TEST(AutoRecoveryText, TheSectionAppendedEqualsTheDocumentCopiedWithIt) {
  for (const std::string& Text :
       {std::string("[Main]\r\nx=1\r\n"), std::string("top=1\r\n[Main]\r\nx=1"), std::string(""),
        std::string("[A]\r\nobject O:T\r\n  k=v\r\nend\r\n\r\n[B]\r\n\r\n\r\n"),
        std::string("\xEF\xBB\xBF[Main]\r\nname=\xC3\xA4\r\n")}) {
    auto Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(Text));
    auto Copy = core::New<ini::TIniFile>();
    Copy->Assign(Doc.Get());
    Copy->WriteBool(u"RecoveryData", u"IsRecoveredProject", true);
    Copy->WriteString(u"RecoveryData", u"OriginalFN", u"/a b/=x\u00e4.xyl");
    EXPECT_EQ(RecoveryText(Doc.Get(), u"/a b/=x\u00e4.xyl"), std::string(Copy->SaveToBytes(true).View()))
        << Text;
  }
  // A document holding the section already (a recovered project) keeps it
  // where it stands, with the new values.
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString("[RecoveryData]\r\nOriginalFN=old\r\n[Main]\r\nx=1\r\n"));
  const std::string Out = RecoveryText(Doc.Get(), u"new");
  EXPECT_LT(Out.find("OriginalFN=new"), Out.find("[Main]"));
  EXPECT_EQ(ini::GetValue(Doc->FindSection(u"RecoveryData")->FindValue(u"OriginalFN")), u"old");
}

}  // namespace
}  // namespace project
