// The 3D drawer: the drawing resources of one view on one drawing screen, and
// the drawing of trees of draw items through it.
//
// Every place that shows slides owns one drawer. A frame is one outermost
// DrawItemDirect (directly, or through DrawItem / DrawItemInView), which
// brackets the screen's scene; nested draws inside it only draw. DrawItem
// dispatches on the item's blur: a blur opens a blur layer, a sharpening a
// sharpen layer (effects do not nest), anything near 0 draws directly.
//
// What the drawer takes from higher subsystems is declared here and installed
// by them: the draw items (TDrawItem), the transition effecter
// (TCustomD3DEffecter), the box antialiaser (TBoxAntialiaser), the YUV images
// (T3DYUV) and the texture source of images (TTextureSource), each made
// through a factory hook; without an installed hook the drawer goes on
// without the object.
//
// Units: device pixels for viewports and bounds, drawing coordinates for view
// rectangles; colours are ARGB (alpha in the top byte).
// Threads: one thread at a time (the one that owns the screen's device); the
// lock guards only the making of the shader set.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/float_geometry.h"
#include "core/hook_registry.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "core/types.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/raster/image.h"
#include "render3d/draw_geometry.h"
#include "render3d/draw_screen.h"
#include "render3d/named_shaders.h"
#include "render3d/render_target_pool.h"
#include "render3d/vertex_buffer.h"

namespace render3d {

class T3DDrawer;
class TEffectItem;
class TTransition;

// A node of the drawing tree. Descendants (the scene's objects, slides and
// root item, transition items) override the four operations.
class TDrawItem : public core::TRefObject {
 public:
  // True when ChangedA or ChangedB is set.
  virtual bool IsChanged();
  // The item's blur: positive asks for a blur layer, negative for sharpening.
  virtual float GetBlur();
  // After the outermost draw of a frame (also when drawing raised).
  virtual void EndFrame();
  virtual void Draw(T3DDrawer* Drawer) = 0;

  uint8_t ChangedA = 0, ChangedB = 0;
  // Set by the drawer on both items of a video transition while they render.
  uint8_t TransitionFlag = 0;
};

// The transition effects' renderer of items into target textures (made by
// the effects library through CreateD3DEffecterHook).
class TCustomD3DEffecter : public core::TRefObject {
 public:
  using TRenderCallback = std::function<bool()>;
  virtual TRect GetViewportRect() = 0;
  virtual void SetViewportRect(const TRect& Rect) = 0;
  virtual void SetViewRect(const TRect& Rect) = 0;
  // Takes one or two target textures from its pools.
  virtual void BeginTargets(bool Two) = 0;
  virtual bool RenderInto(const TRenderCallback& Callback) = 0;
  virtual void SwitchTarget() = 0;
  virtual void ReleaseTargets() = 0;
  // A texture holding the rendered item (borrowed from the effecter).
  virtual TCustomTexture* RenderItemTexture(const TRenderCallback& Callback, uint8_t Mode,
                                            const TViewState& View) = 0;
};
using TCreateD3DEffecterFunc = TCustomD3DEffecter* (*)(T3DScreen* Screen, TRenderTargetManager* Pool);
extern std::atomic<TCreateD3DEffecterFunc> CreateD3DEffecterHook;
extern ::core::THookEntry CreateD3DEffecterHookEntry;  // marked by whoever fills the slot

// Draws parallelograms with antialiased edges (made through CreateBoxAntialiaserHook).
class TBoxAntialiaser : public core::TRefObject {
 public:
  // Edge mask: bit 0 left, 1 top, 2 right, 3 bottom. Colours ARGB.
  virtual void Draw(const core::T3DPoint& Corner, const core::T3DPoint& Camera, const core::T3DPoint& EdgeX,
                    const core::T3DPoint& EdgeY, uint32_t TopLeft, uint32_t TopRight, uint32_t BottomLeft,
                    uint32_t BottomRight, uint32_t EdgeMask) = 0;
};
using TCreateBoxAntialiaserFunc = TBoxAntialiaser* (*)(T3DScreen* Screen);
extern std::atomic<TCreateBoxAntialiaserFunc> CreateBoxAntialiaserHook;
extern ::core::THookEntry CreateBoxAntialiaserHookEntry;  // marked by whoever fills the slot

// A decoded video frame on a screen (made by the pictures' YUV images through
// CreateYUVHook): a YUV image whose planes the drawer draws. This base holds
// no planes (GetPlane answers nil); T3DYUVImage (yuv_image.h) fills the
// texture fields with its own textures. OnDestroy runs when it goes, unless
// detached first.
class T3DYUV : public codecs::TYUVImage {
 public:
  explicit T3DYUV(int32_t Width = 0, int32_t Height = 0) : TYUVImage(Width, Height) {}
  // Clears OnDestroy, so that the image's later destruction calls nobody.
  void Detach() { OnDestroy = nullptr; }
  raster::TSysBitmap* GetPlane(int32_t) override { return nullptr; }
  bool IsPlaneBitmap(int32_t, raster::TSysBitmap*) override { return false; }
  void FrameUpdated() override {}
  std::function<void(T3DYUV*)> OnDestroy;
  bool HoldsRGB = false;
  TCustomTexture* Y = nullptr;         // borrowed from the image
  TCustomTexture* U = nullptr;         // borrowed
  TCustomTexture* V = nullptr;         // borrowed
  TCustomTexture* RGB = nullptr;       // borrowed
  TCustomTexture* Fallback = nullptr;  // borrowed

 protected:
  // Calls OnDestroy; descendants extend it.
  void Dispose() override;
};
using TCreateYUVFunc = T3DYUV* (*)(T3DScreen* Screen, int32_t Width, int32_t Height, uint8_t Flag);
extern std::atomic<TCreateYUVFunc> CreateYUVHook;
extern ::core::THookEntry CreateYUVHookEntry;  // marked by whoever fills the slot

// Which device textures of an image a draw wants.
struct TTextureKey {
  int32_t LevelOfDetail = 0;
  int32_t AtlasColumns = 0, AtlasRows = 0;
  bool Atlas = false;
  bool Premultiplied = false;
};
// Turns images into the device textures of one screen (made through
// CreateTextureSourceHook).
class TTextureSource : public core::TRefObject {
 public:
  // Makes the image's textures for Key now and marks them wanted, so that the
  // first frame that shows the image does not wait for the upload.
  virtual void PrepareImage(raster::TImage* Image, const TTextureKey& Key) = 0;
};
using TCreateTextureSourceFunc = TTextureSource* (*)(T3DScreen* Screen);
extern std::atomic<TCreateTextureSourceFunc> CreateTextureSourceHook;
extern ::core::THookEntry CreateTextureSourceHookEntry;  // marked by whoever fills the slot

// Blur values from 0 up to this draw directly.
constexpr float MinEffectBlur = 0.00001f;

class T3DDrawer : public core::TRefObject {
 public:
  // The screen is borrowed (asserted non-nil). Nothing else is made until
  // InitShaders / PrepareFrame.
  explicit T3DDrawer(T3DScreen* Screen);

  // Makes the missing shaders of the set, then PrepareFrame (under the lock).
  // Raises EShaderMissing, naming the shader, when the program carries no
  // code for one (the shaders made before it are kept).
  void InitShaders();
  // Sizes viewport, camera, pools and effecter to the screen.
  void PrepareFrame();
  // The outermost frame bracket. EndFrame: the screen's result, presenting
  // unless the drawer is offscreen.
  void BeginFrame();
  bool EndFrame();

  // Draws an item with its blur or sharpening.
  bool DrawItem(TDrawItem* Item);
  // Draws an item without effects; the outermost call brackets the frame.
  // False when the device is not ready (the outermost call: the screen's result).
  bool DrawItemDirect(TDrawItem* Item);
  // Draws an item inside View; the previous view comes back on every path.
  bool DrawItemInView(TDrawItem* Item, const TViewState& View);

  // Source moved to the origin of its own viewport.
  void RebaseDrawContext(const TViewState& Source, TViewState& Out) const;
  // A view of the viewport's size placed at Position, set and made current.
  void SetTargetView(const core::TFloatPoint& Position);
  // View rectangle width / view width of the current view (1 when unusable).
  double ViewScale() const;
  // The current view rectangle rounded to integers (ties to even).
  TRect ViewRectRounded() const;

  // Grows the drawn bounds by a quad (only while an effect renders): corners
  // Origin + (u - Position.X) * AxisX + (v - Position.Y) * AxisY for (u, v)
  // the crop rectangle's corners, projected from the camera.
  void ExtendDrawnBounds(const core::T3DPoint& Origin, const core::TFloatPoint& Position,
                         const core::T3DPoint& AxisX, const core::T3DPoint& AxisY,
                         const core::TFloatRect& Crop);

  void PushShader(TShader* Shader);
  void PopShader();

  void ClearRect(uint32_t Colour, const TRect& Rect);
  // Paints the four bands around the view rectangle with Colour (RGB, drawn opaque).
  void FillMargins(uint32_t Colour);

  // Offscreen: the back buffer into Bitmap (false without renderer or back
  // buffer, or when the copy fails). On screen: true, Bitmap untouched.
  bool CopyFrameToBitmap(raster::TBitmap* Bitmap);
  // The frame just drawn (the back buffer, on screen as offscreen) as a new
  // image of the screen's size, or nil.
  core::TRef<raster::TImage> CaptureFrame();

  // A YUV image for the screen (the caller owns it; nil without the hook).
  T3DYUV* CreateYUV(int32_t Width, int32_t Height, uint8_t Flag);
  // Uploads an image's textures ahead of its first frame (nothing without a source).
  void PrepareImage(raster::TImage* Image, const TTextureKey& Key);
  // The engine's hardware level for the screen's adapter; 0: no shaders.
  uint8_t IsShaderCapable();

  // ---- layer effects (layer_effects.cpp) ----
  // Each takes its layers from the drawer's pools and gives them back on every
  // path; a layer the device cannot make is not pushed (pushes and pops stay
  // paired) and draws nothing. Without pools (no PrepareFrame yet) the blur
  // and sharpen layers draw the item directly. Virtual so that tests can
  // record the passes.
  //
  // The item blurred by Radius device pixels of the full-size layer (limited
  // to the layer's size), drawn onto the current target; the drawn bounds
  // must have been reset and the in-effect flag set.
  virtual void BlurLayer(TDrawItem* Item, double Radius);
  // One separable 7-tap pass of Step texels at Intensity (0 copies, 1 blurs)
  // from a half-size Source into Target, or with Target nil scaled back by 2
  // onto the drawn bounds of the blur view.
  virtual void BlurPass(TRenderTargetTexture* Source, TRenderTargetTexture* Target, double Step,
                        bool Vertical, double Intensity);
  // Alpha x Small (half size) + (1 - Alpha) x Big over the drawn bounds.
  virtual void GaussMix(TRenderTargetTexture* Big, TRenderTargetTexture* Small, double Alpha);
  // A layer the item draws into until EndSharpenLayer sharpens it onto the
  // target by Amount (percent; negative values soften).
  virtual void BeginSharpenLayer();
  virtual void EndSharpenLayer(double Amount);
  // Motion blur over whole frames: each sub-frame is drawn into the motion
  // frame (cleared only by BeginMotionFrame), then accumulated as
  // (frame x Weight + accumulator) x Scale; EndMotion draws the sum.
  void BeginMotionFrame();
  void AccumulateMotionFrame(double Weight, double Scale);
  void EndMotion();
  // Group opacity: the caller draws into the returned transparent layer,
  // ResetRenderTarget ends that, EndLayer draws it at Alpha (0 draws nothing)
  // at View's viewport origin, restores View and gives the layer back. Nil
  // when no layer could be pushed (none made, or 16 caller-paired layers
  // already open): the content then draws straight onto the target, and
  // ResetRenderTarget and EndLayer are called all the same.
  TRenderTargetTexture* BeginLayer();
  void ResetRenderTarget();
  void EndLayer(TRenderTargetTexture* Layer, uint8_t Alpha, const TViewState& View);
  // Content cut out by the brightness of Mask (black hides, white shows, a
  // colour tints), Opacity in percent; Pattern (borrowed, may be nil) is
  // tiled under the content. Nothing without shader support.
  void DrawMasked(TDrawItem* Mask, TDrawItem* Content, TCustomTexture* Pattern, double Opacity);

  // Transitions (transitions.h). DrawTransition draws Item1 and Item2 joined by
  // Transition (nil: Item1 alone in View) for one frame; Item2 is laid out at
  // Size (drawing units) centred in View's viewport. A filter of no usable
  // length, a position at or past its end, no filter or no effecter: Item2
  // alone. A transition whose View's viewport misses the screen draws nothing.
  void DrawTransition(TDrawItem* Item1, TDrawItem* Item2, TTransition* Transition, const TViewState& View,
                      const core::TFloatPoint& Size);
  // The item rendered by the effecter into a texture for Mode and View
  // (borrowed from the effecter; nil without one).
  TCustomTexture* RenderItemForFilter(TDrawItem* Item, uint8_t Mode, const TViewState& View);
  // View with its view rectangle's size centred in its viewport, offset at the viewport's corner.
  void CenterInTarget(TViewState& Out, const TViewState& View) const;
  // The effecter's callback: the transition item in the transition view.
  bool DrawTransitionItem();

  TShader* Shader(TNamedShader Name) const { return Shaders[size_t(Name)]; }

  T3DScreen* Screen;                                 // borrowed; nil after destruction
  TRenderTargetManager* LayerPool = nullptr;         // owned
  TRenderTargetManager* HalfSizePool = nullptr;      // owned
  TRenderTargetManager* AccumulationPool = nullptr;  // owned
  TTextureSource* TextureSource = nullptr;           // owned
  TBoxAntialiaser* BoxAntialiaser = nullptr;         // owned, made on first need
  TViewState CurrentView;
  TViewState SharpenView, BlurView, MotionView, TransitionView;
  double ScaleX = 1.0, ScaleY = 1.0;
  int32_t Nesting = 0;
  uint8_t InEffect = 0;
  core::T3DPoint Camera;
  TCustomD3DEffecter* Effecter = nullptr;  // owned
  TDrawItem* TransitionItem = nullptr;     // borrowed while a transition renders
  TRenderTargetTexture* SharpenLayer = nullptr;
  std::array<TShader*, NamedShaderCount> Shaders{};  // owned
  TRect Viewport;
  TRect DrawnBounds;
  uint8_t In3DTransition = 0;
  // Set by the drawer's owner for the split pass of a transition that took
  // over the slides' backgrounds: such a slide then draws only its objects
  // after its first splitter-marked one (the ones before it travel with the
  // background and are drawn by whoever carries them). 0 outside that pass.
  uint8_t SplitPass = 0;
  TRenderTargetTexture* MotionFrame = nullptr;
  TRenderTargetTexture* MotionAccumulator = nullptr;
  core::TList* YUVImages;    // owned list of borrowed images
  core::TList* ShaderStack;  // owned list of borrowed shaders
  uint8_t Offscreen = 0;
  // Which of the open caller-paired layers (sharpen, motion, group opacity)
  // were pushed, newest in bit 0: a layer without a device texture is not.
  uint64_t PairedPushes = 0;
  int32_t PairedDepth = 0;
  TEffectItem* EffectItem = nullptr;  // owned, made by the first 2D transition and reused

 protected:
  void Dispose() override;

 private:
  core::TCriticalSection* Lock_;
};

}  // namespace render3d
