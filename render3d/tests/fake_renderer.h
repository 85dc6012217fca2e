// A stand-in engine and renderer that record what a drawing screen asks of
// them, for the screen's logic without a device: draw calls with their
// vertices, transforms, presents, and textures made against a budget counted
// in textures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/window/monitors.h"
#include "render3d/dev3d_core.h"
#include "render3d/draw_screen.h"
#include "render3d/engine_access.h"

namespace render3d::testing_support {

// One instance of this, reached through Fake(), is shared by the fakes below. Counters and vectors
// are filled by the fakes as calls arrive; the other fields are answers a test sets before the
// call that reads them.
struct TFakeState {
  int Renderers = 0;  // renderers made
  int DrawCalls = 0;
  // DrawModes, DrawCounts and DrawVertices grow together, one entry per DrawTextured, so the same
  // index in the three describes the same draw.
  std::vector<uint32_t> DrawModes;
  std::vector<int32_t> DrawCounts;  // textures of each draw
  std::vector<std::vector<TVertexData>> DrawVertices;
  int Presents = 0, RendererBeginScenes = 0, Clears = 0;
  bool PresentResult = true;
  bool DeviceState = true;  // CheckDeviceState's answer
  uint32_t MaxTexSide = 0;  // 0: the adapter does not say
  int TextureBudget = -1;   // live managed + target textures allowed; < 0: no limit
  int LiveTextures = 0;
  int TexturesMade = 0;
  int ShadersMade = 0;
  int Locks = 0;
  std::vector<std::pair<int32_t, TRect>> LockRects;  // level, rectangle
  struct TUpload {
    int32_t Level;
    // Borrowed as passed to UploadLevel: the address is kept, the pixels are not, so it may be
    // compared later but read only while the uploader's memory lives.
    const uint8_t* Rows;
    int32_t Pitch;
  };
  std::vector<TUpload> Uploads;  // host-memory uploads of levels, taken all
  int32_t Levels = 1;                                // levels of a mip-mapped texture
  TMatrix4 World = {}, View = {}, Projection = {};
  TRect Viewport;
  int ViewportCalls = 0;
  // Copied into a renderer when it is constructed; changing it later affects only renderers made
  // afterwards.
  TDeviceState NewState = dsReady;
  bool FullRepaint = true;  // NeedsFullRepaint's answer
};

// A static inside an inline function is a single object for the whole program, so every source
// file that includes this header sees the same state.
inline TFakeState& Fake() {
  static TFakeState state;
  return state;
}

class TFakeSurface : public T3DSurface {
 public:
  TFakeSurface(uint32_t W, uint32_t H, int32_t Level = 0) : W_(W), H_(H), Level_(Level) {}
  bool CopyToBitmap(raster::TBitmap*) override { return false; }
  // Width sits in the low 32 bits and height in the high 32: 64 x 48 gives 0x0000003000000040. The
  // height is widened before the shift, as a 32-bit value cannot be shifted by 32.
  uint64_t GetSize() override { return uint64_t(W_) | uint64_t(H_) << 32; }
  raster::TPixelFormat* GetPixelFormat() override { return nullptr; }
  // A scratch bitmap of the rectangle's size; nothing is kept.
  raster::TBitmap* LockRect(const TRect& R, bool) override {
    ++Fake().Locks;
    Fake().LockRects.push_back({Level_, R});
    // Detach hands the bitmap to the caller, who gives it back through UnlockRect to be freed.
    return raster::CreateWrappedBitmap(R.Right - R.Left, R.Bottom - R.Top, raster::pfA8R8G8B8.Get()).Detach();
  }
  bool UnlockRect(raster::TBitmap*& B) override {
    core::FreeAndNilObj(B);
    return true;
  }

 private:
  uint32_t W_, H_;
  int32_t Level_;
};

class TFakeTexture : public T3DTexture {
 public:
  TFakeTexture(int32_t W, int32_t H, int32_t Levels) {
    // Each level halves the one before and stops at 1: a 5 x 3 texture with three levels gets 5 x
    // 3, 2 x 1 and 1 x 1.
    for (int32_t l = 0; l < Levels; ++l)
      Surfaces_.push_back(
          core::Create<TFakeSurface>(uint32_t(std::max(W >> l, 1)), uint32_t(std::max(H >> l, 1)), l));
    ++Fake().LiveTextures;
    ++Fake().TexturesMade;
  }
  int32_t GetLevelCount() override { return int32_t(Surfaces_.size()); }
  T3DSurface* GetSurfaceLevel(int32_t Level) override {
    // A level outside the chain yields null. The surface returned is borrowed: the texture keeps
    // its own pointer and frees it in Dispose.
    return Level >= 0 && size_t(Level) < Surfaces_.size() ? Surfaces_[size_t(Level)] : nullptr;
  }
  void Commit() override {}
  bool UploadLevel(int32_t Level, const uint8_t* Rows, int32_t Pitch) override {
    Fake().Uploads.push_back({Level, Rows, Pitch});
    return true;
  }
  void SetAddressMode(TTexAddress, TTexAddress) override {}
  void GetAddressMode(TTexAddress& U, TTexAddress& V) override { U = V = taClamp; }
  void SetFilter(TTexFilter) override {}
  void GetFilter(TTexFilter& F) override { F = tfLinear; }
  void SetMipmapped(bool) override {}
  void SetLodBias(float) override {}

 protected:
  void Dispose() override {
    // Pairs with the constructor's increment, so a disposed texture gives its place in the budget
    // back. TexturesMade is left alone and keeps the running total.
    --Fake().LiveTextures;
    for (TFakeSurface* s : Surfaces_) s->Free();
    T3DTexture::Dispose();
  }

 private:
  std::vector<TFakeSurface*> Surfaces_;
};

class TFakeVertexList : public T3DVertexList {
 public:
  explicit TFakeVertexList(int32_t Count) : Vertices(size_t(Count)) {}
  bool SetPrimitive(int32_t, int32_t Count, TPrimitiveKind) override {
    // Only the count is kept, not the kind or start; DrawTextured takes it as separate triangles
    // of three vertices.
    Primitives = Count;
    return true;
  }
  bool Fill(int32_t Start, std::span<const TVertexData> Data, int32_t First, int32_t Count) override {
    // A range that does not fit is refused before anything is copied: with 6 vertices, Start 4 and
    // Count 3 would end at 7, so the list stays as it was.
    if (Start < 0 || Count < 0 || size_t(Start + Count) > Vertices.size() ||
        size_t(First + Count) > Data.size())
      return false;
    std::memcpy(&Vertices[size_t(Start)], Data.data() + First, sizeof(TVertexData) * size_t(Count));
    return true;
  }
  std::vector<TVertexData> Vertices;
  int32_t Primitives = 0;
};

class TFakeShader : public T3DShader {
 public:
  TFakeShader() {
    Valid = true;
    ++Fake().ShadersMade;
  }
};

class TFakeRenderer : public T3DRenderer {
 public:
  explicit TFakeRenderer(TDrawDevice* D)
      : T3DRenderer(D),
        Target_(core::Create<TFakeSurface>(uint32_t(D->Bounds.Right - D->Bounds.Left),
                                           uint32_t(D->Bounds.Bottom - D->Bounds.Top))),
        Current_(Target_) {
    State = Fake().NewState;
  }
  // The device went: the way the device store reports it.
  void Kill() {
    // The state changes before the callback runs, so a handler that looks at State already finds
    // the device lost.
    State = dsLost;
    if (OnKilled) OnKilled();
  }
  void SetBounds() override {}
  bool NeedsFullRepaint() override { return Fake().FullRepaint; }
  bool BeginScene() override {
    ++Fake().RendererBeginScenes;
    return true;
  }
  bool EndScene() override { return true; }
  bool Present(const TRect*, const TRect*) override {
    // Counted before the answer is given, so presents that report failure are included.
    ++Fake().Presents;
    return Fake().PresentResult;
  }
  bool Clear(const TRect*, int32_t, uint32_t, float, uint32_t) override {
    ++Fake().Clears;
    return true;
  }
  bool PrepareScene() override { return true; }
  bool SetRenderTarget(T3DSurface* S) override {
    // Borrowed: the renderer does not free a target set here, and Dispose releases only Target_.
    Current_ = S;
    return true;
  }
  T3DSurface* GetRenderTarget() override { return Current_; }
  bool GetBackBuffer(T3DSurface*& S) override {
    // The back buffer stays Target_ whatever SetRenderTarget chose.
    S = Target_;
    return true;
  }
  bool SetViewport(const TRect& R, float, float) override {
    Fake().Viewport = R;
    ++Fake().ViewportCalls;
    return true;
  }
  bool DrawTextured(T3DTexture* const*, int32_t Count, T3DVertexList* List, uint32_t Flags) override {
    // The cast is unchecked, so the list must come from this renderer's CreateVertexList.
    auto* l = static_cast<TFakeVertexList*>(List);
    ++Fake().DrawCalls;
    Fake().DrawModes.push_back(Flags);
    Fake().DrawCounts.push_back(Count);
    // Copies the vertices, so the record outlives later refills of the list. Two primitives record
    // the first 6 vertices, and spare ones behind them are left out; the list must hold at least
    // three per primitive.
    Fake().DrawVertices.emplace_back(l->Vertices.begin(), l->Vertices.begin() + l->Primitives * 3);
    return true;
  }
  bool SetTextures(int32_t, TBaseTexture*) override { return true; }
  T3DTexture* CreateTexture(TTextureKind, int32_t W, int32_t H, int32_t Mipmaps) override {
    // Compares live textures, not those ever made: with a budget of 2 the third request fails
    // until one of the first two is disposed. A budget of 0 refuses every request, and a negative
    // one switches the check off.
    if (Fake().TextureBudget >= 0 && Fake().LiveTextures >= Fake().TextureBudget) {
      LastResult = drOutOfVideoMemory;
      return nullptr;
    }
    LastResult = drOk;
    // Mipmaps acts only as a yes or no here; the number of levels comes from the shared state.
    return core::Create<TFakeTexture>(W, H, Mipmaps ? Fake().Levels : 1);
  }
  TVolumeTexture* CreateVolumeTexture(int32_t, int32_t, int32_t) override { return nullptr; }
  T3DVertexList* CreateVertexList(int32_t Count, uint32_t, int32_t) override {
    return core::Create<TFakeVertexList>(Count);
  }
  bool StretchRect(T3DSurface*, T3DSurface*, const TRect*, const TRect*, int32_t) override { return false; }
  bool SetBlendMode(TBlendMode) override { return true; }
  bool SetTransforms(TTransformKind Kind, const TMatrix4& M) override {
    // Any kind other than tkWorld and tkView lands in Projection. Only the latest matrix of each
    // is kept.
    std::memcpy(Kind == tkWorld  ? Fake().World
                : Kind == tkView ? Fake().View
                                 : Fake().Projection,
                M, sizeof(TMatrix4));
    return true;
  }
  bool SetRenderStates(bool) override { return true; }
  core::TFloatPoint GetPixelOffset() override { return {0.5f, 0.5f}; }
  T3DShader* CreateShader(std::span<const uint8_t>, bool) override { return core::Create<TFakeShader>(); }
  bool SetShader(T3DShader*) override { return true; }
  bool SetShaderConstants(int32_t, std::span<const float>, int32_t, bool) override { return true; }

 protected:
  void Dispose() override {
    core::FreeAndNilObj(Target_);
    T3DRenderer::Dispose();
  }

 private:
  TFakeSurface* Target_;
  T3DSurface* Current_;
};

class TFakeEngine : public T3DEngine {
 public:
  core::TRef<TRendererDevice> CreateOffscreenDevice(int32_t, int32_t) override { return nullptr; }
  int32_t GetAdapterForRect(const TRect&) override { return 0; }
  uint32_t GetAdapterValue(const core::UString& Name, int32_t) override {
    // Both texture limits give the same number, and any other name gives 0.
    return (Name == u"MaxTexWidth" || Name == u"MaxTexHeight") ? Fake().MaxTexSide : 0;
  }
  core::UString GetAdapterString(const core::UString&, int32_t) override { return {}; }
  bool GetDisplayMode(TDisplayModeInfo& Mode, int32_t) override {
    Mode.Bounds = {0, 0, 1920, 1080};
    Mode.RefreshRate = 60;
    return true;
  }
  T3DRenderer* CreateRenderer(TDrawDevice* Device, const TRendererParams&) override {
    ++Fake().Renderers;
    // Replaced by each new renderer, so it points at the newest one and must not be used once the
    // screen has released it.
    LastRenderer = core::Create<TFakeRenderer>(Device);
    return LastRenderer;
  }
  bool CheckDeviceState() override { return Fake().DeviceState; }
  uint8_t GetHardwareLevel(int32_t) override { return 2; }
  TFakeRenderer* LastRenderer = nullptr;  // borrowed: the screen owns it
};

inline T3DEngine* MakeFakeEngine() { return core::Create<TFakeEngine>(); }

// The stand-in engine installed as the process's engine for one test.
class TFakeEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters. The old engine goes first, so that whatever it releases is not counted in
    // the fresh state; the factory is swapped before Get3DEngine, since the cast below is right
    // only for an engine made by MakeFakeEngine.
    Release3DEngine();
    Fake() = TFakeState{};
    Saved_ = Create3DEngine.exchange(&MakeFakeEngine);
    Engine = static_cast<TFakeEngine*>(Get3DEngine());
    ASSERT_NE(Engine, nullptr);
  }
  void TearDown() override {
    Release3DEngine();
    Create3DEngine.store(Saved_);
  }
  TFakeEngine* Engine = nullptr;

 private:
  TCreate3DEngineFunc Saved_ = nullptr;
};

// The stand-in engine with a 64 x 48 device and a screen on it.
class TFakeScreenFixture : public TFakeEngineFixture {
 protected:
  void SetUp() override {
    TFakeEngineFixture::SetUp();
    Device = core::New<TDrawDevice>(TWindowHandle(7));
    Device->SetBounds({0, 0, 64, 48}, {0, 0}, false);
    Screen = core::New<T3DScreen>();
    Screen->AssignDevice(Device.Get());
  }
  void TearDown() override {
    // The screen is dropped before its device, and both before the base class releases the engine.
    // Clearing the virtual monitors keeps one test's layout out of the next.
    Screen = nullptr;
    Device = nullptr;
    platform::SetVirtualMonitors({});
    TFakeEngineFixture::TearDown();
  }
  core::TRef<TDrawDevice> Device;
  core::TRef<T3DScreen> Screen;
};

}  // namespace render3d::testing_support
