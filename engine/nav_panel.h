// The navigation panel: connects a navigation bar to the show overlay. It
// loads the bar's skin through the show's file accessor, places the bar's
// bitmap (and the exit button of video bars) in the show area, hands both to
// the overlay as images, maps show-area mouse positions into bar pixels and
// turns bar clicks into show actions.
//
// A skin that is missing or refused leaves a panel without a bar: it never
// hits, gives no actions and shows no images; a refusal is logged once,
// naming the section and key. The show plays on.
//
// Threads: the show's GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "engine/nav_bar.h"
#include "graphics/raster/image.h"
#include "project/model/action_commands.h"

namespace scene {
class TFileAccessor;
}

namespace engine {

// The mouse is over the panel: the event must not reach the slide.
constexpr int32_t akOverPanel = 20;

// A Width x Height rectangle placed in Container: the container point C and
// the item point I run from -100 (left, top) to 100 (right, bottom).
core::TRect PlaceRect(core::TPoint C, core::TPoint I, const core::TRect& Container, int32_t Width, int32_t Height);

class TNavPanel : public core::TRefObject {
 public:
  // The overlay's image callback: the image (borrowed for the call), the
  // rectangle in show-area pixels, and the overlay's record index (in out).
  using TImageCallback = std::function<void(raster::TImage* Image, const core::TRect& Rect, int32_t& Index)>;

  TNavPanel();

  bool Captured = false;
  core::TRef<raster::TImage> BarTexture, ExitTexture;
  int32_t NavImageIndex = -1, ExitImageIndex = -1;
  core::TRef<TCustomNavBar> Bar;  // nil without a skin
  core::TRect BarRect, ExitRect;
  float ViewScale = 10;  // percent of the area's height
  core::TPoint ContainerPoint, ItemPoint;
  core::TRect Area;
  bool Ready = false;
  bool Hovered = false;
  bool InUpperHalf = false;
  project::TXylActionInfo PendingAction;
  double Duration = 0;  // ms
  bool VideoStyle = false;
  core::TRef<core::TStringList> CustomButtons;  // action names, in order
  bool ShowBackground = false;
  int32_t Hue = 0;
  // The screen's vertical pixels per inch; 0 asks the screen (tests fix it).
  int32_t PixelsPerInchY = 0;

  // The engine's callbacks, handed on to the bar.
  std::function<bool()> IsPaused;
  std::function<void(double Time)> RequestTime;  // ms
  std::function<void(double Volume)> SetVolume;  // 0 .. 1
  scene::TFileAccessor* Accessor = nullptr;      // borrowed
  TImageCallback OnNavImage, OnExitImage;

  void SetLayout(float ViewScale, core::TPoint ContainerPoint, core::TPoint ItemPoint, const core::TRect& Area);
  // Asserted: Accessor set. Without a loadable, acceptable skin Bar stays nil.
  void LoadSkin(const UString& SkinFile, double Duration, double Volume, bool UseVideoScale, bool ExitAllowed);
  void UpdateBar(double Time);
  // X, Y in show-area pixels; the empty action when the event did not concern the panel.
  project::TXylActionInfo PanelMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y);
  project::TXylActionInfo PanelMouseMove(int32_t Button, uint32_t Shift, int32_t X, int32_t Y);
  project::TXylActionInfo PanelMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y);
  bool HitTest(int32_t X, int32_t Y) const;

  void PlaceBarImage();
  void PlaceExitImage();

 protected:
  void Dispose() override;

 private:
  project::TXylActionInfo Mouse(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t Kind);
  void ButtonClicked(int32_t Index);
  void DropBar(const UString& Why);
};

// The skin file's folder: the path up to and including its last "/" or "\",
// empty when there is none.
UString SkinFolderOf(const UString& SkinFile);

}  // namespace engine
