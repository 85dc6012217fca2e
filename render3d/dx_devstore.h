// The device store: the Direct3D device of one drawing device, shared by the
// renderers made on it, and the register of every texture, vertex list and
// shader made on that device, with the staging pool of its textures.
//
// A lost device is never reset in place: the whole store is discarded, every
// renderer gets OnKilled, every resource OnRelease (its device objects gone),
// and the owners rebuild on a new renderer (which makes a new store).
//
// Threads: the lists change under Direct3DLock only; the staging pool under
// PoolLock. Discard and Dispose notify under Direct3DLock and free the pool
// after leaving it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "render3d/dev3d_core.h"

namespace platform::d3d9 {
class IDirect3DDevice9Ex;
}

namespace render3d {

class T3DEngine9;
class T3DRenderer9;
class T3DTexture9;

class TDevStore : public core::TRefObject {
 public:
  // Adds nothing to Device's attachments: the creator attaches it.
  TDevStore(T3DEngine9* Engine, TDrawDevice* Device);

  T3DEngine9* Engine;                                    // borrowed: the engine outlives every store
  TDrawDevice* Owner;                                    // borrowed: the drawing device (nil once it went)
  platform::d3d9::IDirect3DDevice9Ex* Device = nullptr;  // one reference
  // Borrowed lists: each object adds itself when made and leaves when it dies.
  core::TList* Renderers = nullptr;    // T3DRenderer9
  core::TList* Textures = nullptr;     // T3DTexture9 and TVolumeTexture9
  core::TList* VertexLists = nullptr;  // T3DVertexList9
  core::TList* Shaders = nullptr;      // T3DShader9
  bool SupportsAnisotropy = false;
  // The device was made for exclusive mode: it is released on the GUI thread.
  bool ExclusiveDevice = false;

  // The staging pool: per key index of the staging key table, a chain of free
  // system-memory textures (linked through NextInPool). Guarded by PoolLock.
  std::vector<T3DTexture9*> Pool;
  std::mutex PoolLock;

  // Every user is told in turn (renderers from the last: Store := nil,
  // OnKilled; textures: staging back to the pool, Store := nil, OnRelease;
  // vertex lists and shaders likewise), the pool is freed and the device
  // released (an exclusive one on the GUI thread, its window placement
  // restored). The store stays usable for a new device afterwards.
  void Discard();

 protected:
  void Dispose() override;
};

// The device-loss check of a renderer, run before a renderer operation leaves
// the Direct3D lock: when Renderer's State is dsLost and it still has a
// store, the store is taken from its drawing device (whose rectangle wrapper
// then forces the next device windowed when devices are usable now or the
// renderer was not exclusive), "T3DRenderer9: DEVICE LOST!" is logged and the
// store freed. Renderer may be freed by its OnKilled: the caller must hold a
// reference of its own across the call.
void CheckDeviceLoss(T3DRenderer9* Renderer);

}  // namespace render3d
