// Slides of projects of revisions 1 to 9: their pause rules, their comment
// lines, and their hand-placed groups, pictures, texts, hyperlinks and
// buttons, kept as numbered keys of the slide section ("Object3_Style",
// "object3_Left", ...; keys compare without case), rewritten as "Image",
// "Text" and "Button" object blocks with a first keyframe "KeyPoint1". The
// old keys stay; later conversion steps work on the new blocks.
//
// The show size is the frame's width W and height H in pixels. Arithmetic
// is single precision. Old files are outside input:
//   - every count a file gives ("CommentsCount", "GroupsCount",
//     "ObjectsCount", "TextCount") is capped by the number of items of the
//     section, so no count allocates or loops beyond what the file holds;
//   - a quotient whose divisor is 0 (a zero object, group or show size, a
//     zero line height or font size) is never formed: the key takes the
//     default stated below and nothing non-finite is written;
//   - the old action's text is pasted into action calls only where it cannot
//     change the call: "OpenWebsite" and "WriteEmail" get "'" and control
//     characters percent-encoded, "RunApp" and "RunAppAndExit" with a quote
//     or a control character, and "GoToSlide" with anything but digits, get
//     an empty "Action" and a log line.
// Threads: the thread that converts the document.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/text_comments.h"

namespace project {

// A group's rectangle in frame pixels.
struct TGroupRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// Group i of a slide at index i - 1.
using TGroupRects = std::vector<TGroupRect>;

// The frame in pixels.
struct TShowSize {
  int32_t Width = 0, Height = 0;
};

// What the show-wide comment style gives every slide.
struct TOldCommentStyle {
  TTextCommentParams Params;  // copied per slide; Params.In.Lines is the shared line list (borrowed; nil allowed)
  int32_t PositionCode = pcTop;
  float Offset = 0;
  core::UString DefaultText;  // empty, or a text macro that becomes every comment
};

// One old slide: "UsePersonal" and "Pers_EndAction" by PauseAll; the comment
// object "TextComment" from the comment lines (the slide's own style when it
// has one); the slide's background size; the untimed pause; then the groups
// and objects Image0.., Text0.., Button0.. in the order of the old numbers.
// Styles compare exactly ("picture" makes nothing).
//
// Every converted object writes some fifty keys (a button and its caption
// some 1.5 KB from one 25-byte style line), so the objects a show may make
// are counted down in ObjectBudget, shared by all slides of one conversion
// (start it at kMaxOldShowObjects); a slide stops converting objects when it
// is spent (one log line per show). Nil: the slide has a budget of its own.
inline constexpr int32_t kMaxOldShowObjects = 50000;
void ConvertOldSlide(ini::TIniFile* Document, ini::TIniList* Slide, TShowSize Show, bool NotFullScreen,
                     const TOldCommentStyle& Comment, const core::UString& FileName, bool PauseAll,
                     bool PauseUntimed, int32_t* ObjectBudget = nullptr);

// The groups of Slide ("GroupsCount", "Group<i>_Left" percent texts, ...).
TGroupRects ReadGroupRects(const ini::TIniList* Slide, TShowSize Show);

// The keys every converted object starts with: a new "GUID", the fit and
// position modes, the shadow defaults and the "Action" of P + "action".
void WriteObjectBaseKeys(ini::TIniList* Slide, ini::TIniObject* Object, const core::UString& P);
// The "Action" text of an old action number and its text (empty for an
// unknown number and for a text that would change the call).
core::UString OldActionText(int32_t Action, const core::UString& Text);

// The first keyframe and the fit, scale and position of Object, from the
// keys with prefix P. Given is a measured size: a text's (Measured) or, with
// SizeFromKeys, a caption's inside its button's size. An undefined scale is
// written as 100, an undefined position as 0.
void WriteObjectPlacement(ini::TIniList* Slide, ini::TIniObject* Object, const core::UString& P,
                          const TGroupRects& Groups, TShowSize Show, TShowSize Given, bool SizeFromKeys,
                          bool NotFullScreen, bool Measured);

void ConvertOldPicture(ini::TIniList* Slide, ini::TIniObject* Object, const core::UString& P,
                       const TGroupRects& Groups, TShowSize Show, bool NotFullScreen);
// A text, a hyperlink (Hyperlink) or a button's caption (Caption). A text's
// missing lines (empty ones) are taken from MissingLines, the budget of the
// slide's texts (nil: the section's item count for this text alone); the
// text ends at a missing line when the budget is spent.
void ConvertOldText(ini::TIniList* Slide, ini::TIniObject* Object, const core::UString& P, const TGroupRects& Groups,
                    TShowSize Show, bool Hyperlink, bool Caption, bool NotFullScreen,
                    int32_t* MissingLines = nullptr);
// A button and its caption "Text1".
void ConvertOldButton(ini::TIniList* Slide, ini::TIniObject* Object, const core::UString& P,
                      const TGroupRects& Groups, TShowSize Show, bool NotFullScreen);

}  // namespace project
