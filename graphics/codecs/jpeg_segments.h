// The JPEG marker walks: the one rule of which markers carry a length, a
// walk over the marker segments of a JPEG stream that hands out the segments
// of chosen marker codes, the image-resource blocks inside the APP13
// segments that Photoshop writes (where IPTC data lives), and the walk that
// finds where a JPEG ends (JpegByteCount).
//
// Sizes read from the stream are clamped to the bytes that remain, so a
// damaged length never makes a segment or block larger than its source.
// Reading past the end of the stream while a marker code, a length or a
// block header is read raises core::EStreamReadError. Not thread-safe: one
// walk per thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/stream.h"

namespace codecs {

using core::TCommonException;
XYL_DECLARE_EXCEPTION(EInvalidJPEGHeader, TCommonException);

// The memory stream that segment and block data are always held in.
class TMemoryStream2 : public core::TMemoryStream {};

using TJpegMarkerSet = std::bitset<256>;

class TAdobeBlock : public core::TRefObject {
 public:
  // Reads one resource block at Stream's position: signature, id, name (with
  // its pad byte), data size and data (with its pad byte). A size beyond the
  // bytes remaining is cut to them; a negative size counts as 0.
  void LoadFromStream(core::TStream* Stream);
  // True for resource 0x0404 whose data holds more than 4 bytes and starts
  // with 0x1C. Leaves Data's position alone.
  bool IsIptcBlock() const;

  std::string Signature;  // 4 bytes as read
  uint16_t ResourceId = 0;
  std::string Name;
  core::TRef<TMemoryStream2> Data = core::New<TMemoryStream2>();

 protected:
  void Dispose() override;
};

// The resource blocks of one segment's data. Source is borrowed.
class TAdobeApp13Enumerator {
 public:
  TAdobeApp13Enumerator(TMemoryStream2* Source, int64_t NextPos) : Source_(Source), NextPos_(NextPos) {}
  bool MoveNext();
  const core::TRef<TAdobeBlock>& Current() const { return Current_; }

 private:
  TMemoryStream2* Source_;
  int64_t NextPos_;
  core::TRef<TAdobeBlock> Current_;
};

class TUserJPEGSegment : public core::TRefObject {
 public:
  // Source, when given, writes the segment's bytes (Data ends at position 0).
  explicit TUserJPEGSegment(uint8_t Marker, TMemoryStream2* Source = nullptr);

  TMemoryStream2* Data() const { return Data_.Get(); }
  uint8_t Marker() const { return Marker_; }
  int32_t ResourceStart() const { return ResourceStart_; }
  // An APP13 segment of at least 20 bytes with a Photoshop header; sets
  // ResourceStart to 14 ("Photoshop 3.0\0") or 19 ("Adobe_Photoshop2.5:").
  bool HasAdobeResources();
  // The caller owns the enumerator; it reads Data and must not outlive it.
  std::unique_ptr<TAdobeApp13Enumerator> AdobeBlocks();

 protected:
  void Dispose() override;
  core::TRef<TMemoryStream2> Data_ = core::New<TMemoryStream2>();
  uint8_t Marker_;
  int32_t ResourceStart_ = 0;
};

class TFoundJPEGSegment : public TUserJPEGSegment {
 public:
  // Reads DataSize bytes from Source (positioned after the length field, or
  // after the code of a marker without one); at most what remains.
  TFoundJPEGSegment(uint8_t Marker, core::TStream* Source, int32_t DataSize);
  // Position of the 0xFF that begins the segment's marker.
  int64_t StartOffset() const { return StartOffset_; }
  int64_t DataOffset() const { return StartOffset_ + 4; }
  int64_t SegmentSize() const;

 private:
  int64_t StartOffset_ = 0;
};

// The one rule of the JPEG marker walks: every marker carries a length
// field except TEM (0x01), the restart markers, SOI and EOI (0xD0-0xD9);
// 0x00 (a stuffed byte) is no marker and has none.
bool JpegMarkerHasLength(uint8_t Code);

// The bytes of the JPEG at the stream's position up to and including its
// end-of-image marker, found by walking its segments by their lengths (an
// embedded thumbnail is stepped over with its segment) and its scans. -1
// when the data ends first or does not begin as a JPEG: a decoder then takes
// the whole rest. The stream is left where the walk stopped.
int64_t JpegByteCount(core::TStream* Stream);

class TJPEGHeaderParser : public core::TRefObject {
 public:
  TJPEGHeaderParser(core::TStream* Stream, const TJpegMarkerSet& WantedMarkers, bool OwnsStream);

  bool MoveNext();
  const core::TRef<TFoundJPEGSegment>& Current() const { return Current_; }
  TJPEGHeaderParser* GetEnumerator() { return this; }

 protected:
  void Dispose() override;

 private:
  bool FindEndOfImage();
  void EndWalk();

  core::TRef<TFoundJPEGSegment> Current_;
  uint8_t LastMarker_ = 0;
  TJpegMarkerSet WantedMarkers_;
  int64_t NextPos_ = 0;
  int64_t BasePos_ = 0;
  core::TStream* Stream_;
  bool OwnsStream_;
};

// A new walk from Stream's position. Raises EInvalidJPEGHeader ("JPEG header
// is not valid") when the next two bytes are not 0xFF 0xD8; an owned stream
// is freed then. With OwnsStream the parser frees the stream when the walk
// ends or the parser goes.
core::TRef<TJPEGHeaderParser> OpenJpegSegments(core::TStream* Stream, const TJpegMarkerSet& WantedMarkers,
                                               bool OwnsStream);

}  // namespace codecs
