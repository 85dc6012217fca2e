// The ADPCM block decoder on hostile blocks and codec bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio/adpcm_decoder.h"

// Cuts the input into a 36-byte format description and at least four bytes of sound data, then
// decodes into a buffer sized by AdpcmDecodedSize.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 40) return 0;
  platform::TAdpcmFormat format;
  format.Tag = (Data[0] & 1) ? platform::WAVE_FORMAT_IMA_ADPCM : platform::WAVE_FORMAT_ADPCM;
  // 0, 1 or 2, so a format without channels is tried too.
  format.Channels = uint16_t(Data[1] % 3);
  format.BlockAlign = uint16_t(Data[2] | Data[3] << 8);
  format.Extra = Data + 4;
  format.ExtraSize = 32;
  const uint8_t* input = Data + 36;
  const size_t inputBytes = Size - 36;
  // The extra sample keeps the vector non-empty when the size is 0; the capacity passed below
  // excludes it.
  std::vector<int16_t> out(platform::AdpcmDecodedSize(format, inputBytes) / 2 + 1);
  size_t consumed = 0;
  platform::DecodeAdpcm(format, input, inputBytes, out.data(), (out.size() - 1) * 2, consumed);
  return 0;
}
