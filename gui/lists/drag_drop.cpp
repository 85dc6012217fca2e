#include "gui/lists/drag_drop.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "gui/lists/drag_window.h"

namespace lists {

// --- TDragDropData ----------------------------------------------------------------

TDragDropData::TDragDropData() { Formats.reserve(4); }

core::TMemoryStream* TDragDropData::AddFormat(const core::UString& Name, uint8_t Kind) {
  // Grows by doubling, from 4 (reserve keeps it so).
  if (Formats.size() == Formats.capacity()) Formats.reserve(Formats.capacity() * 2);
  auto* stream = core::Create<core::TMemoryStream>();
  Formats.push_back({stream, Name, Kind});
  return stream;
}

int32_t TDragDropData::IndexOfFormat(const core::UString& Name, uint8_t Kind) const {
  for (size_t i = 0; i < Formats.size(); ++i)
    if (Formats[i].Kind == Kind && Formats[i].Name == Name) return int32_t(i);
  return -1;
}

core::TMemoryStream* TDragDropData::FormatData(int32_t Index) const {
  return Index >= 0 && Index < FormatCount() ? Formats[size_t(Index)].Data : nullptr;
}

void TDragDropData::SetImage(raster::TImage* NewImage, core::TPoint Offset) {
  ImageOffset = Offset;
  if (NewImage == Image) {
    // The caller's reference of the image already held goes.
    if (NewImage) NewImage->Free();
    return;
  }
  core::Free(std::exchange(Image, NewImage));
  if (OnChange) OnChange(this);
}

void TDragDropData::Clear() {
  std::vector<TDragDropFormat> formats = std::move(Formats);
  Formats.clear();
  Formats.reserve(4);
  for (TDragDropFormat& f : formats) core::Free(f.Data);
}

void TDragDropData::Dispose() {
  Clear();
  OnChange = nullptr;
  core::FreeAndNilObj(Image);
  core::TRefObject::Dispose();
}

// --- TDragDropHelper --------------------------------------------------------------

TDragDropHelper::TDragDropHelper(TDragDropManager* Manager, gui::TFrameControl* Control)
    : Control(Control), Manager(Manager) {
  XYL_ASSERT(Manager, " >> TDragDropHelper.Create: DragManager=nil <<");
  if (Control) {
    core::AddRef(this);  // the tags' reference
    Control->GetTags()->Add(this);
    // An owner may keep the helper past its control: the control's end
    // takes it out of the drags, so no drag asks a control that is gone.
    Control->GetEvents()->Add(gui::ceDisposing, this);
  }
  Manager->RegisterHelper(this);
}

void TDragDropHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceDisposing && Control && Sender == Control) {
    if (Manager) Manager->UnregisterHelper(this);
    Control = nullptr;
    return;
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

void TDragDropHelper::Dispose() {
  if (Manager) Manager->UnregisterHelper(this);
  Manager = nullptr;
  if (gui::TFrameControl* c = std::exchange(Control, nullptr))
    if (c->Events) c->Events->Remove(gui::ceDisposing, this);
  os::TEventHandler::Dispose();
}

// --- TDragDropManager -------------------------------------------------------------

TDragDropManager::TDragDropManager()
    : StartMouse(core::Create<TMouseDataEx>()), Mouse(core::Create<TMouseDataEx>()) {}

void TDragDropManager::RegisterHelper(TDragDropHelper* Helper) {
  if (!Helper || Helper->Manager != this) return;
  if (std::find(Helpers.begin(), Helpers.end(), Helper) == Helpers.end()) Helpers.push_back(Helper);
  XYL_ASSERT(Helper->Control, " >> TDragDropManager.RegisterHelper: AHelper.Control=nil << ");
  gui::TFrameControl* root = gui::RootControlOf(Helper->Control);
  if (root && std::find(Roots.begin(), Roots.end(), root) == Roots.end()) {
    Roots.push_back(root);
    // A followed root has its disposal subscription already.
    if (root != Followed) root->GetEvents()->Add(gui::ceDisposing, this);
  }
}

void TDragDropManager::UnregisterHelper(TDragDropHelper* Helper) {
  auto it = std::find(Helpers.begin(), Helpers.end(), Helper);
  if (it == Helpers.end()) return;
  Helpers.erase(it);
  if (Target == Helper) Target = nullptr;
}

void TDragDropManager::Follow(gui::TFrameControl* Control) {
  StopFollowing();
  if (!Control) return;
  Followed = Control;
  Control->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceUnhandledKeyboardEvent}, this);
  // A root is followed for its disposal already.
  if (std::find(Roots.begin(), Roots.end(), Control) == Roots.end())
    Control->GetEvents()->Add(gui::ceDisposing, this);
}

void TDragDropManager::StopFollowing() {
  gui::TFrameControl* c = std::exchange(Followed, nullptr);
  if (!c || !c->Events) return;
  c->Events->Remove(gui::ceMouseEvent, this);
  c->Events->Remove(gui::ceUnhandledKeyboardEvent, this);
  // A followed root keeps its disposal subscription for the root list.
  if (std::find(Roots.begin(), Roots.end(), c) == Roots.end()) c->Events->Remove(gui::ceDisposing, this);
}

TDragDropData* TDragDropManager::StartDragDrop(gui::TFrameControl* Source,
                                               gui::TFrameControl* FollowedControl, gui::TMouseEx* MouseData,
                                               TDragOverEvent OnDragOverCb, TEndDragEvent OnEnd) {
  XYL_ASSERT(!Data, " >>> TDragDropManager.StartDragDrop Assigned(fData) <<< ");
  Data = core::Create<TDragDropDataEx>();
  Data->Source = Source;
  Data->OnChange = [this](TDragDropData* Changed) { ImageChanged(Changed); };
  if (FollowedControl) Follow(FollowedControl);
  StartMouse->Assign(MouseData);
  Mouse->Assign(MouseData);
  OnDragOver = std::move(OnDragOverCb);
  OnEndDrag = std::move(OnEnd);
  Moved = 0;
  Target = nullptr;
  return Data;
}

TDragDropHelper* TDragDropManager::HelperAt(gui::TMouseEx* MouseData) {
  if (Roots.empty() || !MouseData) return nullptr;
  // A copy: a helper's answer may register or unregister helpers.
  const std::vector<TDragDropHelper*> helpers = Helpers;
  for (TDragDropHelper* h : helpers) {
    if (!h->Control || std::find(Helpers.begin(), Helpers.end(), h) == Helpers.end()) continue;
    const core::TPoint p = gui::DeviceToControl(h->Control, MouseData->ScreenPos.X, MouseData->ScreenPos.Y);
    if (h->Control->ContainsPoint(p.X, p.Y) && h->CanAccept(Data, MouseData)) return h;
  }
  return nullptr;
}

bool TDragDropManager::IsHelper(TDragDropHelper* Helper) const {
  return Helper && std::find(Helpers.begin(), Helpers.end(), Helper) != Helpers.end();
}

void TDragDropManager::DragOver(gui::TFrameControl* /*Control*/, gui::TMouseEx* MouseData) {
  if (!Data || !MouseData) return;
  const core::TRef<TDragDropManager> hold(this);
  const core::TRef<TDragDropDataEx> data(Data);
  TDragDropHelper* target = HelperAt(MouseData);
  int32_t accept = 0;
  if (target != Target) {
    if (Target) Target->DragNotify(data.Get(), MouseData, 2);
    // The leave may have freed the new target, or ended this drag.
    if (Data != data.Get()) return;
    Target = IsHelper(target) ? target : nullptr;
    if (Target) accept = Target->DragNotify(data.Get(), MouseData, 0);
  } else if (Target) {
    accept = Target->DragNotify(data.Get(), MouseData, 1);
  }
  // A target's notice may have ended this drag (and another may run now).
  if (Data != data.Get()) return;
  if (DragForm && data->Image) {
    raster::TBitmap* b = data->Image->GetBitmap();
    const int32_t w = b ? b->Width() : 0, h = b ? b->Height() : 0;
    DragForm->MoveToXY(data->ImageOffset.X + MouseData->ScreenPos.X - StartMouse->ScreenPos.X + w / 2,
                       data->ImageOffset.Y + MouseData->ScreenPos.Y - StartMouse->ScreenPos.Y + h / 2);
  }
  Moved = 1;
  if (OnDragOver) {
    // A copy: the handler may end the drag, which clears the member.
    const TDragOverEvent onOver = OnDragOver;
    onOver(Target ? Target->Control : nullptr, data.Get(), MouseData, Target ? accept : 0);
  }
  if (Data == data.Get()) Mouse->Assign(MouseData);
}

void TDragDropManager::EndDragDrop(gui::TFrameControl* /*Control*/, bool Cancelled) {
  if (!Data) return;
  const core::TRef<TDragDropManager> hold(this);
  // The drag leaves the manager before anyone is told: a handler that frees
  // the followed control (which ends the drag again), ends it itself or
  // starts the next drag finds no drag running, and what runs after the
  // handlers touches only this drag's own pieces, never the next one's.
  const core::TRef<TDragDropDataEx> data = core::TRef<TDragDropDataEx>::Adopt(std::exchange(Data, nullptr));
  TDragDropHelper* target = std::exchange(Target, nullptr);
  const TEndDragEvent onEnd = std::exchange(OnEndDrag, nullptr);
  OnDragOver = nullptr;
  StopFollowing();
  data->OnChange = nullptr;
  TDragForm* form = std::exchange(DragForm, nullptr);
  const core::TRef<TMouseDataEx> mouse = core::New<TMouseDataEx>();
  mouse->Assign(Mouse);
  gui::TFrameControl* targetControl = target ? target->Control : nullptr;
  if (target) target->Drop(data.Get(), mouse.Get(), Cancelled);
  if (onEnd) onEnd(targetControl, data.Get(), mouse.Get(), Cancelled);
  // Clearing the image closes this drag's form.
  data->SetImage(nullptr, data->ImageOffset);
  FreeDragWindow(form);
}

void TDragDropManager::DoMouse(gui::TFrameControl* Control, gui::TMouseEx* MouseData) {
  if (!MouseData) return;
  // A handler may release the program-wide manager: it stays for this call.
  const core::TRef<TDragDropManager> hold(this);
  const int32_t kind = MouseData->Kind;
  if (kind == 0) {
    DragOver(Control, MouseData);
  } else if (kind == 2) {
    EndDragDrop(Control, !Moved);  // a release without a move cancels
  } else if (kind == 1 || kind == 3) {
    EndDragDrop(Control, true);  // another press or a double click
  }
  XYL_ASSERT(Mouse, " >>> TDragDropManager.DoMouse not Assigned(fMouse) <<< ");
  Mouse->Assign(MouseData);
}

void TDragDropManager::ImageChanged(TDragDropData* Changed) {
  if (!Changed->Image) {
    FreeDragWindow(DragForm);
    return;
  }
  raster::TBitmap* b = Changed->Image->GetBitmap();
  const int32_t w = b ? b->Width() : 0, h = b ? b->Height() : 0;
  if (!DragForm) DragForm = core::Create<TDragForm>(nullptr);
  core::AddRef(Changed->Image);
  DragForm->SetPicture(Changed->Image);
  DragForm->MoveToXY(Changed->ImageOffset.X + w / 2, Changed->ImageOffset.Y + h / 2);
  DragForm->Show();
}

void TDragDropManager::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // The drag's handlers may release the program-wide manager: it stays
  // until this event is handled.
  const core::TRef<TDragDropManager> hold(this);
  auto* control = dynamic_cast<gui::TFrameControl*>(Sender);
  if (Tag == gui::ceDisposing && control) {
    if (control == Followed) {
      StopFollowing();
      EndDragDrop(nullptr, true);
    }
    auto it = std::find(Roots.begin(), Roots.end(), control);
    if (it != Roots.end()) Roots.erase(it);
    return;
  }
  if (Tag == gui::ceMouseEvent && control && control == Followed) {
    DoMouse(control, static_cast<gui::TMouseEx*>(Param));
    return;
  }
  if (Tag == gui::ceUnhandledKeyboardEvent && control && control == Followed) {
    auto* key = static_cast<gui::TKeyboardData*>(Param);
    if (key && key->Kind == 1 && key->Key == 27 && Data) {
      key->Handled = 1;
      EndDragDrop(control, true);
    }
    return;
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

void TDragDropManager::Dispose() {
  EndDragDrop(nullptr, true);
  StopFollowing();
  for (gui::TFrameControl* root : Roots)
    if (root->Events) root->Events->Remove(gui::ceDisposing, this);
  Roots.clear();
  for (TDragDropHelper* h : Helpers) h->Manager = nullptr;
  Helpers.clear();
  FreeDragWindow(DragForm);
  core::FreeAndNilObj(StartMouse);
  core::FreeAndNilObj(Mouse);
  os::TEventHandler::Dispose();
}

// --- the program-wide manager -----------------------------------------------------

namespace {

struct TManagerSlot {
  TDragDropManager* Manager = nullptr;  // one reference
  bool ExitHandlerSet = false;
};
TManagerSlot g_Manager;

void EndDragDropUnit() {
  ReleaseDragDropManager();
  // The manager's drag form gave its window back to the pool just now.
  ReleaseDragWindows();
}

}  // namespace

TDragDropManager* GetDragDropManager() {
  if (!g_Manager.Manager) {
    g_Manager.Manager = core::Create<TDragDropManager>();
    if (!std::exchange(g_Manager.ExitHandlerSet, true)) std::atexit(&EndDragDropUnit);
  }
  return g_Manager.Manager;
}

void ReleaseDragDropManager() { core::FreeAndNilObj(g_Manager.Manager); }

TDragDropData* StartDragDrop(gui::TFrameControl* Source, gui::TMouseEx* MouseData, TDragOverEvent OnDragOver,
                             TEndDragEvent OnEnd) {
  return GetDragDropManager()->StartDragDrop(Source, Source, MouseData, std::move(OnDragOver),
                                             std::move(OnEnd));
}

TDragDropData* StartDragDropFrom(gui::TFrameControl* Source, gui::TFrameControl* FollowedControl,
                                 gui::TMouseEx* MouseData, TDragOverEvent OnDragOver, TEndDragEvent OnEnd) {
  return GetDragDropManager()->StartDragDrop(Source, FollowedControl, MouseData, std::move(OnDragOver),
                                             std::move(OnEnd));
}

void FinishDragDrop(gui::TFrameControl* Control) { GetDragDropManager()->EndDragDrop(Control, true); }

// --- drag-data string lists -------------------------------------------------------

int32_t WriteDragDropStrings(core::TStream* Stream, core::IStringList* List) {
  if (!Stream || !List) return -1;
  const int32_t count = List->GetCount();
  // A count is 16 bits: a longer string would wrap it and corrupt every
  // entry after it, so such a list is refused before a byte is written.
  for (int32_t i = 0; i < count; ++i)
    if (List->GetString(i).size() > 0xFFFF) return -1;
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    const core::UString s = List->GetString(i);
    if (s.empty()) continue;
    Stream->WriteWord(uint16_t(s.size()));
    Stream->WriteUnicodeString(s);
    ++written;
  }
  Stream->WriteWord(0);
  return written;
}

int32_t ReadDragDropStrings(core::TStream* Stream, core::IStringList* List) {
  if (!Stream || !List) return -1;
  const bool sized = Stream->GetSize() >= 0;
  uint16_t n = 0;
  if (sized) {
    if (Stream->GetRemaining() < 2) return -1;
    n = Stream->ReadWord();
  } else {
    uint8_t first[2] = {};
    if (Stream->ReadData(first, 2) != 2) return -1;
    n = uint16_t(first[0] | first[1] << 8);
  }
  int32_t read = 0;
  for (;; n = Stream->ReadWord()) {
    if (n == 0) return read;
    // The count is outside data: it is weighed against what the stream
    // still holds before anything is allocated for it.
    if (sized && Stream->GetRemaining() < 2 * int64_t(n)) return -1;
    core::UString s(n, u'\0');
    if (Stream->ReadUnicodeChars(s, 1, n) != n) return -1;
    List->Add(s);
    ++read;
  }
}

}  // namespace lists
