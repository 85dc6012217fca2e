/*
 * Runs the encoder from its settings to a finished file and has outside programs judge the result:
 * ffprobe for the streams, ffmpeg's psnr filter for pictures and mpg123 for sound. A test fills in
 * the codec settings, lets the helper attach a source or sets the callbacks itself, calls
 * CreateFile, repeats Encode and ends with CloseFile. Output goes to a memory stream, which is
 * saved in a temporary directory only when a tool has to read it. The failure tests capture the
 * log and check both the false answer and the message, and several of them that not one byte was
 * written.
 */
#include "publish/audio/ffmpeg_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/stream.h"
#include "core/tests/german_locale.h"
#include "core/utf8.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_video.h"
#include "media/stream_wrapper.h"
#include "os/file_api.h"
#include "publish/audio/ffmpeg_audio_converter.h"
#include "publish/audio/tests/export_audio_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace publish {
namespace {

using publish_test::AsInt16;
using publish_test::ReadBytes;
using publish_test::Sounds;
using publish_test::TMemorySource;
using publish_test::ToBytes;
using publish_test::WavSamples;

// Returns what the command printed, with its error output mixed in, so a failing tool shows its
// reason in the test's message. The exit status is not passed on; a command that could not be
// started gives an empty text.
std::string RunCommand(const std::string& Command) {
  std::string out;
  if (FILE* pipe = popen((Command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The value of "key=" in ffprobe's default output, after the first line
// holding Section (a line such as "codec_type=audio").
std::string ProbeValue(const std::string& Probe, const std::string& Section, const std::string& Key) {
  // An empty Section starts at the top of the text, which suits files with a single stream.
  size_t at = Section.empty() ? 0 : Probe.find(Section);
  if (at == std::string::npos) return "";
  // The keys of one stream lie between its [STREAM] and [/STREAM].
  const size_t begin = Probe.rfind("[STREAM]", at), end = Probe.find("[/STREAM]", at);
  const std::string block = Probe.substr(begin == std::string::npos ? 0 : begin, end == std::string::npos ? std::string::npos : end - (begin == std::string::npos ? 0 : begin));
  // The newline in front makes the key match as a whole: without it, frame_rate would also be
  // found inside r_frame_rate. The first key of a block has one too, at the end of the [STREAM]
  // line.
  const size_t k = block.find("\n" + Key + "=");
  if (k == std::string::npos) return "";
  // The 2 steps over the newline and the equals sign around the key.
  const size_t v = k + Key.size() + 2;
  return block.substr(v, block.find('\n', v) - v);
}

// Gives each test its own temporary directory, removed with its contents afterwards, and the means
// to save a stream there and describe it with ffprobe.
class FFEncoder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(media::LoadFFmpegLibraries());
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/xyl_encoder_XXXXXX";
    Dir_ = mkdtemp(pattern);
  }
  void TearDown() override { [[maybe_unused]] int r = std::system(("rm -rf '" + Dir_ + "'").c_str()); }
  std::string Save(core::TMemoryStream& Stream, const std::string& Name) {
    const std::string path = Dir_ + "/" + Name;
    // The file object is a temporary and closes at the end of this statement, so the data is
    // complete on disk before the path is handed to another program.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Stream.Memory()), std::streamsize(Stream.GetSize()));
    return path;
  }
  static std::string Probe(const std::string& Path) {
    // -count_frames makes ffprobe decode the streams and report nb_read_frames, the frames really
    // readable, beside the nb_frames that the container merely claims.
    return RunCommand("ffprobe -v error -show_streams -count_frames '" + Path + "'");
  }
  std::string Dir_;
};

// A stream whose writes fail once Limit bytes have been written.
class TFailingStream : public core::TMemoryStream {
 public:
  explicit TFailingStream(int64_t Limit) : Limit_(Limit) {}
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    // The test comes before the write, so a refused write leaves the stream as it was. It goes by
    // the position and not by the total written: seeking back and overwriting earlier bytes still
    // works after a failure at the end.
    if (GetPosition() + Count > Limit_) throw core::EStreamError("disk full");
    return TMemoryStream::Write(Buffer, Offset, Count);
  }

 private:
  int64_t Limit_;
};

// 1080p at 29.97 frames per second through libx264 with ten seconds of a tone
// in AAC: the streams as ffprobe sees them, and the pictures as the psnr
// filter compares them with the source.
TEST_F(FFEncoder, H264AndAacIntoMp4) {
  const char* source = "testsrc2=size=1920x1080:rate=30000/1001";
  // The raw pictures come through a pipe one at a time, since 300 of them at 3110400 bytes each
  // would take over 900 MB of memory.
  FILE* frames = popen(("ffmpeg -v error -f lavfi -i " + std::string(source) +
                        " -frames:v 300 -f rawvideo -pix_fmt yuv420p -")
                           .c_str(),
                       "r");
  ASSERT_NE(frames, nullptr);
  // 441000 frames are 10 seconds, just under the 10.01 seconds that 300 pictures last at
  // 30000/1001 per second.
  std::vector<int16_t> tone(size_t(441000) * 2);
  for (size_t i = 0; i < tone.size() / 2; ++i)
    tone[2 * i] = tone[2 * i + 1] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 44100));
  core::TRef<TAudioSource> audio = core::New<TMemorySource>(Pcm16Stereo(44100), ToBytes(tone));

  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"libx264";
  encoder->Width = 1920;
  encoder->Height = 1080;
  // The time base is the duration of one picture, 1001/30000 of a second, and not the frame rate.
  encoder->TimeBaseNum = 1001;
  encoder->TimeBaseDen = 30000;
  encoder->AudioCodec = u"aac";
  encoder->AudioBitRate = 160000;
  encoder->SampleRate = 44100;
  core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
  helper->SetAudio(audio);
  // The source must be set before Attach, and Attach must come before CreateFile, which sets up
  // the audio input from the values that Attach stores in the encoder.
  ASSERT_TRUE(helper->Attach(*encoder));
  std::vector<uint8_t> picture(size_t(1920) * 1080 * 3 / 2);
  int32_t delivered = 0;
  // Assigned after Attach, so this callback is the one in place when encoding starts. It answers
  // false once 300 pictures are delivered or the pipe runs dry, which ends the video.
  encoder->OnGetVideoFrame = [&](TFFEncoder&, AVFrame* Frame, int32_t Number) {
    // Pictures are asked for in order from 0, without gaps or repeats. The last call, the one
    // answered with false, carries the number 300.
    EXPECT_EQ(Number, delivered);
    if (delivered == 300 || fread(picture.data(), 1, picture.size(), frames) != picture.size()) return false;
    ++delivered;
    const uint8_t* from = picture.data();
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? 960 : 1920, h = plane ? 540 : 1080;
      // A row in the encoder's frame may be longer than the picture is wide, so rows are copied
      // singly and placed by linesize. The pipe's rows have no padding, so from advances by the
      // bare width: 1920 for the first plane, 960 for the two chroma planes.
      for (int y = 0; y < h; ++y, from += w) std::memcpy(Frame->data[plane] + y * Frame->linesize[plane], from, size_t(w));
    }
    return true;
  };
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  // The name only selects the container; the data goes to the stream. The texts after it are the
  // video and the audio options, and the last argument asks for the file header.
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"show.mp4", u"-preset ultrafast", u"", TFFEncoder::modeBoth, true));
  while (encoder->Encode()) {
  }
  pclose(frames);
  EXPECT_EQ(delivered, 300);
  EXPECT_TRUE(encoder->CloseFile(true));
  const std::string file = Save(*out, "show.mp4");
  const std::string probe = Probe(file);
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "codec_name"), "h264") << probe;
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "pix_fmt"), "yuv420p");
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "r_frame_rate"), "30000/1001");
  // Both counts must be 300: the container's own, and the one ffprobe gets by decoding. Pictures
  // still held inside the encoder when the callback stops have to be flushed for that.
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "nb_frames"), "300");
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "nb_read_frames"), "300");
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "color_range"), "tv");
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "color_space"), "bt709");
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "color_primaries"), "bt709");
  EXPECT_EQ(ProbeValue(probe, "codec_type=video", "color_transfer"), "bt709");
  EXPECT_EQ(ProbeValue(probe, "codec_type=audio", "codec_name"), "aac");
  EXPECT_EQ(ProbeValue(probe, "codec_type=audio", "sample_rate"), "44100");
  EXPECT_EQ(ProbeValue(probe, "codec_type=audio", "channels"), "2");
  EXPECT_NEAR(std::atof(ProbeValue(probe, "codec_type=audio", "start_time").c_str()), 0.0, 0.001);
  EXPECT_NEAR(std::atof(ProbeValue(probe, "codec_type=video", "start_time").c_str()), 0.0, 0.001);
  const std::string psnr =
      RunCommand("ffmpeg -v info -nostats -i '" + file + "' -f lavfi -i " + source + " -lavfi '[0:v][1:v]psnr' -frames:v 300 -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
  // The text starts with "average:", 8 characters, so the number begins at index 8. An identical
  // copy reports inf, which atof also reads as a number, larger than the limit. testsrc2 draws the
  // same pictures on each run, so the source can simply be generated again.
  ASSERT_FALSE(psnr.empty()) << psnr;
  EXPECT_GE(std::atof(psnr.substr(8).c_str()), 40.0) << psnr;
}

// Similarity of A and B with B shifted by Lag samples, scaled by both energies so that loudness
// does not matter: 1 is the same shape, 0 unrelated, -1 inverted. The caller must make sure that A
// holds Count samples and B holds Lag + Count. Silence in either one gives 0 instead of a division
// by zero.
double Correlation(const std::vector<int16_t>& A, const std::vector<int16_t>& B, size_t Lag, size_t Count) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < Count; ++i) {
    const double a = A[i], b = B[i + Lag];
    ab += a * b;
    aa += a * a;
    bb += b * b;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// MP3 through libmp3lame from a source bound by the helper: 256 kbit/s at
// 44100 Hz, and the sound mpg123 decodes from it is the source's.
TEST_F(FFEncoder, Mp3ThroughTheHelper) {
  const std::vector<int16_t> tone = WavSamples(Sounds() + "tone44.wav");
  ASSERT_EQ(tone.size(), 2u * 88200);
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->AudioCodec = u"libmp3lame";
  encoder->AudioBitRate = 256000;
  encoder->SampleRate = 44100;
  core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
  helper->SetAudio(core::New<TMemorySource>(Pcm16Stereo(44100), ToBytes(tone)));
  ASSERT_TRUE(helper->Attach(*encoder));
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  // The directory in the name need not exist, because the output goes to the stream and the name
  // is there for its extension.
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"/music/export.mp3", u"", u"", TFFEncoder::modeAudio, true));
  while (helper->Audio()->Position() < helper->Audio()->Size()) ASSERT_TRUE(encoder->Encode());
  EXPECT_TRUE(encoder->CloseFile(true));
  const std::string file = Save(*out, "export.mp3");
  const std::string probe = Probe(file);
  EXPECT_EQ(ProbeValue(probe, "", "codec_name"), "mp3") << probe;
  EXPECT_EQ(ProbeValue(probe, "", "sample_rate"), "44100");
  // The tolerance of 5 percent allows for what ffprobe derives from a file this short.
  EXPECT_NEAR(std::atof(ProbeValue(probe, "", "bit_rate").c_str()), 256000, 256000 * 0.05);
  ASSERT_EQ(std::system(("mpg123 -q -w '" + Dir_ + "/decoded.wav' '" + file + "'").c_str()), 0);
  const std::vector<int16_t> decoded = WavSamples(Dir_ + "/decoded.wav");
  ASSERT_GT(decoded.size(), tone.size() / 2);
  // The codec's delay: the lag of the best match within 4000 frames.
  double best = 0;
  size_t bestLag = 0;
  // Room for the largest lag, 8000 samples or 4000 frames, is taken off first, so that the
  // comparison stays inside the decoded sound at each lag. The size check above keeps the
  // subtraction from going below zero.
  const size_t count = std::min<size_t>(40000, std::min(tone.size(), decoded.size()) - 2 * 4000);
  // Lags go in steps of two samples, one whole frame, so left is compared with left. An odd lag
  // would set one channel against the other.
  for (size_t lag = 0; lag <= 2 * 4000; lag += 2) {
    const double c = Correlation(tone, decoded, lag, count);
    if (c > best) best = c, bestLag = lag / 2;
  }
  EXPECT_GT(best, 0.99) << "at a delay of " << bestLag << " frames";
  // Over the whole sound at that delay too.
  EXPECT_GT(Correlation(tone, decoded, bestLag * 2, std::min(tone.size(), decoded.size() - bestLag * 2)), 0.99);
}

// The audio's time stamps start at 0: with AAC in MP4 the sound starts with
// the file, not a frame or two later.
TEST_F(FFEncoder, AudioStartsAtZero) {
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->AudioCodec = u"aac";
  encoder->AudioBitRate = 128000;
  core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
  helper->SetAudio(core::New<TMemorySource>(Pcm16Stereo(44100), std::vector<uint8_t>(44100 * 4, 1)));
  ASSERT_TRUE(helper->Attach(*encoder));
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"a.mp4", u"", u"", TFFEncoder::modeAudio, true));
  // 43 blocks of 1024 frames are 44032, just inside the source's 44100, so the sound does not run
  // out in this loop.
  for (int i = 0; i < 43; ++i) ASSERT_TRUE(encoder->Encode());
  EXPECT_TRUE(encoder->CloseFile(true));
  const std::string probe = Probe(Save(*out, "a.mp4"));
  EXPECT_NEAR(std::atof(ProbeValue(probe, "", "start_time").c_str()), 0.0, 0.001) << probe;
}

// A short read ends the sound with silence, not with what the frame held
// before; the file's samples are exactly what the callback gave.
TEST_F(FFEncoder, AShortAudioReadIsPaddedWithSilence) {
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->AudioCodec = u"pcm_s16le";
  int32_t calls = 0;
  // The first call fills the whole buffer with 1000, the second gives only 100 frames of 2000, and
  // the third gives nothing. A return of 0 is not a failure here: Encode goes on and writes a
  // silent block.
  encoder->OnGetAudio = [&](TFFEncoder&, uint8_t* Buffer, int32_t Count) -> int32_t {
    const int16_t value = ++calls == 1 ? 1000 : 2000;
    const int32_t frames = calls == 1 ? Count / 4 : (calls == 2 ? 100 : 0);
    for (int32_t i = 0; i < frames * 2; ++i) std::memcpy(Buffer + 2 * i, &value, 2);
    return frames * 4;
  };
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"pcm.wav", u"", u"", TFFEncoder::modeAudio, true));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(encoder->Encode());
  EXPECT_TRUE(encoder->CloseFile(true));
  const std::vector<int16_t> samples = WavSamples(Save(*out, "pcm.wav"));
  // Three calls to Encode make three blocks of 1024 stereo frames, however little the callback
  // delivered.
  ASSERT_EQ(samples.size(), 2u * 3 * 1024);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Indices count samples, two to a frame: 1000 up to 2048, then 2000 for the 200 samples up to
    // 2248, then zero. Any 1000 after that point would be left over from the first block.
    const int16_t expected = i < 2 * 1024 ? 1000 : (i < 2 * 1124 ? 2000 : 0);
    ASSERT_EQ(samples[i], expected) << "sample " << i;
  }
}

// The encoder's frame rate is frames per second: the inverse of the frame's
// duration.
TEST_F(FFEncoder, FrameRateIsTheInverseOfTheFrameDuration) {
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"mpeg4";
  encoder->Width = 64;
  encoder->Height = 48;
  encoder->TimeBaseNum = 1001;
  encoder->TimeBaseDen = 30000;
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"v.mkv", u"", u"", TFFEncoder::modeVideo, true));
  ASSERT_NE(encoder->VideoContext(), nullptr);
  EXPECT_EQ(encoder->VideoContext()->framerate.num, 30000);
  EXPECT_EQ(encoder->VideoContext()->framerate.den, 1001);
  // 25 is the key frame distance used when no option text changes it; another test sets it to 12
  // with -g.
  EXPECT_EQ(encoder->VideoContext()->gop_size, 25);
  EXPECT_TRUE(encoder->CloseFile(true));
}

// Writing that fails makes Encode answer false and says why; a trailer that
// cannot be written makes CloseFile answer false.
TEST_F(FFEncoder, AFailedWriteEndsEncoding) {
  test_support::TLogCapture log;
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->AudioCodec = u"pcm_s16le";
  encoder->OnGetAudio = [](TFFEncoder&, uint8_t* Buffer, int32_t Count) {
    std::memset(Buffer, 7, size_t(Count));
    return Count;
  };
  // A block is 1024 frames of 4 bytes, 4096 in all, so the stream is full after about 24 blocks.
  // The limit of 1000 steps below only keeps the test from running forever should the failure go
  // unnoticed.
  core::TRef<TFailingStream> out = core::New<TFailingStream>(100000);
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"pcm.wav", u"", u"", TFFEncoder::modeAudio, true));
  int32_t steps = 0;
  while (steps < 1000 && encoder->Encode()) ++steps;
  EXPECT_LT(steps, 1000);
  EXPECT_TRUE(log.Contains("Saving audio pack failed")) << steps;
  // The trailer goes to the same failing stream, so closing reports an error of its own in
  // addition to the one from Encode.
  EXPECT_FALSE(encoder->CloseFile(true));
  EXPECT_TRUE(log.Contains("av_write_trailer() failed"));
}

TEST_F(FFEncoder, FailuresAreLoggedAndAnsweredFalse) {
  struct TCase {
    const char* What;
    const char16_t* VideoCodec;
    const char16_t* AudioCodec;
    const char16_t* FileName;
    uint8_t Mode;
    // The rows follow the order in which things can go wrong: the container is guessed from the
    // extension, the codec name must be set, and the encoder must exist by that name. In modeBoth
    // one codec alone is not enough, as the row with only aac shows.
    const char* Message;
  } cases[] = {
      {"no extension", u"mpeg4", u"", u"/videos/show", TFFEncoder::modeVideo, "av_guess_format() failed."},
      {"unknown extension", u"mpeg4", u"", u"show.nosuchformat", TFFEncoder::modeVideo, "av_guess_format() failed."},
      {"no audio codec", u"", u"", u"a.mp3", TFFEncoder::modeAudio, "Audio codec is not set."},
      {"no video codec", u"", u"aac", u"v.mp4", TFFEncoder::modeBoth, "Video codec is not set."},
      {"unknown encoder", u"h264_amf", u"", u"v.mp4", TFFEncoder::modeVideo,
       "avcodec_find_encoder_by_name(h264_amf) failed"},
      {"unknown audio encoder", u"", u"nosuchcodec", u"a.mp4", TFFEncoder::modeAudio,
       "avcodec_find_encoder_by_name(nosuchcodec) failed"},
  };
  for (const TCase& c : cases) {
    // A capture for each row, so a message logged by an earlier row cannot satisfy this one.
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->VideoCodec = c.VideoCodec;
    encoder->AudioCodec = c.AudioCodec;
    encoder->Width = 64;
    encoder->Height = 48;
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    EXPECT_FALSE(encoder->CreateFile(out.Get(), c.FileName, u"", u"", c.Mode, true)) << c.What;
    EXPECT_TRUE(log.HasLine(c.Message)) << c.What;
    // Encode after a failed CreateFile must simply answer false; owners may call it without
    // checking.
    EXPECT_FALSE(encoder->Encode()) << c.What;
    encoder->CloseFile(true);
    // No header was written.
    EXPECT_EQ(out->GetSize(), 0) << c.What;
  }
}

// Without a stream, or with a mode that is none of the three, CreateFile
// answers false and says why.
TEST_F(FFEncoder, NoStreamAndAnUnknownModeAreLogged) {
  for (const bool withStream : {false, true}) {
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->AudioCodec = u"pcm_s16le";
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    // Each pass has one thing wrong: the first lacks the stream but has a valid mode, the second
    // has a stream and the bad mode. That ties each message to its cause.
    const uint8_t mode = withStream ? 7 : TFFEncoder::modeAudio;
    EXPECT_FALSE(encoder->CreateFile(withStream ? out.Get() : nullptr, u"a.wav", u"", u"", mode, true));
    EXPECT_TRUE(log.HasLine(withStream ? "Unknown encoding mode 7." : "No output stream.")) << withStream;
    EXPECT_FALSE(encoder->Encode());
    // Nothing was opened, so closing has nothing to do and counts as a success.
    EXPECT_TRUE(encoder->CloseFile(true));
    EXPECT_EQ(out->GetSize(), 0);
  }
}

// The Quick Sync encoder takes no B-frames, whatever the settings and the
// option text ask; without its hardware it does not open, and the encoder
// closes without a trailer.
TEST_F(FFEncoder, QuickSyncGetsNoBFramesAndFailsWithoutItsHardware) {
  test_support::TLogCapture log;
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"h264_qsv";
  encoder->Width = 64;
  encoder->Height = 48;
  encoder->PixelFormat = 23;
  // B-frames are asked for twice, 2 here and 3 in the option text, so the 0 found below shows that
  // both were overruled.
  encoder->MaxBFrames = 2;
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  EXPECT_FALSE(encoder->CreateFile(out.Get(), u"v.mp4", u"-bf 3", u"", TFFEncoder::modeVideo, true));
  // The codec context is kept after the failed open and released later, which is what lets the
  // test look at it.
  ASSERT_NE(encoder->VideoContext(), nullptr);
  EXPECT_EQ(encoder->VideoContext()->max_b_frames, 0);
  // The option itself was accepted, result 0, so the value must have been put back to 0 after the
  // option text was applied.
  EXPECT_TRUE(log.Contains("av_opt_set(video, bf,3) Result: 0"));
  EXPECT_TRUE(log.Contains("avcodec_open2(video) failed: "));
  EXPECT_TRUE(encoder->CloseFile(true));
  EXPECT_FALSE(log.Contains("av_write_trailer"));
  EXPECT_EQ(out->GetSize(), 0);
}

// The B-frames the video encoder opens with: x264's presets from medium on
// have 3, so an option text naming one gets them; the faster presets, other
// codecs and texts without a preset keep MaxBFrames; "-bf" has the last word.
TEST_F(FFEncoder, BFramesFollowTheNamedX264Preset) {
  struct TCase {
    const char16_t* Codec;
    const char16_t* Options;
    // Expected results from three rules in turn. A preset that brings B-frames raises MaxBFrames
    // to 3 but does not lower it, so 5 stays 5. Other presets leave it alone, so fast keeps 2. An
    // explicit -bf replaces the outcome, so medium with -bf 1 gives 1. The mpeg4 row shows that
    // the preset's name counts only for x264.
    int32_t MaxBFrames, Expected;
  };
  const TCase cases[] = {
      {u"libx264", u"-preset medium", 0, 3},
      {u"libx264", u"-crf 20 -preset medium -profile high", 0, 3},
      {u"libx264", u"-preset slow", 0, 3},
      {u"libx264", u"-preset slower", 0, 3},
      {u"libx264", u"-preset veryslow", 0, 3},
      {u"libx264", u"-preset medium", 5, 5},
      {u"libx264", u"-preset medium -bf 1", 0, 1},
      {u"libx264", u"-preset fast -profile main", 0, 0},
      {u"libx264", u"-preset ultrafast", 0, 0},
      {u"libx264", u"-preset fast", 2, 2},
      {u"libx264", u"", 0, 0},
      {u"libx264", u"-crf 20", 0, 0},
      {u"mpeg4", u"-preset medium", 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(core::UTF16ToUTF8(core::UString(c.Codec) + u" '" + c.Options + u"' " +
                                   core::IntToUString(c.MaxBFrames)));
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->VideoCodec = c.Codec;
    encoder->Width = 64;
    encoder->Height = 48;
    encoder->MaxBFrames = c.MaxBFrames;
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    ASSERT_TRUE(encoder->CreateFile(out.Get(), u"v.mkv", c.Options, u"", TFFEncoder::modeVideo, true));
    EXPECT_EQ(encoder->VideoContext()->max_b_frames, c.Expected);
    EXPECT_TRUE(encoder->CloseFile(true));
  }
}

// The shipped presets' option texts: those naming medium get B-frames, the
// phone preset (fast) none.
TEST_F(FFEncoder, ShippedPresetsBFrames) {
  const std::pair<const char*, int32_t> files[] = {
      {"encoder-hd.ini", 3}, {"encoder-html5.ini", 3}, {"encoder-mobile.ini", 0}, {"encoder-avi.ini", 0}};
  for (const auto& [name, expected] : files) {
    SCOPED_TRACE(name);
    std::ifstream in(test_support::SourceDir() + "/data/" + name);
    ASSERT_TRUE(in) << name;
    // The 11 characters of "VidCmdLine=" are cut off, and if the key occurs twice the last line
    // wins. A carriage return from Windows line ends and trailing spaces are removed below, since
    // they would otherwise become part of the last option's value.
    std::string line, options;
    while (std::getline(in, line))
      if (line.rfind("VidCmdLine=", 0) == 0) options = line.substr(11);
    while (!options.empty() && (options.back() == '\r' || options.back() == ' ')) options.pop_back();
    // The option text is split by the same kind of parser with "-" as the switch character, so the
    // decision is tested without opening an encoder.
    const core::TRef<TCommandLine> parsed = core::New<TCommandLine>(core::UTF8ToUTF16(options), u'-');
    EXPECT_EQ(PresetBFrames(u"libx264", parsed.Get(), 0), expected) << options;
  }
}

// An exported file: ffprobe finds B pictures in the medium preset's output
// and none in the fast phone preset's (whose MaxBFrames of 0 stands).
TEST_F(FFEncoder, MediumPresetFilesHoldBPictures) {
  for (const auto& [options, withB] : {std::pair{u"-preset medium", true}, std::pair{u"-preset fast", false}}) {
    SCOPED_TRACE(core::UTF16ToUTF8(options));
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->VideoCodec = u"libx264";
    encoder->Width = 128;
    encoder->Height = 96;
    int32_t delivered = 0;
    // A bright square gliding over a gradient: motion that B pictures predict well.
    encoder->OnGetVideoFrame = [&](TFFEncoder&, AVFrame* Frame, int32_t Number) {
      // Answering false at number 48 ends the video; the loop on Encode below relies on it to
      // stop.
      if (Number >= 48) return false;
      ++delivered;
      for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
          // The square moves two pixels per picture. In the last one, number 47, it covers columns
          // 94 to 117, so it stays inside the 128 columns throughout. Its 230 stands out from the
          // gradient, which runs from 40 to 167.
          const bool square = x >= 2 * Number && x < 2 * Number + 24 && y >= 30 && y < 54;
          Frame->data[0][y * Frame->linesize[0] + x] = uint8_t(square ? 230 : 40 + x);
        }
      for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < 48; ++y) std::memset(Frame->data[plane] + y * Frame->linesize[plane], 128, 64);
      return true;
    };
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    ASSERT_TRUE(encoder->CreateFile(out.Get(), u"v.mp4", options, u"", TFFEncoder::modeVideo, true));
    while (encoder->Encode()) {
    }
    EXPECT_TRUE(encoder->CloseFile(true));
    EXPECT_EQ(delivered, 48);
    const std::string file = Save(*out, "b.mp4");
    const std::string types =
        RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + file + "'");
    // The output has one letter per picture, its type, so a search for a letter tells whether that
    // type occurs.
    EXPECT_EQ(types.find('B') != std::string::npos, withB) << types;
    EXPECT_NE(types.find('I'), std::string::npos) << types;
  }
}

TEST_F(FFEncoder, OptionTextsAreAppliedAndLogged) {
  test_support::TLogCapture log;
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"libx264";
  encoder->Width = 64;
  encoder->Height = 48;
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  // A word without a switch is passed on with an empty name, and an unknown option as it stands.
  // Both are refused with a negative result, which is logged, and neither keeps the file from
  // opening or the valid options from taking effect.
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"v.mkv", u"stray -crf 0 -g 12 -nosuchoption 1", u"",
                                  TFFEncoder::modeVideo, true));
  EXPECT_EQ(encoder->VideoContext()->gop_size, 12);
  EXPECT_TRUE(log.Contains("av_opt_set(video, ,stray) Result: -"));
  EXPECT_TRUE(log.HasLine("av_opt_set(video, crf,0) Result: 0"));
  EXPECT_TRUE(log.Contains("av_opt_set(video, nosuchoption,1) Result: -"));
  EXPECT_TRUE(encoder->CloseFile(true));
}

// Option values are read with "." as the decimal point, also on a thread
// whose locale writes a comma.
TEST_F(FFEncoder, OptionNumbersIgnoreTheLocale) {
  std::string why;
  const locale_t german = core::testing_tools::GermanNumericLocale(why);
  ASSERT_TRUE(german) << why;
  // Switches this thread to the German number format for as long as the object lives, so the
  // encoder is created, used and closed under it.
  const core::testing_tools::TGermanNumbers numbers(german);
  test_support::TLogCapture log;
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"libx264";
  encoder->Width = 64;
  encoder->Height = 48;
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  // Under the comma locale a plain number parser would stop at the point and read 1.5 as 1. The
  // last option checks the opposite: with the point as the decimal sign, 1,5 is not a number and
  // must be refused.
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"v.mkv", u"-qcomp 0.25 -crf 1.5 -i_qfactor 1,5", u"",
                                  TFFEncoder::modeVideo, true));
  EXPECT_TRUE(log.HasLine("av_opt_set(video, qcomp,0.25) Result: 0"));
  EXPECT_TRUE(log.HasLine("av_opt_set(video, crf,1.5) Result: 0"));
  EXPECT_TRUE(log.Contains("av_opt_set(video, i_qfactor,1,5) Result: -"));
  // Reads the value back from the codec, since a result of 0 in the log alone would not show that
  // 0.25 arrived undamaged.
  EXPECT_FLOAT_EQ(encoder->VideoContext()->qcompress, 0.25f);
  // The thread's own locale is back.
  EXPECT_EQ(uselocale(locale_t(0)), german);
  EXPECT_TRUE(encoder->CloseFile(true));
}

TEST_F(FFEncoder, CloseFileBeforeAndAfterDoesNothing) {
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  EXPECT_TRUE(encoder->CloseFile(true));
  EXPECT_FALSE(encoder->Opened());
  encoder->AudioCodec = u"pcm_s16le";
  // Claims a full buffer without writing to it; this test looks at sizes only and not at the
  // sound.
  encoder->OnGetAudio = [](TFFEncoder&, uint8_t*, int32_t Count) { return Count; };
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"a.wav", u"", u"", TFFEncoder::modeAudio, true));
  ASSERT_TRUE(encoder->Encode());
  EXPECT_TRUE(encoder->CloseFile(true));
  const int64_t size = out->GetSize();
  // 44 bytes are the size of the plain WAV header, so a larger file must hold samples.
  EXPECT_GT(size, 44);
  EXPECT_TRUE(encoder->CloseFile(true));
  // The second close must not write another trailer to a stream that the encoder is done with.
  EXPECT_EQ(out->GetSize(), size);
  EXPECT_FALSE(encoder->Encode());
  // Opened again on another stream.
  core::TRef<core::TMemoryStream> again = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(again.Get(), u"a.wav", u"", u"", TFFEncoder::modeAudio, true));
  EXPECT_TRUE(encoder->Encode());
  EXPECT_TRUE(encoder->CloseFile(true));
  // The same size as the first time shows that no state of the first file, such as time stamps or
  // buffered data, is carried into the second.
  EXPECT_EQ(again->GetSize(), size);
}

// A decoded video bound by the helper: every frame of it is encoded, and the
// pictures are the video's.
TEST_F(FFEncoder, AVideoThroughTheHelper) {
  const std::string video = test_support::FixtureDir("ffmpeg_videos") + "h264_420.mp4";
  core::TRef<core::TStream> input = media::StreamWrapper::Open(os::FromNativePath(video));
  ASSERT_TRUE(input);
  core::TRef<media::TFFMpegVideo> decoded = core::New<media::TFFMpegVideo>();
  // The video reads from the stream while decoding. The stream is declared first and so is
  // destroyed after the video.
  ASSERT_TRUE(decoded->Open(input.Get(), os::FromNativePath(video)));
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"libx264";
  encoder->Width = 96;
  encoder->Height = 64;
  core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
  helper->SetVideo(decoded);
  ASSERT_TRUE(helper->Attach(*encoder));
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"copy.mkv", u"-crf 0 -preset ultrafast", u"", TFFEncoder::modeVideo,
                                  true));
  int32_t steps = 0;
  while (encoder->Encode()) ++steps;
  EXPECT_TRUE(encoder->CloseFile(true));
  // One successful Encode stands for one picture, so the steps match the 50 frames that ffprobe
  // counts in the file.
  EXPECT_EQ(steps, 50);
  const std::string file = Save(*out, "copy.mkv");
  EXPECT_EQ(ProbeValue(Probe(file), "", "nb_read_frames"), "50");
  const std::string psnr = RunCommand("ffmpeg -v info -nostats -i '" + file + "' -i '" + video +
                                      "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
  ASSERT_FALSE(psnr.empty());
  // With -crf 0 x264 works without loss, so the comparison normally reports inf. The 60 dB
  // alternative leaves room for differences too small to see.
  EXPECT_TRUE(psnr == "average:inf\n" || std::atof(psnr.substr(8).c_str()) > 60) << psnr;
  // Takes the video out of the helper while the video and its stream are still alive.
  helper->SetVideo(nullptr);
}

// The resampler reads one interleaved buffer of one frame's samples: a planar
// input format (swresample would read planes that are not there), an unknown
// one, or an input rate other than the encoder's (the frame would be left
// partly filled with the samples of the one before) is refused at CreateFile.
TEST_F(FFEncoder, TheResamplerTakesOnlyInterleavedInputAtTheEncodersRate) {
  struct TCase {
    const char* What;
    // The numbers are FFmpeg's sample formats: 8 and 6 are the planar forms of float and s16, 99
    // does not exist, and 1 is plain s16. In the last row only the rate is wrong, as the encoder
    // runs at 44100 Hz by default.
    int32_t InSampleFormat, InSampleRate;
  } cases[] = {{"planar float", 8, 44100}, {"planar s16", 6, 44100}, {"unknown format", 99, 44100},
               {"another rate", 1, 48000}};
  for (const TCase& c : cases) {
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->AudioCodec = u"pcm_s16le";
    encoder->InSampleFormat = c.InSampleFormat;
    encoder->InSampleRate = c.InSampleRate;
    encoder->OnGetAudio = [](TFFEncoder&, uint8_t* Buffer, int32_t Count) {
      std::memset(Buffer, 1, size_t(Count));
      return Count;
    };
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    EXPECT_FALSE(encoder->CreateFile(out.Get(), u"a.wav", u"", u"", TFFEncoder::modeAudio, true)) << c.What;
    EXPECT_TRUE(log.HasLine("Failed to init fAudioResampler.")) << c.What;
    EXPECT_FALSE(encoder->Encode()) << c.What;
    encoder->CloseFile(true);
  }
  // A planar source already at the encoder's rate needs no conversion, and
  // so reaches the resampler as it is.
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->AudioCodec = u"pcm_s16le";
  core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
  helper->SetAudio(core::New<TMemorySource>(TAudioFormat{44100, 32, afSigned | afFloat | afPlanar, 2, 3},
                                            std::vector<uint8_t>(44100 * 8)));
  // Attach accepts the planar source and only records its format, 8, in the encoder. The refusal
  // comes from CreateFile, so an owner must check both answers.
  ASSERT_TRUE(helper->Attach(*encoder));
  EXPECT_EQ(encoder->InSampleFormat, 8);
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  EXPECT_FALSE(encoder->CreateFile(out.Get(), u"a.wav", u"", u"", TFFEncoder::modeAudio, true));
  encoder->CloseFile(true);
}

// The resampler's defaults (0 channels are stereo, format -1 is s16) also
// size the buffer the audio callback fills.
TEST_F(FFEncoder, TheResamplersDefaultsSizeTheAudioInput) {
  test_support::TLogCapture log;
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->AudioCodec = u"pcm_s16le";
  encoder->InChannelLayout = 0;
  encoder->InChannels = 0;
  encoder->InSampleFormat = -1;
  int32_t asked = 0;
  encoder->OnGetAudio = [&](TFFEncoder&, uint8_t* Buffer, int32_t Count) {
    asked = Count;
    for (int32_t i = 0; i + 1 < Count; i += 2) {
      // Different values for left and right show swapped or merged channels, which equal ones
      // would hide.
      const int16_t v = int16_t(i / 2 % 2 ? -1000 : 3000);
      std::memcpy(Buffer + i, &v, 2);
    }
    return Count;
  };
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  ASSERT_TRUE(encoder->CreateFile(out.Get(), u"a.wav", u"", u"", TFFEncoder::modeAudio, true));
  EXPECT_TRUE(encoder->Encode()) << (log.Lines().empty() ? "" : log.Lines().back());
  EXPECT_TRUE(encoder->CloseFile(true));
  // 1024 frames of two channels with 2 bytes each, 4096 bytes. If the 0 channels or the format -1
  // went into this product unchanged, the callback would be asked for a wrong amount.
  EXPECT_EQ(asked, 1024 * 2 * 2);
  const std::vector<int16_t> samples = WavSamples(Save(*out, "defaults.wav"));
  ASSERT_EQ(samples.size(), 2048u);
  EXPECT_EQ(samples[0], 3000);
  EXPECT_EQ(samples[1], -1000);
  EXPECT_EQ(samples[2047], -1000);
}

// Without a header the muxer is not set up: Encode answers false, says why,
// and writes nothing.
TEST_F(FFEncoder, NothingIsEncodedWithoutAHeader) {
  for (const uint8_t mode : {TFFEncoder::modeAudio, TFFEncoder::modeVideo, TFFEncoder::modeBoth}) {
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->AudioCodec = u"aac";
    encoder->VideoCodec = u"mpeg4";
    encoder->Width = 64;
    encoder->Height = 48;
    encoder->OnGetAudio = [](TFFEncoder&, uint8_t* Buffer, int32_t Count) {
      std::memset(Buffer, 1, size_t(Count));
      return Count;
    };
    encoder->OnGetVideoFrame = [](TFFEncoder&, AVFrame*, int32_t) { return true; };
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    // Leaving out the header is allowed, so CreateFile still answers true. The refusal comes with
    // the first Encode, before the callbacks' data gets anywhere near the stream.
    ASSERT_TRUE(encoder->CreateFile(out.Get(), u"v.mp4", u"", u"", mode, false)) << int(mode);
    EXPECT_FALSE(encoder->Encode()) << int(mode);
    EXPECT_TRUE(log.HasLine("No file header was written: nothing is encoded.")) << int(mode);
    EXPECT_FALSE(encoder->Encode()) << int(mode);
    // Without a header there must be no trailer either, so closing succeeds and the stream stays
    // empty.
    EXPECT_TRUE(encoder->CloseFile(true)) << int(mode);
    EXPECT_EQ(out->GetSize(), 0) << int(mode);
  }
}

// A frame duration whose parts are not positive, or whose denominator
// overflows when counted in half frames, does not open the video encoder.
TEST_F(FFEncoder, AnInvalidTimeBaseIsRefused) {
  struct TCase {
    const char16_t* Codec;
    // INT32_MAX / 2 + 1 is 1073741824, the smallest denominator that fails: doubled it is
    // 2147483648, one more than a signed 32-bit integer can hold. The mpeg4 rows cover a zero
    // numerator, a zero denominator and a negative numerator.
    int32_t Num, Den;
  } cases[] = {{u"libx264", 1, INT32_MAX}, {u"mpeg2video", 1, INT32_MAX / 2 + 1}, {u"mpeg4", 0, 25},
               {u"mpeg4", 1, 0}, {u"mpeg4", -1, 25}};
  for (const TCase& c : cases) {
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->VideoCodec = c.Codec;
    encoder->Width = 64;
    encoder->Height = 48;
    encoder->TimeBaseNum = c.Num;
    encoder->TimeBaseDen = c.Den;
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    EXPECT_FALSE(encoder->CreateFile(out.Get(), u"v.mkv", u"", u"", TFFEncoder::modeVideo, true)) << c.Den;
    EXPECT_TRUE(log.HasLine("Invalid video time base: " + std::to_string(c.Num) + "/" + std::to_string(c.Den)))
        << c.Den;
    encoder->CloseFile(true);
  }
  // The largest that fits in half frames still opens.
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  encoder->VideoCodec = u"mpeg2video";
  encoder->Width = 64;
  encoder->Height = 48;
  encoder->TimeBaseNum = 1001;
  encoder->TimeBaseDen = 30000;
  core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
  EXPECT_TRUE(encoder->CreateFile(out.Get(), u"v.mpg", u"", u"", TFFEncoder::modeVideo, true));
  EXPECT_TRUE(encoder->CloseFile(true));
}

// An owner that flushed a stream itself gets a true CloseFile and the same
// file as one that left the flushing to CloseFile.
TEST_F(FFEncoder, AStreamFlushedByTheOwnerIsNotFlushedAgain) {
  std::vector<int64_t> sizes;
  for (const bool flushFirst : {false, true}) {
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->AudioCodec = u"libmp3lame";
    encoder->OnGetAudio = [](TFFEncoder&, uint8_t* Buffer, int32_t Count) {
      // Writes a changing pattern into the high byte of each sample, so that the MP3 encoder has
      // real sound to work on.
      for (int32_t i = 0; i + 1 < Count; i += 2) Buffer[i + 1] = uint8_t(i * 7);
      return Count;
    };
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    ASSERT_TRUE(encoder->CreateFile(out.Get(), u"a.mp3", u"", u"", TFFEncoder::modeAudio, true));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(encoder->Encode());
    if (flushFirst) {
      // A null frame is FFmpeg's signal for the end of a stream and makes the codec hand out what
      // it still holds. A codec refuses a second such signal, so CloseFile has to know that the
      // flush already took place.
      EXPECT_TRUE(encoder->EncodeAudioEx(nullptr));
    }
    EXPECT_TRUE(encoder->CloseFile(true)) << flushFirst;
    EXPECT_FALSE(log.Contains("failed")) << flushFirst;
    sizes.push_back(out->GetSize());
  }
  // A smaller second file would mean lost packets at the end, a larger one that something was
  // written twice.
  EXPECT_EQ(sizes[0], sizes[1]);
}

// A source bound by the helper that fails, or ends before its size, ends the
// encoding with a false Encode: an owner that encodes until the source's
// position reaches its size does not wait forever. A whole source reaches
// its size, and past it the sound goes on as silence.
TEST_F(FFEncoder, ASourceThatBreaksOffEndsTheHelpersAudio) {
  struct TCase {
    const char* What;
    int32_t SourceRate;
    double DurationMs;  // 0: the samples' own
    bool Cancel;
    bool Whole;
  } cases[] = {{"whole", 44100, 0, false, true},
               {"whole, converted", 22050, 0, false, true},
               {"shorter than its size", 44100, 1100, false, false},
               {"shorter than its size, converted", 22050, 1100, false, false},
               {"cancelled reads", 44100, 0, true, false}};
  for (const TCase& c : cases) {
    test_support::TLogCapture log;
    core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
    encoder->AudioCodec = u"pcm_s16le";
    core::TRef<TMemorySource> source = core::New<TMemorySource>(
        Pcm16Stereo(c.SourceRate), std::vector<uint8_t>(size_t(c.SourceRate) * 4, 1));
    if (c.DurationMs > 0) source->SetDuration(c.DurationMs);
    source->Cancel = c.Cancel;
    core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
    helper->SetAudio(source);
    ASSERT_TRUE(helper->Attach(*encoder)) << c.What;
    core::TRef<core::TMemoryStream> out = core::New<core::TMemoryStream>();
    ASSERT_TRUE(encoder->CreateFile(out.Get(), u"a.wav", u"", u"", TFFEncoder::modeAudio, true)) << c.What;
    int32_t steps = 0;
    bool last = true;
    // The position is tested before Encode is called, so last keeps the answer of the final call
    // that was really made. A whole source leaves the loop by its position with last still true; a
    // broken one leaves it by a false Encode.
    while (steps < 1000 && helper->Audio()->Position() < helper->Audio()->Size() && (last = encoder->Encode()))
      ++steps;
    EXPECT_LT(steps, 1000) << c.What;
    EXPECT_EQ(last, c.Whole) << c.What;
    EXPECT_EQ(log.HasLine("Failed in Get Audio Callback"), !c.Whole) << c.What;
    if (c.Whole) {
      EXPECT_EQ(helper->Audio()->Position(), helper->Audio()->Size()) << c.What;
      // Position has reached the size, yet Encode succeeds once more: a finished source is
      // followed by silence, while one that stopped early is an error.
      EXPECT_TRUE(encoder->Encode()) << c.What;
    }
    // What was encoded before the source broke off still becomes a proper file, so closing
    // succeeds in both cases.
    EXPECT_TRUE(encoder->CloseFile(true)) << c.What;
  }
}

TEST_F(FFEncoder, ASourceThatCannotBeConvertedIsRefused) {
  core::TRef<TFFEncoder> encoder = core::New<TFFEncoder>();
  // Differs from the source's 44100 Hz, so the helper cannot pass the source through and has to
  // ask for a converter.
  encoder->SampleRate = 48000;
  core::TRef<TAVEncodeHelper> helper = core::New<TAVEncodeHelper>();
  // 24-bit samples have no FFmpeg sample format.
  core::TRef<TAudioSource> source = core::New<TMemorySource>(TAudioFormat{44100, 24, afSigned, 2, 3}, std::vector<uint8_t>(600));
  helper->SetAudio(source);
  test_support::TLogCapture log;
  EXPECT_FALSE(helper->Attach(*encoder));
  EXPECT_TRUE(log.HasLine("Error Set Audio Format"));
  // After the failure the helper still holds the source it was given, not null and not a half-made
  // converter.
  EXPECT_EQ(helper->Audio(), source.Get());
  // Without a source: silence in the encoder's layout.
  core::TRef<TAVEncodeHelper> silent = core::New<TAVEncodeHelper>();
  encoder->ChannelLayout = 4;
  ASSERT_TRUE(silent->Attach(*encoder));
  // Layout 4 has a single bit set, one speaker, so the channel count is 1. The silence is s16,
  // format 1, at the encoder's own 48000 Hz, so nothing about it needs a rate conversion.
  EXPECT_EQ(encoder->InChannels, 1);
  EXPECT_EQ(encoder->InChannelLayout, 4);
  EXPECT_EQ(encoder->InSampleFormat, 1);
  EXPECT_EQ(encoder->InSampleRate, 48000);
}

}  // namespace
}  // namespace publish
