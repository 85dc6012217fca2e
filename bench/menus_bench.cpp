// Opening a popup of 300 entries: the native tree built, the window-system
// menu filled, laid out and painted once (closed by an Escape queued ahead),
// against drawing its 300 captions with the fonts layer alone into a canvas
// of the same size, in the same run (ratio ours / captions; goal <= 1.5).
// Without a display: the window system keeps the painted image.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "core/app_postman.h"
#include "core/linked_units.h"
#include "core/multi_timer.h"
#include "core/ref_object.h"
#include "gui/core/native_menus.h"
#include "gui/core/win_application.h"
#include "platform/fonts/fonts.h"
#include "platform/window/input_messages.h"
#include "platform/window/menus.h"

namespace {

constexpr int kEntries = 300;

std::vector<core::UString> Captions() {
  std::vector<core::UString> v;
  for (int i = 0; i < kEntries; ++i) {
    const std::string s = "Entry number " + std::to_string(i + 1);
    v.emplace_back(s.begin(), s.end());
  }
  return v;
}

void BM_OpenPopup300_xyl(benchmark::State& State) {
  const std::vector<core::UString> captions = Captions();
  const gui::HWND app = gui::CurrentWinApp()->GetHandle();
  for (auto _ : State) {
    auto* menu = core::Create<gui::TKrMenu>();
    for (const core::UString& c : captions) menu->AddItem()->SetCaption(c);
    platform::PostMessage(app, platform::WM_KEYDOWN, platform::kMenuKeyEscape, 0);
    benchmark::DoNotOptimize(gui::TrackPopupMenuAt(menu, 0, 0, false));
    core::Free(menu);
  }
}

void BM_OpenPopup300_captions(benchmark::State& State) {
  const std::vector<core::UString> captions = Captions();
  platform::TLogFont lf;
  platform::GetMessageFont(lf);
  platform::HFONT font = platform::CreateFontIndirectW(lf);
  const int32_t width = 200, row = platform::GetSystemMetrics(platform::kSmCyMenu), height = kEntries * row + 6;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  for (auto _ : State) {
    platform::HDC dc = platform::GetScreenDC();
    platform::SetDrawTarget(dc, reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4);
    platform::SelectFont(dc, font);
    platform::SetTextColor(dc, 0);
    platform::SetBkMode(dc, platform::kTransparentBk);
    for (int i = 0; i < kEntries; ++i)
      platform::ExtTextOutW(dc, 24, 3 + i * row, captions[size_t(i)].data(), int32_t(captions[size_t(i)].size()));
    platform::SelectFont(dc, nullptr);
    platform::ReleaseDC(dc);
    benchmark::DoNotOptimize(pixels.data());
  }
  platform::DeleteFont(font);
}

BENCHMARK(BM_OpenPopup300_xyl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPopup300_captions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  auto* app = core::Create<gui::TWinApplication>();
  app->Initialize();
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio of real time, ours / reference (goal <= 1.5)\n");
  reporter.PrintRatio("BM_OpenPopup300_xyl", "BM_OpenPopup300_captions");
  benchmark::Shutdown();
  app->Finalize();
  app->Free();
  core::FreeMultiTimer();
  core::FreePostman();
  return 0;
}
