/*
 * Exercises the 3D engine from the hardware check through adapter queries and renderer creation to
 * read-back and release, using GoogleTest. Fixture tests share one process-wide engine, ask it for
 * an offscreen or draw device, create a renderer on that device, draw, and compare the pixels read
 * back with computed ones. Failures are staged by InjectResult, which makes the next call of a
 * given kind return a chosen code, so an injection has to come right before the call it is meant
 * for. The thread tests add an application object, because a renderer created on a worker stays
 * pending until ProcessMessages runs on the test's thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "core/tests/worker_test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/window/windows.h"
#include "render3d/dx_renderer.h"
#include "render3d/tests/render3d_test_support.h"
#include "render3d/win_panel.h"

namespace render3d {
namespace {

using namespace platform::d3d9;
using testing_support::TEngineFixture;
using testing_support::TLogCapture;

TEST(HardwareCheck, FalseWithoutTheDeviceUnit) { EXPECT_FALSE(Check3DHardwareNow()); }

// InitDirect3DUnit has to come first: the same check without it answers false.
TEST(HardwareCheck, TrueOnTheSoftwareRasteriser) {
  InitDirect3DUnit();
  EXPECT_TRUE(Check3DHardwareNow());
}

// Mesa then offers no 3.3 core context: the check answers false and nothing crashes.
TEST(HardwareCheck, FalseBelowGl33) {
  setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
  InitDirect3DUnit();
  EXPECT_FALSE(Check3DHardwareNow());
  // A failed hardware check still leaves an engine to be had. It reports level 0 instead of being
  // null, so callers have to look at the level and not just at the pointer.
  T3DEngine* engine = Get3DEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetHardwareLevel(0), 0);
  Release3DEngine();
}

// The marker starts at 9, a value no result here sets, so the first checks prove that it is
// written: 2 for a lost device, 0 for an invalid call.
TEST(CheckDxResultTest, KindsAndLogLines) {
  TLogCapture log;
  uint8_t marker = 9;
  EXPECT_EQ(CheckDxResult(D3DERR_DEVICELOST, marker), drFailed);
  EXPECT_EQ(marker, 2);
  EXPECT_EQ(CheckDxResult(D3DERR_INVALIDCALL, marker), drInvalid);
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(CheckDxResult(E_NOTIMPL, marker), drInvalid);
  EXPECT_EQ(CheckDxResult(D3DERR_OUTOFVIDEOMEMORY, marker), drOutOfVideoMemory);
  EXPECT_EQ(CheckDxResult(E_FAIL, marker), drFailed);
  // A positive code is a success by the usual HRESULT sign test, yet 1 counts as a failure here.
  // Besides D3D_OK, the two S_PRESENT codes below are accepted by name.
  EXPECT_EQ(CheckDxResult(int32_t(0x00000001), marker), drFailed);
  // Taken after six failures, so the comparison below shows that the three accepted codes add no
  // line to the log.
  const size_t lines = log.Lines().size();
  EXPECT_EQ(CheckDxResult(D3D_OK, marker), drOk);
  EXPECT_EQ(CheckDxResult(S_PRESENT_OCCLUDED, marker), drOk);
  EXPECT_EQ(CheckDxResult(S_PRESENT_MODE_CHANGED, marker), drOk);
  EXPECT_EQ(log.Lines().size(), lines);
  // Each failure logs its code as signed decimal and as hex. Negative codes are sign-extended to
  // 64 bits: 0x88760868 is -2005530520 and prints as FFFFFFFF88760868, while 1 prints with eight
  // digits. The order is that of the calls above.
  const std::vector<std::string> want = {
      "Dx Error = -2005530520  $FFFFFFFF88760868", "Dx Error = -2005530516  $FFFFFFFF8876086C",
      "Dx Error = -2147467263  $FFFFFFFF80004001", "Dx Error = -2005532292  $FFFFFFFF8876017C",
      "Dx Error = -2147467259  $FFFFFFFF80004005", "Dx Error = 1  $00000001"};
  EXPECT_EQ(log.Lines(), want);
}

// This overload takes a renderer's atomic state in place of the byte marker. A lost device moves
// it to dsLost, and a later success brings it on to dsReady.
TEST(CheckDxResultTest, RendererStateFollowsTheMarker) {
  TLogCapture log;
  std::atomic<TDeviceState> state{dsPending};
  EXPECT_EQ(CheckDxResult(D3DERR_DEVICELOST, state), drFailed);
  EXPECT_EQ(state.load(), dsLost);
  EXPECT_EQ(CheckDxResult(D3D_OK, state), drOk);
  EXPECT_EQ(state.load(), dsReady);
}

// Settings 0 to 2 are the whole range; the next value up raises an assertion instead of falling
// back to the default.
TEST(PresentInterval, SettingsMapAndOthersFail) {
  EXPECT_EQ(PresentIntervalOf(0), D3DPRESENT_INTERVAL_DEFAULT);
  EXPECT_EQ(PresentIntervalOf(1), D3DPRESENT_INTERVAL_IMMEDIATE);
  EXPECT_EQ(PresentIntervalOf(2), D3DPRESENT_INTERVAL_ONE);
  EXPECT_THROW(PresentIntervalOf(3), core::EAssertionFailed);
}

TEST(EngineAccess, VendorKinds) {
  EXPECT_EQ(GpuVendorKindOf(0x8086), gvIntel);
  EXPECT_EQ(GpuVendorKindOf(0x10DE), gvNvidia);
  EXPECT_EQ(GpuVendorKindOf(0x1002), gvAmd);
  EXPECT_EQ(GpuVendorKindOf(0x5333), gvOther);
  // The tangent of 30 degrees, about 0.577, which is half of a 60 degree angle.
  EXPECT_DOUBLE_EQ(PerspectiveFactor, std::tan(M_PI / 6));
}

// A plain TEST without the engine fixture, so nothing has set up an engine and the accessor has to
// answer null.
TEST(EngineAccess, NoFactoryNoEngine) { EXPECT_EQ(Get3DEngine(), nullptr); }

using EngineTest = TEngineFixture;

TEST_F(EngineTest, OneEnginePerProcess) { EXPECT_EQ(Get3DEngine(), Engine); }

TEST_F(EngineTest, AdapterKeysAreCaseBlind) {
  const uint32_t width = Engine->GetAdapterValue(u"maxtexwidth", 0);
  EXPECT_GE(width, 4096u);
  for (const char16_t* key : {u"MaxTexWidth", u"MAXTEXWIDTH", u"mAxTeXwIdTh"})
    EXPECT_EQ(Engine->GetAdapterValue(key, 0), width);
  EXPECT_EQ(Engine->GetAdapterValue(u"maxtexheight", 0), width);
  // Direct3D writes a pixel shader version as 0xFFFF0000 with the major number in the second byte
  // and the minor in the lowest, so this is version 3.0.
  EXPECT_EQ(Engine->GetAdapterValue(u"PixelShaderVersion", 0), 0xFFFF0300u);
  // One letter too many must not match, which rules out a lookup by prefix. Unknown and empty keys
  // give 0, and an unknown string key gives an empty string.
  EXPECT_EQ(Engine->GetAdapterValue(u"maxtexwidthx", 0), 0u);
  EXPECT_EQ(Engine->GetAdapterValue(u"", 0), 0u);
  EXPECT_EQ(core::UTF16ToUTF8(Engine->GetAdapterString(u"VENDOR", 0)), GlRenderer());
  EXPECT_EQ(Engine->GetAdapterString(u"renderer", 0), u"");
}

TEST_F(EngineTest, FailedCapsQueryIsNotCached) {
  TLogCapture log;
  // The count of 1 lets a single capabilities query fail. The first lookup then answers 0, and the
  // second has to ask the adapter again; had the failure been cached, it would still be 0.
  InjectResult(TCallKind::GetCaps, D3DERR_NOTAVAILABLE, 1);
  EXPECT_EQ(Engine->GetAdapterValue(u"maxtexwidth", 0), 0u);
  EXPECT_GE(Engine->GetAdapterValue(u"maxtexwidth", 0), 4096u);
}

// One injected adapter, as vendor id and pixel shader version, with the level and vendor kind
// expected for it.
struct TLevelCase {
  uint32_t Vendor, Shader;
  uint8_t Level;
  TGpuVendorKind Kind;
};

// The level depends on both inputs: shader 2.0 gives level 1 for vendor 0x8086 but level 2 for
// 0x10DE, and shader 1.4 gives level 0 for either vendor tried with it.
TEST_F(EngineTest, HardwareLevelsAndVendorsByInjection) {
  const TLevelCase cases[] = {
      {0x8086, D3DPS_VERSION(3, 0), 2, gvIntel}, {0x8086, D3DPS_VERSION(2, 0), 1, gvIntel},
      {0x8086, D3DPS_VERSION(1, 4), 0, gvIntel}, {0x10DE, D3DPS_VERSION(2, 0), 2, gvNvidia},
      {0x1002, D3DPS_VERSION(1, 4), 0, gvAmd},   {0x5333, D3DPS_VERSION(3, 0), 2, gvOther},
  };
  for (const TLevelCase& c : cases) {
    // A new engine each time: the capabilities are cached per engine.
    Release3DEngine();
    // Set before Get3DEngine, so that the new engine meets the override when it first reads its
    // capabilities.
    SetAdapterOverride(0, c.Vendor, c.Shader);
    T3DEngine* engine = Get3DEngine();
    EXPECT_EQ(engine->GetHardwareLevel(0), c.Level) << std::hex << c.Vendor << " " << c.Shader;
    EXPECT_EQ(GetGpuVendorKind(), c.Kind);
  }
  Release3DEngine();
  SetAdapterOverride(0, -1, 0);
  // The engine this pointed to was released in the first round of the loop, so the fixture's
  // pointer must not be used again.
  Engine = nullptr;
}

TEST_F(EngineTest, RealAdapterHasFullLevel) { EXPECT_EQ(Engine->GetHardwareLevel(0), 2); }

struct TAdapterCase {
  TRect Rect;
  int32_t Adapter;
};

TEST_F(EngineTest, AdapterOfRectangleAcrossTwoMonitors) {
  // Adapter ordinals follow the order of this list, and each entry holds the monitor's bounds and
  // its refresh rate.
  platform::SetVirtualMonitors({{{0, 0, 1920, 1080}, 60}, {{1920, 0, 3840, 1080}, 75}});
  const TAdapterCase cases[] = {
      {{1620, 0, 2020, 1080}, 0},  // 300 x 1080 on the first, 100 x 1080 on the second
      {{1820, 0, 2220, 1080}, 1},  // 100 x 1080 and 300 x 1080
      {{1720, 0, 2120, 1080}, 0},  // a tie goes to the lower ordinal
      {{5000, 0, 5100, 100}, 0},   // on no monitor
      {{100, 100, 100, 200}, 0},   // empty
  };
  for (const TAdapterCase& c : cases) EXPECT_EQ(Engine->GetAdapterForRect(c.Rect), c.Adapter);
  TDisplayModeInfo mode;
  // Ordinal 1 must give the second monitor's own bounds, in desktop coordinates, and its 75 Hz.
  // Ordinal 2 is one past the end and answers false.
  ASSERT_TRUE(Engine->GetDisplayMode(mode, 1));
  EXPECT_EQ(mode.Bounds, (TRect{1920, 0, 3840, 1080}));
  EXPECT_EQ(mode.RefreshRate, 75);
  EXPECT_EQ(mode.Format, int32_t(D3DFMT_X8R8G8B8));
  EXPECT_FALSE(Engine->GetDisplayMode(mode, 2));
}

// Areas beyond 2^31 pixels: a 32-bit product would wrap and pick the wrong monitor.
TEST_F(EngineTest, MonitorOverlapsCountIn64Bits) {
  platform::SetVirtualMonitors({{{0, 0, 50000, 50000}, 60}, {{50000, 0, 100000, 60000}, 60}});
  // The overlaps are 2,500,000,000 and 3,000,000,000 pixels. Wrapped to signed 32 bits both would
  // be negative, and neither would beat an empty overlap.
  EXPECT_EQ(Engine->GetAdapterForRect({0, 0, 100000, 60000}), 1);
  EXPECT_EQ(platform::OverlapArea({0, 0, 50000, 50000}, {0, 0, 100000, 60000}), int64_t(2500000000));
}

// Monitors left of and above the primary one have negative coordinates; a
// rectangle spanning the whole coordinate range still compares without overflow.
TEST_F(EngineTest, MonitorsAtNegativeCoordinatesAndExtremeRectangles) {
  platform::SetVirtualMonitors(
      {{{0, 0, 1920, 1080}, 60}, {{-1920, 0, 0, 1080}, 60}, {{-1280, -1024, 0, 0}, 60}});
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  const TAdapterCase cases[] = {
      {{-300, 0, 100, 1080}, 1},      // 300 x 1080 left of the primary, 100 x 1080 on it
      {{-1000, -900, -10, -5}, 2},    // wholly on the one above and left
      {{-2000, -5, -1900, 5}, 1},     // 80 x 5 on the left one, nothing of the others
      {{lo, lo, hi, hi}, 0},          // every monitor wholly inside: the largest (a tie: the lower)
      {{lo, lo, lo + 1, lo + 1}, 0},  // on no monitor
  };
  // For the rectangle over the whole range the overlaps are 1920 x 1080 twice and 1280 x 1024
  // once, so the first two tie and ordinal 0 wins.
  for (const TAdapterCase& c : cases) EXPECT_EQ(Engine->GetAdapterForRect(c.Rect), c.Adapter);
  // Each side is 4294967295 long, already too much for a signed 32-bit difference, and the product
  // exceeds int64_t, so the area stops at the largest value. With a height of 2 the product fits
  // and has to be exact.
  EXPECT_EQ(platform::OverlapArea({lo, lo, hi, hi}, {lo, lo, hi, hi}), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(platform::OverlapArea({lo, 0, hi, 2}, {lo, 0, hi, 2}), int64_t(0xFFFFFFFFu) * 2);
}

// While the workstation is locked the answer is false even though the injected device result is
// D3D_OK, so the lock alone decides it.
TEST_F(EngineTest, LockedWorkstationFailsTheStateCheck) {
  EXPECT_TRUE(Engine->CheckDeviceState());
  platform::SetWorkstationLocked(true);
  InjectResult(TCallKind::CheckDeviceState, D3D_OK, 1);
  EXPECT_FALSE(Engine->CheckDeviceState());
  platform::SetWorkstationLocked(false);
  // The injection is still pending: the locked check did not touch the device.
  EXPECT_TRUE(Engine->CheckDeviceState());
  InjectResult(TCallKind::CheckDeviceState, D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(Engine->CheckDeviceState());
}

// A device reporting "not reset" is reset within the check itself. The check answers true when
// that reset works, and false in the second round, where the reset is made to fail too.
TEST_F(EngineTest, NotResetOwnDeviceIsResetOnTheGuiThread) {
  InjectResult(TCallKind::CheckDeviceState, D3DERR_DEVICENOTRESET, 1);
  EXPECT_TRUE(Engine->CheckDeviceState());
  InjectResult(TCallKind::CheckDeviceState, D3DERR_DEVICENOTRESET, 1);
  InjectResult(TCallKind::Reset, D3DERR_INVALIDCALL, 1);
  EXPECT_FALSE(Engine->CheckDeviceState());
}

// Reads a renderer's back buffer into a new 32-bit bitmap.
core::TRef<raster::TDirectBitmap> ReadRendererBackBuffer(T3DRenderer& Renderer, int32_t Width,
                                                         int32_t Height) {
  // EXPECT is used because the ASSERT macros need a function returning void. The pointer starts as
  // null and is tested before the copy, so a failed GetBackBuffer shows up as a failed expectation
  // and not a crash.
  T3DSurface* back = nullptr;
  EXPECT_TRUE(Renderer.GetBackBuffer(back));
  auto bitmap = core::New<raster::TDirectBitmap>(Width, Height, raster::pfA8R8G8B8.Get());
  EXPECT_TRUE(back && back->CopyToBitmap(bitmap.Get()));
  return bitmap;
}

TEST_F(EngineTest, OffscreenClearReadsBackExactly) {
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(64, 64);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Bounds, (TRect{0, 0, 64, 64}));
  EXPECT_NE(device->WindowHandle, 0u);
  int paints = 0;
  // Set before the renderer is created, because creation itself triggers the one paint expected
  // below. A paint counts only when the engine is its sender.
  device->OnPaint = [&](core::TRefObject* Sender) { paints += Sender == Engine; };
  TRendererParams params;
  params.Format = D3DFMT_A8R8G8B8;
  // The caller owns the renderer that CreateRenderer returns. A TRef holds it here; tests that
  // keep the raw pointer call Free themselves.
  core::TRef<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), params));
  ASSERT_TRUE(renderer);
  EXPECT_EQ(renderer->State.load(), dsReady);
  EXPECT_TRUE(static_cast<T3DRenderer9*>(renderer.Get())->UseSwapChain);
  EXPECT_TRUE(renderer->SupportsL8);
  EXPECT_EQ(paints, 1);
  // Direct3D 9 puts pixel centres at whole coordinates, hence the half pixel offset.
  EXPECT_EQ(renderer->GetPixelOffset().X, 0.5);
  ASSERT_TRUE(renderer->BeginScene());
  ASSERT_TRUE(renderer->Clear(nullptr, 0, 0x80FF0000u, 1.0f, cfTarget));
  // Covers columns 60 to 63 of rows 0 and 1. A mark in one corner shows up a read-back that is
  // flipped in either direction, which a full clear would hide.
  const TRect corner{60, 0, 64, 2};
  ASSERT_TRUE(renderer->Clear(&corner, 1, 0xFF00FF00u, 1.0f, cfTarget));
  ASSERT_TRUE(renderer->EndScene());
  ASSERT_TRUE(renderer->Present(nullptr, nullptr));
  auto bitmap = ReadRendererBackBuffer(*renderer, 64, 64);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const uint32_t want = (y < 2 && x >= 60) ? 0xFF00FF00u : 0x80FF0000u;
      ASSERT_EQ(bitmap->Lines32(y)[x], want) << x << "," << y;
    }
  // In memory: blue, green, red, alpha.
  EXPECT_EQ(bitmap->Lines8(10)[0], 0x00);
  EXPECT_EQ(bitmap->Lines8(10)[2], 0xFF);
  EXPECT_EQ(bitmap->Lines8(10)[3], 0x80);
}

// A 24-bit bitmap (an export's frame) gets the back buffer's blue, green and
// red bytes, the alpha dropped, as a 32-bit read-back of the same pixels
// has them: read twice (the reader's kept memory reused) and then from a
// device of another size, each frame with its own colours.
TEST_F(EngineTest, OffscreenReadBackIntoA24BitBitmapDropsTheAlpha) {
  // The repeated size reads through the same amount of kept memory twice. Widths 37 and 130 make
  // 24-bit rows of 111 and 390 bytes, neither a multiple of four, so a mistake in row alignment
  // shows.
  const int32_t sizes[][2] = {{64, 48}, {64, 48}, {37, 90}, {130, 7}};
  // Counts bands, not frames: it goes up once per band, so the second size starts at 16 after the
  // 48 / 3 bands of the first. No size repeats the colours of the one before.
  uint32_t frame = 0;
  for (const auto& size : sizes) {
    const int32_t w = size[0], h = size[1];
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " #" + std::to_string(frame));
    core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(w, h);
    TRendererParams params;
    params.Format = D3DFMT_A8R8G8B8;
    core::TRef<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), params));
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->BeginScene());
    // Bands of colours that differ in every byte, alpha below 255 in some.
    for (int32_t y = 0; y < h; y += 3) {
      // The two halves meet at w / 2, so an odd width leaves no gap: 37 splits into 0 to 18 and 18
      // to 37. The minimum cuts the last band to the height, as with 7 rows, where it is one row
      // high.
      const TRect band{0, y, w / 2, std::min(h, y + 3)}, rest{w / 2, y, w, std::min(h, y + 3)};
      // Unsigned arithmetic wraps, which is harmless here. The first band gets 0x01020304 +
      // 0x10305070 = 0x11325374, and its right half the complement 0xEECDAC8B, which differs in
      // every byte.
      const uint32_t colour = 0x01020304u * uint32_t(y + 1) + 0x10305070u * ++frame;
      ASSERT_TRUE(renderer->Clear(&band, 1, colour, 1.0f, cfTarget));
      ASSERT_TRUE(renderer->Clear(&rest, 1, ~colour, 1.0f, cfTarget));
    }
    ASSERT_TRUE(renderer->EndScene());
    ASSERT_TRUE(renderer->Present(nullptr, nullptr));
    auto want = ReadRendererBackBuffer(*renderer, w, h);
    T3DSurface* back = nullptr;
    ASSERT_TRUE(renderer->GetBackBuffer(back));
    for (int read = 0; read < 2; ++read) {
      core::TRef<raster::TSysBitmap> got = raster::CreateSysBitmap({w, h}, raster::pfR8G8B8.Get());
      ASSERT_TRUE(got);
      ASSERT_TRUE(back->CopyToBitmap(got.Get()));
      // Both formats store blue, green and red in that order, so byte c of pixel x sits at 3 * x +
      // c in one and 4 * x + c in the other. The fourth byte, alpha, is left out.
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int32_t c = 0; c < 3; ++c)
            ASSERT_EQ(got->ScanLines8(y)[3 * x + c], want->Lines8(y)[4 * x + c]) << x << "," << y << " byte " << c;
    }
  }
}

// Read-backs into 24- and 32-bit bitmaps whose rows are not one plain block:
// bottom-up, an odd padding (unaligned rows), larger than the target (the
// rest kept). Sizes with a last block of rows shorter than the others, one
// row of the widest target and one pixel. Each against a plain 32-bit read.
TEST_F(EngineTest, OffscreenReadBackIntoBitmapsOfAnyRowLayout) {
  const int32_t sizes[][2] = {{1, 1}, {16384, 1}, {4096, 67}, {1366, 767}, {5, 3}};
  // The last entry is the number of layouts and serves as the loop's end.
  enum TLayout { lPlain, lBottomUp, lPadded, lLarger, lCount };
  for (const auto& size : sizes) {
    const int32_t w = size[0], h = size[1];
    core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(w, h);
    TRendererParams params;
    params.Format = D3DFMT_A8R8G8B8;
    core::TRef<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), params));
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(renderer->BeginScene());
    // Colours that change every 5 columns and on every 7th row.
    for (int32_t x = 0; x < w; x += 5) {
      const TRect r{x, 0, std::min(w, x + 5), h};
      ASSERT_TRUE(renderer->Clear(&r, 1, (0x01030507u * uint32_t(x / 5 + 1)) ^ 0x5A000000u, 1.0f, cfTarget));
    }
    // Drawn after the column strips, so these rows lie over them. Rows and columns both vary, and
    // a swapped or shifted block of rows cannot pass unnoticed.
    for (int32_t y = 0; y < h; y += 7) {
      const TRect r{0, y, w, y + 1};
      ASSERT_TRUE(renderer->Clear(&r, 1, 0x0B0D1113u * uint32_t(y + 1), 1.0f, cfTarget));
    }
    ASSERT_TRUE(renderer->EndScene());
    ASSERT_TRUE(renderer->Present(nullptr, nullptr));
    auto want = ReadRendererBackBuffer(*renderer, w, h);
    T3DSurface* back = nullptr;
    ASSERT_TRUE(renderer->GetBackBuffer(back));
    for (const int32_t bytes : {3, 4})
      for (int32_t layout = lPlain; layout < lCount; ++layout) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", " + std::to_string(bytes) + " bytes, layout " +
                     std::to_string(layout));
        const int32_t tw = layout == lLarger ? w + 5 : w, th = layout == lLarger ? h + 3 : h;
        // The seven padding bytes make the pitch odd for even rows: 1366 pixels of 3 bytes give
        // 4098 + 7 = 4105, so the alignment changes from row to row.
        const int32_t pitch = bytes * tw + (layout == lPadded ? 7 : 0);
        // The extra byte lets the rows start at offset 1, so even the first one is not aligned.
        // The 0xC3 fill makes stray writes visible. The bitmap's rows point into this vector,
        // which therefore has to outlive it.
        std::vector<uint8_t> memory(size_t(pitch) * size_t(th) + 1, 0xC3);
        raster::TScanLines rows(static_cast<size_t>(th));
        // Row 0 is the top row. Bottom-up stores it last: with three rows it takes block 2, and
        // row 1 takes block 1, which matches the negative pitch passed below.
        for (int32_t y = 0; y < th; ++y)
          rows[size_t(y)] = memory.data() + 1 + size_t(pitch) * size_t(layout == lBottomUp ? th - 1 - y : y);
        auto got = core::New<raster::TSysBitmap>(raster::TSize{tw, th},
                                                 bytes == 3 ? raster::pfR8G8B8.Get() : raster::pfA8R8G8B8.Get(),
                                                 rows, layout == lBottomUp ? -pitch : pitch);
        ASSERT_TRUE(back->CopyToBitmap(got.Get()));
        // Walks the full pitch and not just the pixels, so padding and the surplus of a larger
        // target are checked too.
        for (int32_t y = 0; y < th; ++y)
          for (int32_t p = 0; p < pitch; ++p) {
            const int32_t x = p / bytes, c = p % bytes;
            // For a 5 x 3 image in the larger 24-bit target, byte 15 of a row belongs to pixel 5,
            // outside the image, and must still be 0xC3. Byte 14 is the red of pixel 4 and must
            // match.
            const uint8_t expect = x < w && y < h && p < bytes * tw ? want->Lines8(y)[4 * x + c] : 0xC3;
            ASSERT_EQ(got->ScanLines8(y)[p], expect) << x << "," << y << " byte " << c;
          }
      }
  }
}

// Offscreen devices no texture can hold give no working renderer, quickly and
// without taking their memory; 0 x 0 is not a crash either.
TEST_F(EngineTest, OffscreenSizesBeyondTheLimits) {
  const int64_t before = platform::d3d9::VideoMemoryInUse();
  const int32_t sizes[][2] = {{100000, 100000}, {0, 0}, {1, 100000}, {-5, 7}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
    core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(size[0], size[1]);
    ASSERT_TRUE(device);
    core::TRef<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), TRendererParams{}));
    // Above 16384 on either side there may be no renderer, or one that is not ready. For the other
    // sizes either outcome is accepted, but a renderer that calls itself ready must be able to
    // clear.
    if (size[0] > 16384 || size[1] > 16384) {
      if (renderer) {
        EXPECT_NE(renderer->State.load(), dsReady);
      }
    } else if (renderer && renderer->State.load() == dsReady) {
      EXPECT_TRUE(renderer->Clear(nullptr, 0, 0xFF000000u, 1.0f, cfTarget));
    }
  }
  // Each round's renderer and device have gone with their scope, so any difference is video memory
  // that a refused size kept.
  EXPECT_EQ(platform::d3d9::VideoMemoryInUse(), before);
}

// No window exists while the size is empty, and setting the same empty size again makes none. The
// first real size creates a hidden window with exactly that size.
TEST_F(EngineTest, SetSizeKeepsEqualAndEmptySizes) {
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(0, 0);
  EXPECT_EQ(device->WindowHandle, 0u);
  device->SetSize(0, 0);
  EXPECT_EQ(device->WindowHandle, 0u);
  device->SetSize(32, 16);
  const TWindowHandle window = device->WindowHandle;
  EXPECT_NE(window, 0u);
  platform::TWindowRect r;
  ASSERT_TRUE(platform::GetWindowRect(window, r));
  EXPECT_EQ(r, (platform::TWindowRect{0, 0, 32, 16}));
  EXPECT_FALSE(platform::IsWindowShown(window));
  EXPECT_EQ(platform::GetWindowClassName(window), "TDumbWindow");
}

TEST_F(EngineTest, DeviceLossLeavesTheRendererLost) {
  TLogCapture log;
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(16, 16);
  core::TRef<T3DRenderer> renderer(Engine->CreateRenderer(device.Get(), TRendererParams{}));
  ASSERT_TRUE(renderer);
  InjectResult(TCallKind::Present, D3DERR_DEVICELOST, 1);
  EXPECT_FALSE(renderer->Present(nullptr, nullptr));
  EXPECT_EQ(renderer->State.load(), dsLost);
  // LastResult has no kind of its own for a lost device; it is the state that tells the loss from
  // other failures.
  EXPECT_EQ(renderer->LastResult, drFailed);
  EXPECT_TRUE(log.Contains("Dx Error = -2005530520  $FFFFFFFF88760868"));
}

TEST_F(EngineTest, OutOfVideoMemoryIsReported) {
  TLogCapture log;
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(256, 256);
  // Set after the device exists, leaving 1024 bytes. A 256 x 256 target at four bytes a pixel
  // needs 262144, so creating the renderer must run out.
  SetVideoMemoryBudget(VideoMemoryInUse() + 1024);
  int killed = 0;
  auto* renderer = core::Create<T3DRenderer9>(device.Get());
  renderer->OnKilled = [&] { ++killed; };
  // InternalCreateRenderer takes this pointer by reference and sets it to null on failure. The
  // separate copy keeps the renderer reachable: with an OnKilled handler in place it is not freed,
  // and the test has to do it.
  T3DRenderer9* made = renderer;
  Engine->InternalCreateRenderer(device.Get(), TRendererParams{}, made);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(killed, 1);
  EXPECT_EQ(renderer->State.load(), dsLost);
  EXPECT_EQ(Engine->LastResult, drOutOfVideoMemory);
  renderer->Free();
  EXPECT_TRUE(log.Contains("T3DEngine9.InternalCreateRenderer: create device res= 2"));
}

// Without an OnKilled handler the caller gets null, and the device's list must not keep an entry
// for the failed renderer.
TEST_F(EngineTest, FailedCreationWithoutHandlerGivesNil) {
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(16, 16);
  InjectResult(TCallKind::CreateDevice, D3DERR_NOTAVAILABLE, 1);
  EXPECT_EQ(Engine->CreateRenderer(device.Get(), TRendererParams{}), nullptr);
  EXPECT_EQ(device->Renderers->Count(), 0);
}

TEST_F(EngineTest, ExclusiveForcedWindowedOnce) {
  TLogCapture log;
  core::TRef<TDrawDevice> device = core::New<TDrawDevice>(0);
  device->SetBounds({0, 0, 64, 32}, {0, 0}, true);
  auto* wrapper = core::Create<TRectangleWrapper>();
  // The request holds for one creation: the first renderer wants exclusive mode but runs windowed,
  // and the second, made with the same parameters, gets exclusive mode.
  wrapper->ForceWindowed = true;
  device->Attachments->Add(wrapper);
  TRendererParams params;
  params.Bounds = {0, 0, 64, 32};
  core::TRef<T3DRenderer> first(Engine->CreateRenderer(device.Get(), params));
  ASSERT_TRUE(first);
  EXPECT_FALSE(static_cast<T3DRenderer9*>(first.Get())->Exclusive);
  EXPECT_TRUE(static_cast<T3DRenderer9*>(first.Get())->ExclusiveWanted);
  EXPECT_TRUE(log.Contains("init windowed device: (0, 0, 64, 32)"));
  // The first renderer is let go before the second asks for exclusive mode on the same device.
  first.Reset();
  core::TRef<T3DRenderer> second(Engine->CreateRenderer(device.Get(), params));
  ASSERT_TRUE(second);
  EXPECT_TRUE(static_cast<T3DRenderer9*>(second.Get())->Exclusive);
  EXPECT_TRUE(log.Contains("T3DEngine9.InternalCreateRenderer - exclusive"));
}

TEST(DrawDevice, SetBoundsNotifiesOnlyOnChange) {
  // Counts notifications in place of acting on them. Constructing it with the device is enough to
  // put it among the renderers that the device notifies.
  struct TCounting : T3DRenderer9 {
    using T3DRenderer9::T3DRenderer9;
    void SetBounds() override { ++Calls; }
    int Calls = 0;
  };
  core::TRef<TDrawDevice> device = core::New<TDrawDevice>(0);
  core::TRef<TCounting> renderer = core::New<TCounting>(device.Get());
  device->SetBounds({5, 5, 5, 9}, {0, 0}, false);  // empty while empty
  EXPECT_EQ(renderer->Calls, 0);
  device->SetBounds({0, 0, 10, 10}, {0, 0}, false);
  device->SetBounds({0, 0, 10, 10}, {0, 0}, false);
  EXPECT_EQ(renderer->Calls, 1);
  // The bounds stay the same and just the origin moves, which still counts as a change. The screen
  // rectangle is the bounds shifted by (3, 4).
  device->SetBounds({0, 0, 10, 10}, {3, 4}, false);
  EXPECT_EQ(renderer->Calls, 2);
  EXPECT_EQ(device->GetScreenRect(), (TRect{3, 4, 13, 14}));
  // The two sides are packed into the 32-bit halves of one number: 10 + 10 * 2^32 = 42949672970.
  EXPECT_EQ(device->GetSize(), uint64_t(10) | uint64_t(10) << 32);
}

// A renderer does not keep its device alive. When the device goes it clears the renderer's
// pointer, and BeginScene has to answer false from then on.
TEST(DrawDevice, FreedFirstLeavesRenderersAlive) {
  core::TRef<TDrawDevice> device = core::New<TDrawDevice>(0);
  core::TRef<T3DRenderer9> renderer = core::New<T3DRenderer9>(device.Get());
  EXPECT_EQ(device->Renderers->Count(), 1);
  device.Reset();
  EXPECT_EQ(renderer->Device, nullptr);
  EXPECT_FALSE(renderer->BeginScene());
  EXPECT_EQ(renderer->State.load(), dsLost);
}

// ---- Threads ---------------------------------------------------------------------

class EngineThreadTest : public TEngineFixture {
 protected:
  // The application is created before the engine and destroyed after it, so it is there for as
  // long as the engine may post work to it.
  void SetUp() override {
    App = std::make_unique<core::testing_support::TTestApplication>();
    TEngineFixture::SetUp();
  }
  void TearDown() override {
    TEngineFixture::TearDown();
    App.reset();
  }
  std::unique_ptr<core::testing_support::TTestApplication> App;
};

TEST_F(EngineThreadTest, WorkerRendererIsPendingUntilTheGuiLoopRuns) {
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(32, 32);
  T3DRenderer* renderer = nullptr;
  std::thread worker([&] { renderer = Engine->CreateRenderer(device.Get(), TRendererParams{}); });
  // Joining first makes the worker's write to the pointer visible here, and shows that
  // CreateRenderer returns without waiting for the GUI loop.
  worker.join();
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->State.load(), dsPending);
  EXPECT_FALSE(renderer->Clear(nullptr, 0, 0xFF000000u, 1.0f, cfTarget));
  (*App)->ProcessMessages();
  EXPECT_EQ(renderer->State.load(), dsReady);
  EXPECT_TRUE(renderer->Clear(nullptr, 0, 0xFF123456u, 1.0f, cfTarget));
  // Reads the last pixel of the last row. The temporary bitmap lives until the end of the
  // statement, so the row pointer stays good for the comparison.
  EXPECT_EQ(ReadRendererBackBuffer(*renderer, 32, 32)->Lines32(31)[31], 0xFF123456u);
  renderer->Free();
}

TEST_F(EngineThreadTest, RendererFreedBeforeThePostIsServed) {
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(32, 32);
  std::thread worker([&] {
    T3DRenderer* renderer = Engine->CreateRenderer(device.Get(), TRendererParams{});
    renderer->Free();
  });
  worker.join();
  device.Reset();  // the request keeps what it needs
  (*App)->ProcessMessages();
  // Reaching this point is the test: serving the request must touch neither the freed renderer nor
  // the device reference given up above.
  SUCCEED();
}

// A failed posted creation without a handler leaves the renderer to its
// owner (lost), rather than freeing it under the worker that holds it.
TEST_F(EngineThreadTest, FailedPostedCreationKeepsTheRenderer) {
  core::TRef<TRendererDevice> device = Engine->CreateOffscreenDevice(32, 32);
  T3DRenderer* renderer = nullptr;
  std::thread worker([&] { renderer = Engine->CreateRenderer(device.Get(), TRendererParams{}); });
  worker.join();
  // Injected after the worker has finished, so the failure hits the creation served by
  // ProcessMessages, and the worker has already been given its pointer.
  InjectResult(TCallKind::CreateDevice, D3DERR_NOTAVAILABLE, 1);
  (*App)->ProcessMessages();
  EXPECT_EQ(renderer->State.load(), dsLost);
  renderer->Free();
}

TEST_F(EngineThreadTest, RenderersOnTwoThreadsShareTheDeviceLock) {
  core::TRef<TRendererDevice> a = Engine->CreateOffscreenDevice(16, 16);
  core::TRef<TRendererDevice> b = Engine->CreateOffscreenDevice(16, 16);
  core::TRef<T3DRenderer> ra(Engine->CreateRenderer(a.Get(), TRendererParams{}));
  core::TRef<T3DRenderer> rb(Engine->CreateRenderer(b.Get(), TRendererParams{}));
  std::atomic<int> failures{0};
  // Clear and read-back are separate calls, so the other thread may run between them. Each thread
  // uses its own colour, and reading the other's would mean that the renderers mix up their
  // targets.
  auto work = [&](T3DRenderer* r, uint32_t colour) {
    for (int i = 0; i < 20; ++i) {
      if (!r->Clear(nullptr, 0, colour, 1.0f, cfTarget)) ++failures;
      auto bitmap = ReadRendererBackBuffer(*r, 16, 16);
      if (bitmap->Lines32(8)[8] != colour) ++failures;
    }
  };
  std::thread t1(work, ra.Get(), 0xFF0000FFu), t2(work, rb.Get(), 0xFFFF0000u);
  t1.join();
  t2.join();
  EXPECT_EQ(failures.load(), 0);
}

// An exclusive device still held elsewhere is released after a bounded wait
// instead of holding up the GUI thread for good. A watchdog lets go of the
// extra reference after a generous time, so an unbounded wait fails the test
// instead of hanging it.
TEST_F(EngineThreadTest, ExclusiveReleaseWaitIsBounded) {
  // Shortens the wait to 50 ms and puts the old value back on leaving, also when an ASSERT returns
  // early, so later tests keep the normal limit.
  struct TWaitLimit {
    uint32_t Saved = ReleaseWaitMs.exchange(50);
    ~TWaitLimit() { ReleaseWaitMs = Saved; }
  } limit;
  TLogCapture log;
  IDirect3DDevice9Ex* device = nullptr;
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = p.BackBufferHeight = 16;
  p.Windowed = 1;
  ASSERT_EQ(Engine->Direct3D()->CreateDeviceEx(0, D3DDEVTYPE_HAL, 0, 0, &p, nullptr, &device), D3D_OK);
  device->AddRef();  // a holder that does not let go
  std::mutex lock;
  std::condition_variable changed;
  bool done = false, watchdogReleased = false;
  std::thread watchdog([&] {
    std::unique_lock guard(lock);
    // The predicate also covers a finish that comes before the wait begins. A false result means
    // that 30 seconds passed with done still unset.
    if (!changed.wait_for(guard, std::chrono::seconds(30), [&] { return done; })) {
      watchdogReleased = true;
      device->Release();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  // Called on the test's own thread, so the wait for the other holder takes place inside this
  // call, and the two clock readings measure it.
  Engine->PostRelease(device, 0, {});
  const auto waited = std::chrono::steady_clock::now() - start;
  {
    std::lock_guard guard(lock);
    done = true;
  }
  changed.notify_one();
  // The watchdog must be joined before its flag is read, and before the mutex and condition
  // variable it uses go out of scope.
  watchdog.join();
  EXPECT_FALSE(watchdogReleased) << "the release waited until the holder let go";
  // The lower bound shows that the engine did wait for the holder instead of releasing at once.
  EXPECT_GE(waited, std::chrono::milliseconds(50));
  EXPECT_TRUE(log.Contains("T3DEngine9: device still in use after the release wait, releasing"));
  // The holder's reference is still good after the engine let go of its own.
  if (!watchdogReleased) {
    EXPECT_EQ(device->CheckDeviceState(0), D3D_OK);
    // Of the two references the engine gave up exactly one, so this release is the last and
    // returns 0.
    EXPECT_EQ(device->Release(), 0u);
  }
}

}  // namespace
}  // namespace render3d
