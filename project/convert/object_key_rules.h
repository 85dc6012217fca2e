// The rules by which the main conversion rewrites single keys and object
// types of old slide objects, one format revision at a time: animated
// pictures, mip levels, picture numbers and the old main picture, crop
// rectangles of the interim format, text comments, the animation switch,
// colourisation filters, viewports made mask containers, chroma keys,
// aspect parameters, alpha restoring under masks, and boxes and texts.
//
// Each rule walks the object blocks of List recursively in document order
// (a rule that skips keyframes neither converts nor enters them); types
// compare without case. Missing keys take their defaults; a missing picture
// leaves the picture rules without effect. Nothing is reported.
// Threads: the thread that converts the document.
#pragma once

#include <vector>

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/convert/project_converter.h"

namespace project {

// Direct objects only: GIF animation keys of "image" and "mainimage" blocks
// whose picture is an animated ".gif".
void ConvertAnimatedPictures(TXylConverter1* Converter, ini::TIniList* List);
// "MipLodBias" from "MipLevels" and "SimpleBlure", both then removed; "ZSort"
// removed from every list.
void ConvertMipLevels(TXylConverter1* Converter, ini::TIniList* List);
// Old main pictures and videos become "image" and "video" with the lowest
// "ImageIndex" not in Used (the indexes met so far on the slide).
void NumberPictures(TXylConverter1* Converter, ini::TIniList* List, std::vector<core::UString>& Used);
// A six-part "CropRect" of an "Image" becomes parts 4, 1, 5 and 3.
void ReorderCropRects(TXylConverter1* Converter, ini::TIniList* List);
// "TextComment" becomes a "Text" with "IsComment" 1; every "Text" value is
// stored as one escaped multi-line value.
void ConvertTextComments(TXylConverter1* Converter, ini::TIniList* List);
// "AnimEnable" 1 for an "Image" of several animation columns or rows.
void SwitchAnimations(TXylConverter1* Converter, ini::TIniList* List);
// A keyframe's four-part "Colorisation" becomes a "Colorization" filter.
void ConvertColorisation(TXylConverter1* Converter, ini::TIniList* List);
// A "viewport" gets a mask content and a mask stencil holding its objects.
void ConvertViewports(TXylConverter1* Converter, ini::TIniList* List);
// "ChromaEnable" 1 for a "video" with a positive "ChromaDelta".
void SwitchChromaKeys(TXylConverter1* Converter, ini::TIniList* List);
// "AspectParams" into "Aspect" and the keyframes' "Zoom", "OffsX", "OffsY".
void ConvertAspects(TXylConverter1* Converter, ini::TIniList* List);
// "RestoreAlpha" 1 for every "Image" inside a mask stencil with no viewport
// between them; Inside tells whether List itself lies in one.
void MarkRestoreAlpha(TXylConverter1* Converter, ini::TIniList* List, bool Inside);
// Fully transparent boxes become solid boxes of alpha 0; texts get
// "Rasterize" 0.
void ConvertBoxesAndTexts(TXylConverter1* Converter, ini::TIniList* List);

}  // namespace project
