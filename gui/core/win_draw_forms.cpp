#include "gui/core/win_draw_forms.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "graphics/raster/fast_dib.h"
#include "gui/core/win_forms.h"
#include "render3d/dev3d_drawer.h"

namespace gui {

using core::TPoint;
using core::TRect;

namespace {

std::atomic<int32_t> g_RefreshMargin{32};

// The block's width and height as the blit takes them (an empty or reversed
// rectangle gives 0).
int32_t Side(int32_t From, int32_t To) {
  return int32_t(std::clamp<int64_t>(int64_t(To) - From, 0, INT32_MAX));
}

}  // namespace

int32_t WinRefreshMargin() { return g_RefreshMargin.load(); }

void SetWinRefreshMargin(int32_t Pixels) { g_RefreshMargin.store(std::max(0, Pixels)); }

// --- the DIB drawer -------------------------------------------------------------------

raster::TDibBitmap* TWinDevDrawer::BackBuffer() const { return dynamic_cast<raster::TDibBitmap*>(DIB()); }

core::TRef<raster::TSysBitmap> TWinDevDrawer::CreateDIB(int32_t Width, int32_t Height) {
  return raster::CreateDibBitmap(Width, Height, 24);
}

bool TWinDevDrawer::Present(render3d::TRefreshParams* Params) {
  raster::TDibBitmap* dib = BackBuffer();
  if (!Params || !dib || !WindowHandle || Params->WindowHandle != WindowHandle) return false;
  auto* win = dynamic_cast<TWinRefreshParams*>(Params);
  platform::THWindowDC dc = win ? win->DC : nullptr;
  const bool taken = !dc;
  if (taken) dc = platform::GetWindowDC(WindowHandle);
  if (!dc) return false;
  const TRect& r = Params->Rect;
  const raster::TSize size = dib->Size();
  const platform::TPixelRows rows{dib->ScanLines().data(), size.Width, size.Height, 3};
  // The back buffer's (0, 0) is the drawer's origin on the window.
  const bool copied =
      platform::BlitRowsToWindow(dc, r.Left, r.Top, Side(r.Left, r.Right), Side(r.Top, r.Bottom), rows,
                                 int32_t(int64_t(r.Left) - Origin.X), int32_t(int64_t(r.Top) - Origin.Y));
  if (taken) platform::ReleaseWindowDC(WindowHandle, dc);
  return copied;
}

// --- the window surface -------------------------------------------------------------

TWinDrawSurface::TWinDrawSurface(render3d::TDevDrawer* Drawer, TDrawForm* Form)
    : TDevDrawSurface(Drawer), Form_(Form) {}

void TWinDrawSurface::Dispose() {
  // The controller outlives the surface (the form frees its surface first):
  // its paint hook must not reach a freed surface.
  if (auto* c = Form_ ? dynamic_cast<TWinFormController*>(Form_->Controller()) : nullptr)
    if (c->PaintHook.Data() == this) c->PaintHook = nullptr;
  RefreshParams_.Reset();
  TDevDrawSurface::Dispose();
}

void TWinDrawSurface::Refresh(const TRect& R) {
  if (IsEmptyRect(R)) return;
  render3d::TDevDrawer* drawer = Drawer();
  if (!drawer->WindowHandle) return;
  const int64_t m = WinRefreshMargin();
  const int64_t left = std::max<int64_t>(int64_t(R.Left) - m, 0),
                top = std::max<int64_t>(int64_t(R.Top) - m, 0);
  const int64_t right = std::min<int64_t>(int64_t(R.Right) + m, drawer->Width);
  const int64_t bottom = std::min<int64_t>(int64_t(R.Bottom) + m, drawer->Height);
  if (right <= left || bottom <= top) return;
  const platform::TWindowRect r{int32_t(left + drawer->Origin.X), int32_t(top + drawer->Origin.Y),
                                int32_t(right + drawer->Origin.X), int32_t(bottom + drawer->Origin.Y)};
  platform::InvalidateWindowRect(drawer->WindowHandle, &r, false);
  // The paint message runs now and copies the rectangle (HandlePaintMessage).
  platform::UpdateWindow(drawer->WindowHandle);
}

void TWinDrawSurface::Repaint(const TRect& R) {
  struct TDepth {
    int32_t& Count;
    explicit TDepth(int32_t& C) : Count(++C) {}
    ~TDepth() { --Count; }
  } depth(RepaintDepth_);
  TDevDrawSurface::Repaint(R);
}

void TWinDrawSurface::HandlePaintMessage(TWindowMessage& Message) {
  // A repaint's handler may free the form: the form is held longest, so the
  // surface goes first and its Dispose still finds the form's controller.
  const core::TRef<TDrawForm> form(Form_);
  const core::TRef<TWinDrawSurface> keep(this);
  platform::TPaintStruct paint;
  platform::THWindowDC dc = platform::BeginPaint(Message.Window, paint);
  render3d::TDevDrawer* drawer = Drawer();
  // The form's window was made again (another owner, the layered style):
  // the drawer follows it, keeping its picture.
  if (dc && drawer->WindowHandle != Message.Window && Form_ && Form_->Controller() &&
      Form_->Controller()->GetHandle() == Message.Window)
    SetupDrawer(Message.Window, drawer->GetBoundsRect());
  const TRect area = drawer->GetBoundsRect();
  const platform::TWindowRect& p = paint.Paint;
  const TRect asked = p.Right <= p.Left || p.Bottom <= p.Top ? area : TRect{p.Left, p.Top, p.Right, p.Bottom};
  const TRect rect = render3d::IntersectDrawRects(asked, area);
  if (dc && !IsEmptyRect(rect)) {
    RefreshParams_->WindowHandle = Message.Window;
    RefreshParams_->Rect = rect;
    RefreshParams_->DC = dc;
    const bool shown = drawer->Present(RefreshParams_.Get());
    RefreshParams_->DC = nullptr;
    // A drawer that cannot copy its picture draws it again, unless the
    // message comes from a repaint's own refresh: that repaint has just
    // drawn it (and its refresh would send the message once more).
    if (!shown && RepaintDepth_ == 0) {
      ++PaintRepaints_;
      Repaint(OffsetRect(rect, -drawer->Origin.X, -drawer->Origin.Y));
    }
  }
  platform::EndPaint(Message.Window, paint);
}

// --- the window hook -------------------------------------------------------------------

namespace {

std::atomic<render3d::TFormDrawerHook> g_BeforeWinHook{nullptr};
std::mutex g_InstallLock;

}  // namespace

bool WinFormDrawerHook(render3d::TDrawnForm* Drawn, bool Accelerated) {
  auto* form = dynamic_cast<TDrawForm*>(Drawn);
  if (!form) {
    const render3d::TFormDrawerHook before = g_BeforeWinHook.load();
    return before ? before(Drawn, Accelerated) : false;
  }
  bool result = false;
  if (!form->Surface())
    if (const render3d::TFormDrawerHook before = g_BeforeWinHook.load()) result = before(Drawn, Accelerated);
  auto* controller = dynamic_cast<TWinFormController*>(form->Controller());
  if (!controller) return result;
  if (dynamic_cast<TWinDrawSurface*>(form->Surface())) return true;
  core::TRef<render3d::TDevDrawer> drawer;
  if (form->Surface())
    drawer = core::TRef<render3d::TDevDrawer>(form->Surface()->Drawer());
  else
    drawer = core::New<TWinDevDrawer>();
  // The new surface takes its drawer reference before the old one goes.
  auto* surface = core::Create<TWinDrawSurface>(drawer.Get(), form);
  form->SetSurface(surface);
  controller->PaintHook =
      core::TKeptMethod<void(TWindowMessage&)>::Of<&TWinDrawSurface::HandlePaintMessage>(surface);
  return true;
}

void InstallDrawFormHooks() {
  const std::lock_guard<std::mutex> lock(g_InstallLock);
  // The window hook goes below the Direct3D one: that comes off first (when
  // it is the current one) and goes back on top.
  render3d::RemoveDirect3DFormDrawerHook();
  if (render3d::FormDrawerHook() != &WinFormDrawerHook)
    g_BeforeWinHook.store(render3d::InstallFormDrawerHook(&WinFormDrawerHook));
  render3d::InstallDirect3DFormDrawerHook();
}

}  // namespace gui
