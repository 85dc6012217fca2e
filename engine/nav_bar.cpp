/*
 * Reads a navigation bar's skin from an INI document and draws the bar into one bitmap that it
 * repaints piecemeal. Load must succeed first: it reads the action names, the grid and the cell
 * pictures, and sets Loaded. SetButtons then reads the images of the chosen buttons, lays out grid
 * and buttons, and renders the whole. After that, mouse events and Update change button states or
 * mark areas in DirtyRect, and Render repaints just that rectangle and reports it through
 * OnImageChanged. A skin that breaks a limit is turned down through Refuse, which records a reason
 * and leaves the bar unloaded.
 */
#include "engine/nav_bar.h"

#include <algorithm>
#include <mutex>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/load_callback.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap_utils.h"
#include "scene/hsl_adjust.h"

namespace engine {

namespace {

// Looked up once, at the first call, and kept for the process. A null result makes NewNavBitmap
// return null.
raster::TPixelFormat* Argb() {
  static raster::TPixelFormat* format = raster::GetPixelFormat(std::string_view("A8R8G8B8"));
  return format;
}

UString Num(int64_t V) { return core::IntToUString(V); }

UString CacheExhaustedMessage() {
  return u"the skin's pictures and crops would hold more than " + Num(kMaxNavCachePixels) + u" pixels";
}

}  // namespace

// --- Rectangles and bitmaps --------------------------------------------------------

core::TRect IntersectNavRect(const core::TRect& A, const core::TRect& B) {
  // Rectangles that do not meet give crossed edges here, so such a result is replaced by the zero
  // rectangle and callers never see a negative width or height.
  core::TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                std::min(A.Bottom, B.Bottom)};
  if (NavRectEmpty(r)) return {};
  return r;
}

// An empty rectangle adds nothing. Without these two tests, the first area added to an empty
// DirtyRect would be stretched to the origin: {0,0,0,0} with {50,10,90,30} would give {0,0,90,30}.
core::TRect UnionNavRect(const core::TRect& A, const core::TRect& B) {
  if (NavRectEmpty(A)) return B;
  if (NavRectEmpty(B)) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
          std::max(A.Bottom, B.Bottom)};
}

// Null for a side below 1 or above kMaxNavBarSide, so callers have to test the result; a bar of
// zero size ends here too.
core::TRef<raster::TSysBitmap> NewNavBitmap(int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1 || Width > kMaxNavBarSide || Height > kMaxNavBarSide || !Argb()) return nullptr;
  core::TRef<raster::TSysDirectWrapper> b = raster::CreateWrappedBitmap(Width, Height, Argb());
  return core::TRef<raster::TSysBitmap>(b.Get());
}

// Cuts the destination to Clip and moves the source origin by the same amount, so the visible part
// keeps its place. With DX = 5, SX = 0 and a clip starting at 8, drawing starts at 8 and reads the
// source from column 3.
void BlendClipped(raster::TSysBitmap* Dest, int32_t DX, int32_t DY, int32_t W, int32_t H,
                  raster::TSysBitmap* Source, int32_t SX, int32_t SY, const core::TRect& Clip) {
  if (!Dest || !Source) return;
  const core::TRect cut = IntersectNavRect({DX, DY, DX + W, DY + H}, Clip);
  if (NavRectEmpty(cut)) return;
  raster::BlendOver32(Dest, cut.Left, cut.Top, cut.Right - cut.Left, cut.Bottom - cut.Top, Source,
                      SX + cut.Left - DX, SY + cut.Top - DY);
}

// --- The contract -------------------------------------------------------------------

TCustomNavBar::TCustomNavBar() : ActionNames(core::New<core::TStringList>()) {}

// Stores the ids unchecked; TNavBar calls this first and then sorts out the ids its skin has no
// action for.
bool TCustomNavBar::SetButtons(const std::vector<int32_t>& Ids) {
  ButtonIds = Ids;
  return true;
}

// These defaults do nothing, so a bar overrides only those it has a use for.
void TCustomNavBar::Update(double) {}
void TCustomNavBar::SetVolume(double) {}
void TCustomNavBar::SetAreaWidth(int32_t) {}
void TCustomNavBar::SetTargetHeight(int32_t) {}
void TCustomNavBar::SetScale(double) {}

// Keeps the first reason and ignores later ones. It returns false so that a failing check can
// report and leave in one statement.
bool TCustomNavBar::Refuse(const UString& Section, const UString& Key, const UString& Why) {
  if (LoadError.empty()) LoadError = u"[" + Section + u"] " + Key + u": " + Why;
  return false;
}

void TCustomNavBar::Dispose() {
  Bitmap.Reset();
  ExitBitmap.Reset();
  ActionNames.Reset();
  TRefObject::Dispose();
}

// --- Skin texts ---------------------------------------------------------------------

void ParseCommaList(const UString& Text, core::TStringList* List) {
  // Commas inside double quotes do not split, and the quotes stay in the item. Empty items count:
  // "1,,3" gives three and "1," gives two, but an empty text gives none. After an unclosed quote
  // the rest is one item.
  List->Clear();
  if (Text.empty()) return;
  size_t start = 0;
  bool quoted = false;
  // Runs one step past the last character, so that the end of the text closes the last item as a
  // comma would.
  for (size_t i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] == u'"') quoted = !quoted;
    if (i == Text.size() || (Text[i] == u',' && !quoted)) {
      List->Add(core::TrimSpaces(std::u16string_view(Text).substr(start, i - start)));
      start = i + 1;
    }
  }
}

// Takes left, top, width and height, and returns edges: "10,5,20,30" becomes {10,5,30,35}. On
// failure Rect is zero, and Count lets the caller tell a wrong number of values (not 4) from a bad
// value (4).
bool ParseBounds(core::TStringList* List, core::TRect& Rect, int32_t& Count) {
  Count = List->GetCount();
  Rect = {};
  if (Count != 4) return false;
  int64_t v[4];
  for (int32_t i = 0; i < 4; ++i)
    if (!core::TryStrToInt64(List->GetString(i), v[i], 0, kMaxNavBarSide)) return false;
  Rect = {int32_t(v[0]), int32_t(v[1]), int32_t(v[0] + v[2]), int32_t(v[1] + v[3])};
  return true;
}

// No codes, or a count below 1, empties the list. This writes ButtonIds alone; nothing is read
// from the skin or drawn.
void SetNavBarActions(TCustomNavBar* Bar, const int32_t* Codes, int32_t Count) {
  if (!Bar) return;
  if (!Codes || Count < 1)
    Bar->ButtonIds.clear();
  else
    Bar->ButtonIds.assign(Codes, Codes + Count);
}

UString BoundsCountMessage(int32_t Count) {
  UString s = u"Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But XYL found only ";
  s += Num(Count);
  s += u" values.";
  return s;
}

// Ignores case and returns the position in the table plus one, so "Forward" gives 3. 0 means no
// known name, and the order of the table therefore fixes the numbers.
uint8_t ActionTypeOf(const UString& Text) {
  static const char16_t* const kNames[] = {u"home", u"backward", u"forward", u"pause",
                                           u"print", u"help", u"exit"};
  const UString lower = core::UnicodeLowerCase(Text);
  for (uint8_t i = 0; i < 7; ++i)
    if (lower == kNames[i]) return uint8_t(i + 1);
  return 0;
}

// --- Cells --------------------------------------------------------------------------

void TNavCells::SetSize(int32_t Cols, int32_t Rows) {
  // Asserts rather than refuses, so a caller with sizes from a skin has to check them beforehand,
  // as Load does. Cells of an earlier grid are dropped.
  XYL_ASSERT(Cols >= 0 && Rows >= 0 && int64_t(Cols) * Rows <= kMaxNavCells, "TNavCells.SetSize");
  Cols_ = Cols;
  Rows_ = Rows;
  Items_.clear();
  Items_.resize(size_t(Cols) * size_t(Rows));
}

// Cells are made on first access, so a null from here means an index outside the grid.
TNavCell* TNavCells::At(int32_t I) {
  if (I < 0 || I >= Count()) return nullptr;
  if (!Items_[size_t(I)]) Items_[size_t(I)] = core::New<TNavCell>();
  return Items_[size_t(I)].Get();
}

// Columns and rows count from 1 and are stored row by row: with 3 columns, column 2 of row 2 is
// item (2 - 1) * 3 + 2 - 1 = 4.
TNavCell* TNavCells::Cell(int32_t Col, int32_t Row) {
  if (Col < 1 || Row < 1 || Col > Cols_ || Row > Rows_) return nullptr;
  return At((Row - 1) * Cols_ + Col - 1);
}

// --- Picture crops ------------------------------------------------------------------

TBmpCache::TItem* TBmpCache::Find(const UString& Key, bool Make) {
  auto it = Items_.find(Key);
  if (it != Items_.end()) return &it->second;
  if (!Make) return nullptr;
  return &Items_[Key];
}

// Loads a picture by its lower-cased name, then cuts the wanted part and keeps it under its edges
// and variant. Rect is in and out: when a crop is returned, it becomes the crop's own area. For
// {10,0,60,20} in a 40 by 20 picture the crop is 30 by 20 and Rect becomes {0,0,30,20}. Null means
// no picture, no overlap or no budget left.
core::TRef<raster::TSysBitmap> TBmpCache::Get(
    const UString& Name, core::TRect& Rect, TVariant Variant,
    const std::function<core::TRef<raster::TSysBitmap>(const UString&)>& Load) {
  TItem* item = Find(core::UnicodeLowerCase(Name), true);
  if (!item->Loaded) {
    // Marked even when the load then fails, so a picture that is missing is asked for once and not
    // again for each state of a button.
    item->Loaded = true;
    item->Source = Load(Name);
    if (item->Source && !Take(item->Source->Width(), item->Source->Height())) item->Source.Reset();
  }
  raster::TSysBitmap* source = item->Source.Get();
  const core::TRect whole{0, 0, source ? source->Width() : 0, source ? source->Height() : 0};
  // The whole picture unchanged needs no copy; the source itself is handed out and Rect already
  // fits it.
  if (Variant == cvPlain && Rect == whole && source) return item->Source;
  UString key = Num(Rect.Left) + u"," + Num(Rect.Top) + u"," + Num(Rect.Right) + u"," + Num(Rect.Bottom);
  // The suffix keeps the gray and faded copies apart from the plain crop of the same rectangle.
  if (Variant == cvGray) key += u"G";
  if (Variant == cvDisabled) key += u"D";
  auto found = item->Crops.find(key);
  core::TRef<raster::TSysBitmap> crop;
  if (found != item->Crops.end()) {
    crop = found->second;
  } else if (source) {
    // Only the part of the rectangle inside the picture is copied: a skin
    // cannot make a crop larger than its picture.
    const core::TRect cut = IntersectNavRect(Rect, whole);
    if (!NavRectEmpty(cut) && Take(cut.Right - cut.Left, cut.Bottom - cut.Top)) {
      crop = NewNavBitmap(cut.Right - cut.Left, cut.Bottom - cut.Top);
      if (crop) {
        crop->CopyRect({0, 0, crop->Width(), crop->Height()}, source, {cut.Left, cut.Top}, 0);
        // The change is made on the copy, since the source is shared with other crops.
        if (Variant == cvGray) raster::GrayscaleBitmap32(crop.Get());
        if (Variant == cvDisabled) raster::GrayscaleFadeBitmap32(crop.Get());
      }
    }
    // A null crop is stored as well, so a rectangle outside the picture is not tried again.
    item->Crops[key] = crop;
  }
  if (crop) Rect = {0, 0, crop->Width(), crop->Height()};
  return crop;
}

// Counts W * H pixels against one budget for sources and crops. The first request that does not
// fit sets Exhausted_, and from then on even small ones fail until Clear, so callers can test once
// after a Get.
bool TBmpCache::Take(int64_t W, int64_t H) {
  if (Exhausted_ || Pixels_ + W * H > kMaxNavCachePixels) {
    Exhausted_ = true;
    return false;
  }
  Pixels_ += W * H;
  return true;
}

void TBmpCache::ReleaseSources() {
  for (auto& [key, item] : Items_) {
    // Gives the sources' pixels back to the budget; the crops stay in the map and stay counted.
    if (item.Source) Pixels_ -= int64_t(item.Source->Width()) * item.Source->Height();
    item.Source.Reset();
  }
}

void TBmpCache::Clear() {
  Items_.clear();
  Pixels_ = 0;
  Exhausted_ = false;
}

void TBmpCache::Dispose() {
  Items_.clear();
  TRefObject::Dispose();
}

// --- The skinned bar ----------------------------------------------------------------

TNavBar::TNavBar()
    : Cells(core::New<TNavCells>()),
      Cache(core::New<TBmpCache>()),
      KnownActions(core::New<core::TStringList>()) {
  // Sorted before the names go in, because Load looks them up with Find.
  KnownActions->SetSorted(true);
  for (const char16_t* name : {u"home", u"backward", u"forward", u"pause", u"print", u"help", u"exit"})
    KnownActions->Add(name);
}

void TNavBar::Dispose() {
  Objects.clear();
  Cells.Reset();
  Cache.Reset();
  KnownActions.Reset();
  Ini.Reset();
  TCustomNavBar::Dispose();
}

// LoadPicture has to be assigned before Load, even for a skin that names no pictures. Folder and
// Name are joined as they are, so the folder must bring its own trailing separator.
core::TRef<raster::TSysBitmap> TNavBar::LoadSkinPicture(const UString& Name) {
  XYL_ASSERT(LoadPicture, "TNavBar: LoadPicture not assigned");
  if (Name.empty()) return nullptr;
  return LoadPicture(this, Folder + Name);
}

// IniFile must not be null. It is kept, because SetButtons reads the buttons from it later.
bool TNavBar::Load(ini::TIniFile* IniFile, const UString& SkinFolder) {
  Ini = core::TRef<ini::TIniFile>(IniFile);
  Folder = SkinFolder;
  // Stays false until the last step, so after a refusal on the way Render and MouseEvent do
  // nothing.
  Loaded = false;
  core::LoadCallBack(this);
  ActionNames->Clear();
  // The order of the "Action-" sections sets the ids: an id given to SetButtons is an index into
  // ActionNames. "Action-Home" adds "home"; unknown and repeated names are left out and take no
  // id.
  for (int32_t i = 0; i < Ini->SectionCount(); ++i) {
    const UString name = core::TrimSpaces(Ini->GetSection(i)->GetName());
    if (name.size() < 7 || core::UnicodeLowerCase(name.substr(0, 7)) != u"action-") continue;
    const UString action = core::UnicodeLowerCase(name.substr(7));
    int32_t index;
    if (KnownActions->Find(action, index) && ActionNames->IndexOf(action) < 0) ActionNames->Add(action);
  }
  RecommendedScale = Ini->ReadFloat(u"Common", u"RecommendedScale", 8);
  ColsCount = Ini->ReadInteger(u"Common", u"ColsCount", 0);
  RowsCount = Ini->ReadInteger(u"Common", u"RowsCount", 0);
  // Multiplied in 64 bits, as two large counts could overflow 32. Passing this test also meets the
  // assertion in SetSize.
  if (ColsCount < 0 || RowsCount < 0 || int64_t(ColsCount) * RowsCount > kMaxNavCells)
    return Refuse(u"Common", u"ColsCount", u"the grid has more than " + Num(kMaxNavCells) + u" cells");
  const UString cwo = u"CellWithObjects";
  LeftOffset = Ini->ReadInteger(cwo, u"LeftOffset", 0);
  TopOffset = Ini->ReadInteger(cwo, u"TopOffset", 0);
  RightOffset = Ini->ReadInteger(cwo, u"RightOffset", 0);
  BottomOffset = Ini->ReadInteger(cwo, u"BottomOffset", 0);
  // With no negative offsets here and no negative spaces in ReadButton, the sums in Layout can
  // only grow.
  for (int32_t v : {LeftOffset, TopOffset, RightOffset, BottomOffset})
    if (v < 0 || v > kMaxNavBarSide) return Refuse(cwo, u"LeftOffset", u"an offset is out of range");
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  ParseCommaList(Ini->ReadString(cwo, u"Cell", u"1,1"), list.Get());
  if (list->GetCount() != 2) return Refuse(cwo, u"Cell", u"Incorrect number of parameters in field \"Cell\"");
  // Text that is no number falls back to 1. A position outside the grid is accepted; Layout then
  // finds no such cell and places no buttons.
  ObjectsCol = core::StrToIntDef(list->GetString(0), 1);
  ObjectsRow = core::StrToIntDef(list->GetString(1), 1);
  Cells->SetSize(ColsCount, RowsCount);
  for (int32_t c = 1; c <= ColsCount; ++c) {
    for (int32_t r = 1; r <= RowsCount; ++r) {
      const UString section = u"Cell(" + Num(c) + u":" + Num(r) + u")";
      ParseCommaList(Ini->ReadString(section, u"Bounds", {}), list.Get());
      TNavCell* cell = Cells->Cell(c, r);
      int32_t count;
      if (!ParseBounds(list.Get(), cell->Bounds, count)) {
        if (count != 4)
          return Refuse(section, u"Bounds", u"Incorrect number of parameters in field \"Bounds\" in [" + section + u"]");
        return Refuse(section, u"Bounds", u"a value is no size in 0 .. " + Num(kMaxNavBarSide));
      }
      // Taken before the Get below, which may replace Bounds by the area of a smaller crop; the
      // cell keeps the size the skin states.
      cell->W = cell->Bounds.Right - cell->Bounds.Left;
      cell->H = cell->Bounds.Bottom - cell->Bounds.Top;
      cell->Picture = Cache->Get(Ini->ReadString(section, u"flnm_Texture", {}), cell->Bounds, TBmpCache::cvPlain,
                                 [this](const UString& n) { return LoadSkinPicture(n); });
      // A null picture alone is no error, as a cell may have none. Only the budget flag tells that
      // a picture was left out for size.
      if (Cache->Exhausted()) return Refuse(section, u"flnm_Texture", CacheExhaustedMessage());
    }
  }
  Cache->ReleaseSources();
  core::LoadCallBack(this);
  Loaded = true;
  return true;
}

// Reads one image of one state; a key the section lacks takes the given default. Wrong bounds or a
// spent budget refuse the skin, while a picture that could not be loaded leaves Image.Picture null
// and the image is not drawn.
bool TNavBar::ReadImage(const UString& Section, const UString& BoundsKey, const UString& FileKey,
                        const UString& DefaultBounds, const UString& DefaultFile, TBmpCache::TVariant Variant,
                        TNavImage& Image) {
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  ParseCommaList(Ini->ReadString(Section, BoundsKey, DefaultBounds), list.Get());
  int32_t count;
  if (!ParseBounds(list.Get(), Image.Rect, count)) {
    if (count != 4) return Refuse(Section, BoundsKey, BoundsCountMessage(count));
    return Refuse(Section, BoundsKey, u"a value is no size in 0 .. " + Num(kMaxNavBarSide));
  }
  Image.Picture = Cache->Get(Ini->ReadString(Section, FileKey, DefaultFile), Image.Rect, Variant,
                             [this](const UString& n) { return LoadSkinPicture(n); });
  if (Cache->Exhausted()) return Refuse(Section, FileKey, CacheExhaustedMessage());
  return true;
}

// Index is the button's place in the list, so place 0 reads "Object1"; Id picks the action and
// must be a valid index into ActionNames. The object joins Objects only once everything was read.
bool TNavBar::ReadButton(int32_t Index, int32_t Id) {
  core::TRef<TNavObject> object = core::New<TNavObject>();
  const UString objectSection = u"Object" + Num(Index + 1);
  object->ShiftPressed = Ini->ReadInteger(objectSection, u"ShiftPressed", 0);
  object->GrayNormal = Ini->ReadBool(objectSection, u"GrayNormal", false);
  object->GrayDisabled = Ini->ReadBool(objectSection, u"GrayDisabled", false);
  object->Space = Ini->ReadInteger(objectSection, u"Space", 0);
  if (object->ShiftPressed < 0 || object->ShiftPressed > kMaxNavBarSide)
    return Refuse(objectSection, u"ShiftPressed", u"out of range");
  if (object->Space < 0 || object->Space > kMaxNavBarSide) return Refuse(objectSection, u"Space", u"out of range");
  const UString s = u"Action-" + ActionNames->GetString(Id);
  object->ActionType = ActionTypeOf(Ini->ReadString(s, u"ActionType", {}));
  object->Action = Ini->ReadString(s, u"Action", {});
  using V = TBmpCache::TVariant;
  const V normal = object->GrayNormal ? TBmpCache::cvGray : TBmpCache::cvPlain;
  const V disabled = object->GrayDisabled ? TBmpCache::cvDisabled : TBmpCache::cvPlain;
  static const char16_t* const kStates[4] = {u"Normal", u"Hover", u"Pressed", u"Disabled"};
  // GrayNormal and GrayDisabled touch just their own state; hover and pressed images are always
  // plain.
  const V variants[4] = {normal, TBmpCache::cvPlain, TBmpCache::cvPlain, disabled};
  // The normal state's values serve as defaults for the other states, so a skin may give the
  // normal images alone.
  const UString btnBounds = Ini->ReadString(s, u"BtnTextureNormalBounds", {});
  const UString btnFile = Ini->ReadString(s, u"flnm_BtnTextureNormal", {});
  const UString bgBounds = Ini->ReadString(s, u"BgTextureNormalBounds", {});
  const UString bgFile = Ini->ReadString(s, u"flnm_BgTextureNormal", {});
  const UString playFile = Ini->ReadString(s, u"flnm_BtnTextureNormalPlay", {});
  // Decided by the normal play picture only. Play pictures use the same bounds keys as the
  // ordinary ones.
  object->HasPlayImages = !playFile.empty();
  for (int32_t k = 0; k < 4; ++k) {
    const UString state = kStates[k];
    if (!ReadImage(s, u"BtnTexture" + state + u"Bounds", u"flnm_BtnTexture" + state, btnBounds, btnFile,
                   variants[k], object->Buttons[k]))
      return false;
    if (!ReadImage(s, u"BgTexture" + state + u"Bounds", u"flnm_BgTexture" + state, bgBounds, bgFile,
                   variants[k], object->Backgrounds[k]))
      return false;
    if (object->HasPlayImages &&
        !ReadImage(s, u"BtnTexture" + state + u"Bounds", u"flnm_BtnTexture" + state + u"Play", btnBounds, playFile,
                   variants[k], object->PlayButtons[k]))
      return false;
  }
  // The normal background's size, as the skin gives it (a crop may be smaller
  // when the picture is).
  core::TRef<core::TStringList> list = core::New<core::TStringList>();
  ParseCommaList(bgBounds, list.Get());
  core::TRect r;
  int32_t count;
  // The result needs no check: the loop above has already parsed this same text for the normal
  // background and would have returned.
  ParseBounds(list.Get(), r, count);
  object->W = r.Right - r.Left;
  object->H = r.Bottom - r.Top;
  Objects.push_back(object);
  return true;
}

// Before a successful Load only the ids are stored and the answer is true. Otherwise the old
// buttons are replaced, and a refusal leaves no buttons and an unloaded bar.
bool TNavBar::SetButtons(const std::vector<int32_t>& Ids) {
  TCustomNavBar::SetButtons(Ids);
  if (!Loaded) return true;
  Objects.clear();
  // The skin's Count caps the list: five ids with a Count of 3 give at most three buttons, and a
  // Count of 0 or less gives none.
  const int32_t count = std::min<int64_t>(int64_t(Ids.size()), Ini->ReadInteger(u"Objects", u"Count", 0));
  for (int32_t i = 0; i < count; ++i) {
    // A skipped id still uses up its place, so the next button reads its own "Object" section,
    // while its index in Objects is smaller than its index in Ids.
    if (Ids[size_t(i)] < 0 || Ids[size_t(i)] >= ActionNames->GetCount()) continue;
    if (!ReadButton(i, Ids[size_t(i)])) {
      Objects.clear();
      Loaded = false;
      return false;
    }
  }
  Cache->ReleaseSources();
  if (!Layout()) {
    Objects.clear();
    Loaded = false;
    return false;
  }
  RenderWhole();
  return true;
}

// Sizes the buttons' cell to its content, sums up columns and rows, then gives cells and buttons
// their positions. It overwrites what an earlier call set, so it can run again after each change
// of buttons.
bool TNavBar::Layout() {
  TotalWidth = TotalHeight = 0;
  if (Cells->Count() == 0) return true;  // no grid, no image
  TNavCell* home = Cells->Cell(ObjectsCol, ObjectsRow);
  if (home) {
    int64_t width = int64_t(LeftOffset) + RightOffset;
    // The space after the last button counts too: offsets of 5 and 5 with two buttons 40 wide and
    // spaces of 10 give 10 + 50 + 50 = 110. The height comes from the first button alone.
    for (auto& o : Objects) width += int64_t(o->W) + o->Space;
    const int64_t height = int64_t(TopOffset) + BottomOffset + (Objects.empty() ? 0 : Objects[0]->H);
    if (width > kMaxNavBarSide || height > kMaxNavBarSide)
      return Refuse(u"CellWithObjects", u"Cell", u"the buttons' cell is larger than " + Num(kMaxNavBarSide));
    // The whole column takes the width and the whole row the height, so that the grid stays
    // aligned around the buttons' cell.
    for (int32_t r = 1; r <= RowsCount; ++r) Cells->Cell(ObjectsCol, r)->W = int32_t(width);
    for (int32_t c = 1; c <= ColsCount; ++c) Cells->Cell(c, ObjectsRow)->H = int32_t(height);
  }
  std::vector<int32_t> colX(size_t(ColsCount) + 1, 0), rowY(size_t(RowsCount) + 1, 0);
  int64_t x = 0, y = 0;
  for (int32_t c = 1; c <= ColsCount; ++c) {
    colX[size_t(c - 1)] = int32_t(x);
    // The first row decides the column widths, as the first column decides the row heights below.
    // Widths of 10, 110 and 10 put the columns at 0, 10 and 120. Checking the sum at each step
    // keeps it within 32 bits.
    x += Cells->Cell(c, 1)->W;
    if (x > kMaxNavBarSide) return Refuse(u"Common", u"ColsCount", u"the bar is wider than " + Num(kMaxNavBarSide));
  }
  for (int32_t r = 1; r <= RowsCount; ++r) {
    rowY[size_t(r - 1)] = int32_t(y);
    y += Cells->Cell(1, r)->H;
    if (y > kMaxNavBarSide) return Refuse(u"Common", u"RowsCount", u"the bar is higher than " + Num(kMaxNavBarSide));
  }
  TotalWidth = int32_t(x);
  TotalHeight = int32_t(y);
  for (int32_t c = 1; c <= ColsCount; ++c) {
    for (int32_t r = 1; r <= RowsCount; ++r) {
      TNavCell* cell = Cells->Cell(c, r);
      cell->X = colX[size_t(c - 1)];
      cell->Y = rowY[size_t(r - 1)];
    }
  }
  if (home) {
    int32_t bx = home->X + LeftOffset;
    for (auto& o : Objects) {
      o->X = bx;
      o->Y = home->Y + TopOffset;
      bx += o->W + o->Space;
    }
  }
  return true;
}

// Only marks; nothing is drawn until Render. Two distant areas become one rectangle that covers
// both.
void TNavBar::AddDirty(const core::TRect& Rect) { DirtyRect = UnionNavRect(DirtyRect, Rect); }

void TNavBar::RenderWhole() {
  DirtyRect = {0, 0, TotalWidth, TotalHeight};
  Render();
}

void TNavBar::DrawCell(TNavCell* Cell) {
  if (!Cell->Picture || NavRectEmpty(Cell->Bounds)) return;
  raster::TileSysBitmapClipped(Bitmap.Get(), Cell->Picture.Get(), {Cell->X, Cell->Y, Cell->X + Cell->W, Cell->Y + Cell->H},
                               Cell->Bounds, DirtyRect);
}

void TNavBar::DrawButton(TNavObject* Object) {
  // The mask keeps the index inside the four images per kind.
  const int32_t state = Object->State & 3;
  const TNavImage& bg = Object->Backgrounds[state];
  if (bg.Picture)
    BlendClipped(Bitmap.Get(), Object->X, Object->Y, Object->W, Object->H, bg.Picture.Get(), bg.Rect.Left,
                 bg.Rect.Top, DirtyRect);
  // Play images show while IsPaused is assigned and answers false; without that callback the
  // ordinary ones are used.
  const bool playing = Object->HasPlayImages && IsPaused && !IsPaused();
  const TNavImage& btn = playing ? Object->PlayButtons[state] : Object->Buttons[state];
  if (!btn.Picture) return;
  const int32_t w = btn.Rect.Right - btn.Rect.Left, h = btn.Rect.Bottom - btn.Rect.Top;
  // Centred in the button: an image 40 wide in a button 100 wide starts 30 in. When pressed, only
  // this image shifts, not the background.
  int32_t x = Object->X + (Object->W - w) / 2, y = Object->Y + (Object->H - h) / 2;
  if (state == nsPressed) {
    x += Object->ShiftPressed;
    y += Object->ShiftPressed;
  }
  BlendClipped(Bitmap.Get(), x, y, w, h, btn.Picture.Get(), btn.Rect.Left, btn.Rect.Top, DirtyRect);
}

// Repaints DirtyRect from the bottom up: clear, cells, buttons, hue. The bitmap must be loaded and
// laid out before; with nothing marked it returns at once and reports nothing.
void TNavBar::Render() {
  if (!Loaded || NavRectEmpty(DirtyRect) || Cells->Count() == 0) return;
  if (!Bitmap || Bitmap->Width() != TotalWidth || Bitmap->Height() != TotalHeight) {
    Bitmap = NewNavBitmap(TotalWidth, TotalHeight);
    if (!Bitmap) {
      DirtyRect = {};
      return;
    }
    // A new bitmap has no earlier content to keep, so all of it has to be drawn, whatever was
    // marked.
    DirtyRect = {0, 0, TotalWidth, TotalHeight};
  }
  DirtyRect = IntersectNavRect(DirtyRect, {0, 0, TotalWidth, TotalHeight});
  if (NavRectEmpty(DirtyRect)) return;
  // Cleared first because the button images are blended over what is there; translucent edges
  // would grow denser with each repaint.
  Bitmap->FillRect(DirtyRect, 0);
  if (ShowBackground) {
    for (int32_t i = 0; i < Cells->Count(); ++i) {
      TNavCell* cell = Cells->At(i);
      if (!NavRectEmpty(IntersectNavRect({cell->X, cell->Y, cell->X + cell->W, cell->Y + cell->H}, DirtyRect)))
        DrawCell(cell);
    }
  }
  core::LoadCallBack(this);
  for (auto& o : Objects) {
    core::TRect r = o->BoundsRect();
    // Widened by the pressed shift, since a pressed image can reach past the button's right and
    // lower edges.
    r.Right += o->ShiftPressed;
    r.Bottom += o->ShiftPressed;
    if (!NavRectEmpty(IntersectNavRect(r, DirtyRect))) DrawButton(o.Get());
  }
  core::LoadCallBack(this);
  // Runs last and on the repainted area only. Pixels outside it already carry the hue and would be
  // shifted twice.
  if (Hue != 0) scene::AdjustBitmapHSL(Bitmap.Get(), DirtyRect, this, Hue, 0, 0);
  const core::TRect changed = DirtyRect;
  // Emptied before the callback, so an area the receiver marks is kept for the next Render.
  DirtyRect = {};
  if (OnImageChanged) OnImageChanged(this, changed);
}

// Marks the button for repainting when its state changes; the caller has to call Render. A
// disabled button keeps its state, and Index is not checked.
void TNavBar::SetState(int32_t Index, uint8_t State) {
  TNavObject* o = Objects[size_t(Index)].Get();
  if (o->State == nsDisabled || o->State == State) return;
  core::TRect r = o->BoundsRect();
  // Needed on entering and on leaving the pressed state: on leaving, the shifted image has to be
  // erased as well.
  if (o->State == nsPressed || State == nsPressed) {
    r.Right += o->ShiftPressed;
    r.Bottom += o->ShiftPressed;
  }
  o->State = State;
  AddDirty(r);
}

bool TNavBar::Inside(int32_t X, int32_t Y) const {
  return Bitmap && X >= 0 && Y >= 0 && X < Bitmap->Width() && Y < Bitmap->Height();
}

// Sets each button's state from the pointer's position. While a press is on, only the pressed
// button reacts: it turns normal when the pointer leaves it and pressed again on return, and the
// others show no hover.
void TNavBar::HandleMove(uint32_t Shift, int32_t X, int32_t Y) {
  if (Pressed || Inside(X, Y)) {
    if ((Shift & 0x10) && !Pressed) return;
    Hovering = true;
    for (int32_t i = 0; i < int32_t(Objects.size()); ++i) {
      const bool under = NavRectContains(Objects[size_t(i)]->BoundsRect(), X, Y);
      if (i == PressedIndex && under)
        SetState(i, nsPressed);
      else if (!Pressed && under)
        SetState(i, nsHover);
      else
        SetState(i, nsNormal);
    }
    Render();
  } else if (Hovering) {
    // Cleared first, so moves outside the bar reset the buttons once and then cost nothing.
    Hovering = false;
    for (int32_t i = 0; i < int32_t(Objects.size()); ++i) SetState(i, nsNormal);
    Render();
  }
}

void TNavBar::MouseEvent(int32_t Button, uint32_t Shift, int32_t X, int32_t Y, int32_t Kind) {
  XYL_ASSERT(Kind == nmMove || Kind == nmDown || Kind == nmUp, "TNavBar.MouseEvent: unknown kind");
  if (!Loaded) return;
  if (Kind == nmDown) {
    if (!Inside(X, Y) || Button != 1) return;
    Pressed = true;
    // Stays -1 when the press hits no enabled button; the release then makes no click.
    PressedIndex = -1;
    for (int32_t i = 0; i < int32_t(Objects.size()); ++i) {
      if (NavRectContains(Objects[size_t(i)]->BoundsRect(), X, Y) && Objects[size_t(i)]->State != nsDisabled) {
        SetState(i, nsPressed);
        PressedIndex = i;
      } else {
        SetState(i, nsNormal);
      }
    }
    Render();
  } else if (Kind == nmMove) {
    HandleMove(Shift, X, Y);
  } else {
    // Outside the bar a release matters only while the bar shows hover or
    // press states; the move handling below then resets them (and clears
    // Hovering), so a press let go off the bar leaves no button pressed.
    if (!Inside(X, Y) && !Hovering) return;
    if (Button != 1) {
      if (!Inside(X, Y)) Hovering = false;
      return;
    }
    const int32_t index = PressedIndex;
    // A click needs the release over the same button that took the press; dragging off it before
    // letting go cancels.
    const bool click = Pressed && index >= 0 && Objects[size_t(index)]->State != nsDisabled &&
                       NavRectContains(Objects[size_t(index)]->BoundsRect(), X, Y);
    // Ended before OnButtonClick, so the handler finds no press in progress, and the move handling
    // below can show hover again.
    Pressed = false;
    PressedIndex = -1;
    if (click && OnButtonClick) OnButtonClick(this, index);
    HandleMove(Shift & ~uint32_t(0x10), X, Y);
  }
}

// Meant to be called repeatedly: it repaints only when the paused state differs from the last call
// or ForceRefresh is set. Without IsPaused it leaves at once and ForceRefresh stays set.
void TNavBar::Update(double) {
  if (!IsPaused) return;
  const bool paused = IsPaused();
  if (ForceRefresh || paused != LastPaused) {
    for (auto& o : Objects) {
      if (o->HasPlayImages) {
        AddDirty(o->BoundsRect());
        break;
      }
    }
    Render();
  }
  ForceRefresh = false;
  LastPaused = paused;
}

// --- The factory --------------------------------------------------------------------

namespace {

core::TRef<TCustomNavBar> CreatePlainNavBar(const UString&, double, void*) {
  return core::TRef<TCustomNavBar>::Adopt(core::Create<TNavBar>());
}

// Guards g_Factory, which may be set and read from different threads.
std::mutex g_FactoryLock;
TNavBarFactory g_Factory = &CreatePlainNavBar;

}  // namespace

XYL_DECLARE_HOOK(g_NavBarFactoryHook, "engine::SetNavBarFactory");
// Returns the factory that was set before, so the caller can put it back.
TNavBarFactory SetNavBarFactory(TNavBarFactory Factory) {
  if (Factory) g_NavBarFactoryHook.MarkInstalled();
  std::lock_guard<std::mutex> lock(g_FactoryLock);
  return std::exchange(g_Factory, Factory);
}

core::TRef<TCustomNavBar> CreateNavBar(const UString& Style, double Scale, void* Extra) {
  TNavBarFactory factory;
  {
    std::lock_guard<std::mutex> lock(g_FactoryLock);
    // Copied under the lock and called after it is released; a factory that itself calls
    // CreateNavBar or SetNavBarFactory would otherwise deadlock on the mutex.
    factory = g_Factory;
  }
  return factory(Style, Scale, Extra);
}

}  // namespace engine
