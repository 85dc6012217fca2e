/*
 * Turns a picture or video frame, a source position and two axes into textured draws on the
 * drawer's screen. An image goes through its attached texture or a tiled item; a frame goes
 * through its planes, its RGB picture or its fallback, depending on the adapter and the frame.
 * Each path converts crop and position to the pixels of the texture it uses, scaling the axes the
 * other way where needed, and extends the drawn bounds in the caller's geometry. Shaders and
 * lookup textures are held by a local TShading, which must outlive the draw call and restores the
 * state when it leaves scope.
 */
#include "render3d/image_drawing.h"

#include <atomic>
#include <cmath>

#include "core/log.h"
#include "render3d/box_drawing.h"
#include "render3d/device_texture.h"
#include "render3d/draw_screen.h"
#include "render3d/named_shaders.h"
#include "render3d/tex_store.h"
#include "render3d/vertex_buffer.h"
#include "render3d/yuv_image.h"

namespace render3d {

namespace {

// Written as negated comparisons so that a NaN edge counts as empty too. Left 5 with Right 5 is
// empty.
bool IsEmptyCrop(const core::TFloatRect& R) { return !(R.Right > R.Left) || !(R.Bottom > R.Top); }

// The vertex colour carries opacity alone: alpha 128 gives 0x80FFFFFF, which leaves the picture's
// colours as they are.
uint32_t WhiteWithAlpha(uint8_t Alpha) { return uint32_t(Alpha) << 24 | 0x00FFFFFFu; }

core::T3DBasis BasisOf(const core::T3DPoint& O, const core::T3DPoint& AX, const core::T3DPoint& AY) {
  core::T3DBasis basis;
  core::Init3DBasis(basis, O, AX, AY, core::CrossProduct3D(AX, AY));
  return basis;
}

// Values from project files: told once, then drawn the sound way.
void TellOnce(std::atomic<bool>& Told, const char16_t* What) {
  // The exchange returns the previous value, so of two threads arriving together just one logs.
  if (!Told.exchange(true)) core::GetLog()->Add(What);
}

// The lookups on Stages (First, First + 1), or unbound (nil).
void BindLookups(T3DRenderer* Renderer, int32_t First, TCustomColoringTexture* A, TCustomColoringTexture* B) {
  Renderer->SetTextures(First, A ? A->GetTexture() : nullptr);
  Renderer->SetTextures(First + 1, B ? B->GetTexture() : nullptr);
}

void SetRendererConstant(T3DRenderer* Renderer, uint32_t Register, float X, float Y = 0) {
  const float v[2] = {X, Y};
  Renderer->SetShaderConstants(int32_t(Register), v, 1, false);
}

// The grading shader of an image or RGB frame draw (nil for mode 0).
TShader* GradingShader(T3DDrawer& Drawer, uint8_t Mode, bool Premultiplied) {
  if (Mode == 0) return nullptr;
  if (Mode == 1)
    return Drawer.Shader(Premultiplied ? TNamedShader::ColorGradePrem : TNamedShader::ColorGrading);
  return Drawer.Shader(Premultiplied ? TNamedShader::ColorGradeLinearPrem : TNamedShader::ColorGradeLinear);
}

// Pushes the shader for the draw and binds its lookups; PopShading undoes it.
struct TShading {
  T3DDrawer& Drawer;
  int32_t LookupStage = -1;  // -1: no lookups bound
  bool Pushed = false;

  void Push(TShader* Shader) {
    // With no shader Pushed stays false, so the destructor does not pop a shader that someone else
    // pushed.
    if (!Shader) return;
    Drawer.PushShader(Shader);
    Pushed = true;
  }
  void Lookups(int32_t Stage, TCustomColoringTexture* A, TCustomColoringTexture* B, float T) {
    T3DRenderer* r = Drawer.Screen->Renderer();
    if (!r) return;
    BindLookups(r, Stage, A, B);
    SetRendererConstant(r, shader_register::t, T);
    // Remembered so that the destructor unbinds the same two stages. It stays -1 when there was no
    // renderer to bind on.
    LookupStage = Stage;
  }
  // Runs at the end of the drawing function, after the draw. The lookups are borrowed, so they are
  // unbound here rather than left on the device for later draws. The renderer is asked for again
  // and may be nil.
  ~TShading() {
    if (Pushed) Drawer.PopShader();
    if (LookupStage >= 0)
      if (T3DRenderer* r = Drawer.Screen->Renderer()) BindLookups(r, LookupStage, nullptr, nullptr);
  }
};

// The texel rows of a texture above its content (content sits at the bottom).
float ContentTop(const TCustomTexture& T, int32_t ContentRows) { return float(T.TexHeight - ContentRows); }

core::TFloatRect MovedDown(const core::TFloatRect& R, float Dy) {
  return {R.Left, R.Top + Dy, R.Right, R.Bottom + Dy};
}

// Draws Count textures over Crop (each stage its own texel rectangle), through
// the edge mesh when antialiased.
void DrawPlanes(T3DDrawer& Drawer, TCustomTexture* const* Textures, int32_t Count,
                const core::T3DBasis& Basis, const core::TFloatPoint& P, const core::TFloatRect* Rects,
                uint32_t Colour, bool Antialiased) {
  T3DScreen* screen = Drawer.Screen;
  if (Antialiased) {
    TEdgeMesh mesh;
    // P is measured in the texels of Rects[0], so callers shift that rectangle and P by the same
    // amount.
    screen->BuildEdgeMesh(mesh, Basis, P, Drawer.Camera, Rects[0], efLeft | efTop | efRight | efBottom);
    screen->DrawMesh(Textures, Count, mesh, Colour, Colour, Colour, Colour,
                     efLeft | efTop | efRight | efBottom);
    return;
  }
  screen->DrawTextures(Textures, Count, Basis.Origin, P, Basis.U, Basis.V, Rects, Colour, Colour, Colour,
                       Colour);
}

void DrawOwnTexture(T3DDrawer& Drawer, TCustomTexture* Texture, const core::T3DPoint& O,
                    const core::TFloatPoint& P, const core::T3DPoint& AX, const core::T3DPoint& AY,
                    const TImageDrawParams& Params) {
  const uint32_t colour = WhiteWithAlpha(OpacityAlpha(Params.Opacity));
  // Set on the texture itself, so it stays in force after this draw.
  Texture->PointSampling = Params.Smoothing == 0;
  // Crop and position are divided by the drawer's scale and the axes multiplied by it, so every
  // source point lands where it would have. At scale 2, pixel 100 becomes 50 and each step is
  // twice as long. The size used for an empty crop is already in the texture's own pixels and is
  // not divided.
  const double sx = Drawer.ScaleX, sy = Drawer.ScaleY;
  const core::TFloatRect crop =
      IsEmptyCrop(Params.Crop)
          ? core::TFloatRect{0, 0, float(Texture->RequestedWidth), float(Texture->RequestedHeight)}
          : core::TFloatRect{float(Params.Crop.Left / sx), float(Params.Crop.Top / sy),
                             float(Params.Crop.Right / sx), float(Params.Crop.Bottom / sy)};
  const core::TFloatPoint p{float(P.X / sx), float(P.Y / sy)};
  const core::T3DPoint ax = core::Scale3DPoint(AX, float(sx)), ay = core::Scale3DPoint(AY, float(sy));
  const core::T3DBasis basis = BasisOf(O, ax, ay);
  // The bounds grow before the texture is checked, so the area counts as drawn even if no device
  // texture is available. They use the unshifted position and crop, which describe the same
  // geometry.
  Drawer.ExtendDrawnBounds(O, p, ax, ay, crop);
  if (!Texture->GetTexture()) return;
  // The picture sits at the bottom of its texture: texels and position move
  // down alike, so the geometry stays.
  const float dy = ContentTop(*Texture, Texture->RequestedHeight);
  const core::TFloatRect texels = MovedDown(crop, dy);
  const core::TFloatPoint at{p.X, p.Y + dy};
  // Either the caller or the texture can declare premultiplied colours.
  const bool prem = Params.Premultiplied || Texture->Premultiplied;
  TShading shading{Drawer};
  // The picture occupies stage 0, so the lookups take 1 and 2. Grading has its own premultiplied
  // variants, which is why Premul4 is pushed just for ungraded draws.
  if (Params.ColourMode != 0) {
    shading.Push(GradingShader(Drawer, Params.ColourMode, prem));
    shading.Lookups(1, Params.Lookup1, Params.Lookup2, Params.GradeMix);
  } else if (prem) {
    shading.Push(Drawer.Shader(TNamedShader::Premul4));
  }
  TCustomTexture* const textures[1] = {Texture};
  DrawPlanes(Drawer, textures, 1, basis, at, &texels, colour, Params.Antialiased != 0);
}

}  // namespace

TCustomTexture* AttachedTexture(raster::TImage* Image) {
  core::TList* tags = Image->GetTags();
  int32_t index = 0;
  if (!tags || !tags->FindByClass<TCustomTexture>(index)) return nullptr;
  // The narrowing cast is unchecked and relies on FindByClass having matched the class at index.
  return static_cast<TCustomTexture*>(static_cast<core::TRefObject*>(tags->GetItem(index)));
}

TMultiTexture6* ImageTextureItem(T3DDrawer& Drawer, raster::TImage* Image, const TImageDrawParams& Params) {
  // The cast gives nil for a missing source as well as for one of another class, and DrawImage
  // then draws nothing.
  auto* source = dynamic_cast<TImageTextureSource*>(Drawer.TextureSource);
  if (!source || !Image) return nullptr;
  // The key holds what selects the item. Tint, opacity and sampling are left out because DrawImage
  // sets them on the item at each draw, so draws that differ in those alone ask with the same key.
  TTextureKey key;
  key.LevelOfDetail = Params.LevelOfDetail;
  key.AtlasColumns = Params.AtlasColumns;
  key.AtlasRows = Params.AtlasRows;
  key.Atlas = Params.Atlas != 0;
  key.Premultiplied = Params.Premultiplied != 0;
  return source->GetTexture(Image, TexKeyOf(key));
}

void DrawImage(T3DDrawer& Drawer, raster::TImage* Image, const core::T3DPoint& O, const core::TFloatPoint& P,
               const core::T3DPoint& AX, const core::T3DPoint& AY, const TImageDrawParams& Params) {
  if (!Image || !Drawer.Screen) return;
  // An attached texture wins over the texture source. Level of detail, atlas, tint, ItemInteger
  // and ItemSingle have no effect on that path.
  if (TCustomTexture* own = AttachedTexture(Image)) {
    DrawOwnTexture(Drawer, own, O, P, AX, AY, Params);
    return;
  }
  // A level from a project file: 2^level stays finite for any int32_t.
  const double f = std::ldexp(1.0, std::clamp(Params.LevelOfDetail, 0, 30));
  // Level 2 gives f = 4: a crop from 100 to 300 becomes 25 to 75, the position shrinks alike and
  // the axes grow fourfold, so the picture keeps its place and size on the target.
  const core::TFloatPoint p{float(P.X / f), float(P.Y / f)};
  const core::T3DPoint ax = core::Scale3DPoint(AX, float(f)), ay = core::Scale3DPoint(AY, float(f));
  const core::T3DBasis basis = BasisOf(O, ax, ay);
  TMultiTexture6* item = ImageTextureItem(Drawer, Image, Params);
  if (!item) return;
  // The item may still carry values from an earlier draw, so all of these are written each time.
  // Grading turns the tint on even when TintOn is 0, with Params.Tint as the colour, white by
  // default.
  item->TintOn = Params.TintOn != 0 || Params.ColourMode != 0;
  item->TintBlue = Params.Tint.B;
  item->TintGreen = Params.Tint.G;
  item->TintRed = Params.Tint.R;
  item->UserValue = Params.ItemInteger;
  item->Alpha = OpacityAlpha(Params.Opacity);
  item->NearestSampling = Params.Smoothing == 0;
  item->LodBias = Params.ItemSingle;
  item->AntialiasedEdges = Params.Antialiased != 0;
  const core::TRect& bounds = item->SourceRect;
  // SourceRect is used undivided for the whole image, while a given crop is in full-size image
  // pixels and has to be divided by f.
  const core::TFloatRect crop =
      IsEmptyCrop(Params.Crop)
          ? core::TFloatRect{0, 0, float(bounds.Right - bounds.Left), float(bounds.Bottom - bounds.Top)}
          : core::TFloatRect{float(Params.Crop.Left / f), float(Params.Crop.Top / f),
                             float(Params.Crop.Right / f), float(Params.Crop.Bottom / f)};
  Drawer.ExtendDrawnBounds(O, p, ax, ay, crop);
  // Declared before the draw in the same scope, so the shader and lookups are still in place when
  // the tiles are drawn.
  TShading shading{Drawer};
  if (Params.ColourMode != 0) {
    shading.Push(GradingShader(Drawer, Params.ColourMode, Params.Premultiplied != 0));
    shading.Lookups(1, Params.Lookup1, Params.Lookup2, Params.GradeMix);
  } else if (Params.Premultiplied) {
    shading.Push(Drawer.Shader(TNamedShader::Premul4));
  }
  DrawTiledTexture(item, basis, p, Drawer.Camera, crop);
}

namespace {

std::atomic<bool> g_ToldEmptyCrop{false}, g_ToldDeinterlace{false};

// The texel row of the picture's first row in the Y texture: T3DYUVImage
// locks its Y plane over twice the chroma rows.
int32_t LumaRows(T3DYUV& Frame) {
  if (auto* image = dynamic_cast<T3DYUVImage*>(&Frame)) return 2 * ChromaSide(image->TexHeight);
  return Frame.Y->RequestedHeight;
}
int32_t ChromaRows(T3DYUV& Frame) {
  if (auto* image = dynamic_cast<T3DYUVImage*>(&Frame)) return ChromaSide(image->TexHeight);
  return Frame.U->RequestedHeight;
}

// Without lookup volumes a frame drawn whole (no key, no field) is converted
// by the fixed matrix; the volumes cost two 3D lookups a pixel.
bool PlainConversion(const TYUVDrawParams& Params, uint8_t Deinterlace) {
  // Takes the corrected field mode, not Params.Deinterlace: an unknown mode must count as none
  // here.
  return !Params.Lookup1 && !Params.Lookup2 && Params.ChromaKeyOn == 0 && Deinterlace == 0;
}

TShader* VideoShader(T3DDrawer& Drawer, const TYUVDrawParams& Params, uint8_t Deinterlace) {
  if (PlainConversion(Params, Deinterlace)) return Drawer.Shader(TNamedShader::VideoMatrix);
  // The key is tested first, so a keyed frame gets a keying shader with or without a field mode.
  if (Params.ChromaKeyOn != 0)
    return Drawer.Shader(Deinterlace == 0 ? TNamedShader::ColorGradeChromakey
                                          : TNamedShader::ColorGradeChromaDeinter);
  return Drawer.Shader(Deinterlace == 0 ? TNamedShader::ColorGradeVideo : TNamedShader::ColorGradeDeinter);
}

void DrawPlanesOf(T3DDrawer& Drawer, T3DYUV& Frame, const core::T3DBasis& Basis, const core::TFloatPoint& P,
                  const core::TFloatRect& Crop, uint32_t Colour, const TYUVDrawParams& Params) {
  // A local copy, since an unknown mode such as 7 is replaced by 0 and everything below has to see
  // the same value.
  uint8_t deinterlace = Params.Deinterlace;
  if (deinterlace > 2) {
    TellOnce(g_ToldDeinterlace, u"DrawYUV: unknown deinterlace mode, drawn without deinterlacing");
    deinterlace = 0;
  }
  // All three planes need a device texture before any state is changed; if one is missing, nothing
  // is drawn.
  for (TCustomTexture* t : {Frame.Y, Frame.U, Frame.V})
    if (!t->GetTexture()) return;
  // Used below without a nil check: DrawYUV takes this path after it has found a renderer.
  T3DRenderer* r = Drawer.Screen->Renderer();
  TShading shading{Drawer};
  shading.Push(VideoShader(Drawer, Params, deinterlace));
  // Mode 1 passes (0, 0) and mode 2 passes (1, -1). Without a field mode the register is left
  // alone.
  if (deinterlace != 0)
    SetRendererConstant(r, shader_register::offsy, deinterlace == 2 ? 1.0f : 0.0f,
                        deinterlace == 2 ? -1.0f : 0.0f);
  if (Params.ChromaKeyOn) {
    const float h = Params.ChromaThreshold;
    // The threshold goes with its reciprocal, 0.25 with 4. Zero or a negative threshold sends 0 as
    // the second value instead of dividing.
    SetRendererConstant(r, shader_register::deltas, h, h > 0 ? 1.0f / h : 0.0f);
    SetRendererConstant(r, shader_register::chromakey, Params.KeyU, Params.KeyV);
  }
  const float side = float(Frame.Y->TexHeight);
  // This is the height of the whole Y texture, including the rows above the picture, sent with its
  // reciprocal.
  SetRendererConstant(r, shader_register::srcsizey, side, side > 0 ? 1.0f / side : 0.0f);
  // The same test as in VideoShader, so lookups are bound exactly when the chosen shader is not
  // VideoMatrix. The planes fill stages 0 to 2, so these take 3 and 4.
  if (!PlainConversion(Params, deinterlace))
    shading.Lookups(3, Params.Lookup1, Params.Lookup2, Params.GradeMix);
  // The planes sit at the bottom of their textures.
  const float dy = ContentTop(*Frame.Y, LumaRows(Frame)), dc = ContentTop(*Frame.U, ChromaRows(Frame));
  // The chroma planes have half the luma size in both directions: a crop of 1920 by 1080 reads 960
  // by 540 texels from U and V.
  const core::TFloatRect half{Crop.Left * 0.5f, Crop.Top * 0.5f, Crop.Right * 0.5f, Crop.Bottom * 0.5f};
  const core::TFloatRect rects[3] = {MovedDown(Crop, dy), MovedDown(half, dc), MovedDown(half, dc)};
  TCustomTexture* const textures[3] = {Frame.Y, Frame.U, Frame.V};
  // P moves with the luma rectangle, the first in rects, so the luma shift is the one added.
  DrawPlanes(Drawer, textures, 3, Basis, {P.X, P.Y + dy}, rects, Colour, Params.Antialiased != 0);
}

void DrawSinglePicture(T3DDrawer& Drawer, TCustomTexture* Picture, const core::T3DBasis& Basis,
                       const core::TFloatPoint& P, const core::TFloatRect& Crop, uint32_t Colour, bool Grade,
                       bool Antialiased, const TYUVDrawParams& Params) {
  if (!Picture || !Picture->GetTexture()) return;
  TShading shading{Drawer};
  // Grade is false for the fallback picture, which is drawn when shaders cannot be used. The
  // shading object then does nothing.
  if (Grade && Params.ColourMode != 0) {
    shading.Push(GradingShader(Drawer, Params.ColourMode, false));
    shading.Lookups(1, Params.Lookup1, Params.Lookup2, Params.GradeMix);
  }
  const float dy = ContentTop(*Picture, Picture->RequestedHeight);
  const core::TFloatRect texels = MovedDown(Crop, dy);
  TCustomTexture* const textures[1] = {Picture};
  DrawPlanes(Drawer, textures, 1, Basis, {P.X, P.Y + dy}, &texels, Colour, Antialiased);
}

}  // namespace

void DrawYUV(T3DDrawer& Drawer, T3DYUV* Frame, const core::T3DPoint& O, const core::TFloatPoint& P,
             const core::T3DPoint& AX, const core::T3DPoint& AY, const TYUVDrawParams& Params) {
  if (!Frame || !Drawer.Screen) return;
  if (IsEmptyCrop(Params.Crop)) {
    TellOnce(g_ToldEmptyCrop, u"DrawYUV: empty crop, nothing drawn");
    return;
  }
  const uint32_t colour = WhiteWithAlpha(OpacityAlpha(Params.Opacity));
  const core::T3DBasis basis = BasisOf(O, AX, AY);
  // Done before a path is chosen, so a frame whose textures are missing still extends the bounds.
  Drawer.ExtendDrawnBounds(O, P, AX, AY, Params.Crop);
  // Both conditions are needed: the shader paths set constants and bind lookups through the
  // renderer.
  const bool shaders = Drawer.IsShaderCapable() != 0 && Drawer.Screen->Renderer();
  // With shaders available, a frame that lacks a plane and holds no RGB draws nothing; Fallback is
  // not tried. It serves adapters without shaders, and is drawn ungraded and without antialiased
  // edges.
  if (shaders && !Frame->HoldsRGB && Frame->Y && Frame->U && Frame->V) {
    DrawPlanesOf(Drawer, *Frame, basis, P, Params.Crop, colour, Params);
  } else if (shaders && Frame->HoldsRGB) {
    DrawSinglePicture(Drawer, Frame->RGB, basis, P, Params.Crop, colour, true, Params.Antialiased != 0,
                      Params);
  } else if (!shaders) {
    DrawSinglePicture(Drawer, Frame->Fallback, basis, P, Params.Crop, colour, false, false, Params);
  }
}

void DrawMultiTextureInPlane(TMultiTexture6* Texture, const core::TFloatPoint& Origin, T3DDrawer& Drawer,
                             const core::TFloatRect& SourceRect, const core::TFloatPoint& AxisA,
                             const core::TFloatPoint& AxisB) {
  if (!Texture) return;
  // Both axes have z = 0, so their cross product points along z: (1, 0) and (0, 1) give (0, 0, 1).
  // Swapping the axes flips its sign.
  const core::T3DBasis basis = BasisOf({Origin.X, Origin.Y, 0}, {AxisA.X, AxisA.Y, 0}, {AxisB.X, AxisB.Y, 0});
  Texture->Normal = basis.W;
  // Position (0, 0) makes the picture's own pixel (0, 0) land on Origin, even when SourceRect
  // starts elsewhere.
  DrawTiledTexture(Texture, basis, {0, 0}, Drawer.Camera, SourceRect);
}

namespace {
TTextureSource* MakeTextureSource(T3DScreen* Screen) { return core::Create<TImageTextureSource>(Screen); }
}  // namespace

void InstallPictureHooks() {
  TCreateTextureSourceFunc noSource = nullptr;
  // The exchange stores our maker if the slot is still nil, so a second call or an earlier maker
  // changes nothing. On failure it writes the present maker into the local, which is not used
  // again.
  CreateTextureSourceHook.compare_exchange_strong(noSource, &MakeTextureSource);
  TCreateYUVFunc noYUV = nullptr;
  CreateYUVHook.compare_exchange_strong(noYUV, &CreateYUVImage);
  // Both slots hold a maker now (ours, or one installed before).
  CreateTextureSourceHookEntry.MarkInstalled();
  CreateYUVHookEntry.MarkInstalled();
}

}  // namespace render3d
