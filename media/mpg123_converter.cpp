/*
 * Plays MP3 through the WAV converter by decoding it to PCM first. Open must succeed before blocks
 * are converted, as it prepares the decoder and Mp3Buffer_. Each ConvertBlock then tries to decode
 * one more block into Mp3Buffer_ and hands that buffer, not the one it was passed, to the base
 * class.
 */
#include "media/mpg123_converter.h"

#include "core/exceptions.h"

namespace media {

TMPG123Convertor2::TMPG123Convertor2(const core::UString& FileName) : FileName_(FileName) {}
TMPG123Convertor2::~TMPG123Convertor2() = default;

bool TMPG123Convertor2::Open(const TWaveInfo& Info) {
  if (!TWavConverter::Open(Info)) return false;
  if (!Decoder_) Decoder_ = std::make_unique<TMP3Decoder>();
  if (!Decoder_->Open(Source_, FileName_) || Decoder_->DurationMs() <= 0) return false;
  Mp3Buffer_.Format = Pcm16Format(uint16_t(Decoder_->Channels()), uint32_t(Decoder_->Rate()));
  Mp3Buffer_.Grow(BlockSize_);
  // The header reader guessed the format from the first frame; what the
  // decoder delivers is what counts.
  if (!(Mp3Buffer_.Format == OutBuffer_.Format) && !Resampler_) {
    InBuffer_.Format = Mp3Buffer_.Format;
    OutBuffer_.Format = Mp3Buffer_.Format;
  }
  return true;
}

bool TMPG123Convertor2::DecodeChunk() {
  XYL_ASSERT(Decoder_ != nullptr, "No MP3 decoder");
  if (Decoder_->ReadBlock()) Mp3Buffer_.Append(Decoder_->Buffer(), uint32_t(Decoder_->Done()));
  // The answer depends on what is buffered, not on the last read: after a failed or empty read,
  // PCM left from earlier blocks still gets converted.
  return Mp3Buffer_.Filled() != 0;
}

bool TMPG123Convertor2::ConvertBlock(TLocalBuffer&) {
  if (!DecodeChunk()) return false;
  return TWavConverter::ConvertBlock(Mp3Buffer_);
}

void TMPG123Convertor2::SetPosition(double Ms) {
  if (!Decoder_ || Decoder_->DurationMs() <= 0) return;
  Ms = ValidPositionMs(Ms);
  // PCM decoded before the jump would otherwise come out ahead of the sound at the new position.
  InBuffer_.Clear();
  Mp3Buffer_.Clear();
  OutBuffer_.Clear();
  Decoder_->SeekMs(Ms);
  Position_ = Ms;
}

}  // namespace media
