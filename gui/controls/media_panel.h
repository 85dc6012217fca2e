// TFrameMediaPanel: the play bar of the media previews: two media buttons
// (the first shows the stop glyph, the second play), the position as text,
// a slider and the length as text, in one row.
//
// SetTime shows a position of a length (milliseconds): "mm:ss.zzz" (or
// "mm:ss" with ShortTime) and "mm:ss", minutes at least two digits, and puts
// the slider at position / length. Dragging the slider moves the position
// (to the nearest millisecond). Each change of the time is event 1 of the
// panel; the owner asks Slider->Dragging to tell live updates from the
// final one. The buttons' clicks are theirs (event 13 of each button).
//
// With SetTimeLink the position text acts as a link: hovered it is
// underlined in the link colour, and a left press rewinds to 0.
//
// Ownership: the parts are children (borrowed here; nil once freed). The
// background nine-patch list belongs to the panel.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/nine_patch.h"
#include "gui/controls/media_controls.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_panel.h"

namespace controls {

class TFrameMediaPanel : public gui::TFrameControl {
 public:
  TFrameMediaButton* FirstButton = nullptr;
  TFrameMediaButton* SecondButton = nullptr;
  gui::TFramePanel* PositionText = nullptr;
  TFrameMediaTracker* Slider = nullptr;
  gui::TFramePanel* LengthText = nullptr;
  int64_t Position = 0, Length = 0;  // ms
  uint8_t LinkTime = 0;
  uint8_t NoBackground = 0;  // nothing painted behind the parts
  uint8_t ShortTime = 0;     // the position without milliseconds
  int32_t LeftMargin = 6, RightMargin = 6;
  raster::T9PatchList Background;  // owned; rendered at the panel's size when it has entries

  // The parts with buttons of strip Kind (mbkSmall, mbkLarge); time 0 of 0.
  TFrameMediaPanel(gui::TDrawFrame* Frame, int32_t Kind);

  void SetTime(int64_t APosition, int64_t ALength);
  void SetTimeLink(bool On);
  void SetShortTime(bool On);

  // "mm:ss.zzz", or "mm:ss" with Short; negative times count as 0.
  static core::UString FormatTime(int64_t Ms, bool Short);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetPaintRect(core::TRect& R) override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void ChildRemoved(gui::TFrameControl* Child) override;

 protected:
  void Dispose() override;

 private:
  void Layout();
  // Resizes Text to its preferred size; true when its width changed.
  static bool FitText(gui::TFramePanel* Text);
  void SetPositionHot(bool Hot);
  void SliderChanged();
  core::TRef<raster::TImage> BackgroundCache_;
  core::TPoint BackgroundCacheSize_;
  uint8_t PositionHot_ = 0;
  uint8_t SettingTime_ = 0;  // the slider follows the time: its changes are not the user's
};

// A media panel named Name under Parent, its buttons of strip Kind; nil for a nil parent.
TFrameMediaPanel* CreateMediaPanel(gui::TFrameControl* Parent, const core::UString& Name, int32_t Kind);

}  // namespace controls
