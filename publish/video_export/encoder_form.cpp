#include "publish/video_export/encoder_form.h"

#include <utility>

#include "graphics/raster/sys_image.h"
#include "publish/video_export/video_encoder.h"

namespace publish {
namespace {

// The layout, pixels: a margin, the preview's box below the first line,
// then one caption line after another.
constexpr int32_t kMargin = 12, kLineHeight = 22;

core::TRect LineRect(int32_t Index) {
  // The first line above the preview, the others below it.
  const int32_t top = Index == 0 ? kMargin : 2 * kMargin + kLineHeight + kPreviewHeight + (Index - 1) * kLineHeight;
  return {kMargin, top, kEncoderFormWidth - kMargin, top + kLineHeight};
}

// The message line: the error while there is one, else the hardware note.
const UString& MessageOf(const TEncoderView& View) {
  return View.ErrorText.empty() ? View.NoteMemo : View.ErrorText;
}

}  // namespace

TEncoderForm::TEncoderForm(gui::TFrameControl* ParentControl, bool FillParent)
    : TFormComponent(ParentControl, FillParent) {}

void TEncoderForm::CreateControls() {
  for (int32_t i = 0; i < elCount; ++i) {
    auto* line = core::Create<gui::TFrameCaption>(CreateChildFrame());
    line->Alignment = gui::TFrameCaption::caLeft;
    line->SetBoundsRect(LineRect(i));
    Lines_[size_t(i)] = line;
  }
  Preview_ = core::Create<gui::TFrameImage>(CreateChildFrame());
  const int32_t top = 2 * kMargin + kLineHeight - kMargin / 2;
  Preview_->SetBoundsRect({kMargin, top, kMargin + kPreviewWidth, top + kPreviewHeight});
}

void TEncoderForm::ShowView(const TEncoderView& View) {
  if (FormServices && FormServices->GetCaption() != View.FormCaption) FormServices->SetCaption(View.FormCaption);
  const UString* texts[elCount] = {View.HyperLink.empty() ? &View.CaptionLabel : &View.HyperLink,
                                   &View.ElapsedLabel, &View.RemainingLabel, &View.RateLabel,
                                   &View.ProgressLabel, &View.TotalLabel, &MessageOf(View)};
  const bool shown[elCount] = {true,
                               View.TimesVisible,
                               View.TimesVisible && View.RemainingVisible,
                               View.TimesVisible,
                               View.ProgressVisible,
                               View.ProgressVisible && View.BatchVisible,
                               true};
  for (int32_t i = 0; i < elCount; ++i) {
    gui::TFrameCaption* line = Lines_[size_t(i)];
    if (!line) continue;
    line->SetCaption(shown[i] ? *texts[i] : UString());
  }
  if (Preview_ && View.PreviewSerial != PreviewSerial_) {
    PreviewSerial_ = View.PreviewSerial;
    // The image borrows the bitmap: this form holds it as long as the image.
    PreviewBitmap_ = View.Preview;
    PreviewImage_ = PreviewBitmap_ ? raster::CreateImageFromBitmap(PreviewBitmap_.Get(), false, u"preview") : nullptr;
    Preview_->SetBitmap(PreviewImage_.Get(), false, gui::TFrameImage::smResetTransform);
    if (View.Preview && View.Preview->Width() > 0 && View.Preview->Height() > 0) {
      // Fitted into the preview's box, its proportions kept.
      const float zx = float(kPreviewWidth) / float(View.Preview->Width());
      const float zy = float(kPreviewHeight) / float(View.Preview->Height());
      Preview_->SetZoom(zx < zy ? zx : zy, 0.5f, 0.5f);
    }
  }
}

TEncoderWindow::TEncoderWindow(std::function<void()> OnClose) : OnClose_(std::move(OnClose)) {
  Services_ = gui::CreateForm(0, false);
  if (!Services_ || !Services_->RootControl) return;
  Services_->SetClientSize(kEncoderFormWidth, kEncoderFormHeight);
  Services_->CenterOnWorkArea();
  // The window stays while the encode finishes: the process ends it.
  Services_->OnCloseQuery = [this](gui::TFormServices*) {
    if (OnClose_) OnClose_();
    return false;
  };
  Content_ = gui::CreateComponent<TEncoderForm>(Services_->RootControl, true, true, false);
  Services_->Show();
}

TEncoderWindow::~TEncoderWindow() {
  if (Services_) Services_->OnCloseQuery = nullptr;
  Services_.Reset();
}

void TEncoderWindow::ShowView(const TEncoderView& View) {
  if (!Content_) return;
  Content_->ShowView(View);
  Services_->ProcessPending();
}

}  // namespace publish
