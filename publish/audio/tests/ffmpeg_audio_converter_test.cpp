/*
 * Checks the audio converter by reading its whole output and comparing it with reference files
 * made by sox, with lengths worked out by hand, or with the exact expected samples. The fixture
 * wraps int16 samples in a memory source and asks the factory for a converter over it. Each test
 * then drains that converter and inspects sizes, positions and bytes. Refused formats, a rate of
 * zero and the release of the source are covered too. The two plain test groups at the end need no
 * converter and check the mapping of sample formats and speaker masks to FFmpeg's numbers and
 * back.
 */
#include "publish/audio/ffmpeg_audio_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "publish/audio/tests/export_audio_test_util.h"

namespace publish {
namespace {

using publish_test::AsInt16;
using publish_test::ReadAll;
using publish_test::ReadBytes;
using publish_test::RelativeErrorDb;
using publish_test::Sounds;
using publish_test::TMemorySource;
using publish_test::ToBytes;
using publish_test::WavSamples;

class FFmpegAudioConverter : public ::testing::Test {
 protected:
  // Stops each test at once when the FFmpeg libraries cannot be used, instead of letting it fail
  // later on a null converter.
  void SetUp() override { ASSERT_TRUE(FFmpegAvailable()); }

  // Chunk limits how much the source hands out at a time; the default is so large that a read is
  // not cut short by it.
  static core::TRef<TAudioSource> Source(const TAudioFormat& Format, std::vector<int16_t> Samples,
                                         int32_t Chunk = INT32_MAX) {
    return core::New<TMemorySource>(Format, ToBytes(Samples), Chunk);
  }
  static core::TRef<TFFMpegAudioConverter> Converter(core::TRef<TAudioSource> From, const TAudioFormat& To) {
    core::TRef<TAudioSource> made = CreateFFmpegConverter(std::move(From), To);
    // The cast gives null both when the factory refused and when it built some other class, so one
    // ASSERT_TRUE in a test covers both cases.
    return core::TRef<TFFMpegAudioConverter>(dynamic_cast<TFFMpegAudioConverter*>(made.Get()));
  }
  // The first Frames frames of the generated two-tone sound.
  static std::vector<int16_t> Tone(size_t Frames) {
    std::vector<int16_t> all = WavSamples(Sounds() + "tone44.wav");
    // A stereo frame is two samples, hence Frames * 2. The minimum keeps resize from growing the
    // vector, which would append zero samples to the tone when the file is shorter than asked; the
    // callers compare the size where it matters.
    all.resize(std::min(all.size(), Frames * 2));
    return all;
  }
};

TEST_F(FFmpegAudioConverter, BlocksComeFromTheReducedRateRatio) {
  struct TCase {
    // The rates are reduced by their greatest common divisor, and the block is the smallest
    // multiple of that ratio with at least 1024 output frames. For 44100 to 48000 the divisor is
    // 300, giving 147:160; six times 160 is only 960, so the factor is 7 and the block is 1029
    // frames in, 1120 out. For 8000 to 48000 the ratio is 1:6 and the factor 171, giving 171 in
    // and 1026 out.
    int32_t From, To, SourcePart, TargetPart, In, Out;
  } cases[] = {
      {44100, 48000, 147, 160, 1029, 1120}, {48000, 44100, 160, 147, 1120, 1029}, {8000, 48000, 1, 6, 171, 1026},
      {22050, 44100, 1, 2, 512, 1024},      {44100, 44100, 1, 1, 1024, 1024},     {96000, 8000, 12, 1, 12288, 1024},
  };
  for (const TCase& c : cases) {
    core::TRef<TFFMpegAudioConverter> conv =
        Converter(Source(Pcm16Stereo(c.From), {0, 0}), {c.To, 32, afSigned | afFloat, 2, 3});
    ASSERT_TRUE(conv) << c.From << " to " << c.To;
    EXPECT_TRUE(conv->Ready());
    EXPECT_EQ(conv->SourcePart(), c.SourcePart);
    EXPECT_EQ(conv->TargetPart(), c.TargetPart);
    EXPECT_EQ(conv->InputBlockFrames(), c.In);
    EXPECT_EQ(conv->OutputBlockFrames(), c.Out);
  }
}

// 44100 to 48000 Hz as sox's best resampler gives it: the same length and
// the same sound to far below what 16 bits can tell apart.
TEST_F(FFmpegAudioConverter, To48000HzAsSoxGivesIt) {
  const std::vector<int16_t> tone = Tone(88200);
  // 88200 frames are two seconds, and 88200 * 160 / 147 is exactly 96000, so the length has no
  // rounding in it. Checking both file sizes first keeps a damaged fixture from looking like a
  // converter error.
  ASSERT_EQ(tone.size(), 2u * 88200);
  const std::vector<int16_t> sox = AsInt16(ReadBytes(Sounds() + "tone44_48.raw"));
  ASSERT_EQ(sox.size(), 2u * 96000);
  core::TRef<TFFMpegAudioConverter> conv = Converter(Source(Pcm16Stereo(44100), tone), Pcm16Stereo(48000));
  ASSERT_TRUE(conv);
  // Size counts bytes, 4 to a 16-bit stereo frame, and is already known before the first read.
  EXPECT_EQ(conv->Size(), 96000 * 4);
  const std::vector<int16_t> ours = AsInt16(ReadAll(*conv, 4000));
  EXPECT_EQ(ours.size(), sox.size());
  // -60 dB means that the difference is about a thousandth of the signal's amplitude. The two
  // resamplers use different filters, so equal bytes cannot be expected here.
  EXPECT_LT(RelativeErrorDb(ours, sox), -60);
  EXPECT_EQ(conv->Position(), int64_t(ours.size()) * 2);
  // A source that gives little at a time converts to the same bytes.
  core::TRef<TFFMpegAudioConverter> slow =
      Converter(Source(Pcm16Stereo(44100), tone, 1000), Pcm16Stereo(48000));
  // The source's limit of 1000 is below the 1029 frames of an input block, so one block has to be
  // gathered from several reads. 333 is not a multiple of the 4-byte frame either. Neither way of
  // cutting up the data may change the result.
  EXPECT_EQ(AsInt16(ReadAll(*slow, 333)), ours);
}

// A short last block holds only its own frames: nothing of the block before
// it, and nothing after the input's length.
TEST_F(FFmpegAudioConverter, ShortSourcesGiveNoStaleSamples) {
  struct TCase {
    size_t Frames;
    // 1030 frames are one more than a full input block of 1029, so the second block holds a single
    // frame and the rest of its buffer could still carry the first block's sound. One frame alone
    // is the smallest input that gives output.
    const char* Sox;
  } cases[] = {{1030, "first1030_48.raw"}, {1, "first1_48.raw"}};
  for (const TCase& c : cases) {
    const std::vector<int16_t> sox = AsInt16(ReadBytes(Sounds() + c.Sox));
    core::TRef<TFFMpegAudioConverter> conv = Converter(Source(Pcm16Stereo(44100), Tone(c.Frames)), Pcm16Stereo(48000));
    ASSERT_TRUE(conv);
    const std::vector<int16_t> ours = AsInt16(ReadAll(*conv));
    EXPECT_EQ(ours.size(), sox.size()) << c.Frames;
    if (c.Frames > 1) {
      // The sound cut off at its end rings out differently through the two
      // resamplers' filters (sox's is far longer): its last 2 ms compare
      // loosely, everything before as closely as the whole second above.
      const size_t tail = 2 * 96;
      ASSERT_GT(ours.size(), tail);
      const std::vector<int16_t> body(ours.begin(), ours.end() - tail), soxBody(sox.begin(), sox.end() - tail);
      EXPECT_LT(RelativeErrorDb(body, soxBody), -60) << c.Frames;
      const std::vector<int16_t> end(ours.end() - tail, ours.end()), soxEnd(sox.end() - tail, sox.end());
      EXPECT_LT(RelativeErrorDb(end, soxEnd), -35) << c.Frames;
    } else {
      // 1 * 160 / 147 is 1.09, which rounds to one frame of two samples.
      ASSERT_EQ(ours.size(), 2u);
      // One frame of a tone: a value near the one sample, not a left-over.
      const std::vector<int16_t> in = Tone(1);
      for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(ours[ch], in[ch], 16) << ch;
    }
  }
}

// The output holds round(frames x target rate / source rate) frames, halves to
// the even neighbour, however the input ends against the blocks.
TEST_F(FFmpegAudioConverter, OutputLengthIsTheInputTimesTheRateRatioRounded) {
  struct TCase {
    int32_t From, To;
    // The frame counts sit around the 1029-frame block: one below it, exactly one, exactly two,
    // and 5000, which is four blocks and 884 frames more. The three cases at half the rate show
    // the rounding of halves: 3 frames give 1.5 and become 2, 5 give 2.5 and also become 2, 7 give
    // 3.5 and become 4.
    size_t Frames, Expected;
  } cases[] = {
      {44100, 48000, 1, 1},        {44100, 48000, 2, 2},       {44100, 48000, 1028, 1119},
      {44100, 48000, 1029, 1120},  {44100, 48000, 2058, 2240}, {44100, 48000, 5000, 5442},
      {48000, 44100, 1, 1},        {48000, 44100, 1121, 1030}, {44100, 22050, 3, 2},
      {44100, 22050, 5, 2},        {44100, 22050, 7, 4},       {8000, 48000, 1000, 6000},
      {48000, 8000, 5, 1},         {44100, 48000, 0, 0},
  };
  for (const TCase& c : cases) {
    std::vector<int16_t> samples(c.Frames * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(1000 * std::sin(double(i) * 0.01));
    core::TRef<TFFMpegAudioConverter> conv = Converter(Source(Pcm16Stereo(c.From), samples), Pcm16Stereo(c.To));
    ASSERT_TRUE(conv);
    EXPECT_EQ(ReadAll(*conv).size(), c.Expected * 4) << c.From << " to " << c.To << ", " << c.Frames << " frames";
  }
}

// A reader of Size bytes gets every one of them: the size is what the
// source's size converts to, not the target rate times the duration (the two
// roundings differ by a frame for a quarter of all durations).
TEST_F(FFmpegAudioConverter, ItsSizeIsWhatItDelivers) {
  struct TCase {
    int32_t From, To;
    // At 0.1 ms a 44100 Hz source holds 4.41, so 4 frames, which convert to 4.35, so 4. The target
    // rate times the duration would be 4.8, so 5, and a reader waiting for that fifth frame would
    // not get it. The last case has a source rate of 0 and must come out as empty.
    double Ms;
  } cases[] = {{44100, 48000, 0.1}, {44100, 48000, 0.6}, {44100, 48000, 3.2}, {44100, 48000, 1000.3},
               {44100, 48000, 0.4}, {48000, 44100, 0.7}, {48000, 44100, 2.9}, {22050, 8000, 12.3},
               {0, 44100, 10}};
  for (const TCase& c : cases) {
    const auto frames = size_t(std::nearbyint(std::max(c.From, 0) * c.Ms / 1000));
    core::TRef<TAudioSource> source = Source(Pcm16Stereo(c.From), std::vector<int16_t>(frames * 2, 300));
    source->SetDuration(c.Ms);
    // Confirms that the source derives its size from the duration with the same rounding as the
    // frame count above; the expectations below rest on that.
    ASSERT_EQ(source->Size(), int64_t(frames) * 4) << c.Ms;
    core::TRef<TFFMpegAudioConverter> conv = Converter(source, Pcm16Stereo(c.To));
    ASSERT_TRUE(conv);
    EXPECT_EQ(int64_t(ReadAll(*conv, 1000).size()), conv->Size()) << c.From << " to " << c.To << ", " << c.Ms << " ms";
    // Two roundings to whole frames lie between the durations, so they may differ by up to one
    // target frame.
    EXPECT_NEAR(conv->Duration(), c.From > 0 ? c.Ms : 0, 1000.0 / c.To) << c.Ms;
  }
}

TEST_F(FFmpegAudioConverter, SampleFormatAndLayoutChangeAtTheSameRate) {
  const std::vector<int16_t> samples = {0, 16384, -32768, 32767, 100, -100};
  core::TRef<TFFMpegAudioConverter> conv =
      Converter(Source(Pcm16Stereo(44100), samples), {44100, 32, afSigned | afFloat, 2, 3});
  ASSERT_TRUE(conv);
  const std::vector<uint8_t> bytes = ReadAll(*conv);
  ASSERT_EQ(bytes.size(), samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    float f;
    std::memcpy(&f, bytes.data() + i * 4, 4);
    // Exact equality is right here: at equal rates no filter mixes neighbouring samples, and
    // dividing a 16-bit integer by 32768, a power of two, loses nothing in a float. -32768 becomes
    // -1.0, and 32767 stays just below 1.
    EXPECT_EQ(f, float(samples[i]) / 32768.0f) << i;
  }
  // Stereo to mono (the front centre speaker).
  core::TRef<TFFMpegAudioConverter> mono = Converter(Source(Pcm16Stereo(44100), samples), {44100, 16, afSigned, 1, 4});
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->BlockAlign(), 2);
  // The three frames become three 2-byte mono samples, 6 bytes in all. That equals the number of
  // stereo samples given, so the count of samples can stand for the count of bytes.
  EXPECT_EQ(ReadAll(*mono).size(), samples.size());
}

TEST_F(FFmpegAudioConverter, TheFactoryRefusesWhatTheResamplerCannotTake) {
  const TAudioFormat good = Pcm16Stereo(44100);
  struct TCase {
    const char* What;
    // Each row breaks one rule: samples must be interleaved, the sample format must be one FFmpeg
    // has, and the mask must name as many speakers as there are channels. In the last row the
    // rates share no divisor, since 2147483647 is prime, so the smallest possible input block
    // would be 2147483647 frames, whose byte count does not fit in 32 bits.
    TAudioFormat From, To;
  } cases[] = {
      {"planar source", {44100, 16, afSigned | afPlanar, 2, 3}, Pcm16Stereo(48000)},
      {"planar target", good, {48000, 32, afSigned | afFloat | afPlanar, 2, 3}},
      {"24-bit target", good, {48000, 24, afSigned, 2, 3}},
      {"unsigned 16-bit source", {44100, 16, 0, 2, 3}, Pcm16Stereo(48000)},
      {"mask of two speakers, one channel", good, {48000, 16, afSigned, 1, 3}},
      {"no channels", good, {48000, 16, afSigned, 0, 0}},
      {"65 channels", good, {48000, 16, afSigned, 65, 0}},
      {"rates whose ratio makes huge blocks", {2147483647, 16, afSigned, 2, 3}, Pcm16Stereo(44100)},
  };
  for (const TCase& c : cases) {
    core::TRef<TAudioSource> s = Source(c.From, {0, 0, 0, 0});
    EXPECT_EQ(CreateFFmpegConverter(s, c.To), nullptr) << c.What;
    // A refusal must give back the reference it was handed, or the source would outlive its owner;
    // only the test's own reference is left.
    EXPECT_EQ(s->RefCount(), 1) << c.What;
  }
  EXPECT_EQ(CreateFFmpegConverter(nullptr, Pcm16Stereo(48000)), nullptr);
  // No speakers named: the usual layout of the channel count.
  EXPECT_NE(CreateFFmpegConverter(Source(good, {0, 0}), {48000, 16, afSigned, 6, 0}), nullptr);
}

TEST_F(FFmpegAudioConverter, ARateOfZeroDeliversNothing) {
  // Zero is tried on both sides, since a ratio can divide by either rate. Unlike a refused format,
  // a zero rate still yields a converter: it reports that it is not ready and reads as empty.
  for (const auto& [from, to] : {std::pair{0, 44100}, std::pair{44100, 0}}) {
    core::TRef<TFFMpegAudioConverter> conv = Converter(Source(Pcm16Stereo(from), {1, 2, 3, 4}), Pcm16Stereo(to));
    ASSERT_TRUE(conv);
    EXPECT_FALSE(conv->Ready());
    EXPECT_EQ(conv->SourcePart(), 0);
    EXPECT_TRUE(ReadAll(*conv).empty());
  }
}

TEST_F(FFmpegAudioConverter, TheConverterReleasesItsSource) {
  core::TRef<TAudioSource> s = Source(Pcm16Stereo(44100), {1, 2, 3, 4});
  {
    core::TRef<TAudioSource> conv = ConvertAudioSource(s, Pcm16Stereo(48000));
    ASSERT_TRUE(conv);
    // One reference is the test's and one the converter's. When the inner scope ends, the
    // converter goes and takes its own with it.
    EXPECT_EQ(s->RefCount(), 2);
  }
  EXPECT_EQ(s->RefCount(), 1);
}

TEST(SampleFormats, ToAndFromFFmpegNumbers) {
  struct TCase {
    int32_t Bits;
    uint8_t Flags;
    // Number is FFmpeg's AVSampleFormat value. Eight-bit samples are the unsigned ones there,
    // which is why those rows lack the signed flag.
    int32_t Number;
  } cases[] = {
      {32, afSigned | afFloat, 3}, {64, afSigned | afFloat, 4}, {16, afSigned, 1},  {32, afSigned, 2},
      {64, afSigned, 10},          {8, 0, 0},                   {32, afSigned | afFloat | afPlanar, 8},
      {64, afSigned | afFloat | afPlanar, 9}, {16, afSigned | afPlanar, 6}, {32, afSigned | afPlanar, 7},
      {64, afSigned | afPlanar, 11}, {8, afPlanar, 5},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SampleFormatToFF(c.Bits, c.Flags), c.Number) << c.Bits << " " << int(c.Flags);
    const TSampleFormat back = SampleFormatFromFF(c.Number);
    EXPECT_EQ(back.Bits, c.Bits) << c.Number;
    EXPECT_EQ(back.Flags, c.Flags) << c.Number;
  }
  // Float without the signed bit is float too.
  EXPECT_EQ(SampleFormatToFF(32, afFloat), 3);
  // These have no FFmpeg counterpart: 24 and 12 bits, signed 8-bit, unsigned 16-bit, 16-bit float
  // and an empty format. They give -1, FFmpeg's value for no format.
  for (const auto& [bits, flags] : {std::pair<int32_t, uint8_t>{24, afSigned}, {8, afSigned}, {16, 0}, {12, afSigned},
                                    {16, afFloat}, {0, 0}})
    EXPECT_EQ(SampleFormatToFF(bits, flags), -1) << bits << " " << int(flags);
  // -1 and 12 lie just outside the range 0 to 11 covered by the table above.
  for (int32_t number : {-1, 12, 99}) {
    EXPECT_EQ(SampleFormatFromFF(number).Bits, 0);
    EXPECT_EQ(SampleFormatFromFF(number).Flags, 0);
  }
}

TEST(ChannelLayouts, SpeakerBitsToFFmpegAndBack) {
  struct TCase {
    int32_t Mask;
    // Bits 0 to 17 mean the same speaker on both sides. The rows for 18 and 24 show the upper
    // group shifted by 11: 18 goes to 29 and 24 to 35. The combined row checks that the two ranges
    // do not disturb each other.
    uint64_t Layout;
  } cases[] = {
      {4, 4},
      {3, 3},
      {0x3F, 0x3F},
      {1 << 17, uint64_t(1) << 17},
      {1 << 18, uint64_t(1) << 29},
      {1 << 24, uint64_t(1) << 35},
      {(1 << 24) | (1 << 18) | 3, (uint64_t(1) << 35) | (uint64_t(1) << 29) | 3},
      {0, 0},
  };
  for (const TCase& c : cases) {
    TAudioFormat f;
    f.ChannelMask = c.Mask;
    EXPECT_EQ(LayoutFromChannelMask(f), c.Layout) << c.Mask;
    const TChannelCount back = ChannelMaskFromLayout(c.Layout);
    EXPECT_EQ(back.Mask, c.Mask);
    EXPECT_EQ(back.Channels, std::popcount(uint32_t(c.Mask)));
  }
  // FFmpeg's speakers between 18 and 28 (and past 35) have no bit of ours.
  const TChannelCount dropped = ChannelMaskFromLayout((uint64_t(1) << 20) | (uint64_t(1) << 36) | 1);
  EXPECT_EQ(dropped.Mask, 1);
  EXPECT_EQ(dropped.Channels, 1);
}

}  // namespace
}  // namespace publish
