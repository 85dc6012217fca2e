/*
 * Turns an animated GIF into a seekable frame source. Preparing a source decodes the first image,
 * then walks the rest of the stream without decoding, recording each frame's geometry, timing and
 * stream position. A read maps the video position to a GIF frame by time, then brings the single
 * shared compositor to that frame, either by going on from the last composed frame or by restoring
 * a cached keyframe state and decoding forward. The stream, reader and compositor are stateful, so
 * the index of the last composed frame must always match what the compositor holds. Names with
 * other extensions are passed along to the factory and file filter installed earlier.
 */
#include "graphics/codecs/gif_video_source.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "core/case_folding.h"
#include "os/path_strings.h"

namespace codecs {
namespace {

constexpr int32_t kKeyFrameStep = 10;
// FrameCount of an endless animation.
constexpr int32_t kEndlessFrameCount = 1000000;

TFrameSourceFactory g_PreviousFactory = nullptr;
// The video file filter that stood before the GIF test (the earlier test).
std::atomic<TVideoFileFilter> g_EarlierFilter{nullptr};

bool HasGifExtension(const core::UString& Name) {
  return core::UnicodeLowerCase(os::ExtractFileExt(Name)) == u".gif";
}

// Ownership of Stream is settled on each return path: handed on with the flag to the previous
// factory, freed here when there is none, or dropped once the source has its own reference. A
// refused GIF therefore returns null with an owned stream already released.
core::TRef<TFrameSource> GifFactory(core::TStream* Stream, bool OwnsStream, const core::UString& Name,
                                    bool Hardware, bool AllowThreads) {
  if (!Stream) return nullptr;
  if (!HasGifExtension(Name)) {
    if (g_PreviousFactory) return g_PreviousFactory(Stream, OwnsStream, Name, Hardware, AllowThreads);
    if (OwnsStream) core::Free(Stream);
    return nullptr;
  }
  auto source = core::New<TGifVideoSource>(Stream, OwnsStream, Name);
  // The source holds its own reference now; a handed-over one is dropped.
  if (OwnsStream) core::Free(Stream);
  if (!source->Valid() || !source->Prepare()) return nullptr;
  return source;
}

}  // namespace

bool GifVideoFileFilter(const core::UString& FileName) {
  if (HasGifExtension(FileName)) return true;
  TVideoFileFilter earlier = g_EarlierFilter.load();
  return earlier ? earlier(FileName) : true;
}

void InstallGifVideoFileFilter() {
  TVideoFileFilter earlier = SetVideoFileFilter(&GifVideoFileFilter);
  // Installed twice, the test would hand names on to itself.
  if (earlier != &GifVideoFileFilter) g_EarlierFilter.store(earlier);
}

TGifVideoSource::TGifVideoSource(core::TStream* Stream, bool OwnsStream, const core::UString& FileName)
    : Stream_(Stream), Reader_(core::New<TFPReaderGif>()), FileName_(FileName) {
  (void)OwnsStream;  // the handle's reference keeps the stream as long as the source
  Valid_ = Stream && Reader_->CheckFormat(Stream);
}

TGifVideoSource::~TGifVideoSource() = default;

bool TGifVideoSource::Prepare() {
  try {
    FirstFrame_ = Reader_->ReadFirstFrame(Stream_.Get());
  } catch (const std::exception&) {
    FirstFrame_.Reset();
  }
  if (!Reader_->Animated()) FirstFrame_.Reset();
  const TGifHeader& header = Reader_->Header();
  ScreenWidth_ = header.ScreenWidth;
  ScreenHeight_ = header.ScreenHeight;
  // The product is taken in 64 bits because two 16-bit sides, such as 65535 x 65535, overflow 32
  // bits. A screen of 8192 x 8192 is exactly at the limit and passes.
  if (!FirstFrame_ || ScreenWidth_ == 0 || ScreenHeight_ == 0 ||
      int64_t(ScreenWidth_) * ScreenHeight_ > kGifMaxFramePixels)
    return false;

  int64_t totalMs = 0;
  MinDurationMs_ = 1000;
  bool more = true;
  for (int32_t i = 0; more; ++i) {
    TGifFrameData record;
    // The reader's descriptor and graphic control describe the image read last, so they are copied
    // before SkipToNextImage replaces them.
    const TGifImageDescriptor& d = Reader_->Descriptor();
    record.Left = d.Left;
    record.Top = d.Top;
    record.Width = d.Width;
    record.Height = d.Height;
    record.Packed = d.Packed;
    if (Reader_->HasGraphicControl()) record.Control = Reader_->GraphicControl();
    record.IsKeyFrame = i % kKeyFrameStep == 0;
    record.StreamPosition = Stream_->GetPosition();
    totalMs += record.DurationMs();
    MinDurationMs_ = std::min(MinDurationMs_, record.DurationMs());
    Frames_.push_back(std::move(record));
    try {
      more = Reader_->SkipToNextImage(Stream_.Get());
    } catch (const std::exception&) {
      // Frames listed before the failure stay playable; the list simply ends here.
      more = false;
    }
  }
  Compositor_ = std::make_unique<TGifCompositor>(ScreenWidth_, ScreenHeight_);
  const TGifFrameData& first = Frames_[0];
  Compositor_->AddFrame(FirstFrame_.Get(), first.Left, first.Top, first.Width, first.Height,
                        first.Disposal());
  // Needs Frames_[0] and the composed first frame. This state is what every seek can fall back to,
  // as it is never evicted.
  CacheState(0);
  LastIndex_ = 0;
  DecodedFrames_ = 1;
  FirstFrame_.Reset();

  VideoParams_ = {};
  VideoParams_.Width = ScreenWidth_;
  VideoParams_.Height = ScreenHeight_;
  // The shortest frame sets the video rate, so no frame falls between two positions. Frames of 100
  // and 150 ms give a rate of 10, a pass of 250 ms and, when not endless, 2.5 rounded to 2
  // positions.
  VideoParams_.FrameRate = std::min(1000.0, 1000.0 / MinDurationMs_);
  VideoParams_.FrameRateNum = VideoParams_.FrameRateDen = 0;
  VideoParams_.RGB = 1;
  VideoParams_.PassDuration = int32_t(std::min<int64_t>(totalMs, INT32_MAX));
  VideoParams_.FrameCount =
      Reader_->LoopCount() == 0
          ? kEndlessFrameCount
          : int32_t(std::nearbyint(double(totalMs) / MinDurationMs_));  // halves to even
  VideoParams_.Codec = "GIF";
  return true;
}

// Converts the position to milliseconds, folds it into one pass and finds the frame whose time
// span holds it. With endless frames of 100 and 150 ms at rate 10, position 1 is 100 ms and gives
// frame 1, position 3 is 300 ms, folds to 50 and gives frame 0, and position 5 folds to 0 and so
// shows the last frame. Once the loops are used up, the last frame stays.
int32_t TGifVideoSource::FrameIndexAt(int32_t Position) const {
  if (Frames_.empty()) return 0;
  const double pass = VideoParams_.PassDuration;
  double t = Position / VideoParams_.FrameRate * 1000.0;
  const int32_t loops = Reader_->LoopCount();
  if (loops == 0 || loops > t / pass) {
    // The exact end of a pass shows the last frame, not the first.
    if (t > pass) t -= std::floor(t / pass) * pass;
    if (t == 0 && Position > 0) t = pass;
  } else {
    t = pass;
  }
  double cumulated = 0;
  for (size_t i = 0; i < Frames_.size(); ++i) {
    cumulated += Frames_[i].DurationMs();
    if (cumulated > t) return int32_t(i);
  }
  return int32_t(Frames_.size()) - 1;
}

// The compositor must hold the state after frame Index - 1, since the new frame is drawn over it.
bool TGifVideoSource::ComposeNext(int32_t Index) {
  const TGifFrameData& record = Frames_[size_t(Index)];
  core::TRef<raster::TDirectBitmap> frame;
  try {
    // Starting right after the previous frame's data lets the reader pass this frame's own
    // extensions again before its image.
    Stream_->SetPosition(Frames_[size_t(Index) - 1].StreamPosition);
    frame = Reader_->ReadNextFrame(Stream_.Get());
  } catch (const std::exception&) {
    return false;
  }
  // A frame that is not allocated (too large, empty) composes as nothing;
  // a missing one fails the call.
  if (!frame && Reader_->LastStatus() == gfsNoFrame) return false;
  ++DecodedFrames_;
  Compositor_->AddFrame(frame.Get(), record.Left, record.Top, record.Width, record.Height, record.Disposal());
  LastIndex_ = Index;
  TGifFrameData& stored = Frames_[size_t(Index)];
  if (stored.IsKeyFrame && !stored.HasCached) CacheState(Index);
  return true;
}

namespace {

int64_t PixelBytes(const raster::TDirectBitmap* Bitmap) {
  return Bitmap ? int64_t(Bitmap->RowBytes()) * Bitmap->Height() : 0;
}

}  // namespace

void TGifVideoSource::CacheState(int32_t Index) {
  TGifFrameData& stored = Frames_[size_t(Index)];
  stored.Cached = Compositor_->SaveState();
  stored.HasCached = true;
  stored.CachedBytes = PixelBytes(stored.Cached.Canvas.Get()) + PixelBytes(stored.Cached.Saved.Get());
  stored.CacheUse = ++CacheClock_;
  CachedStateBytes_ += stored.CachedBytes;
  // Frame 0 and the state just stored are not candidates, so the loop also ends when no other
  // state is left to drop.
  while (CachedStateBytes_ > kGifKeyframeCacheBytes) {
    TGifFrameData* oldest = nullptr;
    for (size_t i = kKeyFrameStep; i < Frames_.size(); i += kKeyFrameStep)
      if (Frames_[i].HasCached && int32_t(i) != Index && (!oldest || Frames_[i].CacheUse < oldest->CacheUse))
        oldest = &Frames_[i];
    if (!oldest) break;
    CachedStateBytes_ -= oldest->CachedBytes;
    oldest->Cached = {};
    oldest->HasCached = false;
    oldest->CachedBytes = 0;
  }
}

bool TGifVideoSource::ComposeFrame(int32_t Index) {
  if (Index < 0 || Index >= int32_t(Frames_.size())) return false;
  if (Index == LastIndex_) return true;
  // After a failure LastIndex_ is -1, and the second test then forces a restore even for frame 0,
  // which would otherwise look like the next frame.
  if (Index != LastIndex_ + 1 || LastIndex_ < 0) {
    // For Index 27 with states cached at 0 and 10, key goes from 20 to 10. If frame 24 was
    // composed last, decoding goes on from 24; if it was frame 3 or 35, state 10 is restored and
    // 11 to 27 are decoded.
    int32_t key = Index - Index % kKeyFrameStep;
    while (key > 0 && !Frames_[size_t(key)].HasCached) key -= kKeyFrameStep;
    // Going on from the composed frame is shorter when it lies in between.
    if (LastIndex_ >= 0 && LastIndex_ > key && LastIndex_ < Index) {
      key = LastIndex_;
    } else {
      Compositor_->RestoreState(Frames_[size_t(key)].Cached);
      Frames_[size_t(key)].CacheUse = ++CacheClock_;
      LastIndex_ = key;
    }
  }
  while (LastIndex_ < Index) {
    if (!ComposeNext(LastIndex_ + 1)) {
      LastIndex_ = -1;
      return false;
    }
  }
  return true;
}

bool TGifVideoSource::RenderFrame(raster::TDirectBitmap* Out, int32_t Index) {
  if (!ComposeFrame(Index)) return false;
  raster::CopyWholeBitmap(Out, Compositor_->Canvas());
  return true;
}

bool TGifVideoSource::SeekFrame(int32_t Index) {
  // Decoding waits for the next read, which maps the position to a frame and leaves Position_
  // unchanged.
  Position_ = Index;
  return true;
}

bool TGifVideoSource::ReadFrame(TYUVImage* Image) {
  raster::TSysBitmap* plane = Image->GetPlane(4);
  if (!plane) return false;
  bool done = false;
  try {
    done = ComposeFrame(FrameIndexAt(Position_));
    if (done) plane->CopyFrom(Compositor_->Canvas());
  } catch (...) {
    // The plane obtained above is given back through this call on the exception path as well as on
    // the normal one.
    Image->IsPlaneBitmap(4, plane);
    throw;
  }
  Image->IsPlaneBitmap(4, plane);
  if (done) Image->FrameUpdated();
  return done;
}

bool TGifVideoSource::ReadFrameBitmap(raster::TDirectBitmap* Bitmap) {
  return RenderFrame(Bitmap, FrameIndexAt(Position_));
}

bool IsAnimatedGifFile(const core::UString& FileName) {
  try {
    if (!HasGifExtension(FileName)) return false;
    core::TRef<core::TStream> stream = core::ReadFile(FileName);
    if (!stream) return false;
    auto reader = core::New<TFPReaderGif>();
    if (!reader->CheckFormat(stream.Get())) return false;
    reader->ReadFirstFrame(stream.Get());
    return reader->Animated();
  } catch (const std::exception&) {
    return false;
  }
}

void StartGifVideoSourceUnit() {
  static std::once_flag started;
  // A second run would store GifFactory as its own predecessor, and names without the GIF
  // extension would then recurse without end.
  std::call_once(started, [] {
    g_PreviousFactory = SetFrameSourceFactory(&GifFactory);
    InstallGifVideoFileFilter();
  });
}

}  // namespace codecs
