// The resources of the GL device layer: formats, surfaces, textures, volumes,
// vertex buffers, and the device calls that make, copy and read them.
#include <cstring>

#include "platform/d3d9/d3d9_internal.h"

namespace platform::d3d9::internal {

// ---- Formats -------------------------------------------------------------------

bool KnownFormat(D3DFORMAT Format) {
  // CreateTexture refuses what this list leaves out. That matters because GlFormatOf has no
  // failure answer: a format it does not name gets the default 32-bit layout. A format added here
  // therefore needs its own case there too, unless that default suits it.
  switch (Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_L8:
    case D3DFMT_R5G6B5:
    case D3DFMT_A16B16G16R16:
      return true;
    default:
      return false;
  }
}

// Starts from the defaults of TGlFormat, which are the A8R8G8B8 layout: bytes B, G, R, A uploaded
// as GL_RGBA, with a swizzle that puts red and blue back when a shader samples. Each case changes
// only what differs.
TGlFormat GlFormatOf(D3DFORMAT Format) {
  TGlFormat f;
  switch (Format) {
    case D3DFMT_X8R8G8B8:
      // Stored with an alpha channel kept at 1 (see KeepOpaque): reading
      // GL_RGBA back from GL_RGB8 converts every pixel, from GL_RGBA8 it is a copy.
      f.Swizzle[3] = GL_ONE;
      break;
    case D3DFMT_L8:
      // One stored channel is spread over three, so a byte of 128 samples as about (0.5, 0.5, 0.5,
      // 1).
      f = TGlFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}, false};
      break;
    case D3DFMT_R5G6B5:
      // The packed 16-bit type already names its channels in R, G, B order, so nothing is swapped;
      // the missing alpha samples as 1.
      f = TGlFormat{GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false};
      break;
    case D3DFMT_A16B16G16R16:
      f = TGlFormat{GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
      break;
    default:
      break;
  }
  // A8R8G8B8 arrives here through the default case with the initial values untouched.
  return f;
}

// Sets the alpha of the rectangle (GL coordinates) of level 0 of Texture, an
// X8R8G8B8 one, to 1, after something that wrote alpha into it; leaves the
// colour mask all on and the scissor test off, as every other path expects.
// A draw into such a target masks alpha instead (DrawPrimitive).
void KeepOpaque(TDeviceCore& Core, GLuint Texture, GLint X, GLint Y, GLsizei Width, GLsizei Height) {
  // An empty rectangle has nothing to fix. BindTarget both makes the context current and binds the
  // FBO the clear goes to, so no GL call may come before it.
  if (Width <= 0 || Height <= 0 || !Core.BindTarget(Texture)) return;
  // glClear obeys the colour mask and the scissor box. With only alpha enabled and the box set to
  // the rectangle, the clear writes 1 into that alpha and leaves the colours and the other pixels
  // alone, without needing a program or a draw.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glEnable(GL_SCISSOR_TEST);
  glScissor(X, Y, Width, Height);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Every format, and so every target, is fixed point (see TGlFormat).
bool IsTargetFormat(D3DFORMAT Format) { return IsBackBufferFormat(Format) || Format == D3DFMT_A16B16G16R16; }

// Unpack settings for rows of Width pixels lying Pitch bytes apart.
void SetUnpackRows(uint32_t BytesPerPixel, int32_t Pitch) {
  // With GL's default alignment of 4, a five-pixel R5G6B5 row of 10 bytes would be taken as 12 and
  // every later row would shift. Alignment 1 takes the pitch as it is.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // GL counts the row length in pixels, not bytes: a pitch of 1024 at 4 bytes per pixel gives 256.
  // The pitch must be a multiple of the pixel size or the division drops the rest. Callers set the
  // row length back to 0 after their upload.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(uint32_t(Pitch) / BytesPerPixel));
}

// ---- Surfaces ----------------------------------------------------------------

// Under DeviceLock. A new render-target surface, or the failure. Sampled
// targets (textures) read R, G, B, A; swap-chain back buffers stay raw.
HRESULT MakeRenderTarget(const TCoreRef& Core, uint32_t Width, uint32_t Height, D3DFORMAT Format,
                         TSurface** Surface, bool Sampled) {
  *Surface = nullptr;
  // The zero and size checks come before the surface exists, so a refused request takes no video
  // memory. The format check keeps out formats that sampling allows but drawing does not.
  if (Width == 0 || Height == 0 || Width > uint32_t(Core->Display()->MaxTextureSize) ||
      Height > uint32_t(Core->Display()->MaxTextureSize) || !IsTargetFormat(Format))
    return D3DERR_INVALIDCALL;
  // The new object starts with one reference, which passes to the caller on success.
  auto* surface = new TSurface(Core, D3DSURFACE_DESC{Format, D3DPOOL_DEFAULT, Width, Height});
  if (HRESULT r = surface->Make(Sampled); r != D3D_OK) {
    // Dropping the only reference runs the destructor, which gives back whatever Make had taken
    // before it failed: the reserved bytes and, if it got that far, the texture.
    surface->Release();
    return r;
  }
  *Surface = surface;
  return D3D_OK;
}

// Reads rows [Top, Top + Rows) of the bound render target into Dest, Pitch bytes apart.
void ReadRows(TSurface& Target, int32_t Top, int32_t Rows, void* Dest, int32_t Pitch) {
  // The pixels come out in the same memory order as they are uploaded, so the 32-bit formats are
  // copied as B, G, R, A without conversion. The swizzle plays no part, since it acts on sampling
  // only.
  const TGlFormat f = GlFormatOf(Target.Desc().Format);
  const uint32_t bpp = BytesPerPixel(Target.Desc().Format);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(uint32_t(Pitch) / bpp));
  // Top goes to GL unchanged: row 0 of a surface is GL's row 0, so nothing is flipped. The rows
  // are full width and start at column 0.
  glReadPixels(0, Top, GLsizei(Target.Desc().Width), Rows, f.Format, f.Type, Dest);
  // The row length is context state and would distort the next read that expects tightly packed
  // rows.
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Under DeviceLock: reserves the memory and makes the pixels. Answers the result.
HRESULT TSurface::Make(bool Sampled) {
  // Widened to 64 bits before multiplying, so large sizes do not wrap.
  Bytes_ = int64_t(Desc_.Width) * Desc_.Height * BytesPerPixel(Desc_.Format);
  // Host surfaces are zero-filled and do not count against the video memory budget; the destructor
  // returns bytes only for the default pool, which matches.
  if (Desc_.Pool == D3DPOOL_SYSTEMMEM) {
    Memory_.assign(size_t(Bytes_), 0);
    return D3D_OK;
  }
  if (HRESULT r = ReserveVideoMemory(Bytes_); r != D3D_OK) {
    // Nothing was reserved, so the destructor must have nothing to return. On the later failures
    // Bytes_ keeps its value and the destructor hands the reservation back.
    Bytes_ = 0;
    return r;
  }
  if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
  const TGlFormat f = GlFormatOf(Desc_.Format);
  glGenTextures(1, &Texture_);
  // Set as soon as the name exists, so that a failure further down still deletes the texture.
  OwnsTexture_ = true;
  glBindTexture(GL_TEXTURE_2D, Texture_);
  // GL's default minification filter wants mipmaps. This texture has one level, so it needs a
  // filter without them and a maximum level of 0 to be complete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // Unsampled surfaces keep the raw channel order, so whatever samples a back buffer sees red and
  // blue exchanged for the 32-bit formats.
  if (Sampled) glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
  glTexImage2D(GL_TEXTURE_2D, 0, f.Internal, GLsizei(Desc_.Width), GLsizei(Desc_.Height), 0, f.Format, f.Type,
               nullptr);
  if (glGetError() != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
  // A texture made from a null pointer has undefined contents, so the rule that X8R8G8B8 alpha is
  // 1 has to be set up before first use.
  if (Desc_.Format == D3DFMT_X8R8G8B8)
    KeepOpaque(*Core_, Texture_, 0, 0, GLsizei(Desc_.Width), GLsizei(Desc_.Height));
  return D3D_OK;
}

// A level of Container's GL texture (not owned) or host memory of its own.
void TSurface::MakeLevelOf(IUnknown* Container, GLuint Texture, uint32_t Level) {
  // From here on AddRef and Release go to the container. The pointer is not counted, because the
  // container owns the level; a counted one would form a cycle and neither would ever be freed.
  Container_ = Container;
  Texture_ = Texture;
  // System-memory textures pass texture 0 and level 0 for every level, so there Level() does not
  // tell which mip this is, and Drawable() is false because the texture is 0.
  Level_ = Level;
  // No video memory is reserved here: Bytes_ stays 0 and the container accounts for the whole
  // chain.
  if (Desc_.Pool == D3DPOOL_SYSTEMMEM)
    Memory_.assign(size_t(Desc_.Width) * Desc_.Height * BytesPerPixel(Desc_.Format), 0);
}

HRESULT TSurface::GetDesc(D3DSURFACE_DESC* Desc) {
  if (!Desc) return D3DERR_INVALIDCALL;
  *Desc = Desc_;
  return D3D_OK;
}

// Host memory only, so no device lock: any thread may fill it.
HRESULT TSurface::LockRect(D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t) {
  // Device-pool pixels live only in GL and have no host copy to point at.
  if (!Locked || Desc_.Pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  RECT r{0, 0, int32_t(Desc_.Width), int32_t(Desc_.Height)};
  if (Rect) {
    // Empty and inverted rectangles are refused as well as ones that reach outside the surface.
    if (Rect->left < 0 || Rect->top < 0 || Rect->right > r.right || Rect->bottom > r.bottom ||
        Rect->left >= Rect->right || Rect->top >= Rect->bottom)
      return D3DERR_INVALIDCALL;
    r = *Rect;
  }
  // The flag is taken last, after every check, so a refused call does not leave the surface
  // locked. The exchange is atomic: of two threads locking at once, exactly one succeeds.
  if (IsLocked_.exchange(true)) return D3DERR_INVALIDCALL;
  const int32_t pitch = Pitch();
  Locked->Pitch = pitch;
  // For a 32-bit surface 10 pixels wide the pitch is 40, so a rectangle starting at left 2, top 3
  // begins at byte 3 * 40 + 2 * 4 = 128. The pitch is that of the whole surface, whatever the
  // rectangle.
  Locked->pBits =
      Memory_.data() + size_t(r.top) * size_t(pitch) + size_t(r.left) * BytesPerPixel(Desc_.Format);
  return D3D_OK;
}

// The last release may come from any thread, so the lock is taken here; it is recursive, which
// lets a creating call that already holds it drop a failed surface. A texture's level owns no GL
// texture and has reserved 0 bytes, so for it both steps change nothing.
TSurface::~TSurface() {
  TGuard guard(DeviceLock());
  if (Texture_ && OwnsTexture_) Core_->DeleteTexture(Texture_);
  if (Desc_.Pool == D3DPOOL_DEFAULT) ReturnVideoMemory(Bytes_);
}

// ---- Textures ------------------------------------------------------------------

namespace {

// A level belongs to the chain while at least one side is still above zero after halving; the
// shorter side is held at 1 by TTexture::Make.
bool IsFullChainLevel(uint32_t Width, uint32_t Height, uint32_t Level) {
  return Level == 0 || (Width >> Level) > 0 || (Height >> Level) > 0;
}

}  // namespace

// Counts levels down to 1 x 1. For 256 x 64, level 8 still has 256 >> 8 = 1 and level 9 has
// nothing left, so the answer is 9; for 1 x 1 it is 1.
uint32_t FullChainLength(uint32_t Width, uint32_t Height) {
  uint32_t levels = 1;
  while (IsFullChainLevel(Width, Height, levels)) ++levels;
  return levels;
}

// Under DeviceLock.
HRESULT TTexture::Make() {
  // Level objects are made first for both pools, since their sizes drive the memory count and the
  // GL calls below. An 8 x 2 texture gets 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
  for (uint32_t i = 0; i < Levels_.size(); ++i) {
    D3DSURFACE_DESC desc{Format_, Pool_, std::max(Width_ >> i, 1u), std::max(Height_ >> i, 1u)};
    Levels_[i] = new TSurface(Core_, desc);
  }
  if (Pool_ == D3DPOOL_SYSTEMMEM) {
    // Each level holds its own host memory; the texture itself has none, and its Bytes_ stays 0.
    for (TSurface* level : Levels_) level->MakeLevelOf(this, 0, 0);
    return D3D_OK;
  }
  for (TSurface* level : Levels_)
    Bytes_ += int64_t(level->Desc().Width) * level->Desc().Height * BytesPerPixel(Format_);
  // The whole chain is reserved in one step, so there is no partly reserved texture to undo.
  if (HRESULT r = ReserveVideoMemory(Bytes_); r != D3D_OK) {
    Bytes_ = 0;
    return r;
  }
  if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
  const TGlFormat f = GlFormatOf(Format_);
  glGenTextures(1, &Texture_);
  glBindTexture(GL_TEXTURE_2D, Texture_);
  // GL's default maximum level is far above any real chain. A texture with fewer levels than a
  // full chain would then be incomplete and could not be sampled with mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(Levels_.size() - 1));
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
  for (uint32_t i = 0; i < Levels_.size(); ++i) {
    glTexImage2D(GL_TEXTURE_2D, GLint(i), f.Internal, GLsizei(Levels_[i]->Desc().Width),
                 GLsizei(Levels_[i]->Desc().Height), 0, f.Format, f.Type, nullptr);
    // Ties the level to this texture: its references now count here, and level 0 becomes drawable.
    Levels_[i]->MakeLevelOf(this, Texture_, i);
  }
  // Level 0 can be read back and drawn into; the others are only sampled (alpha swizzled to 1).
  if (glGetError() != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
  // This binds an FBO and clears through it, so it has to follow the allocation of level 0.
  if (Format_ == D3DFMT_X8R8G8B8) KeepOpaque(*Core_, Texture_, 0, 0, GLsizei(Width_), GLsizei(Height_));
  // Other threads' contexts of the group see the new object only after a flush.
  glFlush();
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

HRESULT TTexture::GetLevelDesc(uint32_t Level, D3DSURFACE_DESC* Desc) {
  if (Level >= Levels_.size()) return D3DERR_INVALIDCALL;
  return Levels_[Level]->GetDesc(Desc);
}

// The reference is added to the texture, because the level's own Release is forwarded there. A
// caller holding only a level thus keeps the entire texture alive, and releasing the level
// balances this AddRef.
HRESULT TTexture::GetSurfaceLevel(uint32_t Level, IDirect3DSurface9** Surface) {
  if (!Surface || Level >= Levels_.size()) return D3DERR_INVALIDCALL;
  AddRef();
  *Surface = Levels_[Level];
  return D3D_OK;
}

// The surface does the rest of the checking, so device-pool textures are refused there. Each level
// has its own lock flag, and different levels can be locked at the same time.
HRESULT TTexture::LockRect(uint32_t Level, D3DLOCKED_RECT* Locked, const RECT* Rect, uint32_t Flags) {
  if (Level >= Levels_.size()) return D3DERR_INVALIDCALL;
  return Levels_[Level]->LockRect(Locked, Rect, Flags);
}

HRESULT TTexture::UnlockRect(uint32_t Level) {
  if (Level >= Levels_.size()) return D3DERR_INVALIDCALL;
  return Levels_[Level]->UnlockRect();
}

// ReleaseLevel drops the level's own reference. A plain Release would be forwarded back to this
// texture, which is already being destroyed. Entries are still null if Make never ran.
TTexture::~TTexture() {
  TGuard guard(DeviceLock());
  for (TSurface* level : Levels_)
    if (level) level->ReleaseLevel();
  // The levels do not own the GL texture, so it is deleted once, here, along with the FBOs that
  // drew into it.
  if (Texture_) Core_->DeleteTexture(Texture_);
  ReturnVideoMemory(Bytes_);
}

// Volumes have a single level and four bytes per pixel, the one format CreateVolumeTexture
// accepts. A system-pool volume needs neither GL nor a reservation.
HRESULT TVolume::Make() {
  const int64_t bytes = int64_t(Desc_.Width) * Desc_.Height * Desc_.Depth * 4;
  if (Desc_.Pool == D3DPOOL_SYSTEMMEM) {
    Memory_.assign(size_t(bytes), 0);
    return D3D_OK;
  }
  if (HRESULT r = ReserveVideoMemory(bytes); r != D3D_OK) return r;
  // Recorded only after the reservation succeeded, so the destructor returns exactly what was
  // taken, on a later failure too.
  Bytes_ = bytes;
  if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
  const TGlFormat f = GlFormatOf(D3DFMT_A8R8G8B8);
  glGenTextures(1, &Texture_);
  glBindTexture(GL_TEXTURE_3D, Texture_);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, f.Swizzle);
  glTexImage3D(GL_TEXTURE_3D, 0, f.Internal, GLsizei(Desc_.Width), GLsizei(Desc_.Height),
               GLsizei(Desc_.Depth), 0, f.Format, f.Type, nullptr);
  // As for textures, the flush lets the other contexts of the share group see the new object.
  glFlush();
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

HRESULT TVolume::GetLevelDesc(uint32_t Level, D3DVOLUME_DESC* Desc) {
  if (Level != 0 || !Desc) return D3DERR_INVALIDCALL;
  *Desc = Desc_;
  return D3D_OK;
}

// Host memory only: no device lock.
HRESULT TVolume::LockBox(uint32_t Level, D3DLOCKED_BOX* Locked, const D3DBOX* Box, uint32_t) {
  if (Level != 0 || !Locked || Desc_.Pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  D3DBOX b{0, 0, Desc_.Width, Desc_.Height, 0, Desc_.Depth};
  if (Box) {
    // The box has unsigned sides, so only the upper bounds and the order need checking.
    if (Box->Right > Desc_.Width || Box->Bottom > Desc_.Height || Box->Back > Desc_.Depth ||
        Box->Left >= Box->Right || Box->Top >= Box->Bottom || Box->Front >= Box->Back)
      return D3DERR_INVALIDCALL;
    b = *Box;
  }
  // Taken after the checks, as in TSurface::LockRect, so that a refused box leaves the volume
  // unlocked.
  if (IsLocked_.exchange(true)) return D3DERR_INVALIDCALL;
  Locked->RowPitch = int32_t(Desc_.Width * 4);
  Locked->SlicePitch = int32_t(Desc_.Width * Desc_.Height * 4);
  // In an 8 x 4 volume a row is 32 bytes and a slice 128, so a box at front 1, top 2, left 3
  // starts at 128 + 64 + 12 = 204.
  Locked->pBits = Memory_.data() + size_t(b.Front) * size_t(Locked->SlicePitch) +
                  size_t(b.Top) * size_t(Locked->RowPitch) + size_t(b.Left) * 4;
  return D3D_OK;
}

HRESULT TVolume::UnlockBox(uint32_t Level) {
  if (Level != 0) return D3DERR_INVALIDCALL;
  // Unlocking what is not locked is an error, and the exchange finds that out and clears the flag
  // in one step.
  return IsLocked_.exchange(false) ? D3D_OK : D3DERR_INVALIDCALL;
}

TVolume::~TVolume() {
  TGuard guard(DeviceLock());
  if (Texture_) Core_->DeleteTexture(Texture_);
  ReturnVideoMemory(Bytes_);
}

// ---- Vertex buffers ------------------------------------------------------------

HRESULT TVertexBuffer::Make() {
  if (HRESULT r = ReserveVideoMemory(int64_t(Memory_.size())); r != D3D_OK) return r;
  Bytes_ = int64_t(Memory_.size());
  if (!Core_->Bind()) return D3DERR_NOTAVAILABLE;
  glGenBuffers(1, &Buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, Buffer_);
  // Only the storage is allocated here. Marking the buffer dirty makes the first BindForDraw send
  // the zero-filled host copy, so a buffer drawn before any lock holds zeros rather than undefined
  // data.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Memory_.size()), nullptr, GL_DYNAMIC_DRAW);
  Dirty_ = true;
  return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
}

HRESULT TVertexBuffer::Lock(uint32_t Offset, uint32_t Size, void** Data, uint32_t) {
  TGuard guard(DeviceLock());
  if (!Data) return D3DERR_INVALIDCALL;
  *Data = nullptr;
  // Size 0 means everything from Offset to the end: with 100 bytes and offset 40 it becomes 60. An
  // offset at or past the end leaves 0, which the next test refuses.
  if (Size == 0) Size = Offset <= Memory_.size() ? uint32_t(Memory_.size()) - Offset : 0;
  // The sum is taken in 64 bits, so a large offset and size cannot wrap round and pass.
  if (Locked_ || uint64_t(Offset) + Size > Memory_.size() || Size == 0) return D3DERR_INVALIDCALL;
  Locked_ = true;
  *Data = Memory_.data() + Offset;
  return D3D_OK;
}

HRESULT TVertexBuffer::Unlock() {
  TGuard guard(DeviceLock());
  if (!Locked_) return D3DERR_INVALIDCALL;
  Locked_ = false;
  // The locked range is not remembered, so the next draw uploads the whole buffer. No GL call is
  // made here, and the caller therefore needs no context.
  Dirty_ = true;
  return D3D_OK;
}

// Under DeviceLock with a context bound: binds the GL buffer, uploaded when changed.
void TVertexBuffer::BindForDraw() {
  // The binding is needed even when nothing changed, because the vertex attributes set afterwards
  // refer to the bound buffer.
  glBindBuffer(GL_ARRAY_BUFFER, Buffer_);
  if (!Dirty_) return;
  // Fits exactly: the storage was allocated with this same size and the host memory never grows.
  glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(Memory_.size()), Memory_.data());
  Dirty_ = false;
}

TVertexBuffer::~TVertexBuffer() {
  TGuard guard(DeviceLock());
  // Deleting needs a current context on this thread; the reservation is returned whether or not
  // one can be bound.
  if (Buffer_ && Core_->Bind()) glDeleteBuffers(1, &Buffer_);
  ReturnVideoMemory(Bytes_);
}

// ---- The device's resource calls -----------------------------------------------

HRESULT TDevice::CreateOffscreenPlainSurface(uint32_t Width, uint32_t Height, D3DFORMAT Format, D3DPOOL Pool,
                                             IDirect3DSurface9** Surface, void*) {
  TGuard guard(DeviceLock());
  if (!Surface) return D3DERR_INVALIDCALL;
  *Surface = nullptr;
  if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
  // Default-pool surfaces are made as render targets, so the format and size rules of
  // MakeRenderTarget apply. On failure it leaves target null, and so the caller's pointer.
  if (Pool != D3DPOOL_SYSTEMMEM) {
    TSurface* target = nullptr;
    HRESULT r = MakeRenderTarget(Core_, Width, Height, Format, &target);
    *Surface = target;
    return r;
  }
  // The same side limit as textures: a bad size is refused before any memory is taken.
  if (Width == 0 || Height == 0 || Width > 16384 || Height > 16384) return D3DERR_INVALIDCALL;
  auto* surface = new TSurface(Core_, D3DSURFACE_DESC{Format, D3DPOOL_SYSTEMMEM, Width, Height});
  surface->Make();
  *Surface = surface;
  return D3D_OK;
}

HRESULT TDevice::GetRenderTargetData(IDirect3DSurface9* RenderTarget, IDirect3DSurface9* Dest) {
  TGuard guard(DeviceLock());
  // The casts give null for a null pointer or for another implementation's surface, and both are
  // refused below.
  auto* source = dynamic_cast<TSurface*>(RenderTarget);
  auto* dest = dynamic_cast<TSurface*>(Dest);
  // Only the pixel sizes have to agree, not the formats: the bytes are copied in the source's
  // layout without conversion.
  if (!source || !dest || !source->Drawable() || dest->Desc().Pool != D3DPOOL_SYSTEMMEM ||
      source->Desc().Width != dest->Desc().Width || source->Desc().Height != dest->Desc().Height ||
      BytesPerPixel(dest->Desc().Format) != BytesPerPixel(source->Desc().Format))
    return D3DERR_INVALIDCALL;
  if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) return r;
  if (*Lost_) return D3DERR_DEVICELOST;
  if (!Core_->BindTarget(source->Texture())) return D3DERR_INVALIDCALL;
  ReadRows(*source, 0, int32_t(source->Desc().Height), dest->Memory(), dest->Pitch());
  return D3D_OK;
}

HRESULT TDevice::ReadRenderTarget(IDirect3DSurface9* RenderTarget, int32_t Top, int32_t Rows, void* Dest,
                                  int32_t Pitch) {
  TGuard guard(DeviceLock());
  auto* source = dynamic_cast<TSurface*>(RenderTarget);
  // Rows are added to Top in 64 bits to avoid overflow. The pitch has to hold a full row and be a
  // multiple of 4, since ReadRows hands it to GL as a count of pixels.
  if (!source || !source->Drawable() || BytesPerPixel(source->Desc().Format) != 4 || !Dest || Top < 0 ||
      Rows < 0 || int64_t(Top) + Rows > int64_t(source->Desc().Height) ||
      Pitch < int32_t(source->Desc().Width * 4) || Pitch % 4 != 0)
    return D3DERR_INVALIDCALL;
  if (*Lost_) return D3DERR_DEVICELOST;
  // A request for no rows succeeds, but only after the arguments and the lost state were checked.
  if (Rows == 0) return D3D_OK;
  if (!Core_->BindTarget(source->Texture())) return D3DERR_INVALIDCALL;
  ReadRows(*source, Top, Rows, Dest, Pitch);
  return D3D_OK;
}

// ---- Resources ----
HRESULT TDevice::CreateTexture(uint32_t Width, uint32_t Height, uint32_t Levels, uint32_t Usage,
                               D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** Texture, void*) {
  TGuard guard(DeviceLock());
  if (!Texture) return D3DERR_INVALIDCALL;
  *Texture = nullptr;
  const uint32_t max = uint32_t(Core_->Display()->MaxTextureSize);
  const bool target = Usage == D3DUSAGE_RENDERTARGET;
  // Usage is either 0 or exactly the render-target flag. A target must be in the default pool,
  // have a drawable format and at most one level.
  if (Width == 0 || Height == 0 || Width > max || Height > max || !KnownFormat(Format) ||
      (Usage != 0 && !target) || (Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SYSTEMMEM) ||
      (target && (Pool != D3DPOOL_DEFAULT || !IsTargetFormat(Format) || Levels > 1)))
    return D3DERR_INVALIDCALL;
  const uint32_t chain = FullChainLength(Width, Height);
  // Zero levels asks for the full chain, which for a target means just one.
  if (Levels == 0) Levels = target ? 1 : chain;
  if (Levels > chain) return D3DERR_INVALIDCALL;
  if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
  // System-pool textures need no GL, so they can still be made while the device is lost.
  if (*Lost_ && Pool == D3DPOOL_DEFAULT) return D3DERR_DEVICELOST;
  auto* texture = new TTexture(Core_, Width, Height, Levels, Usage, Format, Pool);
  if (HRESULT r = texture->Make(); r != D3D_OK) {
    // The destructor takes DeviceLock again, which works because the lock is recursive.
    texture->Release();
    return r;
  }
  *Texture = texture;
  return D3D_OK;
}

HRESULT TDevice::CreateVolumeTexture(uint32_t Width, uint32_t Height, uint32_t Depth, uint32_t Levels,
                                     uint32_t Usage, D3DFORMAT Format, D3DPOOL Pool,
                                     IDirect3DVolumeTexture9** Volume, void*) {
  TGuard guard(DeviceLock());
  if (!Volume) return D3DERR_INVALIDCALL;
  *Volume = nullptr;
  constexpr uint32_t kMaxSide = 2048;
  if (Width == 0 || Height == 0 || Depth == 0 || Width > kMaxSide || Height > kMaxSide || Depth > kMaxSide ||
      Levels > 1 || Usage != 0 || Format != D3DFMT_A8R8G8B8 ||
      (Pool != D3DPOOL_DEFAULT && Pool != D3DPOOL_SYSTEMMEM))
    return D3DERR_INVALIDCALL;
  // Computed in 64 bits: 2048 on each side would be 2^35 bytes, beyond a 32-bit product.
  if (uint64_t(Width) * Height * Depth * 4 > kMaxVolumeBytes) return D3DERR_OUTOFVIDEOMEMORY;
  if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
  if (*Lost_ && Pool == D3DPOOL_DEFAULT) return D3DERR_DEVICELOST;
  auto* volume = new TVolume(Core_, Width, Height, Depth, Pool);
  if (HRESULT r = volume->Make(); r != D3D_OK) {
    volume->Release();
    return r;
  }
  *Volume = volume;
  return D3D_OK;
}

HRESULT TDevice::UpdateTexture(IDirect3DBaseTexture9* Source, IDirect3DBaseTexture9* Dest) {
  TGuard guard(DeviceLock());
  if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) {
    // An injected loss is remembered in the flag shared with the swap chains, so later calls that
    // test it fail as well, not just this one.
    if (IsLoss(r)) *Lost_ = true;
    return r;
  }
  if (*Lost_) return D3DERR_DEVICELOST;
  auto* s2 = dynamic_cast<TTexture*>(Source);
  auto* d2 = dynamic_cast<TTexture*>(Dest);
  // Both sides must be of the same kind; a texture paired with a volume falls through to the
  // refusal at the end.
  if (s2 && d2) return Upload(*s2, *d2);
  auto* s3 = dynamic_cast<TVolume*>(Source);
  auto* d3 = dynamic_cast<TVolume*>(Dest);
  if (s3 && d3) return Upload(*s3, *d3);
  return D3DERR_INVALIDCALL;
}

HRESULT TDevice::UpdateTextureFromMemory(IDirect3DTexture9* Dest, uint32_t Level, const void* Rows,
                                         int32_t Pitch) {
  TGuard guard(DeviceLock());
  auto* dest = dynamic_cast<TTexture*>(Dest);
  // Render targets are not filled this way, and the texture must have been made by this device's
  // core.
  if (!dest || !Rows || dest->Pool() != D3DPOOL_DEFAULT || dest->Usage() == D3DUSAGE_RENDERTARGET ||
      dest->Core() != Core_.get() || Level >= dest->GetLevelCount())
    return D3DERR_INVALIDCALL;
  const uint32_t bpp = BytesPerPixel(dest->Format());
  const TSurface* level = dest->Level(Level);
  // The sign is tested first, since the later tests treat the pitch as unsigned. A pitch wider
  // than the row is accepted, so the rows may be part of a larger image.
  if (!level || Pitch <= 0 || uint32_t(Pitch) % bpp != 0 || uint32_t(Pitch) < level->Desc().Width * bpp)
    return D3DERR_INVALIDCALL;
  if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) {
    if (IsLoss(r)) *Lost_ = true;
    return r;
  }
  if (*Lost_) return D3DERR_DEVICELOST;
  if (!Core_->Bind()) return D3DERR_INVALIDCALL;
  const TGlFormat f = GlFormatOf(dest->Format());
  glBindTexture(GL_TEXTURE_2D, dest->Texture());
  SetUnpackRows(bpp, Pitch);
  glTexSubImage2D(GL_TEXTURE_2D, GLint(Level), 0, 0, GLsizei(level->Desc().Width), GLsizei(level->Desc().Height),
                  f.Format, f.Type, Rows);
  // Left set, the row length would skew the next upload that assumes tight rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (glGetError() == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
  // The upload wrote the source's fourth byte into alpha. Only level 0 is repaired, as it alone
  // can be drawn into or read; the lower levels are only sampled, where the swizzle gives 1.
  if (dest->Format() == D3DFMT_X8R8G8B8 && Level == 0)
    KeepOpaque(*Core_, dest->Texture(), 0, 0, GLsizei(dest->Width()), GLsizei(dest->Height()));
  return D3D_OK;
}

HRESULT TDevice::StretchRect(IDirect3DSurface9* Source, const RECT* SourceRect, IDirect3DSurface9* Dest,
                             const RECT* DestRect, uint32_t Filter) {
  TGuard guard(DeviceLock());
  auto* source = dynamic_cast<TSurface*>(Source);
  auto* dest = dynamic_cast<TSurface*>(Dest);
  if (!source || !dest || !source->Drawable() || !dest->Drawable() || source->Core() != Core_.get() ||
      dest->Core() != Core_.get() || Filter > D3DTEXF_LINEAR)
    return D3DERR_INVALIDCALL;
  const RECT s = SourceRect ? *SourceRect : WholeOf(*source), d = DestRect ? *DestRect : WholeOf(*dest);
  // Empty, inverted or overhanging rectangles are refused, so the blit below neither mirrors nor
  // clips.
  if (!Inside(s, *source) || !Inside(d, *dest)) return D3DERR_INVALIDCALL;
  if (HRESULT r = TakeInjected(TCallKind::UpdateTexture); r != D3D_OK) {
    if (IsLoss(r)) *Lost_ = true;
    return r;
  }
  if (*Lost_) return D3DERR_DEVICELOST;
  // Source and destination go to separate binding points. Each texture has its own FBO in this
  // thread's context.
  if (!Core_->BindTargetAs(GL_READ_FRAMEBUFFER, source->Texture()) ||
      !Core_->BindTargetAs(GL_DRAW_FRAMEBUFFER, dest->Texture()))
    return D3DERR_INVALIDCALL;
  // A scissor box left on by drawing would cut the blit as well.
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom, GL_COLOR_BUFFER_BIT,
                    Filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
  // An X8R8G8B8 source already has alpha 1 everywhere, so its copy needs no repair. Copying from
  // A8R8G8B8 brings real alpha along, which is reset within the destination rectangle only.
  if (dest->Desc().Format == D3DFMT_X8R8G8B8 && source->Desc().Format != D3DFMT_X8R8G8B8) {
    const int32_t left = std::min(d.left, d.right), top = std::min(d.top, d.bottom);
    KeepOpaque(*Core_, dest->Texture(), left, top, std::max(d.left, d.right) - left,
               std::max(d.top, d.bottom) - top);
  }
  return D3D_OK;
}

HRESULT TDevice::CreateVertexBuffer(uint32_t Length, uint32_t, uint32_t, D3DPOOL,
                                    IDirect3DVertexBuffer9** Buffer, void*) {
  TGuard guard(DeviceLock());
  if (!Buffer) return D3DERR_INVALIDCALL;
  *Buffer = nullptr;
  constexpr uint32_t kMaxBytes = 1u << 29;
  if (Length == 0 || Length > kMaxBytes) return D3DERR_INVALIDCALL;
  if (HRESULT r = TakeInjected(TCallKind::CreateResource); r != D3D_OK) return r;
  if (*Lost_) return D3DERR_DEVICELOST;
  auto* buffer = new TVertexBuffer(Core_, Length);
  if (HRESULT r = buffer->Make(); r != D3D_OK) {
    buffer->Release();
    return r;
  }
  *Buffer = buffer;
  return D3D_OK;
}

// The right and bottom edges are exclusive, so a rectangle may end exactly at the surface's width
// and height.
bool TDevice::Inside(const RECT& R, const TSurface& S) {
  return R.left >= 0 && R.top >= 0 && R.left < R.right && R.top < R.bottom &&
         R.right <= int32_t(S.Desc().Width) && R.bottom <= int32_t(S.Desc().Height);
}

HRESULT TDevice::Upload(TTexture& Source, TTexture& Dest) {
  if (Source.Pool() != D3DPOOL_SYSTEMMEM || Dest.Pool() != D3DPOOL_DEFAULT || Dest.Core() != Core_.get() ||
      Source.Width() != Dest.Width() || Source.Height() != Dest.Height() || Source.Format() != Dest.Format())
    return D3DERR_INVALIDCALL;
  if (!Core_->Bind()) return D3DERR_INVALIDCALL;
  const TGlFormat f = GlFormatOf(Dest.Format());
  glBindTexture(GL_TEXTURE_2D, Dest.Texture());
  // Copies the levels both textures have. With 9 levels in the source and 1 in the destination
  // only the top one is sent; extra destination levels keep what they held.
  const uint32_t levels = std::min(Source.GetLevelCount(), Dest.GetLevelCount());
  for (uint32_t i = 0; i < levels; ++i) {
    TSurface* level = Source.Level(i);
    // The pitch shrinks with each level, so the row length is set again every time.
    SetUnpackRows(BytesPerPixel(Dest.Format()), level->Pitch());
    glTexSubImage2D(GL_TEXTURE_2D, GLint(i), 0, 0, GLsizei(level->Desc().Width),
                    GLsizei(level->Desc().Height), f.Format, f.Type, level->Memory());
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (glGetError() == GL_OUT_OF_MEMORY) return D3DERR_OUTOFVIDEOMEMORY;
  if (Dest.Format() == D3DFMT_X8R8G8B8 && levels > 0)
    KeepOpaque(*Core_, Dest.Texture(), 0, 0, GLsizei(Dest.Width()), GLsizei(Dest.Height()));
  return D3D_OK;
}

HRESULT TDevice::Upload(TVolume& Source, TVolume& Dest) {
  const D3DVOLUME_DESC &s = Source.Desc(), &d = Dest.Desc();
  if (s.Pool != D3DPOOL_SYSTEMMEM || d.Pool != D3DPOOL_DEFAULT || Dest.Core() != Core_.get() ||
      s.Width != d.Width || s.Height != d.Height || s.Depth != d.Depth)
    return D3DERR_INVALIDCALL;
  if (!Core_->Bind()) return D3DERR_INVALIDCALL;
  const TGlFormat f = GlFormatOf(D3DFMT_A8R8G8B8);
  glBindTexture(GL_TEXTURE_3D, Dest.Texture());
  // Slices follow each other without gaps in the host memory, so the row length is all GL needs to
  // step through the volume.
  SetUnpackRows(4, int32_t(s.Width * 4));
  glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, GLsizei(s.Width), GLsizei(s.Height), GLsizei(s.Depth), f.Format,
                  f.Type, Source.Memory());
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return D3D_OK;
}

}  // namespace platform::d3d9::internal
