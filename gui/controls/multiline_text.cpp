#include "gui/controls/multiline_text.h"

#include <algorithm>

#include "gui/controls/text_limit.h"

namespace controls {


TFrameMultiline::TFrameMultiline(gui::TDrawFrame* Frame) : TFrameControl(Frame) {}

void TFrameMultiline::SetText(const UString& Text) {
  const UString text = CutToUnits(Text, kMaxLength);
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
  // Whether From..To fits the room, measured from its start in doubling
  // parts: a long text that does not fit costs no more than its first line.
  auto fits = [&](size_t From, size_t To) {
    for (size_t part = std::min(To, From + 64);; part = std::min(To, From + 2 * (part - From))) {
      if (width(From, part) > Room) return false;
      if (part == To) return true;
    }
  };
  // The next space at or after From (the paragraph's end when none). The
  // positions asked only grow: each stretch between spaces is scanned once.
  size_t spaceFrom = 0, space = 0;
  auto spaceAt = [&](size_t From) {
    if (From < spaceFrom || From > space) {
      space = Paragraph.find(u' ', From);
      if (space == UString::npos) space = Paragraph.size();
    }
    spaceFrom = From;
    return space;
  };
  size_t start = 0, lastCut = 0;
  while (start < Paragraph.size()) {
    // The longest run of whole words from start that fits.
    size_t end = start, probe = start;
    while (probe < Paragraph.size()) {
      const size_t next = spaceAt(probe);
      if (!fits(start, next)) break;
      end = next;
      probe = next + 1;
    }
    if (end == start) {
      // A word wider than the room is cut at its longest part that fits, at
      // least one character (a surrogate pair stays whole). The search
      // starts from the length of the last cut (the lines of one long word
      // are alike) and grows in doubling steps, then halves: a few short
      // measurements a line, however long the word.
      const size_t wordEnd = spaceAt(start);
      size_t fit = start, tooWide = std::min(wordEnd, start + std::max<size_t>(1, lastCut)), step = 1;
      while (width(start, tooWide) <= Room) {  // then: width(start, fit) <= Room < width(start, tooWide)
        fit = tooWide;
        if (tooWide == wordEnd) break;
        tooWide = std::min(wordEnd, tooWide + step);
        step *= 2;
      }
      while (tooWide - fit > 1) {
        const size_t mid = fit + (tooWide - fit) / 2;
        if (width(start, mid) <= Room)
          fit = mid;
        else
          tooWide = mid;
      }
      end = std::max(fit, start + 1);
      if (end < wordEnd && core::IsLowSurrogate(Paragraph[end])) end = end - 1 > start ? end - 1 : end + 1;
      lastCut = end - start;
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
