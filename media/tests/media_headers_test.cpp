// Header readers, seeks, the resampler, the ADPCM block decoder and the
// decoder choice, including hostile headers.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>

#include "core/stream.h"
#include "media/adpcm_converter.h"
#include "media/dll_decoder.h"
#include "media/media_headers.h"
#include "media/pcm_resampler.h"
#include "media/stream_wrapper.h"
#include "media/tests/audio_test_util.h"
#include "platform/audio/adpcm_decoder.h"

namespace {

using media_test::Capture;
using media_test::DecodeFile;
using media_test::RunTool;
using media_test::TScratch;

void Put16(std::vector<uint8_t>& B, uint32_t V) { B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8)}); }
void Put32(std::vector<uint8_t>& B, uint32_t V) {
  B.insert(B.end(), {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)});
}
void PutChunk(std::vector<uint8_t>& B, const char* Id, const std::vector<uint8_t>& Data) {
  B.insert(B.end(), Id, Id + 4);
  Put32(B, uint32_t(Data.size()));
  B.insert(B.end(), Data.begin(), Data.end());
  if (Data.size() % 2 != 0) B.push_back(0);  // chunks start on even offsets
}
std::vector<uint8_t> FmtChunk(uint16_t Tag, uint16_t Channels, uint32_t Rate, uint32_t BytesPerSec,
                              uint16_t Align, uint16_t Bits) {
  std::vector<uint8_t> f;
  Put16(f, Tag), Put16(f, Channels), Put32(f, Rate), Put32(f, BytesPerSec), Put16(f, Align), Put16(f, Bits);
  return f;
}
std::vector<uint8_t> Riff(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& Chunks) {
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  for (auto& [id, data] : Chunks) PutChunk(body, id, data);
  std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
  Put32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

bool Describe(const std::vector<uint8_t>& Bytes, const char* Extension, media::TWaveInfo& Info) {
  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData(Bytes.data(), int32_t(Bytes.size()));
  stream->SetPosition(0);
  return media::TMediaInfoExtractor::GetInfo(stream.Get(), media_test::U(Extension), Info);
}

TEST(RiffInfo, ChunkSmallerThanTheWindowBeforeFmtIsSkipped) {
  // A 4-byte chunk ahead of "fmt ": its size minus the 20 window bytes is negative.
  std::vector<uint8_t> file = Riff({{"fact", {1, 2, 3, 4}},
                                    {"fmt ", FmtChunk(1, 2, 44100, 176400, 4, 16)},
                                    {"data", std::vector<uint8_t>(1764, 0)}});
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".wav", info));
  EXPECT_EQ(info.Kind, media::kindPcm);
  EXPECT_EQ(info.DataSize, 1764u);
  EXPECT_EQ(info.DurationMs, 10);
}

// An odd-sized chunk is followed by a pad byte; sox, reading the same bytes,
// is the reference for where the samples start.
TEST(RiffInfo, OddChunkBeforeDataIsPadded) {
  std::vector<uint8_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
  std::vector<uint8_t> file = Riff({{"LIST", {'a', 'b', 'c'}},
                                    {"fmt ", FmtChunk(1, 1, 8000, 16000, 2, 16)},
                                    {"junk", {1, 2, 3, 4, 5}},
                                    {"data", samples}});
  TScratch scratch;
  std::string wav = scratch.Path("odd.wav");
  media_test::WriteBytes(wav, file);
  std::vector<uint8_t> ref = Capture("sox '" + wav + "' -t raw -", scratch.Path("ref.raw"));
  ASSERT_EQ(ref, samples);
  media_test::TDecoded d = DecodeFile(wav);
  ASSERT_TRUE(d.Opened);
  EXPECT_EQ(uint32_t{d.Info.DataSize}, 400u);
  EXPECT_EQ(d.Bytes, ref);
}

// A header claiming 1 sample a second would make each block of source bytes
// tens of thousands of times larger at the output rate.
TEST(RiffInfo, TinySampleRateCostsNoGigabytes) {
  for (auto [bits, tag] : {std::pair{24, 1}, {32, 3}}) {
    SCOPED_TRACE(bits);
    const uint16_t align = uint16_t(bits / 8);
    std::vector<uint8_t> file = Riff({{"fmt ", FmtChunk(uint16_t(tag), 1, 1, align, align, uint16_t(bits))},
                                      {"data", std::vector<uint8_t>(48000, 0x11)}});
    auto stream = core::New<core::TMemoryStream>();
    stream->WriteData(file.data(), int32_t(file.size()));
    media::TWaveInfo info;
    stream->SetPosition(0);
    ASSERT_TRUE(media::TMediaInfoExtractor::GetInfo(stream.Get(), media_test::U(".wav"), info));
    auto converter = media::CreateConverter(stream.Get(), media_test::U("x.wav"), info);
    ASSERT_TRUE(converter);
    converter->SetSource(stream.Get());
    if (converter->Open(info)) converter->GetData(4);
    EXPECT_LT(converter->OutBuffer().Capacity(), 16u << 20);
  }
}

TEST(RiffInfo, ZeroByteRateGivesNoDuration) {
  std::vector<uint8_t> file =
      Riff({{"fmt ", FmtChunk(1, 2, 44100, 0, 4, 16)}, {"data", std::vector<uint8_t>(400, 0)}});
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".wav", info));
  EXPECT_EQ(info.DurationMs, 0);
}

TEST(RiffInfo, AdpcmWithFactChunkKeepsItsCodecBytes) {
  std::vector<uint8_t> fmt = FmtChunk(2, 1, 22050, 11155, 512, 4);
  Put16(fmt, 32);
  for (uint8_t i = 0; i < 32; ++i) fmt.push_back(i);
  std::vector<uint8_t> file =
      Riff({{"fmt ", fmt}, {"fact", {0, 1, 0, 0}}, {"data", std::vector<uint8_t>(1024, 0)}});
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".wav", info));
  EXPECT_EQ(info.Kind, media::kindAdpcm);
  EXPECT_EQ(info.Format.ExtraSize, 32);
  EXPECT_EQ(info.FormatExtra[0], 0);
  EXPECT_EQ(info.FormatExtra[31], 31);
}

TEST(RiffInfo, UnknownTagOrMissingDataIsNotRecognised) {
  // The RIFF reader alone: FFmpeg's probe would describe what it can open.
  const media::TFFmpegProbe probe = std::exchange(media::FFmpegProbe, nullptr);
  media::TWaveInfo info;
  EXPECT_FALSE(
      Describe(Riff({{"fmt ", FmtChunk(0x77, 2, 44100, 176400, 4, 16)}, {"data", {}}}), ".wav", info));
  EXPECT_FALSE(Describe(Riff({{"fmt ", FmtChunk(1, 2, 44100, 176400, 4, 16)}}), ".wav", info));
  media::FFmpegProbe = probe;
}

// One MPEG-1 Layer III frame header, 128 kbit/s, 44100 Hz, stereo.
std::vector<uint8_t> Mp3Frames(int Count, bool Padding = false) {
  std::vector<uint8_t> data;
  for (int i = 0; i < Count; ++i) {
    std::vector<uint8_t> frame(Padding ? 418 : 417, 0);
    frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = uint8_t(0x90 | (Padding ? 2 : 0)), frame[3] = 0x00;
    data.insert(data.end(), frame.begin(), frame.end());
  }
  return data;
}

TEST(MpegInfo, FrameLengths) {
  uint8_t plain[4] = {0xFF, 0xFB, 0x90, 0x00}, padded[4] = {0xFF, 0xFB, 0x92, 0x00};
  ASSERT_TRUE(media::TMpegInfo::IsFrameHeader(plain));
  EXPECT_EQ(media::TMpegInfo::FrameLength(media::TMpegInfo::Decode(plain)), 417);
  EXPECT_EQ(media::TMpegInfo::FrameLength(media::TMpegInfo::Decode(padded)), 418);
}

TEST(MpegInfo, Id3TagAndStrayJunkAreSkipped) {
  std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0};  // 4096-byte tag
  file.resize(10 + 4096, 0);
  file.insert(file.end(), {0xFF, 0xFB, 0x90, 0x00, 0x11});  // a lone header with no frame after it
  std::vector<uint8_t> frames = Mp3Frames(20);
  file.insert(file.end(), frames.begin(), frames.end());
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".MP3", info));
  EXPECT_EQ(info.Kind, media::kindMp3);
  EXPECT_EQ(info.DataOffset, 10 + 4096 + 5);
  EXPECT_EQ(info.Format.SamplesPerSec, 44100u);
  EXPECT_EQ(info.Format.Channels, 2);
}

TEST(MpegInfo, XingFrameCountGivesTheDuration) {
  std::vector<uint8_t> file = Mp3Frames(3);
  std::memcpy(file.data() + 4 + 32, "Xing", 4);
  file[4 + 32 + 8 + 2] = 1000 >> 8, file[4 + 32 + 8 + 3] = 1000 & 0xFF;
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".mp3", info));
  EXPECT_EQ(info.Mp3.VbrHeader, -1);
  EXPECT_EQ(info.DurationMs, 26122);
  EXPECT_NEAR(info.FrameMs, 26.122, 1e-9);
}

// Encoders write the Xing header as "Info" for a constant rate, often in a
// first frame of a lower rate than the rest: the frame count holds, not the
// byte count over the first frame's rate.
TEST(MpegInfo, InfoFrameCountGivesTheDuration) {
  std::vector<uint8_t> file(104, 0);  // 32 kbit/s: 144 * 32000 / 44100 bytes
  file[0] = 0xFF, file[1] = 0xFB, file[2] = 0x10, file[3] = 0x00;
  std::memcpy(file.data() + 4 + 32, "Info", 4);
  file[4 + 32 + 8 + 3] = 100;
  std::vector<uint8_t> frames = Mp3Frames(100);
  file.insert(file.end(), frames.begin(), frames.end());
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".mp3", info));
  EXPECT_EQ(info.Mp3.VbrHeader, -1);
  EXPECT_EQ(info.DurationMs, 2612);  // 100 * 1152 / 44100 s
}

TEST(MpegInfo, CbrDurationWithoutTheId3v1Tag) {
  std::vector<uint8_t> file = Mp3Frames(2398);  // 1,000,000 - 2398 * 417 = 34 bytes short
  file.resize(1000000, 0);
  std::vector<uint8_t> tag(128, 0);
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  file.insert(file.end(), tag.begin(), tag.end());
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".mp3", info));
  EXPECT_EQ(info.DurationMs, 62500);
}

TEST(MpegInfo, EmbeddedMp3WithTinyRiffByteRateUsesTheFrameBitrate) {
  // 100 bytes per second are 800 bit/s: below one kbit/s.
  std::vector<uint8_t> file = Riff({{"fmt ", FmtChunk(0x55, 2, 44100, 100, 1, 0)}, {"data", Mp3Frames(10)}});
  media::TWaveInfo info;
  ASSERT_TRUE(Describe(file, ".wav", info));
  EXPECT_EQ(info.Kind, media::kindMp3);
  EXPECT_EQ(info.EmbeddedMp3, 1);
  EXPECT_GT(info.DurationMs, 0);
}

// A device under a sound's name is not opened: a decoder probing /dev/zero as
// FLAC reads and buffers without end. A pipe is refused by the file layer.
TEST(MediaFiles, DevicesAndPipesAreNotOpened) {
  TScratch scratch;
  ASSERT_EQ(::symlink("/dev/zero", scratch.Path("zero.flac").c_str()), 0);
  ASSERT_EQ(::mkfifo(scratch.Path("pipe.wav").c_str(), 0600), 0);
  for (const char* name : {"zero.flac", "pipe.wav"}) {
    SCOPED_TRACE(name);
    const core::UString file = media_test::U(scratch.Path(name));
    ASSERT_FALSE(media::StreamWrapper::Open(file));
    EXPECT_FALSE(media::StreamWrapper::OpenShifted(file, 10));
    EXPECT_EQ(media::GetMediaFileDuration(file), 0);
  }
}

TEST(Seeking, WavePositionsMatchSampleCounts) {
  TScratch scratch;
  std::string wav = scratch.Path("x.wav");
  ASSERT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 2 sine 440 vol 0.5"));
  std::vector<uint8_t> raw = Capture("sox '" + wav + "' -t raw -", scratch.Path("ref.raw"));
  media_test::TDecoded d = DecodeFile(wav, 1000, 100);
  ASSERT_TRUE(d.Opened);
  // 1000 ms of 22050 Hz mono 16-bit are 44100 bytes.
  ASSERT_EQ(d.Bytes.size(), 200u);
  EXPECT_TRUE(std::equal(d.Bytes.begin(), d.Bytes.end(), raw.begin() + 44100));

  core::TRef<core::TStream> stream = media::StreamWrapper::Open(media_test::U(wav));
  auto converter = media::CreateConverter(stream.Get(), media_test::U(wav), d.Info);
  converter->SetSource(stream.Get());
  ASSERT_TRUE(converter->Open(d.Info));
  converter->SetPosition(750);
  EXPECT_EQ(converter->GetPositionMs(), 750);
  // The position counts what was converted: ten whole 4096-byte blocks.
  ASSERT_TRUE(converter->GetData(40960));
  EXPECT_EQ(converter->GetPositionMs(), std::lround(750 + 40960 * 1000.0 / 44100));
}

// A position before the start (a careless caller, a slider dragged past the
// left edge) plays from the start, never the header bytes before the data;
// one past the end plays silence, and going back plays the start again.
TEST(Seeking, BeforeTheStartAndPastTheEndAndBack) {
  TScratch scratch;
  std::string wav = scratch.Path("x.wav"), source = scratch.Path("s.wav"), mp3 = scratch.Path("x.mp3");
  ASSERT_TRUE(RunTool("sox -n -r 22050 -c 1 -b 16 '" + wav + "' synth 1 sine 440 vol 0.5"));
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + source + "' synth 1 sine 300 vol 0.5"));
  ASSERT_TRUE(RunTool("lame --quiet -b 128 '" + source + "' '" + mp3 + "'"));
  for (const std::string& file : {wav, mp3}) {
    SCOPED_TRACE(file);
    std::vector<uint8_t> ref = file == wav ? Capture("sox '" + wav + "' -t raw -", scratch.Path("ref.raw"))
                                           : Capture("mpg123 -q -s '" + mp3 + "'", scratch.Path("ref.raw"));
    ASSERT_GT(ref.size(), 4000u);
    core::TRef<core::TStream> stream = media::StreamWrapper::Open(media_test::U(file));
    media::TWaveInfo info{};
    ASSERT_TRUE(
        media::TMediaInfoExtractor::GetInfo(stream.Get(), os::ExtractFileExt(media_test::U(file)), info));
    auto converter = media::CreateConverter(stream.Get(), media_test::U(file), info);
    converter->SetSource(stream.Get());
    ASSERT_TRUE(converter->Open(info));
    for (double ms : {-500.0, -1e300, 1e6, 0.0}) {
      SCOPED_TRACE(ms);
      converter->SetPosition(ms);
      bool past = ms > 0;
      EXPECT_GE(converter->Position(), 0.0);
      ASSERT_EQ(converter->GetData(4000), !past);
      const uint8_t* got = converter->OutBuffer().Data();
      if (past)
        EXPECT_TRUE(std::all_of(got, got + 4000, [](uint8_t b) { return b == 0; }));
      else
        EXPECT_TRUE(std::equal(got, got + 4000, ref.begin()));
      converter->OutBuffer().Consume(4000);
    }
  }
}

// A position is rounded down to a whole frame of the source: a sample
// frame of PCM (or the channels would swap), a codec block of ADPCM (or the
// decoder would start in the middle of one). After each seek the samples are
// those sox decodes from the start of that frame or block.
TEST(Seeking, PositionsStartOnWholeFramesAndBlocks) {
  struct TCase {
    const char* Name;
    const char* Encoding;  // sox output options
    int Channels;
    int32_t Tolerance;  // of the ADPCM decoders' rounding
  };
  const TCase cases[] = {{"pcm16_stereo", "-e signed -b 16", 2, 0},
                         {"ms_adpcm_mono", "-e ms-adpcm", 1, 1},
                         {"ms_adpcm_stereo", "-e ms-adpcm", 2, 1},
                         {"ima_adpcm_stereo", "-e ima-adpcm", 2, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratch scratch;
    const std::string wav = scratch.Path("x.wav");
    ASSERT_TRUE(RunTool("sox -n -r 22050 -c " + std::to_string(c.Channels) + " " + c.Encoding + " '" + wav +
                        "' synth 2 sine 300 sine 470 vol 0.5"));
    const std::vector<int16_t> ref =
        media_test::AsInt16(Capture("sox '" + wav + "' -t raw -e signed -b 16 -", scratch.Path("ref.raw")));
    ASSERT_FALSE(ref.empty());
    core::TRef<core::TStream> stream = media::StreamWrapper::Open(media_test::U(wav));
    media::TWaveInfo info{};
    ASSERT_TRUE(media::TMediaInfoExtractor::GetInfo(stream.Get(), u".wav", info));
    auto converter = media::CreateConverter(stream.Get(), media_test::U(wav), info);
    converter->SetSource(stream.Get());
    ASSERT_TRUE(converter->Open(info));
    const media::TWaveFormatEx& source = info.Format;
    const bool adpcm = info.Kind == media::kindAdpcm;
    // Source frames (samples of each channel) one block or frame holds.
    const int64_t framesPerAlign = adpcm ? int64_t(info.FormatExtra[0] | info.FormatExtra[1] << 8) : 1;
    // Positions that fall inside a frame or block: 226.77 ms is byte 20001 of
    // 16-bit stereo at 22050 Hz, one byte into frame 5000.
    for (double ms : {226.77, 123.4, 1000.0, 47.3, 1501.9}) {
      SCOPED_TRACE(ms);
      const int64_t byte = int64_t(std::nearbyint(double(source.AvgBytesPerSec) * ms / 1000.0));
      const int64_t frame = byte / source.BlockAlign * framesPerAlign;
      converter->SetPosition(ms);
      const uint32_t count = 512 * uint32_t(c.Channels) * 2;
      ASSERT_TRUE(converter->GetData(count));
      std::vector<int16_t> got(count / 2);
      std::memcpy(got.data(), converter->OutBuffer().Data(), count);
      converter->OutBuffer().Consume(count);
      ASSERT_LE(size_t(frame * c.Channels) + got.size(), ref.size());
      int32_t worst = 0;
      for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::abs(int32_t(got[i]) - ref[size_t(frame * c.Channels) + i]));
      EXPECT_LE(worst, c.Tolerance);
    }
  }
}

TEST(Seeking, Mp3PositionsMatchSampleCounts) {
  TScratch scratch;
  std::string source = scratch.Path("s.wav"), mp3 = scratch.Path("x.mp3");
  ASSERT_TRUE(RunTool("sox -n -r 44100 -c 2 -b 16 '" + source + "' synth 3 sine 300 sine 470 vol 0.5"));
  ASSERT_TRUE(RunTool("lame --quiet -b 128 '" + source + "' '" + mp3 + "'"));
  std::vector<uint8_t> ref = Capture("mpg123 -q -s '" + mp3 + "'", scratch.Path("ref.raw"));
  media_test::TDecoded d = DecodeFile(mp3, 1500, 2000);
  ASSERT_TRUE(d.Opened);
  ASSERT_EQ(d.Bytes.size(), 8000u);
  const size_t at = size_t(44100 * 1.5) * 4;  // sample 66150 of each channel
  ASSERT_LE(at + d.Bytes.size(), ref.size());
  EXPECT_TRUE(std::equal(d.Bytes.begin(), d.Bytes.end(), ref.begin() + long(at)));
}

TEST(Resampler, FloatAt48kComesOutAt44k) {
  std::vector<float> in(48000 * 2, 0.5f);
  media::TWaveFormatEx source{media::WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 384000, 8, 32, 0};
  media::TPcmResampler resampler;
  uint32_t n = resampler.Prepare(source, media::AudioOutputFormat, uint32_t(in.size() * 4));
  EXPECT_NEAR(double(n / 4), 44100.0, 1.0);
  std::vector<int16_t> out(n / 2);
  resampler.Convert(reinterpret_cast<const uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(out[0], 0);  // a fresh resampler starts one silent frame late
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[1000], 16384);  // round(0.5 * 32767)
}

TEST(Resampler, EightBitMidpointAndFloor) {
  const uint8_t in[4] = {128, 0, 255, 0};
  media::TWaveFormatEx source{media::WAVE_FORMAT_PCM, 1, 44100, 44100, 1, 8, 0};
  media::TPcmResampler resampler;
  uint32_t n = resampler.Prepare(source, media::AudioOutputFormat, 4);
  ASSERT_EQ(n, 16u);
  int16_t out[8];
  resampler.Convert(in, reinterpret_cast<uint8_t*>(out));
  EXPECT_EQ(out[2], 0);       // byte 128
  EXPECT_EQ(out[4], -32768);  // byte 0
  EXPECT_EQ(out[6], 127 * 256);
}

TEST(AdpcmConverter, DeliversOnlyTheSamplesDecoded) {
  // Three 256-byte MS-ADPCM mono blocks; the second names predictor 200,
  // which does not exist, so decoding ends after the first block.
  std::vector<uint8_t> fmt = FmtChunk(2, 1, 22050, 11100, 256, 4);
  Put16(fmt, 32);
  Put16(fmt, 500), Put16(fmt, 7);
  const int16_t coefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  for (auto& c : coefs) Put16(fmt, uint16_t(c[0])), Put16(fmt, uint16_t(c[1]));
  std::vector<uint8_t> data(3 * 256, 0x11);
  for (int b = 0; b < 3; ++b) data[b * 256] = 0, data[b * 256 + 1] = 16;  // predictor 0, delta 16
  data[256] = 200;
  TScratch scratch;
  std::string wav = scratch.Path("bad.wav");
  media_test::WriteBytes(wav, Riff({{"fmt ", fmt}, {"data", data}}));
  media_test::TDecoded d = DecodeFile(wav);
  ASSERT_TRUE(d.Opened);
  EXPECT_EQ(d.Bytes.size(), 500u * 2);
}

TEST(DecoderChoice, UnknownKindsGetNoConverter) {
  media::TWaveInfo info;
  media::ZeroWaveInfo(info);
  for (uint8_t kind : {uint8_t(0), uint8_t(9), uint8_t(77)}) {
    info.Kind = kind;
    EXPECT_EQ(media::CreateConverter(nullptr, u"x", info), nullptr) << int(kind);
  }
  // The FFmpeg kind has a converter only while FFmpeg's unit provides one.
  info.Kind = media::kindFFmpeg;
  EXPECT_NE(media::CreateConverter(nullptr, u"x", info), nullptr);
  const media::TFFmpegConverterFactory factory = std::exchange(media::FFmpegConverterFactory, nullptr);
  EXPECT_EQ(media::CreateConverter(nullptr, u"x", info), nullptr);
  media::FFmpegConverterFactory = factory;
}

TEST(DecoderChoice, LibrariesComeOnlyFromTheCodecFolder) {
  TScratch scratch;
  media::SetCodecFolder(scratch.Path(""));
  EXPECT_FALSE(media::LoadOggDecoder());  // none ships
  // A file of that name that is no shared object leaves the slot empty too.
  media_test::WriteBytes(scratch.Path("xylogg.dll"), {'n', 'o', 't'});
  EXPECT_FALSE(media::LoadOggDecoder());
  EXPECT_EQ(media::DecoderInSlot(media::TDecoderSlot::Ogg), nullptr);
  media::TWaveInfo info;
  media::ZeroWaveInfo(info);
  info.Kind = media::kindOgg;
  // Without the library the kind goes to FFmpeg, and without FFmpeg nowhere.
  EXPECT_NE(media::CreateConverter(nullptr, u"x.ogg", info), nullptr);
  const media::TFFmpegConverterFactory factory = std::exchange(media::FFmpegConverterFactory, nullptr);
  EXPECT_EQ(media::CreateConverter(nullptr, u"x.ogg", info), nullptr);  // no decoder
  media::FFmpegConverterFactory = factory;
  EXPECT_EQ(std::string(media::DecoderFileName(media::TDecoderSlot::Wma)), "xylwma.dll");
  media::SetCodecFolder("");
}

// A real library of the right name: beside the show (the working folder) it
// is ignored, in the codec folder it loads and answers.
TEST(DecoderChoice, RealLibraryLoadsOnlyFromTheCodecFolder) {
  TScratch scratch;
  const std::string project = scratch.Path("show"), codecs = scratch.Path("codecs");
  ASSERT_TRUE(RunTool("mkdir -p '" + project + "' '" + codecs + "'"));
  std::string source = scratch.Path("lib.c");
  std::ofstream(source)
      << "unsigned char GetMediaInfo(void* s, const void* t, int* d, int* o, void* f)"
         " { *d = 1234; *o = 56; return 1; }\n"
         "void* CreateDecoder(void* s, const void* t, int z, void* u, void* a) { return 0; }\n"
         "void DestroyDecoder(void* h) {}\nvoid Decode(void* h) {}\n"
         "void SetPosition(void* h, int* p) {}\n";
  ASSERT_TRUE(RunTool("cc -shared -fPIC -o '" + project + "/xylogg.dll' '" + source + "'"));
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(project.c_str()), 0);
  media::SetCodecFolder(codecs);
  EXPECT_FALSE(media::LoadOggDecoder());
  ASSERT_TRUE(RunTool("cp '" + project + "/xylogg.dll' '" + codecs + "/'"));
  EXPECT_TRUE(media::LoadOggDecoder());
  ASSERT_EQ(chdir(previous), 0);
  media::TWaveInfo info;
  std::vector<uint8_t> bytes(64, 0);
  EXPECT_TRUE(Describe(bytes, ".ogg", info));
  EXPECT_EQ(info.Kind, media::kindOgg);
  EXPECT_EQ(int32_t{info.DurationMs}, 1234);
  media::UnloadOggDecoder();
  EXPECT_EQ(media::DecoderInSlot(media::TDecoderSlot::Ogg), nullptr);
  media::SetCodecFolder("");
}

}  // namespace

namespace {

TEST(AdpcmBlocks, GrowingStepsOfHostileBlocksStayBounded) {
  // Nibble 8 triples the step each sample; 1000 of them would overflow an int.
  std::vector<uint8_t> extra(32, 0);
  extra[0] = 0xF4, extra[1] = 0x01;  // 500 samples per block
  std::vector<uint8_t> block(256, 0x88);
  block[0] = 0, block[1] = 0xFF, block[2] = 0x7F;  // predictor 0, delta 32767
  platform::TAdpcmFormat format{platform::WAVE_FORMAT_ADPCM, 1, 256, extra.data(), 32};
  std::vector<int16_t> out(500);
  size_t consumed = 0;
  EXPECT_EQ(platform::DecodeAdpcm(format, block.data(), block.size(), out.data(), out.size() * 2, consumed),
            1000u);
  EXPECT_EQ(consumed, 256u);
}

}  // namespace
