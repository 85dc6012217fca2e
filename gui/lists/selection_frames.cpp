/*
 * Draws the selection frames of list items in a flat and a rounded style, and makes the drop
 * shadows that items draw under themselves. The flat frame paints plain rectangles; the rounded
 * one goes through GetSelectionImage, which tints a black alpha mask and renders it as a
 * nine-patch to the frame's size. Masks, shadow patch and the last rendered highlight live in one
 * static table, which InitSelectionSkins must fill before use and which can be released and filled
 * again. UpdateItemShadow instead looks in a cache keyed by size and renders on a miss. References
 * decide how long a picture lives.
 */
#include "gui/lists/selection_frames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/nine_patch.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_surface.h"

namespace lists {

// --- TVirtualSelection ----------------------------------------------------------------

TVirtualSelection::TVirtualSelection(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

bool TVirtualSelection::QueryOwner() { return OnQueryOwner && OnQueryOwner.Code(OnQueryOwner.Data, this); }

// Stores the flag without asking for a repaint; the drawing subclasses override it to add the
// Invalidate.
void TVirtualSelection::SetMarked(bool Flag) { Marked = Flag; }

// The field is stored before the event goes out, so handlers read the new state. A repaint is
// requested even when the flag was already set that way, but the event is not repeated.
void TVirtualSelection::SetActive(bool Flag) {
  if (Active != uint8_t(Flag)) {
    Active = Flag;
    DoEvent(gui::ceChanged, nullptr);
  }
  Invalidate();
}

void TVirtualSelection::SetShown(bool Flag) {
  Shown = Flag;
  Invalidate();
}

bool TVirtualSelection::CanPaint() { return !OnCanPaint || OnCanPaint.Code(OnCanPaint.Data, this); }

// Moves and resizes of another control are used up here and never reach the base class. The
// frame's own events, and other tags from the followed control, pass on to it.
void TVirtualSelection::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  auto* followed = dynamic_cast<gui::TFrameControl*>(Sender);
  if (followed && followed != this) {
    if (Tag == gui::ceResized) {
      SetSize(followed->Width, followed->Height);
      return;
    }
    if (Tag == gui::ceMoved) {
      SetPositionPt(followed->GetPosition());
      return;
    }
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

bool TVirtualSelection::ContainsPoint(int32_t, int32_t) { return false; }

// --- TDrawSelection -------------------------------------------------------------------

void TDrawSelection::SetMarked(bool Flag) {
  TVirtualSelection::SetMarked(Flag);
  Invalidate();
}

// Without styles the colour is 0, so the frame comes out black. Paint drops the top byte and sets
// its own alpha, so only the colour channels matter here.
uint32_t TDrawSelection::FrameColor() {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles) return 0;
  return Marked ? styles->SelTextBack : styles->Shadow3D;
}

void TDrawSelection::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Shown || !CanPaint()) return;
  const uint32_t rgb = FrameColor() & 0x00FFFFFFu;
  const int32_t w = Width, h = Height;
  // The fill has alpha 0x40, about a quarter opaque, so what lies below shows through. It depends
  // on Active alone: an active frame that is not the owner's current one gets the fill without the
  // outline.
  if (Active) Canvas->FillRect({0, 0, w, h}, rgb | 0x40000000u);
  if (!QueryOwner()) return;
  const uint32_t line = rgb | 0xFF000000u;
  Canvas->FillRect({0, h - 1, w, h}, line);
  Canvas->FillRect({0, 0, w, 1}, line);
  // The side lines run from row 1 to h - 1 because the top and bottom lines already cover the
  // corners.
  Canvas->FillRect({0, 1, 1, h - 1}, line);
  Canvas->FillRect({w - 1, 1, w, h - 1}, line);
}

// --- Skins and the shared picture ----------------------------------------------------------

namespace {

// Borders of 3 pixels leave a middle of 1 column and 250 rows to stretch, so the mask keeps its
// full vertical gradient.
constexpr int32_t kSkinWidth = 7, kSkinHeight = 256, kSkinBorder = 3;

struct TSkin {
  raster::T9Patch Patch;
  uint32_t Tint = 0;
  bool Tinted = false;
};

// Kind 0 has no bitmap, and GetSelectionImage relies on that to release the picture of a frame
// that is neither current nor filled.
struct TSkinTable {
  bool Made = false;
  TSkin Kinds[4];  // kind 0 stays empty
  core::TRef<raster::TImage> Shared;
  int32_t Rendered = 0;
  raster::T9Patch Shadow;  // made with the skins
};

TSkinTable& Skins() {
  static TSkinTable table;
  return table;
}

// The grey of a skin pixel as its channel sum, 765 for white. The pictures
// are a rounded rectangle about one pixel wide (corners lighter), and for the
// filled one a light grey interior darkening toward the bottom.
int32_t SkinGreySum(int32_t X, int32_t Y, bool Filled) {
  // The tests run from the corners inwards and the first match wins, so a corner is white although
  // it also lies on two edges.
  const bool left = X == 0, right = X == kSkinWidth - 1, top = Y == 0, bottom = Y == kSkinHeight - 1;
  const bool corner = (left || right) && (top || bottom);
  if (corner) return 765;
  const bool nearCorner = ((left || right) && (Y == 1 || Y == kSkinHeight - 2)) ||
                          ((top || bottom) && (X == 1 || X == kSkinWidth - 2));
  if (nearCorner) return 645;
  if (left || right || top || bottom) return 519;
  if (!Filled) return 765;
  // The inner division is in whole numbers, so the grey steps down by 3: row 128 gives 30 * 128 /
  // 255 = 15 and a sum of 690.
  return 735 - 3 * (30 * Y / (kSkinHeight - 1));  // sums 735 down to 645
}

// Black with alpha 765 - grey sum: white is transparent, darker greys more
// opaque. Scale is applied to every alpha as Scale / 256, rounded down.
core::TRef<raster::TDirectBitmap> MakeSkinMask(bool Filled, int32_t Scale) {
  auto bitmap = raster::TDirectBitmap::TryCreate(kSkinWidth, kSkinHeight, raster::pfA8R8G8B8);
  if (!bitmap) return nullptr;
  for (int32_t y = 0; y < kSkinHeight; ++y) {
    uint32_t* row = bitmap->Lines32(y);
    for (int32_t x = 0; x < kSkinWidth; ++x) {
      // An edge pixel has 765 - 519 = 246, which stays 246 at scale 256 and becomes 192 at scale
      // 200. The largest value is 246, so the alpha fits its byte.
      const uint32_t alpha = uint32_t((765 - SkinGreySum(x, y, Filled)) * Scale / 256);
      row[x] = alpha << 24;
    }
  }
  return bitmap;
}

void MakeSkin(TSkin& Skin, bool Filled, int32_t Scale) {
  core::TRef<raster::TDirectBitmap> mask = MakeSkinMask(Filled, Scale);
  raster::Init9Patch(Skin.Patch, mask.Get(), kSkinBorder, kSkinBorder, kSkinBorder, kSkinBorder);
  // The new mask is black while Tint may still hold the colour of a released skin, so the flag
  // must be cleared or TintSkin would skip the work.
  Skin.Tinted = false;
}

// Recolours the mask in place and keeps each pixel's alpha, so one mask serves any number of
// colours in turn. The skin must have a bitmap; GetSelectionImage checks that first.
void TintSkin(TSkin& Skin, uint32_t Color) {
  if (Skin.Tinted && Skin.Tint == Color) return;
  raster::TDirectBitmap* bitmap = Skin.Patch.Bitmap.Get();
  const uint32_t rgb = Color & 0x00FFFFFFu;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    uint32_t* row = bitmap->Lines32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x] = (row[x] & 0xFF000000u) | rgb;
  }
  Skin.Tint = Color;
  Skin.Tinted = true;
}

constexpr int32_t kShadowWidth = 139, kShadowHeight = 125, kShadowBorder = 30;

// A soft rounded drop shadow: black whose alpha falls off smoothly over the
// border from a rounded rectangle inset by the border, a little deeper at
// the bottom right where the light does not reach.
void MakeShadowPatch(raster::T9Patch& Patch) {
  auto bitmap = raster::TDirectBitmap::TryCreate(kShadowWidth, kShadowHeight, raster::pfA8R8G8B8);
  if (!bitmap) return;
  // The solid rectangle runs from (28, 28) to (113, 99) with corners of radius 10, and the fade
  // reaches 26 pixels beyond it, so the alpha is down to 0 at the edge of the bitmap.
  const double radius = 10, spread = kShadowBorder - 4;
  const double left = kShadowBorder - 2, top = kShadowBorder - 2;
  const double right = kShadowWidth - kShadowBorder + 4, bottom = kShadowHeight - kShadowBorder + 4;
  for (int32_t y = 0; y < kShadowHeight; ++y) {
    uint32_t* row = bitmap->Lines32(y);
    for (int32_t x = 0; x < kShadowWidth; ++x) {
      // Clamping finds the nearest point of the rectangle shrunk by the radius; the distance to it
      // less the radius is the distance to the rounded outline.
      const double cx = std::clamp(x + 0.5, left + radius, right - radius);
      const double cy = std::clamp(y + 0.5, top + radius, bottom - radius);
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;  // < 0 inside
      const double t = std::clamp(1.0 - d / spread, 0.0, 1.0);
      // The square makes the fade soft at its outer end: alpha is 96 on the outline and inside it,
      // 24 at 13 pixels out where t is 0.5, and 0 from 26 pixels on.
      row[x] = uint32_t(std::lround(96 * t * t)) << 24;
    }
  }
  raster::Init9Patch(Patch, bitmap.Get(), kShadowBorder, kShadowBorder, kShadowBorder, kShadowBorder);
}

void ReleaseAtExit() { ReleaseSelectionSkins(); }

}  // namespace

void InitSelectionSkins() {
  TSkinTable& table = Skins();
  if (table.Made) return;
  // Set before the skins are made, so a mask that could not be created is not tried again until
  // ReleaseSelectionSkins clears the flag.
  table.Made = true;
  MakeSkin(table.Kinds[1], false, 256);
  MakeSkin(table.Kinds[2], true, 200);
  MakeSkin(table.Kinds[3], true, 256);
  MakeShadowPatch(table.Shadow);
  // The static registers the handler once, however often the table is released and refilled.
  // Skins() has built the table by now, and exit handlers run in reverse order, so the handler
  // still finds it alive.
  static const bool registered = (std::atexit(&ReleaseAtExit), true);
  (void)registered;
}

// Drops only the table's own references: frames keep the pictures they hold. The Rendered count is
// kept, and the next InitSelectionSkins makes the skins again.
void ReleaseSelectionSkins() {
  TSkinTable& table = Skins();
  for (TSkin& skin : table.Kinds) {
    raster::Clear9Patch(skin.Patch);
    skin.Tinted = false;
  }
  table.Shared.Reset();
  raster::Clear9Patch(table.Shadow);
  table.Made = false;
}

int32_t SelectionImagesRendered() { return Skins().Rendered; }

bool GetSelectionImage(core::TRef<raster::TImage>& Picture, int32_t Width, int32_t Height, bool Marked,
                       bool Current, bool Filled, const gui::TControlStyles* Styles) {
  InitSelectionSkins();
  TSkinTable& table = Skins();
  const int32_t kind = (Current ? 1 : 0) + (Filled ? 2 : 0);
  TSkin& skin = table.Kinds[kind];
  // Must come before TintSkin, which reads the bitmap without a test.
  if (!skin.Patch.Bitmap || Width < 1 || Height < 1) {
    const bool had = Picture.Get() != nullptr;
    Picture.Reset();
    return had;
  }
  uint32_t color = 0;
  if (Styles)
    color = Marked ? raster::MixColor32(Styles->SelTextBack, Styles->DkShadow3D, 64) : Styles->Shadow3D;
  // The key holds everything that shapes the picture: colour 3368601 at 100 x 20, current and
  // filled, gives "3368601,100,20,3". Anything new that affects the drawing has to go into it, or
  // frames would keep an outdated picture.
  const std::string key8 = std::to_string(color) + "," + std::to_string(Width) + "," +
                           std::to_string(Height) + "," + std::to_string(kind);
  const core::UString key(key8.begin(), key8.end());
  // A frame whose own picture still matches stops here, so frames of different sizes do not make
  // each other render again although only one picture is shared.
  if (Picture && Picture->Params().Name == key) return false;
  // The tint has to be in place before the render below, which takes its colour from the skin's
  // bitmap.
  TintSkin(skin, color);
  if (!table.Shared || table.Shared->Params().Name != key) {
    // Letting go first means an old picture that no frame holds can be freed before the new one is
    // made.
    table.Shared.Reset();
    table.Shared = raster::Render9PatchArray(Width, Height, &skin.Patch, 0, 1, key);
    ++table.Rendered;
  }
  Picture = table.Shared;
  return true;
}

// --- TXylSelection -----------------------------------------------------------------------

void TXylSelection::SetMarked(bool Flag) {
  TVirtualSelection::SetMarked(Flag);
  Invalidate();
}

// When painting is refused the area is filled with opaque white. Otherwise the owner's answer
// picks the outline and Active the fill; with neither, FrameImage is released and nothing is
// drawn.
void TXylSelection::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!CanPaint()) {
    Canvas->FillRect({0, 0, Width, Height}, 0xFFFFFFFFu);
    return;
  }
  // The answer is not needed, since the picture is drawn whether or not it has just changed.
  GetSelectionImage(FrameImage, Width, Height, Marked, QueryOwner(), Active, GetControlStyles());
  if (FrameImage) Canvas->DrawBitmap(FrameImage.Get(), {0, 0, Width, Height}, 0, 0);
}

void TXylSelection::Dispose() {
  FrameImage.Reset();
  TVirtualSelection::Dispose();
}

// --- Factories ---------------------------------------------------------------------------

namespace {

template <class T>
TVirtualSelection* NewFrame(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size) {
  // Answers null when there is no parent or the parent gives no child frame, so callers of the
  // factories must test the result.
  if (!Parent) return nullptr;
  gui::TDrawFrame* frame = Parent->CreateChildFrame();
  if (!frame) return nullptr;
  auto* selection = core::Create<T>(frame);
  selection->SetPositionPt(Position);
  selection->SetSizePt(Size);
  return selection;
}

}  // namespace

TSelectionFactory& SelectionFrameFactory() {
  // Handed out by reference, so assigning to the result replaces the factory for later
  // CreateSelectionFrame calls.
  static TSelectionFactory factory = &NewItemDrawSelection;
  return factory;
}

TVirtualSelection* CreateSelectionFrame(gui::TFrameControl* Parent, core::TPoint Position,
                                        core::TPoint Size) {
  return SelectionFrameFactory()(Parent, Position, Size);
}

TVirtualSelection* NewItemDrawSelection(gui::TFrameControl* Parent, core::TPoint Position,
                                        core::TPoint Size) {
  return NewFrame<TDrawSelection>(Parent, Position, Size);
}

TVirtualSelection* NewXylSelection(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size) {
  // GetSelectionImage would make the skins at the first paint anyway; doing it here moves that
  // cost to creation.
  InitSelectionSkins();
  return NewFrame<TXylSelection>(Parent, Position, Size);
}

TVirtualSelection* NewDrawSelection(gui::TFrameControl* Parent, core::TPoint Position, core::TPoint Size) {
  return NewFrame<TMouseDrawSelection>(Parent, Position, Size);
}

// --- Item shadows ------------------------------------------------------------------------

namespace {

class TLeastImageCache;

// Tied to a cached image (one of its tags): its end takes the entry away.
class TCacheEntryTag : public core::TRefObject {
 public:
  TCacheEntryTag(TLeastImageCache* Cache, core::UString Key) : Cache_(Cache), Key_(std::move(Key)) {}

 protected:
  void Dispose() override;

 private:
  // A plain pointer, so the cache must outlive every image tagged with it; LeastCache is never
  // deleted for that reason.
  TLeastImageCache* Cache_;
  core::UString Key_;
};

class TLeastImageCache : public TImageCache {
 public:
  core::TRef<raster::TImage> Find(const core::UString& Key) override {
    const auto it = Entries.find(Key);
    return it == Entries.end() ? nullptr : core::TRef<raster::TImage>(it->second);
  }
  void Add(const core::UString& Key, raster::TImage* Image) override {
    // The first image under a key stays. Replacing it would leave two tags with the same key, and
    // the end of the older image would erase the newer one's entry.
    if (!Image || Entries.count(Key)) return;
    Entries[Key] = Image;  // borrowed: the tag below forgets it with the image
    Image->GetTags()->Add(core::Create<TCacheEntryTag>(this, Key));
  }
  void Forget(const core::UString& Key) { Entries.erase(Key); }
  std::map<core::UString, raster::TImage*> Entries;
};

void TCacheEntryTag::Dispose() {
  Cache_->Forget(Key_);
  core::TRefObject::Dispose();
}

TLeastImageCache& LeastCache() {
  static TLeastImageCache* cache = new TLeastImageCache;  // outlives every image it names
  return *cache;
}

TImageCache*& CacheSlot() {
  static TImageCache* slot = nullptr;
  return slot;
}

}  // namespace

TImageCache* ShadowImageCache() { return CacheSlot() ? CacheSlot() : &LeastCache(); }
// The pointer is only borrowed: the caller keeps the cache alive until another one, or null, is
// set.
void SetShadowImageCache(TImageCache* Cache) { CacheSlot() = Cache; }
int32_t LeastImageCacheCount() { return int32_t(LeastCache().Entries.size()); }

// An item at (0, 0, 100, 80) with margins 8, 8, 12, 12 gets a 120 x 100 picture at offset (-8,
// -8). When both sides are negative the picture goes and the old offset stays.
bool UpdateItemShadow(TItemShadow& Shadow, const core::TRect& Rect, const core::TRect& Margins) {
  const int32_t w = Rect.Right - Rect.Left + Margins.Left + Margins.Right;
  const int32_t h = Rect.Bottom - Rect.Top + Margins.Top + Margins.Bottom;
  if (w < 0 && h < 0) {
    const bool had = Shadow.Picture.Get() != nullptr;
    Shadow.Picture.Reset();
    return had;
  }
  bool changed = false;
  // A picture of the right size is kept without asking the cache, so an item that only moves costs
  // no lookup.
  const bool sized =
      Shadow.Picture && Shadow.Picture->Params().Size.Width == w && Shadow.Picture->Params().Size.Height == h;
  if (!sized) {
    core::TRef<raster::TImage> picture;
    if (w >= 1 && h >= 1) {
      const std::string key8 = std::to_string(w) + "," + std::to_string(h);
      const core::UString key(key8.begin(), key8.end());
      TImageCache* cache = ShadowImageCache();
      picture = cache->Find(key);
      if (!picture) {
        InitSelectionSkins();
        XYL_ASSERT(Skins().Shadow.Bitmap, "<sys>PNGLoader not in USES");
        picture = raster::Render9PatchArray(w, h, &Skins().Shadow, 0, 1, key);
        if (picture) cache->Add(key, picture.Get());
      }
    }
    // With a side below 1 picture is still null here, so this drops the old one and reports a
    // change only if there was one.
    changed = picture.Get() != Shadow.Picture.Get();
    Shadow.Picture = picture;
  }
  const core::TPoint offset{Rect.Left - Margins.Left, Rect.Top - Margins.Top};
  if (!(offset == Shadow.Offset)) {
    Shadow.Offset = offset;
    changed = true;
  }
  return changed;
}

bool UpdateSlideItemShadow(TItemShadow& Shadow, const core::TRect& Rect) {
  return UpdateItemShadow(Shadow, Rect, {8, 8, 12, 12});
}

}  // namespace lists
