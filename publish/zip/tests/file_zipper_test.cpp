#include "publish/zip/file_zipper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/utf8.h"
#include "os/folder_listing.h"
#include "publish/zip/tests/zip_test_support.h"

namespace publish {
namespace {

using core::New;
using core::test_support::ReadFileBytes;
using core::test_support::TTempFolder;
using core::test_support::WriteFileBytes;
using test_support::OutputOf;
using test_support::Quoted;
using test_support::RunCommand;

namespace fs = std::filesystem;

UString U(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string A(const UString& S) { return core::UTF16ToUTF8(S); }

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The entry names in archive order, after Python checked every entry
// against the file below Base (a "MISMATCH" line for each difference).
std::vector<std::string> CheckedNames(const std::string& Zip, const std::string& Base) {
  return Lines(OutputOf("/usr/bin/python3 " +
                        Quoted(::test_support::SourceDir() + "/publish/zip/tests/data/zip_reference.py") + " check " +
                        Quoted(Zip) + " " + Quoted(Base)));
}

// The regular files below Root in the order find(1) walks them (the
// listing order, a folder's files where it is met), relative to Base.
std::vector<std::string> FindOrder(const std::string& Root, const std::string& Base) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(OutputOf("find " + Quoted(Root) + " -type f"))) out.push_back(line.substr(Base.size()));
  return out;
}

core::TRef<core::TStringList> FolderList(std::initializer_list<std::string> Folders) {
  auto list = New<core::TStringList>();
  for (const std::string& f : Folders) list->Add(U(f));
  return list;
}

// Files of a show folder, with subfolders met before and after files.
void MakeShow(const std::string& Root) {
  fs::create_directories(Root + "/media/deep");
  fs::create_directories(Root + "/Ünïcödé");
  WriteFileBytes(Root + "/show.xyl", std::vector<uint8_t>(5000, 'x'));
  WriteFileBytes(Root + "/empty.bin", {});
  WriteFileBytes(Root + "/media/a.bin", test_support::PyRandomBytes(106, 200000));
  WriteFileBytes(Root + "/media/deep/b.txt", std::vector<uint8_t>(70000, 'b'));
  WriteFileBytes(Root + "/Ünïcödé/naïve.txt", {'n'});
  WriteFileBytes(Root + "/z.txt", {'z'});
}

// Every file a save of Folder's zip could leave behind, temporaries included.
std::vector<std::string> Entries(const std::string& Folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(Folder)) out.push_back(e.path().filename().string());
  return out;
}

TEST(FileZipper, UseParentNamesEveryEntryAfterTheFolder) {
  TTempFolder dir;
  MakeShow(dir / "Show");
  auto zipper = New<TFileZipper>();
  EXPECT_TRUE(zipper->Created);
  std::vector<std::string> seen;
  zipper->OnFile = [&](TFileZipper* Sender, const UString& File, int32_t Index, int32_t Count, bool&) {
    EXPECT_EQ(Sender, zipper.Get());
    EXPECT_EQ(Index, int32_t(seen.size()));
    EXPECT_EQ(Count, 6);
    seen.push_back(A(File));
  };
  const std::string zip = dir / "out/show.zip";
  fs::create_directories(dir / "out");
  ASSERT_TRUE(zipper->ZipFolders(U(zip), FolderList({dir / "Show"}).Get(), true)) << A(zipper->ErrorText);
  EXPECT_TRUE(zipper->ErrorText.empty());
  EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(zip)).Ok);
  const std::vector<std::string> names = CheckedNames(zip, dir.Path());
  // The listing order, a folder's files where it was met.
  const std::vector<std::string> order = FindOrder(dir / "Show", dir.Path() + "/");
  EXPECT_EQ(names, order);
  ASSERT_EQ(names.size(), 6u);
  for (const std::string& n : names) EXPECT_EQ(n.rfind("Show/", 0), 0u) << n;
  ASSERT_EQ(zipper->Files()->GetCount(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(A(zipper->Files()->GetString(i)), dir.Path() + "/" + order[size_t(i)]);
    EXPECT_EQ(seen[size_t(i)], dir.Path() + "/" + order[size_t(i)]);
  }
  EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"show.zip"});
}

TEST(FileZipper, WithoutUseParentNamesAreBelowTheFolder) {
  TTempFolder dir;
  MakeShow(dir / "Show");
  fs::create_directories(dir / "Other/x");
  WriteFileBytes(dir / "Other/x/o.txt", {'o'});
  auto zipper = New<TFileZipper>();
  const std::string zip = dir / "show.zip";
  // Trailing separators of either kind change nothing; a second folder
  // outside the base leads its own names.
  ASSERT_TRUE(zipper->ZipFolders(U(zip), FolderList({dir / "Show//", dir / "Other\\"}).Get(), false));
  // Python checks the entries below Show; the last one is Other's.
  std::vector<std::string> names = CheckedNames(zip, dir / "Show");
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "Other/x/o.txt");
  EXPECT_EQ(names.back().rfind("MISMATCH missing Other/x/o.txt", 0), 0u) << names.back();
  names.resize(names.size() - 2);
  EXPECT_EQ(names, FindOrder(dir / "Show", dir / "Show/"));
  EXPECT_EQ(OutputOf("unzip -p " + Quoted(zip) + " Other/x/o.txt"), "o");
}

TEST(FileZipper, SameBytesOnOneThreadAndOnMany) {
  TTempFolder dir;
  MakeShow(dir / "Show");
  for (int32_t threads : {1, 4}) {
    auto zipper = New<TFileZipper>();
    zipper->Threads = threads;
    ASSERT_TRUE(zipper->ZipFolders(dir("t" + std::to_string(threads) + ".zip"), FolderList({dir / "Show"}).Get(), true));
  }
  EXPECT_EQ(ReadFileBytes(dir / "t1.zip"), ReadFileBytes(dir / "t4.zip"));
}

TEST(FileZipper, FolderWithoutFilesMakesNoZip) {
  TTempFolder dir;
  fs::create_directories(dir / "Show/empty/deeper");
  auto zipper = New<TFileZipper>();
  EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true));
  EXPECT_FALSE(zipper->ErrorText.empty());
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Show"});
  EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), FolderList({}).Get(), true));
  EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), nullptr, true));
  // An empty path is no folder (not the current one).
  const fs::path current = fs::current_path();
  fs::current_path(dir / "Show");
  WriteFileBytes(dir / "Show/here.txt", {'h'});
  EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), FolderList({""}).Get(), true));
  fs::current_path(current);
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"Show"});
}

TEST(FileZipper, FolderThatCannotBeListedRaises) {
  TTempFolder dir;
  auto zipper = New<TFileZipper>();
  EXPECT_THROW(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "missing"}).Get(), true), os::EFolderError);
  EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST(FileZipper, CancelInOnFileLeavesNoZipAndTheOldOneAlone) {
  TTempFolder dir;
  MakeShow(dir / "Show");
  fs::create_directories(dir / "out");
  WriteFileBytes(dir / "out/show.zip", {'o', 'l', 'd'});
  for (int32_t cancelAt : {0, 3, 5}) {
    auto zipper = New<TFileZipper>();
    int32_t calls = 0;
    zipper->OnFile = [&](TFileZipper*, const UString&, int32_t Index, int32_t, bool& Cancel) {
      ++calls;
      Cancel = Index == cancelAt;
    };
    EXPECT_FALSE(zipper->ZipFolders(dir("out/show.zip"), FolderList({dir / "Show"}).Get(), true)) << cancelAt;
    EXPECT_FALSE(zipper->ErrorText.empty());
    EXPECT_EQ(calls, cancelAt + 1);
    EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"show.zip"});
    EXPECT_EQ(ReadFileBytes(dir / "out/show.zip"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  }
}

// A file size limit makes the writes fail as a full disk would (EFBIG).
TEST(FileZipper, FullDiskLeavesNoZip) {
  TTempFolder dir;
  fs::create_directories(dir / "Show");
  for (int i = 0; i < 4; ++i)
    WriteFileBytes(dir / ("Show/f" + std::to_string(i) + ".bin"), test_support::PyRandomBytes(uint64_t(i), 300000));
  fs::create_directories(dir / "out");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{512 * 1024, 512 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    auto zipper = New<TFileZipper>();
    const bool ok = zipper->ZipFolders(dir("out/show.zip"), FolderList({dir / "Show"}).Get(), true);
    _exit(ok ? 11 : zipper->ErrorText.empty() ? 12 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Entries(dir / "out").empty());
  // Without the limit the same tree zips.
  auto zipper = New<TFileZipper>();
  ASSERT_TRUE(zipper->ZipFolders(dir("out/show.zip"), FolderList({dir / "Show"}).Get(), true));
  EXPECT_EQ(CheckedNames(dir / "out/show.zip", dir.Path()).size(), 4u);
}

// Collects the log's lines while alive.
struct TLogCapture {
  TLogCapture() {
    core::SetLog(core::Create<core::TLog>());
    core::GetLog()->OnOutput = [this](const UString& Line) { Lines.push_back(A(Line)); };
  }
  ~TLogCapture() { core::SetLog(nullptr); }
  int32_t Count(const std::string& Part) const {
    return int32_t(std::count_if(Lines.begin(), Lines.end(),
                                 [&](const std::string& L) { return L.find(Part) != std::string::npos; }));
  }
  std::vector<std::string> Lines;
};

// Show holds links of every kind; only a.txt and the link to it carry data
// into the zip.
TEST(FileZipper, LinksPackNothingFromOutside) {
  TTempFolder dir;
  fs::create_directories(dir / "Show/sub");
  fs::create_directories(dir / "outside/more");
  WriteFileBytes(dir / "Show/a.txt", {'a'});
  WriteFileBytes(dir / "outside/secret.txt", {'s'});
  WriteFileBytes(dir / "outside/more/secret2.txt", {'s'});
  fs::create_symlink(dir / "outside", dir / "Show/sub/dirlink");
  fs::create_symlink("../../outside/secret.txt", dir / "Show/sub/filelink");
  fs::create_symlink("../a.txt", dir / "Show/sub/inside");
  fs::create_symlink(dir / "nowhere", dir / "Show/dangling");
  fs::create_symlink("/dev/zero", dir / "Show/device");
  auto zipper = New<TFileZipper>();
  TLogCapture log;
  ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true));
  std::vector<std::string> names = CheckedNames(dir / "show.zip", dir.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Show/a.txt", "Show/sub/inside"}));
  // Each link is logged with what became of it.
  EXPECT_EQ(log.Count("Show/sub/dirlink"), 1);
  EXPECT_EQ(log.Count("Show/sub/filelink"), 1);
  EXPECT_EQ(log.Count("packed with its content: " + dir.Path() + "/Show/sub/inside"), 1);
  EXPECT_EQ(log.Count("Show/dangling"), 1);
  EXPECT_EQ(log.Count("Show/device"), 1);
}

// A file link is packed as the file it names: that file's time, size and
// mode, not the link's own (a link's mode is 0777, which would make the
// entry executable).
TEST(FileZipper, LinkedFileTakesTheFactsOfItsTarget) {
  TTempFolder dir;
  fs::create_directories(dir / "Show");
  WriteFileBytes(dir / "Show/a.txt", std::vector<uint8_t>(3000, 'a'));
  chmod((dir / "Show/a.txt").c_str(), 0644);
  const timeval old[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001
  ASSERT_EQ(utimes((dir / "Show/a.txt").c_str(), old), 0);
  fs::create_symlink("a.txt", dir / "Show/link.txt");
  auto zipper = New<TFileZipper>();
  ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true));
  std::vector<std::string> names = CheckedNames(dir / "show.zip", dir.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Show/a.txt", "Show/link.txt"}));
  // zip_reference.py info: the sixth field is create_system (0: no POSIX mode kept).
  const std::vector<std::string> info = Lines(OutputOf(
      "/usr/bin/python3 " + Quoted(::test_support::SourceDir() + "/publish/zip/tests/data/zip_reference.py") +
      " info " + Quoted(dir / "show.zip")));
  ASSERT_EQ(info.size(), 2u);
  for (const std::string& line : info) {
    std::istringstream fields(line);
    std::string name;
    int method, flags, created, needed, system;
    fields >> name >> method >> flags >> created >> needed >> system;
    EXPECT_EQ(system, 0) << line;
  }
}

TEST(FileZipper, LinkToTheRootIsNotFollowed) {
  TTempFolder dir;
  fs::create_directories(dir / "Show");
  WriteFileBytes(dir / "Show/a.txt", {'a'});
  fs::create_symlink("/", dir / "Show/root");
  auto zipper = New<TFileZipper>();
  ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true));
  EXPECT_EQ(CheckedNames(dir / "show.zip", dir.Path()), std::vector<std::string>{"Show/a.txt"});
}

// A given folder that is a link is not walked, however it is spelt.
TEST(FileZipper, GivenFolderThatIsALinkIsNotFollowed) {
  TTempFolder dir;
  fs::create_directories(dir / "outside");
  WriteFileBytes(dir / "outside/secret.txt", {'s'});
  fs::create_symlink(dir / "outside", dir / "Show");
  for (const std::string spelling : {"Show", "Show/", "Show//", "Show\\"}) {
    auto zipper = New<TFileZipper>();
    EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / spelling}).Get(), true)) << spelling;
    EXPECT_FALSE(fs::exists(dir / "show.zip")) << spelling;
  }
}

TEST(FileZipper, NameWithBackslashIsLeftOut) {
  TTempFolder dir;
  fs::create_directories(dir / "Show/a");
  WriteFileBytes(dir / "Show/a\\b.txt", {'x'});
  WriteFileBytes(dir / "Show/a/b.txt", {'y'});
  auto zipper = New<TFileZipper>();
  ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true));
  // The entry holds the file of that name, not the one with "\" in its name.
  EXPECT_EQ(CheckedNames(dir / "show.zip", dir.Path()), std::vector<std::string>{"Show/a/b.txt"});
}

// Names the listing cannot give back as stored: bytes that are no UTF-8, and
// overlong forms, which decode to "/" (C0 AF) and "." (C0 AE). Decoded, they
// would name another file ("../outside/secret.txt") or the folder itself
// ("x/..", walked again and again), so they are left out and logged.
TEST(FileZipper, NamesNotStoredAsUtf8AreLeftOut) {
  TTempFolder dir;
  fs::create_directories(dir / "Show/x");
  fs::create_directories(dir / "outside");
  WriteFileBytes(dir / "Show/a.txt", {'a'});
  WriteFileBytes(dir / "Show/x/b.txt", {'b'});
  WriteFileBytes(dir / "outside/secret.txt", {'s'});
  WriteFileBytes(dir / "Show/..\xC0\xAFoutside\xC0\xAFsecret.txt", {'o'});
  WriteFileBytes(dir / "Show/x\xC0\xAF" "b.txt", {'d'});
  WriteFileBytes(dir / "Show/c\xFF.txt", {'c'});
  WriteFileBytes(dir / "Show/r\xEF\xBF\xBD.txt", {'r'});  // U+FFFD itself, stored as UTF-8: packed
  fs::create_directories(dir / "Show/x\xC0\xAF..");
  auto zipper = New<TFileZipper>();
  TLogCapture log;
  ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true)) << A(zipper->ErrorText);
  EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(dir / "show.zip")).Ok);
  std::vector<std::string> names = CheckedNames(dir / "show.zip", dir.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Show/a.txt", "Show/r\xEF\xBF\xBD.txt", "Show/x/b.txt"}));
  EXPECT_EQ(log.Count("not UTF-8"), 4);
}

// A pipe would block or fail the zip, a device might never end: left out.
TEST(FileZipper, DevicesPipesAndSocketsAreLeftOut) {
  TTempFolder dir;
  fs::create_directories(dir / "Show");
  WriteFileBytes(dir / "Show/a.txt", {'a'});
  ASSERT_EQ(mkfifo((dir / "Show/pipe").c_str(), 0644), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir / "Show/socket";
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // A device node (the null device) where one may be made (as root).
  const bool device = mknod((dir / "Show/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  auto zipper = New<TFileZipper>();
  TLogCapture log;
  const bool ok = zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true);
  close(sock);
  ASSERT_TRUE(ok) << A(zipper->ErrorText);
  EXPECT_EQ(CheckedNames(dir / "show.zip", dir.Path()), std::vector<std::string>{"Show/a.txt"});
  EXPECT_EQ(log.Count("a device, pipe or socket is left out"), device ? 3 : 2);
}

// A file, or a folder on its path, replaced by a link after the walk looked at
// it (here while the file before it is packed) is not read through that
// link: the zip fails, naming the file, and none is left.
TEST(FileZipper, FileSwappedForALinkAfterTheWalkIsNotRead) {
  struct TCase {
    const char* Swapped;  // below Show: replaced by a link to the same name below outside
    const char* Read;     // the file then read through the link
  };
  for (const TCase& c : {TCase{"b.txt", "b.txt"}, TCase{"sub", "sub/c.txt"}}) {
    TTempFolder dir;
    fs::create_directories(dir / "Show/sub");
    fs::create_directories(dir / "outside/sub");
    WriteFileBytes(dir / "Show/a.txt", {'a'});
    WriteFileBytes(dir / "Show/b.txt", {'b'});
    WriteFileBytes(dir / "Show/sub/c.txt", {'c'});
    WriteFileBytes(dir / "outside/b.txt", {'s'});
    WriteFileBytes(dir / "outside/sub/c.txt", {'s'});
    auto zipper = New<TFileZipper>();
    zipper->Threads = 1;  // each file read just after its OnFile
    bool swapped = false;
    zipper->OnFile = [&](TFileZipper*, const UString&, int32_t, int32_t, bool&) {
      if (swapped) return;
      swapped = true;
      fs::remove_all(dir / ("Show/" + std::string(c.Swapped)));
      fs::create_symlink(dir / ("outside/" + std::string(c.Swapped)), dir / ("Show/" + std::string(c.Swapped)));
    };
    // The swap comes before the first file is read, whichever is first.
    EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true)) << c.Swapped;
    EXPECT_NE(A(zipper->ErrorText).find(c.Read), std::string::npos) << A(zipper->ErrorText);
    EXPECT_FALSE(fs::exists(dir / "show.zip")) << c.Swapped;
  }
}

// A file replaced by a save meanwhile (a new file renamed over it) is packed
// with its new content.
TEST(FileZipper, FileReplacedBySaveIsPackedAnew) {
  TTempFolder dir;
  fs::create_directories(dir / "Show");
  WriteFileBytes(dir / "Show/a.txt", {'a'});
  WriteFileBytes(dir / "Show/b.txt", {'b'});
  auto zipper = New<TFileZipper>();
  zipper->Threads = 1;
  bool saved = false;
  zipper->OnFile = [&](TFileZipper*, const UString&, int32_t, int32_t, bool&) {
    if (saved) return;
    saved = true;
    for (const char* name : {"a.txt", "b.txt"}) {
      WriteFileBytes(dir / "Show/new", {'n', 'e', 'w'});
      fs::rename(dir / "Show/new", dir / ("Show/" + std::string(name)));
    }
  };
  ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / "Show"}).Get(), true)) << A(zipper->ErrorText);
  EXPECT_EQ(OutputOf("unzip -p " + Quoted(dir / "show.zip") + " Show/a.txt Show/b.txt"), "newnew");
}

// A given folder ending in "." is that folder: its name leads the entries,
// and a link spelt so is still not walked. One ending in ".." names a folder
// by way of another: not walked, so no entry name climbs out ("../").
TEST(FileZipper, GivenFolderEndingInDotsIsNotWalkedThroughThem) {
  TTempFolder dir;
  fs::create_directories(dir / "Show/sub");
  fs::create_directories(dir / "outside");
  WriteFileBytes(dir / "Show/a.txt", {'a'});
  WriteFileBytes(dir / "outside/secret.txt", {'s'});
  fs::create_symlink(dir / "outside", dir / "Linked");
  auto zipper = New<TFileZipper>();
  for (const std::string spelling : {"Show/.", "Show/./", "Show/.//./"}) {
    ASSERT_TRUE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / spelling}).Get(), true)) << spelling;
    EXPECT_EQ(CheckedNames(dir / "show.zip", dir.Path()), std::vector<std::string>{"Show/a.txt"}) << spelling;
  }
  fs::remove(dir / "show.zip");
  for (const std::string spelling : {"Linked/.", "Linked/./", "Show/sub/..", "Show/sub/../"}) {
    EXPECT_FALSE(zipper->ZipFolders(dir("show.zip"), FolderList({dir / spelling}).Get(), true)) << spelling;
    EXPECT_FALSE(fs::exists(dir / "show.zip")) << spelling;
  }
}

}  // namespace
}  // namespace publish
