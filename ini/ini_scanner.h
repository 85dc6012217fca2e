// Reading one key of a possibly large INI stream without building a document:
// a byte-per-character reader for the character scanner, and the single-key
// reader built on it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/char_scanner.h"
#include "core/stream.h"
#include "core/types.h"

namespace ini {

// Reads a stream as text with one character per byte (character = byte value).
class TAsciiTextReader : public core::char_scan::TTextReader {
 public:
  // Stream is required (a consistency check); the text begins at its current
  // position. With OwnsStream the reader takes over the caller's reference.
  TAsciiTextReader(core::TStream* Stream, bool OwnsStream, int32_t BufferSize);

  void Rewind() override;
  // Fills Buffer[Start ..] (1-based, inside Buffer: a consistency check).
  int32_t ReadChars(core::UString& Buffer, int32_t Start, int32_t Count) override;
  void SkipChars(int32_t N) override;
  int64_t GetStreamPosition() override;
  void SetStreamPosition(int64_t Position) override;
  int64_t StreamToTextPosition(int64_t Position) override;

  bool AtEnd() const { return AtEnd_; }

 protected:
  void Dispose() override;

 private:
  bool Refill();

  bool AtEnd_ = false;
  int64_t BufferBase_ = 0;           // text position of the buffer start
  core::TStream* Stream_ = nullptr;  // one reference held
  std::vector<uint8_t> Buffer_;
  int32_t BufferPos_ = 0, BufferFill_ = 0;
  int64_t StartOffset_ = 0;
};

// A character scanner over a TAsciiTextReader with 1024-character buffers,
// after skipping a UTF-8 byte-order mark (otherwise the position is kept).
core::TRef<core::char_scan::TTextScanner> OpenAsciiScanner(core::TStream* Stream, bool OwnsStream);

// The value of Key in Section of an INI stream, or Default. Section and key
// names compare after folding ASCII capitals, without trimming. Stops at the
// first match; the stream is read from its current position.
core::UString ReadIniValueFast(core::TStream* Stream, const core::UString& Section, const core::UString& Key,
                               const core::UString& Default);

}  // namespace ini
