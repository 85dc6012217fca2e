#include "gui/controls/control_utils.h"

#include <algorithm>

#include "os/special_folders.h"

namespace controls {

void FillClippedRect(render3d::TDrawSurface* Drawer, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                     const core::TRect& Clip, uint32_t Color) {
  if (!Drawer || (Color >> 24) == 0) return;
  // 64 bits: a huge width next to a large X must not wrap round.
  const int64_t left = std::max<int64_t>(X, Clip.Left), top = std::max<int64_t>(Y, Clip.Top);
  const int64_t right = std::min<int64_t>(int64_t(X) + Width, Clip.Right);
  const int64_t bottom = std::min<int64_t>(int64_t(Y) + Height, Clip.Bottom);
  if (left < right && top < bottom)
    Drawer->FillRect({int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)}, Color);
}

void DrawClippedOutline(render3d::TDrawSurface* Drawer, const core::TRect& R, const core::TRect& Clip,
                        uint32_t Color) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  FillClippedRect(Drawer, R.Left, R.Top, w, 1, Clip, Color);
  FillClippedRect(Drawer, R.Left, R.Top + 1, 1, h - 2, Clip, Color);
  FillClippedRect(Drawer, R.Right - 1, R.Top + 1, 1, h - 2, Clip, Color);
  FillClippedRect(Drawer, R.Left, R.Bottom - 1, w, 1, Clip, Color);
}

UString ExpandLocalAppData(const UString& Path) {
  static constexpr char16_t kMacro[] = u"%localappdata%";
  constexpr size_t n = sizeof(kMacro) / sizeof(kMacro[0]) - 1;
  UString lower = Path;
  // ASCII folding is enough: the macro is ASCII and folding keeps positions.
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  const size_t p = lower.find(kMacro);
  if (p == UString::npos) return Path;
  UString folder = os::GetAppDataFolder(1, false);
  while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  return Path.substr(0, p) + folder + Path.substr(p + n);
}

}  // namespace controls
