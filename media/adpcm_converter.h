// TAdpcmConverter: the converter of ADPCM WAVE sources (Microsoft and IMA),
// decoding whole codec blocks to 16-bit PCM of the source's rate and channels.
// Contract as TWavConverter.
#pragma once

#include "media/wav_converter.h"

namespace media {

class TAdpcmConverter : public TWavConverter {
 public:
  TAdpcmConverter();
  bool Open(const TWaveInfo& Info) override;

 protected:
  bool ConvertBlock(TLocalBuffer& Buffer) override;

 private:
  bool DecodeAdpcmBlock();
  TLocalBuffer PcmBuffer_;
};

}  // namespace media
