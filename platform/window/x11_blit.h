// Copies pixel rows onto X windows for the SDL backend: each window keeps
// one image of the server's pixel format (grown to the largest block asked
// for) and a graphics context. With the MIT-SHM extension (a local server)
// the image lives in shared memory and the server reads it in place; the
// copy waits until the server has read it, so the next one may write the
// image again. Without the extension, or when attaching the memory fails,
// the pixels travel in the request.
//
// TrueColor (and DirectColor) visuals are served at any depth whose pixels
// take 8, 16, 24 or 32 bits (16-bit servers get the top bits of each
// channel); colour-mapped ones (PseudoColor and the like) answer false.
// Xlib's types stay in the .cpp (Display and window are passed as numbers).
//
// Threads: the GUI thread, whose X connection Display is.
#pragma once

#include <cstdint>

#include "platform/window/windows.h"

namespace platform {

// Copies the W x H block of Source at (SX, SY) to (X, Y) of the X window
// XWindow (the caller clipped both); Key names the window's kept image.
bool X11BlitRows(TWindowHandle Key, void* Display, uint64_t XWindow, int32_t X, int32_t Y, int32_t W,
                 int32_t H, const TPixelRows& Source, int32_t SX, int32_t SY);
// Count pixels of blue, green, red (and, with 4 bytes per pixel, an unused
// byte) as 32-bit pixels 0x00RRGGBB, the layout of the usual 24- and 32-bit
// visuals. Vector false forces the scalar loop (tests compare the two); the
// vector loop also follows XYL_SIMD ("scalar" or "sse2" turn it off).
void BgrRowToXPixels(const uint8_t* In, uint32_t* Out, int32_t Count, int32_t BytesPerPixel,
                     bool Vector = true);
// Frees the kept image of a window (when it is destroyed), or of all.
void X11ForgetBlitTarget(TWindowHandle Key);
void X11ForgetAllBlitTargets();
// Whether the window's last copy went through shared memory; for tests and diagnostics.
bool X11BlitUsesSharedMemory(TWindowHandle Key);
// Allows (the default) or forbids shared memory for images made afterwards;
// for tests of the other path.
void SetX11SharedMemoryBlits(bool Allowed);

}  // namespace platform
