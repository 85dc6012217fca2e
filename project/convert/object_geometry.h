// Geometry of old slide objects: natural sizes, the fit and position modes
// with their keyframes' scales and positions, button scales, crop rectangles
// and border widths, shadow sizes, and the lookup of an old picture file.
//
// Old objects were placed in pixels of the show or of their parent and
// scaled in percent of their own size; the rules below rewrite them in
// percent of the container. Sizes are pixels (width, height). Arithmetic is
// single precision unless a function says otherwise; nearest integers take
// halves to the even neighbour. A zero size, font height or divisor leaves
// the keys it would scale as they are (or writes the rule's default); no
// non-finite number is written.
// Threads: the thread that converts the document.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/project_converter.h"
#include "project/model/property_values.h"

namespace project {

using TObjectSize = TIntPair;

// The file an old project names: Name with its separators made the system's
// when that file exists; else the file of that last element beside the
// project file; else Name's place relative to the folder the project was
// saved in (OldProjectDir), taken from the project file's folder; else Name
// (separators made the system's). Names stored with "\" or "/" both resolve.
core::UString ResolveOldPath(const core::UString& Name, const core::UString& ProjectFileName,
                             const core::UString& OldProjectDir);

// The pixel size of an old object: a button's (GetButtonSize), a box's or
// frame's "Size", a text's "BitmapSize", or else the header size of its
// picture "ImageName" ((0, 0) when it cannot be read). Object must exist.
TObjectSize GetNaturalSize(TXylConverter1* Converter, ini::TIniObject* Object);
// The size of a button from its theme's "btn.ini" (below the converter's
// ButtonsPath; a "Theme" naming a path reads as "aqua") and its text child.
TObjectSize GetButtonSize(TXylConverter1* Converter, ini::TIniObject* Button);

// Step 11: "FitMode" "None" becomes "PlaceInto" with the keyframes scaled to
// match, "PosMode" becomes "Percent" with absolute positions turned into
// percent; sets the converter's FixedSizeFound for a top-level "None".
void ConvertGeometry(TXylConverter1* Converter, ini::TIniList* List, TObjectSize ParentSize);
// Step 14: button keyframes scaled to the button's fit in its parent.
void ConvertButtonScale(TXylConverter1* Converter, ini::TIniList* List, TObjectSize ParentSize);
// Step 15: pictures' "CropRect" and "BorderWidth" in percent of the height.
void ConvertCropAndBorder(TXylConverter1* Converter, ini::TIniList* List);
// Step 12: text and button "ShadowSize" relative to the object's size.
void ConvertShadowSizes(TXylConverter1* Converter, ini::TIniList* List);

// An object at any depth with "FitMode" "None" or "PosMode" "Absolute".
bool HasFixedPlacement(const ini::TIniList* List);
// An object of type "button" at any depth.
bool HasButton(const ini::TIniList* List);

}  // namespace project
