/*
 * Shows one picture as a thumbnail with a drop shadow and an optional caption, and keeps a drawing
 * copy of it only for items in view. Moves and resizes of the list view's parts, of the hosting
 * parent and of the item itself all end in UpdateContent, which builds the content in view and
 * drops the copy out of view. Paint, hit testing and the shadow size all start from GetThumbRect,
 * so a change to the margins or the caption space reaches all of them.
 */
#include "gui/lists/slide_item.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/raster/scaled_image.h"
#include "render3d/draw_surface.h"
#include "gui/core/draw_frames.h"
#include "gui/lists/list_view.h"
#include "gui/lists/shadow_cache.h"

namespace lists {

// --- Theme ------------------------------------------------------------------------------

void TSlideTheme::SetMargins(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Margins = {Left, Top, Right, Bottom};
}

void TSlideTheme::SetFont(const text::TFontParams& AFont) { Font = AFont; }

TSlideTheme* CreateSlideTheme(gui::TControlStyles* Styles, gui::TDrawFrame* Frame) {
  auto* theme = core::Create<TSlideTheme>(Frame);
  // Unscaled: the item's geometry scales them once by its styles.
  theme->SetMargins(6, 8, 6, 8);
  // The font is taken over once, here; without styles the theme keeps the one it was created with.
  if (Styles) theme->SetFont(Styles->DefaultFont);
  return theme;
}

TSlideThemeFactory& DefaultSlideThemeFactory() {
  static TSlideThemeFactory factory = &CreateSlideTheme;
  return factory;
}

// --- Item -------------------------------------------------------------------------------

namespace {

// The parts of a list view an item watches.
struct TWatchedView {
  gui::TFrameControl* View = nullptr;
  gui::TFrameControl* Container = nullptr;
  core::TRect Padding;
};
// Read afresh at each use, and answers null parts for a null list view, so callers need to test
// only the parts.
TWatchedView WatchedParts(TFrameListView* ListView) {
  if (!ListView) return {};
  return {ListView->View, ListView->Container, ListView->Padding};
}

}  // namespace

TFrameSlideItem::TFrameSlideItem(TFrameListView* AListView, gui::TDrawFrame* Frame, TSlideThemeFactory Factory)
    : TFrameControl(Frame) {
  // Kept in a field because Clone makes the copy's theme with the same factory. Theme stays null
  // when no child frame can be made, which is why the geometry methods test it.
  ThemeFactory = Factory ? Factory : DefaultSlideThemeFactory();
  if (gui::TDrawFrame* child = CreateChildFrame()) Theme = ThemeFactory(GetControlStyles(), child);
  core::InitIdentityTransform2D(Transform);
  // The list view places its items, which host this control: their moves
  // carry it into view or out of it.
  if (Parent) Parent->GetEvents()->Add(gui::ceMoved, this);
  // Comes before the host receives the item as its content, so that the theme and the list view
  // are already in place by then.
  SetListView(AListView);
  // Made on an item's frame of the list view (AddItem): the item's content.
  if (auto* host = dynamic_cast<TListViewItem*>(Parent))
    if (!host->Content) host->SetContent(this);
}

void TFrameSlideItem::Follow(TFrameListView* AListView, bool On) {
  if (!AListView) return;
  const TWatchedView parts = WatchedParts(AListView);
  gui::TFrameControl* watched[] = {AListView, parts.Container, parts.View};
  for (gui::TFrameControl* c : watched) {
    if (!c) continue;
    if (On) {
      c->GetEvents()->AddCodes({gui::ceDisposing, gui::ceMoved, gui::ceResized}, this);
    } else if (c->Events) {
      // Tests Events itself and so passes over a control that has no event list.
      c->Events->RemoveHandler(this);
    }
  }
}

void TFrameSlideItem::SetListView(TFrameListView* AListView) {
  // Null is ignored, so a list view is let go only when another replaces it, when a watched part
  // is disposed, or in Dispose.
  if (!AListView || AListView == ListView) return;
  Follow(ListView, false);
  ListView = AListView;
  Follow(ListView, true);
}

void TFrameSlideItem::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  const TWatchedView parts = WatchedParts(ListView);
  if (ListView && Sender && (Sender == ListView || Sender == parts.Container || Sender == parts.View)) {
    // The end of any one of the three parts gives up the whole list view. From then on InView
    // finds no view and answers true.
    if (Tag == gui::ceDisposing) {
      Follow(ListView, false);
      ListView = nullptr;
    } else if (Tag == gui::ceMoved || Tag == gui::ceResized) {
      UpdateContent();  // scrolled or resized: in view or out of it now
    }
    return;
  }
  if (Sender && Sender == Parent && Tag == gui::ceMoved) {
    UpdateContent();
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

int32_t TFrameSlideItem::ScaledMargin(int32_t Value) {
  const gui::TControlStyles* styles = GetControlStyles();
  // Truncates each margin by itself: at a scale of 1.25 a margin of 6 becomes 7 and one of 8
  // becomes 10.
  return styles ? int32_t(std::trunc(Value * styles->ScaleFactorX)) : Value;
}

// X is the room between the side margins, not the measured width of the text; Y is the height of
// one line. Both are 0 without a caption, which closes the caption band.
core::TPoint TFrameSlideItem::GetTextSize() {
  if (!Theme || !Theme->ShowCaption) return {0, 0};
  text::TFontParams font;
  GetFont(font);
  const text::TFontMetrics m = Frame ? Frame->GetFontMetrics(font) : text::TFontMetrics{};
  return {Width - ScaledMargin(Theme->Margins.Left) - ScaledMargin(Theme->Margins.Right), m.Height};
}

// With a scale of 1, margins 6, 8, 6, 8 and a font 15 high, a 160 x 140 item has its thumb at (6,
// 8, 154, 109) and its caption at (6, 117, 154, 132). The scaled 8 is the gap between them.
core::TRect TFrameSlideItem::GetThumbRect() {
  const core::TRect m = Theme ? Theme->Margins : core::TRect{};
  const bool caption = Theme && Theme->ShowCaption;
  const int32_t text = caption ? GetTextSize().Y + ScaledMargin(8) : 0;
  return {ScaledMargin(m.Left), ScaledMargin(m.Top), Width - ScaledMargin(m.Right),
          Height - ScaledMargin(m.Bottom) - text};
}

core::TRect TFrameSlideItem::GetCaptionRect() {
  const core::TRect m = Theme ? Theme->Margins : core::TRect{};
  const core::TPoint text = GetTextSize();
  const int32_t left = ScaledMargin(m.Left), bottom = Height - ScaledMargin(m.Bottom);
  return {left, bottom - text.Y, left + text.X, bottom};
}

// Centres across; with a caption the picture stands on the bottom edge of the thumb, next to its
// text. In a thumb of (6, 8, 154, 109) a 100 x 75 picture goes to (30, 34) with a caption and to
// (30, 21) without.
core::TPoint TFrameSlideItem::PlaceFitted(const core::TRect& Thumb, core::TPoint Fitted) {
  const int32_t w = Thumb.Right - Thumb.Left, h = Thumb.Bottom - Thumb.Top;
  const bool bottom = Theme && Theme->ShowCaption;
  return {Thumb.Left + (w - Fitted.X) / 2, bottom ? Thumb.Bottom - Fitted.Y : Thumb.Top + (h - Fitted.Y) / 2};
}

core::TRect TFrameSlideItem::GetImageRect() {
  const core::TRect r = GetThumbRect();
  // Falls back to the source when the drawing copy has been dropped, and to a 3:2 shape when there
  // is no picture, so hit testing always has a rectangle.
  const raster::TSize size = Drawn ? Drawn->Params().Size : Source ? Source->Params().Size : raster::TSize{3, 2};
  const raster::TSize fit = raster::FitSize(size.Width, size.Height, r.Right - r.Left, r.Bottom - r.Top);
  const core::TPoint at = PlaceFitted(r, {fit.Width, fit.Height});
  return {at.X, at.Y, at.X + fit.Width, at.Y + fit.Height};
}

// Compares device coordinates, with the view widened by its padding so that items just outside are
// built early. The tests are strict: if the widened area ends at 450, an item with its top at 449
// counts and one at 450 does not.
bool TFrameSlideItem::InView() {
  const TWatchedView parts = WatchedParts(ListView);
  if (!parts.View) return true;
  gui::TFrameControl* view = parts.View;
  const core::TPoint v = view->ClientToDevice(0, 0);
  const core::TRect& pad = parts.Padding;
  const core::TRect area{v.X - pad.Left, v.Y - pad.Top, v.X + view->Width + pad.Right,
                         v.Y + view->Height + pad.Bottom};
  const core::TPoint o = ClientToDevice(0, 0);
  const core::TRect own{o.X, o.Y, o.X + Width, o.Y + Height};
  return own.Left < area.Right && area.Left < own.Right && own.Top < area.Bottom && area.Top < own.Bottom;
}

void TFrameSlideItem::FreeCaptionControl() {
  if (!CaptionControl) return;
  // The member is cleared before Free, so nothing that runs during it can reach the dying control
  // through the item.
  std::exchange(CaptionControl, nullptr)->Free();  // its frame leaves the tree with it
}

void TFrameSlideItem::RebuildContent() {
  const core::TRect cr = GetCaptionRect();
  if (Theme && Theme->ShowCaption) {
    // Text and font are given only at creation, which is why SetCaption and SetFont free the
    // control instead of updating it.
    if (!CaptionControl) {
      if (gui::TDrawFrame* child = CreateChildFrame()) {
        CaptionControl = core::Create<gui::TFrameCaption>(child);
        CaptionControl->SetAlignment(gui::TFrameCaption::caCenter);
        text::TFontParams font;
        GetFont(font);
        CaptionControl->SetFontOwn(font, gui::fgAll);
        CaptionControl->SetCaption(Caption);
      }
    }
    if (CaptionControl) {
      CaptionControl->SetSize(cr.Right - cr.Left, CaptionControl->GetHeight());
      // A caption 11 high in a band of 15 moves down 2; one taller than the band starts at its
      // top.
      const int32_t dy = std::max(0, (cr.Bottom - cr.Top - CaptionControl->Height) / 2);
      CaptionControl->SetPosition(cr.Left, cr.Top + dy);
    }
  }
  const core::TRect r = GetThumbRect();
  const raster::TSize size = Source ? Source->Params().Size : raster::TSize{3, 2};
  const raster::TSize fit = raster::FitSize(size.Width, size.Height, r.Right - r.Left, r.Bottom - r.Top);
  // The shadow depends only on the fitted size, so it is fetched again only when that size changes
  // or there is no shadow.
  if (!(core::TPoint{fit.Width, fit.Height} == ShadowSize)) Shadow.Picture.Reset();
  if (!Shadow.Picture) {
    ShadowSize = {fit.Width, fit.Height};
    ShadowCache()->Fetch(Shadow, fit.Width, fit.Height);
  }
  if (Source && !Drawn) Drawn = Source->Clone();
}

void TFrameSlideItem::UpdateContent() {
  if (InView()) {
    RebuildContent();
  } else if (Drawn) {
    // Only the copy goes. Source, shadow and caption stay, so coming back into view needs just a
    // new clone.
    Drawn.Reset();
  }
}

// Dropping the copy and the shadow first makes RebuildContent derive both from the new picture;
// without one the shadow takes the 3:2 shape.
void TFrameSlideItem::SetSource(raster::TImage* Picture) {
  Source = core::TRef<raster::TImage>(Picture);
  Drawn.Reset();
  Shadow.Picture.Reset();
  ShadowSize = {};
  UpdateContent();
  if (Frame) Frame->Invalidate();
}

bool TFrameSlideItem::SetSourceIfFits(raster::TImage* Picture, core::TPoint PictureSize, bool Force) {
  const core::TRect r = GetThumbRect();
  // Either side being short is enough to refuse: for a 148 x 101 thumb, 200 x 100 is turned down.
  // PictureSize comes from the caller, and the picture itself is not measured.
  if (!Force && (PictureSize.X < r.Right - r.Left || PictureSize.Y < r.Bottom - r.Top)) return false;
  SetSource(Picture);
  return true;
}

void TFrameSlideItem::SetCaption(const core::UString& Text) {
  if (Text == Caption) return;
  Caption = Text;
  FreeCaptionControl();
  if (Frame) Frame->Invalidate();
  // Out of view the control stays missing until UpdateContent next finds the item in view.
  if (InView()) RebuildContent();
}

void TFrameSlideItem::SetFont(const text::TFontParams& Font) {
  if (Theme) Theme->SetFont(Font);
  FreeCaptionControl();
  if (Frame) Frame->Invalidate();
  if (InView()) RebuildContent();
}

void TFrameSlideItem::GetFont(text::TFontParams& Font) {
  if (Theme) {
    Theme->GetFont(Font);
  } else {
    TFrameControl::GetFont(Font);
  }
}

TFrameSlideItem* TFrameSlideItem::Clone(gui::TDrawFrame* AFrame) {
  auto* item = core::Create<TFrameSlideItem>(ListView, AFrame, ThemeFactory);
  item->Name = Name;
  item->Caption = Caption;
  item->OwnerValue = OwnerValue;
  item->OnSize1 = OnSize1;
  item->OnSize2 = OnSize2;
  if (Theme && item->Theme) std::copy(std::begin(Theme->Values), std::end(Theme->Values), item->Theme->Values);
  if (Source) item->Source = Source->Clone();
  // Resized uses the callbacks, OwnerValue, the theme and Source, so the size is set after all of
  // them.
  item->SetSize(Width, Height);
  return item;
}

void TFrameSlideItem::Moved() {
  TFrameControl::Moved();
  UpdateContent();
}

void TFrameSlideItem::Resized() {
  const core::TRect r = GetThumbRect();
  const core::TPoint thumb{r.Right - r.Left, r.Bottom - r.Top};
  // The callbacks learn the new thumb size before the content is rebuilt, so a source they set is
  // the one used below.
  if (OnSize2) OnSize2.Code(OnSize2.Data, this, OwnerValue, thumb);
  if (OnSize1) OnSize1.Code(OnSize1.Data, this, OwnerValue, thumb);
  TFrameControl::Resized();
  UpdateContent();
}

void TFrameSlideItem::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas) return;
  const core::TRect whole{0, 0, Width, Height};
  if (!InView()) {
    Canvas->FillRect(whole, 0xFFFFFFFFu);
    return;
  }
  const core::TRect r = GetThumbRect();
  const int32_t rw = r.Right - r.Left, rh = r.Bottom - r.Top;
  const raster::TSize size = Drawn ? Drawn->Params().Size : raster::TSize{3, 2};
  const raster::TSize fit = raster::FitSize(size.Width, size.Height, rw, rh);
  const core::TPoint at = PlaceFitted(r, {fit.Width, fit.Height});
  const bool caption = Theme && Theme->ShowCaption;
  // Drawn first so that the picture covers its middle. Without a caption the shadow waits until
  // there is a picture to cast it.
  if (Shadow.Picture && (caption || Drawn)) {
    Canvas->DrawBitmap(Shadow.Picture.Get(), whole, at.X + Shadow.Offset.X, at.Y + Shadow.Offset.Y);
  }
  // A copy with a side below 1 draws neither the picture nor the block below, and this test also
  // keeps zero out of the divisions.
  if (Drawn && size.Width >= 1 && size.Height >= 1) {
    // A picture that matches the thumb in one side is drawn unscaled.
    if (size.Width == rw || size.Height == rh) {
      const core::TPoint place = PlaceFitted(r, {size.Width, size.Height});
      Canvas->DrawBitmap(Drawn.Get(), whole, place.X, place.Y);
    } else {
      // The smaller ratio keeps the whole picture inside: 300 x 200 in 148 x 101 gives min(0.493,
      // 0.505) = 0.493.
      const float k = float(std::min(double(rw) / size.Width, double(rh) / size.Height));
      Transform.Kind = 1;
      Transform.AxisX = {k, 0};
      Transform.AxisY = {0, k};
      Transform.Offset = {float(at.X), float(at.Y)};
      Canvas->DrawBitmapEx(Drawn.Get(), whole, Transform);
    }
  } else if (!Drawn) {
    const gui::TControlStyles* styles = GetControlStyles();
    const core::TPoint spot{r.Left + (rw - fit.Width) / 2, r.Bottom - fit.Height};
    Canvas->FillRect({spot.X, spot.Y, spot.X + fit.Width, spot.Y + fit.Height}, styles ? styles->DkShadow3D : 0);
  }
}

// Only the picture and the caption's text take the mouse; margins, shadow and the gap between them
// let it through.
bool TFrameSlideItem::ContainsPoint(int32_t X, int32_t Y) {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return false;
  const core::TRect image = GetImageRect();
  if (X >= image.Left && X < image.Right && Y >= image.Top && Y < image.Bottom) return true;
  if (!CaptionControl) return false;
  const core::TRect cr = GetCaptionRect();
  if (Y < cr.Top || Y >= cr.Bottom) return false;
  const uint8_t transparent = CaptionControl->MouseTransparent;
  CaptionControl->MouseTransparent = 0;  // asked for its text's own extent
  const core::TPoint p = CaptionControl->GetPosition();
  const bool hit = CaptionControl->ContainsPoint(X - p.X, Y - p.Y);
  CaptionControl->MouseTransparent = transparent;
  return hit;
}

void TFrameSlideItem::Dispose() {
  // The watched controls have this item as a handler, so it unsubscribes while ListView can still
  // name them.
  Follow(ListView, false);
  ListView = nullptr;
  Drawn.Reset();
  Source.Reset();
  Shadow.Picture.Reset();
  CaptionControl = nullptr;  // a child: ends with the item
  Theme = nullptr;
  TFrameControl::Dispose();
}

}  // namespace lists
