/*
 * Produces PCM on demand: GetData loops until OutBuffer_ holds the requested size, with ReadSource
 * filling InBuffer_ and ConvertBlock moving or resampling it across. Open must run first, because
 * it sets the buffer formats and the Info_ that seeking and reading depend on. Position_ advances
 * as audio is converted, not as the caller consumes it, and padding leaves it alone.
 */
#include "media/wav_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/stream_wrapper.h"

namespace media {

TWavConverter::TWavConverter() { ZeroWaveInfo(Info_); }
TWavConverter::~TWavConverter() = default;

bool TWavConverter::Open(const TWaveInfo& Info) {
  const TWaveFormatEx& format = Info.Format;
  if (format.BitsPerSample == 24) BlockSize_ = 12288;  // a multiple of the 3- and 6-byte frames
  InBuffer_.Format = format;
  OutBuffer_.Format = format;
  InBuffer_.Grow(BlockSize_);
  OutBuffer_.Grow(BlockSize_);
  Info_ = Info;
  SetPosition(0);
  // More than two channels must be mixed down too: passing them on unchanged
  // would play six channels as two at three times the speed.
  if (Info.Kind == kindFloat || format.BitsPerSample == 24 || format.BitsPerSample == 32 ||
      format.Channels > 2)
    SetOutputFormat(AudioOutputFormat);
  if (Resampler_) return TPcmResampler::Supports(format, TargetFormat_);
  return format.Channels >= 1 && format.Channels <= 2 &&
         (format.BitsPerSample == 8 || format.BitsPerSample == 16);
}

double TWavConverter::ValidPositionMs(double Ms) {
  // NaN is tested first because it compares false with both limits, so clamping cannot bound it.
  return std::isnan(Ms) ? 0.0 : std::clamp(Ms, 0.0, double(INT32_MAX));
}

void TWavConverter::SetPosition(double Ms) {
  Ms = ValidPositionMs(Ms);
  InBuffer_.Clear();
  OutBuffer_.Clear();
  const TWaveFormatEx& format = InBuffer_.Format;
  if (format.BlockAlign == 0 || format.AvgBytesPerSec == 0) return;
  int64_t byte = int64_t(std::nearbyint(double(format.AvgBytesPerSec) * Ms / 1000.0));
  // Rounds down to a whole frame: at 176400 bytes per second and 4-byte frames, 10.01 ms gives
  // byte 1766 and offset 1764.
  int64_t offset = format.BlockAlign * (byte / format.BlockAlign);
  SeekSource(Info_.DataOffset + offset, 0);
  Position_ = Ms;
}

bool TWavConverter::ReadSource() {
  // Widened before adding: offset 44 plus size 4294967295 would wrap to 43 in 32 bits.
  return InBuffer_.ReadFrom(Source_, int64_t(Info_.DataOffset) + Info_.DataSize);
}

bool TWavConverter::ConvertBlock(TLocalBuffer& Buffer) {
  uint32_t n;
  if (!Resampler_ || Buffer.Format == TargetFormat_) {
    n = Buffer.Filled();
    OutBuffer_.Reserve(n);
    OutBuffer_.AppendFrom(Buffer);
  } else {
    n = Resampler_->Prepare(Buffer.Format, TargetFormat_, Buffer.Filled());
    if (n > 0) {
      OutBuffer_.Reserve(n);
      Resampler_->Convert(Buffer.Data(), OutBuffer_.WritePtr());
      OutBuffer_.SetFilled(OutBuffer_.Filled() + n);
    }
    // A partial frame (6-channel frames do not fill a 4096-byte block) waits
    // for the rest of its bytes in the next block.
    const uint32_t frameBytes = uint32_t(Buffer.Format.Channels) * (Buffer.Format.BitsPerSample / 8);
    // With 6 channels of 16 bits a frame is 12 bytes, so 4092 of 4096 bytes are consumed and 4
    // stay. A frame size of 0 drops everything instead of dividing by zero.
    Buffer.Consume(frameBytes == 0 ? Buffer.Filled() : Buffer.Filled() - Buffer.Filled() % frameBytes);
  }
  if (OutBuffer_.Format.AvgBytesPerSec != 0)
    Position_ += double(n) * 1000.0 / OutBuffer_.Format.AvgBytesPerSec;
  return true;
}

// Expects no more than Size bytes to be filled, since SetFilled would otherwise cut off real
// audio. Unsigned 8-bit samples have their silence at 128.
void TWavConverter::PadWithSilence(uint32_t Size) {
  if (OutBuffer_.Capacity() < Size) OutBuffer_.Grow(Size - OutBuffer_.Capacity());
  std::memset(OutBuffer_.WritePtr(), OutBuffer_.Format.BitsPerSample == 8 ? 128 : 0, OutBuffer_.FreeSpace());
  OutBuffer_.SetFilled(Size);
}

bool TWavConverter::GetData(uint32_t Size) {
  bool result = OutBuffer_.Filled() >= Size;
  while (OutBuffer_.Filled() < Size) {
    if (ReadSource()) {
      result = true;
      if (!ConvertBlock(InBuffer_)) {
        result = false;
        PadWithSilence(Size);
      }
    } else {
      // With 1000 bytes left and 4096 asked for, this answers true and pads 3096; with nothing
      // left it answers false.
      result = OutBuffer_.Filled() != 0;
      PadWithSilence(Size);
    }
  }
  return result;
}

int64_t TWavConverter::GetPositionMs() const { return int64_t(std::nearbyint(Position_)); }

// Relabels OutBuffer_ without converting bytes already in it, so a change of format belongs before
// the first GetData.
void TWavConverter::SetOutputFormat(const TWaveFormatEx& Format) {
  if (!Resampler_) Resampler_ = std::make_unique<TPcmResampler>();
  TargetFormat_ = Format;
  OutBuffer_.Format = Format;
}

void TWavConverter::SeekSource(int64_t Offset, int32_t Origin) {
  StreamWrapper::Seek(Source_, Offset, Origin);
}

}  // namespace media
