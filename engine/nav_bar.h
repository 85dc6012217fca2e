// The navigation bars of a running show: the contract both kinds keep, the
// skinned button bar (TNavBar), its cells, buttons and picture crops, the bar
// factory and the two skin-text parsers.
//
// A skin is an INI file with pictures in its folder. The bar renders itself
// into an "A8R8G8B8" bitmap (straight alpha) and reports the rectangle that
// changed; mouse events come in bitmap pixels, clicks go out as the index of
// the clicked button.
//
// Skins are outside data: a malformed or oversized skin is refused, not
// fatal. Load (and TNavBar's SetButtons) then answer false with LoadError
// naming the section and key; the bar draws nothing. Every size a skin gives
// is bounded: a bar bitmap of at most kMaxNavBarSide on each side, at most
// kMaxNavCells cells, and no negative size or offset.
//
// Threads: a bar belongs to the thread that made it (the show's GUI thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/sys_bitmap.h"
#include "ini/ini_document.h"

namespace engine {

using core::UString;

// The largest side of any bar bitmap, crop or cell (pixels).
constexpr int32_t kMaxNavBarSide = 8192;
// The largest cell grid (columns x rows) of a skin.
constexpr int32_t kMaxNavCells = 4096;
// The most pixels a skin's pictures and crops may hold at once: two bars of
// the largest size. Each crop is bounded by its picture, but a skin naming
// thousands of cells or rectangles could otherwise ask for terabytes.
constexpr int64_t kMaxNavCachePixels = 2 * int64_t(kMaxNavBarSide) * kMaxNavBarSide;

// Mouse event kinds of MouseEvent.
enum : int32_t { nmMove = 0, nmDown = 1, nmUp = 2 };

class TCustomNavBar : public core::TRefObject {
 public:
  TCustomNavBar();

  // The action names the skin offers, in the skin's order (owned); a button
  // id is an index into it.
  core::TRef<core::TStringList> ActionNames;
  std::vector<int32_t> ButtonIds;
  core::TRef<raster::TSysBitmap> Bitmap;      // the rendered bar, "A8R8G8B8"
  core::TRef<raster::TSysBitmap> ExitBitmap;  // the exit button of video bars
  double RecommendedScale = 0;
  bool ShowBackground = false;  // background cells are drawn only with it
  int32_t Hue = 0;              // degrees of hue rotation of everything drawn
  // Empty while the skin is good; else "[Section] Key: what is wrong".
  UString LoadError;

  // Callbacks (unset ones are skipped where the bars allow it).
  std::function<void(TCustomNavBar* Bar, const core::TRect& Changed)> OnImageChanged;
  std::function<void(TCustomNavBar* Bar, const core::TRect& Rect)> OnExitImageChanged;
  std::function<void(TCustomNavBar* Bar, int32_t Index)> OnButtonClick;
  std::function<bool()> IsPaused;
  // A new 32-bit bitmap of the picture at Path, or nil.
  std::function<core::TRef<raster::TSysBitmap>(TCustomNavBar* Bar, const UString& Path)> LoadPicture;
  std::function<double()> GetDuration;  // ms
  std::function<void(TCustomNavBar* Bar, double Time)> RequestTime;  // ms
  std::function<void(TCustomNavBar* Bar, double Volume)> OnSetVolume;  // 0 .. 1
  std::function<bool()> IsUpperHalf;

  // Reads the skin; Ini is kept (a reference is taken). Folder ends with a
  // separator or is empty (the accessor's root). False: refused, LoadError set.
  virtual bool Load(ini::TIniFile* Ini, const UString& Folder) = 0;
  // Stores the ids; false when the bar refuses the skin while building them.
  virtual bool SetButtons(const std::vector<int32_t>& Ids);
  // Button 1 left; Shift the shift-state bits; X, Y in bitmap pixels; Kind
  // nmMove, nmDown or nmUp (another kind is an assertion).
  virtual void MouseEvent(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t Kind) = 0;
  virtual void Update(double Time);  // ms
  virtual void SetVolume(double Volume);
  virtual void SetAreaWidth(int32_t Width);
  virtual void SetTargetHeight(int32_t Height);
  virtual void SetScale(double Scale);

  bool Refused() const { return !LoadError.empty(); }

 protected:
  // Records the first refusal; answers false.
  bool Refuse(const UString& Section, const UString& Key, const UString& Why);
  void Dispose() override;
};

// Replaces the bar's action codes (ButtonIds) by a copy of the first Count
// values of Codes, without building the buttons (SetButtons does that).
// Nothing for a nil bar; nil Codes or a Count below 1 empties the list.
void SetNavBarActions(TCustomNavBar* Bar, const int32_t* Codes, int32_t Count);

// Splits Text at commas into items trimmed of spaces; a comma inside double
// quotes does not split. List is cleared first.
void ParseCommaList(const UString& Text, core::TStringList* List);
// Four items (left, top, width, height) give (left, top, left + width, top +
// height). False for another count, an item that is no integer, a negative
// value or a side beyond kMaxNavBarSide; Count then tells how many there were.
bool ParseBounds(core::TStringList* List, core::TRect& Rect, int32_t& Count);
// The refusal text of a bounds list with the wrong count.
UString BoundsCountMessage(int32_t Count);

// One background cell of the grid.
class TNavCell : public core::TRefObject {
 public:
  core::TRef<raster::TSysBitmap> Picture;  // the crop, nil when it did not load
  core::TRect Bounds;                      // within Picture
  int32_t X = 0, Y = 0, W = 0, H = 0;
};

// ColsCount x RowsCount cells, made on first access, addressed 1-based.
class TNavCells : public core::TRefObject {
 public:
  // Clears and sizes the grid (asserted within kMaxNavCells).
  void SetSize(int32_t Cols, int32_t Rows);
  // Nil outside the grid.
  TNavCell* Cell(int32_t Col, int32_t Row);
  int32_t Cols() const { return Cols_; }
  int32_t Rows() const { return Rows_; }
  int32_t Count() const { return int32_t(Items_.size()); }
  TNavCell* At(int32_t I);  // made on first access

 private:
  int32_t Cols_ = 0, Rows_ = 0;
  std::vector<core::TRef<TNavCell>> Items_;
};

enum : uint8_t { nsNormal = 0, nsHover = 1, nsPressed = 2, nsDisabled = 3 };

// A picture with the rectangle of it to draw.
struct TNavImage {
  core::TRef<raster::TSysBitmap> Picture;
  core::TRect Rect;
};

// One button.
class TNavObject : public core::TRefObject {
 public:
  uint8_t State = nsNormal;
  uint8_t ActionType = 0;  // "home" 1 .. "exit" 7, else 0
  UString Action;
  TNavImage Buttons[4];      // by state
  TNavImage PlayButtons[4];  // by state, when HasPlayImages
  bool HasPlayImages = false;
  TNavImage Backgrounds[4];  // by state
  int32_t X = 0, Y = 0, W = 0, H = 0;
  int32_t Space = 0;         // gap after the button
  int32_t ShiftPressed = 0;  // the pressed image moves right and down by it
  bool GrayNormal = false, GrayDisabled = false;

  core::TRect BoundsRect() const { return {X, Y, X + W, Y + H}; }
};

// "home" 1, "backward" 2, "forward" 3, "pause" 4, "print" 5, "help" 6,
// "exit" 7, anything else 0 (compared in lower case).
uint8_t ActionTypeOf(const UString& Text);

// Crops of the skin pictures, keyed by the lower-cased file name and the
// rectangle with its variant.
class TBmpCache : public core::TRefObject {
 public:
  enum TVariant { cvPlain, cvGray, cvDisabled };
  // The picture Name (loaded once through Load) cut to Rect: a crop (Rect
  // becomes (0, 0, w, h)) when a variant is wanted or Rect is not the whole
  // picture, else the picture itself with Rect unchanged. Nil for a picture
  // that did not load or a rectangle outside it.
  core::TRef<raster::TSysBitmap> Get(const UString& Name, core::TRect& Rect, TVariant Variant,
                                     const std::function<core::TRef<raster::TSysBitmap>(const UString&)>& Load);
  // A picture or crop that would pass kMaxNavCachePixels is not kept (Get
  // gives nil) and the cache is exhausted from then on: the skin is refused.
  bool Exhausted() const { return Exhausted_; }
  // Drops the source pictures; the crops stay.
  void ReleaseSources();
  void Clear();

 private:
  struct TItem {
    core::TRef<raster::TSysBitmap> Source;
    bool Loaded = false;
    std::map<UString, core::TRef<raster::TSysBitmap>> Crops;  // "l,t,r,b" plus "G" or "D"
  };
  std::map<UString, TItem> Items_;  // by lower-cased file name
  int64_t Pixels_ = 0;              // of the sources and crops held
  bool Exhausted_ = false;
  // Counts W x H pixels in; false (and exhausted) when they do not fit.
  bool Take(int64_t W, int64_t H);
  TItem* Find(const UString& Key, bool Make);

 protected:
  void Dispose() override;
};

class TNavBar : public TCustomNavBar {
 public:
  TNavBar();

  core::TRef<ini::TIniFile> Ini;
  UString Folder;
  int32_t ColsCount = 0, RowsCount = 0;
  int32_t ObjectsCol = 1, ObjectsRow = 1;
  int32_t LeftOffset = 0, TopOffset = 0, RightOffset = 0, BottomOffset = 0;
  int32_t TotalWidth = 0, TotalHeight = 0;
  core::TRef<TNavCells> Cells;
  std::vector<core::TRef<TNavObject>> Objects;
  core::TRef<TBmpCache> Cache;
  core::TRect DirtyRect;
  bool Loaded = false;
  bool LastPaused = true, ForceRefresh = true;
  bool Pressed = false;
  int32_t PressedIndex = -1;
  bool Hovering = false;
  core::TRef<core::TStringList> KnownActions;

  bool Load(ini::TIniFile* Ini, const UString& Folder) override;
  bool SetButtons(const std::vector<int32_t>& Ids) override;
  void MouseEvent(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t Kind) override;
  void Update(double Time) override;

  // Marks the whole bar dirty and renders.
  void RenderWhole();
  void Render();
  // Sets a button's state, marking it dirty when it changes.
  void SetState(int32_t Index, uint8_t State);

 protected:
  void Dispose() override;

 private:
  bool ReadButton(int32_t Index, int32_t Id);
  bool ReadImage(const UString& Section, const UString& BoundsKey, const UString& FileKey,
                 const UString& DefaultBounds, const UString& DefaultFile, TBmpCache::TVariant Variant,
                 TNavImage& Image);
  bool Layout();
  void DrawCell(TNavCell* Cell);
  void DrawButton(TNavObject* Object);
  core::TRef<raster::TSysBitmap> LoadSkinPicture(const UString& Name);
  void AddDirty(const core::TRect& Rect);
  bool Inside(int32_t X, int32_t Y) const;
  void HandleMove(uint32_t Shift, int32_t X, int32_t Y);
};

// Composites W x H of Source at (SX, SY) onto Dest at (DX, DY), cut to Clip.
void BlendClipped(raster::TSysBitmap* Dest, int32_t DX, int32_t DY, int32_t W, int32_t H,
                  raster::TSysBitmap* Source, int32_t SX, int32_t SY, const core::TRect& Clip);
// A new cleared "A8R8G8B8" bitmap; nil for a side below 1 or beyond kMaxNavBarSide.
core::TRef<raster::TSysBitmap> NewNavBitmap(int32_t Width, int32_t Height);

// The bar factory: a new bar for a style name. The start installs TNavBar's;
// the video bar chains its own for "video" in front of it.
using TNavBarFactory = core::TRef<TCustomNavBar> (*)(const UString& Style, double Scale, void* Extra);
// Installs Factory; answers the previous one.
TNavBarFactory SetNavBarFactory(TNavBarFactory Factory);
core::TRef<TCustomNavBar> CreateNavBar(const UString& Style, double Scale = 1, void* Extra = nullptr);

// Rectangle helpers (right and bottom exclusive).
core::TRect IntersectNavRect(const core::TRect& A, const core::TRect& B);
core::TRect UnionNavRect(const core::TRect& A, const core::TRect& B);
inline bool NavRectEmpty(const core::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }
inline bool NavRectContains(const core::TRect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

}  // namespace engine
