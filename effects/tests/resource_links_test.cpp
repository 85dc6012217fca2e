#include "effects/resource_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_utils.h"
#include "effects/tests/effects_test_support.h"
#include "scene/library_macros.h"

namespace effects {
namespace {

namespace fs = std::filesystem;
using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using test_support::Utf8;

const std::string kBom = "\xEF\xBB\xBF";

UString U(const std::string& Text) { return core::UString(Text.begin(), Text.end()); }

void Put(const std::string& Path, const std::string& Bytes) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteAll(Path, Bytes);
}

// A library of a writable folder W and a read-only folder R, both inside
// <temp>/lib, so that "../../x" from W names <temp>/x.
class ResourceLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    W = Temp.Native("lib/W");
    R = Temp.Native("lib/R");
    fs::create_directories(W);
    fs::create_directories(R);
    SetVirtualResourceFolders(core::TCommaList::SplitStr(U(W + "|" + R), '|'), 0);
  }
  void TearDown() override { ClearVirtualResourceFolders(); }

  std::string InW(const std::string& Name) const { return W + "/" + Name; }
  std::string InR(const std::string& Name) const { return R + "/" + Name; }

  TTempFolder Temp;
  std::string W, R;
};

TEST(ResourceLinksMacros, ExpandFolderMacros) {
  const struct {
    const char16_t* Path;
    const char16_t* Expanded;
  } cases[] = {
      {u"%styles%\\A\\b.jpg", u"Slide Styles\\A\\b.jpg"},
      {u"%store%\\x", u"x"},
      {u"%STYLES%\\y", u"Slide Styles\\y"},
      {u"%effects%/t.png", u"Transitions\\t.png"},
      {u"C:\\a%b", u"C:\\a%b"},
      {u"Slide Styles/plain.jpg", u"Slide Styles/plain.jpg"},
      {u"%other%\\z", u"%other%\\z"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8(ExpandFolderMacros(c.Path)), Utf8(c.Expanded)) << Utf8(c.Path);
}

TEST(ResourceLinksMacros, WithoutChainPathsStay) {
  ClearVirtualResourceFolders();
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/a.jpg")), "Slide Styles/a.jpg");
  EXPECT_FALSE(OpenResourceFile(u"Slide Styles/a.jpg"));
  EXPECT_FALSE(LinkResourceFile(u"a", u"b"));
  EXPECT_FALSE(DeleteResourceFile(u"a"));
}

TEST_F(ResourceLinks, ResolvesAlongTheChain) {
  Put(InR("Slide Styles/A/only_r.jpg"), "r");
  Put(InR("Slide Styles/A/both.jpg"), "r");
  Put(InW("Slide Styles/A/both.jpg"), "w");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/A/only_r.jpg")), InR("Slide Styles/A/only_r.jpg"));
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"%styles%\\A\\both.jpg")), InW("Slide Styles/A/both.jpg"));
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/A/nowhere.jpg")), InW("Slide Styles/A/nowhere.jpg"));
  // The file accessor's hook is the chain's resolver.
  EXPECT_EQ(Utf8(scene::ResolveLinkedPath(u"Slide Styles/A/only_r.jpg")), InR("Slide Styles/A/only_r.jpg"));
  EXPECT_TRUE(ResourceFileExists(u"Slide Styles/A/only_r.jpg"));
  EXPECT_FALSE(ResourceFileExists(u"Slide Styles/A/nowhere.jpg"));

  // Opening a name present nowhere creates it in the writable folder.
  {
    core::TRef<TVirtualStream> stream = OpenResourceFile(u"Slide Styles/A/nowhere.jpg");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->WriteData("new", 3), 3);
  }
  EXPECT_EQ(ReadAll(InW("Slide Styles/A/nowhere.jpg")), "new");
  EXPECT_FALSE(fs::exists(InR("Slide Styles/A/nowhere.jpg")));

  EXPECT_EQ(Utf8(GetResourceFolder(0)->Folder), W + "/");
  EXPECT_EQ(Utf8(GetResourceFolder(1)->Folder), R + "/");
  EXPECT_TRUE(GetResourceFolder(1)->ReadOnly);
  EXPECT_FALSE(GetResourceFolder(2));
  EXPECT_EQ(Utf8(FindResourceFolder(U(W))->Folder), R + "/");
}

TEST_F(ResourceLinks, ReadOnlyFolderKeepsItsFiles) {
  Put(InR("Slide Styles/A/r.jpg"), "r");
  EXPECT_FALSE(DeleteResourceFile(u"Slide Styles/A/r.jpg"));
  EXPECT_FALSE(DeleteResourceFile(U(InR("Slide Styles/A/r.jpg"))));
  EXPECT_EQ(ReadAll(InR("Slide Styles/A/r.jpg")), "r");
  core::TRef<TVirtualStream> stream = OpenResourceFile(u"Slide Styles/A/r.jpg");
  ASSERT_TRUE(stream);
  char bytes[2] = {};
  EXPECT_EQ(stream->ReadData(bytes, 2), 1);
  EXPECT_EQ(bytes[0], 'r');
  EXPECT_THROW(stream->WriteData("w", 1), os::EFileWriteError);
  EXPECT_THROW(stream->Clear(), os::EFileWriteError);
  EXPECT_EQ(ReadAll(InR("Slide Styles/A/r.jpg")), "r");
  // A relative name that climbs out of every folder belongs to none.
  EXPECT_FALSE(OpenResourceFile(u"Slide Styles/../../../x.jpg"));
  EXPECT_FALSE(fs::exists(Temp.Native("x.jpg")));
}

TEST_F(ResourceLinks, LinkAndRegistryFilesAreTheGoldenTexts) {
  Put(InW("Slide Styles/S1/p.jpg"), "picture");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles\\S1\\p.jpg", u"Slide Styles\\S2\\p.jpg"));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/p.jpg.xyllnk")), kBom + "item1=Slide Styles/S1/p.jpg\r\n");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg.xyllnk")), kBom + "item1=Slide Styles/S2/p.jpg\r\n");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/p.jpg")));
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"%styles%\\S2\\p.jpg")), InW("Slide Styles/S1/p.jpg"));
  EXPECT_TRUE(ResourceFileExists(u"Slide Styles/S2/p.jpg"));

  // A second link is added to the registry; every link file names the target.
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S3/q.jpg"));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg.xyllnk")),
            kBom + "item1=Slide Styles/S2/p.jpg\r\nitem2=Slide Styles/S3/q.jpg\r\n");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S3/q.jpg.xyllnk")), kBom + "item1=Slide Styles/S1/p.jpg\r\n");
}

// Link and registry files of packages written with "\" (and one without a
// byte-order mark) are read as the same names.
TEST_F(ResourceLinks, PackageFilesWithBackslashesAreRead) {
  Put(InW("Slide Styles/S1/p.jpg"), "picture");
  Put(InW("Slide Styles/S1/p.jpg.xyllnk"), kBom + "item1=Slide Styles\\S2\\p.jpg\r\n");
  Put(InW("Slide Styles/S2/p.jpg.xyllnk"), "item1=Slide Styles\\S1\\p.jpg\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S2/p.jpg")), InW("Slide Styles/S1/p.jpg"));
  {
    const core::TRef<TFileLinker> linker = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
    ASSERT_EQ(linker->LinkCount(), 1);
    EXPECT_EQ(Utf8(linker->GetLink(0)), "Slide Styles/S2/p.jpg");
  }
  DeleteResourceFile(u"Slide Styles\\S1\\p.jpg");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/p.jpg")), "picture");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/p.jpg.xyllnk")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1")));
}

TEST_F(ResourceLinks, DeletingTheTargetHandsItOver) {
  Put(InW("Slide Styles/S1/p.jpg"), "picture");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  DeleteResourceFile(u"Slide Styles/S1/p.jpg");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg.xyllnk")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/p.jpg.xyllnk")));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/p.jpg")), "picture");
}

TEST_F(ResourceLinks, LastLinkDeletesAMirrorButKeepsAStyleFile) {
  // Linked from the read-only folder: the file is mirrored into W first.
  Put(InR("Transitions/T/pic.png"), "shared");
  ASSERT_TRUE(LinkResourceFile(u"Transitions/T/pic.png", u"Slide Styles/S2/pic.png"));
  const std::string mirrored = InW("Mirror/Transitions/T/pic.png");
  EXPECT_EQ(ReadAll(mirrored), "shared");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/pic.png.xyllnk")), kBom + "item1=Mirror/Transitions/T/pic.png\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S2/pic.png")), mirrored);
  DeleteResourceFile(u"Slide Styles/S2/pic.png");
  EXPECT_FALSE(fs::exists(mirrored));
  EXPECT_FALSE(fs::exists(InW("Mirror")));  // the folders left empty go too
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2")));
  EXPECT_EQ(ReadAll(InR("Transitions/T/pic.png")), "shared");

  // Under "Slide Styles" the target stays when its last link goes.
  Put(InW("Slide Styles/S1/p.jpg"), "picture");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S3/p.jpg"));
  DeleteResourceFile(u"Slide Styles/S3/p.jpg");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "picture");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg.xyllnk")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S3/p.jpg.xyllnk")));
}

TEST_F(ResourceLinks, LinkFileWithoutItemLeadsNowhere) {
  Put(InW("Slide Styles/S1/empty.jpg.xyllnk"), kBom + "other=1\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S1/empty.jpg")), InW("Slide Styles/S1/empty.jpg"));
  EXPECT_FALSE(ResourceFileExists(u"Slide Styles/S1/empty.jpg"));
}

TEST_F(ResourceLinks, WritingThroughALinkLeavesTheTarget) {
  Put(InW("Slide Styles/S1/p.jpg"), "0123456789");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S3/p.jpg"));
  {
    core::TRef<TVirtualStream> stream = OpenResourceFile(u"Slide Styles/S2/p.jpg");
    ASSERT_TRUE(stream);
    EXPECT_EQ(Utf8(stream->LinkName), "Slide Styles/S2/p.jpg");
    stream->SetPosition(4);
    EXPECT_EQ(stream->WriteData("ab", 2), 2);
    EXPECT_EQ(stream->GetPosition(), 6);
    EXPECT_TRUE(stream->LinkName.empty());
    EXPECT_EQ(Utf8(stream->RealFileName), InW("Slide Styles/S2/p.jpg"));
  }
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "0123456789");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/p.jpg")), "0123ab6789");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/p.jpg.xyllnk")));
  // The other link still shares the target.
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg.xyllnk")), kBom + "item1=Slide Styles/S3/p.jpg\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S3/p.jpg")), InW("Slide Styles/S1/p.jpg"));
}

TEST_F(ResourceLinks, WritingASharedTargetHandsItOverFirst) {
  Put(InW("Slide Styles/S1/p.jpg"), "0123456789");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  {
    core::TRef<TVirtualStream> stream = OpenResourceFile(u"Slide Styles/S1/p.jpg");
    ASSERT_TRUE(stream);
    stream->SetPosition(8);
    EXPECT_EQ(stream->WriteData("xy", 2), 2);
  }
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "01234567xy");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/p.jpg")), "0123456789");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg.xyllnk")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/p.jpg.xyllnk")));
}

// Link values of imported packages that reach outside the library: refused,
// so the file they name survives every delete and hand-over.
TEST_F(ResourceLinks, TargetsOutsideTheBaseAreRefused) {
  const std::string outside = Temp.Native("outside.jpg");
  const std::string absolute = Temp.Native("absolute.jpg");
  Put(outside, "keep me");
  Put(absolute, "keep me too");
  Put(InW("Slide Styles/S1/a.jpg.xyllnk"), kBom + "item1=../../outside.jpg\r\n");
  Put(InW("Slide Styles/S1/b.jpg.xyllnk"), kBom + "item1=" + absolute + "\r\n");
  Put(InW("Slide Styles/S1/c.jpg.xyllnk"), kBom + "item1=Slide Styles\\..\\..\\..\\outside.jpg\r\n");
  // A registry naming outside files as its links.
  Put(InW("Mirror/m.jpg"), "mirror");
  Put(InW("Mirror/m.jpg.xyllnk"), kBom + "item1=../../outside.jpg\r\nitem2=" + absolute + "\r\n");

  for (const char16_t* name : {u"Slide Styles/S1/a.jpg", u"Slide Styles/S1/b.jpg", u"Slide Styles/S1/c.jpg"})
    EXPECT_EQ(Utf8(ResolveLinkedPath(name)), W + "/" + Utf8(name));
  EXPECT_FALSE(ResourceFileExists(u"Slide Styles/S1/a.jpg"));

  {
    const core::TRef<TFileLinker> linker = core::New<TFileLinker>(U(W), u"Mirror/m.jpg", false);
    EXPECT_EQ(linker->LinkCount(), 0);
    EXPECT_FALSE(linker->AddLink(u"../../outside.jpg"));
    EXPECT_FALSE(linker->AddLink(u"Slide Styles/../../x.jpg"));
  }
  DeleteResourceFile(u"Slide Styles/S1/a.jpg");
  DeleteResourceFile(u"Slide Styles/S1/b.jpg");
  DeleteResourceFile(u"Mirror/m.jpg");
  DeleteResourceFile(u"../outside.jpg");
  DeleteResourceFile(U(outside));
  DeleteResourceFolderFiles(U(InW("Slide Styles")));
  EXPECT_FALSE(LinkResourceFile(u"Slide Styles/x.jpg", u"../../outside.jpg"));
  EXPECT_EQ(ReadAll(outside), "keep me");
  EXPECT_EQ(ReadAll(absolute), "keep me too");
  EXPECT_FALSE(fs::exists(Temp.Native("outside.jpg.xyllnk")));
}

// A symbolic link inside the library that leads out of it is never followed.
TEST_F(ResourceLinks, SymbolicLinksOutOfTheBaseAreNotFollowed) {
  const std::string out = Temp.Native("out");
  Put(out + "/x.jpg", "outside");
  Put(out + "/x.jpg.xyllnk", kBom + "item1=Slide Styles/S1/x.jpg\r\n");
  Put(out + "/reg.txt", "outside registry");
  fs::create_directories(InW("Mirror"));
  fs::create_symlink(out, InW("Mirror/evil"));
  Put(InW("Slide Styles/S1/x.jpg.xyllnk"), kBom + "item1=Mirror/evil/x.jpg\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S1/x.jpg")), InW("Slide Styles/S1/x.jpg"));
  DeleteResourceFile(u"Slide Styles/S1/x.jpg");
  DeleteResourceFile(u"Mirror/evil/x.jpg");
  DeleteResourceFolderFiles(U(InW("Mirror")));
  EXPECT_EQ(ReadAll(out + "/x.jpg"), "outside");

  // A registry that is a symbolic link to a file outside is not written through.
  Put(InW("Slide Styles/S2/p.jpg"), "p");
  fs::create_symlink(out + "/reg.txt", InW("Slide Styles/S2/p.jpg.xyllnk"));
  EXPECT_FALSE(LinkResourceFile(u"Slide Styles/S2/p.jpg", u"Slide Styles/S3/p.jpg"));
  EXPECT_EQ(ReadAll(out + "/reg.txt"), "outside registry");
  EXPECT_TRUE(fs::is_symlink(InW("Slide Styles/S2/p.jpg.xyllnk")));
}

TEST_F(ResourceLinks, CyclesAndLongChainsEnd) {
  Put(InW("Slide Styles/A.jpg.xyllnk"), kBom + "item1=Slide Styles/B.jpg\r\n");
  Put(InW("Slide Styles/B.jpg.xyllnk"), kBom + "item1=Slide Styles/A.jpg\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/A.jpg")), InW("Slide Styles/A.jpg"));
  ResourceFileExists(u"Slide Styles/A.jpg");
  DeleteResourceFile(u"Slide Styles/A.jpg");
  DeleteResourceFile(u"Slide Styles/B.jpg");

  // 1000 links in a row, the last naming a real file.
  const int n = 1000;
  for (int i = 0; i < n; ++i)
    Put(InW("Transitions/c" + std::to_string(i) + ".png.xyllnk"),
        kBom + "item1=Transitions/c" + std::to_string(i + 1) + ".png\r\n");
  Put(InW("Transitions/c" + std::to_string(n) + ".png"), "end");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Transitions/c0.png")), InW("Transitions/c0.png"));
  // A chain within the cap is followed to its end.
  EXPECT_EQ(Utf8(ResolveLinkedPath(U("Transitions/c" + std::to_string(n - 5) + ".png"))),
            InW("Transitions/c" + std::to_string(n) + ".png"));
  DeleteResourceFile(u"Transitions/c0.png");
  EXPECT_EQ(ReadAll(InW("Transitions/c" + std::to_string(n) + ".png")), "end");
}

// The registry is held under an exclusive lock: a linker of another process
// fails to load instead of racing the first one.
TEST_F(ResourceLinks, HeldRegistryFailsInASecondProcess) {
  Put(InW("Slide Styles/S1/p.jpg"), "p");
  const core::TRef<TFileLinker> held = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
  ASSERT_TRUE(held->Loaded());
  ASSERT_TRUE(held->AddLink(u"Slide Styles/S2/p.jpg"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      const core::TRef<TFileLinker> second = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
      if (second->Loaded()) code |= 1;
      if (second->AddLink(u"Slide Styles/S3/p.jpg")) code |= 2;
    } catch (...) {
      code |= 4;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg.xyllnk")), kBom + "item1=Slide Styles/S2/p.jpg\r\n");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S3/p.jpg.xyllnk")));
}

// A shared file stays when it cannot be handed over to its links: its
// registry is held by another process, or the copy to the first link fails
// (a registry naming a link whose folder was removed by hand).
TEST_F(ResourceLinks, SharedFileThatCannotBeHandedOverStays) {
  Put(InW("Slide Styles/S1/p.jpg"), "p");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    {
      const core::TRef<TFileLinker> held = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
      byte = held->Loaded() ? 'y' : 'n';
      (void)!::write(toParent[1], &byte, 1);
      (void)!::read(toChild[0], &byte, 1);
    }
    ::_exit(0);
  }
  char loaded = 0;
  ASSERT_EQ(::read(toParent[0], &loaded, 1), 1);
  EXPECT_EQ(loaded, 'y');
  EXPECT_FALSE(DeleteResourceFile(u"Slide Styles/S1/p.jpg"));
  (void)!::write(toChild[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "p");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S2/p.jpg")), InW("Slide Styles/S1/p.jpg"));

  // The first link's folder is gone: the copy to it fails.
  Put(InW("Slide Styles/S1/p.jpg.xyllnk"), kBom + "item1=Slide Styles/S9/p.jpg\r\nitem2=Slide Styles/S2/p.jpg\r\n");
  EXPECT_FALSE(DeleteResourceFile(u"Slide Styles/S1/p.jpg"));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "p");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S2/p.jpg")), InW("Slide Styles/S1/p.jpg"));
}

// A name listed as a link that holds a file of its own (edited after a
// delete in a read-only folder failed halfway, or so in a package) keeps
// it: the hand-over goes to the next link.
TEST_F(ResourceLinks, HandOverNeverOverwritesALinkNamesOwnFile) {
  Put(InW("Slide Styles/S1/p.jpg"), "shared");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S3/p.jpg"));
  Put(InW("Slide Styles/S2/p.jpg"), "edited");
  DeleteResourceFile(u"Slide Styles/S1/p.jpg");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/p.jpg")), "edited");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S3/p.jpg")), "shared");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg")));

  // Only such names left: nothing is copied, the target goes.
  Put(InW("Slide Styles/S4/q.jpg"), "q");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S4/q.jpg", u"Slide Styles/S5/q.jpg"));
  Put(InW("Slide Styles/S5/q.jpg"), "own");
  DeleteResourceFile(u"Slide Styles/S4/q.jpg");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S5/q.jpg")), "own");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S4/q.jpg")));
}

// A file of a transition (or any file not mirrored for the links) stays when
// its last link goes, also one that a hand-over made of a link name.
TEST_F(ResourceLinks, LastLinkKeepsAFileOutsideTheMirror) {
  Put(InW("Transitions/T1/p.jpg"), "t1");
  ASSERT_TRUE(LinkResourceFile(u"Transitions/T1/p.jpg", u"Transitions/T2/p.jpg"));
  DeleteResourceFile(u"Transitions/T2/p.jpg");
  EXPECT_EQ(ReadAll(InW("Transitions/T1/p.jpg")), "t1");
  EXPECT_FALSE(fs::exists(InW("Transitions/T1/p.jpg.xyllnk")));

  Put(InW("Slide Styles/S1/q.jpg"), "q");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/q.jpg", u"Transitions/T/q.jpg"));
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/q.jpg", u"Slide Styles/S3/q.jpg"));
  DeleteResourceFile(u"Slide Styles/S1/q.jpg");  // the transition's name now holds the file
  ASSERT_EQ(ReadAll(InW("Transitions/T/q.jpg")), "q");
  DeleteResourceFile(u"Slide Styles/S3/q.jpg");
  EXPECT_EQ(ReadAll(InW("Transitions/T/q.jpg")), "q");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S3/q.jpg.xyllnk")));
}

// A registry of a package listing more names than a file may have is no
// registry: reading it costs bounded work and nothing is written from it.
TEST_F(ResourceLinks, RegistryWithTooManyNamesIsRefused) {
  Put(InW("Slide Styles/S1/p.jpg"), "p");
  const auto registryOf = [](int Count) {
    std::string text = kBom;
    for (int i = 1; i <= Count; ++i)
      text += "item" + std::to_string(i) + "=Slide Styles/L/" + std::to_string(i) + ".jpg\r\n";
    return text;
  };
  Put(InW("Slide Styles/S1/p.jpg.xyllnk"), registryOf(kMaxLinks + 1));
  {
    const core::TRef<TFileLinker> linker = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
    EXPECT_FALSE(linker->Loaded());
    EXPECT_FALSE(linker->AddLink(u"Slide Styles/S2/p.jpg"));
  }
  EXPECT_FALSE(DeleteResourceFile(u"Slide Styles/S1/p.jpg"));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "p");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/L")));

  // Nor is one too large to be read taken for an empty one.
  Put(InW("Slide Styles/S1/p.jpg.xyllnk"),
      kBom + "item1=Slide Styles/S2/p.jpg\r\n;" + std::string(2 << 20, 'x') + "\r\n");
  EXPECT_FALSE(core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false)->Loaded());
  EXPECT_FALSE(DeleteResourceFile(u"Slide Styles/S1/p.jpg"));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "p");
  EXPECT_TRUE(fs::exists(InW("Slide Styles/S1/p.jpg.xyllnk")));

  // A full one loads but takes no further link.
  Put(InW("Slide Styles/S1/p.jpg.xyllnk"), registryOf(kMaxLinks));
  const core::TRef<TFileLinker> linker = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
  ASSERT_TRUE(linker->Loaded());
  EXPECT_EQ(linker->LinkCount(), kMaxLinks);
  EXPECT_FALSE(linker->AddLink(u"Slide Styles/S2/p.jpg"));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/p.jpg.xyllnk")));
}

// A save writes the link files that do not name the target yet, and leaves
// the others as they are (a file shared by many styles costs one write per
// new link, not one per link).
TEST_F(ResourceLinks, SaveRewritesOnlyChangedLinkFiles) {
  Put(InW("Slide Styles/S1/p.jpg"), "p");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S3/p.jpg"));
  const auto inodeOf = [](const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  const ino_t kept = inodeOf(InW("Slide Styles/S2/p.jpg.xyllnk"));
  Put(InW("Slide Styles/S3/p.jpg.xyllnk"), kBom + "item1=Slide Styles/elsewhere.jpg\r\n");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S4/p.jpg"));
  EXPECT_EQ(inodeOf(InW("Slide Styles/S2/p.jpg.xyllnk")), kept);
  for (const char* link : {"S2", "S3", "S4"})
    EXPECT_EQ(ReadAll(InW(std::string("Slide Styles/") + link + "/p.jpg.xyllnk")),
              kBom + "item1=Slide Styles/S1/p.jpg\r\n")
        << link;
}

// Names that would not come back unchanged from a link or registry file (a
// line break, a control character, a space at the ends) are never written.
TEST_F(ResourceLinks, NamesALinkFileCannotHoldAreRefused) {
  Put(InW("Slide Styles/S1/p.jpg"), "p");
  Put(InW("Slide Styles/S1/t.jpg "), "t");
  Put(InW("Slide Styles/S2/a.jpg"), "own");
  const struct {
    const char16_t* Source;
    const char16_t* Link;
  } cases[] = {
      {u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/a.jpg\nx.jpg"},
      {u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/a.jpg\r"},
      {u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/a\tb.jpg"},
      {u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/a.jpg "},
      {u"Slide Styles/S1/p.jpg", u" lead.jpg"},
      {u"Slide Styles/S1/t.jpg ", u"Slide Styles/S2/t.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(LinkResourceFile(c.Source, c.Link)) << Utf8(c.Link);
    EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg.xyllnk"))) << Utf8(c.Link);
    EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/t.jpg .xyllnk"))) << Utf8(c.Link);
  }
  // The plain file whose name a trimmed value would give is never handed over onto.
  DeleteResourceFile(u"Slide Styles/S1/p.jpg");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S2/a.jpg")), "own");
  // A space inside a name is kept as it is.
  Put(InW("Slide Styles/S 1/ü v.jpg"), "u");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S 1/ü v.jpg", u"Slide Styles/S 2/a b.jpg"));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S 1/ü v.jpg.xyllnk")), kBom + "item1=Slide Styles/S 2/a b.jpg\r\n");
  EXPECT_EQ(ReadAll(InW("Slide Styles/S 2/a b.jpg.xyllnk")), kBom + "item1=Slide Styles/S 1/ü v.jpg\r\n");
  EXPECT_EQ(Utf8(ResolveLinkedPath(u"Slide Styles/S 2/a b.jpg")), InW("Slide Styles/S 1/ü v.jpg"));
}

// Folder walks never take a symbolic link to a folder, neither the folder
// named (given with its trailing "/") nor one standing in the copy's place.
TEST_F(ResourceLinks, FolderWalksDoNotFollowAFolderLink) {
  const std::string out = Temp.Native("out");
  Put(out + "/secret.txt", "secret");
  fs::create_directories(InW("Slide Styles"));
  fs::create_symlink(out, InW("Slide Styles/Evil"));
  const std::string copy = Temp.Native("copy");
  EXPECT_FALSE(CopyResourceFolder(U(InW("Slide Styles/Evil")), U(copy)));
  EXPECT_FALSE(fs::exists(copy + "/secret.txt"));
  DeleteResourceFolderFiles(U(InW("Slide Styles/Evil/")));
  EXPECT_EQ(ReadAll(out + "/secret.txt"), "secret");

  // Copying a style into a folder whose subfolder is a link out of it.
  Put(InW("Slide Styles/S1/sub/secret.txt"), "replaced");
  fs::create_directories(InW("Slide Styles/S2"));
  fs::create_symlink(out, InW("Slide Styles/S2/sub"));
  EXPECT_FALSE(CopyResourceFolder(U(InW("Slide Styles/S1")), U(InW("Slide Styles/S2"))));
  EXPECT_EQ(ReadAll(out + "/secret.txt"), "secret");
}

// A process killed while it saves a registry leaves the old registry or the
// new one, whole, and the next linker loads it.
TEST_F(ResourceLinks, RegistrySurvivesAKilledSave) {
  Put(InW("Slide Styles/S1/p.jpg"), "p");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/p.jpg"));
  const std::string registry = InW("Slide Styles/S1/p.jpg.xyllnk");
  const std::string one = kBom + "item1=Slide Styles/S2/p.jpg\r\n";
  const std::string two = one + "item2=Slide Styles/S3/p.jpg\r\n";
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) {
        const core::TRef<TFileLinker> linker = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
        if (!linker->AddLink(u"Slide Styles/S3/p.jpg")) linker->RemoveLink(u"Slide Styles/S3/p.jpg");
      }
    }
    ::usleep(useconds_t(20000 + 7919 * round % 30000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string text = ReadAll(registry);
    EXPECT_TRUE(text == one || text == two) << round << ": " << text;
    const core::TRef<TFileLinker> linker = core::New<TFileLinker>(U(W), u"Slide Styles/S1/p.jpg", false);
    EXPECT_TRUE(linker->Loaded()) << round;
    EXPECT_EQ(linker->GetLink(0), u"Slide Styles/S2/p.jpg");
  }
  // p.jpg, its registry and at most the temporary of the last killed save.
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(InW("Slide Styles/S1"))) entries += !entry.path().empty();
  EXPECT_LE(entries, 3u);
}

TEST_F(ResourceLinks, CopyFolderReplacesLinksByTheirTargets) {
  Put(InW("Slide Styles/S1/p.jpg"), "picture");
  Put(InW("Slide Styles/S1/own.txt"), "own");
  ASSERT_TRUE(LinkResourceFile(u"Slide Styles/S1/p.jpg", u"Slide Styles/S2/q.jpg"));
  Put(InW("Slide Styles/S2/sub/r.txt"), "r");
  const std::string copy = Temp.Native("copy");
  EXPECT_TRUE(CopyResourceFolder(U(InW("Slide Styles/S2")), U(copy)));
  EXPECT_EQ(ReadAll(copy + "/q.jpg"), "picture");
  EXPECT_EQ(ReadAll(copy + "/sub/r.txt"), "r");
  EXPECT_FALSE(fs::exists(copy + "/q.jpg.xyllnk"));

  // Deleting the folder's files dissolves its links; the shared file stays.
  DeleteResourceFolderFiles(U(InW("Slide Styles/S2")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/q.jpg.xyllnk")));
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S2/sub/r.txt")));
  EXPECT_EQ(ReadAll(InW("Slide Styles/S1/p.jpg")), "picture");
  EXPECT_FALSE(fs::exists(InW("Slide Styles/S1/p.jpg.xyllnk")));
}

// The file accessor's hook resolves on loader threads while the editor
// replaces the chain.
TEST(ResourceLinksThreads, ResolvingWhileTheChainIsReplaced) {
  TTempFolder temp;
  const std::string a = temp.Native("A"), b = temp.Native("B");
  Put(a + "/Slide Styles/x.jpg", "a");
  Put(b + "/Slide Styles/x.jpg", "b");
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string path = Utf8(scene::ResolveLinkedPath(u"Slide Styles/x.jpg"));
        if (path != a + "/Slide Styles/x.jpg" && path != b + "/Slide Styles/x.jpg" && path != "Slide Styles/x.jpg")
          ++wrong;
      }
    });
  for (int i = 0; i < 200; ++i) {
    SetVirtualResourceFolders(core::TCommaList::SplitStr(U(i % 2 ? a : b), '|'), 0);
    if (i % 7 == 0) ClearVirtualResourceFolders();
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  ClearVirtualResourceFolders();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace effects
