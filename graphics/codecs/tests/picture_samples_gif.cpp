// Apart from picture_samples.cpp: the GIF builder's stream helper and the
// JPEG helpers' one share a name.
#include "graphics/codecs/tests/gif_test_files.h"
#include "graphics/codecs/tests/picture_samples.h"

namespace codecs::testing {

TBytes SampleAnimatedGif(const std::vector<uint16_t>& Delays) {
  TGifBuilder gif;
  gif.Header(4, 3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}).Loop(0);
  for (size_t i = 0; i < Delays.size(); ++i)
    gif.Control(1, -1, Delays[i]).Image(0, 0, 4, 3, std::vector<uint8_t>(12, uint8_t(i % 4)));
  return gif.End();
}

}  // namespace codecs::testing
