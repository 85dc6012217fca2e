#include "gui/controls/multiline_text.h"

#include <algorithm>

namespace controls {

TFrameMultiline::TFrameMultiline(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

void TFrameMultiline::SetText(const UString& Text) {
  const UString text = Text.size() > kMaxLength ? Text.substr(0, kMaxLength) : Text;
  if (text == Text_) return;
  Text_ = text;
  Relayout();
  Changed(nullptr);
}

void TFrameMultiline::SetWordWrap(bool Wrap) {
  if (bool(WordWrap_) == Wrap) return;
  WordWrap_ = Wrap;
  Relayout();
}

void TFrameMultiline::Resized() {
  TFrameControl::Resized();
  Relayout();
}

void TFrameMultiline::ParentFontChanged(bool& PassOn) {
  TFrameControl::ParentFontChanged(PassOn);
  Relayout();
}

void TFrameMultiline::WrapParagraph(const UString& Paragraph, int32_t Room) {
  if (!WordWrap_ || Paragraph.empty() || !Frame) {
    Lines_.push_back(Paragraph);
    return;
  }
  text::TFontParams font;
  GetFont(font);
  // One shaped element for the paragraph; its runs are measured in place.
  core::TRef<text::TTextElement> element =
      Frame->CreateTextElement(Paragraph, 1, int32_t(Paragraph.size()), font, 0);
  if (!element || element->Count() != int32_t(Paragraph.size()) || element->GetTextWidth() <= Room) {
    Lines_.push_back(Paragraph);
    return;
  }
  auto width = [&](size_t From, size_t To) { return element->MeasureRange(int32_t(From) + 1, int32_t(To - From)); };
  size_t start = 0;
  while (start < Paragraph.size()) {
    // The longest run of whole words from start that fits.
    size_t end = start, probe = start;
    while (probe < Paragraph.size()) {
      size_t next = Paragraph.find(u' ', probe);
      if (next == UString::npos) next = Paragraph.size();
      if (width(start, next) > Room) break;
      end = next;
      probe = next + 1;
    }
    if (end == start) {  // a word wider than the room keeps its own line
      end = Paragraph.find(u' ', start);
      if (end == UString::npos) end = Paragraph.size();
    }
    Lines_.push_back(Paragraph.substr(start, end - start));
    start = end;
    while (start < Paragraph.size() && Paragraph[start] == u' ') ++start;
  }
}

void TFrameMultiline::Relayout() {
  Lines_.clear();
  size_t start = 0;
  for (;;) {
    const size_t brk = Text_.find_first_of(u"\r\n", start);
    WrapParagraph(Text_.substr(start, brk == UString::npos ? UString::npos : brk - start), std::max(0, Width));
    if (brk == UString::npos) break;
    start = brk + (Text_[brk] == u'\r' && brk + 1 < Text_.size() && Text_[brk + 1] == u'\n' ? 2 : 1);
  }
  if (Text_.empty()) Lines_.clear();
  // One caption per line, reused; the surplus ones go.
  while (Captions_.size() > Lines_.size()) {
    gui::TFrameCaption* last = Captions_.back();
    Captions_.pop_back();
    for (int32_t i = 0; i < ChildCount; ++i)
      if (Children[size_t(i)] == last) {
        core::TRef<gui::TFrameControl>::Adopt(ExtractChildAt(i));
        break;
      }
  }
  while (Captions_.size() < Lines_.size()) {
    auto* caption = core::Create<gui::TFrameCaption>(CreateChildFrame());
    caption->SetAlignment(gui::TFrameCaption::caLeft);
    caption->SetAllowEllipsis(false);
    Captions_.push_back(caption);
  }
  int32_t top = 0;
  for (size_t i = 0; i < Lines_.size(); ++i) {
    gui::TFrameCaption* caption = Captions_[i];
    caption->SetCaption(Lines_[i]);
    const int32_t h = std::max(1, caption->GetFontMetrics().Height);
    caption->SetBoundsRect({0, top, std::max(0, Width), top + h});
    top += h;
  }
}

}  // namespace controls
