#include "publish/zip/zip_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>
#include <sstream>

#include "core/utf8.h"
#include "platform/kernel/file_io.h"
#include "publish/zip/tests/zip_test_support.h"

namespace publish {
namespace {

using core::New;
using core::TRef;
using core::test_support::ReadFileBytes;
using core::test_support::TTempFolder;
using core::test_support::WriteFileBytes;
using test_support::OutputOf;
using test_support::Quoted;
using test_support::RunCommand;

namespace fs = std::filesystem;

std::string ZipPackPythonZip(const std::string& Arguments) {
  return OutputOf("/usr/bin/python3 " + Quoted(::test_support::SourceDir() + "/publish/zip/tests/data/zip_reference.py") +
                  " " + Arguments);
}

UString ZipPackU(const std::string& S) { return core::UTF8ToUTF16(S); }

// The tree the packing tests use: UTF-8 names, empty files, subfolders, an executable.
void MakeTree(const std::string& Root) {
  fs::create_directories(Root + "/sub/deeper");
  fs::create_directories(Root + "/Ünïcödé ß");
  WriteFileBytes(Root + "/a.txt", std::vector<uint8_t>(4000, 'a'));
  WriteFileBytes(Root + "/empty.bin", {});
  WriteFileBytes(Root + "/sub/deeper/data.bin", test_support::PyRandomBytes(70, 300000));
  WriteFileBytes(Root + "/Ünïcödé ß/naïve.txt", {'n', 'a', 'i', 'v', 'e'});
  WriteFileBytes(Root + "/sub/run.sh", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'});
  chmod((Root + "/sub/run.sh").c_str(), 0755);
}

std::string Hex(const std::string& S) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : S) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(ZipPackEx, TreeChecksWithUnzipZipinfoAndPython) {
  TTempFolder dir;
  const std::string tree = dir / "tree";
  MakeTree(tree);
  auto pack = New<TZipPackEx>();
  ASSERT_TRUE(pack->Open(dir("out.zip")));
  ASSERT_TRUE(pack->AddFolder(ZipPackU(tree), u"", true));
  ASSERT_TRUE(pack->Close()) << core::UTF16ToUTF8(pack->ErrorText);
  EXPECT_EQ(pack->FileCount, 5);
  EXPECT_EQ(pack->FilesDone, 5);
  const std::string zip = dir / "out.zip";
  EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(zip)).Ok);
  const std::string zipinfo = OutputOf("zipinfo -v " + Quoted(zip));
  size_t deflated = 0, v20 = 0;
  for (size_t at = 0; (at = zipinfo.find("compression method:", at)) != std::string::npos; ++at)
    deflated += zipinfo.compare(zipinfo.find_first_not_of(' ', at + 19), 8, "deflated") == 0;
  for (size_t at = 0; (at = zipinfo.find("minimum software version required to extract:", at)) != std::string::npos; ++at)
    v20 += zipinfo.compare(zipinfo.find_first_not_of(' ', at + 46), 3, "2.0") == 0;
  EXPECT_EQ(deflated, 5u) << zipinfo;
  EXPECT_EQ(v20, 5u);
  // Python reads the same bytes and times; names are relative, UTF-8 with flag 0x800.
  std::istringstream info(ZipPackPythonZip("info " + Quoted(zip)));
  std::map<std::string, std::string> want = {{"a.txt", "a.txt"},
                                             {"empty.bin", "empty.bin"},
                                             {"sub/deeper/data.bin", "sub/deeper/data.bin"},
                                             {"Ünïcödé ß/naïve.txt", "Ünïcödé ß/naïve.txt"},
                                             {"sub/run.sh", "sub/run.sh"}};
  std::string line;
  size_t seen = 0;
  while (std::getline(info, line)) {
    std::istringstream f(line);
    std::string hexName, md5;
    int method, flags, created, needed, system, y, mo, d, h, mi, s;
    long long external;
    f >> hexName >> method >> flags >> created >> needed >> system >> external >> y >> mo >> d >> h >> mi >> s >> md5;
    std::string name;
    for (const auto& [n, path] : want)
      if (Hex(n) == hexName) name = n;
    ASSERT_FALSE(name.empty()) << line;
    ++seen;
    EXPECT_EQ(method, 8);
    EXPECT_EQ(flags, 0x800);
    EXPECT_EQ(created, 20);
    EXPECT_EQ(needed, 20);
    EXPECT_EQ(md5, test_support::Md5Hex(ReadFileBytes(tree + "/" + name))) << name;
    struct stat st;
    ASSERT_EQ(stat((tree + "/" + name).c_str(), &st), 0);
    tm local{};
    localtime_r(&st.st_mtime, &local);
    EXPECT_EQ(y, local.tm_year + 1900);
    EXPECT_EQ(mo, local.tm_mon + 1);
    EXPECT_EQ(d, local.tm_mday);
    EXPECT_EQ(h, local.tm_hour);
    EXPECT_EQ(mi, local.tm_min);
    EXPECT_EQ(s, local.tm_sec / 2 * 2);
    if (name == "sub/run.sh") {
      EXPECT_EQ(system, 3);
      EXPECT_EQ((external >> 16) & 0777, 0755);
    } else {
      EXPECT_EQ(system, 0) << name;
    }
  }
  EXPECT_EQ(seen, 5u);
  // unzip keeps the execute bit.
  ASSERT_TRUE(RunCommand("unzip -q " + Quoted(zip) + " -d " + Quoted(dir / "un")).Ok);
  struct stat st;
  ASSERT_EQ(stat((dir / "un/sub/run.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // And our own unzipper gives the tree back.
  auto unzipper = New<TFileUnzipper>();
  unzipper->Unzip(dir("out.zip"), dir("back"));
  for (const auto& [name, path] : want) EXPECT_EQ(ReadFileBytes(dir / ("back/" + name)), ReadFileBytes(tree + "/" + name)) << name;
  struct stat back;
  ASSERT_EQ(stat((dir / "back/a.txt").c_str(), &back), 0);
  struct stat orig;
  ASSERT_EQ(stat((tree + "/a.txt").c_str(), &orig), 0);
  EXPECT_EQ(back.st_mtime, orig.st_mtime / 2 * 2);
}

TEST(ZipPackEx, RefusalsAndFolderForms) {
  TTempFolder dir;
  MakeTree(dir / "tree");
  auto pack = New<TZipPackEx>();
  EXPECT_FALSE(pack->AddFile(dir("tree/a.txt"), u""));
  EXPECT_EQ(pack->ErrorCode, 1);
  EXPECT_FALSE(pack->Close());
  ASSERT_TRUE(pack->Open(dir("f.zip")));
  EXPECT_FALSE(pack->Open(dir("g.zip")));
  EXPECT_EQ(pack->ErrorCode, 1);
  EXPECT_TRUE(pack->AddFile(dir("tree/a.txt"), u"x"));
  EXPECT_FALSE(pack->AddFile(dir("tree/a.txt"), u"x\\"));
  EXPECT_EQ(pack->ErrorCode, 2);
  // Without the names every file goes into one folder: the two "naïve"s
  // would not clash, but a second a.txt does.
  WriteFileBytes(dir / "tree/sub/a.txt", {'2'});
  EXPECT_FALSE(pack->AddFolder(dir("tree"), u"flat", false));
  EXPECT_TRUE(pack->AddFolder(dir("missing"), u"", true));
  // Archive folders given with leading or doubled separators still give relative names.
  EXPECT_TRUE(pack->AddFile(dir("tree/empty.bin"), u"\\lead//in\\"));
  ASSERT_TRUE(pack->Close());
  EXPECT_EQ(ZipPackPythonZip("names " + Quoted(dir / "f.zip")),
            "flat/a.txt\nflat/data.bin\nflat/empty.bin\nflat/naïve.txt\nflat/run.sh\nlead/in/empty.bin\nx/a.txt\n");

  // A filter that skips everything: an end record only.
  auto empty = New<TZipPackEx>();
  empty->OnFilter = [](TZipPackEx*, const UString&, const os::TFindData&, bool& Skip) { Skip = true; };
  ASSERT_TRUE(empty->Open(dir("e.zip")));
  EXPECT_TRUE(empty->AddFolder(dir("tree"), u"", true));
  ASSERT_TRUE(empty->Close());
  EXPECT_EQ(ReadFileBytes(dir / "e.zip").size(), 22u);
}

// A cancelled or failed pack answers false with its reason and leaves no
// file: neither the zip nor its temporary.
TEST(ZipPackEx, FailuresLeaveNoFile) {
  TTempFolder dir;
  MakeTree(dir / "tree");
  auto cancelled = New<TZipPackEx>();
  cancelled->OnProgress = [](TZipPackEx*, const UString&, int32_t Done, int32_t, bool& Cancel) { Cancel = Done == 2; };
  ASSERT_TRUE(cancelled->Open(dir("c.zip")));
  cancelled->AddFolder(dir("tree"), u"", true);
  EXPECT_FALSE(cancelled->Close());
  EXPECT_EQ(core::UTF16ToUTF8(cancelled->ErrorText), "User aborted");

  // The 65,536th entry.
  auto many = New<TZipPackEx>();
  ASSERT_TRUE(many->Open(dir("m.zip")));
  for (int32_t i = 0; i < 65536; ++i) ASSERT_TRUE(many->AddFile(dir("tree/empty.bin"), ZipPackU("f" + std::to_string(i))));
  EXPECT_FALSE(many->Close());
  EXPECT_NE(core::UTF16ToUTF8(many->ErrorText).find("65535"), std::string::npos);

  // An entry of 4 GiB (a sparse file).
  ASSERT_TRUE(RunCommand("truncate -s 4G " + Quoted(dir / "big.bin")).Ok);
  auto big = New<TZipPackEx>();
  ASSERT_TRUE(big->Open(dir("b.zip")));
  ASSERT_TRUE(big->AddFile(dir("big.bin"), u""));
  EXPECT_FALSE(big->Close());
  EXPECT_NE(core::UTF16ToUTF8(big->ErrorText).find("4 GiB"), std::string::npos);

  // An old zip at the name stays as it was.
  WriteFileBytes(dir / "old.zip", {'o', 'l', 'd'});
  auto over = New<TZipPackEx>();
  ASSERT_TRUE(over->Open(dir("old.zip")));
  over->OnProgress = [](TZipPackEx*, const UString&, int32_t, int32_t, bool& Cancel) { Cancel = true; };
  over->AddFolder(dir("tree"), u"", true);
  EXPECT_FALSE(over->Close());
  EXPECT_EQ(ReadFileBytes(dir / "old.zip"), (std::vector<uint8_t>{'o', 'l', 'd'}));

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"big.bin", "old.zip", "tree"}));
}

// Archives that would write outside the destination, or cost without end.
// Another save to the same name clears stale temporaries meanwhile: the
// pack's own temporary is held until it has become the zip, so every pack
// lands.
TEST(ZipPackEx, ConcurrentCleanUpNeverTakesThePacksTemporary) {
  TTempFolder dir;
  WriteFileBytes(dir / "a.txt", {'a'});
  const std::string target = dir / "race.zip";
  std::atomic<bool> done{false};
  std::thread cleaner([&] {
    while (!done) platform::RemoveStaleTemporaries(target);
  });
  int failed = 0;
  std::string why;
  for (int i = 0; i < 100; ++i) {
    auto pack = New<TZipPackEx>();
    if (!pack->Open(dir("race.zip")) || !pack->AddFile(dir("a.txt"), u"") || !pack->Close()) {
      ++failed;
      why = core::UTF16ToUTF8(pack->ErrorText);
    }
  }
  done = true;
  cleaner.join();
  EXPECT_EQ(failed, 0) << why;
  EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(target)).Ok);
}

TEST(FileUnzipper, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  TTempFolder dir;
  ZipPackPythonZip("make slip " + Quoted(dir / "slip"));
  ZipPackPythonZip("make overlap " + Quoted(dir / "overlap.zip"));
  ZipPackPythonZip("make overlapextra " + Quoted(dir / "overlapextra.zip"));
  ZipPackPythonZip("make declared " + Quoted(dir / "declared.zip"));
  struct {
    std::string Zip, Message;
  } table[] = {
      {"slip0.zip", "\"../evil.txt\" climbs out of the destination"},
      {"slip1.zip", "\"/abs.txt\" is an absolute path"},
      {"slip2.zip", "\"C:/drive.txt\" names a drive"},
      {"slip3.zip", "\"back\\slash.txt\" holds a backslash"},
      {"slip4.zip", "holds a NUL character"},
      {"overlap.zip", "\"one.txt\" and \"two.txt\" overlap"},
      {"overlapextra.zip", "\"one.txt\" and \"two.txt\" overlap"},
      {"declared.zip", "more than the limit of 4294967296"},
  };
  for (const auto& row : table) {
    const std::string dest = dir / ("out_" + row.Zip);
    auto unzipper = New<TFileUnzipper>();
    try {
      unzipper->Unzip(dir(row.Zip), ZipPackU(dest));
      ADD_FAILURE() << row.Zip;
    } catch (const EArchiveError& e) {
      EXPECT_NE(std::string(e.what()).find(row.Message), std::string::npos) << row.Zip << ": " << e.what();
    }
    EXPECT_TRUE(fs::is_empty(dest)) << row.Zip;
  }
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));

  // Data that outgrows its size: the entry stops at its size and the CRC
  // mismatch is an error naming it.
  ZipPackPythonZip("make outgrow " + Quoted(dir / "outgrow.zip"));
  auto unzipper = New<TFileUnzipper>();
  try {
    unzipper->Unzip(dir("outgrow.zip"), dir("grown"));
    ADD_FAILURE();
  } catch (const EArchiveError& e) {
    EXPECT_STREQ(e.what(), "CRC doesn' match: \"big.txt\"");
  }
  EXPECT_TRUE(fs::is_empty(dir / "grown"));
}

// Every path under Folder, relative to it, sorted ("sub" and "sub/x").
std::vector<std::string> TreeOf(const std::string& Folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    out.push_back(fs::relative(e.path(), Folder).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Archives made by Python's zipfile, each with one entry that must not be
// written: the extraction fails naming it, and the destination holds
// afterwards only what the sound entries before it gave and what was there
// before (as it was) - nothing under the refused name, no temporary of a
// write. Errors name entries with "/". unzip -t tells
// which archives have damaged data; the others are refused for their names,
// their kinds, or a size that is not their data's.
TEST(FileUnzipper, RefusedEntriesLeaveNothingUnderTheirNames) {
  TTempFolder dir;
  ZipPackPythonZip("make hostile " + Quoted(dir / "set"));
  const std::string longName(300, 'n');
  struct {
    std::string Zip, Message;
    bool DataSound;                 // as unzip -t finds it
    std::string Premade;            // a file made in the destination first (holding "k")
    std::vector<std::string> Tree;  // the destination afterwards
  } table[] = {
      {"sound.zip", "", true, "", {"ok.txt", "sub", "sub/deep.txt"}},
      {"bomb.zip", "CRC doesn' match: \"bomb.bin\"", true, "", {"ok.txt"}},
      {"truncated.zip", "\"f0.txt\" ends 100000 bytes before its size of 200000", false, "", {"ok.txt"}},
      {"badcrc.zip",
       "CRC doesn' match: \"sub/bad.txt\"",
       false,
       "sub/bad.txt",
       {"ok.txt", "sub", "sub/bad.txt"}},
      {"symlink.zip", "\"sub/link\" is a symbolic link", true, "", {}},
      {"escape.zip", "\"../evil.txt\" climbs out of the destination", true, "", {}},
      {"absolute.zip", "\"/abs.txt\" is an absolute path", true, "", {}},
      {"duplicate.zip", "\"dup.txt\" comes twice", true, "", {}},
      {"dirname.zip", "\"d\": Is a directory", true, "", {"d", "d/inner.txt", "ok.txt"}},
      {"existing.zip", "\"olddir\": Is a directory", true, "olddir/keep.txt", {"olddir", "olddir/keep.txt"}},
      {"longname.zip", "\"" + longName + "\": File name too long", true, "", {}},
  };
  for (const auto& row : table) {
    const std::string zip = dir / ("set/" + row.Zip);
    const std::string dest = dir / ("out_" + row.Zip);
    EXPECT_EQ(RunCommand("unzip -tq " + Quoted(zip)).Ok, row.DataSound) << row.Zip;
    fs::create_directories(dest);
    const std::string premade = dest + "/" + row.Premade;
    if (!row.Premade.empty()) {
      fs::create_directories(fs::path(premade).parent_path());
      WriteFileBytes(premade, {'k'});
    }
    try {
      New<TFileUnzipper>()->Unzip(ZipPackU(zip), ZipPackU(dest));
      EXPECT_EQ(row.Message, "") << row.Zip;
    } catch (const std::exception& e) {
      EXPECT_NE(row.Message, "") << row.Zip << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(row.Message), std::string::npos) << row.Zip << ": " << e.what();
    }
    EXPECT_EQ(TreeOf(dest), row.Tree) << row.Zip;
    if (!row.Premade.empty()) {
      EXPECT_EQ(ReadFileBytes(premade), std::vector<uint8_t>{'k'}) << row.Zip;
    }
  }
  EXPECT_EQ(ReadFileBytes(dir / "out_sound.zip/ok.txt"), (std::vector<uint8_t>{'f', 'i', 'n', 'e'}));
  EXPECT_EQ(ZipPackPythonZip("check " + Quoted(dir / "set/sound.zip") + " " + Quoted(dir / "out_sound.zip")),
            "ok.txt\nsub/deep.txt\n");
  EXPECT_FALSE(fs::exists(dir / "evil.txt"));
}

// A damaged entry is an error naming it, also as the last entry: a local
// header that is not one, a streamed entry whose data descriptor was cut off
// (its sizes are not known, so its data cannot be checked).
TEST(FileUnzipper, DamagedLastEntryIsAnError) {
  TTempFolder dir;
  ZipPackPythonZip("make badlocal " + Quoted(dir / "badlocal.zip"));
  WriteFileBytes(dir / "data.bin", test_support::PyRandomBytes(71, 3000));
  ASSERT_TRUE(RunCommand("cd " + Quoted(dir.Path()) + " && zip -q -fd - - < data.bin > streamed.zip").Ok);
  std::vector<uint8_t> cut = ReadFileBytes(dir / "streamed.zip");
  cut.resize(1500);
  WriteFileBytes(dir / "cut.zip", cut);
  struct {
    std::string Zip, Message;
  } table[] = {
      {"badlocal.zip", "Error in local file header: \"two.txt\""},
      {"cut.zip", "Error in local file header: \"-\""},
  };
  for (const auto& row : table) {
    try {
      New<TFileUnzipper>()->Unzip(dir(row.Zip), dir("out_" + row.Zip));
      ADD_FAILURE() << row.Zip;
    } catch (const EArchiveError& e) {
      EXPECT_EQ(e.what(), row.Message) << row.Zip;
    }
  }
  EXPECT_EQ(ReadFileBytes(dir / "out_badlocal.zip/one.txt"), (std::vector<uint8_t>{'f', 'i', 'r', 's', 't', ' ', 'e', 'n', 't', 'r', 'y'}));
  // The whole streamed archive still extracts.
  New<TFileUnzipper>()->Unzip(dir("streamed.zip"), dir("whole"));
  EXPECT_EQ(ReadFileBytes(dir / "whole/-"), ReadFileBytes(dir / "data.bin"));
}

TEST(FileUnzipper, LinksInsideTheDestinationAreNotFollowed) {
  TTempFolder dir;
  fs::create_directories(dir / "src/sub");
  WriteFileBytes(dir / "src/sub/x.txt", {'x'});
  WriteFileBytes(dir / "src/f.txt", {'f'});
  ASSERT_TRUE(RunCommand("cd " + Quoted(dir / "src") + " && zip -q -r ../l.zip sub f.txt").Ok);
  fs::create_directories(dir / "outside");
  WriteFileBytes(dir / "outside/target.txt", {'k', 'e', 'e', 'p'});
  fs::create_directories(dir / "dest");
  fs::create_symlink(dir / "outside/target.txt", dir / "dest/f.txt");
  // A link in a file's place is replaced by the file.
  WriteFileBytes(dir / "src/only_f.txt", {});
  ASSERT_TRUE(RunCommand("cd " + Quoted(dir / "src") + " && zip -q ../f.zip f.txt").Ok);
  New<TFileUnzipper>()->Unzip(dir("f.zip"), dir("dest"));
  EXPECT_FALSE(fs::is_symlink(dir / "dest/f.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "dest/f.txt"), std::vector<uint8_t>{'f'});
  EXPECT_EQ(ReadFileBytes(dir / "outside/target.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  // So is a hard link: the other name keeps its data.
  fs::remove(dir / "dest/f.txt");
  fs::create_hard_link(dir / "outside/target.txt", dir / "dest/f.txt");
  New<TFileUnzipper>()->Unzip(dir("f.zip"), dir("dest"));
  EXPECT_EQ(ReadFileBytes(dir / "dest/f.txt"), std::vector<uint8_t>{'f'});
  EXPECT_EQ(ReadFileBytes(dir / "outside/target.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(fs::hard_link_count(dir / "outside/target.txt"), 1u);
  // A link on an entry's folder path refuses the entry.
  fs::create_symlink(dir / "outside", dir / "dest/sub");
  EXPECT_THROW(New<TFileUnzipper>()->Unzip(dir("l.zip"), dir("dest")), EArchiveError);
  EXPECT_FALSE(fs::exists(dir / "outside/x.txt"));
}

TEST(FileUnzipper, SubfoldersAreMadeUnderTheDestination) {
  TTempFolder dir;
  MakeTree(dir / "tree");
  ASSERT_TRUE(RunCommand("cd " + Quoted(dir / "tree") + " && zip -q -r ../t.zip .").Ok);
  auto unzipper = New<TFileUnzipper>();
  unzipper->Unzip(dir("t.zip"), dir("new/dest"));
  EXPECT_EQ(core::UTF16ToUTF8(unzipper->Folder), dir / "new/dest/");
  EXPECT_EQ(ReadFileBytes(dir / "new/dest/sub/deeper/data.bin"), ReadFileBytes(dir / "tree/sub/deeper/data.bin"));
  EXPECT_TRUE(fs::is_regular_file(dir / "new/dest/empty.bin"));
}

}  // namespace
}  // namespace publish
