/*
 * Checks how custom effects in a store are tied to folders on disk. Each test parses a small store
 * text, usually puts a user effect manager over a temporary root, and compares what the manager
 * reports with what lies in the file system. An effect's name selects the source file
 * root/name/name.effsrc, and the guid of its slide selects the section in that file; edits stay in
 * memory until Save. Deleting and saving are also tried with names that would lead out of the root
 * or to the root itself. The last tests cover the process-wide manager creators and the smallest
 * custom project.
 */
#include "effects/user_effects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/tests/test_support.h"
#include "effects/library_hooks.h"
#include "effects/tests/effects_test_support.h"
#include "os/path_strings.h"

namespace effects {
namespace {

namespace fs = std::filesystem;
using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using test_support::Document;
using test_support::Utf8;

// The UTF-8 byte order mark, which a saved source file has to start with.
const std::string kUserEffectsBom = "\xEF\xBB\xBF";

// Widens byte by byte without decoding, so it suits ASCII text only. Going through begin and end
// keeps embedded zero characters, which the unsafe names need.
UString UserEffectsU(const std::string& Text) { return core::UString(Text.begin(), Text.end()); }

// The text of a store with its default time; Effects is pasted in before the closing end and has
// to consist of whole lines.
std::string Store(const std::string& Effects, int32_t Time = 2000) {
  return "[Main]\nobject TheEffect:AnEffect\n  time=" + std::to_string(Time) + "\n" + Effects + "end\n";
}

// Ties the two sides together: the store names it as slide_1, and the source file has a section
// called "effect_" followed by it.
const std::string kGuid = "11111111-2222-3333-4444-555555555555";

// Extra goes inside the object, so each of its lines needs its own line break, or the closing end
// would run into it.
std::string CustomEffect(const std::string& Name, const std::string& Extra = "") {
  return "  object " + Name + ":custom\n    slide_1=" + kGuid + "\n" + Extra + "  end\n";
}

core::TRef<TXYLUserEffectManager> UserManager(ini::TIniFile* Doc, const std::string& Folder) {
  return core::New<TXYLUserEffectManager>(Doc, UserEffectsU(Folder));
}

TEST(UserEffects, RootFolderWithoutTrailingSeparator) {
  TTempFolder temp;
  auto doc = Document(Store(CustomEffect("fx")));
  auto manager = UserManager(doc.Get(), temp.Path());
  // The path is passed without a slash at its end and comes back with one; the effect paths are
  // built on that form.
  EXPECT_EQ(Utf8(manager->GetRootFolder()), temp.Path() + "/");
  EXPECT_EQ(Utf8(manager->GetEffectPath(u"fx")), temp.Path() + "/fx/");
  EXPECT_EQ(Utf8(manager->GetFolder(u"fx")), "fx/");
  // An empty name gives an empty relative folder, not a lone slash.
  EXPECT_EQ(Utf8(manager->GetFolder(u"")), "");
  auto* effect = static_cast<TUserEffectProp*>(manager->FindEffect(u"fx"));
  ASSERT_TRUE(effect);
  EXPECT_EQ(Utf8(effect->GetSourceFileName()), temp.Path() + "/fx/fx.effsrc");
  // The store gives no size, so these are the manager's defaults.
  EXPECT_EQ(manager->GetWidth(), 1920);
  EXPECT_EQ(manager->GetHeight(), 1080);
}

TEST(UserEffects, MissingRootFolderFallsBackToTheUserStore) {
  TTempFolder temp;
  auto doc = Document(Store(""));
  // This folder is never created. A missing folder and an empty path both lead to the folder of
  // the user's own store file.
  auto manager = UserManager(doc.Get(), temp.Native("missing"));
  EXPECT_EQ(Utf8(manager->GetRootFolder()),
            Utf8(os::ExtractParentPath(TXYLEffectManager::GetEffectUserFileName(), true)));
  auto plain = UserManager(doc.Get(), "");
  EXPECT_EQ(Utf8(plain->GetRootFolder()), Utf8(manager->GetRootFolder()));
}

TEST(UserEffects, NewSourceIsMadeInMemoryAndSavedWithItsMinorVersion) {
  TTempFolder temp;
  auto doc = Document(Store(CustomEffect("fx")));
  auto manager = UserManager(doc.Get(), temp.Path());
  auto* effect = static_cast<TUserEffectProp*>(manager->FindEffect(u"fx"));
  // Passing true creates the section when the source has none. That also makes the effect's
  // folder, but not yet the file.
  ini::TIniSection* section = effect->GetVariantSection(0, true);
  ASSERT_TRUE(section);
  EXPECT_EQ(Utf8(section->GetName()), "effect_" + kGuid);
  EXPECT_TRUE(fs::is_directory(temp.Native("fx")));
  EXPECT_FALSE(fs::exists(temp.Native("fx/fx.effsrc")));  // nothing written before Save
  ASSERT_TRUE(effect->GetSource()->FindSection(u"Main"));

  // Both edits go to the source in memory; the file read back after Save has to show them.
  effect->GetSource()->WriteString(u"Main", u"minorversion", u"7");
  section->GetOrAddValue(u"CoverMode")->SetValue(u"1");
  effect->Save();
  const std::string saved = ReadAll(temp.Native("fx/fx.effsrc"));
  EXPECT_EQ(saved.substr(0, 3), kUserEffectsBom);
  EXPECT_NE(saved.find("minorversion=7"), std::string::npos);
  EXPECT_NE(saved.find("[effect_" + kGuid + "]"), std::string::npos);
  EXPECT_EQ(Utf8(effect->GetParamValue(u"minorversion")), "7");
}

TEST(UserEffects, RenamedEffectOpensTheFileOfItsNewName) {
  TTempFolder temp;
  fs::create_directories(temp.Native("renamed"));
  // The file waiting under the new name holds a section for the same guid, so only Marker proves
  // which file was opened.
  WriteAll(temp.Native("renamed/renamed.effsrc"),
           kUserEffectsBom + "[Main]\nminorversion=3\n[effect_" + kGuid + "]\nMarker=renamed\n");
  auto doc = Document(Store(CustomEffect("fx")));
  auto manager = UserManager(doc.Get(), temp.Path());
  auto* effect = static_cast<TUserEffectProp*>(manager->FindEffect(u"fx"));
  // Opens the source under the old name first; without this there would be no loaded source for
  // the rename to drop.
  ASSERT_TRUE(effect->GetVariantSectionByName(UserEffectsU(kGuid), true));
  EXPECT_EQ(Utf8(effect->GetSourceFileName()), temp.Path() + "/fx/fx.effsrc");
  effect->SetNameAndType(u"renamed", u"custom");
  // The rename lets go of the loaded source, and the next section lookup opens the file of the new
  // name. That lookup passes false, so the section it finds was read and not created.
  EXPECT_FALSE(effect->GetSource());
  const ini::TIniSection* section = effect->GetVariantSectionByName(UserEffectsU(kGuid), false);
  ASSERT_TRUE(section);
  EXPECT_EQ(Utf8(ini::GetValue(section->FindValue(u"Marker"))), "renamed");
  EXPECT_EQ(Utf8(effect->GetSourceFileName()), temp.Path() + "/renamed/renamed.effsrc");
}

TEST(UserEffects, OwnTimeBeatsTheStoreDefault) {
  auto doc = Document(Store(CustomEffect("own", "    time=1500\n") + CustomEffect("plain")));
  auto manager = UserManager(doc.Get(), "");
  EXPECT_EQ(manager->FindEffect(u"own")->GetDuration(), 1500);
  EXPECT_EQ(manager->FindEffect(u"plain")->GetDuration(), 2000);
  // A plain store reads the store's default for both.
  auto plainManager = core::New<TXYLEffectManager>(doc.Get(), -1, -1);
  EXPECT_EQ(plainManager->FindEffect(u"own")->GetDuration(), 2000);
}

TEST(UserEffects, DeleteEffectRemovesItsFolderOnly) {
  TTempFolder temp;
  const std::string root = temp.Native("root");
  fs::create_directories(root + "/fx");
  WriteAll(root + "/fx/fx.effsrc", "x");
  WriteAll(root + "/keep.txt", "keep");
  auto doc = Document(Store(CustomEffect("fx")));
  auto manager = UserManager(doc.Get(), root);
  // The folder goes with its contents and the store entry with it, while a file beside the folder
  // stays.
  EXPECT_TRUE(manager->DeleteEffect(manager->FindEffect(u"fx")));
  EXPECT_FALSE(fs::exists(root + "/fx"));
  EXPECT_EQ(ReadAll(root + "/keep.txt"), "keep");
  EXPECT_EQ(manager->IndexOf(u"fx"), -1);

  // A read-only store keeps the entry and the folder.
  fs::create_directories(root + "/ro");
  auto roDoc = Document(Store(CustomEffect("ro")));
  auto readOnly = UserManager(roDoc.Get(), root);
  // The flag is set before the call: the deletion has to be refused before the folder is touched.
  readOnly->ReadOnly = true;
  EXPECT_FALSE(readOnly->DeleteEffect(readOnly->FindEffect(u"ro")));
  EXPECT_TRUE(fs::is_directory(root + "/ro"));
}

// Names from an imported store that are no plain folder name: the store
// entry goes, the root and everything beside it stay.
TEST(UserEffects, DeleteEffectOfUnsafeNamesKeepsTheRoot) {
  TTempFolder temp;
  const std::string root = temp.Native("root");
  // sub and sub/b really exist, as does x beside the root, so a name wrongly followed as a path
  // would have something to destroy.
  fs::create_directories(root + "/sub");
  WriteAll(root + "/keep.txt", "keep");
  fs::create_directories(root + "/sub/b");
  WriteAll(root + "/sub/b/keep.txt", "keep");
  fs::create_directories(temp.Native("x"));
  WriteAll(temp.Native("x/outside.txt"), "outside");
  // The empty name, "." and "sub/.." lead to the root itself, ".." and "../x" out of it, and
  // "sub/b" to a nested folder. The explicit length keeps the zero character, at which the string
  // would otherwise end as the plain name "sub".
  for (const std::string& name : {std::string(), std::string("../x"), std::string(".."), std::string("."),
                                 std::string("sub/.."), std::string("a\\..\\.."), std::string("sub/b"),
                                 std::string("sub\0/..", 6), std::string("sub\n")}) {
    auto doc = Document(Store(""));
    ini::TIniObject* root_ = doc->FindSection(u"Main")->FindObjectOfType(u"TheEffect", u"AnEffect");
    // The entry is made through the object interface because a name with a line break could not
    // stand on one line of store text.
    ini::TIniObject::Create(root_, UserEffectsU(name), u"custom");
    auto manager = UserManager(doc.Get(), root);
    // The entry is fetched by index, as it is the only one in this store.
    TEffectProp* effect = manager->GetEffect(0);
    ASSERT_TRUE(effect) << name;
    EXPECT_TRUE(manager->DeleteEffect(effect)) << name;
    EXPECT_EQ(ReadAll(root + "/keep.txt"), "keep") << name;
    EXPECT_TRUE(fs::is_directory(root + "/sub")) << name;
    EXPECT_EQ(ReadAll(root + "/sub/b/keep.txt"), "keep") << name;
    EXPECT_EQ(ReadAll(temp.Native("x/outside.txt")), "outside") << name;
  }
}

TEST(UserEffects, SaveOfAnUnsafeNameWritesNothing) {
  TTempFolder temp;
  const std::string root = temp.Native("root");
  fs::create_directories(root);
  auto doc = Document(Store(CustomEffect("fx")));
  auto manager = UserManager(doc.Get(), root);
  TEffectProp* effect = manager->FindEffect(u"fx");
  // The effect starts with a usable name and gets the bad one by renaming. An empty source file
  // name then marks it as having no place on disk.
  effect->SetNameAndType(u"../x", u"custom");
  auto* user = static_cast<TUserEffectProp*>(effect);
  EXPECT_EQ(Utf8(user->GetSourceFileName()), "");
  // A section can still be made in memory, so Save has something to write and has to refuse
  // because of the name.
  ASSERT_TRUE(user->GetVariantSectionByName(UserEffectsU(kGuid), true));
  user->Save();
  EXPECT_FALSE(fs::exists(temp.Native("x")));
  EXPECT_TRUE(fs::is_empty(root));
  size_t entries = 0;
  // Counts whatever lies beside root in the temporary folder, which catches a stray file under a
  // name other than x.
  for (const auto& entry : fs::directory_iterator(temp.Path())) entries += entry.path().filename() != "root";
  EXPECT_EQ(entries, 0u);
}

TEST(UserEffects, CreatorsAreInstalledAtStart) {
  auto doc = Document(Store(""));
  // Runs before the test changes the creators, so it sees what was installed at start-up.
  core::TRef<TXYLEffectManager> manager = NewLibraryEffectManager(doc.Get());
  EXPECT_TRUE(dynamic_cast<TXYLUserEffectManager*>(manager.Get()));
  TTempFolder temp;
  core::TRef<TXYLEffectManager> in = NewLibraryEffectManagerIn(doc.Get(), UserEffectsU(temp.Path()));
  auto* user = dynamic_cast<TXYLUserEffectManager*>(in.Get());
  ASSERT_TRUE(user);
  EXPECT_EQ(Utf8(user->GetRootFolder()), temp.Path() + "/");

  SetEffectManagerCreators(nullptr, nullptr);
  EXPECT_FALSE(dynamic_cast<TXYLUserEffectManager*>(NewLibraryEffectManager(doc.Get()).Get()));
  // The creators are shared by the whole process; without this step later tests would get the
  // plain manager.
  InstallUserEffectCreators();
  EXPECT_TRUE(dynamic_cast<TXYLUserEffectManager*>(NewLibraryEffectManager(doc.Get()).Get()));
}

TEST(UserEffects, LeastCustomEffectProject) {
  core::TRef<ini::TIniFile> project = NewCustomEffectProject(nullptr, 2500);
  ASSERT_TRUE(project);
  EXPECT_TRUE(project->FindSection(u"Main"));
  EXPECT_EQ(project->ReadInteger(u"Times", u"opt_slidescount", 0), 1);
  // The time passed in comes back as the second sync position.
  EXPECT_EQ(project->ReadInteger(u"Times", u"opt_synchpos2", 0), 2500);
  const ini::TIniSection* slide = project->FindSection(u"Slide1");
  ASSERT_TRUE(slide);
  EXPECT_EQ(Utf8(ini::GetValue(slide->FindValue(u"CoverMode"))), "1");
  const ini::TIniObject* container = slide->FindObjectOfType(u"Container", u"Root");
  ASSERT_TRUE(container);
  EXPECT_EQ(container->Objects()->GetCount(), 2);
  // A null first argument is accepted and counts as success; an empty target folder is a failure.
  EXPECT_TRUE(CopyEffectResources(nullptr, 6, u"/tmp/folder"));
  EXPECT_FALSE(CopyEffectResources(nullptr, 6, u""));
}

}  // namespace
}  // namespace effects
