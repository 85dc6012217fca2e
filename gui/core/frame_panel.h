// TFramePanel: a container control with a background (a tiled bitmap, or
// else a colour) and an optional line of text, centred unless aligned. The
// base of option-list rows and of most panels of the dialogs.
//
// Colours are ARGB (alpha in the top byte); a colour with alpha 0 is not
// drawn. The background bitmap is held by one reference of the panel's.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "gui/core/frame_controls.h"
#include "graphics/raster/image.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace gui {

// The text colour of disabled panels without a style set (with one: its
// Shadow3D, as disabled buttons show).
inline constexpr raster::TFColor kDisabledTextColor{109, 109, 109};

class TFramePanel : public TFrameControl {
 public:
  // TextAlignment.
  enum : uint8_t { taCenter = 0, taLeft = 1, taRight = 2 };
  // HitMode: 0 transparent to the mouse, 1 hit in its client rectangle, 2 hit
  // and a left press clicks.
  enum : uint8_t { hmTransparent = 0, hmNormal = 1, hmClick = 2 };

  core::TRef<raster::TImage> Background;
  uint32_t Color = 0;
  core::UString Text;
  text::TFontParams OwnFont;
  core::TRef<text::TTextElement> TextElement;
  int32_t TextX = 0, TextY = 0;
  uint8_t OwnFontSet = 0;
  uint8_t ClipChildren = 0;
  uint8_t TextAlignment = taCenter;
  uint8_t HitMode = hmNormal;

  explicit TFramePanel(TDrawFrame* Frame);

  // Nothing while a Background is set.
  void SetColor(uint32_t ARGB);
  // Bitmap replaces the background (nil: none). With HandOver the caller's
  // reference passes to the panel, else the panel adds one of its own.
  void SetBackground(raster::TImage* Bitmap, bool HandOver);
  // The panel's text.
  void SetStyleName(const core::UString& AText);
  void SetTextAlignment(uint8_t A);
  void SetClipChildren(bool Clip);
  void SetFont(const text::TFontParams& F);

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(TMouseEx* Mouse) override;
  void EnabledChanged() override;
  void Resized() override;
  void GetFont(text::TFontParams& F) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

 protected:
  void Dispose() override;

 private:
  void RebuildText();
  void LayoutText();
  // The picture laid over the panel: Background, or for a small one a copy
  // of it repeated to at least kMinTileSide on each side (made on first
  // paint), so a 1 x 1 tile does not cost a drawing call per pixel. A copy
  // of more than kMaxLaidPixels is not made (a 1 x 4,000,000 strip would
  // take a gigabyte): that background is laid as it is.
  raster::TImage* LaidTile();
  static constexpr int32_t kMinTileSide = 64;
  static constexpr int64_t kMaxLaidPixels = int64_t(1) << 18;
  core::TRef<raster::TImage> LaidTile_;
};

// A panel on Frame, named.
TFramePanel* NewPanel(TDrawFrame* Frame, const core::UString& Name);

}  // namespace gui
