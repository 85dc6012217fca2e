/*
 * Checks file streams, whole-file saves and named resources against real files in temporary
 * folders. Typed reads and writes are compared with what Python's struct module packs and unpacks,
 * so a byte order mistake made the same way in both directions still shows. Streams hold their
 * share lock until the last reference goes, so tests drop a stream before they open or read the
 * file again. The failing save runs in a forked child, because its file size limit would otherwise
 * hold for the whole test process.
 */
#include "os/file_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/deflate_stream.h"
#include "core/tests/test_support.h"
#include "core/zlib_stream.h"
#include "os/file_utils.h"
#include "tests/support/test_paths.h"

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::RunQuietly;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;

using core::test_support::MemoryOf;
using core::test_support::TextOf;

TEST(FileStream, TypedReadsOfPythonStructPack) {
  TTempFolder dir;
  const std::string path = dir.Native("packed.bin");
  // The '<' and '>' formats add no padding, so the file is 23 + 12 + 16 = 51 bytes. The reads
  // below must follow the same field order and use up exactly these bytes, or the check for
  // nothing remaining fails.
  ASSERT_TRUE(
      RunQuietly("python3 -c \"import struct,sys; open(sys.argv[1],'wb').write("
                 "struct.pack('<BHiIqf', 200, 0xBEEF, -5, 4000000000, -1234567890123, 2.5) + "
                 "struct.pack('>HhiI', 0xFFFE, -2, -8192, 0x01020304) + "
                 "struct.pack('<IHH8B', 0x11223344, 0x5566, 0x7788, 1,2,3,4,5,6,7,8))\" " +
                 path));
  auto f = OpenFileStreamRead(dir("packed.bin"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ReadByte(), 200);
  EXPECT_EQ(f->ReadWord(), 0xBEEF);
  EXPECT_EQ(f->ReadInteger(), -5);
  EXPECT_EQ(f->ReadCardinal(), 4000000000u);
  EXPECT_EQ(f->ReadInt64(), -1234567890123LL);
  EXPECT_EQ(f->ReadSingle(), 2.5f);
  EXPECT_EQ(f->ReadWordBE(), 0xFFFE);
  EXPECT_EQ(f->ReadSmallIntBE(), -2);
  EXPECT_EQ(f->ReadIntegerBE(), -8192);
  EXPECT_EQ(uint32_t(f->ReadIntegerBE()), 0x01020304u);
  core::TGuid g{};
  f->ReadGUID(g);
  // The first three fields are stored little-endian and the last eight bytes in plain order, as
  // '<IHH8B' packs them.
  EXPECT_EQ(g, (core::TGuid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}));
  EXPECT_EQ(f->GetRemaining(), 0);
  EXPECT_THROW(f->ReadByte(), core::EStreamReadError);
}

TEST(FileStream, WritesWhatPythonReads) {
  TTempFolder dir;
  {
    auto f = OpenFileStreamReadWrite(dir("out.bin"), true);
    f->WriteInteger(-7);
    f->WriteWord(513);
    f->WriteInt64(1LL << 40);
    // Only the UTF-16 code units go to the file: the check decodes everything after byte 14 (4 + 2
    // + 8) as exactly these two characters, so a length prefix or a terminator would fail it.
    f->WriteUnicodeString(u"\u00e9A");
  }
  EXPECT_TRUE(
      RunQuietly("python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                 "assert struct.unpack('<iHq', d[:14]) == (-7, 513, 1<<40), d; "
                 "assert d[14:].decode('utf-16-le') == '\\u00e9A'\" " +
                 dir.Native("out.bin")));
}

TEST(FileStream, OpenReadWriteRecreateOrKeep) {
  TTempFolder dir;
  WriteAll(dir.Native("a.txt"), "old content");
  OpenFileStreamReadWrite(dir("a.txt"), false).Reset();
  EXPECT_EQ(ReadAll(dir.Native("a.txt")), "old content");
  // Without the recreate flag a missing file is still created; the flag only decides whether
  // existing content is dropped.
  OpenFileStreamReadWrite(dir("missing.txt"), false).Reset();
  EXPECT_TRUE(std::filesystem::exists(dir.Native("missing.txt")));
  OpenFileStreamReadWrite(dir("a.txt"), true).Reset();
  EXPECT_EQ(ReadAll(dir.Native("a.txt")), "");
}

TEST(FileStream, MissingFileGivesNullAndOpenRaisesWithTheName) {
  TTempFolder dir;
  // Null stands for a missing file only. A file that exists but is locked by a writer raises
  // instead, see ShareModesLockAgainstOurOwnWriters.
  EXPECT_FALSE(OpenFileStreamRead(dir("nothing.bin")));
  EXPECT_FALSE(core::ReadFile(dir("nothing.bin")));
  try {
    core::New<TFileStream>(dir("nothing.bin"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FAIL();
  } catch (const EFileOpenError& e) {
    EXPECT_EQ(e.Message(), dir.Native("nothing.bin"));
  }
}

TEST(FileStream, SizePositionAndClear) {
  TTempFolder dir;
  auto f = OpenFileStreamReadWrite(dir("s.bin"), true);
  f->WriteAnsiString(std::string(100, 'x'));
  EXPECT_EQ(f->GetPosition(), 100);
  f->SetSize(40);  // the position stays past the new end
  EXPECT_EQ(f->GetPosition(), 100);
  EXPECT_EQ(f->GetSize(), 40);
  // Unlike SetSize, Clear also moves the position back to 0.
  f->Clear();
  EXPECT_EQ(f->GetSize(), 0);
  EXPECT_EQ(f->GetPosition(), 0);
}

TEST(FileStream, PositionsBeyondFourGigabytes) {
  TTempFolder dir;
  auto f = OpenFileStreamReadWrite(dir("sparse.bin"), true);
  // This is 5368709123, above 2^32. A position cut to 32 bits would become 1073741827, and the
  // size check would catch it.
  const int64_t far = (int64_t(5) << 30) + 3;
  f->SetPosition(far);
  f->WriteCardinal(0xCAFEBABE);
  EXPECT_EQ(f->GetSize(), far + 4);
  f->SetPosition(far);
  EXPECT_EQ(f->ReadCardinal(), 0xCAFEBABEu);
  f->SetSize(10);
}

TEST(FileStream, ClosedStreamRaisesButClearAndCopyDoNothing) {
  auto f = core::New<TFileStream>();
  EXPECT_EQ(f->Handle(), INVALID_HANDLE_VALUE);
  EXPECT_THROW(f->GetSize(), EFileError);
  EXPECT_THROW(f->GetPosition(), EFileSeekError);
  EXPECT_THROW(f->ReadByte(), EFileReadError);
  f->Clear();
  f->Flush();
  f->Close();
  auto m = MemoryOf("abc");
  // The source has three bytes to give, yet a closed target answers 0 copied instead of raising.
  EXPECT_EQ(f->CopyFrom(m.Get(), 3), 0);
}

TEST(FileStream, CopyFromLargeAmounts) {
  TTempFolder dir;
  std::string big(3 * 1048576 + 17, '\0');
  // The pattern repeats every 251 * 256 = 64256 bytes. No power of two is a multiple of that, so a
  // chunk of such a size that is repeated, skipped or misplaced changes the content.
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  auto m = MemoryOf(big);
  auto f = OpenFileStreamReadWrite(dir("big.bin"), true);
  EXPECT_EQ(f->CopyFrom(m.Get(), int64_t(big.size())), int64_t(big.size()));
  f->Close();
  EXPECT_EQ(ReadAll(dir.Native("big.bin")), big);
}

TEST(FileStream, CopyFromChunkSizes) {
  // A sized source of zeros that notes the largest read asked of it.
  class TZeros : public core::TStream {
   public:
    explicit TZeros(int64_t Size) : Size_(Size) {}
    int64_t GetPosition() override { return Position_; }
    void SetPosition(int64_t P) override { Position_ = P; }
    int64_t GetSize() override { return Size_; }
    void SetSize(int64_t) override {}
    int32_t Read(core::TByteSpan B, int32_t O, int32_t C) override {
      if (!ClampTransfer(B.size(), O, C)) return 0;
      // Noted before the request is cut to what is left, so Largest tells what the copy asked for,
      // not what it got.
      Largest = std::max(Largest, C);
      const int32_t n = int32_t(std::min<int64_t>(C, Size_ - Position_));
      std::fill_n(B.data() + O, n, uint8_t(0));
      Position_ += n;
      return n;
    }
    int32_t Write(core::TConstByteSpan, int32_t, int32_t) override { return 0; }
    int32_t Largest = 0;

   private:
    int64_t Size_, Position_ = 0;
  };
  TTempFolder dir;
  struct TCase {
    int64_t Size;
    int32_t Chunk;
  } cases[] = {{1048576, 32768}, {1048577, 1048577}, {100000000, 8388608}};
  // Up to 1048576 bytes no read asks for more than 32768. One byte more and the whole 1048577 is
  // asked for at once, while 100000000 bytes show the upper bound of 8388608 for a read.
  for (const TCase& c : cases) {
    auto source = core::New<TZeros>(c.Size);
    auto f = OpenFileStreamReadWrite(dir("copy.bin"), true);
    EXPECT_EQ(f->CopyFrom(source.Get(), c.Size), c.Size);
    EXPECT_EQ(source->Largest, c.Chunk) << c.Size;
    EXPECT_EQ(f->GetSize(), c.Size);
  }
}

TEST(FileStream, ShareModesLockAgainstOurOwnWriters) {
  TTempFolder dir;
  auto writer = OpenFileStreamReadWrite(dir("locked.txt"), true);
  // A second writer and a reader that denies writing are refused...
  EXPECT_THROW(OpenFileStreamReadWrite(dir("locked.txt"), false), EFileOpenError);
  EXPECT_THROW(OpenFileStreamRead(dir("locked.txt")), EFileOpenError);
  // ...and the file cannot be deleted while it is open.
  EXPECT_FALSE(FileAPI()->DeleteFile(dir("locked.txt")));
  writer.Reset();
  // Both readers deny writing but share reading, so they can be open together once the writer is
  // gone.
  auto reader1 = OpenFileStreamRead(dir("locked.txt"));
  auto reader2 = OpenFileStreamRead(dir("locked.txt"));
  EXPECT_TRUE(reader1 && reader2);
}

TEST(SaveStreamToFile, ReplacesTheFileAndKeepsItsPermissions) {
  TTempFolder dir;
  WriteAll(dir.Native("doc.ini"), "old");
  std::filesystem::permissions(dir.Native("doc.ini"), std::filesystem::perms(0640));
  auto m = MemoryOf("new content");
  // The save must write from the start whatever the position is, and put the position back
  // afterwards. Saving from 4 would leave only "content" in the file.
  m->SetPosition(4);
  EXPECT_TRUE(SaveStreamToFile(m.Get(), dir("doc.ini")));
  EXPECT_EQ(ReadAll(dir.Native("doc.ini")), "new content");
  EXPECT_EQ(m->GetPosition(), 4);
  EXPECT_EQ(int(std::filesystem::status(dir.Native("doc.ini")).permissions()), 0640);
  // A single entry means that no temporary file stayed beside the saved one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

  auto back = core::New<core::TMemoryStream>();
  EXPECT_TRUE(LoadStreamFromFile(dir("doc.ini"), back.Get()));
  EXPECT_EQ(TextOf(back.Get()), "new content");
}

// Saves a stream of 1 MiB in a child whose files may not pass 64 KiB (a
// stand-in for a full disk); answers the child's exit code: 0 when the save
// raised, 1 when it reported success, 2 for any other outcome.
int SaveInSizeLimitedChild(const UString& FileName, bool SizedSource) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The child has to leave through _exit; returning from here would run the rest of the tests a
  // second time in the copied process.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, growing a file past the limit fails with EFBIG instead of killing the
    // child, so the save sees an ordinary error.
    struct rlimit limit = {65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int code = 2;
    try {
      const std::string data(1 << 20, 'n');
      if (SizedSource) {
        SaveStreamToFile(MemoryOf(data).Get(), FileName);
      } else {
        // A source of unknown size is copied without sizing the file first,
        // so the failure comes from a write.
        auto packed = core::New<core::TMemoryStream>();
        {
          auto deflate = core::New<core::TDeflateStream>(packed.Get(), 1);
          deflate->WriteAnsiString(data);
          deflate->Finish();
        }
        // The compressor leaves the position at the end of its output; without the rewind there
        // would be nothing to inflate.
        packed->SetPosition(0);
        auto unsized = core::New<core::TInflateStream>(packed.Get(), -1);
        SaveStreamToFile(unsized.Get(), FileName);
      }
      code = 1;
    } catch (const EFileError&) {
      code = 0;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(SaveStreamToFile, FullFileSystemLeavesTheOldFileAndReportsFailure) {
  for (bool sized : {true, false}) {
    TTempFolder dir;
    // The old bytes are 'o' and the new ones 'n', so even a partial overwrite shows in the
    // comparison.
    const std::string old(5000, 'o');
    WriteAll(dir.Native("show.prj"), old);
    EXPECT_EQ(SaveInSizeLimitedChild(dir("show.prj"), sized), 0) << "sized source: " << sized;
    EXPECT_EQ(ReadAll(dir.Native("show.prj")), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  }
}

TEST(SaveStreamToFile, MissingFolderRaises) {
  TTempFolder dir;
  auto m = MemoryOf("x");
  EXPECT_THROW(SaveStreamToFile(m.Get(), dir("no/such/folder.txt")), EFileOpenError);
}

TEST(FileHooks, ResourcesEmbeddedByTheBuild) {
  auto s = core::ReadFile(u"RES:sample.txt");
  ASSERT_TRUE(s);
  auto m = core::New<core::TMemoryStream>();
  m->LoadFromStream(s.Get());
  // The embedded bytes must equal the file in the test data, so a build that still carries an
  // older copy fails here.
  EXPECT_EQ(TextOf(m.Get()), ReadAll(::test_support::TestDataDir() + "/streams/sample_resource.txt"));
}

TEST(FileHooks, ResourceNamesAndFiles) {
  // Static storage keeps the bytes valid after the test ends, as nothing here takes the
  // registration back.
  static const uint8_t bytes[] = {'P', 'N', 'G', '!'};
  RegisterResource(u"ADDBOX", RT_RCDATA, bytes, sizeof bytes);
  // Prefix and name match in any case, and the name ends at its first dot: "AddBox.x.y" looks up
  // "AddBox". A longer name such as "ADDBOXES" is no match, and an empty one finds nothing.
  struct TCase {
    const char16_t* Name;
    bool Found;
  } cases[] = {{u"RES:ADDBOX.png", true},    {u"res:addbox", true}, {u"ReS:AddBox.x.y", true},
               {u"RES:ADDBOXES.png", false}, {u"RES:", false},      {u"RES:.png", false}};
  for (const TCase& c : cases) {
    auto s = core::ReadFile(c.Name);
    EXPECT_EQ(bool(s), c.Found) << std::string(c.Name, c.Name + std::char_traits<char16_t>::length(c.Name));
    if (s) {
      EXPECT_EQ(s->GetSize(), 4);
      EXPECT_EQ(s->GetPosition(), 0);
      EXPECT_EQ(s->ReadCardinal(), core::ReadUInt32(bytes, 0));
    }
  }
  TTempFolder dir;
  auto w = core::WriteFile(dir("w.txt"), true);
  ASSERT_TRUE(w);
  w->WriteAnsiString("hello");
  w.Reset();
  auto r = core::ReadFile(dir("w.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetSize(), 5);
  // This hook answers null when the folder is missing, whereas SaveStreamToFile raises for such a
  // path.
  EXPECT_FALSE(core::WriteFile(dir("no/such/w.txt"), true));
}

}  // namespace
}  // namespace os
