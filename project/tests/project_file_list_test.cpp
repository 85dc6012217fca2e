/*
 * Checks which files a project document refers to, which of those are absent from disk and which
 * theme pictures it needs, mostly on small documents built as text. A typical test puts files into
 * its own temporary folder, parses a text, runs the collection and compares the resulting lists in
 * order as UTF-8 strings. The navigation bar and theme folders come from a program services object
 * installed globally for the length of a test, so the collection never looks into a real
 * installation. Some tests go further and load the document as a project, to see that loading and
 * saving agree with the collected lists.
 */
#include "project/project_file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/program_services.h"
#include "project/project_load_save.h"
#include "project/tests/project_files_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::RunTool;
using testing_support::TTempFolder;
using testing_support::U16;

std::string ProjectFileListU8(const UString& S) { return core::UTF16ToUTF8(S); }

// Copies the list out in its own order, so comparing with a vector checks order and duplicates as
// well as content, and a failure prints readable text.
std::vector<std::string> Strings(core::TStringList* List) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < List->GetCount(); ++i) out.push_back(ProjectFileListU8(List->GetString(i)));
  return out;
}

// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the next line runs. The parent folder must already exist, since a stream creates none,
// and a failed open is not reported here.
void Touch(const std::string& Path, const std::string& Text = "x") { std::ofstream(Path, std::ios::binary) << Text; }

// Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value. After a
// failed parse the test goes on with whatever the document holds.
core::TRef<ini::TIniFile> ProjectFileListParse(const std::string& Text) {
  auto d = core::New<ini::TIniFile>();
  EXPECT_TRUE(d->LoadFromBytes(core::TByteString::FromString(Text)));
  return d;
}

// Program folders of the test's own.
class TFolderProgram : public TProgramServices {
 public:
  // Null means there is no options store, so the code under test has to work without one.
  ini::TOptionsStore* GetSettings() override { return nullptr; }
  // Converted anew at each call, so a test may change NavBars or Themes after the object is
  // installed and the next lookup sees it.
  UString GetNavBarsFolder() override { return U16(NavBars); }
  UString GetThemesFolder() override { return U16(Themes); }
  std::string NavBars, Themes;
};

class ProjectFileListTest : public ::testing::Test {
 protected:
  // Only names the two folders. A test that needs one creates it, and otherwise the path leads
  // nowhere.
  void SetUp() override {
    Program->NavBars = Folder.Path + "/navbars";
    Program->Themes = Folder.Path + "/themes";
    // The services are one global slot. The former value is kept in a counted reference, so that
    // TearDown can put it back for the tests that follow.
    Previous_ = SetProgramServices(Program.Get());
  }
  void TearDown() override { SetProgramServices(Previous_.Get()); }

  // The document serves both as the constructor's source and as the one collected. With a mapping
  // given, Doc itself is rewritten, so a test can read the new paths back from it.
  core::TRef<TGetProjFiles> Collect(ini::TIniFile* Doc, bool Extras = false, ini::TIniFile* Mapping = nullptr) {
    auto files = core::New<TGetProjFiles>(Doc);
    files->Collect(Extras, Doc, Mapping);
    return files;
  }
  // Indented by two spaces to sit inside the root object that Slide writes. File is put in as it
  // is and may carry a suffix such as "|x".
  std::string Image(const std::string& Name, const std::string& File) {
    return "  object " + Name + ":Image\n    ImageName=" + File + "\n  end\n";
  }
  // Keys must end with a line break and come before the root object, where they belong to the
  // section itself. Text appended after the result still falls into this slide's section until the
  // next header, which is how tests add a Music object to a slide.
  std::string Slide(int32_t N, const std::string& Objects, const std::string& Keys = "") {
    return "[Slide" + std::to_string(N) + "]\n" + Keys + "object C:Root\n" + Objects + "end\n";
  }

  TTempFolder Folder;
  core::TRef<TFolderProgram> Program = core::New<TFolderProgram>();

 private:
  core::TRef<TProgramServices> Previous_;
};

// There is no [Times] section, hence no slide count: slide 1 is scanned all the same, while slide
// 2 is not.
TEST_F(ProjectFileListTest, OneSlideWithoutTimesIsStillScanned) {
  auto d = ProjectFileListParse("[Main]\n" + Slide(1, Image("A", "/p/a.jpg")) + Slide(2, Image("B", "/p/b.jpg")));
  EXPECT_EQ(Strings(Collect(d.Get())->FileRefs.Get()), std::vector<std::string>{"/p/a.jpg"});
}

// A slide's button is compared with the main one and left out when both name the same file. When
// they differ, the slide's comes first, because slides are collected before the main section's
// button.
TEST_F(ProjectFileListTest, ASlideButtonLikeTheMainOneIsListedOnce) {
  const std::string main = "[Main]\nopt_bstyle=2\nopt_bfn=/b/main.png\n";
  auto same = ProjectFileListParse(main + Slide(1, "", "bstyle=2\nbfn=/b/main.png\n") + "[Times]\nopt_slidescount=1\n");
  EXPECT_EQ(Strings(Collect(same.Get())->FileRefs.Get()), std::vector<std::string>{"/b/main.png"});
  auto other = ProjectFileListParse(main + Slide(1, "", "bstyle=2\nbfn=/b/own.png\n") + "[Times]\nopt_slidescount=1\n");
  EXPECT_EQ(Strings(Collect(other.Get())->FileRefs.Get()), (std::vector<std::string>{"/b/own.png", "/b/main.png"}));
  // A slide that does not draw its own button lists none.
  auto plain = ProjectFileListParse(main + Slide(1, "", "bstyle=1\nbfn=/b/own.png\n") + "[Times]\nopt_slidescount=1\n");
  EXPECT_EQ(Strings(Collect(plain.Get())->FileRefs.Get()), std::vector<std::string>{"/b/main.png"});
}

// A slide's sound comment and its own track sit beside its root object: a
// built show must carry them as it carries the show's music.
TEST_F(ProjectFileListTest, ASlidesCommentAndTrackAreListed) {
  const std::string music =
      "object Music:Music\n  object T:TMusicTrack\n    object M:TMusicItem\n      FileName=/s/track.mp3\n"
      "    end\n  end\n  object SoundComment:TSoundComment\n    FileName=/s/comment.wav\n    Duration=1500\n"
      "  end\nend\n";
  auto d = ProjectFileListParse("[Main]\n" + Slide(1, Image("A", "/p/a.jpg")) + music + "[Times]\nopt_slidescount=1\n");
  EXPECT_EQ(Strings(Collect(d.Get())->FileRefs.Get()),
            (std::vector<std::string>{"/p/a.jpg", "/s/track.mp3", "/s/comment.wav"}));
}

// Ten slides name /p/same.jpg and the eleventh /p/SAME.jpg: 11 references but 2 unique files,
// since names differing only in case are different files. The missing list holds each name once
// too.
TEST_F(ProjectFileListTest, RepeatedReferencesAreUniqueOnlyWhenEqual) {
  std::string text = "[Main]\n";
  for (int32_t i = 1; i <= 10; ++i) text += Slide(i, Image("A", "/p/same.jpg"));
  text += Slide(11, Image("A", "/p/SAME.jpg")) + "[Times]\nopt_slidescount=11\n";
  auto files = Collect(ProjectFileListParse(text).Get());
  EXPECT_EQ(files->FileRefs->GetCount(), 11);
  EXPECT_EQ(Strings(files->UniqueFiles.Get()), (std::vector<std::string>{"/p/same.jpg", "/p/SAME.jpg"}));
  EXPECT_EQ(Strings(files->MissingFiles.Get()), (std::vector<std::string>{"/p/same.jpg", "/p/SAME.jpg"}));
}

// The part from "|" on belongs to the reference, not to the file name. The unique list keeps
// "gone.ico|3", while the disk is asked for "gone.ico" and the missing list shows that. The logo
// "there.jpg|x" is not missing, because there.jpg exists once the suffix is cut.
TEST_F(ProjectFileListTest, AMissingFileIsListedWithoutItsSuffix) {
  const std::string there = Folder.Path + "/there.jpg";
  Touch(there);
  ASSERT_EQ(::mkdir((Folder.Path + "/dir.jpg").c_str(), 0755), 0);
  auto d = ProjectFileListParse("[Main]\nopt_useicon=1\nopt_iconfn1=" + Folder.Path + "/gone.ico|3\nopt_logo=1\nopt_logo_fn=" + there +
                 "|x\n" + Slide(1, Image("D", Folder.Path + "/dir.jpg")) + "[Times]\nopt_slidescount=1\n");
  auto files = Collect(d.Get());
  EXPECT_EQ(Strings(files->UniqueFiles.Get()),
            (std::vector<std::string>{Folder.Path + "/dir.jpg", Folder.Path + "/gone.ico|3", there + "|x"}));
  // A folder is no file.
  EXPECT_EQ(Strings(files->MissingFiles.Get()),
            (std::vector<std::string>{Folder.Path + "/dir.jpg", Folder.Path + "/gone.ico"}));
}

// Links are followed: only one that reaches a file is no missing file.
TEST_F(ProjectFileListTest, ALinkIsMissingUnlessItReachesAFile) {
  const std::string f = Folder.Path;
  Touch(f + "/real.jpg");
  ASSERT_EQ(::mkdir((f + "/folder").c_str(), 0755), 0);
  // Each pair is the target, then the link's name. Targets are relative, so they resolve in the
  // link's own folder: chain.jpg leads to file.jpg and on to real.jpg, gone.jpg is never created,
  // and loop1.jpg and loop2.jpg point at each other.
  const char* links[][2] = {{"real.jpg", "file.jpg"},   {"gone.jpg", "dangling.jpg"}, {"folder", "dir.jpg"},
                            {"loop2.jpg", "loop1.jpg"}, {"loop1.jpg", "loop2.jpg"},   {"file.jpg", "chain.jpg"}};
  for (const auto& l : links) ASSERT_EQ(::symlink(l[0], (f + "/" + l[1]).c_str()), 0) << l[1];
  std::string objects;
  // The length of the text so far serves as the number in the object's name. It grows with each
  // round, so the names differ: the first is I0.
  for (const char* n : {"file.jpg", "dangling.jpg", "dir.jpg", "loop1.jpg", "chain.jpg"})
    objects += Image(std::string("I") + std::to_string(objects.size()), f + "/" + n + "|x");
  auto files = Collect(ProjectFileListParse("[Main]\n" + Slide(1, objects) + "[Times]\nopt_slidescount=1\n").Get());
  EXPECT_EQ(files->UniqueFiles->GetCount(), 5);
  EXPECT_EQ(Strings(files->MissingFiles.Get()),
            (std::vector<std::string>{f + "/dangling.jpg", f + "/dir.jpg", f + "/loop1.jpg"}));
}

// The bar's NavBar.ini is listed even without extras, and its pictures join only with them. With
// opt_fcp=0 the bar counts as unused and nothing is listed, whatever the schema says.
TEST_F(ProjectFileListTest, TheNavigationBarListsItsPicturesOnlyWithExtras) {
  const std::string bar = Program->NavBars + "/Blue.xy";
  bool ok = false;
  RunTool("mkdir -p '" + bar + "'", ok);
  ASSERT_TRUE(ok);
  // Keys starting with "flnm_" in either case name pictures, and "other" does not. In
  // "flnm_play=play=p.png" the value is "play=p.png", of which only the part after its own equals
  // sign is the file.
  Touch(bar + "/NavBar.ini", "[Bar]\nflnm_play=play=p.png\nFLNM_stop=s.png\nother=o.png\n");
  auto d = ProjectFileListParse("[Main]\nopt_fcp=1\nopt_nav_schema=Blue\n[Times]\nopt_slidescount=0\n");
  EXPECT_EQ(Strings(Collect(d.Get(), false)->FileRefs.Get()), std::vector<std::string>{bar + "/NavBar.ini"});
  EXPECT_EQ(Strings(Collect(d.Get(), true)->FileRefs.Get()),
            (std::vector<std::string>{bar + "/NavBar.ini", bar + "/p.png", bar + "/s.png"}));
  auto off = ProjectFileListParse("[Main]\nopt_fcp=0\nopt_nav_schema=Blue\n");
  EXPECT_EQ(Collect(off.Get(), true)->FileRefs->GetCount(), 0);
}

TEST_F(ProjectFileListTest, AMappingRewritesTheDocument) {
  auto d = ProjectFileListParse("[Main]\nopt_bstyle=2\nopt_bfn=/old/A.png\n" + Slide(1, Image("I", "/old/A.png"), "bstyle=2\nbfn=/old/A.png\n") +
                 Slide(2, "", "bstyle=2\nbfn=/old/A.png\n") + "[Times]\nopt_slidescount=2\n");
  // Slide 1 names the main button; slide 2 the same file too.
  d->WriteString(u"Main", u"opt_bfn", u"/old/A.png");
  // Makes slide 2's button differ from the main one, so it gets an entry of its own. Slide 1's
  // still equals the main button as read and adds none, which leaves three references: the image,
  // slide 2's button and the main button.
  d->WriteString(u"Slide2", u"bfn", u"/old/a2.png");
  auto mapping = ProjectFileListParse("[Files]\n/old/A.png=/new/B.png\n/old/a2.png=/new/b2.png\n");
  auto files = Collect(d.Get(), false, mapping.Get());
  EXPECT_EQ(ProjectFileListU8(d->ReadString(u"Main", u"opt_bfn", u"")), "/new/B.png");
  EXPECT_EQ(ProjectFileListU8(d->ReadString(u"Slide1", u"bfn", u"")), "/new/B.png");
  EXPECT_EQ(ProjectFileListU8(d->ReadString(u"Slide2", u"bfn", u"")), "/new/b2.png");
  // Object files go through the map; a slide's own button is listed as it was read.
  EXPECT_EQ(Strings(files->FileRefs.Get()), (std::vector<std::string>{"/new/B.png", "/old/a2.png", "/new/B.png"}));
  // The mapping is used only during the collection, and the result keeps no pointer to it
  // afterwards.
  EXPECT_EQ(files->FileMap, nullptr);
}

TEST_F(ProjectFileListTest, AHostileSlideCountCostsNothing) {
  // The sections stand out of order and one header is in lower case, yet the files come out by
  // slide number: 1, 2, 3, then the dialog's. [Slide02] is not slide 2, so no.jpg is absent.
  auto d = ProjectFileListParse("[Main]\n" + Slide(3, Image("A", "/p/3.jpg")) + Slide(1, Image("A", "/p/1.jpg")) +
                 "[slide2]\nobject C:Root\n" + Image("A", "/p/2.jpg") + "end\n[Slide02]\nobject C:Root\n" +
                 Image("A", "/p/no.jpg") + "end\n[Times]\nopt_slidescount=2147483647\n"
                 "[Main]\nopt_customdialogscount=2147483647\n[dialog_5_]\nobject C:Root\n" + Image("D", "/p/d.jpg") +
                 "end\n");
  const auto start = std::chrono::steady_clock::now();
  auto files = Collect(d.Get());
  // Both counts claim 2147483647 entries while only a few sections exist. The work has to follow
  // the sections present, as stepping through every number would endanger this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(Strings(files->FileRefs.Get()), (std::vector<std::string>{"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/d.jpg"}));
  auto themes = core::New<core::TStringList>();
  GetProjectThemeFiles(d.Get(), themes.Get());
  EXPECT_EQ(themes->GetCount(), 0);
}

// A project names its bar's skin; a name that leaves the program's folder
// names none, so no file beside it is listed (and packed by the builder).
TEST_F(ProjectFileListTest, ANavigationSchemaOutsideTheBarsFolderNamesNoBar) {
  // Placed so that "../outside/evil" plus ".xy", taken from the navbars folder, would reach it.
  // Its NavBar.ini points two levels up at secret.txt, which exists, so following the name would
  // show up as listed files.
  const std::string evil = Folder.Path + "/outside/evil.xy";
  bool ok = false;
  RunTool("mkdir -p '" + evil + "' '" + Program->NavBars + "'", ok);
  ASSERT_TRUE(ok);
  Touch(evil + "/NavBar.ini", "[Bar]\nflnm_a=../../secret.txt\n");
  Touch(Folder.Path + "/secret.txt");
  // A parent path, the bare parent, an absolute path, and backslashes whose first step "a\.."
  // cancels out before the next one leaves the folder.
  for (const char* schema : {"../outside/evil", "..", "/abs/evil", "a\\..\\..\\outside\\evil"}) {
    SCOPED_TRACE(schema);
    const std::string main = std::string("[Main]\nglobalversion=1\nopt_fcp=1\nopt_nav_schema=") + schema + "\n";
    EXPECT_EQ(Collect(ProjectFileListParse(main + "[Times]\nopt_slidescount=0\n").Get(), true)->FileRefs->GetCount(), 0);
    auto p = core::New<TXylProject>();
    ASSERT_TRUE(p->LoadFromIni(ProjectFileListParse(main + "[Times]\nopt_slidescount=0\n").Get()));
    auto viewer = core::New<ini::TIniFile>();
    ASSERT_TRUE(PrepareSaveDocument(viewer.Get(), u"/x/s.xyl", kSaveModeViewer, 1, p.Get()));
    // The default "-" would come back for an absent key, so an empty answer shows that the key was
    // written with no path.
    EXPECT_EQ(ProjectFileListU8(viewer->ReadString(u"Main", u"opt_nav_inifile", u"-")), "");
  }
  // An installed skin's name still names its bar.
  auto p = core::New<TXylProject>();
  // No "Sky style.xy" folder is created, so the path expected below is built from the name alone,
  // space included.
  ASSERT_TRUE(p->LoadFromIni(ProjectFileListParse("[Main]\nglobalversion=1\nopt_fcp=1\nopt_nav_schema=Sky style\n").Get()));
  auto viewer = core::New<ini::TIniFile>();
  ASSERT_TRUE(PrepareSaveDocument(viewer.Get(), u"/x/s.xyl", kSaveModeViewer, 1, p.Get()));
  EXPECT_EQ(ProjectFileListU8(viewer->ReadString(u"Main", u"opt_nav_inifile", u"-")), Program->NavBars + "/Sky style.xy/NavBar.ini");
}

TEST_F(ProjectFileListTest, ThemeFilesOfTheUsedThemes) {
  const std::string blue = Program->Themes + "/blue";
  bool ok = false;
  RunTool("mkdir -p '" + blue + "/sub' '" + Program->Themes + "/aqua' '" + Folder.Path + "/outside'", ok);
  ASSERT_TRUE(ok);
  // Created out of order, while the list is expected sorted by name. The file in "sub" must not
  // appear, as only the theme folder's own files count.
  for (const char* f : {"/b.png", "/a.png", "/sub/deep.png"}) Touch(blue + f);
  Touch(Program->Themes + "/aqua/aqua.png");
  Touch(Folder.Path + "/outside/secret.txt");
  // "Blue" finds the folder "blue", so theme names are matched in lower case. The root's missing
  // theme comes first in the document, yet aqua's file stands last in the list.
  auto d = ProjectFileListParse("[Main]\n[Slide1]\nobject C:Root\n  Theme=Gone\n  object O:Image\n    Theme=Blue\n"
                 "    object K:KeyPoint\n      Theme=red\n    end\n  end\nend\n"
                 "[dialog_help]\nobject H:Root\n  object X:Box\n    Theme=../outside\n  end\nend\n"
                 "[Times]\nopt_slidescount=1\n");
  auto list = core::New<core::TStringList>();
  GetProjectThemeFiles(d.Get(), list.Get());
  // "gone" (the root's) has no folder: "aqua" joins; "red" is a keyframe's,
  // "../outside" no theme name.
  EXPECT_EQ(Strings(list.Get()),
            (std::vector<std::string>{blue + "/a.png", blue + "/b.png", Program->Themes + "/aqua/aqua.png"}));
}

TEST_F(ProjectFileListTest, TwoMissingThemesAddAquaOnce) {
  bool ok = false;
  RunTool("mkdir -p '" + Program->Themes + "/aqua'", ok);
  Touch(Program->Themes + "/aqua/one.png");
  auto d = ProjectFileListParse("[Main]\n[Slide1]\nobject C:Root\n  object A:Box\n    Theme=gone1\n  end\n"
                 "  object B:Box\n    Theme=gone2\n  end\nend\n[Times]\nopt_slidescount=1\n");
  auto list = core::New<core::TStringList>();
  GetProjectThemeFiles(d.Get(), list.Get());
  EXPECT_EQ(Strings(list.Get()), std::vector<std::string>{Program->Themes + "/aqua/one.png"});
  // Without the program's themes folder nothing is listed.
  Program->Themes.clear();
  // Emptied so that the count below reflects the second call alone.
  list->Clear();
  GetProjectThemeFiles(d.Get(), list.Get());
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(ProjectFileListTest, LibraryPaths) {
  // The prefix matches in any case, with either slash or nothing after it. It must be closed by
  // "%", stand at the very start and be one of the known names.
  for (const char* yes : {"%store%/a.png", "%STYLES%\\x", "%Effects%"}) EXPECT_TRUE(IsLibraryPath(U16(yes))) << yes;
  for (const char* no : {"", "%store", "/x/%store%/a", "%other%/a"}) EXPECT_FALSE(IsLibraryPath(U16(no))) << no;
}

// A project copied elsewhere with two of its pictures removed: exactly those
// two are missing.
TEST_F(ProjectFileListTest, ACopiedProjectMissesTheTwoRemovedPictures) {
  const std::string a = Folder.Path + "/A", b = Folder.Path + "/B";
  bool ok = false;
  RunTool("mkdir -p '" + a + "/pics' '" + a + "/music'", ok);
  std::string objects;
  for (int32_t i = 1; i <= 5; ++i) {
    const std::string pic = a + "/pics/p" + std::to_string(i) + ".jpg";
    Touch(pic);
    objects += Image("I" + std::to_string(i), pic);
  }
  Touch(a + "/music/song.mp3");
  Touch(a + "/music/comment.wav");
  Touch(a + "/button.png");
  // ProjectFilePath records the folder the project was saved in. Loading from B compares the two
  // places, so that files named under A can be found under B.
  const std::string text = "[Main]\nglobalversion=1\nProjectFilePath=" + a + "/Trip.xyl\nopt_bstyle=2\nopt_bfn=" + a +
                           "/button.png\nobject Music:Music\n  object T:TMusicTrack\n    object M:TMusicItem\n"
                           "      FileName=" + a + "/music/song.mp3\n    end\n  end\nend\n" +
                           Slide(1, objects) + Slide(2, Image("Again", a + "/pics/p1.jpg")) +
                           "object Music:Music\n  object SoundComment:TSoundComment\n    FileName=" + a +
                           "/music/comment.wav\n  end\nend\n"
                           "[Times]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\n";
  Touch(a + "/Trip.xyl", text);
  // Copied, the original gone (another machine), two pictures removed.
  RunTool("cp -r '" + a + "' '" + b + "' && rm -r '" + a + "' && rm '" + b + "/pics/p2.jpg' '" + b + "/pics/p4.jpg'", ok);
  ASSERT_TRUE(ok);
  auto read = core::New<ini::TIniFile>();
  ASSERT_TRUE(read->LoadFromFile(U16(b + "/Trip.xyl")));
  auto p = core::New<TXylProject>();
  ASSERT_TRUE(p->LoadFromIni(read.Get(), U16(b + "/Trip.xyl")));
  auto files = CollectProjectFiles(p.Get(), false, false);
  EXPECT_EQ(files->Project, nullptr);
  // The two removed pictures keep their old paths under A, as nothing was found for them in the
  // copy.
  EXPECT_EQ(Strings(files->MissingFiles.Get()), (std::vector<std::string>{a + "/pics/p2.jpg", a + "/pics/p4.jpg"}));
  // Five pictures, the button, the song and the comment make 8 unique files. Slide 2 names p1.jpg
  // again, which makes 9 references.
  EXPECT_EQ(files->UniqueFiles->GetCount(), 8);
  EXPECT_EQ(files->FileRefs->GetCount(), 9);
  // The slide's comment is found in the copy like the show's music.
  EXPECT_EQ(ProjectFileListU8(p->GetDocument()->FindSection(u"Slide2")->FindObject(u"Music")->FindObject(u"SoundComment")->ReadValueString(
                u"FileName", u"")),
            b + "/music/comment.wav");
}

// The slide names no file itself, so without extras the list is empty. With them the theme's
// pictures join the same reference list.
TEST_F(ProjectFileListTest, ExtrasAddTheThemeFiles) {
  bool ok = false;
  RunTool("mkdir -p '" + Program->Themes + "/blue'", ok);
  Touch(Program->Themes + "/blue/frame.png");
  auto d = ProjectFileListParse("[Main]\n" + Slide(1, "  object B:Box\n    Theme=blue\n  end\n") + "[Times]\nopt_slidescount=1\n");
  EXPECT_EQ(Collect(d.Get(), false)->FileRefs->GetCount(), 0);
  EXPECT_EQ(Strings(Collect(d.Get(), true)->FileRefs.Get()),
            std::vector<std::string>{Program->Themes + "/blue/frame.png"});
}

TEST_F(ProjectFileListTest, BuildModeIsLoggedWhenSwitchedOn) {
  auto d = ProjectFileListParse("[Main]\n");
  auto files = core::New<TGetProjFiles>(d.Get());
  // The setter returns the object itself, so calls can be chained, as the last check does.
  EXPECT_EQ(files->SetFilesForBuild(true), files.Get());
  EXPECT_TRUE(files->ForBuild);
  EXPECT_FALSE(files->SetFilesForBuild(false)->ForBuild);
}

}  // namespace
}  // namespace project
