// The background-slide filter of custom transitions: what the factory makes
// from a variant's block, the backgrounds each "CustomEffBg" takes, the
// effecter's targets on the buffer images, and hostile values of the block.
#include "effects/real_slide_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "effects/d3d_effects.h"
#include "effects/effects_units.h"
#include "effects/show_source.h"
#include "effects/tests/effects_test_support.h"
#include "render3d/image_drawing.h"
#include "scene/file_accessor.h"
#include "scene/image_object.h"
#include "scene/tests/scene_render_support.h"

namespace effects {
namespace {

using scene::TXylImage;
using scene::TXylSlide;

// The buffer images of a block: buffer N moves from the left edge to the
// right over the slide's time.
std::string Image(const std::string& Name, const std::string& Buffer) {
  return "  object " + Name + ":Image\n    ReplaceWithEffectBuffer=" + Buffer +
         "\n    object KeyPoint1:KeyPoint\n    end\n  end\n";
}

std::string Block(const std::string& Keys, const std::string& Buffers = "1 2") {
  std::string images;
  int n = 0;
  for (size_t i = 0; i < Buffers.size();) {
    const size_t end = Buffers.find(' ', i);
    images += Image("B" + std::to_string(++n), Buffers.substr(i, end == std::string::npos ? end : end - i));
    i = end == std::string::npos ? Buffers.size() : end + 1;
  }
  return "[effect_{V1}]\n" + Keys + "CustomEffTime=1000\nobject Container:Root\n" + images + "end\n";
}

// A show of two slides and the block of a custom transition.
struct TShow {
  explicit TShow(const std::string& BlockText)
      : Doc(test_support::Document("[Main]\nopt_scr_width=320\nopt_scr_height=240\n[Times]\nopt_slidescount=2\n"
                                   "opt_synchpos1=2000\nopt_synchpos2=4000\n[Slide1]\n[Slide2]\n" + BlockText)) {
    accessor = scene::CreateRealFileAccessor();
    source = core::New<TXylSource>(accessor.Get(), Doc.Get(), false, true);
    producer = core::New<scene::TSlideProducer>(source.Get(), false);
    producer->SetViewSize({160, 120}, 100, 100, false);
    outgoing = producer->ProduceSlide(0, 0);
    incoming = producer->ProduceSlide(1, 0);
  }
  ini::TIniSection* Variant() { return Doc->FindSection(u"effect_{V1}"); }
  core::TRef<TRealSlideFilter> Filter() {
    render3d::TDrawFilter* f = CreateCustomEffectFilter(incoming.Get(), Variant());
    auto* real = dynamic_cast<TRealSlideFilter*>(f);
    core::TRef<TRealSlideFilter> r(real);
    if (f) core::Free(f);
    return r;
  }

  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TFileAccessor> accessor;
  core::TRef<TXylSource> source;
  core::TRef<scene::TSlideProducer> producer;
  core::TRef<TXylSlide> outgoing, incoming;
};

std::vector<TXylImage*> Images(TXylSlide* Slide) {
  std::vector<TXylImage*> out;
  for (scene::TXylObject* o : Slide->Children)
    for (scene::TXylObject* c : o->Children)
      if (auto* i = dynamic_cast<TXylImage*>(c)) out.push_back(i);
  for (scene::TXylObject* o : Slide->Children)
    if (auto* i = dynamic_cast<TXylImage*>(o)) out.push_back(i);
  return out;
}

TEST(RealSlideFilter, FactoryMakesTheBackgroundSlideOfTheBlock) {
  EnsureEffectsUnits();
  EXPECT_EQ(CustomFilterCreator.load() != nullptr, true);
  TShow show(Block("TransparentBg=1\nCustomEffBg=2\n"));
  core::TRef<TRealSlideFilter> f = show.Filter();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->TransparentBackground());
  EXPECT_EQ(f->Flag, 1);
  EXPECT_EQ(f->BackgroundMode(), 2);
  ASSERT_NE(f->BackgroundSlide(), nullptr);
  EXPECT_EQ(f->RootItem, f->BackgroundSlide());
  EXPECT_TRUE(f->BackgroundSlide()->CustomEffectBackground);
  EXPECT_EQ(f->BackgroundSlide()->NextBegin, 1000);
  // Without "opt_scr_width" and "opt_scr_height" the design is 1920 x 1080,
  // and the shared host takes it.
  EXPECT_EQ(f->Producer()->ProjectSize().Width, 1920);
  EXPECT_EQ(f->Producer()->ProjectSize().Height, 1080);
  EXPECT_EQ(f->Producer()->Host(), show.producer->Host());
  EXPECT_EQ(show.producer->Host()->DesignWidth, 1920);
  EXPECT_EQ(show.producer->Host()->DesignHeight, 1080);
  EXPECT_EQ(f->Producer()->Source(), show.source.Get());
  EXPECT_FALSE(f->Producer()->OwnsSource());
}

TEST(RealSlideFilter, DesignSizeFromTheBlockAndItsHostileValues) {
  EnsureEffectsUnits();
  struct TCase {
    const char* Keys;
    int32_t W, H;
  } cases[] = {{"opt_scr_width=800\nopt_scr_height=600\n", 800, 600},
               {"opt_scr_width=0\nopt_scr_height=-5\n", 1920, 1080},
               {"opt_scr_width=2147483647\nopt_scr_height=99999999999\n", 1920, 1080},
               {"opt_scr_width=abc\nopt_scr_height=\n", 1920, 1080}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    TShow show(Block(c.Keys));
    core::TRef<TRealSlideFilter> f = show.Filter();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Producer()->ProjectSize().Width, c.W);
    EXPECT_EQ(f->Producer()->ProjectSize().Height, c.H);
  }
}

TEST(RealSlideFilter, WithoutABlockACrossFadeAndWithoutASlideNothing) {
  EnsureEffectsUnits();
  TShow show(Block(""));
  render3d::TDrawFilter* f = CreateCustomEffectFilter(show.incoming.Get(), nullptr);
  EXPECT_NE(dynamic_cast<TAlphaFilter*>(f), nullptr);
  core::Free(f);
  EXPECT_EQ(CreateCustomEffectFilter(nullptr, show.Variant()), nullptr);
  // A slide no producer made.
  auto loose = core::New<TXylSlide>(show.producer->Host());
  EXPECT_EQ(CreateCustomEffectFilter(loose.Get(), show.Variant()), nullptr);
}

TEST(RealSlideFilter, EachBackgroundModeTakesItsBackgrounds) {
  EnsureEffectsUnits();
  // Blue, green, red bytes.
  const raster::TFColor red{0, 0, 200}, green{0, 200, 0}, blue{200, 0, 0}, grey{90, 90, 90};
  for (int32_t mode : {0, 1, 2, 3, 5, -1}) {
    SCOPED_TRACE(mode);
    TShow show(Block("CustomEffBg=" + std::to_string(mode) + "\n"));
    show.outgoing->SetBackgroundColor1(red);
    show.outgoing->SetBackgroundColor2(grey);
    show.outgoing->SetBackgroundKind(1);
    show.incoming->SetBackgroundColor1(green);
    show.incoming->SetBackgroundKind(0);
    core::TRef<TRealSlideFilter> f = show.Filter();
    ASSERT_TRUE(f);
    TXylSlide* bg = f->BackgroundSlide();
    bg->SetBackgroundColor1(blue);
    f->SetProgress(0.25f);
    f->PrepareBackground(show.outgoing.Get(), show.incoming.Get());
    const scene::TSlideBackground& b = bg->Background();
    switch (mode) {
      case 1:
      case 3:
        EXPECT_EQ(b.Color1.R, 200);
        EXPECT_EQ(b.Color2.R, 90);
        EXPECT_EQ(b.Kind, 1);
        break;
      case 2:
        EXPECT_EQ(b.Color1.G, 200);
        EXPECT_EQ(b.Kind, 0);
        break;
      default:  // its own background stays
        EXPECT_EQ(b.Color1.B, 200);
        EXPECT_EQ(b.Color1.R, 0);
    }
    if (mode == 3) {
      EXPECT_EQ(bg->SecondOpacity(), 0.25f);
      EXPECT_EQ(bg->SecondBackground().Color1.G, 200);
    } else {
      EXPECT_EQ(bg->SecondOpacity(), 0);
    }
  }
}

TEST(RealSlideFilter, ProgressMovesTheBackgroundSlide) {
  EnsureEffectsUnits();
  TShow show(Block(""));
  core::TRef<TRealSlideFilter> f = show.Filter();
  ASSERT_TRUE(f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {1, 1}, {0, 0}, {nan, 0}, {-3, 0}, {inf, 1}, {2, 1}};
  for (const auto& [given, stored] : cases) {
    f->SetProgress(given);
    EXPECT_EQ(f->Progress(), stored) << given;
    EXPECT_EQ(f->BackgroundSlide()->SlideTime, stored * 1000) << given;
  }
}

render3d::TCustomTexture* Attached(TXylImage* Image) {
  return Image->Picture() ? render3d::AttachedTexture(Image->Picture()) : nullptr;
}

class TRealSlideFilterGL : public scene::test_support::TRenderFixture {
 protected:
  void SetUp() override {
    TRenderFixture::SetUp();
    EnsureEffectsUnits();
    MakeScreen(64, 48);
  }
};

// Buffer 1 gets target 0, buffer 2 target 1, any other buffer none; all go
// again when the frame is finished.
TEST_F(TRealSlideFilterGL, BufferImagesGetTheEffectersTargets) {
  TShow show(Block("", "1 2 3 0 300 258"));
  core::TRef<TRealSlideFilter> f = show.Filter();
  ASSERT_TRUE(f);
  f->SetProgress(0);
  const std::vector<TXylImage*> images = Images(f->BackgroundSlide());
  ASSERT_EQ(images.size(), 6u);
  Frame([](render3d::T3DDrawer*) {}, 0xFF000000u);
  auto* e = dynamic_cast<TCustomD3DEffecter*>(Drawer->Effecter);
  ASSERT_NE(e, nullptr);
  // Without targets nothing is attached.
  f->AttachBuffers(e);
  for (TXylImage* i : images) EXPECT_EQ(Attached(i), nullptr);
  Screen->BeginScene();
  e->AcquireTargets(true);
  ASSERT_NE(e->GetTarget(0), nullptr);
  ASSERT_NE(e->GetTarget(1), nullptr);
  f->AttachBuffers(e);
  f->AttachBuffers(e);  // twice: still one texture each
  render3d::TCustomTexture* want[] = {e->GetTarget(0), e->GetTarget(1), nullptr, nullptr, nullptr, e->GetTarget(1)};
  for (size_t n = 0; n < images.size(); ++n) {
    SCOPED_TRACE(n);
    raster::TImage* picture = images[n]->Picture();
    if (!want[n]) {
      EXPECT_EQ(Attached(images[n]), nullptr);
      continue;
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(render3d::AttachedTexture(picture), want[n]);
    EXPECT_EQ(picture->GetTags()->Count(), 1);
  }
  // An effecter that is not the effects library's, or none, attaches nothing.
  f->DetachBuffers();
  for (TXylImage* i : images) EXPECT_EQ(Attached(i), nullptr);
  f->AttachBuffers(nullptr);
  for (TXylImage* i : images) EXPECT_EQ(Attached(i), nullptr);
  // Freed while attached: the filter lets its textures go.
  f->AttachBuffers(e);
  f = nullptr;
  e->ReleaseTargets();
  Screen->EndScene(false);
}

// The incoming slide of a custom transition makes the transition's filter
// when its resources load, for the drawer's viewport, and the pictures of the
// background slide it plays are loaded by then (not on the first frame); the
// drawer later draws through that kept filter.
TEST_F(TRealSlideFilterGL, IncomingSlideMakesItsFilterWhenItsResourcesLoad) {
  TShow show(Block(""));
  scene::TXylFilter* transition = show.incoming->Transition.Get();
  ASSERT_NE(transition, nullptr);
  auto effect = core::New<scene::TXylEffect>(scene::tkCustom);
  effect->Data = core::TRef<ini::TIniSection>(show.Variant());
  effect->VariantCount = 1;
  transition->SetEffect(effect);
  transition->Duration = 1000;
  transition->Parameter = 0.5f;
  show.incoming->LoadResources(Drawer.Get());
  auto* f = dynamic_cast<TRealSlideFilter*>(transition->Filter);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->Rect == Drawer->Viewport);
  EXPECT_EQ(f->Length, 1000);
  const std::vector<TXylImage*> images = Images(f->BackgroundSlide());
  ASSERT_EQ(images.size(), 2u);
  for (TXylImage* i : images) EXPECT_NE(i->Picture(), nullptr);
  // One frame of the transition uses the kept filter.
  transition->Position = 500;
  Frame(
      [&](render3d::T3DDrawer* D) {
        D->DrawTransition(show.outgoing.Get(), show.incoming.Get(), transition, D->CurrentView, {64, 48});
      },
      0xFF000000u);
  EXPECT_EQ(transition->Filter, f);
  EXPECT_NEAR(f->Progress(), 0.5, 1e-6);
}

}  // namespace
}  // namespace effects
