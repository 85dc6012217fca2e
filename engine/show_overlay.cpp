/*
 * Keeps and draws what lies over a playing show: an optional logo, a navigation bar with an exit
 * image, and a stack of dialogs. The constructor reads the settings from the project's Main
 * section; afterwards pointer events feed the dialogs, the panel and the idle detector,
 * UpdateOverlay advances the fades and removes closed dialogs, and Draw paints and clears the
 * change flags. Logo and panel images share one record list, addressed by index, whose order is
 * the drawing order. One dialog fades at a time, and its fade waits until Draw has shown it once.
 */
#include "engine/show_overlay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <typeinfo>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "core/log.h"
#include "core/string_list.h"
#include "core/ticks.h"
#include "core/type_name.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/raster/color_profile.h"
#include "graphics/raster/scaled_image.h"
#include "graphics/raster/sys_bitmap.h"
#include "render3d/draw_geometry.h"
#include "scene/color_grading.h"
#include "scene/file_accessor.h"
#include "scene/root_item.h"
#include "scene/scene_object.h"

namespace engine {
namespace {

constexpr char16_t kMain[] = u"Main";
// The largest logo side: a show's size percent cannot make a texture larger.
constexpr double kMaxLogoSide = 16384;
constexpr uint32_t kDialogFadeMs = 200;
// Ten minutes, far below the 2^31 ms at which the signed differences in FadeProgress would change
// sign.
constexpr int32_t kMaxFadeMs = 600000;

// The exchange returns the flag's former value, so one caller per flag gets to log, even with
// several threads. The flags are shared by all overlays: each cause is reported once per process.
void LogOnce(std::atomic<bool>& Logged, const core::UString& Text) {
  if (!Logged.exchange(true)) core::GetLog()->Add(u"TThirdSlide: " + Text);
}
std::atomic<bool> g_NoMainLogged{false}, g_ScreenLogged{false}, g_LogoSizeLogged{false}, g_PictureLogged{false};

int32_t ClampToInt32(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// Progress 0 .. 100 of a fade from Start to End at Now, by wrapped differences
// of the 32-bit counter; 100 once Now reaches End or for an empty fade.
float FadeProgress(uint32_t Now, uint32_t Start, uint32_t End) {
  // The signed difference survives a counter wrap: from Start 0xFFFFFF38 to End 0 the length is
  // 200, and at Now 0xFFFFFF9C the progress is 50.
  const int32_t Length = int32_t(End - Start);
  if (Length <= 0 || int32_t(Now - End) >= 0) return 100;
  const double C = 100.0 * int32_t(Now - Start) / Length;
  return float(std::clamp(C, 0.0, 100.0));
}

// Drawer, screen and camera must agree, so they are changed together. The camera stands over the
// middle of the view, one view height away: a view of 1920 x 1080 gives {960, 540, -1080}.
void SetDrawerView(render3d::T3DDrawer* Drawer, const render3d::TViewState& View) {
  Drawer->CurrentView = View;
  Drawer->Screen->SetViewState(View);
  Drawer->Camera = {View.SizeX * 0.5f, View.SizeY * 0.5f, -View.SizeY};
}

// The index of a word is the position number AnchorPoints switches on: clockwise from the left
// top, the centre last. Reordering the words would move the bar.
const char16_t* const kPositionWords[9] = {u"Left-Top",    u"Top",    u"Right-Top", u"Right", u"Right-Bottom",
                                           u"Bottom",      u"Left-Bottom", u"Left", u"Center"};

}  // namespace

// An unknown or empty word gives 8, the centre.
int32_t NavBarPosition(const core::UString& Word) {
  for (int32_t K = 0; K < 9; ++K)
    if (core::SameText(Word, kPositionWords[K])) return K;
  return 8;
}

int32_t NavBarOffset(ini::TIniFile* Project) {
  // A real number of pixels ("2.5" is a valid offset): rounded, halves to
  // even, and held far inside 32 bits for the placement sums.
  const double Offset = Project->ReadFloat(kMain, u"opt_nav_offset", 0.0);
  // NaN would pass through the clamp and has no defined conversion to an integer; an infinite
  // offset also becomes 0 rather than the limit.
  if (!std::isfinite(Offset)) return 0;
  return int32_t(std::nearbyint(std::clamp(Offset, -1e6, 1e6)));
}

void AnchorPoints(int32_t Position, int32_t Margin, core::TPoint& C, core::TPoint& I) {
  // Computed in 64 bits, as the logo's margin comes straight from the project and a value near the
  // 32-bit limits would overflow.
  const int32_t lo = ClampToInt32(int64_t(Margin) - 100), hi = ClampToInt32(100 - int64_t(Margin));
  switch (Position) {
    case 0: C = {lo, lo}; I = {-100, -100}; break;
    case 1: C = {0, lo}; I = {0, -100}; break;
    case 2: C = {hi, lo}; I = {100, -100}; break;
    case 3: C = {hi, 0}; I = {100, 0}; break;
    case 4: C = {hi, hi}; I = {100, 100}; break;
    case 5: C = {0, hi}; I = {0, 100}; break;
    case 6: C = {lo, hi}; I = {-100, 100}; break;
    case 7: C = {lo, 0}; I = {-100, 0}; break;
    default: C = {0, 0}; I = {0, 0}; break;
  }
}

// The project numbers logo places differently from AnchorPoints: first the middles of the left,
// top, right and bottom sides, then the centre, then the corners. So 0 becomes 7 (left) and 5
// becomes 0 (left top); a number outside 0 .. 8 becomes the centre.
int32_t LogoAnchorPosition(int32_t LogoPos) {
  static constexpr int32_t kTable[9] = {7, 1, 3, 5, 8, 0, 2, 4, 6};
  return LogoPos >= 0 && LogoPos < 9 ? kTable[LogoPos] : 8;
}

namespace {

// The show's dialogs, made by a producer of their own over the source and the
// slide host of Shows (whose producer belongs to the loader thread), sized
// for the overlay's view. The maker keeps its producer, the dialogs' owner.
std::function<core::TRef<scene::TXylDialog>(const core::UString&)> DialogMaker(scene::TSlideProducer* Shows,
                                                                             raster::TSize View) {
  auto producer = core::New<scene::TSlideProducer>(Shows->Source(), false,
                                                   scene::TSlideProducer::TEffectResourceCallback{}, Shows->Host());
  producer->SetProjectSize(Shows->ProjectSize());
  producer->SetViewSize({std::max(View.Width, 10), std::max(View.Height, 10)}, 100, 100,
                        SlideLoaderPlacement.load());
  return [producer](const core::UString& Name) { return producer->CreateDialogSlide(Name); };
}

}  // namespace

TShowOverlay::TShowOverlay(const TThirdSlideParams& Params)
    : MouseDetector(core::New<TMouseMoveDetector>()), Dialogs(core::New<core::TList>()) {
  XYL_ASSERT(Params.Document && Params.Accessor, "TThirdSlide: project or accessor not assigned");
  Project = Params.Document;
  Accessor = Params.Accessor;
  Duration = Params.DurationMs;
  Volume = Params.Volume;
  ViewportSize = Params.ViewSize;
  RootItem = Params.Root;
  if (Params.Shows) MakeDialog = DialogMaker(Params.Shows, Params.ViewSize);
  ScreenRect = {0, 0, Project->ReadInteger(kMain, u"opt_scr_width", 1920),
                Project->ReadInteger(kMain, u"opt_scr_height", 1080)};

  // A logo needs both a file name and the switch. It is added before the panel exists, so its
  // record comes first in Images and the bar is drawn over it.
  if (!Project->ReadString(kMain, u"opt_logo_fn", u"").empty() && Project->ReadBool(kMain, u"opt_logo", false)) {
    const int32_t Pos = Project->ReadInteger(kMain, u"opt_logo_pos", 0);
    const double Opacity = std::clamp(Project->ReadFloat(kMain, u"opt_logo_opacity", 100), 0.0, 100.0);
    const int32_t Offset = Project->ReadInteger(kMain, u"opt_logo_offset", 0);
    const double Size = Project->ReadFloat(kMain, u"opt_logo_size", 10);
    core::TPoint C, I;
    AnchorPoints(LogoAnchorPosition(Pos), Offset, C, I);
    LogoIndex = AddLogo(Project->ReadString(kMain, u"opt_logo_fn", u""), float(Opacity), C, I, Size);
  }
  // Set before the early returns below, so an overlay without a bar has no record that counts as a
  // navigation image.
  NavImageIndex = ExitImageIndex = kNoImage;

  if (Params.OverlayOff || Params.NavigationOff) return;
  if (Project->ReadInteger(kMain, u"opt_hidecursor", 2) == 1 || !Project->ReadBool(kMain, u"opt_fcp", false)) return;
  const core::UString SkinFile = Project->ReadString(kMain, u"opt_nav_inifile", u"");
  const bool ShowBackground = Project->ReadBool(kMain, u"opt_nav_showbg", false);
  const int32_t Hue = Project->ReadInteger(kMain, u"opt_nav_hue", 0);
  const float ViewScale = float(Project->ReadFloat(kMain, u"opt_nav_viewscale", 10));
  const bool UseVideoScale = Project->ReadBool(kMain, u"opt_nav_usevideoscale", false);
  const int32_t NavOffset = NavBarOffset(Project);
  const int32_t Position = NavBarPosition(Project->ReadString(kMain, u"opt_cp", u"Center"));
  auto Buttons = core::New<core::TStringList>();
  // The count is held to 1000 so that a wild number in the project cannot drive the loop; the
  // button keys are numbered from 1.
  const int32_t Count = std::clamp(Project->ReadInteger(kMain, u"opt_newnavbuttons_count", 0), 0, 1000);
  for (int32_t K = 1; K <= Count; ++K)
    Buttons->Add(Project->ReadString(kMain, u"opt_newnavbutton" + core::IntToUString(K), u""));
  core::TPoint C, I;
  AnchorPoints(Position, NavOffset, C, I);
  AutoHideNav = NavHidden = Project->ReadBool(kMain, u"opt_hidenavbar", false);
  // Seconds, held to one day before the conversion: 86400 * 1000 = 86400000 ms still fits 32 bits.
  const int64_t Interval = int64_t(std::clamp(Project->ReadInteger(kMain, u"opt_nav_hideinterval", 0), 0, 86400));
  MouseDetector->IdleTimeout = uint32_t(Interval * 1000);
  // Puts the detector into the state an auto-hidden bar starts in. A difference between the two is
  // what makes UpdateOverlay start a fade.
  MouseDetector->SetIdle(true);
  NavFadeOut = uint32_t(std::clamp(Project->ReadInteger(kMain, u"opt_nav_hidefadeout", 1000), 0, kMaxFadeMs));
  NavFadeIn = uint32_t(std::clamp(Project->ReadInteger(kMain, u"opt_nav_fadein", 500), 0, kMaxFadeMs));
  WindowBottom = Project->ReadBool(kMain, u"opt_nav_wndbottom", true);
  // Must be set before CreateNavPanel: SetPanelImage copies it into each new record, and an
  // auto-hidden bar has to start invisible.
  NavOpacity = AutoHideNav ? 0 : 100;
  // The exit image needs its own switch and a show that is full screen or borderless.
  const bool ExitAllowed = Project->ReadBool(kMain, u"opt_nav_videoexit", true) &&
                           (Project->ReadBool(kMain, u"opt_scr_full", true) ||
                            Project->ReadBool(kMain, u"opt_withoutborder", false));
  CreateNavPanel(Params, Buttons, ViewScale, UseVideoScale, ExitAllowed, SkinFile, C, I);
  NavPanel->Hue = Hue;
  NavPanel->ShowBackground = ShowBackground;
}

void TShowOverlay::CreateNavPanel(const TThirdSlideParams& Params, const core::TRef<core::TStringList>& Buttons,
                                  float ViewScale, bool UseVideoScale, bool ExitAllowed,
                                  const core::UString& SkinFile, core::TPoint C, core::TPoint I) {
  NavPanel = core::New<TNavPanel>();
  NavPanel->CustomButtons = Buttons;
  // The bar is laid out either in the whole view or in the show's own screen rectangle.
  const core::TRect Area = WindowBottom ? core::TRect{0, 0, ViewportSize.Width, ViewportSize.Height} : ScreenRect;
  NavPanel->SetLayout(ViewScale, C, I, Area);
  auto IsPlaying = Params.IsPlaying;
  // The callback is copied into the closure because Params is only borrowed for the construction.
  // Without a callback the show counts as paused.
  NavPanel->IsPaused = [IsPlaying] { return IsPlaying ? !IsPlaying() : true; };
  NavPanel->RequestTime = Params.TimeRequest;
  auto SetVolume = Params.SetVolume;
  NavPanel->SetVolume = [SetVolume](double V) {
    if (SetVolume) SetVolume(float(V));
  };
  // The closures hold a plain pointer to this overlay and no reference, so they must not be called
  // after Dispose, which lets go of the panel.
  NavPanel->OnNavImage = [this](raster::TImage* Image, const core::TRect& Rect, int32_t& Index) {
    SetPanelImage(Image, Rect, Index, true);
  };
  NavPanel->OnExitImage = [this](raster::TImage* Image, const core::TRect& Rect, int32_t& Index) {
    SetPanelImage(Image, Rect, Index, false);
  };
  NavPanel->Accessor = Accessor;
  // Comes last, when the layout, the callbacks and the accessor are all in place.
  NavPanel->LoadSkin(SkinFile, Duration, Volume, UseVideoScale, ExitAllowed);
}

// Index is the caller's handle to a record: one outside the list appends a record and is set to
// its place, a valid one has its picture replaced there. A nil Image keeps the record, and Draw
// passes over it.
void TShowOverlay::SetPanelImage(raster::TImage* Image, const core::TRect& Rect, int32_t& Index, bool IsBar) {
  if (Index < 0 || Index >= int32_t(Images.size())) {
    Images.emplace_back();
    Index = int32_t(Images.size()) - 1;
    // A new picture joins at the bar's present opacity; otherwise it would flash up while the bar
    // is hidden or fading.
    Images.back().DrawParams.Opacity = NavOpacity;
  }
  TImageRecord& R = Images[size_t(Index)];
  R.Image = core::TRef<raster::TImage>(Image);
  R.Left = Rect.Left;
  R.Top = Rect.Top;
  const raster::TSize S = Image ? Image->Params().Size : raster::TSize{};
  // The scale stretches the picture to Rect: 200 pixels placed 300 wide give 1.5. A missing or
  // empty picture gets 1 instead of a division by zero.
  R.ScaleX = S.Width > 0 ? float((double(Rect.Right) - Rect.Left) / S.Width) : 1;
  R.ScaleY = S.Height > 0 ? float((double(Rect.Bottom) - Rect.Top) / S.Height) : 1;
  Changed = true;
  if (IsBar) {
    NavImageIndex = Index;
    NavBarRect = Rect;
  } else {
    ExitImageIndex = Index;
  }
}

core::TRect TShowOverlay::LogoRect(int32_t PictureWidth, int32_t PictureHeight, core::TPoint C, core::TPoint I,
                                   double SizePercent) const {
  // Written as a negated test so that a NaN percentage is refused as well.
  if (!(PictureWidth > 0 && PictureHeight > 0 && SizePercent > 0)) return {};
  const double ScreenHeight = double(ScreenRect.Bottom) - ScreenRect.Top;
  // Capped at the largest side, the aspect kept.
  const double Aspect = double(PictureWidth) / PictureHeight;
  // The percentage applies to the screen height, and the width follows: a 400 x 200 picture at 10
  // percent of 1080 becomes 216 x 108. Dividing the cap by the aspect limits the width too: at an
  // aspect of 4 the height stops at 4096 and the width at 16384.
  const double Wanted = std::min(ScreenHeight * SizePercent / 100, std::min(kMaxLogoSide, kMaxLogoSide / Aspect));
  const double H = std::nearbyint(Wanted);
  const double W = std::nearbyint(double(PictureWidth) * H / PictureHeight);
  // Rounding can wipe out a side: a 1 x 1000 picture at height 108 gets width 0 and counts as
  // empty.
  if (!(H >= 1 && W >= 1)) return {};
  return PlaceRect(C, I, ScreenRect, int32_t(W), int32_t(H));
}

int32_t TShowOverlay::AddLogo(const core::UString& File, float Opacity, core::TPoint C, core::TPoint I,
                              double SizePercent) {
  // The record is added before anything can fail, so the returned index is valid in every case;
  // after a failure its picture stays empty and Draw skips it.
  Images.emplace_back();
  const int32_t Index = int32_t(Images.size()) - 1;
  if (!(SizePercent > 0) || !std::isfinite(SizePercent)) {
    LogOnce(g_LogoSizeLogged, u"no logo: the size \"opt_logo_size\" is not above 0");
    return Index;
  }
  core::TRef<raster::TImage> Picture = Accessor->LoadImage(File);
  if (!Picture) return Index;
  const raster::TSize Size = Picture->Params().Size;
  const core::TRect Rect = LogoRect(Size.Width, Size.Height, C, I, SizePercent);
  if (Rect.Right <= Rect.Left || Rect.Bottom <= Rect.Top) {
    LogOnce(g_PictureLogged, u"no logo: the picture or its placed size is empty");
    return Index;
  }
  // The colour conversion is baked into a lookup cube: an identity cube is run through the
  // transform, and Draw applies the result to the logo. This precedes the halving because the
  // profile is looked up by the loaded picture's store, and Picture may be replaced below.
  if (raster::ColorManagementEnabled()) {
    raster::TColorProfile* Source = codecs::GetStoreColorProfile(Picture->Store());
    if (core::TRef<raster::TColorTransform> T = raster::GetColorTransform(Source, nullptr)) {
      core::TRef<raster::TSysBitmap> Cube =
          raster::CreateSysBitmapVia(scene::kCubeLevels, scene::kCubeRows, raster::pfR8G8B8.Get());
      if (Cube) {
        scene::FillIdentityColorCube(Cube.Get());
        // Kept only if the transform succeeded; without a cube the logo is drawn with its colours
        // as they are.
        if (T->TransformBitmap(Cube.Get())) LogoCube = Cube;
      }
    }
  }
  // Halved while at least twice the placed size both ways: the texture stays
  // within twice what is shown.
  const int32_t TargetW = Rect.Right - Rect.Left, TargetH = Rect.Bottom - Rect.Top;
  // For a 1000 x 500 picture placed at 200 x 100 the steps are 500 x 250, then 250 x 125, where
  // 250 is below 400 and the loop ends. Odd sides round up, so no side reaches 0.
  int32_t W = Size.Width, H = Size.Height;
  bool Halved = false;
  while (int64_t(W) >= 2 * int64_t(TargetW) && int64_t(H) >= 2 * int64_t(TargetH)) {
    W = (W + 1) / 2;
    H = (H + 1) / 2;
    Halved = true;
  }
  if (Halved)
    if (core::TRef<raster::TImage> Small = raster::CreateScaledImage(Picture.Get(), false, W, H, false, File))
      Picture = Small;
  TImageRecord& R = Images[size_t(Index)];
  const raster::TSize Now = Picture->Params().Size;
  R.Image = Picture;
  R.Left = Rect.Left;
  R.Top = Rect.Top;
  // Taken from the picture actually in hand, so the placed size is the same whether or not the
  // scaled copy could be made: 250 pixels placed 200 wide give 0.8.
  R.ScaleX = float(double(TargetW) / std::max(Now.Width, 1));
  R.ScaleY = float(double(TargetH) / std::max(Now.Height, 1));
  R.DrawParams.Opacity = Opacity;
  return Index;
}

void TShowOverlay::Dispose() {
  // The list holds plain pointers, so each dialog is freed here before the list is emptied.
  for (int32_t K = 0; K < Dialogs->Count(); ++K) static_cast<scene::TXylDialog*>(Dialogs->GetItem(K))->Free();
  Dialogs->Clear();
  MakeDialog = nullptr;  // after the dialogs: it holds their producer
  Images.clear();
  NavPanel.Reset();
  GradeWrapper.Reset();
  LogoCube.Reset();
  MouseDetector.Reset();
  TThirdSlide::Dispose();
}

// ---- dialogs ----

scene::TXylDialog* TShowOverlay::DialogAt(int32_t Index) const {
  return static_cast<scene::TXylDialog*>(Dialogs->GetItem(Index));
}
scene::TXylDialog* TShowOverlay::TopDialog() const { return DialogAt(Dialogs->Count() - 1); }

// Index is also the loop counter, so a match leaves it at the dialog's place; a miss sets it to
// -1.
scene::TXylDialog* TShowOverlay::FindDialog(const core::UString& Name, int32_t& Index) const {
  for (Index = 0; Index < Dialogs->Count(); ++Index)
    if (core::SameText(DialogAt(Index)->DialogKey, Name)) return DialogAt(Index);
  Index = -1;
  return nullptr;
}

void TShowOverlay::OpenDialog(const core::UString& Name) {
  if (!MakeDialog) return;
  core::TRef<scene::TXylDialog> D = MakeDialog(Name);
  // Detach passes the reference on: AddDialog either keeps the dialog in the list or frees it.
  AddDialog(D.Detach());
}

// Takes over the dialog in every case. While another one is closing the newcomer is dropped; if
// one with the same key is open, that one starts to close, so opening a dialog twice toggles it.
void TShowOverlay::AddDialog(scene::TXylDialog* Dialog) {
  if (!Dialog) return;
  if (Closing) {
    Dialog->Free();
    return;
  }
  int32_t Index = -1;
  if (FindDialog(Dialog->DialogKey, Index)) {
    BeginCloseDialog(Index);
    Dialog->Free();
    return;
  }
  Dialog->Opacity = 0;
  Dialogs->Add(Dialog);
  // DialogDrawn runs parallel to Dialogs: whatever adds to or deletes from one must do the same to
  // the other.
  DialogDrawn.push_back(false);
  Changed = FadeRestart = true;
  FadingIndex = Dialogs->Count() - 1;
}

void TShowOverlay::BeginCloseDialog(int32_t Index) {
  if (Closing) return;
  Closing = FadeRestart = true;
  // An index outside the list means the top dialog.
  FadingIndex = Index >= 0 && Index < Dialogs->Count() ? Index : Dialogs->Count() - 1;
}

// Removes at once, without a fade; -1 stands for the top dialog. Clearing Closing lets AddDialog
// accept dialogs again.
void TShowOverlay::RemoveDialog(int32_t Index) {
  if (Index == -1) Index = Dialogs->Count() - 1;
  scene::TXylDialog* D = DialogAt(Index);
  XYL_ASSERT(D, "TThirdSlide.RemoveDialog: no dialog");
  Dialogs->Delete(Index);
  DialogDrawn.erase(DialogDrawn.begin() + Index);
  D->Free();
  Changed = true;
  Closing = false;
}

bool TShowOverlay::AnyDialogPausing() const {
  for (int32_t K = 0; K < Dialogs->Count(); ++K)
    if (DialogAt(K)->DialogPause) return true;
  return false;
}

void TShowOverlay::CloseDialogsOnNavigation() {
  scene::TXylDialog* Kept = nullptr;
  // Runs downwards so that a removal does not shift the places still to be visited. The topmost
  // pausing dialog is kept for a fade, the lower pausing ones go at once, and the others stay
  // open.
  for (int32_t K = Dialogs->Count() - 1; K >= 0; --K) {
    scene::TXylDialog* D = DialogAt(K);
    if (!D->DialogPause) continue;
    if (!Kept)
      Kept = D;
    else
      RemoveDialog(K);
  }
  // The place is looked up anew because removals below shift it: with pausing dialogs at 0 and 2,
  // the kept one ends at 1. It must follow the loop, since RemoveDialog clears Closing.
  if (Kept) BeginCloseDialog(Dialogs->IndexOf(Kept));
}

bool TShowOverlay::DialogWasDrawn(int32_t Index) const {
  return Index >= 0 && Index < int32_t(DialogDrawn.size()) && DialogDrawn[size_t(Index)];
}

// ---- the frame ----

void TShowOverlay::UpdateOverlay(double Time) {
  const uint32_t Now = core::TimeGetTime();
  // The fade clock starts only after the dialog has been drawn, so a slow first frame does not use
  // up the fade.
  if (scene::TXylDialog* D = DialogAt(FadingIndex); D && DialogWasDrawn(FadingIndex)) {
    // Reached on the update after a fade-out has brought the level to about 0, or at once for a
    // dialog closed before it became visible.
    if (Closing && D->Opacity < 1) {
      RemoveDialog(FadingIndex);
    } else {
      if (FadeRestart) {
        FadeStart = Now;
        FadeEnd = Now + kDialogFadeMs;
        FadeRestart = false;
      }
      const float C = FadeProgress(Now, FadeStart, FadeEnd);
      // With 200 ms for a fade, 50 ms in gives a level of 25 when opening and 75 when closing.
      FadeLevel = Closing ? 100 - C : C;
      if (std::abs(FadeLevel - D->Opacity) > 0.001f) {
        D->Opacity = FadeLevel;
        Changed = true;
      }
    }
  }
  if (!NavPanel) return;
  NavPanel->UpdateBar(Time);
  if (!AutoHideNav) return;
  // Measured before the direction can change, as the reversal below needs to know how far the
  // running fade had come.
  const float Done = FadeProgress(Now, NavFadeStart, NavFadeEnd);
  // A pointer resting on the bar counts as activity, so the bar does not hide under it.
  if (NavPanel->Hovered) MouseDetector->SetIdle(false);
  const bool Idle = MouseDetector->IsIdle();
  if (Idle != NavHidden) {
    NavHidden = Idle;
    const uint32_t Length = NavHidden ? NavFadeOut : NavFadeIn;
    // Places the new fade so that the opacity does not jump. Suppose hiding is 40 percent done, at
    // opacity 60, and a 500 ms fade-in begins: it ends at Now + 200 and started at Now - 300, so
    // it stands at 60 percent already. After a finished fade the full length lies ahead.
    NavFadeEnd = Now + uint32_t(std::lround(double(Length) * Done / 100));
    NavFadeStart = NavFadeEnd - Length;
    return;
  }
  NavOpacity = NavHidden ? 100 - Done : Done;
  for (int32_t Index : {NavImageIndex, ExitImageIndex}) {
    if (Index < 0 || Index >= int32_t(Images.size())) continue;
    float& O = Images[size_t(Index)].DrawParams.Opacity;
    if (std::abs(O - NavOpacity) > 0.001f) {
      O = NavOpacity;
      Changed = true;
    }
  }
}

// 2 while the pointer is over the panel, 1 while the mouse counts as active, 0 when it is idle or
// there is no panel.
int32_t TShowOverlay::MouseState() {
  if (!NavPanel) return 0;
  if (NavPanel->Hovered) return 2;
  return MouseDetector->IsIdle() ? 0 : 1;
}

// Offers the event to the dialogs from the top down until one is hit, then to the panel, whose
// action replaces a dialog's. Returns the mouse state, which the event itself may have changed.
int32_t TShowOverlay::HandlePointer(const TPointerRecord& Pointer, project::TXylActionInfo& Action, bool& Handled,
                                    core::UString& ObjectAction, core::UString& ObjectClass) {
  Action = project::TXylActionInfo();
  scene::TXylObject* Hit = nullptr;
  const int32_t VW = ViewportSize.Width, VH = ViewportSize.Height;
  for (int32_t K = Dialogs->Count() - 1; K >= 0 && !Hit; --K) {
    scene::TXylDialog* D = DialogAt(K);
    const core::TFloatPoint Size = D->NaturalSize;
    const core::TPoint DS{render3d::RoundToInt32(Size.X), render3d::RoundToInt32(Size.Y)};
    const core::TPoint Fit = render3d::FitSizeKeepAspect(DS, {VW, VH});
    // Guards the divisions below against an empty view or dialog.
    if (Fit.X <= 0 || Fit.Y <= 0) continue;
    // Undoes the centred fit: with an 800 x 600 dialog fitted to 1200 x 900 in a view 1600 wide,
    // the left margin is 200 and a pointer at 800 lands on dialog column 400.
    const int32_t X = render3d::RoundToInt32((Pointer.X - (double(VW) - Fit.X) / 2) / Fit.X * DS.X);
    const int32_t Y = render3d::RoundToInt32((Pointer.Y - (double(VH) - Fit.Y) / 2) / Fit.Y * DS.Y);
    core::UString Text;
    Hit = D->HandleMouse(uint32_t(Pointer.State), X, Y, Pointer.Button, Pointer.Kind, Text, true);
    if (D->IsChanged()) HoverChanged = true;
    if (Hit) {
      ObjectAction = Text;
      ObjectClass = core::UTF8ToUTF16(core::UnqualifiedTypeName(typeid(*Hit)));
      // A hit object without action text still counts as handled, with Action left empty.
      if (!Text.empty()) Action = project::ParseActionInfo(Text);
    }
  }
  // Reported even when a dialog took the event, so that movement over a dialog wakes the bar too.
  MouseDetector->MouseMoved(Pointer.X, Pointer.Y);
  bool PanelAction = false;
  if (NavPanel) {
    project::TXylActionInfo A;
    const uint32_t Shift = uint32_t(Pointer.State);
    // Host events beyond the four kinds reach no handler (they come from outside).
    switch (Pointer.Kind) {
      case 0: A = NavPanel->PanelMouseMove(Pointer.Button, Shift, Pointer.X, Pointer.Y); break;
      case 1: A = NavPanel->PanelMouseDown(Pointer.Button, Shift, Pointer.X, Pointer.Y); break;
      case 2: A = NavPanel->PanelMouseUp(Pointer.Button, Shift, Pointer.X, Pointer.Y); break;
      default: break;
    }
    if (A.Kind != project::akNone) {
      Action = A;
      Hit = nullptr;
      PanelAction = true;
    }
  }
  // Hovering over the panel is enough: the event is then handled even without an action.
  Handled = Hit || (NavPanel && NavPanel->Hovered) || PanelAction;
  return MouseState();
}

bool TShowOverlay::IsChanged() {
  if (Changed || HoverChanged) return true;
  for (int32_t K = 0; K < Dialogs->Count(); ++K)
    if (DialogAt(K)->IsChanged()) return true;
  return false;
}

// Stricter than an unset IsChanged: an open dialog or a visible bar may change with time alone, so
// neither counts as still.
bool TShowOverlay::IsStill() {
  if (Changed || HoverChanged || Dialogs->Count() > 0) return false;
  if (!NavPanel) return true;
  if (!AutoHideNav || !NavHidden || NavPanel->Hovered) return false;
  // A hidden bar may still be fading out; the overlay is still only once that fade has ended.
  return FadeProgress(core::TimeGetTime(), NavFadeStart, NavFadeEnd) >= 100;
}

void TShowOverlay::DrawSurround(render3d::T3DDrawer* Drawer) {
  if (!RootItem || !RootItem->FillBorders) return;
  const render3d::TViewState Saved = Drawer->CurrentView;
  Drawer->CurrentView = RootItem->Context;
  const uint8_t* C = RootItem->BorderColor;
  // Packs the three bytes with the first one highest: 0x12, 0x34, 0x56 become 0x123456.
  Drawer->FillMargins(uint32_t(C[0]) << 16 | uint32_t(C[1]) << 8 | C[2]);
  Drawer->CurrentView = Saved;
}

// Paints the dialogs first, then the image records in list order. The surround is filled just
// before the first navigation image, so that the bar can lie over the margins, or at the end if
// none is drawn.
void TShowOverlay::Draw(render3d::T3DDrawer* Drawer) {
  if (!Drawer || !Drawer->Screen) return;
  render3d::TViewState Saved;
  Drawer->Screen->GetViewState(Saved);
  const render3d::TViewState Base = Drawer->CurrentView;
  const core::TRect& VP = Base.Viewport;
  const double VPW = double(VP.Right) - VP.Left, VPH = double(VP.Bottom) - VP.Top;
  const double DW = double(ScreenRect.Right) - ScreenRect.Left, DH = double(ScreenRect.Bottom) - ScreenRect.Top;
  for (int32_t K = 0; K < Dialogs->Count(); ++K) {
    scene::TXylDialog* D = DialogAt(K);
    render3d::TViewState V = Base;
    V.SizeX = D->NaturalSize.X;
    V.SizeY = D->NaturalSize.Y;
    // Centres the dialog at its natural size: 800 wide in a 1920 viewport starts 560 from the
    // left.
    V.Offset = {float(VP.Left + (VPW - V.SizeX) * 0.5), float(VP.Top + (VPH - V.SizeY) * 0.5)};
    Drawer->DrawItemInView(D, V);
    // From now on UpdateOverlay may run this dialog's fade.
    DialogDrawn[size_t(K)] = true;
  }
  render3d::TViewState Own = Base;
  Own.SizeX = float(DW);
  Own.SizeY = float(DH);
  Own.Offset = {float(VP.Left + (VPW - DW) * 0.5), float(VP.Top + (VPH - DH) * 0.5)};
  SetDrawerView(Drawer, Own);
  bool NavDrawn = false;
  for (int32_t K = 0; K < int32_t(Images.size()); ++K) {
    TImageRecord& R = Images[size_t(K)];
    if (!R.Image) continue;
    const bool IsNav = K == NavImageIndex || K == ExitImageIndex;
    if (IsNav && HideNavImages()) continue;
    if (IsNav && !NavDrawn) {
      NavDrawn = true;
      DrawSurround(Drawer);
      const double VW = ViewportSize.Width, VH = ViewportSize.Height;
      const double Aspect = DH > 0 ? DW / DH : 1;
      render3d::TViewState Nav = Own;
      // The bar gets a view of the show's aspect measured in view pixels. A 1024 x 768 show in a
      // 1600 x 900 view gives 1200 x 900; a wider show takes the full width and a smaller height.
      // This view stays set for the records that follow, so the logo has to come earlier in the
      // list.
      if (VH > 0 && Aspect < VW / VH) {
        Nav.SizeX = float(VH * Aspect);
        Nav.SizeY = float(VH);
        Nav.Offset = {float(VP.Left), float(VP.Top + (VPH - Nav.SizeY) * 0.5)};
      } else {
        Nav.SizeX = float(VW);
        Nav.SizeY = float(Aspect > 0 ? VW / Aspect : VH);
        Nav.Offset = {float(VP.Left + (VPW - Nav.SizeX) * 0.5), float(VP.Top)};
      }
      SetDrawerView(Drawer, Nav);
    }
    // A copy, so the lookup settings for this frame do not stay in the record.
    render3d::TImageDrawParams P = R.DrawParams;
    if (K == LogoIndex && LogoCube) {
      // Made on first use, when there is a screen to build on, and kept for later frames.
      if (!GradeWrapper) GradeWrapper = core::New<scene::TColorGradeWrapper>(nullptr);
      GradeWrapper->Update(Drawer->Screen, 3, LogoCube.Get());
      P.Lookup1 = P.Lookup2 = GradeWrapper->Texture();
      P.GradeMix = 0;
      P.ColourMode = 1;
    }
    render3d::DrawImage(*Drawer, R.Image.Get(), {float(R.Left), float(R.Top), 0}, {0, 0}, {R.ScaleX, 0, 0},
                        {0, R.ScaleY, 0}, P);
  }
  SetDrawerView(Drawer, Saved);
  if (!NavDrawn) DrawSurround(Drawer);
  Changed = HoverChanged = false;
}

// Gives nil when there is nothing to lay an overlay on: no document or accessor, no Main section,
// or an empty screen.
TThirdSlide* MakeShowOverlay(const TThirdSlideParams& Params) {
  if (!Params.Document || !Params.Accessor) return nullptr;
  if (!Params.Document->FindSection(kMain)) {
    LogOnce(g_NoMainLogged, u"no overlay: the show has no \"Main\" section");
    return nullptr;
  }
  // The same keys and defaults as in the constructor, checked here so that its ScreenRect has a
  // positive width and height; the two places must change together.
  const int32_t W = Params.Document->ReadInteger(kMain, u"opt_scr_width", 1920);
  const int32_t H = Params.Document->ReadInteger(kMain, u"opt_scr_height", 1080);
  if (W <= 0 || H <= 0) {
    LogOnce(g_ScreenLogged, u"no overlay: the screen size \"opt_scr_width\" x \"opt_scr_height\" is not above 0");
    return nullptr;
  }
  return core::Create<TShowOverlay>(Params);
}

}  // namespace engine
