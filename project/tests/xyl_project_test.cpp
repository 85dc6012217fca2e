/*
 * Exercises TXylProject through the path strings its callers use, then compares what it returns
 * with the raw keys in its document. Virtual settings are translated into stored keys on the way
 * in and back on the way out, so many tests check both sides. Later tests cover slides, undo
 * reports, events, the active project and resource folders. The active project and the event list
 * are shared by the whole process, so a test that changes them has to leave them clean for the
 * next.
 */
#include "project/xyl_project.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "project/tests/project_test_support.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::TInstalledProgram;
using testing_support::TRecorder;

std::string XylProjectU8(const UString& S) { return core::UTF16ToUTF8(S); }
UString XylProjectU16(const std::string& S) { return core::UTF8ToUTF16(S); }

class XylProjectTest : public ::testing::Test {
 protected:
  // Declared before Project, so it is constructed first and destroyed last: the project lives
  // wholly within the time the program is installed.
  TInstalledProgram Installed;
  core::TRef<TXylProject> Project = core::New<TXylProject>();
  ini::TIniFile* Doc() { return Project->GetDocument(); }
  std::string Main(const char16_t* Key) { return XylProjectU8(Doc()->ReadString(u"Main", Key, u"<none>")); }
};

// A path holds section, key and default, separated by colons. An empty section means Main, and the
// text after the last colon is what a read returns when the key is missing. A write ignores it:
// 1280 is stored here, not 1920.
TEST_F(XylProjectTest, EmptySectionIsMain) {
  Project->WriteInteger(u"::opt_scr_width:1920", 1280);
  EXPECT_EQ(Main(u"opt_scr_width"), "1280");
  EXPECT_EQ(Project->ReadInteger(u":Main:opt_scr_width:1920"), 1280);
  EXPECT_EQ(Project->ReadInteger(u"::opt_scr_height:1080"), 1080);
  // Nothing of "virt" reaches the document.
  Project->WriteString(u":virt:other:", u"x");
  EXPECT_EQ(Doc()->FindSection(u"virt"), nullptr);
}

// With the full duration setting on, the value seen by the caller includes the default effect
// time, here 2000. Writing 3000 therefore stores 1000. The stored result does not go below 2, so
// 2001 gives 2, and zero or negative input stores nothing. With the setting off, the number is
// stored as given.
TEST_F(XylProjectTest, DefaultDurationThroughTheFullDurationSetting) {
  struct Case {
    bool FullDuration;
    int32_t Written;
    const char* Stored;  // "DefDuration" after the write
  } cases[] = {
      {true, 3000, "1000"}, {true, 2001, "2"},    {true, 2002, "2"},     {true, 2003, "3"},
      {true, 0, "<none>"},  {true, -5, "<none>"}, {false, 3000, "3000"}, {false, 1, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.FullDuration) + " " + std::to_string(c.Written));
    auto project = core::New<TXylProject>();
    project->GetEffectManager()->SetDefaultTime(u"2000");
    Installed.Program->Set(kShowFullSlideDuration, c.FullDuration);
    project->WriteInteger(u":virt:virtdefduration:", c.Written);
    EXPECT_EQ(XylProjectU8(project->GetDocument()->ReadString(u"Main", u"DefDuration", u"<none>")), c.Stored);
  }
  Project->GetEffectManager()->SetDefaultTime(u"2000");
  Installed.Program->Set(kShowFullSlideDuration, true);
  // Nothing is stored in this project, so the built-in 5000 applies, and the effect time of 2000
  // is added while the setting is on.
  EXPECT_EQ(Project->ReadInteger(u":virt:virtdefduration:"), 7000);
  Installed.Program->Set(kShowFullSlideDuration, false);
  EXPECT_EQ(Project->ReadInteger(u":virt:virtdefduration:"), 5000);
  // The full duration includes the effect time even though the setting is now off.
  EXPECT_EQ(Project->GetDefaultFullDuration(), 7000);
}

// Without a stored ratio, the screen size is reduced and matched to a known one: 1280 by 1024
// gives 5-4, and 1440 by 900 is reported as 16-10, not 8-5. A stored ratio survives only if it
// fits the size. 32-18 stays for 1920 by 1080 because 32 * 1080 and 18 * 1920 are both 34560,
// while 4-3 becomes Custom. Malformed text and a zero height also give Custom.
TEST_F(XylProjectTest, AspectRatioIsCompletedFromTheScreenSize) {
  struct Case {
    int32_t Width, Height;
    const char16_t* Stored;  // nullptr: none
    const char* Read;
  } cases[] = {
      {1920, 1080, nullptr, "16-9"},   {1000, 1000, nullptr, "Custom"}, {1920, 1080, u"4-3", "Custom"},
      {1920, 1080, u"16-9", "16-9"},   {1280, 1024, nullptr, "5-4"},    {1440, 900, nullptr, "16-10"},
      {800, 600, u"Custom", "Custom"}, {800, 600, u"custom", "Custom"}, {800, 600, u"4-3-1", "Custom"},
      {1920, 0, nullptr, "Custom"},    {0, 1080, u"0-5", "0-5"},        {1920, 1080, u"32-18", "32-18"},
  };
  for (const auto& c : cases) {
    auto project = core::New<TXylProject>();
    project->WriteInteger(u"::opt_scr_width:", c.Width);
    project->WriteInteger(u"::opt_scr_height:", c.Height);
    if (c.Stored) project->WriteString(u"::AspectRatio:", c.Stored);
    EXPECT_EQ(XylProjectU8(project->ReadString(u"::AspectRatio:")), c.Read) << c.Width << "x" << c.Height;
  }
}

// When reading, full screen decides first: then the fixed size key picks mode 1 over 0 and the
// border key is ignored. In a window, the border key picks 3 over 2 and the fixed size key is
// ignored; any nonzero number counts as set. With no keys at all the mode is 0.
TEST_F(XylProjectTest, ScreenModeMapsOntoThreeKeys) {
  struct Case {
    const char* Full;
    const char* Fixed;
    const char* Borderless;
    int32_t Mode;
  } reads[] = {{"1", "1", "1", 1},
               {"1", "0", "1", 0},
               {"<none>", "<none>", "<none>", 0},
               {"0", "1", "0", 2},
               {"0", "0", "7", 3}};
  for (const auto& c : reads) {
    auto project = core::New<TXylProject>();
    for (auto [key, value] :
         {std::pair{u"opt_scr_full", c.Full}, std::pair{u"opt_scr_fullfixedsize", c.Fixed},
          std::pair{u"opt_withoutborder", c.Borderless}})
      if (std::string(value) != "<none>")
        project->WriteString(std::u16string(u"::") + key + u":", XylProjectU16(value));
    EXPECT_EQ(project->ReadInteger(u":virt:screenmodevirt:"), c.Mode) << c.Full << c.Fixed << c.Borderless;
  }
  struct Write {
    int32_t Mode;
    const char* Full;
    const char* Fixed;
    const char* Borderless;
  } writes[] = {
      {0, "1", "0", "1"}, {1, "1", "1", "0"}, {2, "0", "0", "0"}, {3, "0", "0", "1"}, {5, "0", "0", "1"}};
  for (const auto& c : writes) {
    auto project = core::New<TXylProject>();
    // These starting values differ from the expected result of every mode in at least one key, so
    // a write that did nothing would fail. Mode 5, above the known range, is stored like mode 3.
    project->WriteString(u"::opt_scr_full:", u"0");
    project->WriteString(u"::opt_scr_fullfixedsize:", u"1");
    project->WriteString(u"::opt_withoutborder:", u"1");
    project->WriteInteger(u":virt:screenmodevirt:", c.Mode);
    ini::TIniFile* doc = project->GetDocument();
    EXPECT_EQ(XylProjectU8(doc->ReadString(u"Main", u"opt_scr_full", u"")), c.Full) << c.Mode;
    EXPECT_EQ(XylProjectU8(doc->ReadString(u"Main", u"opt_scr_fullfixedsize", u"")), c.Fixed) << c.Mode;
    EXPECT_EQ(XylProjectU8(doc->ReadString(u"Main", u"opt_withoutborder", u"")), c.Borderless) << c.Mode;
  }
}

TEST_F(XylProjectTest, BackgroundColourStyleIsStoredOneHigher) {
  Project->WriteInteger(u"::opt_bcolorStyle:0", 2);
  EXPECT_EQ(Main(u"opt_bcolorStyle"), "3");
  EXPECT_EQ(Project->ReadInteger(u"::opt_bcolorStyle:0"), 2);
  Doc()->WriteString(u"Main", u"opt_bcolorStyle", u"");
  // The default in the path is already in the caller's numbering, so it comes back as 4 and is not
  // lowered by one.
  EXPECT_EQ(Project->ReadInteger(u"::opt_bcolorStyle:4"), 4);  // empty: the default
}

TEST_F(XylProjectTest, ScreenSizeAndStringListsAndStoredIndexes) {
  // Both arguments are input and output. A stored size replaces the caller's value, a missing one
  // leaves it alone, and the result tells whether either changed; only the width does here.
  int32_t w = 1920, h = 1080;
  EXPECT_FALSE(Project->UpdateScreenSize(w, h));
  Project->WriteInteger(u"::opt_scr_width:", 800);
  EXPECT_TRUE(Project->UpdateScreenSize(w, h));
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 1080);

  auto list = core::New<core::TStringList>();
  list->Add(u"a");
  list->Add(u"b");
  list->Add(u"c");
  // Items are stored under the prefix with numbers from 1, and their count under the second name.
  // Readers must go by the count, since a shorter list does not erase the higher numbers.
  Project->WriteStringList(u"item", u"items", list.Get());
  auto shorter = core::New<core::TStringList>();
  shorter->Add(u"x");
  Project->WriteStringList(u"item", u"items", shorter.Get());
  EXPECT_EQ(Main(u"items"), "1");
  EXPECT_EQ(Main(u"item1"), "x");
  EXPECT_EQ(Main(u"item3"), "c");  // left from the longer list
  auto back = Project->ReadStringList(u"item", u"items");
  ASSERT_EQ(back->GetCount(), 1);
  EXPECT_EQ(back->GetString(0), u"x");
  // A stored count of two billion reads a bounded list.
  Doc()->WriteString(u"Main", u"items", u"2000000000");
  // The count comes from the file and cannot be believed as it stands; without a bound, this read
  // would try to build two billion strings.
  EXPECT_LE(Project->ReadStringList(u"item", u"items")->GetCount(), 100000);

  Project->WriteString(u"::opt_repeat:", u"Repeat");
  const std::vector<UString> texts{u"close", u"repeat", u"next"};
  // The third argument limits the search and the fourth makes it ignore case. "Repeat" matches
  // "repeat" at index 1 only when case is ignored. A limit of 0 stops before that index, and 99 is
  // cut to the three texts instead of running past them. The last argument is the answer when
  // nothing matches.
  EXPECT_EQ(Project->IndexOfStoredValue(u"::opt_repeat:Close", texts, 2, true, -1), 1);
  EXPECT_EQ(Project->IndexOfStoredValue(u"::opt_repeat:Close", texts, 2, false, -1), -1);
  EXPECT_EQ(Project->IndexOfStoredValue(u"::opt_repeat:Close", texts, 0, true, -1), -1);
  EXPECT_EQ(Project->IndexOfStoredValue(u"::opt_repeat:Close", texts, 99, true, -1), 1);
}

TEST_F(XylProjectTest, SectionsAndContainers) {
  ini::TIniObject* music = Project->GetMusicObject();
  ASSERT_NE(music, nullptr);
  // A second call must find the object of the first, not add another.
  EXPECT_EQ(music, Project->GetMusicObject());
  EXPECT_EQ(music->GetValue(), u"Music");
  AddSlides(Project.Get(), {1000, 1000, 1000});
  // Slide names ignore case and count from 1, so SLIDE3 is index 2. "Tracks" must match exactly. A
  // missing, zero, negative, overflowing or trailing part gives null, and so does a number above
  // the three slides.
  struct Case {
    const char16_t* Name;
    int32_t Slide;  // -1: nil, -2: "Tracks"
  } cases[] = {{u"Tracks", -2},  {u"tracks", -1},           {u"Slide1", 0},
               {u"SLIDE3", 2},   {u"slide0", -1},           {u"slide4", -1},
               {u"slide", -1},   {u"slidex", -1},           {u"slide1x", -1},
               {u"slide-1", -1}, {u"slide99999999999", -1}, {u"", -1}};
  for (const auto& c : cases) {
    ini::TIniList* found = Project->ResolveContainer(c.Name);
    if (c.Slide == -1)
      EXPECT_EQ(found, nullptr) << XylProjectU8(c.Name);
    else if (c.Slide == -2)
      EXPECT_EQ(found, Doc()->FindSection(u"Tracks"));
    else
      EXPECT_EQ(found, Project->GetSlides()->GetItem(c.Slide)->GetRootObject()) << XylProjectU8(c.Name);
  }
  // The index counts from 0 and the name from 1.
  EXPECT_EQ(GetDialogSectionName(0, true), u"custom_dialog1");
  EXPECT_EQ(GetDialogSectionName(2, false), u"dialog_3_");
}

TEST_F(XylProjectTest, UndoIdsAndDollarKeysGo) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(
      "[S]\nundoid=5\n$mark=1\nkeep=1\nobject A:Root\n$x=1\nobject B:Image\n$y=2\nz=3\nend\nend\n"));
  // Works down through nested objects and removes both undoid and the keys that start with a
  // dollar sign.
  RemoveUndoIds(doc->FindSection(u"S"));
  // Null is accepted and does nothing.
  RemoveUndoIds(nullptr);
  EXPECT_EQ(std::string(doc->SaveToBytes(false).View()),
            "[S]\r\nkeep=1\r\nobject A:Root\r\n  object B:Image\r\n    z=3\r\n  end\r\nend\r\n");
  auto flat = core::New<ini::TIniFile>();
  flat->LoadFromBytes(core::TByteString::FromString("[S]\n$a=1\nobject A:Root\n$x=1\nend\n"));
  // False keeps the removal to the section's own keys, so $x inside object A stays.
  RemoveDollarKeys(flat->FindSection(u"S"), false);
  EXPECT_EQ(std::string(flat->SaveToBytes(false).View()), "[S]\r\nobject A:Root\r\n  $x=1\r\nend\r\n");
}

// Keeps the names passed to AddKey, so a test can see what was marked for the next snapshot.
class TKeyUndo : public ini::TDumbUndo {
 public:
  std::vector<UString> Keys;
  void AddKey(const UString& Name) override { Keys.push_back(Name); }
};

TEST_F(XylProjectTest, TracksSectionIsRecordedForTheNextSnapshotWhenAsked) {
  auto undo = core::New<TKeyUndo>();
  Project->SetUndo(undo);
  ini::TIniSection* tracks = Project->GetTracksSection(false);
  EXPECT_TRUE(undo->Keys.empty());
  EXPECT_EQ(Project->GetTracksSection(true), tracks);
  EXPECT_EQ(undo->Keys, std::vector<UString>{u"Tracks"});
  // The project releases its undo with itself; the caller's handle survives.
  Project.Reset();
  // A handler left in place would call into a project that no longer exists.
  EXPECT_FALSE(undo->OnChange);
}

class TXylProjectCountingUndo : public ini::TDumbUndo {};

TEST_F(XylProjectTest, UndoInstallAndChangeReports) {
  auto undo = core::New<TXylProjectCountingUndo>();
  // Installing an undo hands back the one it replaces, already detached from the project.
  // Installing the same one again returns null and keeps its handler.
  core::TRef<ini::TAbstractXylUndo> previous = Project->SetUndo(undo);
  ASSERT_TRUE(previous);
  EXPECT_FALSE(previous->OnChange);
  EXPECT_FALSE(Project->SetUndo(undo));  // installed already: nothing changes
  ASSERT_TRUE(undo->OnChange);

  AddSlides(Project.Get(), {1000, 1000});
  auto recorder = core::New<TRecorder>();
  // Registered after the slides are added, so that the log holds only what the change reports
  // cause.
  ProjectEvents()->AddCodes({kProjectChanged, kCurrentSlideChanged, kSlideSelectionChanged}, recorder.Get());
  int32_t handlerCalls = 0;
  Project->OnChange = [&](TXylProject*, bool) { ++handlerCalls; };
  undo->CallChangeHandler(true);
  undo->CallChangeHandler(false);
  // The handler runs for both reports, but one with true and one with false bring the count only
  // to 1.
  EXPECT_EQ(Project->ChangeCount, 1);
  EXPECT_EQ(handlerCalls, 2);
  // The first report selects the current slide; then only kind 1 each time.
  const std::vector<std::pair<int32_t, int32_t>> expected{{3, 0}, {1, -1}, {1, -1}};
  EXPECT_EQ(recorder->Log, expected);
  EXPECT_TRUE(Project->GetSlides()->GetItem(0)->GetSelected());

  Project->NotificationsHeld = true;
  undo->CallChangeHandler(true);
  // While notifications are held, a report adds nothing to the event log.
  EXPECT_EQ(recorder->Log.size(), 3u);
  Project->NotificationsHeld = false;

  // A report from an undo that is not installed.
  auto stranger = core::New<TXylProjectCountingUndo>();
  EXPECT_THROW(Project->UndoChanged(stranger.Get(), true), core::EAssertionFailed);
}

// Stores plain pointers and takes no references, so recording an event cannot keep a project alive
// and hide a release.
struct TSwitchRecorder : TProjectHandler {
  std::vector<std::pair<core::TRefObject*, void*>> Calls;
  void HandleEvent(core::TRefObject* Sender, int32_t, void* Param) override {
    Calls.emplace_back(Sender, Param);
  }
};

TEST_F(XylProjectTest, ActiveProjectSwitchSendsKindZeroWithThePreviousOne) {
  auto other = core::New<TXylProject>();
  auto switches = core::New<TSwitchRecorder>();
  ProjectEvents()->Add(kProjectActivated, switches.Get());
  // The return value is the project that was active before, null for the first switch. This relies
  // on earlier tests leaving none active.
  EXPECT_EQ(SetActiveProject(Project.Get()), nullptr);
  EXPECT_EQ(SetActiveProject(other.Get()), Project.Get());
  EXPECT_EQ(GetActiveProject(), other.Get());
  ASSERT_EQ(switches->Calls.size(), 2u);
  EXPECT_EQ(switches->Calls[1].first, other.Get());
  // The cast to the base class comes first because a void pointer carries no type: both sides must
  // be the address of the same base object to compare equal.
  EXPECT_EQ(switches->Calls[1].second, static_cast<core::TRefObject*>(Project.Get()));
  // Releasing the active project leaves no reference to freed memory.
  other.Reset();
  EXPECT_EQ(GetActiveProject(), nullptr);
  // A disposed handler leaves the list.
  switches.Reset();
  // These switches send events again, which would reach the released recorder if it were still
  // listed. The last one leaves no active project for later tests.
  SetActiveProject(Project.Get());
  SetActiveProject(nullptr);
}

// Held past the end of main, released by static destructors after the
// project event list's own (this file's statics were made before it).
core::TRef<TRecorder> g_LateListener;
// Statics in one file are destroyed in reverse order, so the project goes first, while the
// listener is still alive. Both stay null in the parent, since only the forked child fills them.
core::TRef<TXylProject> g_LateProject;

TEST_F(XylProjectTest, AnActiveProjectAndAListenerLeftAtExitAreReleasedCleanly) {
  std::string folder = testing::TempDir() + "xyl_teardown_XXXXXX";
  // mkdtemp replaces the six X characters inside the string itself, so folder holds the real name
  // afterwards.
  ASSERT_TRUE(::mkdtemp(folder.data()));
  const std::string file = folder + "/p.xyl";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_LateListener = core::New<TRecorder>();
    ProjectEvents()->AddCodes({kProjectActivated, kCurrentSlideChanged, kSlideSelectionChanged},
                              g_LateListener.Get());
    g_LateProject = core::New<TXylProject>();
    AddSlides(g_LateProject.Get(), {1000, 2000});
    g_LateProject->GetSlides()->SetCurrentIndex(1, true);
    SetActiveProject(g_LateProject.Get());
    // A separate exit code tells a lock that could not be opened from a failure during teardown.
    if (!g_LateProject->OpenLockFile(XylProjectU16(file))) ::_exit(3);
    std::exit(0);  // static destructors run, the sanitizers' exit checks too
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A crash in a static destructor ends the child with a signal, which fails here before the exit
  // code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child never closes the lock itself, so its absence shows that the project was really
  // released at exit.
  EXPECT_NE(::access((folder + "/p.lock").c_str(), F_OK), 0);
  std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(XylProjectTest, ResourcesFolderOfAnUnsavedThenSavedProject) {
  // The first request settles on a temporary folder, and later requests must return that same one.
  const UString temp = Project->GetResourcesFolder();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(Project->GetResourcesFolder(), temp);
  EXPECT_EQ(Project->GetKnownResourcesFolder(false), temp);
  Project->SetFileName(u"/somewhere/Trip.xyl");
  EXPECT_EQ(Project->GetKnownResourcesFolder(false), temp);  // not active: remembered until asked
  // Asking again works the folder out from the new file name, with .resources in place of the
  // extension.
  EXPECT_EQ(Project->GetResourcesFolder(), u"/somewhere/Trip.resources");
  EXPECT_FALSE(::access("/somewhere", F_OK) == 0);  // a saved project's folder is not made
}

}  // namespace
}  // namespace project
