// The options list: the page of nearly every dialog. A vertical list of
// lines (TOptionsLine), each holding labelled option props (TOptionsProp) in
// columns given by a line format (TOptionsLineFormat), with group captions,
// radio groups across lines, a vertical scroll bar when the lines do not fit
// and mouse-wheel scrolling. A prop wraps one value control and shows its
// value as text, and carries the key descriptor its value is stored under as
// its control name, so that an option store loads, saves and compares a
// whole page (option_binding.h).
//
// Geometry, in pixels of the list: the content panel holds every line and
// sits at (left margin, -scroll offset); lines start at the list's left edge
// (x = -left margin in the panel) and are as wide as the list less the
// visible scroll bar. Column c of a line spans GetColumnX(c)..GetColumnX(c+1)
// of the area (list width less both side margins and the visible bar); a
// prop sits inside its column by its gaps, and the line is as tall as its
// tallest prop with gaps. One wheel notch scrolls ScaleY(32) pixels.
//
// Ownership: the list owns its lines, a line its props, a prop its controls,
// all through the control tree (the pointers kept here are borrowed); the
// list owns its line formats (one reference each), released after the
// controls. Out-of-range arguments are clamped or ignored; nothing raises.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/byte_string.h"
#include "core/byte_string_lists.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"
#include "gui/core/frame_panel.h"
#include "gui/lists/param_table.h"
#include "ini/option_stores.h"

namespace controls {
class TFrameScrollBar;
}

namespace lists {

using core::UString;

class TFrameOptionsList;
class TOptionsLine;
class TOptionsProp;

// Column stops of a line (x in pixels of the line area). With Monotone a
// column never starts right of any later stop.
class TOptionsLineFormat : public core::TRefObject {
 public:
  std::vector<int32_t> Stops;
  uint8_t Monotone = 0;

  int32_t Count() const { return int32_t(Stops.size()); }
  void Clear() { Stops.clear(); }
  // Appends a stop; its index.
  int32_t Add(int32_t X);
  // Appends the first Count stops (at most all of them, none for a negative
  // count); the number appended minus one.
  int32_t AddStops(const std::vector<int32_t>& AStops, int32_t Count);
  // The stops and the monotone flag of Other (nil: no stops, flag cleared).
  void Assign(const TOptionsLineFormat* Other);
};

// Builds a prop on Frame (a fresh child frame of a line). The line gives
// the prop its width when it aligns, so a creator sizes its controls'
// height only: a width it set would be replaced, and a control that draws
// itself on every resize would draw twice.
using TOptionsPropCreator = TOptionsProp* (*)(gui::TDrawFrame* Frame);

// One labelled value control of a line. The prop never takes the mouse
// itself (its controls do); its width and height are its value control's
// when it has one.
class TOptionsProp : public gui::TFrameControl, public ini::TOptionControlProp {
 public:
  TOptionsLine* Line = nullptr;                   // borrowed: the line owns the prop
  gui::TFrameControl* ValueControl = nullptr;     // borrowed child; nil: no value
  gui::TFrameCaption* CaptionControl = nullptr;   // borrowed child; nil: no caption
  gui::TFrameControl* ExtraControl = nullptr;     // borrowed child (a group caption's rule)
  int32_t GapLeft = 0, GapTop = 0, GapRight = 0, GapBottom = 0;
  int32_t RadioGroup = 0;
  // The item texts of a list-valued prop (empty for others): its control's
  // value is an index, its text the item's.
  core::TCommaList Values;

  // The control on Frame with the gaps ScaleX(3), ScaleY(4), ScaleX(3), ScaleY(4).
  explicit TOptionsProp(gui::TDrawFrame* Frame);

  // Reads (Write false: Text becomes the value control's value as text) or
  // writes (Value) the value control's value; here: empty, nothing written.
  virtual void DoValue(UString& Text, const UString& Value, bool Write);
  // The caption control's text; empty without one.
  virtual UString GetCaption();
  // Shows Text in the caption control with each "&" removed and the
  // character after it kept ("&&" leaves one "&"); nothing without one.
  virtual void SetCaption(const UString& Text);
  // A parameter by name: looked up in Params (-1 when absent) and handed to
  // SetParamById, whose base answers false; it never reaches SetParamValue.
  virtual bool SetParam(const UString& Name, const UString& Value);
  virtual bool SetParamById(int32_t Id, const UString& Value);
  // A numbered parameter of a parameter string; the base answers false.
  virtual bool SetParamValue(int32_t Id, const core::TByteString& Value);
  // Whether the prop holds a value the stores read: a value control that is
  // not merely its caption (labels, group captions and spacers hold none).
  virtual bool HasValue();

  gui::TFrameControl* GetControl() const { return ValueControl; }
  // Stores both (either may be nil; they are the prop's children) and
  // listens to the value control's changes; this prop.
  TOptionsProp* SetControls(gui::TFrameControl* AValueControl, gui::TFrameCaption* ACaptionControl);
  // The value as text: through the value list when there is one (Algorithms
  // of the file comment).
  UString GetValue();
  void SetValue(const UString& Text);
  // GetValue as a decimal integer (0 when it is none) and back.
  int32_t GetIntValue();
  void SetIntValue(int32_t N);
  // The prop's name becomes Descriptor (the key its value is stored under).
  TOptionsProp* SetKey(const UString& Descriptor);
  // Names the value control (FindControl finds it); the value control.
  gui::TFrameControl* SetControlName(const UString& AName);
  // The value list becomes Text cut at every ",".
  TOptionsProp* SetItems(const UString& Text);
  // Unchecks the radio value control of every other prop of Prop's list
  // with Prop's radio group number; nothing for a prop outside a list.
  static void UncheckRadioGroup(TOptionsProp* Prop);

  // The names SetParam and the parameter strings of SetCaption know.
  TParamTable Params;

  // ini::TOptionControlProp
  UString GetOptionKey() override { return GetName(); }
  UString GetOptionValue() override { return GetValue(); }
  void SetOptionValue(const UString& Text) override { SetValue(Text); }

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
};

// A line of an options list (or a free-standing one, List nil).
class TOptionsLine : public gui::TFramePanel {
 public:
  TFrameOptionsList* List = nullptr;  // borrowed; nil outside a list
  int32_t LineIndex = -1;
  std::vector<TOptionsProp*> Props;  // borrowed children, column order
  // Animated showing or hiding (ShowLinesAnimated).
  uint64_t AnimationStart = 0;
  uint32_t AnimationDelay = 0;
  uint8_t TargetVisible = 1;
  uint8_t Animating = 0;
  // When set, the part of the line to scroll into view (line coordinates).
  std::function<void(TOptionsLine* Line, core::TRect& R)> FocusRect;
  int32_t Format = 0;
  int32_t Group = 0;

  explicit TOptionsLine(gui::TDrawFrame* Frame);

  int32_t PropCount() const { return int32_t(Props.size()); }
  // Builds a prop through Creator on a new frame of the line and puts it at
  // Column (0..count; else nil and nothing changes). While the creator runs
  // new controls do not take the wheel. A non-empty Text goes to the prop's
  // SetCaption, a non-empty Value to SetValue. The prop takes the line's
  // group as its radio group; the line's props are aligned again (the ones
  // before Column keep their measured heights: call AlignProps or Realign
  // after changing what a prop measures).
  TOptionsProp* InsertProp(int32_t Column, TOptionsPropCreator Creator, const UString& Text = {},
                           const UString& Value = {});
  TOptionsProp* AddProp(TOptionsPropCreator Creator, const UString& Text = {}, const UString& Value = {});
  // The value control of prop Index; nil outside 0..count-1.
  gui::TFrameControl* GetPropControl(int32_t Index);
  // The x of Column in the line area: 0 outside a list; with no format or
  // past its stops 0 for column 0 and the area width for later ones; else
  // min(stop, area width), lowered to the later stops' minimum when monotone.
  int32_t GetColumnX(int32_t Column);
  // Sizes and places the props, measuring each; sets the line's size.
  void AlignProps();

  // The animation step (the framework's update runs it).
  void DoUpdate() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  void ChildRemoved(gui::TFrameControl* Child) override;

 private:
  // AlignProps, but the props before Measure whose width stays keep the
  // height they were given last (what an add leaves unchanged).
  void AlignPropsFrom(int32_t Measure);
};

// Line formats a list holds at most: pages use a handful, and the formats
// sit in one vector indexed by number.
inline constexpr int32_t kMaxLineFormats = 1024;

class TFrameOptionsList : public gui::TFormComponent {
 public:
  std::vector<TOptionsLine*> Lines;  // borrowed children of the content panel
  int32_t GroupCounter = 0;
  gui::TFramePanel* ContentPanel = nullptr;        // borrowed child
  controls::TFrameScrollBar* ScrollBar = nullptr;  // borrowed child; nil until first needed
  std::vector<core::TRef<TOptionsLineFormat>> Formats;
  uint8_t Clipped = 0;
  uint8_t FocusOnClick = 1;
  // Makes the scroll bar; nil: the creator table's, kind 2 (vertical).
  gui::TFrameControl* (*ScrollBarCreator)(gui::TDrawFrame* Frame, int32_t Kind, const UString& Name) = nullptr;
  uint8_t NoScroll = 0;
  int32_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  uint32_t LineColor = 0;  // ARGB background of new lines

  TFrameOptionsList(gui::TFrameControl* ParentControl, bool FillParent);

  int32_t LineCount() const { return int32_t(Lines.size()); }
  // Group counter + 1, returned.
  int32_t NewGroup();
  // A new group, then a line of Format holding a group caption of Caption.
  TOptionsLine* AddGroup(const UString& Caption, int32_t Format = 0);
  TOptionsLine* AddLine(int32_t Format = 0);
  // Before the line at Index (its frame before that line's); past the end
  // or negative: appended. A last line without props first gets a spacer.
  TOptionsLine* InsertLine(int32_t Index, int32_t Format = 0);
  // Frees lines First..Last (clamped); no layout runs (call Realign). New
  // lines continue the group of the line that now ends the list, or of the
  // last deleted line when none follows.
  void DeleteLines(int32_t First, int32_t Last);
  // The last line; an empty list first gets a line of format 0.
  TOptionsLine* LastLine();
  // Nil for an index outside 0..kMaxLineFormats-1; else the format, made
  // empty on first use. Lines of a format never made (or out of range) lay
  // out as with no stops.
  TOptionsLineFormat* GetLineFormat(int32_t Index);
  // The width for columns and the height for lines.
  core::TPoint GetLineArea();
  // Lays the lines out from FromLine on (clamped to 0..count), shows or
  // hides the bar; the content's total height.
  int32_t Realign(int32_t FromLine);
  // Every prop of every line in order (value props only when asked) until
  // one sets Stop; true when it ran to the end, false when stopped or when
  // Callback is empty.
  bool ForEachProp(const std::function<void(TOptionsProp* Prop, bool& Stop)>& Callback, bool ValuePropsOnly);
  gui::TFrameControl* FindControl(const UString& AName);
  void SetClipped(bool Value);
  void SetLinesVisible(int32_t First, int32_t Last, bool Visible);
  // Duration 0: SetLinesVisible. Else the lines change one by one over
  // Duration ms: the bottom one first when showing, the top one first when
  // hiding.
  void ShowLinesAnimated(int32_t First, int32_t Last, bool Visible, uint32_t Duration);
  void ScrollIntoView(const core::TRect& R);
  void ScrollControlIntoView(gui::TFrameControl* Control);
  void ScrollLineIntoView(TOptionsLine* Line);
  TOptionsLine* GetActiveLine();
  // The current scroll offset (pixels the content is moved up) and the
  // largest one (0 while everything fits).
  int32_t ScrollOffset() const;
  int32_t ScrollRange() const;

  // Makes the scroll bar on Frame.
  virtual controls::TFrameScrollBar* CreateScrollBar(gui::TDrawFrame* Frame);

  void CreateControls() override;
  gui::TDrawFrame* CreateChildFrame() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void Resized() override;
  void FocusChanged() override;
  // Brings a bar left stale by added lines up to date.
  void DoUpdate() override;

 protected:
  void Dispose() override;

 private:
  friend class TOptionsLine;
  bool Disposing_ = false;
  bool BarStale_ = false;  // lines were added; the bar's values wait for the next update
  int32_t Updating_ = 0;

  // Realign; with DeferBar a bar that stays shown is brought up to date at
  // the next update rather than now (added lines only grow the content, so
  // the offset needs no clamping meanwhile).
  int32_t Layout(int32_t FromLine, bool DeferBar);

  TOptionsLine* InsertLineAt(int32_t Index, int32_t Format);
  // The format, nil when it was never made (nothing is made here).
  TOptionsLineFormat* FindLineFormat(int32_t Index) const;
  bool BarVisible() const;
  int32_t BarWidth() const;
  void ShowScrollBar(bool Show);
  void UpdateScrollBar();
  void ScrollTo(int32_t Offset);
  void HandleMouse(gui::TMouseEx* Mouse);
};

// A list on Owner (not filling it), its controls made, Owner's active control.
TFrameOptionsList* CreateOptionsList(gui::TFrameControl* Owner);

// A group caption: one caption in the default font in the link colour as
// value and caption control, gaps ScaleY(13) above and below, and a 1-pixel
// rule (213, 223, 229) right of the text.
TOptionsProp* CreateGroupCaptionProp(gui::TDrawFrame* Frame);
// An empty prop 8 pixels high (not scaled), without controls or gaps.
TOptionsProp* CreateSpacerProp(gui::TDrawFrame* Frame);
// A plain label: one caption as value and caption control, carrying a link
// helper that is switched off and lets the mouse pass through (so the label
// can become a link later).
TOptionsProp* CreateLabelProp(gui::TDrawFrame* Frame);

// Text with each "&" removed and the character after it kept.
UString StripAccelerators(const UString& Text);

}  // namespace lists
