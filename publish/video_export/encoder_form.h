// The "-encoder" process's window on a display: the progress window's view
// (TEncoderView) shown in a drawn form of the GUI core, its captions (the
// project or output, the times, the rate, the progress and batch lines, the
// error or the hardware note) and the preview picture. The push buttons and
// the small bars are not drawn here; closing the window asks the encode to
// stop (the process ends as the display-less one does).
//
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_image.h"
#include "publish/video_export/frame_encoder.h"

namespace publish {

// The client size of the window, pixels.
inline constexpr int32_t kEncoderFormWidth = 560, kEncoderFormHeight = 400;

// The form's content: fills the form's root control.
class TEncoderForm : public gui::TFormComponent {
 public:
  // The captions, in their order from the top.
  enum : int32_t { elCaption, elElapsed, elRemaining, elRate, elProgress, elTotal, elMessage, elCount };

  TEncoderForm(gui::TFrameControl* ParentControl, bool FillParent);
  void CreateControls() override;
  // Copies what changed in View into the captions, the preview and the
  // form's title.
  void ShowView(const TEncoderView& View);

  gui::TFrameCaption* Line(int32_t Index) const { return Lines_[size_t(Index)]; }
  gui::TFrameImage* Preview() const { return Preview_; }

 private:
  std::array<gui::TFrameCaption*, elCount> Lines_{};  // children of this control
  gui::TFrameImage* Preview_ = nullptr;
  uint32_t PreviewSerial_ = 0;
  core::TRef<raster::TSysBitmap> PreviewBitmap_;
  core::TRef<raster::TImage> PreviewImage_;
};

// The window: a form of the drawn services with the content, shown. OnClose
// runs when the user closes it (the form stays until Free). Nil when no
// form could be made.
class TEncoderWindow {
 public:
  explicit TEncoderWindow(std::function<void()> OnClose);
  ~TEncoderWindow();
  TEncoderWindow(const TEncoderWindow&) = delete;
  TEncoderWindow& operator=(const TEncoderWindow&) = delete;

  bool Valid() const { return Content_ != nullptr; }
  void ShowView(const TEncoderView& View);
  TEncoderForm* Content() const { return Content_; }
  gui::TFormServices* Services() const { return Services_.Get(); }

 private:
  core::TRef<gui::TFormServices> Services_;
  TEncoderForm* Content_ = nullptr;  // owned by the form's tree
  std::function<void()> OnClose_;
};

}  // namespace publish
