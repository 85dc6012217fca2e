// Building an options page of 300 lines (a label and an edit box on each,
// keyed "::key<i>") and loading it from a store over a document of 300 keys,
// against what such a page must at least do: making the same 300 captions
// and 300 edit boxes on a control tree and setting each box's text read from
// the same document, in the same run (ratio page / plain; goal <= 1.5).
//
// Headless: both sides build on the control tests' text device (captions
// measure their texts with the fonts layer); nothing is painted. Each pass
// makes a fresh tree and frees it outside the timed part. Medians of 5
// interleaved repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/option_binding.h"
#include "gui/lists/options_list.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"

namespace {

constexpr int kLines = 300;

core::UString U(const std::string& S) { return core::UString(S.begin(), S.end()); }
core::UString KeyOf(int I) { return U("key" + std::to_string(I)); }
core::UString CaptionOf(int I) { return U("Option " + std::to_string(I)); }

core::TRef<ini::TIniFile> MakeDocument() {
  std::string text = "[Main]\n";
  for (int i = 0; i < kLines; ++i) text += "key" + std::to_string(i) + "=value " + std::to_string(i * 7) + "\n";
  core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
  doc->LoadFromBytes(core::TByteString::FromString(text));
  return doc;
}

class TMainStore : public ini::TIniOptionsStore {
 public:
  using TIniOptionsStore::TIniOptionsStore;
  void DoWriteValue(const core::UString& Section, const core::UString& Key, const core::TByteString& Value) override {
    TIniOptionsStore::DoWriteValue(Section.empty() ? u"Main" : Section, Key, Value);
  }
  void DoReadValue(core::TByteString& Value, const core::UString& Section, const core::UString& Key) override {
    TIniOptionsStore::DoReadValue(Value, Section.empty() ? u"Main" : Section, Key);
  }
};

// An edit prop: the box's text is the value.
class TEditProp : public lists::TOptionsProp {
 public:
  using TOptionsProp::TOptionsProp;
  void DoValue(core::UString& Text, const core::UString& Value, bool Write) override {
    auto* edit = static_cast<controls::TFrameEdit*>(ValueControl);
    if (Write)
      edit->SetText(Value);
    else
      Text = edit->GetText();
  }
};

lists::TOptionsProp* CreateEditProp(gui::TDrawFrame* Frame) {
  auto* prop = core::Create<TEditProp>(Frame);
  controls::TFrameEdit* edit = controls::CreateFrameEdit(prop->CreateChildFrame());
  edit->SetSize(0, 22);  // the height only: the line gives the width
  prop->SetControls(edit, nullptr);
  return prop;
}

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  core::TRef<ini::TIniFile> Document = MakeDocument();
  core::TRef<TMainStore> Store = core::New<TMainStore>(Document.Get());
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

gui::TFrameControl* NewRoot(TRig& R) {
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(R.Device->CreateRootFrame().Detach());
  root->SetSize(400, 600);
  return root;
}

void FreeRoot(gui::TFrameControl* Root) {
  gui::THandlerScope scope;
  Root->Free();
}

void BM_Page(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = NewRoot(rig);
    State.ResumeTiming();
    lists::TFrameOptionsList* list = lists::CreateOptionsList(root);
    list->SetSize(400, 600);
    lists::TOptionsLineFormat* format = list->GetLineFormat(1);
    format->Add(12);
    format->Add(150);
    for (int i = 0; i < kLines; ++i) {
      lists::TOptionsLine* line = list->AddLine(1);
      line->AddProp(lists::CreateLabelProp, CaptionOf(i));
      line->AddProp(CreateEditProp)->SetKey(u"::" + KeyOf(i));
    }
    lists::LoadOptionsList(rig.Store.Get(), list);
    State.PauseTiming();
    auto* last = static_cast<controls::TFrameEdit*>(list->Lines.back()->GetPropControl(1));
    if (!last || last->GetText() != U("value " + std::to_string((kLines - 1) * 7)))
      State.SkipWithError("the page did not load its values");
    FreeRoot(root);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kLines);
}

void BM_Plain(benchmark::State& State) {
  TRig& rig = Rig();
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = NewRoot(rig);
    State.ResumeTiming();
    for (int i = 0; i < kLines; ++i) {
      gui::TFrameCaption* caption = gui::NewCaption(root->CreateChildFrame(), u"");
      caption->SetCaption(CaptionOf(i));
      caption->SetBoundsRect({15, i * 30, 145, i * 30 + 20});
      controls::TFrameEdit* edit = controls::CreateFrameEdit(root->CreateChildFrame());
      edit->SetBoundsRect({153, i * 30, 397, i * 30 + 22});
      edit->SetText(rig.Document->ReadString(u"Main", KeyOf(i), u""));
    }
    State.PauseTiming();
    FreeRoot(root);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kLines);
}

BENCHMARK(BM_Page)->Name("OptionsPage300/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Plain)->Name("OptionsPage300/plain")->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  controls::StartScrollBarUnit();
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.push_back(interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  bench::TRatioReporter reporter({"plain"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d lines of a label and an edit box, loaded from a store; the reference makes the same captions "
              "and boxes and sets the texts read from the document)\n",
              kLines);
  reporter.PrintRatio("OptionsPage300/xyl/repeats:5", "OptionsPage300/plain/repeats:5", "OptionsPage300 (median)");
  benchmark::Shutdown();
  return 0;
}
