// Soft drop shadows of slide objects and laid-out text.
//
// A shadow is described by TShadowParams; its text form ("Shadow: " and
// thirteen values, then ":" and the shape picture's name) doubles as a file
// name: a TShadow loads the picture of that name through the file accessor,
// the shadow provider of the file source recognises the prefix and lets
// TShadowGenerator::Generate render it, and the image cache shares the
// result among all objects whose shadows are alike. Shadows of plain
// rectangles are made in a normalised size (about 40000 pixels) so that
// boxes of any size share one picture, stretched when drawn.
//
// Shadow names may come from projects: values that are not finite, that are
// beyond kMaxShadowExtent, a blur whose picture would exceed
// kMaxShadowPixels, or a shape that is itself a shadow give no shadow
// (ShadowParamsUsable), never an assertion or a costly picture.
//
// Threads: params and TShadow belong to their owner's thread; Generate and
// the provider may run on any number of threads at once.
#pragma once

#include <cstdint>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/filtered_resample.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"
#include "scene/file_accessor.h"
#include "text/asyn_text_producer.h"

namespace scene {

using core::UString;

inline constexpr char16_t kShadowPrefix[] = u"Shadow: ";
// Largest pixel count and side of a mask; larger shadows are made at a
// power-of-two reduction and enlarged when drawn.
constexpr double kMaxShadowMaskPixels = 700000;
constexpr double kMaxShadowMaskSide = 10000;
// The area normalised rectangles are made at.
constexpr double kNormalisedShadowArea = 40000;
// Rectangle sides, margins and blur beyond this (pixels) give no shadow.
constexpr double kMaxShadowExtent = 1000000;
// The largest finished shadow picture (mask and blur border), in pixels.
constexpr int64_t kMaxShadowPixels = int64_t(16) << 20;
// The deepest picture level a shape is taken at.
constexpr int32_t kMaxShadowMipLevel = 30;

// The scene's shadow parameters; the text layer's view (text::TShadowParams:
// the rectangle in whole pixels, the fill alpha, the margins as the offset,
// the gradient mode) is kept by SyncTextView.
struct TShadowParams : text::TShadowParams {
  // The shape's rectangle in pixels (hides the text view's integer one);
  // Left and Top are 0 in a normalised record.
  core::TFloatRect Rect;
  UString ImageName;               // the picture whose alpha is the shape; empty: a plain rectangle
  float Blur = 0;                  // pixels
  uint8_t FillAlpha = 0;           // alpha of the whole mask before the shape is drawn
  float MarginX = 0, MarginY = 0;  // free border on each side, pixels
  int32_t SpreadIndex = 0;         // tone-curve preset of the fall-off (none outside 0 .. 9)
  uint8_t GradientFrom = 255, GradientTo = 255;  // alphas of a plain rectangle's fill
  uint8_t GradientMode = 8;                      // 0 .. 8 (8: uniform)
  int32_t MipLevel = 0;                          // the shape picture's level (1 / 2^n of its size)
  UString TextForm;                              // cached; empty when stale
  UString NormalisedText;                        // cached text form of the normalised record
  bool Perspective = false;                      // offset the shadow in the object's 3D plane
  bool RectOnly = false;                         // never use the object's picture as the shape

  // Each stores the value only when it differs (exactly) and then clears
  // TextForm.
  void SetRect(const core::TFloatRect& Value);
  void SetBlur(float Value);
  void SetFillAlpha(uint8_t Value);
  void SetMargins(float X, float Y);
  void SetSpreadIndex(int32_t Value);
  void SetGradientFrom(uint8_t Value);
  void SetGradientTo(uint8_t Value);
  void SetGradientMode(uint8_t Value);
  void SetMipLevel(int32_t Value);
  // Every field but ImageName and the cached texts.
  void SetParams(const TShadowParams& Other);
  // The text layer's fields from these.
  void SyncTextView();
};

// "Shadow: " and the thirteen values joined by ":"; singles with at most two
// decimals ("1.5", "100").
UString ShadowParamsToText(const TShadowParams& Params);
// The text form (cached in TextForm), ":" and ImageName.
UString ShadowKey(TShadowParams& Params);
// Reads the values after the first 8 characters; unreadable values take
// their defaults, missing ones leave the fields as they are; a 14th part
// (colons and all) becomes ImageName. Clears TextForm.
void ShadowParamsFromText(TShadowParams& Params, const UString& Text);
// Equal RectOnly and equal text forms.
bool SameShadowParams(TShadowParams& A, TShadowParams& B);
// Scales the rectangle and margins to about kNormalisedShadowArea pixels.
// False (nothing changed) for a rectangle not at (0, 0), an empty or
// unusable one.
bool NormaliseShadowParams(TShadowParams& Params);
// Halves W and H while W x H > 700000, then while a side exceeds 10000;
// answers the factor 2^Count.
float ReduceShadowSize(float& W, float& H, int32_t& Count);
float ReduceShadowSize(float& W, float& H);
// See the header comment.
bool ShadowParamsUsable(const TShadowParams& Params);

// Fills Mask's pixels with (0, 0, 0, a), a running From .. To in 64-bit
// integer steps along Mode's direction (0 .. 3 diagonals, 4 and 5 rows, 6
// and 7 columns, 8 uniform From; other modes leave the mask). Rows count from
// the last row of the row table. The load policy is asked after each row and
// may stop the fill. Asserted: a 32-bit mask.
void FillGradient(raster::TSysBitmap* Mask, uint8_t From, uint8_t To, uint8_t Mode);

class TShadowGenerator : public core::TRefObject {
 public:
  explicit TShadowGenerator(raster::TResampleProgress Progress = {});

  // The shadow picture of Params (named by its key), the shape loaded
  // through Accessor; nil for unusable parameters or a stopped render.
  core::TRef<raster::TImage> Generate(TShadowParams& Params, text::TFileAccessor* Accessor);

  // A provider of "Shadow: " names for a file source: the generated shadow,
  // or a transparent pixel when the name gives no shadow.
  TImageProviderFunc ImageProvider();

 private:
  raster::TResampleProgress Progress_;
};

// One object's shadow: its parameters and the picture loaded for them.
class TShadow : public core::TRefObject {
 public:
  // For a picture object: the shape is Picture (named PictureName) when it
  // has the 32-bit alpha format and RectOnly is off; the key's blur is
  // scaled by Zoom.
  static core::TRef<TShadow> Create(raster::TImage* Picture, const UString& PictureName,
                                    const TShadowParams& Params, float Zoom, text::TFileAccessor* Accessor);
  // For a rectangle: the normalised shadow, its blur scaled by the
  // normalised rectangle's sqrt(area) / 400.
  static core::TRef<TShadow> CreateNormalised(const TShadowParams& Params, text::TFileAccessor* Accessor);

  // False when the owner must make a new shadow for Other.
  bool IsSame(TShadowParams& Other);

  TShadowParams Params;
  bool Normalised = false;
  core::TRef<raster::TImage> Image;  // nil: nothing to draw
  float DistanceScale = 1;

 protected:
  void Dispose() override;
};

// Installs the text layer's shadow hooks (parsing keys, shadows of text
// pictures and of rectangles). At start-up, before any producer runs.
void InstallShadowHooks();

}  // namespace scene
