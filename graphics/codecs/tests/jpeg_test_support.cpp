/*
 * Makes the raw bytes that the JPEG tests feed to encoders and parsers: a repeatable test picture
 * and hand-built marker segments joined into files.
 */
#include "graphics/codecs/tests/jpeg_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace codecs::testing {

std::vector<uint8_t> MakePpm(int Width, int Height) {
  const std::string header = "P6\n" + std::to_string(Width) + " " + std::to_string(Height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // The standard fixes this generator's sequence, so the picture is the same with any library.
  std::mt19937 random(20);
  for (int y = 0; y < Height; ++y) {
    for (int x = 0; x < Width; ++x) {
      const int noise = int(random() % 24);
      const bool block = ((x / 17) + (y / 13)) % 3 == 0;
      bytes.push_back(uint8_t((x * 255 / Width + noise) & 0xFF));
      bytes.push_back(uint8_t(block ? 230 : (y * 255 / Height)));
      bytes.push_back(uint8_t(((x + y) * 3 + noise) & 0xFF));
    }
  }
  return bytes;
}

TBytes Segment(uint8_t Code, const TBytes& Payload) {
  // The length counts its own two bytes but not the marker: a payload of 5 gives 7. Two bytes hold
  // it, so a payload may have at most 65533.
  const size_t length = Payload.size() + 2;
  TBytes bytes = {0xFF, Code, uint8_t(length >> 8), uint8_t(length)};
  bytes.insert(bytes.end(), Payload.begin(), Payload.end());
  return bytes;
}

TBytes Join(std::initializer_list<TBytes> Parts) {
  TBytes all;
  for (const auto& p : Parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace codecs::testing
