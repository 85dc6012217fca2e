// "Shadow: " names on untrusted text (they come from projects): any name must
// read into parameters whose text form reads back to itself, and loading the
// name through a source with the shadow provider must give a picture (the
// shadow, or a transparent pixel) within the shadow's pixel budget, never
// crash, hang or take unbounded memory. Shape pictures are never found here,
// so they load as placeholders.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "scene/scene_units.h"
#include "scene/shadow_generator.h"

namespace {

// Opens nothing: every shape is a missing picture.
class TEmptySource : public scene::TFileSource {
 public:
  core::TRef<core::TStream> OpenFile(const core::UString&) override { return nullptr; }
};

// Pictures beyond this are parsed and checked but not rendered, to keep the
// fuzzer's runs short; the budget itself is covered by the tests.
constexpr double kRenderedPixels = 1 << 20;

bool Small(const scene::TShadowParams& P) {
  float w = (P.Rect.Right - P.Rect.Left) + 2 * P.MarginX, h = (P.Rect.Bottom - P.Rect.Top) + 2 * P.MarginY;
  const float f = scene::ReduceShadowSize(w, h);
  const double border = std::ceil((double(P.Blur) / f + 1) * 2.5);
  return (double(w) + 2 * border) * (double(h) + 2 * border) <= kRenderedPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096) return 0;
  scene::EnsureSceneUnits();
  const core::UString text(Data, Data + Size);  // each byte one character
  const core::UString name = text.rfind(scene::kShadowPrefix, 0) == 0 ? text : scene::kShadowPrefix + text;

  scene::TShadowParams params;
  scene::ShadowParamsFromText(params, name);
  const core::UString key = scene::ShadowKey(params);
  scene::TShadowParams again;
  scene::ShadowParamsFromText(again, key);
  if (scene::ShadowKey(again) != key) std::abort();
  if (!params.TextForm.empty() && params.TextForm != scene::ShadowParamsToText(params)) std::abort();

  scene::TShadowParams normalised = params;
  if (scene::NormaliseShadowParams(normalised) && (normalised.Rect.Left != 0 || normalised.Rect.Top != 0))
    std::abort();

  if (!scene::ShadowParamsUsable(params) || Small(params)) {
    core::TRef<TEmptySource> source = core::New<TEmptySource>();
    core::TRef<scene::TShadowGenerator> generator = core::New<scene::TShadowGenerator>();
    core::TRef<scene::TCallbackHandle> provider = source->AddImageProvider(generator->ImageProvider());
    core::TRef<scene::TFileAccessor> accessor = core::New<scene::TFileAccessor>(source.Get());
    core::TRef<raster::TImage> image = accessor->LoadImage(name);
    if (!image) std::abort();
    const raster::TSize size = image->Params().Size;
    if (int64_t(size.Width) * size.Height > scene::kMaxShadowPixels) std::abort();
    if (!scene::ShadowParamsUsable(params) && (size.Width != 1 || size.Height != 1)) std::abort();
  }
  if (scene::ImageCacheHandleCount() != 0) std::abort();
  return 0;
}
