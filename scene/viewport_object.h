// Masking on a slide: a viewport holds a mask stencil and a mask content
// among its children and draws the content's subtree cut out by the
// stencil's subtree (black hides, white shows), so that whatever the stencil
// objects cover decides where the content objects show. The two subtrees
// appear only through the viewport; they are never drawn on their own.
//
// Units: sizes in slide units, opacity in percent.
// Threads: the thread that renders or edits the slide (as every scene object).
#pragma once

#include "core/ref_object.h"
#include "graphics/raster/image.h"
#include "scene/scene_object.h"

namespace scene {

class TXylMaskStencil;
class TXylMaskContent;

class TXylViewPort : public TXylObject {
 public:
  using TXylObject::TXylObject;

  // Finds the stencil and the content (the last child of each class); with
  // both, in the time window, visible and not hidden, draws them masked and
  // stores the drawn state; hidden, stores it with nothing drawn; without a
  // stencil or a content draws and stores nothing.
  void Draw(render3d::T3DDrawer* Drawer) override;
  void DrawContent(render3d::T3DDrawer* Drawer) override;
  // "Size" as the box reads it, then the base keys.
  void LoadFromIni() override;
  void InitDefaults(bool First) override;

  // Of the last Draw (borrowed; nil when none).
  TXylMaskStencil* Stencil() const { return Stencil_; }
  TXylMaskContent* Content() const { return Content_; }
  raster::TImage* Backdrop() const { return Backdrop_; }

 private:
  raster::TImage* Backdrop_ = nullptr;  // the host's, not owned
  TXylMaskStencil* Stencil_ = nullptr;
  TXylMaskContent* Content_ = nullptr;
};

// The shared behaviour of the two mask classes: the base keys, the parent's
// size, and clicks let through unless "TranspForClick" is 0.
class TXylMaskPart : public TXylObject {
 public:
  using TXylObject::TXylObject;
  void LoadFromIni() override;
};

class TXylMaskStencil : public TXylMaskPart {
 public:
  using TXylMaskPart::TXylMaskPart;
};

class TXylMaskContent : public TXylMaskPart {
 public:
  using TXylMaskPart::TXylMaskPart;
};

// The factory's maker for the kinds ViewPort, MaskStencil and MaskContent.
core::TRef<TXylObject> MakeViewPortObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

}  // namespace scene
