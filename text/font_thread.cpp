#include "text/font_thread.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace text {
namespace {

// A size as single precision: a finite value beyond its range would be
// undefined there, so it stays at the largest one.
float ToSize(double Size) {
  constexpr double kMax = std::numeric_limits<float>::max();
  return std::isfinite(Size) ? float(std::clamp(Size, -kMax, kMax)) : float(Size);
}

}  // namespace

int32_t TFontThread::GetFontNames(core::TStringList* Target, bool OnlyUsable, bool WithFixedPitch) {
  core::TMonitorLock lock(*this);
  // The worker takes the lock when it publishes and again when it ends, so each
  // yield returns; a worker that never started would never take it.
  while (!FontList_ && !StopRequested() && State() == stRunning) YieldLock();
  if (!FontList_ || !Target) return 0;
  int32_t added = 0;
  const int32_t count = FontList_->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const core::TStringItem* item = FontList_->GetItem(i);
    const auto* info = static_cast<const TFontInfo*>(item->Obj());
    if (info && ((OnlyUsable && !info->Usable) || (!WithFixedPitch && info->FixedPitch))) continue;
    Target->Add(item->Str());  // the item's own text: no copy on the way
    ++added;
  }
  return added;
}

void TFontThread::SetFontNames(core::TStringList* List) {
  core::TMonitorLock lock(*this);
  if (!FontList_)
    FontList_ = core::Create<core::TStringList>();
  else
    FontList_->ClearAll(true);
  if (!List) return;
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    auto* info = static_cast<TFontInfo*>(List->GetObject(i));
    core::AddRef(info);
    FontList_->AddObject(List->GetString(i), info);
  }
}

void TFontThread::Stop() {
  Terminate();
  WaitFor();
}

void TFontThread::Dispose() {
  if (FontList_) {
    FontList_->ClearAll(true);
    core::FreeAndNilObj(FontList_);
  }
  TActiveMonitor::Dispose();
}

double SizeForHeight(const TFontParams& Font, int32_t Height, const TMeasureFontHeight& Measure) {
  TFontParams f = Font;
  if (Height < 1) return f.Size;
  int32_t h = Measure(f);
  if (h == 0) h = Measure(f);
  // Nothing to scale by: the size stays (the caller only needs some size).
  if (h <= 0) return f.Size;
  f.Size = ToSize(double(f.Size) * Height / h);
  const int32_t h2 = Measure(f);
  if (h2 > Height) f.Size = ToSize(f.Size + double(Height - h2) / Height);
  return f.Size;
}

double SizeForHeight(const TFontParams& Font, int32_t Height) {
  return SizeForHeight(Font, Height, [](const TFontParams& F) {
    TFontMetrics metrics;
    GetFontParamsMetrics(metrics, F);
    return metrics.Height;
  });
}

}  // namespace text
