// Placing 10^4 nested keyframed scene objects (1000 chains of 10 levels in a
// 1920 x 1080 slide, each object animated by two keyframes) with
// UpdatePlacement, against Eigen composing the same rotations, scales and
// offsets in double precision over the same current values in the same run.
// Both sides start from values interpolated for the same time outside the
// timed part. Goal: ratio <= 1.5.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"
#include "scene/runtime_slide.h"
#include "scene/scene_object.h"
#include "scene/scene_units.h"

namespace {

constexpr int32_t kChains = 1000, kDepth = 10;
constexpr double kDuration = 4000, kFrame = 1000.0 / 30;

class TPlainObject : public scene::TXylObject {
 public:
  using TXylObject::TXylObject;
  void LoadFromIni() override {
    TXylObject::LoadFromIni();
    SetNaturalSize({400, 300});
  }
};

core::TRef<scene::TXylObject> MakeObject(uint8_t Kind, scene::TXylObject* Parent, scene::TXylObjectProps* Props) {
  if (Kind == scene::xkUnknown) return nullptr;
  return core::New<TPlainObject>(Parent, Props);
}

std::string Num(double V) { return std::to_string(V); }

// The slide's project text: chains of objects, each with two keyframes.
std::string SlideText() {
  std::string text = "[Slide1]\r\nobject Slide:Root\r\n";
  uint32_t seed = 53;
  auto next = [&](double Range) {
    seed = seed * 1664525u + 1013904223u;
    return (double(seed >> 8) / double(1u << 24) - 0.5) * Range;
  };
  for (int32_t c = 0; c < kChains; ++c) {
    for (int32_t d = 0; d < kDepth; ++d) {
      text += "object O" + std::to_string(c) + "_" + std::to_string(d) + ":Image\r\n";
      for (int32_t k = 0; k < 2; ++k) {
        text += "object KeyPoint" + std::to_string(k + 1) + ":KeyPoint\r\nTime=" + std::to_string(k * 4000) +
                "\r\nPosition=" + Num(next(60)) + "," + Num(next(60)) + "\r\nZPos=" + Num(next(20)) +
                "\r\nScaleX=" + Num(90 + next(20)) + "\r\nScaleY=" + Num(90 + next(20)) + "\r\nAngle=" +
                Num(next(360)) + "\r\nAngleX=" + Num(next(90)) + "\r\nAngleY=" + Num(next(90)) + "\r\nend\r\n";
      }
    }
    for (int32_t d = 0; d < kDepth; ++d) text += "end\r\n";
  }
  return text + "end\r\n";
}

struct TScene {
  core::TRef<ini::TIniFile> Doc;
  scene::TXylObjectProps* Props = nullptr;  // the slide's own set
  core::TRef<scene::TXylSlideHost> Host;
  core::TRef<scene::TXylSlide> SlideRef;
  scene::TXylSlide* Slide = nullptr;
  std::vector<scene::TXylObject*> Order;  // depth first, parents before children
  double Time = 0;

  TScene() {
    scene::SetCreateSceneObjectHook(MakeObject);
    Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(SlideText()));
    Host = core::New<scene::TXylSlideHost>(
        scene::CreateRealFileAccessor().Get(), true, u"", [](int32_t& W, int32_t& H) { W = 1920, H = 1080; },
        [](const core::UString&) -> ini::TIniList* { return nullptr; });
    SlideRef = core::New<scene::TXylSlide>(Host.Get());
    Slide = SlideRef.Get();
    Props = Slide->Props;
    Props->LoadFromIni(Doc->FindSection(u"Slide1")->FindObject(u"Slide"), int32_t(kDuration), 0, 0);
    Slide->SetNaturalSize({1920, 1080});
    Slide->NextBegin = kDuration;
    Slide->Bind(Props, false);
    Collect(Slide);
  }
  void Collect(scene::TXylObject* Object) {
    for (scene::TXylObject* child : Object->Children) {
      Order.push_back(child);
      Collect(child);
    }
  }
  // The next frame's values, interpolated.
  void Advance() {
    Time += kFrame;
    if (Time > kDuration) Time = 0;
    Slide->SetTime(Time, true);
  }
};

TScene& Scene() {
  static TScene* scene = new TScene;
  return *scene;
}

void BM_Place_Xyl(benchmark::State& State) {
  TScene& s = Scene();
  if (int32_t(s.Order.size()) != kChains * kDepth) {
    State.SkipWithError("the scene was not built");
    return;
  }
  for (auto _ : State) {
    State.PauseTiming();
    s.Advance();
    State.ResumeTiming();
    s.Slide->UpdatePlacement(true);
    benchmark::DoNotOptimize(s.Order.back()->Basis().Origin.X);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kChains * kDepth);
}
BENCHMARK(BM_Place_Xyl)->Name("UpdatePlacement/xyl")->Unit(benchmark::kMillisecond);

// The same composition with Eigen: own = diag(sx, sy, sy) Rx(a) Ry(b) Rz(-c),
// world = own x parent's world, origin = parent's origin + parent's world^T
// x the offset.
struct TEigenPlaced {
  Eigen::Matrix3d World;
  Eigen::Vector3d Origin;
};

void PlaceWithEigen(const TScene& S, std::vector<TEigenPlaced>& Out) {
  const double k = std::numbers::pi / 180;
  for (size_t i = 0; i < S.Order.size(); ++i) {
    const scene::TXylObject* o = S.Order[i];
    const float* v = o->Props->Values;
    const bool top = i % kDepth == 0;
    const Eigen::Matrix3d parentWorld = top ? Eigen::Matrix3d::Identity() : Out[i - 1].World;
    const Eigen::Vector3d parentOrigin = top ? Eigen::Vector3d(960, 540, 0) : Out[i - 1].Origin;
    const double cw = top ? 1920 : 400, ch = top ? 1080 : 300;
    const double f = std::min(cw / 400, ch / 300);
    const double sx = v[scene::xpScaleX] * f * 0.01, sy = v[scene::xpScaleY] * f * 0.01;
    const Eigen::Matrix3d rotation =
        (Eigen::AngleAxisd(v[scene::xpAngleX] * k, Eigen::Vector3d::UnitX()) *
         Eigen::AngleAxisd(v[scene::xpAngleY] * k, Eigen::Vector3d::UnitY()) *
         Eigen::AngleAxisd(-v[scene::xpAngle] * k, Eigen::Vector3d::UnitZ()))
            .toRotationMatrix();
    const Eigen::Matrix3d own = Eigen::Vector3d(sx, sy, sy).asDiagonal() * rotation;
    const Eigen::Vector3d offset(cw * v[scene::xpPosX] * 0.005, ch * v[scene::xpPosY] * 0.005,
                                 v[scene::xpPosZ] * ch / 200);
    Out[i].World = own * parentWorld;
    Out[i].Origin = parentOrigin + parentWorld.transpose() * offset;
  }
}

void BM_Place_Eigen(benchmark::State& State) {
  TScene& s = Scene();
  std::vector<TEigenPlaced> placed(s.Order.size());
  // Both compute the same bases.
  s.Advance();
  s.Slide->UpdatePlacement(true);
  PlaceWithEigen(s, placed);
  for (size_t i = 0; i < placed.size(); ++i) {
    const core::T3DBasis& b = s.Order[i]->Basis();
    const double scale = std::max(1.0, placed[i].World.norm());
    if (std::fabs(b.Origin.X - placed[i].Origin.x()) > 1e-3 * std::max(1.0, std::fabs(placed[i].Origin.x())) ||
        std::fabs(b.U.Y - placed[i].World(0, 1)) > 1e-4 * scale || std::fabs(b.W.X - placed[i].World(2, 0)) > 1e-4 * scale) {
      State.SkipWithError("Eigen and UpdatePlacement disagree");
      return;
    }
  }
  for (auto _ : State) {
    State.PauseTiming();
    s.Advance();
    State.ResumeTiming();
    PlaceWithEigen(s, placed);
    benchmark::DoNotOptimize(placed.back().Origin.x());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kChains * kDepth);
}
BENCHMARK(BM_Place_Eigen)->Name("UpdatePlacement/eigen")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  scene::EnsureSceneUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"eigen"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("UpdatePlacement/xyl", "UpdatePlacement/eigen",
                      "10^4 nested keyframed objects vs Eigen (goal <= 1.5)");
  benchmark::Shutdown();
  return 0;
}
