// The lookup tables through which colours are graded on the graphics card: a
// colour cube (32 x 32 x 32 entries) or a ramp of 256 grey levels. The
// identity table is run through an object's colour filters to grade that
// object; cubes are also run through the output profile's colour transform,
// for RGB content and for video (YUV) content. Video is looked up by the RGB
// its planes give through the studio-range BT.601 matrix (computed by the
// drawer), so its cubes map RGB to RGB as well.
//
// Cube layout: level n (0 .. 31) of a channel stands for the 8-bit value
// v(n) = 8n + n div 4 (v(0) = 0, v(31) = 255). The cube is a bitmap 32 pixels
// wide and 1024 rows high: row 32a + b, column k holds blue v(a), green v(b),
// red v(k) ("R8G8B8", 3 bytes a pixel; the 32-bit cubes are "A8R8G8B8" with
// alpha 255). As a volume texture the rows are z * 32 + y, so x is red, y
// green and z blue.
// Ramp layout: 256 x 16 pixels, every row (i, i, i, 255) at column i.
//
// Threads: the fillers work on the bitmap given; GetConversionCube may be
// called from any thread (one lock); a grade texture belongs to the thread
// that draws on its screen.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/device_texture.h"
#include "scene/object_filters.h"

namespace scene {

constexpr int32_t kCubeLevels = 32;
constexpr int32_t kCubeRows = kCubeLevels * kCubeLevels;
constexpr int32_t kRampWidth = 256, kRampRows = 16;
// The value of cube level N (0 .. 31).
constexpr uint8_t CubeLevelValue(int32_t N) { return raster::LatticeValue(N); }

// The fillers and the identity arithmetic assert the bitmap's size and
// format (32 x 1024, or 256 x 16 for the ramp; "R8G8B8" for the 24-bit forms,
// "A8R8G8B8" for the 32-bit ones): a wrong bitmap is a programming error.
void FillIdentityColorCube(raster::TSysBitmap* Cube);
void FillIdentityColorCube32(raster::TSysBitmap* Cube);
// The entry of row 32a + b, column k converts Y = v(a), U = v(b) - 128,
// V = v(k) - 128 to RGB (c = (Y - 16) x 1.1643835616438356; red c + 1.596 V,
// green c - 0.813 V - 0.391 U, blue c + 2.018 U; in double precision, then
// single, truncated toward zero and clamped to 0 .. 255).
void FillYuvColorCube(raster::TSysBitmap* Cube);
void FillYuvColorCube32(raster::TSysBitmap* Cube);
// A 256 x 16 "A8R8G8B8" bitmap.
void FillGreyRamp(raster::TSysBitmap* Ramp);
// Byte by byte, modulo 256: the cube minus (plus) the identity, turning a
// 24-bit cube into its differences from the identity and back.
void SubtractIdentityCube(raster::TSysBitmap* Cube);
void AddIdentityCube(raster::TSysBitmap* Cube);

// The 32-bit cube that converts RGB content (Rgb) or video content (the RGB
// of its matrix) from its source profile into Profile (the output profile when nil; no conversion
// while colour management is off). One cube per kind is kept and shared
// while it was made for a profile of the same name and bytes; another profile
// makes a new one and the kept one is dropped (a caller's reference keeps it
// alive).
// Nil only when no bitmap could be made.
core::TRef<raster::TSysBitmap> GetConversionCube(bool Rgb, raster::TColorProfile* Profile);
// Whether content of that kind needs its conversion cube for Profile (nil:
// the output profile) to be drawn right. Not while colour management is off,
// nor when that profile holds the content's source profile's own bytes (the
// transform between them is the identity, within rounding): the cube is then
// the identity, and the drawer draws without lookups (video through its
// matrix alone). Any thread.
bool NeedsConversionCube(bool Rgb, raster::TColorProfile* Profile);
// The 24-bit cube ("R8G8B8") that converts a picture tagged with Source
// (nil: sRGB) into Target (nil: the output profile): the identity cube run
// through the colour transform between them. Nil when no transform exists
// (no hook, the same profile, one the library refuses), when it converted
// nothing, or when no bitmap could be made. Any thread.
core::TRef<raster::TSysBitmap> MakeConversionTable(raster::TColorProfile* Source, raster::TColorProfile* Target);
// Drops both kept cubes (the end of the unit; tests).
void FreeConversionCubes();
// The source profiles of content: the built-in "sRGB" for pictures and
// "YUVsRGB" for video.
raster::TColorProfile* RGBSourceProfile();
raster::TColorProfile* VideoSourceProfile();

// Kinds of grade textures.
enum : int32_t { gkRamp = 0, gkCube = 1 };

// A lookup texture for drawing: kind gkCube is a 32 x 32 x 32 volume, any
// other kind a 256 x 16 ramp. Its table is Base when set, else the identity,
// run through Filter's chain when set. The device object is made on the first
// GetTexture while the screen's device is ready and made again after the
// device was lost.
class TCustomColorGradeTexture : public render3d::TCustomColoringTexture {
 public:
  TCustomColorGradeTexture(render3d::T3DScreen* Screen, int32_t Kind);

  bool OwnsBase = false;
  raster::TSysBitmap* Base = nullptr;  // owned when OwnsBase; the table's layout and size
  int32_t Kind;

  TObjectFilter* Filter() const { return Filter_.Get(); }
  // Stores the chain (a reference of its own), drops the texture and makes it
  // again at once.
  void SetFilter(TObjectFilter* AFilter);
  // Replaces Base (the old one released when it was owned). A bitmap of the
  // wrong size or format is refused (logged) and the identity used instead;
  // a cube may be 24-bit ("R8G8B8"), widened to the texture's 32 bits.
  void SetBase(raster::TSysBitmap* Bitmap, bool Owns);

  // Nil while the screen's device is not ready or the texture cannot be made.
  render3d::TBaseTexture* GetTexture() override;

 protected:
  void Dispose() override;

 private:
  void FillTable(raster::TSysBitmap* Rows);
  core::TRef<TObjectFilter> Filter_;
};

}  // namespace scene
