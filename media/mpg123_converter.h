// TMPG123Convertor2: the converter of MP3 sources, decoding through
// TMP3Decoder and moving (or resampling) its PCM into the output buffer.
// Contract as TWavConverter.
#pragma once

#include <memory>

#include "media/mp3_decoder.h"
#include "media/wav_converter.h"

namespace media {

class TMPG123Convertor2 : public TWavConverter {
 public:
  explicit TMPG123Convertor2(const core::UString& FileName);
  ~TMPG123Convertor2() override;

  bool Open(const TWaveInfo& Info) override;
  void SetPosition(double Ms) override;

 protected:
  bool ReadSource() override { return true; }  // the decoder reads the source itself
  bool ConvertBlock(TLocalBuffer& Buffer) override;

 private:
  bool DecodeChunk();
  core::UString FileName_;
  std::unique_ptr<TMP3Decoder> Decoder_;
  TLocalBuffer Mp3Buffer_;
};

}  // namespace media
