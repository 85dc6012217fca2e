/*
 * Scales a bitmap's pixels by an opacity, premultiplies them and shows them as a window's
 * per-pixel-alpha image. The extended style is set first, then a 32-bit copy is converted row by
 * row, and the window is resized if needed before it takes the pixels. A step that fails returns
 * false at once and leaves earlier changes, such as the new style, in place.
 */
#include "render3d/layered_window.h"

#include <algorithm>

#include "graphics/raster/fast_dib.h"
#include "platform/window/layered_windows.h"

namespace render3d {

namespace {

// The premultiplied pixel a layered window takes.
uint32_t LayeredPixel(uint32_t P, int32_t Opacity) {
  // Opacity 256 makes the shift exact: alpha 255 stays 255, while 128 gives 127.
  const uint32_t a = ((P >> 24) * uint32_t(Opacity)) >> 8;
  // Scaling by 255 / 256 would darken opaque pixels: a colour of 255 would become 254.
  if (a >= 255) return (P & 0x00FFFFFF) | a << 24;
  const uint32_t b = ((P & 0xFF) * a) >> 8, g = (((P >> 8) & 0xFF) * a) >> 8,
                 r = (((P >> 16) & 0xFF) * a) >> 8;
  return b | g << 8 | r << 16 | a << 24;
}

}  // namespace

bool UpdateLayeredWindowImage(TWindowHandle Window, raster::TBitmap* Bitmap, int32_t Opacity,
                              bool ClickThrough) {
  const uint32_t style = platform::WS_EX_LAYERED | (ClickThrough ? platform::WS_EX_TRANSPARENT : 0);
  if (!Bitmap || !platform::SetWindowExStyle(Window, style)) return false;
  core::TRef<raster::TDibBitmap> dib = raster::CreateDibBitmap(Bitmap->Width(), Bitmap->Height(), 32);
  if (!dib) return false;
  dib->CopyFrom(Bitmap);
  // A negative opacity would turn into a huge unsigned factor in LayeredPixel, and one above 256
  // could push alpha past its byte.
  const int32_t opacity = std::clamp(Opacity, 0, 256);
  platform::TLayeredImage image;
  image.Width = dib->Width();
  image.Height = dib->Height();
  image.Pixels.resize(size_t(image.Width) * size_t(image.Height));
  for (int32_t y = 0; y < image.Height; ++y) {
    const uint32_t* row = dib->ScanLines32(y);
    uint32_t* out = image.Pixels.data() + size_t(y) * size_t(image.Width);
    for (int32_t x = 0; x < image.Width; ++x) out[x] = LayeredPixel(row[x], opacity);
  }
  platform::TWindowRect rect;
  if (!platform::GetWindowRect(Window, rect)) return false;
  image.Position = {rect.Left, rect.Top};
  // The window takes the image's size, where it stands.
  const platform::TWindowRect sized{rect.Left, rect.Top, int32_t(int64_t(rect.Left) + image.Width),
                                    int32_t(int64_t(rect.Top) + image.Height)};
  if ((sized.Right != rect.Right || sized.Bottom != rect.Bottom) && !platform::SetWindowRect(Window, sized))
    return false;
  return platform::UpdateLayeredWindow(Window, std::move(image));
}

}  // namespace render3d
