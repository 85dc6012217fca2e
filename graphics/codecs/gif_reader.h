// The GIF reader: GIF87a and GIF89a files, one image (frame) at a time, into
// "A8R8G8B8" bitmaps with straight alpha (palette colours, the transparent
// index fully transparent). It also tells whether a file is animated and
// reads its looping count. Putting frames together on the logical screen is
// the compositor's job (gif_compositor.h).
//
// A frame is clipped to the logical screen before it is decoded: its bitmap
// is the part the screen shows, from the frame's top-left corner (Left and
// Top of Descriptor() stay the file's), at least 1 x 1, so the cost follows
// the screen whatever size a frame claims. Rows outside it are decoded and
// dropped, never stored; decoding stops once every kept row is in. A screen
// with a side of 0 bounds nothing: its frames keep their own size.
//
// Every byte is treated as hostile:
//   - transparency comes only from a graphic-control extension;
//   - a frame without any colour table, or one whose data uses an index past
//     its table, comes back blank (fully transparent) with its status saying
//     why; so does a frame whose data ends early or is corrupt;
//   - a frame larger than kGifMaxFramePixels, or larger than its compressed
//     data could ever fill, is not allocated: nil with gfsTooLarge.
// A reader holds the state of one file and is used by one thread at a time;
// separate readers share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"

namespace codecs {

// Raised for files the reader refuses outright ("Unknown/Unsupported GIF
// image type", "ClearCode too large"); callers that read frames catch it and
// treat the frame as missing.
class EGifError : public core::TCommonException {
 public:
  using core::TCommonException::TCommonException;
};

// The largest frame the reader allocates (width x height).
constexpr int64_t kGifMaxFramePixels = int64_t(1) << 26;

// A frame's delay in ms, the one rule for every user of GIF frames:
// hundredths x 10, 50 ms for a delay of 0.
constexpr int32_t GifFrameDelay(uint16_t Hundredths) {
  return Hundredths == 0 ? 50 : int32_t(Hundredths) * 10;
}

// What the last frame read came to.
enum TGifFrameStatus : uint8_t {
  gfsNoFrame,       // trailer or end of stream: no image
  gfsComplete,      // every pixel decoded
  gfsBroken,        // image data ended early or was corrupt: blank bitmap
  gfsNoColorTable,  // neither a local nor a global table: blank bitmap
  gfsBadIndex,      // an index past the frame's colour table: blank bitmap
  gfsTooLarge,      // refused size: no bitmap
  gfsEmpty,         // width or height 0: no bitmap
};

// A progress callback's stages.
enum TFPImgProgressStage : uint8_t { psStarting, psRunning, psEnding };

class TFPCustomImageReader : public core::TRefObject {
 public:
  // Stage, percent, redraw, rectangle, message, in-out continue flag.
  using TProgressFunc = void (*)(void* Context, TFPImgProgressStage Stage, uint8_t Percent, bool Redraw,
                                 const core::TRect& Rect, const char* Message, bool& Continue);
  void SetProgress(TProgressFunc Func, void* Context) {
    ProgressFunc_ = Func;
    ProgressContext_ = Context;
  }

 protected:
  // Calls the callback when one is set; answers the continue flag.
  bool Progress(TFPImgProgressStage Stage, uint8_t Percent, const core::TRect& Rect);

 private:
  TProgressFunc ProgressFunc_ = nullptr;
  void* ProgressContext_ = nullptr;
};

// A growable array of colours (B, G, R, A in memory: 0xAARRGGBB values).
class TFPPalette : public core::TRefObject {
 public:
  int32_t Count() const { return int32_t(Colors_.size()); }
  void Clear() { Colors_.clear(); }
  // Appends; the capacity grows from 0 to 16, then doubles.
  void Add(uint32_t Color);
  uint32_t operator[](int32_t I) const { return Colors_[size_t(I)]; }
  const uint32_t* Data() const { return Colors_.data(); }

 private:
  std::vector<uint32_t> Colors_;
};

#pragma pack(push, 1)
struct TGifHeader {
  char Signature[3];
  char Version[3];
  uint16_t ScreenWidth, ScreenHeight;
  uint8_t Packed, BackgroundColor, AspectRatio;
};
struct TGifImageDescriptor {
  uint16_t Left, Top, Width, Height;
  uint8_t Packed;  // bit 7 local table, bit 6 interlaced, bits 0-2 table size
};
struct TGifGraphicControl {
  uint8_t BlockSize;
  uint8_t Packed;  // bits 2-4 disposal method, bit 0 transparency
  uint16_t Delay;  // hundredths of a second
  uint8_t TransparentColor;
  uint8_t Terminator;
};
#pragma pack(pop)
static_assert(sizeof(TGifHeader) == 13 && sizeof(TGifImageDescriptor) == 9 &&
              sizeof(TGifGraphicControl) == 6);

class TFPReaderGif : public TFPCustomImageReader {
 public:
  TFPReaderGif();
  ~TFPReaderGif() override;

  // True when the 13 bytes at the stream's position start "GIF87a" or
  // "GIF89a"; the position is put back. Never raises.
  bool CheckFormat(core::TStream* Stream);
  // Reads from position 0 up to and including the first image; nil when no
  // image could be started. Afterwards Animated and LoopCount are known, and
  // the stream stands right after the first image's data.
  core::TRef<raster::TDirectBitmap> ReadFirstFrame(core::TStream* Stream);
  // The next image from the stream's position; nil at the trailer or the end
  // (LastStatus gfsNoFrame), or for a frame that is not allocated.
  core::TRef<raster::TDirectBitmap> ReadNextFrame(core::TStream* Stream);
  // Moves past the next image without decoding it, leaving its descriptor
  // and the extensions read on the way in the reader. False at the trailer,
  // at the end or when its data ends early.
  bool SkipToNextImage(core::TStream* Stream);

  bool Animated() const { return Animated_; }
  // 0: endless; 1 without a looping block.
  int32_t LoopCount() const { return LoopCount_; }
  bool HasLoopExtension() const { return HasLoopExtension_; }
  const TGifHeader& Header() const { return Header_; }
  const TGifImageDescriptor& Descriptor() const { return Descriptor_; }
  // Zeroed when the image read last had no graphic-control extension.
  const TGifGraphicControl& GraphicControl() const { return GraphicControl_; }
  bool HasGraphicControl() const { return HasGraphicControl_; }
  TGifFrameStatus LastStatus() const { return LastStatus_; }
  // How many indexes decoding the last frame wrote out: its whole size when
  // the screen shows it whole, else little more than the kept part (the
  // strings reaching it), whatever the frame's size.
  int64_t LastFrameIndexesWritten() const { return IndexesWritten_; }

 private:
  // Answers ',' / ';' / other bytes; reads extensions and answers '!'. The
  // end of the stream reads as ';'.
  uint8_t ReadBlockType(core::TStream* Stream);
  void ReadExtension(core::TStream* Stream, uint8_t Label);
  void ReadApplicationExtension(core::TStream* Stream);
  // Skips data sub-blocks up to their zero terminator; false when the stream
  // ends first.
  bool SkipSubBlocks(core::TStream* Stream);
  bool ReadColorTable(core::TStream* Stream, uint8_t Packed, TFPPalette& Palette, int32_t& Entries);
  // Descriptor, local table, frame set-up and decoding: the frame's bitmap.
  core::TRef<raster::TDirectBitmap> ReadImage(core::TStream* Stream);
  // Gathers the image's code size and data sub-blocks into Data_; false when
  // the stream ends first.
  bool ReadImageData(core::TStream* Stream, uint8_t& CodeSize);
  bool DecodeImageData(uint8_t CodeSize);
  bool WriteScanLines(raster::TDirectBitmap* Bitmap, const uint32_t* Colors);
  void CheckSignature() const;

  TGifHeader Header_{};
  TGifImageDescriptor Descriptor_{};
  TGifGraphicControl GraphicControl_{};
  bool HasGraphicControl_ = false;
  bool Animated_ = false;
  bool HasLoopExtension_ = false;
  int32_t LoopCount_ = 1;
  TGifFrameStatus LastStatus_ = gfsNoFrame;

  core::TRef<TFPPalette> GlobalPalette_, LocalPalette_;
  int32_t GlobalEntries_ = 0, LocalEntries_ = 0;  // 0: no such table

  int32_t FrameWidth_ = 0, FrameHeight_ = 0;
  // The part of the frame the logical screen shows, from its top-left.
  int32_t KeptWidth_ = 0, KeptHeight_ = 0;
  bool Interlaced_ = false;
  // Reused across frames, so a frame allocates only its bitmap. Indexes_
  // holds the kept pixels; Window_ one string of a clipped frame.
  std::vector<uint8_t> Indexes_;
  std::vector<uint8_t> Window_;
  int64_t IndexesWritten_ = 0;
  std::vector<uint8_t> Data_;
  std::vector<uint8_t> SkipWindow_;
  int64_t SkipWindowStart_ = 0;
  int32_t SkipWindowLength_ = 0;
};

}  // namespace codecs
