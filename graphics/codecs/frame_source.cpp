#include "graphics/codecs/frame_source.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

#include "core/date_time.h"
#include "core/hash_list.h"
#include "core/hook_registry.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/folder_listing.h"
#include "platform/kernel/file_io.h"

namespace codecs {
namespace {

std::atomic<TFrameSourceFactory> g_Factory{nullptr};
std::atomic<TVideoFileFilter> g_VideoFileFilter{nullptr};
// Key to slot in Params; entries are only ever added.
struct TVideoParamsCache {
  std::mutex Lock;
  core::TIntHashList Index;
  std::vector<TVideoParams> Params;
};

// Made on first use and never destroyed: workers may still ask while the
// program's statics are torn down.
TVideoParamsCache& Cache() {
  static TVideoParamsCache* cache = new TVideoParamsCache;
  return *cache;
}

}  // namespace

void TFrameSource::AddOwnedObject(core::TRefObject* Object) {
  if (!Object) return;
  if (!OwnedObjects_) OwnedObjects_ = std::make_unique<std::vector<core::TRefObject*>>();
  OwnedObjects_->push_back(Object);
}

void TYUVImage::Invalidate() {
  // Told once until a decode clears the flag again.
  if (Invalid.exchange(true)) return;
  TInvalidatedHandler handler;
  {
    std::lock_guard<std::mutex> guard(HandlerLock_);
    handler = OnInvalidated_;
  }
  // Outside the lock: the handler takes its own.
  if (handler) handler(this);
}

void TYUVImage::SetInvalidatedHandler(TInvalidatedHandler Handler) {
  std::lock_guard<std::mutex> guard(HandlerLock_);
  OnInvalidated_ = std::move(Handler);
}

void TFrameSource::Dispose() {
  if (OwnedObjects_) {
    for (core::TRefObject* object : *OwnedObjects_) core::Free(object);
    OwnedObjects_.reset();
  }
  core::TRefObject::Dispose();
}

XYL_DECLARE_HOOK(g_FrameSourceFactoryHook, "codecs::SetFrameSourceFactory");
TFrameSourceFactory SetFrameSourceFactory(TFrameSourceFactory Factory) {
  if (Factory) g_FrameSourceFactoryHook.MarkInstalled();
  return g_Factory.exchange(Factory);
}

XYL_DECLARE_HOOK(g_VideoFileFilterHook, "codecs::SetVideoFileFilter");
TVideoFileFilter SetVideoFileFilter(TVideoFileFilter Filter) {
  if (Filter) g_VideoFileFilterHook.MarkInstalled();
  return g_VideoFileFilter.exchange(Filter);
}

TVideoFileFilter GetVideoFileFilter() { return g_VideoFileFilter.load(); }

bool VideoFileFilter(const core::UString& FileName) {
  TVideoFileFilter filter = g_VideoFileFilter.load();
  return !filter || filter(FileName);
}

core::TRef<TFrameSource> CreateFrameSource(core::TStream* Stream, bool OwnsStream, const core::UString& Name,
                                           bool WantHardware, bool AllowThreads) {
  TFrameSourceFactory factory = g_Factory.load();
  // The filter is asked only when there is a factory to hand the name to.
  if (!factory || !VideoFileFilter(Name)) {
    if (OwnsStream) core::Free(Stream);
    return nullptr;
  }
  core::TRef<TFrameSource> source = factory(Stream, OwnsStream, Name, WantHardware, AllowThreads);
  if (source) {
    std::string key = VideoParamsCacheKey(Name);
    if (!key.empty()) StoreVideoParams(key, source->VideoParams());
  }
  return source;
}

std::string VideoParamsCacheKey(const core::UString& FileName) {
  os::TFileParams info;
  if (FileName.empty() || FileName.find(u'\0') != core::UString::npos) return {};
  // Through a link the time is that of the video it names: a video replaced
  // behind the link must not keep the answer for the old one.
  const std::string target = platform::ResolveSaveTarget(os::ToNativePath(FileName));
  if (target.empty() || !os::GetFileInfo(os::FromNativePath(target), info) || info.IsDirectory) return {};
  return core::UTF16ToUTF8(FileName) + ":" +
         core::UTF16ToUTF8(core::FormatSystemTimeText(info.LastWriteTime, u"DD.MM.YYYY",
                                                      core::ftHours | core::ftMinutes | core::ftSeconds));
}

void StoreVideoParams(const std::string& Key, const TVideoParams& Params) {
  TVideoParamsCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  if (cache.Index.GetValue(Key, -1) >= 0) return;
  // The doubling from 16 that the slots have always grown by.
  if (cache.Params.size() == cache.Params.capacity())
    cache.Params.reserve(cache.Params.empty() ? 16 : cache.Params.capacity() * 2);
  cache.Index.SetValue(Key, int32_t(cache.Params.size()));
  cache.Params.push_back(Params);
}

bool FindVideoParams(const std::string& Key, TVideoParams& Params) {
  TVideoParamsCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  int32_t slot = cache.Index.GetValue(Key, -1);
  if (slot < 0) return false;
  Params = cache.Params[size_t(slot)];
  return true;
}

int32_t VideoParamsCacheCount() {
  TVideoParamsCache& cache = Cache();
  std::lock_guard<std::mutex> guard(cache.Lock);
  return int32_t(cache.Params.size());
}

void GetVideoFileParams(TVideoParams& Params, const core::UString& FileName) {
  Params = {};
  std::string key = VideoParamsCacheKey(FileName);
  if (key.empty() || FindVideoParams(key, Params)) return;
  // A device or pipe under a video name would feed the decoder data without
  // end (or block it): only regular files are probed.
  platform::TFileFacts facts;
  if (!platform::GetFileFacts(os::ToNativePath(FileName), facts) || facts.IsSpecial) return;
  core::TRef<os::TFileStream> stream;
  try {
    stream = os::OpenFileStreamRead(FileName);
  } catch (const std::exception&) {
    return;
  }
  if (!stream) return;
  core::TRef<TFrameSource> source = CreateFrameSource(stream.Detach(), true, FileName);
  if (!source) return;
  // Under the key read before the probe: a file changed meanwhile is probed
  // again on the next question instead of answering for its new time.
  StoreVideoParams(key, source->VideoParams());
  Params = source->VideoParams();
}

TVideoParams GetVideoFileParams(const core::UString& FileName) {
  TVideoParams params;
  GetVideoFileParams(params, FileName);
  return params;
}

int32_t VideoParamsDurationMs(const TVideoParams& Params) {
  if (!(Params.FrameRate > 0)) return 0;
  double ms = std::nearbyint(double(Params.FrameCount) / Params.FrameRate * 1000.0);
  if (ms >= double(INT32_MAX)) return INT32_MAX;
  if (ms <= double(INT32_MIN)) return INT32_MIN;
  return int32_t(ms);
}

int32_t GetVideoRotation(const TVideoParams& Params) {
  int32_t r = Params.Rotation % 360;
  return r < 0 ? r + 360 : r;
}

std::pair<int32_t, int32_t> GetVideoDisplaySize(const TVideoParams& Params, bool WithRotation) {
  int32_t width = Params.Width, height = Params.Height;
  // In 64 bits: a hostile height must not overflow the product.
  if (Params.AspectKind == 1) width = int32_t(std::min<int64_t>(int64_t(height) * 4 / 3, INT32_MAX));
  if (Params.AspectKind == 2) width = int32_t(std::min<int64_t>(int64_t(height) * 16 / 9, INT32_MAX));
  if (WithRotation) {
    int32_t rotation = GetVideoRotation(Params);
    if (rotation == 90 || rotation == 270) std::swap(width, height);
  }
  return {width, height};
}

bool IsLargeH264Video(const TVideoParams& Params) {
  return Params.Codec == "H264" && int64_t(Params.Width) * Params.Height > 920000;
}

}  // namespace codecs
