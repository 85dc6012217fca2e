// The image object of a slide: one picture of the project, opened through the
// slide host's file accessor, framed (aspect, crop, border), optionally
// converted through a colour lookup table, played as a sprite sheet or an
// animated GIF, and shadowed. Kinds "Image" and "AniImage" both make it; the
// animation is switched by "AnimEnable" alone. The text and button objects
// derive from it and replace where the picture comes from.
//
// Units: sizes and rectangles in picture pixels (kept fractional from the
// keyframes to the drawer, so pans and zooms move evenly), times in ms,
// opacities and zooms in percent.
//
// Values come from project files: every key is bounded before it is used
// (cells at least 1 x 1, frame intervals at least 1 ms, a frame count of at
// most the cells), so no value crashes, hangs or sizes memory without bound.
//
// Threads: the thread that renders or edits the slide (as every scene object).
#pragma once

#include <cstdint>
#include <vector>

#include "core/float_geometry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/image_drawing.h"
#include "scene/scene_object.h"
#include "scene/shadow_generator.h"
#include "text/border_params.h"

namespace scene {

// Sprite-sheet animation of a picture divided into Columns x Rows cells.
struct TImageAnimationParams {
  bool AnimEnable = false;
  int32_t AnimColumns = 1, AnimRows = 1;  // at least 1 each
  int32_t AnimCount = 0;                  // frames played, at most columns x rows
  std::vector<int32_t> Intervals;         // ms per frame, AnimCount entries, each at least 1
  int32_t AnimRepCount = 0;               // passes before the last frame stays; 0: for ever
  double AnimOffset = 0;                  // ms
};

// The most cells a sprite sheet may have (and so the most frames).
constexpr int64_t kMaxAnimCells = 1 << 20;

// Exactly Count entries (Count clamped to 0 .. kMaxAnimCells): an empty Text
// gives 100 each; else the first parts give their integers (0 for a part that
// is no number) and the rest repeat the last part. Every entry is at least 1.
std::vector<int32_t> ParseAnimIntervals(const core::UString& Text, int32_t Count);
// Equal in every field.
bool SameAnimationParams(const TImageAnimationParams& A, const TImageAnimationParams& B);
// The frame shown Time ms into the animation (Time below 0 counts as 0):
// frames follow each other by their intervals, a pass over all of them
// repeats AnimRepCount times (0: for ever), then the last frame stays. A time
// at a frame's end still shows that frame. Found by arithmetic over the
// period, so any time costs one pass over the intervals at most.
int32_t AnimationFrameAt(const TImageAnimationParams& Anim, double Time);
// Cell (Column, Row) of a Width x Height picture divided into Columns x Rows
// cells, in picture pixels (fractional where the sides do not divide).
core::TFloatRect FrameCellRect(float Width, float Height, int32_t Columns, int32_t Rows, int32_t Column,
                               int32_t Row);

// The picture file name an object asks the accessor for: "Mask: " in front
// with RestoreAlpha; an animated name ending exactly in ".gif" ends in
// ".gif|framesatlas" instead.
core::UString ImageSourceName(const core::UString& ImageName, bool RestoreAlpha, bool Animated);
// The name of effect buffer E (1 .. 255) at the design size: "EffectResource:"
// or, on a slide drawing a custom transition's background, "SlideEffectBuffer:".
core::UString EffectBufferName(int32_t E, int32_t DesignWidth, int32_t DesignHeight, bool SlideBuffer);

// The border keys of a picture object ("EnableBorder", "EnableCrop",
// "EnableAspect", "BorderWidth", "BorderColor", "CropRect", "Aspect"), each
// finite and bounded; Zoom 100 and Pan (0, 0).
text::TBorderParams ReadBorderParams(const TXylObjectProps* Props);

enum : uint8_t { ifNearest = 0, ifBilinear = 1, ifDefault = 2 };

class TXylImage : public TXylObject {
 public:
  using TXylObject::TXylObject;

  // ---- overrides of the scene object ----
  bool IsChanged() override;
  void UpdatePlacement(bool Recursive) override;
  void DrawContent(render3d::T3DDrawer* Drawer) override;
  // The colour-management table (nil when there is none).
  raster::TSysBitmap* GetColorTable() override { return ColorTable_.Get(); }
  void LoadFromIni() override;
  void InitDefaults(bool First) override;
  core::TFloatPoint GetNaturalSize(float& Margin) override;
  void LoadResources(render3d::T3DDrawer* Drawer) override;
  void StoreDrawnState(bool Recursive) override;
  bool GetMainImage(core::UString& FileName, core::TRef<raster::TImage>& Picture) override;
  // An animated picture changes at once.
  double StillUntil(double Time) override;

  // ---- what the image classes add ----
  // The draw parameters of the picture for Drawer (the source rectangle is
  // DrawContent's).
  virtual render3d::TImageDrawParams GetDrawParams(render3d::T3DDrawer* Drawer);
  // Opens the picture when none is open.
  virtual void OpenSource();
  virtual float GetContentOpacity() { return GetOpacity(); }
  // The tint the picture is drawn with (white here).
  virtual raster::TFColor TintColor() { return {255, 255, 255}; }

  // Each stores a changed value and marks the content changed.
  void SetAntialiased(bool Value);
  void SetFiltering(uint8_t Value);
  void SetMipLodBias(float Value);
  void SetImageName(const core::UString& Value);  // drops the open picture
  void SetRestoreAlpha(bool Value);               // drops the open picture
  void SetBorderParams(const text::TBorderParams& Value);
  void SetAnimation(const TImageAnimationParams& Value);  // a changed AnimEnable drops the picture

  // Frame sizes and rectangles from the picture, the border and the animation.
  void UpdateContentGeometry();
  // The source rectangle of an effect-buffer image on a custom transition's
  // background slide: Crop moved to where the image lies at rest in the
  // slide (the target holds the whole slide). Crop for any other image.
  core::TFloatRect BufferSource(const core::TFloatRect& Crop);
  // The frame of the animation at the set's current time; 0 when not animated.
  int32_t CurrentFrame();
  void UploadTexture(render3d::T3DDrawer* Drawer);
  void UpdateShadow();
  bool Animated() const;

  const text::TBorderParams& BorderParams() const { return Border_; }
  const text::TBorderParams& EffectiveBorder() const { return Effective_; }
  const TImageAnimationParams& Animation() const { return Anim_; }
  const core::UString& ImageName() const { return ImageName_; }
  raster::TImage* Picture() const { return Picture_.Get(); }
  raster::TSize PictureSize() const { return PictureSize_; }
  // Picture pixels.
  const core::TFloatRect& CropRect() const { return CropRect_; }
  core::TFloatPoint ContentSize() const { return ContentSize_; }
  float BorderOffset() const { return BorderOffset_; }
  uint8_t Filtering() const { return Filtering_; }
  bool Antialiased() const { return Antialiased_; }
  float MipLodBias() const { return MipBias_; }
  int32_t MipLevel() const { return MipLevel_; }
  uint8_t EffectBuffer() const { return EffectBuffer_; }
  int32_t ImageIndex() const { return ImageIndex_; }
  bool RestoreAlpha() const { return RestoreAlpha_; }
  TShadow* Shadow() const { return Shadow_.Get(); }
  // The source rectangle and drawer offset of the last DrawContent.
  core::TFloatRect LastSource{0, 0, 0, 0};
  core::TFloatPoint LastOffset{0, 0};

  static constexpr int32_t kNoImageIndex = -2147483647;

 protected:
  void Dispose() override;
  // The frame rectangle of the keyframed zoom and pan over the crop.
  void ComputeFrame() override;
  // Releases the open picture into the previous-picture field.
  void DropPicture();
  // The shadow's blur zoom and its rectangle-only rule, per class.
  virtual float ShadowZoom();
  virtual bool ShadowOfRectangle() { return Anim_.AnimEnable; }
  // What the shadow's distance is scaled by.
  virtual float ShadowDistanceScale();
  // The picture and its size as OpenSource stores them.
  void TakePicture(core::TRef<raster::TImage> Picture);
  // Draws the shadow (when enabled) over the content rectangle with DistanceScale.
  void DrawShadow(render3d::T3DDrawer* Drawer, float DistanceScale);

  core::TRef<TShadow> Shadow_;
  bool SourceOpened_ = false;
  uint8_t EffectBuffer_ = 0;
  bool RestoreAlpha_ = false;
  bool Antialiased_ = true;
  uint8_t Filtering_ = ifDefault;
  int32_t MipLevel_ = 0;
  float MipBias_ = -0.5f;
  raster::TSize PictureSize_{0, 0};
  int32_t CurrentFrame_ = 0;
  int32_t ImageIndex_ = kNoImageIndex;
  core::TFloatRect ShadowRect_{0, 0, 0, 0};
  int32_t UploadedMip_ = -1;
  core::TRef<raster::TSysBitmap> ColorTable_;
  core::UString ImageName_;
  core::TRef<raster::TImage> Picture_;
  core::TRef<raster::TImage> Previous_;
  TImageAnimationParams Anim_;
  text::TBorderParams Border_, Effective_;
  raster::TFColor BorderDisplay_{255, 255, 255};
  float BorderOffset_ = 0;
  core::TFloatPoint ContentSize_{0, 0};
  core::TFloatRect CropRect_{0, 0, 0, 0};
};

// The factory's maker for the kinds Image and AniImage.
core::TRef<TXylObject> MakeImageObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

}  // namespace scene
