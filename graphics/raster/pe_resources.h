// The resources of a Windows program or library (a PE file), read as plain
// data, and the icon file rebuilt from one of its icon groups.
//
// Every value of the file is hostile: reads that leave the stream end the
// load with False, the directory walk follows at most three levels, visits
// at most kMaxResourceEntries entries (a cyclic directory cannot make it
// endless) and reads and keeps at most kMaxResourceNameChars characters of
// entry names in all (a directory repeating one long name cannot fill the
// memory), and a rebuilt icon file never exceeds kMaxIconGroupBytes.
// A list is used by one thread at a time.
#pragma once

#include <cstdint>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"

namespace raster {

class TPEResourceList;

// Resource types by number, as the item texts carry them.
inline constexpr char16_t kResourceTypeIcon[] = u"3";
inline constexpr char16_t kResourceTypeGroupIcon[] = u"14";

constexpr int32_t kMaxResourceEntries = 1 << 18;
constexpr int64_t kMaxResourceNameChars = int64_t(1) << 22;
constexpr int64_t kMaxIconGroupBytes = int64_t(64) << 20;

class TPEResourceItem : public core::TRefObject {
 public:
  TPEResourceList* Owner = nullptr;  // borrowed
  // A named directory entry gives its UTF-16 name, a numbered one its number
  // in decimal; a level the walk did not reach stays empty.
  core::UString Type, Name, Language;
  // Which of the three came from a named entry (a name "3" is not type 3).
  bool TypeNamed = false, NameNamed = false, LanguageNamed = false;
  // The directory level the data entry stood at: 2 in a well-formed tree.
  int32_t Level = 0;
  int64_t DataPosition = 0;  // file offset of the data
  uint32_t Size = 0;
  uint32_t CodePage = 0;
};

class TPEResourceList : public core::TRefObject {
 public:
  TPEResourceList();

  // Reads the headers and the resource directory from Stream (from position
  // 0); True when a resource section was found and walked. Items found before
  // a damaged part of the directory are kept. Never raises for bad data.
  bool Load(core::TStream* Stream);

  // True after a Load that met part of the directory it could not read (an
  // entry, a name or a data entry outside the stream, a level too deep) or
  // stopped at a budget: the list then lacks resources the file names.
  bool Damaged() const { return Damaged_; }

  int32_t Count() const { return Items_->Count(); }
  TPEResourceItem* Items(int32_t I) const { return static_cast<TPEResourceItem*>(Items_->GetItem(I)); }
  // The first item whose Type and Name equal the texts exactly, or nil.
  TPEResourceItem* FindItem(const core::UString& Type, const core::UString& Name) const;

  // What Load read of the headers.
  uint8_t FileHeader[20] = {};
  int64_t FileHeaderPosition = 0;
  uint8_t RsrcHeader[40] = {};
  int64_t RsrcHeaderPosition = 0;
  int64_t RsrcOffset = 0;  // the section's raw data offset
  uint32_t RsrcVirtualAddress = 0;
  uint32_t NumberOfRvaAndSizes = 0;
  uint32_t SizeOfImage = 0;  // PE32 only
  int64_t SizeOfImagePosition = 0;
  int64_t OptionalHeaderPosition = 0;
  int64_t OptionalHeaderEnd = 0;  // the position after what was read of it
  uint32_t FileAlignment = 512;
  uint32_t SectionAlignment = 4096;

 protected:
  void Dispose() override;

 private:
  bool LoadHeaders(core::TStream* Stream);
  // What the rest of the walk may still visit and read; Entries 0 ends it.
  struct TWalkBudget {
    int32_t Entries = kMaxResourceEntries;
    int64_t NameChars = kMaxResourceNameChars;
  };
  void Walk(core::TStream* Stream, int64_t Directory, int32_t Level, core::UString* Names, bool* Named,
            TWalkBudget& Budget);
  core::UString EntryName(core::TStream* Stream, uint32_t Field, TWalkBudget& Budget, bool& Named);
  void AddItem(core::TStream* Stream, int64_t DataEntry, int32_t Level, const core::UString* Names,
               const bool* Named, TWalkBudget& Budget);

  core::TList* Items_;
  bool Damaged_ = false;
};

// Writes the icon file of GroupItem (a type "14" item of PEStream's list) to
// OutStream: the group's header, one 16-byte directory entry per image
// (offsets counted from the start of what is written) and the images' data.
// False, and OutStream possibly partly written, when an argument is nil, the
// item is not an icon group, an image is missing or lies outside PEStream, or
// the file would pass kMaxIconGroupBytes. A failing OutStream raises its
// write error.
bool ExtractIconGroup(core::TStream* PEStream, core::TStream* OutStream, TPEResourceItem* GroupItem);

}  // namespace raster
