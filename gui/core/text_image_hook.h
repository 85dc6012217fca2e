// The framework's text-rendering hook: how drawn controls that want a whole
// text as one picture get it. The program installs its renderer at start-up;
// until then (and in tests that install none) the hook is nil and callers
// draw no text picture.
//
// The renderer answers the text drawn in Font (nil for no text or one too
// large to render) and sets Origin to where the picture's top-left lies
// relative to the pen, in pixels. GUI thread; the hook is set before any
// form exists.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "text/font_params.h"

namespace gui {

using TRenderTextImageFunc = core::TRef<raster::TImage> (*)(const text::TFontParams& Font,
                                                            const core::UString& Text, core::TPoint& Origin);

// The installed renderer; nil when none.
inline TRenderTextImageFunc& TextImageRenderer() {
  static TRenderTextImageFunc renderer = nullptr;
  return renderer;
}

}  // namespace gui
