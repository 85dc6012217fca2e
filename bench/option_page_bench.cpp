// Filling a 100-line options page from an INI store and painting it: the
// document parsed, a page of a label and a number field per line built,
// loaded through the store (each value clamped and written with the
// field's decimals) and painted; against what such a page must at least do:
// a plain INI reader written here parsing the same text, and 100 captions
// and 100 value texts made as plain captions and painted, in the same run
// (ratio page / plain; goal <= 1.5).
//
// Headless: both sides paint into the same memory drawer (the control
// tests' canvas), no window is timed; every text the page draws (its labels
// and its field texts) the reference draws as well. Each pass builds a fresh
// tree and frees it outside the timed part. Medians of 5 interleaved
// repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "core/utf8.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/option_props.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/frame_caption.h"
#include "gui/core/tests/control_fixture.h"
#include "gui/lists/option_binding.h"
#include "gui/lists/options_list.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"

namespace {

constexpr int kLines = 100;
constexpr int kWidth = 400, kHeight = kLines * 32;

core::UString U(const std::string& S) { return core::UString(S.begin(), S.end()); }
std::string KeyOf(int I) { return "key" + std::to_string(I); }
std::string CaptionOf(int I) { return "Option " + std::to_string(I); }
// Values with one or two decimals, as the fields write them back.
std::string ValueOf(int I) { return std::to_string(I * 7 % 1000) + "." + std::to_string(I % 9 + 1); }

std::string MakeText() {
  std::string text = "; an options file\n[Main]\n";
  for (int i = 0; i < kLines; ++i) text += KeyOf(i) + " = " + ValueOf(i) + "\n";
  return text;
}

class TMainStore : public ini::TIniOptionsStore {
 public:
  using TIniOptionsStore::TIniOptionsStore;
  void DoWriteValue(const core::UString& Section, const core::UString& Key,
                    const core::TByteString& Value) override {
    TIniOptionsStore::DoWriteValue(Section.empty() ? u"Main" : Section, Key, Value);
  }
  void DoReadValue(core::TByteString& Value, const core::UString& Section,
                   const core::UString& Key) override {
    TIniOptionsStore::DoReadValue(Value, Section.empty() ? u"Main" : Section, Key);
  }
};

// The reference's reader: sections, "key = value" lines with blanks
// trimmed, ";" and "#" comments; the pairs in file order.
struct TPlainIni {
  std::vector<std::pair<std::string, std::string>> Pairs;  // "section/key", value
  void Parse(std::string_view Text) {
    Pairs.clear();
    std::string section;
    auto trim = [](std::string_view S) {
      while (!S.empty() && unsigned(S.front()) <= 32) S.remove_prefix(1);
      while (!S.empty() && unsigned(S.back()) <= 32) S.remove_suffix(1);
      return S;
    };
    while (!Text.empty()) {
      const size_t end = Text.find('\n');
      std::string_view line = trim(Text.substr(0, end));
      Text.remove_prefix(end == std::string_view::npos ? Text.size() : end + 1);
      if (line.empty() || line[0] == ';' || line[0] == '#') continue;
      if (line[0] == '[') {
        section = std::string(line.substr(1, line.find(']') - 1));
        continue;
      }
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      Pairs.emplace_back(section + "/" + std::string(trim(line.substr(0, eq))),
                         std::string(trim(line.substr(eq + 1))));
    }
  }
};

struct TRig {
  core::TRef<gui::fixture::TTextDevice> Device = core::New<gui::fixture::TTextDevice>();
  gui::fixture::TPaintingCanvas Canvas{kWidth, kHeight};
  std::string Text = MakeText();
  TRig() { Canvas.RecordTexts = false; }
};

TRig& Rig() {
  static TRig* rig = new TRig;  // kept to the end: the benchmark's last run may still read it
  return *rig;
}

gui::TFrameControl* NewRoot(TRig& R) {
  gui::TFrameControl* root = core::Create<gui::TFrameControl>(R.Device->CreateRootFrame().Detach());
  root->SetSize(kWidth, kHeight);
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
    core::TRef<ini::TIniFile> doc = core::New<ini::TIniFile>();
    doc->LoadFromBytes(core::TByteString::FromString(rig.Text));
    core::TRef<TMainStore> store = core::New<TMainStore>(doc.Get());
    lists::TFrameOptionsList* list = lists::CreateOptionsList(root);
    list->SetSize(kWidth, kHeight);
    list->NoScroll = 1;
    lists::TOptionsLineFormat* format = list->GetLineFormat(1);
    format->Add(12);
    format->Add(150);
    for (int i = 0; i < kLines; ++i) {
      lists::TOptionsLine* line = list->AddLine(1);
      line->AddProp(lists::CreateLabelProp, U(CaptionOf(i)));
      line->AddProp(controls::CreateFloatEditProp, u"min:0;max:1000;dec:2;def:15")
          ->SetKey(u"::" + U(KeyOf(i)));
    }
    lists::LoadOptionsList(store.Get(), list);
    gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    State.PauseTiming();
    if (list->Lines.back()->Props[1]->GetValue() != U(ValueOf(kLines - 1)))
      State.SkipWithError("the page did not load its values");
    FreeRoot(root);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kLines);
}

void BM_Plain(benchmark::State& State) {
  TRig& rig = Rig();
  TPlainIni ini;
  for (auto _ : State) {
    State.PauseTiming();
    gui::TFrameControl* root = NewRoot(rig);
    State.ResumeTiming();
    ini.Parse(rig.Text);
    for (int i = 0; i < kLines; ++i) {
      gui::TFrameCaption* caption = gui::NewCaption(root->CreateChildFrame(), u"");
      caption->SetCaption(U(CaptionOf(i)));
      caption->SetBoundsRect({15, i * 30, 145, i * 30 + 20});
      gui::TFrameCaption* value = gui::NewCaption(root->CreateChildFrame(), u"");
      value->SetCaption(core::UTF8ToUTF16(ini.Pairs[size_t(i)].second));
      value->SetBoundsRect({157, i * 30, 397, i * 30 + 22});
    }
    gui::fixture::ExposeAndPaint(root->Frame, rig.Device.Get(), &rig.Canvas, kWidth, kHeight);
    State.PauseTiming();
    if (ini.Pairs.size() != size_t(kLines)) State.SkipWithError("the reader missed lines");
    FreeRoot(root);
    State.ResumeTiming();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kLines);
}

BENCHMARK(BM_Page)->Name("OptionPage100/xyl")->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Plain)->Name("OptionPage100/plain")->Unit(benchmark::kMillisecond)->Repetitions(5);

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
  std::printf(
      "(%d lines of a label and a number field, parsed, loaded from a store and painted; the reference "
      "parses with a plain reader and paints the same captions and value texts)\n",
      kLines);
  reporter.PrintRatio("OptionPage100/xyl/repeats:5", "OptionPage100/plain/repeats:5",
                      "OptionPage100 (median)");
  benchmark::Shutdown();
  return 0;
}
