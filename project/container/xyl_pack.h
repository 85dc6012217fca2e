// The show container's writer (the layout is described in xyl_unpack.h):
// entries are appended one after another, stored as they are, raw-deflated or
// enciphered, and Finish writes the structure and the trailer.
//
// The output never replaces a file in place: the bytes go to a new file
// beside FileName, which Finish flushes to the device, gives the mode asked
// for and renames over FileName (through a link, over the file the link
// names). A build that fails or is killed midway leaves FileName as it was;
// the next writer of the same name removes what such a build left behind.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "os/file_stream.h"

namespace project {

class TXylPack;

// Called before each chunk of an entry and once after its last: Done bytes
// of the entry written so far, Total to copy. Setting Cancel (before a
// chunk) stops the entry.
using TXylPackProgress = std::function<void(TXylPack* Sender, int64_t Done, int64_t Total, bool& Cancel)>;

class TXylPack : public core::TRefObject {
 public:
  static constexpr int32_t CopyBufferSize = 32768;
  // Enciphered entries move in larger chunks: the keystream of each chunk is
  // made on several threads (see core::TCryptStream::Apply).
  static constexpr int32_t CipherBufferSize = 1 << 20;
  // Mode -1: the new file keeps the permissions of the one it replaces, or
  // gets 0666 less the umask. The builder of a show passes 0755 less the umask.
  // Raises EFileOpenError when the file beside FileName cannot be made.
  TXylPack(const core::UString& FileName, const core::UString& VersionText, int32_t Mode = -1);

  // Appends all of Source (from its start; its position is restored) as the
  // entry Name stored by Method (0 plain, 1 raw deflate, 2 enciphered; any
  // other value is stored plain and recorded as it is). Answers the entry's
  // section of the structure (borrowed), or nil when the copy was cancelled
  // or came up short: no section then, the bytes written stay unreferenced.
  // A source that cannot tell its size gives an empty entry. Write failures
  // of the output raise; the writer should then be released unfinished.
  ini::TIniSection* AddStream(core::TStream* Source, const core::UString& Name, int32_t Method);
  // The file FileName as entry Name; raises EFileOpenError when it cannot be
  // opened.
  ini::TIniSection* AddFile(const core::UString& FileName, const core::UString& Name, int32_t Method);
  // Count bytes of Source from Offset as the entry Name, copied as they are:
  // they are already in the form of Method (raw deflate made once and kept,
  // say). Answers as AddStream; Source's position is restored.
  ini::TIniSection* AddPacked(core::TStream* Source, int64_t Offset, int64_t Count, const core::UString& Name,
                              int32_t Method);
  // Writes the structure and the trailer and puts the file in place; raises
  // when that fails (FileName is then left as it was), also EStreamWriteError
  // for a structure past what a reader takes (WithinStructureCaps: more than
  // MaxStructureSections entries, or names too long). Once only; releasing
  // the writer runs it too, but a failure there cannot be reported.
  void Finish();
  // Drops what was written: FileName stays as it was.
  void Abandon();

  bool AllowModify = false;
  // Source bytes read by all AddStream calls so far.
  int64_t TotalRead = 0;
  TXylPackProgress OnProgress;

  const core::UString& FileName() const { return FileName_; }
  const core::UString& VersionText() const { return VersionText_; }
  ini::TIniFile* Structure() const { return Struc_; }
  bool Finished() const { return !Save_; }

 protected:
  void Dispose() override;

 private:
  // Count bytes from Source to Dest in chunks of ChunkSize; answers the bytes
  // written.
  int64_t CopyChunks(core::TStream* Source, core::TStream* Dest, int64_t Count, int32_t ChunkSize);
  core::TStream* Output() const;
  // The structure's section of an entry written from Start to the output's
  // position.
  ini::TIniSection* RecordEntry(const core::UString& Name, int64_t Start, int32_t Method);

  std::unique_ptr<os::TFileSave> Save_;
  ini::TIniFile* Struc_;
  core::UString VersionText_;
  core::UString FileName_;
  std::string Key_;
  int32_t Mode_;
};

}  // namespace project
