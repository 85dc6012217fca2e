// Pictures on the 3D drawer's target: images (their own attached texture, or
// the tiled texture item the drawer's texture source makes for them), decoded
// video frames with grading, deinterlacing and chroma key, and tiled texture
// items placed by a drawing transform.
//
// Geometry: source point (u, v) lands at O + (u - P.x) * AX + (v - P.y) * AY
// (AX, AY: the 3D displacement of one source pixel). Crops are in source
// pixels (video: luma pixels). Opacity in percent (100 = opaque).
// Values come from project files: none of them asserts. An empty video crop
// draws nothing and an unknown deinterlace mode draws as 0, each told once in
// the log.
// Threads: the thread that draws on the drawer's screen.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "render3d/drawer3d.h"
#include "render3d/tiled_texture.h"

namespace render3d {

class TCustomColoringTexture;

// Defaults are those of a plain opaque draw (also the pattern of masked draws).
struct TImageDrawParams {
  uint8_t Antialiased = 0;
  uint8_t Premultiplied = 0;  // the picture's colours are premultiplied by alpha
  uint8_t Reserved[2] = {0, 0};
  float Opacity = 100;
  uint8_t Smoothing = 2;              // 0: nearest texel; else filtered
  core::TFloatRect Crop{0, 0, 0, 0};  // image pixels; empty: the whole image
  uint8_t TintOn = 0;
  raster::TFColor Tint{255, 255, 255};
  int32_t LevelOfDetail = 0;  // the image at 1 / 2^level of its size
  float ItemSingle = 0;       // handed to the texture item as its level-of-detail bias
  uint8_t Atlas = 0;
  int32_t AtlasColumns = 1, AtlasRows = 1;
  int32_t ItemInteger = -1;                   // handed to the texture item as its user value
  float GradeMix = 0;                         // t, 0 .. 1
  TCustomColoringTexture* Lookup1 = nullptr;  // borrowed
  TCustomColoringTexture* Lookup2 = nullptr;  // borrowed
  uint8_t ColourMode = 0;                     // 0 no grading, 1 volume lookups, other: curve lookups
};

struct TYUVDrawParams {
  float Opacity = 100;
  uint8_t Antialiased = 0;
  uint8_t Deinterlace = 0;            // 0 none, 1 keep the first field, 2 the second; others as 0
  core::TFloatRect Crop{0, 0, 0, 0};  // luma pixels; empty draws nothing
  uint8_t ChromaKeyOn = 0;
  float KeyU = 0, KeyV = 0;  // 0 .. 1
  float ChromaThreshold = 0;
  float GradeMix = 0;
  // The RGB to RGB volumes the planes' colour goes through after the fixed
  // studio-range BT.601 matrix. Without both, planes drawn without key and
  // field mode are converted by the matrix alone.
  TCustomColoringTexture* Lookup1 = nullptr;  // borrowed
  TCustomColoringTexture* Lookup2 = nullptr;  // borrowed
  uint8_t ColourMode = 0;                     // the RGB path only
};

// The texture item of Image for a draw of Params from the drawer's texture
// source (nil without one, or when it makes none).
TMultiTexture6* ImageTextureItem(T3DDrawer& Drawer, raster::TImage* Image, const TImageDrawParams& Params);

// The TCustomTexture among Image's tags (borrowed), or nil.
TCustomTexture* AttachedTexture(raster::TImage* Image);

// An image with a TCustomTexture among its tags draws that texture; else the
// texture source's item for it (nothing when there is neither).
void DrawImage(T3DDrawer& Drawer, raster::TImage* Image, const core::T3DPoint& Origin,
               const core::TFloatPoint& Position, const core::T3DPoint& AxisX, const core::T3DPoint& AxisY,
               const TImageDrawParams& Params);

// Planes converted by the video shaders when the adapter runs them; the
// single 32-bit picture optionally graded; else the fallback picture plain.
// A nil frame or one without the textures of its path draws nothing.
void DrawYUV(T3DDrawer& Drawer, T3DYUV* Frame, const core::T3DPoint& Origin,
             const core::TFloatPoint& Position, const core::T3DPoint& AxisX, const core::T3DPoint& AxisY,
             const TYUVDrawParams& Params);

// A tiled picture laid in the plane through Origin spanned by AxisA and AxisB
// (z = 0; a picture pixel steps one axis length): the part SourceRect of the
// picture (its own pixels) drawn through Drawer with its tiles that meet it.
// The plane's normal AxisA x AxisB becomes the texture's Normal. Nil draws
// nothing.
void DrawMultiTextureInPlane(TMultiTexture6* Texture, const core::TFloatPoint& Origin, T3DDrawer& Drawer,
                             const core::TFloatRect& SourceRect, const core::TFloatPoint& AxisA,
                             const core::TFloatPoint& AxisB);

// The drawer's texture source and YUV images are this library's: the
// program's start (and tests) install them once. Hooks already set stay.
void InstallPictureHooks();

}  // namespace render3d
