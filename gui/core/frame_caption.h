// TFrameCaption: a one-line text label on the drawn control tree. It can
// carry child controls beside its text (an icon, a check box), follows its
// parent's font group by group unless told otherwise, and shortens its text
// with "…" when the room is too small.
//
// Layout runs after every change of text, font, size, alignment, side,
// spacing or children: the children are measured (widths add up; a child
// with a Baseline aligns it to the block's baseline, one without is centred
// in the band of the tallest), the text gets the room that is left.
//
// Coordinates are pixels of the caption. Text elements are made through the
// caption's frame (its device); without a frame or with an empty text there
// is none and nothing is drawn.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace gui {

// The groups of a font that a caption may inherit, as mask bits.
enum : uint8_t {
  fgName = 0x01,
  fgSize = 0x02,
  fgStyle = 0x04,
  fgColors = 0x08,  // both colours and the transparency flag
  fgAll = 0x0F,
};

// Copies each group of Source named by Mask into Dest where it differs (the
// size compared as a float, the colours as colour fills); true when anything
// changed.
bool AssignFontFields(text::TFontParams& Dest, const text::TFontParams& Source, uint8_t Mask);

// Answers the text to show for a new caption text.
using TCaptionTextFilter = std::function<core::UString(const core::UString&)>;

class TFrameCaption : public TFrameControl {
 public:
  // Alignment: 0 natural (left, or right for right-to-left text), 1 centre,
  // 2 left, 3 right.
  enum : uint8_t { caNatural = 0, caCenter = 1, caLeft = 2, caRight = 3 };
  // ChildrenSide: 0 before the text (after it for right-to-left text), 1 at
  // the left edge, 2 at the right edge.
  enum : uint8_t { csBeforeText = 0, csLeftEdge = 1, csRightEdge = 2 };
  // DisplayMode.
  enum : int32_t { dmNothing = 0, dmWhole = 1, dmEllipsis = 2 };

  uint8_t Destroying = 0;
  text::TFontParams Font;
  uint8_t FontInheritMask = fgAll;
  core::UString Caption;
  uint8_t RightToLeft = 0;
  core::TRef<text::TTextElement> TextElement;       // the whole text
  core::TRef<text::TTextElement> TruncatedElement;  // the leading part shown before "…"
  core::TRef<text::TTextElement> EllipsisElement;   // "…" in Font
  int32_t TextX = 0, TextY = 0;
  int32_t DisplayMode = dmNothing;
  uint8_t Alignment = caNatural;
  uint8_t ChildrenSide = csBeforeText;
  int32_t Spacing = 0;
  uint8_t AllowEllipsis = 1;
  uint8_t MouseTransparent = 1;
  TCaptionTextFilter TextFilter;

  // Takes its font from the control it is placed under.
  explicit TFrameCaption(TDrawFrame* Frame);

  void SetCaption(const core::UString& Text);
  // Mask names the groups that keep following the parent; the others come
  // from F.
  void SetFont(const text::TFontParams& F, uint8_t InheritMask);
  // The groups named by OwnMask become the caption's own, taken from F.
  void SetFontOwn(const text::TFontParams& F, uint8_t OwnMask) { SetFont(F, fgAll & ~OwnMask); }
  // Both colours set to Color, owned from now on.
  void SetFontColor(raster::TFColor Color);
  void SetAlignment(uint8_t A);
  void SetChildrenSide(uint8_t S);
  void SetSpacing(int32_t N);
  void SetAllowEllipsis(bool Allow);
  // The text element's, else the frame's of Font, else the font service's.
  text::TFontMetrics GetFontMetrics();

  // Width of what is drawn of the text in the current layout.
  int32_t DrawnTextWidth() const { return DrawnTextWidth_; }
  // The number of leading characters shown before "…" (0 when none).
  int32_t TruncatedCount() const { return TruncatedCount_; }
  // The x of "…" in the current layout (only meaningful in dmEllipsis).
  int32_t EllipsisX();
  // Layouts run so far (tests).
  int32_t LayoutCount() const { return LayoutCount_; }

  // Events: the children's resize notices.
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void StyleChanged() override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(TMouseEx* Mouse) override;
  void Resizing() override;
  void Resized() override;
  void ChildInserted(TFrameControl* Child) override;
  void ChildRemoved(TFrameControl* Child) override;
  void GetFont(text::TFontParams& F) override { F = Font; }
  void ParentFontChanged(bool& PassOn) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

 protected:
  void Dispose() override;

 private:
  struct TChildMetrics {
    int32_t W = 0, H = 0, MaxAscent = 0, MaxDescent = 0;
  };
  TChildMetrics MeasureChildren();
  // Remakes the text element (and "…" with ResetEllipsis, telling the
  // children that the font changed when TellChildren); with Relayout lays
  // out and fires Changed.
  void Rebuild(bool Relayout, bool ResetEllipsis, bool TellChildren);
  // Lays out; a layout asked for while one runs (a child's handler showing,
  // hiding, resizing or freeing children as they are placed) makes the
  // running one start again, a few rounds at most.
  void Layout();
  // One round of Layout; false when it stopped early for another round
  // (only when MayRestart).
  bool LayoutRound(bool MayRestart);
  void LayoutAndChange();
  // Copies the inherited groups from the parent's font; true when any changed.
  bool TakeParentFont();
  int32_t AlignText(int32_t Start, int32_t End, int32_t Width) const;
  text::TFontMetrics TextMetrics();

  int32_t DrawnTextWidth_ = 0;
  int32_t TruncatedCount_ = 0;
  int32_t LayoutCount_ = 0;
  uint8_t InLayout_ = 0;
  uint8_t LayoutAgain_ = 0;
};

// A caption on Frame, named.
TFrameCaption* NewCaption(TDrawFrame* Frame, const core::UString& Name);

}  // namespace gui
