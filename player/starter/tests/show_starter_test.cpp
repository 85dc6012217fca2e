// The show starter: its digest, its private folders, what it needs of the
// target system, and a show whose packed player was changed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "core/utf8.h"
#include "player/starter/sha256.h"
#include "player/starter/show_starter.h"
#include "project/container/xyl_pack.h"
#include "project/container/xyl_unpack.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& Command) {
  std::string Out;
  if (FILE* P = popen(Command.c_str(), "r")) {
    char Buffer[4096];
    size_t N;
    while ((N = fread(Buffer, 1, sizeof(Buffer), P)) > 0) Out.append(Buffer, N);
    pclose(P);
  }
  return Out;
}

std::string ReadText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

struct TTempFolder {
  TTempFolder() {
    char Pattern[] = "/tmp/xyl-starter-test-XXXXXX";
    Path = mkdtemp(Pattern);
  }
  ~TTempFolder() {
    std::error_code Code;
    fs::permissions(Path, fs::perms::owner_all, fs::perm_options::add, Code);
    fs::remove_all(Path, Code);
  }
  std::string Path;
};

TEST(ShowStarterDigest, MatchesSha256sum) {
  std::mt19937 Random(7);
  std::string Long(1000003, '\0');
  for (char& C : Long) C = char(Random());
  const std::string Cases[] = {"", "abc", std::string(55, 'a'), std::string(56, 'a'), std::string(64, 'x'), Long};
  TTempFolder Dir;
  for (const std::string& Text : Cases) {
    WriteText(Dir.Path + "/in", Text);
    const std::string Want = Output("sha256sum " + Dir.Path + "/in").substr(0, 64);
    EXPECT_EQ(starter::Sha256Hex(Text.data(), Text.size()), Want) << Text.size() << " bytes";
  }
}

TEST(ShowStarterFolders, PrivateFolderIsTheUsersOwnAndClosed) {
  TTempFolder Dir;
  int Lock = -1;
  std::string Error;
  const std::string Folder = starter::MakePrivateFolder(Dir.Path, Lock, Error);
  ASSERT_FALSE(Folder.empty()) << Error;
  struct stat S;
  ASSERT_EQ(lstat(Folder.c_str(), &S), 0);
  EXPECT_TRUE(S_ISDIR(S.st_mode));
  EXPECT_EQ(S.st_mode & 0777, 0700u);
  EXPECT_EQ(S.st_uid, getuid());
  EXPECT_EQ(fs::path(Folder).parent_path(), fs::path(Dir.Path));
  // Held: a later start leaves it.
  starter::RemoveStaleFolders(Dir.Path);
  EXPECT_TRUE(fs::exists(Folder));
  // Its starter gone: removed by the next start.
  close(Lock);
  starter::RemoveStaleFolders(Dir.Path);
  EXPECT_FALSE(fs::exists(Folder));
}

// The runtime folder only when it is the user's own and closed to others;
// never through a link.
TEST(ShowStarterFolders, BaseIsTheUsersOwnRuntimeFolderElseTheTemporaryOne) {
  TTempFolder Dir;
  const std::string Own = Dir.Path + "/own", Open = Dir.Path + "/open", Link = Dir.Path + "/link",
                    Temp = Dir.Path + "/temp";
  fs::create_directory(Own);
  fs::permissions(Own, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory(Open);
  fs::permissions(Open, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  fs::create_directory_symlink(Own, Link);
  fs::create_directory(Temp);
  const char* SavedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const char* SavedTemp = std::getenv("TMPDIR");
  const std::string KeepRuntime = SavedRuntime ? SavedRuntime : "", KeepTemp = SavedTemp ? SavedTemp : "";
  const struct {
    std::string Runtime;
    std::string Want;
  } Cases[] = {{Own, Own}, {Open, Temp}, {Link, Temp}, {Dir.Path + "/none", Temp}, {"relative", Temp}};
  setenv("TMPDIR", Temp.c_str(), 1);
  for (const auto& C : Cases) {
    setenv("XDG_RUNTIME_DIR", C.Runtime.c_str(), 1);
    EXPECT_EQ(starter::PrivateFolderBase(), C.Want) << C.Runtime;
  }
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("TMPDIR");
  EXPECT_EQ(starter::PrivateFolderBase(), "/tmp");
  if (SavedRuntime) setenv("XDG_RUNTIME_DIR", KeepRuntime.c_str(), 1);
  if (SavedTemp) setenv("TMPDIR", KeepTemp.c_str(), 1);
}

// A $TMPDIR the user may not make a folder in (someone else's, or closed)
// leaves the show to "/tmp" rather than refusing it. Root may write
// anywhere: the look is taken as an ordinary user then.
TEST(ShowStarterFolders, AFolderTheUserMayNotWriteIsPassedOver) {
  TTempFolder Dir;
  const auto ReadAndEnter = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(Dir.Path, ReadAndEnter | fs::perms::owner_write, fs::perm_options::replace);
  const std::string Closed = Dir.Path + "/closed";
  fs::create_directory(Closed);
  fs::permissions(Closed, ReadAndEnter, fs::perm_options::replace);
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    close(Pipe[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", Closed.c_str(), 1);
    const std::string Base = starter::PrivateFolderBase();
    _exit(write(Pipe[1], Base.data(), Base.size()) == ssize_t(Base.size()) ? 0 : 3);
  }
  close(Pipe[1]);
  std::string Base;
  char Buffer[256];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Base.append(Buffer, size_t(N));
  close(Pipe[0]);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
  EXPECT_EQ(Base, "/tmp");
}

// A start that clears stale folders while another start makes its own never
// takes the new one: a folder is only seen with its lock once it is held.
TEST(ShowStarterFolders, ClearingStaleFoldersNeverTakesOneBeingMade) {
  TTempFolder Dir;
  std::atomic<bool> Done{false};
  std::thread Cleaner([&] {
    while (!Done) starter::RemoveStaleFolders(Dir.Path);
  });
  int Failed = 0;
  std::string Why;
  for (int I = 0; I < 3000 && Failed == 0; ++I) {
    int Lock = -1;
    std::string Error;
    const std::string Folder = starter::MakePrivateFolder(Dir.Path, Lock, Error);
    if (Folder.empty()) {
      ++Failed;
      Why = Error;
      continue;
    }
    if (!fs::exists(Folder + "/.lock")) {
      ++Failed;
      Why = Folder + " was taken while it was made";
    }
    close(Lock);
    starter::RemoveTree(Folder);
  }
  Done = true;
  Cleaner.join();
  EXPECT_EQ(Failed, 0) << Why;
}

TEST(ShowStarterFolders, LinksAreNeverFollowed) {
  TTempFolder Dir;
  const std::string Victim = Dir.Path + "/victim";
  fs::create_directories(Victim + "/inner");
  WriteText(Victim + "/keep.txt", "keep");
  WriteText(Victim + "/.lock", "");
  // A link planted under a private folder's name, and one inside a stale
  // folder of ours.
  fs::create_directory_symlink(Victim, Dir.Path + "/xylshow-1-AAAAAA");
  int Lock = -1;
  std::string Error;
  const std::string Folder = starter::MakePrivateFolder(Dir.Path, Lock, Error);
  ASSERT_FALSE(Folder.empty()) << Error;
  fs::create_directory_symlink(Victim, Folder + "/lib");
  fs::create_symlink(Victim + "/keep.txt", Folder + "/XylplayX");
  close(Lock);
  starter::RemoveStaleFolders(Dir.Path);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
  EXPECT_EQ(ReadText(Victim + "/keep.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(Victim + "/inner"));
  EXPECT_TRUE(fs::is_symlink(Dir.Path + "/xylshow-1-AAAAAA"));
}

TEST(ShowStarterProgram, NeedsOnlyTheBaseSystem) {
  const std::string Program = test_support::BuiltFile(XYL_SHOW_STARTER);
  const std::string Dynamic = Output("readelf -d " + Program);
  ASSERT_NE(Dynamic.find("(NEEDED)"), std::string::npos) << Dynamic;
  std::istringstream Lines(Dynamic);
  const std::string Allowed[] = {"libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libz.so.1",
                                 "ld-linux-x86-64.so.2"};
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.find("(NEEDED)") == std::string::npos) continue;
    const size_t Open = Line.find('['), Close = Line.find(']');
    const std::string Name = Line.substr(Open + 1, Close - Open - 1);
    EXPECT_NE(std::find(std::begin(Allowed), std::end(Allowed), Name), std::end(Allowed)) << Name;
  }
  EXPECT_EQ(Dynamic.find("RPATH"), std::string::npos);
  EXPECT_EQ(Dynamic.find("RUNPATH"), std::string::npos);
}

// The unpacked player finds its libraries in the private folder's "lib"
// and nowhere else of ours: one search folder, no empty entry (which the
// loader would take for the current folder), old-style so that it reaches
// the libraries' own needs and what the player opens at run time.
TEST(ShowStarterProgram, PlayerSearchesOnlyItsLibFolder) {
  const std::string Dynamic = Output("readelf -d " + test_support::BuiltFile(XYL_PLAYER_PROGRAM));
  EXPECT_NE(Dynamic.find("(RPATH)              Library rpath: [$ORIGIN/lib]\n"), std::string::npos) << Dynamic;
  EXPECT_EQ(Dynamic.find("RUNPATH"), std::string::npos) << Dynamic;
}

// A show made of the starter and a stand-in player (a script that tells
// what it was started with).
struct TShow {
  TTempFolder Dir;
  std::string File, Player;
  explicit TShow(const std::string& PlayerText) {
    File = Dir.Path + "/show.exe";
    Player = Dir.Path + "/player.sh";
    WriteText(Player, PlayerText);
    std::string Digests;
    Digests += starter::Sha256Hex(PlayerText.data(), PlayerText.size()) + "  xylruntime64\\XylplayX\n";
    const std::string DigestFile = Dir.Path + "/digests";
    WriteText(DigestFile, Digests);
    const std::string Starter = test_support::BuiltFile(XYL_SHOW_STARTER);
    auto Pack = core::New<project::TXylPack>(core::UTF8ToUTF16(File), u"test", 0755);
    Pack->AddFile(core::UTF8ToUTF16(Starter), u"PCExecutable.dat", project::pmStore);
    Pack->AddFile(core::UTF8ToUTF16(Player), u"xylruntime64\\XylplayX", project::pmDeflate);
    Pack->AddFile(core::UTF8ToUTF16(DigestFile), u"xylruntime64.sha256", project::pmStore);
    Pack->Finish();
    fs::create_directory(Dir.Path + "/tmp");
  }
  // Runs the show; answers its exit code, stderr in Errors. Environment:
  // more "NAME=value" words for env.
  int Start(std::string& Errors, const std::string& Environment = "") {
    const std::string Command = "cd / && env -u XDG_RUNTIME_DIR " + Environment + " TMPDIR=" + Dir.Path + "/tmp " +
                                File + " one two 2>" + Dir.Path + "/err </dev/null";
    const int Status = std::system(Command.c_str());
    Errors = ReadText(Dir.Path + "/err");
    return WEXITSTATUS(Status);
  }
};

TEST(ShowStarterProgram, RunsThePackedPlayerAndLeavesNothing) {
  TShow Show("#!/bin/sh\necho \"$XYL_SHOW_EXECUTABLE|$0|$*\" > \"$(dirname \"$0\")/../started\"\n"
             "cp \"$0\" /dev/null; exit 7\n");
  // The script writes beside the private folder, in TMPDIR.
  std::string Errors;
  EXPECT_EQ(Show.Start(Errors), 7) << Errors;
  const std::string Started = ReadText(Show.Dir.Path + "/tmp/started");
  EXPECT_EQ(Started.substr(0, Started.find('|')), Show.File);
  EXPECT_NE(Started.find("|one two"), std::string::npos) << Started;
  for (const auto& Entry : fs::directory_iterator(Show.Dir.Path + "/tmp"))
    EXPECT_EQ(Entry.path().filename(), "started") << "left behind: " << Entry.path();
}

// The user's own library folders (a GL driver installed apart) stay
// reachable for the player, behind the private folder's "lib" so that the
// packed libraries win; entries that would name the current folder (empty or
// relative) are left out.
TEST(ShowStarterProgram, KeepsTheUsersLibraryFoldersBehindItsOwn) {
  TShow Show("#!/bin/sh\necho \"$LD_LIBRARY_PATH\" > \"$(dirname \"$0\")/../path\"\n");
  const struct {
    std::string Given, Kept;
  } Cases[] = {{"", ""}, {"/opt/gl", ":/opt/gl"}, {"/opt/gl::relative:.:/usr/local/lib64", ":/opt/gl:/usr/local/lib64"}};
  for (const auto& C : Cases) {
    std::string Errors;
    EXPECT_EQ(Show.Start(Errors, C.Given.empty() ? "-u LD_LIBRARY_PATH" : "LD_LIBRARY_PATH=" + C.Given), 0) << Errors;
    std::string Path = ReadText(Show.Dir.Path + "/tmp/path");
    if (!Path.empty() && Path.back() == '\n') Path.pop_back();
    const std::string Own = Show.Dir.Path + "/tmp/" + starter::kFolderPrefix;
    EXPECT_EQ(Path.rfind(Own, 0), 0u) << Path;
    const size_t Lib = Path.find("/lib");
    ASSERT_NE(Lib, std::string::npos) << Path;
    EXPECT_EQ(Path.substr(Lib + 4), C.Kept) << C.Given;
  }
}

// A signal to the show reaches the player, and the show ends by it as the
// player did, its private folder gone.
TEST(ShowStarterProgram, ForwardsSignalsAndEndsByThePlayersSignal) {
  for (const int Signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(Signal));
    TShow Show("#!/bin/sh\ntouch \"$(dirname \"$0\")/../up\"\nexec sleep 30\n");
    const std::string Temp = Show.Dir.Path + "/tmp";
    const pid_t Child = fork();
    if (Child == 0) {
      setenv("TMPDIR", Temp.c_str(), 1);
      unsetenv("XDG_RUNTIME_DIR");
      execl(Show.File.c_str(), Show.File.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(Child, 0);
    for (int I = 0; I < 200 && !fs::exists(Temp + "/up"); ++I) usleep(20000);
    ASSERT_TRUE(fs::exists(Temp + "/up"));
    kill(Child, Signal);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFSIGNALED(Status)) << Status;
    EXPECT_EQ(WIFSIGNALED(Status) ? WTERMSIG(Status) : 0, Signal);
    fs::remove(Temp + "/up");
    EXPECT_TRUE(fs::is_empty(Temp));
  }
}

// Whether the process Pid has ended (gone, or a zombie nobody reaped yet).
bool Ended(pid_t Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Text;
  if (!std::getline(Stat, Text)) return true;
  const size_t Close = Text.rfind(')');
  return Close != std::string::npos && Close + 2 < Text.size() && Text[Close + 2] == 'Z';
}

// A show killed outright takes its player along; its folder goes at the
// next start.
TEST(ShowStarterProgram, AKilledShowTakesItsPlayerAlong) {
  TShow Show("#!/bin/sh\necho $$ > \"$(dirname \"$0\")/../pid\"\nexec sleep 30\n");
  const std::string Temp = Show.Dir.Path + "/tmp";
  const pid_t Child = fork();
  if (Child == 0) {
    setenv("TMPDIR", Temp.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    execl(Show.File.c_str(), Show.File.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(Child, 0);
  for (int I = 0; I < 200 && ReadText(Temp + "/pid").empty(); ++I) usleep(20000);
  const pid_t Player = pid_t(std::atoi(ReadText(Temp + "/pid").c_str()));
  ASSERT_GT(Player, 0);
  kill(Child, SIGKILL);
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  bool Gone = false;
  for (int I = 0; I < 100 && !(Gone = Ended(Player)); ++I) usleep(20000);
  EXPECT_TRUE(Gone) << "the player " << Player << " outlived its show";
  fs::remove(Temp + "/pid");
  EXPECT_FALSE(fs::is_empty(Temp));
  starter::RemoveStaleFolders(Temp);
  EXPECT_TRUE(fs::is_empty(Temp));
}

TEST(ShowStarterProgram, RefusesAChangedPackedByte) {
  // Stored plainly, so that one byte of the player can be changed in place.
  const std::string Text = "#!/bin/sh\ntouch \"$(dirname \"$0\")/../ran\"\nexit 0\n";
  TShow Show(Text);
  {
    TTempFolder Dir;
    const std::string Player = Dir.Path + "/p";
    WriteText(Player, Text);
    const std::string Digest = starter::Sha256Hex(Text.data(), Text.size()) + "  xylruntime64\\XylplayX\n";
    WriteText(Dir.Path + "/d", Digest);
    auto Pack = core::New<project::TXylPack>(core::UTF8ToUTF16(Show.File), u"test", 0755);
    Pack->AddFile(core::UTF8ToUTF16(test_support::BuiltFile(XYL_SHOW_STARTER)), u"PCExecutable.dat",
                  project::pmStore);
    Pack->AddFile(core::UTF8ToUTF16(Player), u"xylruntime64\\XylplayX", project::pmStore);
    Pack->AddFile(core::UTF8ToUTF16(Dir.Path + "/d"), u"xylruntime64.sha256", project::pmStore);
    Pack->Finish();
  }
  std::string Bytes = ReadText(Show.File);
  const size_t At = Bytes.find("touch");
  ASSERT_NE(At, std::string::npos);
  Bytes[At] = 'T';
  WriteText(Show.File, Bytes);
  std::string Errors;
  EXPECT_EQ(Show.Start(Errors), starter::kExitDamaged);
  EXPECT_NE(Errors.find("xylruntime64\\XylplayX"), std::string::npos) << Errors;
  EXPECT_NE(Errors.find("changed"), std::string::npos) << Errors;
  EXPECT_FALSE(fs::exists(Show.Dir.Path + "/tmp/ran"));
  EXPECT_TRUE(fs::is_empty(Show.Dir.Path + "/tmp"));
}

TEST(ShowStarterProgram, RefusesAFileWithoutAShow) {
  TTempFolder Dir;
  const std::string Program = Dir.Path + "/bare.exe";
  fs::copy_file(test_support::BuiltFile(XYL_SHOW_STARTER), Program);
  fs::permissions(Program, fs::perms::owner_all);
  const int Status = std::system((Program + " 2>" + Dir.Path + "/err").c_str());
  EXPECT_EQ(WEXITSTATUS(Status), starter::kExitDamaged);
  EXPECT_NE(ReadText(Dir.Path + "/err").find("no show is packed"), std::string::npos);
}

// What stands beside a starter under its show's name and is no file (a
// pipe nobody writes, a folder, a device) is no show: refused at once, never
// waited on.
TEST(ShowStarterProgram, RefusesABesideShowThatIsNoFile) {
  const struct {
    std::string Kind;
    std::function<void(const std::string&)> Make;
  } Cases[] = {
      {"pipe", [](const std::string& Path) { ASSERT_EQ(mkfifo(Path.c_str(), 0600), 0); }},
      {"folder", [](const std::string& Path) { fs::create_directory(Path); }},
      {"device", [](const std::string& Path) { fs::create_symlink("/dev/zero", Path); }},
  };
  for (const auto& C : Cases) {
    TTempFolder Dir;
    const std::string Program = Dir.Path + "/bare.exe";
    fs::copy_file(test_support::BuiltFile(XYL_SHOW_STARTER), Program);
    fs::permissions(Program, fs::perms::owner_all);
    C.Make(Dir.Path + "/bare.xyshow");
    const int Status = std::system(("timeout 10 " + Program + " 2>" + Dir.Path + "/err </dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(Status), starter::kExitDamaged) << C.Kind;
    EXPECT_NE(ReadText(Dir.Path + "/err").find("no show is packed"), std::string::npos) << C.Kind;
  }
}

// A show its user may run but not read cannot be started: the message says
// so (root reads anything: the start is made as an ordinary user then).
TEST(ShowStarterProgram, AShowThatCannotBeReadSaysSo) {
  TTempFolder Dir;
  fs::permissions(Dir.Path, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  const std::string Program = Dir.Path + "/runonly.exe";
  fs::copy_file(test_support::BuiltFile(XYL_SHOW_STARTER), Program);
  fs::permissions(Program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);
  const std::string As = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const int Status = std::system((As + Program + " 2>&1 </dev/null | cat >" + Dir.Path + "/err").c_str());
  EXPECT_TRUE(WIFEXITED(Status)) << Status;
  EXPECT_NE(ReadText(Dir.Path + "/err").find("the show file " + Program + " cannot be read"), std::string::npos)
      << ReadText(Dir.Path + "/err");
}

}  // namespace
