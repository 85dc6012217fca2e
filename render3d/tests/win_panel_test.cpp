/*
 * Sends window messages straight to a render panel and checks what comes out. The fixture builds a
 * parent window, a device on it and a panel owned by that device. Mouse messages sent to the panel
 * must come back out at the parent, or at the device's MessageWindow once one is set, with the
 * point converted to the receiver's coordinates. The other tests cover the erase and paint
 * messages and the panel's place in the window tree. SendWindowMessage returns the receiver's
 * answer, so the tests can look at the recorded messages right after the call.
 */
#include "render3d/win_panel.h"

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/window/windows.h"

namespace render3d {
namespace {

struct TMessage {
  uint32_t Message = 0;
  platform::TWindowPoint Point;
};

// A parent window that records the mouse messages reaching it.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::TWindowParams params;
    // Rectangles hold left, top, right and bottom: the parent starts at desktop (200, 100), and
    // the panel set below covers 200 x 150 pixels at (100, 50) inside it.
    params.Rect = {200, 100, 800, 600};
    params.Visible = true;
    params.Proc = [this](platform::TWindowHandle, uint32_t Message, uint64_t, int64_t LParam) -> intptr_t {
      Received.push_back({Message, platform::PointOfParam(LParam)});
      // A distinctive answer, so a test can tell that the parent's own result travels back through
      // the panel.
      return 7;
    };
    Parent = platform::CreateWindowHandle(params);
    Device = core::New<TSysDeviceEx>(Parent);
    Panel = core::Create<TWinPanel>(Device.Get());
    Panel->SetWindowPos({100, 50, 300, 200});
    Panel->ShowWindow(true);
  }
  void TearDown() override {
    // Releasing the device also destroys the panel and its window, which is a child of Parent, so
    // this comes before the parent goes.
    Device.Reset();
    platform::DestroyWindowHandle(Parent);
  }
  platform::TWindowHandle Parent = 0;
  core::TRef<TSysDeviceEx> Device;
  TWinPanel* Panel = nullptr;  // owned by the device
  std::vector<TMessage> Received;
};

TEST_F(PanelTest, ClickReachesTheParentInItsCoordinates) {
  EXPECT_EQ(platform::SendWindowMessage(Panel->Handle(), platform::WM_LBUTTONDOWN, 1,
                                        platform::MakePointParam(10, 10)),
            7);
  ASSERT_EQ(Received.size(), 1u);
  EXPECT_EQ(Received[0].Message, platform::WM_LBUTTONDOWN);
  // The panel's offset is added: 10 + 100 = 110 and 10 + 50 = 60.
  EXPECT_EQ(Received[0].Point, (platform::TWindowPoint{110, 60}));
  // Negative positions keep their sign.
  platform::SendWindowMessage(Panel->Handle(), platform::WM_MOUSEFIRST, 0, platform::MakePointParam(-5, -60));
  EXPECT_EQ(Received[1].Point, (platform::TWindowPoint{95, -10}));
}

TEST_F(PanelTest, MessageWindowTakesTheForwardedMessages) {
  std::vector<TMessage> other;
  platform::TWindowParams params;
  params.Rect = {0, 0, 1000, 1000};
  params.Proc = [&](platform::TWindowHandle, uint32_t Message, uint64_t, int64_t LParam) -> intptr_t {
    other.push_back({Message, platform::PointOfParam(LParam)});
    // Differs from the parent's 7, so the result shows which window answered.
    return 3;
  };
  const platform::TWindowHandle target = platform::CreateWindowHandle(params);
  Device->MessageWindow = target;
  EXPECT_EQ(platform::SendWindowMessage(Panel->Handle(), platform::WM_SETCURSOR, 0, 0), 3);
  platform::SendWindowMessage(Panel->Handle(), platform::WM_LBUTTONUP, 0, platform::MakePointParam(1, 2));
  // The cursor message counts too, which makes the button message entry 1.
  ASSERT_EQ(other.size(), 2u);
  // Desktop: panel at (300, 150) + (1, 2); the target's client origin is (0, 0).
  EXPECT_EQ(other[1].Point, (platform::TWindowPoint{301, 152}));
  EXPECT_TRUE(Received.empty());
  platform::DestroyWindowHandle(target);
  // A target that is gone: the message simply fails.
  EXPECT_EQ(platform::SendWindowMessage(Panel->Handle(), platform::WM_LBUTTONUP, 0, 0), 0);
}

TEST_F(PanelTest, ErasesToButtonFaceUntilTheFirstPaint) {
  platform::TBitmapInfo info{};
  info.Header.Width = 200;
  // A negative height makes a top-down bitmap; 200 x 150 matches the panel's size.
  info.Header.Height = -150;
  info.Header.BitCount = 32;
  void* bits = nullptr;
  platform::THBitmap bitmap = platform::CreateDIBSection(&info, &bits);
  platform::THdc dc = platform::CreateCompatibleDC(nullptr);
  platform::SelectObject(dc, bitmap);
  const auto param = uint64_t(reinterpret_cast<uintptr_t>(dc));
  EXPECT_EQ(platform::SendWindowMessage(Panel->Handle(), platform::WM_ERASEBKGND, param, 0), 1);
  EXPECT_EQ(platform::GetPixel(dc, 0, 0), kButtonFaceColor);
  EXPECT_EQ(platform::GetPixel(dc, 199, 149), kButtonFaceColor);
  int paints = 0;
  Device->OnPaint = [&](core::TRefObject* Sender) { paints += Sender == Device.Get(); };
  EXPECT_EQ(platform::SendWindowMessage(Panel->Handle(), platform::WM_PAINT, 0, 0), 1);
  EXPECT_EQ(paints, 1);
  EXPECT_FALSE(Panel->Unpainted);
  // The marked pixel must survive the second erase, which still answers 1 but no longer fills once
  // a paint has happened.
  platform::SetPixel(dc, 5, 5, 0x00123456);
  EXPECT_EQ(platform::SendWindowMessage(Panel->Handle(), platform::WM_ERASEBKGND, param, 0), 1);
  EXPECT_EQ(platform::GetPixel(dc, 5, 5), 0x00123456u);
  platform::DeleteDC(dc);
  platform::DeleteObject(bitmap);
}

TEST_F(PanelTest, PanelIsAViewportChildOfTheDeviceWindow) {
  EXPECT_EQ(platform::GetParentWindow(Panel->Handle()), Parent);
  EXPECT_EQ(Panel->ParentWindow, Parent);
  EXPECT_EQ(Device->FindAttachment<TWinPanel>(), Panel);
  // ChildWindowAt takes the point in the parent's coordinates and rewrites it to the child's: (150
  // - 100, 100 - 50) = (50, 50).
  platform::TWindowPoint p{150, 100};
  EXPECT_EQ(platform::ChildWindowAt(Parent, p), Panel->Handle());
  EXPECT_EQ(p, (platform::TWindowPoint{50, 50}));
  // Copied first, because Panel dangles once the device is released.
  const platform::TWindowHandle handle = Panel->Handle();
  Device.Reset();
  EXPECT_FALSE(platform::IsWindowHandle(handle));
}

}  // namespace
}  // namespace render3d
