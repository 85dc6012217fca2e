// Key and mouse decoding: 10^5 window messages (key downs, characters, key
// ups, moves, presses, releases, double clicks) decoded into a form's
// keyboard and mouse events with one listener, against unpacking their
// wParam and lParam alone into the same sums. After the table the pair is
// printed as a ratio ours / reference.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "gui/core/forms.h"
#include "gui/core/input_decoding.h"
#include "platform/window/input_messages.h"

namespace {

using namespace platform;

struct TMessage {
  uint32_t Message;
  uint64_t WParam;
  int64_t LParam;
};

std::vector<TMessage> Messages() {
  std::vector<TMessage> m;
  m.reserve(100000);
  for (uint32_t i = 0; m.size() < 100000; ++i) {
    const uint32_t key = 'A' + i % 26;
    const int64_t l = KeyParam(1, 0x1E, false, false, false, false);
    m.push_back({WM_KEYDOWN, key, l});
    m.push_back({WM_CHAR, key + 32, l});
    m.push_back({WM_KEYUP, key, KeyParam(1, 0x1E, false, false, true, true)});
    const int64_t p = MakePointParam(int32_t(i % 640), int32_t(i % 480));
    m.push_back({WM_MOUSEMOVE, 0, p});
    m.push_back({WM_LBUTTONDOWN, MK_LBUTTON, p});
    m.push_back({WM_LBUTTONUP, 0, p});
    m.push_back({WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, p});
    m.push_back({WM_RBUTTONUP, MK_CONTROL, p});
    m.push_back({WM_LBUTTONDBLCLK, MK_LBUTTON, p});
    m.push_back({WM_MOUSEMOVE, MK_SHIFT, p});
  }
  m.resize(100000);
  return m;
}

class TController final : public gui::TFormController {
 public:
  using TFormController::TFormController;
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, 640, 480}; }
};

class TSum final : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject*, int32_t Tag, void* Param) override {
    if (Tag == gui::feKeyboard) {
      const auto* k = static_cast<gui::TKeybordData*>(Param);
      Sum += k->Shift + k->Key + uint32_t(k->Kind);
    } else {
      const auto* d = static_cast<gui::TMouseData*>(Param);
      Sum += d->Shift + uint32_t(d->X + d->Y + d->Button + d->Kind);
    }
  }
  uint64_t Sum = 0;
};

void BM_Decode_FormEvents(benchmark::State& State) {
  const std::vector<TMessage> messages = Messages();
  core::TRef<gui::TKrForm> form = core::New<gui::TKrForm>([](gui::TKrForm* F) { new TController(F); });
  core::TRef<TSum> sum = core::New<TSum>();
  form->Events()->AddCodes({gui::feKeyboard, gui::feMouse}, sum.Get());
  gui::TKeyDecodeState state;
  for (auto _ : State) {
    for (const TMessage& m : messages)
      if (!gui::DecodeKeyMessage(0, m.Message, m.WParam, m.LParam, *form, state, true))
        gui::DecodeMouseMessage(0, m.Message, m.WParam, m.LParam, *form);
    benchmark::DoNotOptimize(sum->Sum);
  }
}

// Not the goal's pair: the same decoding into a sink that calls the listener
// itself (no form, no event list), the least a decoder that hands each
// message to a listener through the sink's and the listener's virtual calls
// can cost; its ratio shows how much of ours is the form's dispatch.
class TDirectSink final : public gui::TInputSink {
 public:
  explicit TDirectSink(os::TEventHandler* Listener) : Listener_(Listener) {}
  void KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) override {
    Key_.Shift = Shift;
    Key_.Key = Key;
    Key_.Kind = Kind;
    Listener_->HandleEvent(nullptr, gui::feKeyboard, &Key_);
    Key = Key_.Key;
  }
  void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) override {
    Mouse_.Shift = Shift;
    Mouse_.X = X;
    Mouse_.Y = Y;
    Mouse_.Button = Button;
    Mouse_.Kind = Kind;
    Listener_->HandleEvent(nullptr, gui::feMouse, &Mouse_);
  }

 private:
  os::TEventHandler* Listener_;
  gui::TKeybordData Key_;
  gui::TMouseData Mouse_;
};

void BM_Decode_DirectListener(benchmark::State& State) {
  const std::vector<TMessage> messages = Messages();
  core::TRef<TSum> sum = core::New<TSum>();
  TDirectSink sink(sum.Get());
  gui::TKeyDecodeState state;
  for (auto _ : State) {
    for (const TMessage& m : messages)
      if (!gui::DecodeKeyMessage(0, m.Message, m.WParam, m.LParam, sink, state, true))
        gui::DecodeMouseMessage(0, m.Message, m.WParam, m.LParam, sink);
    benchmark::DoNotOptimize(sum->Sum);
  }
}

// The reference: the fields of each message unpacked and summed.
void BM_Decode_UnpackOnly(benchmark::State& State) {
  const std::vector<TMessage> messages = Messages();
  uint64_t sum = 0;
  for (auto _ : State) {
    for (const TMessage& m : messages) {
      if (m.Message >= WM_KEYDOWN && m.Message <= WM_SYSCHAR) {
        sum += uint32_t(m.WParam & 0xFFFF) + ((uint64_t(m.LParam) >> 29) & 1) + (m.Message - WM_KEYDOWN);
      } else {
        const uint64_t l = uint64_t(m.LParam);
        sum += (m.WParam & 0xFFFF) + uint32_t(int16_t(uint16_t(l)) + int16_t(uint16_t(l >> 16))) +
               (m.Message - WM_MOUSEMOVE);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_Decode_FormEvents);
BENCHMARK(BM_Decode_UnpackOnly);
BENCHMARK(BM_Decode_DirectListener);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (below 1: ours is faster)\n");
  reporter.PrintRatio("BM_Decode_FormEvents", "BM_Decode_UnpackOnly");
  reporter.PrintRatio("BM_Decode_DirectListener", "BM_Decode_UnpackOnly");
  benchmark::Shutdown();
  return 0;
}
