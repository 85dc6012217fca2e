// Hostile project files: loading gives a clear refusal or a load whose
// memory stays within a small multiple of the file's size and whose time is
// bounded. Each case runs in a child process, so that its peak resident
// size is its own; the document read from the file is the opener's, and
// what loading and saving add beyond it is bounded here.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/project_load_save.h"
#include "project/tests/project_files_support.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::TInstalledProgram;
using testing_support::TTempFolder;
using testing_support::U16;

// Under AddressSanitizer every block carries red zones and freed memory
// waits in quarantine; the bound is for the memory the program itself asks for.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kSanitizerFactor = 3;
#else
constexpr int64_t kSanitizerFactor = 1;
#endif

int64_t ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * ::sysconf(_SC_PAGESIZE) / 1024;
}

struct TOutcome {
  bool Exited = false;
  int32_t Loaded = -1;      // 1 loaded, 0 refused
  int64_t ParseKiB = 0;     // peak growth while the text is read into a document
  int64_t LoadKiB = 0;      // peak growth beyond that while it loads and saves
  int64_t Millis = 0;       // loading and saving
};

int64_t PeakKiB() {
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Reads the file into a document, then loads and saves it, in a child. The
// document is the opener's; what loading adds is measured from there.
TOutcome LoadInChild(const std::string& Path, const std::string& SavePath) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFd[0]);
    int64_t out[4] = {0, 0, 0, 0};
    const int64_t before = ResidentKiB();
    auto d = core::New<ini::TIniFile>();
    if (d->LoadFromFile(U16(Path))) {
      const int64_t parsed = ResidentKiB();
      out[1] = PeakKiB() - before;
      const auto start = std::chrono::steady_clock::now();
      {
        auto p = core::New<TXylProject>();
        out[0] = p->LoadFromIni(d.Get(), U16(Path)) ? 1 : 0;
        if (out[0]) SaveProjectToFile(U16(SavePath), kSaveModeSave, kOutputEditorSave, p.Get(), nullptr);
      }
      out[3] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      out[2] = PeakKiB() - parsed;
    }
    (void)!::write(pipeFd[1], out, sizeof out);
    ::_exit(0);
  }
  ::close(pipeFd[1]);
  TOutcome o;
  int64_t in[4] = {-1, 0, 0, 0};
  const bool read = ::read(pipeFd[0], in, sizeof in) == ssize_t(sizeof in);
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  o.Exited = read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  o.Loaded = int32_t(in[0]);
  o.ParseKiB = in[1];
  o.LoadKiB = in[2];
  o.Millis = in[3];
  return o;
}

class HostileProjectTest : public ::testing::Test {
 protected:
  // Writes the text and loads it; checks the bound on memory.
  // With MemoryBound the growth of loading is held to 8 times the file's size.
  TOutcome Run(const std::string& Text, const char* What, bool MemoryBound = true) {
    const std::string path = Folder.Path + "/hostile.xyl";
    std::ofstream(path, std::ios::binary) << Text;
    const TOutcome o = LoadInChild(path, Folder.Path + "/saved.xyl");
    std::printf("%s: %zu bytes, loaded %d, reading +%lld KiB, loading and saving +%lld KiB, %lld ms\n", What,
                Text.size(), o.Loaded, (long long)o.ParseKiB, (long long)o.LoadKiB, (long long)o.Millis);
    EXPECT_TRUE(o.Exited) << What;
    if (MemoryBound) {
      EXPECT_LT(o.LoadKiB * 1024, (int64_t(Text.size()) * 8 + (int64_t(4) << 20)) * kSanitizerFactor) << What;
    }
    return o;
  }
  TInstalledProgram Installed;
  TTempFolder Folder;
};

const std::string kHeader = "[Main]\nglobalversion=1\n";

TEST_F(HostileProjectTest, AHugeSlideCountIsRefused) {
  EXPECT_EQ(Run(kHeader + "[Slide1]\n[Times]\nopt_slidescount=2147483647\n", "count 2^31-1").Loaded, 0);
}

TEST_F(HostileProjectTest, AMillionEmptySectionsAreRefused) {
  for (const char* prefix : {"Slide", "S"}) {
    std::string text = kHeader;
    for (int32_t i = 1; i <= 1000000; ++i) text += "[" + std::string(prefix) + std::to_string(i) + "]\n";
    const TOutcome o = Run(text + "[Times]\nopt_slidescount=" + (prefix[1] ? "1000000" : "1") + "\n", prefix);
    EXPECT_EQ(o.Loaded, 0) << prefix;
  }
}

TEST_F(HostileProjectTest, TheMostSlidesLoad) {
  std::string text = kHeader;
  for (int32_t i = 1; i <= 100000; ++i) text += "[Slide" + std::to_string(i) + "]\n";
  // Each slide of the project has its blocks and its place in two copies of
  // the document (the project's and the one saved): more than 13 bytes of
  // file per slide can show; the time is what stays bounded.
  const TOutcome o = Run(text + "[Times]\nopt_slidescount=100000\nopt_synchpos100000=7\n", "10^5 slides", false);
  EXPECT_EQ(o.Loaded, 1);
  EXPECT_LT(o.Millis, 60000);
}

TEST_F(HostileProjectTest, MegabyteKeysAndValues) {
  const std::string big(1 << 20, 'k');
  std::string text = kHeader + big + "=" + big + "\nopt_bfn=" + big + "\n[Slide1]\nobject C:Root\n  object I:Image\n"
                     "    ImageName=" + big + "\n  end\nend\n[Times]\nopt_slidescount=1\nopt_synchpos1=" + big + "\n";
  EXPECT_EQ(Run(text, "1 MB keys").Loaded, 1);
}

TEST_F(HostileProjectTest, TheDeepestNesting) {
  std::string text = kHeader + "[Slide1]\n";
  for (int32_t i = 0; i < 300; ++i) text += "object O" + std::to_string(i) + ":" + (i == 0 ? "Root" : "Image") + "\n";
  text += "ImageName=/x/deep.jpg\n$scratch=1\n";
  for (int32_t i = 0; i < 300; ++i) text += "end\n";
  EXPECT_EQ(Run(text + "[Times]\nopt_slidescount=1\n", "deep nesting").Loaded, 1);
}

TEST_F(HostileProjectTest, AProjectPathOfManyParentSteps) {
  std::string steps;
  for (int32_t i = 0; i < 100000; ++i) steps += "..\\";
  const std::string text = kHeader + "ProjectFilePath=" + steps + "Trip.xyl\nopt_bfn=" + steps + "b.png\n" +
                           "[Slide1]\nbfn=" + steps + "c.png\nobject C:Root\n  object I:Image\n    ImageName=" + steps +
                           "x.jpg\n  end\nend\n[Times]\nopt_slidescount=1\n";
  const TOutcome o = Run(text, "10^5 parent steps");
  EXPECT_EQ(o.Loaded, 1);
  EXPECT_LT(o.Millis, 20000);
}

}  // namespace
}  // namespace project
