// TFrameMultiline: one paragraph of text shown in lines on the drawn-control
// tree. The text is cut into runs of one bidirectional class (the run
// splitter; marks join the run before them), their levels are resolved
// together as a left-to-right paragraph, and every run gets one text
// element of the frame's device. The runs are broken into lines that fit
// the control's width (word wrap breaks only at whitespace runs; a word
// wider than the control is cut at its longest prefix that fits, at least
// one character a line), and each line is painted with its runs in visual
// order, the selected characters highlighted. Line breaks in the text are
// characters like any other: a text of several paragraphs takes one
// control per paragraph (the memo).
//
// Indexes: character indexes are 1-based UTF-16 units (1 .. length, and
// length + 1 for the end); "offsets" are 0-based (0 .. length). Runs and
// lines are numbered from 0. Pixels are the control's coordinates unless a
// call says "device".
//
// Placement: every line starts at its origin x0 (LineOriginX): 0 for left
// alignment, (width - line width) / 2 centred, width - line width right.
// Painting, the selection, CharRect and CharAtPoint all use that origin, so
// a point maps to the character painted under it in every alignment.
//
// Bounds: texts are outside input (a paste): every change is cut to
// kMaxLength units between characters, so one paragraph never holds more;
// a run is at most kMaxRunLength units (a longer stretch of one class is
// cut into several runs, never inside a surrogate pair), which bounds the
// size of any one element and any image it renders. Layout cost is linear
// in the runs plus a logarithmic search per line cut inside a word; a long
// run is shaped once, and its pieces' widths are differences of its pen
// positions (the kerning across a cut counts as in the whole run) widened
// by the overhangs of their end characters, as a measurement widens them. NULs
// and lone surrogates are characters like others: they are measured by the
// device, never asserted on.
//
// Without a device (no text elements) every run measures 0 wide: the text
// is one line and CharRect/CharAtPoint answer the line's start.
// The control never claims a mouse point (ContainsPoint is false): its owner
// handles input. Events: 1 (Changed, Param nil) after SetText changed the
// text. Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"
#include "text/bidi.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace controls {

using core::UString;

// A maximal stretch of characters of one bidirectional class.
struct TMultilineRun {
  text::TRun Level;    // Level and BiDiType resolved; SourceType the splitter's class
  int32_t Width = 0;   // pixels: the element's text width
  int32_t Start = 0;   // 1-based index of the first character
  int32_t Length = 0;  // characters
  uint8_t Class = 0;   // text::TCharKind of the first character; 4 (ckSeparator) marks whitespace
  // A run longer than the short-width cache holds is shaped once for the
  // pen positions of its element's units: its width and the widths of its
  // pieces come from them. Index of its first pen, -1 for a measured run.
  int32_t Pens = -1;
};

// One laid-out line.
struct TMultilineLine {
  int32_t Start = 0;   // 1-based index of the first character
  int32_t Run = 0;     // index of the first run
  int32_t Offset = 0;  // characters of that run on earlier lines
  int32_t Width = 0;   // pixels; trailing whitespace at a wrap is not counted
  // The width of each run's part on the line, logical order, from Run.
  std::vector<int32_t> PieceWidths;
};

class TFrameMultiline : public gui::TFrameControl {
 public:
  // Longest paragraph, UTF-16 units.
  static constexpr size_t kMaxLength = 65535;
  // Longest run, UTF-16 units.
  static constexpr int32_t kMaxRunLength = 1024;
  enum : uint8_t { taCenter = 0, taLeft = 1, taRight = 2 };

  // Font: the control styles' DefaultFont (the parent's font without styles).
  explicit TFrameMultiline(gui::TDrawFrame* Frame);

  // Set directly by owners (taCenter, taLeft, taRight; others count as
  // left); the owner repaints (Invalidate) after changing it.
  uint8_t Alignment = taLeft;

  // The whole text (cut to kMaxLength), selection cleared to (1, 1);
  // nothing when unchanged, else event 1.
  void SetText(const UString& Text);
  const UString& GetText() const { return Text_; }
  int32_t GetTextLength() const { return int32_t(Text_.size()); }
  // Removed := the characters between SelStart and SelEnd (either order);
  // they are deleted and NewText (cut so that the paragraph stays within
  // kMaxLength, between characters) is inserted at the smaller index; runs
  // and lines are rebuilt and the control repaints. Answers the units
  // inserted. The selection is left where it was (clamped to the text):
  // the caller sets it again.
  int32_t ReplaceSelection(UString& Removed, const UString& NewText);
  // SelStart := Start clamped to 1 .. length + 1; SelEnd := min(length + 1,
  // Start + Length) from the Start before it was raised to 1. Repaints.
  void SetSelection(int32_t Start, int32_t Length);
  int32_t GetSelStart() const { return SelStart_; }
  int32_t GetSelEnd() const { return SelEnd_; }
  // The characters SelStart .. SelEnd - 1 (either order).
  UString GetSelText() const;

  // Stores Font, renders every run's element again and lays out again.
  void SetFont(const text::TFontParams& Font);
  // When it differs: stores it and lays out again.
  void SetWordWrap(bool Wrap);
  bool GetWordWrap() const { return WordWrap_ != 0; }

  // The font's line height in the device's metrics (at least 1).
  int32_t GetLineHeight();

  // Runs and lines of the current layout.
  int32_t RunCount() const { return int32_t(Runs_.size()); }
  const TMultilineRun& Run(int32_t I) const { return Runs_[size_t(I)]; }
  int32_t LineCount() const { return LineCount_; }
  const TMultilineLine& Line(int32_t I) const { return Lines_[size_t(I)]; }
  // The text of line I (empty out of range).
  UString LineText(int32_t I) const;
  // The x where line I starts (its origin x0 for the Alignment); 0 out of range.
  int32_t LineOriginX(int32_t I) const;

  // Run := the run that holds index I (bisection on Start); an index beyond
  // the text gives the last run. False for an empty text or I < 1.
  bool RunOfPos(int32_t I, int32_t& Run) const;
  // Line := the line of 0-based offset A: LineCount for A = length, else the
  // last line whose Start - 1 <= A. False when A < 0 or A > length.
  bool LineOfOffset(int32_t A, int32_t& Line) const;
  // The box of character I (1-based; length + 1 is the end: a zero-wide box
  // after the last character): its line's band, left and right its caret
  // edges in the visual order, from the line's origin x0; with word wrap
  // clamped into 0 .. Width. Empty without lines or for I < 1.
  core::TRect CharRect(int32_t I);
  // The 0-based offset of the character boundary nearest to the device point
  // P within the line under it (y clamped to the control); PastLineEnd tells
  // that the point lies past the end of a wrapped line (not the last).
  // False, writing nothing, without lines.
  bool CharAtPoint(core::TPoint P, int32_t& Offset, bool& PastLineEnd);
  // The characters from index I that fit on one line of Width pixels
  // (at least 1 while I is inside the text; 0 at or past its end).
  int32_t FitCount(int32_t I, int32_t Width);
  // Splitter class 2 (R) or 5 (AL) resolved to R; false out of range.
  bool IsRunRightToLeft(int32_t K) const;
  // Run := the run after the one holding I; false at the last run.
  bool NextRun(int32_t I, int32_t& Run) const;
  // Run := the run holding I, or the one before it when I is its first
  // character; false when that would be before run 0.
  bool PrevRun(int32_t I, int32_t& Run) const;
  // The height of the text laid out at width W: one line height without
  // word wrap, else line height x lines (at least one).
  int32_t GetHeightFor(int32_t W);

  // The unwrapped width: the sum of the runs' widths.
  int32_t GetUnwrappedWidth() const;

  // TFrameControl. GetWidth and GetHeight are left the size fields: the
  // tree's GetBoundsRect reads them, and owners place the control by its
  // bounds; the preferred sizes are GetUnwrappedWidth and GetHeightFor.
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void Resized() override;
  void GetFont(text::TFontParams& Font) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

 protected:
  void Dispose() override;

 private:
  struct TLineEnd {
    int32_t Run = 0, Offset = 0, Width = 0;
    bool Found = false;
  };
  void BuildRuns();
  void LayoutLines();
  TLineEnd FindLineEnd(int32_t R, int32_t O, int32_t Max);
  // Width of Count characters of run R from its 0-based offset From.
  int32_t PieceWidth(int32_t R, int32_t From, int32_t Count);
  // The font of one BuildRuns for shaping long runs, and the overhangs of
  // the characters it met.
  struct TLongRunShaper;
  // Shapes a long run's element (Shaper made at the first call): its pens,
  // overhangs and width. False for an element the pens do not describe
  // (not measured through the platform's fonts), which is measured.
  bool ShapeLongRun(TMultilineRun& Run, text::TTextElement* Element, std::unique_ptr<TLongRunShaper>& Shaper);
  // Width of Count element units of a shaped run from element offset Start.
  int32_t PenWidth(const TMultilineRun& Run, int32_t Start, int32_t Count) const;
  // The longest prefix (characters) of run R from offset From, at most
  // Limit, whose width is at most Room; by bisection over prefix widths.
  int32_t LongestPrefix(int32_t R, int32_t From, int32_t Limit, int32_t Room);
  // The run parts of line L in visual order (run indexes into Runs_).
  void VisualRunsOfLine(int32_t L, std::vector<int32_t>& Order);
  // The offsets of run R's part on line L: [First, First + Count).
  void PartOfLine(int32_t L, int32_t R, int32_t& First, int32_t& Count) const;
  text::TTextElement* PartElement(int32_t L, int32_t R);
  void DrawPart(render3d::TDrawSurfaceEx* Canvas, int32_t L, int32_t R, int32_t X, int32_t Top);
  int32_t Clamp(int32_t I) const;

  UString Text_;
  text::TFontParams Font_;
  int32_t LaidOutWidth_ = 0;
  int32_t SelStart_ = 1, SelEnd_ = 1;
  std::vector<TMultilineRun> Runs_;
  std::vector<core::TRef<text::TTextElement>> Elements_;  // one per run
  std::vector<TMultilineLine> Lines_;  // LineCount_ in use; the rest kept for reuse
  int32_t LineCount_ = 0;
  uint8_t WordWrap_ = 0;
  int32_t LineHeight_ = 0;  // 0: not asked yet
  // Part elements of runs cut by lines, made on first paint, per line and run.
  struct TPartCache {
    int32_t Line = -1, Run = -1;
    core::TRef<text::TTextElement> Element;
  };
  std::vector<TPartCache> Parts_;
  // The pens of the long runs (each run's element units + 1), and per unit
  // the overhangs a piece starting (high half) or ending (low half) there
  // adds.
  std::vector<int32_t> PenX_;
  std::vector<uint32_t> Overhangs_;
  // The last few part widths measured: a line's cut is measured while it
  // is searched and read again for the line's piece widths.
  struct TMeasured {
    int32_t Run = -1, From = 0, Count = 0, Width = 0;
  };
  TMeasured Measured_[4];
  uint32_t MeasuredNext_ = 0;
  // Scratch kept between calls so painting and hit tests allocate nothing.
  std::vector<text::TRun> LevelScratch_;
  std::vector<int32_t> OrderScratch_;
};

}  // namespace controls
