// The quick EXIF reader: the fields of the first image directory (IFD0) and
// the EXIF sub-directory of a JPEG's APP1 segment that the file information
// dialog, the orientation handling and the text macros show, most of them as
// ready-made texts. No tag tree is built; the reader touches only the first
// segments of the file, through a 1024-byte read cache.
//
// Every offset and count comes from the file and is treated as hostile: a
// value is read only inside the stream, texts are capped at 10000 bytes each
// and 256 KiB together (later texts read empty), and a directory's entry
// count is the one it states (0 means no entries).
// A TExif is not thread-safe; one object per thread, or a lock around it.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/types.h"

namespace codecs {

using core::UString;

class TExif {
 public:
  // Every field cleared.
  TExif() { Clear(); }

  // Every text empty, every number 0, the sub-directory offset 0.
  void Clear();
  // Reads the file when it exists (os::FileExists); a missing file changes
  // nothing. A file that exists but cannot be opened raises the file stream's
  // open error.
  void LoadFromFile(const UString& Path);
  // Clears, then parses Stream from its start; Stream stays open and its
  // position is left anywhere. A stream that ends inside a 16- or 32-bit read
  // raises core::EStreamReadError; the fields read so far remain.
  void ReadFromStream(core::TStream* Stream);
  // The ISO number in decimal ("Auto" for 0) when an APP1 segment was found,
  // else empty.
  UString ISOText() const;

  UString Description;
  UString Make;
  UString Model;
  uint8_t Orientation;  // 1 ... 8; 0 when absent
  UString OrientationText;
  UString Copyright;
  bool HasExif;  // an APP1 segment with the "Exif" signature was found
  UString DateTime;
  UString DateTimeOriginal;
  UString DateTimeDigitized;
  UString Comment;
  UString ExposureTime;  // "1/250 seconds"
  UString FocalLength;   // "35/1 mm"
  UString FNumber;       // "2.8"
  UString ShutterSpeed;  // "1/256 seconds"
  UString Aperture;
  UString MaxAperture;
  uint8_t ExposureProgram;
  UString ExposureProgramText;
  uint32_t PixelWidth;
  uint32_t PixelHeight;
  uint32_t XResolution;  // the numerator of the rational
  uint32_t YResolution;
  uint8_t MeteringMode;
  UString MeteringText;
  uint8_t LightSource;
  UString LightSourceText;
  uint8_t Flash;
  UString FlashText;
  uint16_t ISO;
  UString Software;
  UString Artist;
  UString CompressedBitsPerPixel;

 private:
  struct TEntry;
  bool FindApp1();
  void ReadDirectory(int64_t Position, bool IsSubDirectory);
  void ReadIfd0Tag(const TEntry& Entry);
  void ReadSubDirectoryTag(const TEntry& Entry);
  UString ReadAscii(const TEntry& Entry);
  UString ReadUserComment(const TEntry& Entry);
  void ReadRational(const TEntry& Entry, uint32_t& Numerator, uint32_t& Denominator);
  uint32_t ReadNumerator(const TEntry& Entry);
  uint16_t Read16(const uint8_t* Bytes) const;
  uint32_t Read32(const uint8_t* Bytes) const;

  core::TStream* Stream_ = nullptr;  // the cached reader while ReadFromStream runs
  int64_t Base_ = 0;                 // the TIFF header's position
  uint32_t SubDirectoryOffset_ = 0;  // from tag 0x8769
  bool BigEndian_ = false;
  uint32_t TextBudget_ = 0;  // text bytes the current read may still fetch
};

// The texts of the tables, for a value as stored.
UString ExifOrientationText(uint32_t Value);
UString ExifExposureProgramText(uint32_t Value);
UString ExifMeteringText(uint32_t Value);
UString ExifLightSourceText(uint32_t Value);
UString ExifFlashText(uint32_t Value);

// The value forms of the reader, exposed for tests.
// "N/D" with the fraction reduced when the numerator divides the denominator;
// "0" for the denominator 1000000.
UString ExifFractionText(uint32_t Numerator, uint32_t Denominator);
// Two decimals, one trailing "0" removed ("2.8", "4.0", "2.55"); empty for a
// zero denominator.
UString ExifDecimalText(uint32_t Numerator, uint32_t Denominator);
// "1/" round(2^x) " seconds" for x = N/D up to 62; empty above that up to
// 65535 (no real exposure); "1 seconds" from 65535 on or for no number.
UString ExifShutterSpeedText(uint32_t Numerator, uint32_t Denominator);

}  // namespace codecs
