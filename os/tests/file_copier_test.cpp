#include "os/file_copier.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_api.h"
#include "os/tests/spy_program.h"
#include "os/tests/unprivileged.h"

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using test_support::Exists;

std::string Bytes(size_t N, unsigned Seed) {
  std::string s(N, '\0');
  for (size_t i = 0; i < N; ++i) s[i] = char((i * 131 + Seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

// A tree with empty, small and multi-buffer files, odd names and an empty folder.
void MakeTree(const std::string& Root) {
  ASSERT_TRUE(RunQuietly("mkdir -p '" + Root + "/a/b/c' '" + Root + "/empty dir' '" + Root + "/ünï'"));
  WriteAll(Root + "/zero", "");
  WriteAll(Root + "/small.txt", "hello");
  WriteAll(Root + "/a/big.bin", Bytes(3 * 65536 + 17, 1));
  WriteAll(Root + "/a/b/with space.dat", Bytes(16384, 2));
  WriteAll(Root + "/a/b/c/deep", Bytes(100000, 3));
  WriteAll(Root + "/ünï/файл", "x");
}

TEST(FileCopier, CopiedTreePassesDiff) {
  TTempFolder dir;
  MakeTree(dir / "src");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  ASSERT_TRUE(copier->CopyFolder(dir("src"), dir("dst/new")));
  EXPECT_EQ(copier->FilesCopied, 6);
  EXPECT_EQ(copier->TotalBytes, 5 + 3 * 65536 + 17 + 16384 + 100000 + 1);
  EXPECT_TRUE(RunQuietly("diff -r '" + (dir / "src") + "' '" + (dir / "dst/new") + "'"));
}

TEST(FileCopier, LinksAreNeitherFollowedNorWrittenThrough) {
  TTempFolder dir;
  MakeTree(dir / "src");
  WriteAll(dir / "outside.txt", "secret");
  ASSERT_TRUE(RunQuietly("mkdir '" + (dir / "outside") + "' && echo s > '" + (dir / "outside/s") + "'"));
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "src/link-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "src/a/link-dir").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "src").c_str(), (dir / "src/a/b/loop").c_str()), 0);
  EXPECT_TRUE(CopyFolderTree(dir("src"), dir("dst"), true, true, false));
  EXPECT_FALSE(Exists(dir / "dst/link-file"));
  EXPECT_FALSE(Exists(dir / "dst/a/link-dir"));
  EXPECT_FALSE(Exists(dir / "dst/a/b/loop"));
  ASSERT_TRUE(RunQuietly("find '" + (dir / "src") + "' -type l -delete"));
  EXPECT_TRUE(RunQuietly("diff -r '" + (dir / "src") + "' '" + (dir / "dst") + "'"));

  // A target that is a link is replaced; the file it points to stays as it was.
  ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), (dir / "target").c_str()), 0);
  EXPECT_EQ(CopyOneFile(dir("src/small.txt"), dir("target"), true, true, true), crCopied);
  EXPECT_EQ(ReadAll(dir / "outside.txt"), "secret");
  struct stat st;
  ASSERT_EQ(::lstat((dir / "target").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadAll(dir / "target"), "hello");
}

TEST(FileCopier, RefusesATargetInsideTheSourceAndEmptyNames) {
  TTempFolder dir;
  MakeTree(dir / "src");
  EXPECT_FALSE(CopyFolderTree(dir("src"), dir("src/a/copy"), true, true, false));
  EXPECT_FALSE(Exists(dir / "src/a/copy/a"));
  // Refused before it is made: no empty copy is left in the source.
  EXPECT_FALSE(Exists(dir / "src/a/copy"));
  EXPECT_FALSE(CopyFolderTree(dir("src"), dir("src/new/deeper"), true, true, false));
  EXPECT_FALSE(Exists(dir / "src/new"));
  // A folder beside the source is no folder inside it.
  EXPECT_TRUE(CopyFolderTree(dir("src"), dir("src-copy/x"), true, true, false));
  EXPECT_FALSE(CopyFolderTree(u"", dir("x"), true, true, false));
  EXPECT_FALSE(CopyFolderTree(dir("src"), u"", true, true, false));
}

TEST(FileCopier, ExistingTargetsAndTheOverwriteQuestion) {
  TTempFolder dir;
  WriteAll(dir / "s", "new");
  WriteAll(dir / "t", "old");
  EXPECT_EQ(CopyOneFile(dir("s"), dir("t"), true, true, false), crTargetError);
  EXPECT_EQ(ReadAll(dir / "t"), "old");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  int asked = 0;
  copier->OnOverwrite = [&](TFileCopier*, const UString&, const UString&) { return ++asked > 1; };
  EXPECT_EQ(copier->CopyFile(dir("s"), dir("t")), crSkipped);
  EXPECT_EQ(ReadAll(dir / "t"), "old");
  EXPECT_EQ(copier->CopyFile(dir("s"), dir("t")), crCopied);
  EXPECT_EQ(ReadAll(dir / "t"), "new");
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  EXPECT_EQ(CopyOneFile(dir("s"), dir("folder"), true, true, true), crTargetError);
  EXPECT_EQ(CopyOneFile(dir("missing"), dir("x"), true, true, true), crSourceError);
  EXPECT_EQ(CopyOneFile(dir("folder"), dir("x"), true, true, true), crSourceError);
  EXPECT_EQ(CopyOneFile(dir("s"), dir("no/such/folder/x"), true, true, true), crTargetError);
}

TEST(FileCopier, NeverCopiesAFileOntoItselfNorFromOrOntoADeviceOrPipe) {
  TTempFolder dir;
  const std::string data = Bytes(100000, 5);
  WriteAll(dir / "s", data);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::link((dir / "s").c_str(), (dir / "hard").c_str()), 0);
  // Other spellings and a hard link of the source: created anew, the source
  // would be emptied before it was read.
  for (const char* target : {"s", "sub/../s", "sub//..//s", "hard"}) {
    EXPECT_EQ(CopyOneFile(dir("s"), dir(target), true, true, true), crTargetError) << target;
    EXPECT_TRUE(ReadAll(dir / "s") == data) << target;  // not printed: 100000 bytes
  }
  // A device or a pipe as target is left alone, not deleted after a failed
  // write nor waited on for a reader; as source it is not read (no end, or no
  // writer ever).
  ASSERT_EQ(::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  for (const char* special : {"full", "fifo"}) {
    EXPECT_EQ(CopyOneFile(dir("s"), dir(special), true, true, true), crTargetError) << special;
    EXPECT_TRUE(Exists(dir / special)) << special;
    EXPECT_EQ(CopyOneFile(dir(special), dir("copy"), true, true, true), crSourceError) << special;
    EXPECT_FALSE(Exists(dir / "copy")) << special;
  }
  // A link to a device as target is replaced like any link.
  ASSERT_EQ(::symlink((dir / "full").c_str(), (dir / "to-full").c_str()), 0);
  EXPECT_EQ(CopyOneFile(dir("s"), dir("to-full"), true, true, true), crCopied);
  EXPECT_TRUE(ReadAll(dir / "to-full") == data);
}

TEST(FileCopier, AFullDiskLeavesNoPartialTarget) {
  TTempFolder dir;
  WriteAll(dir / "s", Bytes(300000, 6));
  // A file-size limit in a child stands in for a full disk: writes past it fail.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int32_t code = CopyOneFile(dir("s"), dir("t"), true, true, true);
    ::_exit(code == crWriteError && !Exists(dir / "t") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FileCopier, ACopyKilledMidwayLeavesNoTargetThatLooksWhole) {
  TTempFolder dir;
  const std::string data = Bytes(400000, 7);
  WriteAll(dir / "s", data);
  WriteAll(dir / "old", "previous content");
  for (const char* target : {"new", "old"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      core::TRef<TFileCopier> copier = core::New<TFileCopier>();
      copier->Overwrite = true;
      copier->BufferSize = 16384;
      copier->OnProgress = [](TFileCopier*, const UString&, const UString&, int64_t Done, int64_t, bool&) {
        if (Done > 100000) ::kill(::getpid(), SIGKILL);
      };
      copier->CopyFile(dir("s"), dir(target));
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << target;
  }
  EXPECT_FALSE(Exists(dir / "new"));
  EXPECT_TRUE(ReadAll(dir / "old") == "previous content");  // not printed when whole: 400000 bytes
  // The next copies onto those names complete them and clear what the killed
  // ones left behind.
  EXPECT_EQ(CopyOneFile(dir("s"), dir("new"), true, true, true), crCopied);
  EXPECT_EQ(CopyOneFile(dir("s"), dir("old"), true, true, true), crCopied);
  EXPECT_TRUE(ReadAll(dir / "new") == data && ReadAll(dir / "old") == data);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new", "old", "s"}));
}

TEST(FileCopier, CancelRemovesThePartialTarget) {
  TTempFolder dir;
  WriteAll(dir / "s", Bytes(200000, 4));
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->BufferSize = 1000;
  std::vector<std::pair<int64_t, int64_t>> calls;
  copier->OnProgress = [&](TFileCopier*, const UString&, const UString&, int64_t Done, int64_t Total,
                           bool& Cancel) {
    calls.emplace_back(Done, Total);
    Cancel = Done >= 32768;
  };
  EXPECT_EQ(copier->CopyFile(dir("s"), dir("t")), crSkipped);
  EXPECT_FALSE(Exists(dir / "t"));
  EXPECT_EQ(copier->Buffer.size(), size_t(TFileCopier::kMinBuffer));
  // 0, 16384, 32768 (cancelled there), then the closing call.
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{
                       {0, 200000}, {16384, 200000}, {32768, 200000}, {200000, 200000}}));
}

TEST(FileCopier, ZeroLengthFileIsReportedOnce) {
  TTempFolder dir;
  WriteAll(dir / "s", "");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  std::vector<std::pair<int64_t, int64_t>> calls;
  copier->OnProgress = [&](TFileCopier*, const UString&, const UString&, int64_t Done, int64_t Total, bool&) {
    calls.emplace_back(Done, Total);
  };
  EXPECT_EQ(copier->CopyFile(dir("s"), dir("t")), crCopied);
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{0, 0}}));
  EXPECT_TRUE(Exists(dir / "t"));
}

TEST(FileCopier, CountOnlyCreatesNothing) {
  TTempFolder dir;
  MakeTree(dir / "src");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->CountOnly = true;
  EXPECT_TRUE(copier->CopyFolder(dir("src"), dir("dst")));
  EXPECT_EQ(copier->TotalBytes, 5 + 3 * 65536 + 17 + 16384 + 100000 + 1);
  EXPECT_TRUE(RunQuietly("test -z \"$(ls -A '" + (dir / "dst") + "')\""));
}

TEST(FileCopier, AFailingFileLeavesTheOthersCopied) {
  TTempFolder dir;
  MakeTree(dir / "src");
  // A folder where the copy of "small.txt" should go.
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "dst/small.txt") + "'"));
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  EXPECT_FALSE(copier->CopyFolder(dir("src"), dir("dst")));
  EXPECT_EQ(copier->FilesCopied, 5);
  EXPECT_EQ(ReadAll(dir / "dst/a/b/c/deep"), Bytes(100000, 3));
}

// A "\" in an entry's name reads as a separator in this system's paths, so
// such an entry cannot be named: "a\b" would be read from the folder a's
// file b. It is left out and the copy reports that it is not whole, for a
// file and for a folder alike; everything else is copied.
TEST(FileCopier, EntriesWhoseNamesHoldABackslashAreReportedNotMistaken) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "src/a") + "' '" + (dir / "src/x\\y") + "'"));
  WriteAll(dir / "src/a/b", "folder a's file b");
  WriteAll(dir / "src/a\\b", "the file named a-backslash-b");
  WriteAll(dir / "src/x\\y/inner", "inside the folder named x-backslash-y");
  WriteAll(dir / "src/plain", "plain");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->Overwrite = true;
  bool copied = true;
  EXPECT_NO_THROW(copied = copier->CopyFolder(dir("src"), dir("dst")));
  EXPECT_FALSE(copied);
  EXPECT_EQ(ReadAll(dir / "dst/a/b"), "folder a's file b");
  EXPECT_EQ(ReadAll(dir / "dst/plain"), "plain");
  EXPECT_EQ(copier->FilesCopied, 2);
  EXPECT_FALSE(Exists(dir / "dst/a\\b"));
  EXPECT_FALSE(Exists(dir / "dst/x"));
}

// Entries swapped for links after the folder was listed (the filter runs
// between listing and copying, as another process could): the walk opens
// every entry without following it, so nothing outside the source is read.
TEST(FileCopier, EntriesSwappedForLinksDuringTheWalkAreNotFollowed) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "src/d") + "' '" + (dir / "outside") + "'"));
  WriteAll(dir / "src/f", "inside");
  WriteAll(dir / "src/d/g", "inside too");
  WriteAll(dir / "src/plain", "plain");
  WriteAll(dir / "secret", "outside the source");
  WriteAll(dir / "outside/secret", "outside the source");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->OnFilter = [&](TFileCopier*, const UString&, TFileInfo* Entry) {
    if (Entry->Params.Name == u"f") {
      std::filesystem::remove(dir / "src/f");
      std::filesystem::create_symlink(dir / "secret", dir / "src/f");
    } else if (Entry->Params.Name == u"d") {
      std::filesystem::rename(dir / "src/d", dir / "d-moved");
      std::filesystem::create_directory_symlink(dir / "outside", dir / "src/d");
    }
    return true;
  };
  EXPECT_FALSE(copier->CopyFolder(dir("src"), dir("dst")));  // the two entries are not whole copies
  EXPECT_EQ(ReadAll(dir / "dst/plain"), "plain");
  EXPECT_FALSE(Exists(dir / "dst/f"));
  EXPECT_FALSE(Exists(dir / "dst/d/secret"));
  EXPECT_EQ(copier->FilesCopied, 1);
}

// Names that are not UTF-8 (Latin-1 bytes from an old archive) are copied
// under their own bytes, files and folders alike, with the rest of the tree.
TEST(FileCopier, NamesThatAreNotUtf8AreCopiedUnderTheirBytes) {
  TTempFolder dir;
  const std::string file = "caf\xE9.txt", folder = "r\xE9sum\xE9";
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "src/") + folder + "'"));
  WriteAll(dir / "src/" + file, "latin-1 name");
  WriteAll(dir / "src/" + folder + "/" + file, "inside a latin-1 folder");
  WriteAll(dir / "src/plain", "plain");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  std::vector<UString> shown;
  copier->OnFilter = [&](TFileCopier*, const UString&, TFileInfo* Entry) {
    shown.push_back(Entry->Params.Name);
    return true;
  };
  EXPECT_TRUE(copier->CopyFolder(dir("src"), dir("dst")));
  EXPECT_EQ(copier->FilesCopied, 3);
  EXPECT_EQ(ReadAll(dir / "dst/" + file), "latin-1 name");
  EXPECT_EQ(ReadAll(dir / "dst/" + folder + "/" + file), "inside a latin-1 folder");
  EXPECT_TRUE(RunQuietly("diff -r '" + (dir / "src") + "' '" + (dir / "dst") + "'"));
  // The handlers see the names as text, each bad byte a replacement character.
  EXPECT_NE(std::find(shown.begin(), shown.end(), UString(u"caf\uFFFD.txt")), shown.end());
}

TEST(FileCopier, FilterSkipsEntries) {
  TTempFolder dir;
  MakeTree(dir / "src");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  copier->OnFilter = [](TFileCopier*, const UString&, TFileInfo* Entry) {
    return Entry->Params.Name != u"a";
  };
  EXPECT_TRUE(copier->CopyFolder(dir("src"), dir("dst")));
  EXPECT_FALSE(Exists(dir / "dst/a"));
  EXPECT_TRUE(Exists(dir / "dst/small.txt"));
}

TEST(FileCopier, AttributesAndTimesCarryOver) {
  TTempFolder dir;
  WriteAll(dir / "s", "data");
  ASSERT_TRUE(RunQuietly("touch -m -d '2001-02-03 04:05:06.789' '" + (dir / "s") + "' && chmod 0444 '" +
                         (dir / "s") + "'"));
  EXPECT_EQ(CopyOneFile(dir("s"), dir("t"), true, true, false), crCopied);
  struct stat s, t;
  ASSERT_EQ(::stat((dir / "s").c_str(), &s), 0);
  ASSERT_EQ(::stat((dir / "t").c_str(), &t), 0);
  EXPECT_EQ(s.st_mtim.tv_sec, t.st_mtim.tv_sec);
  EXPECT_EQ(s.st_mtim.tv_nsec / 1000000, t.st_mtim.tv_nsec / 1000000);
  EXPECT_EQ(t.st_mode & 0222, 0u);
  // Overwriting a read-only target clears its flag first.
  WriteAll(dir / "s2", "more");
  EXPECT_EQ(CopyOneFile(dir("s2"), dir("t"), false, false, true), crCopied);
  EXPECT_EQ(ReadAll(dir / "t"), "more");
  core::TSystemTime created, accessed, written;
  ASSERT_TRUE(GetFileTimes(dir("s"), created, accessed, written));
  EXPECT_EQ(written.Year, 2001);
  EXPECT_EQ(written.Milliseconds, 789);
}

TEST(TimeTexts, FormatMsTime) {
  struct TCase {
    int64_t Ms;
    int32_t Decimals, MinDecimals;
    bool Minutes, Hours;
    const char16_t* Text;
  };
  const TCase cases[] = {
      {1500, 1, 0, false, false, u"1.5"},        {2000, 3, 0, false, false, u"2"},
      {61234, 2, 2, true, false, u"1:01.23"},    {61234, 2, 2, false, false, u"61.23"},
      {3725100, 1, 0, true, true, u"1:02:05.1"}, {3725100, 1, 0, true, false, u"62:05.1"},
      {-1500, 3, 0, false, false, u"-1.5"},      {5, 3, 3, false, false, u"0.005"},
      {59999, 0, 0, true, false, u"59"},         {120000, 2, 1, true, false, u"2:00.0"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(FormatMsTime(c.Ms, c.Decimals, c.MinDecimals, c.Minutes, c.Hours), c.Text) << c.Ms;
}

TEST(TimeTexts, FormatDurationMsAndTwoDigits) {
  EXPECT_EQ(FormatDurationMs(3725000), u"1:02:05");
  EXPECT_EQ(FormatDurationMs(65000), u"01:05");
  EXPECT_EQ(FormatDurationMs(-5000), u"-00:05");
  EXPECT_EQ(FormatDurationMs(999), u"00:00");
  EXPECT_EQ(TwoDigits(7), u"07");
  EXPECT_EQ(TwoDigits(42), u"42");
}

// A subfolder that may be listed but not searched (mode 0644) gives its
// names but no entry can be looked at or opened: the copy is incomplete and
// must say so, while the rest of the tree is copied. As "nobody", so that the
// permission bits apply.
TEST(FileCopier, ASubfolderThatCannotBeSearchedIsAFailedEntry) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "src/d") + "'"));
  WriteAll(dir / "src/d/g", "inside");
  WriteAll(dir / "src/plain", "plain");
  ASSERT_TRUE(test_support::GiveToNobody(dir.Path()));
  ASSERT_EQ(::chmod((dir / "src/d").c_str(), 0644), 0);
  test_support::ExpectAsNobody([&] {
    core::TRef<TFileCopier> copier = core::New<TFileCopier>();
    EXPECT_FALSE(copier->CopyFolder(dir("src"), dir("dst")));
    EXPECT_EQ(ReadAll(dir / "dst/plain"), "plain");
    EXPECT_EQ(copier->FilesCopied, 1);
  });
}

// Sources and targets spelled with doubled separators or through a link to
// the source: a target inside the source is refused however it is spelled,
// and names a shell would read (a leading dash, a newline, "$(...)") are
// copied as they are.
TEST(FileCopier, SpellingsOfTheSourceAndNamesAShellWouldRead) {
  TTempFolder dir;
  MakeTree(dir / "src");
  std::filesystem::create_directory_symlink(dir / "src", dir / "srclink");
  core::TRef<TFileCopier> copier = core::New<TFileCopier>();
  EXPECT_FALSE(copier->CopyFolder(dir("src//"), dir("srclink//sub")));
  EXPECT_FALSE(Exists(dir / "src/sub"));
  EXPECT_FALSE(copier->CopyFolder(dir("srclink"), dir("src")));
  EXPECT_FALSE(copier->CopyFolder(dir("src//a"), dir("src/a/b//x")));
  EXPECT_FALSE(Exists(dir / "src/a/b/x"));
  EXPECT_TRUE(copier->CopyFolder(dir("srclink//"), dir("dst//")));
  EXPECT_TRUE(RunQuietly("diff -r '" + (dir / "src") + "' '" + (dir / "dst") + "'"));
  ASSERT_TRUE(RunQuietly("mkdir -p '" + (dir / "odd") + "'"));
  WriteAll(dir / "odd/-rf", "dash");
  WriteAll(dir / "odd/new\nline", "newline");
  WriteAll(dir / "odd/$(touch pwned)", "meta");
  EXPECT_TRUE(copier->CopyFolder(dir("odd"), dir("odd2")));
  EXPECT_EQ(copier->FilesCopied, 3);
  EXPECT_TRUE(RunQuietly("diff -r '" + (dir / "odd") + "' '" + (dir / "odd2") + "'"));
}

}  // namespace
}  // namespace os
