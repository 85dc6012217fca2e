/*
 * Puts a skinned navigation bar on the show's area and turns mouse events into show actions.
 * LoadSkin builds and wires a bar from a skin file; when the bar redraws, its callbacks copy the
 * bitmap into a texture, work out its rectangle and hand both to the owner. Mouse goes the other
 * way: it maps a point through that rectangle to bitmap pixels, and a click comes back through
 * ButtonClicked into PendingAction, which the same Mouse call returns. SetLayout belongs before
 * LoadSkin, since the area sizes the bar and no image is placed until Ready is set.
 */
#include "engine/nav_panel.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/screen.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "engine/video_nav_bar.h"

namespace engine {

namespace {

// The clamp comes before the conversion because a double beyond the int32_t range has no defined
// result when cast.
int32_t Round(double V) { return int32_t(std::lround(std::clamp(V, -1e9, 1e9))); }

// A copy of the bar's bitmap as a drawable image (the bar keeps drawing into its own).
core::TRef<raster::TImage> TextureOf(raster::TSysBitmap* Bitmap, const UString& Name) {
  if (!Bitmap) return nullptr;
  core::TRef<raster::TBitmap> copy = Bitmap->CreateCompatible();
  if (!copy) return nullptr;
  return raster::CreateImageFromBitmapVia(copy.Detach(), true, Name);
}

}  // namespace

core::TRect PlaceRect(core::TPoint C, core::TPoint I, const core::TRect& Container, int32_t Width, int32_t Height) {
  // Anchors and sizes may come from a show's keys: the sums are taken in
  // doubles and kept within +-1e9 (Round), so none can overflow.
  const int32_t ax = Round((double(Container.Right) - Container.Left) * (C.X / 100.0 + 1) * 0.5);
  const int32_t bx = Round((double(I.X) + 100) * Width / 200);
  const int32_t ay = Round((double(Container.Bottom) - Container.Top) * (C.Y / 100.0 + 1) * 0.5);
  const int32_t by = Round((double(I.Y) + 100) * Height / 200);
  const int32_t left = Round(double(Container.Left) + ax - bx), top = Round(double(Container.Top) + ay - by);
  return {left, top, Round(double(left) + Width), Round(double(top) + Height)};
}

// Keeps the separator, so a picture name can be appended directly: "skins/blue/a.ini" gives
// "skins/blue/". A bare file name gives an empty folder.
UString SkinFolderOf(const UString& SkinFile) {
  const size_t p = SkinFile.find_last_of(u"/\\");
  return p == UString::npos ? UString() : SkinFile.substr(0, p + 1);
}

TNavPanel::TNavPanel() : CustomButtons(core::New<core::TStringList>()) {}

void TNavPanel::Dispose() {
  BarTexture.Reset();
  ExitTexture.Reset();
  if (Bar) {
    // The bar's callbacks refer to this panel.
    Bar->OnImageChanged = nullptr;
    Bar->OnExitImageChanged = nullptr;
    Bar->OnButtonClick = nullptr;
  }
  Bar.Reset();
  CustomButtons.Reset();
  TRefObject::Dispose();
}

void TNavPanel::SetLayout(float NewViewScale, core::TPoint NewContainerPoint, core::TPoint NewItemPoint,
                          const core::TRect& NewArea) {
  ViewScale = NewViewScale;
  ContainerPoint = NewContainerPoint;
  ItemPoint = NewItemPoint;
  Area = NewArea;
  Ready = true;
}

// Why may be the LoadError of the bar itself, so it must be logged before Bar.Reset() can free the
// string.
void TNavPanel::DropBar(const UString& Why) {
  core::GetLog()->Add(u"TNavPanel.LoadSkin: skin refused: " + Why);
  Bar.Reset();
  BarTexture.Reset();
  ExitTexture.Reset();
}

// The old bar goes first, so each early return leaves the panel without a bar, and mouse events
// and updates then do nothing.
void TNavPanel::LoadSkin(const UString& SkinFile, double NewDuration, double Volume, bool UseVideoScale,
                         bool ExitAllowed) {
  Bar.Reset();
  Duration = NewDuration;
  XYL_ASSERT(Accessor, "TNavPanel.LoadSkin: no file accessor");
  core::TRef<core::TStream> stream = Accessor->OpenStream(SkinFile);
  if (!stream) return;
  core::TRef<ini::TIniFile> ini = core::New<ini::TIniFile>();
  if (!ini->LoadFromStream(stream.Get())) return;
  VideoStyle = ini->ReadBool(u"Common", u"VideoStyle", false);
  RegisterVideoNavBar();
  core::TRef<TCustomNavBar> bar = CreateNavBar(VideoStyle ? u"video" : u"");
  if (!bar) return;
  bar->OnImageChanged = [this](TCustomNavBar*, const core::TRect&) { PlaceBarImage(); };
  // Mouse takes a set IsUpperHalf as the sign that an exit image exists; without it all events go
  // to the bar image.
  if (VideoStyle && ExitAllowed) {
    bar->OnExitImageChanged = [this](TCustomNavBar*, const core::TRect&) { PlaceExitImage(); };
    bar->IsUpperHalf = [this]() { return InUpperHalf; };
  }
  scene::TFileAccessor* accessor = Accessor;
  bar->LoadPicture = [accessor](TCustomNavBar*, const UString& Path) -> core::TRef<raster::TSysBitmap> {
    // Decoded from the accessor's stream, not through its shared images:
    // those stand a placeholder picture in for a missing or broken file,
    // and a skin picture that does not load must draw nothing.
    core::TRef<core::TStream> stream = accessor->OpenStream(Path);
    core::TRef<raster::TImage> image = stream ? raster::LoadImageFromStream(stream.Get(), Path) : nullptr;
    raster::TBitmap* level = image ? image->GetBitmap() : nullptr;
    if (!level) return nullptr;
    // A picture beyond the largest bar side is no skin picture: refused here.
    core::TRef<raster::TSysBitmap> copy = NewNavBitmap(level->Width(), level->Height());
    if (copy) copy->CopyRect({0, 0, level->Width(), level->Height()}, level, {0, 0}, 0);
    return copy;
  };
  bar->OnButtonClick = [this](TCustomNavBar*, int32_t Index) { ButtonClicked(Index); };
  bar->IsPaused = IsPaused;
  // Tested here and not at the call, so RequestTime and SetVolume have to be assigned before
  // LoadSkin to reach the bar. The wrappers read the panel's member each time they run.
  if (RequestTime) bar->RequestTime = [this](TCustomNavBar*, double T) { RequestTime(T); };
  if (SetVolume) bar->OnSetVolume = [this](TCustomNavBar*, double V) { SetVolume(V); };
  bar->GetDuration = [this]() { return Duration; };
  bar->ShowBackground = ShowBackground;
  bar->Hue = Hue;
  // Assigned before Load because PlaceBarImage and PlaceExitImage work on the member: an image
  // change reported during loading would otherwise be ignored.
  Bar = bar;
  if (!Bar->Load(ini.Get(), SkinFolderOf(SkinFile))) return DropBar(Bar->LoadError);
  Bar->SetAreaWidth(Area.Right - Area.Left);
  if (UseVideoScale) {
    // ViewScale is a percentage of the area's height: 8 in an area 1000 high asks for a bar of 80.
    Bar->SetTargetHeight(Round((Area.Bottom - Area.Top) * double(ViewScale) * 0.01));
  } else {
    // A PixelsPerInchY of 0 or less means the screen's own value. 96 is scale 1, so 144 gives 1.5.
    const int32_t ppi = PixelsPerInchY > 0 ? PixelsPerInchY : gui::GetScreen()->GetPixelsPerInch().Y;
    Bar->SetScale(ppi / 96.0);
  }
  // The sizing calls above return nothing, so a refusal in them shows only in LoadError.
  if (Bar->Refused()) return DropBar(Bar->LoadError);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < CustomButtons->GetCount(); ++i) {
    // Unknown names are skipped; order and duplicates are kept. With the actions home, backward,
    // exit, the custom buttons "Exit", "zoom", "Home" give the ids 2, 0.
    const int32_t index = Bar->ActionNames->IndexOf(core::UnicodeLowerCase(CustomButtons->GetString(i)));
    if (index >= 0) ids.push_back(index);
  }
  if (!Bar->SetButtons(ids)) return DropBar(Bar->LoadError);
  if (!Bar) return;
  Bar->Update(0);
  Bar->SetVolume(Volume);
}

void TNavPanel::UpdateBar(double Time) {
  if (Bar) Bar->Update(Time);
}

void TNavPanel::PlaceBarImage() {
  if (!OnNavImage || !Ready || !Bar || !Bar->Bitmap) return;
  raster::TSysBitmap* b = Bar->Bitmap.Get();
  if (VideoStyle) {
    // Video bars keep their bitmap size, centred on the bottom edge of the area.
    BarRect = PlaceRect({0, 100}, {0, 100}, Area, b->Width(), b->Height());
  } else {
    const int32_t h = Round((Area.Bottom - Area.Top) * double(ViewScale) / 100);
    // The width follows the bitmap's proportions: an area 600 high at ViewScale 10 gives h = 60,
    // and an 800 x 100 bitmap then w = 480.
    const int32_t w = Round(double(h) * b->Width() / b->Height());
    BarRect = PlaceRect(ContainerPoint, ItemPoint, Area, w, h);
  }
  // The member keeps the texture alive after the callback, which gets only a plain pointer.
  BarTexture = TextureOf(b, u"NavBar");
  if (BarTexture) OnNavImage(BarTexture.Get(), BarRect, NavImageIndex);
}

void TNavPanel::PlaceExitImage() {
  if (!OnExitImage || !Ready || !Bar || !Bar->ExitBitmap) return;
  raster::TSysBitmap* b = Bar->ExitBitmap.Get();
  // Unscaled, in the top right corner of the area.
  ExitRect = {Area.Right - b->Width(), Area.Top, Area.Right, Area.Top + b->Height()};
  ExitTexture = TextureOf(b, u"NavExit");
  if (ExitTexture) OnExitImage(ExitTexture.Get(), ExitRect, ExitImageIndex);
}

// Tests the rectangles of the last placing, so transparent pixels count as hits too.
bool TNavPanel::HitTest(int32_t X, int32_t Y) const {
  if (!Bar) return false;
  if (NavRectContains(BarRect, X, Y)) return true;
  return VideoStyle && NavRectContains(ExitRect, X, Y);
}

project::TXylActionInfo TNavPanel::Mouse(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t Kind) {
  PendingAction = project::EmptyActionInfo();
  if (!Bar) return PendingAction;
  const bool on = HitTest(X, Y);
  if (Kind == nmDown && ((!on && !Hovered) || Button != 1)) return PendingAction;
  // Hovered lets through the first move after the pointer leaves, so the bar can see it go;
  // Captured lets a drag and its release through wherever they happen.
  if (Kind != nmDown && !on && !Hovered && !Captured) return PendingAction;
  if (Kind == nmUp && Button != 1) return PendingAction;
  // A drag keeps the image it began on: a thumb dragged up into the upper
  // half and let go there must seek where it was, not as a point of the
  // exit image.
  if (Bar->IsUpperHalf && !(Captured && Kind != nmDown)) InUpperHalf = Y < (Area.Top + Area.Bottom) / 2;
  const bool exitImage = Bar->IsUpperHalf && InUpperHalf;
  const core::TRect& rect = exitImage ? ExitRect : BarRect;
  raster::TSysBitmap* bitmap = exitImage ? Bar->ExitBitmap.Get() : Bar->Bitmap.Get();
  // An empty rectangle would make the divisions below divide by zero.
  if (bitmap && !NavRectEmpty(rect)) {
    // Undoes the scaling of PlaceBarImage: 120 pixels into a 480 wide rectangle over an 800 wide
    // bitmap is bx = 200. Points outside the rectangle may give negative values or ones past the
    // bitmap.
    const int32_t bx = Round(double(X - rect.Left) / (rect.Right - rect.Left) * bitmap->Width());
    const int32_t by = Round(double(Y - rect.Top) / (rect.Bottom - rect.Top) * bitmap->Height());
    Bar->MouseEvent(Kind == nmMove ? 1 : Button, Shift, bx, by, Kind);
  }
  if (Kind == nmDown) Captured = true;
  // Cleared only after the event is delivered, so the release still goes to the image the drag
  // began on.
  if (Kind == nmUp) Captured = false;
  // Tested again because the event may have redrawn the bar and so moved its rectangle.
  Hovered = HitTest(X, Y);
  // Tells the caller that the pointer is on the panel though no action came of it, also after a
  // click on a button whose name ButtonClicked does not map.
  if (Hovered && PendingAction.Kind == project::akNone) PendingAction.Kind = akOverPanel;
  return PendingAction;
}

project::TXylActionInfo TNavPanel::PanelMouseDown(int32_t Button, uint32_t Shift, int32_t X, int32_t Y) {
  return Mouse(Button, Shift, X, Y, nmDown);
}

project::TXylActionInfo TNavPanel::PanelMouseMove(int32_t Button, uint32_t Shift, int32_t X, int32_t Y) {
  return Mouse(Button, Shift, X, Y, nmMove);
}

project::TXylActionInfo TNavPanel::PanelMouseUp(int32_t Button, uint32_t Shift, int32_t X, int32_t Y) {
  return Mouse(Button, Shift, X, Y, nmUp);
}

// Runs inside Bar->MouseEvent, while Mouse waits to return PendingAction. Index counts the shown
// buttons and is turned into an action id first: with ButtonIds 2, 0 and the actions home,
// backward, exit, Index 0 means exit. Video bars also send -1 for pause and -2 for exit, which
// have no entry in ButtonIds.
void TNavPanel::ButtonClicked(int32_t Index) {
  int32_t kind = project::akNone;
  if (Index >= 0 && Index < int32_t(Bar->ButtonIds.size())) {
    const int32_t id = Bar->ButtonIds[size_t(Index)];
    const UString name = core::UnicodeLowerCase(Bar->ActionNames->GetString(id));
    static const struct {
      const char16_t* Name;
      int32_t Kind;
    } kMap[] = {{u"home", project::akGotoSlide}, {u"forward", project::akNextSlide},
                {u"backward", project::akPrevSlide}, {u"print", project::akPrint},
                {u"pause", project::akPause},       {u"help", project::akHelp},
                {u"exit", project::akExit}};
    for (const auto& m : kMap)
      if (name == m.Name) kind = m.Kind;
  } else if (VideoStyle && Index == -1) {
    kind = project::akPause;
  } else if (VideoStyle && Index == -2) {
    kind = project::akExit;
  }
  project::SetActionInfo(PendingAction, kind, 0, {});
}

}  // namespace engine
