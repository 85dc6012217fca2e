// The show container's reader: the packed show appended to a copy of the
// player (or kept in a file of its own) is found through its trailer at the
// end of the file, its directory ("structure", an INI document) inflated, and
// its entries opened by name as streams.
//
// Layout, from the file's start (integers little-endian):
//   entries         stored bytes back to back; an entry starts at its "_ps"
//   structure       the directory INI (UTF-8 with BOM), raw deflate, at S
//   S               8 bytes, signed
//   ".dne"          4 bytes
//   own offset      8 bytes: where this field itself began when written
// Containers of earlier writers end right after ".dne" (12-byte trailer).
// Each entry has a section named by EscapeEntryName(name) holding "_ps",
// "_sz" and, for a method other than 0, "_pm"; the last section,
// "$protection$", holds "xylversion", "strucpos" and maybe "allowmodify".
//
// Protection: ContainerKey, "strucpos" and "allowmodify" only hide the
// content from casual reading and tell a container that bytes were put in
// front of; they protect nothing against anyone who reads this code. They
// stay because every player reads every show made so far.
//
// Hostile files: every size the file states is checked against the file
// (64-bit, no overflow) before it is used; the structure inflates to at most
// MaxStructureBytes and holds at most MaxStructureSections sections; a
// method-1 entry inflates to at most the reader's EntryExpandLimit. Past a
// cap, on an inflate error or a window the file does not hold, the reader
// ends closed with "Slide-show File Damaged"; Create never raises.
//
// Threads: a reader's own file has one position, so streams that OpenEntry
// gives are used by one thread at a time; a reader serving several threads
// hands each entry a file stream of its own through OpenPackedStream.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_string.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace project {

// The key of the method-2 cipher, the same in every writer and reader.
extern const std::string ContainerKey;

enum TPackMethod : int32_t { pmStore = 0, pmDeflate = 1, pmCrypt = 2 };

inline constexpr char kTrailerMagic[4] = {'.', 'd', 'n', 'e'};
inline constexpr char16_t kProtectionSection[] = u"$protection$";

// What the inflated structure and its sections may come to.
inline constexpr int64_t MaxStructureBytes = int64_t(16) << 20;
inline constexpr int32_t MaxStructureSections = 65536;
inline constexpr int64_t MaxStructureLines = int64_t(MaxStructureSections) * 6;
// What a method-1 entry may inflate to unless the reader is told otherwise.
inline constexpr int64_t DefaultEntryExpandLimit = int64_t(256) << 20;

// The reader's error texts.
inline constexpr char16_t kErrorNotFound[] = u"Slideshow File not Found";
inline constexpr char16_t kErrorModified[] = u"Slide-show File Modified";
inline constexpr char16_t kErrorDamaged[] = u"Slide-show File Damaged";

// Whether a structure text, decoded to UTF-8 as the INI loader decodes it,
// stays within MaxStructureBytes, MaxStructureSections sections and
// MaxStructureLines lines: what a reader takes, and so what a writer may make.
bool WithinStructureCaps(const core::TByteString& Text);

// The section name of an entry: "[" -> "<", "]" -> ">", a character below
// 32, and a space that begins or ends the name, -> "#" and two upper-case
// hex digits; all else unchanged.
core::UString EscapeEntryName(const core::UString& Name);

// A stream over one stored entry: a window [Position, Position + Size) of
// Source; method 1 inflated whole into a memory stream (at most ExpandLimit
// bytes), method 2 deciphered with Key as it is read, any other method the
// window itself. Nil for a nil Source. With OwnsSource the result takes over
// the caller's reference to Source (also on failure, when Source is freed).
// Raises EStreamError "Insufficient Source Size" for a window Source does not
// hold, EZDecompressionError for deflate data that is damaged, cut short or
// expands past ExpandLimit.
core::TRef<core::TStream> OpenPackedStream(core::TStream* Source, int64_t Position, int64_t Size, int32_t Method,
                                           bool OwnsSource, const std::string& Key,
                                           int64_t ExpandLimit = DefaultEntryExpandLimit);

// The inflated directory of a container.
class TUnpackStruc : public core::TRefObject {
 public:
  TUnpackStruc();
  ini::TIniFile* Document() const { return Document_; }

 protected:
  void Dispose() override;

 private:
  ini::TIniFile* Document_;
};

// Where one entry's stored bytes lie in the container file (base shift
// included) and how they are stored.
struct TUnpackEntry {
  int64_t Position = 0;
  int64_t Size = 0;
  int32_t Method = pmStore;
};

class TXylUnpack : public core::TRefObject {
 public:
  // Opens FileName and reads its structure; ends open or closed with
  // ErrorText() telling why (empty when the file is no container).
  explicit TXylUnpack(const core::UString& FileName, int64_t EntryExpandLimit = DefaultEntryExpandLimit);

  bool IsOpen() const { return File_ != nullptr; }
  // The structure document; nil when closed.
  ini::TIniFile* Structure() const { return Struc_ ? Struc_->Document() : nullptr; }
  const core::UString& FileName() const { return FileName_; }
  const core::UString& VersionText() const { return VersionText_; }
  const core::UString& ErrorText() const { return ErrorText_; }
  // The offset just after ".dne".
  int64_t EndPosition() const { return EndPosition_; }
  // What was put in front of a container written with AllowModify.
  int64_t BaseShift() const { return BaseShift_; }
  int64_t EntryExpandLimit() const { return EntryExpandLimit_; }
  // The key method-2 entries are deciphered with.
  const std::string& KeyText() const { return Key_; }

  // The entry stored under Name; false when there is none (or its "_ps" or
  // "_sz" is missing) or the reader is closed.
  bool FindEntry(const core::UString& Name, TUnpackEntry& Entry) const;
  // A stream over an entry of the reader's own file (not owned by the
  // result); nil when closed. Raises as OpenPackedStream.
  core::TRef<core::TStream> OpenEntry(int64_t Position, int64_t Size, int32_t Method);
  core::TRef<core::TStream> OpenEntry(const TUnpackEntry& Entry);
  // A new read-only stream on the container file (the caller's; shared for
  // reading), so that each entry a thread reads has a file position of its
  // own. It is the file the reader holds open, even when its name has since
  // been replaced or removed. Nil when the reader is closed or the file
  // cannot be opened again.
  core::TRef<core::TStream> OpenFileStream() const;

  // An object of a user of the reader that Close frees; takes over the
  // caller's reference.
  void SetOwnedObject(core::TRefObject* Object);
  core::TRefObject* OwnedObject() const { return Owned_; }

  // Frees the structure and the owned object and closes the file.
  void Close();

 protected:
  void Dispose() override;

 private:
  bool ReadStruc();
  // The trailer's end position and shift; false when there is none.
  bool ReadTrailer(int64_t& Shift);
  bool Fail(const char16_t* Text);
  bool CheckProtection(int64_t StrucPos);
  bool CheckEntries(int64_t StrucPos) const;

  core::TStream* File_ = nullptr;
  int64_t EndPosition_ = 0;
  int64_t BaseShift_ = 0;
  TUnpackStruc* Struc_ = nullptr;
  core::TRefObject* Owned_ = nullptr;
  core::UString FileName_;
  core::UString VersionText_;
  core::UString ErrorText_;
  std::string Key_;
  int64_t EntryExpandLimit_;
};

// The version text of the show container FileName holds; false when it holds
// none that opens.
bool GetXylShowVersion(const core::UString& FileName, core::UString& VersionText);

}  // namespace project
