// Text comments of slides: a caption-like "Text" object with "IsComment" 1
// that the editor keeps for the user, styled from the project's comment
// options (font, colour, alignment, shadow, position, line height), and the
// preview of that style.
//
// The comment object of a tree is its first "Text" block with "IsComment"
// true, depth first, keyframe blocks not entered (FindCommentObject of the
// old-project conversion, which reads the same objects). Its keyframe scales
// make one line the line height tall, in percent of the slide.
//
// The slide-index routines assert (EAssertionFailed) an index outside the
// slide list and a missing list: those are the caller's faults.
// Threads: the GUI thread (the project's); measuring takes the font layer's locks.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "ini/ini_document.h"

namespace raster {
class TSysBitmap;
}

namespace project {

class TXylProject;

// The comment style, filled from the project's options.
struct TCommentStyle {
  core::UString FontName = u"Arial";
  uint8_t FontStyle = 0;      // text::fs* bits
  uint8_t Alignment = 1;      // 0 left, 1 centre, 2 right
  int32_t LineSpacing = 0;
  raster::TFColor TextColor{255, 255, 255};
  core::TRef<core::TStringList> Lines = core::New<core::TStringList>();
  float ShadowSize = 16;
  int32_t ShadowSpreadIndex = 0;
  raster::TFColor ShadowColor{0, 0, 0};
  bool ShadowEnabled = true;
  double ShadowAngle = 45;     // degrees
  double ShadowDistance = 1.5;  // percent of a line's height
  double ShadowOpacity = 59;   // percent
};

// The project's comment options ("::Comment_..." of its option store and the
// "Comment_Shadow..." keys of "Main"), with their defaults.
void ReadCommentStyle(TXylProject* Project, TCommentStyle& Style);
// "::Comment_Position:Top" as its index 0 .. 8 (left-top, top, right-top,
// right, right-bottom, bottom, left-bottom, left, centre).
int32_t ReadCommentPosition(TXylProject* Project);

// Clears Lines (asserted) and fills it with the comment's lines; none
// without a comment.
void GetCommentLines(ini::TIniList* List, core::TStringList* Lines);

// Lines empty (or one empty line): the comment object goes, if any.
// Otherwise it is written (made when missing, then always restyled) with the
// project's style, position and line height: with Restyle its style keys,
// position and scales; without, an existing comment's keyframe scales follow
// the new number of lines. "Text" is written from Lines.
void ApplySlideComment(ini::TIniList* Root, core::TStringList* Lines, bool Restyle, TXylProject* Project);
// ApplySlideComment without restyling (Root and Lines asserted).
void SetCommentLines(ini::TIniList* Root, core::TStringList* Lines, TXylProject* Project);

// The comment object's scale for Lines in Style at LineHeight percent: the
// line height over the height of one line, times the height of the whole
// block (with the line spacing), both at scale 1. 0 when nothing can be laid out.
double CommentScale(const TCommentStyle& Style, core::TStringList* Lines, double LineHeight);

// By slide index (0-based) of Project's slide list.
void GetSlideCommentLines(TXylProject* Project, int32_t Index, core::TStringList* Lines);
core::UString GetSlideCommentText(TXylProject* Project, int32_t Index);
void SetSlideCommentLines(TXylProject* Project, int32_t Index, core::TStringList* Lines);
void SetSlideCommentText(TXylProject* Project, int32_t Index, const core::UString& Text);
void RestyleSlideComment(TXylProject* Project, int32_t Index);

// What DrawCommentPreview drew (all zero when it drew nothing).
struct TCommentPreview {
  double Scale = 0;            // layout units to pixels
  int32_t TextWidth = 0, TextHeight = 0;  // the rendered text picture
  double Blur = 0;             // the shadow's radius
  int32_t ShadowX = 0, ShadowY = 0;  // where the shadow picture went
  bool Shadow = false;
};

// Draws Style's lines onto Target (4 bytes a pixel, asserted) as the comment
// will look at LineHeight percent of Height: the shadow (when on) shifted by
// the style's angle and distance, then the text at the origin. Nothing for
// empty lines, an empty target or a line height that is not above 0.
TCommentPreview DrawCommentPreview(const TCommentStyle& Style, double LineHeight, int32_t Width, int32_t Height,
                                   raster::TSysBitmap* Target);

}  // namespace project
