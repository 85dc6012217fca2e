// The process's one 3D engine and the classification of the adapter's maker.
#pragma once

#include <cstdint>

#include "render3d/dev3d_core.h"

namespace render3d {

// The angle of view of the layer's perspective: tan 30 degrees.
extern const double PerspectiveFactor;

// Any thread. The engine, made on first use through Create3DEngine; nil when
// the factory gives none (the next call tries again). Borrowed: it lives
// until Release3DEngine.
T3DEngine* Get3DEngine();
// Frees the engine (at program end).
void Release3DEngine();

enum TGpuVendorKind : uint8_t { gvIntel = 0, gvNvidia = 1, gvAmd = 2, gvOther = 3 };
// The maker of adapter 0 by its vendor id; gvOther without an engine.
TGpuVendorKind GetGpuVendorKind();
TGpuVendorKind GpuVendorKindOf(uint32_t VendorId);

}  // namespace render3d
