#include "graphics/codecs/jpeg_exif.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/code_pages.h"
#include "core/log.h"
#include "core/stream_utils.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_operations.h"

namespace codecs {
namespace {

constexpr int32_t kCacheBlockSize = 1024;
constexpr int32_t kCacheBlocks = 8;
constexpr int32_t kApp1SearchBytes = 2000;
constexpr uint32_t kMaxAsciiBytes = 10000;
// The texts of one read, counted together: a real EXIF block lies in one
// APP1 segment (under 64 KiB), but a directory of 65535 entries that all
// name the same long text would otherwise cost gigabytes of reading.
constexpr uint32_t kTextBytesPerRead = 256 * 1024;
// APP1 segments without the EXIF signature (XMP packets) stepped over
// before the search.
constexpr int32_t kMaxSkippedApp1 = 16;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeShort = 3;

UString FromAscii(const char* Text) { return core::AsciiToUString(Text); }

UString TableText(const char* const* Table, uint32_t Count, uint32_t Value, const char* Other) {
  return FromAscii(Value < Count ? Table[Value] : Other);
}

// Reads up to Count bytes into a zeroed buffer: a short read leaves zeros.
template <size_t N>
void ReadBlock(core::TStream* Stream, uint8_t (&Buffer)[N]) {
  std::memset(Buffer, 0, N);
  Stream->ReadData(Buffer, int32_t(N));
}

// The first 9 bytes of a segment: an APP1 marker, its length and "Exif\0".
bool IsExifSegment(const uint8_t (&Segment)[9]) {
  return Segment[0] == 0xFF && Segment[1] == 0xE1 && std::memcmp(Segment + 4, "Exif", 5) == 0;
}

}  // namespace

UString ExifOrientationText(uint32_t Value) {
  static const char* const kTexts[] = {"Unknown",
                                       "Normal",
                                       "Mirrored",
                                       "Rotated 180",
                                       "Rotated 180, mirrored",
                                       "Rotated 90 left, mirrored",
                                       "Rotated 90 right",
                                       "Rotated 90 right, mirrored",
                                       "Rotated 90 left"};
  return TableText(kTexts, 9, Value, "Unknown");
}

UString ExifExposureProgramText(uint32_t Value) {
  static const char* const kTexts[] = {"Unknown",           "Manual Control",   "Normal Program",
                                       "Aperture Priority", "Shutter Priority", "Creative Program",
                                       "Action Program",    "Portrait Mode",    "Landscape Mode"};
  return TableText(kTexts, 9, Value, "Unknown");
}

UString ExifMeteringText(uint32_t Value) {
  static const char* const kTexts[] = {
      "Unknown", "Average", "Center Weighted Average", "Spot", "Multi Spot", "Pattern", "Partial", "Other"};
  return TableText(kTexts, 8, Value, "Unknown");
}

UString ExifLightSourceText(uint32_t Value) {
  switch (Value) {
    case 1:
      return FromAscii("Daylight");
    case 2:
      return FromAscii("Flourescent");
    case 3:
      return FromAscii("Tungsten");
    case 10:
      return FromAscii("Flash");
    case 17:
      return FromAscii("Standard Light A");
    case 18:
      return FromAscii("Standard Light B");
    case 19:
      return FromAscii("Standard Light C");
    case 20:
      return FromAscii("D55");
    case 21:
      return FromAscii("D65");
    case 22:
      return FromAscii("D75");
    case 255:
      return FromAscii("Other");
    default:
      return FromAscii("Unknown");
  }
}

UString ExifFlashText(uint32_t Value) {
  switch (Value) {
    case 1:
      return FromAscii("Flash");
    case 5:
      return FromAscii("Flash No Strobe");
    case 7:
      return FromAscii("Flash Strobe");
    case 25:
      return FromAscii("Flash (Auto)");
    default:
      return FromAscii("No Flash");
  }
}

UString ExifFractionText(uint32_t Numerator, uint32_t Denominator) {
  if (Denominator == 1000000) return u"0";
  if (Numerator != 0 && Denominator % Numerator == 0) {
    Denominator /= Numerator;
    Numerator = 1;
  }
  return core::IntToUString(Numerator) + u"/" + core::IntToUString(Denominator);
}

UString ExifDecimalText(uint32_t Numerator, uint32_t Denominator) {
  // A zero denominator has no value to show (it would be a division by zero).
  if (Denominator == 0) return UString();
  char buffer[32];
  // to_chars is independent of the locale: the text always uses ".".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, double(Numerator) / double(Denominator),
                                    std::chars_format::fixed, 2);
  std::string text(buffer, result.ptr);
  if (!text.empty() && text.back() == '0') text.pop_back();
  return core::AsciiToUString(text);
}

UString ExifShutterSpeedText(uint32_t Numerator, uint32_t Denominator) {
  const float x = float(double(Numerator) / double(Denominator));
  // 2^62 still fits the integer the text is written from; above that the
  // value is no real exposure and gets no text, like the range up to 65535.
  constexpr float kMaxExponent = 62.0f;
  if (std::isnan(x) || x >= 65535.0f) return u"1 seconds";
  if (x > kMaxExponent) return UString();
  const int64_t speed = std::llround(std::exp2(double(x)));
  return u"1/" + core::IntToUString(speed) + u" seconds";
}

struct TExif::TEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint8_t Field[4] = {};
  uint32_t Value = 0;  // an in-field number, else the offset from the TIFF header
};

void TExif::Clear() {
  Description.clear();
  Make.clear();
  Model.clear();
  Orientation = 0;
  OrientationText.clear();
  Copyright.clear();
  HasExif = false;
  DateTime.clear();
  DateTimeOriginal.clear();
  DateTimeDigitized.clear();
  Comment.clear();
  ExposureTime.clear();
  FocalLength.clear();
  FNumber.clear();
  ShutterSpeed.clear();
  Aperture.clear();
  MaxAperture.clear();
  ExposureProgram = 0;
  ExposureProgramText.clear();
  PixelWidth = PixelHeight = 0;
  XResolution = YResolution = 0;
  MeteringMode = 0;
  MeteringText.clear();
  LightSource = 0;
  LightSourceText.clear();
  Flash = 0;
  FlashText.clear();
  ISO = 0;
  Software.clear();
  Artist.clear();
  CompressedBitsPerPixel.clear();
  SubDirectoryOffset_ = 0;
}

void TExif::LoadFromFile(const UString& Path) {
  if (!os::FileExists(Path)) return;
  auto stream = core::New<os::TFileStream>(Path, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
  ReadFromStream(stream.Get());
}

UString TExif::ISOText() const {
  if (!HasExif) return UString();
  return ISO == 0 ? UString(u"Auto") : core::IntToUString(ISO);
}

uint16_t TExif::Read16(const uint8_t* Bytes) const {
  return BigEndian_ ? uint16_t(Bytes[0] << 8 | Bytes[1]) : uint16_t(Bytes[1] << 8 | Bytes[0]);
}

uint32_t TExif::Read32(const uint8_t* Bytes) const {
  return BigEndian_
             ? uint32_t(Bytes[0]) << 24 | uint32_t(Bytes[1]) << 16 | uint32_t(Bytes[2]) << 8 | Bytes[3]
             : uint32_t(Bytes[3]) << 24 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[1]) << 8 | Bytes[0];
}

void TExif::ReadFromStream(core::TStream* Stream) {
  Clear();
  TextBudget_ = kTextBytesPerRead;
  auto cached = core::New<core::TCachedReadStream>(Stream, false, kCacheBlockSize, kCacheBlocks);
  Stream_ = cached.Get();
  struct TRelease {
    core::TStream*& Stream;
    ~TRelease() { Stream = nullptr; }
  } release{Stream_};

  if (!FindApp1()) return;
  HasExif = true;
  Base_ = Stream_->GetPosition() + 1;
  uint8_t header[11];
  ReadBlock(Stream_, header);
  BigEndian_ = header[1] == 0x4D && header[2] == 0x4D;
  const uint32_t ifd0 = Read32(header + 5);
  ReadDirectory(Base_ + ifd0, false);
  if (SubDirectoryOffset_ != 0) ReadDirectory(Base_ + SubDirectoryOffset_, true);
}

// Leaves the stream after the first 9 bytes of the APP1 segment (its marker,
// length, "Exif" and the first zero byte). Only an APP1 that carries the
// "Exif" signature counts: the same marker also holds XMP packets, whose text
// read as a TIFF structure gives stray fields or a read past the end. Such
// segments are stepped over by their length, so EXIF data that follows an
// XMP packet is found too.
bool TExif::FindApp1() {
  Stream_->SetPosition(0);
  uint8_t start[2];
  ReadBlock(Stream_, start);
  if (start[0] != 0xFF || start[1] != 0xD8) return false;
  uint8_t segment[9];
  ReadBlock(Stream_, segment);
  if (segment[0] == 0xFF && segment[1] == 0xE0) {
    // The usual 16-byte APP0 segment is stepped over without a search.
    Stream_->SetPosition(20);
    ReadBlock(Stream_, segment);
  }
  for (int32_t skipped = 0; segment[0] == 0xFF && segment[1] == 0xE1; ++skipped) {
    if (IsExifSegment(segment)) return true;
    const int32_t length = segment[2] << 8 | segment[3];
    if (length < 2 || skipped >= kMaxSkippedApp1) break;
    Stream_->SetPosition(Stream_->GetPosition() - int64_t(sizeof segment) + 2 + length);
    ReadBlock(Stream_, segment);
  }

  std::vector<uint8_t> window(kApp1SearchBytes);
  const int64_t from = Stream_->GetPosition();
  const int32_t count = Stream_->ReadData(window.data(), kApp1SearchBytes);
  Stream_->SetPosition(from);
  for (int32_t i = 0; i <= count - 3; ++i) {
    if (window[size_t(i)] == 0xFF && window[size_t(i) + 1] == 0xE1) {
      Stream_->SetPosition(from + i);
      ReadBlock(Stream_, segment);
      if (IsExifSegment(segment)) return true;
    }
  }
  return false;
}

void TExif::ReadDirectory(int64_t Position, bool IsSubDirectory) {
  Stream_->SetPosition(Position);
  const uint16_t count = BigEndian_ ? Stream_->ReadWordBE() : Stream_->ReadWord();
  // A count of 0 is an empty directory: taking it for 100 entries would read
  // whatever follows as tags.
  for (uint32_t i = 0; i < count; ++i) {
    Stream_->SetPosition(Position + 2 + int64_t(i) * 12);
    uint8_t raw[12];
    ReadBlock(Stream_, raw);
    TEntry entry;
    entry.Tag = Read16(raw);
    if (entry.Tag == 0) return;
    entry.Type = Read16(raw + 2);
    entry.Count = Read32(raw + 4);
    std::memcpy(entry.Field, raw + 8, 4);
    // BYTE and SHORT values that fit the field lie in it; the first is the value.
    if (entry.Type == kTypeByte && entry.Count >= 1 && entry.Count <= 4)
      entry.Value = entry.Field[0];
    else if (entry.Type == kTypeShort && entry.Count >= 1 && entry.Count <= 2)
      entry.Value = Read16(entry.Field);
    else
      entry.Value = Read32(entry.Field);
    if (IsSubDirectory)
      ReadSubDirectoryTag(entry);
    else
      ReadIfd0Tag(entry);
  }
}

void TExif::ReadIfd0Tag(const TEntry& Entry) {
  switch (Entry.Tag) {
    case 0x010E:
      Description = ReadAscii(Entry);
      break;
    case 0x010F:
      Make = ReadAscii(Entry);
      break;
    case 0x0110:
      Model = ReadAscii(Entry);
      break;
    case 0x0112:
      Orientation = uint8_t(Entry.Value);
      OrientationText = ExifOrientationText(Orientation);
      break;
    case 0x011A:
      XResolution = ReadNumerator(Entry);
      break;
    case 0x011B:
      YResolution = ReadNumerator(Entry);
      break;
    case 0x0131:
      Software = ReadAscii(Entry);
      break;
    case 0x0132:
      DateTime = ReadAscii(Entry);
      break;
    case 0x013B:
      Artist = ReadAscii(Entry);
      break;
    case 0x8298:
      Copyright = ReadAscii(Entry);
      break;
    case 0x8769:
      SubDirectoryOffset_ = Entry.Value;
      break;
    case 0x9286:
      if (Comment.empty()) Comment = ReadUserComment(Entry);
      break;
    default:
      break;
  }
}

void TExif::ReadSubDirectoryTag(const TEntry& Entry) {
  uint32_t n = 0, d = 0;
  switch (Entry.Tag) {
    case 0x829A:
      ReadRational(Entry, n, d);
      ExposureTime = ExifFractionText(n, d) + u" seconds";
      break;
    case 0x829D:
      ReadRational(Entry, n, d);
      FNumber = ExifDecimalText(n, d);
      break;
    case 0x9202:
      ReadRational(Entry, n, d);
      Aperture = ExifDecimalText(n, d);
      break;
    case 0x9205:
      ReadRational(Entry, n, d);
      MaxAperture = ExifDecimalText(n, d);
      break;
    case 0x9102:
      ReadRational(Entry, n, d);
      CompressedBitsPerPixel = ExifDecimalText(n, d);
      break;
    case 0x9201:
      ReadRational(Entry, n, d);
      ShutterSpeed = ExifShutterSpeedText(n, d);
      break;
    case 0x920A:
      ReadRational(Entry, n, d);
      FocalLength = ExifFractionText(n, d) + u" mm";
      break;
    case 0x8822:
      ExposureProgram = uint8_t(Entry.Value);
      ExposureProgramText = ExifExposureProgramText(ExposureProgram);
      break;
    case 0x9207:
      MeteringMode = uint8_t(Entry.Value);
      MeteringText = ExifMeteringText(MeteringMode);
      break;
    case 0x9208:
      LightSource = uint8_t(Entry.Value);
      LightSourceText = ExifLightSourceText(LightSource);
      break;
    case 0x9209:
      Flash = uint8_t(Entry.Value);
      FlashText = ExifFlashText(Flash);
      break;
    case 0x8827:
      ISO = uint16_t(Entry.Value);
      break;
    case 0x9003:
      DateTimeOriginal = ReadAscii(Entry);
      break;
    case 0x9004:
      DateTimeDigitized = ReadAscii(Entry);
      break;
    case 0x9286:
      Comment = ReadUserComment(Entry);
      break;
    case 0xA002:
      PixelWidth = Entry.Value;
      break;
    case 0xA003:
      PixelHeight = Entry.Value;
      break;
    default:
      break;
  }
}

UString TExif::ReadAscii(const TEntry& Entry) {
  if (Entry.Count > kMaxAsciiBytes) return UString();
  if (Entry.Count > 4) {
    // Past the budget the texts are left empty, as for a text too long.
    if (Entry.Count > TextBudget_) return UString();
    TextBudget_ -= Entry.Count;
  }
  std::vector<uint8_t> bytes(size_t(Entry.Count) + 1, 0);
  if (Entry.Count <= 4) {
    std::memcpy(bytes.data(), Entry.Field, Entry.Count);
  } else {
    const int64_t saved = Stream_->GetPosition();
    Stream_->SetPosition(Base_ + Entry.Value);
    Stream_->ReadData(bytes.data(), int32_t(Entry.Count));
    Stream_->SetPosition(saved);
  }
  size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == 0) --length;
  if (length == 0) return UString();
  UString text;
  const int32_t high = int32_t(bytes.size()) - 1;
  if (!core::TryUTF8ToUTF16(bytes.data(), high, 0, int32_t(length), text))
    text = core::CodePageToUnicode(bytes.data(), high, 0, int32_t(length), core::CP_ACP);
  return core::TrimRight(text);
}

UString TExif::ReadUserComment(const TEntry& Entry) {
  UString text = ReadAscii(Entry);
  if (text.size() > 5 && text.compare(0, 5, u"ASCII") == 0) {
    size_t start = 5;
    while (start < text.size() && text[start] == 0) ++start;
    text = core::TrimSpaces(std::u16string_view(text).substr(start));
  }
  return core::TrimRight(text);
}

void TExif::ReadRational(const TEntry& Entry, uint32_t& Numerator, uint32_t& Denominator) {
  const int64_t saved = Stream_->GetPosition();
  Stream_->SetPosition(Base_ + Entry.Value);
  uint8_t raw[8];
  if (Stream_->ReadData(raw, 8) != 8) throw core::EStreamReadError();
  Stream_->SetPosition(saved);
  Numerator = Read32(raw);
  Denominator = Read32(raw + 4);
}

uint32_t TExif::ReadNumerator(const TEntry& Entry) {
  uint32_t n = 0, d = 0;
  ReadRational(Entry, n, d);
  return n;
}

}  // namespace codecs
