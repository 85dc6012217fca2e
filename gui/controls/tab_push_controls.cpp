#include "gui/controls/tab_push_controls.h"

#include "core/ticks.h"
#include "graphics/raster/image.h"
#include "gui/controls/tab_theme.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

core::TRect ImageRectAt(raster::TImage* Image, core::TPoint Offset) {
  const raster::TSize size = Image->Params().Size;
  return {Offset.X, Offset.Y, Offset.X + size.Width, Offset.Y + size.Height};
}

uint32_t Now32() { return uint32_t(core::GetCurrentTicks()); }

}  // namespace

// --- TPushControl -------------------------------------------------------------------

TPushControl::TPushControl(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

void TPushControl::SetShown(bool AShown) {
  if (Shown == AShown) return;
  DropImage(true);
  Shown = AShown;
  if (Shown) EnsureImage(true);
}

void TPushControl::SetHot(bool AHot) {
  if (Hot == AHot) return;
  Hot = AHot;
  DropImage(true);
}

void TPushControl::SetPressed(bool APressed) {
  Pressed = APressed;
  DropImage(true);
}

void TPushControl::DropImage(bool Repaint) {
  if (Repaint) Invalidate();
  Image.Reset();
  ImageOffset = {0, 0};
}

void TPushControl::EnsureImage(bool Repaint) {
  if (Image) return;
  Image = CreateImage();
  if (Repaint && Image) Invalidate();
}

bool TPushControl::GetImageRect(core::TRect& R) {
  if (Image) {
    R = gui::IntersectRect(ImageRectAt(Image.Get(), ImageOffset), {0, 0, Width, Height});
    if (!gui::IsEmptyRect(R)) return true;
  }
  R = {0, 0, 0, 0};
  return false;
}

void TPushControl::GetPaintRect(core::TRect& R) {
  if (Image)
    gui::RectUnion(R, ImageRectAt(Image.Get(), ImageOffset));
  else
    TFrameControl::GetPaintRect(R);
}

void TPushControl::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Shown) return;
  EnsureImage(false);  // this pass paints it; a repaint asked for during a pass is lost
  if (Image && DrawsOwnImage() && Canvas) {
    Canvas->DrawBitmap(Image.Get(), ImageRectAt(Image.Get(), ImageOffset), ImageOffset.X, ImageOffset.Y);
  }
}

void TPushControl::MouseEvent(gui::TMouseEx* Mouse) {
  if (Mouse) {
    if (Mouse->Kind == 0) {
      SetHot(Mouse->Hit != 0);
    } else if (Mouse->Kind == 1 && Mouse->Button == 1) {
      SetPressed(true);
    } else if (Mouse->Kind == 2 && Mouse->Button == 1 && Pressed) {
      SetPressed(false);
      if (Hot) Click();
    }
  }
  TFrameControl::MouseEvent(Mouse);
}

void TPushControl::MouseLeave() {
  SetHot(false);
  TFrameControl::MouseLeave();
}

bool TPushControl::ContainsPoint(int32_t X, int32_t Y) { return Shown && TFrameControl::ContainsPoint(X, Y); }

void TPushControl::Dispose() {
  Image.Reset();
  TFrameControl::Dispose();
}

// --- TThemedTabArrow ----------------------------------------------------------------

TThemedTabArrow::TThemedTabArrow(gui::TDrawFrame* Frame, TFrameTabControlTheme* ATheme,
                                 TTabStripScroller* AOwner, uint8_t ADirection)
    : TPushControl(Frame), Theme(ATheme), Owner(AOwner), Direction(ADirection) {}

void TThemedTabArrow::MouseEvent(gui::TMouseEx* Mouse) {
  if (Mouse && Mouse->Kind == 1) {
    Held = true;
    RequestUpdate();
    LastRepeat = Now32();
  } else if (Mouse && Mouse->Kind == 2) {
    Held = false;
  }
  TPushControl::MouseEvent(Mouse);
}

void TThemedTabArrow::MouseLeave() {
  Held = false;
  TPushControl::MouseLeave();
}

void TThemedTabArrow::DoUpdate() {
  if (!Held) return;
  if (!Shown) {
    // Hidden under the button (the row came to fit): the release may never
    // reach it, so the hold ends here rather than ticking on unseen.
    Held = false;
    if (Pressed) SetPressed(false);
    return;
  }
  RequestUpdate();
  TPushControl::DoUpdate();
  const int32_t interval = Theme ? Theme->GetRepeatInterval() : TFrameTabControlTheme::kRepeatInterval;
  // A signed difference keeps the repeat right across the 32-bit wrap.
  if (Pressed && int32_t(Now32() - LastRepeat) >= interval) {
    Click();
    LastRepeat = Now32();
  }
}

void TThemedTabArrow::Click() {
  if (Owner) {
    if (Direction == 1)
      Owner->ScrollTowardStart();
    else
      Owner->ScrollTowardEnd();
  }
  TPushControl::Click();
}

core::TRef<raster::TImage> TThemedTabArrow::CreateImage() {
  if (Width <= 0 || Height <= 0 || !Theme) return {};
  const uint32_t state = (Pressed ? uint32_t(tsfSelected) : 0u) | (Hot ? uint32_t(tsfHot) : 0u);
  const int32_t position = Owner ? Owner->GetTabPosition() : 0;
  return Theme->CreateArrowImage(Theme->GetStateName(state, position), Direction, {Width, Height});
}

}  // namespace controls
