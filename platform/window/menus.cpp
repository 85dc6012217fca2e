#include "platform/window/menus.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

#include "platform/fonts/fonts.h"
#include "platform/window/event_loop.h"
#include "platform/window/input_messages.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_paint.h"
#include "platform/window/window_system.h"

namespace platform {

namespace {

struct TItem {
  uint32_t Type = 0, State = 0, Id = 0;
  HMENU SubMenu = 0;
  uintptr_t Data = 0, Bitmap = 0;
  std::u16string Text;
};

struct TMenuRecord {
  bool Bar = false;
  std::vector<TItem> Items;
};

// A bar of a top-level window: its menu, the items' places in the strip, and
// the strip's image with the window that shows it.
struct TBar {
  HMENU Menu = 0;
  std::vector<TWindowRect> Rects;
  TLayeredImage Image;
  TWindowHandle Strip = 0;
  int32_t Hot = -1;
};

// Menus and bars belong to the GUI thread; the lock only keeps the tables
// whole should a test look from elsewhere.
struct TMenuTables {
  std::recursive_mutex Lock;
  std::map<HMENU, TMenuRecord> Menus;
  std::map<TWindowHandle, TBar> Bars;
  HMENU Next = 1;
};
TMenuTables& Tables() {
  static auto* t = new TMenuTables;  // never freed: no teardown order to mind
  return *t;
}
using TGuard = std::lock_guard<std::recursive_mutex>;

TMenuRecord* FindMenuRecord(HMENU Menu) {
  auto it = Tables().Menus.find(Menu);
  return it == Tables().Menus.end() ? nullptr : &it->second;
}

// The position of an item; -1 when none.
int32_t PositionOf(const TMenuRecord& M, uint32_t Item, bool ByPosition) {
  if (ByPosition) return Item < M.Items.size() ? int32_t(Item) : -1;
  for (size_t i = 0; i < M.Items.size(); ++i)
    if (M.Items[i].Id == Item && !M.Items[i].SubMenu) return int32_t(i);
  return -1;
}

void Apply(TItem& Item, const TMenuItemInfo& Info) {
  if (Info.Mask & MIIM_STATE) Item.State = Info.State;
  if (Info.Mask & MIIM_ID) Item.Id = Info.Id & 0xFFFF;
  if (Info.Mask & MIIM_SUBMENU) Item.SubMenu = Info.SubMenu;
  if (Info.Mask & MIIM_DATA) Item.Data = Info.ItemData;
  if (Info.Mask & (MIIM_TYPE | MIIM_FTYPE)) Item.Type = Info.Type;
  if (Info.Mask & (MIIM_TYPE | MIIM_STRING)) Item.Text = Info.TypeData;
  if (Info.Mask & MIIM_BITMAP) Item.Bitmap = Info.ItemBitmap;
}

bool IsSeparator(const TItem& I) { return (I.Type & MFT_SEPARATOR) != 0; }
bool IsDisabled(const TItem& I) { return (I.State & MFS_DISABLED) != 0; }
// What the keys and the mouse can stop on.
bool Selectable(const TItem& I) { return !IsSeparator(I); }

// --- drawing ---------------------------------------------------------------------------

constexpr int32_t kBorder = 1, kPad = 2, kCheckWidth = 24, kArrowWidth = 20, kSeparatorHeight = 7;
constexpr int32_t kBarItemPad = 8;

HFONT MenuFont(bool Bold) {
  static HFONT fonts[2] = {};  // kept for the process
  HFONT& f = fonts[Bold ? 1 : 0];
  if (!f) {
    TLogFont lf;
    GetMessageFont(lf);
    if (Bold) lf.lfWeight = 700;
    f = CreateFontIndirectW(lf);
  }
  return f;
}

int32_t TextWidth(HDC DC, const std::u16string& Text) {
  if (Text.empty()) return 0;
  int32_t cx = 0, cy = 0;
  GetTextExtentPoint32W(DC, Text.data(), int32_t(Text.size()), cx, cy);
  return cx;
}

// The caption and shortcut parts of an item text, the "&" marks taken out
// ("&&" shows one "&").
void SplitText(const std::u16string& Text, std::u16string& Caption, std::u16string& Keys) {
  const size_t tab = Text.find(u'\t');
  Keys = tab == std::u16string::npos ? std::u16string() : Text.substr(tab + 1);
  Caption.clear();
  const size_t end = std::min(tab, Text.size());
  for (size_t i = 0; i < end; ++i) {
    if (Text[i] != u'&') {
      Caption += Text[i];
    } else if (i + 1 < end && Text[i + 1] == u'&') {
      Caption += u'&';
      ++i;
    }
  }
}

// A pixel canvas with a device context of the fonts layer bound to it.
class TCanvas {
 public:
  TCanvas(int32_t Width, int32_t Height)
      : Width(std::max(Width, 1)), Height(std::max(Height, 1)), Pixels(size_t(this->Width) * size_t(this->Height)) {
    DC_ = GetScreenDC();
    SetDrawTarget(DC_, reinterpret_cast<uint8_t*>(Pixels.data()), this->Width, this->Height, this->Width * 4);
  }
  ~TCanvas() {
    SelectFont(DC_, nullptr);
    ReleaseDC(DC_);
  }
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;
  HDC DC() const { return DC_; }
  void Fill(const TWindowRect& R, uint32_t ColorRef) { FillRect(DC_, {R.Left, R.Top, R.Right, R.Bottom}, ColorRef); }
  void Text(int32_t X, const TWindowRect& R, const std::u16string& S, uint32_t ColorRef, bool Bold) {
    if (S.empty()) return;
    Select(Bold);
    SetTextColor(DC_, ColorRef);
    const TClipRect clip{R.Left, R.Top, R.Right, R.Bottom};
    ExtTextOutW(DC_, X, R.Top + (R.Bottom - R.Top - FontHeight_[Bold]) / 2, kEtoClipped, &clip, S.data(),
                int32_t(S.size()));
  }
  // After an owner drew: its font and modes may be left on the context.
  void Forget() { Selected_ = -1; }
  int32_t TextWidthOf(const std::u16string& S, bool Bold) {
    Select(Bold);
    return TextWidth(DC_, S);
  }
  // Every pixel opaque (the fonts layer blends colours only); the canvas
  // gives its pixels away.
  TLayeredImage Image(TWindowPoint Position) {
    for (uint32_t& p : Pixels) p |= 0xFF000000u;
    SetDrawTarget(DC_, nullptr, 0, 0, 0);
    return {Position, Width, Height, std::move(Pixels)};
  }
  const int32_t Width, Height;
  std::vector<uint32_t> Pixels;

 private:
  // Selects the menu font (bold or not) once, keeping its height.
  void Select(bool Bold) {
    if (Selected_ == int(Bold)) return;
    SelectFont(DC_, MenuFont(Bold));
    SetBkMode(DC_, kTransparentBk);
    TTextMetric tm;
    GetTextMetricsW(DC_, tm);
    FontHeight_[Bold] = tm.tmHeight;
    Selected_ = int(Bold);
  }
  HDC DC_;
  int Selected_ = -1;
  int32_t FontHeight_[2] = {0, 0};
};

int32_t MeasureWidth(TCanvas& Probe, const TItem& I) {
  const bool bold = (I.State & MFS_DEFAULT) != 0;
  std::u16string caption, keys;
  SplitText(I.Text, caption, keys);
  int32_t w = kCheckWidth + Probe.TextWidthOf(caption, bold) + kArrowWidth;
  if (!keys.empty()) w += 24 + Probe.TextWidthOf(keys, bold);
  return w;
}

// Asks the owner for an owner-drawn item's size.
void MeasureOwnerDrawn(TWindowHandle Owner, const TItem& I, int32_t& Width, int32_t& Height) {
  TMeasureItemStruct m;
  m.ItemID = I.Id;
  m.ItemData = I.Data;
  m.ItemHeight = uint32_t(GetSystemMetrics(kSmCyMenu));
  SendWindowMessage(Owner, WM_MEASUREITEM, 0, int64_t(intptr_t(&m)));
  Width = int32_t(std::min<uint32_t>(m.ItemWidth, 8192));
  Height = int32_t(std::min<uint32_t>(m.ItemHeight, 1024));
}

void DrawOwnerDrawn(TWindowHandle Owner, HMENU Menu, const TItem& I, TCanvas& C, const TWindowRect& R,
                    bool Hot) {
  TDrawItemStruct d;
  d.ItemID = I.Id;
  d.Menu = Menu;
  d.DC = C.DC();
  d.Item = R;
  d.ItemData = I.Data;
  d.ItemState = (Hot ? ODS_SELECTED | ODS_HOTLIGHT : 0) | (IsDisabled(I) ? ODS_GRAYED | ODS_DISABLED : 0) |
                (I.State & MFS_CHECKED ? ODS_CHECKED : 0) | (I.State & MFS_DEFAULT ? ODS_DEFAULT : 0);
  SendWindowMessage(Owner, WM_DRAWITEM, 0, int64_t(intptr_t(&d)));
  C.Forget();
}

void DrawCheck(TCanvas& C, const TWindowRect& R, bool Radio, uint32_t Color) {
  const int32_t cx = R.Left + kCheckWidth / 2, cy = (R.Top + R.Bottom) / 2;
  if (Radio) {
    C.Fill({cx - 3, cy - 3, cx + 3, cy + 3}, Color);
    return;
  }
  for (int32_t i = 0; i < 3; ++i) C.Fill({cx - 4 + i, cy + i - 1, cx - 3 + i, cy + i + 1}, Color);
  for (int32_t i = 0; i < 6; ++i) C.Fill({cx - 1 + i, cy + 1 - i, cx + i, cy + 3 - i}, Color);
}

void DrawItem(TCanvas& C, const TItem& I, const TWindowRect& R, bool Hot) {
  if (IsSeparator(I)) {
    const int32_t y = (R.Top + R.Bottom) / 2;
    C.Fill({R.Left + kCheckWidth, y, R.Right - 4, y + 1}, 0xA0A0A0);
    return;
  }
  if (Hot) C.Fill(R, kMenuHighlightColor);
  const uint32_t color = IsDisabled(I) ? kMenuGrayTextColor : Hot ? kMenuHighlightTextColor : kMenuTextColor;
  std::u16string caption, keys;
  SplitText(I.Text, caption, keys);
  const bool bold = (I.State & MFS_DEFAULT) != 0;
  C.Text(R.Left + kCheckWidth, R, caption, color, bold);
  if (!keys.empty()) C.Text(R.Right - kArrowWidth - C.TextWidthOf(keys, bold), R, keys, color, bold);
  if (I.State & MFS_CHECKED) DrawCheck(C, R, (I.Type & MFT_RADIOCHECK) != 0, color);
  if (I.SubMenu) {
    const int32_t x = R.Right - kArrowWidth / 2 - 2, cy = (R.Top + R.Bottom) / 2;
    for (int32_t i = 0; i < 4; ++i) C.Fill({x + i, cy - 3 + i, x + i + 1, cy + 4 - i}, color);
  }
}

// The monitor holding the point; false when none does.
bool MonitorAt(TWindowPoint P, TMonitorRect& Area) {
  for (const TMonitorInfo& m : GetMonitors())
    if (P.X >= m.Bounds.Left && P.X < m.Bounds.Right && P.Y >= m.Bounds.Top && P.Y < m.Bounds.Bottom) {
      Area = m.Bounds;
      return true;
    }
  return false;
}

// --- tracking --------------------------------------------------------------------------

struct TLevel {
  HMENU Menu = 0;
  TWindowHandle Window = 0;
  TWindowRect Bounds;               // desktop
  std::vector<TWindowRect> Rects;   // items, in the window's pixels
  int32_t Hot = -1;
};

struct TTracking {
  TWindowHandle Owner = 0;
  std::vector<TLevel> Levels;
  bool Done = false;
  uint32_t Chosen = 0;
  bool Cancel = false;
};
TTracking* g_Tracking = nullptr;  // the GUI thread's tracked menu

void PaintLevel(TTracking& T, TLevel& L) {
  TMenuRecord* m = FindMenuRecord(L.Menu);
  if (!m) return;
  // A copy: the owner drawing an item may change or destroy the menu.
  const std::vector<TItem> items = m->Items;
  const int32_t w = L.Bounds.Right - L.Bounds.Left, h = L.Bounds.Bottom - L.Bounds.Top;
  TCanvas c(w, h);
  c.Fill({0, 0, w, h}, 0x999999);
  c.Fill({kBorder, kBorder, w - kBorder, h - kBorder}, kMenuColor);
  for (size_t i = 0; i < items.size() && i < L.Rects.size(); ++i) {
    const bool hot = int32_t(i) == L.Hot;
    if (items[i].Type & MFT_OWNERDRAW) {
      DrawOwnerDrawn(T.Owner, L.Menu, items[i], c, L.Rects[i], hot);
      if (!FindMenuRecord(L.Menu)) return;  // the owner destroyed it: nothing more to show
    } else {
      DrawItem(c, items[i], L.Rects[i], hot);
    }
  }
  UpdateLayeredWindow(L.Window, c.Image({L.Bounds.Left, L.Bounds.Top}));
}

// Where a level goes when it does not fit right of or below its spot: its
// right or bottom edge there (kNoFlip: pushed back onto the monitor).
constexpr int32_t kNoFlip = INT32_MIN;
struct TFlip {
  int32_t Right = kNoFlip, Bottom = kNoFlip;
};

// One axis of a level's place: From when it fits before End, else ending at
// Flip when that fits, else pushed back inside Start .. End.
int32_t PlaceOnAxis(int32_t From, int32_t Size, int32_t Flip, int32_t Start, int32_t End) {
  if (From + Size <= End) return From;
  if (Flip != kNoFlip && Flip - Size >= Start) return Flip - Size;
  return std::max(Start, End - Size);
}

// Opens Menu as a new level with its top left at (X, Y), kept on the monitor
// where it can be: as the system does, a menu that does not fit opens on
// the other side of its spot (a popup above and left of the point that asked
// for it, so that the press's release does not land on an item).
bool OpenLevel(TTracking& T, HMENU Menu, int32_t X, int32_t Y, int32_t ParentIndex, TFlip Flip) {
  SendWindowMessage(T.Owner, WM_INITMENUPOPUP, uint64_t(Menu), int64_t(uint32_t(std::max(ParentIndex, 0))));
  TMenuRecord* m = FindMenuRecord(Menu);
  if (!m || T.Done) return false;
  TLevel level;
  level.Menu = Menu;
  int32_t width = 0, y = kBorder + kPad;
  const int32_t rowHeight = GetSystemMetrics(kSmCyMenu);
  TCanvas probe(1, 1);
  // A copy: the owner measuring an item may change or destroy the menu.
  const std::vector<TItem> items = m->Items;
  for (const TItem& item : items) {
    int32_t w = 0, h = rowHeight;
    if (IsSeparator(item))
      h = kSeparatorHeight;
    else if (item.Type & MFT_OWNERDRAW)
      MeasureOwnerDrawn(T.Owner, item, w, h);
    else
      w = MeasureWidth(probe, item);
    m = FindMenuRecord(Menu);  // the owner may have changed the tables meanwhile
    if (!m) return false;
    level.Rects.push_back({kBorder, y, 0, y + h});
    width = std::max(width, w);
    y += h;
  }
  width = std::min(std::max(width, 60), 4096);
  for (TWindowRect& r : level.Rects) r.Right = kBorder + width;
  const int32_t totalW = width + 2 * kBorder, totalH = std::min(y + kPad + kBorder, 16384);
  TWindowRect bounds{X, Y, X + totalW, Y + totalH};
  TMonitorRect area;
  if (MonitorAt({X, Y}, area)) {
    bounds.Left = PlaceOnAxis(X, totalW, Flip.Right, area.Left, area.Right);
    bounds.Top = PlaceOnAxis(Y, totalH, Flip.Bottom, area.Top, area.Bottom);
    bounds.Right = bounds.Left + totalW;
    bounds.Bottom = bounds.Top + totalH;
  }
  level.Bounds = bounds;
  TWindowParams p;
  p.Rect = bounds;
  p.ClassName = "#32768";
  // Unmanaged, placed exactly; the first level holds the input, so that a
  // press outside the program ends the menus too.
  p.Popup = true;
  level.Window = CreateWindowHandle(p);
  if (!level.Window) return false;
  SetWindowExStyle(level.Window, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  T.Levels.push_back(level);
  PaintLevel(T, T.Levels.back());
  ShowWindowHandle(T.Levels.back().Window, true);
  if (T.Levels.size() == 1) GrabPopupInput(T.Levels.back().Window, T.Owner);
  return true;
}

void CloseLevelsFrom(TTracking& T, size_t From) {
  while (T.Levels.size() > From) {
    DestroyWindowHandle(T.Levels.back().Window);
    T.Levels.pop_back();
  }
}

// Chooses or opens the hot item of the innermost level.
void Activate(TTracking& T, size_t LevelIndex) {
  TLevel& L = T.Levels[LevelIndex];
  TMenuRecord* m = FindMenuRecord(L.Menu);
  if (!m || L.Hot < 0 || size_t(L.Hot) >= m->Items.size()) return;
  const TItem item = m->Items[size_t(L.Hot)];
  if (IsSeparator(item) || IsDisabled(item)) return;
  if (item.SubMenu) {
    if (T.Levels.size() > LevelIndex + 1 && T.Levels[LevelIndex + 1].Menu == item.SubMenu) return;
    CloseLevelsFrom(T, LevelIndex + 1);
    const TWindowRect& r = L.Rects[size_t(L.Hot)];
    // A submenu that does not fit right of its parent opens left of it.
    OpenLevel(T, item.SubMenu, L.Bounds.Left + r.Right, L.Bounds.Top + r.Top - kBorder - kPad, L.Hot,
              {L.Bounds.Left, kNoFlip});
    return;
  }
  T.Chosen = item.Id;
  T.Done = true;
}

void SetHot(TTracking& T, size_t LevelIndex, int32_t Hot) {
  TLevel& L = T.Levels[LevelIndex];
  if (L.Hot == Hot) return;
  L.Hot = Hot;
  PaintLevel(T, L);
}

// The next selectable item from Hot in Step's direction, wrapping round.
int32_t StepHot(const TMenuRecord& M, int32_t Hot, int32_t Step) {
  const int32_t n = int32_t(M.Items.size());
  if (n == 0) return -1;
  int32_t i = Hot < 0 ? (Step > 0 ? -1 : n) : Hot;
  for (int32_t k = 0; k < n; ++k) {
    i = ((i + Step) % n + n) % n;
    if (Selectable(M.Items[size_t(i)])) return i;
  }
  return Hot;
}

int32_t LevelOfWindow(const TTracking& T, TWindowHandle W) {
  for (size_t i = 0; i < T.Levels.size(); ++i)
    if (T.Levels[i].Window == W) return int32_t(i);
  return -1;
}

// The level whose window holds the desktop point (the newest first), with
// the point in that level's pixels; -1 when none does.
int32_t LevelAtDesktop(const TTracking& T, TWindowPoint Desktop, TWindowPoint& Point) {
  for (size_t i = T.Levels.size(); i-- > 0;) {
    const TWindowRect& b = T.Levels[i].Bounds;
    if (Desktop.X >= b.Left && Desktop.X < b.Right && Desktop.Y >= b.Top && Desktop.Y < b.Bottom) {
      Point = {Desktop.X - b.Left, Desktop.Y - b.Top};
      return int32_t(i);
    }
  }
  return -1;
}

int32_t ItemAt(const TLevel& L, TWindowPoint P) {
  for (size_t i = 0; i < L.Rects.size(); ++i) {
    const TWindowRect& r = L.Rects[i];
    if (P.X >= r.Left && P.X < r.Right && P.Y >= r.Top && P.Y < r.Bottom) return int32_t(i);
  }
  return -1;
}

void HandleKey(TTracking& T, uint32_t Key) {
  const size_t inner = T.Levels.size() - 1;
  TLevel& L = T.Levels[inner];
  TMenuRecord* m = FindMenuRecord(L.Menu);
  if (!m) {
    T.Done = T.Cancel = true;
    return;
  }
  switch (Key) {
    case kMenuKeyDown:
    case kMenuKeyUp:
      SetHot(T, inner, StepHot(*m, L.Hot, Key == kMenuKeyDown ? 1 : -1));
      break;
    case kMenuKeyHome:
      SetHot(T, inner, StepHot(*m, -1, 1));
      break;
    case kMenuKeyEnd:
      SetHot(T, inner, StepHot(*m, -1, -1));
      break;
    case kMenuKeyRight:
      if (L.Hot >= 0 && size_t(L.Hot) < m->Items.size() && m->Items[size_t(L.Hot)].SubMenu) {
        Activate(T, inner);
        if (T.Levels.size() > inner + 1) {
          TLevel& sub = T.Levels.back();
          if (TMenuRecord* s = FindMenuRecord(sub.Menu)) SetHot(T, T.Levels.size() - 1, StepHot(*s, -1, 1));
        }
      }
      break;
    case kMenuKeyLeft:
      if (inner > 0) CloseLevelsFrom(T, inner);
      break;
    case kMenuKeyReturn:
    case kMenuKeySpace:
      Activate(T, inner);
      break;
    case kMenuKeyEscape:
      if (inner > 0)
        CloseLevelsFrom(T, inner);
      else
        T.Done = T.Cancel = true;
      break;
    default:
      break;
  }
}

// True when the loop took the message as the menu's.
bool HandleTrackingMessage(TTracking& T, const TLoopMessage& M) {
  if (M.Message == WM_KEYDOWN || M.Message == WM_SYSKEYDOWN) {
    HandleKey(T, uint32_t(M.WParam));
    return true;
  }
  if (M.Message == WM_KEYUP || M.Message == WM_SYSKEYUP || M.Message == WM_CHAR || M.Message == WM_SYSCHAR)
    return true;
  if (M.Message < WM_MOUSEFIRST || M.Message > WM_MOUSELAST || M.Message == WM_MOUSEWHEEL) return false;
  int32_t level = LevelOfWindow(T, M.Window);
  TWindowPoint point = PointOfParam(M.LParam);
  if (level >= 0) {
    // While the first level holds the pointer (GrabPopupInput) every pointer
    // message comes to it, in its pixels: the level under the pointer takes
    // the message in its own, and a point on none is elsewhere.
    const TWindowRect& b = T.Levels[size_t(level)].Bounds;
    if (point.X < 0 || point.Y < 0 || point.X >= b.Right - b.Left || point.Y >= b.Bottom - b.Top)
      level = LevelAtDesktop(T, {M.PtX, M.PtY}, point);
  }
  const bool press = M.Message == WM_LBUTTONDOWN || M.Message == WM_RBUTTONDOWN || M.Message == WM_MBUTTONDOWN;
  if (level < 0) {
    // A press anywhere else ends the menus, as a cancel.
    if (press) T.Done = T.Cancel = true;
    return true;
  }
  const int32_t item = ItemAt(T.Levels[size_t(level)], point);
  TMenuRecord* m = FindMenuRecord(T.Levels[size_t(level)].Menu);
  if (!m) return true;
  const bool selectable = item >= 0 && size_t(item) < m->Items.size() && Selectable(m->Items[size_t(item)]);
  SetHot(T, size_t(level), selectable ? item : -1);
  if (!selectable) return true;
  m = FindMenuRecord(T.Levels[size_t(level)].Menu);  // painting asked the owner, who may have changed it
  if (!m || size_t(item) >= m->Items.size()) return true;
  const bool hasSub = m->Items[size_t(item)].SubMenu != 0;
  if (M.Message == WM_MOUSEMOVE) {
    if (hasSub) Activate(T, size_t(level));
    else CloseLevelsFrom(T, size_t(level) + 1);
  } else if (press && hasSub) {
    Activate(T, size_t(level));
  } else if (M.Message == WM_LBUTTONUP || M.Message == WM_RBUTTONUP) {
    Activate(T, size_t(level));
  }
  return true;
}

void RunLoop(TTracking& T) {
  TEventLoop* loop = ThreadQueue();
  while (!T.Done && loop) {
    if (T.Levels.empty()) {
      T.Done = T.Cancel = true;
      break;
    }
    TLoopMessage m;
    if (!loop->WaitMessage(m, 100)) continue;
    if (m.Message == WM_QUIT || m.Message == LM_QUIT) {
      loop->PutFirst(m);  // the application's loop still has to see it
      T.Done = T.Cancel = true;
      break;
    }
    if (HandleTrackingMessage(T, m)) continue;
    DispatchMessage(m);
  }
  if (!loop) T.Cancel = true;
}

uint32_t Track(HMENU Menu, int32_t X, int32_t Y, TFlip Flip, TWindowHandle Owner, int32_t FirstHot) {
  if (g_Tracking || !IsWindowHandle(Owner)) return 0;
  {
    TGuard lock(Tables().Lock);
    if (!FindMenuRecord(Menu)) return 0;
  }
  TTracking t;
  t.Owner = Owner;
  g_Tracking = &t;
  if (OpenLevel(t, Menu, X, Y, 0, Flip)) {
    if (FirstHot >= 0)
      if (TMenuRecord* m = FindMenuRecord(Menu)) SetHot(t, 0, StepHot(*m, -1, 1));
    RunLoop(t);
  }
  CloseLevelsFrom(t, 0);
  g_Tracking = nullptr;
  return t.Cancel ? 0 : t.Chosen;
}

bool EraseItem(HMENU Menu, uint32_t Item, uint32_t Flags, bool DestroySub) {
  HMENU sub = 0;
  {
    TGuard lock(Tables().Lock);
    TMenuRecord* m = FindMenuRecord(Menu);
    if (!m) return false;
    const int32_t at = PositionOf(*m, Item, (Flags & MF_BYPOSITION) != 0);
    if (at < 0) return false;
    sub = m->Items[size_t(at)].SubMenu;
    m->Items.erase(m->Items.begin() + at);
  }
  if (DestroySub && sub) DestroyMenu(sub);
  return true;
}

// --- the bar ---------------------------------------------------------------------------

TBar* FindBar(TWindowHandle Window) {
  auto it = Tables().Bars.find(Window);
  return it == Tables().Bars.end() ? nullptr : &it->second;
}

intptr_t StripProc(TWindowHandle Strip, uint32_t Message, uint64_t, int64_t LParam);

// Copies the bar's image into the band its window keeps at the top of its
// native window: the band shows the bar also where the window manager
// stacks the window above the strip.
bool ShowBand(TWindowHandle Window, const TLayeredImage& Image) {
  const TWindowBackend backend = GetWindowBackend();
  TWindowRect viewport;
  const int32_t band = MenuBarHeightOf(Window);
  // A layered window shows only the image it was given.
  if (band <= 0 || !backend.BlitRows || (GetWindowExStyle(Window) & WS_EX_LAYERED) ||
      !NativeWindowOf(Window, viewport) || Image.Pixels.empty())
    return false;
  // Opaque premultiplied pixels are blue, green, red and a byte to skip.
  std::vector<const uint8_t*> rows;
  for (int32_t y = 0; y < Image.Height; ++y)
    rows.push_back(reinterpret_cast<const uint8_t*>(Image.Pixels.data() + size_t(y) * size_t(Image.Width)));
  const TPixelRows source{rows.data(), Image.Width, Image.Height, 4};
  return backend.BlitRows(Window, 0, 0, std::min(Image.Width, viewport.Right), std::min(Image.Height, band), source,
                          0, 0);
}

// Lays the bar out and paints its strip; the strip window follows the
// window's bar band, above the client area.
void PaintBar(TWindowHandle Window) {
  TBar* bar = FindBar(Window);
  if (!bar) return;
  const HMENU menu = bar->Menu;
  TWindowRect wr;
  GetWindowRect(Window, wr);
  const TWindowPoint origin{wr.Left, wr.Top};
  const int32_t height = MenuBarHeightOf(Window);
  if (height <= 0) return;  // a child window has no band to show a bar in
  const int32_t width = std::max(1, std::min(wr.Right - wr.Left, 16384));
  std::vector<TItem> items;
  if (TMenuRecord* m = FindMenuRecord(menu)) items = m->Items;
  std::vector<TWindowRect> rects;
  int32_t x = 0;
  TCanvas probe(1, 1);
  for (const TItem& item : items) {
    int32_t w = 0, h = height;
    if (item.Type & MFT_OWNERDRAW) {
      // The system spaces bar items: the owner measures the caption only.
      MeasureOwnerDrawn(Window, item, w, h);
      w += 2 * kBarItemPad;
    } else {
      std::u16string caption, keys;
      SplitText(item.Text, caption, keys);
      w = probe.TextWidthOf(caption, false) + 2 * kBarItemPad;
    }
    rects.push_back({x, 0, x + w, height});
    x += w;
  }
  bar = FindBar(Window);
  if (!bar || bar->Menu != menu) return;
  const int32_t hot = bar->Hot;
  TCanvas c(width, height);
  c.Fill({0, 0, width, height}, kMenuColor);
  for (size_t i = 0; i < items.size(); ++i) {
    const bool isHot = int32_t(i) == hot;
    if (items[i].Type & MFT_OWNERDRAW) {
      DrawOwnerDrawn(Window, menu, items[i], c, rects[i], isHot);
    } else {
      if (isHot) c.Fill(rects[i], kMenuHighlightColor);
      std::u16string caption, keys;
      SplitText(items[i].Text, caption, keys);
      const uint32_t color = IsDisabled(items[i]) ? kMenuGrayTextColor
                             : isHot              ? kMenuHighlightTextColor
                                                  : kMenuTextColor;
      c.Text(rects[i].Left + kBarItemPad, rects[i], caption, color, false);
    }
  }
  bar = FindBar(Window);
  if (!bar || bar->Menu != menu) return;
  bar->Rects = rects;
  bar->Image = c.Image(origin);
  // The strip is a window of its own laid over the top of the client area:
  // an undecorated, layered one that takes the bar's clicks.
  if (!bar->Strip && IsWindowShown(Window)) {
    TWindowParams p;
    p.Rect = {origin.X, origin.Y, origin.X + width, origin.Y + height};
    p.ClassName = "#menubar";
    p.Proc = StripProc;
    bar->Strip = CreateWindowHandle(p);
    if (bar->Strip) {
      SetWindowExStyle(bar->Strip, WS_EX_LAYERED | WS_EX_TOOLWINDOW);
      SetWindowLongPtr(bar->Strip, GWLP_USERDATA, intptr_t(Window));
      // Owned by its window, the strip goes when the window is destroyed
      // with its bar still set (and takes the bar's record with it).
      SetWindowOwner(bar->Strip, Window);
    }
  }
  if (bar->Strip) {
    UpdateLayeredWindow(bar->Strip, bar->Image);
    ShowWindowHandle(bar->Strip, IsWindowShown(Window));
  }
  ShowBand(Window, bar->Image);
}

void SetBarHot(TWindowHandle Window, int32_t Hot) {
  TBar* bar = FindBar(Window);
  if (!bar || bar->Hot == Hot) return;
  bar->Hot = Hot;
  PaintBar(Window);
}

// Takes the band of a bar off the client area (Height 0 gives it back):
// the window hears its new client size and paints all of it again.
void ReserveBarBand(TWindowHandle Window, int32_t Height) {
  if (MenuBarHeightOf(Window) == Height || !SetMenuBarHeight(Window, Height)) return;
  TWindowRect client;
  GetClientRect(Window, client);
  const uint32_t width = uint32_t(client.Right) & 0xFFFF, height = uint32_t(client.Bottom) & 0xFFFF;
  TWindowPlacement placement;
  const bool maximised = GetWindowPlacement(Window, placement) && placement.ShowCmd == 3;
  SendWindowMessage(Window, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED, int64_t(width | height << 16));
  InvalidateWindowRect(Window, nullptr, true);
}

intptr_t StripProc(TWindowHandle Strip, uint32_t Message, uint64_t, int64_t LParam) {
  const auto window = TWindowHandle(GetWindowLongPtr(Strip, GWLP_USERDATA));
  const TWindowPoint p = PointOfParam(LParam);
  if (Message == WM_MOUSEMOVE) {
    SetBarHot(window, MenuBarItemAt(window, p.X, p.Y));
  } else if (Message == WM_LBUTTONDOWN) {
    const int32_t item = MenuBarItemAt(window, p.X, p.Y);
    if (item >= 0) TrackMenuBarItem(window, item);
  } else if (Message == WM_DESTROY) {
    // Its window is being destroyed with the bar still set (a bar taken
    // off is out of the table before its strip goes).
    TGuard lock(Tables().Lock);
    if (TBar* bar = FindBar(window); bar && bar->Strip == Strip) Tables().Bars.erase(window);
  }
  return 0;
}

}  // namespace

HMENU CreatePopupMenu() {
  TGuard lock(Tables().Lock);
  const HMENU h = Tables().Next++;
  Tables().Menus[h] = TMenuRecord{};
  return h;
}

HMENU CreateMenu() {
  TGuard lock(Tables().Lock);
  const HMENU h = CreatePopupMenu();
  Tables().Menus[h].Bar = true;
  return h;
}

bool DestroyMenu(HMENU Menu) {
  std::vector<HMENU> subs;
  {
    TGuard lock(Tables().Lock);
    TMenuRecord* m = FindMenuRecord(Menu);
    if (!m) return false;
    for (const TItem& i : m->Items)
      if (i.SubMenu) subs.push_back(i.SubMenu);
    Tables().Menus.erase(Menu);
    for (auto& [window, bar] : Tables().Bars)
      if (bar.Menu == Menu) bar.Menu = 0;
  }
  for (const HMENU s : subs) DestroyMenu(s);
  return true;
}

bool IsMenu(HMENU Menu) {
  TGuard lock(Tables().Lock);
  return FindMenuRecord(Menu) != nullptr;
}

bool InsertMenuItemW(HMENU Menu, uint32_t Item, bool ByPosition, const TMenuItemInfo& Info) {
  TGuard lock(Tables().Lock);
  TMenuRecord* m = FindMenuRecord(Menu);
  if (!m) return false;
  size_t at = m->Items.size();
  if (ByPosition) {
    at = std::min<size_t>(Item, m->Items.size());
  } else {
    const int32_t p = PositionOf(*m, Item, false);
    if (p < 0) return false;
    at = size_t(p);
  }
  TItem item;
  Apply(item, Info);
  m->Items.insert(m->Items.begin() + ptrdiff_t(at), item);
  return true;
}

bool SetMenuItemInfoW(HMENU Menu, uint32_t Item, bool ByPosition, const TMenuItemInfo& Info) {
  TGuard lock(Tables().Lock);
  TMenuRecord* m = FindMenuRecord(Menu);
  if (!m) return false;
  const int32_t at = PositionOf(*m, Item, ByPosition);
  if (at < 0) return false;
  Apply(m->Items[size_t(at)], Info);
  return true;
}

bool GetMenuItemInfoW(HMENU Menu, uint32_t Item, bool ByPosition, TMenuItemInfo& Info) {
  TGuard lock(Tables().Lock);
  TMenuRecord* m = FindMenuRecord(Menu);
  if (!m) return false;
  const int32_t at = PositionOf(*m, Item, ByPosition);
  if (at < 0) return false;
  const TItem& i = m->Items[size_t(at)];
  Info.State = i.State;
  Info.Id = i.Id;
  Info.SubMenu = i.SubMenu;
  Info.ItemData = i.Data;
  Info.Type = i.Type;
  Info.TypeData = i.Text;
  Info.ItemBitmap = i.Bitmap;
  return true;
}

bool DeleteMenu(HMENU Menu, uint32_t Item, uint32_t Flags) { return EraseItem(Menu, Item, Flags, true); }
bool RemoveMenu(HMENU Menu, uint32_t Item, uint32_t Flags) { return EraseItem(Menu, Item, Flags, false); }

int32_t GetMenuItemCount(HMENU Menu) {
  TGuard lock(Tables().Lock);
  TMenuRecord* m = FindMenuRecord(Menu);
  return m ? int32_t(m->Items.size()) : -1;
}

uint32_t GetMenuItemID(HMENU Menu, int32_t Position) {
  TGuard lock(Tables().Lock);
  TMenuRecord* m = FindMenuRecord(Menu);
  if (!m || Position < 0 || size_t(Position) >= m->Items.size()) return 0xFFFFFFFFu;
  const TItem& i = m->Items[size_t(Position)];
  return i.SubMenu ? 0xFFFFFFFFu : i.Id;
}

uint32_t TrackPopupMenuEx(HMENU Menu, uint32_t Flags, int32_t X, int32_t Y, TWindowHandle Owner) {
  const uint32_t chosen = Track(Menu, X, Y, {X, Y}, Owner, -1);
  if (Flags & TPM_RETURNCMD) return chosen;
  if (!chosen) return 0;
  PostMessage(Owner, WM_COMMAND, chosen, 0);
  return 1;
}

void EndMenu() {
  if (g_Tracking) g_Tracking->Done = g_Tracking->Cancel = true;
}

bool IsMenuTracking() { return g_Tracking != nullptr; }

std::vector<TWindowHandle> TrackedMenuWindows() {
  std::vector<TWindowHandle> v;
  if (g_Tracking)
    for (const TLevel& l : g_Tracking->Levels) v.push_back(l.Window);
  return v;
}

bool GetMenuItemRect(TWindowHandle Window, HMENU Menu, int32_t Position, TWindowRect& Rect) {
  if (Position < 0) return false;
  if (g_Tracking)
    for (const TLevel& l : g_Tracking->Levels)
      if (l.Menu == Menu && size_t(Position) < l.Rects.size()) {
        const TWindowRect& r = l.Rects[size_t(Position)];
        Rect = {l.Bounds.Left + r.Left, l.Bounds.Top + r.Top, l.Bounds.Left + r.Right, l.Bounds.Top + r.Bottom};
        return true;
      }
  TGuard lock(Tables().Lock);
  TBar* bar = FindBar(Window);
  if (!bar || bar->Menu != Menu || size_t(Position) >= bar->Rects.size()) return false;
  const TWindowRect& r = bar->Rects[size_t(Position)];
  const TWindowPoint o = bar->Image.Position;
  Rect = {o.X + r.Left, o.Y + r.Top, o.X + r.Right, o.Y + r.Bottom};
  return true;
}

bool SetMenu(TWindowHandle Window, HMENU Menu) {
  if (!IsWindowHandle(Window) || (Menu && !IsMenu(Menu))) return false;
  TWindowHandle strip = 0;
  {
    TGuard lock(Tables().Lock);
    if (!Menu) {
      if (TBar* bar = FindBar(Window)) strip = bar->Strip;
      Tables().Bars.erase(Window);
    } else {
      TBar& bar = Tables().Bars[Window];
      bar.Menu = Menu;
      bar.Hot = -1;
    }
  }
  if (strip) DestroyWindowHandle(strip);
  ReserveBarBand(Window, Menu ? GetSystemMetrics(kSmCyMenu) : 0);
  if (Menu) PaintBar(Window);
  return true;
}

HMENU GetMenu(TWindowHandle Window) {
  TGuard lock(Tables().Lock);
  TBar* bar = FindBar(Window);
  return bar ? bar->Menu : 0;
}

bool DrawMenuBar(TWindowHandle Window) {
  {
    TGuard lock(Tables().Lock);
    if (!FindBar(Window)) return false;
  }
  PaintBar(Window);
  return true;
}

bool ShowMenuBarBand(TWindowHandle Window) {
  TLayeredImage image;
  return GetMenuBarImage(Window, image) && ShowBand(Window, image);
}

TWindowHandle MenuBarStrip(TWindowHandle Window) {
  TGuard lock(Tables().Lock);
  TBar* bar = FindBar(Window);
  return bar ? bar->Strip : 0;
}

bool GetMenuBarImage(TWindowHandle Window, TLayeredImage& Image) {
  TGuard lock(Tables().Lock);
  TBar* bar = FindBar(Window);
  if (!bar || bar->Image.Pixels.empty()) return false;
  Image = bar->Image;
  return true;
}

int32_t MenuBarItemAt(TWindowHandle Window, int32_t X, int32_t Y) {
  TGuard lock(Tables().Lock);
  TBar* bar = FindBar(Window);
  if (!bar) return -1;
  for (size_t i = 0; i < bar->Rects.size(); ++i) {
    const TWindowRect& r = bar->Rects[i];
    if (X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return int32_t(i);
  }
  return -1;
}

bool TrackMenuBarItem(TWindowHandle Window, int32_t Position) {
  HMENU sub = 0;
  uint32_t id = 0;
  TWindowRect r;
  {
    TGuard lock(Tables().Lock);
    TBar* bar = FindBar(Window);
    TMenuRecord* m = bar ? FindMenuRecord(bar->Menu) : nullptr;
    if (!m || Position < 0 || size_t(Position) >= m->Items.size() || size_t(Position) >= bar->Rects.size())
      return false;
    sub = m->Items[size_t(Position)].SubMenu;
    id = m->Items[size_t(Position)].Id;
    const TWindowRect& ir = bar->Rects[size_t(Position)];
    const TWindowPoint o = bar->Image.Position;
    r = {o.X + ir.Left, o.Y + ir.Top, o.X + ir.Right, o.Y + ir.Bottom};
    if (IsDisabled(m->Items[size_t(Position)])) return false;
  }
  if (!sub) {
    // A bar item of its own is a command.
    PostMessage(Window, WM_COMMAND, id, 0);
    return true;
  }
  SetBarHot(Window, Position);
  // Above the bar item when it does not fit below.
  const uint32_t chosen = Track(sub, r.Left, r.Bottom, {kNoFlip, r.Top}, Window, -1);
  SetBarHot(Window, -1);
  if (chosen) PostMessage(Window, WM_COMMAND, chosen, 0);
  return true;
}

int32_t MenuHandleCount() {
  TGuard lock(Tables().Lock);
  return int32_t(Tables().Menus.size());
}

}  // namespace platform
