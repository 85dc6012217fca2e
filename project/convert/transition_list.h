// The list of transitions a show may choose from, and the slides' transition
// keys, in their current form: one block per transition inside the effect
// object of "main" (built-in ones named and typed by their word, custom ones
// named by their identifier and typed "custom"), each with "caption",
// "group", "stdidx", "key", "checked" and its option keys; a slide's effect
// object names its transition by "ref" with named options.
//
// The list's group words and the mosaic option keep the spellings the
// transition library reads: "GroupStandart" and "appearence".
//
// Old projects are outside input: "custom_count" costs work only for the
// numbered keys the list holds, and a custom transition file named by many
// keys or slides is copied into the project once.
// Threads: the thread that converts the document.
#pragma once

#include "ini/ini_document.h"
#include "project/convert/project_converter.h"

namespace project {

// Custom transitions brought into the project: in a project opened as a
// transition's source, its "Slide1" becomes the section "effect_" + a new
// GUID with a checked list entry; otherwise every numbered "custom" key of
// the list and every slide of class "custom" get their transition's project
// copied (ImportCustomEffect) and name it by its new identifier, and those
// that cannot be copied are dropped (slides fall back to "dissolve").
void ConvertCustomTransitions(TXylConverter1* Converter, ini::TIniFile* Document);

// The list rebuilt as one entry per built-in and custom transition, and each
// slide's "EffectClass" and "EffectParams" as "ref" and named options.
void ConvertTransitionList(TXylConverter1* Converter, ini::TIniFile* Document);

}  // namespace project
