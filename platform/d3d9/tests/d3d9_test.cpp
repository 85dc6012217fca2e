/*
 * Checks a Direct3D 9Ex implementation that draws through OpenGL, by calling it as an application
 * would and comparing result codes and pixels read back. The helpers at the top make an object, a
 * windowed device on it and a copy of its back buffer; later ones bind a quad, make render targets
 * and turn pixels into channel values. Faults are forced through process-wide hooks, which inject
 * results or cap video memory, so tests that use them clear them first. Expected colours are
 * worked out here from the rectangles, stage equations or blend equations, not taken from the
 * implementation.
 */
#include "platform/d3d9/d3d9.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/windows.h"

namespace platform::d3d9 {
namespace {

// Gives back one COM reference where unique_ptr would delete. COM objects count their own
// references, so the object goes away only once its other holders have released it too.
struct TReleaser {
  void operator()(IUnknown* Object) const {
    if (Object) Object->Release();
  }
};
// Takes over the reference that a Create or Get call hands out and adds none of its own. Wrapping
// a pointer whose reference is also released by hand would release it twice.
template <class T>
using TComPtr = std::unique_ptr<T, TReleaser>;

// A failed creation is recorded but does not stop the test, since EXPECT lets the function go on
// and return what it has.
TComPtr<IDirect3D9Ex> MakeObject() {
  IDirect3D9Ex* object = nullptr;
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &object), D3D_OK);
  return TComPtr<IDirect3D9Ex>(object);
}

// The shared starting point for devices, resets and extra swap chains. Tests that need something
// else, such as full screen, change the returned copy.
D3DPRESENT_PARAMETERS Windowed(uint32_t Width, uint32_t Height) {
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = Width;
  p.BackBufferHeight = Height;
  p.BackBufferFormat = D3DFMT_A8R8G8B8;
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_COPY;
  p.Windowed = 1;
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return p;
}

// Callers that go on to use the device check the returned pointer with ASSERT_TRUE where a failed
// creation should end the test, because the EXPECT here only records it.
TComPtr<IDirect3DDevice9Ex> MakeDevice(IDirect3D9Ex& Object, uint32_t Width, uint32_t Height) {
  D3DPRESENT_PARAMETERS p = Windowed(Width, Height);
  IDirect3DDevice9Ex* device = nullptr;
  EXPECT_EQ(Object.CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0x26, &p, nullptr, &device), D3D_OK);
  return TComPtr<IDirect3DDevice9Ex>(device);
}

// The back buffer's pixels as 32-bit values (B, G, R, A in memory).
std::vector<uint32_t> ReadBack(IDirect3DDevice9Ex& Device, uint32_t Width, uint32_t Height) {
  // GetBackBuffer hands out a reference of its own, so it is released below; a kept one would
  // outlive the device pointer in the calling test.
  IDirect3DSurface9* back = nullptr;
  EXPECT_EQ(Device.GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  IDirect3DSurface9* sys = nullptr;
  // A render target in video memory is not read directly: its pixels are first copied into a
  // system-memory surface of the same size and format, which can then be locked.
  EXPECT_EQ(
      Device.CreateOffscreenPlainSurface(Width, Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr),
      D3D_OK);
  EXPECT_EQ(Device.GetRenderTargetData(back, sys), D3D_OK);
  D3DLOCKED_RECT locked;
  EXPECT_EQ(sys->LockRect(&locked, nullptr, 0), D3D_OK);
  // The cast makes the product 64 bits wide on a 64-bit platform, before two 32-bit sides could
  // wrap.
  std::vector<uint32_t> pixels(size_t(Width) * Height);
  // Rows are copied one by one because the locked surface may place them further apart than Width
  // * 4 bytes, while the result is packed tight.
  for (uint32_t y = 0; y < Height; ++y)
    std::memcpy(&pixels[y * Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, Width * 4);
  // pBits is valid only while the lock is held, so unlocking comes after the last copy.
  sys->UnlockRect();
  sys->Release();
  back->Release();
  return pixels;
}

TEST(D3D9Object, RefusesAnotherSdkVersion) {
  // A non-null start value shows that the failed call itself writes null; starting from null, an
  // untouched pointer would look the same.
  IDirect3D9Ex* object = reinterpret_cast<IDirect3D9Ex*>(1);
  EXPECT_EQ(Direct3DCreate9Ex(31, &object), D3DERR_INVALIDCALL);
  EXPECT_EQ(object, nullptr);
  // The debug bit is or-ed onto the right version and must not count as another version.
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION | D3D_SDK_DEBUG_BIT, &object), D3D_OK);
  object->Release();
}

TEST(D3D9Object, CoreContextGivesHardwareRasterisationAndShaderModel3) {
  auto object = MakeObject();
  D3DCAPS9 caps;
  ASSERT_EQ(object->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
  // A pixel shader version has 0xFFFF in its high word, the major version in bits 8 to 15 and the
  // minor below, so 0x0300 is 3.0.
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0300u);
  EXPECT_GE(caps.MaxTextureWidth, 4096u);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(object->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_EQ(std::string(id.Description), GlRenderer());
  // Without this, an empty description would match an empty renderer name and the comparison above
  // would prove nothing.
  EXPECT_FALSE(GlRenderer().empty());
}

TEST(D3D9Object, GlBelow33HasNoHardwareRasterisation) {
  // Mesa applies this override when a context is made, so it is set before the object whose
  // capabilities are read. 3.0 lies below the 3.3 the test name speaks of.
  setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
  auto object = MakeObject();
  D3DCAPS9 caps;
  // Asking for capabilities still succeeds on the old GL: the lack shows as a missing bit here,
  // and as a refusal only when a device is made.
  ASSERT_EQ(object->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  IDirect3DDevice9Ex* device = nullptr;
  EXPECT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0x26, &p, nullptr, &device), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(device, nullptr);
}

// What a window backend was asked: the window and full screen (true) or windowed.
std::vector<std::pair<uintptr_t, bool>>& FullScreenCalls() {
  // Static because the backend's callback captures nothing and has to reach the list from outside
  // the test. The list is not emptied between steps, so each expectation below spells out the
  // whole history so far.
  static std::vector<std::pair<uintptr_t, bool>> calls;
  return calls;
}

TEST(D3D9Device, ExclusiveSwapChainsShowTheirWindowFullScreen) {
  platform::TWindowBackend backend;
  backend.FullScreen = [](platform::TWindowHandle Window, bool FullScreen) {
    FullScreenCalls().push_back({Window, FullScreen});
    return true;
  };
  // The backend goes in before the windows are made and stays until they are destroyed.
  platform::SetWindowBackend(backend);
  platform::TWindowParams params;
  params.Rect = {0, 0, 64, 32};
  const platform::TWindowHandle form = platform::CreateWindowHandle(params);
  // The same parameters now make a child of form, so that the window given to the device and the
  // window expected to go full screen differ.
  params.Parent = form;
  const platform::TWindowHandle child = platform::CreateWindowHandle(params);
  {
    // The inner scope ends the device and the object before their windows are destroyed below.
    auto object = MakeObject();
    D3DPRESENT_PARAMETERS p = Windowed(64, 32);
    p.Windowed = 0;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = child;  // its top-level window goes full screen
    IDirect3DDevice9Ex* made = nullptr;
    ASSERT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, form, 0x26, &p, nullptr, &made), D3D_OK);
    TComPtr<IDirect3DDevice9Ex> device(made);
    using TCalls = std::vector<std::pair<uintptr_t, bool>>;
    // The call names form although the device was given child: the top-level window is looked up
    // from the device window.
    EXPECT_EQ(FullScreenCalls(), (TCalls{{form, true}}));
    D3DPRESENT_PARAMETERS w = Windowed(64, 32);
    w.hDeviceWindow = form;
    // Going from exclusive to windowed must take the same window out of full screen, exactly once.
    ASSERT_EQ(device->ResetEx(&w, nullptr), D3D_OK);
    EXPECT_EQ(FullScreenCalls(), (TCalls{{form, true}, {form, false}}));
    ASSERT_EQ(device->ResetEx(&p, nullptr), D3D_OK);
    // A windowed swap chain beside it changes nothing.
    IDirect3DSwapChain9* chain = nullptr;
    // The extra chain names form as its window, just as the exclusive one resolves to it, yet
    // neither making nor releasing it may add a call.
    ASSERT_EQ(device->CreateAdditionalSwapChain(&w, &chain), D3D_OK);
    chain->Release();
    EXPECT_EQ(FullScreenCalls(), (TCalls{{form, true}, {form, false}, {form, true}}));
    // This is the smart pointer's reset, not the device's: it drops the test's reference, and the
    // end of an exclusive device must return its window to windowed.
    device.reset();
    EXPECT_EQ(FullScreenCalls(), (TCalls{{form, true}, {form, false}, {form, true}, {form, false}}));
  }
  platform::DestroyWindowHandle(form);
  platform::SetWindowBackend({});
}

TEST(D3D9Device, ClearReadsBackExactly) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 64, 64);
  ASSERT_TRUE(device);
  // Alpha 0x80, full red and no blue: a swap of red and blue or a lost alpha would change the
  // value read back.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000u, 1.0f, 0), D3D_OK);
  for (uint32_t pixel : ReadBack(*device, 64, 64)) ASSERT_EQ(pixel, 0x80FF0000u);
}

TEST(D3D9Device, ClearedRectanglesKeepTopDownRows) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 4);
  // The whole target gets a known colour first, so pixels wrongly left out or wrongly hit by the
  // rectangles both show.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
  // Row 0 from the top, columns 2..3, clipped rectangle beyond the right edge.
  const RECT rects[2] = {{2, 0, 4, 1}, {6, 3, 100, 100}};
  // Right and bottom edges are exclusive: {2, 0, 4, 1} covers columns 2 and 3 of row 0, and {6, 3,
  // 100, 100} is cut to columns 6 and 7 of row 3.
  ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
  const std::vector<uint32_t> pixels = ReadBack(*device, 8, 4);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      // The two green runs sit in different columns of the first and last rows, so an image turned
      // upside down would fail here.
      const bool green = (y == 0 && x >= 2 && x < 4) || (y == 3 && x >= 6);
      EXPECT_EQ(pixels[y * 8 + x], green ? 0xFF00FF00u : 0xFF000000u) << x << "," << y;
    }
  std::vector<uint32_t> row(8);
  // The buffer and its pitch (8 pixels of 4 bytes, 32) are fine; the null surface alone has to
  // cause the refusal.
  ASSERT_EQ(device->ReadRenderTarget(nullptr, 0, 1, row.data(), 32), D3DERR_INVALIDCALL);
}

TEST(D3D9Device, InjectedLossLastsUntilReset) {
  // Hooks belong to the process, not to a device, so leftovers of an earlier test are cleared
  // before anything is made.
  ResetTestHooks();
  auto object = MakeObject();
  auto device = MakeDevice(*object, 16, 16);
  InjectResult(TCallKind::Present, D3DERR_DEVICELOST, 1);
  EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
  // Only one result was injected, so this second failure comes from the device having stayed lost,
  // not from the hook.
  EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->CheckDeviceState(0), D3DERR_DEVICENOTRESET);
  // The new size differs from the old 16 x 16 in both sides, so the description read below proves
  // that the reset took the new parameters.
  D3DPRESENT_PARAMETERS p = Windowed(32, 8);
  ASSERT_EQ(device->ResetEx(&p, nullptr), D3D_OK);
  EXPECT_EQ(device->CheckDeviceState(0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 8u);
  back->Release();
}

TEST(D3D9Device, InjectionCountsCalls) {
  ResetTestHooks();
  auto object = MakeObject();
  // The count is how many calls get the injected result: two creations fail and the third goes
  // through to the real one.
  InjectResult(TCallKind::CreateDevice, D3DERR_INVALIDCALL, 2);
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  IDirect3DDevice9Ex* device = nullptr;
  EXPECT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0, &p, nullptr, &device), D3DERR_INVALIDCALL);
  EXPECT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0, &p, nullptr, &device), D3DERR_INVALIDCALL);
  EXPECT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0, &p, nullptr, &device), D3D_OK);
  device->Release();
}

TEST(D3D9Device, BudgetMakesOutOfVideoMemory) {
  ResetTestHooks();
  auto object = MakeObject();
  // Budgets are set relative to what is already in use, so memory held elsewhere in the process
  // does not shift the result.
  const int64_t before = VideoMemoryInUse();
  // 64 * 64 * 4 is 16384 bytes, just the device's own 32-bit back buffer. The device fits exactly,
  // and the 16 x 16 chain's further 1024 bytes do not.
  SetVideoMemoryBudget(before + 64 * 64 * 4);
  auto device = MakeDevice(*object, 64, 64);
  ASSERT_TRUE(device);
  D3DPRESENT_PARAMETERS p = Windowed(16, 16);
  IDirect3DSwapChain9* chain = nullptr;
  EXPECT_EQ(device->CreateAdditionalSwapChain(&p, &chain), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(chain, nullptr);
  device.reset();
  // Both the device's memory and anything the refused chain had begun to take must be given back.
  EXPECT_EQ(VideoMemoryInUse(), before);
  // Lifts the budget, which would otherwise make later tests in this process run out of memory.
  ResetTestHooks();
}

// A reset that fails leaves the device lost until a reset succeeds, whatever
// made it fail; the working device before it does not matter.
TEST(D3D9Device, FailedResetLeavesTheDeviceLost) {
  // One way for a reset to fail. Injected set to D3D_OK means that no result is injected and the
  // failure must come from the size or the budget.
  struct TCase {
    const char* Name;
    uint32_t Width, Height;
    HRESULT Injected;
    int64_t Budget;  // bytes beyond what is in use before the device; -1: none
    HRESULT Want;
  };
  // In the budget case 16 * 16 * 4 = 1024 bytes are allowed: enough for the first 16 x 16 device,
  // while the reset to 64 x 64 wants 16384.
  const TCase cases[] = {
      {"huge", 100000, 100000, D3D_OK, -1, D3DERR_INVALIDCALL},
      {"wider than a texture", 1u << 20, 1, D3D_OK, -1, D3DERR_INVALIDCALL},
      {"injected loss", 16, 16, D3DERR_DEVICELOST, -1, D3DERR_DEVICELOST},
      {"injected no memory", 16, 16, D3DERR_OUTOFVIDEOMEMORY, -1, D3DERR_OUTOFVIDEOMEMORY},
      {"budget", 64, 64, D3D_OK, 16 * 16 * 4, D3DERR_OUTOFVIDEOMEMORY},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetTestHooks();
    auto object = MakeObject();
    const int64_t before = VideoMemoryInUse();
    // Set after measuring and before the device is made, so the device's own back buffer counts
    // against the budget.
    if (c.Budget >= 0) SetVideoMemoryBudget(before + c.Budget);
    auto device = MakeDevice(*object, 16, 16);
    ASSERT_TRUE(device);
    // Injected only once the working device exists, and for one call, so the second reset below is
    // a real one.
    if (c.Injected != D3D_OK) InjectResult(TCallKind::Reset, c.Injected, 1);
    D3DPRESENT_PARAMETERS p = Windowed(c.Width, c.Height);
    EXPECT_EQ(device->ResetEx(&p, nullptr), c.Want);
    EXPECT_EQ(device->CheckDeviceState(0), D3DERR_DEVICENOTRESET);
    // Which error comes back is left open here; what matters is that neither drawing nor
    // presenting reports success on a lost device.
    EXPECT_NE(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    EXPECT_NE(device->Present(nullptr, nullptr, 0, nullptr), D3D_OK);
    p = Windowed(16, 16);
    // In the budget case this 1024-byte buffer fits only if the old and the failed back buffers no
    // longer count, since the budget has room for just one.
    ASSERT_EQ(device->ResetEx(&p, nullptr), D3D_OK);
    EXPECT_EQ(device->CheckDeviceState(0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    // Index 255 is the last pixel of 16 x 16, the bottom right one, so the clear must have reached
    // the far corner of the new back buffer.
    EXPECT_EQ(ReadBack(*device, 16, 16)[255], 0xFF0000FFu);
    device.reset();
    EXPECT_EQ(VideoMemoryInUse(), before);
  }
  ResetTestHooks();
}

// Sizes no texture can hold are refused before anything is allocated.
TEST(D3D9Device, SizesBeyondTheLimitsAreRefused) {
  auto object = MakeObject();
  // Some of these pass a careless product check in 32 bits: 2^31 * 2 wraps to 0, and 0xFFFFFFFF
  // squared wraps to 1. Each side has to be checked before they are multiplied.
  const uint32_t sizes[][2] = {{100000, 100000}, {0, 0}, {1, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1u << 31, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    auto device = MakeDevice(*object, 4, 4);
    ASSERT_TRUE(device);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(size[0], size[1], D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &surface, nullptr),
              D3DERR_INVALIDCALL);
    // The same sizes go to both pools, since system memory and video memory might be checked on
    // different paths.
    EXPECT_EQ(device->CreateOffscreenPlainSurface(size[0], size[1], D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                  &surface, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    if (size[0] == 0 || size[1] == 0) continue;  // a zero side of a device means "window-sized"
    D3DPRESENT_PARAMETERS p = Windowed(size[0], size[1]);
    IDirect3DDevice9Ex* other = nullptr;
    EXPECT_EQ(object->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0, &p, nullptr, &other), D3DERR_INVALIDCALL);
    EXPECT_EQ(other, nullptr);
    IDirect3DSwapChain9* chain = nullptr;
    EXPECT_EQ(device->CreateAdditionalSwapChain(&p, &chain), D3DERR_INVALIDCALL);
    EXPECT_EQ(chain, nullptr);
  }
}

// Odd widths read back row for row, into tight and padded rows alike; the
// expected pixels are worked out from the rectangles, not from our reader.
TEST(D3D9Device, OddWidthsReadBackRowForRow) {
  auto object = MakeObject();
  // At 4 bytes a pixel these rows are 4, 12, 28, 52 and 1028 bytes long, so a reader that assumes
  // wider row alignment would shift the later rows.
  for (uint32_t width : {1u, 3u, 7u, 13u, 257u}) {
    SCOPED_TRACE(width);
    const uint32_t height = 5;
    auto device = MakeDevice(*object, width, height);
    ASSERT_TRUE(device);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    std::vector<RECT> rects;
    // On narrow targets part of the diagonal lies outside: at width 1 only the first rectangle
    // hits anything, and the others must be clipped away without an error.
    for (int32_t y = 0; y < int32_t(height); ++y) rects.push_back({y, y, y + 1, y + 1});  // the diagonal
    ASSERT_EQ(device->Clear(uint32_t(rects.size()), rects.data(), D3DCLEAR_TARGET, 0xFF112233u, 1.0f, 0),
              D3D_OK);
    // Both colours are asymmetric in x and y only through the diagonal, so a row that is shifted,
    // skipped or repeated moves the marked pixel.
    auto want = [&](uint32_t x, uint32_t y) { return x == y ? 0xFF112233u : 0xFF000000u; };
    const std::vector<uint32_t> tight = ReadBack(*device, width, height);
    // Three spare pixels end each row: at width 7 the pitch is 10 pixels, or 40 bytes, of which
    // the reader may fill 28.
    const uint32_t pitchPixels = width + 3;
    // The filler equals neither clear colour, so any write into the padding can be told from
    // padding left alone.
    std::vector<uint32_t> padded(size_t(pitchPixels) * height, 0xDEADBEEFu);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(device->ReadRenderTarget(back, 0, int32_t(height), padded.data(), int32_t(pitchPixels * 4)),
              D3D_OK);
    back->Release();
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < pitchPixels; ++x) {
        if (x < width) {
          ASSERT_EQ(tight[y * width + x], want(x, y)) << x << "," << y;
          ASSERT_EQ(padded[y * pitchPixels + x], want(x, y)) << x << "," << y;
        } else {
          ASSERT_EQ(padded[y * pitchPixels + x], 0xDEADBEEFu) << "padding written at " << x << "," << y;
        }
      }
  }
}

// An X8R8G8B8 target reads alpha 0xFF whatever wrote into it: made fresh, a
// clear with alpha 0, a stretch from an A8R8G8B8 target with alpha 0x40, and
// an upload of pixels whose fourth byte is 0.
TEST(D3D9Device, X8TargetsReadOpaqueAlpha) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 4);
  ASSERT_TRUE(device);
  // GetSurfaceLevel hands out a new reference, which the returned pointer takes over; the texture
  // pointer keeps its own.
  auto levelOf = [](IDirect3DTexture9* Texture) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(Texture->GetSurfaceLevel(0, &surface), D3D_OK);
    return TComPtr<IDirect3DSurface9>(surface);
  };
  // The 32 in the vector is 8 * 4 pixels, while the 32 passed as pitch is 8 pixels of 4 bytes.
  // They are equal only by the chosen size.
  auto read = [&](IDirect3DSurface9* Surface) {
    std::vector<uint32_t> pixels(32, 0xDEADBEEFu);
    EXPECT_EQ(device->ReadRenderTarget(Surface, 0, 4, pixels.data(), 32), D3D_OK);
    return pixels;
  };
  IDirect3DTexture9* made = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &made,
                                  nullptr),
            D3D_OK);
  TComPtr<IDirect3DTexture9> target(made);
  auto x8 = levelOf(target.get());
  // Only the top byte is checked, because the colour of a new target that nothing has drawn into
  // is not given.
  for (uint32_t pixel : read(x8.get())) ASSERT_EQ(pixel >> 24, 0xFFu) << "fresh";
  ASSERT_EQ(device->SetRenderTarget(0, x8.get()), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00ABCDEFu, 1.0f, 0), D3D_OK);
  // The clear colour's alpha 0 must read as 0xFF, with the other three channels kept: 0x00ABCDEF
  // becomes 0xFFABCDEF.
  for (uint32_t pixel : read(x8.get())) ASSERT_EQ(pixel, 0xFFABCDEFu) << "cleared";
  // The back buffer (A8R8G8B8) with alpha 0x40, stretched into the X8 target's left half.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  TComPtr<IDirect3DSurface9> backRef(back);
  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40123456u, 1.0f, 0), D3D_OK);
  const RECT left{0, 0, 4, 4};
  // The right half is left out on purpose: it must keep the colour of the earlier clear, which
  // shows that the copy stays within its rectangle.
  ASSERT_EQ(device->StretchRect(back, &left, x8.get(), &left, D3DTEXF_NONE), D3D_OK);
  const std::vector<uint32_t> stretched = read(x8.get());
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      ASSERT_EQ(stretched[y * 8 + x], x < 4 ? 0xFF123456u : 0xFFABCDEFu) << x << "," << y;
  // Making the X8 copy opaque must not reach back into the source, whose alpha stays 0x40.
  for (uint32_t pixel : ReadBack(*device, 8, 4)) ASSERT_EQ(pixel, 0x40123456u) << "source kept";
  // An upload into a plain X8 texture, read back from its level.
  IDirect3DTexture9* sysMade = nullptr;
  IDirect3DTexture9* plainMade = nullptr;
  // UpdateTexture copies from a system-memory texture into one in the default pool, so the upload
  // needs a pair of the same size and format.
  ASSERT_EQ(device->CreateTexture(8, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sysMade, nullptr), D3D_OK);
  TComPtr<IDirect3DTexture9> sys(sysMade);
  ASSERT_EQ(device->CreateTexture(8, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &plainMade, nullptr), D3D_OK);
  TComPtr<IDirect3DTexture9> plain(plainMade);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(sys->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = 0x00102030u + x;
  // The lock ends before the upload, so the level is complete and free when the copy reads it.
  ASSERT_EQ(sys->UnlockRect(0), D3D_OK);
  ASSERT_EQ(device->UpdateTexture(sys.get(), plain.get()), D3D_OK);
  auto plainLevel = levelOf(plain.get());
  // The column is added to the lowest byte, 0x30 to 0x37, so no carry touches the other channels
  // and a swapped column shows.
  const std::vector<uint32_t> uploaded = read(plainLevel.get());
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(uploaded[y * 8 + x], 0xFF102030u + x) << x << "," << y;
}

TEST(D3D9Device, UploadFromMemoryTakesRowsAPitchApart) {
  ResetTestHooks();
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 4);
  ASSERT_TRUE(device);
  // Hands back a null pointer when creation fails, with the failure recorded; the callers below
  // assert on the result before using it.
  auto make = [&](D3DFORMAT Format, uint32_t Levels, uint32_t Usage, D3DPOOL Pool) {
    IDirect3DTexture9* made = nullptr;
    EXPECT_EQ(device->CreateTexture(8, 4, Levels, Usage, Format, Pool, &made, nullptr), D3D_OK);
    return TComPtr<IDirect3DTexture9>(made);
  };
  auto read = [&](IDirect3DTexture9* Texture, uint32_t Level, uint32_t Width, uint32_t Height) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(Texture->GetSurfaceLevel(Level, &surface), D3D_OK);
    TComPtr<IDirect3DSurface9> level(surface);
    std::vector<uint32_t> pixels(size_t(Width) * Height, 0xDEADBEEFu);
    EXPECT_EQ(device->ReadRenderTarget(surface, 0, int32_t(Height), pixels.data(), int32_t(Width * 4)), D3D_OK);
    return pixels;
  };
  // Rows of 8 pixels lying 11 pixels apart; the 3 between are never read.
  constexpr int32_t kPitch = 11 * 4;
  // Four rows of 11 pixels. The filler 0x99999999 stays in the last three of each row and would
  // show in the result if rows were taken as packed.
  std::vector<uint32_t> rows(11 * 4, 0x99999999u);
  // Each pixel gets its own value, row in one hex digit and column in the next: row 3, column 7
  // holds 0x10203037.
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 8; ++x) rows[y * 11 + x] = 0x10203000u + y * 16 + x;
  for (D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    auto texture = make(format, 2, 0, D3DPOOL_DEFAULT);
    ASSERT_TRUE(texture);
    ASSERT_EQ(device->UpdateTextureFromMemory(texture.get(), 0, rows.data(), kPitch), D3D_OK);
    // The source alpha is 0x10. A8R8G8B8 keeps it, while X8R8G8B8 must read 0xFF: 0x10203000 comes
    // back as 0xFF203000.
    const uint32_t alpha = format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
    const std::vector<uint32_t> level0 = read(texture.get(), 0, 8, 4);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 8; ++x)
        ASSERT_EQ(level0[y * 8 + x], (0x10203000u + y * 16 + x) | alpha) << format << " " << x << "," << y;
    // The second level (4 x 2) takes the same rows (only level 0 reads back),
    // and leaves level 0 as it was.
    ASSERT_EQ(device->UpdateTextureFromMemory(texture.get(), 1, rows.data(), kPitch), D3D_OK);
    // The full comparison with the first read shows that writing level 1 did not spill into level
    // 0.
    EXPECT_EQ(read(texture.get(), 0, 8, 4), level0);
  }
  // What it refuses.
  auto plain = make(D3DFMT_A8R8G8B8, 1, 0, D3DPOOL_DEFAULT);
  auto host = make(D3DFMT_A8R8G8B8, 1, 0, D3DPOOL_SYSTEMMEM);
  auto target = make(D3DFMT_A8R8G8B8, 1, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
  ASSERT_TRUE(plain && host && target);
  EXPECT_EQ(device->UpdateTextureFromMemory(nullptr, 0, rows.data(), kPitch), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 0, nullptr, kPitch), D3DERR_INVALIDCALL);
  // The texture was made with a single level, so level 1 does not exist.
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 1, rows.data(), kPitch), D3DERR_INVALIDCALL);
  // A row of 8 pixels needs 32 bytes; at 28 the rows would overlap.
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 0, rows.data(), 28), D3DERR_INVALIDCALL);
  // 34 bytes would hold a row, but it is not a whole number of 4-byte pixels.
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 0, rows.data(), 34), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 0, rows.data(), -kPitch), D3DERR_INVALIDCALL);
  // Only a default-pool texture without render-target usage is taken as destination; this line and
  // the next try one of each other kind.
  EXPECT_EQ(device->UpdateTextureFromMemory(host.get(), 0, rows.data(), kPitch), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->UpdateTextureFromMemory(target.get(), 0, rows.data(), kPitch), D3DERR_INVALIDCALL);
  // An injected loss is taken as the staged upload takes it.
  InjectResult(TCallKind::UpdateTexture, D3DERR_DEVICELOST, 1);
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 0, rows.data(), kPitch), D3DERR_DEVICELOST);
  // The injection covered one call, so this repeat fails because the device itself is now lost.
  EXPECT_EQ(device->UpdateTextureFromMemory(plain.get(), 0, rows.data(), kPitch), D3DERR_DEVICELOST);
  EXPECT_EQ(device->CheckDeviceState(0), D3DERR_DEVICENOTRESET);
  ResetTestHooks();
}

TEST(D3D9Device, SwapChainsOfOneDeviceKeepTheirOwnPixels) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 4, 4);
  D3DPRESENT_PARAMETERS p = Windowed(4, 4);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device->CreateAdditionalSwapChain(&p, &chain), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // A new device draws to its own back buffer until told otherwise, so this clear goes there and
  // not to the extra chain.
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  uint32_t row[4];
  // Reads one row starting at row 1, into 16 bytes for 4 pixels.
  ASSERT_EQ(device->ReadRenderTarget(back, 1, 1, row, 16), D3D_OK);
  EXPECT_EQ(row[3], 0xFFFF0000u);
  // The chain's buffer is still bound as the target here; ReadBack asks the device for its own
  // back buffer, which must have kept the first colour.
  EXPECT_EQ(ReadBack(*device, 4, 4)[0], 0xFF0000FFu);
  back->Release();
  chain->Release();
}

// Contexts are per device and thread: two threads clearing and reading one
// device in turns each see their own colour.
TEST(D3D9Threads, ThreadsShareOneDevice) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 8);
  std::vector<std::thread> threads;
  // Failures are counted atomically from the worker threads and judged once, after all of them
  // have been joined.
  std::atomic<int> failures{0};
  for (uint32_t t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        // The lock spans the clear and the read. Taken for each call alone, another thread could
        // clear in between and this one would read a foreign colour.
        std::lock_guard guard(DeviceLock());
        // The three threads get blue values 0x40, 0x80 and 0xC0, so a wrong colour also tells
        // whose clear was seen.
        const uint32_t colour = 0xFF000000u | (t + 1) * 0x40;
        if (HRESULT r = device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); r != D3D_OK) {
          ++failures;
          ADD_FAILURE() << r;
        }
        uint32_t row[8];
        IDirect3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        // Row 7 is the last of 8. One pixel away from the corners is enough, since the clear
        // covers the whole target.
        if (device->ReadRenderTarget(back, 7, 1, row, 32) != D3D_OK || row[5] != colour) ++failures;
        back->Release();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

#if defined(__SANITIZE_THREAD__)
// The driver's races are dropped from ThreadSanitizer's reports; a race of our
// own between threads that use the device meanwhile must still be reported.
int UnguardedCounter = 0;
// Kept out of line so that the function appears by name in the race report, where the parent test
// looks for it.
[[gnu::noinline]] void BumpUnguardedCounter() { UnguardedCounter = UnguardedCounter + 1; }

// Run only as the child of OwnRacesAreStillReported.
TEST(D3D9Threads, DISABLED_RaceOfOurOwnBesideTheDriver) {
  // GoogleTest skips names that begin with DISABLED_ unless told otherwise, which keeps this
  // deliberate race out of normal runs.
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 8);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        {
          // The block ends the lock before the counter is touched. Even so, handing the lock from
          // thread to thread may order some of those accesses, which makes the race here
          // uncertain.
          std::lock_guard guard(DeviceLock());
          device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
          uint32_t row[8];
          IDirect3DSurface9* back = nullptr;
          device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
          device->ReadRenderTarget(back, 0, 1, row, 32);
          back->Release();
        }
        BumpUnguardedCounter();
      }
    });
  for (auto& thread : threads) thread.join();
  // Two more threads beside the live device race on the counter with nothing
  // between them that orders their accesses.
  std::thread first([] { for (int i = 0; i < 1000; ++i) BumpUnguardedCounter(); });
  std::thread second([] { for (int i = 0; i < 1000; ++i) BumpUnguardedCounter(); });
  first.join();
  second.join();
}

TEST(D3D9Threads, OwnRacesAreStillReported) {
  char self[4096] = {};
  // readlink writes no terminating zero. The buffer starts zeroed and its last byte is held back,
  // so the path is always terminated; a failure returns -1 and stops the test.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The child must go on after a report and still exit with 0, so its test can finish and print
  // its result. ThreadSanitizer writes to stderr, which has to be merged because popen reads only
  // stdout.
  const std::string command =
      "TSAN_OPTIONS=halt_on_error=0:exitcode=0 '" + std::string(self) +
      "' "
      "--gtest_also_run_disabled_tests --gtest_filter=D3D9Threads.DISABLED_RaceOfOurOwnBesideTheDriver 2>&1";
  // The sanitizer finds a race only when its shadow memory still holds the
  // other thread's access, so one run in a few may miss it; a suppression that
  // hid our races would hide them in every run.
  std::string out;
  for (int attempt = 0; attempt < 5 && out.find("WARNING: ThreadSanitizer: data race") == std::string::npos;
       ++attempt) {
    // The output of earlier attempts is dropped, so the checks below judge one single run.
    out.clear();
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  // Shows that the child really ran the test to its end, rather than matching no test or stopping
  // early.
  EXPECT_NE(out.find("[       OK ] D3D9Threads.DISABLED_RaceOfOurOwnBesideTheDriver"), std::string::npos)
      << out;
  EXPECT_NE(out.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << out;
  // A race reported somewhere else would satisfy the line above; the function name ties it to the
  // counter.
  EXPECT_NE(out.find("BumpUnguardedCounter"), std::string::npos) << out;
}
#endif

// Bad resource and state calls: INVALIDCALL, nothing made, nothing drawn.
// Sides within 2048 may still ask for 32 GiB: such volumes are refused in
// both pools before any memory is taken (host memory of the system-memory
// pool would otherwise be allocated and zeroed).
TEST(D3D9Resources, HugeVolumesAreRefusedBeforeAnyMemoryIsTaken) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 8);
  ASSERT_TRUE(device);
  for (D3DPOOL pool : {D3DPOOL_SYSTEMMEM, D3DPOOL_DEFAULT}) {
    // With 1024 x 1024 texels of 4 bytes, depth 2048 asks for 8 GiB, which wraps to 0 in 32 bits.
    // Depth 257 asks for 4 MiB more than 1 GiB, which still fits in 32 bits.
    for (uint32_t depth : {2048u, 257u}) {
      IDirect3DVolumeTexture9* volume = reinterpret_cast<IDirect3DVolumeTexture9*>(1);
      EXPECT_EQ(device->CreateVolumeTexture(1024, 1024, depth, 1, 0, D3DFMT_A8R8G8B8, pool, &volume, nullptr),
                D3DERR_OUTOFVIDEOMEMORY)
          << "pool " << pool << " depth " << depth;
      EXPECT_EQ(volume, nullptr);
    }
  }
  // A small volume in system memory must still be made, so the refusals above are due to size and
  // not to the kind of resource.
  IDirect3DVolumeTexture9* volume = nullptr;
  ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &volume, nullptr),
            D3D_OK);
  volume->Release();
}

TEST(D3D9Resources, BadCallsAreRefused) {
  auto object = MakeObject();
  auto device = MakeDevice(*object, 8, 8);
  ASSERT_TRUE(device);
  struct TTextureCase {
    uint32_t Width, Height, Levels, Usage;
    D3DFORMAT Format;
    D3DPOOL Pool;
  };
  // Each row is refused for one thing: an empty side, a side too long, no format, too many levels
  // (4 x 4 has three), a format or pool that cannot be a render target, or a usage that is not
  // taken.
  const TTextureCase textures[] = {
      {0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},
      {4, 100000, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},
      {4, 4, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT},
      {4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},  // more levels than 4 x 4 has
      {4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT},
      {4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM},
      {4, 4, 1, 0x80, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT},
  };
  for (const TTextureCase& c : textures) {
    // Starts non-null so that the check below proves the failed call cleared it.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(
        device->CreateTexture(c.Width, c.Height, c.Levels, c.Usage, c.Format, c.Pool, &texture, nullptr),
        D3DERR_INVALIDCALL)
        << c.Width << "x" << c.Height << " levels " << c.Levels;
    EXPECT_EQ(texture, nullptr);
  }
  IDirect3DTexture9* chain = nullptr;
  // Zero levels asks for the full chain, each side halved and rounded down but never below 1,
  // until both are 1.
  ASSERT_EQ(device->CreateTexture(5, 3, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &chain, nullptr), D3D_OK);
  EXPECT_EQ(chain->GetLevelCount(), 3u);  // 5 x 3, 2 x 1, 1 x 1
  D3DLOCKED_RECT locked;
  // The rectangle ends at column 6 of a level 5 wide. Unlike the rectangles of a clear, a lock
  // rectangle is refused rather than clipped.
  const RECT outside{0, 0, 6, 3};
  EXPECT_EQ(chain->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  // The three levels are numbered 0 to 2, so 3 is the first past the end.
  EXPECT_EQ(chain->LockRect(3, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(chain->LockRect(2, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(chain->LockRect(2, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // one lock at a time
  EXPECT_EQ(chain->UnlockRect(2), D3D_OK);
  // The lock was already given back on the line before, so there is nothing left to unlock.
  EXPECT_EQ(chain->UnlockRect(2), D3DERR_INVALIDCALL);
  // A system-memory texture cannot be sampled.
  EXPECT_EQ(device->SetTexture(0, chain), D3DERR_INVALIDCALL);
  chain->Release();

  IDirect3DVertexBuffer9* buffer = nullptr;
  // 48 bytes hold four vertices of three floats, 12 bytes each, which sets the limits for the
  // draws below.
  ASSERT_EQ(device->CreateVertexBuffer(48, 0, D3DFVF_XYZ, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
  void* data = nullptr;
  // Offset 40 is inside the buffer, but 40 + 16 = 56 runs past its 48 bytes.
  EXPECT_EQ(buffer->Lock(40, 16, &data, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(data, nullptr);
  // Offset 0 and size 0 together lock the whole buffer, so the 48 bytes written next are all
  // covered.
  ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
  std::memset(data, 0, 48);
  EXPECT_EQ(buffer->Unlock(), D3D_OK);
  EXPECT_EQ(device->SetStreamSource(0, buffer, 0, 12), D3D_OK);
  EXPECT_EQ(device->SetFVF(D3DFVF_XYZ), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 1), D3DERR_INVALIDCALL);  // vertices 2 .. 4 of 4
  // A strip needs two vertices more than it has triangles; in 32 bits 0xFFFFFFFF + 2 wraps to 1,
  // which would seem to fit.
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 0xFFFFFFFFu), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitive(D3DPRIMITIVETYPE(9), 0, 1), D3DERR_INVALIDCALL);
  // The format alone is accepted, since position (12) and two pairs of floats (16) make a valid
  // vertex. It clashes with the bound stride only when something is drawn.
  EXPECT_EQ(device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX(2)), D3D_OK);  // 28 bytes a vertex, stride 12
  EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1), D3DERR_INVALIDCALL);
  buffer->Release();

  // Fixed-function lighting cannot be turned on, while turning it off is accepted because it asks
  // for nothing.
  EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetRenderState(D3DRS_LIGHTING, 0), D3D_OK);
  EXPECT_EQ(device->SetRenderState(D3DRENDERSTATETYPE(5), 1), D3DERR_INVALIDCALL);
  // Texture stages are numbered 0 to 7, so 8 is the first that does not exist.
  EXPECT_EQ(device->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_MODULATE), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLOROP, 99), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetTextureStageState(0, D3DTSS_COLORARG1, 0x22), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetSamplerState(0, D3DSAMPLERSTATETYPE(11), 1), D3DERR_INVALIDCALL);
  const float constants[8] = {};
  // The start register is not the problem: two registers from 31 would also need 32. The vertex
  // call below ends at 255 itself and passes.
  EXPECT_EQ(device->SetPixelShaderConstantF(31, constants, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->SetVertexShaderConstantF(255, constants, 1), D3D_OK);
  IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
  // The text lacks an expression after the equals sign, so it cannot compile; 21 is its length in
  // characters.
  EXPECT_EQ(device->CreatePixelShader("void main() { oC0 = }", 21, &shader), D3DERR_INVALIDCALL);
  EXPECT_EQ(shader, nullptr);
  IDirect3DVolumeTexture9* volume = nullptr;
  // A side that is too long is an invalid call, unlike volumes with allowed sides whose total is
  // too large, which run out of video memory.
  EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4000, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &volume, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_L8, D3DPOOL_DEFAULT, &volume, nullptr),
            D3DERR_INVALIDCALL);
}

// A quad over the whole target in one diffuse and one specular colour (packed
// A, R, G, B), bound as stream 0 with its vertex format; culling is turned off.
TComPtr<IDirect3DVertexBuffer9> BindColouredQuad(IDirect3DDevice9Ex& Device, uint32_t Diffuse,
                                                 uint32_t Specular) {
  // The order and sizes must match the vertex format set below: three floats, then diffuse, then
  // specular, 20 bytes in all.
  struct TVertex {
    float X, Y, Z;
    uint32_t Diffuse, Specular;
  };
  // With no transform set, the target spans -1 to 1, so corners at 2 cover it with room to spare.
  // The order suits a strip of two triangles, and equal colours at all corners rule out any effect
  // of interpolation.
  const TVertex quad[4] = {{-2, -2, 0.5f, Diffuse, Specular},
                           {2, -2, 0.5f, Diffuse, Specular},
                           {-2, 2, 0.5f, Diffuse, Specular},
                           {2, 2, 0.5f, Diffuse, Specular}};
  IDirect3DVertexBuffer9* made = nullptr;
  EXPECT_EQ(Device.CreateVertexBuffer(sizeof quad, 0, 0, D3DPOOL_DEFAULT, &made, nullptr), D3D_OK);
  TComPtr<IDirect3DVertexBuffer9> buffer(made);
  // A null return lets the caller's ASSERT end the test, instead of a crash in the lock below.
  if (!buffer) return buffer;
  void* data = nullptr;
  EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
  if (data) std::memcpy(data, quad, sizeof quad);
  EXPECT_EQ(buffer->Unlock(), D3D_OK);
  EXPECT_EQ(Device.SetStreamSource(0, buffer.get(), 0, sizeof(TVertex)), D3D_OK);
  EXPECT_EQ(Device.SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR), D3D_OK);
  EXPECT_EQ(Device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  return buffer;
}

// Level 0 of a new Width x Height render-target texture of Format.
TComPtr<IDirect3DSurface9> MakeTargetLevel(IDirect3DDevice9Ex& Device, uint32_t Width, uint32_t Height,
                                           D3DFORMAT Format) {
  IDirect3DTexture9* made = nullptr;
  EXPECT_EQ(
      Device.CreateTexture(Width, Height, 1, D3DUSAGE_RENDERTARGET, Format, D3DPOOL_DEFAULT, &made, nullptr),
      D3D_OK);
  TComPtr<IDirect3DTexture9> texture(made);
  IDirect3DSurface9* level = nullptr;
  // After a failed creation the level stays null, and so does the returned pointer, which callers
  // assert on.
  if (texture) {
    EXPECT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  }
  return TComPtr<IDirect3DSurface9>(level);  // holds the texture
}

// The pixels of a Width x Height target of Format (A8R8G8B8, X8R8G8B8 or
// A16B16G16R16) as R, G, B, A from 0 to 1, four values a pixel, rows top-down.
std::vector<double> TargetChannels(IDirect3DDevice9Ex& Device, IDirect3DSurface9* Target, uint32_t Width,
                                   uint32_t Height, D3DFORMAT Format) {
  std::vector<double> out;
  out.reserve(size_t(Width) * Height * 4);
  // These pixels take 8 bytes, so they go through a system-memory surface of the same format; the
  // 4-byte formats below are read straight into a vector.
  if (Format == D3DFMT_A16B16G16R16) {
    IDirect3DSurface9* made = nullptr;
    EXPECT_EQ(Device.CreateOffscreenPlainSurface(Width, Height, Format, D3DPOOL_SYSTEMMEM, &made, nullptr),
              D3D_OK);
    TComPtr<IDirect3DSurface9> host(made);
    // Returning too few values is enough: callers compare the size first and stop there.
    if (!host) return out;
    EXPECT_EQ(Device.GetRenderTargetData(Target, host.get()), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(host->LockRect(&locked, nullptr, 0), D3D_OK);
    // Red in the low 16 bits, alpha in the high.
    for (uint32_t y = 0; y < Height; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                          size_t(y) * uint32_t(locked.Pitch));
      for (uint32_t i = 0; i < Width * 4; ++i) out.push_back(row[i] / 65535.0);
    }
    host->UnlockRect();
    return out;
  }
  std::vector<uint32_t> pixels(size_t(Width) * Height);
  EXPECT_EQ(Device.ReadRenderTarget(Target, 0, int32_t(Height), pixels.data(), int32_t(Width * 4)), D3D_OK);
  // The shifts pick red, green, blue and alpha in that order, so 0x80804020 gives 128, 64, 32 and
  // 128, each over 255. This must stay the order ChannelOf uses.
  for (uint32_t p : pixels)
    for (int shift : {16, 8, 0, 24}) out.push_back(double(p >> shift & 0xFF) / 255.0);
  return out;
}

// Channel C (0 red, 1 green, 2 blue, 3 alpha) of a packed A, R, G, B colour, from 0 to 1.
double ChannelOf(uint32_t Colour, int C) {
  const int shift[4] = {16, 8, 0, 24};
  return double(Colour >> shift[C] & 0xFF) / 255.0;
}

double Saturate(double V) { return std::clamp(V, 0.0, 1.0); }

// Sets colour and alpha op, arg1 and arg2 of Stage alike.
void SetStage(IDirect3DDevice9Ex& Device, uint32_t Stage, uint32_t Op, uint32_t Arg1, uint32_t Arg2) {
  // With colour and alpha set alike, a single equation gives the expected value of all four
  // channels.
  EXPECT_EQ(Device.SetTextureStageState(Stage, D3DTSS_COLOROP, Op), D3D_OK);
  EXPECT_EQ(Device.SetTextureStageState(Stage, D3DTSS_ALPHAOP, Op), D3D_OK);
  EXPECT_EQ(Device.SetTextureStageState(Stage, D3DTSS_COLORARG1, Arg1), D3D_OK);
  EXPECT_EQ(Device.SetTextureStageState(Stage, D3DTSS_ALPHAARG1, Arg1), D3D_OK);
  EXPECT_EQ(Device.SetTextureStageState(Stage, D3DTSS_COLORARG2, Arg2), D3D_OK);
  EXPECT_EQ(Device.SetTextureStageState(Stage, D3DTSS_ALPHAARG2, Arg2), D3D_OK);
}

// The fixed stages saturate what one stage hands the next, and what the last
// writes is saturated by the target: 8-bit and 16-bit targets (channels kept
// B, G, R, A in GL and not) in turn with the same stage state. Expected values
// are the stage equations on the vertex colours, computed here in doubles.
TEST(D3D9Device, FixedStagesSaturateBetweenStagesAndAtTheTarget) {
  auto object = MakeObject();
  constexpr uint32_t kW = 4, kH = 2;
  auto device = MakeDevice(*object, kW, kH);
  ASSERT_TRUE(device);
  // Red is 0x80 + 0xA0 = 0x120, about 1.13, so adding overflows. Saturated and then multiplied by
  // the diffuse 0.50 it gives 0.50; carried over unsaturated it would give 0.57.
  constexpr uint32_t kDiffuse = 0x80804020u, kSpecular = 0x40A02010u;
  auto quad = BindColouredQuad(*device, kDiffuse, kSpecular);
  ASSERT_TRUE(quad);
  auto deep = MakeTargetLevel(*device, kW, kH, D3DFMT_A16B16G16R16);
  ASSERT_TRUE(deep);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
  TComPtr<IDirect3DSurface9> back(surface);

  // Stage0 is the first stage's equation for one channel, left unsaturated so that the test
  // applies the clamps itself. It is a plain function pointer, so the lambdas in the table may not
  // capture.
  struct TCase {
    const char* Name;
    uint32_t Op0, Op1;  // stage 1 is MODULATE (diffuse, current) or DISABLE
    double (*Stage0)(double D, double S);
  };
  const TCase cases[] = {
      {"add", D3DTOP_ADD, D3DTOP_DISABLE, [](double D, double S) { return D + S; }},
      {"modulate4x", D3DTOP_MODULATE4X, D3DTOP_DISABLE, [](double D, double S) { return 4 * D * S; }},
      {"add, then modulate", D3DTOP_ADD, D3DTOP_MODULATE, [](double D, double S) { return D + S; }},
      {"modulate2x, then modulate", D3DTOP_MODULATE2X, D3DTOP_MODULATE,
       [](double D, double S) { return 2 * D * S; }},
  };
  for (const TCase& c : cases)
    for (IDirect3DSurface9* target : {back.get(), deep.get(), back.get()}) {
      // The 8-bit back buffer comes both before and after the 16-bit target, so the switch is
      // tested in both directions under unchanged stage state.
      const bool wide = target == deep.get();
      SCOPED_TRACE(std::string(c.Name) + (wide ? " into A16B16G16R16" : " into A8R8G8B8"));
      SetStage(*device, 0, c.Op0, D3DTA_DIFFUSE, D3DTA_SPECULAR);
      // With DISABLE the arguments have no effect and the result of stage 0 goes to the target as
      // it is.
      SetStage(*device, 1, c.Op1, D3DTA_CURRENT, D3DTA_DIFFUSE);
      ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
      ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
      double want[4];
      for (int ch = 0; ch < 4; ++ch) {
        const double d = ChannelOf(kDiffuse, ch), s = ChannelOf(kSpecular, ch);
        // This is the clamp between the stages; the one on the next statement stands for the
        // target's own.
        const double current = Saturate(c.Stage0(d, s));
        want[ch] = Saturate(c.Op1 == D3DTOP_MODULATE ? d * current : current);
      }
      const std::vector<double> got =
          TargetChannels(*device, target, kW, kH, wide ? D3DFMT_A16B16G16R16 : D3DFMT_A8R8G8B8);
      ASSERT_EQ(got.size(), size_t(kW * kH * 4));
      // The quad has one colour, so each pixel is held to the same four values. One 8-bit step or
      // two 16-bit steps are allowed for rounding.
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i % 4], wide ? 2.0 / 65535 : 1.0 / 255)
            << "pixel " << i / 4 << " channel " << i % 4;
    }
}

// What the fixed stages hand on out of range (above 1) is blended as the
// saturated colour: source colour and alpha and the factors made of them are
// those of a clamped source, for every factor pair when adding, every source
// factor against the source-made ones when subtracting, and for MIN and MAX
// (one pixel each), on 8-bit targets with and without alpha and on a 16-bit
// one. Expected values are the blend equations computed here in doubles;
// 8-bit blending rounds each product, so it may land 2 steps off. (Each blend
// state is a shader variant of its own for the rasteriser: the table is kept
// to what an unclamped source could change.)
TEST(D3D9Device, OutOfRangeStageResultsBlendSaturated) {
  const uint32_t factors[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,          D3DBLEND_SRCCOLOR,
                              D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,     D3DBLEND_INVSRCALPHA,
                              D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR,
                              D3DBLEND_INVDESTCOLOR};
  struct TBlend {
    // One blend setup, tried on the pixel whose x is its index in the list.
    uint32_t Op, Src, Dst;
  };
  std::vector<TBlend> blends;
  // This gives 10 * 10 = 100 additions; the 60 subtractions and two of MIN and MAX below make 162,
  // which is also the width of the targets.
  for (uint32_t src : factors)
    for (uint32_t dst : factors) blends.push_back({D3DBLENDOP_ADD, src, dst});
  for (uint32_t op : {D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT})
    for (uint32_t src : factors)
      for (uint32_t dst : {D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA})
        blends.push_back({op, src, uint32_t(dst)});
  blends.push_back({D3DBLENDOP_MIN, D3DBLEND_ONE, D3DBLEND_ONE});
  blends.push_back({D3DBLENDOP_MAX, D3DBLEND_ONE, D3DBLEND_ONE});
  const uint32_t kW = uint32_t(blends.size()), kH = 1;
  auto object = MakeObject();
  auto device = MakeDevice(*object, kW, kH);
  ASSERT_TRUE(device);
  // Diffuse plus specular: red and alpha above 1, green and blue below (and
  // unlike red, so that a target given the other channel order shows).
  constexpr uint32_t kDiffuse = 0xC0E04050u, kSpecular = 0x80603040u, kBehind = 0x6633CC99u;
  // Red and alpha both add up to 0x140, about 1.25, while green is 0x70 and blue 0x90. Unclamped,
  // the inverse source alpha would be about -0.25 instead of 0.
  auto quad = BindColouredQuad(*device, kDiffuse, kSpecular);
  ASSERT_TRUE(quad);
  SetStage(*device, 0, D3DTOP_ADD, D3DTA_DIFFUSE, D3DTA_SPECULAR);
  SetStage(*device, 1, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_DIFFUSE);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
  TComPtr<IDirect3DSurface9> back(surface);
  auto opaque = MakeTargetLevel(*device, kW, kH, D3DFMT_X8R8G8B8);
  auto deep = MakeTargetLevel(*device, kW, kH, D3DFMT_A16B16G16R16);
  ASSERT_TRUE(opaque && deep);
  // Each target travels with its format, which decides how it is read, whether it keeps alpha and
  // how close the result must be.
  const std::pair<IDirect3DSurface9*, D3DFORMAT> targets[] = {
      {back.get(), D3DFMT_A8R8G8B8}, {opaque.get(), D3DFMT_X8R8G8B8}, {deep.get(), D3DFMT_A16B16G16R16}};

  // Factor F of source S and destination D for channel Ch.
  auto factor = [](uint32_t F, const double* S, const double* D, int Ch) {
    // Alpha factors use channel 3 for all four channels, while colour factors use the channel at
    // hand, so for alpha both give the same. D3DBLEND_ONE is left to the default.
    switch (F) {
      case D3DBLEND_ZERO:
        return 0.0;
      case D3DBLEND_SRCCOLOR:
        return S[Ch];
      case D3DBLEND_INVSRCCOLOR:
        return 1 - S[Ch];
      case D3DBLEND_SRCALPHA:
        return S[3];
      case D3DBLEND_INVSRCALPHA:
        return 1 - S[3];
      case D3DBLEND_DESTALPHA:
        return D[3];
      case D3DBLEND_INVDESTALPHA:
        return 1 - D[3];
      case D3DBLEND_DESTCOLOR:
        return D[Ch];
      case D3DBLEND_INVDESTCOLOR:
        return 1 - D[Ch];
      default:
        return 1.0;
    }
  };
  double source[4];
  // The clamp is made before any factor is derived, which is the very rule under test: the factors
  // too must come from the saturated colour.
  for (int ch = 0; ch < 4; ++ch) source[ch] = Saturate(ChannelOf(kDiffuse, ch) + ChannelOf(kSpecular, ch));
  for (auto [target, format] : targets) {
    SCOPED_TRACE("into format " + std::to_string(format));
    // In Direct3D, setting target 0 also sets the viewport to the whole surface. Without that, the
    // clear below would be held to the single pixel left by the previous target's last draw.
    ASSERT_EQ(device->SetRenderTarget(0, target), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, kBehind, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
    for (uint32_t x = 0; x < kW; ++x) {
      ASSERT_EQ(device->SetRenderState(D3DRS_BLENDOP, blends[x].Op), D3D_OK);
      ASSERT_EQ(device->SetRenderState(D3DRS_SRCBLEND, blends[x].Src), D3D_OK);
      ASSERT_EQ(device->SetRenderState(D3DRS_DESTBLEND, blends[x].Dst), D3D_OK);
      // The quad fills whatever the viewport covers, so a viewport of one pixel limits each draw
      // to its own column and leaves the neighbours' results alone.
      const D3DVIEWPORT9 pixel{x, 0, 1, 1};
      ASSERT_EQ(device->SetViewport(&pixel), D3D_OK);
      ASSERT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    }
    const bool keepsAlpha = format != D3DFMT_X8R8G8B8;
    double behind[4];
    // A target without alpha counts as opaque, so the destination alpha factor is 1 there and its
    // inverse 0, whatever alpha the clear gave.
    for (int ch = 0; ch < 4; ++ch) behind[ch] = ch == 3 && !keepsAlpha ? 1.0 : ChannelOf(kBehind, ch);
    const std::vector<double> got = TargetChannels(*device, target, kW, kH, format);
    ASSERT_EQ(got.size(), size_t(kW * kH * 4));
    for (uint32_t x = 0; x < kW; ++x) {
      const TBlend& blend = blends[x];
      for (int ch = 0; ch < 4; ++ch) {
        // For example, adding with source alpha and its inverse gives green 0.44 * 1 + 0.8 * 0 =
        // 0.44, since the source alpha is clamped to 1.
        const double s = source[ch] * factor(blend.Src, source, behind, ch);
        const double d = behind[ch] * factor(blend.Dst, source, behind, ch);
        double want = s + d;
        if (blend.Op == D3DBLENDOP_SUBTRACT) want = s - d;
        if (blend.Op == D3DBLENDOP_REVSUBTRACT) want = d - s;
        // MIN and MAX compare the plain colours and ignore both factors, so the products above are
        // not used.
        if (blend.Op == D3DBLENDOP_MIN) want = std::min(source[ch], behind[ch]);
        if (blend.Op == D3DBLENDOP_MAX) want = std::max(source[ch], behind[ch]);
        // Subtraction can fall below 0 as addition can rise above 1, and the target clamps both; a
        // target without alpha reads 1 whatever the blend gave.
        want = ch == 3 && !keepsAlpha ? 1.0 : Saturate(want);
        EXPECT_NEAR(got[x * 4 + uint32_t(ch)], want, format == D3DFMT_A16B16G16R16 ? 2.0 / 65535 : 2.0 / 255)
            << "op " << blend.Op << ", factors " << blend.Src << ", " << blend.Dst << ", channel " << ch;
      }
    }
  }
}

}  // namespace
}  // namespace platform::d3d9
