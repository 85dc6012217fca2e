#include "core/stream_utils.h"

#include <gtest/gtest.h>

#include "core/tests/test_support.h"

namespace core {
namespace {

using test_support::MemoryOf;
using test_support::TextOf;

std::string Bytes(int N) {
  std::string s(size_t(N), '\0');
  for (int i = 0; i < N; ++i) s[size_t(i)] = char(i);
  return s;
}

std::string ReadString(TStream* S, int32_t Count) {
  std::string out(size_t(Count), '\0');
  out.resize(size_t(S->ReadAnsiChars(out, 1, Count)));
  return out;
}

TEST(PartialStream, WindowRules) {
  auto source = MemoryOf(Bytes(100));
  try {
    New<TPartialStream>(source.Get(), 60, 50, false);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Insufficient Source Size");
  }
  auto w = New<TPartialStream>(source.Get(), 10, 20, false);
  EXPECT_EQ(source->GetPosition(), 10);
  EXPECT_EQ(w->GetSize(), 20);
  EXPECT_EQ(ReadString(w.Get(), 50), Bytes(30).substr(10));
  EXPECT_EQ(w->GetPosition(), 20);
  EXPECT_EQ(ReadString(w.Get(), 5), "");
  try {
    w->SetSize(5);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Stream Cannot be resized");
  }
  try {
    w->SetPosition(21);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Incorrect Position");
  }
  EXPECT_THROW(w->SetPosition(-1), EStreamError);
  // Writes stop at the window's end.
  w->SetPosition(15);
  w->WriteAnsiString("ABCDEFGH", 1, 5);
  EXPECT_THROW(w->WriteAnsiString("XYZ"), EStreamWriteError);
  EXPECT_EQ(TextOf(source.Get()).substr(25, 6), std::string("ABCDE\x1e", 6));
  EXPECT_EQ(source->GetSize(), 100);
  // A source moved before the window gives nothing.
  source->SetPosition(2);
  EXPECT_EQ(ReadString(w.Get(), 5), "");
}

TEST(PartialStream, ChunksAndCopy) {
  auto source = MemoryOf(Bytes(200));
  auto w = New<TPartialStream>(source.Get(), 0, 150, false);
  int chunks = 0;
  w->SetChunkNotify([&](TStream* S) { EXPECT_EQ(S, w.Get()), ++chunks; }, 10);
  EXPECT_EQ(w->ChunkSize(), 256);
  w->SetChunkNotify(nullptr, 0);
  EXPECT_EQ(w->ChunkSize(), 32768);
  w->SetChunkNotify([&](TStream*) { ++chunks; }, 5000000);
  EXPECT_EQ(w->ChunkSize(), 1048576);
  auto other = MemoryOf(std::string(300, 'z'));
  w->SetPosition(100);
  EXPECT_EQ(w->CopyFrom(other.Get(), 300), 50);  // bounded by the window
  EXPECT_EQ(TextOf(source.Get()).substr(100, 51), std::string(50, 'z') + char(150));
  EXPECT_GE(chunks, 2);
}

TEST(PartialStream, OwnsItsSourceWhenAsked) {
  auto* source = Create<TMemoryStream>();
  source->WriteAnsiString("abc");
  TRef<TStream> keeper(source);  // a second reference to watch the count
  New<TPartialStream>(source, 0, 3, true).Reset();
  EXPECT_EQ(source->RefCount(), 1);
}

// Blocks are at least 64 bytes, so a block size of 10 (or 1) behaves as 64:
// a read of 10 bytes at 5 loads block 0 only.
TEST(CachedReadStream, SmallBlockSizesAreRaisedTo64) {
  auto source = MemoryOf(Bytes(100));
  auto c = New<TCachedReadStream>(source.Get(), false, 10);
  EXPECT_EQ(c->BlockSize(), 64);
  auto small = New<TCachedReadStream>(source.Get(), false, 1);
  EXPECT_EQ(small->GetSize(), 100);
  small->SetPosition(5);
  EXPECT_EQ(ReadString(small.Get(), 10), Bytes(15).substr(5));
  EXPECT_EQ(small->BlockFill()[0], 64);
  small->SetPosition(90);
  EXPECT_EQ(ReadString(small.Get(), 50), Bytes(100).substr(90));
  small->SetPosition(500);
  EXPECT_EQ(small->GetPosition(), 100);
  EXPECT_EQ(ReadString(small.Get(), 5), "");
}

TEST(CachedReadStream, ReadAcrossBlocksLoadsBoth) {
  auto source = MemoryOf(Bytes(300));
  auto c = New<TCachedReadStream>(source.Get(), false, 100);
  c->SetPosition(95);
  EXPECT_EQ(ReadString(c.Get(), 10), Bytes(105).substr(95));
  ASSERT_EQ(c->BlockFill().size(), 2u);
  EXPECT_EQ(c->BlockFill()[0], 100);
  EXPECT_EQ(c->BlockFill()[1], 100);
  c->SetPosition(250);
  EXPECT_EQ(ReadString(c.Get(), 100), Bytes(300).substr(250));
  EXPECT_EQ(c->BlockFill().size(), 4u);
  EXPECT_EQ(c->BlockFill()[2], 100);
  EXPECT_EQ(c->BlockFill()[3], 0);  // reserved, never needed
}

TEST(CryptStream, RoundTripFromAnyPosition) {
  const std::string plain = Bytes(256) + std::string(1000, 'q');
  auto store = New<TMemoryStream>();
  {
    auto w = New<TCryptStream>(store.Get(), false, "secret");
    w->WriteAnsiString(plain.substr(0, 500));
    w->WriteAnsiString(plain.substr(500));
  }
  EXPECT_EQ(store->GetSize(), int64_t(plain.size()));
  EXPECT_NE(TextOf(store.Get()), plain);
  auto r = New<TCryptStream>(store.Get(), false, "secret");
  for (int64_t start : {0, 1, 15, 16, 17, 700}) {
    r->SetPosition(start);
    EXPECT_EQ(ReadString(r.Get(), 100), plain.substr(size_t(start), 100)) << start;
  }
  auto wrong = New<TCryptStream>(store.Get(), false, "Secret");
  wrong->SetPosition(0);
  EXPECT_NE(ReadString(wrong.Get(), 100), plain.substr(0, 100));
  EXPECT_THROW(New<TCryptStream>(store.Get(), false, ""), EAssertionFailed);
}

}  // namespace
}  // namespace core
