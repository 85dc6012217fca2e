/*
 * Builds a background slide from a variant's section and plays it as the picture of a transition.
 * CreateCustomEffectFilter gives that slide a producer of its own over the incoming slide's
 * source, sized for the current view, and wraps both in the filter. In each frame the progress
 * moves the slide in time and steers the background blend, while the two rendered slides reach its
 * buffer images as texture tags on their pictures, which have to come off again after drawing.
 */
#include "effects/real_slide_filter.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/exceptions.h"
#include "effects/d3d_effects.h"
#include "ini/ini_document.h"
#include "scene/image_object.h"

namespace effects {
namespace {

using scene::TXylImage;
using scene::TXylObject;
using scene::TXylSlide;

// The largest design side a project may ask for: the host sizes its buffer
// names and buffer images by it.
constexpr int32_t kMaxDesignSide = 16384;

// Every object of the tree under Object that is exactly an image object
// (not one of its descendants' classes, which draw buffers their own way).
template <class F>
void ForEachPlainImage(TXylObject* Object, const F& Visit) {
  if (!Object) return;
  for (TXylObject* child : Object->Children) {
    if (!child) continue;
    if (typeid(*child) == typeid(TXylImage)) Visit(static_cast<TXylImage*>(child));
    ForEachPlainImage(child, Visit);
  }
}

void TakeBackground(TXylSlide* To, const scene::TSlideBackground& From) {
  To->SetBackgroundFile(From.FileName);
  To->SetBackgroundSize(From.Size);
  To->SetBackgroundColor1(From.Color1);
  To->SetBackgroundColor2(From.Color2);
  To->SetBackgroundKind(From.Kind);
}

int32_t DesignSide(ini::TIniSection* Block, const char16_t* Key, int32_t Default) {
  const int32_t v = ini::GetInteger(Block->FindValue(Key), Default);
  // Out of range falls back to the default instead of being clamped: a width of 0 or 20000 gives
  // 1920.
  return v >= 1 && v <= kMaxDesignSide ? v : Default;
}

// A side times a percentage scale, to the nearest integer; 0 for what is
// not a finite non-negative number or lies beyond any view.
int32_t ScaledSide(float Side, float Scale) {
  const double v = std::nearbyint(double(Side) * double(Scale) / 100.0);
  // Tested before the cast, since converting a double outside the range of int32_t is undefined;
  // NaN fails the tests too. A side of 1920 at scale 50 gives 960.
  return v >= 0 && v <= double(kMaxDesignSide) * 16 ? int32_t(v) : 0;
}

render3d::TDrawFilter* MakeCustomEffectFilter(render3d::TDrawItem* Context, ini::TIniSection* Variant) {
  return CreateCustomEffectFilter(Context, Variant);
}

}  // namespace

TRealSlideFilter::TRealSlideFilter(TXylSlide* Background, scene::TSlideProducer* Producer,
                                   bool TransparentBackground, int32_t BackgroundMode)
    : Background_(Background), Producer_(Producer), Mode_(BackgroundMode) {
  XYL_ASSERT(Background && Producer, "TRealSlideFilter: a background slide and its producer");
  // RootItem and Background_ share this one reference, and the base gives it back through
  // RootItem.
  core::AddRef(Background_);
  RootItem = Background_;
  Flag = TransparentBackground ? 1 : 0;
}

void TRealSlideFilter::Dispose() {
  // The base releases RootItem, the background slide.
  DetachBuffers();
  Background_ = nullptr;
  Producer_ = nullptr;
  TSlideEffFilter::Dispose();
}

void TRealSlideFilter::AttachBuffers(render3d::TCustomD3DEffecter* Effecter) {
  auto* effecter = dynamic_cast<TCustomD3DEffecter*>(Effecter);
  if (!effecter || !Background_) return;
  render3d::TCustomTexture* targets[2] = {effecter->GetTarget(0), effecter->GetTarget(1)};
  ForEachPlainImage(Background_, [&](TXylImage* Image) {
    const uint8_t buffer = Image->EffectBuffer();
    raster::TImage* picture = Image->Picture();
    // Buffer 1 takes target 0 and buffer 2 target 1; the range test also keeps the index below
    // inside the array.
    if (buffer < 1 || buffer > 2 || !picture) return;
    render3d::TCustomTexture* target = targets[buffer - 1];
    if (!target) return;
    // One texture per picture: a frame that was not finished leaves none behind.
    core::TList* tags = picture->GetTags();
    int32_t index = 0;
    if (tags->FindByClass<render3d::TCustomTexture>(index)) return;
    // The tag list holds this reference until DetachBuffers takes the texture out and frees it.
    core::AddRef(target);
    tags->Add(static_cast<core::TRefObject*>(target));
  });
}

void TRealSlideFilter::DetachBuffers() {
  if (!Background_) return;
  // Goes over the plain images without asking for their buffer numbers again, so a picture is
  // cleared even if that number changed after the attach. A second call finds nothing to remove.
  ForEachPlainImage(Background_, [](TXylImage* Image) {
    raster::TImage* picture = Image->Picture();
    if (!picture) return;
    core::TList* tags = picture->GetTags();
    int32_t index = 0;
    while (tags->FindByClass<render3d::TCustomTexture>(index))
      core::Free(static_cast<core::TRefObject*>(tags->Extract(index)));
  });
}

void TRealSlideFilter::SetProgress(float Progress) {
  // NaN is caught first because clamp would hand it through.
  const float p = std::isnan(Progress) ? 0.0f : std::clamp(Progress, 0.0f, 1.0f);
  Progress_ = p;
  if (!Background_) return;
  const double start = Background_->Begin, end = Background_->NextBegin;
  // A slide with Begin 2 and NextBegin 6 is moved to 3 for a progress of 0.25.
  Background_->MoveToTime(start + double(p) * (end - start), true);
}

void TRealSlideFilter::PrepareBackground(render3d::TDrawItem* Outgoing, render3d::TDrawItem* Incoming) {
  auto* out = dynamic_cast<TXylSlide*>(Outgoing);
  auto* in = dynamic_cast<TXylSlide*>(Incoming);
  // Both must be slides, even for a mode that reads only one of them.
  if (!Background_ || !out || !in) return;
  switch (Mode_) {
    case cbOutgoing:
      TakeBackground(Background_, out->Background());
      Background_->SetNeighbourObjects(out, nullptr);
      break;
    case cbIncoming:
      TakeBackground(Background_, in->Background());
      Background_->SetNeighbourObjects(in, nullptr);
      break;
    case cbBlend: {
      TakeBackground(Background_, out->Background());
      const scene::TSlideBackground& b = in->Background();
      // Progress_ is what the last SetProgress stored, so that call has to come first in a frame
      // or the blend lags behind.
      Background_->SetSecondBackground(Progress_, b.Kind, b.Color1, b.Color2, b.FileName, b.Size);
      Background_->SetNeighbourObjects(out, in);
      break;
    }
    // cbOwn and unknown mode numbers end here and change nothing.
    default:
      break;
  }
}

void TRealSlideFilter::LoadResources(core::TRefObject* Argument) {
  if (auto* drawer = dynamic_cast<render3d::T3DDrawer*>(Argument); drawer && Background_)
    Background_->LoadResources(drawer);
}

void TRealSlideFilter::EndFrame() {
  if (Background_) Background_->EndFrame();
}

render3d::TDrawFilter* CreateCustomEffectFilter(render3d::TDrawItem* Slide, ini::TIniSection* Block) {
  auto* slide = dynamic_cast<TXylSlide*>(Slide);
  auto* owner = slide ? dynamic_cast<scene::TSlideProducer*>(slide->Owner) : nullptr;
  if (!owner || !owner->Source()) return nullptr;
  // Reached only for a slide with a producer and a source: without those, even a missing block
  // gives nil and not a fade.
  if (!Block) return core::Create<TAlphaFilter>();
  auto producer = core::New<scene::TSlideProducer>(owner->Source(), false, scene::TSlideProducer::TEffectResourceCallback{},
                                                   owner->Host());
  producer->SetProjectSize(
      {DesignSide(Block, u"opt_scr_width", 1920), DesignSide(Block, u"opt_scr_height", 1080)});
  const float sx = slide->GetScaleX(), sy = slide->GetScaleY();
  producer->SetViewSize({ScaledSide(slide->NaturalSize.X, sx), ScaledSide(slide->NaturalSize.Y, sy)}, sx, sy,
                        owner->IsFillView());
  core::TRef<TXylSlide> background = producer->CreateCustomEffectSlide(Block);
  if (!background) return nullptr;
  background->CustomEffectBackground = true;
  // The filter takes references of its own; those of the two locals end with this return.
  return core::Create<TRealSlideFilter>(background.Get(), producer.Get(), Block->ReadValueBool(u"TransparentBg", false),
                                        ini::GetInteger(Block->FindValue(u"CustomEffBg"), cbOwn));
}

void InstallCustomEffectFilter() {
  // The slot is filled before its entry is marked, so the mark does not run ahead of the creator.
  CustomFilterCreator.store(&MakeCustomEffectFilter);
  CustomFilterCreatorEntry.MarkInstalled();
}

}  // namespace effects
