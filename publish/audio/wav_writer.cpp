/*
 * Writes PCM into a stream as a WAV file or bare, reads it back, and exports a project's sound as
 * WAV or MP3. A writer goes through WriteHeader (optional), Write and Finish in that order; the
 * lengths in the header stay zero until Finish knows them and writes the header again.
 * TWavWriterAudioSource needs a finished writer and reads through the writer's own stream.
 * RenderProjectAudioToFile builds the source, then WriteWavFile or EncodeMp3File pulls it through
 * to the file, with a progress callback that can cancel.
 */
#include "publish/audio/wav_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"
#include "os/file_stream.h"
#include "publish/audio/ffmpeg_encoder.h"
#include "publish/audio/project_audio_source.h"

namespace publish {

namespace {

std::atomic<int32_t> g_LastAudioExportMs{0};

void Put16(uint8_t* At, uint32_t Value) {
  At[0] = uint8_t(Value);
  At[1] = uint8_t(Value >> 8);
}
// Low byte first on any machine, as WAV requires: 176400 is 0x2B110 and is stored as 10 B1 02 00.
void Put32(uint8_t* At, uint32_t Value) {
  for (int I = 0; I < 4; ++I) At[I] = uint8_t(Value >> (8 * I));
}

// Also the step of progress and cancelling in WriteWavFile: 25600 stereo frames, about 0.58 s at
// 44100 Hz.
constexpr int32_t kCopyChunk = 102400;

}  // namespace

// --- TWavWriter ------------------------------------------------------------------

TWavWriter::TWavWriter(core::TStream* Stream, bool TakeReference) {
  XYL_ASSERT(Stream != nullptr, "TWavWriter: no stream");
  Stream_ = TakeReference ? core::TRef<core::TStream>::Adopt(Stream) : core::TRef<core::TStream>(Stream);
  // The stream may already hold other data; the header lengths and the final patch count from
  // here, not from 0.
  StartPosition_ = Stream->GetPosition();
}

void TWavWriter::WriteHeader(int32_t SampleRate, int32_t Bits, int32_t Channels) {
  XYL_ASSERT(Stream_->GetPosition() == StartPosition_ && DataStart_ == 0,
             "WAV Header must be written to begining of the file");
  SampleRate_ = SampleRate;
  Bits_ = Bits;
  Channels_ = Channels;
  BlockAlign_ = Channels * Bits / 8;
  std::memcpy(Header_, "RIFF\0\0\0\0WAVEfmt ", 16);
  Put32(Header_ + 16, 16);
  Put16(Header_ + 20, 1);
  Put16(Header_ + 22, uint32_t(Channels));
  Put32(Header_ + 24, uint32_t(SampleRate));
  Put32(Header_ + 28, uint32_t(SampleRate) * uint32_t(BlockAlign_));
  Put16(Header_ + 32, uint32_t(BlockAlign_));
  Put16(Header_ + 34, uint32_t(Bits));
  std::memcpy(Header_ + 36, "data\0\0\0\0", 8);
  Stream_->WriteData(Header_, kWavHeaderSize);
  // Above zero from here on, which is how the other methods tell that there is a header.
  DataStart_ = Stream_->GetPosition();
}

bool TWavWriter::Write(const void* Buffer, int32_t Count) {
  if (Finished_ || Count <= 0) return !Finished_;
  // A header states 32-bit lengths: data past them would make a file that
  // says it is far shorter than it is.
  if (DataStart_ > 0 && Written_ + Count > kMaxWavDataBytes) {
    // The block is refused whole, and the flag stays set so that Finish leaves the lengths at
    // zero.
    Overflowed_ = true;
    return false;
  }
  const int32_t Done = Stream_->WriteData(Buffer, Count);
  if (Done > 0) Written_ += Done;
  return Done == Count;
}

void TWavWriter::Finish() {
  if (Finished_) return;
  // Set before the stream is touched, so a Finish that throws is not run again by Dispose.
  Finished_ = true;
  const int64_t End = Stream_->GetPosition();
  // Whatever lies past the current position is cut off; ReadData later takes the stream size as
  // the end of the data when it reports progress.
  Stream_->SetSize(End);
  DataLength_ = End;
  int64_t Position = StartPosition_;
  if (DataStart_ > 0) {
    const int64_t Length = End - StartPosition_;
    // An overflowed writer keeps its zero lengths: they say nothing false.
    if (!Overflowed_ && Length - 8 <= int64_t(UINT32_MAX)) {
      // With the start at 1000 and 400 bytes of data, End is 1444 and Length 444, so the header
      // gets 436 and 400.
      Put32(Header_ + 4, uint32_t(Length - 8));
      Put32(Header_ + 40, uint32_t(Length - kWavHeaderSize));
    }
    Stream_->SetPosition(StartPosition_);
    Stream_->WriteData(Header_, kWavHeaderSize);
    Position = DataStart_;
  }
  Stream_->SetPosition(Position);
  DataLength_ = End - Position;
}

void TWavWriter::Dispose() {
  if (Stream_) {
    try {
      // Writes the lengths if the owner never called Finish; an exception is logged here so that
      // it does not leave the disposal.
      Finish();
    } catch (const std::exception& Error) {
      core::GetLog()->Add(u"TWavWriter: the header could not be finished");
    }
  }
  Stream_.Reset();
  core::TRefObject::Dispose();
}

// --- TWavWriterAudioSource -------------------------------------------------------

namespace {

// Runs in the initializer of the base class, before the body of the constructor, so the checks on
// the writer have to be made here.
TAudioFormat WriterFormat(const TWavWriter* Writer) {
  XYL_ASSERT(Writer != nullptr, "TWavWriterAudioSource: no writer");
  XYL_ASSERT(Writer->Finished(), "TWavWriterAudioSource: the writer is not finished");
  if (Writer->DataStart() == 0) return Pcm16Stereo(44100);
  TAudioFormat Format{Writer->SampleRate(), Writer->Bits(), afSigned, 0, 0};
  if (Writer->Channels() == 1) Format = {Format.SampleRate, Format.Bits, afSigned, 1, kSpeakerFrontCenter};
  if (Writer->Channels() == 2)
    Format = {Format.SampleRate, Format.Bits, afSigned, 2, kSpeakerFrontLeft | kSpeakerFrontRight};
  return Format;
}

// Bits are rounded up to whole bytes per frame. Mono 16-bit at 22050 Hz has frames of 2 bytes and
// 44100 bytes per second, so 400 bytes last about 9.07 ms.
double WriterDuration(const TWavWriter* Writer) {
  const int64_t Frame = (int64_t(Writer->Channels()) * Writer->Bits() + 7) / 8;
  const int64_t Rate = int64_t(Writer->SampleRate()) * Frame;
  return Rate > 0 ? double(Writer->DataLength()) * 1000.0 / double(Rate) : 0.0;
}

}  // namespace

TWavWriterAudioSource::TWavWriterAudioSource(TWavWriter* Writer, bool TakeReference)
    : TAudioSource(WriterFormat(Writer), 0) {
  Writer_ = TakeReference ? core::TRef<TWavWriter>::Adopt(Writer) : core::TRef<TWavWriter>(Writer);
  // Without a header the format is fixed, the duration follows from it.
  SetDuration(Writer->DataStart() == 0 ? double(Writer->DataLength()) * 1000.0 / (44100.0 * 4)
                                       : WriterDuration(Writer));
  DataStart_ = Writer->DataStart() > 0 ? Writer->DataStart() : Writer->StartPosition();
  // The stream is shared with the writer, and ReadData reads from wherever it stands.
  Writer->Stream()->SetPosition(DataStart_);
}

int32_t TWavWriterAudioSource::ReadData(void* Buffer, int32_t Count) {
  core::TStream* Stream = Writer_->Stream();
  const int32_t Done = Stream->ReadData(Buffer, Count);
  if (OnProgress) OnProgress(this, Stream->GetPosition() - DataStart_, Stream->GetSize() - DataStart_);
  return Done;
}

void TWavWriterAudioSource::Dispose() {
  Writer_.Reset();
  TAudioSource::Dispose();
}

// --- the exports --------------------------------------------------------------------

bool WriteWavFile(core::TStream* Stream, TAudioSource* Source, int32_t SampleRate, const TAudioCopyProgress& Progress,
                  bool WriteHeader) {
  if (!Stream || !Source) return false;
  const int32_t Rate = SampleRate > 0 ? SampleRate : Source->Format().SampleRate;
  core::TRef<TAudioSource> Converted = ConvertAudioSource(core::TRef<TAudioSource>(Source), Pcm16Stereo(Rate));
  if (!Converted || Converted->Size() <= 0) return false;
  // The converted size counts, since the change to 16-bit stereo can make the data larger than the
  // source's.
  if (WriteHeader && Converted->Size() > kMaxWavDataBytes) {
    core::GetLog()->Add(u"WriteWavFile: the sound is too long for a WAV file (more than 4 GiB of data)");
    return false;
  }
  core::TRef<TWavWriter> Writer = core::New<TWavWriter>(Stream, false);
  if (WriteHeader) Writer->WriteHeader(Converted->Format().SampleRate, 16, 2);
  std::vector<uint8_t> Buffer(kCopyChunk);
  bool Ok = true;
  while (Ok && Converted->Position() < Converted->Size()) {
    const auto Chunk = int32_t(std::min<int64_t>(Converted->Size() - Converted->Position(), kCopyChunk));
    const int32_t Got = Converted->Read(Buffer.data(), Chunk);
    // A source that holds less than its Size claims ends here, before the short block is written.
    if (Got < Chunk || !Writer->Write(Buffer.data(), Got)) {
      Ok = false;
      break;
    }
    if (Progress) {
      bool Cancel = false;
      Progress(Source, Converted->Position(), Converted->Size(), Cancel);
      if (Cancel) Ok = false;
    }
  }
  // Also runs after a failure; the stream then holds a partial sound, which
  // RenderProjectAudioToFile drops by not committing the file.
  Writer->Finish();
  return Ok;
}

bool EncodeMp3File(const core::UString& FileName, TAudioSource* Source, int32_t BitRate,
                   const TAudioCopyProgress& Progress) {
  if (!Source) return false;
  core::TRef<TAVEncodeHelper> Feeder = core::New<TAVEncodeHelper>();
  Feeder->SetAudio(core::TRef<TAudioSource>(Source));
  core::TRef<TFFEncoder> Encoder = core::New<TFFEncoder>();
  Encoder->SampleRate = Source->Format().SampleRate;
  Encoder->AudioCodec = u"libmp3lame";
  Encoder->ChannelLayout = 3;
  Encoder->AudioBitRate = BitRate;
  if (!Feeder->Attach(*Encoder)) return false;
  try {
    // The file goes in place only when whole: a failed or cancelled encoding
    // leaves no half MP3 (and an older file as it was).
    os::TFileSave Save(FileName);
    if (!Encoder->CreateFile(Save.File(), FileName, {}, {}, TFFEncoder::modeAudio, true)) {
      Encoder->CloseFile(false);
      return false;
    }
    bool Ok = true;
    TAudioSource* Audio = Feeder->Audio();
    while (Ok && Audio->Position() < Audio->Size()) {
      Ok = Encoder->Encode();
      if (Ok && Progress) {
        bool Cancel = false;
        Progress(Source, Audio->Position(), Audio->Size(), Cancel);
        if (Cancel) Ok = false;
      }
    }
    // The operands stand in this order so that the encoder is closed even after a failure; with Ok
    // first, && would skip the call.
    Ok = Encoder->CloseFile(true) && Ok;
    if (!Ok) return false;
    Save.Commit();
    return true;
  } catch (const std::exception& Error) {
    core::GetLog()->Add(u"EncodeMp3File: the file could not be written");
    return false;
  }
}

int32_t RenderProjectAudioToFile(ini::TIniFile* Project, const core::UString& FileName, bool AsWav, int32_t BitRate,
                                 const TAudioCopyProgress& Progress) {
  if (!Project) return 0;
  core::TRef<TXylAudioSource> Source = CreateProjectAudioSource(Project, 44100);
  if (!Source) return 0;
  const auto Started = std::chrono::steady_clock::now();
  bool Ok = false;
  if (AsWav) {
    try {
      os::TFileSave Save(FileName);
      Ok = WriteWavFile(Save.File(), Source.Get(), Source->Format().SampleRate, Progress, true);
      if (Ok) Save.Commit();
    } catch (const std::exception& Error) {
      core::GetLog()->Add(u"RenderProjectAudioToFile: the file could not be written");
      // Commit can throw after WriteWavFile has set Ok to true.
      Ok = false;
    }
  } else {
    Ok = EncodeMp3File(FileName, Source.Get(), BitRate, Progress);
  }
  // Failed and cancelled exports are timed too; one that returns before this keeps the earlier
  // value.
  g_LastAudioExportMs = int32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Started).count());
  if (!Ok) return 0;
  // The result is the length in ms, with 0 for failure; a sound of 1234.5 ms gives 1235.
  return int32_t(std::lround(Source->Duration()));
}

int32_t LastAudioExportMs() { return g_LastAudioExportMs; }

}  // namespace publish
