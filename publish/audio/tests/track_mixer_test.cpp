#include "publish/audio/track_mixer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/media_units.h"
#include "os/file_api.h"
#include "publish/audio/tests/export_audio_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace publish {
namespace {

using publish_test::AsInt16;
using publish_test::ReadBytes;
using publish_test::Sounds;
using publish_test::WavSamples;

constexpr int32_t kRate = 44100;
// 100 ms blocks: every block starts at a whole ms.
constexpr int32_t kBlockFrames = 4410;

struct TTrack {
  std::string File;  // in the generated sounds unless absolute
  int32_t Start, Offset, Duration;
  std::string Path() const { return File.starts_with("/") ? File : Sounds() + File; }
};

core::UString U(const std::string& Path) { return os::FromNativePath(Path); }

class TrackMixer : public ::testing::Test {
 protected:
  void SetUp() override { media::EnsureMediaUnits(); }

  // Blocks x kBlockFrames frames of the tracks' mix, BlockFrames at a time.
  static std::vector<int16_t> Mix(const std::vector<TTrack>& Tracks, int32_t Blocks,
                                  int32_t BlockFrames = kBlockFrames) {
    TReelcraftSound mixer(int64_t(Blocks) * kBlockFrames * 1000 / kRate, kRate);
    for (const TTrack& t : Tracks) mixer.AddChannel(U(t.Path()), t.Start, t.Offset, t.Duration, 0, 0);
    mixer.Start();
    std::vector<int16_t> out(size_t(Blocks) * kBlockFrames * 2);
    for (size_t at = 0; at < out.size(); at += size_t(BlockFrames) * 2)
      mixer.Mix(out.data() + at, int32_t(std::min(size_t(BlockFrames) * 2, out.size() - at) * 2));
    return out;
  }

  // The mix as the reference script computes it.
  std::vector<int16_t> Reference(const std::vector<TTrack>& Tracks, int32_t Blocks) {
    const std::string out = Scratch() + "/reference.raw";
    std::string command = "python3 '" + test_support::SourceDir() + "/publish/audio/tests/mix_reference.py' " +
                          std::to_string(kRate) + " " + std::to_string(Blocks * kBlockFrames) + " '" + out + "'";
    for (const TTrack& t : Tracks)
      command += " '" + t.Path() + ":" + std::to_string(t.Start) + ":" + std::to_string(t.Offset) + ":" +
                 std::to_string(t.Duration) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return AsInt16(ReadBytes(out));
  }

  std::string Scratch() {
    if (Scratch_.empty()) {
      char pattern[] = "/tmp/xyl_mixer_XXXXXX";
      Scratch_ = mkdtemp(pattern);
    }
    return Scratch_;
  }
  void TearDown() override {
    if (!Scratch_.empty()) [[maybe_unused]] int r = std::system(("rm -rf '" + Scratch_ + "'").c_str());
  }

  // The largest difference between A and B over the frames [From, To).
  static int32_t Worst(const std::vector<int16_t>& A, const std::vector<int16_t>& B, size_t From = 0,
                       size_t To = SIZE_MAX) {
    int32_t worst = 0;
    To = std::min({To * 2, A.size(), B.size()});
    for (size_t i = From * 2; i < To; ++i) worst = std::max(worst, std::abs(int32_t(A[i]) - B[i]));
    return worst;
  }

  std::string Scratch_;
};

TEST_F(TrackMixer, TwoWavTracks250MsApartAreTheirFadedClippedSum) {
  const std::vector<TTrack> tracks = {{"a.wav", 0, 0, 1000}, {"b.wav", 250, 0, 1000}};
  const std::vector<int16_t> ours = Mix(tracks, 15);
  const std::vector<int16_t> reference = Reference(tracks, 15);
  ASSERT_EQ(reference.size(), ours.size());
  EXPECT_LE(Worst(ours, reference), 1);
  // The sum of two tones at 0.6 of full scale reaches the limits.
  EXPECT_EQ(*std::max_element(ours.begin(), ours.end()), 32767);
  EXPECT_EQ(*std::min_element(ours.begin(), ours.end()), -32768);
  // Before the second track's start only the first one sounds, unscaled
  // after its fade-in.
  const std::vector<int16_t> a = WavSamples(Sounds() + "a.wav");
  EXPECT_EQ(Worst(ours, a, 441, 11025), 0);
}

// A track starting inside a block, one shorter than 20 ms, one whose file is
// missing and one played from an offset, mixed at once.
TEST_F(TrackMixer, MidBlockStartShortTrackMissingFileAndOffset) {
  const std::string missing = Scratch() + "/no such file.wav";
  const std::vector<TTrack> tracks = {
      {"a.wav", 130, 0, 600}, {"short.wav", 500, 0, 15}, {missing, 200, 0, 500}, {"b.wav", 700, 100, 300}};
  test_support::TLogCapture log;
  const std::vector<int16_t> ours = Mix(tracks, 11);
  const std::vector<int16_t> reference = Reference(tracks, 11);
  ASSERT_EQ(reference.size(), ours.size());
  EXPECT_LE(Worst(ours, reference), 1);
  // The missing file is said once and changes nothing of the others.
  EXPECT_EQ(log.Count("no such file.wav"), 1);
  const std::vector<int16_t> without = Mix({tracks[0], tracks[1], tracks[3]}, 11);
  EXPECT_EQ(ours, without);
  // Silence before the mid-block start.
  for (size_t i = 0; i < size_t(kRate) * 130 / 1000 * 2; ++i) ASSERT_EQ(ours[i], 0) << i;
  EXPECT_NE(ours[size_t(kRate) * 130 / 1000 * 2 + 40], 0);
}

// 15 ms: the fade-in has not reached full gain when the fade-out begins, which
// goes down from there; the track is as loud as the reference says and no louder.
TEST_F(TrackMixer, ATrackShorterThan20MsFadesOutFromTheGainItReached) {
  const std::vector<TTrack> tracks = {{"short.wav", 100, 0, 15}};
  const std::vector<int16_t> ours = Mix(tracks, 2);
  const std::vector<int16_t> reference = Reference(tracks, 2);
  ASSERT_EQ(reference.size(), ours.size());
  EXPECT_LE(Worst(ours, reference), 1);
  const std::vector<int16_t> file = WavSamples(Sounds() + "short.wav");
  int32_t loudest = 0, fileLoudest = 0;
  for (int16_t s : ours) loudest = std::max(loudest, std::abs(int32_t(s)));
  for (int16_t s : file) fileLoudest = std::max(fileLoudest, std::abs(int32_t(s)));
  EXPECT_GT(loudest, 0);
  EXPECT_LT(loudest, fileLoudest * 3 / 4);
  // Nothing after its end.
  for (size_t i = size_t(kRate) * 115 / 1000 * 2; i < ours.size(); ++i) ASSERT_EQ(ours[i], 0) << i;
}

// An MP3 track is what mpg123 decodes from the whole file, outside its fades.
TEST_F(TrackMixer, AnMp3TrackIsWhatMpg123Decodes) {
  const std::vector<int16_t> mpg123 = WavSamples(Sounds() + "m_mpg123.wav");
  ASSERT_EQ(mpg123.size(), 2u * 88200);
  const std::vector<int16_t> ours = Mix({{"m.mp3", 0, 0, 1500}}, 16);
  // Full gain from frame 441 to where the fade-out of the last 10 ms begins.
  EXPECT_EQ(Worst(ours, std::vector<int16_t>(mpg123.begin(), mpg123.begin() + std::ptrdiff_t(ours.size())), 441,
                  65680),
            0);
  for (size_t i = size_t(kRate) * 1500 / 1000 * 2; i < ours.size(); ++i) ASSERT_EQ(ours[i], 0) << i;
  // From an offset: the file's sound from there, at the track's start time.
  const std::vector<int16_t> later = Mix({{"m.mp3", 300, 500, 800}}, 12);
  const size_t at = size_t(kRate) * 300 / 1000, from = size_t(kRate) * 500 / 1000;
  int32_t worst = 0;
  for (size_t i = (at + 441) * 2; i < (at + 30000) * 2; ++i)
    worst = std::max(worst, std::abs(int32_t(later[i]) - mpg123[i - at * 2 + from * 2]));
  EXPECT_LE(worst, 1);
}

TEST_F(TrackMixer, TracksMoveFromPendingToActiveToFinished) {
  TReelcraftSound mixer(1000, kRate);
  mixer.AddChannel(U(Sounds() + "b.wav"), 300, 0, 200, 0, 0);
  mixer.AddChannel(U(Sounds() + "a.wav"), 0, 0, 150, 0, 0);
  mixer.AddChannel(U(Scratch() + "/missing.wav"), 50, 0, 100, 0, 0);
  mixer.Start();
  EXPECT_EQ(mixer.GetSampleRate(), kRate);
  std::vector<uint8_t> block(size_t(kBlockFrames) * 4);
  mixer.Mix(block.data(), int32_t(block.size()));  // 0 .. 100 ms
  EXPECT_EQ(mixer.ActiveCount(), 1u);
  EXPECT_EQ(mixer.FinishedCount(), 1u);  // the missing file
  EXPECT_EQ(mixer.PendingCount(), 1u);
  EXPECT_DOUBLE_EQ(mixer.CurrentTime(), 100);
  mixer.Mix(block.data(), int32_t(block.size()));  // 100 .. 200: a ends
  EXPECT_EQ(mixer.ActiveCount(), 0u);
  EXPECT_EQ(mixer.FinishedCount(), 2u);
  mixer.Mix(block.data(), int32_t(block.size()));
  mixer.Mix(block.data(), int32_t(block.size()));  // 300 .. 400: b plays
  EXPECT_EQ(mixer.ActiveCount(), 1u);
  EXPECT_EQ(mixer.PendingCount(), 0u);
}

// A start before the block (before show time 0) plays from the block's start;
// an odd byte count leaves its last bytes zero; the time follows the bytes.
TEST_F(TrackMixer, OddStartsAndByteCountsStayInTheBuffer) {
  TReelcraftSound mixer(1000, kRate);
  mixer.AddChannel(U(Sounds() + "a.wav"), -500, 0, 900, 0, 0);
  mixer.Start();
  std::vector<uint8_t> block(4003, 0xEE);
  mixer.Mix(block.data(), 4003);
  EXPECT_EQ(block[4000], 0);
  EXPECT_EQ(block[4002], 0);
  EXPECT_NEAR(mixer.CurrentTime(), 4003.0 / 176400 * 1000, 1e-9);
  EXPECT_EQ(mixer.ActiveCount(), 1u);
  mixer.Mix(block.data(), 0);
  mixer.Mix(nullptr, 100);
  EXPECT_NEAR(mixer.CurrentTime(), 4003.0 / 176400 * 1000, 1e-9);
}

// A fade-in of 5 ms (220 frames) sums its single-precision steps to 1.0045:
// the track goes on at the file's own level, and its fade-out starts there.
TEST_F(TrackMixer, AFadeInEndsAtFullGainNotAboveIt) {
  TReelcraftSound mixer(1000, kRate);
  mixer.AddChannel(U(Sounds() + "a.wav"), 0, 0, 300, 5, 0);
  mixer.Start();
  std::vector<int16_t> out(size_t(kBlockFrames) * 2 * 4);
  for (size_t at = 0; at < out.size(); at += size_t(kBlockFrames) * 2)
    mixer.Mix(out.data() + at, kBlockFrames * 4);
  const std::vector<int16_t> a = WavSamples(Sounds() + "a.wav");
  int32_t louder = 0;
  for (size_t i = 0; i < out.size(); ++i) louder = std::max(louder, std::abs(int32_t(out[i])) - std::abs(int32_t(a[i])));
  EXPECT_LE(louder, 0);
  EXPECT_EQ(Worst(out, a, 220, size_t(kRate) * 280 / 1000), 0);
}

// A rate whose bytes per second do not fit the format record is taken down
// to the largest that does; the show time follows the rate the mixer has.
TEST_F(TrackMixer, AHugeRateStillKeepsTheTime) {
  for (const int32_t rate : {INT32_MAX, int32_t(1) << 30, TReelcraftSound::kMaxRate}) {
    TReelcraftSound mixer(1000, rate);
    mixer.Start();
    EXPECT_EQ(mixer.GetSampleRate(), TReelcraftSound::kMaxRate) << rate;
    EXPECT_EQ(mixer.OutputFormat().AvgBytesPerSec, uint32_t(TReelcraftSound::kMaxRate) * 4) << rate;
    std::vector<uint8_t> block(4000);
    mixer.Mix(block.data(), 4000);
    EXPECT_NEAR(mixer.CurrentTime(), 1000.0 / TReelcraftSound::kMaxRate * 1000, 1e-12) << rate;
  }
}

// Blocks of any size give the same mix where block starts fall on whole ms.
TEST_F(TrackMixer, BlockSizeDoesNotChangeTheMix) {
  const std::vector<TTrack> tracks = {{"a.wav", 0, 0, 700}, {"b.wav", 200, 0, 500}};
  EXPECT_EQ(Mix(tracks, 8), Mix(tracks, 8, 441));
}

}  // namespace
}  // namespace publish
