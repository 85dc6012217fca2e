/*
 * Builds small JPEG byte streams in memory and checks how the segment walk reads them. Most tests
 * go the whole way: bytes are joined, wrapped by Stream2, opened with a set of wanted markers,
 * then stepped with MoveNext and read through Current. The tests of resource blocks mostly skip
 * the walk and construct a TUserJPEGSegment straight from a payload. The expected offsets and
 * sizes follow from the layout that PhotoshopFile and Block write, so a change to either shifts
 * the numbers in the tests.
 */
#include "graphics/codecs/jpeg_segments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs {
namespace {

using testing::Join;
using testing::Segment;
using testing::TBytes;

TBytes Text(const std::string& S, bool WithZero = false) {
  TBytes b(S.begin(), S.end());
  if (WithZero) b.push_back(0);
  return b;
}

// One resource block: signature, id, name with its pad, size, data with its pad.
TBytes Block(uint16_t Id, const std::string& Name, const TBytes& Data) {
  // Both pads keep the parts at even lengths. The name's length byte counts towards its part, so
  // an even name takes a pad (an empty one becomes 00 00) and an odd one does not. Name must stay
  // below 256 characters to fit that byte.
  TBytes b = Text("8BIM");
  b.push_back(uint8_t(Id >> 8));
  b.push_back(uint8_t(Id));
  b.push_back(uint8_t(Name.size()));
  b.insert(b.end(), Name.begin(), Name.end());
  if (Name.size() % 2 == 0) b.push_back(0);
  const uint32_t size = uint32_t(Data.size());
  // Big-endian, and without the pad byte: seven bytes of data give a size of 7 although eight
  // bytes follow.
  b.insert(b.end(), {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)});
  b.insert(b.end(), Data.begin(), Data.end());
  if (size % 2) b.push_back(0);
  return b;
}

const TBytes kSegSoi = {0xFF, 0xD8};
// Seven bytes, an odd length, so a block that holds them ends in a pad byte.
const TBytes kIptc = {0x1C, 0x02, 0x00, 0x00, 0x02, 0x00, 0x04};

// The first segment starts at 2, right after the start marker. After the scan header come loose
// scan bytes, among them FF 00, which is a stuffed data byte and no marker; the end marker is the
// last two bytes.
TBytes PhotoshopFile(const TBytes& App13Payload) {
  return Join({kSegSoi,
               Segment(0xE0, Text("JFIF", true)),
               Segment(0xE1, Text("Exif", true)),
               Segment(0xED, App13Payload),
               Segment(0xDA, {1, 2, 3}),
               {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9}});
}

// The marker code itself is the index of its bit.
TJpegMarkerSet Markers(std::initializer_list<int> Codes) {
  TJpegMarkerSet set;
  for (int c : Codes) set.set(size_t(c));
  return set;
}

core::TRef<TMemoryStream2> Stream2(const TBytes& Bytes) {
  auto s = core::New<TMemoryStream2>();
  s->WriteData(Bytes.data(), int32_t(Bytes.size()));
  // Rewound after writing, so that reading begins at the first byte.
  s->SetPosition(0);
  return s;
}

TEST(JpegSegments, Photoshop3SegmentYieldsItsIptcBlock) {
  const TBytes file = PhotoshopFile(Join({Text("Photoshop 3.0", true), Block(0x0404, "", kIptc)}));
  auto stream = Stream2(file);
  // With false the stream stays the test's own: the TRef above holds it for as long as the parser
  // is used.
  auto parser = OpenJpegSegments(stream.Get(), Markers({0xED}), false);
  ASSERT_TRUE(parser->MoveNext());
  auto segment = parser->Current();
  EXPECT_EQ(segment->Marker(), 0xED);
  EXPECT_TRUE(segment->HasAdobeResources());
  // "Photoshop 3.0" is 13 characters and its closing zero makes 14; the blocks begin there.
  EXPECT_EQ(segment->ResourceStart(), 14);
  auto blocks = segment->AdobeBlocks();
  ASSERT_TRUE(blocks->MoveNext());
  EXPECT_EQ(blocks->Current()->Signature, "8BIM");
  EXPECT_EQ(blocks->Current()->ResourceId, 0x0404);
  EXPECT_TRUE(blocks->Current()->IsIptcBlock());
  EXPECT_EQ(blocks->Current()->Data->GetSize(), int64_t(kIptc.size()));
  // The odd data leaves a pad byte at the end, which must not be taken for the start of another
  // block.
  EXPECT_FALSE(blocks->MoveNext());
  EXPECT_FALSE(parser->MoveNext());
}

TEST(JpegSegments, OffsetsAndSizesOfAnApp0Segment) {
  auto stream = Stream2(PhotoshopFile(Text("Photoshop 3.0", true)));
  auto parser = OpenJpegSegments(stream.Get(), Markers({0xE0}), false);
  ASSERT_TRUE(parser->MoveNext());
  EXPECT_EQ(parser->Current()->StartOffset(), 2);
  EXPECT_EQ(parser->Current()->DataOffset(), 6);
  // The size covers the whole segment: marker 2, length 2 and the 5 bytes of "JFIF" with its zero.
  // The data therefore starts at 2 + 4 = 6.
  EXPECT_EQ(parser->Current()->SegmentSize(), 9);
  EXPECT_FALSE(parser->MoveNext());
}

// The older header is 19 characters long. On its own it is refused; with four more bytes behind
// it, it counts, and the blocks start at 19.
TEST(JpegSegments, AdobeHeadersAndTheMinimumSize) {
  struct TCase {
    const char* Name;
    TBytes Payload;
    bool Adobe;
    int32_t Start;
  };
  const TCase cases[] = {
      {"Photoshop 2.5", Join({Text("Adobe_Photoshop2.5:"), TBytes(4, 0)}), true, 19},
      {"19 bytes only", Text("Adobe_Photoshop2.5:"), false, 0},
      {"other text", Text("Something else entirely here"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The temporary TRef ends with this statement, so the segment has to hold on to what the later
    // calls read.
    auto segment = core::New<TUserJPEGSegment>(uint8_t(0xED), Stream2(c.Payload).Get());
    EXPECT_EQ(segment->HasAdobeResources(), c.Adobe);
    EXPECT_EQ(segment->ResourceStart(), c.Start);
    if (!c.Adobe) {
      EXPECT_FALSE(segment->AdobeBlocks()->MoveNext());
    }
  }
}

// Names of 0, 1 and 2 characters and data of 5, 2, 1 and 7 bytes cover both parities of both pads.
// A pad skipped wrongly would move the next signature by one byte and the following block would
// not be found.
TEST(JpegSegments, BlockPaddingOfNamesAndData) {
  const TBytes blocks = Join(
      {Block(1, "", {1, 2, 3, 4, 5}), Block(2, "A", {6, 7}), Block(3, "xy", {8}), Block(0x0404, "", kIptc)});
  auto segment =
      core::New<TUserJPEGSegment>(uint8_t(0xED), Stream2(Join({Text("Photoshop 3.0", true), blocks})).Get());
  auto e = segment->AdobeBlocks();
  const std::vector<std::pair<uint16_t, std::string>> want = {{1, ""}, {2, "A"}, {3, "xy"}, {0x0404, ""}};
  for (const auto& [id, name] : want) {
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->Current()->ResourceId, id);
    EXPECT_EQ(e->Current()->Name, name);
  }
  EXPECT_FALSE(e->MoveNext());
}

TEST(JpegSegments, SizesAreClampedToTheBytesThatRemain) {
  // A block that claims 1 GiB of data, and a segment longer than the file.
  TBytes block = Block(0x0404, "", kIptc);
  // Index 8 is the top byte of the size: signature 4, id 2, then the empty name's length and pad.
  block[8] = 0x40;  // size 0x40000007
  auto segment =
      core::New<TUserJPEGSegment>(uint8_t(0xED), Stream2(Join({Text("Photoshop 3.0", true), block})).Get());
  auto e = segment->AdobeBlocks();
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->Current()->Data->GetSize(), int64_t(kIptc.size()) + 1);  // the pad byte is all that is left

  TBytes file = Join({kSegSoi, Segment(0xED, TBytes(100, 5))});
  // The segment claims 4 + 100 bytes from offset 2, but the file is cut to 50. Its data starts at
  // 6, so 50 - 6 = 44 bytes remain.
  file.resize(50);
  auto stream = Stream2(file);
  auto parser = OpenJpegSegments(stream.Get(), Markers({0xED}), false);
  ASSERT_TRUE(parser->MoveNext());
  EXPECT_EQ(parser->Current()->Data()->GetSize(), 44);
}

TEST(JpegSegments, EndOfImageIsFoundInTheScanData) {
  const TBytes file = PhotoshopFile(Text("Photoshop 3.0", true));
  auto stream = Stream2(file);
  // Asking for the end marker alone makes the walk pass all segments and then search the scan
  // bytes, where FF 00 must not stop it.
  auto parser = OpenJpegSegments(stream.Get(), Markers({0xD9}), false);
  ASSERT_TRUE(parser->MoveNext());
  EXPECT_EQ(parser->Current()->Marker(), 0xD9);
  EXPECT_EQ(parser->Current()->StartOffset(), int64_t(file.size()) - 2);
  EXPECT_FALSE(parser->MoveNext());
  // The same through a stream that is not searched in place.
  auto plain = testing::StreamOf(file);
  auto parser2 = OpenJpegSegments(plain.Get(), Markers({0xD9}), false);
  ASSERT_TRUE(parser2->MoveNext());
  EXPECT_EQ(parser2->Current()->StartOffset(), int64_t(file.size()) - 2);
}

// The header is checked when the walk is opened, so the exception comes from OpenJpegSegments and
// not from a first MoveNext.
TEST(JpegSegments, PngIsNotAJpegHeader) {
  auto stream = Stream2({0x89, 'P', 'N', 'G', 13, 10, 26, 10});
  try {
    OpenJpegSegments(stream.Get(), Markers({0xED}), false);
    FAIL() << "no exception";
  } catch (const EInvalidJPEGHeader& e) {
    EXPECT_EQ(e.Message(), "JPEG header is not valid");
  }
}

// The start marker is whole, so opening succeeds. The E0 segment has one of its two length bytes;
// although that marker is not wanted, its length is needed to step over it, and the read fails.
TEST(JpegSegments, StreamEndingInsideAMarkerRaisesReadError) {
  auto stream = Stream2({0xFF, 0xD8, 0xFF, 0xE0, 0x00});
  auto parser = OpenJpegSegments(stream.Get(), Markers({0xED}), false);
  EXPECT_THROW(parser->MoveNext(), core::EStreamReadError);
}

TEST(JpegSegments, OwnedStreamIsFreedWithTheWalk) {
  auto* stream = core::Create<TMemoryStream2>();
  const TBytes file = PhotoshopFile(Text("Photoshop 3.0", true));
  stream->WriteData(file.data(), int32_t(file.size()));
  stream->SetPosition(0);
  // Passing true hands the stream over: the test has no TRef for it and does not release it.
  auto parser = OpenJpegSegments(stream, Markers({0xE1}), true);
  ASSERT_TRUE(parser->MoveNext());
  EXPECT_FALSE(parser->MoveNext());
  // Asking again after the end must keep answering false, without reading on.
  EXPECT_FALSE(parser->MoveNext());
}

}  // namespace
}  // namespace codecs
