/*
 * Finds the resource section of a Windows executable, lists its resources and turns an icon group
 * back into an icon file. Load gets the section's place from LoadHeaders, then Walk descends the
 * directory tree, EntryName turning entries into texts and AddItem storing the items. Positions
 * inside the tree count from RsrcOffset, so the headers have to be read first. One TWalkBudget is
 * shared by the whole walk and bounds it. ExtractIconGroup works on the finished list and needs
 * the stream it was loaded from.
 */
#include "graphics/raster/pe_resources.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/file_bytes.h"

namespace raster {

namespace {

// Reads Count bytes at Position; False when the stream holds fewer.
bool ReadAt(core::TStream* Stream, int64_t Position, void* Buffer, int32_t Count) {
  // Subtracting Count from the size avoids the overflow that Position + Count could meet. On
  // success the stream stands right after the bytes read, where a following ReadExactly continues.
  if (Position < 0 || Position > Stream->GetSize() - Count) return false;
  Stream->SetPosition(Position);
  return Stream->ReadData(Buffer, Count) == Count;
}

// Numbers are kept as text, so type 3 becomes "3" and equals kResourceTypeIcon.
core::UString Decimal(uint32_t Value) { return core::UTF8ToUTF16(std::to_string(Value)); }

constexpr uint16_t kMzMagic = 0x5A4D;
constexpr uint32_t kPeMagic = 0x4550;
constexpr uint16_t kPe32Magic = 0x10B;

// True for a section that holds resources: ".rsrc" (up to the first zero
// byte of the 8-byte name) or a grouped name beginning ".rsrc$".
bool IsResourceSection(const uint8_t* Header) {
  // A name using all 8 bytes has no closing zero, hence strnlen. ".rsrc$01" passes by its first
  // six bytes, while ".rsrc1" fails both tests.
  const size_t n = strnlen(reinterpret_cast<const char*>(Header), 8);
  return (n == 5 && std::memcmp(Header, ".rsrc", 5) == 0) || std::memcmp(Header, ".rsrc$", 6) == 0;
}

}  // namespace

TPEResourceList::TPEResourceList() : Items_(core::Create<core::TList>()) {}

// The items are freed with the list, so a pointer from Items or FindItem must not outlive it.
void TPEResourceList::Dispose() {
  Items_->FreeItems();
  core::FreeAndNilObj(Items_);
  TRefObject::Dispose();
}

// Several languages can share a type and name; the one met first in the walk is answered.
TPEResourceItem* TPEResourceList::FindItem(const core::UString& Type, const core::UString& Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    TPEResourceItem* item = Items(i);
    if (item->Type == Type && item->Name == Name) return item;
  }
  return nullptr;
}

bool TPEResourceList::LoadHeaders(core::TStream* Stream) {
  uint8_t b[88];
  // The four bytes at 60 hold the position of the PE signature.
  if (!ReadAt(Stream, 0, b, 2) || Le16(b) != kMzMagic || !ReadAt(Stream, 60, b, 4)) return false;
  const int64_t pe = Le32(b);
  // The signature, then at least three more bytes; its two zero bytes are not checked.
  if (!ReadAt(Stream, pe, b, 2) || Le16(b) != kPeMagic || Stream->GetSize() - (pe + 2) < 3) return false;
  FileHeaderPosition = pe + 4;
  if (!ReadAt(Stream, FileHeaderPosition, FileHeader, 20)) return false;
  const uint16_t sections = Le16(FileHeader + 2), optionalSize = Le16(FileHeader + 16);
  int64_t sectionTable = FileHeaderPosition + 20;
  if (optionalSize != 0) {
    OptionalHeaderPosition = sectionTable;
    if (!ReadExactly(Stream, b, 24)) return false;
    const bool pe32 = Le16(b) == kPe32Magic;
    // This second read starts at byte 24 of the optional header, so b + 8 is its byte 32. It ends
    // at byte 96 for PE32 and at byte 112 otherwise, with NumberOfRvaAndSizes as its last field.
    if (!ReadExactly(Stream, b, pe32 ? 72 : 88)) return false;
    SectionAlignment = Le32(b + 8);
    FileAlignment = Le32(b + 12);
    if (pe32) {
      SizeOfImage = Le32(b + 32);
      SizeOfImagePosition = OptionalHeaderPosition + 24 + 32;
      NumberOfRvaAndSizes = Le32(b + 68);
    } else {
      NumberOfRvaAndSizes = Le32(b + 84);
    }
    OptionalHeaderEnd = Stream->GetPosition();
    // The declared size places the section table, however many bytes were read above.
    sectionTable = OptionalHeaderPosition + optionalSize;
  }
  bool found = false;
  // The loop goes on after a match, so among several resource sections the last one whose data
  // starts inside the stream is used.
  for (int32_t i = 0; i < sections; ++i) {
    uint8_t header[40];
    const int64_t position = sectionTable + 40 * int64_t(i);
    if (!ReadAt(Stream, position, header, 40)) return false;
    if (!IsResourceSection(header) || Le32(header + 20) >= uint64_t(Stream->GetSize())) continue;
    std::memcpy(RsrcHeader, header, 40);
    RsrcHeaderPosition = position;
    RsrcOffset = Le32(header + 20);
    RsrcVirtualAddress = Le32(header + 12);
    found = true;
  }
  return found;
}

// False means the headers gave no usable section or the stream raised an error. A directory that
// is only partly readable still answers true, with Damaged_ set.
bool TPEResourceList::Load(core::TStream* Stream) {
  if (!Stream) return false;
  Damaged_ = false;
  try {
    if (!LoadHeaders(Stream)) return false;
    core::UString names[3];
    bool named[3] = {};
    TWalkBudget budget;
    Walk(Stream, RsrcOffset, 0, names, named, budget);
    // Both budgets end the walk by bringing Entries to 0. Each enclosing loop may then still count
    // one down on its way out, so the value can be negative here.
    if (budget.Entries <= 0) Damaged_ = true;
    return true;
  } catch (const core::EStreamError&) {
    return false;
  }
}

// A name past what the budget leaves ends the walk (the entry gets no name).
core::UString TPEResourceList::EntryName(core::TStream* Stream, uint32_t Field, TWalkBudget& Budget,
                                         bool& Named) {
  Named = false;
  if (!(Field & 0x80000000u)) return Decimal(Field);
  const int64_t position = RsrcOffset + (Field & 0x7FFFFFFF);
  uint8_t b[2];
  if (ReadAt(Stream, position, b, 2)) {
    // The length is tested before the buffer is made, so a false length cannot cause a large
    // allocation.
    if (Le16(b) > Budget.NameChars) {
      Budget.Entries = 0;
      return {};
    }
    Budget.NameChars -= Le16(b);
    std::vector<uint8_t> chars(size_t(Le16(b)) * 2);
    if (ReadAt(Stream, position + 2, chars.data(), int32_t(chars.size()))) {
      core::UString name(chars.size() / 2, u'\0');
      for (size_t i = 0; i < name.size(); ++i) name[i] = char16_t(Le16(&chars[2 * i]));
      Named = true;
      return name;
    }
  }
  // An unreadable name falls back to the raw field as a number, so the entry's subtree is still
  // walked.
  Damaged_ = true;
  return Decimal(Field);
}

void TPEResourceList::AddItem(core::TStream* Stream, int64_t DataEntry, int32_t Level, const core::UString* Names,
                              const bool* Named, TWalkBudget& Budget) {
  uint8_t b[16];
  if (!ReadAt(Stream, DataEntry, b, 16)) {
    Damaged_ = true;
    return;
  }
  // Each item keeps its own copy of the three names.
  const int64_t chars = int64_t(Names[0].size() + Names[1].size() + Names[2].size());
  // Many items can repeat one long name, so every copy is charged in addition to what EntryName
  // charged for reading it.
  if (chars > Budget.NameChars) {
    Budget.Entries = 0;
    return;
  }
  Budget.NameChars -= chars;
  auto* item = core::Create<TPEResourceItem>();
  item->Owner = this;
  item->Type = Names[0];
  item->Name = Names[1];
  item->Language = Names[2];
  item->TypeNamed = Named[0];
  item->NameNamed = Named[1];
  item->LanguageNamed = Named[2];
  item->Level = Level;
  // The entry holds a virtual address, turned here into a file position: 0x3050 in a section at
  // address 0x3000 with raw offset 0x400 gives 0x450. The result can be negative or past the end,
  // so readers must check it.
  item->DataPosition = RsrcOffset + int64_t(Le32(b)) - int64_t(RsrcVirtualAddress);
  item->Size = Le32(b + 4);
  item->CodePage = Le32(b + 8);
  Items_->Add(item);
}

// Depth first; Names[Level] is set for each entry before its subtree. A
// subdirectory below the third level is not followed.
void TPEResourceList::Walk(core::TStream* Stream, int64_t Directory, int32_t Level, core::UString* Names,
                           bool* Named, TWalkBudget& Budget) {
  uint8_t header[16];
  if (!ReadAt(Stream, Directory, header, 16)) {
    Damaged_ = true;
    return;
  }
  // The counts of named and of numbered entries; both kinds stand in one table and are read alike.
  const int32_t entries = int32_t(Le16(header + 12)) + Le16(header + 14);
  for (int32_t i = 0; i < entries && Budget.Entries > 0; ++i, --Budget.Entries) {
    uint8_t entry[8];
    if (!ReadAt(Stream, Directory + 16 + 8 * int64_t(i), entry, 8)) {
      Damaged_ = true;
      return;
    }
    const uint32_t nameField = Le32(entry), offset = Le32(entry + 4);
    Names[Level] = EntryName(Stream, nameField, Budget, Named[Level]);
    if (Budget.Entries == 0) return;
    // Without this, a data entry above the third level would carry the deeper names of the entry
    // before it.
    for (int32_t k = Level + 1; k < 3; ++k) {
      Names[k].clear();
      Named[k] = false;
    }
    if (offset & 0x80000000u) {
      if (Level < 2) {
        Walk(Stream, RsrcOffset + (offset & 0x7FFFFFFF), Level + 1, Names, Named, Budget);
      } else {
        Damaged_ = true;
      }
    } else {
      AddItem(Stream, RsrcOffset + offset, Level, Names, Named, Budget);
    }
  }
}

// The lookups and size tests all come before the first write, so a group with a missing image
// leaves OutStream untouched.
bool ExtractIconGroup(core::TStream* PEStream, core::TStream* OutStream, TPEResourceItem* GroupItem) {
  if (!PEStream || !OutStream || !GroupItem || !GroupItem->Owner || GroupItem->Type != kResourceTypeGroupIcon)
    return false;
  uint8_t header[6];
  if (GroupItem->Size < 6 || !ReadAt(PEStream, GroupItem->DataPosition, header, 6)) return false;
  const int32_t count = Le16(header + 4);
  if (GroupItem->Size < 6 + 14 * uint32_t(count)) return false;
  std::vector<uint8_t> entries(static_cast<size_t>(14 * count));
  // Continues right after the 6-byte header that ReadAt has just read.
  if (!ReadExactly(PEStream, entries.data(), int32_t(entries.size()))) return false;

  // The images by name, the first of each name as FindItem would answer.
  std::unordered_map<core::UString, TPEResourceItem*> images;
  TPEResourceList* list = GroupItem->Owner;
  // Going backwards lets an earlier item overwrite a later one of the same name.
  for (int32_t i = list->Count() - 1; i >= 0; --i)
    if (list->Items(i)->Type == kResourceTypeIcon) images[list->Items(i)->Name] = list->Items(i);

  std::vector<TPEResourceItem*> parts(static_cast<size_t>(count));
  int64_t offset = 6 + 16 * int64_t(count);
  for (int32_t i = 0; i < count; ++i) {
    // The last two bytes of a 14-byte group entry are the image's number.
    const auto found = images.find(Decimal(Le16(&entries[size_t(14 * i + 12)])));
    if (found == images.end()) return false;
    TPEResourceItem* image = found->second;
    if (image->DataPosition < 0 || image->DataPosition + int64_t(image->Size) > PEStream->GetSize())
      return false;
    parts[size_t(i)] = image;
    // An image used by several entries is counted each time, as it is also written each time. The
    // limit keeps the offsets well within 32 bits.
    offset += image->Size;
    if (offset > kMaxIconGroupBytes) return false;
  }

  OutStream->WriteData(header, 6);
  offset = 6 + 16 * int64_t(count);
  // Two images of 1000 and 500 bytes start at 6 + 32 = 38 and at 1038. The size comes from the
  // item found, not from the group's entry, so the offsets match the data copied below.
  for (int32_t i = 0; i < count; ++i) {
    OutStream->WriteData(&entries[size_t(14 * i)], 8);  // width .. bit count, as the group has them
    OutStream->WriteCardinal(parts[size_t(i)]->Size);
    OutStream->WriteCardinal(uint32_t(offset));
    offset += parts[size_t(i)]->Size;
  }
  for (TPEResourceItem* image : parts) {
    PEStream->SetPosition(image->DataPosition);
    if (OutStream->CopyFrom(PEStream, image->Size) != int64_t(image->Size)) return false;
  }
  return true;
}

}  // namespace raster
