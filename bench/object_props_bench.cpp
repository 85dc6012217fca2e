// Property sets stepped frame by frame: UpdateToTime of many sets with four
// keyframes over all groups (one group eased by a modifier) against a plain
// loop interpolating the same fifteen floats from cached keyframe arrays.
//
// Each run of either loop steps the same frames: one whole pass over the
// slide from its begin, so both are timed over the same mix of frames (a
// frame inside the eased stretch runs every set's modifier and costs more).
// Sized by time instead, a faster build would run further into that stretch
// and be timed over dearer frames than a slower one. A smoke run steps a
// few frames only.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/smoke_run.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "ini/ini_document.h"
#include "scene/object_props.h"
#include "scene/scene_units.h"

namespace {

constexpr int32_t kSets = 100000;
constexpr int32_t kVariants = 16;  // distinct blocks, shared by the sets
constexpr int32_t kDuration = 8000;
constexpr double kFrame = 1000.0 / 60;

// The frames of one pass as the loops step them: from 0 by kFrame until the
// time passes the duration and starts again.
constexpr int64_t PassFrames() {
  int64_t n = 0;
  for (double t = 0; t <= kDuration; t += kFrame) ++n;
  return n;
}

int64_t FramesPerRun() { return bench::SmokeRun() ? 4 : PassFrames(); }

core::TRef<ini::TIniFile> Variant(int32_t V) {
  std::string text = "object Obj:Image\r\n";
  const int32_t times[4] = {0, 1000 + V * 97, 4000 + V * 31, 7000 - V * 13};
  for (int32_t k = 0; k < 4; ++k) {
    text += "  object KeyPoint" + std::to_string(k + 1) +
            ":KeyPoint\r\n    Time=" + std::to_string(times[k]) + "\r\n    grps=255\r\n";
    const std::string v = std::to_string(10 + k * 7 + V);
    text += "    Opacity=" + v + "\r\n    Position=" + v + ",-" + v + "\r\n    ZPos=" + v +
            "\r\n    ScaleX=" + v + "\r\n    ScaleY=" + v + "\r\n    Angle=" + v + "\r\n    AngleX=" + v +
            "\r\n    AngleY=" + v + "\r\n    CenterPos=" + v + "," + v + "\r\n    Blur=" + v +
            "\r\n    Zoom=" + std::to_string(100 + k * 10) + "\r\n    OffsX=" + v + "\r\n    OffsY=" + v +
            "\r\n";
    if (k == 1) text += "    object Ease:Mod\r\n      dst=Pos.T\r\n      fn=value*value\r\n    end\r\n";
    text += "  end\r\n";
  }
  text += "end\r\n";
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(text));
  return doc;
}

struct TSets {
  std::vector<core::TRef<ini::TIniFile>> Docs;
  std::vector<core::TRef<scene::TXylObjectProps>> Props;
  TSets() {
    for (int32_t v = 0; v < kVariants; ++v) Docs.push_back(Variant(v));
    Props.reserve(kSets);
    for (int32_t i = 0; i < kSets; ++i) {
      Props.push_back(core::New<scene::TXylObjectProps>());
      Props.back()->LoadFromIni(Docs[size_t(i % kVariants)]->FindObject(u"Obj"), kDuration, 0, 0);
    }
  }
};

TSets& Sets() {
  static TSets sets;
  return sets;
}

void BM_Update_Xyl(benchmark::State& State) {
  TSets& sets = Sets();
  double t = 0;
  float sink = 0;
  for (auto _ : State) {
    for (const core::TRef<scene::TXylObjectProps>& props : sets.Props) {
      props->UpdateToTime(t, false);
      sink += props->Values[0];
    }
    t += kFrame;
    if (t > kDuration) t = 0;
  }
  benchmark::DoNotOptimize(sink);
  State.SetItemsProcessed(int64_t(State.iterations()) * kSets);
}
BENCHMARK(BM_Update_Xyl)
    ->Name("UpdateToTime/xyl")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(FramesPerRun());

// The same sets as cached arrays: times and values per keyframe, one
// bracket index per set, a linear blend of the fifteen floats.
void BM_Update_Plain(benchmark::State& State) {
  TSets& sets = Sets();
  struct TPlain {
    std::array<double, 4> Times;
    std::array<std::array<float, 15>, 4> Values;
    int32_t Left = 0;
    std::array<float, 15> Current;
  };
  std::vector<TPlain> plain(kSets);
  for (int32_t i = 0; i < kSets; ++i) {
    const scene::TXylObjectProps* p = sets.Props[size_t(i)].Get();
    for (int32_t k = 0; k < 4; ++k) {
      plain[size_t(i)].Times[size_t(k)] = p->KeyFrame(k)->Time;
      for (int32_t v = 0; v < 15; ++v)
        plain[size_t(i)].Values[size_t(k)][size_t(v)] = p->KeyFrame(k)->StoredValue(v);
    }
  }
  double t = 0;
  float sink = 0;
  for (auto _ : State) {
    for (TPlain& p : plain) {
      while (p.Left > 0 && t < p.Times[size_t(p.Left)]) --p.Left;
      while (p.Left < 3 && t >= p.Times[size_t(p.Left + 1)]) ++p.Left;
      const int32_t r = p.Left < 3 ? p.Left + 1 : 3;
      const double length = p.Times[size_t(r)] - p.Times[size_t(p.Left)];
      const double f = length > 0.0001 ? (t - p.Times[size_t(p.Left)]) / length : 0;
      for (size_t v = 0; v < 15; ++v) {
        const double a = p.Values[size_t(p.Left)][v], b = p.Values[size_t(r)][v];
        p.Current[v] = float(a + (b - a) * f);
      }
      sink += p.Current[0];
    }
    t += kFrame;
    if (t > kDuration) t = 0;
  }
  benchmark::DoNotOptimize(sink);
  State.SetItemsProcessed(int64_t(State.iterations()) * kSets);
}
BENCHMARK(BM_Update_Plain)
    ->Name("UpdateToTime/plain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(FramesPerRun());

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  scene::EnsureSceneUnits();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"plain"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The runs are named with their fixed frame count.
  const std::string frames = "/iterations:" + std::to_string(FramesPerRun());
  reporter.PrintRatio("UpdateToTime/xyl" + frames, "UpdateToTime/plain" + frames,
                      "100000 property sets per frame vs a plain interpolation loop (goal <= 2.0)");
  benchmark::Shutdown();
  return 0;
}
