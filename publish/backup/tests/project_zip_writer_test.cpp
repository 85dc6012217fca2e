#include "publish/backup/project_zip_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "project/project_backup.h"
#include "project/tests/backup_fixture_support.h"
#include "project/tests/program_dialogs_support.h"
#include "project/tests/project_files_support.h"

namespace publish {
namespace {

using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;
using project::testing_support::PathExists;
using project::testing_support::RunTool;
using project::testing_support::TInstalledDialogs;
using project::testing_support::TTempFolder;
using project::testing_support::U16;
using project::testing_support::U8;

std::string Tool(const std::string& Command) {
  bool ok = false;
  std::string out = RunTool(Command, ok);
  EXPECT_TRUE(ok) << Command << "\n" << out;
  return out;
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  std::sort(out.begin(), out.end());
  return out;
}

std::string Sha(const std::string& Path) {
  const std::string out = Tool("sha256sum '" + Path + "'");
  return out.substr(0, 64);
}

// Each entry's hash and name, as Python's zipfile extracts them.
std::vector<std::string> ZipHashes(const std::string& Zip) {
  return Lines(
      Tool("/usr/bin/python3 -c 'import zipfile, hashlib, sys\n"
           "z = zipfile.ZipFile(sys.argv[1])\n"
           "for n in z.namelist():\n"
           "    if not n.endswith(\"/\"): print(hashlib.sha256(z.read(n)).hexdigest(), n)' '" +
           Zip + "'"));
}

std::string ZipMember(const std::string& Zip, const std::string& Name) {
  return Tool(
      "/usr/bin/python3 -c 'import zipfile, sys; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])"
      ".read(sys.argv[2]))' '" +
      Zip + "' '" + Name + "'");
}

core::TSystemTime FixedClock() {
  core::TSystemTime t;
  t.Year = 2026;
  t.Month = 3;
  t.Day = 14;
  t.Hour = 9;
  t.Minute = 5;
  t.Second = 7;
  return t;
}

// One backup run of the fixture below Root, as the GUI thread makes it.
class TBackupRun {
 public:
  explicit TBackupRun(const std::string& Root) {
    Installed.Program->TempFolder = Root + "/tmp";
    InstallProjectZipWriter();
    PreviousClock_ = project::SetBackupClock(&FixedClock);
    Backup = core::Create<project::TXylBackupProject>();
    Backup->OnFinished = [this](project::TXylBackupProject*, const core::UString&,
                                const core::UString& Error) { Errors.push_back(U8(Error)); };
  }
  ~TBackupRun() {
    core::TerminateAndFree(Backup);
    project::SetBackupClock(PreviousClock_);
  }
  // The error text of the run ("" when written); "<not started>" when Run refused.
  std::string Run(project::TXylProject* Project, const std::string& Archive) {
    Installed.Dialogs->SaveAnswers.push_back(Archive);
    if (!Backup->Run(nullptr, Project, nullptr)) return "<not started>";
    const size_t before = Errors.size();
    if (!ProcessUntil(app, [&] { return Errors.size() > before; })) return "<no finish>";
    return Errors.back();
  }

  TTestApplication app;
  TInstalledDialogs Installed;
  project::TXylBackupProject* Backup = nullptr;
  std::vector<std::string> Errors;

 private:
  project::TLocalClock PreviousClock_ = nullptr;
};

class ProjectBackupArchiveThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir((Folder.Path + "/tmp").c_str(), 0777);
    ::mkdir((Folder.Path + "/out").c_str(), 0777);
    Fixture = project::testing_support::MakeBackupFixture(Folder.Path);
    Archive = Folder.Path + "/out/trip.zip";
  }
  void TearDown() override { project::testing_support::ForgetLibrary(); }

  std::vector<std::string> Expected() {
    std::vector<std::string> out;
    for (const std::string& m : Fixture.Media) out.push_back(Sha(m) + "  " + m.substr(m.rfind('/') + 1));
    for (const std::string& r : Fixture.ResourceFiles)
      out.push_back(Sha(Fixture.Resources + "/" + r) + "  Trip.resources/" + r);
    return out;
  }
  // What the run left in the folder of the archive, and in the temporary folder.
  std::string Leftovers() { return Tool("ls -A '" + Folder.Path + "/out' '" + Folder.Path + "/tmp'"); }
  // A child process of this test program (filter ProjectBackupArchiveChild)
  // runs one backup of the fixture to Archive under Prefix ("setpriv ...",
  // "ulimit ..."); answers what it wrote in its result file.
  std::string RunChild(const std::string& Prefix) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    const std::string result = Folder.Path + "/result.txt";
    ::unlink(result.c_str());
    bool ok = false;
    const std::string out =
        RunTool(Prefix + " env XYL_BACKUP_CHILD='" + Folder.Path + "' '" + std::string(self) +
                    "' --gtest_filter=ProjectBackupArchiveChild.OneRun 2>&1",
                ok);
    EXPECT_TRUE(ok) << out;
    std::ifstream in(result);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TTempFolder Folder;
  project::testing_support::TBackupFixture Fixture;
  std::string Archive;
};

TEST_F(ProjectBackupArchiveThreads, TheArchivePassesTheToolsAndHoldsTheSources) {
  TBackupRun run(Folder.Path);
  EXPECT_EQ(run.Run(Fixture.Project.Get(), Folder.Path + "/out/trip"), "");
  ASSERT_EQ(run.Installed.Dialogs->SaveRequests.size(), 1u);
  EXPECT_EQ(U8(run.Installed.Dialogs->SaveRequests[0].FileName), "Trip Show_Mar14-2026_9-05-07");
  Tool("unzip -t -qq '" + Archive + "'");
  std::vector<std::string> names = {"one.jpg", "two.png", "song.wav", "Trip Show.xyl"};
  for (const std::string& r : Fixture.ResourceFiles) names.push_back("Trip.resources/" + r);
  std::sort(names.begin(), names.end());
  std::vector<std::string> listed;
  for (const std::string& n : Lines(Tool("zipinfo -1 '" + Archive + "'")))
    if (n.back() != '/') listed.push_back(n);
  EXPECT_EQ(listed, names);
  // The sources' bytes, and a packed project that opens as a template.
  std::vector<std::string> hashes = ZipHashes(Archive);
  hashes.erase(
      std::remove_if(hashes.begin(), hashes.end(),
                     [](const std::string& h) { return h.find("Trip Show.xyl") != std::string::npos; }),
      hashes.end());
  std::vector<std::string> expected = Expected();
  std::sort(expected.begin(), expected.end());
  for (std::string& e : expected) e.replace(64, 2, " ");
  EXPECT_EQ(hashes, expected);
  const std::string packed = ZipMember(Archive, "Trip Show.xyl");
  EXPECT_NE(packed.find("\nIsTemplate=1\r"), std::string::npos) << packed;
  EXPECT_EQ(U8(Fixture.Project->ReadString(u"::IsTemplate:0")), "0");
  EXPECT_EQ(Leftovers(), Folder.Path + "/out:\ntrip.zip\n\n" + Folder.Path + "/tmp:\n");
}

TEST_F(ProjectBackupArchiveThreads, ALinkInTheResourcesFolderIsNotFollowed) {
  ASSERT_EQ(::symlink((Fixture.Media[0]).c_str(), (Fixture.Resources + "/Styles/link.png").c_str()), 0);
  ASSERT_EQ(::symlink("/etc", (Fixture.Resources + "/etc").c_str()), 0);
  TBackupRun run(Folder.Path);
  EXPECT_EQ(run.Run(Fixture.Project.Get(), Archive), "");
  const std::string listed = Tool("zipinfo -1 '" + Archive + "'");
  EXPECT_EQ(listed.find("link.png"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("etc"), std::string::npos) << listed;
}

// A pipe in the resources folder is no resource: left out, the rest packed.
TEST_F(ProjectBackupArchiveThreads, APipeInTheResourcesFolderIsLeftOut) {
  ASSERT_EQ(::mkfifo((Fixture.Resources + "/Styles/pipe.ini").c_str(), 0600), 0);
  TBackupRun run(Folder.Path);
  EXPECT_EQ(run.Run(Fixture.Project.Get(), Archive), "");
  Tool("unzip -t -qq '" + Archive + "'");
  const std::string listed = Tool("zipinfo -1 '" + Archive + "'");
  EXPECT_EQ(listed.find("pipe.ini"), std::string::npos) << listed;
  for (const std::string& r : Fixture.ResourceFiles)
    EXPECT_NE(listed.find("Trip.resources/" + r), std::string::npos) << listed;
}

// A source that cannot be read once the checks passed (as "nobody": root
// reads everything), and a disk that fills up: the run finishes with the
// reason, the earlier archive is as it was, nothing partial is left, and
// the next backup works.
TEST_F(ProjectBackupArchiveThreads, FailuresWhileWritingKeepTheEarlierArchive) {
  {
    TBackupRun run(Folder.Path);
    ASSERT_EQ(run.Run(Fixture.Project.Get(), Archive), "");
  }
  const std::string earlier = Sha(Archive);
  // Room for nobody to work in; one source unreadable.
  Tool("chmod -R a+rwX '" + Folder.Path + "' && chmod 0000 '" + Fixture.Media[1] + "'");
  ASSERT_EQ(::chmod(Folder.Path.c_str(), 0777), 0);
  const std::string unreadable = RunChild("setpriv --reuid=65534 --regid=65534 --clear-groups");
  EXPECT_NE(unreadable.find("error: "), std::string::npos) << unreadable;
  EXPECT_NE(unreadable.find("two.png"), std::string::npos) << unreadable;
  EXPECT_NE(unreadable.find("panels 0"), std::string::npos) << unreadable;
  EXPECT_EQ(Sha(Archive), earlier);
  EXPECT_EQ(Leftovers(), Folder.Path + "/out:\ntrip.zip\n\n" + Folder.Path + "/tmp:\n");
  ::chmod(Fixture.Media[1].c_str(), 0644);
  // A full disk: files may grow to 256 KB; one source is 1 MB of noise.
  const std::string noise = Folder.Path + "/pics/a/noise.bin";
  Tool("head -c 1048576 /dev/urandom > '" + noise + "' && chmod a+r '" + noise + "'");
  Fixture = project::testing_support::MakeBackupFixture(Folder.Path, "Trip Show", {noise});
  const std::string full = RunChild("ulimit -f 256;");
  EXPECT_NE(full.find("error: "), std::string::npos) << full;
  EXPECT_NE(full.find("panels 0"), std::string::npos) << full;
  EXPECT_NE(full.find("message The backup " + Archive + " could not be written"), std::string::npos) << full;
  EXPECT_EQ(Sha(Archive), earlier);
  EXPECT_EQ(Leftovers(), Folder.Path + "/out:\ntrip.zip\n\n" + Folder.Path + "/tmp:\n");
  // The next backup works.
  TBackupRun run(Folder.Path);
  EXPECT_EQ(run.Run(Fixture.Project.Get(), Archive), "");
  Tool("unzip -t -qq '" + Archive + "'");
  EXPECT_NE(Sha(Archive), earlier);
}

// The child's side of the failure tests: one run of the fixture below
// $XYL_BACKUP_CHILD, its outcome written to result.txt there.
TEST(ProjectBackupArchiveChild, OneRun) {
  const char* root = std::getenv("XYL_BACKUP_CHILD");
  if (!root) GTEST_SKIP() << "run by ProjectBackupArchiveThreads";
  // A write past the file size limit fails instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  project::testing_support::TBackupFixture fixture = project::testing_support::BackupFixturePaths(root);
  project::testing_support::LoadBackupFixture(fixture);
  std::string outcome;
  {
    TBackupRun run(root);
    outcome = "error: " + run.Run(fixture.Project.Get(), std::string(root) + "/out/trip.zip");
    if (outcome == "error: ") outcome = "written";
    outcome += "\npanels " + std::to_string(run.Installed.Dialogs->LivePanels);
    for (const std::string& m : run.Installed.Dialogs->Messages) outcome += "\nmessage " + m;
  }
  project::testing_support::ForgetLibrary();
  project::testing_support::WriteFile(std::string(root) + "/result.txt", outcome);
}

}  // namespace
}  // namespace publish
