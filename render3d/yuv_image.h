// A video frame whose planes live in device textures: the decoder writes Y, U
// and V (or one 32-bit or 16-bit picture) straight into texture memory, and
// the drawer converts them to colour on the graphics card.
//
//   TVideoTexture      one 8-bit luminance plane (Y, U or V)
//   TGrayScaleTexture  the single 16-bit R5G6B5 picture when planes are not used
//   TRGBATexture       the single 32-bit picture when 32-bit colour is required
//
// Plane sizes: Y is the picture's size; U and V are (size + 1) div 2 in both
// directions, as decoders write 4:2:0 chroma of odd-sized pictures. The area
// a plane is locked over is up to 8 pixels larger than the picture (never
// above the next power of two), and ReleasePlane pads it with the picture's
// last column and row so filtered sampling at the edge reads picture texels.
//
// Threads: GetPlane, ReleasePlane, Commit and disposal take the image's
// monitor. A decoder thread may hold a plane while the render thread disposes
// the image: disposal waits, giving the monitor up, until every plane is back,
// however long that takes (a slow decoder still writes into it), and logs
// once when the wait passes a second. Only planes nobody can give back any
// more are taken back at once: those of the disposing thread itself and of
// threads that ended holding them.
// The textures themselves are made and released on the screen's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "graphics/codecs/frame_source.h"
#include "render3d/device_texture.h"
#include "render3d/drawer3d.h"

namespace render3d {

class T3DYUVImage;

// The three plane textures: created with their size and kind, content marked
// present (the decoder writes it), and a device loss tells the owner.
class TYUVTexture : public TCustomTexture {
 public:
  TYUVTexture(T3DScreen* Screen, int32_t Width, int32_t Height, TTextureKind Kind, T3DYUVImage* Owner);
  // Also sets the owner's content-lost flag, so the next frame is written again.
  void ReleaseTexture() override;
  T3DYUVImage* Owner;  // borrowed; the image owns its textures
};
class TVideoTexture : public TYUVTexture {
 public:
  TVideoTexture(T3DScreen* Screen, int32_t Width, int32_t Height, T3DYUVImage* Owner)
      : TYUVTexture(Screen, Width, Height, tkLuminance, Owner) {}
};
class TGrayScaleTexture : public TYUVTexture {
 public:
  TGrayScaleTexture(T3DScreen* Screen, int32_t Width, int32_t Height, T3DYUVImage* Owner)
      : TYUVTexture(Screen, Width, Height, tkRGB565, Owner) {}
};
class TRGBATexture : public TYUVTexture {
 public:
  TRGBATexture(T3DScreen* Screen, int32_t Width, int32_t Height, T3DYUVImage* Owner)
      : TYUVTexture(Screen, Width, Height, tkImage, Owner) {}
};

// The locked side for a picture side: min(Side + 8, the next power of two),
// never above the largest int32_t.
int32_t YUVLockSide(int32_t Side);
// A chroma side: (Side + 1) div 2.
inline int32_t ChromaSide(int32_t Side) { return int32_t((int64_t(Side) + 1) / 2); }

// Repeats the picture's last column (of its first H rows) up to B's width,
// then row H - 1 (padded) into every row below; W and H are cut to B.
// Nothing for an empty picture.
void PadBeyondPicture(raster::TSysBitmap* B, int32_t W, int32_t H);

// The drawer's video frame with its planes: fills T3DYUV's texture fields
// (Y, U, V with planes; RGB and Fallback with the single picture, HoldsRGB
// set then).
class T3DYUVImage : public T3DYUV {
 public:
  enum TPlane : int32_t { plY = 0, plU = 1, plV = 2, plGray = 3, plRGBA = 4 };

  // Screen borrowed (must outlive the image). Planes when the adapter's
  // hardware level allows the conversion, ShaderSet is set and ForceRGBA is
  // not; else the 32-bit picture with ForceRGBA, else the 16-bit one (grey).
  // The device textures are made at once. The video shaders sample all three
  // planes at one texture coordinate, so the Y texture is made twice the
  // chroma textures' sides: at least 33 pixels, and the Y plane is locked
  // over an even number of rows (2 * ChromaSide(TexHeight)), so the picture
  // of each plane starts at the same place in its texture.
  T3DYUVImage(T3DScreen* Screen, int32_t Width, int32_t Height, bool ForceRGBA, bool ShaderSet);

  // The locked plane (0 Y, 1 U, 2 V, 3 grey-scale, 4 RGBA) or nil when the
  // image has no such texture, the plane is already out or the lock fails. Other indexes are a caller
  // fault (assertion). Borrowed until ReleasePlane.
  raster::TSysBitmap* GetPlane(int32_t Index) override;
  // Pads planes 0..2 beyond the picture and the texture row above it, then
  // unlocks; true on success.
  // The plane is back whatever the answer: false when its texture went
  // meanwhile (a device loss; ContentLost is set) or Bitmap is nil.
  // Asserted: plane Index is out (a plane given back twice, or one never
  // taken, is a caller fault even while other planes are out).
  bool ReleasePlane(int32_t Index, raster::TSysBitmap* Bitmap);
  // Hands every written texture to the device.
  void Commit();

  bool IsPlaneBitmap(int32_t Index, raster::TSysBitmap* Bitmap) override {
    return ReleasePlane(Index, Bitmap);
  }
  void FrameUpdated() override { Commit(); }

  TVideoTexture* PlaneY = nullptr;  // owned, as are the four below
  TVideoTexture* PlaneU = nullptr;
  TVideoTexture* PlaneV = nullptr;
  TRGBATexture* RGBATexture = nullptr;
  TGrayScaleTexture* GrayTexture = nullptr;
  int32_t LockCount = 0;  // planes handed out
  int32_t TexWidth = 0, TexHeight = 0;
  bool Grey = false;                     // only the 16-bit picture exists
  std::atomic<bool> ContentLost{false};  // a device loss took the frame; write it again
  std::function<void(T3DYUVImage*)> OnDispose;

 protected:
  void Dispose() override;

 private:
  TCustomTexture* TextureOf(int32_t Index) const;
  // Under the lock: returns once no plane is out that a running thread
  // other than the caller could still give back.
  void WaitForPlanesBack();
  // The first plane another running thread holds, or -1.
  int32_t PlaneHeldElsewhere() const;
  // Unlocks every plane still out (disposal only).
  void TakeBackPlanes();
  // Unlocks a held plane through the surface it was locked on, which the
  // hold keeps: a device loss meanwhile takes the texture, not the lock.
  bool Unlock(int32_t Index);
  // Repeats the picture's first row (kept in FirstRow_ before the plane's
  // unlock) into the texture row just above the plane: a filtered sample of
  // the first row reaches half a texel up, into a row outside the plane's
  // lock. Nothing when the plane starts at the texture's top or the lock
  // fails. Under the monitor, after the plane is unlocked.
  void PadAbovePlane(TCustomTexture* T, int32_t PlaneWidth, int32_t PlaneRows);
  struct THeldPlane {
    raster::TSysBitmap* Bitmap = nullptr;
    std::thread::id Holder;
    std::weak_ptr<const bool> HolderAlive;  // expires when the holder's thread ends
    core::TRef<T3DSurface> Surface;
  };
  THeldPlane Held_[plRGBA + 1];
  std::vector<uint8_t> FirstRow_;  // reused by every release: no allocation per frame
  // Signalled (under the monitor) when a plane is given back.
  std::condition_variable_any PlaneBack_;
};

// The drawer's maker of video frames (CreateYUVHook): planes when the
// adapter allows them, the 32-bit picture when Flag is non-zero.
T3DYUV* CreateYUVImage(T3DScreen* Screen, int32_t Width, int32_t Height, uint8_t Flag);

}  // namespace render3d
