// Per-project extra data: file numbers against pyelftools' ELF hash, section
// names, sharing between processes, and failed reads and writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <fstream>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/hashing.h"
#include "ini/ini_document.h"
#include "project/project_extra_data.h"
#include "project/tests/project_files_support.h"

namespace project {
namespace {

using testing_support::PathExists;
using testing_support::PythonScript;
using testing_support::RunTool;
using testing_support::TTempFolder;
using testing_support::ToHex;
using testing_support::U16;

std::string Utf8(const UString& S) { return core::UTF16ToUTF8(S); }

// The number in a data file's name ("<folder>/<n>.dat").
uint32_t FileNumber(const UString& DataFile) {
  const std::string name = Utf8(DataFile.substr(DataFile.rfind(u'/') + 1));
  return uint32_t(std::stoul(name.substr(0, name.size() - 4)));
}

TEST(ProjectExtraDataTest, FileNumbersAreTheElfHashOfTheLowBytesMod127) {
  TTempFolder folder;
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  std::mt19937 rng(7);
  std::vector<UString> paths;
  std::string input;
  for (int32_t i = 0; i < 10000; ++i) {
    UString path = u"/home/user/";
    const int32_t n = 1 + int32_t(rng() % 60);
    for (int32_t k = 0; k < n; ++k) path += char16_t(rng() % 3 == 0 ? 1 + rng() % 0xFFFF : 32 + rng() % 95);
    std::string low;
    for (char16_t c : path) low += char(c & 0xFF);
    input += ToHex(low) + "\n";
    paths.push_back(path);
  }
  bool ok = false;
  std::istringstream answers(RunTool(PythonScript("elf_hash_mod.py") + " 127", ok, input));
  ASSERT_TRUE(ok) << "pyelftools (python3-pyelftools) with /usr/bin/python3";
  uint32_t expected = 0;
  int32_t checked = 0;
  for (const UString& path : paths) {
    ASSERT_TRUE(answers >> expected);
    ASSERT_EQ(FileNumber(data->DataFileOf(path)), expected) << Utf8(path);
    ++checked;
  }
  EXPECT_EQ(checked, 10000);
  // An unsaved project is "NewProject".
  EXPECT_EQ(FileNumber(data->DataFileOf(u"")), core::HashWide(u"NewProject") % 127);
}

TEST(ProjectExtraDataTest, SectionNamesAndKeys) {
  TTempFolder folder;
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path + "/a/b/ProjectsExtraData"));
  EXPECT_TRUE(PathExists(folder.Path + "/a/b/ProjectsExtraData"));
  struct TCase {
    const char16_t* Path;
    const char16_t* Section;
  } cases[] = {
      {u"/p/show [1].xyl", u"/p/show%20%5B1%5D.xyl"},
      {u"/p/a=b;c%d.xyl", u"/p/a%3Db%3Bc%25d.xyl"},
      {u"", u"NewProject"},
      {u"/p/Ünï.xyl", u"/p/Ünï.xyl"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Utf8(c.Path));
    EXPECT_EQ(TXylProjectExtraData::SectionOf(c.Path), c.Section);
    ASSERT_TRUE(data->SetFileListPath(c.Path, UString(u"/pictures/of:") + c.Path));
    EXPECT_EQ(data->GetFileListPath(c.Path), UString(u"/pictures/of:") + c.Path);
    auto document = core::New<ini::TIniFile>();
    ASSERT_TRUE(document->LoadFromFile(data->DataFileOf(c.Path)));
    EXPECT_NE(document->FindSection(c.Section), nullptr);
  }
  EXPECT_EQ(data->GetFileListPath(u"/never/stored.xyl"), u"");
}

// A folder name may hold a line break, which one INI value cannot: such a
// folder is refused, and no text of it becomes a section or key of the file.
TEST(ProjectExtraDataTest, AFolderWithALineBreakIsRefusedAndAddsNoLine) {
  TTempFolder folder;
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  const UString project = u"/shows/a.xyl";
  ASSERT_TRUE(data->SetFileListPath(project, u"/before"));
  for (const char16_t* bad : {u"/x\n[/shows/b.xyl]\nFileListPath=/evil", u"/x\r\nOther=1", u"/x\ry"}) {
    SCOPED_TRACE(Utf8(bad));
    EXPECT_FALSE(data->SetFileListPath(project, bad));
    EXPECT_EQ(data->GetFileListPath(project), u"/before");
    EXPECT_EQ(data->GetFileListPath(u"/shows/b.xyl"), u"");
  }
  auto document = core::New<ini::TIniFile>();
  ASSERT_TRUE(document->LoadFromFile(data->DataFileOf(project)));
  EXPECT_EQ(document->FindSection(u"/shows/b.xyl"), nullptr);
  ini::TIniSection* section = document->FindSection(TXylProjectExtraData::SectionOf(project));
  ASSERT_NE(section, nullptr);
  int32_t keys = 0;
  for (const ini::TIniItem* item : section->Items())
    if (!item->GetNameBytes().IsEmpty()) ++keys;
  EXPECT_EQ(keys, 1);
  // A project path with a line break is a section name of its own.
  const UString odd = u"/shows/a.xyl\n[/shows/b.xyl]";
  ASSERT_TRUE(data->SetFileListPath(odd, u"/odd"));
  EXPECT_EQ(data->GetFileListPath(odd), u"/odd");
  EXPECT_EQ(data->GetFileListPath(project), u"/before");
  EXPECT_EQ(data->GetFileListPath(u"/shows/b.xyl"), u"");
}

TEST(ProjectExtraDataTest, PathsSharingAFileKeepTheirOwnSections) {
  TTempFolder folder;
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  // Two paths of one file, and two that differ only in letter case.
  const UString first = u"/shows/a0.xyl";
  UString second;
  for (int32_t i = 1; second.empty(); ++i) {
    const UString candidate = u"/shows/a" + U16(std::to_string(i)) + u".xyl";
    if (data->DataFileOf(candidate) == data->DataFileOf(first)) second = candidate;
  }
  ASSERT_TRUE(data->SetFileListPath(first, u"/one"));
  ASSERT_TRUE(data->SetFileListPath(second, u"/two"));
  ASSERT_TRUE(data->SetFileListPath(u"/shows/A0.xyl", u"/capital"));
  ASSERT_TRUE(data->SetFileListPath(first, u"/one again"));
  EXPECT_EQ(data->GetFileListPath(first), u"/one again");
  EXPECT_EQ(data->GetFileListPath(second), u"/two");
  EXPECT_EQ(data->GetFileListPath(u"/shows/A0.xyl"), u"/capital");
  auto document = core::New<ini::TIniFile>();
  ASSERT_TRUE(document->LoadFromFile(data->DataFileOf(first)));
  // Setting twice leaves one key.
  ini::TIniSection* section = document->FindSection(TXylProjectExtraData::SectionOf(first));
  ASSERT_NE(section, nullptr);
  int32_t keys = 0;
  for (const ini::TIniItem* item : section->Items())
    if (!item->GetNameBytes().IsEmpty()) ++keys;
  EXPECT_EQ(keys, 1);
}

TEST(ProjectExtraDataTest, TwoProcessesWritingDifferentProjectsLoseNoSection) {
  TTempFolder folder;
  constexpr int32_t kWrites = 1000;
  pid_t children[2];
  for (int32_t p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
      int32_t failed = 0;
      for (int32_t i = 0; i < kWrites; ++i)
        if (!data->SetFileListPath(U16("/p" + std::to_string(p) + "/show" + std::to_string(i) + ".xyl"),
                                   U16("/folder/" + std::to_string(p * kWrites + i))))
          ++failed;
      ::_exit(failed == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write of a child failed";
  }
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  int32_t lost = 0;
  for (int32_t p = 0; p < 2; ++p)
    for (int32_t i = 0; i < kWrites; ++i)
      if (data->GetFileListPath(U16("/p" + std::to_string(p) + "/show" + std::to_string(i) + ".xyl")) !=
          U16("/folder/" + std::to_string(p * kWrites + i)))
        ++lost;
  EXPECT_EQ(lost, 0);
}

// Writers of projects that share one data file: each write renames a new
// file over the name, and a writer that opened the old file before that and
// got its lock after must not write what it read there.
TEST(ProjectExtraDataTest, WritersOfOneFileLoseNoSection) {
  TTempFolder folder;
  auto probe = core::New<TXylProjectExtraData>(U16(folder.Path));
  constexpr int32_t kProcesses = 4, kWrites = 250;
  std::vector<UString> projects;
  const UString shared = probe->DataFileOf(u"/same/0.xyl");
  for (int32_t i = 1; int32_t(projects.size()) < kProcesses * kWrites; ++i) {
    const UString name = U16("/same/" + std::to_string(i) + ".xyl");
    if (probe->DataFileOf(name) == shared) projects.push_back(name);
  }
  // A write may give up on a lock held too long (a loaded machine's flushes):
  // each child names the writes that answered false, and only those may be
  // missing.
  const std::string refused = folder.Path + "/refused";
  std::vector<pid_t> children;
  for (int32_t p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
      std::string failed;
      for (int32_t i = 0; i < kWrites; ++i) {
        const int32_t n = p * kWrites + i;
        if (!data->SetFileListPath(projects[size_t(n)], U16("/folder/" + std::to_string(n))))
          failed += std::to_string(n) + "\n";
      }
      FILE* out = std::fopen((refused + std::to_string(p)).c_str(), "w");
      if (out) std::fputs(failed.c_str(), out), std::fclose(out);
      ::_exit(out ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<size_t> answeredFalse;
  for (int32_t p = 0; p < kProcesses; ++p) {
    std::ifstream in(refused + std::to_string(p));
    for (size_t n; in >> n;) answeredFalse.insert(n);
  }
  int32_t lost = 0;
  for (size_t i = 0; i < projects.size(); ++i)
    if (!answeredFalse.count(i) && probe->GetFileListPath(projects[i]) != U16("/folder/" + std::to_string(i))) ++lost;
  EXPECT_EQ(lost, 0) << "writes that answered true and are gone";
  EXPECT_LT(answeredFalse.size(), projects.size() / 10);
}

TEST(ProjectExtraDataTest, AFileHeldElsewhereIsGivenUpAfterAboutOneAndAHalfSeconds) {
  TTempFolder folder;
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  const UString project = u"/shows/held.xyl";
  ASSERT_TRUE(data->SetFileListPath(project, u"/before"));
  const std::string file = Utf8(data->DataFileOf(project));
  bool ok = false;
  RunTool("flock -n '" + file + "' true", ok);  // flock(1) is there
  ASSERT_TRUE(ok);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::setpgid(0, 0);  // the sleep inherits the locked descriptor: ended with its group
    ::execlp("flock", "flock", file.c_str(), "sleep", "4", nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(data->SetFileListPath(project, u"/during"));
  EXPECT_EQ(data->GetFileListPath(project), u"");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(2 * 1400));
  EXPECT_LT(waited, std::chrono::milliseconds(2 * 2500));
  ::kill(-holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_EQ(data->GetFileListPath(project), u"/before");
}

// A file beyond the INI loader's limit is neither read nor overwritten.
TEST(ProjectExtraDataTest, AFileBeyondTheLoadersLimitIsLeftAsItIs) {
  TTempFolder folder;
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  const UString project = u"/shows/big.xyl";
  ASSERT_TRUE(data->SetFileListPath(project, u"/kept"));
  const std::string file = Utf8(data->DataFileOf(project));
  constexpr off_t kSize = off_t(129) << 20;
  ASSERT_EQ(::truncate(file.c_str(), kSize), 0);
  EXPECT_EQ(data->GetFileListPath(project), u"");
  EXPECT_FALSE(data->SetFileListPath(project, u"/new"));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, kSize);
}

// A save killed at any moment leaves the old file or the new one: the values
// written in turn are as long as each other, so a file written over in place
// and cut midway reads as a mixture of two.
TEST(ProjectExtraDataTest, ASaveKilledMidwayLeavesTheOldFileOrTheNew) {
  TTempFolder folder;
  const UString project = u"/shows/killed.xyl";
  constexpr size_t kLength = size_t(1) << 20;
  const UString first(kLength, u'a'), second(kLength, u'b');
  {
    auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
    ASSERT_TRUE(data->SetFileListPath(project, first));
  }
  std::mt19937 random(20261230);
  int32_t mixed = 0, unreadable = 0;
  for (int32_t kill = 0; kill < 150; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
      for (int32_t i = 0;; ++i) data->SetFileListPath(project, i % 2 ? first : second);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
    const UString read = data->GetFileListPath(project);
    if (read.empty()) {
      ++unreadable;
    } else if (read != first && read != second) {
      ++mixed;
    }
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(unreadable, 0);
}

// A write cut short (here by the process's file size limit, as a full disk
// would) leaves the old file as it was.
TEST(ProjectExtraDataTest, AWriteCutShortLeavesTheOldFile) {
  TTempFolder folder;
  const UString project = u"/shows/cut.xyl";
  const UString before(3000, u'a');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
    if (!data->SetFileListPath(project, before)) ::_exit(2);
    struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(data->SetFileListPath(project, UString(6000, u'b')) ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
  auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
  EXPECT_EQ(data->GetFileListPath(project), before);
}

// A write that fails (the file size limit of the process) answers false.
TEST(ProjectExtraDataTest, AFailedWriteAnswersFalse) {
  TTempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    auto data = core::New<TXylProjectExtraData>(U16(folder.Path));
    const bool small = data->SetFileListPath(u"/shows/a.xyl", u"/short");
    struct rlimit limit = {512, 512};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool large = data->SetFileListPath(u"/shows/a.xyl", UString(4096, u'x'));
    ::_exit(small && !large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write beyond the limit reported success";
}

}  // namespace
}  // namespace project
