#include "core/md5.h"

#include <algorithm>
#include <cstring>

#include "core/text_range.h"

namespace core {
namespace {

inline uint32_t RotateLeft(uint32_t X, int N) { return X << N | X >> (32 - N); }
inline uint32_t F(uint32_t X, uint32_t Y, uint32_t Z) { return Z ^ (X & (Y ^ Z)); }
inline uint32_t G(uint32_t X, uint32_t Y, uint32_t Z) { return Y ^ (Z & (X ^ Y)); }
inline uint32_t H(uint32_t X, uint32_t Y, uint32_t Z) { return X ^ Y ^ Z; }
inline uint32_t I(uint32_t X, uint32_t Y, uint32_t Z) { return Y ^ (X | ~Z); }

inline uint32_t LoadLE(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

#define XYL_MD5_STEP(Fn, a, b, c, d, x, s, ac) a = b + RotateLeft(a + Fn(b, c, d) + (x) + (ac), s)

void Transform(uint32_t State[4], const uint8_t* Block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(Block + 4 * i);
  uint32_t a = State[0], b = State[1], c = State[2], d = State[3];

  XYL_MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  XYL_MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  XYL_MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  XYL_MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  XYL_MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  XYL_MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  XYL_MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  XYL_MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  XYL_MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  XYL_MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  XYL_MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  XYL_MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  XYL_MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  XYL_MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  XYL_MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  XYL_MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);

  XYL_MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  XYL_MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  XYL_MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  XYL_MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  XYL_MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  XYL_MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  XYL_MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  XYL_MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  XYL_MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  XYL_MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  XYL_MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  XYL_MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  XYL_MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  XYL_MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  XYL_MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  XYL_MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  XYL_MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  XYL_MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  XYL_MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  XYL_MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  XYL_MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  XYL_MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  XYL_MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  XYL_MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  XYL_MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  XYL_MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  XYL_MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  XYL_MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  XYL_MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  XYL_MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  XYL_MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  XYL_MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);

  XYL_MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  XYL_MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  XYL_MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  XYL_MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  XYL_MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  XYL_MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  XYL_MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  XYL_MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  XYL_MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  XYL_MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  XYL_MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  XYL_MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  XYL_MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  XYL_MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  XYL_MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  XYL_MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

  State[0] += a, State[1] += b, State[2] += c, State[3] += d;
}

#undef XYL_MD5_STEP

void Update(TMD5Context& Context, const uint8_t* Input, uint32_t Length) {
  uint32_t index = Context.Count[0] >> 3 & 0x3F;
  // The bit count, with the carry into the high word.
  if ((Context.Count[0] += Length << 3) < (Length << 3)) ++Context.Count[1];
  Context.Count[1] += Length >> 29;
  const uint32_t partLength = 64 - index;
  uint32_t i = 0;
  if (Length >= partLength) {
    std::memcpy(Context.Buffer + index, Input, partLength);
    Transform(Context.State, Context.Buffer);
    for (i = partLength; i + 63 < Length; i += 64) Transform(Context.State, Input + i);
    index = 0;
  }
  if (Length > i) std::memcpy(Context.Buffer + index, Input + i, Length - i);
}

}  // namespace

void MD5Init(TMD5Context& Context) {
  Context = TMD5Context{};
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xEFCDAB89;
  Context.State[2] = 0x98BADCFE;
  Context.State[3] = 0x10325476;
}

void MD5Update(TMD5Context& Context, const void* Data, int32_t High, int32_t Offset, int32_t Count) {
  const TTextRange r = ClampByteRange(int64_t(High) + 1, Offset, Count);
  if (r.Length > 0) Update(Context, static_cast<const uint8_t*>(Data) + r.Offset, uint32_t(r.Length));
}

void MD5Final(TMD5Digest& Digest, TMD5Context& Context) {
  uint8_t bits[8];
  for (int i = 0; i < 8; ++i) bits[i] = uint8_t(Context.Count[i / 4] >> (8 * (i % 4)));
  static const uint8_t kPadding[64] = {0x80};
  const uint32_t index = Context.Count[0] >> 3 & 0x3F;
  Update(Context, kPadding, index < 56 ? 56 - index : 120 - index);
  Update(Context, bits, 8);
  for (int i = 0; i < 16; ++i) Digest[size_t(i)] = uint8_t(Context.State[i / 4] >> (8 * (i % 4)));
  // Nothing of the message stays behind in memory.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&Context);
  for (size_t i = 0; i < sizeof Context; ++i) wipe[i] = 0;
}

void MD5OfBuffer(TMD5Digest& Digest, const void* Data, int32_t High, int32_t Offset, int32_t Count) {
  TMD5Context context;
  MD5Init(context);
  MD5Update(context, Data, High, Offset, Count);
  MD5Final(Digest, context);
}

void MD5OfShortMessage(TMD5Digest& Digest, const uint8_t* Data, int32_t Count) {
  const auto n = uint32_t(std::clamp(Count, 0, kMD5ShortMessage));
  uint8_t block[64] = {};
  if (n > 0) std::memcpy(block, Data, n);
  block[n] = 0x80;
  const uint32_t bits = n * 8;
  for (int i = 0; i < 4; ++i) block[56 + i] = uint8_t(bits >> (8 * i));
  uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  Transform(state, block);
  for (int i = 0; i < 16; ++i) Digest[size_t(i)] = uint8_t(state[i / 4] >> (8 * (i % 4)));
}

}  // namespace core
