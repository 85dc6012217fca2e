// Copying 200 slides to the clipboard and pasting them into another project
// against saving the same sections to bytes and loading them back: the
// clipboard's own work (slide copies, clips, GUIDs, the text conversions and
// the insertion) over what any document round trip costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/byte_string.h"
#include "core/linked_units.h"
#include "core/log.h"
#include "core/ref_object.h"
#include "gui/core/clipboard.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "platform/window/clipboard.h"
#include "project/program_services.h"
#include "project/slides.h"
#include "project/slides_clipboard.h"
#include "project/xyl_project.h"

namespace {

// Builds a project of 200 selected slides once and times a copy to the clipboard followed by a
// paste into a new project. The reference takes the sections BuildSlidesClipboard makes from the
// same project, saves them to bytes and loads them back. Two more benchmarks time the copy and the
// paste by themselves. Each benchmark gathers its results in a flag and reports an error after its
// loop if a step failed. main installs the clipboard and the program settings before anything
// touches a project.
constexpr int32_t kSlides = 200;

core::UString Number(int32_t N) { return core::IntToUString(N); }

// 200 slides, each with a text, a picture with three keyframes and a video
// of one of 20 shared clips; all selected.
core::TRef<project::TXylProject> SourceProject() {
  core::TRef<project::TXylProject> p = core::New<project::TXylProject>();
  ini::TIniSection* tracks = p->GetTracksSection(false);
  // The clips are made first, under the GUIDs {CLIP-0} to {CLIP-19}, which the videos below refer
  // to.
  for (int32_t c = 0; c < 20; ++c) {
    ini::TIniObject* clip = ini::TIniObject::Create(tracks, u"Clip" + Number(c), u"VideoClip");
    clip->WriteValueString(u"ClipGUID", u"{CLIP-" + Number(c) + u"}");
    clip->WriteValueString(u"FileName", u"/media/clip" + Number(c) + u".mp4");
    clip->WriteValueString(u"Duration", u"10000");
  }
  for (int32_t s = 0; s < kSlides; ++s) {
    project::TSlide* slide = p->GetSlides()->AddNew(false);
    // Each slide gets a duration of its own, from 3000 to 3199.
    slide->SetDuration(3000 + s);
    ini::TIniObject* root = slide->GetRootObject();
    ini::TIniObject* text = ini::TIniObject::Create(root, u"Text1", u"Text");
    text->WriteValueString(u"GUID", u"{TEXT-" + Number(s) + u"}");
    text->WriteValueString(u"Text", u"\"Slide " + Number(s) + u" of the show\"");
    text->WriteValueString(u"FontName", u"Arial");
    ini::TIniObject* image = ini::TIniObject::Create(root, u"Image1", u"Image");
    image->WriteValueString(u"GUID", u"{IMAGE-" + Number(s) + u"}");
    image->WriteValueString(u"FileName", u"/media/picture" + Number(s) + u".jpg");
    // Three keyframes, at times 1000, 2000 and 3000.
    for (int32_t k = 1; k <= 3; ++k) {
      ini::TIniObject* key = ini::TIniObject::Create(image, u"KeyPoint" + Number(k), u"KeyPoint");
      key->WriteValueString(u"Time", Number(k * 1000));
      key->WriteValueString(u"ScaleX", u"100");
      key->WriteValueString(u"ScaleY", u"100");
      key->WriteValueString(u"Position", u"0,0");
    }
    ini::TIniObject* video = ini::TIniObject::Create(root, u"Video1", u"Video");
    video->WriteValueString(u"GUID", u"{VIDEO-" + Number(s) + u"}");
    // Slide 47 refers to {CLIP-7}, as do slides 7, 27 and so on, so each clip is shared by 10 of
    // the 200 slides.
    video->WriteValueString(u"ClipGUID", u"{CLIP-" + Number(s % 20) + u"}");
    // The benchmarks copy the selected slides, so a slide left out here would be missing from the
    // count checked after the paste.
    slide->SetSelected(true);
  }
  return p;
}

// Program settings of the benchmark's own (the slides read their defaults there).
class TBenchProgram : public project::TProgramServices {
 public:
  ini::TOptionsStore* GetSettings() override { return Store_.Get(); }

 private:
  // Must stay declared before Store_: members are initialized in order of declaration, and Store_
  // is built on this file.
  core::TRef<ini::TIniFile> Settings_ = core::New<ini::TIniFile>();
  core::TRef<ini::TIniOptionsStore> Store_ = core::New<ini::TIniOptionsStore>(Settings_.Get());
};

struct TFixture {
  core::TRef<project::TXylProject> Source = SourceProject();
};
// Made on first use and kept until the process ends, so all the benchmarks copy from the same
// source project.
TFixture& Fixture() {
  static TFixture* f = new TFixture;
  return *f;
}

void BM_Clipboard_Xyl(benchmark::State& State) {
  // Fetched ahead of the loop, so that building the source project on first use is not timed.
  project::TXylProject* source = Fixture().Source.Get();
  bool ok = true;
  for (auto _ : State) {
    State.PauseTiming();
    // Every iteration pastes into a fresh project, so the target does not grow from one to the
    // next. Making it and its first slide is outside the timing.
    core::TRef<project::TXylProject> target = core::New<project::TXylProject>();
    target->GetSlides()->AddNew(false);
    State.ResumeTiming();
    ok &= project::CopySelectedSlides(source, nullptr);
    ok &= project::PasteSlides(target.Get());
    State.PauseTiming();
    // The 200 pasted slides and the one added beforehand: 201.
    ok &= target->GetSlides()->GetCount() == kSlides + 1;
    // Drops the project while the clock is stopped, so freeing its slides is not counted as
    // clipboard work.
    target = nullptr;
    State.ResumeTiming();
  }
  if (!ok) State.SkipWithError("the slides did not arrive");
}
BENCHMARK(BM_Clipboard_Xyl)->Name("SlidesClipboard/xyl")->Unit(benchmark::kMillisecond);

// The two halves alone, to see where the time goes.
void BM_Clipboard_Copy(benchmark::State& State) {
  bool ok = true;
  for (auto _ : State) ok &= project::CopySelectedSlides(Fixture().Source.Get(), nullptr);
  if (!ok) State.SkipWithError("nothing was copied");
}
BENCHMARK(BM_Clipboard_Copy)->Name("SlidesClipboard/copy")->Unit(benchmark::kMillisecond);

void BM_Clipboard_Paste(benchmark::State& State) {
  // One copy before the loop fills the clipboard, and every iteration pastes that same content.
  // The target starts without a slide here, unlike in the benchmark of both halves.
  bool ok = project::CopySelectedSlides(Fixture().Source.Get(), nullptr);
  for (auto _ : State) {
    State.PauseTiming();
    core::TRef<project::TXylProject> target = core::New<project::TXylProject>();
    State.ResumeTiming();
    ok &= project::PasteSlides(target.Get());
    State.PauseTiming();
    target = nullptr;
    State.ResumeTiming();
  }
  if (!ok) State.SkipWithError("nothing was pasted");
}
BENCHMARK(BM_Clipboard_Paste)->Name("SlidesClipboard/paste")->Unit(benchmark::kMillisecond);

// The sections are built once, outside the loop, so the reference pays for saving, loading and
// releasing the loaded document, but not for making the slide copies.
void BM_Clipboard_SaveLoad(benchmark::State& State) {
  // The same sections as one document.
  core::TRef<ini::TIniFile> sections = project::BuildSlidesClipboard(Fixture().Source.Get(), nullptr);
  bool ok = true;
  for (auto _ : State) {
    const core::TByteString bytes = sections->SaveToBytes(true);
    core::TRef<ini::TIniFile> back = core::New<ini::TIniFile>();
    ok &= back->LoadFromBytes(bytes);
    // Compares only the number of sections, which is cheap enough to stay inside the timed loop.
    ok &= back->SectionCount() == sections->SectionCount();
  }
  if (!ok) State.SkipWithError("the round trip lost sections");
}
BENCHMARK(BM_Clipboard_SaveLoad)->Name("SlidesClipboard/saveload")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  platform::SetClipboardBackend({});  // this process's stand-in clipboard
  // Has to come before the first call of Fixture(), whose slides read their defaults from these
  // settings.
  project::SetProgramServices(core::New<TBenchProgram>().Get());
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter({"saveload"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Only the full copy and paste is set against the round trip here.
  reporter.PrintRatio("SlidesClipboard/xyl", "SlidesClipboard/saveload",
                      "copy + paste of 200 slides vs SaveToBytes + LoadFromBytes of the same sections (goal <= 2)");
  benchmark::Shutdown();
  return 0;
}
