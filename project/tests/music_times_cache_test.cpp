// The music-times cache and its file: the layout against a second reader and
// writer, damaged and oversized files, the purge, the brackets, and the lock
// between processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "graphics/codecs/cache_dates.h"
#include "project/music_time_items.h"
#include "project/music_times_cache.h"
#include "project/tests/project_files_support.h"

// Passed to posix_spawnp below, so that the child gets this process's environment.
extern char** environ;

namespace project {
namespace {

using testing_support::FromUtf16Hex;
using testing_support::PathExists;
using testing_support::PythonScript;
using testing_support::RunTool;
using testing_support::TTempFolder;
using testing_support::U16;
using testing_support::Utf16Hex;

using TEntry = std::tuple<UString, uint32_t, UString, UString>;

// Copies the items into a sorted map that EXPECT_EQ can compare. The entry's own FileName goes
// into the tuple, so a name that differs from its key shows up as well.
std::map<UString, TEntry> EntriesOf(TMusicTimeItems* Items) {
  std::map<UString, TEntry> out;
  std::vector<UString> names;
  Items->GetNames(names);
  for (const UString& name : names) {
    TMusicTimeItem* e = Items->Find(name);
    out[name] = {e->FileName, e->Duration, e->FileDate, e->LastUsed};
  }
  return out;
}

// Entries with names of every kind of code unit (surrogates, lone ones too).
std::map<UString, TEntry> RandomEntries(int32_t Count, uint32_t Seed) {
  // The fixed seed gives the same entries on each run, so a failure can be repeated.
  std::mt19937 rng(Seed);
  auto text = [&](int32_t MaxLength) {
    UString s;
    const int32_t n = int32_t(rng() % uint32_t(MaxLength + 1));
    // One unit in four comes from the whole 16-bit range, zero included; the others are printable
    // ASCII, 32 to 126.
    for (int32_t i = 0; i < n; ++i) s += char16_t(rng() % 4 == 0 ? rng() % 0x10000 : 32 + rng() % 95);
    return s;
  };
  std::map<UString, TEntry> out;
  // Counts the map and not the rounds, because a name drawn twice replaces its entry and adds
  // none.
  while (int32_t(out.size()) < Count) {
    const UString name = u"/music/" + text(40);
    // About a third of the durations are the largest 32-bit value, which a reader using signed
    // numbers would turn into -1.
    const uint32_t duration = rng() % 3 == 0 ? 0xFFFFFFFFu : rng();
    out[name] = {name, duration, text(30), text(30)};
  }
  return out;
}

// The name is not set here: FindOrAdd has to fill in FileName itself, and comparisons through
// EntriesOf would show if it did not.
void Fill(TMusicTimeItems* Items, const std::map<UString, TEntry>& Entries) {
  for (const auto& [name, e] : Entries) {
    TMusicTimeItem* item = Items->FindOrAdd(name);
    item->Duration = std::get<1>(e);
    item->FileDate = std::get<2>(e);
    item->LastUsed = std::get<3>(e);
  }
}

// Gives an empty vector when the file cannot be opened, so a caller cannot tell that from an empty
// file.
std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen(Path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return out;
}

// A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(Bytes.data(), 1, Bytes.size(), f), Bytes.size());
  std::fclose(f);
}

TEST(MusicTimeItemsTest, OurFileReadsBackThroughASecondReader) {
  TTempFolder folder;
  const auto entries = RandomEntries(300, 1);
  auto items = core::New<TMusicTimeItems>();
  Fill(items.Get(), entries);
  const std::string file = folder.Path + "/MusicTimes.dat";
  ASSERT_TRUE(items->SaveToFile(U16(file)));
  bool ok = false;
  // The script prints the texts as hex, so lone surrogates, zeros and blanks survive the pipe. The
  // loop below splits at white space, so even an empty text has to appear as some token, or the
  // fields would shift.
  std::istringstream lines(RunTool(PythonScript("music_times_file.py") + " read '" + file + "'", ok));
  ASSERT_TRUE(ok);
  std::map<UString, TEntry> read;
  std::string name, stamp, last;
  uint32_t duration = 0;
  while (lines >> name >> duration >> stamp >> last)
    read[FromUtf16Hex(name)] = {FromUtf16Hex(name), duration, FromUtf16Hex(stamp), FromUtf16Hex(last)};
  EXPECT_EQ(read, entries);
}

// The reverse direction: the script gets one line per entry on its standard input, with the texts
// in hex, and writes the binary file. Together with the test above this catches a layout error
// that our reader and writer share.
TEST(MusicTimeItemsTest, AFileTheSecondWriterMadeReadsBackThroughOurs) {
  TTempFolder folder;
  const auto entries = RandomEntries(300, 2);
  std::string input;
  for (const auto& [name, e] : entries)
    input += Utf16Hex(name) + " " + std::to_string(std::get<1>(e)) + " " + Utf16Hex(std::get<2>(e)) + " " +
             Utf16Hex(std::get<3>(e)) + "\n";
  const std::string file = folder.Path + "/MusicTimes.dat";
  bool ok = false;
  RunTool(PythonScript("music_times_file.py") + " write '" + file + "'", ok, input);
  ASSERT_TRUE(ok);
  auto items = core::New<TMusicTimeItems>();
  EXPECT_TRUE(items->LoadFromFile(U16(file)));
  EXPECT_EQ(EntriesOf(items.Get()), entries);
}

TEST(MusicTimeItemsTest, EntriesBeforeADamagedTailStay) {
  auto items = core::New<TMusicTimeItems>();
  Fill(items.Get(), {{u"a", {u"a", 1, u"s1", u"l1"}}, {u"b", {u"b", 2, u"s2", u"l2"}}});
  const std::vector<uint8_t> two = items->SaveToBytes();
  // The second FindOrAdd returns the entry the first one made, so both fields land in the same
  // entry.
  items->FindOrAdd(u"third")->Duration = 3;
  items->FindOrAdd(u"third")->FileDate = u"stamp";
  const std::vector<uint8_t> three = items->SaveToBytes();
  ASSERT_GT(three.size(), two.size());
  // The third entry may be written anywhere in the iteration order: only
  // cuts inside whichever entry comes last are tails.
  auto whole = core::New<TMusicTimeItems>();
  ASSERT_TRUE(whole->LoadFromBytes(three.data(), three.size()));
  std::vector<UString> order;
  whole->GetNames(order);
  // An entry is three texts, each a 4-byte count and 2 bytes per unit, plus a 4-byte duration
  // after the name. For "third" with the stamp "stamp" and no last use that is 14 + 4 + 14 + 4 =
  // 36 bytes.
  const size_t lastEntrySize = 4 + 2 * order.back().size() + 4 + 4 + 2 * whole->Find(order.back())->FileDate.size() +
                               4 + 2 * whole->Find(order.back())->LastUsed.size();
  // Starts one byte into the last entry. A cut exactly at its start would leave a well-formed file
  // of two entries, which loads with success.
  for (size_t cut = three.size() - lastEntrySize + 1; cut < three.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto loaded = core::New<TMusicTimeItems>();
    // False reports the damage, yet the two entries read before it are kept.
    EXPECT_FALSE(loaded->LoadFromBytes(three.data(), cut));
    EXPECT_EQ(loaded->Count(), 2);
    EXPECT_EQ(loaded->Find(order.back()), nullptr);
  }
}

TEST(MusicTimeItemsTest, HeadersAndCountsOutsideTheFileAreRefused) {
  // Numbers are stored with the low byte first: 7 becomes 07 00 00 00.
  auto put = [](std::vector<uint8_t>& B, uint32_t V) {
    for (int s = 0; s < 32; s += 8) B.push_back(uint8_t(V >> s));
  };
  // The count in front of a text is in code units, not bytes.
  auto text = [&](std::vector<uint8_t>& B, const std::u16string& S) {
    put(B, uint32_t(S.size()));
    for (char16_t c : S) {
      B.push_back(uint8_t(c));
      B.push_back(uint8_t(c >> 8));
    }
  };
  // A file starts with two texts, the signature and the version; entries follow up to the end with
  // no total in front of them.
  std::vector<uint8_t> header;
  text(header, u"XYLMUSICTIMESCACHE");
  text(header, u"1");
  std::vector<uint8_t> one = header;
  text(one, u"kept");
  put(one, 7);
  text(one, u"s");
  text(one, u"l");
  // Count is what must be loaded even when Result is false: entries ahead of the damage stay,
  // while a refused header leaves none.
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    bool Result;
    int32_t Count;
  };
  std::vector<TCase> cases;
  cases.push_back({"header only: an empty cache", header, true, 0});
  cases.push_back({"one entry", one, true, 1});
  {
    std::vector<uint8_t> b;
    text(b, u"XYLMUSICTIMESCACHE");
    text(b, u"2");
    // Appends the good entry of the file above, so that only the version can be the reason for
    // loading nothing.
    b.insert(b.end(), one.begin() + long(header.size()), one.end());
    cases.push_back({"another version", b, false, 0});
  }
  // The version "1" takes 4 + 2 = 6 bytes, so this leaves the signature alone.
  cases.push_back({"no version", std::vector<uint8_t>(header.begin(), header.end() - 6), false, 0});
  {
    std::vector<uint8_t> b = one;
    put(b, 32769);  // a name longer than the limit
    // Enough zero bytes follow for the whole name and the rest of an entry, so only the length
    // limit can refuse it, not a lack of bytes.
    b.resize(b.size() + 2 * 32769 + 16);
    cases.push_back({"a name above 32768 units", b, false, 1});
  }
  {
    std::vector<uint8_t> b = one;
    // 32768 is still within the limit, but it needs 65536 bytes and only 100 follow.
    put(b, 32768);  // a count the bytes left cannot hold
    b.resize(b.size() + 100);
    cases.push_back({"a count beyond the bytes left", b, false, 1});
  }
  {
    std::vector<uint8_t> b = one;
    text(b, u"name");
    put(b, 5);  // a duration, then nothing
    cases.push_back({"an entry without its dates", b, false, 1});
  }
  {
    std::vector<uint8_t> b = one;
    text(b, u"name");
    put(b, 5);
    // Twice this count no longer fits a signed 32-bit number, so a size check that doubles it
    // there would overflow and might let it pass.
    put(b, 0x7FFFFFFF);  // the stamp's count
    put(b, 0);
    cases.push_back({"a stamp count beyond the bytes left", b, false, 1});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto items = core::New<TMusicTimeItems>();
    EXPECT_EQ(items->LoadFromBytes(c.Bytes.data(), c.Bytes.size()), c.Result);
    EXPECT_EQ(items->Count(), c.Count);
    // The cases with one entry all hold "kept", whose duration must not be touched by the damage
    // behind it.
    if (c.Count == 1) {
      EXPECT_EQ(items->Find(u"kept")->Duration, 7u);
    }
  }
}

TEST(MusicTimeItemsTest, AFileAboveTheSizeCapLoadsEmpty) {
  TTempFolder folder;
  auto items = core::New<TMusicTimeItems>();
  Fill(items.Get(), {{u"a", {u"a", 1, u"s", u"l"}}});
  const std::string file = folder.Path + "/MusicTimes.dat";
  ASSERT_TRUE(items->SaveToFile(U16(file)));
  ASSERT_TRUE(items->LoadFromFile(U16(file)));
  EXPECT_EQ(items->Count(), 1);
  // Zero bytes after the entry read as empty entries; the cap stops the
  // read before any of them.
  ASSERT_EQ(::truncate(file.c_str(), kMusicTimesMaxFileSize + 1), 0);
  EXPECT_FALSE(items->LoadFromFile(U16(file)));
  // The items held one entry from the load before, so 0 also shows that a refused load empties
  // them.
  EXPECT_EQ(items->Count(), 0);
}

// A file of more entries than any purged cache holds (each entry more makes
// every lookup longer): the entries beyond the cap are a damaged tail.
TEST(MusicTimeItemsTest, EntriesBeyondTheCapAreADamagedTail) {
  std::vector<uint8_t> bytes;
  auto put = [&](uint32_t Value) {
    for (int32_t shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(Value >> shift));
  };
  auto putString = [&](const UString& Text) {
    put(uint32_t(Text.size()));
    for (char16_t c : Text) {
      bytes.push_back(uint8_t(c));
      bytes.push_back(uint8_t(c >> 8));
    }
  };
  putString(kMusicTimesSignature);
  putString(kMusicTimesVersion);
  const int32_t entries = kMusicTimesMaxEntries + 10;
  for (int32_t i = 0; i < entries; ++i) {
    // Builds a different two-unit name for each number, as a repeated name would not raise the
    // count: 4097 gives 0x4E01 twice, from its low 12 bits and the bits above them.
    putString({char16_t(0x4E00 + (i & 0xFFF)), char16_t(0x4E00 + (i >> 12))});
    put(5);
    putString(u"");
    putString(u"");
  }
  // Makes sure that the cap on entries is what stops the load, not the cap on the file size.
  ASSERT_LT(int64_t(bytes.size()), kMusicTimesMaxFileSize);
  auto items = core::New<TMusicTimeItems>();
  EXPECT_FALSE(items->LoadFromBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(items->Count(), kMusicTimesMaxEntries);
}

TEST(MusicTimeItemsTest, FindOrAddDeleteAndNames) {
  auto items = core::New<TMusicTimeItems>();
  TMusicTimeItem* a = items->FindOrAdd(u"A");
  // Asking again returns the same object, not a copy or a second entry.
  EXPECT_EQ(items->FindOrAdd(u"A"), a);
  EXPECT_EQ(a->FileName, u"A");
  EXPECT_EQ(items->Find(u"a"), nullptr);  // keys compare exactly
  items->FindOrAdd(u"a");
  std::vector<UString> names;
  EXPECT_TRUE(items->GetNames(names));
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(items->Delete(u"A"));
  EXPECT_FALSE(items->Delete(u"A"));
  EXPECT_EQ(items->Count(), 1);
  items->Clear();
  // With no entries GetNames returns false and must also empty the list, which still holds two
  // names here.
  EXPECT_FALSE(items->GetNames(names));
  EXPECT_TRUE(names.empty());
}

// A save replaces the file at once: a reader in another process never finds
// half a file. (Our own opens would wait: the new file stays locked until
// the save has closed it.)
TEST(MusicTimeItemsTest, ReadersNeverSeeAHalfWrittenFile) {
  TTempFolder folder;
  const std::string file = folder.Path + "/MusicTimes.dat";
  auto items = core::New<TMusicTimeItems>();
  // Many entries make the file large, which would give the reader more time to catch a partial
  // write.
  Fill(items.Get(), RandomEntries(4000, 3));
  // The first save comes before the fork, so the reader has a complete file from its first read
  // on.
  ASSERT_TRUE(items->SaveToFile(U16(file)));
  const pid_t reader = ::fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    auto loaded = core::New<TMusicTimeItems>();
    int32_t failures = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Plain reads, with no lock of ours: whatever the name gives at any moment.
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<uint8_t> bytes = ReadBytes(file);
      // Each load replaces the content of the one before, so the count stays 4000 and does not add
      // up. A moment without any file would count as a failure too, since ReadBytes then gives no
      // bytes.
      if (!loaded->LoadFromBytes(bytes.data(), bytes.size()) || loaded->Count() != 4000) ++failures;
    }
    ::_exit(failures == 0 ? 0 : 1);
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) ASSERT_TRUE(items->SaveToFile(U16(file)));
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  // Checking WIFEXITED as well makes a crashed reader fail the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader found a partial file";
}

// --- The cache --------------------------------------------------------------

class MusicTimesCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Cache = core::New<TMusicTimesCache>();
    Cache->SetFolder(U16(Folder.Path + "/MusicTimes"));
    // The answer depends only on the name's length, and Measured counts the calls. Tests compare
    // it with the length of the UTF-8 path, which is equal as long as the path is plain ASCII.
    Cache->SetMeasurer([this](const UString& Name) {
      ++Measured;
      return int32_t(1000 + Name.size());
    });
  }
  std::string DataFile() const { return Folder.Path + "/MusicTimes/MusicTimes.dat"; }
  // The lock is a file of its own, because a save puts a new file in place of the data file.
  std::string LockFile() const { return Folder.Path + "/MusicTimes/LockedMusicTimesCache.plf"; }
  // A file of the test's folder with some content.
  std::string MusicFile(const std::string& Name) {
    const std::string path = Folder.Path + "/" + Name;
    WriteBytes(path, {1, 2, 3});
    return path;
  }
  // Gives Path another last-write time (Seconds since 1970).
  static void SetWriteTime(const std::string& Path, int64_t Seconds) {
    // Sets access and write time alike, to a whole second.
    struct timespec times[2] = {{Seconds, 0}, {Seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
  }
  // A data file of Count entries last used long ago, for files not there.
  void WriteOldEntries(int32_t Count) {
    // The items are new on each call, so calling this again replaces the data file and adds
    // nothing to the old one.
    auto items = core::New<TMusicTimeItems>();
    for (int32_t i = 0; i < Count; ++i) {
      TMusicTimeItem* e = items->FindOrAdd(U16(Folder.Path + "/gone" + std::to_string(i) + ".mp3"));
      e->Duration = 5;
      // In these texts the day is the fourth number; the third does not count towards the date.
      e->FileDate = u"2001,1,0,1,0,0,0,0";
      e->LastUsed = u"2001,1,0,1,0,0,0,0";
    }
    ::mkdir((Folder.Path + "/MusicTimes").c_str(), 0755);
    ASSERT_TRUE(items->SaveToFile(U16(DataFile())));
  }

  // Declared before Cache and so destroyed after it: the folder outlasts the cache that works in
  // it.
  TTempFolder Folder;
  core::TRef<TMusicTimesCache> Cache;
  int32_t Measured = 0;
};

TEST_F(MusicTimesCacheTest, AnUnchangedStampIsNotMeasuredAgainNorSaved) {
  const std::string song = MusicFile("song.mp3");
  EXPECT_EQ(Cache->GetDuration(U16(song)), 1000 + song.size());
  EXPECT_EQ(Measured, 1);
  EXPECT_EQ(Cache->GetSaveCount(), 1);
  // Outside a bracket each request opens the cache and closes it again before it returns.
  EXPECT_FALSE(Cache->IsOpen());
  EXPECT_EQ(Cache->GetDuration(U16(song)), 1000 + song.size());
  EXPECT_EQ(Measured, 1);
  EXPECT_EQ(Cache->GetSaveCount(), 1);  // a touch alone is no change
  // A new file under the same name is measured again.
  SetWriteTime(song, 1700000000);
  // The test's measurer gives the same value for the same name, so only the two counters can show
  // the new measuring.
  EXPECT_EQ(Cache->GetDuration(U16(song)), 1000 + song.size());
  EXPECT_EQ(Measured, 2);
  EXPECT_EQ(Cache->GetSaveCount(), 2);
}

// The file is checked before the cache is opened, so not even a lock file appears for these names.
TEST_F(MusicTimesCacheTest, NoFileAndAFolderAnswerZeroAndOpenNothing) {
  EXPECT_EQ(Cache->GetDuration(U16(Folder.Path + "/none.mp3")), 0u);
  ::mkdir((Folder.Path + "/folder.mp3").c_str(), 0755);
  EXPECT_EQ(Cache->GetDuration(U16(Folder.Path + "/folder.mp3")), 0u);
  EXPECT_EQ(Measured, 0);
  EXPECT_FALSE(PathExists(LockFile()));
}

TEST_F(MusicTimesCacheTest, NestedBracketsOpenAndSaveOnce) {
  // Acquire and Release count their nesting. The first Acquire opens the cache and the last
  // Release saves and closes it, so three new files cost one save.
  Cache->Acquire();
  EXPECT_TRUE(Cache->IsOpen());
  Cache->Acquire();
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) Cache->GetDuration(U16(MusicFile(name)));
  Cache->Release();
  EXPECT_TRUE(Cache->IsOpen());
  EXPECT_EQ(Cache->GetSaveCount(), 0);
  Cache->Release();
  EXPECT_FALSE(Cache->IsOpen());
  EXPECT_EQ(Cache->GetSaveCount(), 1);
  EXPECT_EQ(Measured, 3);
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(DataFile())));
  EXPECT_EQ(saved->Count(), 3);
  // A Release without its Acquire raises an assertion and does not push the count below zero.
  EXPECT_THROW(Cache->Release(), core::EAssertionFailed);
}

TEST_F(MusicTimesCacheTest, AnotherProcessesChangeIsReloadedAtTheNextOpen) {
  const std::string song = MusicFile("song.mp3");
  Cache->GetDuration(U16(song));
  // Another editor stores another duration for the file.
  auto other = core::New<TMusicTimeItems>();
  ASSERT_TRUE(other->LoadFromFile(U16(DataFile())));
  other->Find(U16(song))->Duration = 77;
  ASSERT_TRUE(other->SaveToFile(U16(DataFile())));
  // Moves the write time clearly away from the one the cache remembers, so this test does not
  // depend on how fine the file system's clock is.
  SetWriteTime(DataFile(), 1600000000);
  // The song's stored stamp still fits the file, so the foreign value 77 is taken as it is,
  // without measuring.
  EXPECT_EQ(Cache->GetDuration(U16(song)), 77u);
  EXPECT_EQ(Measured, 1);
}

// Another editor saves within the file system's clock tick of our own save:
// the file has the write time we saw, yet it is another file.
TEST_F(MusicTimesCacheTest, AnotherSaveWithinOneClockTickIsReloaded) {
  const std::string first = MusicFile("first.mp3"), second = MusicFile("second.mp3"), third = MusicFile("third.mp3");
  Cache->GetDuration(U16(first));
  struct stat ours {};
  ASSERT_EQ(::stat(DataFile().c_str(), &ours), 0);
  auto other = core::New<TMusicTimesCache>();
  other->SetFolder(U16(Folder.Path + "/MusicTimes"));
  other->SetMeasurer([](const UString&) { return 7; });
  EXPECT_EQ(other->GetDuration(U16(second)), 7u);
  // Puts back the times the file had after our own save. An open that compares nothing but the
  // write time would take the file for its own.
  const struct timespec times[2] = {ours.st_atim, ours.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, DataFile().c_str(), times, 0), 0);
  // This request adds an entry and therefore saves. Had the cache not reloaded first, its save
  // would drop the second song and the count would be 2.
  Cache->GetDuration(U16(third));
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(DataFile())));
  EXPECT_EQ(saved->Count(), 3);
  ASSERT_NE(saved->Find(U16(second)), nullptr);
  EXPECT_EQ(saved->Find(U16(second))->Duration, 7u);
}

// A pipe in place of the data file is neither waited on nor read, and the
// save replaces it; a link in its place is saved through to its target; a
// pipe as a song answers 0 at once.
TEST_F(MusicTimesCacheTest, PipesAndLinksAreNeitherWaitedOnNorReplaced) {
  ::mkdir((Folder.Path + "/MusicTimes").c_str(), 0755);
  // Opening a pipe for reading waits for a writer, and there is none here.
  ASSERT_EQ(::mkfifo(DataFile().c_str(), 0644), 0);
  const std::string song = MusicFile("song.mp3");
  EXPECT_EQ(Cache->GetDuration(U16(song)), 1000 + song.size());
  EXPECT_EQ(Cache->GetSaveCount(), 1);
  struct stat st {};
  // lstat looks at the name itself and does not follow a link, which matters for the check of the
  // link further down.
  ASSERT_EQ(::lstat(DataFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  ASSERT_EQ(::unlink(DataFile().c_str()), 0);
  const std::string target = Folder.Path + "/elsewhere.dat";
  // One zero byte is no valid header, so the cache starts empty from this file and then saves over
  // it.
  WriteBytes(target, {0});
  // A relative link is resolved from the folder it lies in, MusicTimes, so this leads to
  // elsewhere.dat one level up.
  ASSERT_EQ(::symlink("../elsewhere.dat", DataFile().c_str()), 0);
  const std::string other = MusicFile("other.mp3");
  EXPECT_EQ(Cache->GetDuration(U16(other)), 1000 + other.size());
  ASSERT_EQ(::lstat(DataFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(target)));
  EXPECT_NE(saved->Find(U16(other)), nullptr);

  const std::string pipe = Folder.Path + "/pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Without the test's measurer nothing answers from the name alone, so a request that went on to
  // open the pipe would hang.
  Cache->SetMeasurer(nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Cache->GetDuration(U16(pipe)), 0u);
  // A limit well above what an immediate answer needs, so a slow machine does not fail the test.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Two editors measuring new files at once: each save holds the other's
// entries too. Saves come faster than the file system's clock moves, so an
// open must tell another's save from its own by more than the write time.
TEST_F(MusicTimesCacheTest, TwoProcessesMeasuringAtOnceLoseNoEntry) {
  constexpr int32_t kPerProcess = 100;
  std::vector<std::string> songs[2];
  // All the songs exist before the first fork, and each child measures only its own list.
  for (int32_t p = 0; p < 2; ++p)
    for (int32_t i = 0; i < kPerProcess; ++i)
      songs[p].push_back(MusicFile("p" + std::to_string(p) + "_" + std::to_string(i) + ".mp3"));
  pid_t children[2];
  for (int32_t p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      // Each child makes its own cache after the fork, so the two meet only through the files, as
      // separate editors do.
      auto cache = core::New<TMusicTimesCache>();
      cache->SetFolder(U16(Folder.Path + "/MusicTimes"));
      cache->SetMeasurer([](const UString& Name) { return int32_t(Name.size()); });
      int32_t wrong = 0, uncached = 0;
      for (const std::string& song : songs[p]) {
        if (cache->GetDuration(U16(song)) != song.size()) ++wrong;
        // The other kept the lock too long: measured without the cache.
        uncached += cache->Entries()->Find(U16(song)) == nullptr;
      }
      ::_exit(wrong > 0 ? 255 : std::min(uncached, 254));
    }
  }
  int32_t uncached = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 255);
    uncached += WEXITSTATUS(status);
  }
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(DataFile())));
  int32_t missing = 0;
  for (const auto& list : songs)
    for (const std::string& song : list) missing += saved->Find(U16(song)) == nullptr;
  // Songs that were measured without the cache are the only ones that may be absent: with 3 of
  // them the file holds 197 entries. The 200 are more than a purge needs to start, but all were
  // used just now, so none is due.
  EXPECT_EQ(missing, uncached);
  EXPECT_EQ(saved->Count(), 2 * kPerProcess - uncached);
}

// The count is taken at the close, with the new entry included: 168 + 1 = 169 leaves all of them,
// while 169 + 1 = 170 starts a purge that leaves only the new song.
TEST_F(MusicTimesCacheTest, NoPurgeAt169EntriesPurgeAt170) {
  for (int32_t old : {168, 169}) {
    SCOPED_TRACE(old);
    WriteOldEntries(old);
    // A new cache for each round, so nothing kept in memory from the first can influence the
    // second.
    Cache = core::New<TMusicTimesCache>();
    Cache->SetFolder(U16(Folder.Path + "/MusicTimes"));
    Cache->SetMeasurer([](const UString&) { return 1; });
    // One new entry makes the count 169 or 170 at the close.
    const std::string song = MusicFile("new.mp3");
    SetWriteTime(song, 1500000000 + old);
    Cache->GetDuration(U16(song));
    auto saved = core::New<TMusicTimeItems>();
    ASSERT_TRUE(saved->LoadFromFile(U16(DataFile())));
    EXPECT_EQ(saved->Count(), old == 168 ? 169 : 1);
    EXPECT_NE(saved->Find(U16(song)), nullptr);
  }
}

TEST_F(MusicTimesCacheTest, APurgeKeepsWhatWasAskedForSinceTheOpen) {
  WriteOldEntries(170);
  // An old entry whose file is there with its stored stamp.
  const std::string kept = MusicFile("kept.mp3");
  SetWriteTime(kept, 1400000000);
  core::TSystemTime stamp;
  // Reads the stamp through the codec functions, so that the stored text equals the one the cache
  // compares; otherwise the file would be measured and 42 lost.
  ASSERT_TRUE(codecs::GetFileWriteTime(U16(kept), stamp));
  {
    auto items = core::New<TMusicTimeItems>();
    ASSERT_TRUE(items->LoadFromFile(U16(DataFile())));
    TMusicTimeItem* e = items->FindOrAdd(U16(kept));
    e->Duration = 42;
    e->FileDate = codecs::SystemTimeToText(stamp);
    e->LastUsed = u"2001,1,0,1,0,0,0,0";
    // The same name in capitals: asking for the file protects it too.
    items->FindOrAdd(U16(Folder.Path + "/KEPT.MP3"))->LastUsed = u"2001,1,0,1,0,0,0,0";
    ASSERT_TRUE(items->SaveToFile(U16(DataFile())));
  }
  // The bracket keeps both requests within one open, since the protection counts from the open to
  // the purge at the close.
  Cache->Acquire();
  EXPECT_EQ(Cache->GetDuration(U16(kept)), 42u);
  Cache->GetDuration(U16(MusicFile("new.mp3")));
  Cache->Release();
  // Only new.mp3 was measured; the duration of kept.mp3 came from its entry.
  EXPECT_EQ(Measured, 1);
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(DataFile())));
  // Of 170 old entries and three others, the three remain: kept.mp3, its twin in capitals and
  // new.mp3.
  EXPECT_EQ(saved->Count(), 3);
  EXPECT_NE(saved->Find(U16(kept)), nullptr);
  EXPECT_NE(saved->Find(U16(Folder.Path + "/KEPT.MP3")), nullptr);
}

// An entry is due from the same day of the next month on, or from that month's last day when it is
// shorter: 31 January 2025 is due on 28 February, but in 2024 only on the 29th. The damaged texts
// are tested on 1 January 2025, before most of the dates they seem to name, so age is not what
// makes them due.
TEST(MusicTimesPurgeTest, WhenAnEntryIsDue) {
  // Turns a date into a day number, the form in which IsEntryDue takes today.
  auto day = [](int32_t Y, int32_t M, int32_t D) { return codecs::EncodeDateNumber(Y, M, D); };
  struct TCase {
    const char16_t* LastUse;
    int32_t Today;
    bool Due;
  } cases[] = {
      {u"2025,12,0,15,10,0,0,0", day(2026, 1, 15), true},  // December to January of the next year
      {u"2025,12,0,15,10,0,0,0", day(2026, 1, 14), false},
      {u"2025,12,0,31,10,0,0,0", day(2026, 1, 31), true},
      {u"2025,12,0,31,10,0,0,0", day(2026, 1, 30), false},
      {u"2025,3,0,15,0,0,0,0", day(2025, 4, 15), true},
      {u"2025,3,0,15,0,0,0,0", day(2025, 4, 14), false},
      {u"2025,1,0,31,0,0,0,0", day(2025, 2, 28), true},  // the next month's last day
      {u"2025,1,0,31,0,0,0,0", day(2025, 2, 27), false},
      {u"2024,1,0,31,0,0,0,0", day(2024, 2, 29), true},
      {u"2024,1,0,31,0,0,0,0", day(2024, 2, 28), false},
      {u"2025,3,0,31,0,0,0,0", day(2025, 4, 30), true},
      {u"2025,3,0,31,0,0,0,0", day(2025, 4, 29), false},
      {u"", day(2099, 1, 1), false},  // never used: kept
      // Texts that are no date: dropped, never an assertion.
      {u"damaged", day(2025, 1, 1), true},
      {u"2025,1,0,15,0,0,0", day(2025, 1, 1), true},
      {u"2025,13,0,15,0,0,0,0", day(2025, 1, 1), true},
      {u"2025,2,0,30,0,0,0,0", day(2025, 1, 1), true},
      {u"2025,0,0,15,0,0,0,0", day(2025, 1, 1), true},
      {u"2025,1,0,0,0,0,0,0", day(2025, 1, 1), true},
      {u"99999,1,0,1,0,0,0,0", day(2025, 1, 1), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(core::UTF16ToUTF8(c.LastUse) + " on " + std::to_string(c.Today));
    EXPECT_EQ(TMusicTimesCache::IsEntryDue(c.LastUse, c.Today), c.Due);
  }
}

TEST_F(MusicTimesCacheTest, APurgeDropsDamagedLastUseTexts) {
  WriteOldEntries(170);
  {
    auto items = core::New<TMusicTimeItems>();
    ASSERT_TRUE(items->LoadFromFile(U16(DataFile())));
    items->FindOrAdd(u"/damaged.mp3")->LastUsed = u"12,x";
    ASSERT_TRUE(items->SaveToFile(U16(DataFile())));
  }
  // The new entry brings the count to 172, enough for a purge at the close.
  Cache->GetDuration(U16(MusicFile("new.mp3")));
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(DataFile())));
  // The old entries and the damaged one are all gone; a last use that cannot be read must not
  // protect an entry for good.
  EXPECT_EQ(saved->Count(), 1);
  EXPECT_EQ(saved->Find(u"/damaged.mp3"), nullptr);
}

TEST_F(MusicTimesCacheTest, ALockFileThatCannotBeOpenedAnswersUncachedAtOnce) {
  // The folder's name is a file, so no lock file can be made in it.
  WriteBytes(Folder.Path + "/NotAFolder", {1});
  Cache->SetFolder(U16(Folder.Path + "/NotAFolder"));
  const std::string song = MusicFile("song.mp3");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Cache->GetDuration(U16(song)), 1000 + song.size());
  // Far below the two seconds a held lock is waited for: a lock file that cannot be opened is no
  // reason to wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(Cache->GetSaveCount(), 0);
  // The duration was measured and returned but not stored, as nothing may be changed without the
  // lock.
  EXPECT_EQ(Cache->Entries()->Count(), 0);
  EXPECT_FALSE(Cache->IsOpen());
}

// Another program holds the lock: GetDuration waits about two seconds, then
// measures without the cache; once the lock is free the file is used again.
TEST(MusicTimesLockTest, AHeldLockIsWaitedForABoundedTimeThenMeasuredUncached) {
  TTempFolder folder;
  const std::string cacheFolder = folder.Path + "/MusicTimes";
  ASSERT_EQ(::mkdir(cacheFolder.c_str(), 0755), 0);
  const std::string lock = cacheFolder + "/LockedMusicTimesCache.plf";
  const std::string wav = folder.Path + "/tone.wav";
  bool ok = false;
  // Makes a tone of 3.217 seconds, which is exactly 154416 samples at 48000 a second, so no
  // rounding blurs the expected 3217 ms.
  RunTool("sox -n -r 48000 -c 2 -b 16 '" + wav + "' synth 3.217 sine 440 gain -3", ok);
  ASSERT_TRUE(ok);
  const std::string soxi = RunTool("soxi -D '" + wav + "'", ok);
  ASSERT_TRUE(ok);
  const uint32_t expected = uint32_t(std::lround(std::stod(soxi) * 1000));
  ASSERT_EQ(expected, 3217u);

  pid_t holder = 0;
  const std::string lockArg = lock;
  // flock takes the lock and keeps it while sleep runs. Five seconds is longer than the 3.5
  // seconds the test allows for the wait.
  char* argv[] = {const_cast<char*>("flock"), const_cast<char*>(lockArg.c_str()), const_cast<char*>("sleep"),
                  const_cast<char*>("5"), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Gives the child a process group of its own with its process id as the number, so the kill of
  // -holder further down reaches sleep too. Sleep inherits the open lock file and would hold the
  // lock on its own.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  ASSERT_EQ(::posix_spawnp(&holder, "flock", nullptr, &attributes, argv, environ), 0);
  posix_spawnattr_destroy(&attributes);
  // Until flock holds it.
  auto heldElsewhere = [&] {
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
  };
  // Looks up to 200 times, 10 ms apart, so about two seconds at most; the check after the loop
  // fails the test if flock did not get that far.
  for (int i = 0; i < 200 && !heldElsewhere(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(heldElsewhere());

  // No measurer is set, so the duration comes from the sound file itself.
  auto cache = core::New<TMusicTimesCache>();
  cache->SetFolder(U16(cacheFolder));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cache->GetDuration(U16(wav)), expected);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the lock was really waited for, the upper one that the wait ends
  // while the other program still holds it.
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(3500));
  // Neither the entries in memory nor the data file may hold a result that was measured without
  // the lock.
  EXPECT_EQ(cache->Entries()->Count(), 0);
  EXPECT_FALSE(PathExists(cacheFolder + "/MusicTimes.dat"));

  ::kill(-holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  // The uncached answer was not remembered, so the file is measured again, and this time the
  // result is saved.
  EXPECT_EQ(cache->GetDuration(U16(wav)), expected);
  EXPECT_EQ(cache->GetSaveCount(), 1);
  auto saved = core::New<TMusicTimeItems>();
  ASSERT_TRUE(saved->LoadFromFile(U16(cacheFolder + "/MusicTimes.dat")));
  ASSERT_NE(saved->Find(U16(wav)), nullptr);
  EXPECT_EQ(saved->Find(U16(wav))->Duration, expected);
}

TEST(MusicDurationHookTest, TheDefaultIsTheCacheAndAHookReplacesIt) {
  auto fixed = [](const UString&) { return int32_t(99); };
  // Setting a hook returns the one before it, which is put back below so that later tests get the
  // default again.
  const TMusicDurationHook previous = SetMusicDurationHook(fixed);
  EXPECT_EQ(GetMusicDuration(u"/anything"), 99);
  // The lambda captures nothing and so converts to a plain function pointer, which can be compared
  // with the one returned.
  EXPECT_EQ(SetMusicDurationHook(previous), static_cast<TMusicDurationHook>(fixed));
  // The default goes to the cache, which answers 0 for no file.
  EXPECT_EQ(GetMusicDuration(u"/no/such/file.mp3"), 0);
}

}  // namespace
}  // namespace project
