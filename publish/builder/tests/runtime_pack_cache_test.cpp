// The runtime files a show carries, kept deflated between builds: what a kept
// entry holds inflates (by Python's zlib, not ours) to the file, its digest
// is sha256sum's, a sound entry is used again as it is, and a cut or damaged
// one, or a changed file, is deflated anew.
#include "publish/builder/runtime_pack_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"

namespace {

using core::test_support::CommandText;
using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

std::string Native(const core::UString& S) { return core::UTF16ToUTF8(S); }

// The plain bytes of a kept entry, inflated by Python's zlib.
std::string InflatedByPython(const publish::TPackedRuntimeEntry& E, const std::string& Out) {
  // The slice takes Count bytes from Offset, so whatever the entry holds before or after the
  // deflated data stays out. The -15 asks for a raw deflate stream, without zlib header or
  // checksum. A decompressobj does not raise on a stream that ends early, so the callers compare
  // the result with the whole file.
  const std::string Script = "import zlib,sys; d=open(sys.argv[1],'rb').read()[" + std::to_string(E.Offset) + ":" +
                             std::to_string(E.Offset + E.Count) +
                             "]; open(sys.argv[2],'wb').write(zlib.decompressobj(-15).decompress(d))";
  // The script stands in double quotes for the shell and therefore uses only single quotes itself;
  // the paths are single-quoted.
  CommandText("python3 -c \"" + Script + "\" '" + Native(E.Path) + "' '" + Out + "'");
  return ReadAll(Out);
}

// The tool prints 64 hexadecimal digits before the file name, and only these are kept.
std::string Sha256sumOf(const std::string& Path) { return CommandText("sha256sum '" + Path + "'").substr(0, 64); }

// A file renamed over another brings its own inode, so an unchanged number shows that the entry
// was not replaced that way.
ino_t InodeOf(const std::string& Path) {
  struct stat S{};
  ::stat(Path.c_str(), &S);
  return S.st_ino;
}

class RuntimePackCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed gives the same library bytes in every run.
    std::mt19937 Random(7);
    std::string Bytes(3 << 20, '\0');
    // In each 4096-byte block the first 2048 bytes take values 0 to 6 and deflate well, while the
    // rest are random and hardly shrink. Byte 5000, for example, is at 904 in its block and so is
    // a small value.
    for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = char(I % 4096 < 2048 ? Random() % 7 : Random());
    WriteAll(Dir / "libdemo.so.1", Bytes);
  }
  core::UString Cache() const { return Dir("cache/"); }
  core::UString File() const { return Dir("libdemo.so.1"); }
  // Dir("name") serves where a UString path is wanted, Dir / "name" where a std::string is.
  TTempFolder Dir;
};

TEST_F(RuntimePackCache, AKeptEntryInflatesToTheFileAndCarriesItsDigest) {
  const publish::TPackedRuntimeEntry E = publish::PackedRuntimeEntry(Cache(), File());
  EXPECT_EQ(E.PlainSize, int64_t(3 << 20));
  EXPECT_LT(E.Count, E.PlainSize);
  EXPECT_EQ(E.Digest, Sha256sumOf(Dir / "libdemo.so.1"));
  // Compared inside EXPECT_TRUE so that a mismatch does not print 3 MB of binary data.
  EXPECT_TRUE(InflatedByPython(E, Dir / "out") == ReadAll(Dir / "libdemo.so.1"));
}

TEST_F(RuntimePackCache, ASoundEntryIsUsedAgainAsItIs) {
  const publish::TPackedRuntimeEntry First = publish::PackedRuntimeEntry(Cache(), File());
  const ino_t Inode = InodeOf(Native(First.Path));
  const publish::TPackedRuntimeEntry Again = publish::PackedRuntimeEntry(Cache(), File());
  EXPECT_EQ(Again.Path, First.Path);
  EXPECT_EQ(InodeOf(Native(Again.Path)), Inode) << "a sound entry was written again";
  EXPECT_EQ(Again.Digest, First.Digest);
}

// Each way a kept entry can go wrong: it is made again, whole.
TEST_F(RuntimePackCache, ACutOrDamagedEntryIsMadeAgain) {
  struct TCase {
    const char* Name;
    void (*Spoil)(const std::string& Path);
  };
  const TCase Cases[] = {
      {"cut", [](const std::string& P) { std::filesystem::resize_file(P, std::filesystem::file_size(P) / 2); }},
      {"empty", [](const std::string& P) { std::filesystem::resize_file(P, 0); }},
      {"flipped byte", [](const std::string& P) {
         // Opening for both reading and writing keeps the contents, so only the byte at 200 is
         // replaced and the length stays the same.
         std::fstream F(P, std::ios::in | std::ios::out | std::ios::binary);
         F.seekp(200);
         F.put('\x5a');
       }},
      {"longer", [](const std::string& P) { std::ofstream(P, std::ios::app | std::ios::binary) << "more"; }},
      {"header digest", [](const std::string& P) {
         std::fstream F(P, std::ios::in | std::ios::out | std::ios::binary);
         F.seekp(10);
         F.put('Z');
       }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The library is unchanged between cases, so this call also restores a good entry after the
    // previous case's damage.
    const publish::TPackedRuntimeEntry First = publish::PackedRuntimeEntry(Cache(), File());
    C.Spoil(Native(First.Path));
    const publish::TPackedRuntimeEntry Again = publish::PackedRuntimeEntry(Cache(), File());
    EXPECT_EQ(Again.Digest, Sha256sumOf(Dir / "libdemo.so.1"));
    EXPECT_TRUE(InflatedByPython(Again, Dir / "out") == ReadAll(Dir / "libdemo.so.1"));
  }
}

TEST_F(RuntimePackCache, AChangedFileGetsAnEntryOfItsOwn) {
  const publish::TPackedRuntimeEntry First = publish::PackedRuntimeEntry(Cache(), File());
  WriteAll(Dir / "libdemo.so.1", "a new build of the library");
  const publish::TPackedRuntimeEntry Second = publish::PackedRuntimeEntry(Cache(), File());
  // The library kept its name and only its contents changed, so the name alone cannot decide the
  // entry's path.
  EXPECT_NE(Second.Path, First.Path);
  EXPECT_EQ(Second.Digest, Sha256sumOf(Dir / "libdemo.so.1"));
  EXPECT_EQ(InflatedByPython(Second, Dir / "out"), "a new build of the library");
}

TEST_F(RuntimePackCache, AFileThatCannotBeReadIsNamedInTheError) {
  try {
    publish::PackedRuntimeEntry(Cache(), Dir("missing.so"));
    // FAIL returns from the test without throwing, so the handler below does not see it.
    FAIL() << "no error";
  } catch (const core::TCommonException& E) {
    EXPECT_NE(std::string(E.what()).find("missing.so"), std::string::npos) << E.what();
  }
}

}  // namespace
