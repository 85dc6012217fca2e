/*
 * Tears down a Direct3D 9 device together with everything that was made on it. CheckDeviceLoss
 * takes the store of a lost renderer off its owner and frees it; Dispose runs Discard, which
 * empties the lists of users, tells each one, and then gives up the device. The lists and the
 * Device pointer are handled under the Direct3D lock.
 */
#include "render3d/dx_devstore.h"

#include <cstdio>

#include "core/log.h"
#include "core/threads.h"
#include "core/utf8.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/dx_engine.h"
#include "render3d/dx_log.h"
#include "render3d/dx_renderer.h"
#include "render3d/dx_texture.h"
#include "render3d/dx_vertex.h"

namespace render3d {

using namespace platform::d3d9;

void DxLog(const std::string& Line) { core::GetLog()->Add(core::AsciiToUString(Line)); }

std::string DxRectText(const TRect& R) {
  // Four numbers of at most 11 characters, the punctuation and the end mark need 53 bytes, so 96
  // always suffice.
  char text[96];
  std::snprintf(text, sizeof text, "(%d, %d, %d, %d)", R.Left, R.Top, R.Right, R.Bottom);
  return text;
}

// The store starts with empty lists. Dispose frees those four lists but does not release Engine or
// Owner.
TDevStore::TDevStore(T3DEngine9* OfEngine, TDrawDevice* OfDevice) : Engine(OfEngine), Owner(OfDevice) {
  Renderers = core::Create<core::TList>();
  Textures = core::Create<core::TList>();
  VertexLists = core::Create<core::TList>();
  Shaders = core::Create<core::TList>();
}

namespace {

// Takes the last item of List out and answers it (nil for an empty list).
template <class T>
T* PopLast(core::TList* List) {
  if (List->Count() == 0) return nullptr;
  auto* item = static_cast<T*>(List->Last());
  List->Delete(List->Count() - 1);
  return item;
}

}  // namespace

void TDevStore::Discard() {
  IDirect3DDevice9Ex* device = nullptr;
  bool post = false;
  TRect placement;
  {
    TDirect3DGuard guard(Direct3DLock());
    auto* first = static_cast<T3DRenderer9*>(Renderers->First());
    // Read before the renderers are killed, because afterwards the list no longer has a first one
    // to ask.
    const bool exclusive = ExclusiveDevice || (first && first->ExclusiveWanted);
    if (exclusive && Owner) {
      auto* rw = Owner->FindAttachment<TRectangleWrapper>();
      placement = rw ? rw->Placement : Owner->Bounds;
      DxLog("Store.Dispose FullScreen, R= " + DxRectText(placement));
    }
    // Each user is taken out of its list before it is told, so a handler that
    // frees the object finds nothing left to remove.
    while (auto* renderer = static_cast<T3DRenderer9*>(Renderers->Last())) renderer->Kill();
    // The list holds two kinds of object, so entries are popped as their common base and told
    // apart by dynamic_cast.
    while (auto* object = PopLast<core::TRefObject>(Textures)) {
      if (auto* texture = dynamic_cast<T3DTexture9*>(object)) {
        DetachTexture(texture);
        if (texture->OnRelease) texture->OnRelease();
      } else if (auto* volume = dynamic_cast<TVolumeTexture9*>(object)) {
        DetachVolume(volume);
        if (volume->OnRelease) volume->OnRelease();
      }
    }
    while (auto* list = PopLast<T3DVertexList9>(VertexLists)) {
      list->ReleaseDeviceObjects();
      if (list->OnRelease) list->OnRelease();
    }
    while (auto* shader = PopLast<T3DShader9>(Shaders)) {
      shader->ReleaseDeviceObjects();
      if (shader->OnRelease) shader->OnRelease();
    }
    device = Device;
    // Cleared under the lock before the device is given up, so a second Discard, such as the one
    // from Dispose, finds no device to release again.
    Device = nullptr;
    // An exclusive device is handed to the engine with its window and placement instead of being
    // released here; without an engine or owner it is released directly.
    if (device && exclusive && Engine && Owner) {
      if (core::IsMainThread()) {
        Engine->PostRelease(device, Owner->WindowHandle, placement);
      } else {
        DxLog("TDevStore.Dispose, not main thread");
        post = true;
      }
    } else if (device) {
      device->Release();
    }
  }
  FreeStagingPool(this);
  // Posting takes the application's guard, which is never held with the Direct3D lock.
  if (post) Engine->PostRelease(device, Owner ? Owner->WindowHandle : 0, placement);
}

void TDevStore::Dispose() {
  // Must come first, since it walks the lists that are freed next.
  Discard();
  core::FreeAndNilObj(Renderers);
  core::FreeAndNilObj(Textures);
  core::FreeAndNilObj(VertexLists);
  core::FreeAndNilObj(Shaders);
  TRefObject::Dispose();
}

void CheckDeviceLoss(T3DRenderer9* Renderer) {
  TDirect3DGuard guard(Direct3DLock());
  if (!Renderer || Renderer->State != dsLost || !Renderer->Store) return;
  TDevStore* store = Renderer->Store;
  if (TDrawDevice* owner = store->Owner) {
    // A renderer that was not exclusive always forces windowed mode; for an exclusive one the
    // engine's device state decides.
    if (auto* rw = owner->FindAttachment<TRectangleWrapper>())
      rw->ForceWindowed = (store->Engine && store->Engine->CheckDeviceState()) || !Renderer->Exclusive;
    // The store is taken off its owner before it is freed, so the owner's attachments hold no
    // pointer to a dead store.
    owner->Attachments->Remove(store);
  }
  DxLog("T3DRenderer9: DEVICE LOST!");
  store->Free();
}

}  // namespace render3d
