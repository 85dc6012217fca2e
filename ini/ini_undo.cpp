/*
 * Keeps the undo history of one document as numbered states, each an ordered list of section names
 * with a snapshot per section, tied to the live sections by an id kept in the section itself. The
 * current state lives in memory and goes to the stream when the next state is saved or a step
 * leaves it, as a record that points back to texts earlier records already hold. SaveState follows
 * an edit and must be told which sections changed. A move finds records from their ends, reads
 * back missing snapshots, then rearranges the document. The last function orders numbered sections
 * by the same ids.
 */
#include "ini/ini_undo.h"

#include <fcntl.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/exceptions.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "ini/ini_bytes.h"
#include "ini/ini_parser.h"
#include "ini/ini_text.h"
#include "ini/temp_manager.h"
#include "os/file_stream.h"
#include "os/file_utils.h"

namespace ini {

const char16_t kUndoIdKey[] = u"undoid";

namespace {

bool SameBytes(const core::TByteString& A, const core::TByteString& B) {
  return A.Length() == B.Length() &&
         (A.Length() == 0 || std::memcmp(A.Data(), B.Data(), size_t(A.Length())) == 0);
}

// Copies the bytes, so a map key stays valid when the section it came from is changed or freed.
std::string KeyOf(const core::TByteString& Id) {
  return std::string(reinterpret_cast<const char*>(Id.Data()), size_t(Id.Length()));
}

const core::TByteString& UndoIdOf(const TIniList* Section) {
  return GetValueBytes(FindValue(Section, kUndoIdKey));
}

// A name no real section bears, for the moment two sections trade names.
core::TByteString TemporaryName() { return core::GUIDToByteString(core::CreateGUID()); }

// Keys above a document's first section header (a hand-edited or foreign
// file) are items of the document itself. No edit reaches them, so the
// snapshots leave them where they stand and count sections after them.
int32_t LeadingValueCount(const TIniFile* Document) {
  // Items "x", "y" and then section "[A]" give 2; a document without sections gives its full
  // count. Section j of a state therefore stands at document index lead + j.
  int32_t n = 0;
  while (n < Document->Count() && Document->Item(n)->Kind() != TIniKind::Section) ++n;
  return n;
}

}  // namespace

// --- Life cycle -------------------------------------------------------------------

namespace {

core::UString& RunUndoFolder() {
  static core::UString Folder;
  return Folder;
}

// A new file only the user may read, never one that exists already (a name
// planted in the folder is not taken over).
core::TRef<os::TFileStream> CreatePrivateFile(const core::UString& Path) {
  const std::string Name = core::UTF16ToUTF8(Path);
  // O_EXCL makes an existing name an error instead of an opened file, and O_CLOEXEC keeps the
  // descriptor out of programs this process executes. The errno must be read before another call
  // can change it.
  const int Fd = ::open(Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (Fd < 0) throw os::EFileOpenError(Name, errno);
  auto File = core::New<os::TFileStream>();
  File->Adopt(os::THandle(Fd), Path, os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ);
  return File;
}

}  // namespace

core::UString TIniUndo::UndoFolder() { return RunUndoFolder(); }

core::TRef<TIniUndo> TIniUndo::CreateForDocument(bool InMemory) {
  core::TRef<core::TStream> Stream;
  if (InMemory) {
    Stream = core::New<core::TMemoryStream>();
  } else {
    core::UString& Folder = RunUndoFolder();
    // The folder is made on first use and shared by the later histories of the run; a random name
    // per history keeps their files apart.
    if (Folder.empty()) Folder = CreateUniqueTempFolder(true);
    if (Folder.empty()) throw os::EFileOpenError("No temporary folder for the undo history");
    Stream = CreatePrivateFile(Folder + core::UTF8ToUTF16(core::GUIDToByteString(core::CreateGUID()).View()) + u".dat");
  }
  return core::New<TIniUndo>(Stream.Get(), false);
}

TIniUndo::TIniUndo(core::TStream* Stream, bool OwnsStream) {
  XYL_ASSERT(Stream, "");
  Stream_ = Stream;
  // Dispose gives up one reference either way. With OwnsStream the caller's reference passes to
  // this object, otherwise one is added here, so CreateForDocument's own handle can go away
  // without taking the stream along.
  if (!OwnsStream) Stream_->_AddRef();
  SectionNames_ = core::Create<TSectionNameList>();
  Saver_ = core::Create<TBytesTextSaver>();
}

void TIniUndo::Dispose() {
  ReleaseItems();
  core::FreeAndNilObj(SectionNames_);
  core::FreeAndNilObj(Saver_);
  core::FreeAndNilObj(Stream_);
  TRefObject::Dispose();
}

void TIniUndo::ReleaseItems() {
  std::vector<TUndoItem*> items;
  // The members are emptied before the items are freed, so neither Items_ nor the hash chains hold
  // a pointer to a freed item.
  items.swap(Items_);
  IdHash_.clear();
  for (TUndoItem* item : items) item->Free();
}

// Starts the history again with the document as it stands as state 0. With the items released no
// id can be found, so SaveState gives each section a new id and a fresh snapshot. IdCounter_ runs
// on, so numbers handed out before the reset are not handed out again.
void TIniUndo::Reset() {
  if (!Ready()) return;
  Stream_->SetPosition(0);
  Stream_->SetSize(0);
  ReleaseItems();
  RecordSizes_.clear();
  SectionNames_->Entries.clear();
  SectionNames_->StoredPos = 0;
  SectionNames_->Dirty = false;
  Position_ = -1;
  StateCount_ = 0;
  TailPos_ = 0;
  SaveState(nullptr);
}

// --- Ids ----------------------------------------------------------------------------

core::TByteString TIniUndo::NewUndoId() {
  ++IdCounter_;
  const std::string text = std::to_string(IdCounter_);
  return BytesOf(text.data(), int32_t(text.size()));
}

// One bucket per item, with collisions chained through NextInHash. With no items the loop does not
// run, so the modulo never meets a zero size; FindItemById tests for the empty table itself.
void TIniUndo::RebuildIdHash() {
  if (IdHash_.size() != Items_.size())
    IdHash_.assign(Items_.size(), nullptr);
  else
    std::fill(IdHash_.begin(), IdHash_.end(), nullptr);
  for (TUndoItem* item : Items_) {
    TUndoItem*& head =
        IdHash_[core::HashBytes(item->UndoId.Data(), item->UndoId.Length(), 0, item->UndoId.Length()) %
                IdHash_.size()];
    item->NextInHash = head;
    head = item;
  }
}

TUndoItem* TIniUndo::FindItemById(const core::TByteString& Id) const {
  if (Id.IsEmpty() || IdHash_.empty()) return nullptr;
  for (TUndoItem* it = IdHash_[core::HashBytes(Id.Data(), Id.Length(), 0, Id.Length()) % IdHash_.size()]; it;
       it = it->NextInHash) {
    if (SameBytes(it->UndoId, Id)) return it;
  }
  return nullptr;
}

namespace {

bool SameItems(const TIniList* A, const TIniList* B) {
  if (A->Count() != B->Count()) return false;
  for (int32_t i = 0; i < A->Count(); ++i) {
    const TIniItem* a = A->Item(i);
    const TIniItem* b = B->Item(i);
    if (a->Kind() != b->Kind() || !SameBytes(a->GetNameBytes(), b->GetNameBytes()) ||
        !SameBytes(a->GetValueBytes(), b->GetValueBytes()))
      return false;
    if (a->IsList() && !SameItems(static_cast<const TIniList*>(a), static_cast<const TIniList*>(b)))
      return false;
  }
  return true;
}

}  // namespace

// Compares the children in order, with kinds, names, values and nested lists. The section's own
// name is not compared, because names are kept apart from the snapshots. False when the section is
// null, has no id or its id is not in the current state.
bool TIniUndo::HoldsAsStored(const TIniSection* Section) const {
  const TUndoItem* item = Section ? FindItemById(UndoIdOf(Section)) : nullptr;
  return item && SameItems(item->Section(), Section);
}

// --- Snapshots ------------------------------------------------------------------------

TUndoItem* TIniUndo::TakeSpareItem(size_t& Recycle) {
  // Items of the previous state that no section took are reused before new
  // ones are made.
  while (Recycle < Items_.size() && Items_[Recycle]->Used) ++Recycle;
  if (Recycle == Items_.size()) return core::Create<TUndoItem>();
  TUndoItem* item = Items_[Recycle++];
  // Marking the item as taken keeps ReplaceItems from freeing it: that call frees the items of the
  // old list still unmarked, then puts the new list in place.
  item->Used = true;
  return item;
}

void TIniUndo::ReplaceItems(std::vector<TUndoItem*>& Items) {
  for (TUndoItem* item : Items_) {
    if (!item->Used) item->Free();
  }
  Items_.swap(Items);
  RebuildIdHash();
}

// Matches entries to sections by place, not by id. Dirty is set only when a name or the number of
// sections differs, so an edit inside a section lets the next record point to the name list
// already stored. Section pointers and Changed flags are renewed on each call.
void TIniUndo::UpdateSectionNames(const std::vector<TIniSection*>* Changed) {
  std::vector<TSectionNameEntry>& entries = SectionNames_->Entries;
  const int32_t lead = LeadingValueCount(Document);
  const int32_t n = Document->Count() - lead;
  for (int32_t j = 0; j < n; ++j) {
    TIniItem* child = Document->Item(lead + j);
    XYL_ASSERT(child->Kind() == TIniKind::Section, "");
    if (j < int32_t(entries.size())) {
      if (!SameBytes(entries[size_t(j)].Name, child->GetNameBytes())) {
        entries[size_t(j)].Name = child->GetNameBytes();
        SectionNames_->Dirty = true;
      }
    } else {
      entries.push_back({child->GetNameBytes()});
      SectionNames_->Dirty = true;
    }
    entries[size_t(j)].Section = static_cast<TIniSection*>(child);
    entries[size_t(j)].Changed = false;
  }
  if (int32_t(entries.size()) > n) {
    entries.resize(size_t(n));
    SectionNames_->Dirty = true;
  }
  if (!Changed) return;
  for (TIniSection* section : *Changed) {
    if (!section) continue;
    const int32_t j = section->Index() - lead;
    XYL_ASSERT(section->Parent() == Document && j >= 0 && j < n && entries[size_t(j)].Section == section, "");
    entries[size_t(j)].Changed = true;
  }
}

// Everything from Pos on is about to be cut from the stream. Snapshots and names stored there stay
// in memory but count as unstored, so the next WriteState writes them again instead of pointing
// past the cut.
void TIniUndo::ForgetStoredFrom(int64_t Pos) {
  for (TUndoItem* item : Items_) {
    if (item->StreamPos >= Pos) item->StreamPos = -1;
  }
  if (SectionNames_->StoredPos != 0 && SectionNames_->StoredPos >= Pos) {
    SectionNames_->StoredPos = 0;
    SectionNames_->Dirty = true;
  }
}

// Cuts the stream at TailPos_, dropping any records behind it, and writes the current state there.
// Afterwards TailPos_ is the end of that record.
void TIniUndo::CutAndAppendCurrent() {
  Stream_->SetPosition(TailPos_);
  Stream_->SetSize(TailPos_);
  WriteState();
  TailPos_ = Stream_->GetPosition();
}

namespace {

// For each entry: whether its undo id stands on another entry too.
std::vector<bool> SharedIds(const std::vector<TSectionNameEntry>& Entries) {
  // The keys are views into the id values, so no id may be changed while this map is in use. Ids
  // 4, 7, 4 give true, false, true; empty ids are not counted as shared.
  std::unordered_map<std::string_view, size_t> first;
  std::vector<bool> shared(Entries.size(), false);
  for (size_t j = 0; j < Entries.size(); ++j) {
    const std::string_view id = Entries[j].UndoIdItem->GetValueBytes().View();
    if (id.empty()) continue;
    auto [at, added] = first.try_emplace(id, j);
    if (!added) shared[j] = shared[at->second] = true;
  }
  return shared;
}

}  // namespace

// Call it after the edit. A section whose id is known and which is not listed in Changed keeps its
// old snapshot without a comparison, so an edited section left out of the list would lose its edit
// from the history.
void TIniUndo::SaveState(const std::vector<TIniSection*>* Changed) {
  if (!Ready()) return;
  if (Position_ == -1) {
    TailPos_ = 0;  // the first state stays in memory only
  } else {
    if (!RecordSizes_.empty()) {
      // An edit after undo steps: the redo states go.
      ForgetStoredFrom(TailPos_);
      RecordSizes_.clear();
    }
    // Items_, the name entries and Position_ still describe the state before the edit, and this is
    // the last moment to store it. Raising Position_ or updating the names first would put the new
    // state's data into the old state's record.
    CutAndAppendCurrent();
  }
  ++Position_;
  StateCount_ = Position_ + 1;
  UpdateSectionNames(Changed);

  std::vector<TSectionNameEntry>& entries = SectionNames_->Entries;
  const size_t n = entries.size();
  std::vector<TUndoItem*> items(n, nullptr);
  for (TUndoItem* item : Items_) item->Used = false;
  for (size_t j = 0; j < n; ++j) entries[j].UndoIdItem = entries[j].Section->GetOrAddValue(kUndoIdKey);
  const std::vector<bool> shared = SharedIds(entries);
  for (size_t j = 0; j < n; ++j) {
    TSectionNameEntry& entry = entries[j];
    // A copy, because the value it came from may be replaced below.
    const core::TByteString id = entry.UndoIdItem->GetValueBytes();
    TUndoItem* stored = id.IsEmpty() || shared[j] ? nullptr : FindItemById(id);
    // An id on several sections (a section copied with its id) says nothing
    // about any holder's content: the copy may carry an edit its source had
    // not stored yet. Every holder gets a new id and a fresh copy.
    if (stored && !entry.Changed) {
      stored->Used = true;
      items[j] = stored;
    } else {
      entry.UndoIdItem->SetValueBytes(NewUndoId());
    }
  }
  // Reused snapshots are all claimed by now. Filling a spare one in the loop above could overwrite
  // a snapshot that a later section still needs. The new ids are in place too, so each copy
  // carries its id and LoadItemText can read it back from the text.
  size_t recycle = 0;
  for (size_t j = 0; j < n; ++j) {
    if (items[j]) continue;
    TUndoItem* item = TakeSpareItem(recycle);
    item->StreamPos = -1;
    item->UndoId = entries[j].UndoIdItem->GetValueBytes();
    item->Section()->Assign(entries[j].Section);
    items[j] = item;
  }
  ReplaceItems(items);
}

// Writes one record: the snapshot texts not stored yet, the section names if they changed, an
// index of positions, and a trailer of two lengths. A text with a position already set belongs to
// an earlier record and is only referred to.
void TIniUndo::WriteState() {
  const int64_t recordStart = Stream_->GetPosition();
  for (TUndoItem* item : Items_) {
    if (item->StreamPos >= 0) continue;
    Saver_->Restart();
    item->Section()->SaveItems(Saver_, 0);
    Saver_->Finish();
    const core::TByteString& text = Saver_->GetBytes();
    item->StreamPos = Stream_->GetPosition();
    WriteVarNumber(Stream_, uint64_t(text.Length()));
    XYL_ASSERT(Stream_->WriteData(text.Data(), text.Length()) == text.Length(), "");
  }
  int64_t base = 0;
  if (!Items_.empty()) {
    // Positions are written as distances from the smallest one, which keeps the variable-length
    // numbers short: 100, 40 and 70 become base 40 with offsets 60, 0 and 30.
    base = Items_[0]->StreamPos;
    for (TUndoItem* item : Items_) base = std::min(base, item->StreamPos);
  }
  if (SectionNames_->Dirty) {
    SectionNames_->Dirty = false;
    // Position 0 can mean "no names", since a list with entries is written behind at least one
    // snapshot text and so never starts at 0.
    SectionNames_->StoredPos = 0;
    if (SectionNames_->Count() > 0) {
      SectionNames_->StoredPos = Stream_->GetPosition();
      SectionNames_->WriteTo(Stream_);
    }
  }
  const int64_t indexStart = Stream_->GetPosition();
  WriteVarNumber(Stream_, uint64_t(Position_));
  WriteVarNumber(Stream_, uint64_t(SectionNames_->StoredPos));
  WriteVarNumber(Stream_, uint64_t(Items_.size()));
  if (!Items_.empty()) {
    WriteVarNumber(Stream_, uint64_t(base));
    for (TUndoItem* item : Items_) WriteVarNumber(Stream_, uint64_t(item->StreamPos - base));
  }
  const int64_t indexLength = Stream_->GetPosition() - indexStart;
  // Fixed in size so that a record can be read from its end. With 100 bytes of texts and names and
  // a 12 byte index the trailer holds 20 and 120; a record ending at 500 then has its index at 480
  // and its start at 380.
  uint8_t trailer[8];
  core::WriteInt32(trailer, 0, int32_t(uint32_t(indexLength + 8)));
  core::WriteInt32(trailer, 4, int32_t(uint32_t(Stream_->GetPosition() + 8 - recordStart)));
  XYL_ASSERT(Stream_->WriteData(trailer, 8) == 8, "");
}

// --- Moving -------------------------------------------------------------------------

bool TIniUndo::CanStep(bool Forward) const {
  if (!Ready()) return false;
  return Forward ? Position_ + 1 < StateCount_ : Position_ > 0;
}

bool TIniUndo::Step(bool Forward, const std::vector<TIniSection*>* Excluded) {
  if (!CanStep(Forward)) return false;
  GoToState(Forward ? Position_ + 1 : Position_ - 1, Excluded);
  return true;
}

bool TIniUndo::IsValidState(int32_t Index) const { return Ready() && Index >= 0 && Index < StateCount_; }

uint32_t TIniUndo::ReadUInt32At(int64_t Pos) {
  XYL_ASSERT(Pos >= 0 && Pos + 4 <= Stream_->GetSize(), "");
  Stream_->SetPosition(Pos);
  uint8_t bytes[4];
  XYL_ASSERT(Stream_->ReadData(bytes, 4) == 4, "");
  return core::ReadUInt32(bytes, 0);
}

// Between calls TailPos_ is where the current state's record starts or will start. RecordSizes_
// holds the lengths of the stored records from the current state to the newest, the current one
// last; it is empty while the current state is in memory only. Going to the current state moves
// nothing and just applies its snapshots to the document again.
void TIniUndo::GoToState(int32_t Index, const std::vector<TIniSection*>* Excluded) {
  if (!IsValidState(Index)) return;
  if (Index != Position_) {
    if (RecordSizes_.empty()) {
      // The current state is not stored yet.
      CutAndAppendCurrent();
      // From here to the end of the moves Position_ counts the records before TailPos_, one more
      // than the current index. Undoing from state 2 to 1 writes record 2 and makes this 3, the
      // loop steps back to 2, and record 1 is then the one that ends at TailPos_.
      ++Position_;
    }
    while (Position_ > Index + 1) {
      const uint32_t length = ReadUInt32At(TailPos_ - 4);
      XYL_ASSERT(length >= 8 && length <= TailPos_, "");
      RecordSizes_.push_back(int32_t(length));
      TailPos_ -= length;
      --Position_;
    }
    // A redo from state 1 to 2 passes records 1 and 2, taking their lengths from RecordSizes_, so
    // that TailPos_ reaches the end of record 2.
    while (Position_ < Index + 1) {
      XYL_ASSERT(!RecordSizes_.empty() && Position_ < StateCount_, "");
      TailPos_ += RecordSizes_.back();
      RecordSizes_.pop_back();
      ++Position_;
    }
    const int64_t recordEnd = TailPos_;
    const uint32_t length = ReadUInt32At(recordEnd - 4);
    XYL_ASSERT(length >= 8 && length <= recordEnd, "");
    // Steps back over the target record itself, which restores the meaning TailPos_ and
    // RecordSizes_ have between calls. The record's end was kept above because the index is found
    // from there.
    RecordSizes_.push_back(int32_t(length));
    TailPos_ -= length;
    --Position_;
    XYL_ASSERT(Position_ == Index, "");
    ReadStateIndex(recordEnd, Index);
  }
  ApplyState(Excluded);
}

void TIniUndo::ReadStateIndex(int64_t RecordEnd, int32_t Index) {
  const uint32_t indexLength = ReadUInt32At(RecordEnd - 8);
  XYL_ASSERT(indexLength >= 8 && RecordEnd - indexLength >= TailPos_, "");
  Stream_->SetPosition(RecordEnd - indexLength);
  XYL_ASSERT(ReadVarNumber(Stream_, kVarPositionBytes) == uint64_t(Index), "");
  const int64_t namesPos = int64_t(ReadVarNumber(Stream_, kVarPositionBytes));
  const uint64_t count = ReadVarNumber(Stream_, kVarCountBytes);
  XYL_ASSERT(count <= indexLength, "");  // each offset takes a byte at least
  std::vector<int64_t> positions(static_cast<size_t>(count));
  if (count > 0) {
    // Every stored text lies before this record's index.
    const int64_t limit = RecordEnd;
    const int64_t base = int64_t(ReadVarNumber(Stream_, kVarPositionBytes));
    XYL_ASSERT(base < limit, "");
    for (int64_t& p : positions) {
      const int64_t offset = int64_t(ReadVarNumber(Stream_, kVarPositionBytes));
      // Comparing with limit - base, not adding first, keeps the sum from overflowing.
      XYL_ASSERT(offset < limit - base, "");
      p = base + offset;
    }
  }
  XYL_ASSERT(Stream_->GetPosition() == RecordEnd - 8, "");
  // The same position means the same name list, so the entries in memory can stay. After a read
  // their section pointers are not valid until ApplyState sets them.
  if (namesPos != SectionNames_->StoredPos) {
    if (namesPos == 0) {
      SectionNames_->Entries.clear();
    } else {
      XYL_ASSERT(namesPos < Stream_->GetSize(), "");
      Stream_->SetPosition(namesPos);
      SectionNames_->ReadFrom(Stream_, count);
    }
    SectionNames_->StoredPos = namesPos;
  }
  SectionNames_->Dirty = false;
  XYL_ASSERT(int64_t(count) == SectionNames_->Count(), "");

  // Versions already in memory stay; only the others are read back.
  std::unordered_map<int64_t, TUndoItem*> loaded;
  for (TUndoItem* item : Items_) {
    item->Used = false;
    if (item->StreamPos >= 0) loaded.emplace(item->StreamPos, item);
  }
  std::vector<TUndoItem*> items(size_t(count), nullptr);
  for (size_t j = 0; j < items.size(); ++j) {
    auto hit = loaded.find(positions[j]);
    // An item can stand in one place only. When two sections share a stored position, the second
    // gets an item of its own, loaded from the same text.
    if (hit != loaded.end() && !hit->second->Used) {
      hit->second->Used = true;
      items[j] = hit->second;
    }
  }
  size_t recycle = 0;
  for (size_t j = 0; j < items.size(); ++j) {
    if (items[j]) continue;
    items[j] = TakeSpareItem(recycle);
    LoadItemText(items[j], positions[j]);
  }
  ReplaceItems(items);
}

void TIniUndo::LoadItemText(TUndoItem* Item, int64_t Pos) {
  XYL_ASSERT(Pos >= 0 && Pos < Stream_->GetSize(), "");
  Stream_->SetPosition(Pos);
  const uint64_t length = ReadVarNumber(Stream_, kVarCountBytes);
  XYL_ASSERT(int64_t(length) <= Stream_->GetRemaining(), "");
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  XYL_ASSERT(Stream_->ReadData(bytes.data(), int32_t(length)) == int32_t(length), "");
  TIniParser parser;
  IniParserInit(parser, BytesOf(bytes.data(), int32_t(length)));
  Item->Section()->Clear();
  // The stored text is a section's content without its header, so a stray "end" line must stay a
  // text line; with the default it would end the parse and lose the lines after it.
  ParseFrom(Item->Section(), parser, nullptr, TParseEnd::KeepAsText);
  Item->StreamPos = Pos;
  Item->UndoId = UndoIdOf(Item->Section());
}

// Brings the document to the current items while keeping live section objects where possible. A
// section with the right id, place and name is left alone without comparing content, so one whose
// content must be restored has to be in Excluded: it is then not found by id, is built anew from
// the snapshot, and the old one is deleted at the end.
void TIniUndo::ApplyState(const std::vector<TIniSection*>* Excluded) {
  std::unordered_map<std::string, TIniSection*> byId;
  for (TIniItem* child : Document->Items()) {
    if (child->Kind() != TIniKind::Section) continue;
    auto* section = static_cast<TIniSection*>(child);
    if (Excluded && std::find(Excluded->begin(), Excluded->end(), section) != Excluded->end()) continue;
    const core::TByteString& id = UndoIdOf(section);
    if (!id.IsEmpty()) byId[KeyOf(id)] = section;
  }
  const int32_t lead = LeadingValueCount(Document);
  const int32_t count = int32_t(Items_.size());
  for (int32_t j = 0; j < count; ++j) {
    TUndoItem* item = Items_[size_t(j)];
    const core::TByteString& name = SectionNames_->Entries[size_t(j)].Name;
    auto hit = byId.find(KeyOf(item->UndoId));
    TIniSection* found = hit == byId.end() ? nullptr : hit->second;
    // Places below j are final, so each step only has to settle place j. Turning B, A into A, B
    // moves A to the front; B then already stands right.
    if (found && found->Parent() == Document && found->Index() == lead + j &&
        SameBytes(found->GetNameBytes(), name)) {
      continue;
    }
    core::TRef<TIniSection> section;
    if (found && found->Parent() == Document) {
      XYL_ASSERT(found->Index() >= lead + j, "");
      section = core::TRef<TIniSection>(found);
      found->Detach();
      found->Free();  // the reference Detach handed over; the handle keeps one
    } else {
      section = core::New<TIniSection>(false);
      section->Assign(item->Section());
    }
    if (!SameBytes(section->GetNameBytes(), name)) {
      // Sections still to be placed give the name up for the moment; those
      // before j are final, so a state that holds one name twice comes back
      // as it was.
      for (int32_t k = lead + j; k < Document->Count() && !name.IsEmpty(); ++k) {
        TIniItem* other = Document->Item(k);
        if (SameNameBytes(other->GetNameBytes(), name.Data(), name.Length()))
          other->SetNameBytes(TemporaryName());
      }
      section->SetNameBytes(name);
    }
    Document->Insert(lead + j, section.Detach());
  }
  while (Document->Count() > lead + count) Document->Delete(Document->Count() - 1);
  // The entries must point at the sections now in the document, since sections may have been
  // replaced and the names read anew.
  for (int32_t j = 0; j < count; ++j) {
    TSectionNameEntry& entry = SectionNames_->Entries[size_t(j)];
    entry.Section = static_cast<TIniSection*>(Document->Item(lead + j));
    entry.UndoIdItem = FindValue(entry.Section, kUndoIdKey);
    entry.Changed = false;
  }
}

// Returns the section's content as of the current state, without edits made since. Null when there
// is no such section or its id has no snapshot.
core::TRef<TIniSection> TIniUndo::GetStoredCopy(const core::UString& SectionName) {
  if (!Ready()) return nullptr;
  TIniSection* section = Document->FindSection(SectionName);
  if (!section || section == Document) return nullptr;
  TUndoItem* item = FindItemById(UndoIdOf(section));
  if (!item) return nullptr;
  auto copy = core::New<TIniSection>(false);
  copy->Assign(item->Section());
  copy->SetNameBytes(section->GetNameBytes());
  // With the source's id the copy would pass for the source once both are in the document.
  copy->GetOrAddValue(kUndoIdKey)->SetValueBytes(NewUndoId());
  return copy;
}

// --- Numbered sections ----------------------------------------------------------------

void ArrangeNumberedSections(TIniFile* Document, const core::UString& Prefix, int32_t First, int32_t Last,
                             const std::vector<TIniSection*>& Sections) {
  // Makes the sections numbered from First carry the undo ids of Sections in that order, reusing
  // live sections by id, and removes higher numbers up to Last. With P1 to P3 holding ids a, b, c
  // and a wanted list a, c, P1 stays, c becomes P2 and b is dropped.
  if (!Document) return;
  const int32_t n = int32_t(Sections.size());
  auto nameOf = [&](int32_t k) { return Prefix + core::AsciiToUString(std::to_string(k)); };
  auto find = [&](int32_t k) -> TIniSection* {
    TIniSection* s = Document->FindSection(nameOf(k));
    return s == Document ? nullptr : s;
  };
  // Taking a section out hands the document's reference to the holder.
  auto takeOut = [](TIniSection* s) {
    s->Detach();
    return core::TRef<TIniSection>::Adopt(s);
  };
  std::vector<core::TRef<TIniSection>> spares;
  // Surplus sections are taken out but kept alive in spares, because one may be wanted under a
  // lower number. Clearing the name frees it for another section.
  for (int32_t k = First + n; k <= Last; ++k) {
    if (TIniSection* s = find(k)) {
      spares.push_back(takeOut(s));
      spares.back()->SetNameBytes({});
    }
  }
  int32_t insertAt = Document->Count();
  bool matching = true;
  std::unordered_map<std::string, TIniSection*> byId;
  auto index = [&](TIniSection* s) {
    const core::TByteString& id = UndoIdOf(s);
    if (s && !id.IsEmpty()) byId[KeyOf(id)] = s;
  };
  for (int32_t j = 0; j < n; ++j) {
    TIniSection* s = find(First + j);
    const core::TByteString id = UndoIdOf(Sections[size_t(j)]);
    // While the front of the list already fits, nothing is moved and no id map is built. The first
    // mismatch ends this for the rest of the list.
    if (matching && !id.IsEmpty() && s && SameBytes(UndoIdOf(s), id)) {
      insertAt = s->Index() + 1;
      continue;
    }
    if (matching) {
      matching = false;
      // This section and those of the remaining numbers are indexed before any is taken out, as
      // afterwards they could no longer be found by name. The pointers stay valid because sections
      // taken out are held in spares.
      if (s) index(s);
      for (int32_t k = First + j + 1; k <= First + n - 1; ++k) {
        if (TIniSection* other = find(k)) index(other);
      }
      for (auto& spare : spares) index(spare.Get());
    }
    if (s) {
      insertAt = s->Index();
      spares.push_back(takeOut(s));
      spares.back()->SetNameBytes({});
    }
    auto hit = id.IsEmpty() ? byId.end() : byId.find(KeyOf(id));
    core::TRef<TIniSection> p;
    if (hit == byId.end()) {
      p = core::New<TIniSection>(true);
      // No live section has this id, so the new one receives only the id here, not the content of
      // the wanted section.
      if (!id.IsEmpty()) p->GetOrAddValue(kUndoIdKey)->SetValueBytes(id);
    } else {
      p = core::TRef<TIniSection>(hit->second);
      if (p->Parent() == Document && p->Index() != insertAt) {
        // Taking out a section that stands earlier moves the target down by one: from index 2 with
        // insertAt 5, the place becomes 4.
        if (p->Index() < insertAt) --insertAt;
        p->Detach();
        p->Free();  // the document's reference; the handle keeps one
      }
    }
    p->SetName(nameOf(First + j));
    if (p->Parent() != Document) Document->Insert(insertAt, core::TRef<TIniSection>(p).Detach());
    ++insertAt;
  }
}

}  // namespace ini
