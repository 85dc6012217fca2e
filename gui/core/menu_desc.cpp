#include "gui/core/menu_desc.h"

#include <algorithm>

#include "core/application.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "os/path_strings.h"

namespace gui {

namespace {

TMenuDesc* NoShellMenu(const core::UString&, std::span<const core::UString>, int32_t) { return nullptr; }

core::TByteString Utf8Of(const core::UString& Text) { return core::TByteString(core::UTF16ToUTF8Bytes(Text)); }

bool SameName(const core::TByteString& A, const core::TByteString& B, bool IgnoreCase) {
  return IgnoreCase ? A.CompareRangeIgnoreCase(B) == 0 && A.Length() == B.Length() : A.View() == B.View();
}

}  // namespace

TCreateMenuServicesProc CreateMenuServicesHook = nullptr;
TCreateShellMenuProc CreateShellMenuHook = &NoShellMenu;
XYL_DEFINE_SHARED_HOOK(CreateMenuServicesHookEntry, "gui::CreateMenuServicesHook");
XYL_DEFINE_SHARED_HOOK(CreateShellMenuHookEntry, "gui::CreateShellMenuHook");

TMenuDesc* GetShellMenuForPath(const core::UString& Path) {
  const core::UString name = os::ExtractLastPathElement(Path);
  if (name.empty() || !CreateShellMenuHook) return nullptr;
  return CreateShellMenuHook(os::ExtractParentPath(Path, true), std::span<const core::UString>(&name, 1),
                             kAllShellNames);
}

TMenuServices* CreateMenuServices(TKrForm* Form, TColorStyles* Styles) {
  return CreateMenuServicesHook ? CreateMenuServicesHook(Form, Styles) : nullptr;
}

// --- TMenuDesc -------------------------------------------------------------------------

TMenuDesc::TMenuDesc(const core::UString& Name) : os::TEvents(this, 16), Name(Name) { Items_.reserve(16); }

TMenuDesc* TMenuDesc::SubMenuAt(int32_t Index) const {
  return Index >= 0 && Index < Count() ? Items_[size_t(Index)].SubMenu : nullptr;
}

int32_t TMenuDesc::Clamp(int32_t Index) const {
  if (Index < 0 || Items_.empty()) return -1;
  return std::min(Index, Count() - 1);
}

TMenuDesc* TMenuDesc::AddItem(const core::UString& Caption, const core::UString& Name, bool Enabled) {
  TMenuItemDesc item;
  item.Caption = Caption;
  item.Name = Utf8Of(Name);
  item.Disabled = Enabled ? 0 : 1;
  Items_.push_back(std::move(item));
  return this;
}

TMenuDesc* TMenuDesc::AddItemId(const core::UString& Caption, int32_t Id, bool Enabled) {
  TMenuItemDesc item;
  item.Caption = Caption;
  item.Id = Id;
  item.Disabled = Enabled ? 0 : 1;
  Items_.push_back(std::move(item));
  return this;
}

bool TMenuDesc::InsertItem(int32_t Index, const core::UString& Caption, const core::UString& Name) {
  if (Index < 0 || Index > Count()) return false;
  TMenuItemDesc item;
  item.Caption = Caption;
  item.Name = Utf8Of(Name);
  Items_.insert(Items_.begin() + Index, std::move(item));
  return true;
}

TMenuDesc* TMenuDesc::AddSeparator() { return AddItem(u"-", u"", true); }

bool TMenuDesc::InsertSeparator(int32_t Index) { return InsertItem(Index, u"-", u""); }

void TMenuDesc::SetHandler(os::TEventHandler* Handler, int32_t Tag, bool Recursive) {
  AddTagged(kMenuItemChosen, Tag, Handler);
  if (!Recursive) return;
  for (const TMenuItemDesc& item : Items_)
    if (item.SubMenu) item.SubMenu->SetHandler(Handler, Tag, true);
}

void TMenuDesc::SetSubMenu(int32_t Index, TMenuDesc* SubMenu) {
  const int32_t i = Clamp(Index);
  if (i < 0) {
    // A negative index is ignored: the caller's reference goes all the same,
    // as it would on an empty description.
    core::Free(SubMenu);
    return;
  }
  TMenuDesc* old = std::exchange(Items_[size_t(i)].SubMenu, SubMenu);
  if (old != SubMenu) core::Free(old);
}

void TMenuDesc::SetSubMenuByName(const core::UString& Name, TMenuDesc* SubMenu) {
  const int32_t i = IndexOfName(Utf8Of(Name), false);
  if (i < 0) {
    core::Free(SubMenu);
    return;
  }
  SetSubMenu(i, SubMenu);
}

void TMenuDesc::SetItemId(int32_t Id, int32_t Index) {
  if (const int32_t i = Clamp(Index); i >= 0) Items_[size_t(i)].Id = Id;
}

void TMenuDesc::SetItemState(uint8_t State, int32_t Index) {
  if (const int32_t i = Clamp(Index); i >= 0) Items_[size_t(i)].State = State;
}

void TMenuDesc::SetItemDisabled(bool Disabled, int32_t Index) {
  if (const int32_t i = Clamp(Index); i >= 0) Items_[size_t(i)].Disabled = Disabled ? 1 : 0;
}

void TMenuDesc::SetDefaultItem(int32_t Index) { DefaultIndex = Index < 0 ? -1 : std::min(Index, Count() - 1); }

void TMenuDesc::SetShortCut(uint16_t Key, uint32_t Modifiers, int32_t Index) {
  if (const int32_t i = Clamp(Index); i >= 0)
    Items_[size_t(i)].ShortCut = MakeKeyShortcut(Key, Modifiers, kShiftKeysMask);
}

void TMenuDesc::SetShortCutText(const core::UString& Text, int32_t Index) {
  const int32_t i = Clamp(Index);
  if (i < 0) return;
  TKeyShortcut shortCut;
  if (TextToShortCut(Text, shortCut))
    Items_[size_t(i)].ShortCut = shortCut;
  else
    Items_[size_t(i)].ShortCut = TKeyShortcut{0, 0, 0};
}

void TMenuDesc::ClearShortCut(int32_t Index) {
  if (const int32_t i = Clamp(Index); i >= 0) Items_[size_t(i)].ShortCut = TKeyShortcut{0, 0, 0};
}

bool TMenuDesc::Delete(int32_t Index, bool Tidy) {
  if (Index < 0 || Index >= Count()) return false;
  core::Free(std::exchange(Items_[size_t(Index)].SubMenu, nullptr));
  Items_.erase(Items_.begin() + Index);
  if (DefaultIndex == Index)
    DefaultIndex = -1;
  else if (DefaultIndex > Index)
    --DefaultIndex;
  if (!Tidy) return true;
  if (Index < Count()) {
    if (IsSeparator(Items_[size_t(Index)]) && (Index == 0 || IsSeparator(Items_[size_t(Index) - 1])))
      Delete(Index, true);
  } else if (Count() > 0 && IsSeparator(Items_.back())) {
    Delete(Count() - 1, true);
  }
  return true;
}

void TMenuDesc::Clear() {
  for (TMenuItemDesc& item : Items_) core::Free(std::exchange(item.SubMenu, nullptr));
  Items_.clear();
}

void TMenuDesc::Assign(const TMenuDesc* Source) {
  if (Source == this) return;
  Clear();
  if (!Source) return;
  for (const TMenuItemDesc& from : Source->Items_) {
    TMenuItemDesc item = from;
    item.SubMenu = nullptr;
    if (from.SubMenu) {
      item.SubMenu = core::Create<TMenuDesc>(from.SubMenu->Name);
      item.SubMenu->Assign(from.SubMenu);
    }
    Items_.push_back(std::move(item));
  }
}

int32_t TMenuDesc::IndexOfName(const core::TByteString& Name, bool IgnoreCase) const {
  for (size_t i = 0; i < Items_.size(); ++i)
    if (SameName(Items_[i].Name, Name, IgnoreCase)) return int32_t(i);
  return -1;
}

bool TMenuDesc::FindItem(const core::TByteString& Name, int32_t& Index, bool IgnoreCase) const {
  Index = IndexOfName(Name, IgnoreCase);
  return Index >= 0;
}

core::TByteString TMenuDesc::GetSelectedName() const {
  return SelectedIndex >= 0 && SelectedIndex < Count() ? Items_[size_t(SelectedIndex)].Name : core::TByteString();
}

int32_t TMenuDesc::GetSelectedId() const {
  return SelectedIndex >= 0 && SelectedIndex < Count() ? Items_[size_t(SelectedIndex)].Id : -1;
}

void TMenuDesc::SelectItem(int32_t Index) {
  core::TRef<TMenuDesc> held(this);
  const int32_t saved = SelectedIndex;
  SelectedIndex = Index;
  struct TRestore {
    TMenuDesc* D;
    int32_t Saved;
    ~TRestore() { D->SelectedIndex = Saved; }
  } restore{this, saved};
  Notify(kMenuItemChosen, this);
}

void TMenuDesc::Dispose() {
  core::FreeAndNilObj(NativeMenu);
  Notify(kMenuDescDestroyed, nullptr);
  Clear();
  os::TEvents::Dispose();
}

// --- TMainMenuItem ---------------------------------------------------------------------

void TMainMenuItem::SetCaption(const core::UString& NewCaption) {
  if (Caption == NewCaption) return;
  Caption = NewCaption;
  UpdateItem();
}

void TMainMenuItem::SetDisabled(bool Value) {
  if ((Disabled != 0) == Value) return;
  Disabled = Value ? 1 : 0;
  UpdateItem();
}

void TMainMenuItem::SetHidden(bool Value) {
  if ((Hidden != 0) == Value) return;
  Hidden = Value ? 1 : 0;
  UpdateItem();
  if (Services) Services->Changed();
}

void TMainMenuItem::SetMenu(TMenuDesc* NewMenu, bool Owned) {
  if (NewMenu && !Owned) core::AddRef(NewMenu);
  TMenuDesc* old = std::exchange(Menu, NewMenu);
  core::Free(old);
  MenuChanged();
}

void TMainMenuItem::Dispose() {
  if (Services) {
    XYL_ASSERT(Index >= 0 && Index < Services->MainItemCount() && Services->MainItems[size_t(Index)] == this,
               "Invalid TMainMenuItem.Index");
    Services->RemoveMainItem(this);
  }
  core::FreeAndNilObj(Menu);
  core::TRefObject::Dispose();
}

// --- TPopupData ------------------------------------------------------------------------

void TPopupData::Dispose() {
  if (Services) {
    if (Services->PendingPopup == this) Services->PendingPopup = nullptr;
    std::erase(Services->Requests_, this);
  }
  Services = nullptr;
  // Still held only when the request was never shown (its services went
  // first): the reference is not to be lost with it.
  core::FreeAndNilObj(Menu);
  core::TRefObject::Dispose();
}

// --- TMenuServices ---------------------------------------------------------------------

namespace {

// The posted-event registration of one services object: the application it
// was made with is told apart from a later one at the same address.
core::TApplication* App() { return core::Application.load(); }

}  // namespace

TMenuServices::TMenuServices() = default;

void TMenuServices::Popup(int32_t X, int32_t Y, TMenuDesc* Menu, bool Owned) {
  if (!Menu || Menu->Count() == 0) return;
  core::TApplication* app = App();
  if (!app) {
    if (Owned) core::Free(Menu);
    return;
  }
  if (PopupEventId == 0 || AppSerial_ != app->Serial()) {
    PopupEventId = app->Add(core::TEventHandler::Of<&TMenuServices::HandlePopupEvent>(this));
    AppSerial_ = app->Serial();
  }
  if (!Owned) core::AddRef(Menu);
  auto* data = core::Create<TPopupData>();
  data->Services = this;
  data->X = X;
  data->Y = Y;
  data->Menu = Menu;
  PendingPopup = data;
  Requests_.push_back(data);
  app->Post(PopupEventId, data);  // the queue owns the request now
}

void TMenuServices::HandlePopupEvent(core::TRefObject*, uint32_t Id, core::TRefObject* Data) {
  auto* data = dynamic_cast<TPopupData*>(Data);
  // The second post of each request (the description itself) is only released.
  if (Id != PopupEventId || !data || data->Services != this) return;
  if (Showing_) {
    Queued_.push_back(core::TRef<TPopupData>(data));
    return;
  }
  core::TRef<TMenuServices> held(this);
  Showing_ = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{Showing_};
  ShowQueued(data);
  while (!Queued_.empty() && !Disposed_) {
    core::TRef<TPopupData> next = std::move(Queued_.front());
    Queued_.erase(Queued_.begin());
    ShowQueued(next.Get());
  }
}

void TMenuServices::ShowQueued(TPopupData* Data) {
  TMenuDesc* menu = std::exchange(Data->Menu, nullptr);
  if (!menu) return;
  // The description is released by the posted events after the menu has
  // closed and its handlers ran, never inside them.
  struct TPassOn {
    TMenuDesc* Menu;
    uint32_t Id;
    ~TPassOn() {
      core::TApplication* app = App();
      if (app)
        app->Post(Id, Menu);
      else
        core::Free(Menu);
    }
  } passOn{menu, PopupEventId};
  if (!Disposed_) ShowPopup(Data->X, Data->Y, menu);
}

void TMenuServices::BeginUpdate() { ++UpdateCount; }

void TMenuServices::EndUpdate() {
  XYL_ASSERT(UpdateCount >= 1, "TMenuServices.EndUpdate without BeginUpdate");
  if (--UpdateCount == 0 && ChangedFlag) {
    ChangedFlag = 0;
    UpdateMenuBar();
  }
}

void TMenuServices::Changed() {
  if (UpdateCount == 0)
    UpdateMenuBar();
  else
    ChangedFlag = 1;
}

TMainMenuItem* TMenuServices::AddMainItem(const core::UString& Caption, TMenuDesc* Menu, bool Owned) {
  return InsertMainItem(MainItemCount(), Caption, Menu, Owned);
}

TMainMenuItem* TMenuServices::InsertMainItem(int32_t Index, const core::UString& Caption, TMenuDesc* Menu,
                                             bool Owned) {
  if (Index < 0 || Index > MainItemCount()) {
    if (Owned) core::Free(Menu);
    return nullptr;
  }
  TMainMenuItem* previous = Index < MainItemCount() ? MainItems[size_t(Index)] : nullptr;
  TMainMenuItem* item = CreateMainMenuItem(previous, Caption, Menu);
  MainItems.insert(MainItems.begin() + Index, item);
  for (int32_t i = Index; i < MainItemCount(); ++i) MainItems[size_t(i)]->Index = i;
  item->Services = this;
  item->Caption = Caption;
  item->SetMenu(Menu, Owned);
  Changed();
  return item;
}

void TMenuServices::RemoveMainItem(TMainMenuItem* Item) {
  auto it = std::find(MainItems.begin(), MainItems.end(), Item);
  if (it == MainItems.end()) return;
  it = MainItems.erase(it);
  for (; it != MainItems.end(); ++it) --(*it)->Index;
  Item->Services = nullptr;
  Item->Index = -1;
}

void TMenuServices::DeleteMainItem(int32_t Index) {
  if (Index < 0 || Index >= MainItemCount()) return;
  TMainMenuItem* item = MainItems[size_t(Index)];
  RemoveMainItem(item);
  core::Free(item);
  Changed();
}

void TMenuServices::SetMenuBarHidden(bool Hidden) {
  BeginUpdate();
  MenuBarHidden = Hidden ? 1 : 0;
  ChangedFlag = 1;
  EndUpdate();
}

void TMenuServices::Dispose() {
  Disposed_ = true;
  while (!MainItems.empty()) {
    TMainMenuItem* item = MainItems.back();
    RemoveMainItem(item);
    core::Free(item);
  }
  if (core::TApplication* app = App(); app && PopupEventId && AppSerial_ == app->Serial())
    app->RemoveItem(PopupEventId, core::TEventHandler::Of<&TMenuServices::HandlePopupEvent>(this));
  // Requests posted, queued or being delivered outlive the services.
  for (TPopupData* data : Requests_) data->Services = nullptr;
  Requests_.clear();
  PendingPopup = nullptr;
  Queued_.clear();
  os::TEventHandler::Dispose();
}

}  // namespace gui
