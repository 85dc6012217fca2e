// TMP3Decoder: MP3 decoding through libmpg123 with a reader handle whose
// callbacks read the source stream (through StreamWrapper). The output format
// is fixed for the whole file at the format of its first frame: 16-bit signed
// PCM. One thread at a time per decoder.
#pragma once

#include <cstdint>
#include <vector>

#include "core/stream.h"
#include "core/types.h"

namespace media {

class TMP3Decoder {
 public:
  TMP3Decoder();
  ~TMP3Decoder();
  TMP3Decoder(const TMP3Decoder&) = delete;
  TMP3Decoder& operator=(const TMP3Decoder&) = delete;

  // Scans the whole stream for exact lengths; false on any library failure
  // (logged) or when the length is unknown.
  bool Open(core::TStream* Stream, const core::UString& FileName);
  // Decodes the next block into Buffer()/Done(). False on a failure.
  bool ReadBlock();
  bool SeekSample(int64_t Sample);
  bool SeekMs(double Ms);
  void Close();

  const uint8_t* Buffer() const { return reinterpret_cast<const uint8_t*>(Buffer_.data()); }
  size_t Done() const { return Done_; }
  bool EndOfStream() const { return EndOfStream_; }
  double DurationMs() const { return DurationMs_; }
  int64_t Length() const { return Length_; }  // samples per channel
  int32_t Channels() const { return Channels_; }
  int32_t Rate() const { return Rate_; }
  int32_t Bitrate() const { return Bitrate_; }
  int32_t BytesPerSample() const { return 2; }
  int64_t SamplePos() const { return SamplePos_; }

  struct TSource;  // the reader handle libmpg123 calls back with

 private:
  bool GetFormat();
  bool AllocOutBlock();

  TSource* Reader_ = nullptr;
  void* Handle_ = nullptr;  // mpg123_handle
  bool InitFailed_;
  double DurationMs_ = 0;
  int64_t Length_ = 0;
  int32_t Channels_ = 0, Rate_ = 0, Bitrate_ = 0, Encoding_ = 0;
  size_t OutBlock_ = 0;
  std::vector<uint32_t> Buffer_;
  size_t Done_ = 0;
  bool EndOfStream_ = false;
  int64_t SamplePos_ = 0;
};

}  // namespace media
