/*
 * Checks saving a project as a template, listing the stored templates and finding a template's
 * project file. A template named T is the folder T.xy with T.xyl in it, next to copies of the
 * project's media and its resources folder. The fixture points the program at a templates folder
 * inside a temporary one and builds a sample project. Save then queues the dialog answers and runs
 * the real call, and the tests compare the returned path, the files on disk and the dialogs'
 * records. Several tests save twice, because replacing an existing template follows rules of its
 * own.
 */
#include "project/project_templates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "graphics/codecs/picture_orientation.h"
#include "ini/ini_document.h"
#include "project/tests/backup_fixture_support.h"
#include "project/tests/program_dialogs_support.h"
#include "project/tests/project_files_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::PathExists;
using testing_support::TInstalledDialogs;
using testing_support::TTempFolder;
using testing_support::U16;
using testing_support::U8;
using testing_support::WriteFile;

// Read as binary, so copies are compared byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ProjectTemplatesReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat does not follow the link, so this tells a link from the file it names. A missing name
// gives false as well.
bool IsLinkAt(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

class ProjectTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set here and the folder is not made. Tests that plant something in it
    // create it themselves; in the others saving has to.
    Templates = Folder.Path + "/templates";
    Installed.Program->TemplatesFolder = Templates;
    Fixture = testing_support::MakeBackupFixture(Folder.Path);
  }
  void TearDown() override { testing_support::ForgetLibrary(); }

  // Names answer the prompts for a template name in turn, and "<cancel>" closes the prompt.
  // Answers go to the questions: 0 accepts a replacement, 1 declines it. Each call drops unused
  // answers, but the records of what was shown keep growing. An empty result means nothing was
  // saved.
  std::string Save(std::initializer_list<std::string> Names, std::initializer_list<int32_t> Answers = {}) {
    Dialogs().InputAnswers.assign(Names.begin(), Names.end());
    Dialogs().MessageAnswers.assign(Answers.begin(), Answers.end());
    return U8(SaveProjectAsTemplate(nullptr, Fixture.Project.Get()));
  }
  std::vector<std::string> List(const std::string& Where) {
    auto list = core::New<core::TStringList>();
    GetProjectTemplates(list.Get(), U16(Where));
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->GetCount(); ++i) out.push_back(U8(list->GetString(i)));
    // The order of a folder listing is not fixed, so it is sorted for comparison.
    std::sort(out.begin(), out.end());
    return out;
  }
  testing_support::TScriptedDialogs& Dialogs() { return *Installed.Dialogs; }

  // Members go in reverse order, so the sample project is released before the dialogs and the
  // folder it lies in.
  TTempFolder Folder;
  TInstalledDialogs Installed;
  std::string Templates;
  testing_support::TBackupFixture Fixture;
};

// Near misses are left out: a longer or shorter extension, capital letters, and .xy with no name
// before it.
TEST_F(ProjectTemplates, ListsFoldersWhoseExtensionIsExactlyXy) {
  ::mkdir((Folder.Path + "/t").c_str(), 0755);
  for (const char* dir : {"/a.xy", "/b.xyz", "/d.xy", "/e.x", "/f.XY", "/.xy"})
    ::mkdir((Folder.Path + "/t" + dir).c_str(), 0755);
  // The extension is right, but this is a file and not a folder.
  WriteFile(Folder.Path + "/t/c.xy", "a file");
  EXPECT_EQ(List(Folder.Path + "/t"), (std::vector<std::string>{"a", "d"}));
  // A missing folder is made, and lists nothing.
  EXPECT_TRUE(List(Folder.Path + "/new/folder").empty());
  EXPECT_TRUE(PathExists(Folder.Path + "/new/folder"));
  EXPECT_THROW(GetProjectTemplates(nullptr, U16(Folder.Path)), core::EAssertionFailed);
}

TEST_F(ProjectTemplates, ATemplatesProjectFileOrNothing) {
  ::mkdir(Templates.c_str(), 0755);
  ::mkdir((Templates + "/T.xy").c_str(), 0755);
  WriteFile(Templates + "/T.xy/T.xyl", "[Main]\n");
  EXPECT_EQ(U8(GetTemplateProjectFile(u"T")), Templates + "/T.xy/T.xyl");
  ::unlink((Templates + "/T.xy/T.xyl").c_str());
  // The template's folder is still there; without the project file in it the answer is empty.
  EXPECT_EQ(U8(GetTemplateProjectFile(u"T")), "");
  EXPECT_EQ(U8(GetTemplateProjectFile(u"")), "");
  // An empty template name stands for the default project, and gives nothing until one is set.
  Installed.Program->DefaultProject = Fixture.ProjectFile;
  EXPECT_EQ(U8(GetTemplateProjectFile(u"")), Fixture.ProjectFile);
}

TEST_F(ProjectTemplates, SavesTheProjectItsCopiesAndItsResources) {
  // The colon cannot stay in a file name, so the prompt proposes "My Show".
  Fixture.Project->WriteString(u"::projectname:Project1", u"My:Show");
  // The rotation is stored beside the picture and not in it, so copying one.jpg alone would lose
  // it. It is read back from the template below.
  ASSERT_TRUE(codecs::WriteFolderRotation(U16(Fixture.Media[0]), 6));
  // The typed name is trimmed and its colon becomes a blank, which gives "Big Trip".
  const std::string path = Save({"  Big:Trip  "});
  const std::string folder = Templates + "/Big Trip.xy";
  EXPECT_EQ(path, folder + "/Big Trip.xyl");
  EXPECT_EQ(Dialogs().Proposed, std::vector<std::string>{"My Show"});
  auto written = core::New<ini::TIniFile>();
  ASSERT_TRUE(written->LoadFromFile(U16(path)));
  EXPECT_EQ(U8(written->ReadString(u"Main", u"IsTemplate", u"")), "1");
  // Only the written file is marked as a template; the open project must not become one.
  EXPECT_EQ(U8(Fixture.Project->ReadString(u"::IsTemplate:0")), "0");
  for (const std::string& media : Fixture.Media) {
    // Media from different folders all land directly in the template, so only the part from the
    // last slash on is kept.
    const std::string copy = folder + media.substr(media.rfind('/'));
    EXPECT_EQ(ProjectTemplatesReadAll(copy), ProjectTemplatesReadAll(media)) << copy;
  }
  for (const std::string& r : Fixture.ResourceFiles)
    EXPECT_EQ(ProjectTemplatesReadAll(folder + "/Trip.resources/" + r), ProjectTemplatesReadAll(Fixture.Resources + "/" + r)) << r;
  int32_t raw = 0, code = 0;
  ASSERT_TRUE(codecs::ReadFolderRotation(U16(folder + "/one.jpg"), raw, code));
  EXPECT_EQ(raw, 6);
  EXPECT_TRUE(Dialogs().Messages.empty());
  EXPECT_EQ(List(Templates), std::vector<std::string>{"Big Trip"});
}

TEST_F(ProjectTemplates, ReplacingAsksFirst) {
  ASSERT_FALSE(Save({"Trip Show"}).empty());
  const std::string file = Templates + "/Trip Show.xy/Trip Show.xyl";
  // A mark that shows later whether the file was written again.
  WriteFile(file, "old");
  // Declined: asked again with the entered name; cancelled: nothing written.
  EXPECT_EQ(Save({"Trip Show", "<cancel>"}, {1}), "");
  EXPECT_EQ(Dialogs().Captions.back(), "\"Trip Show\"");
  EXPECT_EQ(Dialogs().Proposed.back(), "Trip Show");
  EXPECT_EQ(ProjectTemplatesReadAll(file), "old");
  // Accepted: replaced.
  EXPECT_EQ(Save({"Trip Show"}, {0}), file);
  EXPECT_NE(ProjectTemplatesReadAll(file), "old");
  // Declined, then another name.
  EXPECT_EQ(Save({"Trip Show", "Other"}, {1}), Templates + "/Other.xy/Other.xyl");
}

TEST_F(ProjectTemplates, NamesAreMadeSafe) {
  // Slashes and backslashes become blanks, so no typed name can climb out of the templates folder.
  // CON, a device name on Windows, gets an underscore.
  const std::pair<std::string, std::string> cases[] = {
      {"../evil", ".. evil"}, {"a/b", "a b"}, {"CON", "CON_"}, {"x\\..\\..\\y", "x .. .. y"}};
  for (const auto& [typed, name] : cases)
    EXPECT_EQ(Save({typed}), Templates + "/" + name + ".xy/" + name + ".xyl") << typed;
  // Where "../evil" would have ended up had it been used as a path.
  EXPECT_FALSE(PathExists(Folder.Path + "/evil.xy"));
  EXPECT_FALSE(PathExists(Templates + "/a"));
  // A name that names no folder is asked for again.
  EXPECT_EQ(Save({" :: ", "..", "<cancel>"}), "");
  // One proposal for each prompt: four from the loop, then three more, as two unusable names are
  // asked for again and the third prompt is cancelled.
  EXPECT_EQ(Dialogs().Proposed.size(), 4u + 3u);
}

TEST_F(ProjectTemplates, ReplacingFollowsNoLinkOutOfTheTemplate) {
  const std::string outside = Folder.Path + "/outside";
  ::mkdir(outside.c_str(), 0755);
  WriteFile(outside + "/victim", "victim");
  ::mkdir((outside + "/res").c_str(), 0755);
  WriteFile(outside + "/res/keep", "keep");
  ::mkdir((outside + "/linked").c_str(), 0755);
  ::mkdir(Templates.c_str(), 0755);
  const std::string t = Templates + "/T.xy";
  ::mkdir(t.c_str(), 0755);
  // Links stand where the project file, a picture and the resources folder must go, and for L in
  // place of the whole template folder. Writing through any of them would change files outside.
  ASSERT_EQ(::symlink((outside + "/victim").c_str(), (t + "/T.xyl").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim").c_str(), (t + "/one.jpg").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/res").c_str(), (t + "/Trip.resources").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/linked").c_str(), (Templates + "/L.xy").c_str()), 0);
  EXPECT_EQ(Save({"T"}, {0}), t + "/T.xyl");
  EXPECT_EQ(Save({"L"}, {0}), Templates + "/L.xy/L.xyl");
  EXPECT_EQ(ProjectTemplatesReadAll(outside + "/victim"), "victim");
  bool ok = false;
  // ls prints the folders in sorted order: linked must still be empty and res must hold only keep.
  EXPECT_EQ(testing_support::RunTool("ls -A '" + outside + "/res' '" + outside + "/linked'", ok),
            outside + "/linked:\n\n" + outside + "/res:\nkeep\n");
  for (const std::string& p : {t + "/T.xyl", t + "/one.jpg", t + "/Trip.resources", Templates + "/L.xy"})
    EXPECT_FALSE(IsLinkAt(p)) << p;
  EXPECT_EQ(ProjectTemplatesReadAll(t + "/one.jpg"), ProjectTemplatesReadAll(Fixture.Media[0]));
}

// The rotations file of a replaced template is the template's own: a link
// there is replaced, its target outside is not written.
TEST_F(ProjectTemplates, ReplacingWritesNoRotationThroughALink) {
  ASSERT_TRUE(codecs::WriteFolderRotation(U16(Fixture.Media[0]), 6));
  const std::string t = Templates + "/T.xy";
  ASSERT_EQ(Save({"T"}), t + "/T.xyl");
  // The first save wrote this file because the picture has a rotation. It is now swapped for a
  // link, so the second save has to write at that name.
  const std::string info = t + "/" + U8(codecs::kFolderInfoFileName);
  ASSERT_TRUE(PathExists(info));
  const std::string victim = Folder.Path + "/victim.ini";
  WriteFile(victim, "victim");
  ASSERT_EQ(::unlink(info.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), info.c_str()), 0);
  EXPECT_EQ(Save({"T"}, {0}), t + "/T.xyl");
  EXPECT_EQ(ProjectTemplatesReadAll(victim), "victim");
  EXPECT_FALSE(IsLinkAt(info));
  int32_t raw = 0, code = 0;
  // The rotation has to arrive as well: skipping the file would also have spared the victim.
  ASSERT_TRUE(codecs::ReadFolderRotation(U16(t + "/one.jpg"), raw, code));
  EXPECT_EQ(raw, 6);
}

TEST_F(ProjectTemplates, FilesThatCannotBeCopiedAreNamed) {
  ASSERT_FALSE(Save({"T"}).empty());
  // A folder where a copy must go.
  const std::string t = Templates + "/T.xy";
  ::unlink((t + "/two.png").c_str());
  ::mkdir((t + "/two.png").c_str(), 0755);
  // One failed copy does not fail the save; the path is still returned and the user is told.
  EXPECT_EQ(Save({"T"}, {0}), t + "/T.xyl");
  ASSERT_EQ(Dialogs().Messages.size(), 2u);  // the question, then the report
  // The report names the source file in full, and only the one that failed.
  EXPECT_NE(Dialogs().Messages[1].find(Fixture.Media[1]), std::string::npos);
  EXPECT_EQ(Dialogs().Messages[1].find(Fixture.Media[0]), std::string::npos);
  // Copying goes on after the failure, so the sound file is there.
  EXPECT_EQ(ProjectTemplatesReadAll(t + "/song.wav"), ProjectTemplatesReadAll(Fixture.Media[2]));
}

TEST_F(ProjectTemplates, MissingFilesOrEqualNamesSaveNothing) {
  ::unlink(Fixture.Media[1].c_str());
  // Missing media stop the save before a name is asked for, so the queued "T" is never used.
  EXPECT_EQ(Save({"T"}), "");
  EXPECT_EQ(Dialogs().MissingShown, 1);
  EXPECT_TRUE(Dialogs().Proposed.empty());
  // Two pictures called one.jpg would both become T.xy/one.jpg, and one would overwrite the other.
  // This too ends the save before the prompt.
  WriteFile(Folder.Path + "/pics/b/one.jpg", "same name");
  Fixture = testing_support::MakeBackupFixture(Folder.Path, "Trip", {Folder.Path + "/pics/b/one.jpg"});
  EXPECT_EQ(Save({"T"}), "");
  EXPECT_EQ(Dialogs().Messages.size(), 1u);
  EXPECT_TRUE(Dialogs().Proposed.empty());
  EXPECT_FALSE(PathExists(Templates + "/T.xy"));
}

}  // namespace
}  // namespace project
