#include "graphics/codecs/frame_source.h"

#include <atomic>

namespace codecs {
namespace {

std::atomic<TFrameSourceFactory> g_Factory{nullptr};
std::atomic<TFrameSourceNameFilter> g_NameFilter{nullptr};

}  // namespace

TFrameSourceFactory SetFrameSourceFactory(TFrameSourceFactory Factory) { return g_Factory.exchange(Factory); }

TFrameSourceNameFilter SetFrameSourceNameFilter(TFrameSourceNameFilter Filter) {
  return g_NameFilter.exchange(Filter);
}

core::TRef<TFrameSource> CreateFrameSource(core::TStream* Stream, bool OwnsStream,
                                           const core::UString& Name) {
  TFrameSourceFactory factory = g_Factory.load();
  TFrameSourceNameFilter filter = g_NameFilter.load();
  if (!factory || (filter && !filter(Name))) {
    if (OwnsStream) core::Free(Stream);
    return nullptr;
  }
  return factory(Stream, OwnsStream, Name, false, false);
}

}  // namespace codecs
