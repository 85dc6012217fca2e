// The MD5 message digest (RFC 1321), as in its reference implementation.
//
// A context is a plain record: initialise it, feed bytes in any pieces, and
// finish it; MD5Final wipes the context. Not thread-safe per context.
#pragma once

#include <array>
#include <cstdint>

namespace core {

struct TMD5Context {
  uint32_t State[4];   // A, B, C, D
  uint32_t Count[2];   // message length in bits, low word first
  uint8_t Buffer[64];  // input not yet processed
};

// The four state words little-endian, A first.
using TMD5Digest = std::array<uint8_t, 16>;

void MD5Init(TMD5Context& Context);
// Feeds Count bytes of Data from Offset; the range is clamped to the buffer
// whose last index is High.
void MD5Update(TMD5Context& Context, const void* Data, int32_t High, int32_t Offset, int32_t Count);
// Pads, appends the length, writes the digest and zeroes the context.
void MD5Final(TMD5Digest& Digest, TMD5Context& Context);
// MD5Init, MD5Update and MD5Final in one call.
void MD5OfBuffer(TMD5Digest& Digest, const void* Data, int32_t High, int32_t Offset, int32_t Count);
// The digest of a message of at most kMD5ShortMessage bytes (Count is
// clamped to that): one compression of the padded block, the same digest
// as MD5OfBuffer. For digests taken millions of times over short inputs.
inline constexpr int32_t kMD5ShortMessage = 55;
void MD5OfShortMessage(TMD5Digest& Digest, const uint8_t* Data, int32_t Count);

// The digests of Count counted messages, message k being the 24 bytes of
// Prefix followed by First + k (wrapping past 2^64) as 8 little-endian bytes:
// Digests receives 16 x Count bytes, digest k at 16 x k (so a counter-mode
// keystream comes out in order). The same digests as MD5OfBuffer, taken 16
// at a time in SSE2 lanes or 32 in AVX2 lanes as SimdLevel() allows (the
// rest one by one). Count <= 0 writes nothing. Thread-safe (no state).
void MD5OfCountedMessages(uint8_t* Digests, const TMD5Digest& Prefix, uint64_t First, int32_t Count);

}  // namespace core
