/*
 * Gathers triangles as vertex records and submits them in batches to the screen's renderer, and
 * keeps shader objects in step with the device. A batch opens with SetTextures, grows through
 * AddTriangle, which converts texel positions and hands the records to StoreTriangle, and ends in
 * Flush, which uploads and draws it. Opening a batch or changing the capacity flushes first, so
 * pending triangles are drawn with the textures they were added for. Buffer and shader both
 * register with the screen and hook OnRelease of their device object, so a device loss clears
 * their pointers.
 */
#include "render3d/vertex_buffer.h"

#include <cmath>

#include "core/exceptions.h"
#include "render3d/device_texture.h"
#include "render3d/draw_screen.h"

namespace render3d {

// Compares the squared cosine of the angle with 0.99, which needs no square root and treats
// opposite directions as parallel too. For (1, 0) and (10, 1) it is 100 / 101 = 0.9901, so true;
// for (1, 0) and (9, 1) it is 81 / 82 = 0.988, so false.
bool AreNearlyParallel(const core::TFlatVector& A, const core::TFlatVector& B) {
  const double aa = double(A.X) * A.X + double(A.Y) * A.Y;
  const double bb = double(B.X) * B.X + double(B.Y) * B.Y;
  // Not-a-number and infinite edges count as degenerate.
  if (!(aa > 0.01 && bb > 0.01) || !std::isfinite(aa * bb)) return true;
  const double ab = double(A.X) * B.X + double(A.Y) * B.Y;
  return ab * ab / (aa * bb) > 0.99;
}

// ---- TVertexBuffer --------------------------------------------------------------------

TVertexBuffer::TVertexBuffer(T3DScreen* OnScreen) : Screen(OnScreen) {
  XYL_ASSERT(Screen != nullptr, "TVertexBuffer: Screen=nil");
  Screen->RegisterDeviceObject(this);
}

void TVertexBuffer::Dispose() {
  ReleaseDevice();
  if (Screen) Screen->UnregisterDeviceObject(this);
  Screen = nullptr;
  TRefObject::Dispose();
}

bool TVertexBuffer::Ready() const { return IsScreenReady(Screen); }

// Pending triangles are discarded, not drawn. OnRelease is cleared before the list is freed so
// that freeing it cannot re-enter this method.
void TVertexBuffer::ReleaseDevice() {
  if (VertexList_) VertexList_->OnRelease = nullptr;
  core::FreeAndNilObj(VertexList_);
  ListStages_ = 0;
  Textures_.clear();
  StageCount_ = Limit_ = Count_ = 0;
}

void TVertexBuffer::EnsureCapacity(int32_t Triangles, int32_t Stages) {
  Flush();
  // A list that is big enough is kept and just the batch limit changes: asking for 100 triangles
  // of a 1024-triangle list sets Limit_ to 100 and leaves Capacity_ at 1024.
  if (VertexList_ && Capacity_ >= Triangles && ListStages_ >= Stages) {
    Limit_ = Triangles;
    return;
  }
  // A list made again only for more stages keeps its larger capacity.
  const int32_t capacity = VertexList_ && Capacity_ >= Triangles ? Capacity_ : Triangles;
  if (VertexList_) VertexList_->OnRelease = nullptr;
  core::FreeAndNilObj(VertexList_);
  ListStages_ = 0;
  // Stored before the readiness check, so that SetTextures can make the list at this size once a
  // renderer is there.
  Capacity_ = capacity;
  Limit_ = Triangles;
  if (!Ready()) return;
  VertexList_ = Screen->Renderer()->CreateVertexList(3 * Capacity_, vcDiffuse, Stages);
  if (!VertexList_) return;
  ListStages_ = Stages;
  VertexList_->OnRelease = [this] { ReleaseDevice(); };
  if (Triangles_.size() < size_t(Capacity_) * 3) Triangles_.resize(size_t(Capacity_) * 3);
}

void TVertexBuffer::SetTextures(std::span<TCustomTexture* const> Textures, int32_t Count) {
  if (!VertexList_)
    EnsureCapacity(Capacity_ ? Capacity_ : 1024, Count);
  else if (ListStages_ < Count)
    EnsureCapacity(Capacity_, Count);
  else
    Flush();
  // The records keep their storage between batches: only a larger capacity grows them.
  if (Triangles_.size() < size_t(Capacity_) * 3) Triangles_.resize(size_t(Capacity_) * 3);
  XYL_ASSERT(Count >= 0 && size_t(Count) <= Textures.size(), "TVertexBuffer.SetTextures: Count");
  // The flag is raised here but not lowered, so it outlasts the batch.
  if (Count == 1 && Textures[0]) Blended = Blended || Textures[0]->Opacity < 255;
  Textures_.assign(Textures.begin(), Textures.begin() + Count);
  StageCount_ = Count;
}

void TVertexBuffer::AddTriangle(const core::T3DPoint& P1, const core::T3DPoint& P2, const core::T3DPoint& P3,
                                std::span<const core::TFloatPoint> T1, std::span<const core::TFloatPoint> T2,
                                std::span<const core::TFloatPoint> T3, uint32_t C1, uint32_t C2, uint32_t C3,
                                int32_t Stages) {
  if (!Ready()) return;
  XYL_ASSERT(Stages >= 0 && T1.size() == size_t(Stages) && T2.size() == size_t(Stages) &&
                 T3.size() == size_t(Stages),
             "TVertexBuffer.AddTriangle: one coordinate per stage");
  XYL_ASSERT(Stages < 8 && Stages <= StageCount_, "TVertexBuffer.AddTriangle: stages");
  TVertexRecord v[3];
  const core::T3DPoint* p[3] = {&P1, &P2, &P3};
  const std::span<const core::TFloatPoint> t[3] = {T1, T2, T3};
  const uint32_t c[3] = {C1, C2, C3};
  for (int k = 0; k < 3; ++k) {
    v[k].Position = *p[k];
    v[k].Diffuse = c[k];
    if (Stages == 0) {
      v[k].TexCoords[0][0] = p[k]->X;
      v[k].TexCoords[0][1] = p[k]->Y;
    }
    for (int32_t i = 0; i < Stages; ++i) {
      // Texel positions become fractions of the texture: with InvTexWidth at 1/256, x = 128 gives
      // 0.5. A nil texture leaves the position unscaled.
      const TCustomTexture* tex = Textures_[size_t(i)];
      const double sx = tex ? tex->InvTexWidth : 1, sy = tex ? tex->InvTexHeight : 1;
      v[k].TexCoords[i][0] = float(t[k][size_t(i)].X * sx);
      v[k].TexCoords[i][1] = float(t[k][size_t(i)].Y * sy);
    }
  }
  StoreTriangle(v, Stages);
}

void TVertexBuffer::StoreTriangle(const TVertexRecord* V, int32_t Stages) {
  if (!VertexList_) return;
  // With Limit_ = 2 the third triangle finds Count_ = 2, has the first two drawn and then lands in
  // slot 0 of the reopened batch.
  if (Count_ >= Limit_) {
    XYL_ASSERT(StageCount_ <= 1, "TVertexBuffer: a multi-stage batch must fit");
    // Flush clears Textures_, so the stages are copied out first; SetTextures then reads from the
    // copy, not from the vector it assigns to.
    Reopen_.assign(Textures_.begin(), Textures_.end());
    Flush();
    SetTextures(Reopen_, int32_t(Reopen_.size()));
    if (!VertexList_) return;
  }
  TVertexRecord* dest = &Triangles_[size_t(Count_) * 3];
  // Coordinate sets from Stages upward are not written and keep what an earlier batch left there,
  // except set 0, which is filled even without a stage.
  for (int k = 0; k < 3; ++k) {
    dest[k].Position = V[k].Position;
    dest[k].TexCoords[0][0] = V[k].TexCoords[0][0];
    dest[k].TexCoords[0][1] = V[k].TexCoords[0][1];
    dest[k].Diffuse = V[k].Diffuse;
  }
  ++Count_;
  for (int32_t i = 1; i < Stages; ++i) {
    XYL_ASSERT(Count_ <= Limit_, "TVertexBuffer: stage past the batch");
    for (int k = 0; k < 3; ++k) {
      dest[k].TexCoords[i][0] = V[k].TexCoords[i][0];
      dest[k].TexCoords[i][1] = V[k].TexCoords[i][1];
    }
  }
}

void TVertexBuffer::Flush() {
  if (VertexList_ && Count_ > 0 && Ready()) {
    T3DRenderer* renderer = Screen->Renderer();
    VertexList_->Fill(0, Triangles_, 0, Count_ * 3);
    VertexList_->SetPrimitive(0, Count_, pkTriangleList);
    // Stages whose texture is nil or cannot be made stay null in this list.
    DeviceTextures_.assign(size_t(StageCount_), nullptr);
    bool premultiplied = false;
    // Making a texture can lose the device, which empties this batch: the bounds are re-read.
    for (size_t i = 0; i < Textures_.size() && i < DeviceTextures_.size(); ++i) {
      T3DTexture* t = Textures_[i] ? Textures_[i]->GetTexture() : nullptr;
      if (!t || i >= Textures_.size()) continue;
      t->SetAddressMode(taClamp, taClamp);
      t->SetFilter(Textures_[i]->PointSampling ? tfPoint : tfLinear);
      t->SetMipmapped(Textures_[i]->Mipmapped);
      t->SetLodBias(float(Textures_[i]->MipLodBias));
      premultiplied = premultiplied || t->Premultiplied;
      DeviceTextures_[i] = t;
    }
    // Checked again because the texture loop may have lost the device: the list may be gone or the
    // renderer replaced by another one.
    if (VertexList_ && Ready() && Screen->Renderer() == renderer) {
      uint32_t mode = DrawModePlain;
      // The order decides: ForcedBlend or one premultiplied texture wins over Blended, and Blended
      // counts for a single stage alone. Two ordinary textures without ForcedBlend are therefore
      // drawn plain.
      if (StageCount_ == 0)
        mode = DrawModeNoTexture;
      else if (ForcedBlend || premultiplied)
        mode = DrawModeBlended;
      else if (StageCount_ == 1 && Blended)
        mode = DrawModeSingleBlended;
      renderer->DrawTextured(DeviceTextures_.data(), StageCount_, VertexList_, mode);
    }
  }
  // Reached also when nothing was drawn, so triangles of a failed batch cannot leak into the next.
  Textures_.clear();
  StageCount_ = 0;
  Count_ = 0;
}

// ---- TShader --------------------------------------------------------------------------

TShader::TShader(T3DScreen* OnScreen, const core::TByteString& ShaderCode, uint8_t ShaderKind)
    : Screen(OnScreen), Code(ShaderCode.Copy(0, ShaderCode.Length(), true)), Kind(ShaderKind) {
  XYL_ASSERT(Screen != nullptr, "TShader: Screen=nil");
  Remake();
  Screen->RegisterDeviceObject(this);
}

void TShader::Remake() {
  // A valid device shader is kept, which makes repeated calls cheap; an invalid one is released
  // before its replacement is made. Without a ready screen or with empty code the pointer stays
  // nil, so callers must check it.
  if (DeviceShader && DeviceShader->Valid) return;
  Release();
  if (!IsScreenReady(Screen) || Code.Length() == 0) return;
  DeviceShader = Screen->Renderer()->CreateShader({Code.Data(), size_t(Code.Length())}, Kind != 0);
  if (DeviceShader) DeviceShader->OnRelease = [this] { Release(); };
}

void TShader::Release() {
  if (DeviceShader) DeviceShader->OnRelease = nullptr;
  core::FreeAndNilObj(DeviceShader);
}

void TShader::Dispose() {
  // The device shader goes while Screen is still set; unregistering then ends the screen's hold on
  // this object.
  Release();
  if (Screen) Screen->UnregisterDeviceObject(this);
  Screen = nullptr;
  TRefObject::Dispose();
}

}  // namespace render3d
