// The INI document against inih on the same generated project of 200k lines
// (sections of keys and nested object blocks, as a real project has them):
// our load builds the whole editable tree, inih only calls a handler per key.
// Then saving, and key lookups in sections of 10k and 20k keys (the cost per
// lookup must stay flat). Ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <ini.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/log.h"
#include "core/stream.h"
#include "ini/ini_bytes.h"
#include "ini/ini_document.h"

namespace {

constexpr int32_t kProjectLines = 200000;

// Slides of about 40 lines: keys, a picture block with a nested frame block,
// a text block, comments and blank lines.
const std::string& ProjectText() {
  static const std::string text = [] {
    std::string t = "\xEF\xBB\xBF[Main]\r\nTitle=Generated project\r\nVersion=12\r\n\r\n";
    int32_t lines = 4;
    for (int32_t slide = 1; lines < kProjectLines; ++slide) {
      const std::string n = std::to_string(slide);
      t += "[Slide" + n + "]\r\n";
      t += "Name=Slide number " + n + "\r\nDuration=" + std::to_string(3000 + slide % 7 * 250) + "\r\n";
      t += "Transition=Fade\r\nTransitionDuration=1000\r\nBackground=$FF203040\r\n";
      t += "; generated\r\n";
      for (int32_t layer = 0; layer < 3; ++layer) {
        const std::string l = std::to_string(layer);
        t += "object Picture" + l + ":Image\r\n";
        t += "  FileName=C:\\Users\\me\\Pictures\\holiday_" + n + "_" + l + ".jpg\r\n";
        t += "  Left=" + std::to_string(slide * 3 % 640) + "\r\n  Top=" + std::to_string(slide * 7 % 480) +
             "\r\n";
        t += "  Width=1920\r\n  Height=1080\r\n  Opacity=0.75\r\n";
        t += "  object Frame:Border\r\n    Width=3\r\n    Color=$FFFFFFFF\r\n  end\r\n";
        t += "end\r\n";
        lines += 13;
      }
      t += "\r\n";
      lines += 8;
    }
    return t;
  }();
  return text;
}

core::TByteString ProjectBytes() {
  const std::string& t = ProjectText();
  // The loader takes text without the mark; the stream loader drops it.
  return ini::BytesOf(t.data() + 3, int32_t(t.size() - 3));
}

int CountKey(void* User, const char*, const char*, const char*) {
  ++*static_cast<int64_t*>(User);
  return 1;
}

void BM_Load_Inih(benchmark::State& State) {
  const std::string& text = ProjectText();
  for (auto _ : State) {
    int64_t keys = 0;
    ini_parse_string(text.c_str(), CountKey, &keys);
    benchmark::DoNotOptimize(keys);
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Load_Inih)->Unit(benchmark::kMillisecond);

void BM_Load_IniFile(benchmark::State& State) {
  const core::TByteString bytes = ProjectBytes();
  for (auto _ : State) {
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(bytes);
    benchmark::DoNotOptimize(doc->Count());
    // Freeing the tree is not part of loading (inih keeps nothing to free).
    State.PauseTiming();
    doc.Reset();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * bytes.Length());
}
BENCHMARK(BM_Load_IniFile)->Unit(benchmark::kMillisecond);

void BM_LoadStream_IniFile(benchmark::State& State) {
  const std::string& text = ProjectText();
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(text.data(), int32_t(text.size()));
  for (auto _ : State) {
    stream->SetPosition(0);
    auto doc = core::New<ini::TIniFile>();
    doc->LoadFromStream(stream.Get());
    benchmark::DoNotOptimize(doc->Count());
    State.PauseTiming();
    doc.Reset();
    State.ResumeTiming();
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadStream_IniFile)->Unit(benchmark::kMillisecond);

void BM_Save_IniFile(benchmark::State& State) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(ProjectBytes());
  int64_t bytes = 0;
  for (auto _ : State) {
    const core::TByteString text = doc->SaveToBytes(true);
    bytes += text.Length();
    benchmark::DoNotOptimize(text.Data());
  }
  State.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Save_IniFile)->Unit(benchmark::kMillisecond);

void BM_SaveStream_IniFile(benchmark::State& State) {
  auto doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(ProjectBytes());
  auto stream = core::New<core::TMemoryStream>();
  int64_t bytes = 0;
  for (auto _ : State) {
    stream->SetPosition(0);
    doc->SaveToStream(stream.Get(), true);
    bytes += stream->GetPosition();
  }
  State.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SaveStream_IniFile)->Unit(benchmark::kMillisecond);

// Keys named like the numbered keys of an effect store.
std::vector<core::UString> KeyNames(int32_t Count) {
  std::vector<core::UString> names;
  for (int32_t i = 0; i < Count; ++i)
    names.push_back(core::AsciiToUString("Effect_" + std::to_string(i * 7919)));
  return names;
}

void BM_Lookup_IniSection(benchmark::State& State) {
  const int32_t n = int32_t(State.range(0));
  const std::vector<core::UString> names = KeyNames(n);
  auto doc = core::New<ini::TIniFile>();
  ini::TIniSection* section = doc->GetOrAddSection(u"Effects");
  for (const core::UString& name : names) section->GetOrAddValue(name)->SetValue(u"1");
  for (auto _ : State) {
    int64_t found = 0;
    for (const core::UString& name : names) found += section->FindValue(name) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * n);
}
BENCHMARK(BM_Lookup_IniSection)->Arg(10000)->Arg(20000)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("project: %d lines, %zu bytes\n", kProjectLines, ProjectText().size());
  reporter.PrintRatio("BM_Load_IniFile", "BM_Load_Inih", "load, full tree vs inih parse (goal <= 1.5)");
  reporter.PrintRatio("BM_LoadStream_IniFile", "BM_Load_Inih", "load from stream vs inih parse");
  reporter.PrintRatio("BM_Save_IniFile", "BM_Load_Inih", "save vs inih parse");
  // Per lookup: the 20k table does twice the lookups of the 10k one.
  const auto a = reporter.Times().find("BM_Lookup_IniSection/20000");
  const auto b = reporter.Times().find("BM_Lookup_IniSection/10000");
  if (a != reporter.Times().end() && b != reporter.Times().end() && b->second > 0) {
    std::printf("ratio %-44s = %.2f\n", "lookup cost per key, 20k / 10k keys (flat: ~1)",
                a->second / 2 / b->second);
  }
  for (const char* name : {"BM_Save_IniFile", "BM_SaveStream_IniFile"}) {
    auto it = reporter.Rates().find(name);
    if (it != reporter.Rates().end()) std::printf("%-50s %.0f MB/s (goal >= 300)\n", name, it->second / 1e6);
  }
  benchmark::Shutdown();
  return 0;
}
