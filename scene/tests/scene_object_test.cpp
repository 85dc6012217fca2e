// The scene object base: objects built from project blocks under a test slide
// of the design size, their placement against the cases worked out by hand
// and against a numpy double evaluation of the placement rules, keyframed
// motion sampled per frame, sides and time windows, hit tests, change flags
// and drawing through the 3D drawer read back.
#include "scene/scene_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "core/tests/german_locale.h"
#include "render3d/draw_screen.h"
#include "render3d/engine_access.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "scene/tests/scene_render_support.h"
#include "scene/tests/slide_test_support.h"

namespace scene {
namespace {

using test_support::Document;

// An object class for the tests: its natural size from "TestSize" (w,h), a
// picture of one colour ("TestColor") drawn over its content rectangle.
class TSceneTestObject : public TXylObject {
 public:
  using TXylObject::TXylObject;
  void LoadFromIni() override {
    TXylObject::LoadFromIni();
    core::TCommaList size = core::TCommaList::Split(Props->FindKey(u"TestSize")
                                                        ? Props->FindKey(u"TestSize")->GetValueBytes()
                                                        : core::TByteString(),
                                                    ',');
    SetNaturalSize({float(size.GetFloatDef(0, 0)), float(size.GetFloatDef(1, 0))});
    Colour = uint32_t(ini::GetInteger(Props->FindKey(u"TestColor"), int32_t(0xFFFFFFFF)));
  }
  void DrawContent(render3d::T3DDrawer* Drawer) override {
    ++Drawn;
    const int32_t w = int32_t(NaturalSize.X), h = int32_t(NaturalSize.Y);
    if (w <= 0 || h <= 0) return;
    if (!Picture) {
      auto bitmap = raster::CreateSysBitmap({w, h}, raster::pfA8R8G8B8.Get());
      bitmap->FillRect({0, 0, w, h}, Colour);
      Picture = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
    }
    render3d::TImageDrawParams params;
    params.Smoothing = 0;
    params.Opacity = GetOpacity();
    render3d::DrawImage(*Drawer, Picture.Get(), Basis().Origin, {-CenterOffset.X, -CenterOffset.Y}, Basis().U,
                        Basis().V, params);
  }
  uint32_t Colour = 0xFFFFFFFF;
  int32_t Drawn = 0;
  core::TRef<raster::TImage> Picture;
};

core::TRef<TXylObject> MakeTestObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props) {
  if (Kind == xkUnknown) return nullptr;
  return core::New<TSceneTestObject>(Parent, Props);
}

// A slide of W x H built from the blocks of Lines (the children of an
// "object Slide:Root" block), lasting Duration ms.
class TSceneObjectSlideRig {
 public:
  TSceneObjectSlideRig(const std::vector<std::string>& Lines, float W = 1920, float H = 1080, int32_t Duration = 5000) {
    // Rigs may be alive together and die in any order: the first installs
    // the test objects, the last one alive puts the hook back.
    if (Alive()++ == 0) Previous() = SetCreateSceneObjectHook(MakeTestObject);
    std::vector<std::string> text = {"[Slide1]", "object Slide:Root"};
    text.insert(text.end(), Lines.begin(), Lines.end());
    text.push_back("end");
    Doc = Document(text);
    Host = test_support::MakeTestHost();
    SlideRef = core::New<TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Props = Slide->Props;  // the slide's own set
    Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), Duration, 0, 0);
    Slide->SetNaturalSize({W, H});
    Slide->NextBegin = Duration;
    Slide->Bind(Props, false);
  }
  ~TSceneObjectSlideRig() {
    SlideRef = nullptr;
    if (--Alive() == 0) SetCreateSceneObjectHook(Previous());
  }
  // The object whose block is named Name, depth first.
  TSceneTestObject* Find(const std::u16string& Name, TXylObject* From = nullptr) const {
    for (TXylObject* child : (From ? From : Slide)->Children) {
      if (child->Name == Name) return dynamic_cast<TSceneTestObject*>(child);
      if (TSceneTestObject* deeper = Find(Name, child)) return deeper;
    }
    return nullptr;
  }
  void MoveTo(double Time) { Slide->MoveToTime(Time, true); }

  core::TRef<ini::TIniFile> Doc;
  TXylObjectProps* Props;
  core::TRef<TXylSlideHost> Host;
  core::TRef<TXylSlide> SlideRef;
  TXylSlide* Slide;

 private:
  static int32_t& Alive() {
    static int32_t count = 0;
    return count;
  }
  static TCreateSceneObjectFunc& Previous() {
    static TCreateSceneObjectFunc hook = nullptr;
    return hook;
  }
};

// "object Name:Image" with Keys and, when given, one keyframe of KeyValues at 0 ms.
std::vector<std::string> Object(const std::string& Name, const std::vector<std::string>& Keys,
                                const std::vector<std::string>& KeyValues = {},
                                const std::vector<std::string>& Inner = {}, const std::string& Type = "Image") {
  std::vector<std::string> lines = {"object " + Name + ":" + Type};
  lines.insert(lines.end(), Keys.begin(), Keys.end());
  if (!KeyValues.empty()) {
    lines.push_back("object KeyPoint1:KeyPoint");
    lines.push_back("Time=0");
    lines.insert(lines.end(), KeyValues.begin(), KeyValues.end());
    lines.push_back("end");
  }
  lines.insert(lines.end(), Inner.begin(), Inner.end());
  lines.push_back("end");
  return lines;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> all;
  for (const auto& p : Parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(MinRatioAndReadiness, Table) {
  EXPECT_FLOAT_EQ(MinRatio({1920, 1080}, {400, 300}), 3.6f);
  EXPECT_FLOAT_EQ(MinRatio({400, 300}, {1920, 1080}), 400.0f / 1920);
  EXPECT_EQ(MinRatio({10, 10}, {0, 5}), 0);
  EXPECT_EQ(MinRatio({10, 10}, {5, 0}), 0);
  const int32_t want[3][3] = {{0, 0, 0}, {0, 1, 1}, {0, 1, 2}};
  for (int32_t a = 0; a < 3; ++a)
    for (int32_t b = 0; b < 3; ++b) EXPECT_EQ(CombineReadiness(a, b), want[a][b]) << a << ", " << b;
}

TEST(SceneObject, DefaultKeys) {
  TSceneObjectSlideRig rig(Join({Object("A", {"TestSize=400,300"}), Object("T", {"TestSize=10,10"}, {}, {}, "Text")}));
  TSceneTestObject* a = rig.Find(u"A");
  TSceneTestObject* t = rig.Find(u"T");
  ASSERT_TRUE(a && t);
  EXPECT_EQ(a->FitMode, fmPlaceInto);
  EXPECT_EQ(a->PosMode, pmPercent);
  EXPECT_EQ(a->CenterMode, pmPercent);
  EXPECT_FALSE(a->ShadowEnabled);
  EXPECT_TRUE(t->ShadowEnabled);
  EXPECT_TRUE(a->TreeNode);
  EXPECT_FALSE(a->TranspForClick);
  EXPECT_FLOAT_EQ(a->ShadowSize, 16);
  EXPECT_FLOAT_EQ(a->ShadowOpacity, 59);
  for (double time : {0.0, 2500.0, 5000.0}) {
    rig.MoveTo(time);
    EXPECT_TRUE(a->InTimeWindow()) << time;
  }
  EXPECT_EQ(a->GetParent(), rig.Slide);
  EXPECT_EQ(a->IndexInParent(), 0);
  EXPECT_EQ(t->IndexInParent(), 1);
  EXPECT_EQ(rig.Slide->GetChild(2), nullptr);
}

TEST(SceneObject, CommonKeysAsWritten) {
  TSceneObjectSlideRig rig(Object("A", {"FitMode=cover", "PosMode=ABSOLUTE", "TranspForClick=1", "TreeNode=2",
                             "ShadowEnable=1", "ShadowSize=8.5", "ShadowColor=#102030", "ShadowOpacity=40",
                             "ShadowDistance=3", "ShadowAngle=90", "ShadowSpreadIndex=2", "3DShadow=1",
                             "HideMode=3", "ChildInvis=1", "Action=next", "ShadowOpacity=oops"}));
  TSceneTestObject* a = rig.Find(u"A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->FitMode, fmCover);
  EXPECT_EQ(a->PosMode, pmAbsolute);
  EXPECT_TRUE(a->TranspForClick);
  EXPECT_TRUE(a->TreeNode);
  EXPECT_TRUE(a->ShadowEnabled);
  EXPECT_FLOAT_EQ(a->ShadowSize, 8.5f);
  EXPECT_EQ(a->ShadowColor.R, 0x10);
  EXPECT_EQ(a->ShadowColor.B, 0x30);
  EXPECT_FLOAT_EQ(a->ShadowDistance, 3);
  EXPECT_EQ(a->ShadowAngle, 90);
  EXPECT_EQ(a->ShadowSpreadIndex, 2);
  EXPECT_TRUE(a->Shadow3D);
  EXPECT_TRUE(a->HideFront);
  EXPECT_TRUE(a->HideBack);
  EXPECT_TRUE(a->ChildInvis);
  EXPECT_EQ(a->Action, u"next");
}

TEST(SceneObject, PlaceIntoAndCover) {
  TSceneObjectSlideRig rig(Join({Object("P", {"TestSize=400,300"}), Object("C", {"TestSize=400,300", "FitMode=Cover"})}));
  rig.MoveTo(0);
  EXPECT_NEAR(rig.Find(u"P")->ScaleFactorX, 3.6, 1e-6);
  EXPECT_NEAR(rig.Find(u"P")->ScaleFactorY, 3.6, 1e-6);
  EXPECT_NEAR(rig.Find(u"C")->ScaleFactorX, 4.8, 1e-6);
  // Centred on the slide's middle.
  const core::T3DBasis& b = rig.Find(u"P")->Basis();
  EXPECT_FLOAT_EQ(b.Origin.X, 960);
  EXPECT_FLOAT_EQ(b.Origin.Y, 540);
  EXPECT_FLOAT_EQ(b.U.X, 3.6f);
  core::T3DPoint corners[4];
  rig.Find(u"P")->GetCorners(corners, 4, 0);
  EXPECT_NEAR(corners[0].X, 960 - 720, 1e-3);
  EXPECT_NEAR(corners[0].Y, 0, 1e-3);
  EXPECT_NEAR(corners[2].X, 960 + 720, 1e-3);
  EXPECT_NEAR(corners[2].Y, 1080, 1e-3);
  rig.Find(u"P")->GetCorners(corners, 4, 10);
  EXPECT_NEAR(corners[0].X, 230, 1e-3);
  EXPECT_NEAR(corners[1].Y, -10, 1e-3);
  EXPECT_NEAR(corners[3].X, 230, 1e-3);
  EXPECT_NEAR(corners[3].Y, 1090, 1e-3);
  EXPECT_THROW(rig.Find(u"P")->GetCorners(corners, 3, 0), core::EAssertionFailed);
}

// Fit mode None and centre mode Absolute: read from the block and placed
// (None keeps the natural size, an absolute centre is an offset in natural
// units from the middle) instead of failing an assertion.
TEST(SceneObject, FitNoneAndAbsoluteCentrePlace) {
  TSceneObjectSlideRig rig(Join({Object("N", {"TestSize=400,300", "FitMode=None"}, {"ScaleX=50", "ScaleY=200"}),
                      Object("A", {"TestSize=400,300", "CenterMode=Absolute"}, {"CenterPos=50,-20"})}));
  TSceneTestObject* n = rig.Find(u"N");
  TSceneTestObject* a = rig.Find(u"A");
  EXPECT_EQ(n->FitMode, fmNone);
  EXPECT_EQ(a->CenterMode, pmAbsolute);
  ASSERT_NO_THROW(rig.MoveTo(0));
  EXPECT_NEAR(n->ScaleFactorX, 0.5, 1e-9);
  EXPECT_NEAR(n->ScaleFactorY, 2.0, 1e-9);
  EXPECT_FLOAT_EQ(a->CenterOffset.X, -50 - 200);
  EXPECT_FLOAT_EQ(a->CenterOffset.Y, 20 - 150);
  // The pivot sits 50 units right of and 20 above the middle: the top-left
  // corner lies (250, 130) natural units up and left of the pivot.
  core::T3DPoint corners[4];
  a->GetCorners(corners, 4, 0);
  EXPECT_NEAR(corners[0].X, 960 - 250 * 3.6, 1e-3);
  EXPECT_NEAR(corners[0].Y, 540 - 130 * 3.6, 1e-3);
}

TEST(SceneObject, PositionAndDepthInPercent) {
  TSceneObjectSlideRig rig(Join({Object("X", {"TestSize=400,300"}, {"Position=100,0"}),
                      Object("Z", {"TestSize=400,300"}, {"ZPos=100"}),
                      Object("Abs", {"TestSize=400,300", "PosMode=Absolute"}, {"Position=100,-50"})}));
  rig.MoveTo(0);
  EXPECT_FLOAT_EQ(rig.Find(u"X")->Basis().Origin.X, 960 + 960);
  EXPECT_FLOAT_EQ(rig.Find(u"X")->Basis().Origin.Y, 540);
  EXPECT_FLOAT_EQ(rig.Find(u"Z")->Basis().Origin.Z, 540);
  EXPECT_FLOAT_EQ(rig.Find(u"Abs")->Basis().Origin.X, 1060);
  EXPECT_FLOAT_EQ(rig.Find(u"Abs")->Basis().Origin.Y, 490);
  const core::T3DPoint back = rig.Find(u"X")->WorldToPosUnits({1920, 540, 270});
  EXPECT_NEAR(back.X, 100, 1e-4);
  EXPECT_NEAR(back.Z, 50, 1e-4);
}

// "CenterPos" -100,-100 puts the pivot on the top-left corner: turning the
// object keeps that corner in place.
TEST(SceneObject, CornerPivot) {
  TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300"}, {"CenterPos=-100,-100", "Angle=90"}));
  rig.MoveTo(0);
  TSceneTestObject* a = rig.Find(u"A");
  EXPECT_FLOAT_EQ(a->CenterOffset.X, 0);
  EXPECT_FLOAT_EQ(a->CenterOffset.Y, 0);
  core::T3DPoint corners[4];
  a->GetCorners(corners, 4, 0);
  EXPECT_NEAR(corners[0].X, 960, 1e-3);
  EXPECT_NEAR(corners[0].Y, 540, 1e-3);
  // Turned by 90 degrees: the top edge runs down the screen.
  EXPECT_NEAR(corners[1].X, 960, 1e-3);
  EXPECT_NEAR(corners[1].Y, 540 + 400 * 3.6, 1e-3);
}

TEST(SceneObject, HideModesAtAngleY180) {
  const struct {
    const char* Mode;
    bool Front, Back;
  } cases[] = {{"0", true, true}, {"1", true, false}, {"2", false, true}, {"3", false, false}};
  for (const auto& c : cases) {
    TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300", std::string("HideMode=") + c.Mode, "ChildInvis=1"}, {},
                         Object("Child", {"TestSize=10,10"})));
    TSceneTestObject* a = rig.Find(u"A");
    TSceneTestObject* child = rig.Find(u"Child");
    ASSERT_TRUE(a && child);
    rig.MoveTo(0);
    EXPECT_EQ(a->IsSideVisible(), c.Front) << c.Mode << " front";
    EXPECT_EQ(child->IsHidden(), !c.Front) << c.Mode << " front";
    a->Props->SetValue(xpAngleY, 180);
    rig.Slide->UpdatePlacement(true);
    EXPECT_EQ(a->IsSideVisible(), c.Back) << c.Mode << " back";
    EXPECT_EQ(child->IsHidden(), !c.Back) << c.Mode << " back";
  }
}

TEST(SceneObject, DeltaTimeWindow) {
  TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300", "DeltaTime1=1000", "DeltaTime2=500"}));
  TSceneTestObject* a = rig.Find(u"A");
  const struct {
    double Time;
    bool In;
  } cases[] = {{0, false},        {999.99998, false}, {999.999995, true}, {1000, true},
               {4500, true},      {4500.000005, true}, {4500.00002, false}, {5000, false}};
  for (const auto& c : cases) {
    rig.MoveTo(c.Time);
    EXPECT_EQ(a->InTimeWindow(), c.In) << c.Time;
  }
  // Entering the window marks the placement changed.
  rig.MoveTo(0);
  a->StoreDrawnState(false);
  rig.MoveTo(1500);
  EXPECT_TRUE(a->ChangedB);
}

// Random angles, scales, positions and three levels of nesting against the
// numpy double evaluation of the placement rules.
TEST(SceneObject, BasesEqualNumpyEvaluation) {
  std::mt19937 random(53);
  std::uniform_real_distribution<float> angle(-360, 360), scale(-150, 250), pos(-120, 120), size(1, 900);
  std::ostringstream input;
  struct TCase {
    std::unique_ptr<TSceneObjectSlideRig> Rig;
  };
  std::vector<TCase> cases;
  for (int32_t n = 0; n < 40; ++n) {
    std::vector<std::string> inner;
    const int32_t depth = 1 + n % 3;
    float values[3][12];
    for (int32_t d = depth - 1; d >= 0; --d) {
      float* v = values[d];
      v[0] = std::round(size(random)), v[1] = std::round(size(random));
      v[2] = float(1 + (n + d) % 2), v[3] = float((n / 2 + d) % 2);
      for (int32_t k = 4; k < 7; ++k) v[k] = pos(random);
      v[7] = scale(random), v[8] = scale(random);
      for (int32_t k = 9; k < 12; ++k) v[k] = angle(random);
      char keys[6][96];
      std::snprintf(keys[0], sizeof keys[0], "TestSize=%g,%g", v[0], v[1]);
      std::snprintf(keys[1], sizeof keys[1], "FitMode=%s", v[2] == 1 ? "PlaceInto" : "Cover");
      std::snprintf(keys[2], sizeof keys[2], "PosMode=%s", v[3] == 1 ? "Percent" : "Absolute");
      inner = Object("O" + std::to_string(d), {keys[0], keys[1], keys[2]}, {}, inner);
    }
    cases.push_back({std::make_unique<TSceneObjectSlideRig>(inner)});
    TSceneObjectSlideRig& rig = *cases.back().Rig;
    input << "1920 1080 " << depth;
    for (int32_t d = 0; d < depth; ++d) {
      TSceneTestObject* o = rig.Find(u"O" + std::u16string(1, char16_t(u'0' + d)));
      ASSERT_NE(o, nullptr);
      const float* v = values[d];
      const int32_t params[8] = {xpPosX, xpPosY, xpPosZ, xpScaleX, xpScaleY, xpAngle, xpAngleX, xpAngleY};
      for (int32_t k = 0; k < 8; ++k) o->Props->SetValue(params[k], v[4 + k]);
      char line[512];
      std::snprintf(line, sizeof line, " %.9g %.9g %g %g", v[0], v[1], v[2], v[3]);
      input << line;
      for (int32_t k = 4; k < 12; ++k) {
        std::snprintf(line, sizeof line, " %.9g", double(o->Props->Values[params[k - 4]]));
        input << line;
      }
    }
    input << "\n";
    rig.Slide->UpdatePlacement(true);
  }
  const std::string path = testing::TempDir() + "/placement." + std::to_string(getpid()) + ".txt";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(input.str().c_str(), f);
    std::fclose(f);
  }
  std::istringstream want(test_support::RunReference("placement_reference.py", "< '" + path + "'"));
  std::remove(path.c_str());
  int32_t compared = 0;
  for (size_t n = 0; n < cases.size(); ++n) {
    const int32_t depth = 1 + int32_t(n) % 3;
    for (int32_t d = 0; d < depth; ++d) {
      double w[12];
      for (double& x : w) ASSERT_TRUE(want >> x) << "/usr/bin/python3 with numpy";
      const core::T3DBasis& b = cases[n].Rig->Find(u"O" + std::u16string(1, char16_t(u'0' + d)))->Basis();
      const core::T3DPoint* got[4] = {&b.Origin, &b.U, &b.V, &b.W};
      for (int32_t r = 0; r < 4; ++r) {
        const double norm = std::sqrt(w[3 * r] * w[3 * r] + w[3 * r + 1] * w[3 * r + 1] + w[3 * r + 2] * w[3 * r + 2]);
        const double g[3] = {got[r]->X, got[r]->Y, got[r]->Z};
        for (int32_t k = 0; k < 3; ++k)
          EXPECT_NEAR(g[k], w[3 * r + k], 1e-6 * std::max(norm, 1.0)) << "case " << n << " object " << d << " row " << r;
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 14 * 1 + 13 * 2 + 13 * 3);
}

// A pan and zoom by two keyframes sampled at 30 frames a second: the basis
// follows the exact path within 0.001 px.
TEST(SceneObject, KeyframedPanAndZoomFollowsTheExactPath) {
  const std::vector<std::string> keys = {"object KeyPoint1:KeyPoint", "Time=0",          "Position=-20,10",
                                         "ScaleX=100",                "ScaleY=100",      "end",
                                         "object KeyPoint2:KeyPoint", "Time=3000",       "Position=35,-25",
                                         "ScaleX=180",                "ScaleY=180",      "end"};
  TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300"}, {}, keys), 1920, 1080, 3000);
  TSceneTestObject* a = rig.Find(u"A");
  double worst = 0;
  for (int32_t frame = 0; frame <= 90; ++frame) {
    const double t = frame * 1000.0 / 30;
    rig.MoveTo(t);
    const double f = t / 3000;
    const double px = -20 + 55 * f, py = 10 - 35 * f, s = (100 + 80 * f) * 0.01 * 3.6;
    const double ox = 960 + 1920 * px * 0.005, oy = 540 + 1080 * py * 0.005;
    worst = std::max({worst, std::fabs(a->Basis().Origin.X - ox), std::fabs(a->Basis().Origin.Y - oy)});
    core::T3DPoint corners[4];
    a->GetCorners(corners, 4, 0);
    worst = std::max({worst, std::fabs(corners[2].X - (ox + 200 * s)), std::fabs(corners[2].Y - (oy + 150 * s))});
  }
  EXPECT_LT(worst, 0.001);
}

TEST(SceneObject, HitTestsTopmostFirstAndClickTransparency) {
  TSceneObjectSlideRig rig(Join({Object("Below", {"TestSize=400,300"}, {"ScaleX=50", "ScaleY=50"}),
                      Object("Above", {"TestSize=400,300"}, {"ScaleX=50", "ScaleY=50", "Position=20,0"}),
                      Object("Glass", {"TestSize=400,300", "TranspForClick=1"}, {"ScaleX=20", "ScaleY=20"})}));
  rig.MoveTo(0);
  core::TFloatPoint local;
  // Where the three overlap the glass is topmost; the slide's filter passes it.
  EXPECT_EQ(rig.Slide->FindObjectAt({960, 540}, local, nullptr)->Name, u"Glass");
  EXPECT_EQ(rig.Slide->ObjectAt({960, 540}, local)->Name, u"Above");
  // Below spans 960 +- 360, Above begins at 960 + 192 - 360: only Below here.
  EXPECT_EQ(rig.Slide->ObjectAt({650, 540}, local)->Name, u"Below");
  // Local coordinates are natural units from the pivot.
  EXPECT_NEAR(local.X, -310 / 1.8, 1e-2);
  EXPECT_NEAR(local.Y, 0, 1e-2);
  // Outside every object: nothing (the slide itself is never hit).
  EXPECT_EQ(rig.Slide->ObjectAt({10, 10}, local), nullptr);
  EXPECT_EQ(rig.Find(u"Below")->HitTest({10, 10}, local, false), nullptr);
  EXPECT_EQ(rig.Find(u"Below")->HitTest({650, 540}, local, false), rig.Find(u"Below"));
}

TEST(SceneObject, DegenerateObjectsAskTheHost) {
  TSceneObjectSlideRig rig(Object("Flat", {"TestSize=400,300"}, {"ScaleX=0"}));
  rig.MoveTo(0);
  TSceneTestObject* flat = rig.Find(u"Flat");
  EXPECT_FALSE(flat->BasisValid());
  core::TFloatPoint local;
  EXPECT_FALSE(flat->PointToLocal({960, 540}, local));
  int32_t asked = 0;
  rig.Host->OnDegenerateHit = [&](TXylObject* O) {
    ++asked;
    return O == flat;
  };
  flat->PointToLocal({960, 540}, local);
  EXPECT_EQ(asked, 1);
}

// A slide of no height (a design size of 0) has no camera to cast the
// mouse's ray from: every hit test misses instead of failing.
TEST(SceneObject, SlideWithoutHeightHitsNothing) {
  for (const core::TFloatPoint size : {core::TFloatPoint{1920, 0}, core::TFloatPoint{0, 0}}) {
    TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300"}), size.X, size.Y);
    rig.MoveTo(0);
    rig.Host->OnDegenerateHit = [](TXylObject*) { return true; };
    core::TFloatPoint local;
    EXPECT_EQ(rig.Slide->ObjectAt({0, 0}, local), nullptr) << size.X;
    EXPECT_FALSE(rig.Find(u"A")->PointToLocal({0, 0}, local)) << size.X;
    EXPECT_EQ(rig.Find(u"A")->HitTest({0, 0}, local, true), nullptr) << size.X;
  }
}

// A depth in container units as a "ZPos" value: percent of half the
// container's height, nothing in absolute mode or in a container of no size.
TEST(SceneObject, DepthToPosZTable) {
  TSceneObjectSlideRig rig(Join({Object("Percent", {"TestSize=400,300"}), Object("Abs", {"TestSize=400,300", "PosMode=Absolute"}),
                      Object("Empty", {"TestSize=0,0"}, {}, Object("Inside", {"TestSize=10,10"})),
                      Object("Box", {"TestSize=400,300"}, {}, Object("InBox", {"TestSize=10,10"}))}));
  rig.MoveTo(0);
  const struct {
    const char16_t* Name;
    float Z, Want;
  } cases[] = {{u"Percent", 540, 100}, {u"Percent", -270, -50}, {u"Percent", 0, 0},   {u"Abs", 540, 0},
               {u"Inside", 540, 0},    {u"InBox", 150, 100},     {u"InBox", 30, 20}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    TSceneTestObject* o = rig.Find(cases[i].Name);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->DepthToPosZ(cases[i].Z), cases[i].Want, 1e-4) << "case " << i;
  }
}

// An object asks its slide to measure again; the next placement does.
TEST(SceneObject, InvalidateSlideMeasureMeasuresAgain) {
  TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300"}, {}, Object("B", {"TestSize=40,30"}, {"ScaleX=100"})));
  rig.MoveTo(0);
  ASSERT_TRUE(rig.Slide->Measured());
  rig.Find(u"B")->MaxEdgeX = -1;  // measuring resets and remeasures it
  rig.Find(u"B")->InvalidateSlideMeasure();
  EXPECT_FALSE(rig.Slide->Measured());
  rig.Slide->UpdatePlacement(true);
  EXPECT_TRUE(rig.Slide->Measured());
  EXPECT_GT(rig.Find(u"B")->MaxEdgeX, 0);
}

core::TFloatPoint ScreenOf(TXylObject* O, const core::TFloatPoint& Anchor, const core::T3DPoint& Eye) {
  const core::T3DBasis& b = O->Basis();
  const core::T3DPoint p{float(b.Origin.X + double(Anchor.X) * b.U.X + double(Anchor.Y) * b.V.X),
                         float(b.Origin.Y + double(Anchor.X) * b.U.Y + double(Anchor.Y) * b.V.Y),
                         float(b.Origin.Z + double(Anchor.X) * b.U.Z + double(Anchor.Y) * b.V.Z)};
  return render3d::ProjectPoint3D(p, Eye, render3d::PerspectiveFactor);
}

// The pivot's depth in container units, as placement computes it.
float ContainerDepth(TXylObject* O) { return float(double(O->Props->Values[xpPosZ]) * O->GetContainerSize().Y / 200); }

// Writes a container-space position back as the object's position keys.
void SetContainerPos(TXylObject* O, const core::T3DPoint& Pos) {
  const core::TFloatPoint cs = O->GetContainerSize();
  const bool percent = O->PosMode == pmPercent;
  O->Props->SetValue(xpPosX, percent ? float(Pos.X * 200.0 / cs.X) : Pos.X);
  O->Props->SetValue(xpPosY, percent ? float(Pos.Y * 200.0 / cs.Y) : Pos.Y);
  O->Props->SetValue(xpPosZ, O->DepthToPosZ(Pos.Z) + (percent ? 0 : O->Props->Values[xpPosZ]));
}

// Dragging a point of a nested, turned and scaled object to a screen point
// and placing it again shows that point there.
TEST(SceneObject, DragPutsTheAnchorOnTheScreenPoint) {
  std::mt19937 random(531);
  std::uniform_real_distribution<float> tilt(-50, 50), turn(-180, 180), scale(40, 200), pos(-40, 40), depth(0, 40),
      size(50, 600), unit(0, 1), shift(-150, 150);
  int32_t dragged = 0;
  for (int32_t n = 0; n < 60; ++n) {
    const int32_t levels = 1 + n % 3;
    std::vector<std::string> inner;
    for (int32_t d = levels - 1; d >= 0; --d) {
      char keys[2][64];
      std::snprintf(keys[0], sizeof keys[0], "TestSize=%g,%g", std::round(size(random)), std::round(size(random)));
      std::snprintf(keys[1], sizeof keys[1], "PosMode=%s", (n + d) % 2 ? "Percent" : "Absolute");
      inner = Object("O" + std::to_string(d), {keys[0], keys[1]}, {}, inner);
    }
    TSceneObjectSlideRig rig(inner);
    rig.Slide->UpdatePlacement(true);
    for (int32_t d = 0; d < levels; ++d) {
      TSceneTestObject* o = rig.Find(u"O" + std::u16string(1, char16_t(u'0' + d)));
      ASSERT_NE(o, nullptr);
      const int32_t params[8] = {xpPosX, xpPosY, xpPosZ, xpScaleX, xpScaleY, xpAngle, xpAngleX, xpAngleY};
      const float values[8] = {pos(random), pos(random), depth(random), scale(random), scale(random),
                               turn(random), tilt(random), tilt(random)};
      for (int32_t k = 0; k < 8; ++k) o->Props->SetValue(params[k], values[k]);
    }
    rig.Slide->UpdatePlacement(true);
    TSceneTestObject* o = rig.Find(u"O" + std::u16string(1, char16_t(u'0' + levels - 1)));
    const core::TFloatPoint anchor{o->CenterOffset.X + unit(random) * o->NaturalSize.X,
                                   o->CenterOffset.Y + unit(random) * o->NaturalSize.Y};
    // A screen point the anchor can reach: the projection of the anchor moved
    // within the container's plane.
    const core::T3DPoint eye = rig.Slide->GetEyePoint();
    const core::T3DBasis& cm = o->GetContainerMatrix();
    const core::T3DBasis& b = o->Basis();
    const double da = shift(random), db = shift(random);
    const core::T3DPoint reach{
        float(b.Origin.X + double(anchor.X) * b.U.X + double(anchor.Y) * b.V.X + da * cm.U.X + db * cm.V.X),
        float(b.Origin.Y + double(anchor.X) * b.U.Y + double(anchor.Y) * b.V.Y + da * cm.U.Y + db * cm.V.Y),
        float(b.Origin.Z + double(anchor.X) * b.U.Z + double(anchor.Y) * b.V.Z + da * cm.U.Z + db * cm.V.Z)};
    const core::TFloatPoint target = render3d::ProjectPoint3D(reach, eye, render3d::PerspectiveFactor);
    core::T3DPoint moved;
    ASSERT_TRUE(o->DragToContainerPos(target, anchor, eye, ContainerDepth(o), render3d::PerspectiveFactor, moved))
        << "case " << n;
    EXPECT_NEAR(moved.Z, ContainerDepth(o), 1e-3) << "case " << n;
    SetContainerPos(o, moved);
    rig.Slide->UpdatePlacement(true);
    const core::TFloatPoint seen = ScreenOf(o, anchor, eye);
    EXPECT_NEAR(seen.X, target.X, 1e-3) << "case " << n;
    EXPECT_NEAR(seen.Y, target.Y, 1e-3) << "case " << n;
    // A point already on the anchor's projection keeps the object where it is.
    core::T3DPoint again;
    ASSERT_TRUE(o->DragToContainerPos(seen, anchor, eye, ContainerDepth(o), render3d::PerspectiveFactor, again));
    EXPECT_NEAR(again.X, moved.X, 1e-2 * std::max(1.0f, std::fabs(moved.X))) << "case " << n;
    ++dragged;
  }
  EXPECT_EQ(dragged, 60);
}

// No viewpoint in front of the screen, a container of no size or one seen
// edge-on: the drag answers false and leaves the position alone, no NaN.
TEST(SceneObject, DegenerateDragsMoveNothing) {
  TSceneObjectSlideRig rig(Join({Object("A", {"TestSize=400,300"}),
                      Object("Empty", {"TestSize=0,0"}, {}, Object("Inside", {"TestSize=10,10"})),
                      Object("Edge", {"TestSize=400,300"}, {"AngleY=90"}, Object("OnEdge", {"TestSize=10,10"}))}));
  rig.MoveTo(0);
  const core::T3DPoint eye = rig.Slide->GetEyePoint();
  const double k = render3d::PerspectiveFactor;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char16_t* Name;
    core::TFloatPoint Screen;
    core::T3DPoint Eye;
    double Factor;
  } cases[] = {
      {u"A", {100, 100}, {960, 540, 0}, k},       {u"A", {100, 100}, {960, 540, 1080}, k},
      {u"A", {100, 100}, eye, 0},                 {u"A", {100, 100}, eye, -1},
      {u"A", {nan, 100}, eye, k},                 {u"A", {100, 100}, {nan, 540, -1080}, k},
      {u"Inside", {100, 100}, eye, k},            {u"OnEdge", {960, 300}, eye, k},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    TSceneTestObject* o = rig.Find(c.Name);
    ASSERT_NE(o, nullptr);
    core::T3DPoint pos{7, 8, 9};
    EXPECT_FALSE(o->DragToContainerPos(c.Screen, {0, 0}, c.Eye, 0, c.Factor, pos)) << "case " << i;
    EXPECT_EQ(pos.X, 7);
    EXPECT_EQ(pos.Y, 8);
    EXPECT_EQ(pos.Z, 9);
  }
  // A ray that meets the container's plane behind the viewer.
  core::T3DPoint pos{7, 8, 9};
  EXPECT_FALSE(rig.Find(u"A")->DragToContainerPos({100, 100}, {0, 0}, eye, -5000, k, pos));
  EXPECT_EQ(pos.X, 7);
  // An anchor so far out that the position overflows a float.
  EXPECT_FALSE(rig.Find(u"A")->DragToContainerPos({100, 100}, {3e38f, 3e38f}, eye, 0, k, pos));
  EXPECT_EQ(pos.X, 7);
  EXPECT_EQ(pos.Y, 8);
}

// A container turned so that its plane passes (almost) through the
// viewpoint: the ray meets it right at the eye, where no position shows the
// anchor on the screen point. The drag either refuses or really puts the
// anchor there once the position is written back and placed.
TEST(SceneObject, DragThroughThePlaneAtTheEyeRefusesOrHolds) {
  const char* turns[] = {"AngleY=89.9", "AngleY=89.9999", "AngleY=89.99999", "AngleY=89.999999", "AngleY=90.00001",
                         "AngleX=89.99999"};
  const core::TFloatPoint targets[] = {{700, 300}, {1500, 900}, {961, 540}};
  for (size_t i = 0; i < std::size(turns); ++i)
    for (size_t j = 0; j < std::size(targets); ++j) {
      TSceneObjectSlideRig rig(Object("P", {"TestSize=500,400"}, {turns[i]}, Object("R", {"TestSize=120,90"})));
      rig.MoveTo(0);
      TSceneTestObject* o = rig.Find(u"R");
      const core::T3DPoint eye = rig.Slide->GetEyePoint();
      const core::TFloatPoint anchor = o->CenterOffset;
      core::T3DPoint moved{7, 8, 9};
      if (!o->DragToContainerPos(targets[j], anchor, eye, 0, render3d::PerspectiveFactor, moved)) {
        EXPECT_EQ(moved.X, 7) << "case " << i << "," << j;
        continue;
      }
      SetContainerPos(o, moved);
      rig.Slide->UpdatePlacement(true);
      const core::TFloatPoint seen = ScreenOf(o, anchor, eye);
      EXPECT_NEAR(seen.X, targets[j].X, 0.05) << "case " << i << "," << j;
      EXPECT_NEAR(seen.Y, targets[j].Y, 0.05) << "case " << i << "," << j;
    }
}

TEST(SceneObject, ChangeFlagsFollowWhatMoved) {
  const std::vector<std::string> keys = {"object KeyPoint1:KeyPoint", "Time=1000", "Position=0,0", "end",
                                         "object KeyPoint2:KeyPoint", "Time=2000", "Position=50,0", "end"};
  TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300"}, {}, keys));
  TSceneTestObject* a = rig.Find(u"A");
  rig.MoveTo(500);
  EXPECT_TRUE(rig.Slide->IsChanged());
  rig.Slide->StoreDrawnState(true);
  EXPECT_FALSE(rig.Slide->IsChanged());
  rig.MoveTo(800);  // before the first keyframe nothing moves
  EXPECT_FALSE(a->ChangedB);
  EXPECT_FALSE(rig.Slide->IsChanged());
  rig.MoveTo(1500);
  EXPECT_TRUE(a->ChangedB);
  EXPECT_TRUE(rig.Slide->IsChanged());
  rig.Slide->StoreDrawnState(true);
  a->SetShadowDistance(a->ShadowDistance);
  EXPECT_FALSE(a->ChangedB);
  a->SetShadowDistance(7);
  EXPECT_TRUE(a->ChangedB);
}

TEST(SceneObject, TreeRebindsExistingObjects) {
  TSceneObjectSlideRig rig(Join({Object("A", {"TestSize=4,3"}), Object("B", {"TestSize=4,3"})}));
  TSceneTestObject* a = rig.Find(u"A");
  a->Drawn = 7;
  rig.Slide->BuildChildren();
  EXPECT_EQ(rig.Find(u"A"), a);
  EXPECT_EQ(rig.Find(u"A")->Drawn, 7);
  EXPECT_EQ(rig.Slide->GetChildCount(), 2);
  // Releasing an object's set releases the object, which leaves its parent.
  rig.Props->Child(0)->Bind(nullptr);
  EXPECT_EQ(rig.Slide->GetChildCount(), 1);
  EXPECT_EQ(rig.Slide->GetChild(0)->Name, u"B");
}

// The property tree is the lasting structure: reloading it after an edit
// keeps the objects of the blocks still there (matched by GUID) and releases
// those of the blocks that went.
TEST(SceneObject, ReloadKeepsObjectsOfKeptBlocks) {
  TSceneObjectSlideRig rig(Join({Object("A", {"GUID={A}", "TestSize=4,3"}, {}, Object("A1", {"GUID={A1}", "TestSize=2,2"})),
                      Object("B", {"GUID={B}", "TestSize=4,3"})}));
  TSceneTestObject* a = rig.Find(u"A");
  TSceneTestObject* a1 = rig.Find(u"A1");
  ASSERT_TRUE(a && a1 && rig.Find(u"B"));
  a->Drawn = 3;
  auto edited = Document({"[Slide1]", "object Slide:Root", "object B:Image", "GUID={B}", "TestSize=8,6", "end",
                          "object A:Image", "GUID={A}", "TestSize=4,3", "end", "end"});
  rig.Doc = edited;
  rig.Props->LoadFromIni(edited->FindSection(u"Slide1")->FindObject(u"Slide"), 5000, 0, 0);
  rig.Slide->BuildChildren();
  ASSERT_EQ(rig.Slide->GetChildCount(), 2);
  EXPECT_EQ(rig.Slide->GetChild(0)->Name, u"B");
  EXPECT_EQ(rig.Slide->GetChild(1), a);
  EXPECT_EQ(a->Drawn, 3);
  EXPECT_EQ(a->GetChildCount(), 0);  // A1's block went, and its object with it
  EXPECT_FLOAT_EQ(rig.Find(u"B")->NaturalSize.X, 8);
  rig.MoveTo(0);
  EXPECT_TRUE(a->BasisValid());
}

// Number texts of the block do not follow the thread's locale.
TEST(SceneObject, KeysReadTheSameUnderADecimalComma) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_NE(german, locale_t(0)) << why;
  core::testing_tools::TGermanNumbers scope(german);
  TSceneObjectSlideRig rig(Object("A", {"TestSize=400,300", "ShadowSize=8.5", "ShadowDistance=2.25", "ShadowAngle=22.5"},
                       {"Position=12.5,-7.25", "ScaleX=50.5"}));
  rig.MoveTo(0);
  TSceneTestObject* a = rig.Find(u"A");
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(a->ShadowSize, 8.5f);
  EXPECT_FLOAT_EQ(a->ShadowDistance, 2.25f);
  EXPECT_EQ(a->ShadowAngle, 22.5);
  EXPECT_FLOAT_EQ(a->Basis().Origin.X, 960 + 1920 * 12.5f * 0.005f);
  EXPECT_NEAR(a->ScaleFactorX, 0.505 * 3.6, 1e-6);
}

// Blocks nested as deep as a project can hold them: every walk of the tree
// (time, placement, change flags, hit tests, reload, release) gets through.
TEST(SceneObject, DeepestNestingIsWalked) {
  std::vector<std::string> inner;
  for (int32_t d = 0; d < 300; ++d) inner = Object("D" + std::to_string(d), {"TestSize=40,30"}, {"Angle=1"}, inner);
  TSceneObjectSlideRig rig(inner);
  TXylObject* deepest = rig.Slide;
  int32_t depth = 0;
  while (deepest->GetChildCount() == 1) deepest = deepest->GetChild(0), ++depth;
  EXPECT_GE(depth, 200);
  rig.MoveTo(100);
  EXPECT_TRUE(deepest->BasisValid());
  EXPECT_TRUE(rig.Slide->IsChanged());
  rig.Slide->StoreDrawnState(true);
  EXPECT_FALSE(rig.Slide->IsChanged());
  core::TFloatPoint local;
  EXPECT_NE(rig.Slide->ObjectAt({960, 540}, local), nullptr);
  rig.Slide->ReloadFromIni();
  rig.Slide->BuildChildren();
  EXPECT_EQ(deepest->GetSlide(), rig.Slide);
}

// ---- drawing -------------------------------------------------------------------------

class TSceneDrawTest : public test_support::TRenderFixture {
 protected:
  // The slide drawn once on a black screen, read back.
  core::TRef<raster::TImage> DrawSlide(TSceneObjectSlideRig& Rig) {
    return Frame([&](render3d::T3DDrawer* D) { D->DrawItem(Rig.Slide); }, 0xFF000000u);
  }
  static uint32_t Pixel(raster::TImage* Image, int32_t X, int32_t Y) {
    auto* rows = dynamic_cast<raster::TSysBitmap*>(Image->GetBitmap());
    return rows ? rows->ScanLines32(Y)[X] & 0xFFFFFF : 0xDEADBEEF;
  }
};

// Two objects in a 320 x 180 slide: the second is drawn on top, a hidden
// side draws nothing, and the drawn state is stored.
TEST_F(TSceneDrawTest, ObjectsDrawWherePlacedInOrder) {
  MakeScreen(320, 180);
  const std::string red = "TestColor=" + std::to_string(int32_t(0xFFFF0000u));
  const std::string blue = "TestColor=" + std::to_string(int32_t(0xFF0000FFu));
  TSceneObjectSlideRig rig(Join({Object("Red", {"TestSize=40,30", red}, {"ScaleX=50", "ScaleY=50"}),
                      Object("Blue", {"TestSize=40,30", blue, "HideMode=1"}, {"ScaleX=25", "ScaleY=25", "Position=25,0"})}),
                320, 180);
  rig.MoveTo(0);
  core::TRef<raster::TImage> frame = DrawSlide(rig);
  ASSERT_NE(frame, nullptr);
  // Red: 120 x 90 around (160, 90); blue: 60 x 45 around (200, 90).
  EXPECT_EQ(Pixel(frame.Get(), 110, 60), 0xFF0000u);
  EXPECT_EQ(Pixel(frame.Get(), 200, 90), 0x0000FFu);
  EXPECT_EQ(Pixel(frame.Get(), 95, 90), 0x000000u);
  EXPECT_EQ(Pixel(frame.Get(), 225, 90), 0x0000FFu);
  EXPECT_EQ(Pixel(frame.Get(), 235, 90), 0x000000u);
  EXPECT_FALSE(rig.Slide->IsChanged());
  // Turned away with HideMode 1, blue is not drawn.
  rig.Find(u"Blue")->Props->SetValue(xpAngleY, 180);
  rig.Slide->UpdatePlacement(true);
  EXPECT_TRUE(rig.Slide->IsChanged());
  const int32_t drawn = rig.Find(u"Blue")->Drawn;
  frame = DrawSlide(rig);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(rig.Find(u"Blue")->Drawn, drawn);
  EXPECT_EQ(Pixel(frame.Get(), 200, 90), 0xFF0000u);
}

// A BrightContrast keyframe filter graded through the object's wrappers.
TEST_F(TSceneDrawTest, ColourGradePreparedFromKeyframes) {
  MakeScreen(64, 64);
  const std::vector<std::string> keys = {"object KeyPoint1:KeyPoint", "Time=0", "grps=255",
                                         "object BrightContrast:Filter", "Bright=40", "Contrast=0", "end", "end",
                                         "object KeyPoint2:KeyPoint", "Time=1000", "grps=255", "end"};
  TSceneObjectSlideRig rig(Object("A", {"TestSize=4,3"}, {}, keys), 64, 64, 1000);
  TSceneTestObject* a = rig.Find(u"A");
  rig.MoveTo(250);
  render3d::TImageDrawParams params;
  a->PrepareColorGrade(params, Drawer.Get());
  EXPECT_EQ(params.ColourMode, 2);
  ASSERT_NE(params.Lookup1, nullptr);
  ASSERT_NE(params.Lookup2, nullptr);
  EXPECT_NE(params.Lookup1, params.Lookup2);
  EXPECT_NEAR(params.GradeMix, 0.25, 1e-6);
  EXPECT_EQ(a->GradeWrappers.size(), 2u);
  // The moving fraction counts as a placement change.
  a->StoreDrawnState(false);
  rig.MoveTo(500);
  EXPECT_TRUE(a->ChangedB);
}

}  // namespace
}  // namespace scene
