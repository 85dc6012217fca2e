#include "gui/core/native_menus.h"

#include "core/bit_set.h"
#include "core/exceptions.h"
#include "gui/core/win_forms.h"
#include "platform/window/input_messages.h"
#include "platform/window/window_manager_hints.h"

namespace gui {

namespace {

// The set lives until static teardown; menus freed after that (by other
// statics) find it gone and give nothing back rather than touch freed memory.
bool g_IdsGone = false;
struct TIdHolder {
  core::TRef<core::TBitSet> Set;
  ~TIdHolder() { g_IdsGone = true; }
};
core::TBitSet* Ids() {
  if (g_IdsGone) return nullptr;
  static TIdHolder holder{[] {
    auto set = core::New<core::TBitSet>(kInitialMenuIds);
    set->SetBit(0, true);  // id 0 means "no command"
    return set;
  }()};
  return holder.Set.Get();
}

// Doubles the set until Id is inside it; false past kMaxMenuId.
bool GrowFor(core::TBitSet& Set, int32_t Id) {
  if (Id > kMaxMenuId) return false;
  while (Id >= Set.Size()) Set.SetSize(Set.Size() * 2);
  return true;
}

// The native position of an item: the items before it that are not hidden.
int32_t NativePosition(const TKrMenu* Menu, const TKrMenuItem* Item) {
  int32_t n = 0;
  for (int32_t i = 0; i < Menu->Count(); ++i) {
    const TKrMenuItem* it = Menu->GetItem(i);
    if (it == Item) return n;
    if (!(it->Flags() & kmfHidden)) ++n;
  }
  return n;
}

constexpr const char16_t* kPopupHelperClass = u"PopupMenuCallbackHelper";

}  // namespace

int32_t AllocMenuCommandId() {
  core::TBitSet* ids = Ids();
  if (!ids) return 0;
  const int32_t id = ids->FindBit(false, 0, ids->Size());
  if (!GrowFor(*ids, id)) return 0;
  ids->SetBit(id, true);
  return id;
}

void ReleaseMenuCommandId(int32_t Id) {
  if (core::TBitSet* ids = Ids(); ids && Id > 0) ids->SetBit(Id, false);
}

bool ReserveMenuCommandIds(int32_t First, int32_t Last) {
  core::TBitSet* ids = Ids();
  // A range reaching past the last 16-bit id is refused whole: its ids could
  // never be carried, and growing towards Last would double the set for nothing.
  if (!ids || First < 1 || Last < First || !GrowFor(*ids, Last)) return false;
  for (int32_t i = First; i <= Last; ++i) ids->SetBit(i, true);
  return true;
}

int32_t HighestMenuId() {
  core::TBitSet* ids = Ids();
  if (!ids) return 0;
  const int32_t last = ids->FindLastBit(true);
  return last >= ids->Size() ? 0 : last;
}

bool IsMenuIdUsed(int32_t Id) { return Ids() && Ids()->GetBit(Id); }
int32_t MenuIdSetSize() { return Ids() ? Ids()->Size() : 0; }

// --- TKrMenuHelper ---------------------------------------------------------------------

void TKrMenuHelper::Rebuild(TKrMenu* Menu) { Menu->Rebuild(); }

// --- TKrMenuItem -----------------------------------------------------------------------

TKrMenuItem::TKrMenuItem() : CommandId_(AllocMenuCommandId()) {}

core::UString TKrMenuItem::Text() const {
  if (!ShortCut_.Key) return Caption_;
  core::UString text = Caption_;
  text += u'\t';
  text += ShortCutToText(ShortCut_);
  return text;
}

void TKrMenuItem::SetCaption(const core::UString& Caption) {
  Caption_ = Caption;
  Changed();
}

void TKrMenuItem::SetFlags(uint8_t Flags) {
  Flags_ = Flags;
  Changed();
}

void TKrMenuItem::SetSubMenu(TKrMenu* SubMenu) {
  TKrMenu* old = SubMenu_;
  SubMenu_ = SubMenu;
  core::Free(old);
  Changed();
}

void TKrMenuItem::SetShortCut(const TKeyShortcut& ShortCut) {
  ShortCut_ = ShortCut;
  Changed();
}

platform::TMenuItemInfo TKrMenuItem::MakeInfo(bool OwnerDraw) const {
  platform::TMenuItemInfo info;
  info.Mask = 0x3F;
  if (Flags_ & kmfDefault) info.State |= platform::MFS_DEFAULT;
  if (Flags_ & kmfChecked) info.State |= platform::MFS_CHECKED;
  if (Flags_ & kmfDisabled) info.State |= platform::MFS_DISABLED;
  if (IsSeparator()) info.Type |= platform::MFT_SEPARATOR;
  if (Flags_ & kmfRadio) info.Type |= platform::MFT_RADIOCHECK;
  if (OwnerDraw) info.Type |= platform::MFT_OWNERDRAW;
  info.Id = uint32_t(CommandId_);
  info.ItemData = reinterpret_cast<uintptr_t>(this);
  info.TypeData = Text();
  info.SubMenu = SubMenu_ ? SubMenu_->Handle : 0;
  return info;
}

void TKrMenuItem::Changed() {
  if (Owner_) Owner_->ItemChanged(this, kItemChanged);
}

void TKrMenuItem::Click() {
  if (OnClick) OnClick(this);
}

void TKrMenuItem::Dispose() {
  ReleaseMenuCommandId(CommandId_);
  CommandId_ = 0;
  if (Owner_) Owner_->Unlink(this);
  core::FreeAndNilObj(SubMenu_);
  core::TRefObject::Dispose();
}

// --- TKrMenu ---------------------------------------------------------------------------

TKrMenu::TKrMenu() : Items_(core::Create<core::TList>()) {}

TKrMenuItem* TKrMenu::GetItem(int32_t Index) const {
  XYL_ASSERT(Index >= 0 && Index < Count(), "TKrMenu.GetItem: index out of range");
  return static_cast<TKrMenuItem*>(Items_->GetItem(Index));
}

TKrMenuItem* TKrMenu::AddItem() { return InsertItem(Count()); }

TKrMenuItem* TKrMenu::InsertItem(int32_t Index) {
  auto* item = core::Create<TKrMenuItem>();
  item->Owner_ = this;
  Items_->Insert(std::clamp(Index, 0, Count()), item);
  ItemChanged(item, kItemInserted);
  return item;
}

bool TKrMenu::DeleteItem(int32_t Index) {
  if (Index < 0 || Index >= Count()) return false;
  TKrMenuItem* item = GetItem(Index);
  Unlink(item);
  core::Free(item);
  return true;
}

bool TKrMenu::RemoveItem(TKrMenuItem* Item) { return DeleteItem(IndexOf(Item)); }

void TKrMenu::Unlink(TKrMenuItem* Item) {
  if (Item->Owner_ != this) return;
  ItemChanged(Item, kItemDeleted);
  Items_->Remove(Item);
  Item->Owner_ = nullptr;
}

void TKrMenu::EndUpdate() {
  if (UpdateCount > 0 && --UpdateCount == 0 && Dirty) {
    Dirty = false;
    // The changes held back reach the shown menu at once (Item nil: all of it).
    if (Helper && Handle) Helper->ApplyItemChange(this, nullptr, kItemChanged);
    if (Helper) Helper->MenuChanged(this);
  }
}

void TKrMenu::SetTreeHelper(TKrMenuHelper* NewHelper, bool Replace) {
  if (Replace || !Helper || !NewHelper) Helper = NewHelper;
  for (int32_t i = 0; i < Count(); ++i)
    if (TKrMenu* sub = GetItem(i)->SubMenu()) sub->SetTreeHelper(NewHelper, Replace);
}

void TKrMenu::ForgetHandles() {
  Handle = 0;
  for (int32_t i = 0; i < Count(); ++i)
    if (TKrMenu* sub = GetItem(i)->SubMenu()) sub->ForgetHandles();
}

void TKrMenu::Rebuild() {
  if (!Handle) return;
  // Deleting destroys the submenus' old handles; they get new ones below.
  while (platform::GetMenuItemCount(Handle) > 0) platform::DeleteMenu(Handle, 0, platform::MF_BYPOSITION);
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TKrMenuItem* item = GetItem(i);
    if (item->Flags() & kmfHidden) continue;
    if (TKrMenu* sub = item->SubMenu(); sub && Helper) {
      sub->ForgetHandles();
      sub->Handle = Helper->CreateHandle();
      sub->Helper = Helper;
    }
    platform::InsertMenuItemW(Handle, 0, true, item->MakeInfo(OwnerDraw != 0));
  }
}

bool TKrMenu::FindItemById(int32_t Id, TKrMenuItem*& Item) {
  for (int32_t i = 0; i < Count(); ++i) {
    TKrMenuItem* item = GetItem(i);
    if (item->CommandId() == Id && Id != 0) {
      Item = item;
      return true;
    }
    if (item->SubMenu() && item->SubMenu()->FindItemById(Id, Item)) return true;
  }
  return false;
}

void TKrMenu::HandleMessage(THookMessage& Message, bool& Handled) {
  // The callbacks below may free the tree (a form's services closed from a
  // submenu's opening): the menu stays whole until its walk is done.
  core::TRef<TKrMenu> held(this);
  switch (Message.Msg) {
    case platform::WM_DRAWITEM: {
      auto* d = reinterpret_cast<platform::TDrawItemStruct*>(Message.LParam);
      auto* item = d ? reinterpret_cast<TKrMenuItem*>(d->ItemData) : nullptr;
      // Only an item of this menu is read: the pointer is compared before use.
      if (item && IndexOf(item) >= 0 && OwnerDraw) {
        const core::TRect r{d->Item.Left, d->Item.Top, d->Item.Right, d->Item.Bottom};
        if (OnDrawItem)
          OnDrawItem(item, static_cast<platform::HDC>(d->DC), r,
                     (d->ItemState & (platform::ODS_SELECTED | platform::ODS_HOTLIGHT)) != 0);
        Message.Result = 1;
        Handled = true;
        return;
      }
      break;
    }
    case platform::WM_MEASUREITEM: {
      auto* m = reinterpret_cast<platform::TMeasureItemStruct*>(Message.LParam);
      auto* item = m ? reinterpret_cast<TKrMenuItem*>(m->ItemData) : nullptr;
      if (item && IndexOf(item) >= 0 && OwnerDraw) {
        int32_t w = int32_t(m->ItemWidth), h = int32_t(m->ItemHeight);
        if (OnMeasureItem) OnMeasureItem(item, w, h);
        m->ItemWidth = uint32_t(std::max(w, 0));
        m->ItemHeight = uint32_t(std::max(h, 0));
        Message.Result = 1;
        Handled = true;
        return;
      }
      break;
    }
    case platform::WM_COMMAND:
      if (Message.LParam == 0) {
        TKrMenuItem* item = nullptr;
        if (FindItemById(int32_t(Message.WParam & 0xFFFF), item)) {
          if (item) core::TRef<TKrMenuItem>(item)->Click();
          Message.Result = 0;
          Handled = true;
          return;
        }
      }
      break;
    case platform::WM_INITMENUPOPUP:
      if (Handle && HMENU(Message.WParam) == Handle) {
        DoPopup();
        if (Helper) Helper->Rebuild(this);
        Message.Result = 0;
        Handled = true;
        return;
      }
      break;
    default:
      break;
  }
  for (int32_t i = 0; i < Count() && !Handled; ++i)
    if (TKrMenu* sub = GetItem(i)->SubMenu()) sub->HandleMessage(Message, Handled);
}

void TKrMenu::DoPopup() {
  if (OnPopup) OnPopup(this);
}

void TKrMenu::ItemChanged(TKrMenuItem* Item, int32_t Kind) {
  // While updating, a shown menu is refilled once at EndUpdate rather than
  // for every change of every item.
  if (Helper && Handle && UpdateCount == 0) Helper->ApplyItemChange(this, Item, Kind);
  Changed();
}

void TKrMenu::SetFlag(uint8_t Flag) {
  if (Flag_ == Flag) return;
  Flag_ = Flag;
  Changed();
}

void TKrMenu::Changed() {
  if (UpdateCount > 0)
    Dirty = true;
  else if (Helper)
    Helper->MenuChanged(this);
}

void TKrMenu::Dispose() {
  Helper = nullptr;  // nothing is shown of a menu going away
  for (int32_t i = Count() - 1; i >= 0; --i) {
    TKrMenuItem* item = GetItem(i);
    item->Owner_ = nullptr;
    Items_->Delete(i);
    core::Free(item);
  }
  core::FreeAndNilObj(Items_);
  core::TRefObject::Dispose();
}

// --- TKrPopupMenuHelper ----------------------------------------------------------------

TKrPopupMenuHelper::TKrPopupMenuHelper() {
  static bool registered = false;
  if (!registered) {
    platform::TWindowClassInfo info;
    info.Name = kPopupHelperClass;
    info.Style = 0x80;
    info.WndProc = &DefaultWindowProc;
    registered = WndAPI->RegisterClass(info) != 0;
  }
  TWndCreateParams p;
  p.ClassName = kPopupHelperClass;
  p.Style = WS_POPUP | WS_BORDER | WS_SYSMENU;
  Window = WndAPI->CreateWindow(p, nullptr);
  if (Window)
    PreviousProc = TWndAPI::HookWindow(Window, TWndHookMethod::Of<&TKrPopupMenuHelper::WindowMethod>(this));
}

int32_t TKrPopupMenuHelper::WindowMethod(TWindowMessage& M) {
  if (Menu) {
    THookMessage hook{M.Msg, M.WParam, M.LParam, 0};
    bool handled = false;
    core::TRef<TKrMenu> held(Menu);
    Menu->HandleMessage(hook, handled);
    if (handled) return int32_t(hook.Result);
  }
  return int32_t(WndAPI->DefWindowProc(M.Window, M.Msg, M.WParam, M.LParam));
}

void TKrPopupMenuHelper::Rebuild(TKrMenu* M) {
  TKrMenuHelper::Rebuild(M);
  if (SelectFirst && M == Menu) {
    WndAPI->PostMessage(Window, platform::WM_KEYDOWN, platform::kMenuKeyDown, 0xF100);
    WndAPI->PostMessage(Window, platform::WM_KEYUP, platform::kMenuKeyDown, 0xF100);
  }
}

void TKrPopupMenuHelper::Dispose() {
  if (Window) {
    TWndAPI::UnhookWindow(Window, TWndHookMethod::Of<&TKrPopupMenuHelper::WindowMethod>(this), PreviousProc);
    WndAPI->DestroyWindow(Window);
    Window = 0;
  }
  TKrMenuHelper::Dispose();
}

// --- TKrMainMenuHelper -----------------------------------------------------------------

TKrMainMenuHelper::TKrMainMenuHelper(TWinFormController* Form, HWND FormWindow)
    : FormWindow(FormWindow), Form(Form) {
  HookManager()->AddGlobalHook(Form, Hook());
}

HMENU TKrMainMenuHelper::CreateHandle() { return platform::CreateMenu(); }

void TKrMainMenuHelper::HookMethod(core::TRefObject*, THookMessage& Message, bool& Handled) {
  // The bar strip follows its window, and goes with it.
  if (Message.Msg == platform::WM_WINDOWPOSCHANGED) platform::DrawMenuBar(FormWindow);
  if (Message.Msg == platform::WM_DESTROY) platform::SetMenu(FormWindow, 0);
  if (Menu) Menu->HandleMessage(Message, Handled);
}

void TKrMainMenuHelper::ApplyItemChange(TKrMenu* M, TKrMenuItem* Item, int32_t Kind) {
  if (!M->Handle) return;
  if (Kind == kItemDeleted && Item) {
    if (!(Item->Flags() & kmfHidden))
      platform::DeleteMenu(M->Handle, uint32_t(NativePosition(M, Item)), platform::MF_BYPOSITION);
    return;
  }
  // A change may hide or show the item, which moves the native positions:
  // the menu is filled again (a bar holds a handful of items).
  M->Rebuild();
}

void TKrMainMenuHelper::MenuChanged(TKrMenu* M) {
  if (M == Menu && FormWindow) platform::DrawMenuBar(FormWindow);
}

void TKrMainMenuHelper::Dispose() {
  if (Form) HookManager()->RemoveGlobalHook(Form, Hook());
  Form = nullptr;
  TKrMenuHelper::Dispose();
}

// --- showing ---------------------------------------------------------------------------

core::TRef<TKrMenuItem> TrackPopupMenuAt(TKrMenu* Menu, int32_t X, int32_t Y, bool SelectFirst) {
  if (!Menu) return nullptr;
  core::TRef<TKrMenu> held(Menu);
  auto helper = core::New<TKrPopupMenuHelper>();
  helper->Menu = Menu;
  helper->SelectFirst = SelectFirst;
  Menu->SetTreeHelper(helper.Get(), false);
  Menu->Handle = helper->CreateHandle();
  const uint32_t id = platform::TrackPopupMenuEx(Menu->Handle, platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON,
                                                 X, Y, helper->Window);
  core::TRef<TKrMenuItem> chosen;
  TKrMenuItem* found = nullptr;
  if (id && Menu->FindItemById(int32_t(id), found) && found) chosen = core::TRef<TKrMenuItem>(found);
  platform::DestroyMenu(Menu->Handle);
  Menu->ForgetHandles();
  if (chosen) chosen->Click();
  // Only the menus this helper served lose it.
  if (Menu->Helper == helper.Get()) Menu->SetTreeHelper(nullptr, true);
  helper->Menu = nullptr;
  return chosen;
}

void AttachMenuBar(TWinFormController* Form, TKrMenu* Menu) {
  if (!Form || !Menu || !Form->HandleAllocated()) return;
  DetachMenuBar(Menu);
  auto* helper = core::Create<TKrMainMenuHelper>(Form, Form->Window());
  helper->Menu = Menu;
  Menu->SetTreeHelper(helper, true);
  const HMENU old = Menu->Handle;
  Menu->ForgetHandles();
  Menu->Handle = helper->CreateHandle();
  Menu->Rebuild();
  platform::SetMenu(helper->FormWindow, Menu->Handle);
  if (old) platform::DestroyMenu(old);
}

void DetachMenuBar(TKrMenu* Menu) {
  auto* helper = Menu ? dynamic_cast<TKrMainMenuHelper*>(Menu->Helper) : nullptr;
  if (!helper || helper->Menu != Menu) return;
  Menu->SetTreeHelper(nullptr, true);
  const HMENU handle = Menu->Handle;
  Menu->ForgetHandles();
  if (platform::GetMenu(helper->FormWindow) == handle) platform::SetMenu(helper->FormWindow, 0);
  platform::DestroyMenu(handle);
  helper->Menu = nullptr;
  core::Free(helper);
}

}  // namespace gui
