/*
 * Clips rectangles in 64-bit arithmetic before filling them, and swaps a folder macro for the real
 * path. Fills and outlines both end in FillClipped64, which alone calls the drawing surface. The
 * path routine shares no state with them.
 */
#include "gui/controls/control_utils.h"

#include <algorithm>

#include "os/special_folders.h"

namespace controls {

namespace {

// In 64 bits: a rectangle spanning the 32-bit plane, or a huge width next
// to a large X, must not wrap round.
void FillClipped64(render3d::TDrawSurface* Drawer, int64_t X, int64_t Y, int64_t Width, int64_t Height,
                   const core::TRect& Clip, uint32_t Color) {
  if (!Drawer || (Color >> 24) == 0) return;
  const int64_t left = std::max<int64_t>(X, Clip.Left), top = std::max<int64_t>(Y, Clip.Top);
  const int64_t right = std::min<int64_t>(X + Width, Clip.Right);
  const int64_t bottom = std::min<int64_t>(Y + Height, Clip.Bottom);
  // Both edges now lie within Clip, so the casts lose nothing. With X 2147483640, Width 100 and
  // Clip.Right 800, right is 800, left lies beyond it and nothing is drawn.
  if (left < right && top < bottom)
    Drawer->FillRect({int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)}, Color);
}

}  // namespace

void FillClippedRect(render3d::TDrawSurface* Drawer, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                     const core::TRect& Clip, uint32_t Color) {
  FillClipped64(Drawer, X, Y, Width, Height, Clip, Color);
}

void DrawClippedOutline(render3d::TDrawSurface* Drawer, const core::TRect& R, const core::TRect& Clip,
                        uint32_t Color) {
  const int64_t l = R.Left, t = R.Top, r = R.Right, b = R.Bottom, w = r - l, h = b - t;
  FillClipped64(Drawer, l, t, w, 1, Clip, Color);
  // The sides cover rows t + 1 to b - 2: for top 10 and bottom 15, rows 11 to 13. Heights below 3
  // leave them empty.
  FillClipped64(Drawer, l, t + 1, 1, h - 2, Clip, Color);
  FillClipped64(Drawer, r - 1, t + 1, 1, h - 2, Clip, Color);
  FillClipped64(Drawer, l, b - 1, w, 1, Clip, Color);
}

UString ExpandLocalAppData(const UString& Path) {
  static constexpr char16_t kMacro[] = u"%localappdata%";
  constexpr size_t n = sizeof(kMacro) / sizeof(kMacro[0]) - 1;
  UString lower = Path;
  // ASCII folding is enough: the macro is ASCII and folding keeps positions.
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  // The search runs on the folded copy, but the result is cut from Path, so the rest keeps its
  // case.
  const size_t p = lower.find(kMacro);
  if (p == UString::npos) return Path;
  UString folder = os::GetAppDataFolder(1, false);
  while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  return Path.substr(0, p) + folder + Path.substr(p + n);
}

}  // namespace controls
