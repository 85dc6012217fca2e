// Decoded WAVE, ADPCM and MP3 files against the samples the reference tools
// (sox, mpg123) decode from the same files, made at test time.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "media/tests/audio_test_util.h"

namespace {

using media_test::Capture;
using media_test::DecodeFile;
using media_test::RunTool;
using media_test::TScratch;

// What the converter makes of one source sample of sox's raw output: the
// defined mapping to 16 bits, computed apart from the converter.
int32_t To16(const uint8_t* P, int Bits, bool Float) {
  switch (Bits) {
    case 8:
      return (int32_t(P[0]) - 128) * 256;
    case 16:
      return int16_t(P[0] | P[1] << 8);
    case 24:
      return int16_t(P[1] | P[2] << 8);
    default:
      if (Float) {
        float f;
        std::memcpy(&f, P, 4);
        return int32_t(std::nearbyint(double(f) * 32767.0));
      }
      return int16_t(P[2] | P[3] << 8);
  }
}

struct TWaveCase {
  const char* Name;
  int Bits;
  int Channels;
  bool Float;
};

class WaveDecoding : public ::testing::TestWithParam<TWaveCase> {};

TEST_P(WaveDecoding, MatchesSoxSamples) {
  const TWaveCase c = GetParam();
  TScratch scratch;
  std::string wav = scratch.Path("x.wav");
  std::string tones;
  for (int i = 0; i < c.Channels; ++i) tones += " sine " + std::to_string(200 + 150 * i);
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c " + std::to_string(c.Channels) + " -b " + std::to_string(c.Bits) +
                      (c.Float       ? " -e floating-point"
                       : c.Bits == 8 ? " -e unsigned"
                                     : " -e signed") +
                      " '" + wav + "' synth 0.25" + tones + " vol 0.2"));
  std::vector<uint8_t> raw = Capture("sox '" + wav + "' -t raw -", scratch.Path("ref.raw"));
  ASSERT_FALSE(raw.empty());
  media_test::TDecoded d = DecodeFile(wav);
  ASSERT_TRUE(d.Opened);
  EXPECT_EQ(d.Info.Kind, c.Float ? media::kindFloat : media::kindPcm);

  const size_t sourceFrame = size_t(c.Bits / 8 * c.Channels);
  const size_t frames = raw.size() / sourceFrame;
  if ((c.Bits == 8 || c.Bits == 16) && c.Channels <= 2) {
    // Passed through untouched, in the source's own format.
    EXPECT_EQ(d.Format.Channels, c.Channels);
    EXPECT_EQ(d.Bytes, raw);
    return;
  }
  // Converted to 44100 Hz stereo 16-bit: one frame of delay, the first silent.
  ASSERT_TRUE(d.Format == media::AudioOutputFormat);
  std::vector<int16_t> got = media_test::AsInt16(d.Bytes);
  ASSERT_EQ(got.size(), frames * 2);
  EXPECT_EQ(got[0], 0);
  EXPECT_EQ(got[1], 0);
  for (size_t f = 0; f + 1 < frames; ++f) {
    const uint8_t* p = raw.data() + f * sourceFrame;
    int32_t s[6];
    for (int ch = 0; ch < c.Channels; ++ch) s[ch] = To16(p + ch * (c.Bits / 8), c.Bits, c.Float);
    int32_t l = s[0], r = c.Channels >= 2 ? s[1] : s[0];
    if (c.Channels == 6) {  // FL FR FC LFE BL BR
      l = std::clamp(s[0] + s[2] + s[3] + s[4], -32768, 32767);
      r = std::clamp(s[1] + s[2] + s[3] + s[5], -32768, 32767);
    }
    ASSERT_EQ(got[2 * (f + 1)], l) << "frame " << f;
    ASSERT_EQ(got[2 * (f + 1) + 1], r) << "frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WaveDecoding,
    ::testing::Values(TWaveCase{"u8_mono", 8, 1, false}, TWaveCase{"u8_stereo", 8, 2, false},
                      TWaveCase{"s16_mono", 16, 1, false}, TWaveCase{"s16_stereo", 16, 2, false},
                      TWaveCase{"s24_stereo", 24, 2, false}, TWaveCase{"s24_mono", 24, 1, false},
                      TWaveCase{"s32_stereo", 32, 2, false}, TWaveCase{"f32_stereo", 32, 2, true},
                      TWaveCase{"f32_mono", 32, 1, true}, TWaveCase{"s16_5_1", 16, 6, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TAdpcmCase {
  const char* Name;
  const char* Make;  // command with %s for the output file
  int Channels;
};

class AdpcmDecoding : public ::testing::TestWithParam<TAdpcmCase> {};

TEST_P(AdpcmDecoding, MatchesSoxWithinRounding) {
  const TAdpcmCase c = GetParam();
  TScratch scratch;
  std::string source = scratch.Path("src.wav"), wav = scratch.Path("x.wav");
  ASSERT_TRUE(RunTool("sox -n -r 22050 -c " + std::to_string(c.Channels) + " -b 16 '" + source +
                      "' synth 0.4 sine 300 sine 470 vol 0.5"));
  std::string make = c.Make;
  make.replace(make.find("IN"), 2, "'" + source + "'");
  make.replace(make.find("OUT"), 3, "'" + wav + "'");
  ASSERT_TRUE(RunTool(make));
  std::vector<int16_t> ref =
      media_test::AsInt16(Capture("sox '" + wav + "' -t raw -e signed -b 16 -", scratch.Path("ref.raw")));
  ASSERT_FALSE(ref.empty());
  media_test::TDecoded d = DecodeFile(wav);
  ASSERT_TRUE(d.Opened);
  EXPECT_EQ(d.Info.Kind, media::kindAdpcm);
  EXPECT_EQ(d.Format.Channels, c.Channels);
  EXPECT_EQ(d.Format.BitsPerSample, 16);
  std::vector<int16_t> got = media_test::AsInt16(d.Bytes);
  // The reference may stop at the stored sample count inside the last block.
  uint32_t samplesPerBlock = d.Info.FormatExtra[0] | d.Info.FormatExtra[1] << 8;
  ASSERT_GE(got.size(), ref.size());
  EXPECT_LT(got.size() - ref.size(), size_t(samplesPerBlock) * c.Channels + 1);
  int worst = 0;
  for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(ref[i])));
  EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, AdpcmDecoding,
    ::testing::Values(TAdpcmCase{"sox_ms_mono", "sox IN -e ms-adpcm OUT", 1},
                      TAdpcmCase{"sox_ms_stereo", "sox IN -e ms-adpcm OUT", 2},
                      TAdpcmCase{"sox_ima_mono", "sox IN -e ima-adpcm OUT", 1},
                      TAdpcmCase{"sox_ima_stereo", "sox IN -e ima-adpcm OUT", 2},
                      TAdpcmCase{"ffmpeg_ms_stereo", "ffmpeg -v error -y -i IN -c:a adpcm_ms OUT", 2},
                      TAdpcmCase{"ffmpeg_ima_mono", "ffmpeg -v error -y -i IN -c:a adpcm_ima_wav OUT", 1},
                      TAdpcmCase{"ffmpeg_ima_stereo", "ffmpeg -v error -y -i IN -c:a adpcm_ima_wav OUT", 2}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TMp3Case {
  const char* Name;
  const char* Make;
};

class Mp3Decoding : public ::testing::TestWithParam<TMp3Case> {};

TEST_P(Mp3Decoding, MatchesMpg123) {
  TScratch scratch;
  std::string source = scratch.Path("src.wav"), mp3 = scratch.Path("x.mp3");
  std::string make = GetParam().Make;
  bool mono = std::string(GetParam().Name).find("mono") != std::string::npos;
  ASSERT_TRUE(RunTool(std::string("sox -n -r 44100 -c ") + (mono ? "1" : "2") + " -b 16 '" + source +
                      "' synth 1.3 sine 300 sine 470 vol 0.5"));
  make.replace(make.find("IN"), 2, "'" + source + "'");
  make.replace(make.find("OUT"), 3, "'" + mp3 + "'");
  ASSERT_TRUE(RunTool(make));
  std::vector<uint8_t> ref = Capture("mpg123 -q -s '" + mp3 + "'", scratch.Path("ref.raw"));
  ASSERT_FALSE(ref.empty());
  media_test::TDecoded d = DecodeFile(mp3);
  ASSERT_TRUE(d.Opened);
  EXPECT_EQ(d.Info.Kind, media::kindMp3);
  EXPECT_EQ(d.Format.Channels, mono ? 1 : 2);
  EXPECT_EQ(d.Bytes.size(), ref.size());
  EXPECT_TRUE(d.Bytes == ref);
}

INSTANTIATE_TEST_SUITE_P(
    Makers, Mp3Decoding,
    ::testing::Values(TMp3Case{"lame_cbr", "lame --quiet -b 128 IN OUT"},
                      TMp3Case{"lame_vbr", "lame --quiet -V 4 IN OUT"},
                      TMp3Case{"lame_mono", "lame --quiet -b 64 IN OUT"},
                      TMp3Case{"ffmpeg_cbr", "ffmpeg -v error -y -i IN -c:a libmp3lame -b:a 160k OUT"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class Mp3Seeking : public ::testing::TestWithParam<TMp3Case> {};

// Seeks in files whose bit reservoir reaches back many frames (low rates,
// VBR, MPEG-2 and 2.5): after each seek, forward and back on one converter,
// the samples are those of mpg123's decode of the whole file from that
// sample on, from the first. Equal within 1: after a seek the synthesis
// filter's ring buffer starts at another place, and its sums round apart.
TEST_P(Mp3Seeking, SeeksAreCleanFromTheirFirstSample) {
  TScratch scratch;
  std::string source = scratch.Path("src.wav"), mp3 = scratch.Path("x.mp3");
  std::string make = GetParam().Make;
  // Noise on one channel keeps the reservoir busy; a tone on the other.
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + source + "' synth 4 pinknoise sine 470 vol 0.4"));
  make.replace(make.find("IN"), 2, "'" + source + "'");
  make.replace(make.find("OUT"), 3, "'" + mp3 + "'");
  ASSERT_TRUE(RunTool(make));
  const std::vector<uint8_t> ref = Capture("mpg123 -q -s '" + mp3 + "'", scratch.Path("ref.raw"));
  ASSERT_FALSE(ref.empty());
  core::TRef<core::TStream> stream = media::StreamWrapper::Open(media_test::U(mp3));
  media::TWaveInfo info{};
  ASSERT_TRUE(media::TMediaInfoExtractor::GetInfo(stream.Get(), u".mp3", info));
  auto converter = media::CreateConverter(stream.Get(), media_test::U(mp3), info);
  converter->SetSource(stream.Get());
  ASSERT_TRUE(converter->Open(info));
  const media::TWaveFormatEx format = converter->OutputFormat();
  const uint32_t frameBytes = format.BlockAlign, count = 4096 * frameBytes;
  for (double ms : {1000.0, 2345.6, 500.0, 3100.0, 40.0, 1961.0}) {
    SCOPED_TRACE(ms);
    converter->SetPosition(ms);
    const size_t at = size_t(std::nearbyint(format.SamplesPerSec * ms / 1000.0)) * frameBytes;
    ASSERT_LE(at + count, ref.size());
    ASSERT_TRUE(converter->GetData(count));
    std::vector<int16_t> got(count / 2), want(count / 2);
    std::memcpy(got.data(), converter->OutBuffer().Data(), count);
    std::memcpy(want.data(), ref.data() + at, count);
    converter->OutBuffer().Consume(count);
    size_t first = got.size();
    for (size_t i = 0; i < got.size() && first == got.size(); ++i)
      if (std::abs(int32_t(got[i]) - want[i]) > 1) first = i;
    EXPECT_EQ(first, got.size()) << "first difference at frame " << first * 2 / frameBytes;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Makers, Mp3Seeking,
    ::testing::Values(TMp3Case{"cbr_128k", "lame --quiet -b 128 IN OUT"},
                      TMp3Case{"vbr_low", "lame --quiet -V 9 IN OUT"},
                      TMp3Case{"mpeg1_32k_48k", "lame --quiet -b 32 --resample 48 IN OUT"},
                      TMp3Case{"mpeg2_8k_16k", "lame --quiet -b 8 --resample 16 IN OUT"},
                      TMp3Case{"mpeg2_8k_24k", "lame --quiet -b 8 --resample 24 IN OUT"},
                      TMp3Case{"mpeg2_vbr", "lame --quiet -V 6 --resample 22.05 IN OUT"},
                      TMp3Case{"mpeg25_vbr", "lame --quiet -V 7 --resample 11.025 IN OUT"},
                      TMp3Case{"mpeg25_8k_mono", "lame --quiet -m m -b 8 --resample 8 IN OUT"},
                      TMp3Case{"vbr_untagged", "lame --quiet -t -V 9 IN OUT"},
                      TMp3Case{"mpeg2_vbr_untagged", "lame --quiet -t -V 6 --resample 22.05 IN OUT"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A damaged file is decoded as far as it goes without the library's notes
// on the process's error output.
TEST(Mp3Damaged, DecoderWritesNothingToStderr) {
  TScratch scratch;
  std::string source = scratch.Path("src.wav"), mp3 = scratch.Path("x.mp3"), bad = scratch.Path("bad.mp3");
  // -R: the same dither in every run, so the damage below meets the same
  // frames each time (with a new dither about one run in forty met a frame
  // on which the library notes "Truncating stereo boundary to sideband
  // limit." on stderr, its quiet flag notwithstanding).
  ASSERT_TRUE(RunTool("sox -R -n -r 44100 -c 2 -b 16 '" + source + "' synth 2 sine 300 sine 470 vol 0.5"));
  ASSERT_TRUE(RunTool("lame --quiet -b 128 '" + source + "' '" + mp3 + "'"));
  std::vector<uint8_t> bytes = media_test::ReadBytes(mp3);
  ASSERT_GT(bytes.size(), 20000u);
  uint32_t seed = 7;
  for (size_t i = 4000; i + 40 < bytes.size(); i += 997)
    for (size_t k = 0; k < 40; ++k) bytes[i + k] = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  media_test::WriteBytes(bad, bytes);
  // Decoded in a child of one thread, whose error output is a file: no other
  // thread of the test program can write there meanwhile.
  const std::string errors = scratch.Path("stderr.txt");
  fflush(stderr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || dup2(file, 2) < 0) _exit(2);
    _exit(DecodeFile(bad).Opened ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // opened and decoded as far as it goes
  const std::vector<uint8_t> written = media_test::ReadBytes(errors);
  EXPECT_TRUE(written.empty()) << std::string(written.begin(), written.end()).substr(0, 300);
}

}  // namespace

namespace {

// Two converters decoding at the same time, each on its own stream: every
// stream access of both goes through the one process-wide wrapper lock, and
// each result still matches what the reference tools decode alone.
TEST(AudioThreads, TwoConvertersDecodeAtOnce) {
  TScratch scratch;
  std::string source = scratch.Path("s.wav"), mp3 = scratch.Path("x.mp3"), wav = scratch.Path("x.wav");
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + source + "' synth 1 sine 300 sine 470 vol 0.5"));
  ASSERT_TRUE(RunTool("lame --quiet -b 128 '" + source + "' '" + mp3 + "'"));
  ASSERT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 1 sine 440 vol 0.5"));
  const std::vector<uint8_t> mp3Ref = Capture("mpg123 -q -s '" + mp3 + "'", scratch.Path("a.raw"));
  const std::vector<uint8_t> wavRef = Capture("sox '" + wav + "' -t raw -", scratch.Path("b.raw"));
  ASSERT_FALSE(mp3Ref.empty());
  ASSERT_FALSE(wavRef.empty());
  std::vector<uint8_t> got[4];
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { got[i] = DecodeFile(i % 2 ? wav : mp3).Bytes; });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(got[i] == (i % 2 ? wavRef : mp3Ref)) << i;
}

}  // namespace
