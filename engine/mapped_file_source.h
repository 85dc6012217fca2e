// The file source of a show: files on disk under the show's file-name table
// ([FileMap]: a name replaced by another) and orientation table
// ([RotationState]: how a picture is turned upright). The show locator fills
// both from the project document when it opens the show; the packed source
// of a show container (player/packed_file_source.h) reads its entries under
// the same tables.
//
// Table lines, as the publisher writes them:
//   [FileMap]        ;"name"="replacement"   (";" and the quotes optional;
//                    an "=" inside quotes does not split; blanks around each
//                    side trimmed; a line with an empty side is ignored)
//   [RotationState]  ;"name"=code            (";" and '"' must begin the
//                    line; the name ends at the first '"' that "=" follows;
//                    code 1, 3, 6 or 8, anything else ignored)
// Names match without regard to case (both tables are keyed by the
// upper-cased name). A replacement is looked up again, at most
// kMaxFileMapDepth times: a table that maps names in a cycle opens nothing
// for them (rather than recursing without end).
//
// Threads: the tables are filled once, before the source is used, and only
// read afterwards; the lookups share one lock because the hash list keeps a
// search cache. OpenFile runs under the source's own lock (scene), the
// orientation chooser on any loading thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/hash_list.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "ini/ini_document.h"
#include "scene/file_accessor.h"

namespace engine {

using core::UString;

// Replacements followed for one name before the lookup gives up.
inline constexpr int32_t kMaxFileMapDepth = 32;
// Buckets of both tables.
inline constexpr int32_t kShowMapBuckets = 251;

inline constexpr char16_t kFileMapSection[] = u"FileMap";
inline constexpr char16_t kRotationStateSection[] = u"RotationState";

// One replacement file name of a [FileMap] entry.
class TMappingStr : public core::TRefObject {
 public:
  explicit TMappingStr(UString Name) : Name(std::move(Name)) {}
  const UString Name;
};

// A [FileMap] line split into its two sides (quotes and blanks removed);
// false when the line has no "=" outside quotes or a side is empty.
bool ParseFileMapLine(const UString& Line, UString& Name, UString& Replacement);
// A [RotationState] line: false when it is malformed or the code is not 1, 3,
// 6 or 8.
bool ParseRotationLine(const UString& Line, UString& Name, int32_t& Code);
// The text of one line of a section as it stood: a key's name, "=" and its
// value; a text line's text; empty for a blank line.
UString IniLineText(const ini::TIniItem* Item);

// Files on disk: names with "|" open the container (the part before the
// first "|"), library macros are expanded, files are opened read-only and
// shared for reading, writing and deleting.
class TMappedFileSource : public scene::TRealFileSource {
 public:
  // Fills the tables from the show's [FileMap] and [RotationState] (added to
  // what they hold); with a rotation table the source's decode chooser
  // becomes OrientationFixup. Call before the source is used.
  void LoadShowTables(ini::TIniFile* Ini);
  void AddFileMapping(const UString& Name, const UString& Replacement);
  void AddRotation(const UString& Name, int32_t Code);

  // The name the tables lead Name to (Name itself when it is not mapped);
  // false when the replacements go deeper than kMaxFileMapDepth.
  bool ResolveName(const UString& Name, UString& Target);
  // The orientation code of Name: 1 when it has none.
  int32_t RotationOf(const UString& Name);
  // The fix-up for the picture Params.Name: codes 3, 6 and 8 of the table
  // give half a turn and the quarter turns of those EXIF orientations (the
  // quarter turns swap Params.Size); code 1 and names not in the table none.
  raster::TLevelFixup OrientationFixup(raster::TImageParams& Params);

  // The mapped name's file; nil when it is missing or the map cycles.
  core::TRef<core::TStream> OpenFile(const UString& Name) override;
  UString FileIdentity(const UString& Name) override;

  // The tables (nil until their first line); borrowed, for tests.
  core::THashList* FileMap() const { return FileMap_; }
  core::THashList* RotationMap() const { return RotationMap_; }

 protected:
  void Dispose() override;

 private:
  std::mutex MapsLock_;  // guards lookups (the hash lists' search cache)
  core::THashList* FileMap_ = nullptr;
  core::THashList* RotationMap_ = nullptr;
};

}  // namespace engine
