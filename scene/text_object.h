// The text object of a slide: lines of text, their macros expanded, laid out
// and rendered by the text layer into a picture that the file accessor
// caches ("Text: " names), then drawn, shadowed and hit-tested like an image.
// Its height follows "Scale.Y" percent of its container's height. The first
// child text of a button is the button's caption.
//
// Macros: "<%SlideIndex%>", "<%SlidesCount%>" and the main picture's file
// name, size, EXIF and IPTC values. A value is inserted as it stands: macros
// inside a value taken from a picture are never expanded.
//
// Render scale: pixels per layout unit, chosen from the largest scale among
// the keyframes and the parent's largest on-screen height, then halved until
// the picture keeps within kMaxTextSide a side and kMaxTextArea pixels, and
// within the text layer's own caps. A scale that is not finite (huge
// keyframed scales) makes no picture.
//
// Threads: the thread that renders or edits the slide.
#pragma once

#include <cstdint>

#include "core/string_list.h"
#include "graphics/codecs/iptc_data.h"
#include "graphics/codecs/jpeg_exif.h"
#include "graphics/codecs/text_macros.h"
#include "scene/image_object.h"
#include "text/asyn_text_producer.h"
#include "text/text_bitmap_store.h"

namespace scene {

class TXylButton;

// The picture limits of a rendered text (pixels).
constexpr double kMaxTextSide = 30000;
constexpr double kMaxTextArea = 10000000;

// The render scale for a layout of Layout units at the largest keyframed
// scale M (percent) under a parent ParentHeight pixels high: M x ParentHeight
// / 100 / Layout.Y, halved while a side passes kMaxTextSide, the area passes
// kMaxTextArea, a side passes the text layer's kMaxTextBitmapSide or the area
// its kMaxTextBitmapPixels, and never above the text keys' largest scale.
// 0 when no finite positive scale exists (then no picture is made).
double TextRenderScale(double M, double ParentHeight, const core::TFloatPoint& Layout);

enum : uint8_t { taLeft = 0, taCenter = 1, taRight = 2 };

class TXylText : public TXylImage {
 public:
  using TXylImage::TXylImage;

  // ---- overrides ----
  void UpdatePlacement(bool Recursive) override;
  bool PointToLocal(const core::TFloatPoint& Screen, core::TFloatPoint& Local) override;
  void DrawContent(render3d::T3DDrawer* Drawer) override;
  raster::TSysBitmap* GetColorTable() override { return nullptr; }
  void LoadFromIni() override;
  void Bind(TXylObjectProps* AProps, bool Reused) override;
  void SetTime(double Time, bool Recursive) override;
  void InitDefaults(bool First) override;
  void OpenSource() override;
  float GetContentOpacity() override;
  raster::TFColor TintColor() override;
  bool HasMouseLook() override { return true; }
  void SetMouseLook(int32_t Look) override;
  void LargestSizeChanged() override { ReRender_ = true; }
  bool GetMainImage(core::UString&, core::TRef<raster::TImage>&) override { return false; }

  // ---- the text ----
  // Lines as stored and as shown.
  core::TStringList* RawLines() const { return Raw_.Get(); }
  core::TStringList* Lines() const { return Expanded_.Get(); }
  // Whether the last expansion met a main picture without a size yet (the
  // lines are expanded again on the next frame until it has one).
  bool ValuesPending() const { return ValuesPending_; }
  // The value of one macro (the parser's provider).
  core::UString GetMacroValue(codecs::TMTParser* Parser, const core::UString& Macro);
  // Renders the picture: now, or (with a picture shown already and an
  // asynchronous producer on the host) on the producer, applied by TextReady
  // on this thread when it arrives.
  void ProduceText();
  // The producer's delivery: the picture named Name and its shadow.
  void TextReady(const core::UString& Name, core::TRef<raster::TImage> Image,
                 core::TRef<core::TRefObject> Shadow);
  // The size of the laid-out text in layout units (height above 0).
  core::TFloatPoint MeasureText();
  // Takes Picture, made for the parameters Params, as the text's picture.
  void ApplyTextPicture(core::TRef<raster::TImage> Picture, const text::TTextParams& Params);
  void RefreshTextParams();
  // The editor's line editing: a caption keeps one line, an empty list one space.
  int32_t LineCount();
  void SetLineCount(int32_t Count);
  void SetLine(int32_t I, const core::UString& Line);
  // The next applied picture leaves the keyframed scales as they are.
  void KeepScalesOnce() { KeepScales_ = true; }
  // Tells the parent button that its caption changed (it sizes itself again).
  void CaptionChanged();
  // "IsComment": set on one text, cleared on every other text of the tree.
  void SetIsComment(bool Value);
  bool IsComment() const { return IsComment_; }
  // "Rasterize": drawn from a stored picture, not laid out as vector text.
  bool Rasterized() const { return Rasterize_; }
  // The caption of Button (its first child) takes the caption defaults.
  bool IsCaption() const;
  TXylButton* Button() const;
  // The three state colours as read, and shown (after the colour profile).
  void SetColors(raster::TFColor Normal, raster::TFColor Hover, raster::TFColor Click);
  const raster::TFColor& Color(int32_t State) const { return Colors_[State < 0 || State > 2 ? 0 : State]; }
  int32_t State() const { return State_; }
  const text::TTextParams& TextParams() const { return Params_; }
  double RenderScale() const { return RenderScale_; }
  const core::TFloatPoint& LayoutSize() const { return LayoutSize_; }
  const core::TFloatRect& TextRect() const { return TextRect_; }
  float FontHeight() const { return FontHeight_; }
  const core::UString& PictureName() const { return PictureName_; }
  bool NeedsRender() const { return ReRender_; }

 protected:
  void Dispose() override;
  float ShadowZoom() override;
  bool ShadowOfRectangle() override { return true; }
  void ComputeFrame() override;
  void PlacementScale(const core::TFloatPoint& Container, double& Sx, double& Sy) override;

 private:
  void ReadColors();
  core::UString MainImageValue(const core::UString& Macro);
  // The largest |Scale.X| or |Scale.Y| among the keyframes carrying scales.
  double LargestKeyScale();
  // The cache name of the expanded lines with Params.
  core::UString CacheName(const text::TTextParams& Params);
  // The key of this text's tasks on the host's producer: unique per object.
  core::UString TaskOwner() const;

  core::TRef<raster::TImage> Measured_;  // nil when the text layer makes no picture at scale 1
  core::UString MeasuredName_;
  raster::TSize MeasuredSize_{0, 0};
  text::TTextParams Params_;
  core::TRef<core::TStringList> Raw_, Expanded_;
  core::TRef<codecs::TMTParser> Parser_;
  // The producer a task of this text was queued with (cancelled on Dispose and Bind).
  core::TRef<text::TAsynTextProducer> Async_;
  bool ReRender_ = true;
  bool NotMade_ = false;        // the last ProduceText made no picture for ShownKey_
  bool ValuesPending_ = false;  // the last expansion met a main picture not open yet
  bool Empty_ = false;
  bool IsComment_ = false;
  double Time_ = 0;
  raster::TFColor Read_[3]{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
  raster::TFColor Colors_[3]{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
  core::UString FontName_ = u"Arial";
  uint8_t FontStyle_ = 0;
  uint8_t Align_ = taCenter;
  int32_t LineSpacing_ = 0;
  int32_t State_ = 0;
  bool Rasterize_ = false;
  bool KeepScales_ = false;
  core::TFloatPoint LayoutSize_{0, 0};
  core::TFloatRect TextRect_{0, 0, 0, 0};
  core::TFloatPoint TextOffset_{0, 0};
  core::TFloatPoint TextOrigin_{0, 0};
  double RenderScale_ = 0;
  float FontHeight_ = 0;
  core::UString BoundText_;
  core::UString RasterizedGUID_;
  core::UString PictureName_;
  core::UString ShownKey_;  // the key the picture was made for, less its scale and offset
};

core::TRef<TXylObject> MakeTextObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

}  // namespace scene
