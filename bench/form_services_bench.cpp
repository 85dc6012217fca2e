// A dialog of 200 captions asked for through the form factory, from
// CreateForm to its first paint (the services, their form, root control and
// tag, the components' construction, showing, one paint pass), against the
// first paint of the same tree alone on a bare drawn form, in the same run
// (ratio services / tree; goal <= 1.5). Both paint into a memory drawer of
// 640 x 480 through a controller that applies every change itself (no
// window system).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "core/linked_units.h"
#include "core/ref_object.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "render3d/sys_dev_drawer.h"

namespace {

// Times two routes to the same painted caption grid: one gets its form from the registered
// services factory, the other builds a bare form and root control by hand. Both share
// MakeController and AddCaptions, so what differs is the services layer around the form. Setup and
// teardown of each dialog sit inside the timed loops, so they count on both sides.
constexpr int kCaptions = 200, kWidth = 640, kHeight = 480, kColumns = 4;

// The setters return false and do nothing else; geometry is answered from constants or the form's
// own size, and client and screen coordinates coincide.
class TApplyingController : public gui::TFormController {
 public:
  explicit TApplyingController(gui::TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {0, 0, kWidth, kHeight}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width(), Form()->Height()}; }
  core::TPoint ClientToScreen(core::TPoint P) override { return P; }
  core::TPoint ScreenToClient(core::TPoint P) override { return P; }
  uintptr_t GetHandle() override { return 0; }
};

// The new controller's pointer is dropped here, so Form is its only link to the rest of the
// program.
void MakeController(gui::TKrForm* Form) { core::Create<TApplyingController>(Form); }
gui::TFormServices* AllocServices(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &MakeController);
}

// The dialog's contents: captions in a grid.
void AddCaptions(gui::TFrameControl* Root) {
  // Integer division gives cells of 160 x 9 (480 / 50 rows, cut from 9.6), so the grid ends at y =
  // 450 and the last 30 pixel rows hold no caption.
  const int cellW = kWidth / kColumns, cellH = kHeight / (kCaptions / kColumns);
  for (int i = 0; i < kCaptions; ++i) {
    auto* caption = core::Create<gui::TFrameCaption>(Root->CreateChildFrame());
    const std::string number = std::to_string(i);
    core::UString text = u"Caption ";
    text.append(number.begin(), number.end());
    caption->SetCaption(text);
    // Row by row: caption 7 is in column 3 of row 1 and gets {480, 9, 640, 18}.
    const int x = (i % kColumns) * cellW, y = (i / kColumns) * cellH;
    caption->SetBoundsRect({x, y, x + cellW, y + cellH});
  }
}

class TTreeForm : public gui::TDrawFrameForm {
 public:
  TTreeForm() : TDrawFrameForm(false, &MakeController) {}
};

void BM_CreateFormToFirstPaint(benchmark::State& State) {
  // Must come before CreateForm, which obtains its services through this function.
  gui::SetAllocFormFunc(&AllocServices);
  for (auto _ : State) {
    core::TRef<render3d::TMemoryDevDrawer> drawer = core::New<render3d::TMemoryDevDrawer>();
    core::TRef<gui::TFormServices> services = gui::CreateForm(0, false);
    // The cast is unchecked; it holds because AllocServices creates TDrawFormServices for every
    // Kind.
    auto* form = static_cast<gui::TDrawFormServices*>(services.Get())->Form;
    form->TakeDrawer(drawer.Get());
    services->SetBoundsRect({0, 0, kWidth, kHeight});
    {
      gui::THandlerScope scope;
      AddCaptions(services->RootControl);
    }
    services->Show();
    services->ProcessPending();
    benchmark::DoNotOptimize(drawer.Get());
    // Released within the iteration, while drawer still holds its reference, so the teardown is
    // timed as in the other run.
    services.Reset();
  }
}

void BM_TreeAloneToFirstPaint(benchmark::State& State) {
  for (auto _ : State) {
    core::TRef<render3d::TMemoryDevDrawer> drawer = core::New<render3d::TMemoryDevDrawer>();
    core::TRef<TTreeForm> form = core::New<TTreeForm>();
    form->TakeDrawer(drawer.Get());
    form->SetBounds({0, 0, kWidth, kHeight});
    // The control takes over one reference to its frame; RootFrame only lends the form's, so
    // another is added first.
    core::AddRef(form->RootFrame());
    gui::TFrameControl* root = core::Create<gui::TFrameControl>(form->RootFrame());
    root->SetSize(kWidth, kHeight);
    {
      gui::THandlerScope scope;
      AddCaptions(root);
    }
    form->SetVisible(true);
    // Nothing happens between the two calls; the pair stands where the other run calls
    // ProcessPending.
    form->Enter();
    form->Leave();
    benchmark::DoNotOptimize(drawer.Get());
    {
      gui::THandlerScope scope;
      // The root was created by hand here, so it is freed by hand, before the form that owns its
      // frame goes.
      core::Free(root);
    }
    form.Reset();
  }
}

BENCHMARK(BM_CreateFormToFirstPaint)->Name("Dialog200FirstPaint/xyl")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeAloneToFirstPaint)->Name("Dialog200FirstPaint/tree")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  core::StartLinkedUnits();
  core::LeakReportOff = true;
  raster::EnsureRasterUnits();
  benchmark::Initialize(&argc, argv);
  // Marks the reference run by the part of its name after the slash; the part before it must stay
  // the same in both names for them to pair.
  bench::TRatioReporter reporter({"tree"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("(%d captions on %dx%d, memory drawer)\n", kCaptions, kWidth, kHeight);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
