// Packing archive entries on worker threads: the same bytes as one thread,
// memory bounded by the cap, failures of one entry reported as before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/deflate_stream.h"
#include "core/pack_method.h"
#include "core/utf8.h"
#include "publish/zip/entry_packers.h"
#include "publish/zip/zip_archive.h"
#include "publish/zip/zip_pack.h"
#include "publish/zip/tests/zip_test_support.h"

namespace publish {
namespace {

using core::New;
using core::TRef;
using core::test_support::ReadFileBytes;
using core::test_support::TTempFolder;
using core::test_support::WriteFileBytes;
using test_support::Md5Hex;
using test_support::PyRandomBytes;
using test_support::Quoted;
using test_support::RunCommand;

namespace fs = std::filesystem;

core::UString ZipPackThreadsU(const std::string& S) { return core::UTF8ToUTF16(S); }

// Many small files, empty ones, text that deflates well and random data
// that does not, one file larger than the packers' cap on bytes in flight.
void MakeMixedTree(const std::string& Root) {
  for (int f = 0; f < 60; ++f) {
    const std::string folder = Root + "/folder" + std::to_string(f % 7);
    fs::create_directories(folder);
    std::vector<uint8_t> data;
    if (f % 5 == 1) data = PyRandomBytes(uint64_t(f), size_t(1000 * f));
    else if (f % 5 != 0)
      for (int i = 0; i < 700 * f; ++i) data.push_back(uint8_t("slide show picture fade "[(i * 7 + f) % 24]));
    WriteFileBytes(folder + "/file" + std::to_string(f) + ".dat", data);
  }
  std::vector<uint8_t> big = PyRandomBytes(99, 3 << 20);
  for (size_t i = 0; i < big.size(); i += 3) big[i] = 'x';  // deflates somewhat
  WriteFileBytes(Root + "/big.bin", big);
}

std::vector<uint8_t> PackTree(const TTempFolder& Dir, const std::string& Name, int32_t Threads) {
  auto pack = New<TZipPackEx>();
  pack->Threads = Threads;
  int32_t calls = 0;
  bool inOrder = true;
  pack->OnProgress = [&](TZipPackEx*, const core::UString&, int32_t Done, int32_t, bool&) {
    inOrder = inOrder && Done == calls++;
  };
  EXPECT_TRUE(pack->Open(Dir(Name)));
  EXPECT_TRUE(pack->AddFolder(Dir("tree"), u"", true));
  EXPECT_TRUE(pack->Close()) << core::UTF16ToUTF8(pack->ErrorText);
  EXPECT_TRUE(inOrder) << Threads;
  EXPECT_EQ(pack->FilesDone, 61);
  return ReadFileBytes(Dir / Name);
}

TEST(ZipPackThreads, EveryThreadCountWritesTheSameBytes) {
  TTempFolder dir;
  MakeMixedTree(dir / "tree");
  const std::vector<uint8_t> one = PackTree(dir, "one.zip", 1);
  ASSERT_FALSE(one.empty());
  EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(dir / "one.zip")).Ok);
  for (int32_t threads : {2, 3, 8}) {
    const std::vector<uint8_t> many = PackTree(dir, "many.zip", threads);
    EXPECT_EQ(many.size(), one.size()) << threads;
    EXPECT_TRUE(many == one) << threads << " threads wrote other bytes";
  }
  EXPECT_TRUE(RunCommand("unzip -tq " + Quoted(dir / "many.zip")).Ok);
}

// A source whose reads stop or fail after some bytes.
class TSlowSource : public core::TStream {
 public:
  TSlowSource(std::vector<uint8_t> Bytes, bool Fail) : Bytes_(std::move(Bytes)), Fail_(Fail) {}
  int64_t GetPosition() override { return At_; }
  void SetPosition(int64_t Position) override { At_ = size_t(Position); }
  int64_t GetSize() override { return int64_t(Bytes_.size()); }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
    if (Fail_ && At_ > 0) throw core::EStreamReadError("injected read failure");
    const int32_t n = int32_t(std::min<size_t>(size_t(Count), Bytes_.size() - At_));
    std::copy_n(Bytes_.begin() + ptrdiff_t(At_), n, Buffer.begin() + Offset);
    At_ += size_t(n);
    return n;
  }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t) override { return 0; }

 private:
  std::vector<uint8_t> Bytes_;
  bool Fail_;
  size_t At_ = 0;
};

std::vector<uint8_t> EntryBytes(size_t I) { return PyRandomBytes(1000 + I, (I % 4) * 700000 + 1); }

TEST(ZipPackThreads, BytesInFlightStayUnderTheCap) {
  std::vector<TRef<TArchItem>> items;
  std::vector<TArchItem*> borrowed;
  for (size_t i = 0; i < 24; ++i) {
    items.push_back(New<TArchItem>(ZipPackThreadsU("e" + std::to_string(i)), ZipPackThreadsU("e" + std::to_string(i)), nullptr));
    borrowed.push_back(items.back().Get());
  }
  constexpr int64_t cap = 1 << 20;
  const auto open = [&borrowed](const TArchItem& Item) -> TRef<core::TStream> {
    const size_t i = size_t(std::find(borrowed.begin(), borrowed.end(), &Item) - borrowed.begin());
    return New<TSlowSource>(EntryBytes(i), false);
  };
  // Stored, so that every block is as large as a read and the cap is met often.
  TEntryPackers packers(borrowed, open, core::TStoreStream::Create, 0, nullptr, 4, cap);
  std::vector<uint8_t> block;
  for (size_t i = 0; i < borrowed.size(); ++i) {
    std::vector<uint8_t> got;
    while (packers.TakeBlock(i, block)) {
      got.insert(got.end(), block.begin(), block.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a slow disk: the workers run ahead
    }
    const std::vector<uint8_t> want = EntryBytes(i);
    ASSERT_TRUE(got == want) << i;
    EXPECT_EQ(packers.BytesRead(i), int64_t(want.size()));
    EXPECT_EQ(packers.CrcOf(i), Crc32Of(0, want.data(), want.size()));
  }
  // The cap, and one block of the entry being written past it.
  EXPECT_LE(packers.PeakBytesInFlight(), cap + (1 << 20));
  EXPECT_GT(packers.PeakBytesInFlight(), 0);
}

// The update stops at the first entry that fails, with its error, and puts
// the stream back: as with one thread.
TEST(ZipPackThreads, AFailingEntryFailsTheUpdateAsWithOneThread) {
  for (int32_t threads : {1, 4}) {
    auto stream = New<core::TMemoryStream>();
    auto archive = New<TZipArchive>();
    archive->SetStream(stream.Get());
    auto cb = New<TDefaultCallBack>();
    archive->Callback = cb.Get();
    std::vector<TArchItem*> items;
    for (int i = 0; i < 12; ++i) items.push_back(archive->AddItem(ZipPackThreadsU("f" + std::to_string(i)), -1));
    const auto source = [&items](const TArchItem& Item) -> TRef<core::TStream> {
      const size_t i = size_t(std::find(items.begin(), items.end(), &Item) - items.begin());
      return New<TSlowSource>(PyRandomBytes(i, 3 << 20), i == 7);
    };
    cb->OnSource = [&source](TDefaultCallBack* Sender, core::TStream* Out) {
      TRef<core::TStream> in = source(*Sender->CurrentItem);
      std::vector<uint8_t> buffer(1 << 20);
      for (int32_t n; (n = in->Read(core::TByteSpan(buffer), 0, 1 << 20)) > 0;) Out->Write(core::TConstByteSpan(buffer), 0, n);
    };
    archive->PackThreads = threads;
    archive->OpenSource = source;
    std::string error;
    try {
      archive->Update(3);
    } catch (const core::TCommonException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "injected read failure") << threads;
    EXPECT_EQ(stream->GetSize(), 0) << threads;
    archive->Callback = nullptr;
  }
}

// A source file whose read fails (the kernel answers EIO for the first
// page of this process's memory) fails the pack with the file's name and
// leaves the archive that was there: on one thread and on several.
TEST(ZipPackThreads, AFileThatFailsToReadFailsThePack) {
  for (int32_t threads : {1, 4}) {
    TTempFolder dir;
    WriteFileBytes(dir / "a.txt", PyRandomBytes(1, 5000));
    WriteFileBytes(dir / "out.zip", {'o', 'l', 'd'});
    auto pack = New<TZipPackEx>();
    pack->Threads = threads;
    ASSERT_TRUE(pack->Open(dir("out.zip")));
    ASSERT_TRUE(pack->AddFile(dir("a.txt"), u""));
    ASSERT_TRUE(pack->AddFile(u"/proc/self/mem", u""));
    EXPECT_FALSE(pack->Close()) << threads;
    const std::string error = core::UTF16ToUTF8(pack->ErrorText);
    EXPECT_NE(error.find("Cannot read \"/proc/self/mem\""), std::string::npos) << threads << ": " << error;
    EXPECT_TRUE(ReadFileBytes(dir / "out.zip") == std::vector<uint8_t>({'o', 'l', 'd'})) << threads;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2) << threads;
  }
}

// A source stream that answers a negative count part-way (a failed read)
// never ends its entry early: the update fails.
class TFailingCountSource : public TSlowSource {
 public:
  using TSlowSource::TSlowSource;
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (GetPosition() > 0) return -1;
    return TSlowSource::Read(Buffer, Offset, Count);
  }
};

TEST(ZipPackThreads, ANegativeReadCountFailsTheEntry) {
  auto stream = New<core::TMemoryStream>();
  auto archive = New<TZipArchive>();
  archive->SetStream(stream.Get());
  auto cb = New<TDefaultCallBack>();
  archive->Callback = cb.Get();
  std::vector<TArchItem*> items;
  for (int i = 0; i < 6; ++i) items.push_back(archive->AddItem(ZipPackThreadsU("f" + std::to_string(i)), -1));
  archive->PackThreads = 4;
  archive->OpenSource = [&items](const TArchItem& Item) -> TRef<core::TStream> {
    const size_t i = size_t(std::find(items.begin(), items.end(), &Item) - items.begin());
    if (i == 3) return New<TFailingCountSource>(PyRandomBytes(i, 3 << 20), false);
    return New<TSlowSource>(PyRandomBytes(i, 3 << 20), false);
  };
  std::string error;
  try {
    archive->Update(3);
  } catch (const core::TCommonException& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Cannot read the data of \"f3\"");
  EXPECT_EQ(stream->GetSize(), 0);
  archive->Callback = nullptr;
}

}  // namespace
}  // namespace publish
