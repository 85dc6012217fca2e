#include "scene/color_grading.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/exceptions.h"
#include "core/log.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_screen.h"

namespace scene {

namespace {

bool IsCube(const raster::TSysBitmap* B, raster::TPixelFormat* Format) {
  return B && B->Width() == kCubeLevels && B->Height() == kCubeRows && B->PixelFormat() == Format;
}

void AssertCube(const raster::TSysBitmap* B, raster::TPixelFormat* Format, const char* What) {
  XYL_ASSERT(IsCube(B, Format), What);
}

// Writes Entry (level a, level b, level k -> blue, green, red) over a cube.
template <class TEntry>
void FillCube24(raster::TSysBitmap* Cube, TEntry&& Entry) {
  for (int32_t row = 0; row < kCubeRows; ++row) {
    raster::TFColor* p = Cube->ScanLines24(row);
    for (int32_t k = 0; k < kCubeLevels; ++k) p[k] = Entry(row / kCubeLevels, row % kCubeLevels, k);
  }
}
template <class TEntry>
void FillCube32(raster::TSysBitmap* Cube, TEntry&& Entry) {
  for (int32_t row = 0; row < kCubeRows; ++row) {
    auto* p = reinterpret_cast<raster::TFColorA*>(Cube->ScanLines32(row));
    for (int32_t k = 0; k < kCubeLevels; ++k) {
      const raster::TFColor c = Entry(row / kCubeLevels, row % kCubeLevels, k);
      p[k] = {c.B, c.G, c.R, 255};
    }
  }
}

raster::TFColor IdentityEntry(int32_t A, int32_t B, int32_t K) {
  return {CubeLevelValue(A), CubeLevelValue(B), CubeLevelValue(K)};
}

// A channel computed in double precision, narrowed to single, truncated
// toward zero and clamped to a byte.
uint8_t YuvChannel(double Value) {
  const float f = float(Value);
  if (!(f > 0)) return 0;
  if (f >= 255) return 255;
  return uint8_t(int32_t(f));
}

raster::TFColor YuvEntry(int32_t A, int32_t B, int32_t K) {
  const double y = CubeLevelValue(A), u = CubeLevelValue(B) - 128.0, v = CubeLevelValue(K) - 128.0;
  const double c = (y - 16) * 1.1643835616438356;
  return {YuvChannel(c + 2.018 * u), YuvChannel(c - 0.813 * v - 0.391 * u), YuvChannel(c + 1.596 * v)};
}

// Adds Sign x the identity to every byte of a 24-bit cube, modulo 256.
void OffsetByIdentity(raster::TSysBitmap* Cube, int32_t Sign) {
  for (int32_t row = 0; row < kCubeRows; ++row) {
    raster::TFColor* p = Cube->ScanLines24(row);
    const int32_t a = CubeLevelValue(row / kCubeLevels), b = CubeLevelValue(row % kCubeLevels);
    for (int32_t k = 0; k < kCubeLevels; ++k) {
      p[k].B = uint8_t(p[k].B + Sign * a);
      p[k].G = uint8_t(p[k].G + Sign * b);
      p[k].R = uint8_t(p[k].R + Sign * CubeLevelValue(k));
    }
  }
}

// The two kept conversion cubes: slot 1 for RGB content, 0 for video. A
// cube made for a profile is told from one made without by the flag, not by
// the name: a profile's name may be empty. The profile's bytes (shared, not
// copied) tell a profile file read again after it changed from the one the
// cube was made for.
struct TConversionCubes {
  std::mutex Lock;
  core::TRef<raster::TSysBitmap> Cube[2];
  bool ForProfile[2] = {false, false};
  core::UString ProfileName[2];
  core::TByteDynArray ProfileData[2];
};

bool SameBytes(const core::TByteDynArray& A, const core::TByteDynArray& B) {
  if (A.SameArray(B)) return true;
  return A.Length() == B.Length() && std::memcmp(A.Data(), B.Data(), size_t(A.Length())) == 0;
}
TConversionCubes& ConversionCubes() {
  // Never destroyed: a thread still drawing at exit finds its lock. The cubes
  // go after the statics.
  static auto* cubes = [] {
    auto* made = new TConversionCubes;
    core::ReleaseAtProcessEnd([made] {
      std::lock_guard guard(made->Lock);
      for (auto& cube : made->Cube) cube.Reset();
    });
    return made;
  }();
  return *cubes;
}

}  // namespace

void FillIdentityColorCube(raster::TSysBitmap* Cube) {
  AssertCube(Cube, raster::pfR8G8B8.Get(), "FillIdentityColorCube: not a 24-bit cube");
  FillCube24(Cube, IdentityEntry);
}

void FillIdentityColorCube32(raster::TSysBitmap* Cube) {
  AssertCube(Cube, raster::pfA8R8G8B8.Get(), "FillIdentityColorCube32: not a 32-bit cube");
  FillCube32(Cube, IdentityEntry);
}

void FillYuvColorCube(raster::TSysBitmap* Cube) {
  AssertCube(Cube, raster::pfR8G8B8.Get(), "FillYuvColorCube: not an R8G8B8 cube");
  FillCube24(Cube, YuvEntry);
}

void FillYuvColorCube32(raster::TSysBitmap* Cube) {
  AssertCube(Cube, raster::pfA8R8G8B8.Get(), "FillYuvColorCube32: not a 32-bit cube");
  FillCube32(Cube, YuvEntry);
}

void FillGreyRamp(raster::TSysBitmap* Ramp) {
  XYL_ASSERT(Ramp && Ramp->Width() == kRampWidth && Ramp->Height() == kRampRows &&
                 Ramp->PixelFormat() == raster::pfA8R8G8B8.Get(),
             "FillGreyRamp: not a 256 x 16 32-bit ramp");
  auto* first = reinterpret_cast<raster::TFColorA*>(Ramp->ScanLines32(0));
  for (int32_t i = 0; i < kRampWidth; ++i) first[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
  for (int32_t row = 1; row < kRampRows; ++row) std::memcpy(Ramp->ScanLines32(row), first, kRampWidth * 4);
}

void SubtractIdentityCube(raster::TSysBitmap* Cube) {
  AssertCube(Cube, raster::pfR8G8B8.Get(), "SubtractIdentityCube: not a 24-bit cube");
  OffsetByIdentity(Cube, -1);
}

void AddIdentityCube(raster::TSysBitmap* Cube) {
  AssertCube(Cube, raster::pfR8G8B8.Get(), "AddIdentityCube: not a 24-bit cube");
  OffsetByIdentity(Cube, 1);
}

raster::TColorProfile* RGBSourceProfile() { return raster::SRGBColorProfile(); }
raster::TColorProfile* VideoSourceProfile() { return raster::BuiltinColorProfile(u"YUVsRGB"); }

core::TRef<raster::TSysBitmap> GetConversionCube(bool Rgb, raster::TColorProfile* Profile) {
  TConversionCubes& cubes = ConversionCubes();
  std::lock_guard guard(cubes.Lock);
  const int32_t slot = Rgb ? 1 : 0;
  core::TRef<raster::TColorProfile> profile;
  if (raster::ColorManagementEnabled()) profile = Profile ? core::TRef(Profile) : raster::CurrentColorProfile();
  const core::UString name = profile ? profile->Name : core::UString();
  const core::TByteDynArray data = profile ? profile->Data : core::TByteDynArray();
  if (cubes.Cube[slot] && cubes.ForProfile[slot] == bool(profile) && cubes.ProfileName[slot] == name &&
      SameBytes(cubes.ProfileData[slot], data))
    return cubes.Cube[slot];

  cubes.Cube[slot] = nullptr;
  core::TRef<raster::TSysBitmap> cube = raster::CreateSysBitmapVia(kCubeLevels, kCubeRows, raster::pfA8R8G8B8.Get());
  if (!cube) return nullptr;
  // Video too starts from the identity: the drawer turns its planes into RGB
  // by the exact matrix first, and the cube only maps that RGB on.
  FillIdentityColorCube32(cube.Get());
  if (profile) {
    raster::TColorProfile* source = Rgb ? RGBSourceProfile() : VideoSourceProfile();
    if (core::TRef<raster::TColorTransform> t = raster::GetColorTransform(source, profile.Get()))
      t->TransformBitmap(cube.Get());
  }
  cubes.Cube[slot] = cube;
  cubes.ForProfile[slot] = bool(profile);
  cubes.ProfileName[slot] = name;
  cubes.ProfileData[slot] = data;
  return cube;
}

core::TRef<raster::TSysBitmap> MakeConversionTable(raster::TColorProfile* Source, raster::TColorProfile* Target) {
  core::TRef<raster::TColorTransform> t = raster::GetColorTransform(Source, Target);
  if (!t) return nullptr;
  core::TRef<raster::TSysBitmap> table = raster::CreateSysBitmapVia(kCubeLevels, kCubeRows, raster::pfR8G8B8.Get());
  if (!table) return nullptr;
  FillIdentityColorCube(table.Get());
  return t->TransformBitmap(table.Get()) ? table : nullptr;
}

bool NeedsConversionCube(bool Rgb, raster::TColorProfile* Profile) {
  if (!raster::ColorManagementEnabled()) return false;
  const core::TRef<raster::TColorProfile> profile =
      Profile ? core::TRef(Profile) : raster::CurrentColorProfile();
  raster::TColorProfile* source = Rgb ? RGBSourceProfile() : VideoSourceProfile();
  return profile && source && !SameBytes(profile->Data, source->Data);
}

void FreeConversionCubes() {
  TConversionCubes& cubes = ConversionCubes();
  std::lock_guard guard(cubes.Lock);
  for (int32_t i = 0; i < 2; ++i) {
    cubes.Cube[i] = nullptr;
    cubes.ForProfile[i] = false;
    cubes.ProfileName[i].clear();
    cubes.ProfileData[i] = core::TByteDynArray();
  }
}

// ---- TCustomColorGradeTexture ----------------------------------------------------------

TCustomColorGradeTexture::TCustomColorGradeTexture(render3d::T3DScreen* Screen, int32_t AKind)
    : TCustomColoringTexture(Screen), Kind(AKind) {}

void TCustomColorGradeTexture::Dispose() {
  Filter_ = nullptr;
  SetBase(nullptr, false);
  TCustomColoringTexture::Dispose();
}

void TCustomColorGradeTexture::SetFilter(TObjectFilter* AFilter) {
  Filter_ = core::TRef<TObjectFilter>(AFilter);
  Release();
  GetTexture();
}

void TCustomColorGradeTexture::SetBase(raster::TSysBitmap* Bitmap, bool Owns) {
  if (Base && OwnsBase) Base->Free();
  Base = nullptr;
  OwnsBase = false;
  if (!Bitmap) return;
  // Cubes come in both forms: the 32-bit ones of the conversion cache and the
  // 24-bit colour tables of pictures (which FillTable widens as it copies).
  const bool fits = Kind == gkCube ? IsCube(Bitmap, raster::pfA8R8G8B8.Get()) || IsCube(Bitmap, raster::pfR8G8B8.Get())
                                   : Bitmap->Width() == kRampWidth && Bitmap->Height() == kRampRows &&
                                         Bitmap->PixelFormat() == raster::pfA8R8G8B8.Get();
  if (!fits) {
    core::GetLog()->Add(u"TCustomColorGradeTexture: a base table of the wrong size or format is ignored");
    if (Owns) Bitmap->Free();
    return;
  }
  Base = Bitmap;
  OwnsBase = Owns;
}

void TCustomColorGradeTexture::FillTable(raster::TSysBitmap* Rows) {
  const int32_t width = Kind == gkCube ? kCubeLevels : kRampWidth;
  const int32_t rows = Kind == gkCube ? kCubeRows : kRampRows;
  if (Base && Base->PixelFormat() == raster::pfR8G8B8.Get()) {
    // The texture is 32-bit: each entry gets alpha 255 as its fourth byte.
    for (int32_t y = 0; y < rows; ++y) {
      const raster::TFColor* from = Base->ScanLines24(y);
      auto* to = reinterpret_cast<raster::TFColorA*>(Rows->ScanLines32(y));
      for (int32_t x = 0; x < width; ++x) to[x] = {from[x].B, from[x].G, from[x].R, 255};
    }
  } else if (Base) {
    for (int32_t y = 0; y < rows; ++y) std::memcpy(Rows->ScanLines32(y), Base->ScanLines32(y), size_t(width) * 4);
  } else if (Kind == gkCube) {
    FillIdentityColorCube32(Rows);
  } else {
    FillGreyRamp(Rows);
  }
  if (!Filter_) return;
  // The filters take rows one after the other: a cube's rows all, a ramp's
  // first row, copied into the others after.
  const int32_t filtered = Kind == gkCube ? kCubeRows : 1;
  for (int32_t y = 0; y < filtered; ++y)
    ApplyChainToPixels(Filter_.Get(), reinterpret_cast<raster::TFColorA*>(Rows->ScanLines32(y)), width, 1);
  for (int32_t y = filtered; y < rows && Kind != gkCube; ++y)
    std::memcpy(Rows->ScanLines32(y), Rows->ScanLines32(0), size_t(width) * 4);
}

render3d::TBaseTexture* TCustomColorGradeTexture::GetTexture() {
  if (DeviceObject || !render3d::IsScreenReady(Screen)) return DeviceObject;
  render3d::T3DRenderer* renderer = Screen->Renderer();
  raster::TBitmap* locked = nullptr;
  if (Kind == gkCube) {
    render3d::TVolumeTexture* volume = renderer->CreateVolumeTexture(kCubeLevels, kCubeLevels, kCubeLevels);
    if (!volume) return nullptr;
    DeviceObject = volume;
    locked = volume->LockBox(0, 0, 0, 0, kCubeLevels, kCubeLevels, kCubeLevels);
    if (auto* rows = dynamic_cast<raster::TSysBitmap*>(locked)) FillTable(rows);
    if (locked) volume->UnlockBox(0, locked);
  } else {
    render3d::T3DTexture* texture = renderer->CreateTexture(render3d::tkImage, kRampWidth, kRampRows, 1);
    if (!texture) return nullptr;
    DeviceObject = texture;
    render3d::T3DSurface* level = texture->GetSurfaceLevel(0);
    locked = level ? level->LockRect({0, 0, kRampWidth, kRampRows}, false) : nullptr;
    if (auto* rows = dynamic_cast<raster::TSysBitmap*>(locked)) FillTable(rows);
    if (locked) level->UnlockRect(locked);
    texture->Commit();
  }
  // A lost device drops the table; the next request makes it again.
  DeviceObject->OnRelease = [this] { Release(); };
  return DeviceObject;
}

}  // namespace scene
