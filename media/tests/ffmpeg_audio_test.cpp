#include "media/ffmpeg_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/case_folding.h"
#include "core/stream.h"
#include "media/composite_decoder.h"
#include "media/decoder_factory.h"
#include "media/dll_decoder.h"
#include "media/ffmpeg_converter.h"
#include "media/ffmpeg_loader.h"
#include "media/media_units.h"
#include "media/music_classes.h"
#include "media/stream_wrapper.h"
#include "media/tests/audio_test_util.h"

namespace media {
namespace {

using media_test::AsInt16;
using media_test::Capture;
using media_test::DecodeFile;
using media_test::RunTool;
using media_test::TScratch;
using media_test::U;

// Two seconds of two different tones, one per channel.
constexpr const char* kTones =
    "-f lavfi -i \"aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t+1):s=44100:d=2\"";

struct TCodecCase {
  const char* Name;
  const char* Encode;  // ffmpeg options between the input and the output file
  const char* Extension;
  int32_t Tolerance;    // largest sample difference allowed
  int32_t LengthSlack;  // frames the two decodes may differ in length
};

// Files ffmpeg itself made, decoded by us and by ffmpeg ("-f s16le"). Where
// both decode at 44100 Hz stereo the bytes are the same; Opus decodes at
// 48000 Hz and is resampled by both with swresample's defaults.
const TCodecCase kCodecCases[] = {
    {"aac", "-c:a aac -b:a 128k", ".m4a", 0, 0},
    {"vorbis", "-c:a libvorbis -q:a 4", ".ogg", 0, 0},
    {"opus", "-c:a libopus -b:a 96k", ".opus", 1, 64},
    {"flac", "-c:a flac", ".flac", 0, 0},
    {"wma", "-c:a wmav2 -b:a 128k", ".wma", 0, 0},
    {"aac_48k_mono", "-ac 1 -ar 48000 -c:a aac -b:a 96k", ".m4a", 1, 64},
};

class FFmpegAudio : public ::testing::TestWithParam<TCodecCase> {
 protected:
  void SetUp() override {
    EnsureMediaUnits();
    ASSERT_TRUE(LoadFFmpegLibraries());
  }
  std::string Make(const TCodecCase& C) {
    const std::string file = Scratch_.Path(std::string(C.Name) + C.Extension);
    EXPECT_TRUE(RunTool("ffmpeg -v error -y " + std::string(kTones) + " " + C.Encode + " '" + file + "'"));
    return file;
  }
  std::vector<int16_t> Reference(const std::string& File) {
    return AsInt16(
        Capture("ffmpeg -v error -i '" + File + "' -f s16le -ac 2 -ar 44100 -", Scratch_.Path("ref")));
  }
  TScratch Scratch_;
};

TEST_P(FFmpegAudio, DecodesAsFFmpegDoes) {
  const TCodecCase& c = GetParam();
  const std::string file = Make(c);
  const std::vector<int16_t> reference = Reference(file);
  ASSERT_GT(reference.size(), 44100u);
  const auto decoded = DecodeFile(file);
  ASSERT_TRUE(decoded.Described);
  EXPECT_EQ(decoded.Info.Kind, kindFFmpeg);
  EXPECT_NEAR(decoded.Info.DurationMs, 2000, 60);
  ASSERT_TRUE(decoded.Opened);
  EXPECT_EQ(decoded.Format, AudioOutputFormat);
  const std::vector<int16_t> ours = AsInt16(decoded.Bytes);
  const int64_t frames = int64_t(ours.size() / 2), refFrames = int64_t(reference.size() / 2);
  EXPECT_LE(std::abs(frames - refFrames), c.LengthSlack) << frames << " vs " << refFrames;
  const size_t common = std::min(ours.size(), reference.size());
  int32_t worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < common; ++i) {
    const int32_t d = std::abs(int32_t(ours[i]) - reference[i]);
    if (d > worst) worst = d, at = i;
  }
  EXPECT_LE(worst, c.Tolerance) << "at sample " << at;
}

// Positioning at 0 right after the open keeps the first packet: the output
// is the same as without the position.
TEST_P(FFmpegAudio, PositionZeroKeepsTheStart) {
  const std::string file = Make(GetParam());
  const auto plain = DecodeFile(file);
  const auto positioned = DecodeFile(file, 0);
  ASSERT_TRUE(positioned.Opened);
  EXPECT_EQ(plain.Bytes.size(), positioned.Bytes.size());
  for (size_t i = 0; i < std::min(plain.Bytes.size(), positioned.Bytes.size()); ++i)
    if (plain.Bytes[i] != positioned.Bytes[i]) {
      ADD_FAILURE() << "first difference at byte " << i;
      break;
    }
  EXPECT_TRUE(plain.Bytes == positioned.Bytes);
}

// The frames by which Ours lags behind (positive) or runs ahead of Theirs:
// the shift within +-Range frames that makes the first 1500 frames closest.
int32_t BestShift(const std::vector<int16_t>& Ours, const std::vector<int16_t>& Theirs, int32_t Range,
                  int64_t& Error) {
  int32_t best = 0;
  Error = INT64_MAX;
  for (int32_t shift = -Range; shift <= Range; ++shift) {
    int64_t sum = 0;
    for (int32_t i = 0; i < 1500; ++i) {
      const int64_t o = int64_t(i) + std::max(shift, 0), t = int64_t(i) + std::max(-shift, 0);
      if (2 * o + 1 >= int64_t(Ours.size()) || 2 * t + 1 >= int64_t(Theirs.size())) {
        sum = INT64_MAX;
        break;
      }
      sum += std::abs(Ours[size_t(2 * o)] - Theirs[size_t(2 * t)]) +
             std::abs(Ours[size_t(2 * o + 1)] - Theirs[size_t(2 * t + 1)]);
    }
    if (sum < Error) Error = sum, best = shift;
  }
  return best;
}

// A position inside the file gives the sound ffmpeg gives from there (its
// accurate seeking), not the sound of the next packet start after it.
TEST_P(FFmpegAudio, PositionGivesTheSoundFfmpegGivesThere) {
  const TCodecCase& c = GetParam();
  // Sweeping tones: no two places of the sound look alike.
  const std::string file = Scratch_.Path(std::string("sweep_") + c.Name + c.Extension);
  ASSERT_TRUE(
      RunTool("ffmpeg -v error -y -f lavfi -i \"aevalsrc=0.5*sin(2*PI*(220+300*t)*t)|"
              "0.3*sin(2*PI*(660-150*t)*t+1):s=44100:d=2\" " +
              std::string(c.Encode) + " '" + file + "'"));
  for (int32_t ms : {777, 1234}) {
    const auto ours = AsInt16(DecodeFile(file, ms).Bytes);
    char at[32];
    std::snprintf(at, sizeof at, "%d.%03d", ms / 1000, ms % 1000);
    const auto theirs = AsInt16(
        Capture("ffmpeg -v error -ss " + std::string(at) + " -i '" + file + "' -f s16le -ac 2 -ar 44100 -",
                Scratch_.Path("ref")));
    ASSERT_GT(theirs.size(), 20000u);
    ASSERT_GT(ours.size(), 20000u);
    int64_t error = 0;
    const int32_t shift = BestShift(ours, theirs, 6000, error);
    // Opus is decoded at 48000 Hz: the resampler places it within half a ms.
    EXPECT_LE(std::abs(shift), c.Tolerance ? 22 : 2) << ms << " ms: ours " << shift << " frames late";
  }
}

// A damaged packet inside the file is skipped as ffmpeg skips it: the sound
// after it still plays.
TEST_P(FFmpegAudio, ADamagedPacketDoesNotEndTheSound) {
  const TCodecCase& c = GetParam();
  const std::string file = Make(c);
  std::vector<uint8_t> bytes = media_test::ReadBytes(file);
  ASSERT_GT(bytes.size(), 10000u);
  // Bytes in the middle of the file, away from headers and indexes.
  for (size_t i = bytes.size() * 45 / 100; i < bytes.size() * 45 / 100 + 64; i += 3) bytes[i] ^= 0x5A;
  const std::string damaged = Scratch_.Path(std::string("damaged") + c.Extension);
  media_test::WriteBytes(damaged, bytes);
  const auto theirs =
      Capture("ffmpeg -v quiet -i '" + damaged + "' -f s16le -ac 2 -ar 44100 -", Scratch_.Path("ref"));
  const auto ours = DecodeFile(damaged);
  EXPECT_GT(double(ours.Bytes.size()), 0.9 * double(theirs.size()))
      << ours.Bytes.size() << " bytes of " << theirs.size();
}

INSTANTIATE_TEST_SUITE_P(Codecs, FFmpegAudio, ::testing::ValuesIn(kCodecCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

class FFmpegAudioFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMediaUnits();
    ASSERT_TRUE(LoadFFmpegLibraries());
  }
  std::string Make(const std::string& Name, const std::string& Args) {
    const std::string file = Scratch_.Path(Name);
    EXPECT_TRUE(RunTool("ffmpeg -v error -y " + Args + " '" + file + "'"));
    return file;
  }
  // Every PCM byte of File read packet by packet.
  static std::vector<uint8_t> ReadAll(const std::string& File, int32_t Slack) {
    core::TRef<core::TStream> stream = StreamWrapper::Open(U(File));
    core::TRef<TFFMpegAudio> audio = core::New<TFFMpegAudio>();
    audio->OutSampleSlack = Slack;
    std::vector<uint8_t> bytes;
    if (!audio->Open(stream.Get(), U(File))) return bytes;
    while (audio->ReadFrame())
      bytes.insert(bytes.end(), audio->OutputData(), audio->OutputData() + audio->OutputCount());
    audio->Close();
    return bytes;
  }
  TScratch Scratch_;
};

// With no room to spare the resampler's output fills up on many frames; the
// samples it still holds come out on the same read instead of being dropped
// by a fresh context.
TEST_F(FFmpegAudioFiles, FullResamplerOutputLosesNothing) {
  const std::string file = Make("a48.flac", "-f lavfi -i \"sine=f=500:r=48000:d=1\" -ac 2 -c:a flac");
  const auto roomy = ReadAll(file, 256);
  const auto tight = ReadAll(file, 0);
  ASSERT_GT(roomy.size(), 100000u);
  EXPECT_EQ(roomy.size(), tight.size());
  EXPECT_TRUE(roomy == tight);
}

// The samples the resampler holds back for its filter come out at the end:
// one second at 48000 Hz gives one second at 44100 Hz, the last frames as
// ffmpeg gives them.
TEST_F(FFmpegAudioFiles, ResampledSoundEndsWithTheResamplerTail) {
  const std::string file = Make("tail48.flac", "-f lavfi -i \"sine=f=500:r=48000:d=1\" -ac 2 -c:a flac");
  const auto ours = AsInt16(ReadAll(file, 256));
  const auto reference =
      AsInt16(Capture("ffmpeg -v error -i '" + file + "' -f s16le -ac 2 -ar 44100 -", Scratch_.Path("ref")));
  EXPECT_EQ(ours.size(), 2u * 44100);
  ASSERT_EQ(ours.size(), reference.size());
  int32_t worst = 0;
  for (size_t i = ours.size() - 2 * 64; i < ours.size(); ++i)
    worst = std::max(worst, std::abs(int32_t(ours[i]) - reference[i]));
  EXPECT_LE(worst, 1);
}

// A read never hands out more than the cap, however much one packet decodes to.
TEST_F(FFmpegAudioFiles, OutputOfOneReadIsCapped) {
  const std::string file =
      Make("big.flac", "-f lavfi -i \"sine=f=300:r=44100:d=1\" -ac 2 -frame_size 16384 -c:a flac");
  core::TRef<core::TStream> stream = StreamWrapper::Open(U(file));
  core::TRef<TFFMpegAudio> audio = core::New<TFFMpegAudio>();
  audio->MaxOutputBytes = 4000;
  ASSERT_TRUE(audio->Open(stream.Get(), U(file)));
  int32_t largest = 0, reads = 0;
  while (audio->ReadFrame()) {
    largest = std::max(largest, audio->OutputCount());
    ++reads;
  }
  EXPECT_GT(reads, 0);
  EXPECT_EQ(largest, 4000);
  audio->Close();
}

TEST_F(FFmpegAudioFiles, VideoWithAudioOpensAsSound) {
  const std::string with =
      Make("with.mp4",
           "-f lavfi -i testsrc=s=64x48:d=1 -f lavfi -i \"sine=d=1\" -c:v mpeg4 -c:a aac "
           "-shortest");
  const std::string without = Make("without.mp4", "-f lavfi -i testsrc=s=64x48:d=1 -c:v mpeg4");
  const auto sound = DecodeFile(with);
  EXPECT_TRUE(sound.Opened);
  EXPECT_GT(sound.Bytes.size(), 100000u);
  const auto silent = DecodeFile(without);
  EXPECT_FALSE(silent.Described && silent.Opened);
}

TEST_F(FFmpegAudioFiles, StreamFactsAndSeek) {
  const std::string file = Make("t.flac", std::string(kTones) + " -c:a flac");
  core::TRef<core::TStream> stream = StreamWrapper::Open(U(file));
  core::TRef<TFFMpegAudio> audio = core::New<TFFMpegAudio>();
  ASSERT_TRUE(audio->Open(stream.Get(), U(file)));
  EXPECT_EQ(audio->AudioStreamCount(), 1);
  EXPECT_EQ(audio->Info().Channels, 2);
  EXPECT_EQ(audio->Info().SampleRate, 44100);
  EXPECT_EQ(audio->Info().CodecName, u"FLAC");
  EXPECT_EQ(audio->SelectAudioStream(3), -1);
  EXPECT_TRUE(audio->SeekTo(1000000));
  // The packet that holds the target, its sound from the target on.
  EXPECT_LE(audio->LastPacketTime(), 1000000);
  EXPECT_GT(audio->LastPacketTime(), 800000);
  EXPECT_NEAR(audio->OutputTimeUs(), 1000000, 23);
  EXPECT_GT(audio->OutputCount(), 0);
  // Past the end of the two seconds there is no sound to give.
  EXPECT_TRUE(audio->SeekTo(5000000));
  EXPECT_EQ(audio->OutputCount(), 0);
  EXPECT_EQ(audio->OutputBytesPerSecond(), 176400);
}

// Every extension of the library roads, with its library slot empty, falls
// through to FFmpeg's probe and decodes as ffmpeg decodes the same bytes.
// The bytes need not be of the library's format: the extension picks the road.
TEST_F(FFmpegAudioFiles, EveryLibraryExtensionFallsThroughToFFmpeg) {
  const std::string vorbis = Make("tone.ogg", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a libvorbis");
  const std::string wma = Make("tone.wma", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a wmav2");
  const std::string aac = Make("tone.aac", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a aac -f adts");
  size_t tested = 0;
  for (const TLibraryRoad& road : LibraryRoads()) {
    ASSERT_EQ(DecoderInSlot(road.Slot), nullptr);
    for (const char16_t* extension : road.Extensions) {
      if (!extension) continue;
      const std::string ext = os::ToNativePath(extension);
      for (const std::string& name : {ext, os::ToNativePath(core::UnicodeUpperCase(extension))}) {
        SCOPED_TRACE(name);
        const std::string& content = ext == ".wma" ? wma : ext == ".aac" ? aac : vorbis;
        const std::string file = Scratch_.Path("copy" + name);
        ASSERT_TRUE(RunTool("cp '" + content + "' '" + file + "'"));
        const auto decoded = DecodeFile(file);
        ASSERT_TRUE(decoded.Described);
        EXPECT_EQ(int{decoded.Info.Kind}, int{kindFFmpeg});
        ASSERT_TRUE(decoded.Opened);
        const auto reference =
            Capture("ffmpeg -v error -i '" + file + "' -f s16le -ac 2 -ar 44100 -", Scratch_.Path("ref"));
        ASSERT_GT(reference.size(), 100000u);
        EXPECT_TRUE(decoded.Bytes == reference);
      }
      ++tested;
    }
  }
  EXPECT_EQ(tested, 5u);  // .ape .mac .ogg .wma .aac
}

TEST_F(FFmpegAudioFiles, NotAudioFails) {
  const std::string file = Scratch_.Path("junk.ogg");
  media_test::WriteBytes(file, std::vector<uint8_t>(5000, 0x5A));
  const auto decoded = DecodeFile(file);
  EXPECT_FALSE(decoded.Described);
}

}  // namespace
}  // namespace media

namespace media {
namespace {

// Files cut at many places and with bytes flipped, of every codec the
// converter takes, and files whose headers claim odd formats: every one
// decodes to something or fails, in bounded output and without a crash.
TEST_F(FFmpegAudioFiles, DamagedAndOddFilesDecodeOrFailInBounds) {
  struct TOdd {
    const char* Name;
    const char* Args;
  };
  const TOdd odd[] = {
      {"a.m4a", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a aac"},
      {"a.ogg", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a libvorbis"},
      {"a.flac", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a flac"},
      {"a.wma", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a wmav2"},
      {"ch8.flac", "-f lavfi -i \"sine=d=1\" -ac 8 -c:a flac"},
      {"r384.flac", "-f lavfi -i \"sine=d=1:r=384000\" -c:a flac"},
      {"r8.ogg", "-f lavfi -i \"sine=d=1:r=8000\" -c:a libvorbis"},
  };
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (const TOdd& o : odd) {
    const std::string file = Make(o.Name, o.Args);
    const std::vector<uint8_t> good = media_test::ReadBytes(file);
    ASSERT_GT(good.size(), 200u) << o.Name;
    const auto whole = DecodeFile(file);
    EXPECT_TRUE(whole.Opened) << o.Name;
    for (int variant = 0; variant < 12; ++variant) {
      std::vector<uint8_t> bad = good;
      if (variant % 2 == 0) {
        bad.resize(next() % bad.size());
      } else {
        for (int k = 0; k < 1 + variant; ++k) bad[next() % bad.size()] ^= uint8_t(1 + next() % 255);
      }
      const std::string damaged = Scratch_.Path(std::string("bad") + o.Name);
      media_test::WriteBytes(damaged, bad);
      const auto decoded = DecodeFile(damaged);
      // Never much more than the whole file gives (a flipped size may stretch
      // a frame, not the stream).
      EXPECT_LT(decoded.Bytes.size(), whole.Bytes.size() * 4 + (1 << 20)) << o.Name << " variant " << variant;
    }
  }
  // A FLAC header claiming 0 Hz, and one claiming 2^36 - 1 samples (a
  // duration of years) over one second of sound.
  const std::vector<uint8_t> flac = media_test::ReadBytes(Scratch_.Path("a.flac"));
  ASSERT_GT(flac.size(), 26u);
  std::vector<uint8_t> zeroRate = flac, endless = flac;
  zeroRate[18] = zeroRate[19] = 0;
  zeroRate[20] &= 0x0F;
  endless[21] |= 0x0F;
  for (size_t i = 22; i < 26; ++i) endless[i] = 0xFF;
  const auto whole = DecodeFile(Scratch_.Path("a.flac"));
  for (const auto* bytes : {&zeroRate, &endless}) {
    const std::string odd = Scratch_.Path("odd.flac");
    media_test::WriteBytes(odd, *bytes);
    const auto decoded = DecodeFile(odd);
    EXPECT_LE(decoded.Bytes.size(), whole.Bytes.size() + 4096);
  }
}

}  // namespace
}  // namespace media

namespace media {
namespace {

void OpenConvertersAndExit(const std::string& file) {
  static core::TRef<core::TStream> stream;
  static std::unique_ptr<TWavConverter> plain, mix;
  stream = StreamWrapper::Open(U(file));
  TWaveInfo info;
  if (!TMediaInfoExtractor::GetInfo(stream.Get(), u".ogg", info)) std::_Exit(3);
  plain = CreateConverter(stream.Get(), U(file), info);
  if (!plain) std::_Exit(4);
  plain->SetSource(stream.Get());
  if (!plain->Open(info) || !plain->GetData(4096)) std::_Exit(5);
  TCompositeParams params;
  params.Duration = 1000;
  params.AddItem(U(file), 0)->Duration = 1000;
  const core::UString text = params.SaveToString();
  TWaveInfo mixInfo;
  if (!GetCompositeInfo || !GetCompositeInfo(text, mixInfo)) std::_Exit(6);
  mix = CreateCompositeConverter(nullptr, text);
  if (!mix || !mix->Open(mixInfo) || !mix->GetData(4096)) std::_Exit(7);
  std::exit(0);
}

// Converters still open when the program ends, freed by statics'
// destructors (an FFmpeg one and a composite mix over the same file): the
// exit is clean.
TEST_F(FFmpegAudioFiles, ExitWithConvertersAliveIsClean) {
  const std::string file = Make("alive.ogg", "-f lavfi -i \"sine=d=1\" -ac 2 -c:a libvorbis");
  EXPECT_EXIT(OpenConvertersAndExit(file), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace media
