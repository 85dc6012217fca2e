#include "gui/lists/left_right_button.h"

#include "core/exceptions.h"
#include "core/ticks.h"
#include "graphics/codecs/skin_colors.h"
#include "graphics/raster/vector_icon.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_image.h"

namespace lists {

namespace {

uint32_t Now32() { return uint32_t(core::GetCurrentTicks()); }

// The colour map the arrows pass through. The style sets carry none yet, so
// it stays switched off and the arrows keep their own half-black ink, which
// reads on light and dark faces alike.
const codecs::TColorMap& ArrowColorMap() {
  static const codecs::TColorMap map;
  return map;
}

}  // namespace

TFrameLeftRightButton::TFrameLeftRightButton(gui::TDrawFrame* Frame) : gui::TFrameControl(Frame) {
  LeftButton = MakeArrow(u"left", false);
  RightButton = MakeArrow(u"right", true);
  RightButton->SetPosition(LeftButton->GetWidth() - 1, 0);
  SetSize(RightButton->GetPosition().X + RightButton->GetWidth(), RightButton->GetHeight());
}

controls::TFrameSpeedButton* TFrameLeftRightButton::MakeArrow(const char16_t* Name, bool Right) {
  auto* button = dynamic_cast<controls::TFrameSpeedButton*>(controls::CreateSpeedButton(this, Name));
  XYL_ASSERT(button, "The speed button creator made no speed button");
  button->SetFixedSize(true);
  button->SetTabStop(false);
  const int32_t side = Scale(kButtonSide);
  button->SetSize(side, side);
  const gui::TControlStyles* styles = GetControlStyles();
  const float scale = styles ? float(styles->ScaleFactorX) : 1.0f;
  core::TRef<raster::TImage> arrow =
      codecs::ApplyColorLut(ArrowColorMap(), raster::GetSideArrowIcon(scale, Right));
  if (arrow) gui::AddImage(button->GetCaptionControl(), arrow.Detach(), true);
  button->GetEvents()->Add(gui::ceClick, this);
  return button;
}

void TFrameLeftRightButton::ArrowClicked(controls::TFrameSpeedButton* Button) {
  if (PendingClicks > 0) return;  // the wait of the first click runs: this one is dropped
  PressedButton = Button;
  PressTick = Now32();
  PendingClicks = 1;
  RequestUpdate();
}

void TFrameLeftRightButton::DoUpdate() {
  gui::TFrameControl::DoUpdate();
  if (PendingClicks <= 0) return;
  if (int32_t(Now32() - PressTick) > int32_t(kClickDelayMs)) {
    XYL_ASSERT(PendingClicks >= 1, "Left-right button: no pending click");
    --PendingClicks;
    struct TClear {
      controls::TFrameSpeedButton*& Pressed;
      ~TClear() { Pressed = nullptr; }
    } clear{PressedButton};
    Click();
  }
  if (PendingClicks > 0) RequestUpdate();
}

void TFrameLeftRightButton::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceClick && Sender && (Sender == LeftButton || Sender == RightButton)) {
    ArrowClicked(static_cast<controls::TFrameSpeedButton*>(Sender));
    return;
  }
  gui::TFrameControl::HandleEvent(Sender, Tag, Param);
}

TFrameLeftRightButton* CreateLeftRightButton(gui::TFrameControl* Parent) {
  if (!Parent) return nullptr;
  gui::TDrawFrame* frame = Parent->CreateChildFrame();
  if (!frame) return nullptr;
  return core::Create<TFrameLeftRightButton>(frame);
}

}  // namespace lists
