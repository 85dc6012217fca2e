// The picture numbering of a slide: "Image" and "Video" objects carry an
// "ImageIndex", and the object with the lowest index is the slide's main
// picture (its thumbnail, its name in the slide list, the picture a style
// replaces, the video whose times the timeline edits).
//
// An "ImageIndex" that is missing or not a 32-bit decimal number means the
// object is not numbered. The file of a numbered object is "ImageName" for an
// image and "FileName" for a video, taken from its shared clip (see
// video_clips.h) when its "ClipGUID" names a clip of the "Tracks" given.
// Walks are depth first; those that collect indexed objects do not enter
// keyframe blocks. Threads: the thread that owns the document.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/hash_list.h"
#include "core/method.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// The index that marks "not numbered" in the main-picture search (one above
// the smallest 32-bit integer).
constexpr int32_t kNoImageIndex = -2147483647;
// The lowest index of a tree without numbered objects.
constexpr int32_t kNoLowestImageIndex = std::numeric_limits<int32_t>::max();

// One numbered object found by CollectImageObjects.
struct TIniObjectWrapper {
  ini::TIniObject* Object = nullptr;  // borrowed
  ini::TIniObject* Clip = nullptr;    // the video's clip; nil when none
  core::UString FileName;
  int32_t ImageIndex = 0;
};
using TIniObjectWrappers = std::vector<TIniObjectWrapper>;

// Appends a wrapper for every numbered image or video object below List, in
// walk order, and lowers Lowest to the lowest index met. Tracks may be nil
// (a video's own "FileName" is then its file).
void CollectImageObjects(const ini::TIniList* List, const ini::TIniList* Tracks, TIniObjectWrappers& Objects,
                         int32_t& Lowest);

using TMainObjectHandler = core::TMethod<void(ini::TIniObject* Object)>;
// The objects below List whose index is Index (a negative Index: the lowest
// index present), in walk order, each handed to Handler when there is one;
// answers the last of them, nil when none. Videos are taken without a clip.
ini::TIniObject* FindMainObjects(const ini::TIniList* List, TMainObjectHandler Handler, int32_t Index);
// The lowest "ImageIndex" below List; kNoLowestImageIndex when none.
int32_t GetLowestImageIndex(const ini::TIniList* List);
// The file of the main picture below List (a slide's root object): that of
// the last object of the lowest index; empty when there is none.
core::UString GetMainImageFileName(const ini::TIniList* List, const ini::TIniList* Tracks);

// The playing parameters of a slide's main video.
struct MainVideoParams {
  core::UString FileName;
  int32_t StartVideoTime = 0;  // ms into the video file
  int32_t StartXYLTime = 0;    // ms into the slide
  int32_t Duration = 0;        // ms
  bool Mute = false;
  double FPSMultiplier = 1;  // speed factor, 1 = normal
  bool FromClip = false;     // the values are the clip's, not the object's
};
// False when no object of the lowest index is a video; else the parameters
// of the first such video, from its clip when it has one (missing keys: 0,
// false and 1).
bool ReadMainVideoParams(const ini::TIniList* List, const ini::TIniList* Tracks, MainVideoParams& Params);
// Writes the six values into the clip, or the object, of every video of the
// lowest index (keys added when missing).
void WriteMainVideoParams(const ini::TIniList* List, const ini::TIniList* Tracks, const MainVideoParams& Params);

// Told of one numbered object; setting Stop ends the whole walk.
using TIndexedObjectHandler = core::TMethod<void(void* Receiver, ini::TIniObject* Object, bool& Stop)>;
// Hands every image or video object below List (every block, depth first)
// whose "ImageIndex" is not empty to Handler with Receiver.
void ForEachIndexedObject(void* Receiver, const ini::TIniList* List, TIndexedObjectHandler Handler);

// The numbered objects of a tree as the renumbering sees them: entries of
// object, file and index, found by the text index + "|" + file, by the index
// in decimal and by the file (exact bytes; the first entry of a key stays).
struct TIniObjStoreEntry {
  ini::TIniObject* Object = nullptr;  // borrowed
  std::string FileName;               // UTF-8
  int32_t ImageIndex = 0;
};
struct TIniObjStoreX {
  std::vector<TIniObjStoreEntry> Entries;
  int32_t Capacity = 0;  // 128 at the first growth, then doubled
  core::TIntHashList ByPair, ByIndex, ByFile;
  int32_t Count() const { return int32_t(Entries.size()); }
  // False (nothing added) when the store cannot grow any more.
  bool Add(ini::TIniObject* Object, const std::string& FileName, int32_t ImageIndex);
  bool HasPair(int32_t ImageIndex, const std::string& FileName) const;
  bool HasIndex(int32_t ImageIndex) const;
  // The entry of the first object of FileName, or nil.
  const TIniObjStoreEntry* FirstOfFile(const std::string& FileName) const;
};

// Renumbers the "ImageIndex" of the objects of Incoming (a tree about to be
// pasted) against those of Existing, so that equal files keep equal numbers:
// an object whose file Existing numbers already takes that file's first
// number; else it keeps its number when Existing has no object of it, or
// takes a new number above every one in use. Only objects with a file and an
// index above 0 take part. Existing is not changed.
void MergeImageIndexes(ini::TIniList* Incoming, const ini::TIniList* Existing);

}  // namespace project
