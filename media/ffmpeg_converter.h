// TFFMpegConverter2: the audio converter for every sound file the other
// converters do not take, decoding through TFFMpegAudio (which delivers
// AudioOutputFormat already). The unit also gives the decoder choice its
// FFmpeg converter factory and its FFmpeg probe.
//
// Used by one audio thread at a time, as every converter.
#pragma once

#include <memory>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "media/local_buffer.h"
#include "media/pcm_resampler.h"
#include "media/wav_converter.h"

namespace media {

class TFFMpegAudio;

class TFFMpegConverter2 : public TWavConverter {
 public:
  explicit TFFMpegConverter2(const core::UString& FileName);
  ~TFFMpegConverter2() override;

  // Opens the audio over the source set before (SetSource). False for a file
  // FFmpeg cannot open or one without audio.
  bool Open(const TWaveInfo& Info) override;
  // Ms from the start; ignored before a successful open.
  void SetPosition(double Ms) override;
  TFFMpegAudio* Audio() const { return Audio_.Get(); }

 protected:
  // Nothing is read ahead: ConvertBlock decodes.
  bool ReadSource() override { return true; }
  // Decodes one packet and hands its PCM on; false once nothing is left.
  bool ConvertBlock(TLocalBuffer& Buffer) override;

 private:
  // Appends the audio's present output to the decode buffer.
  void TakeOutput();
  bool DecodePacket();

  core::UString FileName_;
  core::TRef<TFFMpegAudio> Audio_;
  TLocalBuffer Decoded_;
  // Only when the delivered PCM is not AudioOutputFormat.
  std::unique_ptr<TPcmResampler> PcmResampler_;
  TWaveFormatEx SourceFormat_{};
};

// Installs the FFmpeg converter factory and probe of the decoder choice.
void StartFFmpegAudioUnit();

// The probe: opens an FFmpeg audio on Stream (the name "qwe" + Extension
// helps FFmpeg guess the format); with an audio stream Info becomes Kind 10
// in AudioOutputFormat with the stream's duration.
bool ProbeFFmpegAudio(core::TStream* Stream, const core::UString& Extension, TWaveInfo& Info);

}  // namespace media
