#include "os/file_existence.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_api.h"
#include "os/folder_operations.h"
#include "os/tests/unprivileged.h"
#include "platform/kernel/file_io.h"

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using test_support::ExpectAsNobody;
using test_support::GiveToNobody;

UString U(const std::string& S) { return UString(S.begin(), S.end()); }

void Touch(const std::string& Path) { core::test_support::WriteAll(Path, ""); }

// A folder holding one entry of every kind a listing tells apart, and
// names that only the system can answer for.
struct TMixedFolder {
  TTempFolder Dir;
  std::string Pics;
  std::vector<std::string> Names;  // as stored in a project: several spellings

  TMixedFolder() {
    Pics = Dir / "pics";
    EXPECT_TRUE(RunQuietly("mkdir -p '" + Pics + "/sub' '" + Dir.Path() + "/other'"));
    for (int i = 0; i < 60; ++i) Touch(Pics + "/f" + std::to_string(i) + ".jpg");
    Touch(Pics + "/sub/s.jpg");
    Touch(Dir.Path() + "/other/o.jpg");
    EXPECT_EQ(::mkdir((Pics + "/d.jpg").c_str(), 0755), 0);
    EXPECT_EQ(::symlink("f1.jpg", (Pics + "/link.jpg").c_str()), 0);
    EXPECT_EQ(::symlink("d.jpg", (Pics + "/linkdir.jpg").c_str()), 0);
    EXPECT_EQ(::symlink("none.jpg", (Pics + "/dangling.jpg").c_str()), 0);
    EXPECT_EQ(::symlink(Pics.c_str(), (Dir.Path() + "/linked").c_str()), 0);
    EXPECT_EQ(::mkfifo((Pics + "/pipe.jpg").c_str(), 0644), 0);
    for (int i = 0; i < 60; ++i) Names.push_back(Pics + "/f" + std::to_string(i) + ".jpg");
    for (const char* N : {"d.jpg", "link.jpg", "linkdir.jpg", "dangling.jpg", "pipe.jpg", "none.jpg", "F1.JPG",
                          "sub", "sub/s.jpg", "sub/../f2.jpg", "./f3.jpg", "/f4.jpg", "f5.jpg/", ".", "..", ""})
      Names.push_back(Pics + "/" + N);
    std::string Back = Pics + "/f6.jpg";
    for (char& C : Back)
      if (C == '/') C = '\\';
    Names.push_back(Back);
    Names.push_back("\\\\?\\" + Back);
    Names.push_back(Dir.Path() + "/linked/f7.jpg");
    Names.push_back(Dir.Path() + "/other/o.jpg");
    Names.push_back(Dir.Path() + "/gone/o.jpg");
    Names.push_back("f8.jpg");
    Names.push_back("/");
  }
};

// Every answer, for every kind of entry and spelling, is the system's,
// before and after the folder was listed.
TEST(FileExistence, AnswersAsFileExistsForEveryKindOfEntry) {
  TMixedFolder M;
  TFileExistence Existence;
  int64_t Checks = 0;
  for (int Round = 0; Round < 6; ++Round) {
    for (const std::string& Name : M.Names) {
      EXPECT_EQ(Existence.FileExists(U(Name)), FileExists(U(Name))) << Name << " round " << Round;
      ++Checks;
    }
  }
  UString Nul = U(M.Names[0]);
  Nul.insert(Nul.begin() + 3, u'\0');
  EXPECT_FALSE(Existence.FileExists(Nul));
  EXPECT_FALSE(Existence.FileExists(UString()));
  // The folder of pictures was read, and most answers came from it.
  EXPECT_GE(Existence.ListedFolders(), 1);
  EXPECT_LT(Existence.SystemChecks(), Checks / 2);
}

// A folder whose names are all checked is read after a share of them; the
// rest are answered without a system call each.
TEST(FileExistence, AFolderMostlyCheckedIsReadOnce) {
  TTempFolder Dir;
  constexpr int kFiles = 2000;
  for (int i = 0; i < kFiles; ++i) Touch(Dir / ("p" + std::to_string(i) + ".jpg"));
  TFileExistence Existence;
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(Existence.FileExists(Dir("p" + std::to_string(i) + ".jpg"))) << i;
  EXPECT_EQ(Existence.ListedFolders(), 1);
  EXPECT_LT(Existence.SystemChecks(), kFiles / 4);
  EXPECT_FALSE(Existence.FileExists(Dir("p" + std::to_string(kFiles) + ".jpg")));
}

// A large folder of which a few names are used is never read whole: the
// checks stay the system's, and reading costs at most 16 entries per check.
TEST(FileExistence, AFolderHardlyUsedIsNotReadWhole) {
  TTempFolder Dir;
  constexpr int kFiles = 3000, kUsed = 40;
  for (int i = 0; i < kFiles; ++i) Touch(Dir / ("p" + std::to_string(i) + ".jpg"));
  TFileExistence Existence;
  for (int i = 0; i < kUsed; ++i) EXPECT_TRUE(Existence.FileExists(Dir("p" + std::to_string(i * 7) + ".jpg")));
  EXPECT_EQ(Existence.ListedFolders(), 0);
  EXPECT_EQ(Existence.SystemChecks(), kUsed);
}

// Search permission is what the system checks; a listing may be readable
// where the names cannot be reached, and the other way round.
TEST(FileExistence, PermissionsAreTheSystems) {
  TTempFolder Dir;
  for (const char* Sub : {"listable", "searchable"}) {
    ASSERT_TRUE(RunQuietly("mkdir '" + Dir / Sub + "'"));
    for (int i = 0; i < 40; ++i) Touch(Dir / (std::string(Sub) + "/p" + std::to_string(i) + ".jpg"));
  }
  ASSERT_TRUE(GiveToNobody(Dir.Path()));
  ASSERT_EQ(::chmod((Dir / "listable").c_str(), 0444), 0);    // read, no search
  ASSERT_EQ(::chmod((Dir / "searchable").c_str(), 0111), 0);  // search, no read
  ExpectAsNobody([&] {
    TFileExistence Existence;
    for (int Round = 0; Round < 3; ++Round) {
      for (const char* Sub : {"listable", "searchable"}) {
        for (int i = 0; i < 40; ++i) {
          const UString Name = Dir(std::string(Sub) + "/p" + std::to_string(i) + ".jpg");
          EXPECT_EQ(Existence.FileExists(Name), FileExists(Name)) << Sub << " " << i;
        }
      }
    }
    EXPECT_FALSE(Existence.FileExists(Dir("listable/p1.jpg")));
    EXPECT_TRUE(Existence.FileExists(Dir("searchable/p1.jpg")));
    EXPECT_EQ(Existence.ListedFolders(), 0);
  });
}

// A folder the system can open, holding names whose whole path is longer
// than the system takes: the system finds none of them, and neither may
// its listing.
TEST(FileExistence, ANameTooLongForTheSystemIsNotFound) {
  TTempFolder Dir;
  std::string Deep = Dir.Path();
  while (Deep.size() < 3900) {
    Deep += "/" + std::string(200, 'd');
    ASSERT_EQ(::mkdir(Deep.c_str(), 0755), 0);
  }
  ASSERT_LT(Deep.size(), size_t(PATH_MAX));
  // Made from inside, as the full names cannot be handed to the system.
  const int Fd = platform::OpenFolderAt(platform::kCurrentFolder, Deep, true);
  ASSERT_GE(Fd, 0);
  std::vector<std::string> Names;
  for (int i = 0; i < 40; ++i) {
    const std::string Leaf = (i % 2 ? std::string(250, 'n') : std::string("p")) + std::to_string(i);
    const int File = ::openat(Fd, Leaf.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(File, 0) << Leaf;
    ::close(File);
    Names.push_back(Deep + "/" + Leaf);
  }
  platform::CloseFile(Fd);
  TFileExistence Existence;
  for (int Round = 0; Round < 4; ++Round)
    for (const std::string& Name : Names)
      EXPECT_EQ(Existence.FileExists(U(Name)), FileExists(U(Name))) << Name.size() << " round " << Round;
  EXPECT_FALSE(FileExists(U(Names[1])));
  EXPECT_EQ(Existence.ListedFolders(), 1);
}

// The file API a test installs is asked for every name.
class TInventedFileAPI : public TFileAPI {
 public:
  int Calls = 0;
  uint32_t GetFileAttributes(const UString& Path) override {
    ++Calls;
    return Path.find(u"odd") != UString::npos ? FILE_ATTRIBUTE_NORMAL : INVALID_FILE_ATTRIBUTES;
  }
};

TEST(FileExistence, AnInstalledFileApiIsAskedForEveryName) {
  TTempFolder Dir;
  for (int i = 0; i < 100; ++i) Touch(Dir / ("p" + std::to_string(i) + ".jpg"));
  auto Api = core::New<TInventedFileAPI>();
  InstallFileAPI(Api);
  TFileExistence Existence;
  int Odd = 0;
  for (int Round = 0; Round < 4; ++Round) {
    for (int i = 0; i < 100; ++i) Odd += Existence.FileExists(Dir("p" + std::to_string(i) + ".jpg")) ? 1 : 0;
    Odd += Existence.FileExists(Dir("odd.jpg")) ? 1 : 0;
  }
  InstallFileAPI();
  EXPECT_EQ(Odd, 4);
  EXPECT_EQ(Api->Calls, 404);
  EXPECT_EQ(Existence.ListedFolders(), 0);
}

// The kinds a listing gives, read in small parts, against find(1).
TEST(FileExistence, FolderKindsAgreeWithFind) {
  TMixedFolder M;
  for (int i = 0; i < 300; ++i) Touch(M.Pics + "/a_longer_name_of_a_picture_" + std::to_string(i) + ".jpeg");
  const int Fd = platform::OpenFolderAt(platform::kCurrentFolder, M.Pics, true);
  ASSERT_GE(Fd, 0);
  std::vector<platform::TListedName> Entries;
  int Parts = 0, More;
  while ((More = platform::ReadFolderKinds(Fd, 1024, Entries)) > 0) ++Parts;
  platform::CloseFile(Fd);
  EXPECT_EQ(More, 0);
  EXPECT_GT(Parts, 4);
  std::set<std::string> Listed;
  for (const platform::TListedName& E : Entries) {
    const char Kind = E.Kind == platform::TListedKind::Folder ? 'd'
                      : E.Kind == platform::TListedKind::File ? 'f'
                                                              : 'u';
    Listed.insert(E.Name + " " + Kind);
  }
  EXPECT_EQ(Listed.size(), Entries.size());
  // find's %y: f regular, d folder, l link, p pipe; links are what a listing cannot settle.
  const std::string Out = M.Dir / "find.txt";
  ASSERT_TRUE(RunQuietly("find '" + M.Pics + "' -mindepth 1 -maxdepth 1 -fprintf '" + Out + "' '%f %y\\n'"));
  std::set<std::string> Found;
  std::string Line;
  for (char C : ReadAll(Out)) {
    if (C != '\n') {
      Line += C;
      continue;
    }
    const char Kind = Line.back() == 'd' ? 'd' : Line.back() == 'l' ? 'u' : 'f';
    Found.insert(Line.substr(0, Line.size() - 1) + Kind);
    Line.clear();
  }
  EXPECT_EQ(Listed, Found);
}

}  // namespace
}  // namespace os
