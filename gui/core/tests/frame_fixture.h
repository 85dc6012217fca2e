// A small drawing fixture for the frame tree: a device that records what it
// is told, a canvas over the GDI drawer's 24-bit memory bitmap, and handlers
// that fill their rectangle with one colour.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/draw_frames.h"
#include "gui/core/frame_controls.h"
#include "render3d/draw_surface.h"
#include "render3d/sys_dev_drawer.h"

namespace gui::fixture {

// Records the rectangles it is told about (an empty one is a request for an
// exposure pass) and the update-pending switches.
class TRecordingDevice : public TFrameDevice {
 public:
  explicit TRecordingDevice(float PixelsPerInch = 96) : TFrameDevice(PixelsPerInch, PixelsPerInch) {}

  std::vector<core::TRect> Rects;
  int32_t PassRequests = 0;
  std::vector<bool> PendingChanges;
  core::TPoint RootOrigin;

  void Clear() {
    Rects.clear();
    PassRequests = 0;
    PendingChanges.clear();
  }

  void UpdatesPendingChanged(bool Pending) override { PendingChanges.push_back(Pending); }
  core::TPoint GetRootOrigin(TDrawFrame*) override { return RootOrigin; }
  void InvalidateRect(const core::TRect& R) override {
    if (IsEmptyRect(R))
      ++PassRequests;
    else
      Rects.push_back(R);
  }
  core::TRef<text::TTextElement> CreateTextElement(const core::UString&, int32_t, int32_t,
                                                   const text::TFontParams&, int32_t) override {
    return nullptr;
  }
  text::TFontMetrics GetFontMetrics(const text::TFontParams&) override { return {}; }
};

// A canvas over a memory drawer: FillRect takes canvas coordinates and fills
// what lies inside the clip.
class TDrawerCanvas : public render3d::TDrawSurfaceEx {
 public:
  core::TRef<render3d::TMemoryDevDrawer> Drawer = core::New<render3d::TMemoryDevDrawer>();
  int32_t Fills = 0;

  TDrawerCanvas(int32_t Width, int32_t Height) {
    raster::EnsureRasterUnits();
    Drawer->Setup(0, {0, 0, Width, Height});
  }

  // Opens the drawer's area R for painting (drawing outside it is dropped).
  void BeginArea(const core::TRect& R) {
    Drawer->BeginPaint();
    Drawer->InvalidateRect(R);
  }
  void EndArea() {
    core::TRect r;
    Drawer->EndPaint(r);
  }

  void FillRect(const core::TRect& R, uint32_t Color) override {
    ++Fills;
    const core::TRect r = IntersectRect(OffsetRect(R, Origin.X, Origin.Y), ClipRect);
    if (!IsEmptyRect(r)) Drawer->FillRect(r, Color);
  }
  void DrawText(text::TTextElement*, core::TPoint, uint32_t) override {}
  void DrawBitmap(raster::TImage*, const core::TRect&, int32_t, int32_t) override {}
  void DrawBitmapEx(raster::TImage*, const core::TRect&, render3d::TDrawTransform&) override {}

  // The bitmap's rows as R, G, B bytes, top row first.
  std::vector<uint8_t> RgbBytes() const {
    std::vector<uint8_t> out;
    raster::TSysBitmap* dib = Drawer->DIB();
    for (int32_t y = 0; y < dib->Height(); ++y) {
      const raster::TFColor* row = dib->ScanLines24(y);
      for (int32_t x = 0; x < dib->Width(); ++x) {
        out.push_back(row[x].R);
        out.push_back(row[x].G);
        out.push_back(row[x].B);
      }
    }
    return out;
  }
};

// Fills (0, 0, W, H) of its frame with Color.
class TColorHandler : public TFrameHandler {
 public:
  TColorHandler(TDrawFrame* AFrame, int32_t AW, int32_t AH, uint32_t AColor) : W(AW), H(AH), Color(AColor) {
    SetFrame(AFrame);
  }
  int32_t W, H;
  uint32_t Color;
  int32_t Paints = 0, Updates = 0;
  std::vector<bool> Exposures;

  void GetPaintRect(core::TRect& R) override { RectUnion(R, {0, 0, W, H}); }
  void Paint(render3d::TDrawSurfaceEx* Canvas) override {
    ++Paints;
    Canvas->FillRect({0, 0, W, H}, Color);
  }
  void ExposedChanged(bool Exposed) override { Exposures.push_back(Exposed); }
  void Update() override { ++Updates; }
};

// A control that fills its bounds with Color.
class TColorControl : public TFrameControl {
 public:
  TColorControl(TDrawFrame* AFrame, uint32_t AColor) : TFrameControl(AFrame), Color(AColor) {}
  uint32_t Color;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override { Canvas->FillRect({0, 0, Width, Height}, Color); }
};

// Runs the exposure pass over the whole client area and paints what it damaged.
inline void ExposeAndPaint(TDrawFrame* Root, TRecordingDevice* Device, TDrawerCanvas* Canvas, int32_t Width,
                           int32_t Height) {
  Device->Clear();
  UpdateExposure(Root, {0, 0}, {0, 0, Width, Height});
  core::TRect damaged;
  for (const core::TRect& r : Device->Rects) RectUnion(damaged, r);
  if (IsEmptyRect(damaged)) return;
  Canvas->BeginArea(damaged);
  PaintFrames(Canvas, Root, {0, 0}, damaged);
  Canvas->EndArea();
}

}  // namespace gui::fixture
