// The shared video clips of a project: "VideoClip" blocks of the section
// "Tracks" that hold a video's file and playing parameters once, named by the
// "ClipGUID" of the "Video" objects of the slides. One of those objects is the
// clip's master ("Master" = 1): the clip starts on its slide.
//
//   "VideoClip": "ClipGUID", "ClipCaption", "MasterID" (the "GUID" of the
//                master video), "StartSlideIdx" (0-based slide of the master),
//                "FileName", "StartVideoTime", "Duration", "FPSMultiplier",
//                "StartXYLTime", "Mute", "LoadFromDisk", "WaitForConvert"
//   "Video":     "GUID", "ClipGUID" (empty: the object holds its own file),
//                "Master", "Mute", "FPSMultiplier", "FileName", "WaitForConvert"
//
// Key names and object types compare without case. Missing sections, objects
// and keys read as their defaults; nothing here shows a message. The walks
// "below a list" are depth first and do not enter keyframe blocks ("KeyPoint")
// unless a function says otherwise. The loader caps the nesting of blocks, so
// the recursive walks are bounded.
// Threads: the thread that owns the document.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/byte_string.h"
#include "core/hash_list.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "project/model/object_tree.h"  // FindVideoClipObject

namespace project {

// The first "VideoClip" block directly in Tracks whose "ClipCaption" equals
// Caption (without case), or nil.
ini::TIniObject* FindVideoClipByCaption(const ini::TIniList* Tracks, const core::UString& Caption);
// Caption and clip GUID of the Index-th "VideoClip" block of Tracks (0-based,
// counting clip blocks only); false with both empty when there is none.
bool GetVideoClipAt(const ini::TIniList* Tracks, int32_t Index, core::UString& Caption, core::UString& ClipGUID);

// True when a "Video" object lies below List whose "ClipGUID" equals *Guid
// (without case); with a nil Guid any "Video" object counts.
bool ContainsVideoObject(const ini::TIniList* List, const core::UString* Guid = nullptr);
// The first "Video" object in depth-first order over every block below List
// (keyframe blocks included), or nil.
ini::TIniObject* FindFirstVideoObject(const ini::TIniList* List);
// "Mute" = 1 on every "Video" object below List.
void MuteVideoObjects(ini::TIniList* List);
// True when a "Video" object at any depth below List (keyframe blocks
// included) has "Mute" 0 (missing or malformed: 0) and "FPSMultiplier"
// exactly 1 (missing or malformed: 1).
bool HasAudibleVideo(const ini::TIniList* List);
// HasAudibleVideo over the slides "Slide1", "Slide2", ... in play order up to
// the first missing one.
bool HasAudibleVideos(const ini::TIniFile* Document);
// True when the soundtrack (the "Music" object of "Main") has a "TMusicItem"
// whose "Volume" (missing: 100) is above 0 on a "TMusicTrack" whose "IsMute"
// is 0 (missing: 0). Only reads: no section or key is added.
bool HasAudibleMusic(const ini::TIniFile* Document);
// Where the clip *Guid (nil: any video) starts in a synchronised show, in ms:
// 0 when it is first used on the first slide, the "Times" key "opt_synchpos"
// + i (missing: 0) when first used on the slide of 0-based play position i;
// -1 without the sections "Main" and "Times" or when no slide (up to the
// document's slide count) uses it.
double GetVideoSyncPosition(const ini::TIniFile* Document, const core::UString* Guid = nullptr);

// Appends to Target a copy of every clip of Tracks that a "Video" below List
// names by a non-empty "ClipGUID", each once: a clip whose "ClipGUID" Target
// already holds is not copied again. Tracks is not changed. Target must be
// given (an assertion otherwise).
void CopyLinkedVideoClips(const ini::TIniList* List, const ini::TIniList* Tracks, ini::TIniList* Target);
// The same for the videos below each of Lists in turn, Tracks indexed once.
void CopyLinkedVideoClips(const std::vector<const ini::TIniList*>& Lists, const ini::TIniList* Tracks,
                          ini::TIniList* Target);
// For each "Video" below List: its key is its clip's GUID when "ClipGUID"
// names a clip of Tracks, else its own "GUID"; when the key is among Guids
// (compared without case), "WaitForConvert" = 1 goes on the clip, or on the
// object when it has none.
void MarkVideosWaitForConvert(ini::TIniList* Tracks, ini::TIniList* List, const std::vector<core::UString>& Guids);

struct TReplaceVideoResult {
  bool Changed = false;      // a clip or an object took the new file
  bool ClipChanged = false;  // one of them was a clip
};
// Every "Video" below List is examined: its target is the clip of Tracks its
// "ClipGUID" names, else the object. A target whose "FileName" equals OldName
// exactly and that has Force or "WaitForConvert" 1 gets NewName as
// "FileName" and "WaitForConvert" 0, and, when its block is named
// ExtractFileNameNoExt(OldName) (exactly), the name ExtractFileNameNoExt(NewName).
TReplaceVideoResult ReplaceVideoFile(ini::TIniList* Tracks, ini::TIniList* List, const core::UString& OldName,
                                     const core::UString& NewName, bool Force);

// --- The clip store ------------------------------------------------------------------

// How the clip store reaches a document: the list that stands for a section
// name ("Tracks", "Slide1", "Slide2", ...), or nil. An open project and a bare
// document being loaded answer differently.
class TSectionGetter {
 public:
  virtual ~TSectionGetter() = default;
  virtual ini::TIniList* GetSection(const core::UString& Name) = 0;
};

// The sections of a bare document by name. The document is borrowed.
class TDocumentSectionGetter final : public TSectionGetter {
 public:
  explicit TDocumentSectionGetter(ini::TIniFile* Document) : Document_(Document) {}
  ini::TIniList* GetSection(const core::UString& Name) override;

 private:
  ini::TIniFile* Document_;
};

// The capacity of a store after Capacity when it is full: 128 first, then
// doubled, at most INT32_MAX; 0 when a full store cannot grow any more.
int32_t NextStoreCapacity(int32_t Capacity);
// Room for one more entry in a store of Entries with Capacity, grown by
// NextStoreCapacity; false when the store is at its limit.
template <class TEntry>
bool MakeStoreRoom(std::vector<TEntry>& Entries, int32_t& Capacity) {
  if (int64_t(Entries.size()) < int64_t(Capacity)) return true;
  const int32_t next = NextStoreCapacity(Capacity);
  if (next <= Capacity) return false;
  Entries.reserve(size_t(next));
  Capacity = next;
  return true;
}

struct TClipStoreEntry {
  ini::TIniObject* Clip = nullptr;  // borrowed from "Tracks"
  core::TByteString FirstVideoGUID;   // "GUID" of the first video met that names the clip
  core::TByteString MasterVideoGUID;  // "GUID" of the first of them with "Master" = 1
};

// The clips of "Tracks" in their order. The hash maps a "ClipGUID" (exact
// bytes) to the first entry that holds it: videos of a GUID that several clips
// share count for the first of them.
struct TClipStore {
  std::vector<TClipStoreEntry> Entries;
  int32_t Capacity = 0;
  core::TIntHashList Hash;
  int32_t Count() const { return int32_t(Entries.size()); }
};

struct TObjectStoreEntry {
  ini::TIniObject* Video = nullptr;  // borrowed from a slide
  int32_t SlideIndex = 0;            // 0-based
};

// GUID texts (exact bytes) to the index of the first store entry entered
// under each. The object store enters every video of a project, so this
// index keeps no copies: a text is a view of the document's bytes and must
// stay unchanged, and in the document, while the index is used (a store is
// built and dropped inside one sync or purge). Entering only appends the text
// with its hash, taken while the bytes are at hand; the first Find after
// entries hashes them into the table, sized once for all of them, so a walk
// that enters thousands of videos grows no table on the way. The table is
// open addressing over a power of two of slots, at most half full; each slot
// holds its text's hash, so a probe compares no text unless the hashes agree.
// Memory: 24 bytes per text entered and at most 32 bytes of slots; texts past
// INT32_MAX are not entered. Any text is accepted, the empty one too. Find changes the table behind its const (as the
// document's lists build their hashes on a lookup): one thread at a time.
class TGuidEntryIndex {
 public:
  // The entry entered first under Guid, or -1.
  int32_t Find(std::string_view Guid) const;
  // Enters Guid under Entry; a text entered before keeps its first entry.
  void EnterFirst(std::string_view Guid, int32_t Entry);
  // Forgets every text and releases the memory.
  void Clear();

 private:
  struct TKey {
    std::string_view Text;
    uint32_t Hash;
    int32_t Entry;
  };
  struct TSlot {
    uint32_t Hash = 0;
    int32_t Key = -1;  // into Keys_; -1 for an empty slot
  };
  static uint32_t HashOf(std::string_view Text);
  // The slot of Text (Hash its hash): the one that holds it, else the empty
  // one where it would go. The table must not be empty.
  size_t SlotOf(std::string_view Text, uint32_t Hash) const;
  // Puts Keys_[K] into the table unless its text is there already.
  void Place(size_t K) const;
  // Hashes the texts entered since the last call into the table.
  void Settle() const;

  std::vector<TKey> Keys_;
  mutable std::vector<TSlot> Slots_;  // empty or a power of two
  mutable size_t Settled_ = 0;        // Keys_ before this are in the table
};

// The video objects of the slides. The hash maps a video's "GUID" (exact
// bytes, borrowed from the video) to the first entry that holds it. Find
// reads those bytes, so a store is good only while its slides stand as they
// were collected: once a video's "GUID" is set, a video or slide is freed or
// the document is loaded again, collect anew before the next Find (it would
// read freed memory). Edits to the clips of "Tracks" do not matter.
struct TObjectStore {
  std::vector<TObjectStoreEntry> Entries;
  int32_t Capacity = 0;
  TGuidEntryIndex Hash;
  int32_t Count() const { return int32_t(Entries.size()); }
  // The entry of a video GUID, or nil.
  const TObjectStoreEntry* Find(std::string_view Guid) const;
};

// Fills Store with the "VideoClip" blocks directly in the getter's "Tracks"
// (none without it). Memory follows the blocks present; a store that cannot
// grow stops taking entries.
void CollectVideoClips(TSectionGetter& Getter, TClipStore& Store);
// Adds the "Video" objects below Slide (slide number Number, 1-based) to
// Objects and records each one that names a clip of Clips as that clip's
// first video and, with "Master" = 1, its master, when the clip has none yet.
void CollectVideoObjects(ini::TIniList* Slide, int32_t Number, TClipStore& Clips, TObjectStore& Objects);
// Empties Objects and, when Clips holds a clip, collects the getter's
// "Slide1", "Slide2", ... up to the first missing one.
void CollectSlideVideoObjects(TSectionGetter& Getter, TClipStore& Clips, TObjectStore& Objects);

// Brings each clip's "MasterID" and "StartSlideIdx" in step with the slides:
// the first video with "Master" = 1 becomes the master; else a "MasterID"
// that names no video of the clip gives way to the clip's first video; a
// clip that neither places keeps its keys. True when it wrote a change (a
// master from "Master" = 1 always counts as one).
bool SyncVideoClips(TSectionGetter& Getter);
// Deletes from "Tracks" every clip whose "MasterID" names no video object,
// whose "ClipGUID" is empty, or whose "ClipGUID" differs from that of the
// video its "MasterID" names. True when it deleted one.
bool PurgeVideoClips(TSectionGetter& Getter);

}  // namespace project
