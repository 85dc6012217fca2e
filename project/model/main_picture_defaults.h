// The project's defaults for a slide's main picture: its fit mode, its zoom
// and its shadow, given to the picture while it is not animated.
//
// The main picture of a slide section is the object that FindMainObjects
// answers for the lowest index (the last one found when several share it).
// Each operation does nothing when the section or its main picture is missing,
// or when the picture does not have exactly one keyframe (its direct child
// blocks of type "KeyPoint", without case): an animated picture keeps what
// the user made of it. Threads: the thread that owns the document.
#pragma once

#include <cstdint>

#include "ini/ini_document.h"

namespace project {

// "FitMode" = "Cover" for Mode 1, else "PlaceInto".
void SetMainPictureFitMode(ini::TIniList* Slide, int32_t Mode);
// "ScaleX" and "ScaleY" of the keyframe = Zoom.
void SetMainPictureZoom(ini::TIniList* Slide, int32_t Zoom);
// Copies the "opt_global_Shadow..." keys of Main (nil allowed) to the
// picture's "ShadowEnable", "ShadowSize", "ShadowColor", "ShadowOpacity",
// "ShadowDistance", "ShadowAngle" and "ShadowSpreadIndex", in that order, as
// they stand: a missing value is copied as an empty one.
void ApplyGlobalShadow(ini::TIniList* Slide, const ini::TIniList* Main);

}  // namespace project
