/*
 * Checks the PCM source base classes and ConvertAudioSource against small sources held in memory.
 * The tests go from format arithmetic through reading and block joining to conversion. The
 * conversion tests share the global AudioConverterFactory, so the one that changes it must put it
 * back before the last test looks at it. Reference counts are used to show who holds a source
 * after a conversion.
 */
#include "publish/audio/audio_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "publish/audio/ffmpeg_audio_converter.h"
#include "publish/audio/tests/export_audio_test_util.h"

namespace publish {
namespace {

using publish_test::ReadAll;
using publish_test::TMemorySource;

TEST(AudioFormat, SameFormatComparesAllButTheChannelCount) {
  // Each differing row below changes one field of this format: rate 44100, 16 bits, signed, 2
  // channels, mask 3.
  const TAudioFormat stereo = Pcm16Stereo(44100);
  struct TCase {
    TAudioFormat Other;
    bool Same;
  } cases[] = {
      {stereo, true},
      {{44100, 16, afSigned, 1, 3}, true},  // only the channel count differs
      {{48000, 16, afSigned, 2, 3}, false},
      {{44100, 32, afSigned, 2, 3}, false},
      {{44100, 16, afSigned | afPlanar, 2, 3}, false},
      {{44100, 16, afSigned, 2, 4}, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(SameFormat(stereo, c.Other), c.Same) << c.Other.SampleRate;
}

// 0x63F has six low bits and two higher ones, which makes 8 channels. Bit 23 is the last one
// counted: with bit 24 set beside 3 the count stays 2, while the mask itself is kept whole.
TEST(AudioFormat, FormatFromChannelMaskCountsTheSpeakersOfTheFirst24Bits) {
  struct TCase {
    int32_t Mask, Channels;
  } cases[] = {{4, 1}, {3, 2}, {0x3F, 6}, {0x63F, 8}, {0, 0}, {1 << 23, 1}, {(1 << 24) | 3, 2}};
  for (const TCase& c : cases) {
    const TAudioFormat f = FormatFromChannelMask(c.Mask);
    EXPECT_EQ(f.Channels, c.Channels) << c.Mask;
    EXPECT_EQ(f.ChannelMask, c.Mask);
  }
}

// Makes the abstract source constructible; its tests ask for sizes and never read.
class TSilence : public TAudioSource {
 public:
  using TAudioSource::TAudioSource;

 protected:
  int32_t ReadData(void*, int32_t) override { return 0; }
};

// The size is the duration in frames, rounded to the nearest, times the block size: 0.5 ms at
// 44100 Hz is 22.05 frames, so 22 * 4 = 88 bytes, while 1120.8 frames round up to 1121. Six
// channels of 24 bits take 144 bits, or 18 bytes. A negative or NaN duration, a rate of 0 and a
// sample of 0 bits all give size 0.
TEST(AudioSource, BlockAlignAndSizeInWholeFrames) {
  struct TCase {
    TAudioFormat Format;
    double Ms;
    int32_t Align;
    int64_t Size;
  } cases[] = {
      {Pcm16Stereo(44100), 1000, 4, 176400},
      {Pcm16Stereo(44100), 0.5, 4, 88},             // 22.05 frames
      {Pcm16Stereo(48000), 23.35, 4, 1121 * 4},     // 1120.8 frames
      {{44100, 24, afSigned, 6, 0x3F}, 10, 18, 441 * 18},
      {{8000, 12, afSigned, 1, 4}, 1000, 2, 16000},  // 12 bits take 2 bytes
      {{8000, 8, 0, 1, 4}, 1000, 1, 8000},
      {Pcm16Stereo(44100), -5, 4, 0},
      {Pcm16Stereo(44100), std::numeric_limits<double>::quiet_NaN(), 4, 0},
      {Pcm16Stereo(0), 1000, 4, 0},
      {{44100, 0, afSigned, 2, 3}, 1000, 0, 0},
  };
  for (const TCase& c : cases) {
    core::TRef<TSilence> s = core::New<TSilence>(c.Format, c.Ms);
    EXPECT_EQ(s->BlockAlign(), c.Align) << c.Ms;
    EXPECT_EQ(s->Size(), c.Size) << c.Ms;
    // The max avoids a division by zero in the row whose block size is 0.
    EXPECT_EQ(s->Size() % std::max(1, s->BlockAlign()), 0);
  }
  core::TRef<TSilence> s = core::New<TSilence>(Pcm16Stereo(44100), 1000);
  s->SetDuration(2000);
  EXPECT_EQ(s->Duration(), 2000);
  // The size follows the new duration: 88200 frames of 4 bytes.
  EXPECT_EQ(s->Size(), 352800);
  // A huge duration is cut, not overflowed.
  s->SetDuration(1e300);
  // The limit itself is left open; a positive size is enough to show that the conversion did not
  // wrap below zero.
  EXPECT_GT(s->Size(), 0);
}

TEST(AudioSource, ReadCountsTheBytesDeliveredAndNotACancelledRead) {
  // Holds 1000 bytes but gives at most 300 a read, so a short read here does not mean the end.
  core::TRef<TMemorySource> s = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(1000, 7), 300);
  std::vector<uint8_t> buffer(1000);
  EXPECT_EQ(s->Read(buffer.data(), 1000), 300);
  EXPECT_EQ(s->Position(), 300);
  s->Cancel = true;
  EXPECT_LT(s->Read(buffer.data(), 1000), 0);
  EXPECT_EQ(s->Position(), 300);
  s->Cancel = false;
  // A count of 0 or a null buffer answers 0 and takes nothing from the source; the 700 bytes
  // counted below confirm it.
  EXPECT_EQ(s->Read(buffer.data(), 0), 0);
  EXPECT_EQ(s->Read(nullptr, 10), 0);
  // Comes in as 300, 300 and 100 bytes, then a 0 that ends the loop.
  EXPECT_EQ(ReadAll(*s).size(), 700u);
  EXPECT_EQ(s->Position(), 1000);
  EXPECT_EQ(s->Read(buffer.data(), 1000), 0);
}

// Blocks of the sizes given, each filled with its own number.
class TNumberedBlocks : public TBlockAudioSource {
 public:
  // The duration is 0, so the tests also show that the blocks, not the size, decide where reading
  // ends.
  TNumberedBlocks(std::vector<int32_t> Sizes) : TBlockAudioSource(Pcm16Stereo(44100), 0), Sizes_(std::move(Sizes)) {}

 protected:
  int32_t GetNextBlock(const uint8_t*& Block) override {
    if (Next_ >= Sizes_.size()) return 0;
    const int32_t Size = Sizes_[Next_];
    // The max keeps a negative size from turning into a huge size_t. The next call overwrites
    // Data_, so a block is valid only until then.
    Data_.assign(size_t(std::max(Size, 0)), uint8_t(Next_ + 1));
    ++Next_;
    Block = Data_.data();
    return Size;
  }

 private:
  std::vector<int32_t> Sizes_;
  std::vector<uint8_t> Data_;
  size_t Next_ = 0;
};

TEST(BlockAudioSource, ReadsRunAcrossBlocksWhateverTheirSize) {
  std::vector<uint8_t> expected;
  const std::vector<int32_t> sizes = {5, 1, 4096, 3, 700};
  for (size_t i = 0; i < sizes.size(); ++i) expected.insert(expected.end(), size_t(sizes[i]), uint8_t(i + 1));
  // The blocks add up to 4805 bytes. Steps of 1 to 3 split a 4-byte frame, 4096 spans the first
  // three blocks in one read, and 100000 asks for more than there is.
  for (int32_t step : {1, 2, 3, 700, 4096, 100000}) {
    core::TRef<TNumberedBlocks> s = core::New<TNumberedBlocks>(sizes);
    EXPECT_EQ(ReadAll(*s, step), expected) << step;
    EXPECT_EQ(s->Position(), int64_t(expected.size()));
  }
}

TEST(BlockAudioSource, ABlockOfNoBytesEndsTheSource) {
  // The third block must not be reached: 10 bytes come out, not 20.
  for (int32_t end : {0, -1}) {
    core::TRef<TNumberedBlocks> s = core::New<TNumberedBlocks>(std::vector<int32_t>{10, end, 10});
    EXPECT_EQ(ReadAll(*s, 64).size(), 10u);
  }
}

TEST(ConvertAudioSource, TheSameFormatGivesTheSourceItself) {
  core::TRef<TMemorySource> s = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(400));
  TAudioSource* raw = s.Get();
  // Taken before the move, so an equal count afterwards means the reference was handed through,
  // neither leaked nor doubled.
  const int32_t count = raw->RefCount();
  // Differing only in the channel count is the same format.
  core::TRef<TAudioSource> result = ConvertAudioSource(std::move(s), {44100, 16, afSigned, 1, 3});
  EXPECT_EQ(result.Get(), raw);
  EXPECT_EQ(raw->RefCount(), count);
  // A null source gives null back, even though the format would need converting.
  EXPECT_EQ(ConvertAudioSource(nullptr, Pcm16Stereo(48000)), nullptr);
}

TEST(ConvertAudioSource, WithoutAFactoryTheSourceComesBackUnchanged) {
  const TAudioConverterFactory saved = AudioConverterFactory;
  AudioConverterFactory = nullptr;
  core::TRef<TMemorySource> s = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(400));
  TAudioSource* raw = s.Get();
  EXPECT_EQ(ConvertAudioSource(std::move(s), Pcm16Stereo(48000)).Get(), raw);
  // A failed EXPECT does not leave the test, so this line is reached either way.
  AudioConverterFactory = saved;
}

TEST(ConvertAudioSource, AFactoryThatCannotConvertReleasesTheSource) {
  // Stops here without FFmpeg, as a null result would then say nothing about the sample format.
  ASSERT_TRUE(FFmpegAvailable());
  core::TRef<TMemorySource> keep = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(400));
  // The second reference is the one given away; keep holds the object so that its count can still
  // be read afterwards.
  core::TRef<TAudioSource> s = keep;
  EXPECT_EQ(keep->RefCount(), 2);
  // 24-bit samples have no FFmpeg sample format.
  EXPECT_EQ(ConvertAudioSource(std::move(s), {48000, 24, afSigned, 2, 3}), nullptr);
  EXPECT_EQ(keep->RefCount(), 1);
}

TEST(ConvertAudioSource, TheStartUpInstallsTheFFmpegConverter) {
  // Compares the function pointer as start-up left it; no test here installs it.
  EXPECT_EQ(AudioConverterFactory, &CreateFFmpegConverter);
}

}  // namespace
}  // namespace publish
