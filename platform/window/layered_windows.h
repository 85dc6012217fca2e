// Extended window styles and per-pixel-alpha (layered) window images.
//
// A layered window shows a 32-bit premultiplied B, G, R, A image instead of
// painting. This layer keeps the last image given to each window (what a
// headless session shows, and what tests read back) and hands it to the
// windowing backend's presenter when one is installed.
//
// Threads: any; the table is locked.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/windows.h"

namespace platform {

constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr uint32_t WS_EX_LAYERED = 0x00080000;

// Replaces the window's extended style; false for an unknown window. (A
// success is told apart from a previous style of 0, unlike the answer of the
// system call this stands in for.)
bool SetWindowExStyle(TWindowHandle Window, uint32_t Style);
// 0 for an unknown window or one never given a style.
uint32_t GetWindowExStyle(TWindowHandle Window);

struct TLayeredImage {
  TWindowPoint Position;  // desktop pixels
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // premultiplied, rows top first, Width per row
};

// Shows Image on a window whose style holds WS_EX_LAYERED; false for an
// unknown window, one that is not layered, or a size that does not match the
// pixels. The presenter (when set) gets every image shown.
bool UpdateLayeredWindow(TWindowHandle Window, TLayeredImage Image);
// The last image shown on Window; false when there is none.
bool GetLayeredImage(TWindowHandle Window, TLayeredImage& Image);

using TLayeredPresenter = void (*)(TWindowHandle Window, const TLayeredImage& Image);
void SetLayeredPresenter(TLayeredPresenter Presenter);

}  // namespace platform
