// Builders of EXIF blocks for the metadata tests: a TIFF structure in either
// byte order with an IFD0 and an EXIF sub-directory, wrapped into a JPEG
// after the usual 16-byte APP0 segment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/codecs/tests/jpeg_test_support.h"

namespace codecs::testing {

struct TExifEntry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  TBytes Value;  // the value's bytes, already in the block's byte order
};

class TExifBuilder {
 public:
  explicit TExifBuilder(bool BigEndian) : BigEndian_(BigEndian) {}

  TBytes U16(uint16_t V) const {
    return BigEndian_ ? TBytes{uint8_t(V >> 8), uint8_t(V)} : TBytes{uint8_t(V), uint8_t(V >> 8)};
  }
  TBytes U32(uint32_t V) const {
    return BigEndian_ ? TBytes{uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)}
                      : TBytes{uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
  }
  TExifEntry Short(uint16_t Tag, uint16_t V) const { return {Tag, 3, 1, U16(V)}; }
  TExifEntry Long(uint16_t Tag, uint32_t V) const { return {Tag, 4, 1, U32(V)}; }
  TExifEntry Rational(uint16_t Tag, uint32_t N, uint32_t D) const {
    return {Tag, 5, 1, Join({U32(N), U32(D)})};
  }
  // The text with its terminating zero.
  TExifEntry Ascii(uint16_t Tag, const std::string& Text) const {
    TBytes bytes(Text.begin(), Text.end());
    bytes.push_back(0);
    return {Tag, 2, uint32_t(bytes.size()), bytes};
  }

  // The TIFF structure: header, IFD0 (with the sub-directory link when Sub
  // is not empty), its values, the sub-directory and its values.
  TBytes Tiff(std::vector<TExifEntry> Ifd0, const std::vector<TExifEntry>& Sub) const {
    if (!Sub.empty()) Ifd0.push_back(Long(0x8769, 0));
    TBytes out = BigEndian_ ? TBytes{'M', 'M'} : TBytes{'I', 'I'};
    out = Join({out, U16(42), U32(8)});
    const uint32_t subOffset = Directory(out, Ifd0, 8);
    if (!Sub.empty()) {
      // Patch the link, the last entry of IFD0.
      const TBytes link = U32(subOffset);
      std::copy(link.begin(), link.end(), out.begin() + 8 + 2 + long(Ifd0.size() - 1) * 12 + 8);
      Directory(out, Sub, subOffset);
    }
    return out;
  }

  // A JPEG: SOI, a 16-byte APP0, the APP1 with Tiff, EOI.
  static TBytes Jpeg(const TBytes& Tiff) {
    const TBytes jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    TBytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), Tiff.begin(), Tiff.end());
    return Join({{0xFF, 0xD8}, Segment(0xE0, jfif), Segment(0xE1, app1), {0xFF, 0xD9}});
  }

 private:
  // Appends a directory at Offset (== Out.size()) and its values; answers
  // the offset after them (even).
  uint32_t Directory(TBytes& Out, const std::vector<TExifEntry>& Entries, uint32_t Offset) const {
    uint32_t data = Offset + 2 + uint32_t(Entries.size()) * 12 + 4;
    TBytes values;
    Out = Join({Out, U16(uint16_t(Entries.size()))});
    for (const TExifEntry& e : Entries) {
      Out = Join({Out, U16(e.Tag), U16(e.Type), U32(e.Count)});
      if (e.Value.size() <= 4) {
        TBytes field = e.Value;
        field.resize(4, 0);
        Out = Join({Out, field});
      } else {
        Out = Join({Out, U32(data + uint32_t(values.size()))});
        values.insert(values.end(), e.Value.begin(), e.Value.end());
        if (values.size() % 2) values.push_back(0);
      }
    }
    Out = Join({Out, U32(0), values});
    return uint32_t(Out.size());
  }

  bool BigEndian_;
};

}  // namespace codecs::testing
