/*
 * A click on the owner reaches Execute through HandleEvent; Execute runs the installed dialog hook
 * and stores the answer with SetColor. Colour, mixed state and size changes end in UpdateImage,
 * which rebuilds the cached swatch that Paint only copies. The dialog and the change events can
 * run handlers that dispose the helper, so the steps after them test Gone_ before going on.
 */
#include "gui/lists/colour/colour_button.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "render3d/draw_surface.h"

namespace lists {

namespace {

bool NoDialog(gui::TFormServices*, uint32_t&, bool, const TColorDialogChange&) { return false; }

// A function-local static is built on first use, so a hook may be installed even during static
// initialisation.
TColorDialogHook& DialogHook() {
  static TColorDialogHook hook = NoDialog;
  return hook;
}

uint32_t Opaque(uint32_t Color) { return Color | 0xFF000000u; }

}  // namespace

// Nil is stored as NoDialog, which lets ExecuteColorDialog call the hook without a null test.
// Passing the answer back in restores the earlier hook.
TColorDialogHook SetColorDialogHook(TColorDialogHook Hook) {
  TColorDialogHook previous = DialogHook();
  DialogHook() = Hook ? Hook : NoDialog;
  return previous;
}

bool ExecuteColorDialog(gui::TFormServices* Owner, uint32_t& Color, bool AllowAlpha,
                        const TColorDialogChange& OnChange) {
  return Owner && DialogHook()(Owner, Color, AllowAlpha, OnChange);
}

// --- The swatch ---------------------------------------------------------------------

core::TRef<raster::TImage> MakeColorSwatch(int32_t Width, int32_t Height, uint32_t Color, bool NoColor,
                                           bool AllowAlpha, raster::TColorProfile* Profile) {
  if (Width < 1 || Height < 1) return nullptr;
  uint32_t c = Color;
  if (Profile && Profile != raster::SRGBColorProfile()) {
    raster::TFColor converted{};
    raster::TColorProfile::ConvertColor(Profile, converted, raster::ColorToFColor(Color));
    // Alpha is taken from the unconverted colour; only red, green and blue come from the profile
    // conversion.
    c = raster::FColorToFColorA(converted, uint8_t(Color >> 24));
  }
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8);
  if (!bitmap) return nullptr;
  const uint8_t alpha = uint8_t(c >> 24);
  if (NoColor) {
    raster::FillBitmapRect(bitmap.Get(), {0, 0, Width, Height}, c & 0x00FFFFFFu);
  } else if (AllowAlpha && alpha < 255) {
    uint32_t light = kSwatchLight, dark = kSwatchDark;
    // Both cell colours are blended once here, so the loop only picks between two finished pixels.
    raster::BlendColorOver(light, c);
    raster::BlendColorOver(dark, c);
    for (int32_t y = 0; y < Height; ++y) {
      uint32_t* row = bitmap->Lines32(y);
      const bool oddRow = (y / kSwatchCell) & 1;
      // Cells match the row's parity or not: (0, 0) is light, (7, 0) has 7 / 6 = 1 against an even
      // row and is dark, (7, 7) is light again.
      for (int32_t x = 0; x < Width; ++x) row[x] = (((x / kSwatchCell) & 1) == oddRow) ? light : dark;
    }
  } else {
    raster::FillBitmapRect(bitmap.Get(), {0, 0, Width, Height}, Opaque(c));
  }
  uint32_t* first = bitmap->Lines32(0);
  uint32_t* last = bitmap->Lines32(Height - 1);
  for (int32_t x = 0; x < Width; ++x) first[x] = last[x] = kSwatchOutline;
  for (int32_t y = 0; y < Height; ++y) bitmap->Lines32(y)[0] = bitmap->Lines32(y)[Width - 1] = kSwatchOutline;
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

// --- TColorDlgHelper ----------------------------------------------------------------

TColorDlgHelper::TColorDlgHelper(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  Owner = Parent;
  if (Owner) Owner->GetEvents()->AddCodes({gui::ceClick, gui::ceResized}, this);
  FitToOwner();
}

void TColorDlgHelper::Dispose() {
  // Set before anything is released: an Execute still on the stack reads it once the dialog
  // returns.
  Gone_ = true;
  Swatch.Reset();
  Owner = nullptr;
  TFrameControl::Dispose();
}

uint32_t TColorDlgHelper::GetColor() const {
  if (Mixed) return DefaultColor;
  return AllowAlpha ? Color : Opaque(Color);
}

void TColorDlgHelper::SetColor(uint32_t Value) {
  Color = AllowAlpha ? Value : Opaque(Value);
  // Must be cleared before UpdateImage, which reads it both directly and through GetColor.
  Mixed = 0;
  UpdateImage();
  Invalidate();
  if (Owner) Owner->Invalidate();
}

void TColorDlgHelper::SetMixed(bool Value) {
  Mixed = Value;
  if (Value) {
    UpdateImage();
    Invalidate();
  }
}

void TColorDlgHelper::UpdateImage() {
  // Dropped before the size test, so an empty control keeps no stale image.
  Swatch.Reset();
  if (Width <= 0 || Height <= 0) return;
  core::TRef<raster::TColorProfile> profile = raster::CurrentColorProfile();
  Swatch = MakeColorSwatch(Width, Height, GetColor(), Mixed, AllowAlpha, profile.Get());
}

void TColorDlgHelper::FitToOwner() {
  if (!Owner) return;
  const gui::TControlStyles* styles = GetControlStyles();
  // At scale 1.25 the margin is trunc(12.5) = 12: an 80 x 25 owner gives a 68 x 13 swatch at (6,
  // 6).
  const int32_t m = int32_t(std::trunc(10.0 * (styles ? styles->ScaleFactorX : 1.0)));
  const int32_t w = std::max(0, Owner->GetWidth() - m), h = std::max(0, Owner->GetHeight() - m);
  const int32_t x = (Owner->GetWidth() - w) / 2, y = (Owner->GetHeight() - h) / 2;
  SetBoundsRect({x, y, x + w, y + h});
}

void TColorDlgHelper::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Swatch) Canvas->DrawBitmap(Swatch.Get(), {0, 0, Width, Height}, 0, 0);
}

// Never hit, so the mouse goes to the button beneath, whose click event then comes back through
// HandleEvent.
bool TColorDlgHelper::ContainsPoint(int32_t, int32_t) { return false; }

void TColorDlgHelper::Resized() {
  TFrameControl::Resized();
  UpdateImage();
}

void TColorDlgHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameControl::HandleEvent(Sender, Tag, Param);
  if (!Owner || Sender != Owner) return;
  if (Tag == gui::ceClick)
    Execute();
  else if (Tag == gui::ceResized)
    FitToOwner();
}

void TColorDlgHelper::FireChanged() {
  if (Gone_) return;
  if (Owner) Owner->DoEvent(gui::ceChanged, this);
  // Tested again because the owner's handler may have disposed the helper.
  if (!Gone_) DoEvent(gui::ceChanged, nullptr);
}

// Unlike FireChanged, this notifies only the helper's own listeners; the owner hears the final
// outcome.
void TColorDlgHelper::PreviewColor(uint32_t Value) {
  if (Gone_) return;
  SetColor(Value);
  DoEvent(gui::ceChanged, nullptr);
  // The edited object follows the dialog while it is open: the host form
  // repaints now, not when the dialog's loop next goes idle.
  if (!Gone_ && HostForm) HostForm->ProcessPending();
}

void TColorDlgHelper::Execute() {
  // A non-zero RunState turns away a second click that arrives while the dialog is open.
  if (Gone_ || RunState != 0) return;
  gui::TFormServices* host = GetHostForm ? GetHostForm() : gui::FormServicesOf(Owner);
  if (!host) return;
  // The dialog runs a nested loop: the owner (and so this helper) may be
  // destroyed meanwhile. The reference keeps the memory; Gone_ tells.
  core::TRef<TColorDlgHelper> hold(this);
  HostForm = host;
  // Remembered because each preview goes through SetColor, which clears Mixed.
  const bool wasMixed = Mixed;
  const uint32_t before = GetColor();
  uint32_t colour = before;
  TColorDialogChange change;
  if (LivePreview) change = [this](uint32_t Value) { PreviewColor(Value); };
  RunState = 1;
  const bool accepted = ExecuteColorDialog(host, colour, AllowAlpha, change);
  if (!Gone_) {
    if (accepted) {
      // Set before FireChanged, so that handlers can tell an accepted colour from an undone
      // preview.
      RunState = 2;
      SetColor(colour);
      FireChanged();
    } else if (LivePreview) {
      SetColor(before);
      RunState = 3;
      // Has to follow SetColor(before), which has just cleared the flag. Without LivePreview a
      // cancel changed nothing, so no event is fired.
      SetMixed(wasMixed);
      FireChanged();
    }
  }
  // Reached even after disposal; hold keeps these fields valid until the function returns.
  HostForm = nullptr;
  RunState = 0;
}

TColorDlgHelper* GetColorDlgHelper(gui::TFrameControl* Control) {
  if (!Control) return nullptr;
  for (int32_t i = 0; i < Control->ChildCount; ++i)
    if (auto* helper = dynamic_cast<TColorDlgHelper*>(Control->Children[size_t(i)])) return helper;
  gui::TDrawFrame* frame = Control->CreateChildFrame();
  return frame ? core::Create<TColorDlgHelper>(frame) : nullptr;
}

}  // namespace lists
