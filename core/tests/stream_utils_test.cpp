#include "core/stream_utils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "core/simd_level.h"
#include "core/tests/external_tool.h"
#include "core/tests/test_support.h"

namespace core {
namespace {

using test_support::MemoryOf;
using test_support::TextOf;

std::string CountingBytes(int N) {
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
  auto source = MemoryOf(CountingBytes(100));
  try {
    New<TPartialStream>(source.Get(), 60, 50, false);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Insufficient Source Size");
  }
  auto w = New<TPartialStream>(source.Get(), 10, 20, false);
  EXPECT_EQ(source->GetPosition(), 10);
  EXPECT_EQ(w->GetSize(), 20);
  EXPECT_EQ(ReadString(w.Get(), 50), CountingBytes(30).substr(10));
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
  auto source = MemoryOf(CountingBytes(200));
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

TEST(PartialStream, RefusesANullSource) {
  try {
    New<TPartialStream>(nullptr, 0, 0, true);
    FAIL();
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message(), "Missing Source Stream");
  }
}

TEST(PartialStream, FreesAnOwnedSourceWhenRefused) {
  auto* source = Create<TMemoryStream>();
  source->WriteAnsiString("abc");
  TRef<TStream> keeper(source);  // a second reference to watch the count
  EXPECT_THROW(New<TPartialStream>(source, 0, 4, true), EStreamError);
  EXPECT_EQ(source->RefCount(), 1);
}

// Blocks are at least 64 bytes, so a block size of 10 (or 1) behaves as 64:
// a read of 10 bytes at 5 loads block 0 only.
TEST(CachedReadStream, SmallBlockSizesAreRaisedTo64) {
  auto source = MemoryOf(CountingBytes(100));
  auto c = New<TCachedReadStream>(source.Get(), false, 10);
  EXPECT_EQ(c->BlockSize(), 64);
  auto small = New<TCachedReadStream>(source.Get(), false, 1);
  EXPECT_EQ(small->GetSize(), 100);
  small->SetPosition(5);
  EXPECT_EQ(ReadString(small.Get(), 10), CountingBytes(15).substr(5));
  EXPECT_EQ(small->BlockFill(0), 64);
  small->SetPosition(90);
  EXPECT_EQ(ReadString(small.Get(), 50), CountingBytes(100).substr(90));
  small->SetPosition(500);
  EXPECT_EQ(small->GetPosition(), 100);
  EXPECT_EQ(ReadString(small.Get(), 5), "");
}

TEST(CachedReadStream, ReadAcrossBlocksLoadsBoth) {
  auto source = MemoryOf(CountingBytes(300));
  auto c = New<TCachedReadStream>(source.Get(), false, 100);
  c->SetPosition(95);
  EXPECT_EQ(ReadString(c.Get(), 10), CountingBytes(105).substr(95));
  EXPECT_EQ(c->BlockFill(0), 100);
  EXPECT_EQ(c->BlockFill(1), 100);
  c->SetPosition(250);
  EXPECT_EQ(ReadString(c.Get(), 100), CountingBytes(300).substr(250));
  EXPECT_EQ(c->BlockFill(2), 100);
  EXPECT_EQ(c->BlockFill(3), 0);  // never needed
}

// A read-only source of Size bytes, byte P being (P * 131 + P / 4099) mod
// 256, made as it is read; each read hands out at most MaxRead bytes, as a
// slow device may.
class TPatternSource : public TStream {
 public:
  TPatternSource(int64_t Size, int32_t MaxRead) : Size_(Size), MaxRead_(MaxRead) {}
  static uint8_t At(int64_t P) { return uint8_t(P * 131 + P / 4099); }
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t P) override { Position_ = P; }
  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t) override {}
  int32_t Read(TByteSpan B, int32_t O, int32_t C) override {
    if (!ClampTransfer(B.size(), O, C)) return 0;
    const int32_t n = int32_t(std::min<int64_t>({C, MaxRead_, std::max<int64_t>(Size_ - Position_, 0)}));
    for (int32_t i = 0; i < n; ++i) B[size_t(O + i)] = At(Position_ + i);
    Position_ += n;
    ++Reads;
    return n;
  }
  int32_t Write(TConstByteSpan, int32_t, int32_t) override { return 0; }
  int32_t Reads = 0;

 private:
  int64_t Size_, Position_ = 0;
  int32_t MaxRead_;
};

std::string Expected(int64_t From, int32_t Count) {
  std::string s;
  for (int32_t i = 0; i < Count; ++i) s += char(TPatternSource::At(From + i));
  return s;
}

TEST(CachedReadStream, ReadsAnywhereInAHugeSourceWithBoundedMemory) {
  // Power-of-two blocks used to stop the cache short of 512 MiB, and the
  // cache grew with the position sought.
  const int64_t size = int64_t(3) << 30;
  auto source = New<TPatternSource>(size, 1 << 20);
  auto c = New<TCachedReadStream>(source.Get(), false, 65536, 16);
  for (int64_t at : {int64_t(0), int64_t(268435456) - 3, int64_t(536870910), size - 100, int64_t(1) << 31}) {
    c->SetPosition(at);
    EXPECT_EQ(c->GetPosition(), at);
    EXPECT_EQ(ReadString(c.Get(), 100), Expected(at, int32_t(std::min<int64_t>(100, size - at)))) << at;
  }
  EXPECT_LE(c->Capacity(), 16 * 65536);
  // Reading many blocks in turn keeps only the last ones.
  c->SetPosition(1000);
  std::string chunk(40 * 65536, '\0');
  EXPECT_EQ(c->ReadAnsiChars(chunk, 1, int32_t(chunk.size())), int32_t(chunk.size()));
  EXPECT_EQ(chunk, Expected(1000, int32_t(chunk.size())));
  EXPECT_LE(c->Capacity(), 16 * 65536);
  EXPECT_EQ(c->BlockFill(0), 0);
  EXPECT_EQ(c->BlockFill((1000 + int64_t(chunk.size()) - 1) / 65536), 65536);
}

TEST(CachedReadStream, OddBlocksPastFourGigabytesAndAcrossTheirBorders) {
  const int64_t size = (int64_t(5) << 30) + 7;
  auto source = New<TPatternSource>(size, 1 << 20);
  for (int32_t block : {1000003, 65537, 4097}) {
    auto c = New<TCachedReadStream>(source.Get(), false, block, 3);
    const int64_t four = int64_t(1) << 32;
    for (int64_t at :
         {four - 50, four - 1, four, four + block - 20, size - 30, (four / block) * block - 10}) {
      c->SetPosition(at);
      EXPECT_EQ(ReadString(c.Get(), 100), Expected(at, int32_t(std::min<int64_t>(100, size - at))))
          << block << " " << at;
      EXPECT_EQ(c->GetPosition(), std::min(at + 100, size));
    }
    EXPECT_LE(c->Capacity(), 3 * int64_t(block));
  }
}

TEST(CachedReadStream, ShortReadsOfTheSourceAreRefilledAndClearStartsOver) {
  auto source = New<TPatternSource>(1000, 7);
  auto c = New<TCachedReadStream>(source.Get(), false, 100);
  c->SetPosition(30);
  EXPECT_EQ(ReadString(c.Get(), 250), Expected(30, 250));
  // Each block was topped up from 7-byte reads until full.
  for (int64_t b = 0; b < 3; ++b) EXPECT_EQ(c->BlockFill(b), 100) << b;
  const int32_t reads = source->Reads;
  EXPECT_GE(reads, 3 * 15);
  c->SetPosition(40);
  EXPECT_EQ(ReadString(c.Get(), 50), Expected(40, 50));
  EXPECT_EQ(source->Reads, reads);  // served from the cache
  // A read after Clear fetches again instead of writing into freed memory.
  c->Clear();
  EXPECT_EQ(c->GetPosition(), 0);
  EXPECT_EQ(c->BlockFill(0), 0);
  EXPECT_EQ(ReadString(c.Get(), 120), Expected(0, 120));
  EXPECT_EQ(c->GetSize(), 1000);
  // Read-only: a write moves nothing.
  EXPECT_EQ(c->WriteData("x", 1), 0);
}

TEST(PartialStream, WindowsPastTheInt64RangeAreRefused) {
  auto source = MemoryOf(CountingBytes(100));
  const int64_t huge = std::numeric_limits<int64_t>::max();
  for (auto [start, length] : {std::pair{huge, int64_t(10)}, {int64_t(10), huge}, {huge, huge}}) {
    try {
      New<TPartialStream>(source.Get(), start, length, false);
      ADD_FAILURE() << start << " " << length;
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), "Insufficient Source Size");
    }
  }
  EXPECT_EQ(New<TPartialStream>(source.Get(), 100, 0, false)->GetSize(), 0);
}

TEST(CryptStream, RoundTripFromAnyPosition) {
  const std::string plain = CountingBytes(256) + std::string(1000, 'q');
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

// The keystream every show ever written was enciphered with: block n (16
// bytes) is MD5(MD5(key) + n as 8 bytes little-endian), as Python's hashlib
// computes it; a window from position 3 crosses key blocks.
TEST(CryptStream, KeystreamIsTheShowFormats) {
  auto store = New<TMemoryStream>();
  store->WriteAnsiString("abc");
  {
    auto w = New<TCryptStream>(store.Get(), false, "secret");
    w->SetPosition(3);
    w->WriteAnsiString(std::string(100, '\0'));
  }
  std::string hex;
  char part[3];
  const auto* bytes = static_cast<const uint8_t*>(store->Memory());
  for (int64_t i = 3; i < store->GetSize(); ++i) {
    std::snprintf(part, sizeof part, "%02x", bytes[i]);
    hex += part;
  }
  EXPECT_EQ(hex,
            "c99cd6d1bd924ea0182b95d412a1e52edba82165ef34bf328759d9541d817a70ee2163b88ade8989ba8e5ccb28262b58824271675ce"
            "bedb94cd94ed9e76ea708bda7c4930d5486a2615fb9a0197b4bc404f6415361edbdbf4832d335cc7215a9f3888ddc");
}

std::vector<TSimdLevel> LevelsOfThisProcessor() {
  std::vector<TSimdLevel> levels;
  for (TSimdLevel level : {TSimdLevel::Scalar, TSimdLevel::SSE2, TSimdLevel::AVX2})
    if (level <= MaxSimdLevel()) levels.push_back(level);
  return levels;
}

// Apply at Position over Data cut into the pieces Cut gives (each at least 1).
template <class TCut>
std::vector<uint8_t> AppliedInPieces(const std::vector<uint8_t>& Data, int64_t Position, TCut Cut) {
  std::vector<uint8_t> out = Data;
  auto store = New<TMemoryStream>();
  auto cipher = New<TCryptStream>(store.Get(), false, "secret");
  for (size_t at = 0; at < out.size();) {
    const auto n = int32_t(std::min<size_t>(out.size() - at, size_t(Cut())));
    cipher->Apply(out.data() + at, n, Position + int64_t(at));
    at += size_t(n);
  }
  return out;
}

// A run long enough to be split over threads (over 1 MiB), at the start, at
// an odd offset and past 2^32 key blocks: one call at every level, and pieces
// of every size from 1 to 40 bytes, of random sizes and across threads' part
// borders, all give the bytes of one call at the scalar level.
TEST(CryptStream, PiecesOfEverySizeAndLevelGiveTheBytesOfOneCall) {
  std::mt19937 random(11);
  std::vector<uint8_t> data((size_t(1) << 20) + 37);
  for (uint8_t& b : data) b = uint8_t(random());
  for (int64_t position : {int64_t(0), int64_t(5), (int64_t(1) << 36) + 11}) {
    std::vector<uint8_t> expected;
    {
      const TSimdLevelScope scalar(TSimdLevel::Scalar);
      expected = AppliedInPieces(data, position, [] { return 1 << 30; });
    }
    EXPECT_NE(expected, data);
    for (TSimdLevel level : LevelsOfThisProcessor()) {
      const TSimdLevelScope scope(level);
      EXPECT_TRUE(AppliedInPieces(data, position, [] { return 1 << 30; }) == expected)
          << SimdLevelName(level);
      int32_t size = 0;
      EXPECT_TRUE(AppliedInPieces(data, position, [&] { return size = size % 40 + 1; }) == expected)
          << SimdLevelName(level) << " " << position;
      EXPECT_TRUE(AppliedInPieces(data, position, [&] { return int32_t(random() % 300000) + 1; }) == expected)
          << SimdLevelName(level) << " " << position;
    }
  }
}

// Every size from 0 to 48 bytes at every offset in a key block, on a fresh
// stream each time (no key block kept from an earlier call).
TEST(CryptStream, EverySizeAtEveryOffsetInABlock) {
  std::vector<uint8_t> zeros(200);
  const std::vector<uint8_t> keystream = AppliedInPieces(zeros, 32, [] { return 1 << 30; });
  for (TSimdLevel level : LevelsOfThisProcessor()) {
    const TSimdLevelScope scope(level);
    for (int32_t offset = 0; offset < 16; ++offset)
      for (int32_t size = 0; size <= 48; ++size) {
        std::vector<uint8_t> piece(size_t(size) + 1, 0);
        auto store = New<TMemoryStream>();
        New<TCryptStream>(store.Get(), false, "secret")->Apply(piece.data(), size, 32 + offset);
        ASSERT_EQ(std::memcmp(piece.data(), keystream.data() + offset, size_t(size)), 0)
            << offset << " " << size;
        ASSERT_EQ(piece[size_t(size)], 0) << offset << " " << size;  // nothing past Count
      }
  }
}

// A long run far into a stream against Python's hashlib: the digest of the
// keystream of blocks 2^32 - 3000 .. (past the low word's wrap) at every level.
TEST(CryptStream, LongRunsAreTheKeystreamPythonComputes) {
  if (!testing_tools::ToolAvailable("python3")) GTEST_SKIP() << "python3 not installed";
  constexpr int64_t first = (int64_t(1) << 32) - 3000, blocks = 40000;
  std::string expected;
  ASSERT_TRUE(testing_tools::RunTool(
      "python3 -c \"import hashlib,struct; k=hashlib.md5(b'secret').digest(); h=hashlib.md5()\n"
      "for n in range(" +
          std::to_string(first) + "," + std::to_string(first + blocks) +
          "):"
          " h.update(hashlib.md5(k+struct.pack('<Q',n)).digest())\nprint(h.hexdigest())\"",
      "", expected));
  expected.resize(32);
  for (TSimdLevel level : LevelsOfThisProcessor()) {
    const TSimdLevelScope scope(level);
    std::vector<uint8_t> run(size_t(16 * blocks));
    auto store = New<TMemoryStream>();
    New<TCryptStream>(store.Get(), false, "secret")->Apply(run.data(), int32_t(run.size()), 16 * first);
    TMD5Digest digest;
    MD5OfBuffer(digest, run.data(), int32_t(run.size()) - 1, 0, int32_t(run.size()));
    std::string hex;
    char part[3];
    for (uint8_t b : digest) {
      std::snprintf(part, sizeof part, "%02x", b);
      hex += part;
    }
    EXPECT_EQ(hex, expected) << SimdLevelName(level);
  }
}

// Long runs on several threads at once, each with its own stream: one holds
// the helper threads, the others work alone; every run gets its own bytes.
TEST(CryptStream, LongRunsOnSeveralThreadsAtOnce) {
  std::vector<uint8_t> data((size_t(1) << 20) + 3);
  std::mt19937 random(3);
  for (uint8_t& b : data) b = uint8_t(random());
  std::vector<std::vector<uint8_t>> expected;
  for (int64_t t = 0; t < 4; ++t) {
    const TSimdLevelScope scalar(TSimdLevel::Scalar);
    expected.push_back(AppliedInPieces(data, t * 1000003, [] { return 4093; }));
  }
  std::vector<std::vector<uint8_t>> got(4);
  std::vector<std::thread> threads;
  for (int64_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        got[size_t(t)] = AppliedInPieces(data, t * 1000003, [] { return 1 << 30; });
    });
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < 4; ++t) EXPECT_TRUE(got[t] == expected[t]) << t;
}

// Helpers started before the program blocks the stop signals to take them in
// one thread (sigwait) must not be where such a signal lands: unblocked there,
// its default action would end the process.
void StopSignalSentAfterTheHelpersStartedIsTakenByTheWaitingThread() {
  std::vector<uint8_t> data(size_t(1) << 20);
  New<TCryptStream>(New<TMemoryStream>().Get(), false, "secret")->Apply(data.data(), int32_t(data.size()), 0);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  kill(getpid(), SIGTERM);
  const timespec wait{5, 0};
  std::exit(sigtimedwait(&stop, nullptr, &wait) == SIGTERM ? 0 : 3);
}

TEST(CryptStreamDeathTest, StopSignalSentAfterTheHelpersStartedIsTakenByTheWaitingThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopSignalSentAfterTheHelpersStartedIsTakenByTheWaitingThread(), testing::ExitedWithCode(0),
              "");
}

// Keeps one long run after another going on a thread of its own, so that an
// exit or a fork finds the helpers busy.
void StartEndlessRuns() {
  std::thread([] {
    std::vector<uint8_t> data(size_t(4) << 20);
    auto cipher = New<TCryptStream>(New<TMemoryStream>().Get(), false, "secret");
    for (int64_t position = 0;; position += 16) cipher->Apply(data.data(), int32_t(data.size()), position);
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void ExitWhileTheHelpersWorkAndWait() {
  StartEndlessRuns();
  std::exit(0);
}

TEST(CryptStreamDeathTest, ExitWhileTheHelpersWorkAndWait) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileTheHelpersWorkAndWait(), testing::ExitedWithCode(0), "");
}

// A child forked while another thread's run holds the helpers has none of
// them: its own long runs are done alone, byte for byte the same. (A process
// of its own, as the endless runs must not outlive the test.)
void ForkedChildrenWorkAloneWhileTheParentsHelpersAreBusy() {
  std::vector<uint8_t> data((size_t(1) << 20) + 5);
  std::mt19937 random(11);
  for (uint8_t& b : data) b = uint8_t(random());
  std::vector<uint8_t> expected;
  {
    const TSimdLevelScope scalar(TSimdLevel::Scalar);
    expected = AppliedInPieces(data, 7, [] { return 4093; });
  }
  StartEndlessRuns();
  for (int child = 0; child < 5; ++child) {
    const pid_t pid = fork();
    if (pid < 0) std::exit(2);
    if (pid == 0) {
      alarm(20);  // a hang in the child shows as a failure, not a stuck test
      bool same = true;
      for (int round = 0; round < 3; ++round)
        same = same && AppliedInPieces(data, 7, [] { return 1 << 30; }) == expected;
      _exit(same ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(3);
  }
  std::exit(0);
}

TEST(CryptStreamDeathTest, ForkedChildrenWorkAloneWhileTheParentsHelpersAreBusy) {
#if defined(__SANITIZE_THREAD__)
  // The thread checker's own state is not safe to fork with threads running
  // (its children hang now and then in its runtime); the other trees run this.
  GTEST_SKIP() << "fork of a running multi-threaded process under ThreadSanitizer";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ForkedChildrenWorkAloneWhileTheParentsHelpersAreBusy(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace core
