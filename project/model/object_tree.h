// The object trees of the project's INI document: the slide's root block,
// effect and music objects, video-clip blocks and the keys that name a clip,
// the walk over the files an object tree names, the conversions of objects
// between kinds, GUIDs, slide-number macros, the name/index texts of option
// values and the merge of toolbar profiles.
//
// Blocks are "object Name:Type" lists; names and types compare without case.
// Keyframe blocks have the type "KeyPoint". The pointers answered are borrowed
// from the document, which owns its blocks. Paths may separate their elements
// with "\" or "/".
// Threads: the thread that owns the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/method.h"
#include "core/ref_object.h"

#include "core/types.h"
#include "ini/ini_document.h"
#include "project/model/slide_order.h"  // GetSlideSectionAt

namespace project {

// Whether the block's type is Type (without case), read from its bytes
// without a conversion; quick for the common names that differ in length.
bool IsObjectType(const ini::TIniObject* O, std::u16string_view Type);
// Whether the name or type bytes Bytes equal Text without case, as
// ini::SameNameText answers; quick when they are spelt exactly as Text.
bool IsIniName(const core::TByteString& Bytes, std::u16string_view Text);

// The first block of type "Root" among List's child blocks; when there is
// none, a new one named "Container" is added to List. Nil for a nil List.
ini::TIniObject* GetOrAddRootObject(ini::TIniList* List);

// The child block of List of type "VideoClip" whose "ClipGUID" equals Guid
// (compared without case); nil when none, for a nil List or an empty Guid.
ini::TIniObject* FindVideoClipObject(const ini::TIniList* List, const core::UString& Guid);


// Number in decimal, ":" and Guid ("3:{...}").
core::UString MakeClipKey(const core::UString& Guid, int32_t Number);
// The second ":"-separated field of Key: the text between its first and
// second ":", or to the end; empty when Key has no ":".
core::UString ClipGUIDFromKey(const core::UString& Key);

// The section "effect_" + Name, or nil.
ini::TIniSection* FindEffectSection(const ini::TIniFile* Document, const core::UString& Name);
// The first block of type "AnEffect" of List; with Create and none there, a
// new "TheEffect" with "ref" = "default" and "stdidx" = "0". Nil otherwise.
ini::TIniObject* GetOrAddEffectObject(ini::TIniList* List, bool Create);
// The first block of type "Music" of List ("Main" as a rule), or nil.
ini::TIniObject* FindMusicObject(const ini::TIniList* List);
// True with Item set when List (nil allowed) holds the key Name.
bool FindValueItem(const ini::TIniList* List, const core::UString& Name, ini::TIniItem*& Item);

// The last element of Path (one trailing separator ignored) without its
// extension (from its last dot); "archive.tar" for "C:\x\archive.tar.gz".
core::UString ExtractFileNameNoExt(const core::UString& Path);

// A new GUID in its 38-character form: braces, upper-case hexadecimal
// digits in groups of 8-4-4-4-12.
core::UString NewGUIDText();
// Every block at every depth below List gets a new "GUID" when it has none
// or an empty one.
void EnsureObjectGUIDs(ini::TIniList* List);
// EnsureObjectGUIDs on the "Music" object of "Main" when both exist.
void EnsureMusicGUIDs(ini::TIniFile* Document);
// Every block at every depth below List, keyframe blocks and what they hold
// aside, gets a new "GUID" (after an object tree was copied).
void RenewObjectGUIDs(ini::TIniList* List);

// Every occurrence of Pattern in Text replaced by Replacement, case ignored
// code unit by code unit; the search goes on after each replacement, so a
// replacement holding the pattern is not replaced again. An empty pattern
// changes nothing.
void ReplaceTextIgnoreCase(core::UString& Text, std::u16string_view Pattern, std::u16string_view Replacement);
// In every "Text" block below List (keyframe blocks aside) "<%SlideIndex%>"
// becomes Number and "<%SlidesCount%>" Count (decimal), case ignored.
void ReplaceSlideNumberMacros(ini::TIniList* List, int32_t Count, int32_t Number);

// N in decimal, ":" and Text.
core::UString MakeIndexedName(int32_t N, const core::UString& Text);
// Everything after the first ":", or empty when there is none.
core::UString ExtractIndexedName(const core::UString& Text);
// The decimal index of Value (UTF-8, compared exactly) among the first
// min(Limit, size) Names (a negative Limit counts as 0); empty for an empty
// value or when none is equal.
std::string NameToIndexText(std::string_view Value, const std::vector<std::string>& Names, int32_t Limit);
// The name at the decimal index Text (0 when malformed) when it lies below
// min(Limit, size), else the first name; Text itself when Names is empty.
std::string IndexTextToName(std::string_view Text, const std::vector<std::string>& Names, int32_t Limit);

class TXylFileScanner;
// Told of one file reference: Object is the block that holds it (the clip
// for a video of a shared clip); the handler may replace FileName and then
// sets Changed.
using TXylFileEvent = core::TMethod<void(TXylFileScanner* Scanner, ini::TIniObject* Object, core::UString& FileName,
                                         bool& Changed, bool LoadFromDisk, bool MainPicture)>;

// Reports the file references of object trees to OnFile (ScanObjectFiles).
class TXylFileScanner : public core::TRefObject {
 public:
  TXylFileEvent OnFile;
  // Hands Item's value to OnFile; when the handler changed it, Item takes the
  // new name, and an Object named after the old file (ExtractFileNameNoExt,
  // case-sensitive) is renamed after the new one.
  virtual void ReportFile(ini::TIniObject* Object, ini::TIniItem* Item, bool LoadFromDisk, bool MainPicture);
};

// Walks the blocks of List (and below, keyframe blocks included) and reports
// their files: "ImageName" (not for a "Text" block unless "Rasterize" is 1,
// nor for "PresetedMask:" and "TextWithSize:" names in any case, nor when
// "ReplaceWithEffectBuffer" is a nonzero integer); else "FileName" of
// "TMusicItem" and "Video" blocks, a video's shared clip taken from Tracks by
// its "ClipGUID" (a clip missing from Tracks, or no Tracks, reports nothing).
// With CheckLoadFromDisk the blocks directly in List pass their (or their
// clip's) "LoadFromDisk"; deeper ones pass false.
void ScanObjectFiles(TXylFileScanner* Scanner, ini::TIniList* List, const ini::TIniList* Tracks,
                     bool CheckLoadFromDisk);

class TXylSlideConverter : public core::TRefObject {
 public:
  // The old slide picture ("ShowPic" 1 or missing, "Picture" not empty) as a
  // new block "Image1" of type "Image" in Slide: its "GUID", "ImageName",
  // "FitMode" ("None" with FitNone, else "PlaceInto") and a keyframe
  // "KeyPoint1".
  void ConvertSlidePicture(ini::TIniList* Slide, bool FitNone);
};

// The block becomes a "Video" of FileName lasting DurationMs (with
// "AutoRotate" 1 and a new "GUID"); the image-only keys go.
void ConvertObjectToVideo(ini::TIniObject* Object, const core::UString& FileName, int32_t DurationMs);
// The block becomes an "Image" of FileName ("IsMask" 1 with Mask, else left
// alone; a new "GUID"); the video-only keys go.
void ConvertObjectToImage(ini::TIniObject* Object, const core::UString& FileName, bool Mask);

// A toolbar profile is a document of the areas "top-left", "top-right",
// "bottom-left" and "statusbar-left", each with "item1", "item2", ... (to the
// first missing number); an item's identifier is its value without its last
// two characters. The merge is a copy of Imported in which each area gains
// the items of the same area of Current whose identifier Imported lacks
// altogether and loses those whose identifier Current lacks, renumbered
// from "item1". The caller owns the result.
core::TRef<ini::TIniFile> MergeToolbarProfile(const ini::TIniFile* Imported, const ini::TIniFile* Current);

}  // namespace project
