/*
 * Checks the streams that unpack one archive entry, the copying one and the inflating one, against
 * data built in memory. Test data is packed by zlib directly, put in a memory stream, wrapped in
 * an unpack stream with the entry's size, and read back in pieces until a read gives 0. An unpack
 * stream takes the source's position at creation as the start of its entry, so the source is
 * positioned first. The registry test covers the step before that, from a method name to the
 * function that makes the stream.
 */
#include "publish/zip/unpack_streams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "publish/zip/tests/zip_test_support.h"

namespace publish {
namespace {

using core::New;
using core::TMemoryStream;
using core::TRef;
using test_support::PyRandomBytes;

// Raw deflate data made by zlib itself.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& Data, int Level = 6) {
  z_stream z{};
  // Negative window bits make zlib leave out its header and checksum, which is the form a zip
  // entry holds.
  EXPECT_EQ(deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives room for the worst case, so one call with Z_FINISH must reach Z_STREAM_END;
  // the buffer is then cut to the bytes really written.
  std::vector<uint8_t> out(deflateBound(&z, uLong(Data.size())));
  z.next_in = const_cast<uint8_t*>(Data.data());
  z.avail_in = uInt(Data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Half random, half repeated text: compresses, but not to nothing.
std::vector<uint8_t> MixedData(size_t Size) {
  // The random half cannot shrink, so packed data stays at least about half of Size. The text
  // after it goes on from the current length: for a Size of 300000 the first index is 150000 % 11
  // = 4, the letter e.
  std::vector<uint8_t> d = PyRandomBytes(11, Size / 2);
  while (d.size() < Size) d.push_back(uint8_t("slide show "[d.size() % 11]));
  return d;
}

// Reads from the current position until a read gives 0. Only the first n bytes of the buffer are
// taken, since a short read leaves older bytes behind them.
std::vector<uint8_t> ReadAllOf(core::TStream* S, int32_t Piece) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(static_cast<size_t>(Piece));
  for (int32_t n; (n = S->Read(core::TByteSpan(buf), 0, Piece)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + n);
  return out;
}

TEST(UnpackRegistry, FindsTheMethodsWithoutCase) {
  EXPECT_EQ(FindUnpackMethod(u"Restore"), &TRestoreStream::Create);
  EXPECT_EQ(FindUnpackMethod(u"RESTORE"), &TRestoreStream::Create);
  EXPECT_EQ(FindUnpackMethod(u"inflate"), &TInflateStream::Create);
  // A longer name that begins with a known one must not match.
  EXPECT_EQ(FindUnpackMethod(u"Inflate64"), nullptr);
  RegisterUnpackMethod(u"TestMethod", &TRestoreStream::Create);
  EXPECT_EQ(FindUnpackMethod(u"testmethod"), &TRestoreStream::Create);
}

// 6 MiB with a 3 MiB random half keeps the packed data above 1 MiB, so the stream has to go back
// to its source many times. The filler before and after the entry would spoil the output if it
// were read as data.
TEST(InflateUnpackStream, LargeEntryInPiecesWhileTheArchiveStreamMoves) {
  const std::vector<uint8_t> data = MixedData(6 << 20);
  const std::vector<uint8_t> packed = RawDeflate(data);
  ASSERT_GT(packed.size(), size_t(1 << 20));
  std::vector<uint8_t> archive(777, 0x55);
  archive.insert(archive.end(), packed.begin(), packed.end());
  archive.insert(archive.end(), 1000, 0xAA);
  auto source = core::test_support::StreamOf(archive);
  // Create is given no offset, so the entry's start has to be set here.
  source->SetPosition(777);
  TRef<TUnpackStream> unpack = FindUnpackMethod(u"Inflate")(source.Get(), int64_t(data.size()));
  std::vector<uint8_t> out, buf(32768);
  for (int32_t n; (n = unpack->Read(core::TByteSpan(buf), 0, 32768)) > 0;) {
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    // The unpack stream must remember its own place in the source and return there before it takes
    // more input.
    source->SetPosition(3);  // another reader of the archive
  }
  EXPECT_EQ(out, data);
  EXPECT_EQ(unpack->GetPosition(), int64_t(data.size()));
  EXPECT_EQ(unpack->Read(core::TByteSpan(buf), 0, 32768), 0) << "past the end";
  unpack->SetPosition(0);
  EXPECT_EQ(ReadAllOf(unpack.Get(), 100000), data) << "again from the start";
  // The stream stands at 6291456 after the full read, so this is a move backwards to the middle of
  // deflate data. The tail must then be 6291456 - 5000000 = 1291456 bytes.
  unpack->SetPosition(5000000);
  EXPECT_EQ(unpack->GetPosition(), 5000000);
  std::vector<uint8_t> tail = ReadAllOf(unpack.Get(), 4096);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.begin() + 5000000));
  EXPECT_EQ(tail.size(), data.size() - 5000000);
}

// An entry's reads stop at its size: the bytes after it (the next entry) are
// never delivered, and data that inflates to more than the size is cut there.
TEST(UnpackStreams, ReadsStopAtTheEntrySize) {
  const std::vector<uint8_t> data = MixedData(300000);
  auto source = core::test_support::StreamOf(data);
  // The pieces asked for are larger than the entry, so the limit has to come from the size given
  // here and not from the caller's count.
  TRef<TUnpackStream> restore = TRestoreStream::Create(source.Get(), 1000);
  EXPECT_EQ(ReadAllOf(restore.Get(), 4096), std::vector<uint8_t>(data.begin(), data.begin() + 1000));

  const std::vector<uint8_t> packed = RawDeflate(data);
  auto packedSource = core::test_support::StreamOf(packed);
  TRef<TUnpackStream> inflate = TInflateStream::Create(packedSource.Get(), 1234);
  EXPECT_EQ(ReadAllOf(inflate.Get(), 65536), std::vector<uint8_t>(data.begin(), data.begin() + 1234));
  EXPECT_EQ(inflate->GetPosition(), 1234);
}

// Long runs of one byte: zlib takes the last input bytes well before it has
// given out the last of the run, so a source that ends exactly at the data
// must not end the entry early.
TEST(UnpackStreams, RunsWhoseLastInputIsTakenEarlyReadToTheirEnd) {
  // The sizes differ in how much of the run is still inside zlib when the input runs out; 2097152
  // + 108 is one that does not end on a MiB.
  for (const size_t Size : {size_t(1) << 20, size_t(2 << 20) + 108, size_t(5) << 20, size_t(13) << 20, size_t(21) << 20}) {
    std::vector<uint8_t> data(Size, uint8_t(' '));
    std::memcpy(data.data(), "[Main]\r\n", 8);
    // The memory level changes where zlib ends its blocks, and with it how the last input bytes
    // relate to the last output.
    for (const int MemLevel : {8, 9}) {
      z_stream z{};
      ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, MemLevel, Z_DEFAULT_STRATEGY), Z_OK);
      std::vector<uint8_t> packed(deflateBound(&z, uLong(data.size())));
      z.next_in = data.data();
      z.avail_in = uInt(data.size());
      z.next_out = packed.data();
      z.avail_out = uInt(packed.size());
      ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
      // Nothing follows the packed data, so the inflating stream cannot lean on further input to
      // get the rest out.
      packed.resize(z.total_out);
      deflateEnd(&z);
      auto source = core::test_support::StreamOf(packed);
      TRef<TUnpackStream> inflate = TInflateStream::Create(source.Get(), int64_t(data.size()));
      const std::vector<uint8_t> got = ReadAllOf(inflate.Get(), 65536);
      EXPECT_EQ(got.size(), data.size()) << Size << " bytes, memory level " << MemLevel;
      EXPECT_TRUE(got == data) << Size << " bytes, memory level " << MemLevel;
    }
  }
}

TEST(UnpackStreams, ShortDataGivesShortReadsAndCorruptDataRaises) {
  const std::vector<uint8_t> data = MixedData(100000);
  std::vector<uint8_t> packed = RawDeflate(data);
  // Half of the deflate data is gone. The stream must hand out what it can decode, a true
  // beginning of the data, and then give 0 instead of raising.
  packed.resize(packed.size() / 2);
  auto cut = core::test_support::StreamOf(packed);
  TRef<TUnpackStream> inflate = TInflateStream::Create(cut.Get(), int64_t(data.size()));
  const std::vector<uint8_t> got = ReadAllOf(inflate.Get(), 8192);
  EXPECT_LT(got.size(), data.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));

  // The low three bits of the first byte are all set: a last block of type 3, which deflate
  // reserves, so zlib reports a data error at once.
  const std::vector<uint8_t> junk = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  auto bad = core::test_support::StreamOf(junk);
  TRef<TUnpackStream> broken = TInflateStream::Create(bad.Get(), 100);
  std::vector<uint8_t> buf(100);
  EXPECT_THROW(broken->Read(core::TByteSpan(buf), 0, 100), core::EZDecompressionError);
}

TEST(UnpackStreams, WritingRaises) {
  auto source = core::test_support::StreamOf({1, 2, 3});
  TRef<TUnpackStream> restore = TRestoreStream::Create(source.Get(), 3);
  try {
    restore->WriteByte(1);
    ADD_FAILURE();
  } catch (const EUnpackError& e) {
    EXPECT_STREQ(e.what(), "Cannot write to read-only stream");
  }
  // The size is the one given to Create, and the refused write leaves it alone.
  EXPECT_EQ(restore->GetSize(), 3);
}

TEST(UnpackStreams, ProgressAfterEachRead) {
  const std::vector<uint8_t> data = MixedData(50000);
  auto source = core::test_support::StreamOf(data);
  TRef<TUnpackStream> restore = TRestoreStream::Create(source.Get(), int64_t(data.size()));
  int32_t calls = 0;
  restore->OnProgress = [&](core::TStream* S) {
    ++calls;
    EXPECT_EQ(S, restore.Get());
  };
  ReadAllOf(restore.Get(), 10000);
  // 50000 bytes in pieces of 10000 make five reads with data. The sixth read gives 0, ends the
  // loop and must not report progress.
  EXPECT_EQ(calls, 5);
}

}  // namespace
}  // namespace publish
