#include "os/file_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/tests/test_support.h"
#include "os/file_api.h"

namespace os {
namespace {

using core::test_support::RunQuietly;
using core::test_support::TTempFolder;

TEST(FileNames, StripQuotes) {
  struct TCase {
    const char16_t* In;
    const char16_t* Out;
    bool Stripped;
  };
  const TCase cases[] = {{u"\"", u"\"", false},   {u"\"\"", u"", true},    {u"\"a b\"", u"a b", true},
                         {u"\"a", u"\"a", false}, {u"a\"", u"a\"", false}, {u"", u"", false}};
  for (const TCase& c : cases) {
    UString text = c.In;
    EXPECT_EQ(StripQuotes(text), c.Stripped) << std::string(text.begin(), text.end());
    EXPECT_EQ(text, c.Out);
  }
}

TEST(FileNames, StripBaseFolder) {
  EXPECT_EQ(StripBaseFolder(u"C:\\Shows\\show.xsh", u"\"c:\\shows\\music.mp3\""), u"music.mp3");
  EXPECT_EQ(StripBaseFolder(u"C:\\Shows\\show.xsh", u"\"D:\\Other\\music.mp3\""), u"D:\\Other\\music.mp3");
  EXPECT_EQ(StripBaseFolder(u"/home/u/show.xsh", u"/home/u/a.jpg"), u"a.jpg");
  EXPECT_EQ(StripBaseFolder(u"/home/u/show.xsh", u"/home/u/sub/a.jpg"), u"/home/u/sub/a.jpg");
}

// Paths are written with either separator; compared with '/' throughout.
UString Slashes(UString S) {
  for (char16_t& c : S)
    if (c == u'\\') c = u'/';
  return S;
}

TEST(FileNames, ExtractProgramPath) {
  EXPECT_EQ(ExtractProgramPath(u"C:\\Shows\\show.xsh", u"  \"C:\\Program Files\\App\\app.exe\" -x"),
            u"C:\\Program Files\\App\\app.exe");
  EXPECT_EQ(Slashes(ExtractProgramPath(u"C:\\Shows\\show.xsh", u"tools\\run.exe a b")),
            u"C:/Shows/tools/run.exe");
  EXPECT_EQ(Slashes(ExtractProgramPath(u"C:\\Shows\\sub\\show.xsh", u"..\\run.exe")), u"C:/Shows/run.exe");
  EXPECT_EQ(ExtractProgramPath(u"/home/u/show.xsh", u"/usr/bin/prog --x"), u"/usr/bin/prog");
  EXPECT_EQ(ExtractProgramPath(u"/home/u/show.xsh", u"\"unterminated name"), u"/home/u/unterminated name");
}

TEST(FileNames, Splitters) {
  EXPECT_EQ(ExtractLastPathName(u"C:\\a\\b.txt"), u"b.txt");
  EXPECT_EQ(ExtractLastPathName(u"/a/b/"), u"b");
  EXPECT_EQ(ExtractFolderPath(u"/a/b/c.txt", false), u"/a/b");
  EXPECT_EQ(ExtractFolderPath(u"C:\\a\\c.txt", true), u"C:\\a\\");
}

TEST(FileNames, ListFoldersContaining) {
  TTempFolder dir;
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  int32_t newest = 5;
  ListFoldersContaining(dir(""), u"style.ini", list.Get(), newest);
  EXPECT_EQ(newest, -1);
  EXPECT_EQ(list->GetCount(), 0);
  ASSERT_TRUE(RunQuietly("cd '" + dir.Path() +
                         "' && mkdir one two three && touch one/style.ini three/style.ini " +
                         "two/other.ini style.ini"));
  ListFoldersContaining(dir(""), u"style.ini", list.Get(), newest);
  ASSERT_EQ(list->GetCount(), 2);
  const UString a = list->GetString(0), b = list->GetString(1);
  EXPECT_TRUE((a == u"one" && b == u"three") || (a == u"three" && b == u"one"));
  // Made one after the other within one run: the creation (change) times
  // are equal or rising; "three" was made last or ties and the first listed wins.
  EXPECT_GE(newest, 0);
}

// Creation times chosen by the test for named entries of a listing.
class TTimedFileAPI : public TFileAPI {
 public:
  std::map<UString, int64_t> Times;  // 100 ns from 1601, as the search records hold them
  THandle FindFirstFile(const UString& Mask, TFindData& Data) override {
    const THandle h = TFileAPI::FindFirstFile(Mask, Data);
    if (h != INVALID_HANDLE_VALUE) Retime(Data);
    return h;
  }
  bool FindNextFile(THandle Search, TFindData& Data) override {
    const bool more = TFileAPI::FindNextFile(Search, Data);
    if (more) Retime(Data);
    return more;
  }

 private:
  void Retime(TFindData& Data) {
    const auto t = Times.find(Data.FileName);
    if (t != Times.end()) Data.CreationTime = t->second;
  }
};

// Of the folders made last, the first listed is the newest, whatever the
// order the folder lists them in.
TEST(FileNames, ListFoldersContainingTakesTheFirstOfEqualTimes) {
  TTempFolder dir;
  ASSERT_TRUE(
      RunQuietly("cd '" + dir.Path() + "' && mkdir a b c d && touch a/s.ini b/s.ini c/s.ini d/s.ini"));
  constexpr int64_t kSecond = 10000000, kBase = 130000000000000000;
  struct TCase {
    int64_t A, B, C, D;  // seconds after kBase
  };
  const TCase cases[] = {{1, 2, 2, 0}, {3, 3, 3, 3}, {5, 1, 5, 2}, {0, 0, 9, 9}, {7, 1, 1, 1}};
  for (const TCase& c : cases) {
    core::TRef<TTimedFileAPI> api = core::New<TTimedFileAPI>();
    api->Times = {{u"a", kBase + c.A * kSecond},
                  {u"b", kBase + c.B * kSecond},
                  {u"c", kBase + c.C * kSecond},
                  {u"d", kBase + c.D * kSecond}};
    InstallFileAPI(api);
    core::TRef<core::TStringList> list = core::New<core::TStringList>();
    int32_t newest = -1;
    ListFoldersContaining(dir(""), u"s.ini", list.Get(), newest);
    InstallFileAPI();
    ASSERT_EQ(list->GetCount(), 4);
    int32_t expected = -1;
    int64_t best = 0;
    for (int32_t i = 0; i < 4; ++i) {
      const int64_t t = api->Times[list->GetString(i)];
      if (expected < 0 || t > best) expected = i, best = t;
    }
    EXPECT_EQ(newest, expected) << c.A << " " << c.B << " " << c.C << " " << c.D;
  }
}

// "Created last" is the birth time where the file system keeps one: a
// folder made earlier whose status changed later (a chmod) is not newer.
TEST(FileNames, ListFoldersContainingGoesByBirthTime) {
  TTempFolder dir;
  ASSERT_TRUE(RunQuietly("cd '" + dir.Path() + "' && mkdir older && touch older/s.ini"));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(RunQuietly("cd '" + dir.Path() + "' && mkdir newer && touch newer/s.ini"));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_TRUE(RunQuietly("chmod 700 '" + dir.Path() + "/older'"));
  struct statx stx;
  const bool births = ::statx(AT_FDCWD, (dir.Path() + "/older").c_str(), 0, STATX_BTIME, &stx) == 0 &&
                      (stx.stx_mask & STATX_BTIME);
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  int32_t newest = -1;
  ListFoldersContaining(dir(""), u"s.ini", list.Get(), newest);
  ASSERT_EQ(list->GetCount(), 2);
  ASSERT_GE(newest, 0);
  // Without birth times the change time is all there is.
  EXPECT_EQ(list->GetString(newest), births ? u"newer" : u"older");
}

}  // namespace
}  // namespace os
