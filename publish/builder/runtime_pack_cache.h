// The player's native code deflated once: every show the starter heads
// carries the player and its libraries (100 MB and more), the same bytes in
// every show a program builds. Each such file is deflated the first time and
// kept, with the SHA-256 of its plain bytes, in a per-user cache folder;
// later builds copy the kept bytes into the container as they are.
//
// An entry is named for the file's path, size, modification time, inode and
// device, so a rebuilt or updated library gets a new one. It is written
// beside its name and renamed into place when whole (two builds racing for
// one entry each write their own; the later rename wins, both are sound).
// A kept entry whose checksum of its deflated bytes does not hold (a cut
// or damaged file) is made again. Entries unused for 30 days go when a new
// one is made.
//
// Threads: any; builds in several processes may share one folder.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

namespace publish {

using core::UString;

// One file's kept form: Count raw-deflate bytes at Offset of the file Path,
// which inflate to the file's PlainSize bytes of SHA-256 Digest (64 hex
// digits).
struct TPackedRuntimeEntry {
  UString Path;
  int64_t Offset = 0;
  int64_t Count = 0;
  int64_t PlainSize = 0;
  std::string Digest;
};

// The kept form of File in Folder (made with its parents when missing),
// made now when there is none or it is damaged. Raises core::TCommonException
// naming File when File cannot be read, EFileError when the entry cannot be
// written.
TPackedRuntimeEntry PackedRuntimeEntry(const UString& Folder, const UString& File);

}  // namespace publish
