// Slide hosts for the scene's tests: an accessor over a real file source of
// its own (so that the host's picture loader is registered with no other
// test's source) and fixed callbacks.
#pragma once

#include "scene/file_accessor.h"
#include "scene/runtime_slide.h"

namespace scene::test_support {

// A host whose output buffer is BufferW x BufferH pixels and whose project
// has no sections. Accessor nil: a new real file accessor.
inline core::TRef<TXylSlideHost> MakeTestHost(TFileAccessor* Accessor = nullptr, int32_t BufferW = 64,
                                              int32_t BufferH = 32,
                                              TXylSlideHost::TEffectResourceCallback Resources = {}) {
  core::TRef<TFileAccessor> accessor = Accessor ? core::TRef<TFileAccessor>(Accessor) : CreateRealFileAccessor();
  return core::New<TXylSlideHost>(
      accessor.Get(), true, u"",
      [BufferW, BufferH](int32_t& W, int32_t& H) {
        W = BufferW;
        H = BufferH;
      },
      [](const core::UString&) -> ini::TIniList* { return nullptr; }, std::move(Resources));
}

}  // namespace scene::test_support
