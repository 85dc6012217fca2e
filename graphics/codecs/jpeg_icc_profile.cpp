/*
 * Collects the numbered pieces of a colour profile while stepping through a JPEG's markers, then
 * joins them in one go. ExtractJpegIccProfile drives the walk and hands each uncut APP2 payload to
 * ReadApp2, which files it in a TChunks by sequence number or marks the set broken. Assemble runs
 * last, whichever way the loop ended, and writes output only for a full, unbroken set.
 */
#include "graphics/codecs/jpeg_icc_profile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/log.h"
#include "graphics/codecs/jpeg_segments.h"

namespace codecs {
namespace {

constexpr int64_t kMaxFileSize = 104857600;
constexpr uint8_t kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr int32_t kChunkHeaderSize = 14;  // identifier, sequence number, chunk count

bool ReadOne(core::TStream* Stream, uint8_t& Byte) { return Stream->ReadData(&Byte, 1) == 1; }

struct TChunks {
  int Count = 0;
  std::map<int, std::vector<uint8_t>> Parts;
  bool Broken = false;
};

// Reads one APP2 payload of Length bytes; a profile chunk is kept, anything
// else is passed over.
void ReadApp2(core::TStream* Stream, int32_t Length, TChunks& Chunks) {
  // Taken before the header read, so a foreign segment is skipped to its end however many bytes
  // that read consumed.
  const int64_t end = Stream->GetPosition() + Length;
  uint8_t header[kChunkHeaderSize];
  if (Length < kChunkHeaderSize || Stream->ReadData(header, kChunkHeaderSize) != kChunkHeaderSize ||
      std::memcmp(header, kIccIdentifier, sizeof kIccIdentifier) != 0) {
    Stream->SetPosition(end);
    return;
  }
  const int sequence = header[12], count = header[13];
  // A Count of 0 means no chunk has been kept yet; after the first, every chunk must state the
  // same total. Number 3 of 2 breaks the set.
  if (sequence == 0 || count == 0 || sequence > count || (Chunks.Count && count != Chunks.Count) ||
      Chunks.Parts.count(sequence)) {
    Chunks.Broken = true;
    return;
  }
  Chunks.Count = count;
  std::vector<uint8_t> bytes(size_t(Length - kChunkHeaderSize));
  if (Stream->ReadData(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) {
    Chunks.Broken = true;  // a cut payload would give a corrupt profile
    return;
  }
  Chunks.Parts[sequence] = std::move(bytes);
}

void Assemble(const TChunks& Chunks, core::TByteDynArray& Data) {
  // Kept numbers are unique and lie in 1 to Count, so equal sizes prove none is missing: parts 1
  // and 3 of 3 give size 2 and no profile.
  if (Chunks.Broken || Chunks.Count == 0 || int(Chunks.Parts.size()) != Chunks.Count) return;
  size_t total = 0;
  for (const auto& [sequence, bytes] : Chunks.Parts) total += bytes.size();
  // At most 255 chunks of 65519 bytes, 16707345 in total, so the cast cannot overflow.
  Data.SetLength(int32_t(total));
  size_t at = 0;
  for (const auto& [sequence, bytes] : Chunks.Parts) {
    if (!bytes.empty()) std::memcpy(Data.Data() + at, bytes.data(), bytes.size());
    at += bytes.size();
  }
}

}  // namespace

void ExtractJpegIccProfile(core::TByteDynArray& Data, core::TStream* Stream) {
  Data = core::TByteDynArray();
  if (Stream->GetSize() > kMaxFileSize) return;
  Stream->SetPosition(0);
  TChunks chunks;
  bool sawStart = false;
  uint8_t code = 0;
  for (;;) {
    uint8_t byte = 0;
    if (!ReadOne(Stream, byte)) {
      core::GetLog()->Add(u"Jpeg Marker expected");
      break;
    }
    if (byte != 0xFF) {
      core::GetLog()->AddInt(u"Error: marker expected at ", Stream->GetPosition() - 1);
      break;
    }
    ReadOne(Stream, code);
    while (code == 0xFF) {
      // Cleared first so that a failed read leaves 0, which ends this loop and later the scan.
      code = 0;
      core::GetLog()->AddInt(u"Error: duplicate $FF encountered at ", Stream->GetPosition() - 1);
      ReadOne(Stream, code);
    }
    if (code == 0xD8) sawStart = true;
    if (!sawStart) break;
    int32_t remaining = 0;
    if (JpegMarkerHasLength(code)) {
      uint8_t length[2];
      // The stored length counts its own two bytes: 00 10 leaves 14. The clamp keeps a stated 0 or
      // 1 from moving the stream backwards.
      if (Stream->ReadData(length, 2) == 2) remaining = std::max(0, ((length[0] << 8) | length[1]) - 2);
    }
    // A length running past the end is cut to the bytes that are there; a
    // profile chunk cut that way is incomplete.
    const bool cut = remaining > Stream->GetRemaining();
    if (cut) remaining = int32_t(std::max<int64_t>(0, Stream->GetRemaining()));
    if (code == 0xE2) {
      if (cut)
        chunks.Broken = true;
      else
        ReadApp2(Stream, remaining, chunks);
      if (chunks.Broken) break;
      if (chunks.Count && int(chunks.Parts.size()) == chunks.Count) break;
      // ReadApp2 has already consumed the payload; falling through would skip it twice.
      continue;
    }
    Stream->SetPosition(Stream->GetPosition() + remaining);
    if (code == 0xDA || code == 0) break;
  }
  Assemble(chunks, Data);
}

}  // namespace codecs
