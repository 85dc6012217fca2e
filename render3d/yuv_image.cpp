#include "render3d/yuv_image.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "core/exceptions.h"
#include "core/log.h"
#include "render3d/draw_screen.h"
#include "render3d/engine_access.h"

namespace render3d {

TYUVTexture::TYUVTexture(T3DScreen* OnScreen, int32_t Width, int32_t Height, TTextureKind TexKind,
                         T3DYUVImage* ByOwner)
    : TCustomTexture(OnScreen), Owner(ByOwner) {
  SetKind(TexKind);
  SetSize(Width, Height);
  ContentValid = true;
}

void TYUVTexture::ReleaseTexture() {
  const bool lost = Owner && DeviceTexture;
  if (lost) Owner->ContentLost = true;
  TCustomTexture::ReleaseTexture();
  // Whoever fills the frame learns of it (a frame extractor decodes it
  // again); the other planes of the same loss find the frame invalid already.
  if (lost) Owner->Invalidate();
}

namespace {

// A token each thread that takes a plane keeps until it ends: a plane whose
// holder's token has expired can never be given back.
std::shared_ptr<const bool> CurrentThreadToken() {
  thread_local const std::shared_ptr<const bool> token = std::make_shared<const bool>(true);
  return token;
}

// The image's monitor as a lockable for its condition: the monitor is held
// once (by Dispose), so unlocking it frees it for the decoder.
struct TMonitorLockable {
  core::TMonitor& Monitor;
  void lock() { Monitor.Lock(); }
  void unlock() { Monitor.Unlock(); }
};

// A wait for a plane longer than this is logged (once per disposal).
constexpr auto kLongPlaneWait = std::chrono::seconds(1);

}  // namespace

int32_t YUVLockSide(int32_t Side) {
  if (Side <= 0) return 0;
  int64_t pow2 = 1;
  while (pow2 < Side) pow2 <<= 1;
  return int32_t(std::min<int64_t>({int64_t(Side) + 8, pow2, INT32_MAX}));
}

T3DYUVImage::T3DYUVImage(T3DScreen* Screen, int32_t Width, int32_t Height, bool ForceRGBA, bool ShaderSet)
    : T3DYUV(Width, Height), TexWidth(YUVLockSide(Width)), TexHeight(YUVLockSide(Height)) {
  T3DEngine* engine = Get3DEngine();
  const bool planes = !ForceRGBA && ShaderSet && engine && engine->GetHardwareLevel(Screen->Adapter) != 0;
  if (planes) {
    // Twice the chroma textures (whose sides are at least 32).
    constexpr int32_t kMinLumaSide = 33;
    PlaneY = core::Create<TVideoTexture>(Screen, std::max(Width, kMinLumaSide),
                                         std::max(Height, kMinLumaSide), this);
    PlaneU = core::Create<TVideoTexture>(Screen, ChromaSide(Width), ChromaSide(Height), this);
    PlaneV = core::Create<TVideoTexture>(Screen, ChromaSide(Width), ChromaSide(Height), this);
    PlaneY->GetTexture();
    PlaneU->GetTexture();
    PlaneV->GetTexture();
    Y = PlaneY;
    U = PlaneU;
    V = PlaneV;
  } else if (ForceRGBA) {
    RGBATexture = core::Create<TRGBATexture>(Screen, Width, Height, this);
    RGBATexture->GetTexture();
    RGB = Fallback = RGBATexture;
    HoldsRGB = true;
  } else {
    GrayTexture = core::Create<TGrayScaleTexture>(Screen, Width, Height, this);
    GrayTexture->GetTexture();
    RGB = Fallback = GrayTexture;
    HoldsRGB = true;
    Grey = true;
  }
}

T3DYUV* CreateYUVImage(T3DScreen* Screen, int32_t Width, int32_t Height, uint8_t Flag) {
  return core::Create<T3DYUVImage>(Screen, Width, Height, Flag != 0, true);
}

TCustomTexture* T3DYUVImage::TextureOf(int32_t Index) const {
  switch (Index) {
    case plY:
      return PlaneY;
    case plU:
      return PlaneU;
    case plV:
      return PlaneV;
    case plGray:
      return GrayTexture;
    case plRGBA:
      return RGBATexture;
    default:
      XYL_ASSERT(false, "T3DYUVImage.GetPlane: bad plane index");
      return nullptr;
  }
}

raster::TSysBitmap* T3DYUVImage::GetPlane(int32_t Index) {
  core::TMonitorLock lock(*this);
  TCustomTexture* t = TextureOf(Index);
  // A plane taken again before it is given back has one owner already.
  if (!t || !t->DeviceTexture || Held_[Index].Bitmap) return nullptr;
  const bool chroma = Index == plU || Index == plV;
  // Y over twice the chroma rows: the picture starts as far from the
  // texture's top in Y as in U and V, relative to the texture's side.
  const int32_t w = chroma ? ChromaSide(TexWidth) : TexWidth;
  const int32_t evenRows = int32_t(std::min<int64_t>(2 * int64_t(ChromaSide(TexHeight)), INT32_MAX));
  const int32_t h = chroma ? ChromaSide(TexHeight) : Index == plY ? evenRows : TexHeight;
  T3DSurface* surface = t->DeviceTexture->GetSurfaceLevel(0);
  raster::TBitmap* locked = surface ? t->LockLevelRect({0, 0, w, h}, 0) : nullptr;
  if (!locked) return nullptr;
  auto* rows = dynamic_cast<raster::TSysBitmap*>(locked);
  if (!rows) {
    // Not a row bitmap: nothing a decoder could write through.
    surface->UnlockRect(locked);
    return nullptr;
  }
  Held_[Index] = {rows, std::this_thread::get_id(), CurrentThreadToken(), core::TRef<T3DSurface>(surface)};
  ++LockCount;
  return rows;
}

void PadBeyondPicture(raster::TSysBitmap* B, int32_t W, int32_t H) {
  const int32_t bpp = B->PixelFormat()->BytesPerPixel();
  W = std::min(W, B->Width());
  H = std::min(H, B->Height());
  if (W <= 0 || H <= 0) return;
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = B->ScanLines8(y);
    for (int32_t x = W; x < B->Width(); ++x) std::memcpy(row + x * bpp, row + (W - 1) * bpp, size_t(bpp));
  }
  for (int32_t y = H; y < B->Height(); ++y)
    // The whole row, its padded tail included, so the corner beyond the
    // picture is the picture's corner too.
    std::memcpy(B->ScanLines8(y), B->ScanLines8(H - 1), size_t(B->Width()) * size_t(bpp));
}

bool T3DYUVImage::ReleasePlane(int32_t Index, raster::TSysBitmap* Bitmap) {
  core::TMonitorLock lock(*this);
  TCustomTexture* t = TextureOf(Index);
  XYL_ASSERT(Held_[Index].Bitmap != nullptr, "T3DYUVImage.ReleasePlane: the plane is not out");
  // The locked rows stay valid until the unlock, even after a loss.
  const bool pad = Index <= plV && Bitmap == Held_[Index].Bitmap;
  const int32_t planeWidth = pad ? Bitmap->Width() : 0, planeRows = pad ? Bitmap->Height() : 0;
  if (pad) {
    const bool chroma = Index != plY;
    PadBeyondPicture(Bitmap, chroma ? ChromaSide(Width()) : Width(),
                     chroma ? ChromaSide(Height()) : Height());
    const uint8_t* first = Bitmap->ScanLines8(0);
    FirstRow_.assign(first, first + size_t(planeWidth) * size_t(Bitmap->PixelFormat()->BytesPerPixel()));
  }
  const bool current =
      t && t->DeviceTexture && t->DeviceTexture->GetSurfaceLevel(0) == Held_[Index].Surface.Get();
  // Given back whatever the unlock answers: the decoder is done with it.
  const bool unlocked = Unlock(Index);
  if (pad && unlocked && current) PadAbovePlane(t, planeWidth, planeRows);
  PlaneBack_.notify_all();
  return unlocked && current && Bitmap;
}

bool T3DYUVImage::Unlock(int32_t Index) {
  THeldPlane held = std::move(Held_[Index]);
  Held_[Index] = {};
  --LockCount;
  raster::TBitmap* locked = held.Bitmap;
  return held.Surface->UnlockRect(locked);
}

void T3DYUVImage::PadAbovePlane(TCustomTexture* T, int32_t PlaneWidth, int32_t PlaneRows) {
  // Rows count from the texture's bottom: the plane is rows 0 .. PlaneRows - 1.
  raster::TBitmap* locked = T->LockLevelRect({0, PlaneRows, PlaneWidth, PlaneRows + 1}, 0);
  if (!locked) return;
  if (auto* row = dynamic_cast<raster::TSysBitmap*>(locked)) {
    const size_t bytes =
        std::min(FirstRow_.size(), size_t(row->Width()) * size_t(row->PixelFormat()->BytesPerPixel()));
    std::memcpy(row->ScanLines8(0), FirstRow_.data(), bytes);
  }
  if (T3DSurface* surface = T->DeviceTexture->GetSurfaceLevel(0)) surface->UnlockRect(locked);
}

void T3DYUVImage::Commit() {
  core::TMonitorLock lock(*this);
  for (int32_t i = plY; i <= plRGBA; ++i)
    if (TCustomTexture* t = TextureOf(i); t && t->DeviceTexture) t->DeviceTexture->Commit();
}

void T3DYUVImage::TakeBackPlanes() {
  if (LockCount == 0) return;
  core::GetLog()->Add(u"T3DYUVImage: disposed with " + core::IntToUString(LockCount) +
                      u" plane(s) still out");
  for (int32_t i = plY; i <= plRGBA; ++i)
    if (Held_[i].Bitmap) Unlock(i);
}

int32_t T3DYUVImage::PlaneHeldElsewhere() const {
  for (int32_t i = plY; i <= plRGBA; ++i) {
    const THeldPlane& h = Held_[i];
    // A thread that ended holding a plane never gives it back.
    if (h.Bitmap && h.Holder != std::this_thread::get_id() && !h.HolderAlive.expired()) return i;
  }
  return -1;
}

void T3DYUVImage::WaitForPlanesBack() {
  const auto start = std::chrono::steady_clock::now();
  bool logged = false;
  TMonitorLockable monitor{*this};
  for (int32_t plane = PlaneHeldElsewhere(); plane >= 0; plane = PlaneHeldElsewhere()) {
    // ReleasePlane wakes this wait; the slices only bound how late the log
    // line and the check for a holder that ended come.
    PlaneBack_.wait_for(monitor, std::chrono::milliseconds(250));
    if (!logged && std::chrono::steady_clock::now() - start >= kLongPlaneWait) {
      core::GetLog()->Add(u"T3DYUVImage: disposal has waited over a second for plane " +
                          core::IntToUString(plane) + u", which another thread holds");
      logged = true;
    }
  }
}

void T3DYUVImage::Dispose() {
  if (OnDispose) OnDispose(this);
  {
    core::TMonitorLock lock(*this);
    // A decoder may still hold a plane: it gives it back through the monitor.
    WaitForPlanesBack();
    TakeBackPlanes();
    core::FreeAndNilObj(PlaneY);
    core::FreeAndNilObj(PlaneU);
    core::FreeAndNilObj(PlaneV);
    core::FreeAndNilObj(RGBATexture);
    core::FreeAndNilObj(GrayTexture);
    Y = U = V = RGB = Fallback = nullptr;
    OnDispose = nullptr;
  }
  T3DYUV::Dispose();
}

}  // namespace render3d
