#include "publish/audio/wav_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/stream.h"
#include "publish/audio/tests/export_audio_test_util.h"

namespace publish {
namespace {

using publish_test::TMemorySource;

uint32_t U32(const core::TMemoryStream& S, size_t At) {
  uint32_t V;
  std::memcpy(&V, static_cast<const uint8_t*>(S.Memory()) + At, 4);
  return V;
}

// A header written at position 1000: its lengths count from there.
TEST(WavWriter, HeaderAtAnOffset) {
  core::TRef<core::TMemoryStream> S = core::New<core::TMemoryStream>();
  std::vector<uint8_t> lead(1000, 7), data(400, 1);
  S->WriteData(lead.data(), 1000);
  core::TRef<TWavWriter> W = core::New<TWavWriter>(S.Get(), false);
  W->WriteHeader(22050, 16, 1);
  EXPECT_TRUE(W->Write(data.data(), 400));
  W->Finish();
  EXPECT_EQ(U32(*S, 1004), 444u - 8);
  EXPECT_EQ(U32(*S, 1040), 400u);
  EXPECT_EQ(U32(*S, 1024), 22050u);
  EXPECT_EQ(U32(*S, 1028), 44100u);
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(S->Memory()) + 1000, "RIFF", 4), 0);
  EXPECT_EQ(S->GetPosition(), 1044);
  EXPECT_EQ(W->DataLength(), 400);
  // Finished: writes change nothing, and a second Finish patches nothing.
  EXPECT_FALSE(W->Write(data.data(), 400));
  W->Finish();
  EXPECT_EQ(S->GetSize(), 1444);
  core::TRef<TWavWriterAudioSource> R = core::New<TWavWriterAudioSource>(W.Get(), false);
  EXPECT_EQ(R->Format().Channels, 1);
  EXPECT_EQ(R->Format().ChannelMask, kSpeakerFrontCenter);
  EXPECT_NEAR(R->Duration(), 400.0 * 1000 / 44100, 1e-9);
  uint8_t back[400];
  EXPECT_EQ(R->Read(back, 400), 400);
  EXPECT_EQ(back[399], 1);
}

TEST(WavWriter, WithoutHeaderAllBytesAreData) {
  core::TRef<core::TMemoryStream> S = core::New<core::TMemoryStream>();
  S->WriteData("abcd", 4);
  core::TRef<TWavWriter> W = core::New<TWavWriter>(S.Get(), false);
  std::vector<uint8_t> data(176400, 3);
  W->Write(data.data(), int32_t(data.size()));
  W->Finish();
  EXPECT_EQ(S->GetPosition(), 4);
  EXPECT_EQ(W->DataLength(), 176400);
  core::TRef<TWavWriterAudioSource> R = core::New<TWavWriterAudioSource>(W.Get(), false);
  EXPECT_EQ(R->Format().SampleRate, 44100);
  EXPECT_NEAR(R->Duration(), 1000, 1e-9);
}

TEST(WavWriter, HeaderAwayFromTheStartFailsTheAssertion) {
  core::TRef<core::TMemoryStream> S = core::New<core::TMemoryStream>();
  core::TRef<TWavWriter> W = core::New<TWavWriter>(S.Get(), false);
  W->Write("xy", 2);
  EXPECT_ANY_THROW(W->WriteHeader(44100, 16, 2));
}

// A stream that keeps nothing, only its length.
class TCountingStream : public core::TStream {
 public:
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t P) override { Position_ = P; }
  int64_t GetSize() override { return Size_; }
  void SetSize(int64_t N) override { Size_ = N; }
  int32_t Read(core::TByteSpan, int32_t, int32_t) override { return 0; }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t Count) override {
    Position_ += Count;
    Size_ = std::max(Size_, Position_);
    return Count;
  }

 private:
  int64_t Position_ = 0, Size_ = 0;
};

// A sound whose data pass what a WAV header can state is refused before a
// byte is written (the lengths would wrap and the file would say it is a
// few seconds long).
TEST(WavWriter, DataPastFourGiBAreRefused) {
  // 4 GiB and a little more of 16-bit stereo at 44100 Hz: about 6.8 hours.
  const double ms = (double(kMaxWavDataBytes) / 176400.0 + 10) * 1000;
  auto source = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(400000));
  source->SetDuration(ms);
  ASSERT_GT(source->Size(), kMaxWavDataBytes);
  core::TRef<TCountingStream> out = core::New<TCountingStream>();
  EXPECT_FALSE(WriteWavFile(out.Get(), source.Get(), 44100, {}, true));
  EXPECT_EQ(out->GetSize(), 0);
  // Bare PCM has no header to overflow.
  auto short_source = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(4000));
  EXPECT_TRUE(WriteWavFile(out.Get(), short_source.Get(), 44100, {}, false));
  EXPECT_EQ(out->GetSize(), 4000);
}

TEST(WavWriter, ShortReadOrCancelFails) {
  auto source = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(300000));
  source->SetDuration(3000);  // claims more than it holds
  core::TRef<core::TMemoryStream> S = core::New<core::TMemoryStream>();
  EXPECT_FALSE(WriteWavFile(S.Get(), source.Get(), 0, {}, true));
  auto whole = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(300000));
  core::TRef<core::TMemoryStream> S2 = core::New<core::TMemoryStream>();
  int calls = 0;
  EXPECT_FALSE(WriteWavFile(S2.Get(), whole.Get(), 0,
                            [&](TAudioSource*, int64_t, int64_t, bool& Cancel) { Cancel = ++calls == 2; }, true));
  EXPECT_EQ(calls, 2);
  auto empty = core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>());
  EXPECT_FALSE(WriteWavFile(S2.Get(), empty.Get(), 0, {}, true));
}

}  // namespace
}  // namespace publish
