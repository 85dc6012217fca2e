// Transitions of projects before revision 22: the show-wide set was keys of
// "main" beginning with "opt_fx_" (a switch, a time, a smoothness and, for
// each of nineteen numbered effects, the variants the show may pick from), a
// slide's own transition "Pers_Effect", "Effect_Class", "Effect_Type" and
// parameter keys of the slide. Now each is an object block "TheEffect" of
// type "AnEffect": in "main" one key per effect kind, in a slide one class
// with its parameter text. Also the copy of a custom transition's own project
// into the converted one, and the slide container step.
//
// The old keys a conversion reads are gone afterwards whether or not they
// existed. Key texts are copied as bytes; numbers scaled on the way are
// written in fixed notation with up to 6 decimals whatever the process
// locale (FloatToIniText), and an old number that does not read as a finite
// one takes its default.
//
// Old projects are outside input: "opt_fx_custom_count" costs work only for
// the numbered keys and variant parts the section holds, and a custom
// transition's file is read only as a regular file through the INI loader
// (with its size limit); the name tried beside the project is a plain file
// name, never "", "." or "..".
// Threads: the thread that converts the document.
#pragma once

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/project_converter.h"

namespace project {

// "TheEffect" of "main" from the old show keys, which go.
void ConvertShowTransitions(ini::TIniList* Main);
// "TheEffect" of Slide from its old keys; "opt_fx_smoothline" and
// "opt_fx_custom" + type of Main are read only. A slide whose "Pers_Effect"
// is not 1 gets "EffectClass" "default" and keeps its other old keys.
void ConvertSlideTransition(ini::TIniList* Slide, ini::TIniList* Main);

// Copies the custom transition project EffectFile (library macros expanded;
// when that file is missing, the file of its last element beside the
// converter's project file) into the section "effect_" + a new GUID of
// Document: its "slide1" section, the background keys of its "main", and the
// slide object rules (crop rectangles, text comments, the root container).
// True with Guid set; false (Document unchanged) when the file is found at
// neither place or cannot be read.
bool ImportCustomEffect(TXylConverter1* Converter, ini::TIniFile* Document, const core::UString& EffectFile,
                        core::UString& Guid);

// The background keys of a custom transition from a project's "main":
// "bstyle" (4 with CustomBackground, else "opt_bstyle"), "bcolor" ("opt_bname"
// when "opt_bcolorStyle" is 1, else "opt_bcolor1"), "bcolor1", "bcolor2",
// "bfn", "bsize" and "bcolorStyle" from their "opt_" keys, as texts.
void CopyEffectBackground(ini::TIniList* Target, const ini::TIniList* Main, bool CustomBackground);

// Adds "Container" of type "Root" as Section's last block and moves every
// earlier block into it but the "Root", "AnEffect" and "Music" ones (types
// without case), in order; each moved block gets a "GUID" when it has none or
// an empty one.
void WrapObjectsInRoot(ini::TIniList* Section);

}  // namespace project
