/*
 * Draws a picture object of a slide: a still image with border, crop and keyframed zoom, a
 * sprite-sheet animation, or the buffer of a slide effect. The setters and the property loader
 * mark changes and drop the picture when its source name changes; the next placement or resource
 * pass opens the source again. Opening gives the object its natural size, from which the crop,
 * border, frame and shadow geometry follow. The frame step then picks the texture level, which
 * uploading, the shadow and drawing share, so it has to run before them for a new size to count.
 */
#include "scene/image_object.h"

#include <algorithm>
#include <cmath>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "core/log.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/pixel_format.h"
#include "ini/ini_document.h"
#include "project/model/property_values.h"
#include "render3d/box_drawing.h"
#include "render3d/draw_screen.h"
#include "scene/color_grading.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "scene/runtime_slide.h"

namespace scene {
namespace {

// Takes the default for NaN, infinity and magnitudes above 3.4e38, so that the narrowing to float
// stays in range and geometry code gets a finite number.
float KeyFloat(const TXylObjectProps* Props, const char16_t* Key, float Default) {
  const double v = ini::GetFloat(Props->FindKey(Key), Default);
  return std::isfinite(v) && std::fabs(v) <= 3.4e38 ? float(v) : Default;
}

bool KeyBool(const TXylObjectProps* Props, const char16_t* Key, bool Default) {
  return ini::GetBool(Props->FindKey(Key), Default);
}

int32_t KeyInt(const TXylObjectProps* Props, const char16_t* Key, int32_t Default) {
  return ini::GetInteger(Props->FindKey(Key), Default);
}

// The cells of a sprite sheet, each side at least 1 and at most kMaxAnimCells together.
int64_t CellCount(const TImageAnimationParams& A) { return int64_t(A.AnimColumns) * A.AnimRows; }

}  // namespace

// ---- animation -------------------------------------------------------------------------

std::vector<int32_t> ParseAnimIntervals(const core::UString& Text, int32_t Count) {
  core::TIntArrayFill fill;
  fill.Count = int32_t(std::clamp<int64_t>(Count, 0, kMaxAnimCells));
  core::ParseIntArrayFill(core::StrToByteString(Text), fill);
  // A frame always takes time: no interval below 1 ms.
  for (int32_t& v : fill.Values) v = std::max(1, v);
  // The move is explicit because a returned member, unlike a returned local variable, would be
  // copied.
  return std::move(fill.Values);
}

// SetAnimation ignores a value this calls equal, so a field added to the parameters has to be
// compared here too, or a change of it alone would be lost.
bool SameAnimationParams(const TImageAnimationParams& A, const TImageAnimationParams& B) {
  return A.AnimEnable == B.AnimEnable && A.AnimColumns == B.AnimColumns && A.AnimRows == B.AnimRows &&
         A.AnimCount == B.AnimCount && A.Intervals == B.Intervals && A.AnimRepCount == B.AnimRepCount &&
         A.AnimOffset == B.AnimOffset;
}

// Maps a time to a frame by walking the running sum of the intervals, each frame including its end
// time. With intervals 100 and 200, time 100 gives frame 0, 101 gives frame 1, 300 still gives
// frame 1 and 301 starts the next pass with frame 0.
int32_t AnimationFrameAt(const TImageAnimationParams& Anim, double Time) {
  // The smallest of the three counts bounds the frames, so an index below n is valid both in
  // Intervals and in the sheet.
  const int64_t n =
      std::min<int64_t>({int64_t(Anim.AnimCount), CellCount(Anim), int64_t(Anim.Intervals.size())});
  if (n <= 0) return 0;
  double period = 0;
  for (int64_t i = 0; i < n; ++i) period += std::max(1, Anim.Intervals[size_t(i)]);
  double t = Time > 0 ? Time : 0;  // NaN counts as 0 too
  const bool limited = Anim.AnimRepCount > 0;
  // After the last allowed pass the animation rests on its last frame. A repeat count of 0 means
  // endless passes.
  if (limited && t > period * Anim.AnimRepCount) return int32_t(n - 1);
  // Only an endless animation gets here with an infinite time; the subtraction below would turn it
  // into NaN.
  if (std::isinf(t)) return 0;
  const double passes = std::floor(t / period);
  double u = t - passes * period;
  // A time at a pass's end still shows that pass's last frame.
  if (u <= 0 && passes > 0) return int32_t(n - 1);
  double end = 0;
  for (int64_t i = 0; i < n; ++i) {
    end += std::max(1, Anim.Intervals[size_t(i)]);
    if (u <= end) return int32_t(i);
  }
  return int32_t(n - 1);
}

// Each edge is multiplied first and divided last, in the same way for both sides of a seam, so the
// right edge of one column equals the left edge of the next. Width 100 in 3 columns puts column 1
// at about 33.33 to 66.67.
core::TFloatRect FrameCellRect(float Width, float Height, int32_t Columns, int32_t Rows, int32_t Column,
                               int32_t Row) {
  const double c = std::max(1, Columns), r = std::max(1, Rows);
  return {float(Width * Column / c), float(Height * Row / r), float(Width * (Column + 1) / c),
          float(Height * (Row + 1) / r)};
}

// Builds the name the picture is loaded under, so different treatments of one file get different
// names. An animated "a.gif" with restored alpha becomes "Mask: a.gif|framesatlas"; other animated
// files are taken as ready-made sheets under their plain name.
core::UString ImageSourceName(const core::UString& ImageName, bool RestoreAlpha, bool Animated) {
  core::UString name = RestoreAlpha ? u"Mask: " + ImageName : ImageName;
  if (Animated && name.size() >= 4 && name.compare(name.size() - 4, 4, u".gif") == 0) name += u"|framesatlas";
  return name;
}

// For E = 3 and a design of 1920 by 1080 the result is "EffectResource:3, 1920, 1080", or the same
// with "SlideEffectBuffer:" in front.
core::UString EffectBufferName(int32_t E, int32_t DesignWidth, int32_t DesignHeight, bool SlideBuffer) {
  const core::UString size = core::IntToUString(DesignWidth) + u", " + core::IntToUString(DesignHeight);
  return core::UString(SlideBuffer ? u"SlideEffectBuffer:" : u"EffectResource:") + core::IntToUString(E) +
         u", " + size;
}

// ---- TXylImage -------------------------------------------------------------------------

text::TBorderParams ReadBorderParams(const TXylObjectProps* p) {
  text::TBorderParams b = text::DefaultBorderParams();
  b.EnableBorder = KeyBool(p, u"EnableBorder", false);
  b.EnableCrop = KeyBool(p, u"EnableCrop", false);
  b.EnableAspect = KeyBool(p, u"EnableAspect", false);
  // Only finite widths reach the framing (KeyFloat gives the default otherwise).
  b.BorderWidth = KeyFloat(p, u"BorderWidth", 1.5f);
  const raster::TColor32 colour = project::IniItemGetColor(p->FindKey(u"BorderColor"), 0xFFFFFFFFu);
  // The bytes go in from lowest to highest: 0xFF112233 is stored as 0x33, 0x22, 0x11, 0xFF.
  b.BorderColor = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24)};
  if (const ini::TIniItem* item = p->FindKey(u"CropRect")) {
    const core::TCommaList parts = core::TCommaList::Split(item->GetValueBytes(), ',');
    // A crop counts only as a whole: with another number of parts, or one value that is not finite
    // or beyond a million, the default rectangle stays.
    if (parts.Count() == 4) {
      float v[4];
      bool finite = true;
      for (int32_t i = 0; i < 4; ++i) {
        const double d = parts.GetFloatDef(i, 0);
        finite = finite && std::isfinite(d) && std::fabs(d) <= 1e6;
        v[i] = float(d);
      }
      if (finite) b.CropRect = {v[0], v[1], v[2], v[3]};
    }
  }
  b.Aspect = KeyFloat(p, u"Aspect", 0);
  // Zoom and pan start neutral because they come from the keyframes, which ComputeFrame applies to
  // Effective_ and not to Border_.
  b.Zoom = 100;
  b.Pan = {0, 0};
  return b;
}

void TXylImage::Dispose() {
  Picture_ = nullptr;
  Previous_ = nullptr;
  Shadow_ = nullptr;
  ColorTable_ = nullptr;
  TXylObject::Dispose();
}

void TXylImage::InitDefaults(bool First) {
  TXylObject::InitDefaults(First);
  Antialiased_ = true;
  Filtering_ = ifDefault;
  Border_ = Effective_ = text::DefaultBorderParams();
  Anim_ = TImageAnimationParams{};
  MipBias_ = -0.5f;
  ImageIndex_ = kNoImageIndex;
  UploadedMip_ = -1;
}

bool TXylImage::Animated() const { return Anim_.AnimEnable; }

// An animated picture promises no still time at all, since its frame may change at any moment
// without a property changing.
double TXylImage::StillUntil(double Time) { return Animated() ? Time : TXylObject::StillUntil(Time); }

// The old picture moves to Previous_ and is held until TakePicture. That keeps its cache entry
// alive, so a reload that leads to the same picture need not decode it again. A second drop before
// the reload leaves Previous_ as it is.
void TXylImage::DropPicture() {
  if (Picture_) Previous_ = std::move(Picture_);
  Picture_ = nullptr;
}

void TXylImage::SetAntialiased(bool Value) {
  if (Value == Antialiased_) return;
  Antialiased_ = Value;
  ChangedA = 1;
}

void TXylImage::SetFiltering(uint8_t Value) {
  if (Value == Filtering_) return;
  Filtering_ = Value;
  ChangedA = 1;
}

void TXylImage::SetMipLodBias(float Value) {
  if (Value == MipBias_) return;
  MipBias_ = Value;
  ChangedA = 1;
}

void TXylImage::SetImageName(const core::UString& Value) {
  if (Value == ImageName_) return;
  ImageName_ = Value;
  ChangedA = 1;
  DropPicture();
}

// The flag is part of the source name (see ImageSourceName), so a change of it needs another
// picture.
void TXylImage::SetRestoreAlpha(bool Value) {
  if (Value == RestoreAlpha_) return;
  RestoreAlpha_ = Value;
  ChangedA = 1;
  DropPicture();
}

void TXylImage::SetBorderParams(const text::TBorderParams& Value) {
  if (text::SameBorderParams(Value, Border_)) return;
  Border_ = Value;
  ChangedA = 1;
  UpdateContentGeometry();
}

void TXylImage::SetAnimation(const TImageAnimationParams& Value) {
  if (SameAnimationParams(Value, Anim_)) return;
  const bool switched = Value.AnimEnable != Anim_.AnimEnable;
  Anim_ = Value;
  ChangedA = 1;
  // Only switching the animation on or off can change the source name; new rows, columns or
  // timings keep the picture and just need the geometry worked out again.
  if (switched) DropPicture();
  UpdateContentGeometry();
}

void TXylImage::LoadFromIni() {
  const TXylObjectProps* p = Props;
  SetAntialiased(KeyBool(p, u"Antialiased", true));
  Filtering_ = ifDefault;
  if (const ini::TIniItem* item = p->FindKey(u"Filtering")) {
    const core::UString v = item->GetValue();
    if (core::SameText(v, u"Nearest"))
      Filtering_ = ifNearest;
    else if (core::SameText(v, u"Bilinear"))
      Filtering_ = ifBilinear;
  }
  SetImageName(p->ReadKeyString(u"ImageName", u""));
  SetMipLodBias(KeyFloat(p, u"MipLodBias", 0));
  // Only the low byte counts. With 0 the object shows the picture named by ImageName, otherwise
  // the effect buffer of that number.
  EffectBuffer_ = uint8_t(uint32_t(KeyInt(p, u"ReplaceWithEffectBuffer", 0)) & 0xFF);

  text::TBorderParams b = ReadBorderParams(p);

  TImageAnimationParams a;
  a.AnimEnable = KeyBool(p, u"AnimEnable", false);
  // At least one cell each way, and no more cells than a sheet may have.
  a.AnimColumns = std::clamp(KeyInt(p, u"AnimColumns", 1), 1, int32_t(kMaxAnimCells));
  a.AnimRows = std::clamp(KeyInt(p, u"AnimRows", 1), 1, int32_t(kMaxAnimCells / a.AnimColumns));
  a.AnimRepCount = std::max(0, KeyInt(p, u"AnimRepCount", 0));
  a.AnimOffset = KeyFloat(p, u"AnimOffset", 0);
  // Columns and rows must be settled first, as their product caps the count: a 4 by 2 sheet with
  // AnimCount 20 gets 8. The count in turn limits the intervals parsed next.
  a.AnimCount = int32_t(std::clamp<int64_t>(KeyInt(p, u"AnimCount", 0), 0, CellCount(a)));
  a.Intervals = ParseAnimIntervals(p->ReadKeyString(u"AnimInterval", u""), a.AnimCount);
  ImageIndex_ = KeyInt(p, u"ImageIndex", kNoImageIndex);
  SetRestoreAlpha(KeyBool(p, u"RestoreAlpha", false));

  SetBorderParams(b);
  // Set here as well because SetBorderParams returns early when nothing changed, while Effective_
  // may still carry the zoom and pan of an earlier frame.
  Effective_ = Border_;
  SetAnimation(a);
  // Border_ keeps the colour as read, so comparing parameters is not affected by colour
  // management; only this display copy is converted to the output profile.
  BorderDisplay_ = {b.BorderColor.B, b.BorderColor.G, b.BorderColor.R};
  if (b.EnableBorder && raster::ColorManagementEnabled()) {
    TXylSlideHost* host = GetSlideHost();
    const raster::TFColor read = BorderDisplay_;
    raster::TColorProfile::ConvertColor(host ? host->OutputProfile.Get() : nullptr, BorderDisplay_, read);
  }
  TXylObject::LoadFromIni();
  // With a picture already open its aspect is applied again to the newly read properties;
  // otherwise TakePicture does it once the picture arrives.
  if (Picture_) Props->ApplyAspect(float(PictureSize_.Width), float(PictureSize_.Height));
}

core::TFloatPoint TXylImage::GetNaturalSize(float& Margin) {
  Margin = 0;
  if (EffectBuffer_) {
    TXylSlide* slide = GetSlide();
    return {std::nearbyint(slide->NaturalSize.X), std::nearbyint(slide->NaturalSize.Y)};
  }
  if (Picture_) return {float(PictureSize_.Width), float(PictureSize_.Height)};
  return {0, 0};
}

void TXylImage::TakePicture(core::TRef<raster::TImage> Picture) {
  Picture_ = std::move(Picture);
  // The previous picture is let go only now, after the new one has been obtained. The conversion
  // table belonged to the old picture, and OpenSource makes a new one if it is needed.
  Previous_ = nullptr;
  ColorTable_ = nullptr;
  if (!Picture_) return;
  const raster::TSize before = PictureSize_;
  PictureSize_ = Picture_->Params().Size;
  SetNaturalSize({float(PictureSize_.Width), float(PictureSize_.Height)});
  if (Props) Props->ApplyAspect(float(PictureSize_.Width), float(PictureSize_.Height));
  // The slide measured its objects before this picture gave the object a
  // size: the largest on-screen sizes (and so the texture level) need it.
  if (before.Width != PictureSize_.Width || before.Height != PictureSize_.Height) InvalidateSlideMeasure();
}

// Does nothing while a picture is held, so it can be called on each pass. Without a host, or when
// loading gives nothing, Picture_ stays nil and the next call tries again.
void TXylImage::OpenSource() {
  if (Picture_) return;
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  core::UString name;
  if (EffectBuffer_) {
    TXylSlide* slide = GetSlide();
    // The buffer is named by the design size, which also becomes the image name.
    ImageName_ = core::IntToUString(host->DesignWidth) + u", " + core::IntToUString(host->DesignHeight);
    name = EffectBufferName(EffectBuffer_, host->DesignWidth, host->DesignHeight,
                            slide->CustomEffectBackground && !slide->ForcedMove);
  } else {
    name = ImageSourceName(ImageName_, RestoreAlpha_, Anim_.AnimEnable);
  }
  core::TRef<file_access::TXylImage> picture = LoadImage(host->Accessor(), name);
  TakePicture(core::TRef<raster::TImage>(picture.Get()));
  // Effect buffers are left out of the conversion; for pictures the host's output profile goes
  // before the current one.
  if (Picture_ && !EffectBuffer_ && raster::ColorManagementEnabled()) {
    raster::TColorProfile* source = codecs::GetStoreColorProfile(Picture_->Store());
    core::TRef<raster::TColorProfile> target =
        host->OutputProfile ? host->OutputProfile : raster::CurrentColorProfile();
    if (core::TRef<raster::TSysBitmap> table = MakeConversionTable(source, target.Get())) ColorTable_ = table;
  }
  UpdateContentGeometry();
  // Tells UpdateShadow that the picture is new, so that it does not keep a shadow made from the
  // old one.
  SourceOpened_ = true;
}

// Derives crop, border and content size from the open picture, and does nothing without one. A
// crop 300 wide with a border of 5 makes content 310 wide, which becomes the natural size.
void TXylImage::UpdateContentGeometry() {
  if (!Picture_) return;
  // An animation takes the size of one cell and has neither border nor crop: a 1920 by 1080 sheet
  // of 4 by 2 cells gives 480 by 540.
  if (Anim_.AnimEnable) {
    SetNaturalSize({float(PictureSize_.Width) / float(Anim_.AnimColumns),
                    float(PictureSize_.Height) / float(Anim_.AnimRows)});
    BorderOffset_ = 0;
    CropRect_ = {0, 0, float(PictureSize_.Width), float(PictureSize_.Height)};
    ContentSize_ = NaturalSize;
    ShadowRect_ = CropRect_;
    return;
  }
  Border_.Zoom = 100;
  Border_.Pan = {0, 0};
  int32_t w = PictureSize_.Width, h = PictureSize_.Height;
  if (EffectBuffer_) {
    w = int32_t(std::nearbyint(NaturalSize.X));
    h = int32_t(std::nearbyint(NaturalSize.Y));
  }
  const text::TBorderRect r = text::ComputeBorderRect(Border_, w, h, 1);
  CropRect_ = r.Source;
  const float b = std::isfinite(r.BorderWidth) ? r.BorderWidth : 0;
  BorderOffset_ = b;
  ContentSize_ = {CropRect_.Right - CropRect_.Left + 2 * b, CropRect_.Bottom - CropRect_.Top + 2 * b};
  SetNaturalSize(ContentSize_);
  ShadowRect_ = CropRect_;
}

void TXylImage::ComputeFrame() {
  if (!Picture_) {
    TXylObject::ComputeFrame();
    return;
  }
  // The texture level for the largest size the object reaches on screen.
  TXylSlideHost* host = GetSlideHost();
  if (LargestSize.X > 0 && LargestSize.Y > 0) {
    const double scale = host ? host->TextureScale : 1;
    const double pw = std::max(1.0, std::nearbyint(LargestSize.X * scale));
    const double ph = std::max(1.0, std::nearbyint(LargestSize.Y * scale));
    // FrameRect is read before this call recomputes it, so an empty one leads to level 0 below.
    const double fw = std::nearbyint(double(FrameRect.Right) - FrameRect.Left);
    const double fh = std::nearbyint(double(FrameRect.Bottom) - FrameRect.Top);
    // The negated comparisons also catch NaN. Whatever would not fit an int32_t ends in level 0
    // instead of reaching the casts.
    if (!(pw < 2147483647.0 && ph < 2147483647.0) || !(fw >= 1 && fh >= 1) || fw > 1e9 || fh > 1e9)
      MipLevel_ = 0;
    else
      MipLevel_ = raster::MipLevelForSize({int32_t(fw), int32_t(fh)}, int32_t(pw), int32_t(ph));
    // Once a level above 0 has been uploaded, a finer one is not chosen any more: with level 2
    // uploaded, a computed 1 stays 2.
    if (UploadedMip_ > 0) MipLevel_ = std::max(MipLevel_, UploadedMip_);
  }
  if (Anim_.AnimEnable) {
    FrameMode = 0;
    FrameActive = false;
    FrameRect = {0, 0, NaturalSize.X, NaturalSize.Y};
    return;
  }
  // Keyframed zoom and pan over the picture: "Frame.S" 110 shows 1 / 1.1 of it.
  const float zoom = GetFrameZoom();
  // The divisor is the inverse of the zoom in percent: 200 gives 50, half the picture each way. A
  // zoom of 0 or one that is not finite counts as no zoom.
  FrameDivisor = zoom != 0 && std::isfinite(zoom) ? 100 / (zoom * 0.01f) : 100;
  FrameOffset = {GetFrameX(), GetFrameY()};
  FrameActive = FrameSet || FrameDivisor != 100 || FrameOffset.X != 0 || FrameOffset.Y != 0;
  Effective_ = Border_;
  Effective_.Zoom = FrameDivisor;
  Effective_.Pan = FrameOffset;
  // Zoom and pan work on the aspect box: without an aspect of its own that
  // box is the whole picture.
  if (FrameActive && !Effective_.EnableAspect) {
    Effective_.EnableAspect = 1;
    Effective_.Aspect = 0;
  }
  int32_t w = PictureSize_.Width, h = PictureSize_.Height;
  if (EffectBuffer_) {
    w = int32_t(std::nearbyint(NaturalSize.X));
    h = int32_t(std::nearbyint(NaturalSize.Y));
  }
  FrameRect = FrameActive ? text::ComputeBorderRect(Effective_, w, h, 1).Source : CropRect_;
  FrameSize = {FrameRect.Right - FrameRect.Left + 2 * BorderOffset_,
               FrameRect.Bottom - FrameRect.Top + 2 * BorderOffset_};
}

int32_t TXylImage::CurrentFrame() {
  if (!Anim_.AnimEnable || CellCount(Anim_) == 1 || Anim_.Intervals.empty()) return 0;
  // Times before AnimOffset come out negative and count as 0, so the first frame shows until the
  // animation starts.
  return AnimationFrameAt(Anim_, Props->LastTime - Anim_.AnimOffset);
}

// Besides the change flags, an animation needs a redraw when the frame due now differs from the
// one last stored or drawn. The children are asked last, as that may walk a whole subtree.
bool TXylImage::IsChanged() {
  if (ChangedA || ChangedB) return true;
  if (CurrentFrame() != CurrentFrame_) return true;
  for (TXylObject* child : Children)
    if (child->IsChanged()) return true;
  return false;
}

void TXylImage::UpdatePlacement(bool Recursive) {
  // The source is opened first because the base placement works with the natural size, which the
  // picture sets.
  OpenSource();
  UpdateShadow();
  TXylObject::UpdatePlacement(Recursive);
}

void TXylImage::StoreDrawnState(bool Recursive) {
  CurrentFrame_ = CurrentFrame();
  TXylObject::StoreDrawnState(Recursive);
}

// Answers only for objects with an ImageIndex; the picture handed out is nil while the source is
// not open.
bool TXylImage::GetMainImage(core::UString& FileName, core::TRef<raster::TImage>& Picture) {
  if (ImageIndex_ == kNoImageIndex) return false;
  FileName = ImageName_;
  Picture = Picture_;
  return true;
}

void TXylImage::LoadResources(render3d::T3DDrawer* Drawer) {
  OpenSource();
  if (NaturalSize.X > 0 && NaturalSize.Y > 0 && Picture_ && Drawer &&
      render3d::IsScreenReady(Drawer->Screen)) {
    UploadTexture(Drawer);
    UpdateShadow();
    if (Shadow_) Shadow_->Prepare(*Drawer);
  }
  TXylObject::LoadResources(Drawer);
}

// Shared by uploading and drawing, so that the texture prepared ahead has the same level, atlas
// layout and premultiplication as the one drawn. The crop is LastSource, which DrawContent must
// set before it calls this.
render3d::TImageDrawParams TXylImage::GetDrawParams(render3d::T3DDrawer* Drawer) {
  render3d::TImageDrawParams p;
  const bool animated = Anim_.AnimEnable;
  p.Antialiased = Antialiased_ && !animated ? 1 : 0;
  const raster::TPixelFormat* format = Picture_ ? Picture_->Params().PixelFormat : nullptr;
  p.Premultiplied = format && format->Premultiplied() ? 1 : 0;
  p.Opacity = GetContentOpacity();
  p.Smoothing = Filtering_;
  p.Crop = LastSource;
  p.Tint = TintColor();
  p.TintOn = p.Tint.R != 255 || p.Tint.G != 255 || p.Tint.B != 255 ? 1 : 0;
  p.LevelOfDetail = MipLevel_;
  p.ItemSingle = MipBias_;
  p.Atlas = animated ? 1 : 0;
  p.AtlasColumns = animated ? Anim_.AnimColumns : 1;
  p.AtlasRows = animated ? Anim_.AnimRows : 1;
  PrepareColorGrade(p, Drawer);
  return p;
}

void TXylImage::UploadTexture(render3d::T3DDrawer* Drawer) {
  if (!Picture_ || !Drawer || !render3d::IsScreenReady(Drawer->Screen)) return;
  if (!(NaturalSize.X > 0 && NaturalSize.Y > 0)) return;
  UploadedMip_ = MipLevel_;
  const render3d::TImageDrawParams p = GetDrawParams(Drawer);
  render3d::TTextureKey key;
  key.LevelOfDetail = p.LevelOfDetail;
  key.Atlas = p.Atlas != 0;
  key.AtlasColumns = p.AtlasColumns;
  key.AtlasRows = p.AtlasRows;
  key.Premultiplied = p.Premultiplied != 0;
  Drawer->PrepareImage(Picture_.Get(), key);
}

// The side of a square with the content's area at the current texture level, in units of 400
// pixels. Content of 800 by 200 gives 1 at level 0 and 0.5 at level 1, where both sides are
// halved.
float TXylImage::ShadowZoom() {
  const double level = std::ldexp(1.0, -2 * std::clamp(MipLevel_, 0, 30));
  return float(std::sqrt(level * double(NaturalSize.X) * NaturalSize.Y) / 400);
}

float TXylImage::ShadowDistanceScale() { return std::sqrt(NaturalSize.X * NaturalSize.Y); }

void TXylImage::UpdateShadow() {
  if (!ShadowEnabled || !Picture_ || !(NaturalSize.X > 0 && NaturalSize.Y > 0)) return;
  // Starts from the existing shadow's parameters, so that whatever is not set below carries over.
  TShadowParams params = Shadow_ ? Shadow_->Params : TShadowParams{};
  params.SetGradientFrom(255);
  params.SetGradientTo(255);
  params.SetGradientMode(8);
  params.SetMipLevel(MipLevel_);
  params.SetBlur(ShadowSize);
  params.SetSpreadIndex(ShadowSpreadIndex);
  params.RectOnly = Anim_.AnimEnable;
  params.Perspective = Shadow3D;
  // Shadow sizes are in pixels of the current texture level, each level halving them. One cell of
  // a 1920 by 1080 sheet of 4 by 2 cells at level 1 measures 240 by 270.
  const double f = std::ldexp(1.0, -std::clamp(MipLevel_, 0, 30));
  if (ShadowOfRectangle() || params.RectOnly) {
    params.SetRect({0, 0, float(PictureSize_.Width * f / Anim_.AnimColumns),
                    float(PictureSize_.Height * f / Anim_.AnimRows)});
    params.SetMargins(0, 0);
    params.SetFillAlpha(255);
  } else {
    params.SetRect({float(ShadowRect_.Left * f), float(ShadowRect_.Top * f), float(ShadowRect_.Right * f),
                    float(ShadowRect_.Bottom * f)});
    params.SetMargins(float(BorderOffset_ * f), float(BorderOffset_ * f));
    params.SetFillAlpha(Border_.BorderColor.A);
  }
  // An unchanged shadow is kept and just takes over the perspective flag. A newly opened picture
  // forces a new shadow even with equal parameters.
  if (Shadow_ && !SourceOpened_ && Shadow_->IsSame(params)) {
    Shadow_->Params.Perspective = params.Perspective;
    return;
  }
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  Shadow_ = TShadow::Create(Picture_.Get(), Picture_->Params().Name, params, ShadowZoom(), host->Accessor());
  // Cleared only once the shadow exists; a return above for want of a host leaves the rebuild
  // pending.
  SourceOpened_ = false;
}

void TXylImage::DrawShadow(render3d::T3DDrawer* Drawer, float DistanceScale) {
  if (!ShadowEnabled || !Shadow_) return;
  DrawObjectShadow(*Drawer, *Shadow_, DistanceScale);
}

// With a slide 1600 wide and an image 1440 wide the source moves right by 80, half the difference.
core::TFloatRect TXylImage::BufferSource(const core::TFloatRect& Crop) {
  TXylSlide* slide = EffectBuffer_ ? GetSlide() : nullptr;
  if (!slide || !slide->CustomEffectBackground) return Crop;
  // The effecter's target holds the whole rendered slide over the slide's
  // natural size, while the image (the size of the design area) lies at rest
  // centred in it: it shows the part of the target under it, so that a
  // slide in a letterboxed view looks as drawn alone when the transition
  // starts. Moved by its keyframes it takes that part along.
  const float dx = (slide->NaturalSize.X - NaturalSize.X) * 0.5f;
  const float dy = (slide->NaturalSize.Y - NaturalSize.Y) * 0.5f;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return Crop;
  return {Crop.Left + dx, Crop.Top + dy, Crop.Right + dx, Crop.Bottom + dy};
}

void TXylImage::DrawContent(render3d::T3DDrawer* Drawer) {
  if (GetOpacity() == 0 || !Picture_ || !Drawer) return;
  const core::T3DBasis& basis = Basis();
  const core::TFloatPoint t = CenterOffset;
  // Drawn first, so that border and picture cover it.
  DrawShadow(Drawer, ShadowDistanceScale());
  core::TFloatPoint offset;
  double sx = 1, sy = 1;
  if (Anim_.AnimEnable) {
    const int32_t f = CurrentFrame();
    CurrentFrame_ = f;
    // Cells are numbered row by row: frame 5 of a sheet with 4 columns is column 1, row 1.
    const int32_t c = f % Anim_.AnimColumns, r = f / Anim_.AnimColumns;
    core::TFloatRect s = FrameCellRect(float(PictureSize_.Width), float(PictureSize_.Height),
                                       Anim_.AnimColumns, Anim_.AnimRows, c, r);
    // The atlas texture keeps a one-pixel margin around every cell of the
    // level it is made from; the source rectangle is in level-0 pixels, so
    // a margin counts 2^level of them (the drawing divides them back).
    const double level = std::ldexp(1.0, std::clamp(MipLevel_, 0, 30));
    const float dx = float((2 * c + 1) * level), dy = float((2 * r + 1) * level);
    LastSource = {s.Left + dx, s.Top + dy, s.Right + dx, s.Bottom + dy};
    offset = {LastSource.Left - t.X, LastSource.Top - t.Y};
  } else {
    const float b = BorderOffset_;
    const core::TFloatRect s = FrameActive ? FrameRect : BufferSource(CropRect_);
    LastSource = s;
    const double sw = double(s.Right) - s.Left, sh = double(s.Bottom) - s.Top;
    // The picture fills the content less its border, whatever part is shown.
    sx = sw > 0 ? (double(NaturalSize.X) - 2 * b) / sw : 1;
    sy = sh > 0 ? (double(NaturalSize.Y) - 2 * b) / sh : 1;
    if (!(sx > 0) || !std::isfinite(sx)) sx = 1;
    if (!(sy > 0) || !std::isfinite(sy)) sy = 1;
    if (Border_.EnableBorder && b > 0) {
      // The colour is packed as opaque, since the object's opacity is passed on its own; the alpha
      // of the border colour only reaches the shadow's fill.
      const uint32_t colour =
          0xFF000000u | uint32_t(BorderDisplay_.R) << 16 | uint32_t(BorderDisplay_.G) << 8 | BorderDisplay_.B;
      render3d::DrawBorder(*Drawer, basis, {-t.X, -t.Y}, {b, b}, NaturalSize, colour, GetOpacity(),
                           Antialiased_);
    }
    // The offset is in source pixels, so the placement and the border, which are in content units,
    // are divided by the scale. With s.Left 100, t.X -200, b 10 and sx 2 it is 100 + 190 / 2 =
    // 195.
    offset = {float(s.Left - (t.X + b) / sx), float(s.Top - (t.Y + b) / sy)};
  }
  LastOffset = offset;
  const render3d::TImageDrawParams params = GetDrawParams(Drawer);
  // The scale goes into the axes, so one source pixel covers sx by sy content units.
  const core::T3DPoint ax{float(basis.U.X * sx), float(basis.U.Y * sx), float(basis.U.Z * sx)};
  const core::T3DPoint ay{float(basis.V.X * sy), float(basis.V.Y * sy), float(basis.V.Z * sy)};
  render3d::DrawImage(*Drawer, Picture_.Get(), basis.Origin, offset, ax, ay, params);
}

}  // namespace scene

namespace scene {

core::TRef<TXylObject> MakeImageObject(uint8_t, TXylObject* Parent, TXylObjectProps* Props) {
  return core::New<TXylImage>(Parent, Props);
}

}  // namespace scene
