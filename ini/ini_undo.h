// TIniUndo: the snapshot history behind undo and redo of a document made of
// sections only (section j is child j of the document).
//
// Every section carries a key "undoid" naming one version of its content.
// A snapshot gives a new id to a section without one and to each section the
// caller reports as changed; an unchanged section keeps its id, and its stored
// copy is shared by every state that uses it. All states but the current one
// live in a spill stream (memory or a ".dat" file) as records:
//
//   [section texts not stored before: number length, UTF-8 children text]
//   [section-name list when it changed]
//   [index: Position, name-list position, item count C, (C > 0) base B and
//    C offsets of the state's section texts from B]
//   [uint32 LE: index length + 8] [uint32 LE: record length]
//
// Positions are absolute; the trailers let a move walk backward from the end.
// Damage to the spill stream fails consistency checks (EAssertionFailed)
// that stop the operation; the document keeps what was done up to then.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "ini/ini_document.h"
#include "ini/undo_utils.h"

namespace ini {

class TIniUndo : public core::TRefObject {
 public:
  // Stream is required (a consistency check). With OwnsStream the history
  // takes over the caller's reference; otherwise it holds one of its own.
  // Position starts at -1; the owner then sets Document and calls Reset.
  TIniUndo(core::TStream* Stream, bool OwnsStream);
  // A history for a document over storage of its own: a memory stream, or a
  // new "<GUID>.dat" file in the run's undo folder (one temporary working
  // folder made at the first file-backed call and kept for the run). The
  // file holds the user's work: it is created exclusively, readable by the
  // user alone (0600), and goes with the undo folder. Raises the file
  // errors when the file cannot be made.
  static core::TRef<TIniUndo> CreateForDocument(bool InMemory);
  // The run's undo folder (with a trailing "/"); empty before the first
  // file-backed history.
  static core::UString UndoFolder();

  // The document under undo (borrowed; the owner keeps it alive).
  TIniFile* Document = nullptr;

  // Empties the stream and every stored record, then takes the first snapshot.
  virtual void Reset();
  // A snapshot after an edit; Changed lists the document sections whose
  // content changed (nil: none).
  void SaveState(const std::vector<TIniSection*>* Changed);
  bool CanStep(bool Forward) const;
  // Undo (backward) or redo (forward) one state; false when refused.
  bool Step(bool Forward, const std::vector<TIniSection*>* Excluded = nullptr);
  bool IsValidState(int32_t Index) const;
  // Makes the document equal to state Index. Sections in Excluded are never
  // matched by their id to stored versions; they are rebuilt from the copies.
  void GoToState(int32_t Index, const std::vector<TIniSection*>* Excluded = nullptr);
  // The stored copy of the current state of the section named Name (found by
  // its undo id), with a new id and marked as not stored; nil when none.
  core::TRef<TIniSection> GetStoredCopy(const core::UString& SectionName);

  int32_t Position() const { return Position_; }
  int32_t StateCount() const { return StateCount_; }
  int64_t TailPos() const { return TailPos_; }
  int32_t RedoRecordCount() const { return int32_t(RecordSizes_.size()); }
  int32_t ItemCount() const { return int32_t(Items_.size()); }
  TUndoItem* GetItem(int32_t I) const { return Items_[size_t(I)]; }
  const TSectionNameList* SectionNames() const { return SectionNames_; }
  core::TStream* Stream() const { return Stream_; }

  TUndoItem* FindItemById(const core::TByteString& Id) const;
  // True when the current state holds a version under Section's undo id
  // whose items equal Section's (kinds, names and values, at every depth):
  // a snapshot that is told it changed would store nothing new.
  bool HoldsAsStored(const TIniSection* Section) const;
  core::TByteString NewUndoId();
  void RebuildIdHash();

 protected:
  void Dispose() override;

 private:
  bool Ready() const { return Stream_ && Document; }
  void ReleaseItems();
  // An item of the previous state not taken yet (from Recycle on), or a new one.
  TUndoItem* TakeSpareItem(size_t& Recycle);
  // Releases the previous items not taken and installs Items.
  void ReplaceItems(std::vector<TUndoItem*>& Items);
  void WriteState();
  void ReadStateIndex(int64_t RecordEnd, int32_t Index);
  void LoadItemText(TUndoItem* Item, int64_t Pos);
  void ApplyState(const std::vector<TIniSection*>* Excluded);
  void UpdateSectionNames(const std::vector<TIniSection*>* Changed);
  void ForgetStoredFrom(int64_t Pos);
  void CutAndAppendCurrent();
  uint32_t ReadUInt32At(int64_t Pos);

  core::TStream* Stream_ = nullptr;  // one reference held
  int64_t TailPos_ = 0;
  std::vector<int32_t> RecordSizes_;
  int64_t IdCounter_ = 0;
  TSectionNameList* SectionNames_ = nullptr;
  std::vector<TUndoItem*> Items_;  // one reference each
  std::vector<TUndoItem*> IdHash_;
  int32_t StateCount_ = 0;
  int32_t Position_ = -1;
  TBytesTextSaver* Saver_ = nullptr;
};

// Brings the run of sections Prefix+First .. Prefix+Last into the order of
// Sections (matched by undo id): Prefix+(First+j) becomes the document
// section with the undo id of Sections[j]. Numbered sections beyond the list
// are removed; sections that no longer match are reused by id or made anew.
void ArrangeNumberedSections(TIniFile* Document, const core::UString& Prefix, int32_t First, int32_t Last,
                             const std::vector<TIniSection*>& Sections);

// The key that carries a section's undo id.
extern const char16_t kUndoIdKey[];

}  // namespace ini
