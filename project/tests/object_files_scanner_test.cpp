// The object files scanner: repairing and collecting the files of a
// project's objects, and the listings of the show builder.

#include "project/object_files_scanner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "effects/resource_links.h"
#include "ini/ini_document.h"
#include "project/path_macros.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {
namespace {

// Checks how the files named by a project's objects are collected, renamed, resolved after a move
// and replaced by other media. Documents are loaded from short ini texts, a scanner or a free
// function is run on them, and the narrowed results are compared with lists in which order counts.
// The first fixture installs process-wide state, namely program folders, an active project and
// macros, which it has to undo after each test. Path tests use real files in a temporary folder,
// because resolving depends on what exists on disk. The media tests at the end share clips that
// external tools make once for the whole suite.
core::UString ObjectFilesScannerU(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string ObjectFilesScannerN(const core::UString& S) { return core::UTF16ToUTF8(S); }

std::vector<std::string> Narrow(const std::vector<core::UString>& L) {
  std::vector<std::string> out;
  for (const core::UString& s : L) out.push_back(ObjectFilesScannerN(s));
  return out;
}

// A text that does not load is recorded as a failure but does not end the test, so the document is
// returned in either case.
core::TRef<ini::TIniFile> Load(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return doc;
}

// The stream is a temporary, so it is closed at the end of its statement and the file is complete
// when the function returns.
void ObjectFilesScannerWriteFile(const std::string& Path, const std::string& Text) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

// Owns a new folder under /tmp and removes it with its content at the end of its life. Paths built
// from Path are good only until then, and a copy of the object would remove the same folder a
// second time.
class TTempDir {
 public:
  TTempDir() {
    // mkdtemp replaces the six X characters in the string itself, so a writable buffer is needed.
    // If it fails, Path stays empty.
    std::string templ = "/tmp/xyl-scan-XXXXXX";
    if (::mkdtemp(templ.data())) Path = templ;
  }
  ~TTempDir() {
    // An empty Path means that no folder was made, so there is nothing to remove.
    if (!Path.empty()) std::filesystem::remove_all(Path);
  }
  std::string Path;
};

// The program's folders in the test's own place and an active project.
class ObjectFilesScannerTest : public ::testing::Test {
 protected:
  // The folders are registered before the project is created, and the project is made active last,
  // once it exists.
  void SetUp() override {
    Folders.LibraryFolder = ObjectFilesScannerU(Root.Path + "/lib");
    Folders.UserDataFolder = ObjectFilesScannerU(Root.Path + "/user");
    SetProgramFolders(&Folders);
    Project = core::New<TXylProject>();
    SetActiveProject(Project.Get());
  }
  // The active project is unset before its reference is dropped, so the global never names a
  // project that is gone. Resource folders and library macros are reset as well, because a test
  // may have changed them for the whole process.
  void TearDown() override {
    SetActiveProject(nullptr);
    Project = nullptr;
    effects::ClearVirtualResourceFolders();
    scene::SetLibraryMacros(scene::DefaultLibraryMacros());
    SetProgramFolders(nullptr);
  }
  // Members are destroyed in reverse order, so the folder, declared first, is deleted after the
  // project and the program state that may refer to it.
  TTempDir Root;
  testing_support::TInstalledProgram Program;
  TProgramFolders Folders;
  core::TRef<TXylProject> Project;
};

// One slide holds a video directly, a video in a frame, an animated and a still GIF and a picture
// named by a macro. The same tree is collected twice, with and without FrameAtlas.
TEST_F(ObjectFilesScannerTest, CollectsWhatTheBuilderNeeds) {
  auto doc = Load(
      "[Slide1]\r\nobject Root:Root\r\n"
      "object V:Video\r\nFileName=direct.mp4\r\nLoadFromDisk=1\r\nend\r\n"
      "object F:Frame\r\nobject V2:Video\r\nFileName=nested.mp4\r\nLoadFromDisk=1\r\nend\r\nend\r\n"
      "object G:Image\r\nImageName=anim.GIF\r\nAnimEnable=1\r\nend\r\n"
      "object S:Image\r\nImageName=still.gif\r\nAnimEnable=0\r\nend\r\n"
      "object M:Image\r\nImageName=%styles%\\pic.png\r\nend\r\n"
      "end\r\n");
  ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Root");
  TObjectFilesScanner scanner(nullptr, nullptr);
  // With this flag the direct.mp4 object, a child of the root with LoadFromDisk=1, drops out of
  // the list, while nested.mp4 with the same key inside a frame stays.
  scanner.CheckLoadFromDisk = true;
  scanner.FrameAtlas = true;
  // An animated GIF is listed in lower case with "|framesatlas" added. still.gif has AnimEnable=0
  // and keeps its plain name.
  const std::vector<std::string> atlas = {"nested.mp4", "anim.gif|framesatlas", "still.gif", "%styles%\\pic.png"};
  EXPECT_EQ(Narrow(scanner.CollectFiles(root)), atlas);
  scanner.FrameAtlas = false;
  // The original spelling "anim.GIF" returns in the second run, which shows that the first run did
  // not write the atlas name into the object.
  const std::vector<std::string> plain = {"nested.mp4", "anim.GIF", "still.gif", "%styles%\\pic.png"};
  EXPECT_EQ(Narrow(scanner.CollectFiles(root)), plain);
  // Fix mode leaves a macro name alone.
  scanner.FixPaths(root);
  EXPECT_EQ(ObjectFilesScannerN(root->FindObject(u"M")->ReadValueString(u"ImageName", u"")), "%styles%\\pic.png");
}

// The map's key is lower case and the stored name is "Old.JPG", so the lookup ignores case.
TEST_F(ObjectFilesScannerTest, AFileMapRenamesOutsideFixMode) {
  auto doc = Load("[S]\r\nobject I:Image\r\nImageName=Old.JPG\r\nend\r\n");
  auto map = Load("[Map]\r\nold.jpg=new.jpg\r\n");
  TObjectFilesScanner scanner(nullptr, map->FindSection(u"Map"));
  EXPECT_EQ(Narrow(scanner.CollectFiles(doc->FindSection(u"S"))), std::vector<std::string>{"new.jpg"});
  // Collecting with a map is not a read-only pass: the new name is in the returned list and is
  // also written back into the object.
  EXPECT_EQ(ObjectFilesScannerN(doc->FindSection(u"S")->FindObject(u"I")->ReadValueString(u"ImageName", u"")), "new.jpg");
}

// The stored names still point at the folder where the project used to be. The part below that old
// folder is carried over to the new one, so sub/a.jpg must be found under pics/sub and not merely
// by its bare name.
TEST_F(ObjectFilesScannerTest, AProjectCopiedElsewhereGetsItsPicturesRepairedWithTheirSubfolders) {
  const std::string oldDir = Root.Path + "/old", newDir = Root.Path + "/moved/new";
  ObjectFilesScannerWriteFile(oldDir + "/pics/sub/a.jpg", "a");
  ObjectFilesScannerWriteFile(oldDir + "/pics/b.png", "b");
  ObjectFilesScannerWriteFile(oldDir + "/show.xyl", "");
  // Only the parent is made. If newDir existed already, cp -r would put the old folder inside it
  // instead of copying it under the new name.
  std::filesystem::create_directories(Root.Path + "/moved");
  ASSERT_EQ(std::system(("cp -r '" + oldDir + "' '" + newDir + "'").c_str()), 0);
  // With the old folder gone, the stored names no longer lead to a file, which is what calls for
  // the repair.
  std::filesystem::remove_all(oldDir);
  // Stored in the other system's form, as written where the project was.
  auto doc = Load("[Slide1]\r\nobject Root:Root\r\n"
                  "object A:Image\r\nImageName=" + oldDir + "\\pics\\sub\\a.jpg\r\nend\r\n"
                  "object B:Image\r\nImageName=" + oldDir + "/pics/b.png\r\nend\r\n"
                  "object C:Image\r\nImageName=" + oldDir + "/pics/missing.png\r\nend\r\nend\r\n");
  Project->SetFileName(ObjectFilesScannerU(newDir + "/show.xyl"));
  // The document remembers where it was last saved. Taking that folder off "old/pics/sub/a.jpg"
  // leaves "pics/sub/a.jpg", which is then looked up beside the project's present file. The
  // backslash checks that both separators are understood.
  Project->GetDocument()->WriteString(u"Main", u"ProjectFilePath", ObjectFilesScannerU(oldDir + "\\show.xyl"));
  TObjectFilesScanner scanner(nullptr, nullptr);
  ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Root");
  scanner.FixPaths(root);
  EXPECT_EQ(ObjectFilesScannerN(root->FindObject(u"A")->ReadValueString(u"ImageName", u"")), newDir + "/pics/sub/a.jpg");
  EXPECT_EQ(ObjectFilesScannerN(root->FindObject(u"B")->ReadValueString(u"ImageName", u"")), newDir + "/pics/b.png");
  // No such file exists at the new place either, so the stored name stays as it was instead of
  // being pointed at something that is not there.
  EXPECT_EQ(ObjectFilesScannerN(root->FindObject(u"C")->ReadValueString(u"ImageName", u"")), oldDir + "/pics/missing.png");
}

// Steps such as ".." are resolved in the text alone, without following links on disk. When nothing
// matches, the answer is the stored text with its backslashes turned into slashes.
TEST(ResolveProjectFilePath, StoredTextIsPathArithmeticOnly) {
  TTempDir root;
  const std::string proj = root.Path + "/proj";
  ObjectFilesScannerWriteFile(root.Path + "/outside/a.jpg", "outside");
  ObjectFilesScannerWriteFile(proj + "/b.jpg", "b");
  std::filesystem::create_directories(root.Path + "/outside/deep");
  // On disk "proj/link/.." is the folder "outside", which holds an a.jpg. In the text it is the
  // project folder, which has none, so a resolver that asked the file system would wrongly find
  // the outside file.
  std::filesystem::create_directory_symlink(root.Path + "/outside/deep", proj + "/link");
  TProjectFileFolders f;
  f.ProjectFolder = ObjectFilesScannerU(proj);
  f.SavedFolder = ObjectFilesScannerU("D:\\Old");
  // "link/.." names the project folder, never the link's parent on disk.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"D:\\Old\\link\\..\\a.jpg", false, f)), "D:/Old/link/../a.jpg");
  // The folder x does not exist and need not, since "x\.." cancels out in the text and leaves
  // b.jpg in the project folder.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"D:\\Old\\x\\..\\b.jpg", false, f)), proj + "/b.jpg");
  // A ObjectFilesScannerU+0000 ends no name early: nothing matches.
  core::UString withNul = u"D:\\Old\\b.jpg";
  // The zero unit is added by itself, because a string built from a literal pointer would end at
  // it.
  withNul += char16_t(0);
  withNul += u"x";
  core::UString expected = u"D:/Old/b.jpg";
  expected += char16_t(0);
  expected += u"x";
  EXPECT_EQ(ResolveProjectFilePath(withNul, true, f), expected);
  // A name of 10^5 units with 5 * 10^4 elements answers as it came.
  core::UString longName;
  for (int i = 0; i < 50000; ++i) longName += u"a\\";
  const core::UString answered = ResolveProjectFilePath(longName, false, f);
  // Only separators may change, so the length of 100000 units has to stay. The long chain of
  // elements also checks that the work does not grow out of hand.
  EXPECT_EQ(answered.size(), longName.size());
}

// Covers names from other systems and names that end in a step instead of a file. A usable last
// element is still looked up in the project folder; a name without one comes back with only its
// separators changed.
TEST(ResolveProjectFilePath, ForeignRootsAndBareStepsNameNoFolder) {
  TTempDir root;
  const std::string proj = root.Path + "/proj";
  ObjectFilesScannerWriteFile(proj + "/b.jpg", "b");
  TProjectFileFolders f;
  f.ProjectFolder = ObjectFilesScannerU(proj);
  f.SavedFolder = ObjectFilesScannerU("D:\\Old");
  // The server's folder is not below the saved folder, so the match comes from the bare name b.jpg
  // in the project folder.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"\\\\server\\share\\pics\\b.jpg", false, f)), proj + "/b.jpg");
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"C:\\", true, f)), "C:/");
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"..", true, f)), "..");
  // The last element is "..", which names a folder and not a file, so b.jpg must not be picked out
  // of the middle of the name.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"D:\\Old\\b.jpg\\..", true, f)), "D:/Old/b.jpg/..");
  // There are more steps up than folders to leave. The surplus stops at the root, and b.jpg is
  // still found in the project folder.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"D:\\Old\\..\\..\\..\\b.jpg", true, f)), proj + "/b.jpg");
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"", true, f)), "");
}

// A stored picture may be present only as a converted copy, whose name is the full file name with
// a suffix added. The base folder serves as a further place to look.
TEST(ResolveProjectFilePath, ConvertedCopiesAndTheBaseFolder) {
  TTempDir root;
  ObjectFilesScannerWriteFile(root.Path + "/proj/p.png_xylconv_.krgfx", "c");
  ObjectFilesScannerWriteFile(root.Path + "/lib/e.jpg", "e");
  TProjectFileFolders f;
  f.ProjectFolder = ObjectFilesScannerU(root.Path + "/proj");
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"C:\\else\\p.png", false, f)), root.Path + "/proj/p.png_xylconv_.krgfx");
  // The copy belongs to p.png. The name p.jpg shares only the part before the extension, so it
  // must not match and is returned with its separators turned.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"C:\\else\\p.jpg", false, f)), "C:/else/p.jpg");
  f.BaseFolder = ObjectFilesScannerU(root.Path + "/lib/Transitions");
  // The file lies in "lib", one level above the base folder "lib/Transitions", so the parent of
  // the base folder is searched too.
  EXPECT_EQ(ObjectFilesScannerN(ResolveProjectFilePath(u"C:\\else\\e.jpg", false, f)), root.Path + "/lib/e.jpg");
}

// A project document with one custom effect whose variant names the
// section "effect_{E1}", and that section.
std::string CustomEffectDocument(const std::string& Section) {
  // The given text is appended last, so its leading keys and its objects fall into the effect's
  // section.
  return "[Main]\r\nobject TheEffect:AnEffect\r\ntime=1000\r\n"
         "object wipe:custom\r\nkey=checked\r\nchecked=1\r\nslide_1={E1}\r\nend\r\nend\r\n"
         "[effect_{E1}]\r\n" + Section;
}

// The two documents differ only in CustomEffBg. With 0 the background file is listed after the
// object files, with 3 it is left out, although bfn is present in both.
TEST_F(ObjectFilesScannerTest, EffectFilesTakeTheBackgroundOnlyForItsOwnStyle) {
  const std::string objects = "object Root:Root\r\nobject I:Image\r\nImageName=obj.png\r\nend\r\nend\r\n";
  auto own = Load(CustomEffectDocument("bstyle=2\r\nCustomEffBg=0\r\nbfn=bg.jpg\r\n" + objects));
  EXPECT_EQ(Narrow(ListCustomEffectNames(own.Get())), std::vector<std::string>{"{E1}"});
  EXPECT_EQ(Narrow(ListEffectFiles(own.Get(), false)), (std::vector<std::string>{"obj.png", "bg.jpg"}));
  auto other = Load(CustomEffectDocument("bstyle=2\r\nCustomEffBg=3\r\nbfn=bg.jpg\r\n" + objects));
  EXPECT_EQ(Narrow(ListEffectFiles(other.Get(), false)), std::vector<std::string>{"obj.png"});
  // Without keep-missing the missing files are left out.
  std::vector<core::UString> target;
  // Neither obj.png nor bg.jpg exists on disk, so the target stays empty here, although
  // ListEffectFiles named both a moment ago.
  CollectEffectFiles(own->FindSection(u"effect_{E1}"), target, false, false);
  EXPECT_TRUE(target.empty());
}

TEST_F(ObjectFilesScannerTest, EffectContentIsReadFromTheDocumentNeverFromAFileOfItsName) {
  // A file in the working folder named like the effect's section, holding a video.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(Root.Path.c_str()), 0);
  ObjectFilesScannerWriteFile(Root.Path + "/{E1}", "[Slide1]\r\nobject V:Video\r\nFileName=v.mp4\r\nend\r\n");
  auto still = Load(CustomEffectDocument("object Root:Root\r\nobject I:Image\r\nImageName=a.png\r\nend\r\nend\r\n"));
  // The effect in this document holds only a picture. An answer of true could come only from the
  // video in the file that lies in the working folder.
  EXPECT_FALSE(ProjectUsesVideo(still.Get()));
  auto moving = Load(CustomEffectDocument("object Root:Root\r\nobject V:Video\r\nFileName=m.mkv\r\nend\r\nend\r\n"));
  // The file is removed before the second question, so that a true answer can have no source but
  // the document itself.
  std::filesystem::remove(Root.Path + "/{E1}");
  EXPECT_TRUE(ProjectUsesVideo(moving.Get()));
  // Later tests need the old working folder, and the present one is about to be deleted together
  // with Root.
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// A video object names its file through its clip in Tracks, with or
// without a file name of its own: the builder packs the clip's file.
TEST_F(ObjectFilesScannerTest, AClipVideoGivesItsClipsFileWithOrWithoutAFileNameOfItsOwn) {
  auto doc = Load(
      "[Slide1]\r\nobject Root:Root\r\n"
      "object A:Video\r\nClipGUID={A}\r\nend\r\n"
      "object B:Video\r\nClipGUID={B}\r\nFileName=stale.mp4\r\nend\r\n"
      "object C:Video\r\nClipGUID={NONE}\r\nend\r\n"
      "object D:Video\r\nFileName=own.mp4\r\nend\r\n"
      "end\r\n"
      "[Tracks]\r\nobject Clip1:VideoClip\r\nClipGUID={A}\r\nFileName=/media/a.mp4\r\nend\r\n"
      "object Clip2:VideoClip\r\nClipGUID={B}\r\nFileName=/media/b.mp4\r\nend\r\n");
  ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Root");
  TObjectFilesScanner scanner(doc->FindSection(u"Tracks"), nullptr);
  scanner.CheckLoadFromDisk = true;
  // A has no file name and takes its clip's. B's own stale.mp4 gives way to the clip's file. C
  // names a clip that is not in Tracks and has no file name, so it adds nothing. D has no clip and
  // gives its own file.
  const std::vector<std::string> files = {"/media/a.mp4", "/media/b.mp4", "own.mp4"};
  EXPECT_EQ(Narrow(scanner.CollectFiles(root)), files);
}

// Video counts both when it stands on a slide and when a music item names a file of a video kind.
// File extensions are compared without regard to case, as "x.OGG" and "clip.M2TS" show.
TEST_F(ObjectFilesScannerTest, VideoInSlidesAndSoundtrack) {
  auto slides = Load("[Times]\r\nopt_slidescount=1\r\n[Slide1]\r\nobject Root:Root\r\n"
                     "object V:Video\r\nFileName=a.mov\r\nend\r\nend\r\n");
  EXPECT_TRUE(ProjectUsesVideo(slides.Get()));
  auto music = Load("[Main]\r\nobject Music:Music\r\nobject T:TMusicTrack\r\n"
                    "object I:TMusicItem\r\nFileName=x.OGG\r\nend\r\nobject J:TMusicItem\r\nFileName=clip.M2TS\r\nend\r\n"
                    "end\r\nend\r\n");
  EXPECT_TRUE(ProjectUsesVideo(music.Get()));
  const TSoundtrackFormats formats = GetSoundtrackFormats(music.Get());
  EXPECT_TRUE(formats.Ogg);
  EXPECT_FALSE(formats.Wma || formats.M4a || formats.Flac);
  auto none = Load("[Main]\r\nk=1\r\n");
  // A document with neither slides nor music has to give a plain no, not a failure.
  EXPECT_FALSE(ProjectUsesVideo(none.Get()));
}

// Builds input that would be costly if variants were followed naively, and checks that the
// functions still end with the right small result.
TEST_F(ObjectFilesScannerTest, HostileEffectsCostBoundedWork) {
  // An effect naming 10^5 variants, sections that are missing or name each
  // other, and a reference of one megabyte.
  std::string doc = "[Main]\r\nobject TheEffect:AnEffect\r\nobject many:custom\r\nislocal=1\r\n";
  // The remainder by 7 leaves only the seven names {M0} to {M6}, of which {M1} and {M2} have
  // sections. The rest point nowhere and must simply be passed over.
  for (int i = 1; i <= 100000; ++i) doc += "slide_" + std::to_string(i) + "={M" + std::to_string(i % 7) + "}\r\n";
  // One more whose variant keys multiply to far more than any store holds.
  doc += "end\r\nobject wide:custom\r\nislocal=1\r\nsectionfield=a,b\r\na=" + std::string(100, '1') +
         "\r\nb=" + std::string(100, '2') + "\r\n";
  // The sections of {M1} and {M2} name each other, so a walk that did not remember visited
  // sections would go round without end.
  doc += "end\r\nend\r\n[effect_{M1}]\r\nslide_1={M2}\r\nobject Root:Root\r\nobject I:Image\r\nImageName=" +
         std::string(1 << 20, 'x') + "\r\nend\r\nend\r\n[effect_{M2}]\r\nslide_1={M1}\r\n";
  auto d = Load(doc);
  EXPECT_GE(ListCustomEffectNames(d.Get()).size(), 1u);
  const std::vector<core::UString> files = ListEffectFiles(d.Get(), true);
  // Over fourteen thousand of the keys lead to {M1}, yet its picture is listed once.
  ASSERT_EQ(files.size(), 1u);
  // 1 << 20 is 1048576 characters. The name must come through whole, neither cut nor rejected for
  // its length.
  EXPECT_EQ(files[0].size(), size_t(1) << 20);
  EXPECT_FALSE(ProjectUsesVideo(d.Get()));
  EXPECT_EQ(ResolveProjectFilePath(files[0], true).size(), files[0].size());
}

// Two slides share their pictures and fonts, partly in different letter case, so that collecting
// over the whole project has duplicates to merge.
TEST_F(ObjectFilesScannerTest, FontsAndRotationsOfTheSlides) {
  const std::string pics = Root.Path + "/pics";
  std::filesystem::create_directories(pics);
  // ImageMagick writes no orientation into a JPEG without EXIF data, so
  // exiftool tags them; ImageMagick's identify is the reference.
  const std::string make = "/usr/bin/convert -size 8x6 xc:red '" + pics + "/r.jpg' && /usr/bin/convert -size 8x6 "
                           "xc:blue '" + pics + "/u.jpg' && exiftool -q -overwrite_original -Orientation#=6 '" +
                           pics + "/r.jpg' && exiftool -q -overwrite_original -Orientation#=1 '" + pics + "/u.jpg'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  // Returns the first line that the command prints. If the command cannot be started or prints
  // nothing, the result is empty, and the checks that follow fail instead of passing on stale
  // text.
  auto identify = [&](const std::string& Name) {
    FILE* p = ::popen(("identify -format '%[orientation]' '" + pics + "/" + Name + "'").c_str(), "r");
    char buf[64] = {};
    if (p) {
      if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
      ::pclose(p);
    }
    return std::string(buf);
  };
  ASSERT_EQ(identify("r.jpg"), "RightTop");  // code 6
  ASSERT_EQ(identify("u.jpg"), "TopLeft");   // code 1
  TSlides* slides = Project->GetSlides();
  for (int s = 0; s < 2; ++s) {
    ini::TIniObject* root = slides->AddNew(false)->GetRootObject();
    ini::TIniObject* a = ini::TIniObject::Create(root, u"A", u"Image");
    // The second slide writes the name as R.jpg. The expected section below still has a single
    // line for this picture, in the spelling of the first slide.
    a->WriteValueString(u"ImageName", ObjectFilesScannerU(pics + (s ? "/R.jpg" : "/r.jpg")));
    a->WriteValueString(u"FontName", u"Sans");
    ini::TIniObject* b = ini::TIniObject::Create(root, u"B", u"Image");
    b->WriteValueString(u"ImageName", ObjectFilesScannerU(pics + "/u.jpg"));
    ini::TIniObject* t = ini::TIniObject::Create(root, u"T", u"Text");
    t->WriteValueString(u"FontName", s ? u"SERIF" : u"sans");
    ini::TIniObject* k = ini::TIniObject::Create(t, u"K1", u"KeyPoint");
    // This font sits in a keyframe below the text and must not reach the list of fonts.
    k->WriteValueString(u"FontName", u"Hidden");
  }
  std::vector<core::UString> fonts;
  CollectProjectFonts(fonts, Project.Get());
  // "Sans", "sans" and "SERIF" come down to two entries, in lower case and without repeats.
  EXPECT_EQ(Narrow(fonts), (std::vector<std::string>{"sans", "serif"}));
  auto show = core::New<ini::TIniFile>();
  CollectImageRotations(show.Get(), Project.Get());
  const std::string text(show->SaveToBytes(false).View());
  // Only a picture that needs turning is listed: r.jpg with code 6. The upright u.jpg has code 1
  // and gets no line. The comparison covers the whole saved document, so nothing else may have
  // been written to it.
  EXPECT_EQ(text, "[RotationState]\r\n;\"" + pics + "/r.jpg\"=6\r\n\r\n");
}

// The object with ImageIndex=1 is the slide's main picture, and the one with index 2 must stay
// untouched. The GUID of the object that was replaced is handed back through the last argument.
TEST_F(ObjectFilesScannerTest, TheMainMediaOfASlideIsReplaced) {
  auto doc = Load("[Slide1]\r\nobject Root:Root\r\n"
                  "object old:Image\r\nGUID={G1}\r\nImageName=C:\\p\\old.jpg\r\nImageIndex=1\r\nend\r\n"
                  "object Other:Image\r\nGUID={G2}\r\nImageName=x.jpg\r\nImageIndex=2\r\nend\r\nend\r\n");
  ini::TIniObject* root = doc->FindSection(u"Slide1")->FindObject(u"Root");
  TObjectFilesScanner scanner(nullptr, nullptr);
  core::UString guid;
  EXPECT_TRUE(scanner.ReplaceMainMedia(root, u"D:\\n\\new.png", guid));
  EXPECT_EQ(ObjectFilesScannerN(guid), "{G1}");
  ini::TIniObject* main = root->FindObject(u"new");
  ASSERT_NE(main, nullptr);  // the name followed the file
  EXPECT_EQ(ObjectFilesScannerN(main->ReadValueString(u"ImageName", u"")), "D:\\n\\new.png");
  EXPECT_EQ(ObjectFilesScannerN(root->FindObject(u"Other")->ReadValueString(u"ImageName", u"")), "x.jpg");
  // A video for a picture is a change of kind.
  EXPECT_TRUE(scanner.ReplaceMainMedia(root, u"clip.mp4", guid));
  // The object is changed in place, so the pointer taken before the second replacement still
  // serves. Its value turns from Image to Video, and the file name moves from ImageName to
  // FileName.
  EXPECT_EQ(ObjectFilesScannerN(main->GetValue()), "Video");
  EXPECT_EQ(ObjectFilesScannerN(main->ReadValueString(u"FileName", u"")), "clip.mp4");
  EXPECT_EQ(main->FindValue(u"ImageName"), nullptr);
  auto none = Load("[S]\r\nk=1\r\n");
  guid = u"{keep}";
  EXPECT_FALSE(scanner.ReplaceMainMedia(none->FindSection(u"S"), u"a.jpg", guid));
  // When there is no media object to replace, the result is false and the caller's GUID variable
  // keeps its value.
  EXPECT_EQ(ObjectFilesScannerN(guid), "{keep}");
}

// Videos of 2, 2.4 and 2.6 s and a two-frame GIF, made by tools we did not write.
class ReplaceObjectMediaTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, since encoding the clips for each test would be
  // slow. The tests only read these files and must leave them as they are.
  static void SetUpTestSuite() {
    Dir = new TTempDir();
    for (const char* d : {"2", "2.4", "2.6"}) {
      // The length goes into both the clip and its name. At 25 frames a second the clips have 50,
      // 60 and 65 frames, so each length falls exactly on a frame.
      const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=d=" + std::string(d) +
                              ":s=64x48:r=25 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" + Dir->Path +
                              "/c" + d + ".mp4'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    const std::string gif = "convert -size 8x8 xc:red xc:blue -loop 0 '" + Dir->Path + "/anim.gif'";
    ASSERT_EQ(std::system(gif.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete Dir;
    // The pointer is cleared after the delete, so nothing is left pointing at the removed folder
    // holder.
    Dir = nullptr;
  }
  static core::UString F(const std::string& Name) { return ObjectFilesScannerU(Dir->Path + "/" + Name); }
  static int32_t Int(ini::TIniObject* O, const char16_t* Key) {
    // A missing key reads as -1, a value that none of the expected results uses, so it cannot pass
    // for a real 0.
    return ini::GetInteger(O->FindValue(Key), -1);
  }
  static TTempDir* Dir;
};
TTempDir* ReplaceObjectMediaTest::Dir = nullptr;

// The kind of the new file decides what the object becomes, and the keys of the former kind have
// to go with it. The two image objects are taken through several replacements in a row, so each
// step starts from the result of the one before.
TEST_F(ReplaceObjectMediaTest, PicturesAndVideosChangeTheirKindWithTheFile) {
  auto doc = Load(
      "[S]\r\nobject Beach:Image\r\nGUID={G}\r\nImageName=/p/Beach.jpg\r\nIsMask=1\r\nend\r\n"
      "object Mine:Image\r\nImageName=/p/b.jpg\r\nend\r\nobject T:Text\r\nImageName=t.png\r\nend\r\n"
      "object R:Text\r\nRasterize=1\r\nImageName=r.png\r\nend\r\n");
  ini::TIniSection* s = doc->FindSection(u"S");
  ini::TIniObject* beach = s->FindObject(u"Beach");
  ReplaceObjectMedia(beach, nullptr, u"/q/Sunset.png", u"", u"", false);
  // The object was called Beach after Beach.jpg, so its name follows the new file.
  EXPECT_EQ(ObjectFilesScannerN(beach->GetName()), "Sunset");
  EXPECT_EQ(ObjectFilesScannerN(beach->ReadValueString(u"ImageName", u"")), "/q/Sunset.png");
  ini::TIniObject* mine = s->FindObject(u"Mine");
  ReplaceObjectMedia(mine, nullptr, F("c2.mp4"), u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(mine->GetName()), "Mine");  // named by the user: kept
  EXPECT_EQ(ObjectFilesScannerN(mine->GetValue()), "Video");
  // The duration is read from the clip itself: 2 seconds give 2000 ms.
  EXPECT_EQ(Int(mine, u"Duration"), 2000);
  EXPECT_EQ(mine->FindValue(u"ImageName"), nullptr);
  // An animated GIF plays as a video; a picture back makes an image again.
  ReplaceObjectMedia(beach, nullptr, F("anim.gif"), u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(beach->GetValue()), "Video");
  // A mask flag belongs to images, so it is dropped together with the image when the object
  // becomes a video.
  EXPECT_EQ(beach->FindValue(u"IsMask"), nullptr);
  // After becoming a video the object has a new GUID, so whatever still refers to "{G}" no longer
  // finds it.
  EXPECT_NE(ObjectFilesScannerN(beach->ReadValueString(u"GUID", u"")), "{G}");
  // This name is a preset and not a path. It still makes an image, and it sets IsMask without
  // being asked to.
  ReplaceObjectMedia(mine, nullptr, u"PresetedMask:Circle", u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(mine->GetValue()), "Image");
  EXPECT_EQ(Int(mine, u"IsMask"), 1);
  EXPECT_EQ(mine->FindValue(u"FileName"), nullptr);
  // Files of neither kind change nothing; texts take a PNG only when rasterised.
  ReplaceObjectMedia(mine, nullptr, u"/q/notes.txt", u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(mine->ReadValueString(u"ImageName", u"")), "PresetedMask:Circle");
  ReplaceObjectMedia(s->FindObject(u"T"), nullptr, u"/q/n.png", u"", u"", false);
  // T has no Rasterize key, so it remains live text and refuses the picture.
  EXPECT_EQ(ObjectFilesScannerN(s->FindObject(u"T")->ReadValueString(u"ImageName", u"")), "t.png");
  ReplaceObjectMedia(s->FindObject(u"R"), nullptr, u"/q/n.PNG", u"", u"", false);
  // R is rasterised and accepts the PNG; the upper-case extension shows that case does not matter
  // here.
  EXPECT_EQ(ObjectFilesScannerN(s->FindObject(u"R")->ReadValueString(u"ImageName", u"")), "/q/n.PNG");
}

// The old clip lasts 2000 ms and the object uses 1200 ms of it from 300 on. That range survives
// when the new length differs by less than half a second; otherwise it is reset to the whole new
// clip. The second half of the test covers who stores the file, the object or its shared clip.
TEST_F(ReplaceObjectMediaTest, AVideoKeepsOrLeavesItsClipAndItsRangeWithinHalfASecond) {
  const std::string c2 = ObjectFilesScannerN(F("c2.mp4"));
  auto doc =
      Load("[Tracks]\r\nobject Clip:VideoClip\r\nClipGUID={C}\r\nFileName=" + c2 +
           "\r\nStartVideoTime=300\r\nDuration=1200\r\nend\r\n[S]\r\nobject V:Video\r\nFileName=" + c2 +
           "\r\nStartVideoTime=300\r\nDuration=1200\r\nend\r\nobject W:Video\r\nClipGUID={C}\r\nend\r\n");
  ini::TIniSection* tracks = doc->FindSection(u"Tracks");
  ini::TIniObject* clip = tracks->FindObject(u"Clip");
  ini::TIniObject* v = doc->FindSection(u"S")->FindObject(u"V");
  ini::TIniObject* w = doc->FindSection(u"S")->FindObject(u"W");
  struct TCase {
    const char* File;
    int32_t Start, Duration;
  };
  // 400 ms longer keeps the range; 600 ms longer starts it over.
  for (const TCase& c : {TCase{"c2.4.mp4", 300, 1200}, TCase{"c2.6.mp4", 0, 2600}}) {
    // Each case gets a new document, so the second starts again from the 2 second clip and not
    // from the result of the first.
    auto fresh = Load("[S]\r\nobject V:Video\r\nFileName=" + c2 +
                      "\r\nStartVideoTime=300\r\nDuration=1200\r\nend\r\n");
    ini::TIniObject* o = fresh->FindSection(u"S")->FindObject(u"V");
    ReplaceObjectMedia(o, nullptr, F(c.File), u"", u"", false);
    // 2400 - 2000 is 400 ms, within the limit, so 300 and 1200 remain. 2600 - 2000 is 600 ms,
    // beyond it, so the range becomes 0 and 2600.
    EXPECT_EQ(Int(o, u"StartVideoTime"), c.Start) << c.File;
    EXPECT_EQ(Int(o, u"Duration"), c.Duration) << c.File;
  }
  // Through its shared clip: the clip takes the file.
  ReplaceObjectMedia(w, tracks, F("c2.6.mp4"), u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(clip->ReadValueString(u"FileName", u"")), ObjectFilesScannerN(F("c2.6.mp4")));
  // The clip follows the same rule as an object with its own file: 600 ms longer puts its start
  // back to 0.
  EXPECT_EQ(Int(clip, u"StartVideoTime"), 0);
  EXPECT_EQ(ObjectFilesScannerN(w->ReadValueString(u"ClipGUID", u"")), "{C}");
  // W still reaches the file through its ClipGUID and must not get a second, competing file name
  // of its own.
  EXPECT_EQ(w->FindValue(u"FileName"), nullptr);
  // "-": its own file, no clip, the shared clip left alone.
  ReplaceObjectMedia(w, tracks, F("c2.mp4"), u"-", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(w->ReadValueString(u"FileName", u"")), c2);
  // The default "x" tells an empty key from an absent one, so this shows that ClipGUID is still
  // there but empty.
  EXPECT_EQ(ObjectFilesScannerN(w->ReadValueString(u"ClipGUID", u"x")), "");
  EXPECT_EQ(ObjectFilesScannerN(clip->ReadValueString(u"FileName", u"")), ObjectFilesScannerN(F("c2.6.mp4")));
  // A sized text leaves a video as it is; a picture makes it an image.
  ReplaceObjectMedia(v, tracks, u"TextWithSize:12", u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(v->GetValue()), "Video");
  ReplaceObjectMedia(v, tracks, u"/q/still.jpg", u"", u"", false);
  EXPECT_EQ(ObjectFilesScannerN(v->GetValue()), "Image");
  EXPECT_EQ(ObjectFilesScannerN(v->ReadValueString(u"ImageName", u"")), "/q/still.jpg");
  // A still picture has no position in time, so the start of the range is removed with the rest of
  // the video's keys.
  EXPECT_EQ(v->FindValue(u"StartVideoTime"), nullptr);
}

}  // namespace
}  // namespace project
