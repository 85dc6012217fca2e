// TWavConverter: the base of every audio decoder. Given a source stream and a
// TWaveInfo it hands out PCM in blocks of the size the caller asks for,
// keeping a position in milliseconds. By itself it decodes PCM and IEEE-float
// WAVE data; sources of 24 or 32 bits, float, or more than two channels come
// out as AudioOutputFormat, others in their own format.
//
// Used by one thread at a time; no lock of its own (every stream access goes
// through StreamWrapper). The caller sets the source before Open and keeps the
// stream open until it frees the converter.
#pragma once

#include <cstdint>
#include <memory>

#include "core/stream.h"
#include "media/local_buffer.h"
#include "media/pcm_resampler.h"
#include "media/wave_info.h"

namespace media {

class TWavConverter {
 public:
  TWavConverter();
  virtual ~TWavConverter();
  TWavConverter(const TWavConverter&) = delete;
  TWavConverter& operator=(const TWavConverter&) = delete;

  void SetSource(core::TStream* Source) { Source_ = Source; }
  // False when the source layout cannot be converted (derived converters
  // call it first and fail when it fails).
  virtual bool Open(const TWaveInfo& Info);
  // Positions at Ms milliseconds from the data start; empties the buffers.
  // Ms below 0 (or NaN) means the start; past the end, the data is over.
  virtual void SetPosition(double Ms);
  // Afterwards OutBuffer() holds at least Size bytes at its start; the caller
  // copies them out and calls OutBuffer().Consume(Size). False once the source
  // is exhausted and nothing real was left, or when decoding failed; the tail
  // is then silence.
  virtual bool GetData(uint32_t Size);
  int64_t GetPositionMs() const;
  double Position() const { return Position_; }
  TLocalBuffer& OutBuffer() { return OutBuffer_; }
  const TWaveFormatEx& OutputFormat() const { return OutBuffer_.Format; }
  const TWaveInfo& Info() const { return Info_; }
  // After Open: the PCM is delivered in Format (resampled when it differs).
  // The composite mixer asks every item's converter for AudioOutputFormat.
  void SetOutputFormat(const TWaveFormatEx& Format);

 protected:
  // Reads the next source bytes into InBuffer (never past the data chunk).
  virtual bool ReadSource();
  // Moves or converts everything in Buffer into OutBuffer.
  virtual bool ConvertBlock(TLocalBuffer& Buffer);
  void SeekSource(int64_t Offset, int32_t Origin);
  void PadWithSilence(uint32_t Size);
  // Ms within 0 .. INT32_MAX: a negative position would seek into the header
  // bytes, and a huge one overflows the sample and byte counts.
  static double ValidPositionMs(double Ms);

  TWaveInfo Info_{};
  std::unique_ptr<TPcmResampler> Resampler_;
  TWaveFormatEx TargetFormat_{};
  double Position_ = 0;
  core::TStream* Source_ = nullptr;
  TLocalBuffer InBuffer_;
  TLocalBuffer OutBuffer_;
  uint32_t BlockSize_ = 4096;
};

}  // namespace media
