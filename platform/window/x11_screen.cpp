/*
 * Answers questions about an X screen (monitor rectangles, pixel density, pixel contents) over a
 * Display the caller passes in. Library functions come from one table that is filled on first use,
 * and its flags decide whether a query can run at all. Xlib macros such as DefaultScreen read the
 * Display structure directly, and XGetPixel and XDestroyImage go through pointers in the image, so
 * they need no entry there. Monitor work areas combine RandR's rectangles with two root window
 * properties.
 */
#include "platform/window/x11_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <algorithm>
#include <type_traits>

namespace platform {
namespace {

struct TCalls {
  decltype(&::XRRGetMonitors) GetMonitors = nullptr;
  decltype(&::XRRFreeMonitors) FreeMonitors = nullptr;
  decltype(&::XInternAtom) InternAtom = nullptr;
  decltype(&::XGetWindowProperty) GetProperty = nullptr;
  decltype(&::XFree) Free = nullptr;
  decltype(&::XGetImage) GetImage = nullptr;
  bool X11 = false, RandR = false;
};

const TCalls& Calls() {
  static const TCalls calls = [] {
    TCalls c;
    auto take = [](void* Library, const char* Name, auto& Call) {
      // On glibc a null handle is RTLD_DEFAULT, which would search the libraries already loaded,
      // so a failed dlopen skips the lookup.
      Call = Library ? reinterpret_cast<std::remove_reference_t<decltype(Call)>>(::dlsym(Library, Name)) : nullptr;
      return Call != nullptr;
    };
    // Kept loaded for the process's life.
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    void* randr = ::dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first missing symbol and leaves the later pointers null, so callers
    // test the flag before using any of them.
    c.X11 = take(x11, "XInternAtom", c.InternAtom) && take(x11, "XGetWindowProperty", c.GetProperty) &&
            take(x11, "XFree", c.Free) && take(x11, "XGetImage", c.GetImage);
    // RandR implies X11, so X11Monitors can test this flag alone and still call RootCardinals.
    c.RandR = c.X11 && take(randr, "XRRGetMonitors", c.GetMonitors) && take(randr, "XRRFreeMonitors", c.FreeMonitors);
    return c;
  }();
  return calls;
}

// A CARDINAL list property of the root window; empty when missing.
std::vector<long> RootCardinals(Display* D, const char* Name) {
  const TCalls& c = Calls();
  std::vector<long> values;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // True means only look up: a name no client has interned gives None and is not created.
  const Atom atom = c.InternAtom(D, Name, True);
  if (atom == None || c.GetProperty(D, DefaultRootWindow(D), atom, 0, 1024, False, XA_CARDINAL, &type, &format,
                                    &count, &after, &data) != Success)
    return values;
  // Xlib hands format 32 items over as longs, 8 bytes each on 64-bit Linux, hence the cast to long
  // and not to int32_t.
  if (data && type == XA_CARDINAL && format == 32) {
    const long* v = reinterpret_cast<const long*>(data);
    values.assign(v, v + count);
  }
  if (data) c.Free(data);
  return values;
}

TMonitorRect Intersection(const TMonitorRect& A, const TMonitorRect& B) {
  const TMonitorRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                       std::min(A.Bottom, B.Bottom)};
  // Rectangles that only touch, such as 0..1920 and 1920..3840, give all zeros, so callers need to
  // test only Right against Left.
  return r.Right > r.Left && r.Bottom > r.Top ? r : TMonitorRect{};
}

}  // namespace

std::vector<TX11Monitor> X11Monitors(void* DisplayPtr) {
  auto* d = static_cast<Display*>(DisplayPtr);
  const TCalls& c = Calls();
  std::vector<TX11Monitor> monitors;
  if (!d || !c.RandR) return monitors;
  int count = 0;
  XRRMonitorInfo* list = c.GetMonitors(d, DefaultRootWindow(d), True, &count);
  if (!list) return monitors;
  // The desktop's work area (of the current desktop), cut to each monitor.
  const std::vector<long> areas = RootCardinals(d, "_NET_WORKAREA");
  const std::vector<long> current = RootCardinals(d, "_NET_CURRENT_DESKTOP");
  const size_t desktop = current.empty() ? 0 : size_t(std::max(0L, current[0]));
  TMonitorRect area;
  // Each desktop has four values (x, y, width, height): desktop 1 starts at index 4 and needs a
  // list of 8. A shorter list leaves area empty.
  if (areas.size() >= 4 * (desktop + 1)) {
    const long* a = &areas[4 * desktop];
    area = {int32_t(a[0]), int32_t(a[1]), int32_t(a[0] + a[2]), int32_t(a[1] + a[3])};
  }
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = list[i];
    TX11Monitor info;
    info.Bounds = {m.x, m.y, m.x + m.width, m.y + m.height};
    info.WorkArea = area.Right > area.Left ? Intersection(info.Bounds, area) : TMonitorRect{};
    // With no usable area, or one that misses this monitor, the whole monitor counts as work area.
    if (info.WorkArea.Right <= info.WorkArea.Left) info.WorkArea = info.Bounds;
    if (m.primary)
      monitors.insert(monitors.begin(), info);
    else
      monitors.push_back(info);
  }
  c.FreeMonitors(list);
  return monitors;
}

bool X11PixelsPerInch(void* DisplayPtr, int32_t& X, int32_t& Y) {
  auto* d = static_cast<Display*>(DisplayPtr);
  if (!d) return false;
  const int screen = DefaultScreen(d);
  const int wmm = DisplayWidthMM(d, screen), hmm = DisplayHeightMM(d, screen);
  if (wmm <= 0 || hmm <= 0) return false;
  // 25.4 mm to the inch, rounded to nearest: 1920 pixels over 508 mm give 96.
  X = int32_t(DisplayWidth(d, screen) * 254.0 / (wmm * 10.0) + 0.5);
  Y = int32_t(DisplayHeight(d, screen) * 254.0 / (hmm * 10.0) + 0.5);
  return true;
}

bool X11CaptureScreen(void* DisplayPtr, const TMonitorRect& Rect, std::vector<uint32_t>& Pixels) {
  auto* d = static_cast<Display*>(DisplayPtr);
  const TCalls& c = Calls();
  // Widened first, since the difference of two int32_t coordinates may not fit in 32 bits.
  const int64_t w = int64_t(Rect.Right) - Rect.Left, h = int64_t(Rect.Bottom) - Rect.Top;
  if (!d || !c.X11 || w <= 0 || h <= 0 || w * h > (int64_t(1) << 26)) return false;
  Pixels.assign(size_t(w * h), 0xFF000000u);
  const int screen = DefaultScreen(d);
  const TMonitorRect on =
      Intersection(Rect, {0, 0, int32_t(DisplayWidth(d, screen)), int32_t(DisplayHeight(d, screen))});
  if (on.Right <= on.Left) return true;
  // XGetImage fails with BadMatch for a root area reaching off the screen, so only the clipped
  // part is requested.
  XImage* image = c.GetImage(d, DefaultRootWindow(d), on.Left, on.Top, unsigned(on.Right - on.Left),
                             unsigned(on.Bottom - on.Top), AllPlanes, ZPixmap);
  if (!image) return false;
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                      image->blue_mask == 0xFF;
  for (int y = 0; y < image->height; ++y) {
    // The clipped part is placed at its offset within Rect: for Rect at (-10, -5) and 100 wide,
    // screen pixel (0, 0) lands at 5 * 100 + 10 = 510.
    uint32_t* row = &Pixels[size_t(int64_t(on.Top - Rect.Top + y) * w + (on.Left - Rect.Left))];
    const auto* src = reinterpret_cast<const uint32_t*>(image->data + int64_t(y) * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x)
      row[x] = 0xFF000000u | (direct ? src[x] & 0xFFFFFF : uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
  }
  XDestroyImage(image);
  return true;
}

}  // namespace platform
