#include "core/md5.h"

#include <algorithm>
#include <cstring>

#include "core/simd_level.h"
#include "core/text_range.h"

namespace core {
namespace {

// The rounds are written once, over the word type W: uint32_t for one
// message, or a GCC vector of 4 or 8 words holding one message per lane
// (every operator below works lane by lane on those). All of it is inlined
// into its caller, so a caller compiled for AVX2 runs the rounds in AVX2
// registers, and the same source gives the same bits at every width.
#define XYL_MD5_INLINE [[gnu::always_inline]] inline

// 32-byte vectors passed between functions not compiled for AVX change the
// calling convention, which GCC warns of for each template below (at the end
// of the file, where it instantiates them: so the warning stays off for the
// file); every such function is inlined into its AVX2 caller, so no such call
// exists.
#pragma GCC diagnostic ignored "-Wpsabi"

template <class W>
XYL_MD5_INLINE W RotateLeft(W X, int N) {
  return X << N | X >> (32 - N);
}
template <class W>
XYL_MD5_INLINE W F(W X, W Y, W Z) {
  return Z ^ (X & (Y ^ Z));
}
template <class W>
XYL_MD5_INLINE W G(W X, W Y, W Z) {
  return Y ^ (Z & (X ^ Y));
}
template <class W>
XYL_MD5_INLINE W H(W X, W Y, W Z) {
  return X ^ Y ^ Z;
}
template <class W>
XYL_MD5_INLINE W I(W X, W Y, W Z) {
  return Y ^ (X | ~Z);
}

inline uint32_t LoadLE(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}

inline void StoreLE(uint8_t* P, uint32_t X) {
  for (int i = 0; i < 4; ++i) P[i] = uint8_t(X >> (8 * i));
}

constexpr uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

#define XYL_MD5_STEP(Fn, a, b, c, d, x, s, ac) a = b + RotateLeft<W>(a + Fn<W>(b, c, d) + (x) + (ac), s)

// One compression of the 16 message words x into State.
template <class W>
XYL_MD5_INLINE void Rounds(W State[4], const W x[16]) {
  W a = State[0], b = State[1], c = State[2], d = State[3];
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

void Transform(uint32_t State[4], const uint8_t* Block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(Block + 4 * i);
  Rounds<uint32_t>(State, x);
}

// --- Counted messages, several at a time ----------------------------------------------------
//
// Message n is Prefix (4 words) followed by n as 8 little-endian bytes: 24
// bytes, so one padded block whose words 6 and 14 are the padding and the bit
// count (192) and whose other words after the counter are zero. Lane k of a
// batch hashes counter First + k.

template <class W>
XYL_MD5_INLINE W Broadcast(uint32_t X) {
  return W{} + X;
}

template <class W>
XYL_MD5_INLINE uint32_t Lane(const W& X, int K) {
  if constexpr (sizeof(W) == sizeof(uint32_t)) {
    (void)K;
    return X;
  } else {
    return X[K];
  }
}

template <class W, int Lanes>
XYL_MD5_INLINE void CountedBatch(const uint32_t Prefix[4], uint64_t First, uint8_t* Out) {
  uint32_t low[Lanes], high[Lanes];
  for (int k = 0; k < Lanes; ++k) {
    low[k] = uint32_t(First + uint64_t(k));
    high[k] = uint32_t((First + uint64_t(k)) >> 32);
  }
  W x[16];
  for (int i = 0; i < 4; ++i) x[i] = Broadcast<W>(Prefix[i]);
  std::memcpy(&x[4], low, sizeof(W));
  std::memcpy(&x[5], high, sizeof(W));
  x[6] = Broadcast<W>(0x80);
  for (int i = 7; i < 16; ++i) x[i] = Broadcast<W>(0);
  x[14] = Broadcast<W>(24 * 8);
  W state[4];
  for (int i = 0; i < 4; ++i) state[i] = Broadcast<W>(kInitialState[i]);
  Rounds<W>(state, x);
  for (int k = 0; k < Lanes; ++k)
    for (int i = 0; i < 4; ++i) StoreLE(Out + 16 * k + 4 * i, Lane<W>(state[i], k));
}

// Batches of Lanes messages; answers how many messages were hashed (Count
// rounded down to whole batches).
template <class W, int Lanes>
XYL_MD5_INLINE int32_t CountedRun(const uint32_t Prefix[4], uint64_t First, int32_t Count, uint8_t* Out) {
  int32_t done = 0;
  for (; Count - done >= Lanes; done += Lanes)
    CountedBatch<W, Lanes>(Prefix, First + uint64_t(done), Out + 16 * done);
  return done;
}

int32_t CountedScalar(const uint32_t Prefix[4], uint64_t First, int32_t Count, uint8_t* Out) {
  return CountedRun<uint32_t, 1>(Prefix, First, Count, Out);
}

#if defined(__x86_64__) || defined(__i386__)
// Four registers' worth of lanes per word: 16 messages in SSE2, 32 in AVX2.
// GCC splits each operation into one per register, so four batches of 4 or
// 8 lanes run interleaved; one register's chain of dependent steps alone
// would leave the processor waiting (measured: four chains are about twice
// as fast as one here, eight spill registers and are slower again).
typedef uint32_t TWords16 __attribute__((vector_size(64)));
typedef uint32_t TWords32 __attribute__((vector_size(128)));

int32_t CountedSse2(const uint32_t Prefix[4], uint64_t First, int32_t Count, uint8_t* Out) {
  return CountedRun<TWords16, 16>(Prefix, First, Count, Out);
}

__attribute__((target("avx2"))) int32_t CountedAvx2(const uint32_t Prefix[4], uint64_t First, int32_t Count,
                                                    uint8_t* Out) {
  return CountedRun<TWords32, 32>(Prefix, First, Count, Out);
}
#endif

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

void MD5OfCountedMessages(uint8_t* Digests, const TMD5Digest& Prefix, uint64_t First, int32_t Count) {
  if (Count <= 0) return;
  uint32_t prefix[4];
  for (int i = 0; i < 4; ++i) prefix[i] = LoadLE(Prefix.data() + 4 * i);
  int32_t done = 0;
#if defined(__x86_64__) || defined(__i386__)
  switch (SimdLevel()) {
    case TSimdLevel::AVX2:
      done = CountedAvx2(prefix, First, Count, Digests);
      break;
    case TSimdLevel::SSE2:
      done = CountedSse2(prefix, First, Count, Digests);
      break;
    case TSimdLevel::Scalar:
      break;
  }
#endif
  CountedScalar(prefix, First + uint64_t(done), Count - done, Digests + 16 * done);
}

}  // namespace core
