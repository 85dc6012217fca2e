// A snapshot of the project's undo after one slide of a 1,000-slide project
// changed, against TIniUndo::SaveState of that one section alone on the same
// document, in the same run. After the table the ratio (our time / theirs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/log.h"
#include "ini/ini_document.h"
#include "ini/ini_undo.h"
#include "project/project_undo.h"
#include "project/slides.h"
#include "project/xyl_project.h"

namespace {

constexpr int32_t kSlides = 1000;

core::TRef<project::TXylProject> NewProject() {
  auto Project = core::New<project::TXylProject>();
  for (int32_t I = 0; I < kSlides; ++I) {
    project::TSlide* Slide = Project->GetSlides()->AddNew(false);
    Slide->SetDuration(3000 + I);
    Slide->WriteString(u"::note:", u"a slide with some text of its own");
  }
  return Project;
}

void BM_Undo_xyl(benchmark::State& State) {
  auto Project = NewProject();
  auto Undo = core::New<project::TXylUndo>(Project.Get());
  Project->SetUndo(Undo);
  Undo->Commit();
  int32_t Step = 0;
  for (auto _ : State) {
    project::TSlide* Slide = Project->GetSlides()->GetItem(500);
    Slide->WriteInteger(u"::step:0", ++Step);
    Undo->MarkChanged(500);
    Undo->Commit();
  }
}
BENCHMARK(BM_Undo_xyl)->Unit(benchmark::kMicrosecond);

void BM_Undo_ini_section(benchmark::State& State) {
  auto Project = NewProject();
  auto Undo = core::New<project::TXylUndo>(Project.Get());
  Project->SetUndo(Undo);
  Undo->Commit();  // the document as the project's undo leaves it
  ini::TIniFile* Document = Project->GetDocument();
  auto History = ini::TIniUndo::CreateForDocument(false);
  History->Document = Document;
  History->Reset();
  ini::TIniSection* Section = Document->FindSection(u"Slide501");
  int32_t Step = 0;
  for (auto _ : State) {
    Section->WriteValueString(u"step", core::IntToUString(++Step));
    std::vector<ini::TIniSection*> Changed{Section};
    History->SaveState(&Changed);
  }
}
BENCHMARK(BM_Undo_ini_section)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster; goal 3 or below)\n");
  reporter.PrintRatio("BM_Undo_xyl", "BM_Undo_ini_section");
  benchmark::Shutdown();
  return 0;
}
