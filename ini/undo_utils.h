// Building blocks of the undo history's spill stream: variable-length
// numbers, stored section versions and the section-name lists with their
// run coding of numbered names ("Slide7", "Slide8", ... as one run count).
//
// Structural problems of stored data (a short read, a number that does not
// end within its limit) fail consistency checks (EAssertionFailed): the spill
// stream is the history's own, so damage there is an internal fault.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/stream.h"

namespace ini {

class TIniItem;
class TIniSection;

// Limits of ReadVarNumber: counts and lengths (below 2^28), positions (below 2^63).
constexpr int32_t kVarCountBytes = 4;
constexpr int32_t kVarPositionBytes = 9;

// Seven bits per byte, least significant group first, the high bit set on
// every byte but the last. Value must be below 2^63. Answers the bytes written.
int32_t WriteVarNumber(core::TStream* Stream, uint64_t Value);
// Reads one number of at most MaxBytes bytes; the stream stands behind it.
uint64_t ReadVarNumber(core::TStream* Stream, int32_t MaxBytes);

// One stored version of a section.
class TUndoItem : public core::TRefObject {
 public:
  TUndoItem();
  TIniSection* Section() const { return Section_; }
  int64_t StreamPos = -1;  // where the copy is stored; -1 while not written
  core::TByteString UndoId;
  TUndoItem* NextInHash = nullptr;
  bool Used = false;

 protected:
  void Dispose() override;

 private:
  TIniSection* Section_ = nullptr;  // owned
};

struct TSectionNameEntry {
  core::TByteString Name;
  TIniItem* UndoIdItem = nullptr;  // the section's "undoid" key (borrowed)
  TIniSection* Section = nullptr;  // the document section (borrowed)
  bool Changed = false;
};

// The ordered names of the document's sections in one state.
class TSectionNameList : public core::TRefObject {
 public:
  std::vector<TSectionNameEntry> Entries;
  int64_t StoredPos = 0;  // 0: no stored copy
  bool Dirty = false;

  int32_t Count() const { return int32_t(Entries.size()); }
  // Writes count and names (runs of successors as one count).
  void WriteTo(core::TStream* Stream) const;
  // Replaces the names with those stored at the stream's position; their
  // number must be ExpectedCount (a check made before anything is allocated).
  void ReadFrom(core::TStream* Stream, uint64_t ExpectedCount);
};

// True when Name is Previous with its trailing decimal number raised by one.
bool IsSuccessorName(const core::TByteString& Previous, const core::TByteString& Name);
// Previous with its trailing decimal number raised by one (a check fails when
// it has none).
core::TByteString SuccessorName(const core::TByteString& Previous);

}  // namespace ini
