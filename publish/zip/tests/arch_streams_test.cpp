/*
 * Checks the CRC stream and the in-place deletion of byte blocks against results worked out
 * independently: Python's answers, slices of the original data and file hashes. Random data is
 * made from a seed on both sides, so only seeds, sizes and blocks go to Python and only sums come
 * back. The deletion tests follow one path: delete through TStreamUtil with a journal stream,
 * compare the result, roll back, and compare with the original bytes. Where a failing stream
 * stands in between, it must be healed before the rollback, which writes through it again.
 */
#include "publish/zip/arch_streams.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "os/file_stream.h"
#include "publish/zip/tests/zip_test_support.h"

namespace publish {
namespace {

using core::New;
using core::TMemoryStream;
using core::TRef;
using test_support::Md5Hex;
using test_support::PyRandomBytes;
using test_support::StreamReference;

// The braces pick the vector's range constructor, so this is a copy that later changes of the
// stream do not touch.
std::vector<uint8_t> BytesOf(TMemoryStream* M) { return {M->Memory(), M->Memory() + M->Size()}; }

TRef<TMemoryStream> MemoryOf(const std::vector<uint8_t>& Bytes) { return core::test_support::StreamOf(Bytes); }

TEST(Crc32Stream, EqualsPythonZlibCrc32OnRandomData) {
  // A fixed seed gives the same sizes in every run, so a failure can be repeated.
  std::mt19937 pick(89);
  std::vector<std::pair<uint32_t, size_t>> cases = {{1, 0}, {2, 1}, {3, 3}, {4, 4095}, {5, 5 << 20}};
  for (int i = 0; i < 4; ++i) cases.push_back({100u + uint32_t(i), size_t(pick() % (5u << 20))});
  std::string args;
  for (const auto& [seed, size] : cases) args += " " + std::to_string(seed) + " " + std::to_string(size);
  // One Python run answers all cases in the order of the arguments, so the loop below must take
  // exactly one number per case, in the same order.
  std::istringstream want(StreamReference("crc" + args));
  for (const auto& [seed, size] : cases) {
    uint64_t expected = 0;
    ASSERT_TRUE(want >> expected) << "python3 answered for every case";
    const std::vector<uint8_t> data = PyRandomBytes(seed, size);
    // Written in uneven pieces ...
    auto sink = New<TMemoryStream>();
    TRef<TCrc32Stream> crc = New<TCrc32Stream>(sink.Get());
    for (size_t at = 0; at < data.size();) {
      // The piece length depends on the position: 1 byte at 0, then 7920 at 1, then 26400 at 7921.
      // The added 1 keeps it above zero, so the loop always advances, and the minimum stops it at
      // the end of the data.
      const int32_t n = int32_t(std::min<size_t>(data.size() - at, 1 + (at * 7919) % 300000));
      ASSERT_EQ(crc->Write(core::TConstByteSpan(data.data() + at, size_t(n)), 0, n), n);
      at += size_t(n);
    }
    EXPECT_EQ(crc->GetCrc(), uint32_t(expected)) << "size " << size;
    EXPECT_EQ(BytesOf(sink.Get()), data);
    // ... and read back in others.
    sink->SetPosition(0);
    // Without the reset the bytes read would continue the sum of the bytes written.
    crc->Reset();
    std::vector<uint8_t> back(65536);
    while (crc->Read(core::TByteSpan(back), 0, int32_t(back.size())) > 0) {
    }
    EXPECT_EQ(crc->GetCrc(), uint32_t(expected)) << "size " << size;
  }
}

TEST(Crc32Stream, SetCrcContinuesARegister) {
  const std::vector<uint8_t> data = PyRandomBytes(7, 1000);
  TRef<TCrc32Stream> a = New<TCrc32Stream>(New<TMemoryStream>().Get());
  auto sink = New<TMemoryStream>();
  // The target is changed before the first write, so both halves of the data end up in sink.
  a->Target = sink.Get();
  a->WriteData(data.data(), 400);
  // GetCrc gives the finished value, which is the complement of the running register that SetCrc
  // takes; the XOR turns one into the other. Without it b would continue from a wrong state.
  const uint32_t reg = a->GetCrc() ^ 0xFFFFFFFFu;
  TRef<TCrc32Stream> b = New<TCrc32Stream>(sink.Get());
  b->SetCrc(reg);
  b->WriteData(data.data() + 400, 600);
  EXPECT_EQ(b->GetCrc(), Crc32Of(0, data.data(), data.size()));
}

// The data itself is not kept, only the seed and size to make it again. Blocks may overlap, touch,
// be empty or come out of order.
struct TCase {
  uint32_t Seed;
  size_t Size;
  std::vector<TStreamBlock> Blocks;
};

std::vector<TCase> RandomCases(int32_t Count) {
  // All choices come from this one sequence, so an added or removed pick() changes every later
  // case.
  std::mt19937_64 pick(2026);
  std::vector<TCase> cases;
  for (int32_t i = 0; i < Count; ++i) {
    TCase c;
    c.Seed = 5000u + uint32_t(i);
    // One case in fifty reaches past the 1 MiB chunks, up to 10 MB.
    c.Size = i % 50 == 0 ? (1u << 20) + pick() % (9u << 20) : pick() % 100000;
    const int32_t blocks = int32_t(pick() % 9);
    int64_t last = -1;
    for (int32_t b = 0; b < blocks && c.Size > 0; ++b) {
      const int64_t size = int64_t(c.Size);
      int64_t off;
      // An offset may equal the size: such a block starts at the very end and is cut to length 0
      // below.
      switch (pick() % 5) {
        case 0: off = 0; break;
        case 1: off = last >= 0 ? last : 0; break;  // adjacent to the previous block
        default: off = int64_t(pick() % uint64_t(size + 1));
      }
      int64_t len;
      switch (pick() % 4) {
        case 0: len = int64_t(pick() % 65); break;
        case 1: len = size - off; break;  // up to the end
        case 2: len = int64_t(pick() % uint64_t(size / 3 + 1)); break;
        default: len = int64_t(pick() % 5000);
      }
      // Keeps each block inside the stream, as one reaching beyond it would be refused. With size
      // 100, offset 98 and a drawn length of 64, 2 remain.
      len = std::min(len, size - off);
      c.Blocks.push_back({off, len});
      last = off + len;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(StreamUtil, ThousandRandomDeleteBlocksEqualPythonSlicingAndRollBack) {
  const std::vector<TCase> cases = RandomCases(1000);
  const std::string casesPath = testing::TempDir() + "/delete_cases." + std::to_string(getpid()) + ".txt";
  {
    // The inner scope closes the file, and so flushes it, before Python reads it.
    std::ofstream out(casesPath);
    for (const TCase& c : cases) {
      out << c.Seed << ' ' << c.Size;
      for (const TStreamBlock& b : c.Blocks) out << ' ' << b.Offset << ' ' << b.Size;
      out << '\n';
    }
  }
  std::istringstream want(StreamReference("slices '" + casesPath + "'"));
  std::remove(casesPath.c_str());
  // A generator of its own, so the failure points do not depend on how the cases were drawn.
  std::mt19937 failAt(17);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    std::string wantData, wantResult;
    ASSERT_TRUE(want >> wantData >> wantResult) << "python3 answered case " << i;
    const std::vector<uint8_t> data = PyRandomBytes(c.Seed, c.Size);
    // Comparing the input too tells a difference between the two random generators from a wrong
    // deletion.
    if (i < 100) {
      ASSERT_EQ(Md5Hex(data), wantData) << "the same random bytes as Python, case " << i;
    }
    auto target = MemoryOf(data);
    auto journal = New<TMemoryStream>();
    TRef<TStreamUtil> util = New<TStreamUtil>(target.Get(), journal.Get());
    util->DeleteBlocks(c.Blocks);
    ASSERT_EQ(Md5Hex(target->Memory(), size_t(target->Size())), wantResult) << "case " << i;
    util->RollbackChanges();
    ASSERT_EQ(BytesOf(target.Get()), data) << "rolled back, case " << i;

    // Every tenth case again with a write of the target failing midway.
    if (i % 10 == 0 && !data.empty()) {
      auto inner = MemoryOf(data);
      // The limit runs from 0 to the full size, and the last argument alternates between the cases
      // that come here.
      auto failing = New<test_support::TFailingStream>(inner.Get(), int64_t(failAt() % (data.size() + 1)), i % 20 == 0);
      TRef<TStreamUtil> broken = New<TStreamUtil>(failing.Get(), journal.Get());
      // The error is optional: with few or no bytes to move the limit may not be reached. Either
      // way the rollback must restore the data.
      try {
        broken->DeleteBlocks(c.Blocks);
      } catch (const core::EStreamWriteError&) {
      }
      // The rollback writes through this same stream and would fail again unless healed.
      failing->Heal();
      broken->RollbackChanges();
      ASSERT_EQ(BytesOf(inner.Get()), data) << "rolled back after a failed write, case " << i;
    }
  }
}

TEST(StreamUtil, EdgeCases) {
  const std::vector<uint8_t> data = PyRandomBytes(1, 1000);
  // Each pair is a half-open range of the original to keep: {0, 100}, {130, 1000} leaves out bytes
  // 100 to 129.
  auto slice = [&](std::initializer_list<std::pair<int64_t, int64_t>> Keep) {
    std::vector<uint8_t> out;
    for (auto [from, to] : Keep) out.insert(out.end(), data.begin() + from, data.begin() + to);
    return out;
  };
  struct {
    std::vector<TStreamBlock> Blocks;
    std::vector<uint8_t> Want;
    int64_t Journal;  // records in the journal
  } table[] = {
      {{{900, 100}}, slice({{0, 900}}), 1},                        // at the end: only shortens
      {{{100, 10}, {110, 20}}, slice({{0, 100}, {130, 1000}}), 2},  // adjacent: one run
      {{{500, 10}, {100, 10}}, slice({{0, 100}, {110, 500}, {510, 1000}}), 4},  // out of order
      {{{100, 50}, {120, 50}}, slice({{0, 100}, {170, 1000}}), 2},  // overlapping: merged
      {{{0, 1000}}, {}, 1},
      {{{300, 0}}, data, 0},
  };
  for (const auto& row : table) {
    auto target = MemoryOf(data);
    auto journal = New<TMemoryStream>();
    TRef<TStreamUtil> util = New<TStreamUtil>(target.Get(), journal.Get());
    util->DeleteBlocks(row.Blocks);
    EXPECT_EQ(BytesOf(target.Get()), row.Want);
    // In these rows a run with data behind it takes two records and a run reaching the end takes
    // one, so two separate runs give 4; an empty block gives none.
    EXPECT_EQ(int64_t(util->Journal().size()), row.Journal);
    util->RollbackChanges();
    EXPECT_EQ(BytesOf(target.Get()), data);
  }
}

TEST(StreamUtil, BlocksBeyondTheStreamAreRefusedUntouched) {
  const std::vector<uint8_t> data = PyRandomBytes(2, 100);
  // The three ways out of a 100-byte stream: an end at 101, a start past the end, and a negative
  // offset.
  for (TStreamBlock bad : {TStreamBlock{90, 11}, TStreamBlock{101, 1}, TStreamBlock{-1, 5}}) {
    auto target = MemoryOf(data);
    TRef<TStreamUtil> util = New<TStreamUtil>(target.Get(), nullptr);
    // The valid block comes first, so the data stays untouched only if the whole list is checked
    // before anything moves; without a journal nothing could be undone.
    const std::vector<TStreamBlock> blocks = {{10, 5}, bad};
    try {
      util->DeleteBlocks(blocks);
      ADD_FAILURE() << "refused";
    } catch (const core::EStreamError& e) {
      EXPECT_STREQ(e.what(), "size of blocks is large than stream");
    }
    EXPECT_EQ(BytesOf(target.Get()), data);
  }
}

TEST(StreamUtil, RollbackNeedsARollbackStream) {
  auto target = MemoryOf(PyRandomBytes(3, 100));
  TRef<TStreamUtil> util = New<TStreamUtil>(target.Get(), nullptr);
  const std::vector<TStreamBlock> blocks = {{10, 5}};
  // Deleting works without a journal; only the rollback needs one.
  util->DeleteBlocks(blocks);
  EXPECT_EQ(target->Size(), 95);
  try {
    util->RollbackChanges();
    ADD_FAILURE();
  } catch (const core::TCommonException& e) {
    EXPECT_STREQ(e.what(), "Rollback stream is not created");
  }
}

TEST(StreamUtil, AbortFromProgressRaisesAndRollsBack) {
  const std::vector<uint8_t> data = PyRandomBytes(4, 3 << 20);
  auto target = MemoryOf(data);
  auto journal = New<TMemoryStream>();
  TRef<TStreamUtil> util = New<TStreamUtil>(target.Get(), journal.Get());
  int32_t calls = 0;
  int64_t lastTotal = 0;
  util->OnProgress = [&](int64_t Done, int64_t Total, bool& Abort) {
    EXPECT_LE(Done, Total);
    lastTotal = Total;
    // True on the third call only, so the abort arrives when part of the work is already done.
    Abort = ++calls == 3;
  };
  const std::vector<TStreamBlock> blocks = {{1000, 500}};
  EXPECT_THROW(util->DeleteBlocks(blocks), EStreamUtilAbort);
  // The 500 removed bytes and the 3144228 behind the block make 3144728, which is the size of
  // 3145728 less the 1000 bytes in front that stay in place.
  EXPECT_EQ(lastTotal, int64_t(data.size()) - 1000);  // removed + moved
  int64_t rolled = 0;
  util->OnRollbackProgress = [&](int64_t Done, int64_t, bool&) { rolled = Done; };
  util->RollbackChanges();
  EXPECT_GT(rolled, 0);
  EXPECT_EQ(BytesOf(target.Get()), data);
}

// A file edited in place and rolled back has its old sha256 again, also when
// the journal's device fills up or the file's own write fails midway.
TEST(StreamUtil, RollbackRestoresTheFileSha256) {
  core::test_support::TTempFolder dir;
  const std::vector<uint8_t> data = PyRandomBytes(9, (5 << 20) + 12345);
  const std::string path = dir / "target.bin";
  core::test_support::WriteFileBytes(path, data);
  const std::string before = test_support::Sha256Of(path);
  // Also catches a hash command that gave nothing: two empty answers would be equal and let the
  // last check pass.
  ASSERT_EQ(before.size(), 65u);  // 64 hex digits and the line end
  // The last block ends exactly at the end of the file (12000 + 345 = 12345), so the edit both
  // moves data and cuts the tail.
  const std::vector<TStreamBlock> blocks = {{4096, 100}, {2 << 20, 1 << 20}, {(5 << 20) + 12000, 345}};
  // Kind 0 lets everything succeed, 1 and 3 fail the file's writes with a different last argument,
  // and 2 fails the journal's.
  for (int32_t failure = 0; failure < 4; ++failure) {
    {
      // The streams live in this inner scope, so they are released before the file is hashed by
      // its path.
      auto file = os::OpenFileStreamReadWrite(dir(("target.bin")), false);
      auto journal = os::OpenFileStreamReadWrite(dir("journal.tmp"), true);
      auto failingFile = New<test_support::TFailingStream>(file.Get(), failure == 1 ? 1500000 : -1, false);
      auto failingJournal = New<test_support::TFailingStream>(journal.Get(), failure == 2 ? 600000 : -1, false);
      // Both wrappers share one file, but only the one chosen as target is written through; -1
      // means no failure, as kind 0 shows.
      auto shortFile = New<test_support::TFailingStream>(file.Get(), failure == 3 ? 2500000 : -1, true);
      core::TStream* target = failure == 3 ? shortFile.Get() : failingFile.Get();
      TRef<TStreamUtil> util = New<TStreamUtil>(target, failingJournal.Get());
      bool raised = false;
      try {
        util->DeleteBlocks(blocks);
      } catch (const core::EStreamWriteError&) {
        raised = true;
      }
      EXPECT_EQ(raised, failure != 0) << failure;
      if (failure == 0) {
        EXPECT_EQ(file->GetSize(), int64_t(data.size()) - 100 - (1 << 20) - 345);
      }
      // All three are healed whichever failed, since the rollback goes through the same target and
      // journal wrappers.
      failingFile->Heal();
      failingJournal->Heal();
      shortFile->Heal();
      util->RollbackChanges();
    }
    EXPECT_EQ(test_support::Sha256Of(path), before) << "failure kind " << failure;
  }
}

}  // namespace
}  // namespace publish
