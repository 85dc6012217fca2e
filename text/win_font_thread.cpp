#include "text/win_font_thread.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "core/monitors.h"
#include "core/ticks.h"
#include "platform/fonts/fonts.h"
#include "text/win_text_element.h"

namespace text {
namespace {

int32_t AddFamily(const platform::TLogFont& LogFont, const platform::TTextMetric& /*Metric*/,
                  uint32_t FontType, void* Data) {
  auto* names = static_cast<core::TStringList*>(Data);
  size_t n = 0;
  while (n < 31 && LogFont.lfFaceName[n]) ++n;
  const core::UString name(LogFont.lfFaceName, n);
  if (!names || name.empty() || name[0] == u'@' || names->IndexOf(name) >= 0) return 1;
  const uint8_t pitch = LogFont.lfPitchAndFamily;
  const bool scalable =
      (FontType & platform::kTrueTypeFontType) != 0 ||
      ((FontType & platform::kDeviceFontType) != 0 && (pitch & platform::kVariablePitch) != 0);
  auto* info = core::Create<TFontInfo>(name, scalable, (pitch & platform::kFixedPitch) != 0);
  if (names->AddObject(name, info) < 0) info->Free();
  return 1;
}

// --- process end --------------------------------------------------------------------
//
// A worker still warming up when the process ends would build text elements
// with statics (case tables, the font replacer, the font layer) that static
// destruction is freeing. The exit handler stops every warm-up and waits for
// it before those statics go: it is registered after the creating thread has
// made them (one sample element), and once more by each worker after its
// first element, since a handler runs before the statics made before it.

std::atomic<bool> g_ProcessEnding{false};
std::atomic<int32_t> g_WarmUps{0};  // workers between their start and their end
constexpr int32_t kEndWaitMs = 10000;

void EndWarmUps() {
  g_ProcessEnding.store(true);
  for (int32_t waited = 0; g_WarmUps.load() > 0 && waited < kEndWaitMs; ++waited) core::SleepMs(1);
}

void RegisterEndOfWarmUps() {
  static std::mutex lock;
  std::lock_guard guard(lock);
  if (!g_ProcessEnding.load()) std::atexit(&EndWarmUps);
}

// One sample element of the family Name, as the warm-up builds it.
void BuildSample(const core::UString& Name) {
  TFontParams font = MakeFontParams(Name, kFontSampleSize, 0, {}, {}, true);
  font.Size = float(SizeForHeight(font, kFontSampleHeight));
  const core::TRef<TWinTextElement> element = core::New<TWinTextElement>(font, tdNone);
  const core::UString sample(kFontSampleText);
  element->InsertText(1, sample, 1, int32_t(sample.size()));
}

TFontThread* CreateWinFontThread() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    // The monitors' unit too: its end waits for running workers.
    if (core::GlobalMonitorLock()) core::GlobalMonitorUnlock();
    const core::TRef<core::TStringList> names = core::New<core::TStringList>();
    names->SetIgnoreCase(true);
    names->SetSorted(true);
    names->Add(u"Sans");
    names->IndexOf(u"sans");
    BuildSample(u"Sans");
    RegisterEndOfWarmUps();
  });
  return core::Create<TWinFontThread>();
}

}  // namespace

std::atomic<TCreateFontThreadFunc> CreateFontThread{&CreateWinFontThread};
XYL_DEFINE_SHARED_HOOK(CreateFontThreadEntry, "text::CreateFontThread");

void AddFontFamilies(core::TStringList* Names) {
  platform::HDC dc = platform::GetScreenDC();
  platform::EnumFontFamiliesW(dc, &AddFamily, Names);
  platform::ReleaseDC(dc);
}

void TWinFontThread::AfterConstruction() {
  TFontThread::AfterConstruction();
  StartThread(TWorkMethod::Of<&TWinFontThread::Execute>(this), false);
}

void TWinFontThread::Execute() {
  // Counted first, so the count drops only after the list below is freed.
  struct TCounted {
    TCounted() { ++g_WarmUps; }
    ~TCounted() { --g_WarmUps; }
  } counted;
  if (g_ProcessEnding.load()) return;
  // The list and its references go however the warm-up ends.
  struct TNames {
    core::TStringList* List = core::Create<core::TStringList>();
    ~TNames() {
      List->ClearAll(true);
      List->Free();
    }
  } owned;
  core::TStringList* names = owned.List;
  names->SetIgnoreCase(true);
  names->SetSorted(true);
  AddFontFamilies(names);
  names->SetSorted(false);
  SetFontNames(names);
  // Every font once, so that substitution has prepared it before it is picked.
  for (int32_t i = 0; !StopRequested() && !g_ProcessEnding.load() && i < names->GetCount(); ++i) {
    BuildSample(names->GetString(i));
    if (i == 0) RegisterEndOfWarmUps();
  }
}

}  // namespace text
