/*
 * Keeps a texture's device copy in step with its requested size, kind and content. The copy is
 * made lazily: GetTexture creates it when missing and has UpdateContent fill it while ContentValid
 * is false, level 0 through FillTexture and each smaller level from the one above. Changing the
 * size or kind, or the device texture's own OnRelease, drops the copy, and the next GetTexture
 * builds it again. Textures register with their screen, which lets a render target that finds no
 * video memory release the image textures of others and retry.
 */
#include "render3d/device_texture.h"

#include <algorithm>
#include <vector>

#include "core/bit_set.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_screen.h"
#include "render3d/engine_access.h"

namespace render3d {

namespace {

// Sixteen levels take a side of 32768 down to 1 (32768 >> 15). TLevelLocks has one slot per level,
// so this also bounds its array.
constexpr int32_t kMaxLevels = 16;
// Above this a side has no power of two that fits a signed 32-bit size.
constexpr int32_t kMaxDeviceTextureSide = int32_t(1) << 30;

bool IsRenderTargetKind(TTextureKind Kind) {
  return Kind == tkTargetRGB || Kind == tkTargetRGBA || Kind == tkTargetDeep;
}

const char16_t* BoolText(bool Value) { return Value ? u"True" : u"False"; }

// Per channel (sum of the four pixels) shr 2, two channels per 32-bit lane.
inline uint32_t Average4(uint32_t A, uint32_t B, uint32_t C, uint32_t D) {
  constexpr uint32_t m = 0x00FF00FFu;
  // Four bytes add up to at most 1020, which fits a 16-bit lane without carrying into the next.
  // The shift moves the upper lane's low bits into the lower lane, and the last mask removes them.
  // Fractions are dropped: 255, 255, 255 and 254 give 1019 >> 2 = 254.
  const uint32_t even = ((A & m) + (B & m) + (C & m) + (D & m)) >> 2 & m;
  const uint32_t odd = (((A >> 8) & m) + ((B >> 8) & m) + ((C >> 8) & m) + ((D >> 8) & m)) >> 2 & m;
  return even | odd << 8;
}

void HalveLevel(const raster::TBitmapParams& Source, const raster::TBitmapParams& Dest) {
  for (int32_t y = 0; y < Dest.Height; ++y) {
    const auto* r0 = reinterpret_cast<const uint32_t*>(Source.ScanLines[size_t(2 * y)]);
    // Row 2 * y + 1 exists only because DownsampleLevel comes here just for a source of exactly
    // twice the size.
    const auto* r1 = reinterpret_cast<const uint32_t*>(Source.ScanLines[size_t(2 * y + 1)]);
    auto* d = reinterpret_cast<uint32_t*>(Dest.ScanLines[size_t(y)]);
    for (int32_t x = 0; x < Dest.Width; ++x)
      d[x] = Average4(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
  }
}

// The unlocking of every locked level, highest first, however the upload ends.
struct TLevelLocks {
  T3DTexture* Texture;
  raster::TBitmap* Bitmaps[kMaxLevels] = {};
  int32_t Count = 0;
  raster::TBitmap* Premultiplied = nullptr;  // owned view over level 0

  ~TLevelLocks() {
    // The view lies over level 0's rows, so it goes before that level is unlocked.
    core::FreeAndNilObj(Premultiplied);
    for (int32_t level = Count - 1; level >= 0; --level) {
      T3DSurface* surface = Texture->GetSurfaceLevel(level);
      if (surface && Bitmaps[level])
        surface->UnlockRect(Bitmaps[level]);
      else
        core::FreeAndNilObj(Bitmaps[level]);
    }
  }
};

}  // namespace

int32_t TextureSideFor(int32_t Requested) {
  if (Requested <= 0 || Requested > kMaxDeviceTextureSide) return 0;
  // 100 becomes 128, and 20 is raised to 32. An answer of 0, for a side that is not positive or
  // too large, keeps GetTexture from creating anything.
  return std::max<int32_t>(int32_t(core::NextPowerOfTwo(uint32_t(Requested))), 32);
}

int32_t TargetSideFor(int32_t Requested) {
  return Requested <= 0 || Requested > kMaxDeviceTextureSide ? 0 : Requested;
}

void DownsampleLevel(raster::TBitmap* Source, raster::TBitmap* Dest) {
  XYL_ASSERT(Source && Dest, "DownsampleLevel: bitmap missing");
  raster::TPixelFormat* format = Source->PixelFormat();
  XYL_ASSERT(format == Dest->PixelFormat() &&
                 (format == raster::pfA8R8G8B8.Get() || format == raster::pfA8r8g8b8.Get()),
             "DownsampleLevel: A8R8G8B8 levels of one format");
  raster::TBitmapParams s, d;
  if (!raster::GetBitmapParams(s, Source) || !raster::GetBitmapParams(d, Dest)) return;
  // Odd or one-pixel sides can't be halved exactly and are resampled: 25 wide goes to 12, and 24
  // is not 25; a height of 1 stays 1.
  if (d.Width * 2 == s.Width && d.Height * 2 == s.Height)
    HalveLevel(s, d);
  else
    raster::ResampleBitmap32(d, s);
}

// ---- TCustomTexture -------------------------------------------------------------------

TCustomTexture::TCustomTexture(T3DScreen* OnScreen) : Screen(OnScreen) {
  XYL_ASSERT(Screen != nullptr, "TCustomTexture: Screen=nil");
  Screen->RegisterDeviceObject(this);
}

void TCustomTexture::Dispose() {
  // The device texture is freed while the screen is still set and this object still registered
  // with it.
  ReleaseTexture();
  if (Screen) Screen->UnregisterDeviceObject(this);
  Screen = nullptr;
  TRefObject::Dispose();
}

void TCustomTexture::SetSize(int32_t Width, int32_t Height) {
  if (Width == RequestedWidth && Height == RequestedHeight) return;
  // The device texture has the old sides, so it can't be kept; an unchanged size returns above and
  // keeps texture and content.
  ReleaseTexture();
  RequestedWidth = Width;
  RequestedHeight = Height;
  SizeDeviceTexture();
}

void TCustomTexture::SizeDeviceTexture() {
  // Render targets are drawn into from (0, 0) and read as they are: no
  // shader counts on room beyond them, and GL takes any side.
  const bool target = IsRenderTargetKind(Kind);
  TexWidth = target ? TargetSideFor(RequestedWidth) : TextureSideFor(RequestedWidth);
  TexHeight = target ? TargetSideFor(RequestedHeight) : TextureSideFor(RequestedHeight);
  // Factors from pixels to texture coordinates: a request of 100 in a side of 128 ends at 100 /
  // 128 = 0.78125. A side of 0 gives 0 instead of a division by zero.
  InvTexWidth = TexWidth > 0 ? 1.0 / TexWidth : 0;
  InvTexHeight = TexHeight > 0 ? 1.0 / TexHeight : 0;
}

void TCustomTexture::SetKind(TTextureKind NewKind) {
  ReleaseTexture();
  Kind = NewKind;
  // Sides depend on the kind, so they are worked out after it is set: a request of 100 is 128 for
  // an image but 100 for a render target.
  SizeDeviceTexture();
}

void TCustomTexture::SetMipmapped(bool Value) {
  if (Value == Mipmapped) return;
  // The level choice is made when the device texture is created, so valid content is dropped to
  // have it built anew. Once MipmappedOnce is set, switching either way keeps the texture.
  if (!MipmappedOnce && ContentValid) ReleaseTexture();
  MipmappedOnce = MipmappedOnce || Value;
  Mipmapped = Value;
}

void TCustomTexture::SetPremultiplied(bool Value) {
  Premultiplied = Value;
  if (DeviceTexture) DeviceTexture->Premultiplied = Value;
}

void TCustomTexture::ReleaseTexture() {
  ContentValid = false;
  // The handler set in GetTexture calls this method, so it is detached before the texture is
  // freed.
  if (DeviceTexture) DeviceTexture->OnRelease = nullptr;
  core::FreeAndNilObj(DeviceTexture);
}

void TCustomTexture::FillTexture(raster::TBitmap*) {}

T3DTexture* TCustomTexture::CreateDeviceTexture(T3DRenderer* Renderer) {
  T3DTexture* t = Renderer->CreateTexture(Kind, TexWidth, TexHeight, Mipmapped ? 1 : 0);
  if (t) t->Premultiplied = Premultiplied;
  return t;
}

void TCustomTexture::RecoverRenderTarget(T3DRenderer* Renderer) {
  std::vector<TCustomTexture*> managed;
  core::TList* objects = Screen->DeviceObjects();
  // The list also holds objects of other classes, such as TCustomColoringTexture, which the cast
  // skips. Render targets are left alone, since UpdateContent could not refill them.
  for (int32_t i = 0; i < objects->Count(); ++i)
    if (auto* t = dynamic_cast<TCustomTexture*>(static_cast<core::TRefObject*>(objects->GetItem(i))))
      if (t->Kind == tkImage || t->Kind == tkLuminance) managed.push_back(t);
  const int64_t c = int64_t(managed.size());
  core::TLog* log = core::GetLog();
  log->AddInt(u"tmpTexListcount= ", c);
  // Each attempt releases the newer half of what remains.
  for (int32_t n = 1; !DeviceTexture && n < 62 && c > (int64_t(1) << (n - 1)); ++n) {
    // With c = 10 the attempts release indices 9 to 5, 4 to 2, 1, then 0, stopping as soon as a
    // creation succeeds. Released textures are rebuilt by their own next GetTexture.
    const int64_t from = (c >> (n - 1)) - 1, to = c >> n;
    for (int64_t i = from; i >= to; --i) managed[size_t(i)]->ReleaseTexture();
    if (!IsScreenReady(Screen) || Screen->Renderer() != Renderer) return;  // the device went meanwhile
    DeviceTexture = CreateDeviceTexture(Renderer);
    log->Add(u"Released Managed Texs from " + core::IntToUString(from) + u" to " + core::IntToUString(to) +
             u"; Rt Create " + core::IntToUString(n) + u"nd Attempt Ok= " +
             BoolText(DeviceTexture != nullptr));
  }
}

T3DTexture* TCustomTexture::GetTexture() {
  if (!DeviceTexture && TexWidth > 0 && TexHeight > 0) {
    T3DRenderer* renderer = IsScreenReady(Screen) ? Screen->Renderer() : nullptr;
    bool fits = renderer != nullptr;
    if (renderer) {
      // Sides beyond what the adapter can make give no texture (0: the adapter does not say).
      T3DEngine* engine = Get3DEngine();
      const uint32_t maxW = engine ? engine->GetAdapterValue(u"MaxTexWidth", Screen->Adapter) : 0;
      const uint32_t maxH = engine ? engine->GetAdapterValue(u"MaxTexHeight", Screen->Adapter) : 0;
      fits = (maxW == 0 || uint32_t(TexWidth) <= maxW) && (maxH == 0 || uint32_t(TexHeight) <= maxH);
    }
    if (fits) DeviceTexture = CreateDeviceTexture(renderer);
    if (Kind == tkTargetRGB || Kind == tkTargetRGBA) {
      core::GetLog()->Add(core::UString(u"Rt Create First Attempt Ok= ") +
                          BoolText(DeviceTexture != nullptr));
      // fits is false without a renderer, so testing it first guards the LastResult access. It
      // also keeps a result left by some earlier call from starting a recovery when no creation
      // was tried.
      if (!DeviceTexture && fits && renderer->LastResult == drOutOfVideoMemory) RecoverRenderTarget(renderer);
    }
    ContentValid = false;
    // The handler holds a bare this; ReleaseTexture, which Dispose calls, detaches it before this
    // object goes.
    if (DeviceTexture) DeviceTexture->OnRelease = [this] { ReleaseTexture(); };
  }
  // A fill that could not lock a level leaves ContentValid false, so each later call tries again;
  // the texture is returned either way.
  if (DeviceTexture && !ContentValid) UpdateContent();
  return DeviceTexture;
}

raster::TBitmap* TCustomTexture::LockLevelRect(const TRect& Rect, int32_t Level) {
  if (!DeviceTexture || Level < 0 || Level >= kMaxLevels) return nullptr;
  // The level's own size: every level's content sits at its bottom-left.
  const int32_t w = std::max(TexWidth >> Level, 1), h = std::max(TexHeight >> Level, 1);
  const TRect r{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, w),
                std::min(Rect.Bottom, h)};
  if (IsEmptyRect(r)) return nullptr;
  T3DSurface* surface = DeviceTexture->GetSurfaceLevel(Level);
  if (!surface) return nullptr;
  // Rows are counted from the other end: with a texture height of 128 and a request of 100, Rect 0
  // to 100 locks rows 28 to 128, and at level 1 rows 14 to 64.
  return surface->LockRect({r.Left, h - r.Bottom, r.Right, h - r.Top}, false);
}

void TCustomTexture::UpdateContent() {
  if (ContentValid) return;
  // Set before filling, so a GetTexture call made during the fill doesn't start another one.
  // Render targets count as valid without any upload.
  ContentValid = true;
  if (IsRenderTargetKind(Kind) || !DeviceTexture) return;
  const int32_t levels = DeviceTexture->GetLevelCount();
  XYL_ASSERT(levels <= kMaxLevels, "TCustomTexture: more than 16 levels");
  // The direct way needs content that covers the whole single level; 100 pixels in a side of 128
  // go through the locks. If UploadContentDirect answers false, the locked fill below does the
  // work.
  if (levels == 1 && !Premultiplied && RequestedWidth == TexWidth && RequestedHeight == TexHeight &&
      UploadContentDirect())
    return;
  // Levels stay locked until the end because each one is computed from the pixels of the one
  // before.
  TLevelLocks locks{DeviceTexture};
  for (int32_t level = 0; level < levels; ++level) {
    // Bottom-up rows: the level's content is the bottom rows of its size.
    const TRect rect{0, 0, std::max(RequestedWidth >> level, 1), std::max(RequestedHeight >> level, 1)};
    raster::TBitmap* bitmap = LockLevelRect(rect, level);
    if (!bitmap) {
      // Levels locked so far are still unlocked by locks on the way out.
      ContentValid = false;
      break;
    }
    // Recorded before the pixels are written, so the level is unlocked even when filling it
    // throws.
    locks.Bitmaps[level] = bitmap;
    locks.Count = level + 1;
    if (level > 0) {
      DownsampleLevel(locks.Bitmaps[level - 1], bitmap);
    } else if (Premultiplied) {
      auto* rows = dynamic_cast<raster::TSysBitmap*>(bitmap);
      XYL_ASSERT(rows && bitmap->PixelFormat()->BitsPerPixel() == 32,
                 "TCustomTexture: premultiplied level not 32-bit");
      // The view shares the level's rows and pitch, so FillTexture writes straight into the locked
      // memory and level 1 is then averaged from those same pixels.
      locks.Premultiplied =
          core::Create<TSysBitmapPrem>(raster::TSize{bitmap->Width(), bitmap->Height()},
                                       raster::pfA8r8g8b8.Get(), rows->ScanLines(), rows->Pitch());
      FillTexture(locks.Premultiplied);
    } else {
      FillTexture(bitmap);
    }
  }
}

void TCustomTexture::PrepareTexture() {
  // Creates and fills ahead of the first draw; without a ready screen or a usable size there is
  // nothing to commit.
  if (T3DTexture* t = GetTexture()) t->Commit();
}

// ---- TCustomColoringTexture -----------------------------------------------------------

TCustomColoringTexture::TCustomColoringTexture(T3DScreen* OnScreen) : Screen(OnScreen) {
  XYL_ASSERT(Screen != nullptr, "TCustomColoringTexture: Screen=nil");
  Screen->RegisterDeviceObject(this);
}

void TCustomColoringTexture::Release() {
  // Detached first, so that no handler can run while the object is being freed.
  if (DeviceObject) DeviceObject->OnRelease = nullptr;
  core::FreeAndNilObj(DeviceObject);
}

void TCustomColoringTexture::Dispose() {
  // Freed before leaving the screen's list, in the same order as TCustomTexture::Dispose.
  Release();
  if (Screen) Screen->UnregisterDeviceObject(this);
  Screen = nullptr;
  TRefObject::Dispose();
}

}  // namespace render3d
