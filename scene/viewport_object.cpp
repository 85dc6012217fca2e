/*
 * Draws one child subtree masked by another. Draw looks up both mask children afresh, picks a
 * backdrop, then calls DrawContent, which works from those stored pointers. The maker at the end
 * picks the class by kind.
 */
#include "scene/viewport_object.h"

#include "ini/ini_document.h"
#include "render3d/image_drawing.h"
#include "scene/box_object.h"
#include "scene/runtime_slide.h"

namespace scene {

void TXylViewPort::InitDefaults(bool First) {
  TXylObject::InitDefaults(First);
  SetNaturalSize({1, 1});
}

void TXylViewPort::LoadFromIni() {
  SetNaturalSize(ReadObjectSize(this));
  TXylObject::LoadFromIni();
}

void TXylViewPort::Draw(render3d::T3DDrawer* Drawer) {
  // Cleared on each draw, so a child removed since the last one leaves no stale pointer.
  Stencil_ = nullptr;
  Content_ = nullptr;
  for (TXylObject* child : Children) {
    if (auto* s = dynamic_cast<TXylMaskStencil*>(child)) Stencil_ = s;
    if (auto* c = dynamic_cast<TXylMaskContent*>(child)) Content_ = c;
  }
  if (!Stencil_ || !Content_) return;
  TXylSlideHost* host = GetSlideHost();
  // The host's backdrop is used only for a content without children; a single child leaves this
  // null.
  Backdrop_ = host && Content_->Children.empty() ? host->MaskBackdrop.Get() : nullptr;
  if (InWindow && IsSideVisible() && !Hidden) {
    DrawContent(Drawer);
    StoreDrawnState(false);
  } else {
    StoreDrawnState(true);
  }
}

void TXylViewPort::DrawContent(render3d::T3DDrawer* Drawer) {
  if (!Drawer || !Stencil_ || !Content_) return;
  render3d::TCustomTexture* pattern = Backdrop_ ? render3d::AttachedTexture(Backdrop_) : nullptr;
  Drawer->DrawMasked(Stencil_, Content_, pattern, GetOpacity());
}

void TXylMaskPart::LoadFromIni() {
  TXylObject::LoadFromIni();
  // After the base load, so the parent's size wins over one set there.
  if (Parent) SetNaturalSize(Parent->NaturalSize);
  TranspForClick = ini::GetBool(Props->FindKey(u"TranspForClick"), true);
}

core::TRef<TXylObject> MakeViewPortObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props) {
  switch (Kind) {
    case xkMaskStencil:
      return core::New<TXylMaskStencil>(Parent, Props);
    case xkMaskContent:
      return core::New<TXylMaskContent>(Parent, Props);
    // Any other kind, even an unknown value, gives a viewport.
    default:
      return core::New<TXylViewPort>(Parent, Props);
  }
}

}  // namespace scene
