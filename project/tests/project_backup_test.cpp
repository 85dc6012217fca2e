/*
 * Drives the project backup from the save dialog to the finished archive, with a fake archive
 * writer, a fixed clock and scripted dialogs in place of the real ones. A run is started on the
 * test's thread, a worker feeds the writer, and progress and the finish come back as posted
 * messages, which arrive only while the test processes messages. The writer's side is steered and
 * observed through one shared script, reset before each test. Tests that stop the worker early
 * check that the panel, the temporary copy and the unsaved-changes flag are still put right.
 */
#include "project/project_backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/tests/worker_test_support.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/image_size_thread.h"
#include "project/program_services.h"
#include "project/tests/backup_fixture_support.h"
#include "project/tests/program_dialogs_support.h"
#include "project/tests/project_files_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using core::testing_support::Eventually;
using core::testing_support::ProcessUntil;
using core::testing_support::TTestApplication;
using testing_support::PathExists;
using testing_support::TInstalledDialogs;
using testing_support::TTempFolder;
using testing_support::U16;
using testing_support::U8;

// What the fake writer was asked, and how it answers. One run at a time.
struct TWriterScript {
  // Guards Calls, which tests read while the worker may be adding to it. The plain fields are set
  // before a run or read after its finish; InClose can be polled during a run and is atomic for
  // that.
  std::mutex Lock;
  std::vector<std::string> Calls;
  bool FailClose = false;
  std::string Error = "No space left on device";
  bool WaitForCancel = false;  // Close reports progress until cancelled
  std::atomic<bool> InClose{false};
  std::string CopyIsTemplate;  // "IsTemplate" of the packed project copy
  std::string CopyPath;
  bool OldArchiveAtOpen = false;  // a file was at the archive path when opened
  std::atomic<int> Made{0};
  void Record(const std::string& Call) {
    std::lock_guard<std::mutex> guard(Lock);
    Calls.push_back(Call);
  }
  // The writer was closed (read while the worker may still write).
  bool Closed() {
    std::lock_guard<std::mutex> guard(Lock);
    // Close records its entry after its last progress report, so once this is true the writer
    // reports no more progress.
    return !Calls.empty() && Calls.back() == "close";
  }
};

TWriterScript& Script() {
  // Never deleted, so a worker still running at the program's end can't find it gone.
  static TWriterScript* script = new TWriterScript();
  return *script;
}

// Writes no archive. Open, AddFile and AddFolder just record the call; the progress reports, the
// look at the project copy and the scripted failure all happen in Close.
class TFakeWriter : public TProjectArchiveWriter {
 public:
  bool Open(const UString& Path) override {
    // Taken at the moment of opening, so it shows whether the backup had removed an earlier
    // archive beforehand.
    Script().OldArchiveAtOpen = PathExists(U8(Path));
    Script().Record("open " + U8(Path));
    return true;
  }
  bool AddFile(const UString& Source, const UString& Folder) override {
    Script().Record("file " + U8(Source) + (Folder.empty() ? "" : " in " + U8(Folder)));
    Files_.push_back(Source);
    return true;
  }
  bool AddFolder(const UString& Folder, const UString& ArchiveFolder, bool KeepNames) override {
    Script().Record("folder " + U8(Folder) + " as " + U8(ArchiveFolder) + (KeepNames ? " kept" : ""));
    return true;
  }
  bool Close() override {
    // Set before the first report, so a test that waits for it knows the worker is inside Close
    // and can stop it there.
    Script().InClose = true;
    bool cancel = false;
    for (size_t i = 0; i < Files_.size() && !cancel; ++i) {
      // The index counts from 0 and the callback may set cancel, which ends the loop before the
      // next file.
      if (OnProgress) OnProgress(Files_[i], int32_t(i), int32_t(Files_.size()), cancel);
      const std::string name = U8(Files_[i]);
      if (name.size() > 4 && name.substr(name.size() - 4) == ".xyl") {
        auto copy = core::New<ini::TIniFile>();
        copy->LoadFromFile(Files_[i]);
        Script().CopyPath = name;
        Script().CopyIsTemplate = U8(copy->ReadString(u"Main", u"IsTemplate", u"<none>"));
      }
    }
    // Holds the worker in Close until the callback sets cancel, which makes stopping in the middle
    // of a run repeatable. It needs a callback and at least one added file, since Files_[0] is
    // reported.
    while (Script().WaitForCancel && !cancel) {
      OnProgress(Files_[0], 0, int32_t(Files_.size()), cancel);
      core::SleepMs(1);
    }
    Script().Record("close");
    // A cancel wins over FailClose, so a stopped run gives "cancelled" and not the scripted error.
    if (cancel) {
      ErrorText = u"cancelled";
      return false;
    }
    if (Script().FailClose) ErrorText = core::UTF8ToUTF16(Script().Error);
    return !Script().FailClose;
  }

 private:
  std::vector<UString> Files_;
};

core::TRef<TProjectArchiveWriter> NewFakeWriter() {
  // Lets a test show that a refused run never got as far as a writer.
  ++Script().Made;
  return core::New<TFakeWriter>();
}

// Gives the "Mar14-2026_9-05-07" that the proposed names below end with.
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

// Members are destroyed in reverse order, so the application outlives the folder, the installed
// dialogs and the fixture project. The worker is not left to that: TearDown stops it first.
class ProjectBackupThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script is shared by the whole process, so what an earlier test set would carry over
    // without this.
    Script().Calls.clear();
    Script().FailClose = Script().WaitForCancel = false;
    Script().InClose = false;
    Script().CopyIsTemplate.clear();
    Script().Made = 0;
    Previous_ = SetArchiveWriterFactory(&NewFakeWriter);
    PreviousClock_ = SetBackupClock(&FixedClock);
    ::mkdir((Folder.Path + "/tmp").c_str(), 0700);
    ::mkdir((Folder.Path + "/out").c_str(), 0700);
    Installed.Program->TempFolder = Folder.Path + "/tmp";
    Fixture = testing_support::MakeBackupFixture(Folder.Path);
    Installed.Program->SetCurrentProjectFile(U16(Fixture.ProjectFile));
    Backup = core::Create<TXylBackupProject>();
    Backup->OnFinished = [this](TXylBackupProject*, const UString& Archive, const UString& Error) {
      // One string per finished run: the archive's path alone on success, or with " error: " and
      // the reason after it.
      Finished.push_back(U8(Archive) + (Error.empty() ? "" : " error: " + U8(Error)));
    };
  }
  void TearDown() override {
    // Has to come first: a worker still packing may use the writer factory, the clock and the
    // folder. Tests that stop the worker themselves set Backup to null, so it is not freed twice.
    core::TerminateAndFree(Backup);
    SetArchiveWriterFactory(Previous_);
    SetBackupClock(PreviousClock_);
    testing_support::ForgetLibrary();
  }

  bool Run(const std::string& Answer) {
    // An answer the run never asks for stays in the queue and is given to the next run. False
    // means the run was refused or cancelled before the worker got it.
    Dialogs().SaveAnswers.push_back(Answer);
    return Backup->Run(nullptr, Fixture.Project.Get(), nullptr);
  }
  bool WaitFinished(size_t Count) {
    // The finish is a posted message, so the wait has to process messages on this thread. Count is
    // the total for the test, not for the latest run.
    return ProcessUntil(app, [&] { return Finished.size() >= Count; });
  }
  testing_support::TScriptedDialogs& Dialogs() { return *Installed.Dialogs; }
  std::vector<std::string> TempEntries() {
    bool ok = false;
    const std::string out = testing_support::RunTool("ls -A '" + Folder.Path + "/tmp'", ok);
    // The whole listing becomes one entry, so the result tells empty from not empty but not how
    // many files there are.
    return out.empty() ? std::vector<std::string>{} : std::vector<std::string>{out};
  }

  TTestApplication app;
  TTempFolder Folder;
  TInstalledDialogs Installed;
  testing_support::TBackupFixture Fixture;
  TXylBackupProject* Backup = nullptr;
  std::vector<std::string> Finished;

 private:
  TArchiveWriterFactory Previous_ = nullptr;
  TLocalClock PreviousClock_ = nullptr;
};

TEST(ProjectBackupNames, ProposalAndPercentages) {
  // The colon and the slash become spaces, then the short date and the clock follow, joined by
  // underscores.
  EXPECT_EQ(U8(ProposedBackupName(u"My:Show/x", FixedClock())), "My Show x_Mar14-2026_9-05-07");
  EXPECT_EQ(U8(ProposedBackupName(u"", FixedClock())), "Project1_Mar14-2026_9-05-07");
  // Halves to even, computed without rounding error: 1/8 is 12.5, 3/8 37.5, 1/200 0.5, 3/200 1.5.
  const int32_t cases[][3] = {{0, 1, 100}, {0, 8, 12}, {2, 8, 38},    {0, 3, 33}, {1, 3, 67}, {0, 200, 0},
                              {2, 200, 2}, {5, 8, 75}, {39, 40, 100}, {2, 40, 8}, {0, 0, 0}};
  // The first number is an index from 0, so the file being packed counts as done: {5, 8} is 6/8,
  // 75 percent, and the last of 40 gives 100. {2, 40} is 7.5 and goes to the even 8. A count of 0
  // gives 0 instead of a division by zero.
  for (const auto& c : cases) EXPECT_EQ(ProgressPercent(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST_F(ProjectBackupThreads, PacksTheFlatMediaTheCopyAndTheResourcesTree) {
  // Set so that the end of the test can tell a flag that was put back from one that was never set.
  Installed.Program->SetUnsavedChanges(true);
  ASSERT_TRUE(Run(Folder.Path + "/out/trip"));
  ASSERT_EQ(Dialogs().SaveRequests.size(), 1u);
  const TSaveFileRequest& asked = Dialogs().SaveRequests[0];
  EXPECT_EQ(U8(asked.FileName), "Trip Show_Mar14-2026_9-05-07");
  EXPECT_EQ(U8(asked.DefaultExtension), "zip");
  EXPECT_EQ(U8(asked.InitialFolder), Folder.Path + "/show");
  EXPECT_NE(U8(asked.Filter).find(" (*.zip)|*.zip"), std::string::npos);
  // Holds even if the worker is already done, because the finish is not handled until messages are
  // processed.
  EXPECT_TRUE(Backup->Running());
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_EQ(Finished[0], Folder.Path + "/out/trip.zip");
  // Guards the indexes 0 to 5 read below.
  ASSERT_GE(Script().Calls.size(), 6u);
  EXPECT_EQ(Script().Calls[0], "open " + Folder.Path + "/out/trip.zip");
  EXPECT_EQ(Script().Calls[1], "file " + Fixture.Media[0]);
  EXPECT_EQ(Script().Calls[2], "file " + Fixture.Media[1]);
  EXPECT_EQ(Script().Calls[3], "file " + Fixture.Media[2]);
  // The copy lies in a temporary folder whose full name the test doesn't know, so just the last 14
  // characters, the length of "/Trip Show.xyl", are compared.
  EXPECT_EQ(Script().Calls[4].substr(Script().Calls[4].size() - 14), "/Trip Show.xyl");
  EXPECT_EQ(Script().Calls[5], "folder " + Fixture.Resources + " as Trip.resources kept");
  EXPECT_EQ(Script().Calls.back(), "close");
  // No library file, the copy a template, the open project not.
  for (const std::string& call : Script().Calls) EXPECT_EQ(call.find("wipe.png"), std::string::npos) << call;
  EXPECT_EQ(Script().CopyIsTemplate, "1");
  EXPECT_EQ(U8(Fixture.Project->ReadString(u"::IsTemplate:0")), "0");
  // Finished: the copy and its folder gone, the panel freed, the flag back.
  EXPECT_FALSE(PathExists(Script().CopyPath));
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(Dialogs().LivePanels, 0);
  EXPECT_FALSE(Backup->Running());
  EXPECT_TRUE(Installed.Program->GetUnsavedChanges());
  EXPECT_EQ(Installed.Program->Restored, 1);
  EXPECT_EQ(U8(Installed.Program->GetCurrentProjectFile()), Fixture.ProjectFile);
  EXPECT_TRUE(Dialogs().Messages.empty());
}

// Only the last extension counts, and its case doesn't matter: b.ZIP is kept as typed, while
// e.zip.bak gets a further .zip.
TEST_F(ProjectBackupThreads, ArchiveNamesGetZipUnlessTheyHaveIt) {
  const std::pair<std::string, std::string> cases[] = {{"a", "a.zip"},
                                                       {"b.ZIP", "b.ZIP"},
                                                       {"c.zip", "c.zip"},
                                                       {"d.tar", "d.tar.zip"},
                                                       {"e.zip.bak", "e.zip.bak.zip"}};
  size_t runs = 0;
  for (const auto& [typed, used] : cases) {
    ASSERT_TRUE(Run(Folder.Path + "/out/" + typed));
    // Finished keeps the results of earlier runs, so the awaited total grows by one with each
    // case.
    ASSERT_TRUE(WaitFinished(++runs));
    EXPECT_EQ(Finished.back(), Folder.Path + "/out/" + used);
  }
}

// An earlier archive stays until the new one is complete: the writer puts
// the new one in place (publishing's tests show it keeps the old one on a
// failure).
TEST_F(ProjectBackupThreads, AnEarlierArchiveIsNotDeletedFirst) {
  testing_support::WriteFile(Folder.Path + "/out/old.zip", "earlier archive");
  ASSERT_TRUE(Run(Folder.Path + "/out/old.zip"));
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_TRUE(Script().OldArchiveAtOpen);
}

// The failure is told twice, to OnFinished and in a message to the user, and the cleanup is the
// same as after a success.
TEST_F(ProjectBackupThreads, AWriterFailureFinishesTheRunAndIsReported) {
  Installed.Program->SetUnsavedChanges(true);
  Script().FailClose = true;
  ASSERT_TRUE(Run(Folder.Path + "/out/fail"));
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_EQ(Finished[0], Folder.Path + "/out/fail.zip error: No space left on device");
  ASSERT_EQ(Dialogs().Messages.size(), 1u);
  EXPECT_EQ(Dialogs().Messages[0],
            "The backup " + Folder.Path +
                "/out/fail.zip could not be written (an earlier archive of that name is "
                "kept): No space left on device");
  EXPECT_EQ(Dialogs().LivePanels, 0);
  EXPECT_FALSE(Backup->Running());
  EXPECT_TRUE(Installed.Program->GetUnsavedChanges());
  EXPECT_TRUE(TempEntries().empty());
  // The worker is ready for the next run.
  Script().FailClose = false;
  ASSERT_TRUE(Run(Folder.Path + "/out/next"));
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(Finished[1], Folder.Path + "/out/next.zip");
}

// A missing factory doesn't make Run return false: the run is accepted and its finish brings the
// error, so callers must handle the failure there.
TEST_F(ProjectBackupThreads, WithoutAWriterTheRunFinishesWithTheReason) {
  SetArchiveWriterFactory(nullptr);
  ASSERT_TRUE(Run(Folder.Path + "/out/none"));
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_NE(Finished[0].find("error: "), std::string::npos);
  EXPECT_EQ(Dialogs().LivePanels, 0);
  EXPECT_TRUE(TempEntries().empty());
}

// A project name that climbs out of the temporary folder names a file
// inside it: the copy and its entry keep the name's text, with spaces for
// what a file name cannot hold.
TEST_F(ProjectBackupThreads, AClimbingProjectNameStaysInTheTemporaryFolder) {
  // Where "../../x" would lead if it were used as it is: from tmp/xyl-backup-..., two folders up
  // is Folder.Path itself.
  const std::string outside = Folder.Path + "/x.xyl";
  struct {
    const char *Name, *Copy;
  } cases[] = {{"../../x", "/.. .. x.xyl"}, {"..", "/Project1.xyl"}, {"a/b\\c:d", "/a b c d.xyl"}};
  size_t runs = 0;
  for (const auto& c : cases) {
    Fixture.Project->WriteString(u"::projectname:Project1", U16(c.Name));
    ASSERT_TRUE(Run(Folder.Path + "/out/climb"));
    ASSERT_TRUE(WaitFinished(++runs));
    const std::string copy = Script().CopyPath;
    // 16 is the length of "/tmp/xyl-backup-". This check fixes the folder, and the next one the
    // file name after the last slash. The name ".." leaves nothing usable, so Project1 takes its
    // place.
    EXPECT_EQ(copy.substr(0, Folder.Path.size() + 16), Folder.Path + "/tmp/xyl-backup-") << c.Name;
    EXPECT_EQ(copy.substr(copy.rfind('/')), c.Copy) << c.Name;
    EXPECT_FALSE(PathExists(outside));
    EXPECT_TRUE(TempEntries().empty());
  }
}

TEST_F(ProjectBackupThreads, MissingFilesEndTheRunBeforeAnythingIsWritten) {
  ::unlink(Fixture.Media[1].c_str());
  EXPECT_FALSE(Run(Folder.Path + "/out/missing"));
  EXPECT_EQ(Dialogs().MissingShown, 1);
  EXPECT_EQ(Dialogs().Missing, std::vector<std::string>{Fixture.Media[1]});
  // The missing files are shown before a writer, a panel or a temporary folder is made, so there
  // is nothing to undo.
  EXPECT_EQ(Script().Made.load(), 0);
  EXPECT_EQ(Dialogs().PanelsMade, 0);
  EXPECT_TRUE(TempEntries().empty());
}

TEST_F(ProjectBackupThreads, NamesEqualButForCaseInTwoFoldersAreRefused) {
  testing_support::WriteFile(Folder.Path + "/pics/b/ONE.JPG", "other");
  // Rebuilt with the extra picture, which differs from one.jpg among the fixture's media in its
  // case alone.
  Fixture = testing_support::MakeBackupFixture(Folder.Path, "Trip", {Folder.Path + "/pics/b/ONE.JPG"});
  EXPECT_FALSE(Run(Folder.Path + "/out/same"));
  ASSERT_EQ(Dialogs().Messages.size(), 1u);
  EXPECT_NE(Dialogs().Messages[0].find("ONE.JPG"), std::string::npos);
  EXPECT_EQ(Dialogs().PanelsMade, 0);
}

// A media file named like the project copy clashes with it (the fixed text
// of that message names the file).
TEST_F(ProjectBackupThreads, AMediaFileNamedLikeTheCopyIsRefused) {
  testing_support::WriteFile(Folder.Path + "/pics/b/trip.xyl", "a file of that name");
  // The project is now called Trip, so its copy would be Trip.xyl, equal to trip.xyl when case is
  // ignored.
  Fixture = testing_support::MakeBackupFixture(Folder.Path, "Trip", {Folder.Path + "/pics/b/trip.xyl"});
  EXPECT_FALSE(Run(Folder.Path + "/out/clash"));
  ASSERT_EQ(Dialogs().Messages.size(), 1u);
  EXPECT_EQ(
      Dialogs().Messages[0].find("Xylomar can't create backup for project which contains files with equal"),
      0u);
  EXPECT_NE(
      Dialogs().Messages[0].find("\r\rFor example (when it doesn't work):\rC:\\MyPictures\\Image1.jpg\r"),
      std::string::npos);
  EXPECT_TRUE(TempEntries().empty());
}

// Three runs of one project: button 1 cancels, button 0 goes on, and with the setting off no
// question comes, so the count of messages stays at 2. The setting is changed between runs of the
// same worker, so it has to be read anew for each run.
TEST_F(ProjectBackupThreads, NonLatinNamesAskFirstUnlessTheSettingIsOff) {
  const std::string odd = Folder.Path + "/pics/b/фото.jpg";
  testing_support::WriteFile(odd, "photo");
  Fixture = testing_support::MakeBackupFixture(Folder.Path, "Trip", {odd});
  Dialogs().MessageAnswers = {1};  // cancel
  EXPECT_FALSE(Run(Folder.Path + "/out/latin"));
  ASSERT_EQ(Dialogs().Messages.size(), 1u);
  EXPECT_EQ(Dialogs().Messages[0].find("фото.jpg\r\r"), 0u);
  EXPECT_EQ(Dialogs().ButtonCounts[0], 2);
  Dialogs().MessageAnswers = {0};  // continue
  ASSERT_TRUE(Run(Folder.Path + "/out/latin"));
  ASSERT_TRUE(WaitFinished(1));
  EXPECT_EQ(Dialogs().Messages.size(), 2u);
  Installed.Program->Set(u":Main:OnlyLatinForBackup:1", false);
  ASSERT_TRUE(Run(Folder.Path + "/out/latin"));
  ASSERT_TRUE(WaitFinished(2));
  EXPECT_EQ(Dialogs().Messages.size(), 2u);
}

TEST_F(ProjectBackupThreads, ACancelledDialogStartsNothing) {
  // Called directly and not through the fixture's Run, which would queue an answer; with none
  // queued the save dialog counts as cancelled.
  EXPECT_FALSE(Backup->Run(nullptr, Fixture.Project.Get(), nullptr));
  EXPECT_EQ(Dialogs().SaveRequests.size(), 1u);
  EXPECT_EQ(Dialogs().PanelsMade, 0);
  EXPECT_TRUE(TempEntries().empty());
}

// Progress of a run the GUI thread has not looked at yet is one message:
// the first file's percentage; the finish follows as the run's one answer.
TEST_F(ProjectBackupThreads, ProgressIsCoalescedAndTheFinishPostedOnce) {
  ASSERT_TRUE(Run(Folder.Path + "/out/progress"));
  // This wait must not process messages, or the reports would be delivered one by one and there
  // would be nothing to coalesce.
  ASSERT_TRUE(Eventually([] { return Script().Closed(); }));
  // The writer reports four files, yet two messages wait: one for progress and one for the finish.
  // The pause after this gives a surplus message time to show up.
  ASSERT_TRUE(Eventually([] { return core::Postman()->PendingCount() == 2; }));
  core::SleepMs(20);
  EXPECT_EQ(core::Postman()->PendingCount(), 2);
  ASSERT_TRUE(WaitFinished(1));
  app->ProcessMessages();
  // " 0" is the panel's start. The first of four files, three media and the copy, gives 25; the
  // later reports are dropped while that message is pending.
  EXPECT_EQ(Dialogs().Progress, (std::vector<std::string>{" 0", "one.jpg 25"}));
  EXPECT_EQ(Finished.size(), 1u);
  EXPECT_EQ(core::Postman()->PendingCount(), 0);
}

// Stopping while a run packs: the run is finished on the GUI thread, the
// worker stops at its next file and posts nothing that arrives, the copy goes.
TEST_F(ProjectBackupThreads, StoppingWhilePackingFinishesTheRunAndLeavesNothing) {
  Installed.Program->SetUnsavedChanges(true);
  Script().WaitForCancel = true;
  ASSERT_TRUE(Run(Folder.Path + "/out/stop"));
  ASSERT_TRUE(Eventually([] { return Script().InClose.load(); }));
  // The flag was set when the run began. Clearing it now makes the check below prove that stopping
  // puts the earlier value back.
  Installed.Program->SetUnsavedChanges(false);
  core::TerminateAndFree(Backup);
  Backup = nullptr;
  // Checked before any message is processed, so the run must have been finished inside
  // TerminateAndFree itself.
  EXPECT_EQ(Dialogs().LivePanels, 0);
  EXPECT_TRUE(Installed.Program->GetUnsavedChanges());
  // Gives a late message from the worker its chance to arrive; none may reach OnFinished, as its
  // run is already over.
  app->ProcessMessages();
  EXPECT_TRUE(Finished.empty());
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(core::Postman()->PendingCount(), 0);
}

TEST_F(ProjectBackupThreads, AStoppedWorkerTakesNoRun) {
  // Terminated but not yet freed, the worker still gets the call; Run has to return false and
  // leave no copy behind that nobody would delete.
  Backup->Terminate();
  EXPECT_FALSE(Run(Folder.Path + "/out/late"));
  core::TerminateAndFree(Backup);
  Backup = nullptr;
  EXPECT_TRUE(TempEntries().empty());
  EXPECT_EQ(core::ActiveThreadCount(), 0);
}

// The program's end with a backup packing and the media information thread
// waiting: their owner stops them on the loop-end event, and the drain of
// Finalize is over at once, with nothing left behind.
TEST_F(ProjectBackupThreads, TheProgramsEndWithWorkersAliveIsClean) {
  Script().WaitForCancel = true;
  // A second worker of another kind, so that the program's end has one thread in the middle of a
  // run and one waiting.
  auto* info = core::Create<TThreadImageInfo>(true);
  ASSERT_TRUE(Run(Folder.Path + "/out/end"));
  ASSERT_TRUE(Eventually([] { return Script().InClose.load(); }));
  auto onEnd = [&](core::TRefObject*, uint32_t, core::TRefObject*) {
    // The exchange nulls the variable before the object goes, so neither a second event nor
    // TearDown can free it again.
    core::TerminateAndFree(std::exchange(info, nullptr));
    core::TerminateAndFree(std::exchange(Backup, nullptr));
  };
  app->AddItem(0, core::TEventHandler(onEnd));
  const uint64_t start = core::GetCurrentTicks();
  // Called before Run, so the loop ends at once and what the clock measures is the shutdown.
  app->Terminate();
  app->Run();
  EXPECT_LT(core::GetCurrentTicks() - start, 5000u);
  // The handler refers to locals of this test, while the application lives on until the fixture is
  // destroyed, so it must be taken off here.
  app->RemoveItem(0, core::TEventHandler(onEnd));
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(app->PendingObjectCount(), 0);
  EXPECT_EQ(Dialogs().LivePanels, 0);
  EXPECT_TRUE(Finished.empty());
  EXPECT_TRUE(TempEntries().empty());
}

// The worker was never given a run, so it has to be woken out of its wait to end, and it leaves no
// message or object pending.
TEST_F(ProjectBackupThreads, AWaitingWorkerStopsAtOnce) {
  core::TerminateAndFree(Backup);
  Backup = nullptr;
  app->ProcessMessages();
  EXPECT_EQ(core::Postman()->PendingCount(), 0);
  EXPECT_EQ(app->PendingObjectCount(), 0);
}

}  // namespace
}  // namespace project
