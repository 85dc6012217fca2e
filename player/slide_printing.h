// Printing the slide on screen: the picture is written as a PNG file into
// a temporary folder of the process and handed to the desktop's printing
// (CUPS "lp"). The files stay in the folder, which the temporary-files
// manager removes at the end of the run.
//
// Threads: the GUI thread.
#pragma once

#include "core/types.h"

namespace raster {
class TBitmap;
class TImage;
}  // namespace raster

namespace player {

using core::UString;

// Writes the picture's bitmap as "<print folder><new GUID>.png" and prints
// it; nothing without a picture, when the folder cannot be made (tried again
// next time) or the bitmap cannot be written (no message either way).
void PrintPicture(raster::TImage* Picture);
void PrintBitmap(raster::TBitmap* Bitmap);
// Starts "lp -- <FileName>" (no shell) without waiting; without lp on PATH
// the first call logs it and later ones do nothing more. The printer's own
// errors are not examined.
void ShellPrint(const UString& FileName);
// The print folder made by the first print (with a trailing separator);
// empty before.
const UString& PrintFolder();

}  // namespace player
