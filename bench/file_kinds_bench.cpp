// File kinds by extension: ExtIndexInList against the video list for 10^6
// file names (folders with dots, both separators, extensions in random
// capitals, a third of them no video, some without extension), against a
// std::unordered_set lookup of the lower-cased extension taken with the
// standard library, in the same run. After the table the ratio (our time /
// the set's; below 1 is faster; goal 1.5 or below) follows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "project/file_kinds.h"

namespace {

constexpr int32_t kNames = 1000000;

const char16_t* const kVideo[] = {u"avi", u"mpg", u"mpeg", u"mpe", u"mp2", u"mov", u"mp4", u"mkv",
                                  u"divx", u"xvid", u"3gp", u"wmv", u"flv", u"rm", u"ram", u"rmvb",
                                  u"mts", u"m2ts", u"m2v", u"m2t", u"f4v", u"webm"};
const char16_t* const kOther[] = {u"jpg", u"png", u"mp3", u"txt", u"xyl", u"gif", u"wav", u"docx"};

const std::vector<std::u16string>& Names() {
  static const std::vector<std::u16string> names = [] {
    std::mt19937 random(99);
    std::vector<std::u16string> out;
    out.reserve(kNames);
    for (int32_t i = 0; i < kNames; ++i) {
      std::u16string name = random() % 2 ? u"/home/user/Videos/trip.2019/" : u"C:\\Users\\me\\clips.old\\";
      name += u"clip_" + std::u16string(1, char16_t(u'a' + random() % 26)) + u"_" +
              std::u16string(1, char16_t(u'0' + random() % 10));
      const uint32_t kind = random() % 12;
      if (kind == 0) {
        out.push_back(std::move(name));  // no extension
        continue;
      }
      std::u16string ext = kind < 8 ? kVideo[random() % std::size(kVideo)] : kOther[random() % std::size(kOther)];
      for (char16_t& c : ext)
        if (c >= u'a' && c <= u'z' && random() % 2) c = char16_t(c - 32);
      out.push_back(name + u"." + ext);
    }
    return out;
  }();
  return names;
}

int64_t ExpectedFound() {
  static const int64_t found = [] {
    int64_t n = 0;
    for (const std::u16string& name : Names()) n += project::ExtIndexInList(name, project::kVideoExtensions) >= 0;
    return n;
  }();
  return found;
}

void BM_VideoExtension_xyl(benchmark::State& State) {
  const std::vector<std::u16string>& names = Names();
  int64_t found = 0;
  for (auto _ : State)
    for (const std::u16string& name : names) found += project::ExtIndexInList(name, project::kVideoExtensions) >= 0;
  benchmark::DoNotOptimize(found);
  if (found != int64_t(State.iterations()) * ExpectedFound()) State.SkipWithError("wrong number found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kNames);
}
BENCHMARK(BM_VideoExtension_xyl)->Unit(benchmark::kMillisecond);

// The extension after the last dot of the last path element, lower-cased
// (every extension of the lists is ASCII).
std::u16string LowerExtension(const std::u16string& Name) {
  const size_t dot = Name.find_last_of(u'.');
  const size_t separator = Name.find_last_of(u"/\\");
  if (dot == std::u16string::npos || (separator != std::u16string::npos && dot < separator)) return {};
  std::u16string ext = Name.substr(dot + 1);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return ext;
}

void BM_VideoExtension_set(benchmark::State& State) {
  const std::unordered_set<std::u16string> set(std::begin(kVideo), std::end(kVideo));
  const std::vector<std::u16string>& names = Names();
  int64_t found = 0;
  for (auto _ : State)
    for (const std::u16string& name : names) found += set.count(LowerExtension(name));
  benchmark::DoNotOptimize(found);
  if (found != int64_t(State.iterations()) * ExpectedFound()) State.SkipWithError("wrong number found");
  State.SetItemsProcessed(int64_t(State.iterations()) * kNames);
}
BENCHMARK(BM_VideoExtension_set)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 1.5 or below)\n");
  reporter.PrintRatio("BM_VideoExtension_xyl", "BM_VideoExtension_set");
  benchmark::Shutdown();
  return 0;
}
