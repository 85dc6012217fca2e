#include "gui/core/win_menu_services.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/core/control_styles.h"
#include "gui/core/explorer_menu.h"
#include "gui/core/styles_store.h"
#include "gui/core/win_forms.h"
#include "text/menu_items.h"

namespace gui {

namespace {

// The item positions from Root down to Menu; false when Menu is not in the tree.
bool PathTo(TKrMenu* Root, const TKrMenu* Menu, std::vector<int32_t>& Path) {
  if (Root == Menu) return true;
  for (int32_t i = 0; i < Root->Count(); ++i)
    if (TKrMenu* sub = Root->GetItem(i)->SubMenu()) {
      Path.push_back(i);
      if (PathTo(sub, Menu, Path)) return true;
      Path.pop_back();
    }
  return false;
}

// The description Menu was built from, or nil when it went. A nested
// description belongs to the one above it, which may have dropped it since
// the native menu was built (changed while its menu was open), so Menu's
// Source is only compared, never read, until the descriptions from the root
// down lead to it. The root's description is held by its owner (the popup
// request), as are those of a bar's submenus (their main items).
TMenuDesc* LiveSource(TKrMenu* Menu) {
  TKrMenu* root = Menu->Helper && Menu->Helper->Menu ? Menu->Helper->Menu : Menu;
  std::vector<int32_t> path;
  if (!PathTo(root, Menu, path)) return nullptr;
  TMenuDesc* description = root->Source ? dynamic_cast<TMenuDesc*>(root->Source) : nullptr;
  TKrMenu* native = root;
  for (const int32_t index : path) {
    TKrMenu* sub = native->GetItem(index)->SubMenu();
    if (native == root && !description) {
      description = sub->Source ? dynamic_cast<TMenuDesc*>(sub->Source) : nullptr;  // a bar's submenu
    } else {
      TMenuDesc* next = description ? description->SubMenuAt(index) : nullptr;
      if (!next || static_cast<core::TRefObject*>(next) != sub->Source) return nullptr;
      description = next;
    }
    native = sub;
  }
  return description;
}

// The native choice of an entry: the description its menu was built from
// hears it at the entry's position (nothing when that description went).
void SelectDescriptionItem(TKrMenuItem* Item) {
  TKrMenu* owner = Item->Owner();
  TMenuDesc* description = owner ? LiveSource(owner) : nullptr;
  if (description) description->SelectItem(owner->IndexOf(Item));
}

uint8_t FlagsOf(const TMenuItemDesc& Entry, bool IsDefault, bool HasSubMenu) {
  uint8_t flags = Entry.Disabled ? kmfDisabled : 0;
  if (IsDefault) flags |= kmfDefault;
  if (!HasSubMenu) {
    if (TestFlagBit0(Entry)) flags |= kmfRadio;
    if (TestFlagBit1(Entry)) flags |= kmfChecked;
  }
  return flags;
}

text::TMenuTheme TextThemeOf(const TMenuTheme& Theme) {
  text::TMenuTheme t;
  t.MenuFont = Theme.Font;
  t.DisabledText = Theme.DisabledTextColor;
  t.HighlightText = Theme.HighlightTextColor;
  t.HighlightBackground = Theme.HighlightColor;
  t.MenuBackground = Theme.BarColor;
  return t;
}

int32_t ClientHeight(TWinFormController* Form) {
  if (!Form || !Form->HandleAllocated()) return 0;
  core::TRect r;
  Form->GetClientRect(r);
  return r.Bottom - r.Top;
}

}  // namespace

// --- building --------------------------------------------------------------------------

void BuildNativeMenu(TKrMenu* Native, TMenuDesc* Description) {
  Native->Source = Description;
  // A shown menu is refilled once, after all its items changed.
  Native->BeginUpdate();
  struct TEnd {
    TKrMenu* M;
    ~TEnd() { M->EndUpdate(); }
  } end{Native};
  const TKrMenuItemEvent select(&SelectDescriptionItem);
  for (int32_t i = 0; i < Description->Count(); ++i) {
    const TMenuItemDesc& entry = Description->Item(i);
    TKrMenuItem* item = i < Native->Count() ? Native->GetItem(i) : Native->AddItem();
    item->OnClick = select;
    if (TMenuDesc::IsSeparator(entry)) {
      if (item->SubMenu()) item->SetSubMenu(nullptr);
      if (item->Caption() != u"-") item->SetCaption(u"-");
      if (item->ShortCut().Key) item->SetShortCut(TKeyShortcut{0, 0, 0});
      if (item->Flags() != 0) item->SetFlags(0);
      continue;
    }
    if (item->Caption() != entry.Caption) item->SetCaption(entry.Caption);
    TMenuDesc* sub = entry.SubMenu;
    auto* shell = sub ? dynamic_cast<TKrExplorerMenu*>(sub->NativeMenu) : nullptr;
    bool hasSub = false;
    if (shell) {
      if (item->SubMenu() != shell) {
        core::AddRef(shell);
        item->SetSubMenu(shell);
      }
      hasSub = true;
    } else if (sub && sub->Count() > 0) {
      TKrMenu* native = item->SubMenu();
      if (!native || dynamic_cast<TKrExplorerMenu*>(native)) {
        native = core::Create<TKrMenu>();
        item->SetSubMenu(native);
      }
      BuildNativeMenu(native, sub);
      hasSub = true;
    } else {
      if (item->SubMenu()) item->SetSubMenu(nullptr);
      if (!(item->ShortCut() == entry.ShortCut)) item->SetShortCut(entry.ShortCut);
    }
    const uint8_t flags = FlagsOf(entry, i == Description->DefaultIndex, hasSub);
    if (item->Flags() != flags) item->SetFlags(flags);
  }
  while (Native->Count() > Description->Count()) Native->DeleteItem(Native->Count() - 1);
}

// --- theme and bar drawing -------------------------------------------------------------

core::TRef<TMenuTheme> MakeMenuTheme(const TColorStyles* Styles) {
  if (!Styles || !Styles->Store) return nullptr;
  auto theme = core::New<TMenuTheme>();
  theme->Font = Styles->DefaultFont;
  theme->BarColor = Styles->DefaultFont.BkColor;
  theme->HighlightTextColor = kHighlightTextColor;
  theme->HighlightColor = kMenuHighlightColor;
  theme->DisabledTextColor = raster::ColorToFColor(Styles->Store->GradientColor(0.5f));
  return theme;
}

core::UString GetMenuBarCaption(const TKrMenuItem* Item) {
  return Item ? text::MenuCaptionText(Item->Caption()) : core::UString();
}

bool IsLastVisibleBarItem(const TKrMenuItem* Item) {
  TKrMenu* menu = Item ? Item->Owner() : nullptr;
  if (!menu) return false;
  const size_t count = size_t(menu->Count());
  std::unique_ptr<bool[]> visible(new bool[count + 1]);
  for (size_t i = 0; i < count; ++i) visible[i] = !(menu->GetItem(int32_t(i))->Flags() & kmfHidden);
  return text::IsLastVisibleMenuItem({visible.get(), count}, menu->IndexOf(Item));
}

void MeasureMenuBarItem(TWinMenuServices* Services, TKrMenuItem* Item, int32_t& Width, int32_t& Height) {
  if (!Services || !Services->Theme || !Item) return;
  const text::TMenuItemSize size = text::MeasureMenuItem(TextThemeOf(*Services->Theme), GetMenuBarCaption(Item));
  Width = size.Width;
  Height = size.Height;
}

void DrawMenuBarItem(TWinMenuServices* Services, TKrMenuItem* Item, platform::HDC DC, const core::TRect& Rect,
                     bool Selected) {
  if (!Services || !Services->Theme || !Item) return;
  text::TMenuItemState state;
  state.Selected = Selected;
  state.Disabled = (Item->Flags() & kmfDisabled) != 0;
  state.LastVisible = IsLastVisibleBarItem(Item);
  if (Services->Form && Services->Form->HandleAllocated()) {
    core::TRect client;
    Services->Form->GetClientRect(client);
    state.MenuRight = client.Right - client.Left;
  }
  // The caption as it stands: PaintMenuItem takes the "&" marks out.
  text::PaintMenuItem(DC, Rect, TextThemeOf(*Services->Theme), Item->Caption(), state);
}

// --- TWinMenuServices ------------------------------------------------------------------

TWinMenuServices::TWinMenuServices(TWinFormController* Form, TMenuTheme* Theme)
    : Form(Form), Theme(Theme), MainMenu(core::Create<TKrMenu>()) {
  if (Theme) {
    MainMenu->OwnerDraw = 1;
    MainMenu->OnMeasureItem = TKrMeasureItemEvent::Of<&TWinMenuServices::MeasureItem>(this);
    MainMenu->OnDrawItem = TKrDrawItemEvent::Of<&TWinMenuServices::DrawItem>(this);
  }
  AttachMenuBar(Form, MainMenu);
}

void TWinMenuServices::MeasureItem(TKrMenuItem* Item, int32_t& Width, int32_t& Height) {
  MeasureMenuBarItem(this, Item, Width, Height);
}

void TWinMenuServices::DrawItem(TKrMenuItem* Item, platform::HDC DC, const core::TRect& Rect, bool Selected) {
  DrawMenuBarItem(this, Item, DC, Rect, Selected);
}

TMainMenuItem* TWinMenuServices::CreateMainMenuItem(TMainMenuItem*, const core::UString& Caption, TMenuDesc*) {
  auto* item = core::Create<TWinMainMenuItem>();
  // Appended: the bar's items follow the order in which main items came.
  item->NativeItem = core::TRef<TKrMenuItem>(MainMenu->AddItem());
  item->NativeItem->SetCaption(Caption);
  item->NativeItem->OnClick = TKrMenuItemEvent::Of<&TWinMainMenuItem::NativeClicked>(item);
  return item;
}

void TWinMenuServices::ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) {
  if (auto* shell = dynamic_cast<TKrExplorerMenu*>(Menu->NativeMenu)) {
    TrackPopupMenuAt(shell, X, Y, false);
    return;
  }
  core::FreeAndNilObj(PopupMenu);
  PopupMenu = core::Create<TKrMenu>();
  BuildNativeMenu(PopupMenu, Menu);
  TrackPopupMenuAt(PopupMenu, X, Y, false);
}

void TWinMenuServices::UpdateMenuBar() {
  ++BarUpdates;
  const int32_t before = ClientHeight(Form);
  DetachMenuBar(MainMenu);
  if (!MenuBarHidden) AttachMenuBar(Form, MainMenu);
  if (OnHeightChanged && ClientHeight(Form) != before) OnHeightChanged(this);
}

void TWinMenuServices::Dispose() {
  TMenuServices::Dispose();
  core::FreeAndNilObj(PopupMenu);
  DetachMenuBar(MainMenu);
  core::FreeAndNilObj(MainMenu);
  core::FreeAndNilObj(Theme);
}

// --- TWinMainMenuItem ------------------------------------------------------------------

void TWinMainMenuItem::UpdateItem() {
  if (!NativeItem) return;
  if (NativeItem->Caption() != Caption) NativeItem->SetCaption(Caption);
  uint8_t flags = NativeItem->Flags() & ~(kmfDisabled | kmfHidden);
  if (Disabled) flags |= kmfDisabled;
  if (Hidden) flags |= kmfHidden;
  if (flags != NativeItem->Flags()) NativeItem->SetFlags(flags);
}

void TWinMainMenuItem::MenuChanged() {
  if (!NativeItem) return;
  TKrMenu* sub = NativeItem->SubMenu();
  if (!Menu || Menu->Count() == 0) {
    if (sub) NativeItem->SetSubMenu(nullptr);
    SubMenuDeferred = 0;
    return;
  }
  if (!sub) {
    sub = core::Create<TKrMenu>();
    sub->OnPopup = TKrMenuEvent::Of<&TWinMainMenuItem::SubMenuOpening>(this);
    NativeItem->SetSubMenu(sub);
    BuildNativeMenu(sub, Menu);
    SubMenuDeferred = 0;
    return;
  }
  // The native submenu never points at a released description, even while
  // its rebuild waits for the next opening.
  sub->Source = Menu;
  SubMenuDeferred = 1;
}

void TWinMainMenuItem::NativeClicked(TKrMenuItem*) {
  if (OnClick) OnClick(this);
}

void TWinMainMenuItem::SubMenuOpening(TKrMenu* Sub) {
  core::TRef<TWinMainMenuItem> held(this);
  const bool refreshed = bool(OnClick);
  if (OnClick) OnClick(this);
  // OnClick may have changed the description in place, freeing nested
  // descriptions the native submenus were built from: after it the submenu
  // is built from what the description holds now (items that did not change
  // are left as they are).
  if ((SubMenuDeferred || refreshed) && Menu && NativeItem && NativeItem->SubMenu() == Sub) {
    SubMenuDeferred = 0;
    BuildNativeMenu(Sub, Menu);
  }
}

void TWinMainMenuItem::Dispose() {
  if (NativeItem) {
    NativeItem->OnClick = nullptr;
    if (TKrMenu* sub = NativeItem->SubMenu()) sub->OnPopup = nullptr;
    if (TKrMenu* bar = NativeItem->Owner()) bar->RemoveItem(NativeItem.Get());
    NativeItem.Reset();
  }
  TMainMenuItem::Dispose();
}

// --- factories -------------------------------------------------------------------------

TMenuServices* CreateWinMenuServices(TKrForm* Form, TColorStyles* Styles) {
  auto* controller = Form ? dynamic_cast<TWinFormController*>(Form->Controller()) : nullptr;
  if (!controller) return nullptr;
  core::TRef<TMenuTheme> theme;
  if (IsDarkScheme(Styles)) theme = MakeMenuTheme(Styles);
  return core::Create<TWinMenuServices>(controller, theme.Detach());
}

void InstallWinMenuServices() {
  CreateMenuServicesHook = &CreateWinMenuServices;
  CreateShellMenuHook = &CreateShellMenuDesc;
  CreateMenuServicesHookEntry.MarkInstalled();
  CreateShellMenuHookEntry.MarkInstalled();
}

}  // namespace gui
