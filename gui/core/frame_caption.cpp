#include "gui/core/frame_caption.h"

#include <algorithm>

#include "core/utf8.h"
#include "render3d/draw_surface.h"
#include "text/bidi.h"

namespace gui {

namespace {

constexpr char16_t kEllipsis[] = u"\u2026";

// The number of leading characters of Element (whose text is Text) that
// fit into Width. Prefix widths grow with the count, so the count is found
// by halving the range: stepping down one character at a time measures the
// whole remaining part at every step, which for a long text (a pasted path)
// is quadratic. The cut never falls inside a character: not between the two
// halves of a surrogate pair, nor inside a cluster drawn as one glyph.
int32_t FitCharWidth(text::TTextElement& Element, const core::UString& Text, int32_t Width) {
  int32_t fits = 0, tooWide = Element.Count();
  if (Element.MeasureRange(1, tooWide) <= Width) return tooWide;
  while (tooWide - fits > 1) {
    const int32_t middle = fits + (tooWide - fits) / 2;
    if (Element.MeasureRange(1, middle) <= Width)
      fits = middle;
    else
      tooWide = middle;
  }
  auto insideCharacter = [&](int32_t Count) {
    const bool pairSplit = size_t(Count) < Text.size() && core::IsHighSurrogate(Text[size_t(Count) - 1]) &&
                           core::IsLowSurrogate(Text[size_t(Count)]);
    return pairSplit || Element.IsClusterContinuation(Count + 1);
  };
  while (fits > 0 && insideCharacter(fits)) --fits;
  return fits;
}

int32_t TextWidthOf(text::TTextElement* Element) { return Element ? Element->GetTextWidth() : 0; }

}  // namespace

bool AssignFontFields(text::TFontParams& Dest, const text::TFontParams& Source, uint8_t Mask) {
  bool changed = false;
  if ((Mask & fgName) && Dest.Name != Source.Name) Dest.Name = Source.Name, changed = true;
  if ((Mask & fgSize) && Dest.Size != Source.Size) Dest.Size = Source.Size, changed = true;
  if ((Mask & fgStyle) && Dest.Style != Source.Style) Dest.Style = Source.Style, changed = true;
  if ((Mask & fgColors) && !text::SameColorFill(Dest.Fill(), Source.Fill())) {
    Dest.Color = Source.Color;
    Dest.BkColor = Source.BkColor;
    Dest.Transparent = Source.Transparent;
    changed = true;
  }
  return changed;
}

TFrameCaption::TFrameCaption(TDrawFrame* AFrame) : TFrameControl(AFrame) { TFrameControl::GetFont(Font); }

TFrameCaption* NewCaption(TDrawFrame* Frame, const core::UString& Name) {
  auto* caption = core::Create<TFrameCaption>(Frame);
  caption->SetName(Name);
  return caption;
}

// --- Text and font ------------------------------------------------------------

void TFrameCaption::SetCaption(const core::UString& AText) {
  const core::UString text = TextFilter ? TextFilter(AText) : AText;
  if (text == Caption) return;
  Caption = text;
  RightToLeft = text::IsRightToLeftText(Caption, 1, int32_t(Caption.size())) ? 1 : 0;
  Rebuild(true, false, false);
}

void TFrameCaption::Rebuild(bool Relayout, bool ResetEllipsis, bool TellChildren) {
  TextElement.Reset();
  TruncatedElement.Reset();
  TruncatedCount_ = 0;
  if (ResetEllipsis) EllipsisElement.Reset();
  if (Frame && !Caption.empty())
    TextElement = Frame->CreateTextElement(Caption, 1, int32_t(Caption.size()), Font,
                                           RightToLeft ? text::tdRtlEmbedding : text::tdNone);
  if (TellChildren) NotifyChildrenFontChanged();
  if (Relayout) LayoutAndChange();
}

void TFrameCaption::SetFont(const text::TFontParams& F, uint8_t InheritMask) {
  FontInheritMask = InheritMask & fgAll;
  text::TFontParams font = Font;
  // The inherited groups keep what the caption had; the others come from F.
  if (AssignFontFields(font, F, uint8_t(fgAll & ~FontInheritMask))) {
    Font = font;
    Rebuild(true, true, true);
  }
  NotifyChildrenFontChanged();
}

void TFrameCaption::SetFontColor(raster::TFColor Color) {
  text::TFontParams font = Font;
  font.Color = font.BkColor = Color;
  SetFontOwn(font, fgColors);
}

bool TFrameCaption::TakeParentFont() {
  if (!FontInheritMask) return false;
  text::TFontParams parent;
  TFrameControl::GetFont(parent);
  return AssignFontFields(Font, parent, FontInheritMask);
}

void TFrameCaption::StyleChanged() {
  if (!FontInheritMask) return;
  TakeParentFont();
  Rebuild(true, true, false);
}

void TFrameCaption::ParentFontChanged(bool& PassOn) {
  PassOn = FontInheritMask != 0;
  if (!PassOn) return;
  TakeParentFont();
  // The children are told by the caller (PassOn).
  Rebuild(true, true, false);
}

void TFrameCaption::SetAlignment(uint8_t A) {
  if (A == Alignment) return;
  Alignment = A;
  LayoutAndChange();
}

void TFrameCaption::SetChildrenSide(uint8_t S) {
  if (S == ChildrenSide) return;
  ChildrenSide = S;
  LayoutAndChange();
}

void TFrameCaption::SetSpacing(int32_t N) {
  if (N == Spacing) return;
  Spacing = N;
  LayoutAndChange();
}

void TFrameCaption::SetAllowEllipsis(bool Allow) {
  if (bool(AllowEllipsis) == Allow) return;
  AllowEllipsis = Allow;
  LayoutAndChange();
}

text::TFontMetrics TFrameCaption::GetFontMetrics() {
  text::TFontMetrics m;
  if (TextElement) {
    TextElement->GetFontMetrics(m);
  } else if (Frame) {
    m = Frame->GetFontMetrics(Font);
  } else {
    render3d::QueryFontMetrics(m, Font);
  }
  return m;
}

text::TFontMetrics TFrameCaption::TextMetrics() {
  text::TFontMetrics m;
  if (TextElement)
    TextElement->GetFontMetrics(m);
  else if (Frame)
    m = Frame->GetFontMetrics(Font);
  return m;
}

// --- Layout -------------------------------------------------------------------

TFrameCaption::TChildMetrics TFrameCaption::MeasureChildren() {
  TChildMetrics m;
  for (int32_t i = 0; i < ChildCount; ++i) {
    TFrameControl* child = Children[size_t(i)];
    if (!child->GetVisible()) continue;
    const int32_t w = child->GetWidth(), h = child->GetHeight();
    m.W = AddClamped(m.W, w);
    if (child->Baseline == -1) {
      m.H = std::max(m.H, h);
    } else {
      m.MaxAscent = std::max(m.MaxAscent, child->Baseline);
      m.MaxDescent = std::max(m.MaxDescent, SubClamped(h, child->Baseline));
    }
  }
  m.H = std::max(m.H, AddClamped(m.MaxAscent, m.MaxDescent));
  return m;
}

int32_t TFrameCaption::AlignText(int32_t Start, int32_t End, int32_t W) const {
  uint8_t a = Alignment;
  if (a == caNatural) a = RightToLeft ? caRight : caLeft;
  switch (a) {
    case caCenter:
      return Start + (SubClamped(End, Start) - W) / 2;
    case caRight:
      return SubClamped(End, W);
    default:
      return Start;
  }
}

void TFrameCaption::LayoutAndChange() {
  Layout();
  Changed(nullptr);
}

void TFrameCaption::Layout() {
  if (InLayout_) {
    LayoutAgain_ = 1;
    return;
  }
  // Handlers that keep changing the children on every move cannot hold the
  // caption: after the last round the children stay where it put them.
  constexpr int32_t kMaxRounds = 4;
  InLayout_ = 1;
  struct TEndLayout {
    uint8_t& Flag;
    ~TEndLayout() { Flag = 0; }
  } endLayout{InLayout_};
  for (int32_t round = 1; round <= kMaxRounds; ++round) {
    LayoutAgain_ = 0;
    if (LayoutRound(round < kMaxRounds)) break;
  }
  LayoutAgain_ = 0;
}

bool TFrameCaption::LayoutRound(bool MayRestart) {
  ++LayoutCount_;
  Invalidate();
  TChildMetrics c = MeasureChildren();
  const int32_t block = c.W > 0 ? AddClamped(c.W, Spacing) : 0;
  const text::TFontMetrics m = TextMetrics();
  if (TextElement) {
    c.MaxAscent = std::max(c.MaxAscent, m.Ascent);
    c.MaxDescent = std::max(c.MaxDescent, m.Descent);
  }
  const int32_t blockHeight = std::max(c.H, AddClamped(c.MaxAscent, c.MaxDescent));
  const int32_t blockTop = SubClamped(Height, blockHeight) / 2;
  const int32_t bandTop = SubClamped(Height, c.H) / 2;
  TextY = SubClamped(Height, m.Height) / 2;
  Baseline = AddClamped(TextY, m.Ascent);

  // The room of the text, and what of it is shown.
  const int32_t room = SubClamped(Width, block);
  const int32_t fullWidth = TextWidthOf(TextElement.Get());
  int32_t textWidth = 0;
  if (!TextElement || room <= 0) {
    DisplayMode = dmNothing;
    TruncatedElement.Reset();
    TruncatedCount_ = 0;
  } else if (room < fullWidth && AllowEllipsis) {
    DisplayMode = dmEllipsis;
    if (!EllipsisElement && Frame)
      EllipsisElement = Frame->CreateTextElement(kEllipsis, 1, 1, Font, text::tdNone);
    const int32_t ellipsisWidth = TextWidthOf(EllipsisElement.Get());
    if (ellipsisWidth < room) {
      const int32_t count = FitCharWidth(*TextElement, Caption, room - ellipsisWidth);
      if (count <= 0) {
        TruncatedElement.Reset();
        TruncatedCount_ = 0;
      } else if (count != TruncatedCount_ || !TruncatedElement) {
        TruncatedElement = TextElement->CreatePart(1, count);
        TruncatedCount_ = count;
      }
      textWidth = ellipsisWidth + TextWidthOf(TruncatedElement.Get());
    } else {
      // Not even "…" fits: it is shown alone.
      TruncatedElement.Reset();
      TruncatedCount_ = 0;
      textWidth = room;
    }
  } else {
    DisplayMode = dmWhole;
    TruncatedElement.Reset();
    TruncatedCount_ = 0;
    textWidth = fullWidth;
  }
  DrawnTextWidth_ = textWidth;

  // Horizontal placement of the text and the children.
  int32_t childX = 0;
  switch (ChildrenSide) {
    case csLeftEdge:
      TextX = AlignText(block, Width, textWidth);
      childX = 0;
      break;
    case csRightEdge:
      TextX = AlignText(0, SubClamped(Width, block), textWidth);
      childX = SubClamped(Width, c.W);
      break;
    default: {
      const int32_t x = AlignText(0, Width, AddClamped(block, textWidth));
      if (RightToLeft) {
        TextX = x;
        childX = AddClamped(AddClamped(x, textWidth), Spacing);
      } else {
        childX = x;
        TextX = AddClamped(x, block);
      }
    }
  }
  // Children with a baseline share the block's; the others are centred in
  // the band of the tallest.
  const int32_t blockBaseline = AddClamped(blockTop, c.MaxAscent);
  for (int32_t i = 0; i < ChildCount; ++i) {
    TFrameControl* child = Children[size_t(i)];
    if (!child->GetVisible()) continue;
    const int32_t y = child->Baseline == -1 ? bandTop + (c.H - child->GetHeight()) / 2
                                            : SubClamped(blockBaseline, child->Baseline);
    child->SetPosition(childX, y);
    // The move's handlers may have changed the children: start again.
    if (LayoutAgain_ && MayRestart) return false;
    childX = AddClamped(childX, child->GetWidth());
  }
  Invalidate();
  return true;
}

int32_t TFrameCaption::EllipsisX() {
  if (RightToLeft) return TextX;
  return AddClamped(TextX, TextWidthOf(TruncatedElement.Get()));
}

// --- Painting and input -------------------------------------------------------

void TFrameCaption::GetPaintRect(core::TRect& R) {
  if (DisplayMode == dmWhole && TextElement) {
    core::TRect r;
    TextElement->GetDrawRect(r, {TextX, TextY});
    RectUnion(R, r);
  } else if (DisplayMode == dmEllipsis) {
    RectUnion(R, {0, 0, Width, Height});
  }
}

void TFrameCaption::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const uint32_t color = raster::FColorToFColorA(Font.Color, 255);
  if (DisplayMode == dmWhole) {
    if (TextElement) Canvas->DrawText(TextElement.Get(), {TextX, TextY}, color);
    return;
  }
  if (DisplayMode != dmEllipsis) return;
  const int32_t partWidth = TextWidthOf(TruncatedElement.Get());
  const int32_t ellipsisWidth = TextWidthOf(EllipsisElement.Get());
  if (RightToLeft) {
    if (EllipsisElement) Canvas->DrawText(EllipsisElement.Get(), {TextX, TextY}, color);
    if (TruncatedElement)
      Canvas->DrawText(TruncatedElement.Get(), {AddClamped(TextX, ellipsisWidth), TextY}, color);
  } else {
    if (TruncatedElement) Canvas->DrawText(TruncatedElement.Get(), {TextX, TextY}, color);
    if (EllipsisElement) Canvas->DrawText(EllipsisElement.Get(), {AddClamped(TextX, partWidth), TextY}, color);
  }
}

bool TFrameCaption::ContainsPoint(int32_t X, int32_t Y) {
  if (MouseTransparent || DisplayMode == dmNothing) return false;
  const int32_t height = TextMetrics().Height;
  return X >= TextX && X < AddClamped(TextX, DrawnTextWidth_) && Y >= TextY && Y < AddClamped(TextY, height);
}

void TFrameCaption::MouseEvent(TMouseEx* Mouse) {
  if (Mouse && Mouse->Kind == 1 && Mouse->Button == 1 && !Mouse->Captured) Click();
  TFrameControl::MouseEvent(Mouse);
}

// --- Children and size --------------------------------------------------------

void TFrameCaption::ChildInserted(TFrameControl* Child) {
  TFrameControl::ChildInserted(Child);
  // A child's new size or visibility moves the text and the other children.
  if (Child) Child->GetEvents()->AddCodes({ceResized, ceVisibleChanged}, this);
  LayoutAndChange();
}

void TFrameCaption::ChildRemoved(TFrameControl* Child) {
  TFrameControl::ChildRemoved(Child);
  if (Child && Child->Events) {
    Child->Events->Remove(ceResized, this);
    Child->Events->Remove(ceVisibleChanged, this);
  }
  if (!Destroying) LayoutAndChange();
}

void TFrameCaption::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  auto* child = dynamic_cast<TFrameControl*>(Sender);
  if ((Tag == ceResized || Tag == ceVisibleChanged) && child && child->Parent == this && !Destroying) {
    LayoutAndChange();
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

int32_t TFrameCaption::GetWidth() { return AddClamped(MeasureChildren().W, TextWidthOf(TextElement.Get())); }

int32_t TFrameCaption::GetHeight() {
  if (!Frame) return 0;
  const TChildMetrics c = MeasureChildren();
  int32_t ascent = c.MaxAscent, descent = c.MaxDescent;
  const text::TFontMetrics text = TextMetrics();
  if (TextElement) ascent = std::max(ascent, text.Ascent), descent = std::max(descent, text.Descent);
  return std::max({c.H, AddClamped(ascent, descent), Frame->GetFontMetrics(Font).Height});
}

void TFrameCaption::Resizing() { TFrameControl::Resizing(); }

void TFrameCaption::Resized() {
  Layout();
  if (Frame) Frame->SetClipRect({0, 0, Width, Height});
  TFrameControl::Resized();
}

void TFrameCaption::Dispose() {
  Destroying = 1;
  TextElement.Reset();
  TruncatedElement.Reset();
  EllipsisElement.Reset();
  TFrameControl::Dispose();
}

}  // namespace gui
