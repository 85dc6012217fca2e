// The video preview pictures of the image codecs, over the FFmpeg frame
// source, compared with the frame ffmpeg itself decodes.
#include "graphics/codecs/video_preview.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "media/ffmpeg_loader.h"
#include "media/media_units.h"
#include "media/tests/audio_test_util.h"

namespace media {
namespace {

using media_test::Capture;
using media_test::RunTool;
using media_test::TScratch;
using media_test::U;

// BT.601 limited range, as the formula goes, in floating point.
uint8_t Channel(double V) { return uint8_t(std::clamp(std::lround(V), 0L, 255L)); }
uint32_t Bt601(int Y, int Cb, int Cr) {
  const double L = 1.164383 * (Y - 16);
  const uint8_t R = Channel(L + 1.596027 * (Cr - 128));
  const uint8_t G = Channel(L - 0.391762 * (Cb - 128) - 0.812968 * (Cr - 128));
  const uint8_t B = Channel(L + 2.017232 * (Cb - 128));
  return 0xFF000000u | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
}

int MaxChannelDifference(uint32_t A, uint32_t B) {
  int worst = 0;
  for (int s = 0; s < 24; s += 8)
    worst = std::max(worst, std::abs(int((A >> s) & 255) - int((B >> s) & 255)));
  return worst;
}

class VideoPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMediaUnits();
    ASSERT_TRUE(LoadFFmpegLibraries());
  }
  TScratch Scratch_;
};

struct TPreviewCase {
  const char* Name;
  int Width, Height, Frames;
  int Expected;  // the frame shown
};

// 25 fps: the frame at 10 s (250) or the middle of a shorter video.
TEST_F(VideoPreview, ShowsTheFrameFFmpegGivesAtThatTime) {
  const TPreviewCase cases[] = {
      {"short", 96, 64, 100, 50}, {"long", 64, 48, 300, 150}, {"odd", 95, 63, 30, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Scratch_.Path(std::string(c.Name) + ".mp4");
    ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i testsrc=s=" + std::to_string(c.Width) + "x" +
                        std::to_string(c.Height) + ":r=25 -frames:v " + std::to_string(c.Frames) +
                        " -pix_fmt yuv420p -c:v mpeg4 -q:v 3 '" + file + "'"));
    const std::string select =
        " -vf \"select=eq(n\\," + std::to_string(c.Expected) + ")\" -vsync 0 -frames:v 1";
    const std::vector<uint8_t> yuv = Capture(
        "ffmpeg -v error -i '" + file + "'" + select + " -f rawvideo -pix_fmt yuv420p -", Scratch_.Path("y"));
    const int cw = (c.Width + 1) / 2, ch = (c.Height + 1) / 2;
    ASSERT_EQ(yuv.size(), size_t(c.Width * c.Height + 2 * cw * ch));
    core::TRef<raster::TImage> image = raster::LoadImageFile(U(file));
    ASSERT_TRUE(image);
    auto* store = dynamic_cast<codecs::TVideoPreviewImage*>(image->Store());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(image->Params().Size.Width, c.Width);
    EXPECT_EQ(image->Params().Size.Height, c.Height);
    store->ExtractPreview();
    codecs::TDirectYUVImage* preview = store->Preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(store->Source(), nullptr);
    // The planes are the decoded frame itself.
    const uint8_t* planes[3] = {yuv.data(), yuv.data() + c.Width * c.Height,
                                yuv.data() + c.Width * c.Height + cw * ch};
    for (int p = 0; p < 3; ++p) {
      auto* plane = static_cast<raster::TSysDirectWrapper*>(preview->GetPlane(p))->Bitmap();
      const int w = p ? cw : c.Width, h = p ? ch : c.Height;
      for (int y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(plane->Lines8(y), planes[p] + y * w, size_t(w)))
            << "plane " << p << " row " << y;
    }
    // The picture: the frame's colours between the film bands.
    raster::TDirectBitmap* shown = image->GetDirectBitmap();
    ASSERT_EQ(shown->Width(), c.Width);
    const int band = int(std::lround(58.0 * c.Height / 187));
    int worst = 0;
    for (int y = 0; y < c.Height; ++y)
      for (int x = band; x < c.Width - band; ++x) {
        const uint32_t want = Bt601(planes[0][y * c.Width + x], planes[1][(y / 2) * cw + x / 2],
                                    planes[2][(y / 2) * cw + x / 2]);
        worst = std::max(worst, MaxChannelDifference(shown->Lines32(y)[x], want));
      }
    EXPECT_LE(worst, 1);
  }
}

// A video turned by 90 degrees announces its height as width; the film bands
// lie along the top and bottom.
TEST_F(VideoPreview, RotatedVideoTurnsUpright) {
  const std::string plain = Scratch_.Path("p.mp4"), file = Scratch_.Path("r.mp4");
  ASSERT_TRUE(
      RunTool("ffmpeg -v error -y -f lavfi -i color=c=red:s=80x48:r=25 -frames:v 20 -pix_fmt yuv420p "
              "-c:v mpeg4 '" +
              plain + "'"));
  // The container's display matrix: a quarter turn (ffmpeg writes the tag
  // only when the stream is copied).
  ASSERT_TRUE(
      RunTool("ffmpeg -v error -y -i '" + plain + "' -c copy -metadata:s:v:0 rotate=90 '" + file + "'"));
  core::TRef<raster::TImage> image = raster::LoadImageFile(U(file));
  ASSERT_TRUE(image);
  ASSERT_NE(dynamic_cast<codecs::TVideoPreviewImage*>(image->Store()), nullptr);
  EXPECT_EQ(codecs::GetVideoRotation(codecs::GetVideoFileParams(U(file))) % 180, 90);
  ASSERT_EQ(image->Params().Size.Width, 48);
  ASSERT_EQ(image->Params().Size.Height, 80);
  raster::TDirectBitmap* shown = image->GetDirectBitmap();
  ASSERT_EQ(shown->Width(), 48);
  ASSERT_EQ(shown->Height(), 80);
  auto red = [](uint32_t p) { return ((p >> 16) & 255) > 200 && ((p >> 8) & 255) < 60; };
  EXPECT_TRUE(red(shown->Lines32(40)[24]));
  EXPECT_FALSE(red(shown->Lines32(0)[24]));
  EXPECT_FALSE(red(shown->Lines32(79)[24]));
  EXPECT_TRUE(red(shown->Lines32(40)[0]));
}

TEST_F(VideoPreview, NotAVideoGivesNothing) {
  const std::string file = Scratch_.Path("junk.mp4");
  media_test::WriteBytes(file, std::vector<uint8_t>(3000, 7));
  EXPECT_FALSE(raster::LoadImageFile(U(file)));
}

TEST(PreviewFrameIndex, TenSecondsOrTheMiddle) {
  struct {
    double Rate;
    int32_t Count, Expected;
  } cases[] = {{25, 100, 50}, {25, 2000, 250}, {29.97, 10000, 300}, {0, 100, 0}, {25, 0, 0}, {NAN, 100, 0}};
  for (const auto& c : cases) {
    codecs::TVideoParams p;
    p.FrameRate = c.Rate;
    p.FrameCount = c.Count;
    EXPECT_EQ(codecs::PreviewFrameIndex(p), c.Expected) << c.Rate << " " << c.Count;
  }
}

}  // namespace
}  // namespace media

namespace media {
namespace {

// Broken, empty and one-frame videos, a cut file, a link to a video and a
// name that is a pipe: each gives a picture or nothing, soon, never a hang.
TEST_F(VideoPreview, OddFilesGivePictureOrNothing) {
  const std::string good = Scratch_.Path("good.mp4");
  ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=2:r=25 -c:v mpeg4 '" + good + "'"));
  const std::string one = Scratch_.Path("one.mp4");
  ASSERT_TRUE(RunTool("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=1:r=25 -frames:v 1 -c:v mpeg4 '" +
                      one + "'"));
  const std::vector<uint8_t> bytes = media_test::ReadBytes(good);
  const std::string empty = Scratch_.Path("empty.avi"), cut = Scratch_.Path("cut.mp4");
  media_test::WriteBytes(empty, {});
  media_test::WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 3));
  std::vector<uint8_t> flipped = bytes;
  for (size_t i = 64; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  const std::string damaged = Scratch_.Path("damaged.mp4");
  media_test::WriteBytes(damaged, flipped);
  const std::string link = Scratch_.Path("link.mp4");
  ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
  struct {
    std::string Path;
    bool Picture;
  } cases[] = {{good, true}, {one, true}, {link, true}, {empty, false}, {cut, false}, {damaged, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    core::TRef<raster::TImage> image;
    try {
      image = raster::LoadImageFile(U(c.Path));
    } catch (const std::exception&) {
    }
    raster::TDirectBitmap* shown = image ? image->GetDirectBitmap() : nullptr;
    if (c.Picture) {
      ASSERT_TRUE(shown);
      EXPECT_EQ(shown->Width(), 64);
    }
    // The cut and the damaged file may still give one of their frames.
    if (shown) {
      EXPECT_LE(shown->Width(), 64);
    }
  }
  // A pipe: the writer sends a video's first bytes and goes; the reader
  // gets nothing (or a picture) and returns, never waiting for the writer.
  const std::string fifo = Scratch_.Path("pipe.mp4");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The loader may read and close the pipe before the writer's bytes go out:
  // that write then fails with EPIPE instead of ending the test program.
  struct TIgnoreBrokenPipes {
    void (*Old)(int) = std::signal(SIGPIPE, SIG_IGN);
    ~TIgnoreBrokenPipes() { std::signal(SIGPIPE, Old); }
  } ignoreBrokenPipes;
  std::thread writer([&] {
    FILE* f = std::fopen(fifo.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, std::min<size_t>(bytes.size(), 4096), f);
    std::fclose(f);
  });
  core::TRef<raster::TImage> piped;
  try {
    piped = raster::LoadImageFile(U(fifo));
    if (piped) piped->GetDirectBitmap();
  } catch (const std::exception&) {
  }
  // A reader that did not open the pipe leaves the writer waiting: open it here.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (reader >= 0) close(reader);
}

}  // namespace
}  // namespace media
