/*
 * Gives controls one interface to their form: bounds, state, modal runs, modeless children, menus
 * and saved placement. CreateForm calls the allocator, by default for a TDrawFormServices, which
 * creates a TServiceForm and a root control and wires the form's keyboard, size and move
 * callbacks. Controls find their services again through a TRootTag on the root control. Services
 * and form point at each other and either may be disposed first, so each clears the other's
 * pointer before freeing anything. Calls out to handlers may free the objects involved, which is
 * why local references and copied handlers recur throughout.
 */
#include "gui/core/form_services.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/hook_registry.h"
#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "gui/core/menu_desc.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/win_forms.h"
#include "platform/window/windows.h"

namespace gui {

namespace {

// Services now alive: raised by the constructor and lowered by Dispose.
int32_t g_LiveServices = 0;

TFormServices* AllocDrawFormServices(uint8_t Kind) { return core::Create<TDrawFormServices>(Kind); }
TAllocFormFunc g_AllocForm = &AllocDrawFormServices;
XYL_DECLARE_HOOK(g_AllocFormHook, "gui::SetAllocFormFunc");

// Sizes and centres in 64 bits: bounds and placement texts may hold any
// 32-bit values.
int64_t WidthOf(const core::TRect& R) { return int64_t(R.Right) - R.Left; }
int64_t HeightOf(const core::TRect& R) { return int64_t(R.Bottom) - R.Top; }
int64_t AreaOf(const core::TRect& R) { return WidthOf(R) * HeightOf(R); }

// One axis of a rectangle: the size kept within 32 bits, then the start
// moved so that the end is too.
void FitRange(int64_t Start, int64_t Size, int32_t& OutStart, int32_t& OutEnd) {
  Size = std::clamp<int64_t>(Size, 0, INT32_MAX);
  Start = std::clamp<int64_t>(Start, INT32_MIN, int64_t(INT32_MAX) - Size);
  OutStart = int32_t(Start);
  OutEnd = int32_t(Start + Size);
}

core::TRect RectAt(int64_t Left, int64_t Top, int64_t Width, int64_t Height) {
  core::TRect r;
  FitRange(Left, Width, r.Left, r.Right);
  FitRange(Top, Height, r.Top, r.Bottom);
  return r;
}

// One axis of FitToMonitor: the new start of a window [Start, End) in [AreaStart, AreaEnd).
int64_t FitAxis(int64_t Start, int64_t End, int64_t AreaStart, int64_t AreaEnd) {
  const int64_t size = End - Start, areaSize = AreaEnd - AreaStart;
  // A window at least as large as the area is centred and sticks out equally on both sides: 1200
  // in an area of 1000 starts at -100. Smaller windows move just as far as needed: [900, 1100) in
  // [0, 1000) starts at 800.
  if (size >= areaSize) return AreaStart + (areaSize - size) / 2;
  if (Start < AreaStart) return AreaStart;
  if (End > AreaEnd) return AreaEnd - size;
  return Start;
}

// The decimal integer of Text, or false (no sign but "-", no blanks, no overflow).
bool ParseInt(const core::UString& Text, int32_t& Value) {
  size_t i = 0;
  const bool negative = !Text.empty() && Text[0] == u'-';
  if (negative) ++i;
  if (i >= Text.size()) return false;
  int64_t v = 0;
  for (; i < Text.size(); ++i) {
    if (Text[i] < u'0' || Text[i] > u'9') return false;
    v = v * 10 + (Text[i] - u'0');
    // Checked after each digit, so v cannot overflow however long the text is. The extra 1 lets
    // "-2147483648" through; the same digits without the sign are refused below. Value is written
    // only on success, so a caller's default survives a bad text.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT32_MAX) return false;
  Value = int32_t(v);
  return true;
}

core::UString IntText(int64_t V) {
  const std::string s = std::to_string(V);
  return core::UString(s.begin(), s.end());
}

}  // namespace

TFormServicesOptions& FormServicesOptions() {
  static TFormServicesOptions options;
  return options;
}

// --- TRootTag -------------------------------------------------------------------

void TRootTag::Dispose() {
  // The services' pointer is cleared only if it still names this tag. When the services drop the
  // tag themselves they clear Services first, and this is skipped.
  if (Services && Services->RootTag == this) Services->RootTag = nullptr;
  Services = nullptr;
  core::TRefObject::Dispose();
}

// --- TFormServices --------------------------------------------------------------

TFormServices::TFormServices(uint8_t AKind) : Kind(AKind) {
  // The first services alive get mode 1, so closing that form frees it (see GetCloseAction); later
  // ones get 0 and are hidden. The count is of live objects: once all are gone, the next one is
  // first again.
  CloseMode = g_LiveServices == 0 ? 1 : 0;
  ++g_LiveServices;
  Events = core::Create<os::TEvents>(this, 16);
}

int32_t TFormServices::LiveCount() { return g_LiveServices; }

void TFormServices::Dispose() {
  // The notice goes out before the tag, the root control and the event list are let go. For a
  // TDrawFormServices this runs last, so its handlers find Form already null.
  if (Events) Events->Notify(seDestroying, nullptr);
  core::FreeAndNilObj(Events);
  if (RootTag) {
    TRootTag* tag = std::exchange(RootTag, nullptr);
    // Another holder of the tag may outlive these services; with the pointer cleared,
    // FormServicesOf returns null for it instead of a dead object.
    tag->Services = nullptr;
    core::Free(tag);
  }
  RootControl = nullptr;
  --g_LiveServices;
  os::TFormServices::Dispose();
}

// The tag carries one reference for these services and one for the tag list of the root control it
// hangs on. Moving to another control drops the old list's reference and adds one for the new
// list; passing null drops the services' own reference too. The old control must still be alive,
// since its tag list is searched.
void TFormServices::SetRootControl(TFrameControl* Control) {
  if (Control == RootControl) return;
  if (RootControl && RootTag) {
    core::TList* tags = RootControl->GetTags();
    const int32_t at = tags->IndexOf(RootTag);
    if (at >= 0) {
      tags->Delete(at);
      core::Free(RootTag);  // the tags' reference
    }
  }
  RootControl = Control;
  if (Control) {
    if (!RootTag) RootTag = core::Create<TRootTag>(this);
    core::AddRef(RootTag);
    Control->GetTags()->Add(RootTag);
  } else if (RootTag) {
    TRootTag* tag = std::exchange(RootTag, nullptr);
    tag->Services = nullptr;
    core::Free(tag);
  }
}

void TFormServices::SetEnabled(bool E) { Enabled = E ? 1 : 0; }
void TFormServices::SetCursor(int32_t C) { Cursor = C; }
void TFormServices::SetMinSize(int32_t Width, int32_t Height) { MinWidth = Width, MinHeight = Height; }
void TFormServices::SetLayeredImage(raster::TBitmap* Bitmap, float, bool Owned) {
  // The base shows no image but still honours the handover, so a caller passing Owned must not
  // free the bitmap afterwards.
  if (Owned) core::Free(Bitmap);
}

void TFormServices::SetMaximised(bool M) {
  if (IsMaximised() != M) SetState(fsMaximised, M);
}

uint8_t TFormServices::ShowModal(TFormServices* Owner) {
  // Both references are declared before restore and so are destroyed after it: its destructor
  // still has live objects to write to, even if the run freed the form or its owner.
  const core::TRef<TFormServices> keep(this);
  const core::TRef<TFormServices> owner(Owner);
  TFormServices* const previous = ModalOwner;
  ModalOwner = Owner;
  if (Owner) ++Owner->ModalChildCount;
  struct TRestore {
    TFormServices* Self;
    TFormServices* Owner;
    TFormServices* Previous;
    // Runs on an exception as well. HasModalOrMenu reads the child count, so a missed decrement
    // would leave the owner looking busy for good. Previous is put back so that a nested run
    // returns to the outer one's owner.
    ~TRestore() {
      Self->ModalOwner = Previous;
      if (Owner) --Owner->ModalChildCount;
    }
  } restore{this, Owner, previous};
  return ExecuteModal(Owner);
}

// Leaves 15% of the work area free at the left and right and 10% at the top and bottom: an area of
// 1920 by 1080 gives margins of 288 and 108, and a form of 1344 by 864.
void TFormServices::SetDefaultBounds() {
  const core::TRect area = PrimaryWorkArea();
  const int32_t dx = int32_t(std::nearbyint(0.15 * WidthOf(area)));
  const int32_t dy = int32_t(std::nearbyint(0.1 * HeightOf(area)));
  SetBoundsRect({area.Left + dx, area.Top + dy, area.Right - dx, area.Bottom - dy});
}

void TFormServices::SetPosition(int32_t X, int32_t Y) {
  const core::TRect r = GetBoundsRect();
  SetBoundsRect(RectAt(X, Y, WidthOf(r), HeightOf(r)));
}

void TFormServices::SetSize(int32_t W, int32_t H) {
  const core::TRect r = GetBoundsRect();
  SetBoundsRect(RectAt(r.Left, r.Top, W, H));
}

void TFormServices::SetClientSize(int32_t W, int32_t H) {
  if (!RootControl) return;
  core::TRect r = GetBoundsRect();
  // The outer bounds change by the difference between the wanted and the present client size, so
  // the border's thickness need not be known. With a root control 800 wide, asking for 1000 moves
  // the right edge by 200.
  r.Right += W - RootControl->GetWidth();
  r.Bottom += H - RootControl->GetHeight();
  SetBoundsRect(r);
}

void TFormServices::CenterInRect(const core::TRect& R) {
  // CenterOnWorkArea calls back here only with an area that is not empty, so the two cannot call
  // each other endlessly.
  if (IsEmptyRect(R)) return CenterOnWorkArea();
  const core::TRect b = GetBoundsRect();
  const int64_t w = WidthOf(b), h = HeightOf(b);
  SetBoundsRect(RectAt((int64_t(R.Left) + R.Right - w) / 2, (int64_t(R.Top) + R.Bottom - h) / 2, w, h));
}

void TFormServices::CenterOnWorkArea() {
  const core::TRect area = PrimaryWorkArea();
  if (!IsEmptyRect(area)) CenterInRect(area);
}

void TFormServices::FitToMonitor(bool Center) {
  TScreen* screen = GetScreen();
  if (screen->GetMonitorCount() == 0) return CenterOnWorkArea();
  const core::TRect bounds = GetBoundsRect();
  const TMonitor* best = nullptr;
  // Starts below zero so that the first monitor is taken even when the window touches none; best
  // is therefore set after the loop. A window wholly inside one work area returns early, even with
  // Center.
  int64_t bestArea = -1;
  for (int32_t i = 0; i < screen->GetMonitorCount(); ++i) {
    const TMonitor* m = screen->GetMonitor(i);
    const core::TRect common = IntersectRect(bounds, m->GetWorkArea());
    if (common == bounds && !IsEmptyRect(bounds)) return;  // wholly on this one
    const int64_t area = IsEmptyRect(common) ? 0 : AreaOf(common);
    if (area > bestArea) best = m, bestArea = area;
  }
  const core::TRect& work = best->GetWorkArea();
  if (Center) return CenterInRect(work);
  const int64_t left = FitAxis(bounds.Left, bounds.Right, work.Left, work.Right);
  const int64_t top = FitAxis(bounds.Top, bounds.Bottom, work.Top, work.Bottom);
  // Unchanged bounds are not set again.
  if (left == bounds.Left && top == bounds.Top) return;
  SetBoundsRect(RectAt(left, top, WidthOf(bounds), HeightOf(bounds)));
}

// --- TRootControl ---------------------------------------------------------------

TRootControl::TRootControl(TDrawFrame* Frame) : TFrameControl(Frame), StyleIndex(StyleSchemeIndex()) {}

TControlStyles* TRootControl::GetControlStyles() {
  if (!Styles) {
    // Made at the first request, for the style scheme that was current when the control was
    // constructed. The styles are shared, so this control takes a reference of its own and returns
    // it in Dispose.
    Styles = SharedControlStyles(StyleIndex, Frame ? Frame->Device : nullptr);
    core::AddRef(Styles);
  }
  return Styles;
}

void TRootControl::Dispose() {
  TFrameControl::Dispose();
  core::FreeAndNilObj(Styles);
}

// --- TFormComponent -------------------------------------------------------------

TFormComponent::TFormComponent(TFrameControl* Parent, bool Fill)
    : TFrameControl(Parent->CreateChildFrame()), ParentControl(Parent), FormServices(FormServicesOf(Parent)) {
  SetFillParent(Fill);
}

core::TRect TFormComponent::GetFillRect() {
  // With margins of 10 on each side, a parent of 400 by 300 gives {10, 10, 390, 290}.
  return {Margins.Left, Margins.Top, ParentControl->GetWidth() - Margins.Right,
          ParentControl->GetHeight() - Margins.Bottom};
}

void TFormComponent::SetFillParent(bool Fill) {
  // An unchanged state returns early, so the parent's resize event is subscribed to once. The
  // bounds are set at once as well, since the event reports only later changes.
  if (bool(FillParent) == Fill || !ParentControl) return;
  FillParent = Fill ? 1 : 0;
  if (Fill) {
    ParentControl->GetEvents()->Add(ceResized, this);
    SetBoundsRect(GetFillRect());
  } else {
    ParentControl->GetEvents()->Remove(ceResized, this);
  }
}

void TFormComponent::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == ceResized && Sender == ParentControl && FillParent) {
    SetBoundsRect(GetFillRect());
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TFormComponent::Dispose() {
  // The subscription goes with the handler; the parent may be gone already.
  ParentControl = nullptr;
  TFrameControl::Dispose();
}

// --- TFormPosHelper -------------------------------------------------------------

TFormPosHelper::TFormPosHelper(TKrForm* AForm) : Form(AForm) {
  XYL_ASSERT(Form, "krFormsUtils: TFormPosHelper without a form");
  NormalBounds = Form->Bounds();
  LastState = Form->WindowState();
  Form->Events()->AddCodes({feDestroying, fuPosition + 1, fuSize + 1, fuWindowState + 1}, this);
}

void TFormPosHelper::HandleEvent(core::TRefObject*, int32_t Tag, void*) {
  if (!Form) return;
  if (Tag == feDestroying) {
    Form = nullptr;
    return;
  }
  const bool maximised = Form->WindowState() & wsMaximized;
  // LastState changes only with the window state event. A bounds event that arrives first during a
  // restore is thus still seen as part of it, and the remembered bounds are put back instead of
  // being overwritten. Comparing the bounds first keeps the events of SetBounds from repeating
  // this.
  if ((LastState & wsMaximized) && !maximised && Form->Bounds() != NormalBounds) Form->SetBounds(NormalBounds);
  if (Tag == fuWindowState + 1) LastState = Form->WindowState();
  if (!maximised) NormalBounds = Form->Bounds();
}

void TFormPosHelper::Dispose() {
  // Form is null once the form has announced its end, and there is then nothing to unsubscribe
  // from.
  if (Form) Form->Events()->RemoveHandler(this);
  Form = nullptr;
  os::TEventHandler::Dispose();
}

// --- TServiceForm ---------------------------------------------------------------

TServiceForm::TServiceForm(bool Accelerated, TControllerFactory Factory) : TDrawFrameForm(Accelerated, Factory) {}

bool TServiceForm::CloseModelessChildren() {
  if (!Services) return false;
  bool closed = false;
  // Services is read again on every pass because closing a child can run code that frees it. Each
  // child is unlinked on both sides before its form is closed, so a nested call or the child's own
  // LeaveOwner does not meet it again. The newest child goes first.
  while (Services && !Services->ModelessChildren.empty()) {
    TDrawFormServices* child = Services->ModelessChildren.back();
    Services->ModelessChildren.pop_back();
    child->OwnerServices = nullptr;
    if (TServiceForm* form = child->Form) {
      const core::TRef<TServiceForm> keep(form);
      form->ReleaseShadow();
      form->Controller()->Close();
    }
    closed = true;
  }
  return closed;
}

void TServiceForm::ReleaseShadow() { core::FreeAndNilObj(Shadow); }

void TServiceForm::DoCommand(int32_t Kind) {
  const core::TRef<TServiceForm> keep(this);
  // An open popup (kind 5) takes the keyboard from its owner: that is no
  // reason to close it (a press outside it does).
  const bool toPopup = Kind == fuDeactivated && Services && !Services->ModelessChildren.empty() &&
                       Services->ModelessChildren.back()->Kind == 5;
  if ((Kind == fuActivated || Kind == fuDeactivated || Kind == fuNonClientButton) && !toPopup) CloseModelessChildren();
  // Hiding takes the shadow and the children along and leaves the owner's list, all before the
  // base handles the command. FollowVisibility comes last because it may release the services.
  if (Kind == fuVisible && !Visible()) {
    ReleaseShadow();
    CloseModelessChildren();
    if (Services) Services->LeaveOwner();
  }
  TDrawFrameForm::DoCommand(Kind);
  if (Kind == fuVisible) FollowVisibility();
}

void TServiceForm::FollowVisibility() {
  if (Visible()) {
    Freeing_ = false;
    // While visible, services with OwnsItself hold a reference to themselves through the form, so
    // a caller may drop its own. HoldsServices_ keeps repeated show commands from adding a second
    // one.
    if (!HoldsServices_ && Services && Services->OwnsItself) {
      core::AddRef(Services);
      HoldsServices_ = true;
    }
  } else if (!std::exchange(Freeing_, false)) {
    // May free the services and with them this form (the caller keeps it).
    ReleaseServicesHold();
  }
}

void TServiceForm::ReleaseServicesHold() {
  // The flag is cleared before the release, because Free may dispose this form and lead back here.
  if (!std::exchange(HoldsServices_, false) || !Services) return;
  core::Free(Services);
}

void TServiceForm::GetCloseAction(int32_t& Action) {
  if (Services && Services->OnCloseQuery) {
    // A copy: the query may free the services that hold it.
    const std::function<bool(TFormServices*)> query = Services->OnCloseQuery;
    if (!query(Services)) {
      Action = caNone;
      return;
    }
  }
  // Services is tested again after the query, which may have freed it; the form is then just
  // hidden.
  const uint8_t mode = Services ? Services->CloseMode : 0;
  XYL_ASSERT(mode <= 1, "krDrawFormServices: close mode " + std::to_string(mode));
  Action = mode == 0 ? caHide : caFree;
  // A form with a modal child refuses the close: nothing is freed then.
  Freeing_ = Action == caFree && !(Controller() && Controller()->ModalChild());
}

void TServiceForm::AdjustBounds(core::TRect& Rect) {
  TDrawFrameForm::AdjustBounds(Rect);
  if (!Services) return;
  const core::TRect& now = Bounds();
  // A minimum of 0 or less sets no limit. With MinWidth 300 and the form at left 100, dragging the
  // left edge to 250 while the right stays at 500 asks for 250: the left becomes 200 and the right
  // edge holds. Otherwise the left edge holds and the right one moves out.
  if (Services->MinWidth > 0 && WidthOf(Rect) < Services->MinWidth) {
    if (Rect.Left > now.Left)  // the left edge is being dragged
      FitRange(int64_t(Rect.Right) - Services->MinWidth, Services->MinWidth, Rect.Left, Rect.Right);
    else
      FitRange(Rect.Left, Services->MinWidth, Rect.Left, Rect.Right);
  }
  if (Services->MinHeight > 0 && HeightOf(Rect) < Services->MinHeight) {
    if (Rect.Top > now.Top)
      FitRange(int64_t(Rect.Bottom) - Services->MinHeight, Services->MinHeight, Rect.Top, Rect.Bottom);
    else
      FitRange(Rect.Top, Services->MinHeight, Rect.Top, Rect.Bottom);
  }
}

void TServiceForm::MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) {
  if (Services && !Services->ModelessChildren.empty()) {
    const core::TRef<TServiceForm> keep(this);
    if (Kind == 1) CloseModelessChildren();
    // With this option set, the owner's controls get no mouse messages while children were open,
    // including the press that just closed them.
    if (FormServicesOptions().ModelessChildrenTakeMouse) return;
  }
  TDrawFrameForm::MouseMessage(Shift, X, Y, Button, Kind);
}

void TServiceForm::Dispose() {
  // The controls of the tree keep their memory until the outermost handler
  // scope ends; a form freed outside every scope (its window's release
  // message, the program's own release) ends one here, or nothing would
  // return it.
  const THandlerScope scope;
  CloseModelessChildren();
  ReleaseShadow();
  // These callbacks capture the services or the root control, so they are dropped before either
  // goes away.
  OnKeyboard = nullptr;
  OnResized = nullptr;
  OnMoved = nullptr;
  if (Services) {
    Services->ReleaseMenuServices();
    Services->LeaveOwner();
    Services->SetRootControl(nullptr);
    // Cleared before the hold is released: that release may dispose the services, whose Dispose
    // would otherwise free this form a second time. The root control is freed later, after
    // SetRootControl has taken the tag off it.
    Services->Form = nullptr;
    ReleaseServicesHold();
    Services = nullptr;
  }
  HoldsServices_ = false;
  core::FreeAndNilObj(RootControl);
  TDrawFrameForm::Dispose();
}

// --- TDrawFormServices ----------------------------------------------------------

TDrawFormServices::TDrawFormServices(uint8_t AKind, TControllerFactory Factory)
    : TFormServices(AKind), Factory_(Factory) {
  // The form is created first because the position helper, the root control and the callbacks
  // below all need it.
  Form = core::Create<TServiceForm>(FormServicesOptions().Accelerated, Factory);
  switch (Kind) {
    case 1: Form->SetBorderIcons(Form->BorderIcons() & ~biMinimize); break;
    case 2: Form->SetFormKind(6); break;
    case 3: Form->SetFormKind(6), Form->SetBorderIcons(biSystemMenu); break;
    case 4: Form->SetBorderIcons(biSystemMenu | biMaximize); break;
    case 5: Form->SetFormKind(kPopupFormKind); break;
    case 6: Form->SetFormKind(4); break;
    default: break;
  }
  PosHelper = core::Create<TFormPosHelper>(Form);
  Form->SetUnowned(Kind != 3 && Kind != 4);
  core::AddRef(Form->RootFrame());  // the root control's own reference
  TRootControl* root = core::Create<TRootControl>(Form->RootFrame());
  KeyboardHandler = [root](TKeyboardData* Data) { root->DispatchKeyboard(Data); };
  Form->OnKeyboard = [this](TKeyboardData* Data) { RouteKey(Data); };
  Form->OnResized = [root](int32_t W, int32_t H) { root->SetSize(W, H); };
  Form->OnMoved = [root](int32_t, intptr_t, intptr_t) { root->Moved(); };
  const core::TPoint client = Form->ClientSize();
  // OnResized reports later changes only, so the starting client size is passed on by hand.
  root->SetSize(client.X, client.Y);
  SetRootControl(root);
  Form->RootControl = root;
  Form->Services = this;
  DesktopHook = core::Create<TDesktopChangeHook>();
  DesktopHook->OnChange = TDesktopChangeHook::TNotification::Of<&TDrawFormServices::DesktopChanged>(this);
}

void TDrawFormServices::DesktopChanged(TDesktopChangeHook*) {
  if (!RootControl) return;
  // Children holds spare slots past ChildCount.
  for (int32_t i = 0; i < RootControl->ChildCount; ++i) RootControl->Children[size_t(i)]->Invalidate();
  // The children were only marked as invalid; this lets the form handle it now.
  ProcessPending();
}

void TDrawFormServices::Dispose() {
  ReleaseMenuServices();
  core::FreeAndNilObj(DesktopHook);
  core::FreeAndNilObj(PosHelper);
  LeaveOwner();
  // Form is emptied before the free, and the form's pointer back is cleared, so the form's Dispose
  // skips its whole services part. The root control must lose its tag before that, since the form
  // frees it.
  if (TServiceForm* form = std::exchange(Form, nullptr)) {
    form->CloseModelessChildren();
    form->Services = nullptr;
    SetRootControl(nullptr);
    core::Free(form);
  }
  // Without a form the children were not closed above; they are only unlinked, so that none keeps
  // a pointer to these services.
  for (TDrawFormServices* child : ModelessChildren) child->OwnerServices = nullptr;
  ModelessChildren.clear();
  TFormServices::Dispose();
}

uintptr_t TDrawFormServices::DrawnFormWindow() const { return Form ? Form->Controller()->GetHandle() : 0; }

core::UString TDrawFormServices::GetCaption() { return Form ? Form->Caption() : core::UString(); }
void TDrawFormServices::SetCaption(const core::UString& Caption) {
  if (Form) Form->SetCaption(Caption);
}

bool TDrawFormServices::GetState(int32_t Which) {
  if (!Form) return false;
  switch (Which) {
    case fsVisible: return Form->Visible();
    case fsMinimised: return Form->WindowState() & wsMinimized;
    case fsMaximised: return Form->WindowState() & wsMaximized;
    case fsFullScreen: return FullScreen;
    case fsAccelerated: return Form->IsAccelerated();
    default: return false;
  }
}

void TDrawFormServices::SetState(int32_t Which, bool Value) {
  if (!Form) return;
  switch (Which) {
    case fsVisible: Form->SetVisible(Value); break;
    case fsMinimised:
    case fsMaximised: {
      const int32_t bit = Which == fsMinimised ? wsMinimized : wsMaximized;
      // Only the one bit changes; the other window state bits stay as they were.
      Form->SetWindowState(Value ? Form->WindowState() | bit : Form->WindowState() & ~bit);
      break;
    }
    case fsFullScreen: SetFullScreen(Value); break;
    case fsAccelerated: Form->SetAccelerated(Value); break;
    default: break;
  }
}

// Entering saves bounds, form kind and maximised state, and leaving puts them back. Form must
// exist, which SetState checks. Without a monitor for the form nothing changes and the flag stays
// off.
void TDrawFormServices::SetFullScreen(bool On) {
  if (bool(FullScreen) == On) return;
  if (On) {
    const TMonitor* monitor = GetScreen()->MonitorOfRect(Form->Bounds());
    if (!monitor) return;
    SavedBounds = Form->Bounds();
    SavedFormKind = Form->FormKind();
    SavedMaximised = (Form->WindowState() & wsMaximized) ? 1 : 0;
    Form->SetFormKind(0);
    // The maximised bit is set before the bounds, so TFormPosHelper does not record the monitor's
    // rectangle as the normal bounds.
    Form->SetWindowState(Form->WindowState() | wsMaximized);
    Form->SetBounds(monitor->GetBounds());
  } else {
    if (!SavedMaximised) Form->SetWindowState(Form->WindowState() & ~wsMaximized);
    Form->SetFormKind(SavedFormKind);
    Form->SetBounds(SavedBounds);
  }
  FullScreen = On ? 1 : 0;
  if (Form && RootControl) {
    const core::TPoint client = Form->ClientSize();
    RootControl->SetSize(client.X, client.Y);
  }
}

core::TRect TDrawFormServices::GetBoundsRect() { return Form ? Form->Bounds() : core::TRect{}; }
void TDrawFormServices::SetBoundsRect(const core::TRect& R) {
  if (Form) Form->SetBounds(R);
}
bool TDrawFormServices::IsForeground() { return Form && Form->Controller()->IsForeground(); }

void TDrawFormServices::SetEnabled(bool E) {
  if (bool(Enabled) == E) return;
  TFormServices::SetEnabled(E);
  if (Form) Form->InputLocked = !E;
}

void TDrawFormServices::SetCursor(int32_t C) {
  TFormServices::SetCursor(C);
  if (Form) Form->FormCursor = C;
}

void TDrawFormServices::SetMinSize(int32_t Width, int32_t Height) {
  TFormServices::SetMinSize(Width, Height);
  if (!Form) return;
  // The window manager keeps the user's resizing above it too.
  if (auto* controller = dynamic_cast<TWinFormController*>(Form->Controller())) controller->SetMinTrackSize(Width, Height);
  if (Form->Width() < Width || Form->Height() < Height) Form->SetBounds(Form->Bounds());
}

uint8_t TDrawFormServices::ExecuteModal(TFormServices* Owner) {
  // A run that ends without EndModal therefore returns 0.
  ModalResult = 0;
  if (!Form) return 0;
  // A window-layer form without a windowing backend never shows, so nothing
  // could end its loop: the run is over before it began, as if cancelled.
  const platform::TWindowBackend backend = platform::GetWindowBackend();
  if (dynamic_cast<TWinFormController*>(Form->Controller()) && !backend.Created && !backend.Shown) return 0;
  auto* owner = dynamic_cast<TDrawFormServices*>(Owner);
  Form->ShowModal(owner ? owner->Form : nullptr);
  return ModalResult;
}

void TDrawFormServices::EndModal(uint8_t Result) {
  if (!Form) {
    ModalResult = 0;
    return;
  }
  // Stored before the close, since the close is what lets ExecuteModal go on and return it. The
  // reference keeps the form alive until Close has returned.
  ModalResult = Result;
  const core::TRef<TServiceForm> keep(Form);
  Form->Controller()->Close();
}

void TDrawFormServices::ProcessPending() {
  if (!Form) return;
  const core::TRef<TServiceForm> keep(Form);
  // Nothing runs between the two calls; the work is done by Enter and Leave themselves.
  Form->Enter();
  Form->Leave();
}

bool TDrawFormServices::SetOwnerForm(TFormServices* Owner) {
  // A visible form cannot be given an owner. An owner that is no drawn form is no failure: the
  // form is shown on its own, without a shadow or a link.
  if (!Form || Form->Visible()) return false;
  auto* owner = dynamic_cast<TDrawFormServices*>(Owner);
  if (!owner || !owner->Form) {
    Form->Show(nullptr);
    return true;
  }
  OwnerServices = owner;
  // The shadow goes first, so that the form lies above it.
  // A popup (kind 5) casts none: it is no window of its own standing.
  if (FormServicesOptions().ModelessShadow && Kind != 5) {
    const core::TRect b = Form->Bounds();
    TKrForm* shadow = core::Create<TKrForm>(Factory_);
    shadow->SetFormKind(0);
    // Larger than the form by kShadowSize on every side, the same width ShadowAlpha fades over.
    shadow->SetBounds({b.Left - kShadowSize, b.Top - kShadowSize, b.Right + kShadowSize, b.Bottom + kShadowSize});
    if (auto* controller = dynamic_cast<TWinFormController*>(shadow->Controller())) {
      const int32_t w = shadow->Width(), h = shadow->Height();
      core::TRef<raster::TDirectBitmap> image = raster::TDirectBitmap::TryCreate(
          w, h, raster::GetPixelFormat(std::string_view("A8R8G8B8")));
      if (image) {
        const std::vector<uint8_t> alpha = ShadowAlpha(w, h);
        for (int32_t y = 0; y < h; ++y) {
          auto* row = reinterpret_cast<uint32_t*>(image->Lines8(y));
          // Black with the alpha in the top byte, as A8R8G8B8 lays it out.
          for (int32_t x = 0; x < w; ++x) row[x] = uint32_t(alpha[size_t(y) * size_t(w) + size_t(x)]) << 24;
        }
        // On the scale of 0 to 256 that SetLayeredImage below uses, 64 is a quarter of full
        // strength.
        controller->SetLayeredImage(image.Get(), 64);
      }
    }
    shadow->Show(owner->Form);
    Form->Shadow = shadow;
  }
  Form->Show(owner->Form);
  // The form may have been hidden again while it was being shown. The link is then undone, yet the
  // answer is true because the request was carried out.
  if (!Form->Visible()) {
    Form->ReleaseShadow();
    OwnerServices = nullptr;
    return true;
  }
  // Listed only after the form is shown: an owner that loses activation during Show finds no such
  // child to close.
  owner->ModelessChildren.push_back(this);
  return true;
}

void TDrawFormServices::LeaveOwner() {
  if (!OwnerServices) return;
  auto& list = OwnerServices->ModelessChildren;
  // Does no harm when this child is not in the list, as when LeaveOwner runs during Show.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  OwnerServices = nullptr;
}

core::TRect TDrawFormServices::GetNormalBounds() {
  if (PosHelper && PosHelper->Form) return PosHelper->NormalBounds;
  return GetBoundsRect();
}

bool TDrawFormServices::IsKeyDown(uint32_t Key) { return Form && Form->Controller()->IsKeyDown(Key); }

void TDrawFormServices::SetLayeredImage(raster::TBitmap* Bitmap, float Alpha, bool Owned) {
  if (Form && Bitmap)
    if (auto* controller = dynamic_cast<TWinFormController*>(Form->Controller()))
      controller->SetLayeredImage(Bitmap, std::clamp(int32_t(std::nearbyint(Alpha * 256.0f)), 0, 256));
  if (Owned) core::Free(Bitmap);
}

void TDrawFormServices::SetTaskbarProgress(int32_t State, double Value) {
  if (Form) Form->Controller()->SetTaskbarProgress(State, Value);
}

void TDrawFormServices::SetCaretInfo(const TCaretInfo& Info) {
  auto* controller = Form ? dynamic_cast<TWinFormController*>(Form->Controller()) : nullptr;
  if (!controller) return;
  TImeState state;
  state.Enabled = Info.Active;
  if (Info.Active) {
    const core::TPoint origin = Form->FormClientToScreen({0, 0});
    // The caret comes in screen coordinates and is passed on relative to the client area: 510, 320
    // with the client origin at 500, 300 gives 10, 20. An inactive caret sends a state with just
    // Enabled off.
    state.Position = {Info.Position.X - origin.X, Info.Position.Y - origin.Y};
    state.FontFace = Info.Font.Name;
    state.FontSize = Info.Height;
    state.FontStyle = Info.Font.Style;
  }
  controller->SetImeState(state);
}

TMenuServices* TDrawFormServices::GetMenuServices() {
  // Made on first use, and tried again at the next call if creation gave nothing. HasModalOrMenu
  // asks MadeMenuServices instead, so that a mere question does not create them.
  if (!MenuServices_ && Form && Form->RootControl) {
    MenuServices_ = CreateMenuServices(Form, Form->RootControl->GetControlStyles());
    if (MenuServices_)
      MenuServices_->OnHeightChanged =
          core::TKeptMethod<void(TMenuServices*)>::Of<&TDrawFormServices::MenuHeightChanged>(this);
  }
  return MenuServices_;
}

void TDrawFormServices::ReleaseMenuServices() { core::FreeAndNilObj(MenuServices_); }

void TDrawFormServices::MenuHeightChanged(TMenuServices* /*Services*/) {
  if (Form) Form->ResizeSurface(true);
}

void TDrawFormServices::RouteKey(TKeyboardData* Data) {
  if (!ModelessChildren.empty()) {
    TDrawFormServices* child = ModelessChildren.back();
    // The newest modeless child gets the keys in place of this form. If it is disabled the key is
    // dropped, not handed back to the owner.
    if (!child->Enabled || !child->Form || !child->KeyboardHandler) return;
    const core::TRef<TServiceForm> form(child->Form);
    // A copy: the handler may free the services that hold it.
    const std::function<void(TKeyboardData*)> handler = child->KeyboardHandler;
    form->Enter();
    try {
      handler(Data);
    } catch (...) {
      // Enter and Leave must stay paired even when the handler throws.
      form->Leave();
      throw;
    }
    form->Leave();
    return;
  }
  if (!Enabled || !KeyboardHandler) return;
  const std::function<void(TKeyboardData*)> handler = KeyboardHandler;
  handler(Data);
}

// --- the factory ----------------------------------------------------------------

TAllocFormFunc SetAllocFormFunc(TAllocFormFunc Func) {
  // Func may be null; CreateForm then asserts until an allocator is set again. The previous one is
  // returned so that a caller can restore it.
  if (Func) g_AllocFormHook.MarkInstalled();
  return std::exchange(g_AllocForm, Func);
}

core::TRef<TFormServices> CreateForm(uint8_t Kind, bool SetDefault) {
  XYL_ASSERT(g_AllocForm, "AllocFormFunc not Assigned");
  const raster::TColor32 back = GetStylesStore(StyleSchemeIndex())->GradientColor(0);
  // The form colour is set before the allocator makes the form. A back colour of 0xFF336699 is
  // passed as 0x33, 0x66, 0x99.
  SetFormColor(uint8_t(back >> 16), uint8_t(back >> 8), uint8_t(back));
  // Adopt takes over the reference the allocator returned rather than adding another.
  core::TRef<TFormServices> services = core::TRef<TFormServices>::Adopt(g_AllocForm(Kind));
  XYL_ASSERT(services, "FormServices not Allocated");
  if (SetDefault) services->SetDefaultBounds();
  return services;
}

TFormServices* FormServicesOf(TFrameControl* Control) {
  TFrameControl* root = RootControlOf(Control);
  if (!root) return nullptr;
  TRootTag* tag = root->FindTag<TRootTag>();
  // A tag can outlast its services; its pointer is null by then, and so is the result.
  return tag ? tag->Services : nullptr;
}

core::TRect GetFormBoundsRect(TFormServices* Services) {
  return Services ? Services->GetBoundsRect() : core::TRect{0, 0, 0, 0};
}

bool HasModalOrMenu(TFormServices* Services) {
  if (!Services) return false;
  if (Services->ModalChildCount > 0) return true;
  // A form that never asked for menu services has no menu open.
  TMenuServices* menus = Services->MadeMenuServices();
  return menus && (menus->IsPopupPending() || menus->IsShowing());
}

bool PopupMenuAt(TFormServices* Services, TMenuDesc* Menu, int32_t X, int32_t Y, bool Owned) {
  TMenuServices* menus = Services ? Services->GetMenuServices() : nullptr;
  if (!menus) {
    // An owned menu is taken over on every path, including this failure, so the caller must not
    // free it after the call.
    if (Owned) core::Free(Menu);
    return false;
  }
  // The services leave an empty description alone, so a reference handed
  // over with one is released here.
  if (Owned && Menu && Menu->Count() == 0) {
    core::Free(Menu);
    return true;
  }
  menus->Popup(X, Y, Menu, Owned);
  return true;
}

TMenuDesc* MenuDescFromText(const core::UString& Owner, const core::UString& Text) {
  auto* menu = core::Create<TMenuDesc>(Owner);
  if (Text.empty()) return menu;
  size_t start = 0;
  // The test includes the end of the text, so "Open," gives a second, empty item.
  // "Open|open|Ctrl+O,Exit" gives two items, the second with an empty name and no shortcut.
  while (start <= Text.size()) {
    const size_t end = std::min(Text.find(u',', start), Text.size());
    const std::u16string_view item(Text.data() + start, end - start);
    // caption|name|shortcut: a missing part is empty.
    std::u16string_view parts[3];
    size_t from = 0;
    for (int32_t i = 0; i < 3 && from <= item.size(); ++i) {
      // The last part runs to the end of the item, so further bars stay in the shortcut text.
      const size_t bar = i < 2 ? std::min(item.find(u'|', from), item.size()) : item.size();
      parts[i] = item.substr(from, bar - from);
      from = bar + 1;
    }
    menu->AddItem(core::UString(parts[0]), core::UString(parts[1]), true);
    // A text the parser refuses leaves the new item without a shortcut.
    if (!parts[2].empty()) menu->SetShortCutText(core::UString(parts[2]), menu->Count() - 1);
    start = end + 1;
  }
  return menu;
}

// --- placement ------------------------------------------------------------------

core::TRect PrimaryWorkArea() {
  // Preset to empty, which callers such as CenterOnWorkArea can test if no work area is filled in.
  core::TRect area{0, 0, 0, 0};
  GetScreen()->GetWorkArea(area);
  return area;
}

void FormPosToString(core::UString& Text, TFormServices* Services, const core::TRect& Area) {
  Text.clear();
  if (!Services) return;
  const core::TRect area = IsEmptyRect(Area) ? PrimaryWorkArea() : Area;
  // The normal bounds are written, not the current ones, so a maximised form keeps its restored
  // size. In an area of 1920 by 1040, bounds {660, 270, 1460, 870} have their centre at 1060, 570
  // against 960, 520, which gives "100,50,800,600".
  const core::TRect b = Services->GetNormalBounds();
  const int64_t dx = (int64_t(b.Left) + b.Right) / 2 - (int64_t(area.Left) + area.Right) / 2;
  const int64_t dy = (int64_t(b.Top) + b.Bottom) / 2 - (int64_t(area.Top) + area.Bottom) / 2;
  Text.append(IntText(dx)).append(u",").append(IntText(dy)).append(u",");
  Text.append(IntText(WidthOf(b))).append(u",").append(IntText(HeightOf(b)));
  if (Services->IsMaximised()) Text.append(u",1");
}

void FormPosFromString(TFormServices* Services, const core::UString& Text, const core::TRect& Area,
                       int32_t DefaultWidth, int32_t DefaultHeight) {
  if (!Services) return;
  // A field that is missing or is no integer keeps its value here: centred, the default size, not
  // maximised.
  int32_t values[5] = {0, 0, DefaultWidth, DefaultHeight, 0};
  size_t start = 0;
  for (int32_t i = 0; i < 5 && start <= Text.size(); ++i) {
    size_t end = Text.find(u',', start);
    if (end == core::UString::npos) end = Text.size();
    int32_t v;
    if (ParseInt(Text.substr(start, end - start), v)) values[i] = v;
    start = end + 1;
  }
  const core::TRect area = IsEmptyRect(Area) ? PrimaryWorkArea() : Area;
  // A size of none or less is no size: the default stands.
  const int64_t width = values[2] > 0 ? values[2] : DefaultWidth;
  const int64_t height = values[3] > 0 ? values[3] : DefaultHeight;
  // Reverses FormPosToString: "100,50,800,600" in an area of 1920 by 1040 gives 960 + 100 - 400 =
  // 660 and 520 + 50 - 300 = 270.
  const int64_t left = (int64_t(area.Left) + area.Right) / 2 + values[0] - width / 2;
  const int64_t top = (int64_t(area.Top) + area.Bottom) / 2 + values[1] - height / 2;
  // The order matters: the bounds are set and moved onto a monitor while the form can still take
  // them, and maximising comes last so that they remain its normal bounds.
  Services->SetBoundsRect(RectAt(left, top, width, height));
  Services->FitToMonitor(false);
  Services->SetMaximised(values[4] != 0);
}

// --- the drop shadow ------------------------------------------------------------

uint8_t ShadowCurve(float F) {
  if (F <= 128.0f) return uint8_t(std::nearbyint(F * F / 128.0f));
  const float g = 255.0f - F;
  return uint8_t(255.0f - std::nearbyint(g * g / 128.0f));
}

std::vector<uint8_t> ShadowAlpha(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) return {};
  std::vector<uint8_t> column(size_t(Width), 255);
  // At most half the size, so in a small shadow the bands from opposite sides meet without
  // overlapping. The slope still follows kShadowSize, so such a shadow stays fainter.
  const int32_t bandX = std::min(kShadowSize, Width / 2), bandY = std::min(kShadowSize, Height / 2);
  for (int32_t i = 0; i < bandX; ++i) {
    const uint8_t a = ShadowCurve(float(i) * 255.0f / float(kShadowSize));
    column[size_t(i)] = a;
    column[size_t(Width - 1 - i)] = a;
  }
  std::vector<uint8_t> alpha(size_t(Width) * size_t(Height), 0);
  for (int32_t y = 0; y < Height; ++y) {
    uint8_t* row = &alpha[size_t(y) * size_t(Width)];
    // The distance to the nearer horizontal edge, which makes top and bottom mirror each other.
    const int32_t j = std::min(y, Height - 1 - y);
    if (j < bandY) {
      const uint32_t factor = ShadowCurve(float(j) * 256.0f / float(kShadowSize));
      // The corners fade in both directions because the two curves are multiplied: 255 with a
      // factor of 128 gives 127. In the outermost row the factor is 0, so it is fully transparent.
      for (int32_t x = 0; x < Width; ++x) row[x] = uint8_t(column[size_t(x)] * factor / 256);
    } else {
      // Between the bands only the sides are filled. The middle stays transparent; in SetOwnerForm
      // the form itself lies over it.
      for (int32_t x = 0; x < bandX; ++x) {
        row[x] = column[size_t(x)];
        row[Width - 1 - x] = column[size_t(Width - 1 - x)];
      }
    }
  }
  return alpha;
}

}  // namespace gui
