// Drawing with text and pictures for the control tests and benchmarks: a
// device whose text elements measure and render through the font service,
// and a canvas over the GDI drawer's memory bitmap that draws them (and
// pictures) and records every text it was asked to draw.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/core/tests/frame_fixture.h"
#include "render3d/draw_surface.h"
#include "text/font_utils.h"
#include "text/text_element.h"

namespace gui::fixture {

// A text element that counts the code units it was asked to measure.
class TCountingTextElement : public text::TImageTextElement {
 public:
  TCountingTextElement(const core::UString& Text, int32_t Start, int32_t Count, const text::TFontParams& Font,
                       int32_t Direction, int64_t* Measured)
      : TImageTextElement(Text, Start, Count, Font, Direction), Measured_(Measured) {}
  int32_t MeasureWidth(int32_t Start, int32_t Count) override {
    *Measured_ += Count;
    return TImageTextElement::MeasureWidth(Start, Count);
  }

 private:
  int64_t* Measured_;
};

class TTextDevice : public TRecordingDevice {
 public:
  explicit TTextDevice(float PixelsPerInch = 96) : TRecordingDevice(PixelsPerInch) { text::InstallFontUtils(); }

  core::TRef<text::TTextElement> CreateTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                                   const text::TFontParams& Font, int32_t Direction) override {
    ++ElementsMade;
    if (!text::FontUtils()) return nullptr;
    return core::New<TCountingTextElement>(Text, Start, Count, Font, Direction, &UnitsMeasured);
  }
  text::TFontMetrics GetFontMetrics(const text::TFontParams& Font) override {
    text::TFontMetrics m;
    render3d::QueryFontMetrics(m, Font);
    return m;
  }
  int32_t ElementsMade = 0;
  int64_t UnitsMeasured = 0;  // by the elements' MeasureWidth calls
};

class TPaintingCanvas : public TDrawerCanvas {
 public:
  struct TTextDraw {
    core::UString Text;
    core::TPoint Position;  // surface pixels
  };
  std::vector<TTextDraw> Texts;
  bool RecordTexts = true;
  int64_t BitmapDraws = 0;  // DrawBitmap and DrawBitmapEx calls

  using TDrawerCanvas::TDrawerCanvas;

  void DrawText(text::TTextElement* Element, core::TPoint Position, uint32_t) override {
    auto* element = dynamic_cast<text::TImageTextElement*>(Element);
    if (!element) return;
    const core::TPoint at{Position.X + Origin.X, Position.Y + Origin.Y};
    if (RecordTexts) Texts.push_back({element->Text(), at});
    core::TPoint offset;
    raster::TImage* image = element->GetPartImage(0, offset);
    if (!image) return;
    render3d::TDrawTransform t;
    t.Offset = {float(at.X + offset.X), float(at.Y + offset.Y)};
    Drawer->DrawBitmap(image, ClipRect, t);
  }
  void DrawBitmap(raster::TImage* Image, const core::TRect& Clip, int32_t X, int32_t Y) override {
    ++BitmapDraws;
    render3d::TDrawTransform t;
    t.Offset = {float(X + Origin.X), float(Y + Origin.Y)};
    Drawer->DrawBitmap(Image, IntersectRect(OffsetRect(Clip, Origin.X, Origin.Y), ClipRect), t);
  }
  void DrawBitmapEx(raster::TImage* Image, const core::TRect& Clip, render3d::TDrawTransform& Transform) override {
    ++BitmapDraws;
    render3d::TDrawTransform t = Transform;
    t.Offset = {Transform.Offset.X + float(Origin.X), Transform.Offset.Y + float(Origin.Y)};
    Drawer->DrawBitmap(Image, IntersectRect(OffsetRect(Clip, Origin.X, Origin.Y), ClipRect), t);
    Transform.Link = t.Link;
  }
};

}  // namespace gui::fixture
