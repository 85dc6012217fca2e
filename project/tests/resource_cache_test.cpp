// The resource cache and the scan of a transition's files: cache names,
// cache files, and the copy of a project's transition files into the
// user's transition library.

#include "project/resource_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/utf8.h"
#include "effects/effect_manager.h"
#include "effects/library_hooks.h"
#include "effects/resource_links.h"
#include "ini/ini_document.h"
#include "project/path_macros.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"
#include "scene/library_macros.h"

namespace project {
namespace {

namespace fs = std::filesystem;

core::UString ResourceCacheU(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string ResourceCacheN(const core::UString& S) { return core::UTF16ToUTF8(S); }

void ResourceCacheWriteFile(const std::string& Path, const std::string& Text) {
  fs::create_directories(fs::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

std::string ResourceCacheReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TResourceCacheTempDir {
 public:
  TResourceCacheTempDir() {
    std::string templ = "/tmp/xyl-rescache-XXXXXX";
    if (::mkdtemp(templ.data())) Path = templ;
  }
  ~TResourceCacheTempDir() {
    if (!Path.empty()) fs::remove_all(Path);
  }
  std::string Path;
};

core::TRef<TXYLResourceManager> ManagerIn(const std::string& Folder) {
  const core::UString folder = ResourceCacheU(Folder);
  return core::New<TXYLResourceManager>([folder] { return folder; });
}

TEST(ResourceCache, CacheNamesFollowTheSourcesFileNameAndTheSubfolder) {
  auto m = ManagerIn("/cache");
  struct TCase {
    const char16_t* Source;
    const char16_t* Subfolder;
    const char* Target;
    bool IsNew;
  };
  // In order: each case sees the entries of the ones before it.
  const TCase cases[] = {
      {u"/a/x/bg.jpg", u"%effects%\\Fx", "%effects%\\Fx\\bg.jpg", true},
      {u"/a/x/bg.jpg", u"%effects%\\Fx", "%effects%\\Fx\\bg.jpg", false},
      // Another file of the same name shares the first one's copy...
      {u"/b/bg.jpg", u"%effects%\\Fx\\", "%effects%\\Fx\\bg.jpg", false},
      // ...and is named in the subfolder it is scanned for.
      {u"/b/BG.JPG", u"%effects%\\Gx", "%effects%\\Gx\\BG.JPG", false},
      // Without a macro the cache folder comes first.
      {u"C:\\pics\\p.png", u"Slide Styles", "/cache\\Slide Styles\\p.png", true},
      {u"/q/only.png", u"", "/cache\\only.png", true},
  };
  for (const TCase& c : cases) {
    core::UString target;
    bool isNew = !c.IsNew;
    m->GetCacheName(c.Source, target, isNew, c.Subfolder);
    EXPECT_EQ(ResourceCacheN(target), c.Target) << ResourceCacheN(c.Source);
    EXPECT_EQ(isNew, c.IsNew) << ResourceCacheN(c.Source);
  }
  EXPECT_EQ(m->GetEntryCount(), 3);
  m->Clear();
  EXPECT_EQ(m->GetEntryCount(), 0);
}

TEST(ResourceCache, CacheFileEntriesAreKnownAndMoveWithTheirFolder) {
  auto doc = core::New<ini::TIniFile>();
  ASSERT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(
      "folder=/old/show.resources\r\n[Cache]\r\nobject cache:cache\r\nfilename=/lib/a.jpg\r\n"
      "cachename=/old/show.resources\\Slide Styles\\a1.jpg\r\nend\r\nobject "
      "cache:cache\r\nfilename=/lib/b.jpg\r\n"
      "cachename=%styles%\\S\\b.jpg\r\nend\r\nobject cache:cache\r\nfilename=\r\ncachename=x\r\nend\r\n")));
  auto m = core::New<TXYLResourceManager>(nullptr);
  EXPECT_EQ(m->LoadCacheFromIni(doc.Get()), 2);
  EXPECT_EQ(m->GetEntryCount(), 2);
  EXPECT_EQ(ResourceCacheN(m->GetCacheFolder()), "/old/show.resources");
  m->MoveFolder(u"/old/show.resources/", u"/new/show.resources");
  ASSERT_NE(m->FindEntry(u"/LIB/A.JPG"), nullptr);
  EXPECT_EQ(ResourceCacheN(m->FindEntry(u"/lib/a.jpg")->CachePath), "/new/show.resources\\Slide Styles\\a1.jpg");
  EXPECT_EQ(ResourceCacheN(m->FindEntry(u"/lib/b.jpg")->CachePath), "%styles%\\S\\b.jpg");
  // A source known from the cache keeps its cached name.
  core::UString target;
  bool isNew = true;
  m->GetCacheName(u"/lib/a.jpg", target, isNew, u"Slide Styles");
  EXPECT_FALSE(isNew);
  EXPECT_EQ(ResourceCacheN(target), "/old/show.resources\\Slide Styles\\a1.jpg");
  EXPECT_EQ(m->LoadCache(u"/no/such/resource.cache"), 0);
}

// A cache file comes with a project: one of 10^5 entries reads its first
// 10^4 (more than any project uses) and ends soon; the entries read work.
TEST(ResourceCache, AHugeCacheFileIsReadUpToItsCap) {
  TResourceCacheTempDir dir;
  std::string text = "folder=/x\r\n[Cache]\r\n";
  for (int i = 0; i < 100000; ++i)
    text += "object cache:cache\r\nfilename=/lib/f" + std::to_string(i) + ".jpg\r\ncachename=/c/f" +
            std::to_string(i) + ".jpg\r\nend\r\n";
  ResourceCacheWriteFile(dir.Path + "/resource.cache", text);
  auto m = core::New<TXYLResourceManager>(nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(m->LoadCache(ResourceCacheU(dir.Path + "/resource.cache")), 10000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(m->GetEntryCount(), 10000);
  ASSERT_NE(m->FindEntry(u"/lib/f9999.jpg"), nullptr);
  EXPECT_EQ(ResourceCacheN(m->FindEntry(u"/lib/f9999.jpg")->CachePath), "/c/f9999.jpg");
  EXPECT_EQ(m->FindEntry(u"/lib/f10000.jpg"), nullptr);
}

// The program's folders in the test's own place and an active project
// whose store holds one custom transition.
class ImportTransitionResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Folders.LibraryFolder = ResourceCacheU(Root.Path + "/lib");
    Folders.UserDataFolder = ResourceCacheU(Root.Path + "/user");
    fs::create_directories(Root.Path + "/lib");
    SetProgramFolders(&Folders);
    Project = core::New<TXylProject>();
    SetActiveProject(Project.Get());
  }
  void TearDown() override {
    SetActiveProject(nullptr);
    Project = nullptr;
    effects::ClearVirtualResourceFolders();
    scene::SetLibraryMacros(scene::DefaultLibraryMacros());
    SetProgramFolders(nullptr);
  }
  void LoadProject(const std::string& Text) {
    ASSERT_TRUE(Project->GetDocument()->LoadFromBytes(core::TByteString::FromString(Text)));
    Project->GetEffectManager()->Clear();
  }
  ini::TIniObject* Object(const char16_t* Section, const char16_t* Name) {
    ini::TIniSection* s = Project->GetDocument()->FindSection(Section);
    ini::TIniObject* root = s ? s->FindObject(u"Root") : nullptr;
    return root ? root->FindObject(Name) : nullptr;
  }
  std::string Value(const char16_t* Section, const char16_t* Name, const char16_t* Key) {
    ini::TIniObject* o = Object(Section, Name);
    return o ? ResourceCacheN(o->ReadValueString(Key, u"")) : "<none>";
  }
  std::string UserFx(const std::string& Name) { return Root.Path + "/user/Transitions/Fx/" + Name; }

  TResourceCacheTempDir Root;
  testing_support::TInstalledProgram Program;
  TProgramFolders Folders;
  core::TRef<TXylProject> Project;
};

std::string Image(const std::string& Name, const std::string& File) {
  return "object " + Name + ":Image\r\nImageName=" + File + "\r\nend\r\n";
}

TEST_F(ImportTransitionResourcesTest, OutsideFilesAreCopiedIntoTheUsersLibraryAndPointedAt) {
  const std::string pics = Root.Path + "/pics";
  ResourceCacheWriteFile(pics + "/bg.jpg", "background");
  ResourceCacheWriteFile(pics + "/a.jpg", "picture a");
  ResourceCacheWriteFile(Root.Path + "/user/s.jpg", "from the store");
  ResourceCacheWriteFile(UserFx("c.jpg"), "already there");
  ResourceCacheWriteFile(UserFx("taken.jpg"), "the library's own");
  ResourceCacheWriteFile(pics + "/taken.jpg", "another picture of that name");
  LoadProject(
      "[Main]\r\nobject TheEffect:AnEffect\r\ntime=1000\r\nobject Fx:custom\r\nislocal=1\r\nbstyle=2\r\n"
      "bfn=" +
      pics + "/bg.jpg\r\nslide_1={E1}\r\nend\r\nend\r\n[effect_{E1}]\r\nobject Root:Root\r\n" +
      Image("A", pics + "/a.jpg") + Image("S", "%store%\\s.jpg") + Image("M", pics + "/missing.jpg") +
      Image("C", "%effects%\\Fx\\c.jpg") + Image("T", pics + "/taken.jpg") + "end\r\n");
  Project->ImportTransitionResources();

  effects::TEffectProp* fx = Project->GetEffectManager()->FindEffect(u"Fx");
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(ResourceCacheN(fx->GetParamValue(u"bfn")), "%effects%\\Fx\\bg.jpg");
  EXPECT_EQ(ResourceCacheReadAll(UserFx("bg.jpg")), "background");
  EXPECT_EQ(Value(u"effect_{E1}", u"A", u"ImageName"), "%effects%\\Fx\\a.jpg");
  EXPECT_EQ(ResourceCacheReadAll(UserFx("a.jpg")), "picture a");
  // "%store%" names are copied but stay as they are.
  EXPECT_EQ(Value(u"effect_{E1}", u"S", u"ImageName"), "%store%\\s.jpg");
  EXPECT_EQ(ResourceCacheReadAll(UserFx("s.jpg")), "from the store");
  // Missing files: nothing copied, the name kept.
  EXPECT_EQ(Value(u"effect_{E1}", u"M", u"ImageName"), pics + "/missing.jpg");
  EXPECT_FALSE(fs::exists(UserFx("missing.jpg")));
  EXPECT_EQ(Value(u"effect_{E1}", u"C", u"ImageName"), "%effects%\\Fx\\c.jpg");
  EXPECT_EQ(ResourceCacheReadAll(UserFx("c.jpg")), "already there");
  // A file of the library is never overwritten by another of its name, and
  // the reference is not pointed at it (the object would show another picture).
  EXPECT_EQ(Value(u"effect_{E1}", u"T", u"ImageName"), pics + "/taken.jpg");
  EXPECT_EQ(ResourceCacheReadAll(UserFx("taken.jpg")), "the library's own");
  // The rewritten names resolve to the copies.
  EXPECT_EQ(ResourceCacheN(scene::ExpandLibraryMacros(u"%effects%\\Fx\\a.jpg")), UserFx("a.jpg"));
  // A second import changes nothing.
  Project->ImportTransitionResources();
  EXPECT_EQ(Value(u"effect_{E1}", u"A", u"ImageName"), "%effects%\\Fx\\a.jpg");
  EXPECT_EQ(ResourceCacheN(fx->GetParamValue(u"bfn")), "%effects%\\Fx\\bg.jpg");
}

// Two pictures of one name from different folders, and a library copy of
// that name holding the same bytes: every reference still shows the bytes
// it showed before the import.
TEST_F(ImportTransitionResourcesTest, EveryReferenceKeepsShowingItsOwnFile) {
  const std::string pics = Root.Path + "/pics";
  ResourceCacheWriteFile(pics + "/one/a.jpg", "first picture named a");
  ResourceCacheWriteFile(pics + "/two/a.jpg", "second picture named a");
  ResourceCacheWriteFile(pics + "/three/a.jpg", "first picture named a");
  ResourceCacheWriteFile(pics + "/b.jpg", "picture b");
  ResourceCacheWriteFile(UserFx("b.jpg"), "picture b");
  LoadProject(
      "[Main]\r\nobject TheEffect:AnEffect\r\nobject Fx:custom\r\nislocal=1\r\nslide_1={E1}\r\nend\r\n"
      "end\r\n[effect_{E1}]\r\nobject Root:Root\r\n" +
      Image("One", pics + "/one/a.jpg") + Image("Two", pics + "/two/a.jpg") +
      Image("Three", pics + "/three/a.jpg") + Image("B", pics + "/b.jpg") + "end\r\n");
  std::map<std::string, std::string> before;
  for (const char16_t* name : {u"One", u"Two", u"Three", u"B"})
    before[ResourceCacheN(name)] = ResourceCacheReadAll(Value(u"effect_{E1}", name, u"ImageName"));
  Project->ImportTransitionResources();
  for (const char16_t* name : {u"One", u"Two", u"Three", u"B"}) {
    const std::string ref = Value(u"effect_{E1}", name, u"ImageName");
    EXPECT_EQ(ResourceCacheReadAll(ResourceCacheN(scene::ExpandLibraryMacros(ResourceCacheU(ref)))), before[ResourceCacheN(name)]) << ResourceCacheN(name) << " -> " << ref;
  }
  EXPECT_EQ(Value(u"effect_{E1}", u"One", u"ImageName"), "%effects%\\Fx\\a.jpg");
  EXPECT_EQ(Value(u"effect_{E1}", u"Two", u"ImageName"), pics + "/two/a.jpg");
  // The same bytes under that name: the copy serves.
  EXPECT_EQ(Value(u"effect_{E1}", u"Three", u"ImageName"), "%effects%\\Fx\\a.jpg");
  EXPECT_EQ(Value(u"effect_{E1}", u"B", u"ImageName"), "%effects%\\Fx\\b.jpg");
  EXPECT_EQ(ResourceCacheReadAll(UserFx("a.jpg")), "first picture named a");
}

// Copies that cannot be made (the effect's folder is taken by a file, the
// source is a pipe, a link at the copy's place leads out of the user's
// folder) leave their references working, and nothing is written through
// the link nor into the program's library; a pipe whose name the library
// holds is not opened (it would block).
TEST_F(ImportTransitionResourcesTest, FailedCopiesKeepTheirReferencesAndLinksAreNotFollowed) {
  const std::string pics = Root.Path + "/pics";
  ResourceCacheWriteFile(pics + "/a.jpg", "picture a");
  ResourceCacheWriteFile(pics + "/b.jpg", "picture b");
  ASSERT_EQ(::mkfifo((pics + "/pipe.jpg").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((pics + "/pipe2.jpg").c_str(), 0600), 0);
  ResourceCacheWriteFile(Root.Path + "/user/Transitions/Blocked", "a file where the effect's folder would be");
  ResourceCacheWriteFile(UserFx("pipe2.jpg"), "the library's own");
  fs::create_directories(Root.Path + "/user/Transitions/Fx");
  fs::create_symlink(Root.Path + "/outside/b.jpg", UserFx("b.jpg"));
  LoadProject(
      "[Main]\r\nobject TheEffect:AnEffect\r\nobject Blocked:custom\r\nislocal=1\r\nslide_1={E1}\r\nend\r\n"
      "object Fx:custom\r\nislocal=1\r\nslide_1={E2}\r\nend\r\nend\r\n"
      "[effect_{E1}]\r\nobject Root:Root\r\n" +
      Image("A", pics + "/a.jpg") + "end\r\n[effect_{E2}]\r\nobject Root:Root\r\n" +
      Image("B", pics + "/b.jpg") + Image("P", pics + "/pipe.jpg") + Image("Q", pics + "/pipe2.jpg") +
      "end\r\n");
  Project->ImportTransitionResources();
  EXPECT_EQ(Value(u"effect_{E1}", u"A", u"ImageName"), pics + "/a.jpg");
  EXPECT_EQ(Value(u"effect_{E2}", u"P", u"ImageName"), pics + "/pipe.jpg");
  EXPECT_FALSE(fs::exists(fs::symlink_status(UserFx("pipe.jpg"))));
  EXPECT_EQ(Value(u"effect_{E2}", u"Q", u"ImageName"), pics + "/pipe2.jpg");
  // The link leads out of the user's folder, so the name resolves into the
  // program's own library: nothing is written there nor where the link points.
  EXPECT_EQ(Value(u"effect_{E2}", u"B", u"ImageName"), pics + "/b.jpg");
  EXPECT_FALSE(fs::exists(Root.Path + "/outside/b.jpg"));
  EXPECT_FALSE(fs::exists(Root.Path + "/lib/Transitions/Fx/b.jpg"));
  EXPECT_TRUE(fs::is_symlink(UserFx("b.jpg")));
}

TEST_F(ImportTransitionResourcesTest, NamesThatWouldLeaveTheLibraryCopyNothing) {
  const std::string pics = Root.Path + "/pics";
  ResourceCacheWriteFile(pics + "/a.jpg", "picture a");
  // Effect names are folders of the library: ".." and "a/b" are refused.
  LoadProject(
      "[Main]\r\nobject TheEffect:AnEffect\r\nobject ..:custom\r\nislocal=1\r\nslide_1={E1}\r\nend\r\n"
      "end\r\n[effect_{E1}]\r\nobject Root:Root\r\n" +
      Image("A", pics + "/a.jpg") + Image("D", pics + "/..") + Image("E", pics + "/") + "end\r\n");
  Project->ImportTransitionResources();
  EXPECT_EQ(Value(u"effect_{E1}", u"A", u"ImageName"), pics + "/a.jpg");
  EXPECT_FALSE(fs::exists(Root.Path + "/user/a.jpg"));
  EXPECT_FALSE(fs::exists(Root.Path + "/a.jpg"));
  // A folder as a reference names no file.
  auto m = ManagerIn(Root.Path + "/cache");
  effects::TEffectProp* e = Project->GetEffectManager()->GetEffect(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ScanResourceFiles(m.Get(), e, rsCountFiles | rsCopyFiles | rsRewriteRefs, u"Sub"), 1);
  EXPECT_EQ(Value(u"effect_{E1}", u"D", u"ImageName"), pics + "/..");
  EXPECT_EQ(Value(u"effect_{E1}", u"E", u"ImageName"), pics + "/");
  EXPECT_EQ(ResourceCacheReadAll(Root.Path + "/cache/Sub/a.jpg"), "picture a");
}

TEST_F(ImportTransitionResourcesTest, HostileEffectsEndQuickly) {
  // 10^5 variant items, a 1 MB name, sections that are missing or name each other.
  std::string doc = "[Main]\r\nobject TheEffect:AnEffect\r\nobject many:custom\r\nislocal=1\r\n";
  for (int i = 1; i <= 100000; ++i)
    doc += "slide_" + std::to_string(i) + "={M" + std::to_string(i % 7) + "}\r\n";
  doc += "bstyle=2\r\nbfn=" + std::string(1 << 20, 'b') + "\r\nend\r\nend\r\n";
  doc += "[effect_{M1}]\r\nslide_1={M2}\r\nobject Root:Root\r\n" + Image("I", std::string(1 << 20, 'x')) +
         "end\r\n";
  doc += "[effect_{M2}]\r\nslide_1={M1}\r\n";
  LoadProject(doc);
  const auto start = std::chrono::steady_clock::now();
  Project->ImportTransitionResources();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(Value(u"effect_{M1}", u"I", u"ImageName").size(), size_t(1) << 20);
  EXPECT_FALSE(fs::exists(Root.Path + "/user/Transitions/many"));
}

TEST_F(ImportTransitionResourcesTest, EffectResourcesGoIntoTheGivenFolderOnly) {
  const std::string pics = Root.Path + "/pics";
  ResourceCacheWriteFile(pics + "/a.jpg", "picture a");
  LoadProject(
      "[Main]\r\nobject TheEffect:AnEffect\r\nobject Fx:custom\r\nislocal=1\r\nslide_1={E1}\r\nend\r\n"
      "end\r\n[effect_{E1}]\r\nobject Root:Root\r\n" +
      Image("A", pics + "/a.jpg") + "end\r\n");
  effects::TEffectProp* e = Project->GetEffectManager()->GetEffect(0);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(CacheEffectResources(e, rsCopyFiles | rsRewriteRefs, u""));
  EXPECT_EQ(Value(u"effect_{E1}", u"A", u"ImageName"), pics + "/a.jpg");
  const std::string folder = Root.Path + "/styles/Own";
  EXPECT_TRUE(CacheEffectResources(e, rsCopyFiles | rsRewriteRefs, ResourceCacheU(folder)));
  EXPECT_EQ(ResourceCacheReadAll(folder + "/a.jpg"), "picture a");
  std::string copy = Value(u"effect_{E1}", u"A", u"ImageName");
  std::replace(copy.begin(), copy.end(), '\\', '/');
  EXPECT_EQ(copy, folder + "/a.jpg");
  // The effect library's copier (user effects saved into their folders) is this one.
  const std::string other = Root.Path + "/user/Transitions/Other";
  EXPECT_TRUE(effects::CopyEffectResources(e, rsCopyFiles | rsRewriteRefs, ResourceCacheU(other)));
  EXPECT_EQ(ResourceCacheReadAll(other + "/a.jpg"), "picture a");
}

}  // namespace
}  // namespace project
