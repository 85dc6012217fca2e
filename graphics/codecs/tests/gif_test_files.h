// Small GIF files built byte by byte for the reader and compositor tests, and
// the stream and bitmap helpers those tests share.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/stream.h"
#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"

namespace codecs::testing {

// Image data of Indexes (each < 2^CodeSize) as LZW codes that never let the
// table grow past the initial width: a clear code comes before it would.
inline std::vector<uint8_t> LzwData(const std::vector<uint8_t>& Indexes, uint8_t CodeSize) {
  const int32_t clear = 1 << CodeSize, width = CodeSize + 1;
  std::vector<uint8_t> packed;
  uint32_t bits = 0;
  int32_t count = 0;
  auto emit = [&](int32_t code) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  int32_t sinceClear = 0;
  emit(clear);
  for (uint8_t index : Indexes) {
    if (sinceClear == clear - 2) {
      emit(clear);
      sinceClear = 0;
    }
    emit(index);
    ++sinceClear;
  }
  emit(clear + 1);
  if (count) packed.push_back(uint8_t(bits));
  std::vector<uint8_t> blocks{CodeSize};
  for (size_t at = 0; at < packed.size(); at += 255) {
    size_t n = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(uint8_t(n));
    blocks.insert(blocks.end(), packed.begin() + long(at), packed.begin() + long(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// Image data of Indexes (at least one) LZW-coded as encoders do it: each code
// the longest string in the table, the table cleared when full, so long runs
// give strings of hundreds of indexes.
inline std::vector<uint8_t> LzwPacked(const std::vector<uint8_t>& Indexes, uint8_t CodeSize) {
  const int32_t clear = 1 << CodeSize;
  std::vector<uint8_t> packed;
  uint64_t bits = 0;
  int32_t count = 0, width = CodeSize + 1, next = clear + 2;
  auto emit = [&](int32_t code) {
    // The decoder reads each code as wide as its table (one entry behind) needs.
    while (width < 12 && next - 1 >= (1 << width)) ++width;
    bits |= uint64_t(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  std::map<std::pair<int32_t, uint8_t>, int32_t> table;
  emit(clear);
  int32_t prefix = Indexes[0];
  for (size_t i = 1; i < Indexes.size(); ++i) {
    const auto found = table.find({prefix, Indexes[i]});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    table[{prefix, Indexes[i]}] = next++;
    if (next == 4096) {
      emit(clear);
      table.clear();
      next = clear + 2;
      width = CodeSize + 1;
    }
    prefix = Indexes[i];
  }
  emit(prefix);
  emit(clear + 1);
  if (count) packed.push_back(uint8_t(bits));
  std::vector<uint8_t> blocks{CodeSize};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(uint8_t(n));
    blocks.insert(blocks.end(), packed.begin() + long(at), packed.begin() + long(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// Image data of Count copies of index 0 as tightly as LZW packs them: codes
// for strings one longer each time until the table is full, then the longest
// string over and over (the last may pass Count; decoders stop at the
// frame's end). Code size 2.
inline std::vector<uint8_t> LzwRunOfZeros(int64_t Count) {
  constexpr int32_t kClear = 4;
  std::vector<uint8_t> packed;
  uint64_t bits = 0;
  int32_t count = 0, width = 3;
  auto emit = [&](int32_t code) {
    bits |= uint64_t(code) << count;
    count += width;
    while (count >= 8) {
      packed.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  emit(kClear);
  emit(0);
  int64_t done = 1;
  int32_t freeCode = kClear + 2, length = 1;
  while (done < Count) {
    if (freeCode < 4096) {
      emit(freeCode);  // the code being made: the last string and its first index
      ++length;
      ++freeCode;
      if (freeCode == (1 << width) && width < 12) ++width;
    } else {
      emit(4095);
    }
    done += length;
  }
  emit(kClear + 1);
  if (count) packed.push_back(uint8_t(bits));
  std::vector<uint8_t> blocks{2};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    blocks.push_back(uint8_t(n));
    blocks.insert(blocks.end(), packed.begin() + long(at), packed.begin() + long(at + n));
  }
  blocks.push_back(0);
  return blocks;
}

// A GIF put together block by block.
struct TGifBuilder {
  std::vector<uint8_t> Bytes;

  void Word(uint32_t V) {
    Bytes.push_back(uint8_t(V));
    Bytes.push_back(uint8_t(V >> 8));
  }
  // Header with a global table of 2^(Bits) entries of Colors (R, G, B
  // triples, padded with black), or none when Bits is 0.
  TGifBuilder& Header(uint16_t W, uint16_t H, int32_t Bits, std::vector<uint8_t> Colors,
                      uint8_t Background = 0) {
    Bytes.insert(Bytes.end(), {'G', 'I', 'F', '8', '9', 'a'});
    Word(W);
    Word(H);
    Bytes.push_back(Bits ? uint8_t(0x80 | (Bits - 1)) : 0);
    Bytes.push_back(Background);
    Bytes.push_back(0);
    if (Bits) Table(Bits, Colors);
    return *this;
  }
  void Table(int32_t Bits, std::vector<uint8_t> Colors) {
    Colors.resize(size_t(3) << Bits, 0);
    Bytes.insert(Bytes.end(), Colors.begin(), Colors.end());
  }
  TGifBuilder& Loop(uint16_t Count) {
    Bytes.insert(Bytes.end(), {'!', 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1});
    Word(Count);
    Bytes.push_back(0);
    return *this;
  }
  TGifBuilder& Control(int32_t Disposal, int32_t Transparent, uint16_t Delay = 0) {
    Bytes.insert(Bytes.end(), {'!', 0xF9, 4});
    Bytes.push_back(uint8_t(Disposal << 2 | (Transparent >= 0 ? 1 : 0)));
    Word(Delay);
    Bytes.push_back(uint8_t(Transparent >= 0 ? Transparent : 0));
    Bytes.push_back(0);
    return *this;
  }
  // An image; LocalBits > 0 adds a local table.
  TGifBuilder& Image(uint16_t L, uint16_t T, uint16_t W, uint16_t H, const std::vector<uint8_t>& Indexes,
                     uint8_t CodeSize = 2, int32_t LocalBits = 0, std::vector<uint8_t> Colors = {},
                     bool Interlaced = false) {
    Bytes.push_back(',');
    Word(L);
    Word(T);
    Word(W);
    Word(H);
    Bytes.push_back(uint8_t((LocalBits ? 0x80 | (LocalBits - 1) : 0) | (Interlaced ? 0x40 : 0)));
    if (LocalBits) Table(LocalBits, Colors);
    auto data = LzwData(Indexes, CodeSize);
    Bytes.insert(Bytes.end(), data.begin(), data.end());
    return *this;
  }
  TGifBuilder& Raw(std::initializer_list<uint8_t> B) {
    Bytes.insert(Bytes.end(), B);
    return *this;
  }
  std::vector<uint8_t> End() {
    Bytes.push_back(';');
    return Bytes;
  }
};

// A stream over a built file: the one helper the tests share.
using core::test_support::StreamOf;

}  // namespace codecs::testing
