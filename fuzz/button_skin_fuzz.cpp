// A button skin from an untrusted package: the first line is a button key,
// the rest the skin's "btn.ini". Whatever the regions and the key say, the
// button (or its error image) must be made without touching memory outside
// the template or the button, and the key must read back as it was built.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "text/button_producer.h"

namespace {

struct TTemplates {
  int32_t Width = 0, Height = 0;
  core::TRef<raster::TImage> Load(const core::UString&) {
    // Small templates of the skin's own size, so that the regions are copied.
    if (Width < 1 || Height < 1 || Width > 256 || Height > 256) return nullptr;
    core::TRef<raster::TDirectBitmap> bitmap =
        raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) bitmap->Lines32(y)[x] = 0xFF000000u | uint32_t(x * 7 + y);
    return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"t");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 16)) return 0;
  core::LeakReportOff = true;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t end = input.find('\n');
  core::UString keyText;
  if (!core::TryUTF8ToUTF16(Data, int32_t(end == std::string::npos ? Size : end) - 1, 0,
                            int32_t(end == std::string::npos ? Size : end), keyText))
    keyText.clear();
  const text::TButtonKey key = text::ParseButtonKey(keyText);
  const core::UString built =
      text::BuildButtonKey(key.Skin, key.State, key.Width, key.Hue, key.Saturation, key.Lightness);
  if (!(text::ParseButtonKey(built) == key)) std::abort();

  TTemplates templates;
  const core::TRef<text::TButtonProducer> producer = core::New<text::TButtonProducer>();
  producer->OnLoadImage = text::TButtonProducer::TLoadImageEvent::Of<&TTemplates::Load>(&templates);
  const core::TRef<core::TStringStream> ini =
      core::New<core::TStringStream>(end == std::string::npos ? std::string() : input.substr(end + 1));
  // A fresh process-wide cache per input: it keeps templates by path.
  text::EndHashBitmaps();
  text::RestartHashBitmaps();
  producer->LoadFromStream(ini.Get(), u"fuzz");
  templates.Width = producer->TemplateWidth;
  templates.Height = producer->TemplateHeight;
  // Widths beyond a small button cost time, not coverage.
  const int32_t width = key.Width % 600;
  const core::TRef<raster::TImage> image =
      producer->GetButtonImage(key.State, width, key.Hue, key.Saturation, key.Lightness);
  if (!image) std::abort();
  return 0;
}
