// TFrameMultiline: a text of several lines on the drawn-control tree. Line
// breaks in the text (CR, LF, CR LF) start new lines; with word wrap a line
// that is wider than the control breaks after its last space that fits; a
// word wider than the control is cut at its longest part that fits (at
// least one character a line). Each line shows
// in a caption child, stacked from the top at the font's line height.
//
// Widths are measured through the control's frame (its device's text
// elements, one per paragraph); without text elements nothing is wrapped.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"

namespace controls {

using core::UString;

class TFrameMultiline : public gui::TFrameControl {
 public:
  // Longest text kept, UTF-16 units; longer texts are cut there.
  static constexpr size_t kMaxLength = 65535;

  explicit TFrameMultiline(gui::TDrawFrame* Frame);

  void SetText(const UString& Text);
  const UString& GetText() const { return Text_; }
  void SetWordWrap(bool Wrap);
  // The lines of the current layout.
  const std::vector<UString>& Lines() const { return Lines_; }

  void Resized() override;
  void ParentFontChanged(bool& PassOn) override;

 private:
  void Relayout();
  // The lines of one paragraph (a text without breaks) within Width.
  void WrapParagraph(const UString& Paragraph, int32_t Room);
  UString Text_;
  uint8_t WordWrap_ = 0;
  std::vector<UString> Lines_;
  std::vector<gui::TFrameCaption*> Captions_;  // children, one per line
};

}  // namespace controls
