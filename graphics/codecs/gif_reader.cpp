#include "graphics/codecs/gif_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/log.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

constexpr int32_t kMaxCodes = 4096;
// The most indexes DataBytes of LZW data can yield. The k-th code after a
// clear yields at most k indexes (never more than kMaxCodes) and is as wide as
// the table is large by then, so going on without clears yields the most: the
// bound follows that stream code by code until the table is full. A frame
// larger than that cannot be filled by its data and is refused before
// anything is allocated.
int64_t MaxLzwOutput(size_t DataBytes, uint8_t CodeSize) {
  const int32_t clear = 1 << std::clamp<int32_t>(CodeSize, 1, 11);
  int64_t bits = int64_t(DataBytes) * 8, output = 0;
  int32_t width = std::bit_width(uint32_t(clear));
  for (int32_t k = 1; k < kMaxCodes; ++k) {
    // Before code k the table holds clear + k entries (k >= 2).
    while (width < 12 && clear + k >= (1 << width)) ++width;
    if (bits < width) return output;
    bits -= width;
    output += k;
  }
  return output + bits / 12 * kMaxCodes;
}
constexpr int32_t kSkipWindowSize = 4096;

// How much of a frame of Size pixels at Offset along one axis the logical
// screen of Screen pixels shows: at least one pixel (a frame wholly off the
// screen keeps one, which the compositor then clips away). Bounded is false
// for a screen with a side of 0 (either side): such a screen shows nothing,
// its users show the frame alone, so the frame keeps its own size on both
// axes.
int32_t KeptExtent(int32_t Offset, int32_t Size, int32_t Screen, bool Bounded) {
  if (!Bounded || Size == 0) return Size;
  return std::clamp(Screen - Offset, 1, Size);
}

// The four passes of an interlaced frame: their first rows and steps.
constexpr int32_t kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};

// The picture row of the FileRow-th row of an interlaced frame Height rows
// high.
int32_t InterlacedRowPlace(int32_t FileRow, int32_t Height) {
  for (int32_t pass = 0; pass < 4; ++pass) {
    const int32_t start = kPassStart[pass], step = kPassStep[pass];
    const int32_t rows = Height > start ? (Height - start + step - 1) / step : 0;
    if (FileRow < rows) return start + FileRow * step;
    FileRow -= rows;
  }
  return Height;
}

// Where the indexes of a clipped frame go as they decode, in file order: the
// file row and column of the next one, and how many kept rows are complete.
// Kept is KeptWidth x KeptHeight indexes, the frame's top-left part.
struct TClipCursor {
  int32_t Width, Height, KeptWidth, KeptHeight;
  bool Interlaced;
  uint8_t* Kept;
  int32_t Row = 0, Column = 0, DoneRows = 0;

  int32_t Place(int32_t FileRow) const { return Interlaced ? InterlacedRowPlace(FileRow, Height) : FileRow; }
  bool RowKept(int32_t FileRow) const { return FileRow < Height && Place(FileRow) < KeptHeight; }
  // Whether any of the next Count indexes lands in the kept part.
  bool Shows(int32_t Count) const {
    if (Column < KeptWidth && RowKept(Row)) return true;
    const int32_t last = Row + (Column + Count - 1) / Width;
    for (int32_t r = Row + 1; r <= last; ++r)
      if (RowKept(r)) return true;
    return false;
  }
  // Takes the next Count indexes from String (nil: they are not shown);
  // true once every kept row is complete.
  bool Take(const uint8_t* String, int32_t Count) {
    while (Count > 0) {
      const int32_t n = std::min(Count, Width - Column);
      if (String && Column < KeptWidth && RowKept(Row))
        std::memcpy(Kept + size_t(Place(Row)) * size_t(KeptWidth) + size_t(Column), String,
                    size_t(std::min(n, KeptWidth - Column)));
      if (String) String += n;
      Count -= n;
      Column += n;
      if (Column < Width) continue;
      DoneRows += RowKept(Row) ? 1 : 0;
      Column = 0;
      if (DoneRows == KeptHeight || ++Row == Height) return true;
    }
    return false;
  }
};

bool ReadExactly(core::TStream* Stream, void* Buffer, int32_t Count) {
  return Stream->ReadData(Buffer, Count) == Count;
}

// One byte, or -1 at the end of the stream.
int32_t ReadOneByte(core::TStream* Stream) {
  uint8_t b;
  return Stream->ReadData(&b, 1) == 1 ? b : -1;
}

}  // namespace

bool TFPCustomImageReader::Progress(TFPImgProgressStage Stage, uint8_t Percent, const core::TRect& Rect) {
  bool proceed = true;
  if (ProgressFunc_) ProgressFunc_(ProgressContext_, Stage, Percent, false, Rect, "", proceed);
  return proceed;
}

void TFPPalette::Add(uint32_t Color) {
  if (Colors_.size() == Colors_.capacity()) Colors_.reserve(Colors_.empty() ? 16 : Colors_.capacity() * 2);
  Colors_.push_back(Color);
}

TFPReaderGif::TFPReaderGif()
    : GlobalPalette_(core::New<TFPPalette>()), LocalPalette_(core::New<TFPPalette>()) {}

TFPReaderGif::~TFPReaderGif() = default;

bool TFPReaderGif::CheckFormat(core::TStream* Stream) {
  try {
    int64_t start = Stream->GetPosition();
    TGifHeader header{};
    bool read = ReadExactly(Stream, &header, sizeof header);
    Stream->SetPosition(start);
    return read && std::memcmp(header.Signature, "GIF", 3) == 0 &&
           (std::memcmp(header.Version, "87a", 3) == 0 || std::memcmp(header.Version, "89a", 3) == 0);
  } catch (const std::exception&) {
    return false;
  }
}

void TFPReaderGif::CheckSignature() const {
  if (std::memcmp(Header_.Signature, "GIF", 3) != 0 ||
      (std::memcmp(Header_.Version, "87a", 3) != 0 && std::memcmp(Header_.Version, "89a", 3) != 0))
    throw EGifError("Unknown/Unsupported GIF image type");
}

bool TFPReaderGif::SkipSubBlocks(core::TStream* Stream) {
  for (;;) {
    int32_t size = ReadOneByte(Stream);
    if (size < 0) return false;
    if (size == 0) return true;
    int64_t next = Stream->GetPosition() + size;
    if (next > Stream->GetSize()) return false;
    Stream->SetPosition(next);
  }
}

void TFPReaderGif::ReadApplicationExtension(core::TStream* Stream) {
  int32_t size = ReadOneByte(Stream);
  while (size > 0) {
    char block[255];
    if (!ReadExactly(Stream, block, size)) return;
    if (size == 11 && std::memcmp(block, "NETSCAPE2.0", 11) == 0) {
      HasLoopExtension_ = true;
      size = ReadOneByte(Stream);
      if (size == 3) {
        uint8_t sub[3];
        if (!ReadExactly(Stream, sub, 3)) return;
        if (sub[0] == 1) {
          Animated_ = true;
          LoopCount_ = sub[1] | (sub[2] << 8);
          // 65535 is the endless count of the tools that write it.
          if (LoopCount_ == 65535) LoopCount_ = 0;
        }
        size = ReadOneByte(Stream);
      }
      continue;
    }
    size = ReadOneByte(Stream);
  }
}

void TFPReaderGif::ReadExtension(core::TStream* Stream, uint8_t Label) {
  switch (Label) {
    case 0x01: {  // plain text: a header block, then sub-blocks
      int32_t size = ReadOneByte(Stream);
      if (size < 0) return;
      Stream->SetPosition(std::min(Stream->GetPosition() + size, Stream->GetSize()));
      SkipSubBlocks(Stream);
      return;
    }
    case 0xF9: {
      // The fields take the first 4 bytes of a block of at least that size;
      // the rest of a longer block, and any further sub-blocks, are skipped.
      int32_t size = ReadOneByte(Stream);
      if (size < 0) return;
      TGifGraphicControl control{};
      control.BlockSize = uint8_t(size);
      if (size >= 4) {
        if (!ReadExactly(Stream, &control.Packed, 4)) return;
        GraphicControl_ = control;
        HasGraphicControl_ = true;
      }
      Stream->SetPosition(std::min(Stream->GetPosition() + (size >= 4 ? size - 4 : size), Stream->GetSize()));
      SkipSubBlocks(Stream);
      return;
    }
    case 0xFF:
      ReadApplicationExtension(Stream);
      return;
    default:  // comment and unknown labels
      SkipSubBlocks(Stream);
      return;
  }
}

uint8_t TFPReaderGif::ReadBlockType(core::TStream* Stream) {
  for (;;) {
    int32_t b = ReadOneByte(Stream);
    if (b < 0) return ';';
    if (b == 0) continue;
    if (b != '!') return uint8_t(b);
    int32_t label = ReadOneByte(Stream);
    if (label < 0) return ';';
    ReadExtension(Stream, uint8_t(label));
    return '!';
  }
}

bool TFPReaderGif::ReadColorTable(core::TStream* Stream, uint8_t Packed, TFPPalette& Palette,
                                  int32_t& Entries) {
  int32_t n = 1 << ((Packed & 7) + 1);
  uint8_t rgb[256 * 3];
  Palette.Clear();
  Entries = 0;
  if (!ReadExactly(Stream, rgb, n * 3)) return false;
  for (int32_t i = 0; i < n; ++i)
    Palette.Add(0xFF000000u | uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2]);
  // Unused entries read as transparent black.
  for (int32_t i = n; i < 256; ++i) Palette.Add(0);
  Entries = n;
  return true;
}

bool TFPReaderGif::ReadImageData(core::TStream* Stream, uint8_t& CodeSize) {
  int32_t size = ReadOneByte(Stream);
  if (size < 0) return false;
  CodeSize = uint8_t(size);
  Data_.clear();
  for (;;) {
    size = ReadOneByte(Stream);
    if (size <= 0) return size == 0;
    size_t at = Data_.size();
    Data_.resize(at + size_t(size));
    int32_t got = Stream->ReadData(Data_.data() + at, size);
    if (got < size) {
      core::GetLog()->Add(u"GIFWarning: OutOfData! ");
      Data_.resize(at + size_t(got));
      return false;
    }
  }
}

// Variable-length LZW, codes least significant bit first. Strings are written
// straight to their place (back to front), so no output stack is needed.
bool TFPReaderGif::DecodeImageData(uint8_t CodeSize) {
  if (CodeSize >= 12) throw EGifError("ClearCode too large");
  if (CodeSize == 0) return false;
  static thread_local uint16_t prefix[kMaxCodes];
  static thread_local uint8_t suffix[kMaxCodes], first[kMaxCodes];
  static thread_local uint16_t length[kMaxCodes];
  const int32_t clear = 1 << CodeSize, endCode = clear + 1;
  for (int32_t i = 0; i < clear; ++i) {
    suffix[i] = first[i] = uint8_t(i);
    length[i] = 1;
  }
  // An unclipped frame's indexes go straight to Indexes_. A clipped frame's
  // strings are built in Window_ and their kept parts placed by the cursor;
  // a string that lands wholly outside what is kept is never built (its
  // table entry is all the decoding needs), so the cost follows the codes
  // and the kept pixels, not the frame's size.
  const bool clipped = KeptWidth_ < FrameWidth_ || KeptHeight_ < FrameHeight_;
  uint8_t* const whole = Indexes_.data();
  const size_t span = size_t(FrameWidth_) * size_t(FrameHeight_);
  TClipCursor cursor{FrameWidth_, FrameHeight_, KeptWidth_, KeptHeight_, Interlaced_, whole};
  uint8_t* out = whole;
  IndexesWritten_ = 0;
  const uint8_t* in = Data_.data();
  const uint8_t* const inEnd = in + Data_.size();
  uint64_t bits = 0;
  int32_t bitCount = 0;
  int32_t width = CodeSize + 1, freeCode = clear + 2, previous = -1;
  for (;;) {
    if (!clipped && size_t(out - whole) >= span) return true;
    while (bitCount <= 56 && in < inEnd) {
      bits |= uint64_t(*in++) << bitCount;
      bitCount += 8;
    }
    if (bitCount < width) {
      if (bitCount == 0) core::GetLog()->Add(u"GIFWarning: DecodeTooFewBits! ");
      return false;
    }
    int32_t code = int32_t(bits & ((1u << width) - 1));
    bits >>= width;
    bitCount -= width;
    if (code == clear) {
      width = CodeSize + 1;
      freeCode = clear + 2;
      previous = -1;
      continue;
    }
    if (code == endCode) return false;
    // Code sizes 9 to 11 have literal codes past the largest colour table.
    if (code < clear && code > 0xFF) {
      LastStatus_ = gfsBadIndex;
      return false;
    }
    if (previous < 0) {
      if (code >= clear) return false;
      const uint8_t index = uint8_t(code);
      previous = code;
      ++IndexesWritten_;
      if (!clipped) {
        *out++ = index;
      } else if (cursor.Take(&index, 1)) {
        return true;
      }
      continue;
    }
    if (code > freeCode || (code == freeCode && freeCode >= kMaxCodes)) return false;
    // The string of code (or, for the code about to be made, previous's
    // string and its own first index), built back to front; Indexes_ of an
    // unclipped frame has room for one whole string past the end.
    const bool known = code < freeCode;
    const int32_t len = known ? length[code] : length[previous] + 1;
    const uint8_t head = known ? first[code] : first[previous];
    uint8_t* string = clipped ? (cursor.Shows(len) ? Window_.data() : nullptr) : out;
    if (string) {
      IndexesWritten_ += len;
      uint8_t* p = string + len - 1;
      if (!known) *p-- = head;
      for (int32_t c = known ? code : previous; c >= clear; c = prefix[c]) *p-- = suffix[c];
      *p = head;
    }
    if (freeCode < kMaxCodes) {
      prefix[freeCode] = uint16_t(previous);
      suffix[freeCode] = head;
      first[freeCode] = first[previous];
      length[freeCode] = uint16_t(length[previous] + 1);
      ++freeCode;
      if (freeCode == (1 << width) && width < 12) ++width;
    }
    previous = code;
    if (!clipped) {
      out += len;
    } else if (cursor.Take(string, len)) {
      return true;
    }
  }
}

bool TFPReaderGif::WriteScanLines(raster::TDirectBitmap* Bitmap, const uint32_t* Colors) {
  const uint8_t* indexes = Indexes_.data();
  const int32_t w = KeptWidth_, h = KeptHeight_;
  auto writeRow = [&](int32_t row, int32_t y) {
    const uint8_t* src = indexes + size_t(row) * size_t(w);
    uint32_t* dst = Bitmap->Lines32(y);
    for (int32_t x = 0; x < w; ++x) dst[x] = Colors[src[x]];
  };
  // Kept rows of a clipped frame were put in their places as they came.
  const bool clipped = KeptWidth_ < FrameWidth_ || KeptHeight_ < FrameHeight_;
  if (!Interlaced_ || clipped) {
    for (int32_t y = 0; y < h; ++y) writeRow(y, y);
    return true;
  }
  int32_t row = 0;
  for (int32_t pass = 0; pass < 4; ++pass)
    for (int32_t y = kPassStart[pass]; y < h; y += kPassStep[pass]) writeRow(row++, y);
  return true;
}

core::TRef<raster::TDirectBitmap> TFPReaderGif::ReadImage(core::TStream* Stream) {
  LastStatus_ = gfsBroken;
  IndexesWritten_ = 0;
  if (!ReadExactly(Stream, &Descriptor_, sizeof Descriptor_)) {
    LastStatus_ = gfsNoFrame;
    return nullptr;
  }
  const TFPPalette* palette = GlobalPalette_.Get();
  int32_t entries = GlobalEntries_;
  if (Descriptor_.Packed & 0x80) {
    if (!ReadColorTable(Stream, Descriptor_.Packed, *LocalPalette_, LocalEntries_)) {
      LastStatus_ = gfsNoFrame;
      return nullptr;
    }
    palette = LocalPalette_.Get();
    entries = LocalEntries_;
  }
  CheckSignature();
  FrameWidth_ = Descriptor_.Width;
  FrameHeight_ = Descriptor_.Height;
  Interlaced_ = (Descriptor_.Packed & 0x40) != 0;
  const bool bounded = Header_.ScreenWidth > 0 && Header_.ScreenHeight > 0;
  KeptWidth_ = KeptExtent(Descriptor_.Left, FrameWidth_, Header_.ScreenWidth, bounded);
  KeptHeight_ = KeptExtent(Descriptor_.Top, FrameHeight_, Header_.ScreenHeight, bounded);

  uint8_t codeSize = 0;
  bool dataComplete = ReadImageData(Stream, codeSize);
  const int64_t pixels = int64_t(FrameWidth_) * FrameHeight_;
  if (pixels == 0) {
    LastStatus_ = gfsEmpty;
    return nullptr;
  }
  if (pixels > kGifMaxFramePixels || pixels > MaxLzwOutput(Data_.size(), std::max<uint8_t>(codeSize, 1))) {
    LastStatus_ = gfsTooLarge;
    return nullptr;
  }
  auto bitmap = raster::TDirectBitmap::TryCreate(KeptWidth_, KeptHeight_, raster::pfA8R8G8B8);
  if (!bitmap) {
    LastStatus_ = gfsTooLarge;
    return nullptr;
  }
  if (entries == 0) {
    LastStatus_ = gfsNoColorTable;
    return bitmap;
  }
  const int64_t kept = int64_t(KeptWidth_) * KeptHeight_;
  if (kept < pixels) {
    Indexes_.resize(size_t(kept));
    Window_.resize(kMaxCodes + 1);
  } else {
    Indexes_.resize(size_t(pixels) + kMaxCodes + 1);
  }
  if (!DecodeImageData(codeSize)) {
    (void)dataComplete;
    return bitmap;
  }
  uint8_t highest = *std::max_element(Indexes_.begin(), Indexes_.begin() + kept);
  if (highest >= entries) {
    LastStatus_ = gfsBadIndex;
    return bitmap;
  }
  uint32_t colors[256];
  std::memcpy(colors, palette->Data(), sizeof colors);
  if (HasGraphicControl_ && (GraphicControl_.Packed & 1))
    colors[GraphicControl_.TransparentColor] &= 0x00FFFFFFu;
  WriteScanLines(bitmap.Get(), colors);
  LastStatus_ = gfsComplete;
  return bitmap;
}

core::TRef<raster::TDirectBitmap> TFPReaderGif::ReadFirstFrame(core::TStream* Stream) {
  Animated_ = false;
  HasLoopExtension_ = false;
  LoopCount_ = 1;
  HasGraphicControl_ = false;
  GraphicControl_ = {};
  GlobalPalette_->Clear();
  LocalPalette_->Clear();
  GlobalEntries_ = LocalEntries_ = 0;
  LastStatus_ = gfsNoFrame;
  // The skip window may hold bytes of another stream read before.
  SkipWindowLength_ = 0;
  if (!Progress(psStarting, 0, {})) return nullptr;
  Stream->SetPosition(0);
  if (!ReadExactly(Stream, &Header_, sizeof Header_)) return nullptr;
  const int64_t size = std::max<int64_t>(Stream->GetSize(), 1);
  if (!Progress(psRunning, uint8_t(Stream->GetPosition() * 100 / size), {})) return nullptr;
  if ((Header_.Packed & 0x80) && !ReadColorTable(Stream, Header_.Packed, *GlobalPalette_, GlobalEntries_))
    return nullptr;

  core::TRef<raster::TDirectBitmap> bitmap;
  bool haveImage = false;
  for (;;) {
    uint8_t type = ReadBlockType(Stream);
    if (type == ';') break;
    if (type != ',') continue;
    if (haveImage) {
      Animated_ = true;
      break;
    }
    haveImage = true;
    bitmap = ReadImage(Stream);
    if (LastStatus_ == gfsNoFrame) break;
    if (!Progress(psRunning, uint8_t(std::min<int64_t>(Stream->GetPosition() * 100 / size, 100)), {})) break;
    // The look-ahead for a second image must leave the next read where this
    // image ended, with its extensions (the next frame's control block) unread.
    const int64_t after = Stream->GetPosition();
    const TGifGraphicControl control = GraphicControl_;
    const bool hadControl = HasGraphicControl_;
    const TGifImageDescriptor descriptor = Descriptor_;
    for (;;) {
      type = ReadBlockType(Stream);
      if (type == ';' || type == ',') break;
    }
    if (type == ',') Animated_ = true;
    Stream->SetPosition(after);
    GraphicControl_ = control;
    HasGraphicControl_ = hadControl;
    Descriptor_ = descriptor;
    break;
  }
  if (!haveImage) return nullptr;
  const TGifImageDescriptor& d = Descriptor_;
  Progress(psEnding, 100, {d.Left, d.Top, d.Left + d.Width, d.Top + d.Height});
  return bitmap;
}

core::TRef<raster::TDirectBitmap> TFPReaderGif::ReadNextFrame(core::TStream* Stream) {
  HasGraphicControl_ = false;
  GraphicControl_ = {};
  LastStatus_ = gfsNoFrame;
  for (;;) {
    uint8_t type = ReadBlockType(Stream);
    if (type == ';') return nullptr;
    if (type == ',') return ReadImage(Stream);
  }
}

bool TFPReaderGif::SkipToNextImage(core::TStream* Stream) {
  HasGraphicControl_ = false;
  GraphicControl_ = {};
  for (;;) {
    uint8_t type = ReadBlockType(Stream);
    if (type == ';') return false;
    if (type == ',') break;
  }
  if (!ReadExactly(Stream, &Descriptor_, sizeof Descriptor_)) return false;
  int64_t position = Stream->GetPosition();
  if (Descriptor_.Packed & 0x80) position += 3 * (int64_t(1) << ((Descriptor_.Packed & 7) + 1));
  position += 1;  // the code size
  // Sub-block sizes are walked in windows of the stream, not byte by byte.
  SkipWindow_.resize(kSkipWindowSize);
  for (;;) {
    if (position < SkipWindowStart_ || position >= SkipWindowStart_ + SkipWindowLength_) {
      if (position >= Stream->GetSize()) return false;
      Stream->SetPosition(position);
      SkipWindowStart_ = position;
      SkipWindowLength_ = Stream->ReadData(SkipWindow_.data(), kSkipWindowSize);
      if (SkipWindowLength_ <= 0) return false;
    }
    uint8_t size = SkipWindow_[size_t(position - SkipWindowStart_)];
    position += 1 + size;
    if (size == 0) break;
  }
  if (position > Stream->GetSize()) return false;
  Stream->SetPosition(position);
  return true;
}

}  // namespace codecs
