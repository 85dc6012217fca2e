#include "graphics/codecs/bitmap_stores.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "core/byte_dyn_array.h"
#include "graphics/codecs/gif_compositor.h"
#include "graphics/codecs/gif_reader.h"
#include "graphics/codecs/jpeg_icc_profile.h"
#include "graphics/codecs/jpeg_segments.h"
#include "graphics/codecs/png_convert.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/sys_bitmap.h"

namespace codecs {
namespace {

constexpr int32_t kJpegDeepestLevel = 3;
// Streams of more bytes than this are walked to the picture's end marker
// before they are copied.
constexpr int64_t kJpegWalkFromBytes = int64_t(16) << 20;

// Puts the stream back after a loader declined it; a stream that cannot even
// seek is left as it is (the loader answers nil either way).
void Rewind(core::TStream* Stream, int64_t Position) {
  try {
    Stream->SetPosition(Position);
  } catch (const std::exception&) {
  }
}

int64_t PositionOf(core::TStream* Stream) {
  try {
    return Stream->GetPosition();
  } catch (const std::exception&) {
    return -1;
  }
}

// The profile read from Start, the stream put back where it stood.
template <class TReader>
void ReadProfileFrom(core::TStream* Stream, int64_t Start, raster::TBitmapStore* Store,
                     const core::UString& Name, TReader Reader) {
  const int64_t end = PositionOf(Stream);
  try {
    Stream->SetPosition(Start);
    SetStoreColorProfile(Store, Reader(Stream, Name).Get());
  } catch (const std::exception&) {
    // A store without a profile shows the picture unconverted.
  }
  Rewind(Stream, end);
}

// A level the store owns: a direct bitmap seen as a system bitmap, so that
// requests for either class are served without a copy.
raster::TMipLevelData OwnedLevel(core::TRef<raster::TDirectBitmap> Bitmap, int32_t Index) {
  if (!Bitmap) return {nullptr, false, Index};
  raster::TBitmap* wrapper = core::Create<raster::TSysDirectWrapper>(Bitmap.Detach(), true);
  return {wrapper, true, Index};
}

core::TRef<raster::TBitmapStore> WrapperStore(core::TRef<raster::TDirectBitmap> Bitmap,
                                              const core::UString& Name,
                                              const raster::TFixupChooser& Chooser) {
  auto* wrapper = core::Create<raster::TSysDirectWrapper>(Bitmap.Detach(), true);
  return core::New<raster::TWrapperBitmapStore>(Name, wrapper, true, Chooser);
}

raster::TPixelFormat* JpegStoreFormat(const TJpegLoader* Loader) {
  XYL_ASSERT(Loader->PixelFormat <= 1, "TJpegBitmapStore.Create - Invalid Pixel Format");
  return Loader->PixelFormat == 1 ? raster::pfY8.Get() : raster::pfR8G8B8.Get();
}

raster::TSize JpegSize(const TJpegLoader* Loader) {
  const core::TPoint size = Loader ? Loader->GetSize() : core::TPoint{0, 0};
  return {size.X, size.Y};
}

}  // namespace

// --- JPEG ---------------------------------------------------------------------------

TJpegBitmapStore::TJpegBitmapStore(const core::UString& Name, TJpegLoader* Loader,
                                   const raster::TFixupChooser& Chooser)
    : raster::TSysBitmapStore(Name, JpegSize(Loader),
                              Loader ? JpegStoreFormat(Loader) : raster::pfR8G8B8.Get(), Chooser),
      Loader_(Loader) {
  XYL_ASSERT(Loader, "TJpegBitmapStore.Create - Loader Not Assigned");
  Loader_->OnProgress = TJpegProgressEvent::Of<&TJpegBitmapStore::ForwardProgress>(this);
}

void TJpegBitmapStore::Dispose() {
  if (Loader_) Loader_->OnProgress = nullptr;
  Loader_ = nullptr;
  raster::TSysBitmapStore::Dispose();
}

void TJpegBitmapStore::ReportProgress(float Fraction) {
  if (Progress) Progress(Fraction);
}

void TJpegBitmapStore::ForwardProgress(TJpegLoader*, uint8_t, uint8_t Percent, bool, const core::TRect&,
                                       const core::UString&) {
  // Grey output is expanded afterwards, which takes the second half.
  ReportProgress(float(Percent) * (Loader_->PixelFormat == 1 ? 0.005f : 0.01f));
}

core::TRef<raster::TBitmap> TJpegBitmapStore::ExpandGrey(raster::TDibBitmap* Grey) {
  const int32_t w = Grey->Width(), h = Grey->Height();
  core::TRef<raster::TDibBitmap> rgb = raster::CreateDibBitmap(w, h, 24);
  if (!rgb) return nullptr;
  const bool palette = Loader_->PaletteCount >= 1;
  for (int32_t y = 0; y < h; ++y) {
    ReportProgress(0.5f + float(y) * 0.5f / float(h));
    const uint8_t* src = Grey->ScanLines8(y);
    raster::TFColor* dst = rgb->ScanLines24(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t v = src[x];
      dst[x] = palette ? Loader_->Palette[v] : raster::TFColor{v, v, v};
    }
  }
  return rgb;
}

raster::TMipLevelData TJpegBitmapStore::LoadLevel(int32_t Index) {
  if (Index < 0 || Index > kJpegDeepestLevel) return {nullptr, false, Index};
  core::TRef<raster::TBitmap> level;
  try {
    core::TRef<raster::TDibBitmap> decoded = Loader_->Decode(uint8_t(Index));
    if (decoded && decoded->PixelFormat()->BitsPerPixel() == 24)
      level = std::move(decoded);
    else if (decoded && decoded->PixelFormat()->BitsPerPixel() == 8)
      level = ExpandGrey(decoded.Get());
  } catch (const std::exception&) {
    // The header was read once; data that fails now gives the blank below.
  }
  if (!level) {
    // The picture's own size, as a decoded level has it: a quarter-turn
    // fix-up has swapped the sides of Params_ already, and turns the blank.
    const core::TPoint size = Loader_->GetSize();
    const int32_t shift = Index, w = size.X, h = size.Y;
    // The decoder's own rounding of a reduced size.
    auto blank = raster::TDirectBitmap::TryCreate((w + (1 << shift) - 1) >> shift,
                                                  (h + (1 << shift) - 1) >> shift, raster::pfR8G8B8);
    if (!blank) return {nullptr, false, Index};
    return OwnedLevel(std::move(blank), Index);
  }
  ReportProgress(1.0f);
  return {level.Detach(), true, Index};
}

core::TRef<raster::TBitmapStore> LoadJpegStore(core::TStream* Stream, const core::UString& Name,
                                               bool OwnsStream, const raster::TFixupChooser& Chooser) {
  if (!Stream) return nullptr;
  const int64_t start = PositionOf(Stream);
  if (start < 0) return nullptr;
  auto loader = core::New<TJpegLoader>();
  loader->HighQuality = false;
  try {
    // Only the picture's own bytes are copied when much follows: data after
    // its end marker (a gigabyte behind a 16 x 16 picture) is never read
    // into memory. Ordinary files are copied whole without the walk.
    const int64_t rest = Stream->GetSize() - start;
    const int64_t count = rest > kJpegWalkFromBytes ? JpegByteCount(Stream) : -1;
    Stream->SetPosition(start);
    loader->LoadFromStream(Stream, int32_t(count > 0 && count < INT32_MAX ? count : INT32_MAX));
  } catch (const std::exception&) {
    Rewind(Stream, start);
    return nullptr;
  }
  const core::TPoint size = loader->GetSize();
  if (size.X <= 0 || size.Y <= 0 || loader->PixelFormat > 1) {
    Rewind(Stream, start);
    return nullptr;
  }
  auto store = core::New<TJpegBitmapStore>(Name, loader.Get(), Chooser);
  ReadProfileFrom(Stream, start, store.Get(), Name, &ReadJpegColorProfile);
  if (OwnsStream) Stream->Free();
  return store;
}

core::TRef<raster::TColorProfile> ReadJpegColorProfile(core::TStream* Stream, const core::UString& Name) {
  core::TByteDynArray data;
  ExtractJpegIccProfile(data, Stream);
  return raster::CreateColorProfile(data, Name);
}

// --- PNG ----------------------------------------------------------------------------

TPngBitmapStore::TPngBitmapStore(const core::UString& Name, std::unique_ptr<TPNGObject> Png,
                                 const raster::TFixupChooser& Chooser)
    : raster::TSysBitmapStore(Name, {Png ? Png->GetWidth() : 0, Png ? Png->GetHeight() : 0},
                              Png ? GetPngPixelFormat(*Png, false) : nullptr, Chooser),
      Png_(std::move(Png)) {
  XYL_ASSERT(Png_, "TPngBitmapStore.Create - PNG Not Assigned");
}

raster::TMipLevelData TPngBitmapStore::LoadLevel(int32_t Index) {
  if (Index != 0 || !Png_) return {nullptr, false, Index};
  // The picture's own size: a quarter-turn fix-up has swapped the sides of
  // Params_ already, and turns what is decoded here.
  const int32_t w = Png_->GetWidth(), h = Png_->GetHeight();
  raster::TPixelFormat* format = GetPngPixelFormat(*Png_, false);
  // The conversion writes every pixel; a failed one gets a cleared bitmap below.
  auto bitmap = raster::TDirectBitmap::TryCreateUncleared(w, h, format);
  bool converted = false;
  try {
    converted = bitmap && ConvertPngToBitmap(*Png_, bitmap.Get());
  } catch (const std::exception&) {
    converted = false;
  }
  Png_.reset();
  if (!converted) bitmap = raster::TDirectBitmap::TryCreate(w, h, format);
  return OwnedLevel(std::move(bitmap), 0);
}

core::TRef<raster::TBitmapStore> LoadPngStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser) {
  if (!Stream) return nullptr;
  const int64_t start = PositionOf(Stream);
  if (start < 0) return nullptr;
  auto png = std::make_unique<TPNGObject>();
  try {
    png->LoadFromStream(Stream);
  } catch (const std::exception&) {
    Rewind(Stream, start);
    return nullptr;
  }
  if (png->GetWidth() <= 0 || png->GetHeight() <= 0 || !GetPngPixelFormat(*png, false)) {
    Rewind(Stream, start);
    return nullptr;
  }
  auto store = core::New<TPngBitmapStore>(Name, std::move(png), Chooser);
  ReadProfileFrom(Stream, start, store.Get(), Name, &ReadPngColorProfile);
  if (OwnsStream) Stream->Free();
  return store;
}

core::TRef<raster::TColorProfile> ReadPngColorProfile(core::TStream* Stream, const core::UString& Name) {
  std::vector<uint8_t> profile;
  ExtractPngICCProfile(profile, Stream);
  return raster::CreateColorProfile(core::TByteDynArray(profile.data(), int32_t(profile.size())), Name);
}

// --- BMP ----------------------------------------------------------------------------

core::TRef<raster::TBitmapStore> LoadBmpStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser) {
  if (!Stream) return nullptr;
  const int64_t start = PositionOf(Stream);
  if (start < 0) return nullptr;
  core::TRef<raster::TDirectBitmap> bitmap;
  try {
    bitmap = raster::LoadBmpFromStream(Stream, true);
  } catch (const std::exception&) {
    bitmap = nullptr;
  }
  if (!bitmap) {
    Rewind(Stream, start);
    return nullptr;
  }
  auto store = WrapperStore(std::move(bitmap), Name, Chooser);
  if (OwnsStream) Stream->Free();
  return store;
}

// --- GIF ----------------------------------------------------------------------------

namespace {
std::atomic<int64_t> g_CellPixelsCopied{0};
}  // namespace

int64_t GifCellPixelsCopied() { return g_CellPixelsCopied.load(std::memory_order_relaxed); }


namespace {

// One frame as read, before it is composed into its cell.
class TImgStore : public core::TRefObject {
 public:
  uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Packed = 0;
  TGifGraphicControl Control{};
  core::TRef<raster::TDirectBitmap> Bitmap;  // nil: a frame that could not be read

  int32_t Disposal() const { return (Control.Packed >> 2) & 7; }
};

core::TRef<TImgStore> TakeFrame(const TFPReaderGif& Reader, core::TRef<raster::TDirectBitmap> Bitmap) {
  auto frame = core::New<TImgStore>();
  const TGifImageDescriptor& d = Reader.Descriptor();
  frame->Left = d.Left;
  frame->Top = d.Top;
  frame->Width = d.Width;
  frame->Height = d.Height;
  frame->Packed = d.Packed;
  frame->Control = Reader.GraphicControl();
  frame->Bitmap = std::move(Bitmap);
  return frame;
}

void AddToCompositor(TGifCompositor& Compositor, const TImgStore& Frame) {
  Compositor.AddFrame(Frame.Bitmap.Get(), Frame.Left, Frame.Top, Frame.Width, Frame.Height, Frame.Disposal());
}

// The screen after the first frame; the frame alone when the screen is one
// the bitmap rules refuse.
core::TRef<raster::TDirectBitmap> FirstPicture(int32_t W, int32_t H, const TImgStore& First) {
  if (W < 1 || H < 1 || !raster::BitmapSizeAllowed(W, H, raster::pfA8R8G8B8)) return First.Bitmap;
  TGifCompositor compositor(W, H);
  AddToCompositor(compositor, First);
  return core::TRef<raster::TDirectBitmap>(compositor.Canvas());
}

// Frame composed onto the screen: a record of its fields whose bitmap is a
// copy of the screen afterwards (nil when no copy can be made). Only such
// copies are kept while frames are read, so the memory is bounded by the
// atlas cap, whatever size the frames themselves claim.
core::TRef<TImgStore> ComposedCell(TGifCompositor& Compositor, TImgStore& Frame, int32_t W, int32_t H) {
  AddToCompositor(Compositor, Frame);
  auto cell = core::New<TImgStore>();
  cell->Control = Frame.Control;
  cell->Bitmap = raster::TDirectBitmap::TryCreate(W, H, raster::pfA8R8G8B8);
  if (!cell->Bitmap) return nullptr;
  g_CellPixelsCopied.fetch_add(int64_t(W) * H, std::memory_order_relaxed);
  raster::TDirectBitmap* canvas = Compositor.Canvas();
  for (int32_t y = 0; y < H; ++y) std::memcpy(cell->Bitmap->Lines32(y), canvas->Lines32(y), size_t(W) * 4);
  return cell;
}

// The pixels a frame decoded: its own rectangle, whatever of it the screen shows.
int64_t DecodedPixels(const TImgStore& Frame) { return int64_t(Frame.Width) * Frame.Height; }

// The composed screens from the first frame on, while the atlas stays within
// its cap (a first frame always counts), the frames read so far stay within
// the decoding allowance and frames can be read.
std::vector<core::TRef<TImgStore>> CollectCells(TFPReaderGif& Reader, core::TStream* Stream, TImgStore& First,
                                                int32_t W, int32_t H) {
  TGifCompositor compositor(W, H);
  std::vector<core::TRef<TImgStore>> cells;
  core::TRef<TImgStore> cell = ComposedCell(compositor, First, W, H);
  if (!cell) return cells;
  cells.push_back(std::move(cell));
  int64_t decoded = DecodedPixels(First);
  while (int64_t(W) * H * int64_t(cells.size() + 1) <= kGifAtlasMaxPixels &&
         decoded <= 2 * int64_t(W) * H * int64_t(cells.size()) + kGifAtlasDecodeSlack) {
    core::TRef<raster::TDirectBitmap> next;
    try {
      next = Reader.ReadNextFrame(Stream);
    } catch (const std::exception&) {
      break;
    }
    if (!next) break;
    core::TRef<TImgStore> frame = TakeFrame(Reader, std::move(next));
    decoded += DecodedPixels(*frame);
    cell = ComposedCell(compositor, *frame, W, H);
    if (!cell) break;
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Cell i at columns i x W to i x W + W - 1; the cells' bitmaps are dropped.
core::TRef<raster::TDirectBitmap> JoinCells(const std::vector<core::TRef<TImgStore>>& Cells, int32_t W,
                                            int32_t H) {
  const int32_t count = int32_t(Cells.size());
  if (count == 0) return nullptr;
  auto atlas = raster::TDirectBitmap::TryCreate(count * W, H, raster::pfA8R8G8B8);
  if (!atlas) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    raster::TDirectBitmap* cell = Cells[size_t(i)]->Bitmap.Get();
    for (int32_t y = 0; y < H; ++y)
      std::memcpy(atlas->Lines32(y) + int64_t(i) * W, cell->Lines32(y), size_t(W) * 4);
    Cells[size_t(i)]->Bitmap = nullptr;
  }
  return atlas;
}

void AttachTilesTag(raster::TBitmapStore* Store, const std::vector<core::TRef<TImgStore>>& Frames, int32_t W,
                    int32_t H, int32_t LoopCount) {
  int64_t total = 0;
  std::string durations;
  for (const auto& frame : Frames) {
    const int32_t delay = GifFrameDelay(frame->Control.Delay);
    total += delay;
    if (!durations.empty()) durations += ',';
    durations += std::to_string(delay);
  }
  auto* tag = core::Create<TTilesTag>(nullptr);
  tag->FrameCount = int32_t(Frames.size());
  tag->Columns = tag->FrameCount;
  tag->Rows = 1;
  tag->TileWidth = W;
  tag->TileHeight = H;
  tag->TotalDuration = int32_t(std::min<int64_t>(total, INT32_MAX));
  tag->MeanDuration = tag->TotalDuration / tag->FrameCount;
  tag->Durations = core::TByteString::FromString(durations);
  tag->LoopCount = LoopCount;
  Store->AddTag(tag);  // the store takes the reference Create gave
}

core::TRef<raster::TBitmapStore> LoadGif(core::TStream* Stream, const core::UString& Name, bool OwnsStream,
                                         const raster::TFixupChooser& Chooser, bool Atlas) {
  if (!Stream) return nullptr;
  const int64_t start = PositionOf(Stream);
  if (start < 0) return nullptr;
  auto reader = core::New<TFPReaderGif>();
  if (!reader->CheckFormat(Stream)) return nullptr;
  core::TRef<raster::TDirectBitmap> firstBitmap;
  try {
    firstBitmap = reader->ReadFirstFrame(Stream);
  } catch (const std::exception&) {
    firstBitmap = nullptr;
  }
  if (!firstBitmap) {
    Rewind(Stream, start);
    return nullptr;
  }
  const int32_t w = reader->Header().ScreenWidth, h = reader->Header().ScreenHeight;
  core::TRef<TImgStore> first = TakeFrame(*reader, std::move(firstBitmap));
  core::TRef<raster::TDirectBitmap> picture;
  std::vector<core::TRef<TImgStore>> frames;
  if (Atlas && reader->Animated() && w >= 1 && h >= 1 &&
      raster::BitmapSizeAllowed(w, h, raster::pfA8R8G8B8)) {
    if (int64_t(w) * h * 2 > kGifAtlasMaxPixels) {
      // No second cell fits: the one-cell atlas is the first composed screen
      // itself, without a cell and an atlas copied from it.
      picture = FirstPicture(w, h, *first);
      frames.push_back(first);
    } else {
      frames = CollectCells(*reader, Stream, *first, w, h);
      picture = JoinCells(frames, w, h);
    }
  }
  const bool tiled = bool(picture);
  if (!picture) picture = FirstPicture(w, h, *first);
  if (!picture) {
    Rewind(Stream, start);
    return nullptr;
  }
  auto store = WrapperStore(std::move(picture), Name, Chooser);
  if (tiled) AttachTilesTag(store.Get(), frames, w, h, reader->LoopCount());
  if (OwnsStream) Stream->Free();
  return store;
}

}  // namespace

core::TRef<raster::TBitmapStore> LoadGifStore(core::TStream* Stream, const core::UString& Name,
                                              bool OwnsStream, const raster::TFixupChooser& Chooser) {
  return LoadGif(Stream, Name, OwnsStream, Chooser, false);
}

core::TRef<raster::TBitmapStore> LoadGifAtlasStore(core::TStream* Stream, const core::UString& Name,
                                                   bool OwnsStream, const raster::TFixupChooser& Chooser) {
  return LoadGif(Stream, Name, OwnsStream, Chooser, true);
}

bool GetFramesAtlasInfo(raster::TImage* Image, TFramesAtlasInfo& Info) {
  TTilesTag* tag = Image ? Image->Store()->FindTag<TTilesTag>() : nullptr;
  if (!tag) return false;
  Info.Columns = tag->Columns;
  Info.Rows = tag->Rows;
  Info.FrameCount = tag->FrameCount;
  Info.LoopCount = tag->LoopCount;
  Info.Durations = tag->Durations.IsEmpty() ? core::TByteString::FromString(std::to_string(tag->MeanDuration))
                                            : tag->Durations;
  return true;
}

}  // namespace codecs
