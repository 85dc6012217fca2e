// New projects: the header, the option defaults and the default transitions.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <clocale>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "effects/resource_links.h"
#include "ini/ini_document.h"
#include "project/path_macros.h"
#include "project/project_defaults.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"
#include "tests/support/test_paths.h"

namespace project {
namespace {

// Checks what a new project contains and where its folder names lead, using real files under a
// temporary root. The fixture points the program folders at that root, and Activate makes a fresh
// project the active one. The default tests then call SetDefaults and compare the saved bytes or
// the transitions taken from store files, while the path tests expand names such as %effects% and
// compare the folder found. Program folders, active project and macro table are process-wide
// state, so they are set before a project is made and put back after each test.
std::string ProjectDefaultsReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened reads as an empty string, so callers assert that the save or the
  // script succeeded before they compare contents.
  s << in.rdbuf();
  return s.str();
}

// A folder of the test's own, removed with everything below it.
class TProjectDefaultsTempDir {
 public:
  TProjectDefaultsTempDir() {
    std::string templ = "/tmp/xyl-prjdef-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable string.
    // If it fails, Path stays empty and the destructor removes nothing.
    if (::mkdtemp(templ.data())) Path = templ;
  }
  ~TProjectDefaultsTempDir() {
    if (!Path.empty()) std::filesystem::remove_all(Path);
  }
  std::string Path;
};

void ProjectDefaultsWriteFile(const std::string& Path, const std::string& Text) {
  // An ofstream creates no folders, so the parents are made first. The unnamed stream closes at
  // the end of its statement, and the text is in the file when the helper returns.
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

core::UString ProjectDefaultsU(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string ProjectDefaultsN(const core::UString& S) { return core::UTF16ToUTF8(S); }

// Library, user data and documents in temporary folders; an active project.
class ProjectDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folders.LibraryFolder = ProjectDefaultsU(Root.Path + "/lib");
    Folders.UserDataFolder = ProjectDefaultsU(Root.Path + "/user");
    Folders.DocumentsFolder = ProjectDefaultsU(Root.Path + "/docs");
    std::filesystem::create_directories(Root.Path + "/lib");
    std::filesystem::create_directories(Root.Path + "/user");
    // The address of a fixture member is handed over here, and TearDown takes it back with nullptr
    // before that member is destroyed.
    SetProgramFolders(&Folders);
  }
  void TearDown() override {
    // Deactivation comes first, while Project still holds its reference, so the object is alive
    // during the call.
    SetActiveProject(nullptr);
    Project = nullptr;
    effects::ClearVirtualResourceFolders();
    // The macro table outlives the fixture. Without this reset the next test would start with
    // names that expand into a folder already deleted.
    scene::SetLibraryMacros(scene::DefaultLibraryMacros());
    SetProgramFolders(nullptr);
  }
  // The caller gets a borrowed pointer, and the reference stays in Project. A second call drops
  // the fixture's reference to the earlier project, so pointers from before should not be used
  // after it.
  TXylProject* Activate() {
    Project = core::New<TXylProject>();
    SetActiveProject(Project.Get());
    return Project.Get();
  }
  // A store file with the given effects (name, type) and default time.
  void WriteStore(const std::string& Path, std::initializer_list<const char16_t*> Names, const char16_t* Time) {
    auto doc = core::New<ini::TIniFile>();
    // The manager works on the INI document it is given, so the effects and the time set through
    // it are written out by saving doc.
    auto store = core::New<effects::TXYLEffectManager>(doc.Get(), 1920, 1080);
    for (const char16_t* n : Names) store->AddCustomEffect()->SetNameAndType(n, u"custom");
    store->SetDefaultTime(Time);
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    // A failing ASSERT leaves just this helper; the calling test carries on.
    ASSERT_TRUE(doc->SaveToFile(ProjectDefaultsU(Path)));
  }

  // Declared first and therefore destroyed last: the project and the folder settings are gone
  // before the directory is removed.
  TProjectDefaultsTempDir Root;
  testing_support::TInstalledProgram Program;
  TProgramFolders Folders;
  core::TRef<TXylProject> Project;
};

TEST_F(ProjectDefaultsTest, SavedNewProjectEqualsTheFileWrittenFromTheLists) {
  TXylProject* p = Activate();
  p->SetDefaults(true);
  const std::string golden = Root.Path + "/golden.ini";
  const std::string cmd = "python3 '" + test_support::SourceDir() + "/project/tests/data/make_default_project.py' '" +
                          golden + "'";
  // The expected file comes from a separate script rather than from the code under test. A missing
  // interpreter or a script error gives a nonzero status and stops the test here.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string saved = Root.Path + "/new.xyl";
  ASSERT_TRUE(p->GetDocument()->SaveToFile(ProjectDefaultsU(saved)));
  EXPECT_EQ(ProjectDefaultsReadAll(saved), ProjectDefaultsReadAll(golden));
  // The mark and the line ends as another tool sees them (od: coreutils, on every system).
  FILE* mark = ::popen(("od -An -tx1 -N3 '" + saved + "' | tr -d ' '").c_str(), "r");
  ASSERT_NE(mark, nullptr);
  char buf[32] = {};
  ASSERT_NE(fgets(buf, sizeof buf, mark), nullptr);
  ::pclose(mark);
  // od prints the three bytes as " ef bb bf" and tr removes the blanks, which leaves six hex
  // digits and the line end: the UTF-8 byte order mark.
  EXPECT_EQ(std::string(buf), "efbbbf\n");
  EXPECT_NE(ProjectDefaultsReadAll(saved).find("[Main]\r\nfiletype=Project file of Xylomar\r\n"), std::string::npos);
  // What the project reads back.
  EXPECT_EQ(p->ReadInteger(u"::opt_bcolorStyle:0"), 0);
  EXPECT_EQ(ProjectDefaultsN(p->ReadString(u"::AspectRatio:")), "16-9");
  EXPECT_EQ(p->GetSlides()->GetCount(), 0);
  // The document was saved directly, not through the project, so the project still has no file
  // name.
  EXPECT_TRUE(p->GetFileName().empty());
}

// A German number locale changes no byte of the new project.
TEST_F(ProjectDefaultsTest, TheNewProjectIsTheSameUnderAGermanLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  // Sets a known starting point, so that the first project and the script's file do not depend on
  // the locale of the machine.
  std::setlocale(LC_ALL, "C");
  const std::string golden = Root.Path + "/golden.ini";
  ASSERT_EQ(std::system(("LC_ALL=C python3 '" + test_support::SourceDir() +
                         "/project/tests/data/make_default_project.py' '" + golden + "'")
                            .c_str()),
            0);
  std::setlocale(LC_ALL, "C");
  TXylProject* c = Activate();
  c->SetDefaults(true);
  const std::string inC = Root.Path + "/c.xyl";
  ASSERT_TRUE(c->GetDocument()->SaveToFile(ProjectDefaultsU(inC)));
  SetActiveProject(nullptr);
  const std::string inDe = Root.Path + "/de.xyl";
  // Declared outside the block so that the result is asserted after the German numbers have been
  // switched off again.
  bool saved = false;
  {
    // In force until the block ends, covering creation, defaults and saving. A number formatted
    // with the locale's decimal comma, say 0,5 for 0.5, would change the bytes compared below.
    const core::testing_tools::TGermanNumbers numbers(german);
    TXylProject* de = Activate();
    de->SetDefaults(true);
    saved = de->GetDocument()->SaveToFile(ProjectDefaultsU(inDe));
  }
  ASSERT_TRUE(saved);
  EXPECT_EQ(ProjectDefaultsReadAll(inDe), ProjectDefaultsReadAll(inC));
  // Equality with the first project shows that the locale has no influence; equality with the
  // script's file rules out that both projects are wrong in the same way.
  EXPECT_EQ(ProjectDefaultsReadAll(inDe), ProjectDefaultsReadAll(golden));
}

TEST_F(ProjectDefaultsTest, DissolveComesFromTheLibraryWithItsTime) {
  WriteStore(Root.Path + "/lib/Transitions/effectstore.ini", {u"dissolve", u"wipe"}, u"1500");
  TXylProject* p = Activate();
  p->SetDefaults(true);
  effects::TEffectProp* dissolve = p->GetEffectManager()->FindEffect(u"dissolve");
  ASSERT_NE(dissolve, nullptr);
  EXPECT_TRUE(dissolve->IsChecked());
  // The other transition of the same store is not copied into the project.
  EXPECT_EQ(p->GetEffectManager()->FindEffect(u"wipe"), nullptr);
  EXPECT_EQ(ProjectDefaultsN(p->GetEffectManager()->GetDefaultTimeText()), "1500");
}

TEST_F(ProjectDefaultsTest, WithoutDissolveAnywhereOnlyDefaultIsTaken) {
  WriteStore(Root.Path + "/lib/Transitions/effectstore.ini", {u"wipe"}, u"1500");
  WriteStore(Root.Path + "/user/Transitions/effectuser.ini", {u"slide"}, u"900");
  TXylProject* p = Activate();
  p->SetDefaults(true);
  EXPECT_EQ(p->GetEffectManager()->FindEffect(u"dissolve"), nullptr);
  EXPECT_EQ(p->GetEffectManager()->GetEffectCountEx(false), 0);
  // Both stores have a time, and the library's 1500 wins over the user's 900 even though neither
  // store supplies a transition.
  EXPECT_EQ(ProjectDefaultsN(p->GetEffectManager()->GetDefaultTimeText()), "1500");
}

TEST_F(ProjectDefaultsTest, WithoutALibraryTheTimeIsTheUserStoresOrEmpty) {
  WriteStore(Root.Path + "/user/Transitions/effectuser.ini", {u"dissolve"}, u"700");
  TXylProject* p = Activate();
  p->SetDefaults(true);
  EXPECT_EQ(ProjectDefaultsN(p->GetEffectManager()->GetDefaultTimeText()), "700");
  ASSERT_NE(p->GetEffectManager()->FindEffect(u"dissolve"), nullptr);
  // With this file gone neither store exists, so the next project finds no time and keeps an empty
  // text.
  std::filesystem::remove(Root.Path + "/user/Transitions/effectuser.ini");
  TXylProject* q = Activate();
  q->SetDefaults(false);
  EXPECT_EQ(ProjectDefaultsN(q->GetEffectManager()->GetDefaultTimeText()), "");
}

TEST_F(ProjectDefaultsTest, StoreNamesOfAnUnsavedProjectReachItsResourcesOnlyWhenTheFileIsThere) {
  TXylProject* p = Activate();
  const std::string r = ProjectDefaultsN(p->GetResourcesFolder());
  ASSERT_FALSE(r.empty());
  // The file exists nowhere yet, and the answer is still the user folder, as the place for names
  // that are not found.
  EXPECT_EQ(ProjectDefaultsN(scene::ExpandLibraryMacros(u"%store%/new.png")), Root.Path + "/user/new.png");
  ProjectDefaultsWriteFile(r + "/new.png", "x");
  // Nothing reinstalled the table after the file was written, so existence is checked at each
  // expansion and not remembered from installation.
  EXPECT_EQ(ProjectDefaultsN(scene::ExpandLibraryMacros(u"%store%/new.png")), r + "/new.png");
  // The user's transitions folder, where new transitions go, was made.
  EXPECT_TRUE(std::filesystem::is_directory(Root.Path + "/user/Transitions"));
}

TEST_F(ProjectDefaultsTest, AfterSaveAsEffectsNamesReachTheNewResources) {
  TXylProject* p = Activate();
  ProjectDefaultsWriteFile(Root.Path + "/user/Transitions/x.png", "user");
  EXPECT_EQ(ProjectDefaultsN(scene::ExpandLibraryMacros(u"%effects%/x.png")), Root.Path + "/user/Transitions/x.png");
  // Naming the project moves its resources to show.resources beside show.xyl. The test makes no
  // install call of its own, so SetFileName has to bring the table up to date.
  p->SetFileName(ProjectDefaultsU(Root.Path + "/saved/show.xyl"));
  ProjectDefaultsWriteFile(Root.Path + "/saved/show.resources/Transitions/x.png", "own");
  // x.png now exists in both the user and the resources folder, and the resources win although
  // their row comes last in the table. The backslash after the name is accepted and comes out as a
  // slash.
  EXPECT_EQ(ProjectDefaultsN(scene::ExpandLibraryMacros(u"%effects%\\x.png")), Root.Path + "/saved/show.resources/Transitions/x.png");
  // The table holds the rows in their order: library, user (fallback), resources.
  scene::TLibraryMacroList table;
  scene::GetLibraryMacros(table);
  std::vector<std::string> effects;
  for (const scene::TLibraryMacro& m : table.Items)
    if (m.Name == u"%effects%") effects.push_back(ProjectDefaultsN(m.Folder) + (m.AcceptMissing ? " *" : ""));
  const std::vector<std::string> expected = {Root.Path + "/lib/Transitions", Root.Path + "/user/Transitions *",
                                             Root.Path + "/saved/show.resources/Transitions"};
  EXPECT_EQ(effects, expected);
}

TEST_F(ProjectDefaultsTest, APublishedDocumentUsesItsOverlapFolderBeforeTheOneBesideIt) {
  auto doc = core::New<ini::TIniFile>();
  const std::string over = Root.Path + "/over";
  ProjectDefaultsWriteFile(over + "/Transitions/y.png", "over");
  ProjectDefaultsWriteFile(Root.Path + "/pub.resources/Transitions/y.png", "beside");
  // No pub.xyl is ever written: the folder beside it is derived from the path alone.
  InstallPathMacrosForDocument(doc.Get(), ProjectDefaultsU(Root.Path + "/pub.xyl"));
  EXPECT_EQ(ProjectDefaultsN(scene::ExpandLibraryMacros(u"%effects%/y.png")), Root.Path + "/pub.resources/Transitions/y.png");
  doc->WriteString(u"Main", u"OverlapResourcePath", ProjectDefaultsU(over));
  // The overlap folder is read from the document during installation, so the changed key needs a
  // second call to take effect.
  InstallPathMacrosForDocument(doc.Get(), ProjectDefaultsU(Root.Path + "/pub.xyl"));
  EXPECT_EQ(ProjectDefaultsN(scene::ExpandLibraryMacros(u"%effects%/y.png")), over + "/Transitions/y.png");
  EXPECT_FALSE(std::filesystem::exists(Root.Path + "/user/Transitions"));  // no folder made
}

// Keeps the sections it is told to store with the next snapshot.
class TKeyRecorder : public ini::TDumbUndo {
 public:
  std::vector<std::string> Keys;
  void AddKey(const core::UString& Name) override { Keys.push_back(ProjectDefaultsN(Name)); }
};

TEST_F(ProjectDefaultsTest, ChangingASlidesTransitionRecordsEffectsAndMain) {
  TXylProject* p = Activate();
  testing_support::AddSlides(p, {3000});
  auto recorder = core::New<TKeyRecorder>();
  p->SetUndo(core::TRef<ini::TAbstractXylUndo>(recorder.Get()));
  effects::TEffectProp* e = p->GetEffectManager()->AddCustomEffect();
  e->SetNameAndType(u"wipe", u"custom");
  // Adding and naming the effect may have recorded keys already. Clearing them makes the checks
  // below speak for SetSlideEffect alone.
  recorder->Keys.clear();
  p->GetEffectManager()->SetSlideEffect(0, e, false);
  EXPECT_NE(std::find(recorder->Keys.begin(), recorder->Keys.end(), "Effects"), recorder->Keys.end());
  EXPECT_NE(std::find(recorder->Keys.begin(), recorder->Keys.end(), "Main"), recorder->Keys.end());
  // A variant section handed out for changing is recorded by its name.
  recorder->Keys.clear();
  ini::TIniSection* section = e->GetVariantSection(0, true);
  // The effect may have no variant section to hand out, in which case there is nothing to check.
  if (section) {
    EXPECT_NE(std::find(recorder->Keys.begin(), recorder->Keys.end(), ProjectDefaultsN(section->GetName())), recorder->Keys.end());
  }
  p->SetUndo(nullptr);
}

// Loader threads expand names while the GUI thread installs the tables again.
class PathMacrosThreads : public ProjectDefaultsTest {};

TEST_F(PathMacrosThreads, NamesExpandWhileTheTableIsReplaced) {
  TXylProject* p = Activate();
  ProjectDefaultsWriteFile(Root.Path + "/user/Transitions/z.png", "z");
  std::atomic<bool> stop{false};
  // The readers count bad results instead of asserting, and the total is checked once they have
  // finished.
  std::atomic<int> odd{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::string e = ProjectDefaultsN(scene::ExpandLibraryMacros(u"%effects%/z.png"));
        // The test is on the folder part because a name left unexpanded, "%effects%/z.png", would
        // still end in the file name.
        if (e.find("/Transitions/z.png") == std::string::npos) ++odd;
        scene::TLibraryMacroList copy;
        scene::GetLibraryMacros(copy);
      }
    });
  }
  for (int i = 0; i < 300; ++i) p->InstallPathMacros();
  stop = true;
  // Joining is required before the vector goes away, since destroying a joinable thread terminates
  // the program. It also keeps the readers from running into TearDown.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(odd.load(), 0);
}

}  // namespace
}  // namespace project
