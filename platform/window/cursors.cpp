/*
 * Keeps a record for each cursor and hands out the record's address as the handle. Incoming
 * handles are looked up among the known records before they are used. The SDL cursor behind a
 * record is made only when SetCursor shows it with video running, so the rest works without a
 * display. One mutex guards the records and the current cursor.
 */
#include "platform/window/cursors.h"
#include "platform/window/windows.h"

#include <SDL.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace platform {
namespace {

struct TCursorRecord {
  TCursorInfo Info;
  TSystemCursor Kind = TSystemCursor::Arrow;
  std::vector<uint32_t> Pixels;  // empty for a system cursor
  SDL_Cursor* Made = nullptr;    // the window system's cursor, once shown
};

struct TCursorState {
  std::mutex Lock;
  // Membership here is what lets DestroyCursor free a record; shared records are never in it.
  std::set<TCursorRecord*> Owned;  // made by CreateColorCursor
  // Indexed by the value of TSystemCursor, Arrow 0 to Wait 9. A new kind needs a larger array and
  // a new bound in SystemCursor.
  TCursorRecord* Shared[10] = {};
  TCursorHandle Current = 0;
  bool Set = false;  // SetCursor has been called
};

// Never destroyed: nothing runs in static teardown.
TCursorState& Cursors() {
  static TCursorState* state = new TCursorState;
  return *state;
}

SDL_SystemCursor SdlKind(TSystemCursor Kind) {
  switch (Kind) {
    case TSystemCursor::SizeWE:
      return SDL_SYSTEM_CURSOR_SIZEWE;
    case TSystemCursor::SizeNS:
      return SDL_SYSTEM_CURSOR_SIZENS;
    case TSystemCursor::IBeam:
      return SDL_SYSTEM_CURSOR_IBEAM;
    case TSystemCursor::Hand:
      return SDL_SYSTEM_CURSOR_HAND;
    case TSystemCursor::Cross:
      return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case TSystemCursor::SizeNESW:
      return SDL_SYSTEM_CURSOR_SIZENESW;
    case TSystemCursor::SizeNWSE:
      return SDL_SYSTEM_CURSOR_SIZENWSE;
    case TSystemCursor::SizeAll:
      return SDL_SYSTEM_CURSOR_SIZEALL;
    case TSystemCursor::Wait:
      return SDL_SYSTEM_CURSOR_WAIT;
    default:
      return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// The record's system cursor, made on first need; nil without a window system.
SDL_Cursor* Made(TCursorRecord* R) {
  // A nil result is not remembered as final: the next SetCursor tries again, for instance once
  // video has started.
  if (R->Made || !SDL_WasInit(SDL_INIT_VIDEO)) return R->Made;
  // No pixels marks a system shape; a colour cursor has at least one.
  if (R->Pixels.empty()) {
    R->Made = SDL_CreateSystemCursor(SdlKind(R->Kind));
  } else {
    // The surface borrows the record's pixels without copying them, so they must stay in place
    // while it exists. The pitch is in bytes, four per pixel, and the masks match 0xAARRGGBB.
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(R->Pixels.data(), R->Info.Width, R->Info.Height, 32,
                                              R->Info.Width * 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (s) {
      R->Made = SDL_CreateColorCursor(s, R->Info.HotX, R->Info.HotY);
      SDL_FreeSurface(s);
    }
  }
  return R->Made;
}

// Compares the handle's address with the known records before anything is read through it, so a
// stale or made-up handle gives nil. The caller holds the lock.
TCursorRecord* FindCursorRecord(TCursorState& S, TCursorHandle Cursor) {
  auto* r = reinterpret_cast<TCursorRecord*>(Cursor);
  if (!r) return nullptr;
  if (S.Owned.count(r)) return r;
  for (TCursorRecord* shared : S.Shared)
    if (shared == r) return r;
  return nullptr;
}

}  // namespace

TCursorHandle SystemCursor(TSystemCursor Kind) {
  const int32_t k = int32_t(Kind);
  if (k < 0 || k >= 10) return 0;
  TCursorState& s = Cursors();
  std::lock_guard lock(s.Lock);
  if (!s.Shared[k]) {
    s.Shared[k] = new TCursorRecord;
    s.Shared[k]->Kind = Kind;
    // Fixed nominal figures: the real size and hot spot of the system shape are not asked for.
    s.Shared[k]->Info = {32, 32, 0, 0, true};
  }
  return reinterpret_cast<TCursorHandle>(s.Shared[k]);
}

TCursorHandle CreateColorCursor(const uint32_t* Pixels, int32_t Width, int32_t Height, int32_t Stride,
                                int32_t HotX, int32_t HotY) {
  if (!Pixels || Width < 1 || Height < 1 || Width > 1024 || Height > 1024 || Stride < Width) return 0;
  auto r = std::make_unique<TCursorRecord>();
  // With a width of 16, a HotX of 20 becomes 15 and one of -3 becomes 0.
  r->Info = {Width, Height, std::clamp(HotX, 0, Width - 1), std::clamp(HotY, 0, Height - 1), false};
  r->Pixels.resize(size_t(Width) * size_t(Height));
  // Copying row by row drops the padding: with width 3 and stride 4, row 1 is read from offset 4
  // and stored at offset 3.
  for (int32_t y = 0; y < Height; ++y)
    std::copy_n(Pixels + size_t(y) * size_t(Stride), Width, r->Pixels.data() + size_t(y) * size_t(Width));
  TCursorState& s = Cursors();
  std::lock_guard lock(s.Lock);
  return reinterpret_cast<TCursorHandle>(*s.Owned.insert(r.release()).first);
}

bool DestroyCursor(TCursorHandle Cursor) {
  TCursorState& s = Cursors();
  std::lock_guard lock(s.Lock);
  auto* r = reinterpret_cast<TCursorRecord*>(Cursor);
  // The erase is also the ownership test: it removes nothing for a shared or unknown handle, and r
  // is not dereferenced until it has succeeded.
  if (!r || !s.Owned.erase(r)) return false;
  // The default cursor goes up before the SDL cursor is freed below, so the one on screen is not
  // the one being freed.
  if (s.Current == Cursor) {
    s.Current = 0;
    s.Set = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetCursor(SDL_GetDefaultCursor());
  }
  if (r->Made) SDL_FreeCursor(r->Made);
  delete r;
  return true;
}

TCursorHandle SetCursor(TCursorHandle Cursor) {
  TCursorState& s = Cursors();
  std::lock_guard lock(s.Lock);
  TCursorRecord* r = FindCursorRecord(s, Cursor);
  // An unknown handle changes nothing and answers the cursor still in use. Handle 0 passes on,
  // since it asks to hide the pointer.
  if (Cursor && !r) return s.Current;
  const TCursorHandle previous = s.Set ? s.Current : 0;
  s.Current = Cursor;
  s.Set = true;
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    if (!r) {
      SDL_ShowCursor(SDL_DISABLE);
    } else {
      // If SDL cannot make the cursor the old shape stays, but the pointer is still shown, as an
      // earlier SetCursor(0) may have hidden it.
      if (SDL_Cursor* c = Made(r)) SDL_SetCursor(c);
      SDL_ShowCursor(SDL_ENABLE);
    }
  }
  return previous;
}

TCursorHandle GetCursor() {
  TCursorState& s = Cursors();
  std::lock_guard lock(s.Lock);
  return s.Current;
}

bool GetCursorInfo(TCursorHandle Cursor, TCursorInfo& Info) {
  TCursorState& s = Cursors();
  std::lock_guard lock(s.Lock);
  const TCursorRecord* r = FindCursorRecord(s, Cursor);
  // Info is left untouched for an unknown handle.
  if (r) Info = r->Info;
  return r != nullptr;
}

}  // namespace platform

namespace platform {
// The backend is asked first, and SDL's answer serves when there is no such call or it fails.
// Without video X and Y are left as they were.
bool GetCursorPos(int32_t& X, int32_t& Y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  // SDL answers the position it last saw in an event: a pointer that left
  // our windows (moved by another program, or by XTest) keeps its old place
  // there. The backend asks the window system itself where it can.
  if (const TWindowBackend backend = GetWindowBackend(); backend.CursorPos && backend.CursorPos(X, Y)) return true;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  X = x;
  Y = y;
  return true;
}
}  // namespace platform
