#include "gui/controls/popup_form.h"

#include <algorithm>

#include "gui/core/control_styles.h"
#include "gui/core/frame_panel.h"
#include "gui/core/screen.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"
#include "render3d/draw_surface.h"

namespace controls {

bool& DefaultPopupDark() {
  static bool dark = false;
  return dark;
}

core::TPoint PlacePopup(const core::TRect& Control, core::TPoint Size, bool Above, bool AlignRight) {
  // 64 bits while moving: a control far out must not wrap the point round.
  int64_t x = AlignRight ? Control.Right : Control.Left;
  int64_t y = Above ? Control.Top : Control.Bottom;
  if (AlignRight) x -= Size.X;
  if (Above) y -= Size.Y;
  const auto clamp32 = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  const core::TRect rect{clamp32(x), clamp32(y), clamp32(x + Size.X), clamp32(y + Size.Y)};
  if (const gui::TMonitor* monitor = gui::GetScreen()->MonitorOfRect(rect)) {
    const core::TRect& m = monitor->GetBounds();
    x = AlignRight ? std::min<int64_t>(x, int64_t(m.Right) - Size.X) : std::max<int64_t>(x, m.Left);
    y = Above ? std::max<int64_t>(y, m.Top) : std::min<int64_t>(y, int64_t(m.Bottom) - Size.Y);
  }
  return {clamp32(x), clamp32(y)};
}

// --- TPopupForm ------------------------------------------------------------------

TPopupForm::TPopupForm(gui::TFrameControl* ParentControl, bool FillParent)
    : gui::TFormComponent(ParentControl, FillParent) {
  TabStop = 1;
}

void TPopupForm::AttachToWindow() {
  if (!FormServices) return;
  FormServices->OnCloseQuery = [this](gui::TFormServices*) {
    Closed();
    return true;
  };
}

void TPopupForm::Dispose() {
  FollowOwner(nullptr);
  Owner = nullptr;
  if (FormServices) FormServices->OnCloseQuery = nullptr;
  OnCloseUp = nullptr;
  gui::TFormComponent::Dispose();
}

void TPopupForm::FollowOwner(gui::TFrameControl* Root) {
  if (OwnerRoot_) {
    os::TEvents* events = OwnerRoot_->GetEvents();
    for (int32_t code : {gui::ceDisposing, gui::ceResized, gui::ceMoved}) events->Remove(code, this);
  }
  OwnerRoot_ = Root;
  if (Root) Root->GetEvents()->AddCodes({gui::ceDisposing, gui::ceResized, gui::ceMoved}, this);
}

bool TPopupForm::PopupAt(gui::TFrameControl* Control, bool Above, bool AlignRight) {
  gui::TFormServices* services = Control ? gui::FormServicesOf(Control) : nullptr;
  if (!services || !FormServices) return false;
  const core::TPoint origin = Control->ClientToDevice(0, 0);
  const core::TRect control{origin.X, origin.Y, origin.X + Control->Width, origin.Y + Control->Height};
  const core::TRect window = gui::GetFormBoundsRect(FormServices);
  const core::TPoint size{window.Right - window.Left, window.Bottom - window.Top};
  return ShowAt(services, PlacePopup(control, size, Above, AlignRight));
}

bool TPopupForm::ShowAt(gui::TFormServices* OwnerServices, core::TPoint TopLeft) {
  if (!FormServices || !OwnerServices || Owner || FormServices->GetVisible()) return false;
  FormServices->SetPosition(TopLeft.X, TopLeft.Y);
  // Recorded first: a close that the showing itself brings about (a press
  // already outside) finds the popup open.
  Owner = OwnerServices;
  FollowOwner(OwnerServices->RootControl);
  FormServices->SetOwnerForm(OwnerServices);
  if (Owner && !FormServices->GetVisible()) {  // the window system refused it
    FollowOwner(nullptr);
    Owner = nullptr;
    return false;
  }
  SetFocus();
  return Owner != nullptr;
}

void TPopupForm::Close() {
  // The close-up handlers may release the last reference to the popup's own
  // services (a command that frees the owner form takes the combo and its
  // popup window along): both stay until the window has finished closing.
  // The services go last: their end frees the form and this component with
  // it, which still speaks to them as it goes.
  const core::TRef<gui::TFormServices> services(FormServices);
  const core::TRef<TPopupForm> keep(this);
  if (services) services->EndModal(1);
  // Without a window to close (none shown) the popup closes by itself.
  if (Owner) Closed();
}

void TPopupForm::Closed() {
  if (!Owner) return;
  FollowOwner(nullptr);
  Owner = nullptr;
  // The popup may be freed by its close-up handler: it stays while it runs.
  const core::TRef<TPopupForm> keep(this);
  CloseUp();
}

void TPopupForm::CloseUp() {
  if (OnCloseUp) OnCloseUp(this);
}

void TPopupForm::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (OwnerRoot_ && Sender == OwnerRoot_ &&
      (Tag == gui::ceResized || Tag == gui::ceMoved || Tag == gui::ceDisposing)) {
    // A destroyed root lets go of its subscriptions itself.
    if (Tag == gui::ceDisposing) OwnerRoot_ = nullptr;
    Close();
    return;
  }
  gui::TFormComponent::HandleEvent(Sender, Tag, Param);
}

void TPopupForm::Resized() {
  if (FormServices) FormServices->SetClientSize(Width, Height);
  gui::TFormComponent::Resized();
}

void TPopupForm::UnhandledKeyboardEvent(gui::TKeyboardData* Data) {
  if (Data && Data->Kind == 1 && Data->Key == 27) {
    Data->Handled = 1;
    Close();
    return;
  }
  gui::TFormComponent::UnhandledKeyboardEvent(Data);
}

void TPopupForm::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles || Width <= 0 || Height <= 0) return;
  const int32_t w = Width, h = Height;
  Canvas->FillRect({0, 0, w, h}, styles->DefaultBack | 0xFF000000u);
  const uint32_t edge = styles->Shadow3D | 0xFF000000u;
  Canvas->FillRect({0, 0, w, 1}, edge);
  Canvas->FillRect({0, h - 1, w, h}, edge);
  Canvas->FillRect({0, 1, 1, h - 1}, edge);
  Canvas->FillRect({w - 1, 1, w, h - 1}, edge);
}

TPopupCreationScope::TPopupCreationScope(int32_t Mode)
    : Scheme_(gui::StyleSchemeIndex()), Accelerated_(gui::FormServicesOptions().Accelerated) {
  const bool dark = Mode == pmDark || (Mode != pmLight && DefaultPopupDark());
  gui::StyleSchemeIndex() = dark ? 1 : 0;
  // Popups draw through the system drawer: small, short-lived windows.
  gui::FormServicesOptions().Accelerated = false;
}

TPopupCreationScope::~TPopupCreationScope() {
  gui::StyleSchemeIndex() = Scheme_;
  gui::FormServicesOptions().Accelerated = Accelerated_;
}

// --- TPopupMenu ------------------------------------------------------------------

TPopupMenu::TPopupMenu(gui::TFrameControl* ParentControl, bool FillParent) : TPopupForm(ParentControl, FillParent) {
  core::TRect work{0, 0, 0, 0};
  gui::GetScreen()->GetWorkArea(work);
  MaxHeight = work.Bottom - work.Top - 2;
}

void TPopupMenu::CreateControls() {
  TPopupForm::CreateControls();
  ListBox = lists::CreateFrameListBox(this, u"MenuListBox");
  ListBox->SetPosition(1, 1);
  ListBox->ListBoxFlags |= lists::TFrameListBox::lbFixedWheelStep;
  ListBox->SetScrollBars(lists::TFrameScrollBox::sbVertical);
  ListBox->SetAutoScrollBars(true);
  ListBox->ViewPanel->SetColor(0);
  ListBox->ListFillsContent = 1;
  lists::TFrameList* list = ListBox->List;
  list->SetName(u"MenuList");
  list->HotTrack = 1;
  list->WrapAround = 0;
  list->SetColor(0);
  list->SetFocus();
}

void TPopupMenu::Dispose() {
  SetChosen(nullptr);
  ListBox = nullptr;
  TPopupForm::Dispose();
}

lists::TFrameList* TPopupMenu::GetList() const { return ListBox ? ListBox->List : nullptr; }

lists::TFrameListItem* TPopupMenu::AddItem(const core::UString& Text) {
  lists::TFrameList* list = GetList();
  if (!list) return nullptr;
  lists::TFrameListItem* item = list->AddItem(Text);
  ListenToItem(item);
  return item;
}

void TPopupMenu::ListenToItem(lists::TFrameListItem* Item) {
  if (Item) Item->GetEvents()->Add(gui::ceClick, this);
}

lists::TFrameListItem* TPopupMenu::AddDivider() {
  lists::TFrameList* list = GetList();
  return list ? list->InsertDivider(list->GetCount(), -1) : nullptr;
}

int32_t TPopupMenu::ChosenIndex() const {
  lists::TFrameList* list = GetList();
  lists::TFrameListItem* selected = list ? list->GetSelected() : nullptr;
  if (!selected || dynamic_cast<lists::TDivItem*>(selected)) return -1;
  return selected->ListIndex;
}

void TPopupMenu::FitToWidth(int32_t Width) {
  lists::TFrameList* list = GetList();
  if (!list) return;
  // Without a window of its own (a menu laid out elsewhere) there is no frame.
  const core::TRect window = FormServices ? gui::GetFormBoundsRect(FormServices) : core::TRect{0, 0, this->Width, 0};
  const int32_t frame = (window.Right - window.Left) - this->Width;
  int32_t w = std::max(Width - frame - 2, ListBox->GetWidth());
  int32_t h = list->GetHeightAt(w);
  list->SetSize(w, h);
  if (h > MaxHeight) {
    h = std::max(MaxHeight, 0);
    // Sized once so that the bar shows; the box then grows by the bar.
    ListBox->SetSize(w, h);
    w += w - ListBox->ViewPanel->Width;
  }
  ListBox->SetSize(w, h);
  SetSize(w + 2, h + 2);
}

void TPopupMenu::ClearChoice() {
  SetChosen(nullptr);
  Cancelled = false;
}

void TPopupMenu::SetChosen(lists::TFrameListItem* Item) {
  if (Chosen == Item) return;
  if (Chosen) Chosen->GetEvents()->Remove(gui::ceDisposing, this);
  Chosen = Item;
  if (Chosen) Chosen->GetEvents()->Add(gui::ceDisposing, this);
}

void TPopupMenu::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TPopupForm::HandleEvent(Sender, Tag, Param);
  if (Tag == gui::ceDisposing && Chosen && Sender == Chosen) {
    Chosen = nullptr;  // the item's list lets go of the subscription
    return;
  }
  if (Tag == gui::ceClick) {
    auto* item = dynamic_cast<lists::TFrameListItem*>(Sender);
    if (!item || dynamic_cast<lists::TDivItem*>(item)) return;
    lists::TFrameList* list = GetList();
    SetChosen(list ? list->GetSelected() : nullptr);
    Close();
  }
}

void TPopupMenu::CloseUp() {
  if (lists::TFrameList* list = GetList()) list->SetActiveControl(Chosen);
  Cancelled = Chosen == nullptr;
  TPopupForm::CloseUp();
}

TPopupMenu* CreatePopupMenu(core::TRef<gui::TFormServices>& Services) {
  return CreatePopupForm<TPopupMenu>(pmDefault, Services);
}

}  // namespace controls
