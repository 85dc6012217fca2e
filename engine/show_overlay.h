// The show's overlay: what the engine draws above the slides and the
// transition on every frame, and what sees the mouse before the slide does.
// It holds the show's logo, the navigation panel's images (its bar and, for
// video-style bars, the exit button) and the custom dialogs open over the
// show, a stack that fades in and out.
//
// Placement: AnchorPoints and PlaceRect (nav_panel.h) lay the logo and the
// bar out at nine positions. Units: ScreenRect and the logo in design pixels
// of the show ("opt_scr_width" x "opt_scr_height"), the viewport and the
// mouse in device pixels, fades in ms of the 32-bit tick counter
// (core::TimeGetTime, compared by wrapped difference), opacities 0 .. 100.
//
// Hostile shows: a document without "Main", or a zero or negative screen
// size, gives no overlay; a zero or negative logo size or picture size gives
// no logo. Each is logged once per process; sizes are computed in doubles and
// clamped, so no key makes a division by zero or an overflow.
//
// Threads: the engine's drawing thread, under the engine's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "engine/mouse_move_detector.h"
#include "engine/nav_panel.h"
#include "engine/xyl_engine.h"
#include "render3d/image_drawing.h"
#include "scene/slide_producer.h"

namespace engine {

// The container and item points of position 0 .. 8 (left-top, top,
// right-top, right, right-bottom, bottom, left-bottom, left, centre; any
// other: centre) with Margin, on the -100 .. 100 scale of PlaceRect.
void AnchorPoints(int32_t Position, int32_t Margin, core::TPoint& ContainerPoint, core::TPoint& ItemPoint);
// The AnchorPoints position of an "opt_cp" word (any letter case; any other
// word: centre).
int32_t NavBarPosition(const core::UString& Word);
// [Main] "opt_nav_offset", a real number of pixels, rounded (halves to even)
// and held within +-10^6; 0 when it is missing or not a number.
int32_t NavBarOffset(ini::TIniFile* Project);
// The AnchorPoints position of an "opt_logo_pos" value (0 left, 1 top, 2
// right, 3 bottom, 4 centre, 5 left-top, 6 right-top, 7 right-bottom, 8
// left-bottom, other: centre).
int32_t LogoAnchorPosition(int32_t LogoPos);

class TShowOverlay : public TThirdSlide {
 public:
  struct TImageRecord {
    core::TRef<raster::TImage> Image;  // nil: skipped
    render3d::TImageDrawParams DrawParams;
    int32_t Left = 0, Top = 0;
    float ScaleX = 1, ScaleY = 1;  // placed size / picture size
  };
  static constexpr int32_t kNoImage = 999;

  // Asserted: Document and Accessor. The caller checked "Main" and the screen
  // size (MakeShowOverlay does).
  explicit TShowOverlay(const TThirdSlideParams& Params);

  // ---- TThirdSlide ----
  void SetTime(double Time) override { UpdateOverlay(Time); }
  bool HasPausingDialog() override { return AnyDialogPausing(); }
  bool HasDialog() override { return Dialogs->Count() > 0; }
  void CloseTopDialog() override { BeginCloseDialog(-1); }
  void ClosePausingDialogs() override { CloseDialogsOnNavigation(); }
  void OpenDialog(const core::UString& Name) override;
  int32_t HandlePointer(const TPointerRecord& Pointer, project::TXylActionInfo& Action, bool& Handled,
                        core::UString& ObjectAction, core::UString& ObjectClass) override;
  bool IsChanged() override;
  // Only the logo or nothing on screen, or a bar that hid itself and has
  // faded out: a bar in view follows the show time, a dialog fades and
  // hovers.
  bool IsStill() override;
  void Draw(render3d::T3DDrawer* Drawer) override;

  // ---- the dialog stack ----
  // Takes the caller's reference of Dialog (nil: nothing).
  void AddDialog(scene::TXylDialog* Dialog);
  void BeginCloseDialog(int32_t Index);
  void RemoveDialog(int32_t Index);
  scene::TXylDialog* TopDialog() const;
  scene::TXylDialog* FindDialog(const core::UString& Name, int32_t& Index) const;
  scene::TXylDialog* DialogAt(int32_t Index) const;
  void CloseDialogsOnNavigation();
  bool AnyDialogPausing() const;

  void UpdateOverlay(double Time);
  // 0 no panel or idle, 1 moved within the idle timeout, 2 over the panel.
  int32_t MouseState();

  // The logo placed in ScreenRect (empty when the size is unusable).
  core::TRect LogoRect(int32_t PictureWidth, int32_t PictureHeight, core::TPoint C, core::TPoint I,
                       double SizePercent) const;
  // Appends the logo's record (also when it does not load); its index.
  int32_t AddLogo(const core::UString& File, float Opacity, core::TPoint C, core::TPoint I, double SizePercent);

  // Makes the show's dialogs ("dialog_" sections, "dialog_help" for "help"):
  // set from TThirdSlideParams::Shows, unset without it.
  std::function<core::TRef<scene::TXylDialog>(const core::UString& Name)> MakeDialog;

  bool Changed = false, HoverChanged = false;
  bool WindowBottom = true;
  core::TRect ScreenRect;
  raster::TSize ViewportSize;
  scene::TRootItem* RootItem = nullptr;  // borrowed
  ini::TIniFile* Project = nullptr;      // borrowed (the show's)
  scene::TFileAccessor* Accessor = nullptr;
  core::TRef<TNavPanel> NavPanel;  // nil: none
  core::TRect NavBarRect;
  double Duration = 0;
  float Volume = 0;
  core::TRef<TMouseMoveDetector> MouseDetector;
  std::vector<TImageRecord> Images;
  bool AutoHideNav = false;
  uint32_t NavFadeOut = 1000, NavFadeIn = 500;
  float NavOpacity = 100;
  int32_t NavImageIndex = kNoImage, ExitImageIndex = kNoImage;
  int32_t LogoIndex = -1;
  core::TRef<raster::TSysBitmap> LogoCube;  // nil: no colour transform
  core::TRef<scene::TColorGradeWrapper> GradeWrapper;
  core::TRef<core::TList> Dialogs;  // owned references; the last is the topmost
  uint32_t FadeStart = 0, FadeEnd = 0;
  bool FadeRestart = false, Closing = false;
  int32_t FadingIndex = 0;
  float FadeLevel = 0;
  bool NavHidden = false;
  uint32_t NavFadeStart = 0, NavFadeEnd = 0;
  bool HideNavImages() const { return Snapshot; }
  std::vector<bool> DialogDrawn;  // parallel to Dialogs

 protected:
  void Dispose() override;

 private:
  void CreateNavPanel(const TThirdSlideParams& Params, const core::TRef<core::TStringList>& Buttons, float ViewScale,
                      bool UseVideoScale, bool ExitAllowed, const core::UString& SkinFile, core::TPoint C,
                      core::TPoint I);
  void SetPanelImage(raster::TImage* Image, const core::TRect& Rect, int32_t& Index, bool IsBar);
  void DrawSurround(render3d::T3DDrawer* Drawer);
  bool DialogWasDrawn(int32_t Index) const;
};

// The engine's overlay maker (installed into CreateThirdSlide at start); nil
// for a document without "Main" or with an unusable screen size (logged once).
TThirdSlide* MakeShowOverlay(const TThirdSlideParams& Params);

}  // namespace engine
