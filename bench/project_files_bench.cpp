// Opening and saving a 500-slide project: reading the file and loading the
// project from its document (taken over, as the opener hands it) against
// reading the file into a document alone,
// and the project's safe save (the prepared copy written through a new file
// beside the old one) against saving the same document as it stands.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/project_load_save.h"
#include "project/xyl_project.h"

namespace {

constexpr int32_t kSlides = 500;

// Slides as the editor writes them: a root of eight objects, each with its
// keys and two keyframes.
std::string ProjectText(const std::string& Folder) {
  std::string t = "[Main]\nfiletype=Project file of Xylomar\nglobalversion=1\nminorversion=33\n"
                  "ProjectFilePath=" + Folder + "/Trip.xyl\nopt_scr_width=1920\nopt_scr_height=1080\n"
                  "object Music:Music\nend\n";
  for (int32_t s = 1; s <= kSlides; ++s) {
    t += "\n[Slide" + std::to_string(s) + "]\nSlideID=" + std::to_string(s) + "\nDefDuration=5000\n";
    t += "object Container:Root\n";
    for (int32_t o = 0; o < 8; ++o) {
      t += "  object Picture" + std::to_string(o) + ":Image\n    GUID={0000" + std::to_string(s * 10 + o) +
           "-1111-2222-3333-444455556666}\n    ImageName=" + Folder + "/pics/p" + std::to_string(s) + "_" +
           std::to_string(o) + ".jpg\n    Left=0.125\n    Top=0.25\n    Width=0.5\n    Height=0.375\n"
           "    Alpha=1\n    Angle=0\n    ScaleMode=1\n";
      for (int32_t k = 0; k < 2; ++k)
        t += "    object K" + std::to_string(k) + ":KeyPoint\n      Time=" + std::to_string(k * 2500) +
             "\n      Left=0.1\n      Zoom=1.05\n    end\n";
      t += "  end\n";
    }
    t += "end\nobject TheEffect:AnEffect\n  ref=default\n  stdidx=0\nend\n";
  }
  t += "\n[Times]\nopt_slidescount=" + std::to_string(kSlides) + "\n";
  for (int32_t s = 1; s <= kSlides; ++s) t += "opt_synchpos" + std::to_string(s) + "=" + std::to_string(s * 5000) + "\n";
  return t;
}

struct TFiles {
  TFiles() {
    char pattern[] = "/tmp/xyl_project_bench_XXXXXX";
    Folder = ::mkdtemp(pattern) ? pattern : "/tmp";
    Source = Folder + "/Trip.xyl";
    Text = ProjectText(Folder);
    // As the editor writes it: UTF-8 with a byte-order mark.
    std::ofstream(Source, std::ios::binary) << "\xEF\xBB\xBF" << Text;
    // The pictures are there, as when a project is opened where it was saved.
    (void)!std::system(("mkdir -p '" + Folder + "/pics'").c_str());
    for (int32_t s = 1; s <= kSlides; ++s)
      for (int32_t o = 0; o < 8; ++o)
        std::ofstream(Folder + "/pics/p" + std::to_string(s) + "_" + std::to_string(o) + ".jpg");
  }
  ~TFiles() { (void)!std::system(("rm -rf '" + Folder + "'").c_str()); }
  std::string Folder, Source, Text;
};

TFiles& Files() {
  static TFiles files;
  return files;
}

core::UString U16(const std::string& S) { return core::UTF8ToUTF16(S); }

void BM_Open_Xyl(benchmark::State& State) {
  for (auto _ : State) {
    auto d = core::New<ini::TIniFile>();
    d->LoadFromFile(U16(Files().Source));
    auto p = core::New<project::TXylProject>();
    if (!p->LoadFromIni(d.Get(), U16(Files().Source), true)) State.SkipWithError("not loaded");
    benchmark::DoNotOptimize(p->GetSlides()->GetCount());
  }
}
BENCHMARK(BM_Open_Xyl)->Name("Open500/xyl")->Unit(benchmark::kMillisecond);

// The same with the document copied into the project (callers that keep theirs).
void BM_Open_XylCopy(benchmark::State& State) {
  for (auto _ : State) {
    auto d = core::New<ini::TIniFile>();
    d->LoadFromFile(U16(Files().Source));
    auto p = core::New<project::TXylProject>();
    if (!p->LoadFromIni(d.Get(), U16(Files().Source))) State.SkipWithError("not loaded");
    benchmark::DoNotOptimize(p->GetSlides()->GetCount());
  }
}
BENCHMARK(BM_Open_XylCopy)->Name("Open500/xyl_copy")->Unit(benchmark::kMillisecond);

void BM_Open_IniFile(benchmark::State& State) {
  for (auto _ : State) {
    auto d = core::New<ini::TIniFile>();
    d->LoadFromFile(U16(Files().Source));
    benchmark::DoNotOptimize(d->SectionCount());
  }
}
BENCHMARK(BM_Open_IniFile)->Name("Open500/inifile")->Unit(benchmark::kMillisecond);

core::TRef<project::TXylProject> LoadedProject() {
  auto d = core::New<ini::TIniFile>();
  d->LoadFromFile(U16(Files().Source));
  auto p = core::New<project::TXylProject>();
  p->LoadFromIni(d.Get(), U16(Files().Source));
  return p;
}

void BM_Save_Xyl(benchmark::State& State) {
  auto p = LoadedProject();
  const core::UString target = U16(Files().Folder + "/Saved.xyl");
  for (auto _ : State)
    if (!project::SaveProjectToFile(target, project::kSaveModeSave, project::kOutputEditorSave, p.Get(), nullptr))
      State.SkipWithError("not saved");
}
BENCHMARK(BM_Save_Xyl)->Name("Save500/xyl")->Unit(benchmark::kMillisecond);

void BM_Save_IniFile(benchmark::State& State) {
  auto p = LoadedProject();
  const core::UString target = U16(Files().Folder + "/Plain.xyl");
  for (auto _ : State)
    if (!p->GetDocument()->SaveToFile(target)) State.SkipWithError("not saved");
}
BENCHMARK(BM_Save_IniFile)->Name("Save500/inifile")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  // Objects kept until exit (the formula functions) are no leak of the run.
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"inifile"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("project: %d slides, %zu bytes\n", kSlides, Files().Text.size());
  reporter.PrintRatio("Open500/xyl", "Open500/inifile", "open: load + project vs document alone (goal <= 1.5)");
  reporter.PrintRatio("Open500/xyl_copy", "Open500/inifile", "open, document copied vs document alone");
  reporter.PrintRatio("Save500/xyl", "Save500/inifile", "save: prepared safe save vs document save (goal <= 1.3)");
  benchmark::Shutdown();
  return 0;
}
