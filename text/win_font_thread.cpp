#include "text/win_font_thread.h"

#include <string_view>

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

TFontThread* CreateWinFontThread() { return core::Create<TWinFontThread>(); }

}  // namespace

std::atomic<TCreateFontThreadFunc> CreateFontThread{&CreateWinFontThread};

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
  SetFontList(names);
  // Every font once, so that substitution has prepared it before it is picked.
  for (int32_t i = 0; !StopRequested() && i < names->GetCount(); ++i) {
    TFontParams font = MakeFontParams(names->GetString(i), kFontSampleSize, 0, {}, {}, true);
    font.Size = float(SizeForHeight(font, kFontSampleHeight));
    const core::TRef<TWinTextElement> element = core::New<TWinTextElement>(font, tdNone);
    const core::UString sample(kFontSampleText);
    element->InsertText(1, sample, 1, int32_t(sample.size()));
  }
}

}  // namespace text
