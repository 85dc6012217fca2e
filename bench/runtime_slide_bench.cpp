// Moving a loaded slide of 10^4 nested keyframed objects (1000 chains of 10
// levels in a 1920 x 1080 slide, each object animated by two keyframes) from
// frame to frame with MoveToTime (the values interpolated, the objects
// placed), against Eigen interpolating the same keyframe values and composing
// the same rotations, scales and offsets in double precision, in the same
// run. Goal: ratio <= 1.5.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <array>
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
#include "scene/scene_units.h"

namespace {

constexpr int32_t kChains = 1000, kDepth = 10;
constexpr double kDuration = 4000, kFrame = 1000.0 / 30;
// The parameters the placement reads.
constexpr std::array<uint8_t, 8> kParams = {scene::xpPosX,   scene::xpPosY,   scene::xpPosZ,   scene::xpScaleX,
                                            scene::xpScaleY, scene::xpAngle,  scene::xpAngleX, scene::xpAngleY};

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

// The project: one slide of 4000 ms whose root holds the chains.
std::string ProjectText() {
  std::string text = "[Times]\r\nopt_slidescount=1\r\nopt_synchpos0=0\r\nopt_synchpos1=" + std::to_string(int32_t(kDuration)) +
                     "\r\n[Slide1]\r\nobject Slide:Root\r\n";
  uint32_t seed = 54;
  auto next = [&](double Range) {
    seed = seed * 1664525u + 1013904223u;
    return (double(seed >> 8) / double(1u << 24) - 0.5) * Range;
  };
  for (int32_t c = 0; c < kChains; ++c) {
    for (int32_t d = 0; d < kDepth; ++d) {
      text += "object O" + std::to_string(c) + "_" + std::to_string(d) + ":Image\r\n";
      for (int32_t k = 0; k < 2; ++k)
        text += "object KeyPoint" + std::to_string(k + 1) + ":KeyPoint\r\nTime=" + std::to_string(k * int32_t(kDuration)) +
                "\r\nPosition=" + Num(next(60)) + "," + Num(next(60)) + "\r\nZPos=" + Num(next(20)) +
                "\r\nScaleX=" + Num(90 + next(20)) + "\r\nScaleY=" + Num(90 + next(20)) + "\r\nAngle=" +
                Num(next(360)) + "\r\nAngleX=" + Num(next(90)) + "\r\nAngleY=" + Num(next(90)) + "\r\nend\r\n";
    }
    for (int32_t d = 0; d < kDepth; ++d) text += "end\r\n";
  }
  return text + "end\r\n";
}

struct TScene {
  core::TRef<ini::TIniFile> Doc;
  core::TRef<scene::TXylSlideHost> Host;
  core::TRef<scene::TXylSlide> Slide;
  std::vector<scene::TXylObject*> Order;  // depth first, parents before children
  // Per object the two keyframes' values of kParams.
  std::vector<std::array<std::array<double, kParams.size()>, 2>> Keys;
  double Time = 0;

  TScene() {
    scene::SetCreateSceneObjectHook(MakeObject);
    Doc = core::New<ini::TIniFile>();
    Doc->LoadFromBytes(core::TByteString::FromString(ProjectText()));
    Host = core::New<scene::TXylSlideHost>(
        scene::CreateRealFileAccessor().Get(), true, u"", [](int32_t& W, int32_t& H) { W = 1920, H = 1080; },
        [](const core::UString&) -> ini::TIniList* { return nullptr; });
    Slide = core::New<scene::TXylSlide>(Host.Get());
    Slide->SetNaturalSize({1920, 1080});
    Slide->LoadSlide(nullptr, Doc->FindSection(u"Slide1"), Doc->FindSection(u"Times"), false, 0, 0, 0, false);
    Collect(Slide.Get());
    for (scene::TXylObject* o : Order) {
      auto& k = Keys.emplace_back();
      for (int32_t i = 0; i < 2 && i < o->Props->KeyFrameCount(); ++i)
        for (size_t p = 0; p < kParams.size(); ++p) k[size_t(i)][p] = o->Props->KeyFrame(i)->StoredValue(kParams[p]);
    }
    Slide->MoveToTime(0, true);  // the first placement measures the slide
  }
  void Collect(scene::TXylObject* Object) {
    for (scene::TXylObject* child : Object->Children) {
      Order.push_back(child);
      Collect(child);
    }
  }
  double NextTime() {
    Time += kFrame;
    if (Time > kDuration) Time = 0;
    return Time;
  }
};

TScene& Scene() {
  static TScene* scene = new TScene;
  return *scene;
}

void BM_Move_Xyl(benchmark::State& State) {
  TScene& s = Scene();
  if (int32_t(s.Order.size()) != kChains * kDepth) {
    State.SkipWithError("the scene was not built");
    return;
  }
  for (auto _ : State) {
    s.Slide->MoveToTime(s.NextTime(), true);
    benchmark::DoNotOptimize(s.Order.back()->Basis().Origin.X);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kChains * kDepth);
}
BENCHMARK(BM_Move_Xyl)->Name("MoveToTime/xyl")->Unit(benchmark::kMillisecond);

struct TEigenPlaced {
  Eigen::Matrix3d World;
  Eigen::Vector3d Origin;
};

// Values interpolated at Time between the two keyframes, then own =
// diag(sx, sy, sy) Rx(a) Ry(b) Rz(-c), world = own x parent's world, origin
// = parent's origin + parent's world^T x the offset.
void MoveWithEigen(const TScene& S, double Time, std::vector<TEigenPlaced>& Out) {
  const double k = std::numbers::pi / 180, f = Time / kDuration;
  for (size_t i = 0; i < S.Order.size(); ++i) {
    const auto& keys = S.Keys[i];
    std::array<double, kParams.size()> v;
    for (size_t p = 0; p < v.size(); ++p) v[p] = keys[0][p] + (keys[1][p] - keys[0][p]) * f;
    const bool top = i % kDepth == 0;
    const Eigen::Matrix3d parentWorld = top ? Eigen::Matrix3d::Identity() : Out[i - 1].World;
    const Eigen::Vector3d parentOrigin = top ? Eigen::Vector3d(960, 540, 0) : Out[i - 1].Origin;
    const double cw = top ? 1920 : 400, ch = top ? 1080 : 300;
    const double fit = std::min(cw / 400, ch / 300);
    const double sx = v[3] * fit * 0.01, sy = v[4] * fit * 0.01;
    const Eigen::Matrix3d rotation = (Eigen::AngleAxisd(v[6] * k, Eigen::Vector3d::UnitX()) *
                                      Eigen::AngleAxisd(v[7] * k, Eigen::Vector3d::UnitY()) *
                                      Eigen::AngleAxisd(-v[5] * k, Eigen::Vector3d::UnitZ()))
                                         .toRotationMatrix();
    const Eigen::Matrix3d own = Eigen::Vector3d(sx, sy, sy).asDiagonal() * rotation;
    const Eigen::Vector3d offset(cw * v[0] * 0.005, ch * v[1] * 0.005, v[2] * ch / 200);
    Out[i].World = own * parentWorld;
    Out[i].Origin = parentOrigin + parentWorld.transpose() * offset;
  }
}

void BM_Move_Eigen(benchmark::State& State) {
  TScene& s = Scene();
  std::vector<TEigenPlaced> placed(s.Order.size());
  // Both compute the same bases.
  const double t = s.NextTime();
  s.Slide->MoveToTime(t, true);
  MoveWithEigen(s, t, placed);
  for (size_t i = 0; i < placed.size(); ++i) {
    const core::T3DBasis& b = s.Order[i]->Basis();
    const double scale = std::max(1.0, placed[i].World.norm());
    if (std::fabs(b.Origin.X - placed[i].Origin.x()) > 1e-2 * std::max(1.0, std::fabs(placed[i].Origin.x())) ||
        std::fabs(b.U.Y - placed[i].World(0, 1)) > 1e-3 * scale ||
        std::fabs(b.W.X - placed[i].World(2, 0)) > 1e-3 * scale) {
      State.SkipWithError("Eigen and MoveToTime disagree");
      return;
    }
  }
  for (auto _ : State) {
    MoveWithEigen(s, s.NextTime(), placed);
    benchmark::DoNotOptimize(placed.back().Origin.x());
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kChains * kDepth);
}
BENCHMARK(BM_Move_Eigen)->Name("MoveToTime/eigen")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  scene::EnsureSceneUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"eigen"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("MoveToTime/xyl", "MoveToTime/eigen",
                      "a slide of 10^4 nested keyframed objects vs Eigen (goal <= 1.5)");
  benchmark::Shutdown();
  return 0;
}
