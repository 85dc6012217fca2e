/*
 * Two separate walks over a JPEG's markers share one rule for which markers carry a length.
 * JpegByteCount reads straight ahead through a buffer to find where the picture ends.
 * TJPEGHeaderParser seeks from segment to segment and hands out copies of the wanted ones. A
 * copied APP13 segment is then checked for a Photoshop header, and its enumerator reads resource
 * blocks from the copy, not from the file's stream. Both walks move the caller's stream, so
 * nothing else should read from it meanwhile.
 */
#include "graphics/codecs/jpeg_segments.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace codecs {
namespace {

constexpr char kPhotoshop3[] = "Photoshop 3.0";  // with its zero byte: 14
constexpr char kPhotoshop25[] = "Adobe_Photoshop2.5:";
constexpr int32_t kMinAdobeSegment = 20;
// As a start position this lies past the segment's data, so the enumerator's first MoveNext
// answers false.
constexpr int64_t kNoBlocks = 2147483647;
// The smallest block is signature 4, id 2, name length 1, pad 1 and size 4, together 12 bytes.
// MoveNext goes on only while more than these remain, so a short tail is not read as a block.
constexpr int64_t kBlockHeaderRoom = 12;

// Reads a stream forward through a buffer.
class TByteReader {
 public:
  explicit TByteReader(core::TStream* Stream) : Stream_(Stream) {}
  // The next byte, or -1 at the end of the stream.
  int32_t Next() {
    if (At_ == Count_ && !Refill()) return -1;
    return Buffer_[At_++];
  }
  // Steps over Count bytes; false when the stream ends first.
  bool Skip(int64_t Count) {
    while (Count > 0) {
      if (At_ == Count_ && !Refill()) return false;
      const int32_t step = int32_t(std::min<int64_t>(Count, Count_ - At_));
      At_ += step;
      Count -= step;
    }
    return true;
  }
  // Steps past the next 0xFF byte; false when the stream ends first.
  bool SkipPastFF() {
    while (true) {
      if (At_ == Count_ && !Refill()) return false;
      const void* hit = std::memchr(Buffer_ + At_, 0xFF, size_t(Count_ - At_));
      if (hit) {
        At_ = int32_t(static_cast<const uint8_t*>(hit) - Buffer_) + 1;
        return true;
      }
      At_ = Count_;
    }
  }
  // Counts the bytes handed out since the reader was made, not those already fetched into the
  // buffer.
  int64_t Offset() const { return Consumed_ + At_; }

 private:
  bool Refill() {
    // The old Count_ must be added before it is overwritten, or Offset would lose a whole buffer.
    Consumed_ += Count_;
    At_ = 0;
    Count_ = std::max(0, Stream_->ReadData(Buffer_, int32_t(sizeof Buffer_)));
    return Count_ > 0;
  }

  core::TStream* Stream_;
  uint8_t Buffer_[65536];
  int32_t At_ = 0, Count_ = 0;
  int64_t Consumed_ = 0;
};

// The code of the next marker: bytes before its 0xFF are passed over, as the
// decoder passes them, and so are fill bytes 0xFF and a stuffed 0xFF 0x00.
// -1 at the end of the stream.
int32_t NextMarker(TByteReader& Reader) {
  while (true) {
    if (!Reader.SkipPastFF()) return -1;
    int32_t c;
    // For 12 FF 00 FF FF DA the first 0xFF yields 0 and the search goes on; the second skips its
    // fill byte and yields DA. The -1 of an ended stream also leaves this loop and is returned as
    // it is.
    do c = Reader.Next();
    while (c == 0xFF);
    if (c != 0) return c;
  }
}

// The marker that ends a scan's entropy-coded data, where 0xFF is followed
// by 0 or a restart marker; -1 at the end of the stream.
int32_t MarkerAfterScan(TByteReader& Reader) {
  while (true) {
    const int32_t c = NextMarker(Reader);
    if (c < 0 || !(c >= 0xD0 && c <= 0xD7)) return c;
  }
}

int64_t Remaining(core::TStream* Stream) { return std::max<int64_t>(0, Stream->GetRemaining()); }

// Sizes Target to Count bytes (at most what Source holds) and reads them;
// Target ends at position 0.
void ReadData(core::TStream* Source, TMemoryStream2* Target, int64_t Count) {
  // Remaining is never negative, which keeps the bounds in the order std::clamp requires.
  Count = std::clamp<int64_t>(Count, 0, Remaining(Source));
  Target->SetSize(Count);
  if (Count > 0) Source->ReadData(Target->Memory(), int32_t(Count));
  Target->SetPosition(0);
}

}  // namespace

bool JpegMarkerHasLength(uint8_t Code) { return !(Code <= 0x01 || (Code >= 0xD0 && Code <= 0xD9)); }

int64_t JpegByteCount(core::TStream* Stream) {
  auto reader = std::make_unique<TByteReader>(Stream);
  if (reader->Next() != 0xFF || reader->Next() != 0xD8) return -1;
  int32_t marker = NextMarker(*reader);
  while (marker >= 0) {
    if (marker == 0xD9) return reader->Offset();
    if (!JpegMarkerHasLength(uint8_t(marker))) {
      marker = NextMarker(*reader);
      continue;
    }
    const int32_t high = reader->Next(), low = reader->Next();
    // The length counts its own two bytes: 00 10 means 16, so 14 more are skipped. A length below
    // 2 gives a negative count, for which Skip does not move.
    if (low < 0 || !reader->Skip(int64_t(high << 8 | low) - 2)) return -1;
    // Only scan data follows its header without a length, so it is searched rather than stepped
    // over. A file with several scans comes through here once for each.
    marker = marker == 0xDA ? MarkerAfterScan(*reader) : NextMarker(*reader);
  }
  return -1;
}

// --- TAdobeBlock -------------------------------------------------------------

void TAdobeBlock::LoadFromStream(core::TStream* Stream) {
  Signature.assign(4, '\0');
  Signature.resize(size_t(std::max(0, Stream->ReadData(Signature.data(), 4))));
  ResourceId = Stream->ReadWordBE();
  const uint8_t nameLength = Stream->ReadByte();
  Name.assign(nameLength, '\0');
  Name.resize(size_t(std::max(0, Stream->ReadData(Name.data(), nameLength))));
  // The length byte and the name together take an even count of bytes.
  if (nameLength % 2 == 0) {
    uint8_t pad;
    Stream->ReadData(&pad, 1);
  }
  const int32_t size = std::max(0, Stream->ReadIntegerBE());
  ReadData(Stream, Data.Get(), size);
  // Data of 5 bytes takes 6 in the stream. The result of the pad read is not checked, so a last
  // block without its pad still loads.
  if (size % 2 == 1) {
    uint8_t pad;
    Stream->ReadData(&pad, 1);
  }
}

bool TAdobeBlock::IsIptcBlock() const {
  return ResourceId == 0x0404 && Data->GetSize() > 4 && Data->Memory()[0] == 0x1C;
}

void TAdobeBlock::Dispose() {
  Data.Reset();
  TRefObject::Dispose();
}

bool TAdobeApp13Enumerator::MoveNext() {
  Current_.Reset();
  if (Source_->GetSize() - kBlockHeaderRoom <= NextPos_) return false;
  // The source is the segment's own Data, whose position others may have moved, so each step
  // returns to the saved one.
  Source_->SetPosition(NextPos_);
  Current_ = core::New<TAdobeBlock>();
  Current_->LoadFromStream(Source_);
  NextPos_ = Source_->GetPosition();
  return true;
}

// --- Segments ----------------------------------------------------------------

TUserJPEGSegment::TUserJPEGSegment(uint8_t Marker, TMemoryStream2* Source) : Marker_(Marker) {
  if (Source) {
    Source->SetPosition(0);
    Data_->CopyFrom(Source, Source->GetSize());
    Data_->SetPosition(0);
  }
}

bool TUserJPEGSegment::HasAdobeResources() {
  ResourceStart_ = 0;
  // Twenty bytes cover the longer of the two compares below, so neither memcmp reads past the
  // data.
  if (Marker_ != 0xED || Data_->GetSize() < kMinAdobeSegment) return false;
  const uint8_t* bytes = Data_->Memory();
  if (std::memcmp(bytes, kPhotoshop3, sizeof kPhotoshop3) == 0) {
    ResourceStart_ = int32_t(sizeof kPhotoshop3);
    return true;
  }
  if (std::memcmp(bytes, kPhotoshop25, sizeof kPhotoshop25 - 1) == 0) {
    ResourceStart_ = int32_t(sizeof kPhotoshop25 - 1);
    return true;
  }
  return false;
}

std::unique_ptr<TAdobeApp13Enumerator> TUserJPEGSegment::AdobeBlocks() {
  // The test runs first and sets ResourceStart_, which is read only when it succeeds.
  return std::make_unique<TAdobeApp13Enumerator>(Data_.Get(),
                                                 HasAdobeResources() ? ResourceStart_ : kNoBlocks);
}

void TUserJPEGSegment::Dispose() {
  Data_.Reset();
  TRefObject::Dispose();
}

TFoundJPEGSegment::TFoundJPEGSegment(uint8_t Marker, core::TStream* Source, int32_t DataSize)
    : TUserJPEGSegment(Marker) {
  const bool hasLength = JpegMarkerHasLength(Marker);
  // Must be taken before ReadData moves Source. With a length the position is four bytes past the
  // 0xFF (code and length included), otherwise two: data starting at 6 gives offset 2.
  StartOffset_ = Source->GetPosition() - 4 + (hasLength ? 0 : 2);
  if (hasLength && DataSize > 0) ReadData(Source, Data_.Get(), DataSize);
}

int64_t TFoundJPEGSegment::SegmentSize() const {
  return Data_->GetSize() + (JpegMarkerHasLength(Marker_) ? 4 : 2);
}

// --- Parser ------------------------------------------------------------------

TJPEGHeaderParser::TJPEGHeaderParser(core::TStream* Stream, const TJpegMarkerSet& WantedMarkers,
                                     bool OwnsStream)
    : WantedMarkers_(WantedMarkers), Stream_(Stream), OwnsStream_(OwnsStream) {
  BasePos_ = Stream->GetPosition();
  // Steps over the two start-of-image bytes, which OpenJpegSegments checks.
  NextPos_ = BasePos_ + 2;
}

void TJPEGHeaderParser::EndWalk() {
  if (OwnsStream_) core::Free(Stream_);
  // Forgetting a freed stream makes later MoveNext calls answer false and keeps Dispose from
  // freeing it again.
  if (OwnsStream_) Stream_ = nullptr;
}

void TJPEGHeaderParser::Dispose() {
  Current_.Reset();
  if (Stream_) EndWalk();
  TRefObject::Dispose();
}

bool TJPEGHeaderParser::MoveNext() {
  Current_.Reset();
  if (!Stream_ || LastMarker_ == 0xD9) return false;
  Stream_->SetPosition(NextPos_);
  uint8_t byte = 0;
  // The walk stops at the first byte that is not 0xFF. After a start-of-scan header that is
  // normally the first byte of scan data, and LastMarker_ stays 0xDA for the test below.
  while (Stream_->ReadData(&byte, 1) == 1 && byte == 0xFF) {
    do LastMarker_ = Stream_->ReadByte();
    while (LastMarker_ == 0xFF);
    const int32_t size = JpegMarkerHasLength(LastMarker_) ? uint16_t(Stream_->ReadWordBE() - 2) : 0;
    if (WantedMarkers_[LastMarker_]) {
      Current_ = core::New<TFoundJPEGSegment>(LastMarker_, Stream_, size);
      NextPos_ = Stream_->GetPosition();
      return true;
    }
    if (LastMarker_ == 0xD9) break;
    Stream_->SetPosition(Stream_->GetPosition() + std::min<int64_t>(size, Remaining(Stream_)));
  }
  // The end marker lies behind scan data of unknown length, so the costly search is made only when
  // that marker is wanted.
  if (LastMarker_ == 0xDA && WantedMarkers_[0xD9] && FindEndOfImage()) return true;
  EndWalk();
  return false;
}

// Searches the entropy-coded data after a start of scan for 0xFF 0xD9.
bool TJPEGHeaderParser::FindEndOfImage() {
  const int64_t start = Stream_->GetPosition();
  const int64_t count = Remaining(Stream_);
  std::vector<uint8_t> copy;
  const uint8_t* bytes;
  int64_t n = count;
  if (auto* memory = dynamic_cast<TMemoryStream2*>(Stream_)) {
    bytes = memory->Memory() + start;  // searched in place
  } else {
    copy.resize(size_t(count));
    if (count > 0) copy.resize(size_t(std::max(0, Stream_->ReadData(copy.data(), int32_t(count)))));
    bytes = copy.data();
    n = int64_t(copy.size());
  }
  int64_t i = 0;
  while (i < n - 1) {
    ++i;
    if (bytes[i] != 0xFF) continue;
    ++i;
    if (i >= n || bytes[i] != 0xD9) continue;
    ++i;
    // The segment works out its offset from this position: just behind the marker, less 2, is its
    // 0xFF.
    Stream_->SetPosition(start + i);
    Current_ = core::New<TFoundJPEGSegment>(uint8_t(0xD9), Stream_, 0);
    LastMarker_ = 0xD9;
    return true;
  }
  Stream_->SetPosition(Stream_->GetSize());
  return false;
}

core::TRef<TJPEGHeaderParser> OpenJpegSegments(core::TStream* Stream, const TJpegMarkerSet& WantedMarkers,
                                               bool OwnsStream) {
  // The parser is made before the magic bytes are read, so it records the true start, and an owned
  // stream is freed through its Dispose when the throw below releases it.
  auto parser = core::New<TJPEGHeaderParser>(Stream, WantedMarkers, OwnsStream);
  uint8_t magic[2] = {0, 0};
  const bool ok = Stream->ReadData(magic, 2) == 2 && magic[0] == 0xFF && magic[1] == 0xD8;
  if (!ok) throw EInvalidJPEGHeader("JPEG header is not valid");
  return parser;
}

}  // namespace codecs
