// TJpegLoader: decodes a JPEG file held in memory into a device-independent
// bitmap at 1/1, 1/2, 1/4 or 1/8 of its size through libjpeg.
//
// The file's bytes are copied once by LoadFromStream and decoded again by
// every Decode. Output is bottom-up DIB rows (row-table entry Height - 1 is
// the top image row), 24 bits in memory order blue, green, red, or 8 bits
// with Palette for grayscale and quantised output.
//
// Four-component files (CMYK, and YCCK which the library turns into CMYK) are
// converted to blue, green, red through a row buffer, inverted CMYK of files
// with an Adobe marker included; they always give 24-bit output. Files with
// two or more than four components are refused (Decode answers nil).
//
// Failures: a header error raises core::EAssertionFailed with the text
// "JPEG error #<library message code>", also a header claiming a picture far
// larger than the file's scan data can hold (see JpegMaxArithmeticPixels and
// JpegTruncatedPixelsFloor); truncated or corrupt scan data gives a complete
// bitmap (grey where the data stops) without any message. One thread at a
// time per loader.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/fast_dib.h"

namespace codecs {

// The compressed bytes of one file and a read position within 0 .. Size.
class TJStream {
 public:
  int32_t Size = 0;
  int32_t Position = 0;
  std::vector<uint8_t> Data;  // at least Size bytes
  // Sets Size (growing Data) and pulls Position back into range.
  void SetSize(int32_t NewSize);
  // Copies up to Count bytes from Position into Buffer; answers the count.
  int32_t Read(uint8_t* Buffer, int32_t Count);
};

class TJPEGData : public core::TRefObject {
 public:
  TJStream Stream;
  uint32_t Width = 0;  // from the frame header; 0 until one was read
  uint32_t Height = 0;
};

class TJpegLoader;

// Stage 0 start, 1 running, 2 end; Percent 0..100; ChangedRect in output
// pixels; Note is always empty.
using TJpegProgressEvent =
    core::TKeptMethod<void(TJpegLoader* Sender, uint8_t Stage, uint8_t Percent, bool Redraw,
                           const core::TRect& ChangedRect, const core::UString& Note)>;

// The program-wide options every new loader starts with.
struct TJpegLoaderDefaults {
  uint8_t Scale = 0;
  bool Grayscale = false;
  bool Smoothing = true;
  uint8_t PixelFormat = 0;  // 0: 24 bits per pixel; 1: 8 bits with a palette
  bool HighQuality = false;
};
TJpegLoaderDefaults& JpegLoaderDefaults();

// The largest amount of memory the library may take for one decoding; a
// file whose header asks for more fails instead of exhausting memory.
constexpr long JpegMaxLibraryMemory = 768L << 20;
// The most scans a progressive file may hold (encoders write about ten); one
// with more fails (Decode answers nil) instead of taking minutes.
constexpr int JpegMaxProgressiveScans = 100;

// The most pixels an arithmetic-coded file may claim (16384 x 16384); such
// a file can code a huge blank in a few bytes, so a larger one is refused
// when its header is read. Huffman-coded files instead need at least one bit
// of scan data per block of their smallest component.
constexpr int64_t JpegMaxArithmeticPixels = int64_t(1) << 28;
// Huffman-coded pictures of up to this many pixels (an 8K frame, 33.5
// megapixels) open whatever their scan data holds, so that a photo cut early
// decodes what it has with grey below; only larger ones need a bit of scan
// data per block. A hostile header thus costs at most this picture.
constexpr int64_t JpegTruncatedPixelsFloor = int64_t(1) << 25;
// Every scan of a progressive file is a pass over all of its blocks, so the
// scans are also weighed by the picture: pixels x scans may reach
// JpegProgressiveWorkFloor (an 8K frame's twelve scans) or
// JpegProgressiveWorkPerByte for every byte after the header, whichever is
// more. A real Huffman-coded file codes each block's DC value in one bit
// at the least (a byte per 512 grey pixels), so at 512 x
// JpegMaxProgressiveScans per byte a file of real scans keeps all it may
// hold at any size, however smooth the picture (a blank 48-megapixel page
// is some 280 KB); a few kilobytes repeating empty scans over a huge header
// fail (Decode answers nil).
constexpr int64_t JpegProgressiveWorkFloor = JpegTruncatedPixelsFloor * 12;
constexpr int64_t JpegProgressiveWorkPerByte = 65536;
// The most scans a progressive picture of Pixels pixels with ScanBytes bytes
// after its header may hold (at least 1, at most JpegMaxProgressiveScans).
int JpegProgressiveScanLimit(int64_t Pixels, int64_t ScanBytes);

class TJpegLoader : public core::TRefObject {
 public:
  TJpegLoader();

  // Copies min(MaxCount, bytes remaining) bytes of Stream into new data and
  // reads the header. The stream is left after the copied bytes. An empty
  // stream gives size 0 x 0; a header error raises (the new empty-sized data
  // stays).
  void LoadFromStream(core::TStream* Stream, int32_t MaxCount);
  // (width, height) of the loaded header; (0, 0) when there is none.
  core::TPoint GetSize() const;
  // A new bitmap owning its DIB at 1/2^ScaleIndex (ScaleIndex 0..3), sizes
  // rounded up; nil when decoding failed. A header that cannot be read (also
  // for a loader without data) raises as LoadFromStream does.
  core::TRef<raster::TDibBitmap> Decode(uint8_t ScaleIndex);

  TJPEGData* Image() const { return Image_.Get(); }

  std::array<raster::TFColor, 256> Palette{};
  int32_t PaletteCount = 0;
  TJpegProgressEvent OnProgress;
  uint8_t Scale = 0;
  bool Grayscale = false;
  bool Smoothing = true;
  uint8_t PixelFormat = 0;
  bool HighQuality = false;

 protected:
  void Dispose() override;

 private:
  core::TRef<TJPEGData> Image_;
};

}  // namespace codecs
