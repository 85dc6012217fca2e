// The first step of the main conversion for projects of revisions 1 to 9,
// whose slides are flat lists of numbered keys: the show background and
// comment style, each slide's main picture and hand-placed objects, then the
// show options of that era; the document is then marked revision 10.
// Threads: the thread that converts the document.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/old_slide_objects.h"

namespace project {

// Does nothing for a document of revision 10 or more. FileName is the project
// file's full path (background pictures named without a folder are looked for
// beside it); Show the show size in pixels. The objects of all slides share
// one budget of ObjectBudget (see ConvertOldSlide).
void Upgrade448To500(ini::TIniFile* Document, const core::UString& FileName, TShowSize Show,
                     int32_t ObjectBudget = kMaxOldShowObjects);

}  // namespace project
