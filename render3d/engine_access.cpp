/*
 * Keeps one engine behind a mutex, makes it on demand, and maps the adapter's vendor id to a
 * maker.
 */
#include "render3d/engine_access.h"

#include <mutex>

namespace render3d {

const double PerspectiveFactor = 0.5773502691896257;  // tan(0.5235987755982988)

namespace {

std::mutex& EngineLock() {
  static auto* lock = new std::mutex;  // leaked: used until the very end
  return *lock;
}

T3DEngine* Engine = nullptr;

}  // namespace

T3DEngine* Get3DEngine() {
  std::lock_guard guard(EngineLock());
  // The factory runs under the lock, so two threads cannot make two engines. It must not call
  // Get3DEngine itself: the mutex is not recursive.
  if (!Engine)
    if (TCreate3DEngineFunc factory = Create3DEngine.load()) Engine = factory();
  return Engine;
}

void Release3DEngine() {
  T3DEngine* engine;
  {
    std::lock_guard guard(EngineLock());
    engine = Engine;
    Engine = nullptr;
  }
  // Freed outside the lock, so the engine's teardown does not hold it.
  core::Free(engine);
}

TGpuVendorKind GpuVendorKindOf(uint32_t VendorId) {
  switch (VendorId) {
    case 0x8086:
      return gvIntel;
    case 0x10DE:
      return gvNvidia;
    case 0x1002:
      return gvAmd;
    default:
      return gvOther;
  }
}

TGpuVendorKind GetGpuVendorKind() {
  T3DEngine* engine = Get3DEngine();
  return engine ? GpuVendorKindOf(engine->GetAdapterValue(u"Vendor", 0)) : gvOther;
}

}  // namespace render3d
