// The animation keys of an image object whose picture is an animated GIF.
// Threads: the thread that owns the document.
#pragma once

#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// For a picture whose extension is ".gif" (any case) that loads as a frames
// atlas: writes "AnimColumns", "AnimRows", "AnimInterval" (the frame
// durations text in ms, as the loader gives it), "AnimRepCount" (the loop
// count the file holds, 0 endless) and "AnimCount" into Object. Anything else
// (another extension, a file that does not load, a still picture, a nil
// object) leaves Object as it was.
void SetGifAnimationKeys(ini::TIniObject* Object, const core::UString& FileName);

}  // namespace project
