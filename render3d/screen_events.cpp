#include "render3d/screen_events.h"

#include "render3d/draw_screen.h"

namespace render3d {

void TDeviceKilledMessenger::Dispose() {
  // The device frees its attachments when it dies: the screen must forget it.
  if (Screen) Screen->DetachScreenFromDevice();
  Screen = nullptr;
  TRefObject::Dispose();
}

TScreenEvent::TScreenEvent(T3DScreen* OnScreen) : Screen(OnScreen) {
  if (!Screen) return;
  TScreenEvent*& head = Screen->FirstEvent();
  Next = head;
  head = this;
}

void TScreenEvent::Fire(int32_t Code, int64_t Param) {
  if (OnScreenEvent) OnScreenEvent(Screen, Code, Param);
}

void TScreenEvent::Dispose() {
  if (Screen) {
    TScreenEvent** link = &Screen->FirstEvent();
    while (*link && *link != this) link = &(*link)->Next;
    if (*link) *link = Next;
  }
  Next = nullptr;
  Screen = nullptr;
  TRefObject::Dispose();
}

void NotifyScreenEvents(TScreenEvent* First, int32_t Code, int64_t Param) {
  // The successor is read first, so a handler may destroy its own event.
  for (TScreenEvent* e = First; e && e->Screen;) {
    TScreenEvent* next = e->Next;
    e->Fire(Code, Param);
    e = next;
  }
}

}  // namespace render3d
