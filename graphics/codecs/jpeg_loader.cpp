#include "graphics/codecs/jpeg_loader.h"

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "core/exceptions.h"
#include "core/sys_lock.h"

namespace codecs {

// --- TJStream ----------------------------------------------------------------

void TJStream::SetSize(int32_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (size_t(NewSize) > Data.size()) Data.resize(size_t(NewSize));
  Size = NewSize;
  if (Position > Size) Position = Size;
}

int32_t TJStream::Read(uint8_t* Buffer, int32_t Count) {
  const int32_t n = std::min(Count, Size - Position);
  if (n <= 0) return 0;
  std::memcpy(Buffer, Data.data() + Position, size_t(n));
  Position += n;
  return n;
}

TJpegLoaderDefaults& JpegLoaderDefaults() {
  static TJpegLoaderDefaults defaults;
  return defaults;
}

namespace {

// The source hands the library the loader's own bytes in place; this buffer
// only carries the end-of-image marker put behind data that ends early.
constexpr size_t kSourceBufferSize = 2;
constexpr int32_t kProgressIntervalMs = 500;

struct TProgressRecord {
  jpeg_progress_mgr Pub;  // first: the library hands back this address
  TJpegLoader* Owner;
  int32_t LastPercent;
  int32_t LastTick;
  JDIMENSION LastRow;
};

// Everything one library call needs. The library's fatal errors and a
// handler's exception leave the C frames by longjmp to Jump (never by
// unwinding, which C frames do not support); Guarded turns them into
// exceptions again once the library is left.
struct TDecodeRecord {
  jpeg_error_mgr Err;
  jmp_buf Jump;
  int Code;
  std::exception_ptr Pending;
  TProgressRecord Progress;
  int MaxScans = JpegMaxProgressiveScans;  // of a progressive file
  jpeg_decompress_struct Info;
};

TDecodeRecord& RecordOf(j_common_ptr Info) {
  return *reinterpret_cast<TDecodeRecord*>(reinterpret_cast<char*>(Info) - offsetof(TDecodeRecord, Info));
}

[[noreturn]] void ErrorExit(j_common_ptr Info) {
  TDecodeRecord& rec = RecordOf(Info);
  rec.Code = Info->err->msg_code;
  longjmp(rec.Jump, 1);
}
// Warnings and trace messages are dropped: a damaged scan still gives a picture.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char*) {}
void ResetErrorMgr(j_common_ptr Info) {
  Info->err->num_warnings = 0;
  Info->err->msg_code = 0;
}

void InstallErrorHooks(TDecodeRecord& Rec) {
  jpeg_std_error(&Rec.Err);
  Rec.Err.error_exit = ErrorExit;
  Rec.Err.emit_message = EmitMessage;
  Rec.Err.output_message = OutputMessage;
  Rec.Err.format_message = FormatMessage;
  Rec.Err.reset_error_mgr = ResetErrorMgr;
  Rec.Info.err = &Rec.Err;
}

[[noreturn]] void RaiseJpegError(int Code) {
  core::AssertionFailure("JPEG error #" + std::to_string(Code), __FILE_NAME__, __LINE__);
}

// Runs Body(Rec) with the library's error exit armed. Body must hold no
// objects with destructors: a longjmp skips them.
template <class F>
void Guarded(TDecodeRecord& Rec, F&& Body) {
  if (setjmp(Rec.Jump) == 0) {
    Body(Rec);
    return;
  }
  if (Rec.Pending) std::rethrow_exception(std::exchange(Rec.Pending, nullptr));
  RaiseJpegError(Rec.Code);
}

// --- Memory source -----------------------------------------------------------

struct TMemorySource {
  jpeg_source_mgr Pub;
  TJStream* Stream;
  JOCTET* Buffer;
  bool StartOfFile;
};

void InitSource(j_decompress_ptr Info) { reinterpret_cast<TMemorySource*>(Info->src)->StartOfFile = true; }

// All bytes from the position on at once, without a copy: the loader's data
// outlives every decompression object reading it.
boolean FillInputBuffer(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<TMemorySource*>(Info->src);
  TJStream& stream = *src->Stream;
  const int32_t n = std::max(0, stream.Size - stream.Position);
  if (n > 0) {
    src->Pub.next_input_byte = stream.Data.data() + stream.Position;
    src->Pub.bytes_in_buffer = size_t(n);
    stream.Position = stream.Size;
  } else {
    if (src->StartOfFile) ERREXIT(Info, JERR_INPUT_EMPTY);
    WARNMS(Info, JWRN_JPEG_EOF);
    // An end-of-image marker lets the library finish the picture with what it has.
    src->Buffer[0] = 0xFF;
    src->Buffer[1] = JPEG_EOI;
    src->Pub.next_input_byte = src->Buffer;
    src->Pub.bytes_in_buffer = 2;
  }
  src->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  jpeg_source_mgr* src = Info->src;
  while (Count > long(src->bytes_in_buffer)) {
    Count -= long(src->bytes_in_buffer);
    FillInputBuffer(Info);
  }
  src->next_input_byte += Count;
  src->bytes_in_buffer -= size_t(Count);
}

void TermSource(j_decompress_ptr) {}

void InstallMemorySource(j_decompress_ptr Info, TJStream* Stream) {
  if (!Info->src) {
    Info->src = static_cast<jpeg_source_mgr*>(
        (*Info->mem->alloc_small)(j_common_ptr(Info), JPOOL_PERMANENT, sizeof(TMemorySource)));
    reinterpret_cast<TMemorySource*>(Info->src)->Buffer = static_cast<JOCTET*>(
        (*Info->mem->alloc_small)(j_common_ptr(Info), JPOOL_PERMANENT, kSourceBufferSize));
  }
  auto* src = reinterpret_cast<TMemorySource*>(Info->src);
  src->Pub.init_source = InitSource;
  src->Pub.fill_input_buffer = FillInputBuffer;
  src->Pub.skip_input_data = SkipInputData;
  src->Pub.resync_to_restart = jpeg_resync_to_restart;
  src->Pub.term_source = TermSource;
  src->Pub.bytes_in_buffer = 0;
  src->Pub.next_input_byte = nullptr;
  src->Stream = Stream;
}

// Creates the decompression object over Stream (rewound) and reads the header.
// On failure the object is destroyed before the error passes on.
void OpenDecompressor(TDecodeRecord& Rec, TJStream& Stream) {
  InstallErrorHooks(Rec);
  jpeg_create_decompress(&Rec.Info);
  Rec.Info.mem->max_memory_to_use = JpegMaxLibraryMemory;
  try {
    Guarded(Rec, [&Stream](TDecodeRecord& R) {
      Stream.Position = 0;
      InstallMemorySource(&R.Info, &Stream);
      jpeg_read_header(&R.Info, TRUE);
    });
  } catch (...) {
    jpeg_destroy_decompress(&Rec.Info);
    throw;
  }
}

// --- Progress ----------------------------------------------------------------

void FireProgress(TJpegLoader* Loader, uint8_t Stage, uint8_t Percent, bool Redraw, const core::TRect& Rect) {
  if (Loader->OnProgress) Loader->OnProgress(Loader, Stage, Percent, Redraw, Rect, core::UString());
}

void ProgressMonitor(j_common_ptr Common) {
  TDecodeRecord& rec = RecordOf(Common);
  TProgressRecord& p = rec.Progress;
  // Every scan of a progressive file is a pass over the whole coefficient
  // buffer, so a small file repeating a tiny scan costs minutes: refuse it.
  if (rec.Info.progressive_mode && rec.Info.input_scan_number > rec.MaxScans) {
    rec.Code = JERR_BAD_PROGRESSION;
    longjmp(rec.Jump, 1);
  }
  if (!p.Owner) return;
  const int32_t now = core::GetElapsedMs();
  if (now - p.LastTick < kProgressIntervalMs) return;
  const int32_t previous = p.LastTick;
  p.LastTick = now;
  if (previous == 0) return;
  const j_decompress_ptr info = &rec.Info;
  core::TRect band{0, int32_t(p.LastRow), int32_t(info->output_width), int32_t(info->output_scanline)};
  if (info->output_scanline <= p.LastRow) band.Bottom = int32_t(info->output_height);
  const double passLimit = p.Pub.pass_limit ? double(p.Pub.pass_limit) : 1.0;
  const double totalPasses = p.Pub.total_passes ? double(p.Pub.total_passes) : 1.0;
  const int32_t percent = int32_t((double(p.Pub.pass_counter) / passLimit + double(p.Pub.completed_passes)) *
                                  100.0 / totalPasses);
  if (percent == p.LastPercent) return;
  p.LastPercent = percent;
  p.LastRow = info->output_scanline;
  bool failed = false;
  try {
    FireProgress(p.Owner, 1, uint8_t(std::clamp(percent, 0, 100)), band.Bottom - band.Top >= 4, band);
  } catch (...) {
    // Carried past the library's C frames and raised again by Guarded.
    rec.Pending = std::current_exception();
    failed = true;
  }
  if (failed) longjmp(rec.Jump, 1);
}

// --- Row conversion ----------------------------------------------------------

// CMYK with ink amounts as stored; Adobe files store them inverted (0 = full
// ink), which is also how the library hands out the CMYK of YCCK files.
void CmykRowToBgr(const JSAMPLE* Source, raster::TFColor* Target, JDIMENSION Width, bool Inverted) {
  for (JDIMENSION x = 0; x < Width; ++x, Source += 4) {
    uint32_t c = Source[0], m = Source[1], y = Source[2], k = Source[3];
    if (!Inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Now each value is the part of the light the ink lets through.
    Target[x].R = uint8_t((c * k + 127) / 255);
    Target[x].G = uint8_t((m * k + 127) / 255);
    Target[x].B = uint8_t((y * k + 127) / 255);
  }
}

struct TDecodeSettings {
  int BitCount = 24;
  bool Cmyk = false;
  bool Inverted = false;
};

// Configures the output after the header; false for a component layout the
// loader does not convert.
bool ChooseOutput(TJpegLoader& Loader, jpeg_decompress_struct& Info, TDecodeSettings& Settings) {
  Info.scale_num = 1;
  Info.scale_denom = 1u << Loader.Scale;
  Info.do_block_smoothing = Loader.Smoothing ? TRUE : FALSE;
  if (Info.num_components == 4) {
    // The quantiser and the grayscale conversion do not take CMYK: always 24 bits.
    Info.out_color_space = JCS_CMYK;
    Settings.Cmyk = true;
    Settings.Inverted = Info.saw_Adobe_marker || Info.jpeg_color_space == JCS_YCCK;
  } else if (Info.num_components == 3 || Info.num_components == 1) {
    if (Loader.Grayscale)
      Info.out_color_space = JCS_GRAYSCALE;
    else if (Info.out_color_space == JCS_RGB)
      Info.out_color_space = JCS_EXT_BGR;
    if (Loader.PixelFormat == 1 || Info.out_color_space == JCS_GRAYSCALE) {
      Info.quantize_colors = TRUE;
      Info.desired_number_of_colors = 236;
      Settings.BitCount = 8;
    }
  } else {
    return false;
  }
  if (!Loader.HighQuality) {
    Info.dct_method = JDCT_IFAST;
    Info.two_pass_quantize = FALSE;
    Info.dither_mode = JDITHER_ORDERED;
  }
  return true;
}

void FillPalette(TJpegLoader& Loader, const jpeg_decompress_struct& Info) {
  const int count = std::min(Info.actual_number_of_colors, 256);
  for (int i = 0; i < count; ++i) {
    raster::TFColor& c = Loader.Palette[size_t(i)];
    if (Info.out_color_components == 1) {
      c.B = c.G = c.R = Info.colormap[0][i];
    } else {
      c.B = Info.colormap[0][i], c.G = Info.colormap[1][i], c.R = Info.colormap[2][i];
    }
  }
  Loader.PaletteCount = count;
}

// --- Plausibility of the claimed size ------------------------------------------

// Whether the scan data after the header (Info just past it) can hold the
// picture the frame header claims. Every block of every component is coded
// in a DC scan with at least one Huffman bit, so a Huffman-coded file with
// fewer bits than its smallest component has blocks is not a picture of that
// size; without the check a few hundred bytes claiming 60000 x 60000 cost
// seconds of decoding filler at any scale. Arithmetic coding can code a
// block in a tiny fraction of a bit, so those files are held to a pixel cap.
// The bytes after the header (Info just past it).
int64_t ScanBytes(const jpeg_decompress_struct& Info, const TJStream& Stream) {
  const int64_t headerBytes = int64_t(Stream.Position) - int64_t(Info.src->bytes_in_buffer);
  return int64_t(Stream.Size) - headerBytes;
}

bool HoldsDataForItsSize(const jpeg_decompress_struct& Info, const TJStream& Stream) {
  const int64_t pixels = int64_t(Info.image_width) * Info.image_height;
  if (Info.arith_code) return pixels <= JpegMaxArithmeticPixels;
  // Up to the floor a file cut anywhere in its scan still opens and decodes
  // what it holds; past it, the scan data must be able to reach every block.
  if (pixels <= JpegTruncatedPixelsFloor) return true;
  const int64_t scanBits = ScanBytes(Info, Stream) * 8;
  int64_t fewestBlocks = INT64_MAX;
  for (int i = 0; i < Info.num_components; ++i) {
    const jpeg_component_info& c = Info.comp_info[i];
    fewestBlocks = std::min(fewestBlocks, int64_t(c.width_in_blocks) * c.height_in_blocks);
  }
  return Info.num_components < 1 || scanBits >= fewestBlocks;
}

}  // namespace

int JpegProgressiveScanLimit(int64_t Pixels, int64_t ScanBytes) {
  const int64_t work = std::max(JpegProgressiveWorkFloor, std::max<int64_t>(0, ScanBytes) * JpegProgressiveWorkPerByte);
  return int(std::clamp<int64_t>(work / std::max<int64_t>(1, Pixels), 1, JpegMaxProgressiveScans));
}

// --- TJpegLoader ---------------------------------------------------------------

TJpegLoader::TJpegLoader() : Image_(core::New<TJPEGData>()) {
  const TJpegLoaderDefaults& d = JpegLoaderDefaults();
  Scale = d.Scale;
  Grayscale = d.Grayscale;
  Smoothing = d.Smoothing;
  PixelFormat = d.PixelFormat;
  HighQuality = d.HighQuality;
}

void TJpegLoader::Dispose() {
  Image_.Reset();
  TRefObject::Dispose();
}

void TJpegLoader::LoadFromStream(core::TStream* Stream, int32_t MaxCount) {
  const int64_t remaining = std::max<int64_t>(0, Stream->GetSize() - Stream->GetPosition());
  const int32_t count = int32_t(std::clamp<int64_t>(remaining, 0, std::max(0, MaxCount)));
  Image_ = core::New<TJPEGData>();
  TJStream& data = Image_->Stream;
  data.SetSize(count);
  const int32_t got = count > 0 ? Stream->ReadData(data.Data.data(), count) : 0;
  data.SetSize(std::max(0, got));
  if (got < 1) return;
  TDecodeRecord rec{};
  OpenDecompressor(rec, data);
  if (!HoldsDataForItsSize(rec.Info, data)) {
    jpeg_destroy_decompress(&rec.Info);
    RaiseJpegError(JERR_INPUT_EOF);
  }
  Image_->Width = rec.Info.image_width;
  Image_->Height = rec.Info.image_height;
  jpeg_destroy_decompress(&rec.Info);
}

core::TPoint TJpegLoader::GetSize() const {
  if (!Image_ || Image_->Width == 0 || Image_->Height == 0) return {};
  return {int32_t(Image_->Width), int32_t(Image_->Height)};
}

core::TRef<raster::TDibBitmap> TJpegLoader::Decode(uint8_t ScaleIndex) {
  PaletteCount = 0;
  const uint8_t oldScale = Scale;
  Scale = uint8_t(std::min<unsigned>(ScaleIndex, 3));

  TDecodeRecord rec{};
  OpenDecompressor(rec, Image_->Stream);  // a failing setup raises; Scale keeps the new value
  rec.Progress.Pub.progress_monitor = ProgressMonitor;
  rec.Progress.Owner = this;
  rec.Progress.LastPercent = -1;
  rec.Info.progress = &rec.Progress.Pub;
  rec.MaxScans = JpegProgressiveScanLimit(int64_t(rec.Info.image_width) * rec.Info.image_height,
                                          ScanBytes(rec.Info, Image_->Stream));

  core::TRef<raster::TDibBitmap> result;
  try {
    TDecodeSettings settings;
    if (!ChooseOutput(*this, rec.Info, settings)) {
      jpeg_destroy_decompress(&rec.Info);
      Scale = oldScale;
      return nullptr;
    }
    core::TRef<raster::TFastDIB> dib;
    std::vector<JSAMPLE> cmykRow;
    bool paletteBuilt = false;
    FireProgress(this, 0, 0, false, core::TRect());
    try {
      Guarded(rec, [](TDecodeRecord& R) { jpeg_start_decompress(&R.Info); });
      dib = core::New<raster::TFastDIB>();
      if (!dib->SetSize(int32_t(rec.Info.output_width), int32_t(rec.Info.output_height), settings.BitCount))
        RaiseJpegError(JERR_OUT_OF_MEMORY);
      if (rec.Info.quantize_colors && rec.Info.colormap) {
        FillPalette(*this, rec.Info);
        paletteBuilt = true;
      }
      if (settings.Cmyk) cmykRow.resize(size_t(rec.Info.output_width) * 4);
      raster::TFastDIB* target = dib.Get();
      JSAMPLE* rowBuffer = cmykRow.data();
      const bool inverted = settings.Inverted;
      Guarded(rec, [target, rowBuffer, inverted](TDecodeRecord& R) {
        const int32_t height = int32_t(R.Info.output_height);
        while (R.Info.output_scanline < R.Info.output_height) {
          uint8_t* row = target->Rows8(height - 1 - int32_t(R.Info.output_scanline));
          JSAMPROW rows[1] = {rowBuffer ? rowBuffer : row};
          if (jpeg_read_scanlines(&R.Info, rows, 1) != 1) break;
          if (rowBuffer)
            CmykRowToBgr(rowBuffer, reinterpret_cast<raster::TFColor*>(row), R.Info.output_width, inverted);
        }
        jpeg_finish_decompress(&R.Info);
      });
    } catch (...) {
      FireProgress(this, 2, 100, paletteBuilt, core::TRect());
      throw;
    }
    FireProgress(this, 2, 100, paletteBuilt, core::TRect());
    result = dib->CreateDibBitmap(true);
  } catch (...) {
    result.Reset();
  }
  Scale = oldScale;
  jpeg_destroy_decompress(&rec.Info);
  return result;
}

}  // namespace codecs
