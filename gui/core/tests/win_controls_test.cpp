// Native child controls: how their windows are made and wrapped, the label's
// click, the panels' classes and the image panel's painting; SizedBitmap.
#include "gui/core/win_controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/raster/pixel_format.h"
#include "platform/window/event_loop.h"
#include "platform/window/input_messages.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"

namespace gui {
namespace {

using core::test_support::TTempFolder;

constexpr intptr_t kParentFont = 0x7F00123456;  // wider than 32 bits on purpose

intptr_t ParentProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  if (Msg == WM_GETFONT) return kParentFont;
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

class WinControls : public ::testing::Test {
 protected:
  void SetUp() override {
    WndAPI->RegisterClass({u"TWinControlsParent", 0, &ParentProc});
    TWndCreateParams p;
    p.ClassName = u"TWinControlsParent";
    p.Width = 400;
    p.Height = 300;
    Parent = WndAPI->CreateWindow(p, nullptr);
    ASSERT_NE(Parent, 0u);
  }
  void TearDown() override {
    if (platform::IsWindow(Parent)) WndAPI->DestroyWindow(Parent);
    EXPECT_EQ(WindowHookCount(), 0);
  }
  void Click(HWND Window, uint32_t Msg, int32_t X, int32_t Y) {
    WndAPI->SendMessage(Window, Msg, 0, platform::MakePointParam(X, Y));
  }
  HWND Parent = 0;
};

TEST_F(WinControls, ALabelWrapsTheStaticClassUnderItsOwnName) {
  core::TRef<TWinLabel> label = core::New<TWinLabel>(Parent);
  const HWND w = label->Handle();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(platform::GetWindowClassName(w), "TWinLabel");
  EXPECT_EQ(platform::GetParentWindow(w), Parent);
  const auto style = uint32_t(platform::GetWindowLongPtr(w, platform::GWL_STYLE));
  EXPECT_EQ(style & platform::WS_CHILD, platform::WS_CHILD);
  EXPECT_EQ(uint32_t(platform::GetWindowLongPtr(w, platform::GWL_EXSTYLE)) & WS_EX_TRANSPARENT,
            WS_EX_TRANSPARENT);
  EXPECT_EQ(label->GetBounds(), (platform::TWindowRect{0, 0, 31, 13}));
  // The parent's font, kept whole, and answered without asking the wrapped class.
  EXPECT_EQ(label->Font(), uintptr_t(kParentFont));
  EXPECT_EQ(WndAPI->SendMessage(w, WM_GETFONT, 0, 0), kParentFont);
  // The static class keeps the text.
  label->SetText(u"Open folder");
  EXPECT_EQ(platform::GetWindowText(w), u"Open folder");
  EXPECT_EQ(WndAPI->SendMessage(w, platform::WM_ERASEBKGND, 0, 0), 1);
  label->SetBounds({5, 6, 105, 26});
  EXPECT_EQ(label->GetBounds(), (platform::TWindowRect{5, 6, 105, 26}));
  EXPECT_FALSE(platform::IsWindowShown(w));
  label->Show(true);
  EXPECT_TRUE(platform::IsWindowShown(w));
  label->Show(false);
  EXPECT_FALSE(platform::IsWindowShown(w));
  label.Reset();
  EXPECT_FALSE(platform::IsWindow(w));
}

struct TClickCount {
  int32_t Clicks = 0;
  TWinLabel* Seen = nullptr;
  void Click(TWinLabel* Label) {
    ++Clicks;
    Seen = Label;
  }
};

TEST_F(WinControls, ALabelClicksOnlyWhenTheButtonIsReleasedInsideIt) {
  struct TCase {
    const char* Name;
    bool Press;
    int32_t X, Y;
    int32_t Clicks;
  };
  const TCase cases[] = {
      {"pressed and released inside", true, 10, 5, 1}, {"released on the last pixel", true, 30, 12, 1},
      {"released right of it", true, 31, 5, 0},        {"released below it", true, 10, 13, 0},
      {"released left of it", true, -1, 5, 0},         {"released without a press", false, 10, 5, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    core::TRef<TWinLabel> label = core::New<TWinLabel>(Parent);
    TClickCount count;
    label->OnClick = TWinLabel::TClick::Of<&TClickCount::Click>(&count);
    if (c.Press) {
      Click(label->Handle(), platform::WM_LBUTTONDOWN, 3, 3);
      EXPECT_EQ(platform::GetCapture(), label->Handle());
    }
    Click(label->Handle(), platform::WM_LBUTTONUP, c.X, c.Y);
    EXPECT_EQ(count.Clicks, c.Clicks);
    if (c.Clicks) {
      EXPECT_EQ(count.Seen, label.Get());
    }
    EXPECT_NE(platform::GetCapture(), label->Handle());  // given back with the release
  }
}

// A click handler that drops the last reference (a dialog closing on its
// link) must not leave the label's message code running on freed memory.
TEST_F(WinControls, AClickMayFreeTheLabel) {
  struct TOwner {
    TWinLabel* Label = nullptr;
    void Click(TWinLabel*) {
      core::Free(Label);
      Label = nullptr;
    }
  } owner;
  owner.Label = core::Create<TWinLabel>(Parent);
  const HWND w = owner.Label->Handle();
  owner.Label->OnClick = TWinLabel::TClick::Of<&TOwner::Click>(&owner);
  Click(w, platform::WM_LBUTTONDOWN, 2, 2);
  Click(w, platform::WM_LBUTTONUP, 2, 2);
  EXPECT_EQ(owner.Label, nullptr);
  EXPECT_FALSE(platform::IsWindow(w));
}

// A click handler that fails (the folder its link opens is gone) hands the
// failure to the message loop; the label still goes with its last owner.
TEST_F(WinControls, AFailingClickLeavesTheLabelToItsOwners) {
  struct TThrower {
    void Click(TWinLabel*) { throw std::runtime_error("the folder is gone"); }
  } thrower;
  core::TRef<TWinLabel> label = core::New<TWinLabel>(Parent);
  label->OnClick = TWinLabel::TClick::Of<&TThrower::Click>(&thrower);
  const HWND w = label->Handle();
  Click(w, platform::WM_LBUTTONDOWN, 2, 2);
  EXPECT_THROW(Click(w, platform::WM_LBUTTONUP, 2, 2), std::runtime_error);
  EXPECT_EQ(label->RefCount(), 1);
  label.Reset();
  EXPECT_FALSE(platform::IsWindow(w));
}

// A child control needs a parent window: without one the layer would make a
// top-level window of it (a label alone on the desktop once shown); a
// parent that is gone is refused as well. Nothing of the control stays.
TEST_F(WinControls, AChildControlWithoutAParentWindowIsRefused) {
  WndAPI->DestroyWindow(Parent);
  for (const HWND parent : {HWND(0), Parent}) {
    SCOPED_TRACE(parent);
    EXPECT_THROW(core::New<TWinLabel>(parent), core::EOSError);
    EXPECT_THROW(core::New<TWinPanel>(parent), core::EOSError);
  }
  EXPECT_EQ(WindowHookCount(), 0);
}

TEST_F(WinControls, DestroyingTheParentFirstClearsTheHandle) {
  core::TRef<TWinPanel> panel = core::New<TWinPanel>(Parent);
  const HWND w = panel->Handle();
  ASSERT_NE(w, 0u);
  WndAPI->DestroyWindow(Parent);
  EXPECT_FALSE(platform::IsWindow(w));
  EXPECT_EQ(panel->Handle(), 0u);
  panel->SetText(u"nothing to set");  // no window: nothing happens
  EXPECT_EQ(panel->GetBounds(), platform::TWindowRect{});
}

intptr_t ForeignProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  return platform::DefWindowProc(Window, Msg, WParam, LParam);
}

TEST_F(WinControls, APanelHasItsOwnClassAndReplacesAForeignOneOfTheName) {
  WndAPI->UnregisterClass(u"TWinPanel");
  ASSERT_NE(WndAPI->RegisterClass({u"TWinPanel", 0, &ForeignProc}), 0);
  core::TRef<TWinPanel> panel = core::New<TWinPanel>(Parent);
  platform::TWindowClassInfo info;
  ASSERT_TRUE(platform::GetWindowClassInfo(u"TWinPanel", info));
  EXPECT_NE(info.WndProc, &ForeignProc);
  EXPECT_EQ(info.Style, platform::CS_DBLCLKS);
  EXPECT_EQ(platform::GetWindowClassStyle(panel->Handle()), platform::CS_DBLCLKS);
  // A second panel uses the class as it stands.
  core::TRef<TWinPanel> second = core::New<TWinPanel>(Parent);
  EXPECT_NE(second->Handle(), panel->Handle());
  EXPECT_EQ(WndAPI->SendMessage(second->Handle(), WM_SETFONT, 77, 0), 0);
  EXPECT_EQ(second->Font(), 77u);
  EXPECT_EQ(panel->Font(), uintptr_t(kParentFont));
}

// A control whose window procedure fails while its window is made goes
// with the failure, and the next control's window (and the end of an older
// one, which reaches the creation procedure) finds no control being made.
class TFailingLabel final : public TWinLabel {
 public:
  explicit TFailingLabel(HWND Parent) : TWinLabel(Parent) { ++Alive; }
  ~TFailingLabel() override { --Alive; }
  static inline int32_t Alive = 0;

 protected:
  intptr_t WndProc(TWindowMessage& Message) override {
    if (Message.Msg == platform::WM_CREATE) throw std::runtime_error("no resources for the label");
    return TWinLabel::WndProc(Message);
  }
};

TEST_F(WinControls, AControlFailingInItsCreationLeavesNoneBeingMade) {
  core::TRef<TWinLabel> older = core::New<TWinLabel>(Parent);
  EXPECT_THROW(core::New<TFailingLabel>(Parent), std::runtime_error);
  EXPECT_EQ(TFailingLabel::Alive, 0);
  core::TRef<TWinLabel> newer = core::New<TWinLabel>(Parent);
  ASSERT_NE(newer->Handle(), 0u);
  EXPECT_EQ(newer->Font(), uintptr_t(kParentFont));
  const HWND w = older->Handle();
  older.Reset();
  EXPECT_FALSE(platform::IsWindow(w));
}

// --- the image panel ----------------------------------------------------------------

// A memory device context of W x H 32-bit pixels filled with a marker colour.
struct TCanvas {
  TCanvas(int32_t W, int32_t H) : Width(W), Height(H) {
    platform::TBitmapInfo info{};
    info.Header.Width = W;
    info.Header.Height = -H;
    info.Header.BitCount = 32;
    Bitmap = platform::CreateDIBSection(&info, reinterpret_cast<void**>(&Bits));
    Dc = platform::CreateCompatibleDC(nullptr);
    platform::SelectObject(Dc, Bitmap);
    for (int32_t i = 0; i < W * H; ++i) Bits[i] = 0x00123456;
  }
  ~TCanvas() {
    platform::SelectObject(Dc, nullptr);
    platform::DeleteDC(Dc);
    platform::DeleteObject(Bitmap);
  }
  uint32_t At(int32_t X, int32_t Y) const { return Bits[Y * Width + X] & 0xFFFFFF; }
  int32_t Width, Height;
  uint32_t* Bits = nullptr;
  platform::THBitmap Bitmap = nullptr;
  platform::THdc Dc = nullptr;
};

// Writes a W x H PNG of one RGBA colour with Python's zlib (not our encoder).
void WritePng(const std::string& Path, int W, int H, int R, int G, int B, int A) {
  const std::string script =
      "import struct,zlib,sys\n"
      "w,h,c=" +
      std::to_string(W) + "," + std::to_string(H) + ",bytes([" + std::to_string(R) + "," + std::to_string(G) +
      "," + std::to_string(B) + "," + std::to_string(A) +
      "])\n"
      "raw=b''.join(b'\\x00'+c*w for _ in range(h))\n"
      "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
      "open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,6,0,"
      "0,0))"
      "+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))\n";
  const std::string scriptPath = Path + ".py";
  FILE* f = std::fopen(scriptPath.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(std::system(("python3 '" + scriptPath + "' '" + Path + "'").c_str()), 0);
}

constexpr uint32_t kFace = kBtnFaceColor;  // as stored in the canvas: 0x00RRGGBB of an equal grey

TEST_F(WinControls, ASmallPictureIsCentredOverTheButtonFace) {
  TTempFolder temp;
  WritePng(temp.Native("red.png"), 40, 20, 255, 0, 0, 255);
  core::TRef<TImagePanel> panel = core::New<TImagePanel>(Parent);
  panel->SetBounds({0, 0, 100, 50});
  ASSERT_TRUE(panel->LoadImage(temp("red.png")));
  EXPECT_EQ(panel->ScaledCopy(), nullptr);  // made by the paint
  TCanvas canvas(100, 50);
  EXPECT_EQ(WndAPI->SendMessage(panel->Handle(), platform::WM_PAINT, uint64_t(uintptr_t(canvas.Dc)), 0), 0);
  ASSERT_NE(panel->ScaledCopy(), nullptr);
  EXPECT_EQ(panel->ScaledCopy()->Width(), 40);  // never enlarged
  EXPECT_EQ(panel->ScaledCopy()->Height(), 20);
  // The picture at (30, 15)..(70, 35); the face everywhere else.
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      const bool inside = x >= 30 && x < 70 && y >= 15 && y < 35;
      ASSERT_EQ(canvas.At(x, y), inside ? 0xFF0000u : kFace) << x << "," << y;
    }
  // Resizing drops the copy; the next paint fits the picture to 20 x 20 (20 x 10 at y 5).
  panel->SetBounds({0, 0, 20, 20});
  WndAPI->SendMessage(panel->Handle(), WM_SIZE, 0, 20 | 20 << 16);
  EXPECT_EQ(panel->ScaledCopy(), nullptr);
  TCanvas small(20, 20);
  WndAPI->SendMessage(panel->Handle(), platform::WM_PAINT, uint64_t(uintptr_t(small.Dc)), 0);
  ASSERT_NE(panel->ScaledCopy(), nullptr);
  EXPECT_EQ(panel->ScaledCopy()->Width(), 20);
  EXPECT_EQ(panel->ScaledCopy()->Height(), 10);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(small.At(x, y), y >= 5 && y < 15 ? 0xFF0000u : kFace);
  EXPECT_EQ(WndAPI->SendMessage(panel->Handle(), platform::WM_ERASEBKGND, 0, 0), 1);
}

// The window layer sends no WM_SIZE when a window is moved or sized: the
// paint itself finds that the copy was made for another size and fits the
// picture again, smaller and larger (never above its own size).
TEST_F(WinControls, APaintAfterAResizeWithoutASizeMessageFitsThePictureAgain) {
  TTempFolder temp;
  WritePng(temp.Native("red.png"), 40, 20, 255, 0, 0, 255);
  core::TRef<TImagePanel> panel = core::New<TImagePanel>(Parent);
  ASSERT_TRUE(panel->LoadImage(temp("red.png")));
  struct TCase {
    int32_t W, H;          // the panel
    int32_t CopyW, CopyH;  // the fitted copy, centred
  };
  const TCase cases[] = {{100, 50, 40, 20}, {20, 20, 20, 10}, {60, 10, 20, 10}, {100, 50, 40, 20}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    panel->SetBounds({7, 3, 7 + c.W, 3 + c.H});
    TCanvas canvas(c.W, c.H);
    panel->Paint(canvas.Dc);
    ASSERT_NE(panel->ScaledCopy(), nullptr);
    EXPECT_EQ(panel->ScaledCopy()->Width(), c.CopyW);
    EXPECT_EQ(panel->ScaledCopy()->Height(), c.CopyH);
    const int32_t x0 = (c.W - c.CopyW) / 2, y0 = (c.H - c.CopyH) / 2;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const bool inside = x >= x0 && x < x0 + c.CopyW && y >= y0 && y < y0 + c.CopyH;
        ASSERT_EQ(canvas.At(x, y), inside ? 0xFF0000u : kFace) << x << "," << y;
      }
  }
}

// Bounds out of all proportion (wider than int32_t spans): the label's rule
// and the panel's paint measure them without overflow, and the paint draws
// only what lands on its device context.
TEST_F(WinControls, BoundsAtTheEndsOf32BitsAreMeasuredWhole) {
  constexpr int32_t kMax = INT32_MAX;
  TTempFolder temp;
  WritePng(temp.Native("red.png"), 40, 20, 255, 0, 0, 255);
  const platform::TWindowRect bounds[] = {
      {-10, 0, kMax, 20}, {0, 0, kMax, kMax}, {INT32_MIN, INT32_MIN, kMax, kMax}};
  for (const platform::TWindowRect& b : bounds) {
    SCOPED_TRACE(std::to_string(b.Left) + "," + std::to_string(b.Top));
    core::TRef<TImagePanel> panel = core::New<TImagePanel>(Parent);
    panel->SetBounds(b);
    TCanvas canvas(10, 10);
    panel->Paint(canvas.Dc);
    EXPECT_EQ(canvas.At(0, 0), kFace);
    ASSERT_TRUE(panel->LoadImage(temp("red.png")));
    panel->Paint(canvas.Dc);
    ASSERT_NE(panel->ScaledCopy(), nullptr);
    EXPECT_EQ(panel->ScaledCopy()->Width(), 40);  // far from the canvas, in the middle
    EXPECT_EQ(canvas.At(9, 9), kFace);
    core::TRef<TWinLabel> label = core::New<TWinLabel>(Parent);
    TClickCount count;
    label->OnClick = TWinLabel::TClick::Of<&TClickCount::Click>(&count);
    label->SetBounds(b);
    Click(label->Handle(), platform::WM_LBUTTONDOWN, 3, 3);
    Click(label->Handle(), platform::WM_LBUTTONUP, 3, 3);
    EXPECT_EQ(count.Clicks, 1);
  }
}

TEST_F(WinControls, ATransparentPictureShowsTheFaceThroughIt) {
  TTempFolder temp;
  WritePng(temp.Native("half.png"), 4, 4, 0, 0, 255, 128);
  core::TRef<TImagePanel> panel = core::New<TImagePanel>(Parent);
  panel->SetBounds({0, 0, 4, 4});
  ASSERT_TRUE(panel->LoadImage(temp("half.png")));
  TCanvas canvas(4, 4);
  panel->Paint(canvas.Dc);
  // Blue at alpha 128 over 0xF0, rounded: (255*128 + 240*127) / 255 and 240*127 / 255.
  const uint32_t blue = (255 * 128 + 240 * 127 + 127) / 255, rest = (240 * 127 + 127) / 255;
  EXPECT_EQ(canvas.At(1, 1), rest << 16 | rest << 8 | blue);
}

TEST_F(WinControls, WithoutAPictureThePanelIsFilledWithTheFace) {
  core::TRef<TImagePanel> panel = core::New<TImagePanel>(Parent);
  panel->SetBounds({0, 0, 8, 6});
  EXPECT_FALSE(panel->LoadImage(u"/nonexistent/picture.png"));
  EXPECT_EQ(panel->Image(), nullptr);
  TCanvas canvas(10, 10);
  panel->Paint(canvas.Dc);
  EXPECT_EQ(canvas.At(0, 0), kFace);
  EXPECT_EQ(canvas.At(7, 5), kFace);
  EXPECT_EQ(canvas.At(8, 5), 0x123456u);  // outside the client area: untouched
  // A paint without a device context draws nothing and fails nothing.
  EXPECT_EQ(WndAPI->SendMessage(panel->Handle(), platform::WM_PAINT, 0, 0), 0);
}

// Real presses from an X server: a press on the label released outside it
// (but over its window) clicks nothing and gives the capture back; a click
// on it clicks once.
TEST(XLabelClicks, OnlyAReleaseOverTheLabelClicks) {
  platform::testing_support::TXvfb server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(platform::StartSdlBackend());
  {
    std::unique_ptr<platform::TEventLoop> loop = platform::NewEventLoop();
    platform::SetThreadQueue(loop.get());
    auto pump = [&](int Ms) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
      TMsg m;
      while (std::chrono::steady_clock::now() < end)
        if (loop->WaitMessage(m, 10)) platform::DispatchMessage(m);
    };
    auto run = [&](const std::string& Args) {
      const std::string command =
          "DISPLAY=" + server.Display() + " timeout 60 xdotool " + Args + " >/dev/null 2>&1";
      std::atomic<int> status{-1};
      std::thread tool([&] { status.store(std::system(command.c_str())); });
      while (status.load() == -1) pump(10);
      tool.join();
      pump(300);
      return status.load();
    };
    WndAPI->RegisterClass({u"TXLabelParent", 0, &ParentProc});
    TWndCreateParams p;
    p.ClassName = u"TXLabelParent";
    p.Style = platform::WS_VISIBLE | platform::WS_POPUP;
    p.X = p.Y = 100;
    p.Width = 300;
    p.Height = 200;
    const HWND parent = WndAPI->CreateWindow(p, nullptr);
    ASSERT_NE(parent, 0u);
    core::TRef<TWinLabel> label = core::New<TWinLabel>(parent);
    TClickCount count;
    label->OnClick = TWinLabel::TClick::Of<&TClickCount::Click>(&count);
    label->SetBounds({20, 20, 120, 40});
    label->Show(true);
    pump(300);
    EXPECT_EQ(run("mousemove 150 130 mousedown 1 mousemove 300 250 mouseup 1"), 0);
    EXPECT_EQ(count.Clicks, 0);
    EXPECT_EQ(platform::GetCapture(), 0u);
    EXPECT_EQ(run("mousemove 150 130 click 1"), 0);
    EXPECT_EQ(count.Clicks, 1);
    EXPECT_EQ(platform::GetCapture(), 0u);
    label.Reset();
    WndAPI->DestroyWindow(parent);
    platform::SetThreadQueue(nullptr);
  }
  platform::StopSdlBackend();
}

TEST(SizedBitmapTest, SidesOfZeroOrLessTakeTheBitmapsOrTheDefault) {
  core::TRef<raster::TDirectBitmap> bitmap = core::New<raster::TDirectBitmap>(7, 5, raster::pfR8G8B8);
  struct TCase {
    bool WithBitmap;
    int32_t W, H, WantW, WantH;
  };
  const TCase cases[] = {
      {true, 0, 0, 7, 5},
      {true, 20, -1, 20, 5},
      {true, -3, 9, 7, 9},
      {true, 2, 3, 2, 3},
      {false, 0, 0, kDefaultBitmapRefSize.Width, kDefaultBitmapRefSize.Height},
      {false, 30, 0, 30, kDefaultBitmapRefSize.Height},
  };
  for (const TCase& c : cases) {
    TSizedBitmap sized;
    SizedBitmap(sized, c.WithBitmap ? bitmap.Get() : nullptr, c.W, c.H);
    EXPECT_EQ(sized.Bitmap.Get(), c.WithBitmap ? bitmap.Get() : nullptr);
    EXPECT_EQ(sized.Width, c.WantW);
    EXPECT_EQ(sized.Height, c.WantH);
  }
  EXPECT_EQ(bitmap->RefCount(), 1);  // the records above gave their references back
}

}  // namespace
}  // namespace gui
