/*
 * Checks ICC profile extraction from JPEG files, both against files made by cjpeg and against
 * streams put together byte by byte. The hand-made cases build APP2 chunks, join them with
 * start-of-image and scan segments, and pass them through one helper that returns the extracted
 * bytes, where an empty result means no profile. Tests that look at messages use a fixture that
 * swaps the global log for a recording one and removes it afterwards.
 */
#include "graphics/codecs/jpeg_icc_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs {
namespace {

using testing::MakePpm;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::StreamOf;
using testing::TTempFolder;
using testing::WriteFileBytes;

using testing::Join;
using testing::Segment;
using testing::TBytes;

// The payload is the 11-letter identifier, a zero byte, the sequence number, the chunk count and
// then the data, so 500 data bytes make a 514-byte payload. Sequence numbers start at 1.
TBytes IccChunk(int Sequence, int Count, const TBytes& Data) {
  const std::string id = "ICC_PROFILE";
  TBytes payload(id.begin(), id.end());
  payload.push_back(0);
  payload.push_back(uint8_t(Sequence));
  payload.push_back(uint8_t(Count));
  payload.insert(payload.end(), Data.begin(), Data.end());
  return Segment(0xE2, payload);
}

const TBytes kSoi = {0xFF, 0xD8};
const TBytes kSos = Segment(0xDA, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

TBytes Extract(const TBytes& File) {
  core::TByteDynArray data;
  ExtractJpegIccProfile(data, StreamOf(File).Get());
  return TBytes(data.Data(), data.Data() + data.Length());
}

// Keeps the messages logged while it is installed.
class TCaptureLog : public core::TLog {
 public:
  void Add(const core::UString& Message) override { Lines.push_back(Message); }
  std::vector<core::UString> Lines;
};

class JpegIccCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new log for each test means Lines starts empty, which the exact counts of one message rely
    // on.
    Log = core::Create<TCaptureLog>();
    core::SetLog(Log);
  }
  void TearDown() override { core::SetLog(nullptr); }
  TCaptureLog* Log = nullptr;
};

TEST(JpegIccProfile, EqualsExiftoolForProfilesOfOneAndSeveralChunks) {
  TTempFolder dir;
  WriteFileBytes(dir / "in.ppm", MakePpm(40, 30));
  for (const char* profile : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/LCMSLABI.ICM"}) {
    SCOPED_TRACE(profile);
    const std::string jpeg = dir / "p.jpg";
    ASSERT_TRUE(RunCommand("cjpeg -icc '" + std::string(profile) + "' -outfile '" + jpeg + "' '" +
                           (dir / "in.ppm") + "'")
                    .Ok);
    const auto reference = RunCommand("exiftool -icc_profile -b '" + jpeg + "'");
    // Without this check, an exiftool that printed nothing would compare equal to an empty
    // extraction.
    ASSERT_FALSE(reference.Output.empty());
    const TBytes got = Extract(ReadFileBytes(jpeg));
    EXPECT_EQ(got.size(), reference.Output.size());
    EXPECT_TRUE(got == reference.Output);
    EXPECT_TRUE(got == ReadFileBytes(profile));
  }
}

TEST(JpegIccProfile, ChunksAreJoinedInSequenceOrder) {
  const TBytes a(3000, 0x41), b(100, 0x42);
  // Chunk 2 stands before chunk 1 in the file, yet the 3000 bytes of chunk 1 must come out first.
  const TBytes file =
      Join({kSoi, Segment(0xE0, {'J', 'F', 'I', 'F', 0}), IccChunk(2, 2, b), IccChunk(1, 2, a), kSos});
  EXPECT_TRUE(Extract(file) == Join({a, b}));
}

struct TBadCase {
  const char* Name;
  TBytes File;
};

TEST(JpegIccProfile, IncompleteOrForeignProfilesGiveNothing) {
  const TBytes data(500, 7);
  TBytes cut = Join({kSoi, IccChunk(1, 1, data)});
  cut.resize(cut.size() - 10);
  // Shaped like a complete one-chunk profile, but under another identifier.
  TBytes foreign = IccChunk(1, 1, data);
  // Index 4 is the first identifier letter, after two marker bytes and two length bytes.
  foreign[4] = 'X';
  foreign = Join({kSoi, foreign, kSos});
  // The "no APP2" case puts a valid chunk after the scan header, so a search running past that
  // header would wrongly find a profile.
  const TBadCase cases[] = {
      {"payload cut short", cut},
      {"no identifier", foreign},
      {"chunk missing", Join({kSoi, IccChunk(1, 2, data), kSos})},
      {"chunk repeated", Join({kSoi, IccChunk(1, 2, data), IccChunk(1, 2, data), kSos})},
      // Every sequence number present, one twice: which first chunk is meant?
      {"chunk repeated, then complete",
       Join({kSoi, IccChunk(1, 2, data), IccChunk(1, 2, TBytes(500, 9)), IccChunk(2, 2, data), kSos})},
      {"sequence beyond count", Join({kSoi, IccChunk(3, 2, data), kSos})},
      {"length below header", Join({kSoi, Segment(0xE2, {'I', 'C', 'C'}), kSos})},
      {"no APP2", Join({kSoi, Segment(0xE1, data), kSos, IccChunk(1, 1, data)})},
      {"no start of image", Join({IccChunk(1, 1, data)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(Extract(c.File).empty());
  }
}

TEST(JpegIccProfile, FileAboveOneHundredMebibytesIsNotRead) {
  auto stream = core::New<core::TMemoryStream>();
  const TBytes file = Join({kSoi, IccChunk(1, 1, {1, 2, 3})});
  stream->WriteData(file.data(), int32_t(file.size()));
  // One byte more than 100 * 1024 * 1024 = 104857600.
  stream->SetSize(104857601);
  // A non-zero start lets the last check notice a position that was moved or rewound.
  stream->SetPosition(5);
  core::TByteDynArray data;
  ExtractJpegIccProfile(data, stream.Get());
  EXPECT_EQ(data.Length(), 0);
  EXPECT_EQ(stream->GetPosition(), 5);
}

TEST_F(JpegIccCaptureTest, FillByteIsLoggedAndSkipped) {
  TBytes chunk = IccChunk(1, 1, {9, 8, 7});
  chunk.insert(chunk.begin(), 0xFF);
  EXPECT_TRUE(Extract(Join({kSoi, chunk})) == (TBytes{9, 8, 7}));
  ASSERT_EQ(Log->Lines.size(), 1u);
  // Searching backwards from index 0 can match only at the start, so this tests the prefix and
  // leaves the reported position open.
  EXPECT_EQ(Log->Lines[0].rfind(u"Error: duplicate $FF encountered at ", 0), 0u);
}

TEST_F(JpegIccCaptureTest, PngIsLoggedAtPositionZero) {
  EXPECT_TRUE(Extract({0x89, 'P', 'N', 'G', 13, 10, 26, 10}).empty());
  ASSERT_EQ(Log->Lines.size(), 1u);
  EXPECT_EQ(Log->Lines[0], u"Error: marker expected at 0");
}

}  // namespace
}  // namespace codecs
