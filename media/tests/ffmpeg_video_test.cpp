#include "media/ffmpeg_video.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "core/stream.h"
#include "core/tests/test_support.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_stream.h"
#include "media/ffmpeg_video_source.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace media {
namespace {

using core::test_support::ReadFileBytes;
using core::test_support::RunCommand;
using core::test_support::StreamOf;

// The videos of make_ffmpeg_videos.sh, made once per build tree (read only).
const std::string& VideoFolder() {
  static const std::string folder = test_support::FixtureDir("ffmpeg_videos");
  return folder;
}

std::string Shell(const std::string& Command) {
  auto result = RunCommand(Command);
  return std::string(result.Output.begin(), result.Output.end());
}

// One value of ffprobe's first video stream or of the container.
std::string Probe(const std::string& File, const std::string& Entry) {
  std::string out = Shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries " + Entry +
                          " -of default=nw=1:nk=1 '" + File + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A memory image of three planes, Y and half-size chroma (rounded up); with
// Pitched the rows of a plane lie evenly spaced in one block, else the plane
// reports no pitch.
class TMemoryYuvImage : public codecs::TYUVImage {
 public:
  TMemoryYuvImage(int32_t W, int32_t H, bool Pitched) : TYUVImage(W, H) {
    const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
    const int32_t sizes[3][2] = {{W, H}, {cw, ch}, {cw, ch}};
    for (int i = 0; i < 3; ++i) {
      const int32_t w = sizes[i][0], h = sizes[i][1];
      // A pitch wider than the row, as a GPU texture has.
      const int32_t pitch = w + 13;
      Memory_[i].assign(size_t(pitch) * size_t(h), 0xCD);
      raster::TScanLines rows;
      for (int32_t y = 0; y < h; ++y) rows.push_back(Memory_[i].data() + size_t(y) * size_t(pitch));
      Planes_[i] =
          core::New<raster::TSysBitmap>(raster::TSize{w, h}, raster::pfY8.Get(), rows, Pitched ? pitch : 0);
      Pitch_[i] = pitch;
    }
  }
  raster::TSysBitmap* GetPlane(int32_t Index) override {
    return Index >= 0 && Index < 3 ? Planes_[Index].Get() : nullptr;
  }
  bool IsPlaneBitmap(int32_t Index, raster::TSysBitmap* Bitmap) override {
    return Index >= 0 && Index < 3 && Bitmap == Planes_[Index].Get();
  }
  void FrameUpdated() override { ++Updates; }

  // The planes packed as raw YUV 4:2:0, as ffmpeg -f rawvideo writes them.
  std::vector<uint8_t> Packed() const {
    std::vector<uint8_t> out;
    for (int i = 0; i < 3; ++i)
      for (int32_t y = 0; y < Planes_[i]->Height(); ++y) {
        const uint8_t* row = Planes_[i]->ScanLines8(y);
        out.insert(out.end(), row, row + Planes_[i]->Width());
      }
    return out;
  }
  int32_t Updates = 0;

 private:
  std::vector<uint8_t> Memory_[3];
  core::TRef<raster::TSysBitmap> Planes_[3];
  int32_t Pitch_[3] = {};
};

size_t FrameBytes(int32_t W, int32_t H) { return size_t(W) * H + 2 * size_t((W + 1) / 2) * ((H + 1) / 2); }

struct TVideoCase {
  const char* Name;   // file in the video folder
  const char* Codec;  // VideoParams().Codec
  const char* PixelFormat;
};

class FFmpegVideoFiles : public ::testing::TestWithParam<TVideoCase> {
 protected:
  void SetUp() override {
    codecs::EnsureCodecUnits();
    ASSERT_FALSE(VideoFolder().empty()) << "the test videos could not be made";
    File = VideoFolder() + GetParam().Name;
    Reference = ReadFileBytes(File.substr(0, File.rfind('.')) + ".yuv");
  }
  core::TRef<codecs::TFrameSource> Open(bool Threads = false) {
    return CreateFFmpegVideoSource(StreamOf(ReadFileBytes(File)).Detach(), true, core::UTF8ToUTF16(File),
                                   false, Threads);
  }
  std::vector<uint8_t> ReferenceFrame(int32_t Index, int32_t W, int32_t H) const {
    const size_t n = FrameBytes(W, H);
    return {Reference.begin() + ptrdiff_t(n * size_t(Index)),
            Reference.begin() + ptrdiff_t(n * size_t(Index + 1))};
  }
  std::string File;
  std::vector<uint8_t> Reference;
};

TEST_P(FFmpegVideoFiles, ParametersAreWhatFfprobeReads) {
  auto source = Open();
  ASSERT_TRUE(source);
  const codecs::TVideoParams& p = source->VideoParams();
  EXPECT_EQ(std::to_string(p.Width), Probe(File, "stream=width"));
  EXPECT_EQ(std::to_string(p.Height), Probe(File, "stream=height"));
  EXPECT_EQ(std::to_string(p.FrameCount), Probe(File, "stream=nb_read_frames"));
  EXPECT_EQ(std::to_string(p.FrameRateNum) + "/" + std::to_string(p.FrameRateDen),
            Probe(File, "stream=avg_frame_rate"));
  // The duration of the frames, against the container's.
  const double duration = std::stod(Probe(File, "format=duration"));
  EXPECT_NEAR(codecs::VideoParamsDurationMs(p), duration * 1000, 1000 / p.FrameRate);
  EXPECT_EQ(p.Codec, GetParam().Codec);
  EXPECT_EQ(source->GetPixelFormatName(), GetParam().PixelFormat);
  EXPECT_FALSE(source->IsHardwareDecoding());
}

TEST_P(FFmpegVideoFiles, EveryFrameInTurnEqualsFfmpegsDecoding) {
  for (bool threads : {false, true}) {
    auto source = Open(threads);
    ASSERT_TRUE(source);
    const int32_t w = source->VideoParams().Width, h = source->VideoParams().Height;
    const int32_t frames = int32_t(Reference.size() / FrameBytes(w, h));
    ASSERT_EQ(frames, source->VideoParams().FrameCount);
    for (int32_t i = 0; i < frames; ++i) {
      TMemoryYuvImage image(w, h, i % 2 == 0);
      ASSERT_TRUE(source->SeekFrame(i)) << "frame " << i;
      ASSERT_TRUE(source->ReadFrame(&image)) << "frame " << i;
      EXPECT_EQ(image.Updates, 1);
      ASSERT_TRUE(image.Packed() == ReferenceFrame(i, w, h)) << "frame " << i << " threads " << threads;
    }
  }
}

TEST_P(FFmpegVideoFiles, RandomSeeksGiveTheFramesOfSequentialDecoding) {
  auto source = Open();
  ASSERT_TRUE(source);
  const int32_t w = source->VideoParams().Width, h = source->VideoParams().Height;
  const int32_t frames = source->VideoParams().FrameCount;
  std::mt19937 random(7);
  for (int n = 0; n < 20; ++n) {
    const int32_t index = int32_t(random() % uint32_t(frames));
    TMemoryYuvImage image(w, h, true);
    ASSERT_TRUE(source->SeekFrame(index)) << "frame " << index;
    ASSERT_TRUE(source->ReadFrame(&image));
    ASSERT_TRUE(image.Packed() == ReferenceFrame(index, w, h)) << "frame " << index;
  }
}

TEST_P(FFmpegVideoFiles, BeyondTheEndTheLastFrameStaysCurrent) {
  auto source = Open();
  ASSERT_TRUE(source);
  const int32_t w = source->VideoParams().Width, h = source->VideoParams().Height;
  const int32_t last = int32_t(Reference.size() / FrameBytes(w, h)) - 1;
  for (int32_t request : {last + 40, last + 1000, last}) {
    TMemoryYuvImage image(w, h, false);
    ASSERT_TRUE(source->SeekFrame(request)) << request;
    ASSERT_TRUE(source->ReadFrame(&image));
    EXPECT_TRUE(image.Packed() == ReferenceFrame(last, w, h)) << request;
    EXPECT_EQ(static_cast<TVideoSource2*>(source.Get())->CurrentFrame(), last);
  }
}

TEST_P(FFmpegVideoFiles, BitmapsEqualFfmpegsConversionToBgr) {
  auto source = Open();
  ASSERT_TRUE(source);
  const int32_t w = source->VideoParams().Width, h = source->VideoParams().Height;
  for (int32_t bits : {24, 32}) {
    const std::string format = bits == 24 ? "bgr24" : "bgra";
    const auto ref = RunCommand("ffmpeg -nostdin -v error -autorotate 0 -i '" + File +
                                "' -frames:v 3 -sws_flags bicubic -f rawvideo -pix_fmt " + format + " -");
    ASSERT_TRUE(ref.Ok);
    const size_t frame = size_t(w) * h * size_t(bits / 8);
    ASSERT_EQ(ref.Output.size(), 3 * frame);
    for (int32_t i = 0; i < 3; ++i) {
      auto bitmap = core::New<raster::TDirectBitmap>(
          w, h, bits == 24 ? raster::pfR8G8B8.Get() : raster::pfA8R8G8B8.Get());
      ASSERT_TRUE(source->SeekFrame(i));
      ASSERT_TRUE(source->ReadFrameBitmap(bitmap.Get()));
      for (int32_t y = 0; y < h; ++y)
        ASSERT_EQ(std::memcmp(bitmap->Lines8(y),
                              ref.Output.data() + frame * size_t(i) + size_t(y) * size_t(w) * (bits / 8),
                              size_t(w) * (bits / 8)),
                  0)
            << format << " frame " << i << " row " << y;
    }
  }
}

TEST_P(FFmpegVideoFiles, CutOrDamagedFilesFailWithoutHarm) {
  const std::vector<uint8_t> whole = ReadFileBytes(File);
  std::mt19937 random(11);
  std::vector<std::vector<uint8_t>> variants;
  for (size_t keep : {size_t(0), size_t(100), whole.size() / 10, whole.size() / 2, whole.size() - 7})
    variants.emplace_back(whole.begin(), whole.begin() + ptrdiff_t(keep));
  for (int n = 0; n < 4; ++n) {
    std::vector<uint8_t> damaged = whole;
    for (int k = 0; k < 40; ++k)
      damaged[whole.size() / 8 + random() % (whole.size() * 7 / 8)] ^= uint8_t(1 + random() % 255);
    variants.push_back(std::move(damaged));
  }
  for (size_t v = 0; v < variants.size(); ++v) {
    auto source = CreateFFmpegVideoSource(StreamOf(variants[v]).Detach(), true, u"cut", false, v % 2 == 1);
    if (v == 0 || v == 1) {
      EXPECT_FALSE(source) << "variant " << v;
    }
    if (!source) continue;
    const int32_t w = source->VideoParams().Width, h = source->VideoParams().Height;
    const int32_t frames = std::max(source->VideoParams().FrameCount, 1);
    TMemoryYuvImage image(w, h, true);
    for (int32_t i = 0; i < frames + 3; ++i) {
      if (source->SeekFrame(i)) source->ReadFrame(&image);
    }
    for (int n = 0; n < 10; ++n) {
      if (source->SeekFrame(int32_t(random() % uint32_t(frames + 5)))) source->ReadFrame(&image);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FFmpegVideoFiles,
                         ::testing::Values(TVideoCase{"h264_420.mp4", "H264", "YUV420P"},
                                           TVideoCase{"h264_422.mkv", "H264", "Unknown #4"},
                                           TVideoCase{"vp9_420_odd.webm", "VP9", "YUV420P"},
                                           TVideoCase{"mpeg4.avi", "MPEG4", "YUV420P"},
                                           TVideoCase{"mjpeg_422_odd.avi", "OTHER", "Unknown #13"}),
                         [](const auto& Info) {
                           std::string name = Info.param.Name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

class FFmpegVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    codecs::EnsureCodecUnits();
    ASSERT_FALSE(VideoFolder().empty());
  }
};

// What ffmpeg shows after an accurate seek to the time of Index.
std::vector<uint8_t> FfmpegFrameAt(const std::string& File, int32_t Index, double FrameRate) {
  char time[32];
  std::snprintf(time, sizeof time, "%.6f", Index / FrameRate);
  const auto ref = RunCommand(std::string("ffmpeg -nostdin -v error -ss ") + time + " -i '" + File +
                              "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
  return ref.Ok ? ref.Output : std::vector<uint8_t>{};
}

// Seeks to random frames and to the frames just before and at the first key
// frames, against ffmpeg's accurate seek, in the shared videos and in an
// MPEG-4 AVI with open groups of B-frames made here: the frames shown just
// before a key frame come after it in the file and need the group before it.
TEST_F(FFmpegVideo, SeeksMatchFfmpegsAccurateSeeking) {
  core::test_support::TTempFolder scratch;
  const std::string src = "testsrc2=size=96x64:rate=25:duration=2,noise=alls=12:allf=t";
  const std::string mpeg4Open = scratch.Path() + "/mpeg4_bframes.avi";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i '" + src +
                         "' -c:v mpeg4 -q:v 4 -bf 2 -g 12 '" + mpeg4Open + "'")
                  .Ok);
  struct TSeekCase {
    std::string File;
    int32_t KeyInterval;  // frames between key frames, 0 for none checked
  };
  const TSeekCase cases[] = {{VideoFolder() + "h264_420.mp4", 12},
                             {VideoFolder() + "vp9_420_odd.webm", 9},
                             {VideoFolder() + "mjpeg_422_odd.avi", 0},
                             {mpeg4Open, 12}};
  for (const TSeekCase& c : cases) {
    SCOPED_TRACE(c.File);
    auto source = CreateFFmpegVideoSource(StreamOf(ReadFileBytes(c.File)).Detach(), true, u"v", false, false);
    ASSERT_TRUE(source);
    const auto& p = source->VideoParams();
    ASSERT_GT(p.FrameCount, 0);
    std::vector<int32_t> indices;
    std::mt19937 random(5);
    for (int n = 0; n < 6; ++n) indices.push_back(int32_t(random() % uint32_t(p.FrameCount)));
    for (int32_t key = c.KeyInterval; c.KeyInterval > 0 && key <= 2 * c.KeyInterval && key < p.FrameCount;
         key += c.KeyInterval)
      for (int32_t i = std::max(key - 3, 0); i <= key; ++i) indices.push_back(i);
    for (int32_t index : indices) {
      const std::vector<uint8_t> ref = FfmpegFrameAt(c.File, index, p.FrameRate);
      ASSERT_FALSE(ref.empty());
      TMemoryYuvImage image(p.Width, p.Height, true);
      ASSERT_TRUE(source->SeekFrame(index)) << index;
      ASSERT_TRUE(source->ReadFrame(&image)) << index;
      EXPECT_TRUE(image.Packed() == ref) << "frame " << index;
    }
  }
}

TEST_F(FFmpegVideo, RotationComesFromTheDisplayMatrix) {
  const std::string file = VideoFolder() + "h264_rot90.mp4";
  auto source = CreateFFmpegVideoSource(StreamOf(ReadFileBytes(file)).Detach(), true, u"r", false, false);
  ASSERT_TRUE(source);
  // ffprobe gives the matrix's angle counter-clockwise; the source answers
  // the clockwise turn.
  const int32_t angle = std::stoi(Probe(file, "stream_side_data=rotation"));
  EXPECT_EQ(source->VideoParams().Rotation, ((-angle % 360) + 360) % 360);
  EXPECT_EQ(source->VideoParams().Rotation, 270);
}

bool FFmpegMapped() {
  return core::test_support::ReadAll("/proc/self/maps").find("libavcodec") != std::string::npos;
}

// In a fresh process: nothing but linking the library installs the FFmpeg
// source, and the libraries are opened only when a video is first asked for.
void VideoParameterLookupOfAFreshProgram(const std::string& Folder) {
  const bool loadedBefore = FFmpegMapped();
  const codecs::TVideoParams p = codecs::GetVideoFileParams(core::UTF8ToUTF16(Folder + "mpeg4.avi"));
  const bool ok = p.Width == 64 && p.Height == 48 && p.FrameCount == 30 && p.Codec == "MPEG4";
  // Not a video: the empty record.
  const bool empty =
      codecs::GetVideoFileParams(core::UTF8ToUTF16(Folder + "mpeg4.yuv")) == codecs::TVideoParams();
  // The GIF source lies in front and takes the GIF files; the rest come here.
  auto open = [&Folder](const char* Name) {
    return codecs::CreateFrameSource(StreamOf(ReadFileBytes(Folder + Name)).Detach(), true,
                                     core::UTF8ToUTF16(Folder + Name));
  };
  auto gif = open("anim.gif"), video = open("h264_420.mp4");
  const bool order =
      gif && !dynamic_cast<TVideoSource2*>(gif.Get()) && video && dynamic_cast<TVideoSource2*>(video.Get());
  std::exit(!loadedBefore && ok && empty && order && FFmpegMapped() ? 0 : 1);
}

TEST(FFmpegVideoUnit, InstalledBeforeMainAndLoadedAtFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = VideoFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EXIT(VideoParameterLookupOfAFreshProgram(folder), ::testing::ExitedWithCode(0), "");
}

// A stream over Bytes that counts the bytes read and whose reads fail while
// FailReads is set (a disk or network that gives up midway).
class TFlakyStream : public core::TStream {
 public:
  explicit TFlakyStream(std::vector<uint8_t> Bytes) : Bytes_(std::move(Bytes)) {}
  int64_t GetPosition() override { return Position_; }
  void SetPosition(int64_t Position) override { Position_ = std::clamp<int64_t>(Position, 0, GetSize()); }
  int64_t GetSize() override { return int64_t(Bytes_.size()); }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (FailReads) throw core::EStreamReadError("read failed");
    const int32_t n = int32_t(std::min<int64_t>(Count, GetSize() - Position_));
    std::memcpy(Buffer.data() + Offset, Bytes_.data() + Position_, size_t(n));
    Position_ += n;
    BytesRead += n;
    return n;
  }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t) override { return 0; }
  int64_t BytesRead = 0;
  bool FailReads = false;

 private:
  std::vector<uint8_t> Bytes_;
  int64_t Position_ = 0;
};

TEST_F(FFmpegVideo, SeeksInAStreamThatStartsLateLandNearTheTarget) {
  const std::string file = VideoFolder() + "h264_offset.mp4";
  const std::vector<uint8_t> reference = ReadFileBytes(VideoFolder() + "h264_offset.yuv");
  auto stream = core::New<TFlakyStream>(ReadFileBytes(file));
  auto source = CreateFFmpegVideoSource(stream.Get(), false, u"offset.mp4", false, false);
  ASSERT_TRUE(source);
  ASSERT_EQ(Probe(file, "stream=start_time"), "1000.000000");
  const size_t frame = FrameBytes(128, 96);
  ASSERT_EQ(reference.size(), 100 * frame);
  for (int32_t index : {90, 60, 75, 30}) {
    stream->BytesRead = 0;
    TMemoryYuvImage image(128, 96, true);
    ASSERT_TRUE(source->SeekFrame(index)) << index;
    ASSERT_TRUE(source->ReadFrame(&image)) << index;
    EXPECT_TRUE(image.Packed() ==
                std::vector<uint8_t>(reference.begin() + ptrdiff_t(frame * size_t(index)),
                                     reference.begin() + ptrdiff_t(frame * size_t(index + 1))))
        << index;
    // From the key frame before the target, not from the file's start.
    EXPECT_LT(stream->BytesRead, stream->GetSize() / 3) << index;
  }
}

TEST_F(FFmpegVideo, ASeekDecodesAtMostItsLimit) {
  auto stream = StreamOf(ReadFileBytes(VideoFolder() + "mpeg4_onekey.avi"));
  auto video = core::New<TFFMpegVideo>();
  ASSERT_TRUE(video->Open(stream.Get(), u"onekey.avi"));
  ASSERT_EQ(video->FrameCount(), 50);
  // Frame 40 lies 40 frames after the only key frame.
  video->MaxSeekDecodes = 5;
  EXPECT_TRUE(video->SeekTo(1600000));
  EXPECT_FALSE(video->CurrentFrame());
  EXPECT_LT(video->LastFrameTime(), 1600000 - 20000);
  video->MaxSeekDecodes = 100;
  EXPECT_TRUE(video->SeekTo(1600000));
  EXPECT_TRUE(video->CurrentFrame());
  EXPECT_EQ(video->LastFrameTime(), 1600000);
}

TEST_F(FFmpegVideo, AfterAFailedRequestTheNextOneSeeks) {
  const std::string file = VideoFolder() + "h264_420.mp4";
  const std::vector<uint8_t> reference = ReadFileBytes(VideoFolder() + "h264_420.yuv");
  auto stream = core::New<TFlakyStream>(ReadFileBytes(file));
  auto source = CreateFFmpegVideoSource(stream.Get(), false, u"v.mp4", false, false);
  ASSERT_TRUE(source);
  const size_t frame = FrameBytes(96, 64);
  ASSERT_TRUE(source->SeekFrame(20));
  stream->FailReads = true;
  EXPECT_FALSE(source->SeekFrame(45));
  stream->FailReads = false;
  // Frame 1 lies within the stepping window of "no frame" (-1): it must be
  // sought, not stepped to from wherever the failed request left the decoder.
  TMemoryYuvImage image(96, 64, true);
  ASSERT_TRUE(source->SeekFrame(1));
  ASSERT_TRUE(source->ReadFrame(&image));
  EXPECT_TRUE(image.Packed() == std::vector<uint8_t>(reference.begin() + ptrdiff_t(frame),
                                                     reference.begin() + ptrdiff_t(2 * frame)));
  EXPECT_EQ(static_cast<TVideoSource2*>(source.Get())->CurrentFrame(), 1);
}

// A YUV4MPEG2 stream of three 16 x 16 frames with the frame-rate field Rate;
// frame I is grey level 40 I.
std::vector<uint8_t> Y4mOfRate(const std::string& Rate) {
  std::string text = "YUV4MPEG2 W16 H16 F" + Rate + " Ip A1:1 C420jpeg\n";
  for (int i = 0; i < 3; ++i) text += "FRAME\n" + std::string(16 * 16 * 3 / 2, char(40 * i));
  return {text.begin(), text.end()};
}

TEST_F(FFmpegVideo, ExtremeFrameRatesAndRequestsStayInRange) {
  // Zero, negative and zero-denominator rates, and rates whose frame times
  // no integer holds; requests before the start, past the end and at the
  // limits of the index type (undefined arithmetic stops the sanitised run).
  for (const char* rate : {"0:1", "-25:1", "25:0", "1:2147483647", "2147483647:1", "25:1"}) {
    auto source = CreateFFmpegVideoSource(StreamOf(Y4mOfRate(rate)).Detach(), true, u"r.y4m", false, false);
    ASSERT_TRUE(source) << rate;
    auto* video = static_cast<TVideoSource2*>(source.Get());
    for (int32_t request : {INT32_MAX, 40}) source->SeekFrame(request);
    const std::pair<int32_t, int32_t> requests[] = {{1, 1}, {-5, 0}, {2, 2}, {INT32_MIN, 0}, {0, 0}};
    for (auto [request, shown] : requests) {
      TMemoryYuvImage image(16, 16, true);
      ASSERT_TRUE(source->SeekFrame(request)) << rate << " " << request;
      ASSERT_TRUE(source->ReadFrame(&image));
      EXPECT_EQ(image.Packed()[0], 40 * shown) << rate << " " << request;
      EXPECT_EQ(video->CurrentFrame(), shown) << rate << " " << request;
    }
  }
}

TEST_F(FFmpegVideo, PastTheEndOfAFileWithoutIndexTheLastFrameIsShown) {
  auto source = CreateFFmpegVideoSource(StreamOf(Y4mOfRate("25:1")).Detach(), true, u"r.y4m", false, false);
  ASSERT_TRUE(source);
  for (int32_t request : {40, INT32_MAX, 3}) {
    TMemoryYuvImage image(16, 16, true);
    ASSERT_TRUE(source->SeekFrame(request)) << request;
    ASSERT_TRUE(source->ReadFrame(&image));
    EXPECT_EQ(image.Packed()[0], 80) << request;
    EXPECT_EQ(static_cast<TVideoSource2*>(source.Get())->CurrentFrame(), 2) << request;
  }
}

// Sources on several threads at once, each frame against ffmpeg's; sources
// made on one thread and freed on another. The decoders run without threads
// of their own: FFmpeg's frame threads hand buffers over through atomics of
// the uninstrumented libraries, which the thread sanitizer cannot see.
TEST(FFmpegThreads, ManySourcesDecodeAtOnce) {
  codecs::EnsureCodecUnits();
  ASSERT_FALSE(VideoFolder().empty());
  const char* names[] = {"h264_420.mp4", "vp9_420_odd.webm", "mpeg4.avi", "h264_422.mkv"};
  std::vector<core::TRef<codecs::TFrameSource>> handed(8);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const std::string file = VideoFolder() + names[t % 4];
      const std::vector<uint8_t> reference = ReadFileBytes(file.substr(0, file.rfind('.')) + ".yuv");
      auto source = CreateFFmpegVideoSource(StreamOf(ReadFileBytes(file)).Detach(), true,
                                            core::UTF8ToUTF16(file), false, false);
      if (!source) {
        ++failures;
        return;
      }
      const int32_t w = source->VideoParams().Width, h = source->VideoParams().Height;
      const size_t n = FrameBytes(w, h);
      for (int32_t i = 0; i < int32_t(reference.size() / n); i += 1 + t % 3) {
        TMemoryYuvImage image(w, h, true);
        if (!source->SeekFrame(i) || !source->ReadFrame(&image) ||
            image.Packed() != std::vector<uint8_t>(reference.begin() + ptrdiff_t(n * size_t(i)),
                                                   reference.begin() + ptrdiff_t(n * size_t(i + 1))))
          ++failures;
      }
      handed[size_t(t)] = source;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Freed on other threads than the ones that made them.
  std::thread([&handed] {
    for (auto& source : handed) source.Reset();
  }).join();
}

// In a fresh process: the program ends while sources live, one held by a
// static (freed in static teardown) with decoder threads running, one mid-use.
core::TRef<codecs::TFrameSource> g_SourceAtExit;

void ExitWithSourcesAlive(const std::string& Folder) {
  g_SourceAtExit = CreateFFmpegVideoSource(StreamOf(ReadFileBytes(Folder + "h264_420.mp4")).Detach(), true,
                                           u"a.mp4", false, true);
  static auto second = CreateFFmpegVideoSource(StreamOf(ReadFileBytes(Folder + "vp9_420_odd.webm")).Detach(),
                                               true, u"b.webm", false, true);
  const bool ok = g_SourceAtExit && second && g_SourceAtExit->SeekFrame(30) && second->SeekFrame(5);
  std::exit(ok ? 0 : 1);
}

TEST(FFmpegVideoExit, SourcesStillAliveAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = VideoFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EXIT(ExitWithSourcesAlive(folder), ::testing::ExitedWithCode(0), "");
}

// Collects the lines of the process log while it lives (one thread).
TEST_F(FFmpegVideo, AudioOnlyFileOpensWithoutVideo) {
  ::test_support::TLogCapture log;
  auto bytes = StreamOf(ReadFileBytes(VideoFolder() + "audio_only.wav"));
  auto video = core::New<TFFMpegVideo>();
  EXPECT_TRUE(video->Open(bytes.Get(), u"a.wav"));
  EXPECT_EQ(video->VideoStreamCount(), 0);
  EXPECT_EQ(video->FrameCount(), 0);
  EXPECT_FALSE(video->DecodeFrame(kTakeAnyFrame));
  EXPECT_TRUE(log.HasLine("ffmpeg: no video stream."));
  EXPECT_FALSE(CreateFFmpegVideoSource(bytes.Get(), false, u"a.wav", false, false));
}

TEST_F(FFmpegVideo, UnknownDataGivesFfmpegsErrorText) {
  std::vector<uint8_t> noise(5000);
  std::mt19937 random(3);
  for (auto& b : noise) b = uint8_t(random());
  auto stream = core::New<TFFAVStream>();
  std::vector<uint8_t> text(5000, 'a'), zeros(5000, 0);
  for (auto* bytes : {&text, &zeros}) {
    EXPECT_FALSE(stream->Open(StreamOf(*bytes).Get(), u"noise.bin"));
    EXPECT_EQ(stream->ErrorText(), u"noise.bin: Invalid data found when processing input");
  }
  // Noise may pass for a stream of some format that then fails: FFmpeg's
  // own text of that failure.
  EXPECT_FALSE(stream->Open(StreamOf(noise).Get(), u"noise.bin"));
  EXPECT_EQ(stream->ErrorText().rfind(u"noise.bin: ", 0), 0u);
  EXPECT_GT(stream->ErrorText().size(), 11u);
}

// A container is read from the stream given and nothing else: a playlist
// naming other files or addresses (HLS) does not make FFmpeg open them, so a
// file cannot show the contents of another one or reach the network.
TEST_F(FFmpegVideo, APlaylistDoesNotOpenTheFilesItNames) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / ("xyl_hls_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string segment = dir + "/seg.ts";
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i '" + VideoFolder() +
                         "h264_420.mp4' -c copy -f mpegts '" + segment + "'")
                  .Ok);
  for (const std::string& entry : {segment, "file:" + segment}) {
    const std::string playlist =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
        "#EXTINF:2.0,\n" +
        entry + "\n#EXT-X-ENDLIST\n";
    const std::vector<uint8_t> bytes(playlist.begin(), playlist.end());
    for (const char16_t* name : {u"list.m3u8", u"clip.mp4"}) {
      EXPECT_FALSE(CreateFFmpegVideoSource(StreamOf(bytes).Detach(), true, name, false, false))
          << entry << " as " << core::UTF16ToUTF8(name);
    }
  }
  // A concat list opens a container of its own for each file it names.
  const std::string list = "ffconcat version 1.0\nfile seg.ts\n";
  const std::vector<uint8_t> bytes(list.begin(), list.end());
  EXPECT_FALSE(CreateFFmpegVideoSource(StreamOf(bytes).Detach(), true, core::UTF8ToUTF16(dir + "/clip.mp4"),
                                       false, false));
  std::filesystem::remove_all(dir);
}

TEST(FFmpegErrorText, ComesFromFfmpeg) {
  // AVERROR_EOF: the tag "EOF " negated.
  EXPECT_EQ(FFmpegErrorText(u"", -541478725), u"End of file");
  EXPECT_EQ(FFmpegErrorText(u"f.mp4", -2), u"f.mp4: No such file or directory");
  EXPECT_EQ(FFmpegErrorText(u"", -1234567), u"Error number -1234567 occurred");
  // Windows socket numbers mean nothing here.
  EXPECT_EQ(FFmpegErrorText(u"", -10004), u"Error number -10004 occurred");
}

TEST_F(FFmpegVideo, CopiesRefuseAFrameOfAnotherSize) {
  auto source = CreateFFmpegVideoSource(StreamOf(ReadFileBytes(VideoFolder() + "h264_420.mp4")).Detach(),
                                        true, u"v", false, false);
  ASSERT_TRUE(source);
  for (auto [w, h] : {std::pair{95, 64}, std::pair{96, 65}, std::pair{200, 200}, std::pair{8, 8}}) {
    TMemoryYuvImage image(w, h, w % 2 == 0);
    EXPECT_FALSE(source->ReadFrame(&image)) << w << "x" << h;
    auto bitmap = core::New<raster::TDirectBitmap>(w, h, raster::pfR8G8B8.Get());
    EXPECT_FALSE(source->ReadFrameBitmap(bitmap.Get())) << w << "x" << h;
  }
}

TEST_F(FFmpegVideo, HugeClaimedFrameSizeIsRefusedAtOnce) {
  // A YUV4MPEG2 header claiming 30000 x 30000 frames, then a few bytes.
  const std::string header = "YUV4MPEG2 W30000 H30000 F25:1 Ip A1:1 C420jpeg\nFRAME\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.resize(bytes.size() + 4096, 0x80);
  EXPECT_FALSE(CreateFFmpegVideoSource(StreamOf(bytes).Detach(), true, u"huge.y4m", false, false));
}

TEST_F(FFmpegVideo, WithoutADeviceHardwareRequestsDecodeInSoftware) {
  ASSERT_FALSE(HardwareDecodingAvailable()) << "this machine has a decoding device; the case needs none";
  std::vector<core::TRef<codecs::TFrameSource>> sources;
  for (int i = 0; i < 11; ++i) {
    sources.push_back(CreateFFmpegVideoSource(
        StreamOf(ReadFileBytes(VideoFolder() + "h264_420.mp4")).Detach(), true, u"v", true, false));
    ASSERT_TRUE(sources.back());
    EXPECT_FALSE(sources.back()->IsHardwareDecoding());
  }
  EXPECT_EQ(HardwareGrantCount(), 0);
  TMemoryYuvImage image(96, 64, true);
  EXPECT_TRUE(sources.back()->SeekFrame(30));
  EXPECT_TRUE(sources.back()->ReadFrame(&image));
}

TEST(FFmpegVideoSource, AspectClasses) {
  const std::pair<float, int32_t> cases[] = {{0, 0}, {1.7777f, 1}, {1.3334f, 2}, {1.85f, 0}, {16.f / 9, 1}};
  for (auto [aspect, kind] : cases) EXPECT_EQ(ClassifyAspect(aspect), kind) << aspect;
}

TEST(FFmpegLoader, LibraryFileNamesAreDebiansSonames) {
  EXPECT_EQ(TFFLoader::LibraryFileName("avutil", 57), "libavutil.so.57");
  EXPECT_EQ(TFFLoader::LibraryFileName("", 57), "");
  TFFLoader loader;
  EXPECT_EQ(loader.Entries[5].Companion, "postproc");
  EXPECT_TRUE(loader.Entries[7].BaseName.empty());
}

// The library path of a soname known to the system's loader. ldconfig lives in sbin, which
// the PATH of an ordinary user (or of an empty environment) leaves out.
std::string SystemLibrary(const std::string& Soname) {
  const std::string path =
      Shell("PATH=\"$PATH:/usr/sbin:/sbin\" ldconfig -p | sed -n 's/.*" + Soname + " .*=> //p' | head -n1");
  return path.substr(0, path.find('\n'));
}

// In a fresh process: a folder with avutil but not swscale fails, again at
// once for the same folder; the system's libraries then load.
void FolderWithoutSwscaleFailsThenTheSystemLoads() {
  const std::string dir = std::filesystem::temp_directory_path() / ("xyl_fflib_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(SystemLibrary("libavutil.so.57"), dir + "/libavutil.so.57");
  SetFFmpegLibraryFolder(core::UTF8ToUTF16(dir));
  const bool first = LoadFFmpegLibraries();
  const bool second = LoadFFmpegLibraries();
  SetFFmpegLibraryFolder(u"");
  const bool system = LoadFFmpegLibraries();
  SetFFmpegLibraryFolder(u"/nowhere");
  const bool after = LoadFFmpegLibraries();
  std::filesystem::remove_all(dir);
  std::exit(!first && !second && system && after ? 0 : 1);
}

TEST(FFmpegLoader, FailedFolderIsNotRetriedAndAnotherIs) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FolderWithoutSwscaleFailsThenTheSystemLoads(), ::testing::ExitedWithCode(0), "");
}

// In a fresh process: threads that load at once all succeed, and the
// libraries are bound once.
void ConcurrentLoads() {
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&ok] { ok += LoadFFmpegLibraries() ? 1 : 0; });
  for (auto& t : threads) t.join();
  std::exit(ok == 8 ? 0 : 1);
}

// In a fresh process: codec folders that do not hold FFmpeg give no source
// (and no crash), each tried once; a folder of links to the real libraries
// then decodes.
void BogusCodecFolders(const std::string& Video) {
  namespace fs = std::filesystem;
  const std::string root = fs::temp_directory_path() / ("xyl_ffbogus_" + std::to_string(getpid()));
  auto folder = [&root](const std::string& Name) {
    fs::create_directories(root + "/" + Name);
    return root + "/" + Name;
  };
  const std::string missing = root + "/missing";
  const std::string text = folder("text");
  core::test_support::WriteAll(text + "/libavutil.so.57", "not a library\n");
  const std::string other = folder("other");  // a library that is not FFmpeg
  fs::create_symlink(SystemLibrary("libz.so.1"), other + "/libavutil.so.57");
  const std::string older = folder("older");  // avutil of the wrong major version under the soname
  fs::create_symlink(SystemLibrary("libz.so.1"), older + "/libavutil.so.56");
  const std::string good = folder("good");
  for (const char* name : {"libavutil.so.57", "libswscale.so.6", "libswresample.so.4", "libavcodec.so.59",
                           "libavformat.so.59", "libpostproc.so.56", "libavfilter.so.8"})
    fs::create_symlink(SystemLibrary(name), good + "/" + name);
  const std::vector<uint8_t> bytes = ReadFileBytes(Video);
  auto opens = [&bytes] {
    return bool(CreateFFmpegVideoSource(StreamOf(bytes).Detach(), true, u"v.mp4", false, false));
  };
  bool ok = true;
  for (const std::string& dir : {missing, text, other, older, missing + "//", root}) {
    SetFFmpegLibraryFolder(core::UTF8ToUTF16(dir));
    ok = !opens() && !opens() && ok;
  }
  SetFFmpegLibraryFolder(core::UTF8ToUTF16(good));
  ok = opens() && ok;
  fs::remove_all(root);
  std::exit(ok ? 0 : 1);
}

TEST(FFmpegLoader, FoldersWithoutFfmpegGiveNoSourceAndAGoodOneLoads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string folder = VideoFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EXIT(BogusCodecFolders(folder + "h264_420.mp4"), ::testing::ExitedWithCode(0), "");
}

TEST(FFmpegLoader, ConcurrentFirstLoadsAllSucceed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConcurrentLoads(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace media
