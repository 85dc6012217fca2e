// The serialised facade through which every converter and header reader
// touches its source stream. One process-wide lock covers every operation, so
// host callbacks that read from a shared container are never entered twice at
// once. All functions are thread-safe.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"

namespace media {

namespace StreamWrapper {

// Opens FileName for reading (GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
// nil when the file cannot be opened or is a device, pipe or socket. The caller frees the stream with Close.
core::TRef<core::TStream> Open(const core::UString& FileName);
// As Open, then hides the first Shift bytes behind a TMp3ShiftStream.
core::TRef<core::TStream> OpenShifted(const core::UString& FileName, int32_t Shift);

int64_t GetPosition(core::TStream* Stream);
int64_t GetSize(core::TStream* Stream);
// Origin 0: from the start; 1: from the current position; 2: Offset bytes back
// from the end. Any other origin asserts. Returns the new position.
int64_t Seek(core::TStream* Stream, int64_t Offset, int32_t Origin);
// Bytes actually read (0 for a nil stream or Count <= 0).
int32_t Read(core::TStream* Stream, void* Buffer, int32_t Count);

}  // namespace StreamWrapper

// Plain functions handed to decoder libraries; each forwards to StreamWrapper.
struct TStreamFunctionTable {
  int32_t (*Read)(void* Stream, void* Buffer, uint32_t Count);
  int64_t (*GetPosition)(void* Stream);
  int64_t (*Seek)(void* Stream, int32_t Offset, int32_t Origin);
  int64_t (*GetSize)(void* Stream);
  int64_t (*Read64)(void* Stream, void* Buffer, int64_t Count);  // asserts "Too many" above 100 MiB
  int64_t (*GetPosition64)(void* Stream);
  int64_t (*Seek64)(void* Stream, int64_t Offset, int32_t Origin);
  int64_t (*GetSize64)(void* Stream);
};
extern const TStreamFunctionTable StreamFunctionTable;

}  // namespace media
