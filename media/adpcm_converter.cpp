#include "media/adpcm_converter.h"

#include "platform/audio/adpcm_decoder.h"

namespace media {
namespace {

platform::TAdpcmFormat CodecFormat(const TWaveInfo& Info) {
  return {Info.Format.FormatTag, Info.Format.Channels, Info.Format.BlockAlign, Info.FormatExtra,
          sizeof(Info.FormatExtra)};
}

}  // namespace

TAdpcmConverter::TAdpcmConverter() { BlockSize_ = 2048; }

bool TAdpcmConverter::Open(const TWaveInfo& Info) {
  platform::TAdpcmFormat codec = CodecFormat(Info);
  if (platform::AdpcmSamplesPerBlock(codec) == 0) return false;
  // Every read must be able to hold a whole codec block, or none would ever decode.
  while (BlockSize_ < codec.BlockAlign) BlockSize_ *= 2;
  // The base refuses the 4-bit codec layout as PCM; its buffers and seeking are what count here.
  TWavConverter::Open(Info);
  PcmBuffer_.Format = Pcm16Format(Info.Format.Channels, Info.Format.SamplesPerSec);
  PcmBuffer_.Grow(BlockSize_);
  OutBuffer_.Format = PcmBuffer_.Format;
  return true;
}

bool TAdpcmConverter::DecodeAdpcmBlock() {
  platform::TAdpcmFormat codec = CodecFormat(Info_);
  size_t predicted = platform::AdpcmDecodedSize(codec, InBuffer_.Filled());
  if (predicted == 0) return false;
  PcmBuffer_.Reserve(uint32_t(predicted));
  size_t consumed = 0;
  size_t produced = platform::DecodeAdpcm(codec, InBuffer_.Data(), InBuffer_.Filled(),
                                          reinterpret_cast<int16_t*>(PcmBuffer_.WritePtr()),
                                          PcmBuffer_.FreeSpace(), consumed);
  // Only what was produced counts: a predicted length would play stale bytes.
  PcmBuffer_.SetFilled(PcmBuffer_.Filled() + uint32_t(produced));
  // A trailing part of a block waits for the rest of its bytes.
  InBuffer_.Consume(uint32_t(consumed));
  return produced != 0;
}

bool TAdpcmConverter::ConvertBlock(TLocalBuffer&) {
  if (!DecodeAdpcmBlock()) return false;
  return TWavConverter::ConvertBlock(PcmBuffer_);
}

}  // namespace media
