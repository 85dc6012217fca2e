/*
 * Checks the two compressing streams by inflating their output with zlib. Both write to a memory
 * stream, and freeing the compressor completes the data, so the result is inflated after Free.
 */
#include "graphics/codecs/zlib_pack.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace codecs {
namespace {

// Inflates with zlib itself: WindowBits 15 for zlib data, -15 for raw.
std::vector<uint8_t> Inflated(const core::TMemoryStream& M, int WindowBits) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, WindowBits), Z_OK);
  std::vector<uint8_t> out(1 << 20);
  z.next_in = const_cast<Bytef*>(M.Memory());
  z.avail_in = uInt(M.Size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // One call with Z_FINISH has to reach the end of the data, so the input must be complete and its
  // content fit the 1 MiB buffer.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(ZLibPack, EmptyStreamsAreComplete) {
  auto raw = core::New<core::TMemoryStream>();
  core::Create<TDeflateStream>(raw.Get(), TCompressionLevel::Default)->Free();
  EXPECT_EQ(raw->Size(), 2);
  auto wrapped = core::New<core::TMemoryStream>();
  core::Create<TZCompressionStream>(wrapped.Get(), TCompressionLevel::Default)->Free();
  // The empty deflate data of 2 bytes, plus zlib's 2-byte header and 4-byte checksum.
  EXPECT_EQ(wrapped->Size(), 8);
}

TEST(ZLibPack, BigWritesRoundTripInWholeBlocks) {
  std::vector<uint8_t> data(200000);
  uint32_t x = 1;
  // Pseudo-random bytes hardly compress, so more than one 64 KiB block is written before Free.
  for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345) >> 24);
  for (int windowBits : {15, -15}) {
    auto dest = core::New<core::TMemoryStream>();
    auto* z = windowBits < 0 ? core::Create<TDeflateStream>(dest.Get(), TCompressionLevel::Fastest)
                             : core::Create<TZCompressionStream>(dest.Get(), TCompressionLevel::Fastest);
    EXPECT_EQ(z->Write(data, 0, int32_t(data.size())), int32_t(data.size()));
    EXPECT_EQ(dest->Size() % 65536, 0);
    EXPECT_GT(dest->Size(), 0);
    // The position counts the bytes written in, not the compressed ones; setting it to its present
    // value is the one move accepted here.
    EXPECT_EQ(z->GetPosition(), 200000);
    z->SetPosition(200000);
    EXPECT_THROW(z->SetPosition(5), core::EZCompressionError);
    EXPECT_THROW(z->SetSize(5), core::EZCompressionError);
    uint8_t b[1];
    try {
      z->Read(b, 0, 1);
      ADD_FAILURE();
    } catch (const core::EZCompressionError& e) {
      EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
    }
    z->Free();
    EXPECT_EQ(Inflated(*dest, windowBits), data);
  }
}

}  // namespace
}  // namespace codecs
