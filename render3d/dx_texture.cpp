#include "render3d/dx_texture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/pixel_rows.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/dx_devstore.h"
#include "render3d/dx_engine.h"
#include "render3d/dx_log.h"

namespace render3d {

using namespace platform::d3d9;

std::mutex& StagingStateLock() {
  // Leaked on purpose: textures may be freed during static teardown.
  static auto* lock = new std::mutex;
  return *lock;
}

namespace {

using TStagingGuard = std::lock_guard<std::mutex>;

bool IsTargetKind(TTextureKind Kind) {
  return Kind == tkTargetRGB || Kind == tkTargetRGBA || Kind == tkTargetDeep;
}

D3DFORMAT FormatOfKind(TDevStore* Store, TTextureKind Kind) {
  switch (Kind) {
    case tkImage:
    case tkTargetRGBA:
      return D3DFMT_A8R8G8B8;
    case tkTargetRGB:
      return D3DFMT_X8R8G8B8;
    case tkLuminance:
      return D3DFMT_L8;
    case tkRGB565:
      return D3DFMT_R5G6B5;
    case tkTargetDeep:
      return Store->Engine && Store->Engine->SupportsDeepTextures ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8;
  }
  return D3DFMT_UNKNOWN;
}

bool SideOk(int32_t Side, int32_t Max) { return Side >= 1 && Side <= Max; }

// The address of row Y of a bitmap with row access, or nil.
uint8_t* RowOf(raster::TBitmap& Bitmap, int32_t Y) {
  if (auto* direct = dynamic_cast<raster::TDirectBitmap*>(&Bitmap)) return direct->Lines8(Y);
  if (auto* sys = dynamic_cast<raster::TSysBitmap*>(&Bitmap)) return sys->ScanLines8(Y);
  return nullptr;
}

// Copies Source into the top-left of Target (either bitmap class), converting.
void CopyIntoBitmap(raster::TBitmap* Target, raster::TBitmap* Source) {
  const core::TRect r{0, 0, Source->Width(), Source->Height()};
  if (auto* direct = dynamic_cast<raster::TDirectBitmap*>(Target))
    direct->CopyRect(r, Source, {0, 0});
  else if (auto* sys = dynamic_cast<raster::TSysBitmap*>(Target))
    sys->CopyRect(r, Source, {0, 0}, 0);
}

// Rows read per call when a bitmap's rows are not one block.
constexpr int32_t kReadRowsBytes = 1 << 20;

// How a read-back puts a row of Count 4-byte target pixels into a bitmap row.
using TReadRowStep = void (*)(uint8_t* Dest, const uint8_t* Source, int32_t Count);

void CopyPixels32(uint8_t* Dest, const uint8_t* Source, int32_t Count) {
  std::memcpy(Dest, Source, size_t(Count) * 4);
}

// The fast read-back of a 32-bit render target into a 32-bit "A8R8G8B8"
// bitmap (Step CopyPixels32) or a 24-bit "R8G8B8" one (Step
// raster::DropFourthBytesRow, the alpha dropped). Rows of a 32-bit bitmap
// lying one after another in memory are read straight into it; other rows a
// block at a time into memory the thread keeps, each block put into the
// bitmap while it is in the cache. No surface of the frame's size is made,
// cleared and freed for each frame. Width is the surface's; Step takes each
// row's first Columns pixels. On a failure Target may hold part of the frame.
TDxResult ReadTargetInto(IDirect3DDevice9Ex* Device, IDirect3DSurface9* Surface, int32_t Width,
                         int32_t Height, raster::TBitmap& Target, TReadRowStep Step, uint8_t& LostMarker,
                         int32_t Columns) {
  const int32_t rowBytes = Width * 4;
  const int32_t block = std::clamp(kReadRowsBytes / rowBytes, 1, Height);
  // Kept by the thread between read-backs: an export reads one every frame,
  // and a frame loop allocates nothing. Grown only, so a frame's shorter
  // last block does not make the next frame fill it again.
  thread_local std::vector<uint8_t> buffer;
  for (int32_t y = 0; y < Height;) {
    uint8_t* first = RowOf(Target, y);
    const int32_t pitch = y + 1 < Height ? int32_t(RowOf(Target, y + 1) - first) : rowBytes;
    int32_t run = 1;
    if (Step == &CopyPixels32 && Columns == Width && pitch >= rowBytes && pitch % 4 == 0)
      while (y + run < Height && RowOf(Target, y + run) == first + ptrdiff_t(run) * pitch) ++run;
    HRESULT r;
    if (run > 1) {
      r = Device->ReadRenderTarget(Surface, y, run, first, pitch);
    } else {
      run = std::min(block, Height - y);
      if (buffer.size() < size_t(block) * size_t(rowBytes)) buffer.resize(size_t(block) * size_t(rowBytes));
      r = Device->ReadRenderTarget(Surface, y, run, buffer.data(), rowBytes);
      for (int32_t i = 0; r == D3D_OK && i < run; ++i)
        Step(RowOf(Target, y + i), buffer.data() + size_t(i) * size_t(rowBytes), Columns);
    }
    if (TDxResult kind = CheckDxResult(r, LostMarker); kind != drOk) return kind;
    y += run;
  }
  return drOk;
}

}  // namespace

// ---- Creation -----------------------------------------------------------------

T3DTexture9* CreateTexture9(TDevStore* Store, TTextureKind Kind, int32_t Width, int32_t Height, bool Mipmaps,
                            bool SystemMemory, TDxResult& LastResult, uint8_t& LostMarker) {
  LostMarker = 0;
  LastResult = drFailed;
  if (!Store) return nullptr;
  TDirect3DGuard guard(Direct3DLock());
  if (!Store->Device) return nullptr;
  if (Kind > tkTargetDeep || !SideOk(Width, kMaxTextureSide) || !SideOk(Height, kMaxTextureSide)) {
    LastResult = drInvalid;
    return nullptr;
  }
  const bool target = IsTargetKind(Kind);
  const uint32_t usage = target ? D3DUSAGE_RENDERTARGET : 0;
  const uint32_t levels = !target && Mipmaps && Store->SupportsAnisotropy ? 0 : 1;
  const D3DPOOL pool = !target && SystemMemory ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT;
  IDirect3DTexture9* texture = nullptr;
  LastResult = CheckDxResult(Store->Device->CreateTexture(uint32_t(Width), uint32_t(Height), levels, usage,
                                                          FormatOfKind(Store, Kind), pool, &texture, nullptr),
                             LostMarker);
  if (LastResult != drOk) {
    DxLog("create tex fail");
    return nullptr;
  }
  auto* result = core::Create<T3DTexture9>();
  result->Texture = texture;
  result->MipChain = Mipmaps;
  result->Width = Width;
  result->Height = Height;
  result->Pool = uint8_t(pool);
  result->Kind = Kind;
  result->Levels = core::Create<core::TList>();
  result->Store = Store;
  Store->Textures->Add(result);
  return result;
}

TVolumeTexture9* CreateVolumeTexture9(TDevStore* Store, int32_t Width, int32_t Height, int32_t Depth,
                                      bool SystemMemory, TDxResult& LastResult, uint8_t& LostMarker) {
  LostMarker = 0;
  LastResult = drFailed;
  if (!Store) return nullptr;
  TDirect3DGuard guard(Direct3DLock());
  if (!Store->Device) return nullptr;
  if (!SideOk(Width, kMaxVolumeSide) || !SideOk(Height, kMaxVolumeSide) || !SideOk(Depth, kMaxVolumeSide)) {
    LastResult = drInvalid;
    return nullptr;
  }
  const D3DPOOL pool = SystemMemory ? D3DPOOL_SYSTEMMEM : D3DPOOL_DEFAULT;
  IDirect3DVolumeTexture9* volume = nullptr;
  LastResult =
      CheckDxResult(Store->Device->CreateVolumeTexture(uint32_t(Width), uint32_t(Height), uint32_t(Depth), 1,
                                                       0, D3DFMT_A8R8G8B8, pool, &volume, nullptr),
                    LostMarker);
  if (LastResult != drOk) return nullptr;
  auto* result = core::Create<TVolumeTexture9>();
  result->Texture = volume;
  result->Width = Width;
  result->Height = Height;
  result->Depth = Depth;
  result->Pool = uint8_t(pool);
  result->Store = Store;
  Store->Textures->Add(result);
  return result;
}

bool CopyRenderTarget(TDevStore* Store, T3DSurface9* Source, T3DSurface9*& Copy) {
  Copy = nullptr;
  if (!Store) return false;
  TDirect3DGuard guard(Direct3DLock());
  XYL_ASSERT(Source != nullptr, "DXDev3D: no surface to copy");
  if (!Store->Device || !Source->Surface) return false;
  D3DSURFACE_DESC desc;
  if (Source->Surface->GetDesc(&desc) != D3D_OK) return false;
  Copy = core::Create<T3DSurface9>(0);
  Copy->Store = Store;
  Source->LastResult =
      CheckDxResult(Store->Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                               D3DPOOL_SYSTEMMEM, &Copy->Surface, nullptr),
                    Source->LostMarker);
  if (Source->LastResult == drOk)
    Source->LastResult =
        CheckDxResult(Store->Device->GetRenderTargetData(Source->Surface, Copy->Surface), Source->LostMarker);
  if (Source->LastResult != drOk) core::FreeAndNilObj(Copy);
  return Copy != nullptr;
}

// ---- T3DTexture9 -----------------------------------------------------------------

void DetachTexture(T3DTexture9* Texture) {
  TStagingGuard guard(StagingStateLock());
  ReturnStaging(Texture->Store, Texture->Staging);
  Texture->Dirty = false;
  Texture->Store = nullptr;
  if (Texture->OpenLocks > 0) {
    // A staging texture a filler still writes into keeps its memory. Its
    // holder (a texture's Staging, or the pool) decides when it goes: it is
    // marked orphaned only when given up while locked, else freeing it at the
    // unlock would leave the holder pointing at freed memory.
    return;
  }
  for (int32_t i = 0; i < Texture->Levels->Count(); ++i)
    if (auto* level = static_cast<T3DSurface9*>(Texture->Levels->GetItem(i))) level->ReleaseDeviceObjects();
  if (Texture->Texture) Texture->Texture->Release();
  Texture->Texture = nullptr;
}

void DetachVolume(TVolumeTexture9* Volume) {
  Volume->Store = nullptr;
  Volume->Dirty = false;
  core::FreeAndNilObj(Volume->Staging);
  if (Volume->Texture) Volume->Texture->Release();
  Volume->Texture = nullptr;
}

void T3DTexture9::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    if (Store) Store->Textures->Remove(this);
    TStagingGuard staging(StagingStateLock());
    ReturnStaging(Store, Staging);
    Store = nullptr;
  }
  if (Levels) Levels->FreeItems();
  core::FreeAndNilObj(Levels);
  if (Texture) Texture->Release();
  Texture = nullptr;
  T3DTexture::Dispose();
}

int32_t T3DTexture9::GetLevelCount() { return Texture ? int32_t(Texture->GetLevelCount()) : 0; }

T3DSurface* T3DTexture9::GetSurfaceLevel(int32_t Level) {
  if (!Texture) return nullptr;
  if (Level < 0 || Level >= GetLevelCount()) {
    LastResult = drInvalid;
    return nullptr;
  }
  if (auto* made = static_cast<T3DSurface*>(Levels->GetItem(Level))) return made;
  T3DSurface9* surface =
      IsTargetKind(Kind) ? core::Create<T3DSurfaceRT>(Level) : core::Create<T3DSurface9>(Level);
  LastResult = CheckDxResult(Texture->GetSurfaceLevel(uint32_t(Level), &surface->Surface), LostMarker);
  if (LastResult != drOk) {
    surface->Free();
    return nullptr;
  }
  surface->Store = Store;
  surface->Owner = this;
  if (Levels->Count() <= Level) Levels->SetCount(Level + 1);
  Levels->SetItem(Level, surface);
  return surface;
}

void T3DTexture9::Commit() {
  TDirect3DGuard guard(Direct3DLock());
  if (!Store || !Store->Device || !Texture) return;
  if (Pool == D3DPOOL_SYSTEMMEM) {
    Texture->PreLoad();
    return;
  }
  TStagingGuard staging(StagingStateLock());
  // Pixels still being written stay pending until their unlock.
  if (!Dirty || !Staging || Staging->OpenLocks > 0) return;
  XYL_ASSERT(Staging->Texture != nullptr, "DXDev3D: staging texture without pixels");
  LastResult = CheckDxResult(Store->Device->UpdateTexture(Staging->Texture, Texture), LostMarker);
  if (LastResult != drOk) DxLog("update tex fail");
  ReturnStaging(Store, Staging);
  Dirty = false;
}

bool T3DTexture9::UploadLevel(int32_t Level, const uint8_t* Rows, int32_t Pitch) {
  TDirect3DGuard guard(Direct3DLock());
  if (!Store || !Store->Device || !Texture || Pool != D3DPOOL_DEFAULT || IsTargetKind(Kind) || !Rows ||
      Level < 0 || Level >= GetLevelCount()) {
    LastResult = drInvalid;
    return false;
  }
  {
    TStagingGuard staging(StagingStateLock());
    // A filler writing into the staging texture would have its pixels
    // uploaded over these at the next commit: that texture keeps its way in.
    if (Staging && Staging->OpenLocks > 0) {
      LastResult = drInvalid;
      return false;
    }
    // Pixels staged before are older than these.
    ReturnStaging(Store, Staging);
    Dirty = false;
  }
  LastResult = CheckDxResult(Store->Device->UpdateTextureFromMemory(Texture, uint32_t(Level), Rows, Pitch),
                             LostMarker);
  if (LastResult != drOk) DxLog("update tex fail");
  return true;
}

void T3DTexture9::SetAddressMode(TTexAddress U, TTexAddress V) {
  AddressU = U;
  AddressV = V;
}
void T3DTexture9::GetAddressMode(TTexAddress& U, TTexAddress& V) {
  U = AddressU;
  V = AddressV;
}
void T3DTexture9::SetFilter(TTexFilter Value) { Filter = Value; }
void T3DTexture9::GetFilter(TTexFilter& Value) { Value = Filter; }
void T3DTexture9::SetMipmapped(bool Value) { Mipmapped = Value; }
void T3DTexture9::SetLodBias(float Bias) { LodBias = Bias; }

// ---- TVolumeTexture9 -------------------------------------------------------------

void TVolumeTexture9::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    if (Store) Store->Textures->Remove(this);
    Store = nullptr;
  }
  core::FreeAndNilObj(Staging);
  if (Texture) Texture->Release();
  Texture = nullptr;
  TVolumeTexture::Dispose();
}

int32_t TVolumeTexture9::GetLevelCount() { return Texture ? int32_t(Texture->GetLevelCount()) : 0; }

raster::TBitmap* TVolumeTexture9::LockBox(int32_t Level, int32_t X1, int32_t Y1, int32_t Z1, int32_t X2,
                                          int32_t Y2, int32_t Z2) {
  if (!Texture) return nullptr;
  if (X1 < 0 || Y1 < 0 || Z1 < 0 || X2 > Width || Y2 > Height || Z2 > Depth || X1 >= X2 || Y1 >= Y2 ||
      Z1 >= Z2) {
    LastResult = drInvalid;
    return nullptr;
  }
  TVolumeTexture9* target = this;
  if (Pool == D3DPOOL_DEFAULT) {
    if (!Staging) {
      uint8_t marker = 0;
      Staging = CreateVolumeTexture9(Store, Width, Height, Depth, true, LastResult, marker);
      if (!Staging) return nullptr;
    }
    target = Staging;
  }
  D3DLOCKED_BOX locked;
  const D3DBOX box{uint32_t(X1), uint32_t(Y1), uint32_t(X2), uint32_t(Y2), uint32_t(Z1), uint32_t(Z2)};
  LastResult =
      CheckDxResult(target->Texture->LockBox(uint32_t(Level), &locked, &box, D3DLOCK_NOSYSLOCK), LostMarker);
  if (LastResult != drOk) return nullptr;
  const int32_t rows = Y2 - Y1, slices = Z2 - Z1;
  raster::TScanLines lines(size_t(rows) * size_t(slices));
  auto* bits = static_cast<uint8_t*>(locked.pBits);
  for (int32_t s = 0; s < slices; ++s)
    for (int32_t r = 0; r < rows; ++r)
      lines[size_t(s) * size_t(rows) + size_t(r)] =
          bits + ptrdiff_t(s) * locked.SlicePitch + ptrdiff_t(r) * locked.RowPitch;
  // Evenly spaced only when the slices follow each other without a gap.
  const int32_t pitch = locked.SlicePitch == rows * locked.RowPitch ? locked.RowPitch : 0;
  return core::Create<raster::TSysBitmap>(raster::TSize{X2 - X1, rows * slices}, raster::pfA8R8G8B8.Get(),
                                          std::move(lines), pitch);
}

bool TVolumeTexture9::UnlockBox(int32_t Level, raster::TBitmap* Bitmap) {
  if (!Bitmap) return false;
  core::Free(Bitmap);
  TVolumeTexture9* target = Pool == D3DPOOL_DEFAULT ? Staging : this;
  if (!target || !target->Texture) return false;
  LastResult = CheckDxResult(target->Texture->UnlockBox(uint32_t(Level)), LostMarker);
  if (LastResult != drOk) return false;
  if (target != this) Dirty = true;
  return true;
}

bool TVolumeTexture9::Commit() {
  TDirect3DGuard guard(Direct3DLock());
  if (!Dirty || !Staging || !Store || !Store->Device || !Texture) return true;
  Dirty = false;
  LastResult = CheckDxResult(Store->Device->UpdateTexture(Staging->Texture, Texture), LostMarker);
  return LastResult == drOk;
}

// ---- T3DSurface9 -----------------------------------------------------------------

T3DSurface9::T3DSurface9(int32_t OfLevel) : Level(OfLevel) {}

void T3DSurface9::ReleaseDeviceObjects() {
  if (Surface) Surface->Release();
  Surface = nullptr;
  Store = nullptr;
  LostMarker = 2;
}

void T3DSurface9::Dispose() {
  ReleaseDeviceObjects();
  T3DSurface::Dispose();
}

uint64_t T3DSurface9::GetSize() {
  D3DSURFACE_DESC desc;
  if (!Surface || Surface->GetDesc(&desc) != D3D_OK) return 0;
  return uint64_t(desc.Width) | uint64_t(desc.Height) << 32;
}

raster::TPixelFormat* T3DSurface9::GetPixelFormat() {
  D3DSURFACE_DESC desc;
  XYL_ASSERT(Surface && Surface->GetDesc(&desc) == D3D_OK, "DXDev3D: surface without description");
  switch (desc.Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return raster::pfA8R8G8B8;
    case D3DFMT_R5G6B5:
      return raster::pfR5G6B5;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return raster::pfX1R5G5B5;
    case D3DFMT_A8:
    case D3DFMT_L8:
      return raster::pfA8;
    case D3DFMT_A16B16G16R16:
      // Red in the low 16 bits, alpha in the high.
      return raster::GetPixelFormat("A16B16G16R16");
    default:
      core::AssertionFailure("DXDev3D: surface format " + std::to_string(int(desc.Format)), __FILE_NAME__,
                             __LINE__);
  }
}

raster::TBitmap* T3DSurface9::LockRect(const TRect& Rect, bool ReadOnly) {
  // A device texture's level is locked from a filler's thread while a loss
  // may release its device objects: it reads only its owner's state, under
  // the staging lock, not its own Surface.
  if (Owner && Owner->Pool == D3DPOOL_DEFAULT) {
    if (IsTargetKind(Owner->Kind)) {
      LastResult = drInvalid;  // render targets are read with CopyToBitmap
      return nullptr;
    }
    T3DTexture9* staging;
    TDevStore* store;
    {
      TStagingGuard guard(StagingStateLock());
      staging = Owner->Staging;
      store = Owner->Store;
      if (staging) ++staging->OpenLocks;
    }
    if (!staging) {
      // Taken outside the staging lock: a new one is made under the Direct3D lock.
      T3DTexture9* fresh = TakeStaging(store, Owner->Kind, Owner->Width, Owner->Height, Owner->MipChain);
      if (!fresh) {
        LastResult = drFailed;
        return nullptr;
      }
      T3DTexture9* spare = nullptr;
      {
        TStagingGuard guard(StagingStateLock());
        if (Owner->Store != store || Owner->Staging) {
          // The store went meanwhile (or another lock won): this one is not needed.
          spare = fresh;
          staging = Owner->Store == store ? Owner->Staging : nullptr;
        } else {
          Owner->Staging = staging = fresh;
        }
        if (staging) ++staging->OpenLocks;
      }
      if (spare) spare->Free();
      if (!staging) return (LastResult = drFailed, nullptr);
    }
    raster::TBitmap* bitmap = nullptr;
    if (auto* level = static_cast<T3DSurface9*>(staging->GetSurfaceLevel(Level)))
      bitmap = level->LockRect(Rect, ReadOnly);
    if (!bitmap) {
      LastResult = staging->LastResult;
      bool orphan;
      {
        TStagingGuard guard(StagingStateLock());
        orphan = --staging->OpenLocks == 0 && staging->Orphaned;
      }
      if (orphan) staging->Free();
    }
    return bitmap;
  }
  D3DSURFACE_DESC desc;
  if (!Surface || Surface->GetDesc(&desc) != D3D_OK) return nullptr;
  if (Rect.Left < 0 || Rect.Top < 0 || Rect.Right > int32_t(desc.Width) ||
      Rect.Bottom > int32_t(desc.Height) || IsEmptyRect(Rect)) {
    LastResult = drInvalid;
    return nullptr;
  }
  const RECT r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  const uint32_t flags =
      ReadOnly ? D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE : D3DLOCK_NOSYSLOCK;
  D3DLOCKED_RECT locked;
  LastResult = CheckDxResult(Surface->LockRect(&locked, &r, flags), LostMarker);
  if (LastResult != drOk) return nullptr;
  const int32_t rows = Rect.Bottom - Rect.Top;
  raster::TScanLines lines(static_cast<size_t>(rows));
  for (int32_t i = 0; i < rows; ++i)
    lines[size_t(i)] = static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(i) * locked.Pitch;
  XYL_ASSERT(rows < 2 || lines[1] - lines[0] == locked.Pitch, "invalid pitch");
  _AddRef();  // the view's reference to this surface
  return core::Create<raster::TRefBitmap>(raster::TSize{Rect.Right - Rect.Left, rows}, GetPixelFormat(),
                                          std::move(lines), locked.Pitch, this, true);
}

bool T3DSurface9::UnlockRect(raster::TBitmap*& Bitmap) {
  if (!Bitmap) return false;
  auto* view = dynamic_cast<raster::TRefBitmap*>(Bitmap);
  auto* locked = view ? dynamic_cast<T3DSurface9*>(view->RefObject()) : nullptr;
  if (!locked) {
    core::FreeAndNilObj(Bitmap);
    LastResult = drInvalid;
    return false;
  }
  // The view's reference keeps the locked surface until the unlock is done.
  locked->_AddRef();
  const HRESULT r = locked->Surface ? locked->Surface->UnlockRect() : D3DERR_INVALIDCALL;
  core::FreeAndNilObj(Bitmap);
  uint8_t marker = 0;
  const TDxResult result = CheckDxResult(r, marker);
  bool ok = result == drOk;
  if (locked != this && locked->Owner) {
    // A device texture's level written through its staging texture. A loss
    // on the render thread may be releasing this level meanwhile: its result
    // is recorded under the staging lock, which the release holds.
    T3DTexture9* staging = locked->Owner;
    bool orphan = false;
    {
      TStagingGuard guard(StagingStateLock());
      LastResult = result;
      LostMarker = marker;
      --staging->OpenLocks;
      if (staging->Orphaned || !staging->Store) {
        orphan = staging->Orphaned && staging->OpenLocks == 0;
        ok = false;  // its store went (or is going): nothing is uploaded
      } else if (Owner && Owner->Staging == staging && ok) {
        Owner->Dirty = true;
      }
    }
    locked->Free();
    if (orphan) staging->Free();
    return ok;
  }
  LastResult = result;
  LostMarker = marker;
  locked->Free();
  return ok;
}

bool T3DSurface9::CopyToBitmap(raster::TBitmap* Target) {
  TDirect3DGuard guard(Direct3DLock());
  D3DSURFACE_DESC desc;
  if (!Surface || !Target || !Target->PixelFormat() || Surface->GetDesc(&desc) != D3D_OK ||
      Target->Width() < int32_t(desc.Width) || Target->Height() < int32_t(desc.Height) ||
      !RowOf(*Target, 0)) {
    LastResult = drInvalid;
    return false;
  }
  const TRect whole{0, 0, int32_t(desc.Width), int32_t(desc.Height)};
  if (dynamic_cast<T3DSurfaceRT*>(this)) {
    if (!Store || !Store->Device) return (LastResult = drFailed, false);
    // 32-bit targets go straight into an "A8R8G8B8" bitmap, and into a 24-bit
    // "R8G8B8" one (an export's frames) with the same colour bytes, the alpha
    // dropped, as the copy below would give.
    if (desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8) {
      const TReadRowStep step = Target->PixelFormat() == raster::pfA8R8G8B8.Get() ? &CopyPixels32
                                : Target->PixelFormat() == raster::pfR8G8B8.Get()
                                    ? &raster::DropFourthBytesRow
                                    : nullptr;
      if (step) {
        LastResult =
            ReadTargetInto(Store->Device, Surface, whole.Right, whole.Bottom, *Target, step, LostMarker, whole.Right);
        return LastResult == drOk;
      }
    }
    T3DSurface9* copy = nullptr;
    if (!CopyRenderTarget(Store, this, copy)) return false;
    raster::TBitmap* view = copy->LockRect(whole, true);
    if (!view) {
      copy->Free();
      return false;
    }
    CopyIntoBitmap(Target, view);
    const bool ok = copy->UnlockRect(view);
    copy->Free();
    return ok;
  }
  raster::TBitmap* view = LockRect(whole, true);
  if (!view) return false;
  CopyIntoBitmap(Target, view);
  return UnlockRect(view);
}

bool T3DSurface9::CopyRowsToBitmap(raster::TBitmap* Target, int32_t Width, int32_t Height, TRowStep Step) {
  TDirect3DGuard guard(Direct3DLock());
  D3DSURFACE_DESC desc;
  if (!Surface || !Target || !Step || !dynamic_cast<T3DSurfaceRT*>(this) || !Store || !Store->Device ||
      Surface->GetDesc(&desc) != D3D_OK ||
      (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) || Width <= 0 || Height <= 0 ||
      Width > int32_t(desc.Width) || Height > int32_t(desc.Height) || Target->Width() < Width ||
      Target->Height() < Height || !RowOf(*Target, 0)) {
    LastResult = drInvalid;
    return false;
  }
  // Rows are read whole (the read takes the surface's width) and only their
  // first Width pixels stepped, so no row lies straight in Target.
  LastResult = ReadTargetInto(Store->Device, Surface, int32_t(desc.Width), Height, *Target, Step, LostMarker, Width);
  return LastResult == drOk;
}

}  // namespace render3d
