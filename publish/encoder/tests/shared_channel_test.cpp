/*
 * Tests the writing end of a byte ring in shared memory, with a channel block that the test makes
 * itself or that a reader in another process makes. An address of the form capacity:name joins the
 * two ends. The tests in one process play the reader by hand: they set the header's read position,
 * write position, fill count and closed byte, and check what Write stores and returns. The tests
 * with a peer process send real data and compare the file the reader leaves. In all of them the
 * block must exist before the channel is opened.
 */
#include "publish/encoder/shared_channel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "publish/encoder/tests/peer_process.h"

namespace publish {
namespace {

// A channel block as a reading end makes it: capacity + 14 bytes, owned.
core::TRef<TChannelMonitor> NewChannelBlock(int32_t Capacity) {
  // The empty name makes Open create a block under a name of its own. EXPECT only records a
  // failure, so the caller gets an object back even then.
  core::TRef<TChannelMonitor> block = core::New<TChannelMonitor>();
  EXPECT_TRUE(block->Open(Capacity + kChannelHeaderSize, {})) << block->LastError();
  block->SetCapacity(Capacity);
  return block;
}

// The capacity is the caller's claim and is not read from the block, which lets a test claim 11
// for a block made for 10.
core::UString AddressOf(int32_t Capacity, const TSharedMonitor& Block) {
  return core::UTF8ToUTF16(std::to_string(Capacity) + ":") + Block.Name();
}

// sha256sum prints the 64 hex digits first, so reading 64 characters leaves the file name out. The
// result is empty when the command can't start and short when it prints nothing useful, so two
// failures compare equal unless the length is checked too.
std::string Sha256(const std::string& Path) {
  std::string command = "sha256sum '" + Path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  char digest[65] = {};
  const size_t n = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, n);
}

class TTempFolder {
 public:
  TTempFolder() {
    // mkdtemp replaces the six X in the string itself, so pattern holds the real folder name only
    // after the call. On failure Path stays empty, and the destructor then removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "xyl_channel_XXXXXX").string();
    if (::mkdtemp(pattern.data())) Path = pattern;
  }
  ~TTempFolder() {
    if (!Path.empty()) std::filesystem::remove_all(Path);
  }
  std::string Path;
};

TEST(SharedChannel, OpenRefusesBadAddresses) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(10);
  const core::UString name = block->Name();
  // One defect per address: letters for the capacity, no capacity, no name, no separator, nothing
  // at all, a letter after the digit, a number above the int32_t limit of 2147483647, and a
  // well-formed address whose block does not exist.
  for (const core::UString& address :
       {core::UString(u"abc:") + name, core::UString(u":") + name, core::UString(u"10:"),
        core::UString(u"10") + name, core::UString(u""), core::UString(u"1x:") + name,
        core::UString(u"99999999999:") + name, core::UString(u"10:{no-such-block}")})
    EXPECT_FALSE(TSharedChannel::Open(address)) << core::UTF16ToUTF8(address);
}

// The capacity is checked against the block's real size: a larger one would
// let the writer run past the end of the mapping.
TEST(SharedChannel, OpenAcceptsOnlyCapacitiesThatFitTheBlock) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(10);  // 24 bytes
  // 11 + 14 = 25 bytes, one more than the block has.
  EXPECT_FALSE(TSharedChannel::Open(AddressOf(11, *block)));
  EXPECT_FALSE(TSharedChannel::Open(AddressOf(1000000, *block)));
  EXPECT_FALSE(TSharedChannel::Open(AddressOf(0, *block)));
  // A check of the size alone would let this through, since -4 + 14 = 10 fits in 24 bytes; the
  // capacity must also be above zero.
  EXPECT_FALSE(TSharedChannel::Open(AddressOf(-4, *block)));
  core::TRef<TSharedChannel> whole = TSharedChannel::Open(AddressOf(10, *block));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->Monitor()->Capacity(), 10);
  EXPECT_FALSE(whole->Monitor()->Owner());
  // A smaller claim is accepted: 1 + 14 = 15 bytes lie inside the 24.
  EXPECT_TRUE(TSharedChannel::Open(AddressOf(1, *block)));
}

TEST(SharedChannel, WithoutMonitorIsClosedAndWritesNothing) {
  core::TRef<TSharedChannel> channel = core::New<TSharedChannel>();
  const uint8_t bytes[4] = {};
  EXPECT_TRUE(channel->IsClosed());
  // The arguments after the data are the index of its last byte, the offset to start at and the
  // count, so 3, 0, 4 means all four bytes.
  EXPECT_EQ(channel->Write(bytes, 3, 0, 4), 0);
  channel->Close();
}

TEST(SharedChannel, ARangeOutsideTheBufferIsAnAssertion) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(16);
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(AddressOf(16, *block));
  ASSERT_TRUE(channel);
  const uint8_t bytes[4] = {};
  // Offset 2 plus count 3 ends at 5, past the four bytes.
  EXPECT_THROW(channel->Write(bytes, 3, 2, 3), core::EAssertionFailed);
  EXPECT_THROW(channel->Write(bytes, 3, -1, 2), core::EAssertionFailed);
  // An offset just behind the last byte is allowed when the count is 0, because nothing is read.
  EXPECT_EQ(channel->Write(bytes, 3, 4, 0), 0);
}

TEST(SharedChannel, WriteIntegerIsLittleEndian) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(16);
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(AddressOf(16, *block));
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->WriteInteger(0x11223344));
  EXPECT_EQ(block->GetInteger(kChannelHeaderSize), 0x11223344);
  // The lowest byte of the value comes first in the ring.
  EXPECT_EQ(block->GetByte(kChannelHeaderSize), 0x44);
  EXPECT_EQ(block->GetInteger(kChannelFillCount), 4);
  EXPECT_EQ(block->GetInteger(kChannelWritePos), 4);
}

// Capacity 10, 7 bytes pending, write position 8: six bytes go in as 3
// (positions 8, 9, 0), then the rest once the reader has made room.
TEST(SharedChannel, WrapsAroundTheRingAndWaitsForRoom) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(10);
  // The three values must agree: read position 1 plus 7 pending bytes gives write position 8, and
  // positions 8, 9 and 0 are free. They are set before the writer thread starts, so it never meets
  // a half-made header.
  block->SetInteger(kChannelReadPos, 1);
  block->SetInteger(kChannelWritePos, 8);
  block->SetInteger(kChannelFillCount, 7);
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(AddressOf(10, *block));
  ASSERT_TRUE(channel);
  const uint8_t bytes[6] = {10, 11, 12, 13, 14, 15};
  std::atomic<int32_t> written{-1};
  std::thread writer([&] { written = channel->Write(bytes, 5, 0, 6); });

  // Returns the fill count once it equals Fill, or whatever it is after 10 seconds, so that a
  // stuck writer shows up as a failed comparison and not as a hang. The count is read under the
  // lock, and Wait gives the lock up while it sleeps, which lets the writer in.
  auto waitFor = [&](int32_t Fill) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      block->Enter();
      const int32_t fill = block->GetInteger(kChannelFillCount);
      if (fill == Fill || std::chrono::steady_clock::now() > end) {
        block->Leave();
        return fill;
      }
      block->Wait(1000);
      block->Leave();
    }
  };
  EXPECT_EQ(waitFor(10), 10);
  block->Enter();
  // Three bytes from position 8 on: (8 + 3) % 10 = 1.
  EXPECT_EQ(block->GetInteger(kChannelWritePos), 1);
  EXPECT_EQ(block->GetByte(kChannelHeaderSize + 8), 10);
  EXPECT_EQ(block->GetByte(kChannelHeaderSize + 9), 11);
  EXPECT_EQ(block->GetByte(kChannelHeaderSize + 0), 12);
  // The reader takes 5 bytes: positions 1 .. 5.
  block->SetInteger(kChannelReadPos, 6);
  // 10 - 5 = 5 bytes stay pending. Both values change inside one lock, so the writer can't see the
  // new position with the old count.
  block->SetInteger(kChannelFillCount, 5);
  // The lock must be free before the join, or the writer could never finish.
  block->Leave();
  writer.join();
  EXPECT_EQ(written.load(), 6);
  // The last three bytes go to positions 1, 2 and 3: the write position ends at 4 and the fill
  // count at 5 + 3 = 8.
  EXPECT_EQ(block->GetInteger(kChannelWritePos), 4);
  EXPECT_EQ(block->GetInteger(kChannelFillCount), 8);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(block->GetByte(kChannelHeaderSize + 1 + i), 13 + i);
}

TEST(SharedChannel, ClosingWakesAWaitingWriter) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(4);
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(AddressOf(4, *block));
  ASSERT_TRUE(channel);
  const std::vector<uint8_t> bytes(10, 7);
  std::atomic<int32_t> written{-1};
  std::thread writer([&] { written = channel->Write(bytes.data(), 9, 0, 10); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  block->Enter();
  // The ring must be full before the channel is closed; otherwise the writer might have stored
  // fewer than the 4 bytes expected below.
  while (block->GetInteger(kChannelFillCount) < 4 && std::chrono::steady_clock::now() < end)
    block->Wait(1000);
  block->SetByte(kChannelClosed, 1);
  block->Leave();
  writer.join();
  EXPECT_EQ(written.load(), 4);
  EXPECT_TRUE(channel->IsClosed());
  EXPECT_EQ(channel->Write(bytes.data(), 9, 0, 10), 0);
}

TEST(SharedChannel, AHeaderOutOfRangeEndsTheWriter) {
  core::TRef<TChannelMonitor> block = NewChannelBlock(8);
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(AddressOf(8, *block));
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->IsClosed());
  block->SetInteger(kChannelWritePos, 9);
  const uint8_t bytes[4] = {};
  EXPECT_EQ(channel->Write(bytes, 3, 0, 4), 0);
  // Closed as far as its callers can tell, so that a loop that writes while
  // the channel is open ends.
  EXPECT_TRUE(channel->IsClosed());
  // With the write position valid again, only the fill count can be what the channel objects to.
  block->SetInteger(kChannelWritePos, 0);
  block->SetInteger(kChannelFillCount, -3);
  EXPECT_EQ(channel->Write(bytes, 3, 0, 4), 0);
  EXPECT_TRUE(channel->IsClosed());
  block->SetInteger(kChannelFillCount, 9);
  EXPECT_TRUE(channel->IsClosed());
  block->SetInteger(kChannelFillCount, 8);
  EXPECT_FALSE(channel->IsClosed());  // full, not broken
}

// Random bytes to a reader in another process: 50 MB through a ring of
// 65536, and through a ring of 10 as much as takes a few seconds (each
// 10-byte hand-over costs the two processes a sleep and a wake; 50 MB there
// take minutes). XYL_CHANNEL_TEST_MB sends that many through both.
struct TChannelCase {
  int32_t Capacity;
  size_t Megabytes;
};

class ChannelToReader : public testing::TestWithParam<TChannelCase> {};

TEST_P(ChannelToReader, DeliversEveryByte) {
  TTempFolder folder;
  ASSERT_FALSE(folder.Path.empty());
  const std::string in = folder.Path + "/in.bin", out = folder.Path + "/out.bin";
  const char* forced = std::getenv("XYL_CHANNEL_TEST_MB");
  const size_t megabytes = forced ? size_t(std::atoi(forced)) : GetParam().Megabytes;
  std::vector<uint8_t> data(megabytes << 20);
  // The seed is the capacity, so each run of a case sends the same bytes and a failure can be
  // repeated.
  std::mt19937_64 random(GetParam().Capacity);
  // Whole megabytes are a multiple of 8, so the last 8-byte copy ends exactly at the end of the
  // data.
  for (size_t i = 0; i < data.size(); i += 8) {
    const uint64_t v = random();
    std::memcpy(&data[i], &v, 8);
  }
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before it is hashed.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));

  test_helpers::TPeerProcess reader(
      {test_helpers::PeerProgram(), "reader", std::to_string(GetParam().Capacity), out, "-1"});
  // The reader makes the block and prints its address as its first line; there is nothing to open
  // before that line arrives.
  const std::string address = reader.ReadLine();
  ASSERT_FALSE(address.empty());
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(core::UTF8ToUTF16(address));
  ASSERT_TRUE(channel);
  // Uneven pieces, so that writes meet the ring's end at every offset.
  size_t done = 0;
  // The sizes run 1, 4, 13, 40, 121 and so on; the remainder keeps them from 1 to 1000003, and the
  // last piece is cut to what is left.
  for (size_t piece = 1; done < data.size(); piece = piece * 3 % 1000003 + 1) {
    const int32_t n = int32_t(std::min(piece, data.size() - done));
    ASSERT_EQ(channel->Write(data.data() + done, n - 1, 0, n), n);
    done += size_t(n);
  }
  EXPECT_FALSE(channel->IsClosed());
  // This reader has no byte limit, so closing is what tells it that the data has ended. It has to
  // come before the wait for its exit.
  channel->Close();
  int status = 0;
  ASSERT_TRUE(reader.WaitEnd(status, 60000));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(std::filesystem::file_size(out), data.size());
  EXPECT_EQ(Sha256(out), Sha256(in));
  // Guards the comparison above, which two empty digests would pass.
  EXPECT_EQ(Sha256(in).size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(Capacities, ChannelToReader,
                         testing::Values(TChannelCase{10, 2}, TChannelCase{65536, 50}));

TEST(SharedChannel, AReaderThatClosesEndsTheWriter) {
  TTempFolder folder;
  const std::string out = folder.Path + "/out.bin";
  test_helpers::TPeerProcess reader({test_helpers::PeerProgram(), "reader", "100", out, "1000"});
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(core::UTF8ToUTF16(reader.ReadLine()));
  ASSERT_TRUE(channel);
  std::vector<uint8_t> data(100000);
  // 13 is odd, so any 256 bytes in a row are all different and a lost or doubled byte shows up in
  // the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  const int32_t written = channel->Write(data.data(), int32_t(data.size()) - 1, 0, int32_t(data.size()));
  // What the reader took, and at most a ring's worth that it left.
  EXPECT_GE(written, 1000);
  EXPECT_LE(written, 1100);
  EXPECT_TRUE(channel->IsClosed());
  int status = 0;
  // The output file is read only after the reader has ended, when it has written everything.
  ASSERT_TRUE(reader.WaitEnd(status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream file(out, std::ios::binary);
  const std::vector<uint8_t> got((std::istreambuf_iterator<char>(file)), {});
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

// The reader is killed while it holds the lock: the writer comes back with
// what it wrote and sees the channel closed.
TEST(SharedChannel, AReaderKilledHoldingTheLockEndsTheWriter) {
  TTempFolder folder;
  test_helpers::TPeerProcess reader(
      {test_helpers::PeerProgram(), "reader", "64", folder.Path + "/out", "500", "hold"});
  const std::string address = reader.ReadLine();
  core::TRef<TSharedChannel> channel = TSharedChannel::Open(core::UTF8ToUTF16(address));
  ASSERT_TRUE(channel);
  std::vector<uint8_t> data(100000, 3);
  std::atomic<int32_t> written{-1};
  const auto start = std::chrono::steady_clock::now();
  std::thread writer(
      [&] { written = channel->Write(data.data(), int32_t(data.size()) - 1, 0, int32_t(data.size())); });
  EXPECT_EQ(reader.ReadLine(), "held");
  // Gives the writer time to run into the held lock before the reader dies.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  reader.Kill();
  writer.join();
  // A killed process can't remove the names it created, so the test does it, with the part of the
  // address behind the colon.
  test_helpers::RemoveSharedBlock(address.substr(address.find(':') + 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_GE(written.load(), 500);
  // The 500 bytes the reader took plus one full ring of 64.
  EXPECT_LE(written.load(), 564);
  EXPECT_TRUE(channel->IsClosed());
}

}  // namespace
}  // namespace publish
