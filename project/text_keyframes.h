// Keeping a text object's keyframed size when its text changes: the "ScaleX"
// and "ScaleY" of its keyframes follow the height of the text laid out as
// vector text.
// Threads: the thread that owns the document (the vectorizer serialises its
// own use of the fonts).
#pragma once

#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// The height in font pixels (scale 1, the object's line spacing, border
// included) of Lines laid out in the font of the text object Object: the
// default text font with its "FontName" and "FontStyle", and "LineSpacing"
// (default 0). Lines nil: the object's own "Text" (one leading and one
// trailing double quote removed, one line per line). 0 when no vectorizer is
// installed, nothing could be laid out, or no line holds a character.
double TextObjectHeight(const ini::TIniList* Object, core::TStringList* Lines);

// Multiplies "ScaleX" and "ScaleY" (percent, default 100) of every block of
// Object whose type is "KeyPoint" (any case) by Factor, writing both as
// number texts (added when missing). Nothing for a nil object or a factor
// that is not a finite positive number.
void ScaleKeyframes(ini::TIniList* Object, double Factor);

// Rescales Object's keyframes by the height of Lines over the height of its
// current text, both in its own font. False (nothing changed) for a nil
// object or lines, or when either text cannot be laid out.
bool ScaleTextKeyframesToLines(ini::TIniList* Object, core::TStringList* Lines);
// Rescales Object's keyframes by the height of its text (in its font) over
// the height of Reference's text (in Reference's font). False (nothing
// changed) as above.
bool ScaleTextKeyframesToObject(const ini::TIniList* Reference, ini::TIniList* Object);

}  // namespace project
