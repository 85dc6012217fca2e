#include "media/mp3_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/sys_lock.h"
#include "media/stream_wrapper.h"

namespace media {
namespace {

// Frames decoded ahead of a seek target, so that the first sample after it
// is the one a decode from the start gives: the bit reservoir of layer III
// reaches back up to 511 bytes of frame data (255 in MPEG-2 and 2.5), which
// at the lowest rates are many frames (a stereo MPEG-2 frame at 8 kbit/s and
// 24 kHz carries 3 bytes); one frame more fills the overlap of the
// transform, and one is margin. Any stream may hold frames of the lowest
// rate of its version: only a tag tells a VBR stream from a CBR one, and an
// untagged VBR stream describes itself by its first frame (and a later frame
// may be stereo where the first is mono). At most 89 frames of decoding.
long SeekPreframes(const mpg123_frameinfo& Info) {
  if (Info.layer != 3 || Info.rate <= 0) return 2;
  const bool mpeg1 = Info.version == MPG123_1_0;
  const long lowestKbps = mpeg1 ? 32 : 8;
  const long frameBytes = (mpeg1 ? 144000 : 72000) * lowestKbps / Info.rate;
  const long sideInfo = mpeg1 ? 32 : 17;  // stereo's, the larger
  const long dataBytes = std::max<long>(frameBytes - 4 - sideInfo, 1);
  const long reservoir = mpeg1 ? 511 : 255;
  return std::min<long>((reservoir + dataBytes - 1) / dataBytes + 2, 256);
}

void Log(const std::string& Line) {
  if (core::TLog* log = core::GetLog()) log->Add(core::UString(Line.begin(), Line.end()));
}

std::string ThreadId() { return std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())); }

// mpg123_init runs once, on first use; its failure is remembered.
bool Mpg123InitFailed() {
  static const bool failed = [] {
    if (mpg123_init() == MPG123_OK) return false;
    Log("mpg123_init() failed");
    return true;
  }();
  return failed;
}

}  // namespace

// The source as the library reads it: through a read-ahead window, since
// the library asks for each frame's header and body apart (twice per frame
// over the file, with the length scan), and every call of the stream wrapper
// takes the process-wide lock and reaches the file system.
struct TMP3Decoder::TSource {
  static constexpr int32_t kWindow = 65536;
  core::TStream* Inner = nullptr;
  int64_t Pos = 0;    // where the library reads next
  int64_t Size = -1;  // asked once, at the first seek
  std::vector<uint8_t> Window;
  int64_t WindowStart = 0;
  int32_t WindowFill = 0;

  size_t Read(uint8_t* Out, size_t Count) {
    size_t done = 0;
    while (done < Count) {
      const int64_t inWindow = Pos - WindowStart;
      if (inWindow >= 0 && inWindow < WindowFill) {
        const size_t n = std::min<size_t>(Count - done, size_t(WindowFill - inWindow));
        std::memcpy(Out + done, Window.data() + inWindow, n);
        done += n;
        Pos += int64_t(n);
        continue;
      }
      if (StreamWrapper::GetPosition(Inner) != Pos) StreamWrapper::Seek(Inner, Pos, 0);
      if (Count - done >= size_t(kWindow)) {
        // A large read goes straight to the caller.
        const int32_t got =
            StreamWrapper::Read(Inner, Out + done, int32_t(std::min<size_t>(Count - done, 1 << 30)));
        if (got <= 0) break;
        done += size_t(got);
        Pos += got;
        continue;
      }
      Window.resize(size_t(kWindow));
      const int32_t got = StreamWrapper::Read(Inner, Window.data(), kWindow);
      WindowStart = Pos;
      WindowFill = std::max(got, 0);
      if (got <= 0) break;
    }
    return done;
  }
};

namespace {

ssize_t Mp3ReadCallback(void* Handle, void* Buffer, size_t Count) {
  auto* source = static_cast<TMP3Decoder::TSource*>(Handle);
  if (!source || !source->Inner) return 0;
  return ssize_t(source->Read(static_cast<uint8_t*>(Buffer), Count));
}

off_t LSeekCallback(void* Handle, off_t Offset, int Whence) {
  auto* source = static_cast<TMP3Decoder::TSource*>(Handle);
  if (!source || !source->Inner) return 0;
  if (source->Size < 0) source->Size = StreamWrapper::GetSize(source->Inner);
  const int64_t size = source->Size;
  int64_t target;
  switch (Whence) {
    case SEEK_SET:
      target = Offset;
      break;
    case SEEK_CUR:
      target = source->Pos + Offset;
      break;
    case SEEK_END:
      target = size + Offset;
      break;
    default:
      return 0;
  }
  source->Pos = std::clamp<int64_t>(target, 0, size);
  return off_t(source->Pos);
}

mpg123_handle* H(void* Handle) { return static_cast<mpg123_handle*>(Handle); }

}  // namespace

TMP3Decoder::TMP3Decoder() : InitFailed_(Mpg123InitFailed()) {}
TMP3Decoder::~TMP3Decoder() { Close(); }

bool TMP3Decoder::Open(core::TStream* Stream, const core::UString&) {
  Log("Open. Begin. ThreadID: " + ThreadId());
  if (InitFailed_) return false;
  const int32_t started = core::GetElapsedMs();
  Close();
  Reader_ = new TSource();
  Reader_->Inner = Stream;
  int error = 0;
  Handle_ = mpg123_new(nullptr, &error);
  if (!Handle_) {
    Log("mpg123_new() failed, result is nil");
    return false;
  }
  // Errors are reported through the results and this log, never on stderr.
  if (int r = mpg123_param(H(Handle_), MPG123_ADD_FLAGS, MPG123_QUIET, 0); r != MPG123_OK)
    Log("mpg123_param(MPG123_QUIET) failed: " + std::to_string(r));
  if (int r = mpg123_replace_reader_handle(H(Handle_), Mp3ReadCallback, LSeekCallback, nullptr);
      r != MPG123_OK) {
    Log("mpg123_replace_reader_handle() failed: " + std::to_string(r));
    return false;
  }
  if (int r = mpg123_open_handle(H(Handle_), Reader_); r != MPG123_OK) {
    Log("mpg123_open_handle() failed: " + std::to_string(r));
    return false;
  }
  const int32_t scanStart = core::GetElapsedMs();
  int scan = mpg123_scan(H(Handle_));
  Log("After mpg123_scan(). Time = " + std::to_string(core::GetElapsedMs() - scanStart) + " ms");
  if (scan != MPG123_OK) Log("mpg123_scan() failed: " + std::to_string(scan));
  if (!GetFormat() || !AllocOutBlock()) return false;
  Log("Open. End (" + std::to_string(core::GetElapsedMs() - started) + " ms). ThreadID: " + ThreadId());
  return true;
}

bool TMP3Decoder::GetFormat() {
  long rate = 0;
  int channels = 0, encoding = 0;
  if (int r = mpg123_getformat(H(Handle_), &rate, &channels, &encoding); r != MPG123_OK) {
    Log("mpg123_getformat() failed: " + std::to_string(r));
    return false;
  }
  Rate_ = int32_t(rate);
  Channels_ = channels;
  // Decode to 16-bit signed whatever the library's default: the converter
  // describes the PCM as 16-bit.
  Encoding_ = MPG123_ENC_SIGNED_16;
  if (int r = mpg123_format_none(H(Handle_)); r != MPG123_OK) {
    Log("mpg123_format_none() failed: " + std::to_string(r));
    return false;
  }
  if (int r = mpg123_format(H(Handle_), rate, channels, Encoding_); r != MPG123_OK) {
    Log("mpg123_format() failed: " + std::to_string(r));
    return false;
  }
  mpg123_frameinfo info{};
  if (int r = mpg123_info(H(Handle_), &info); r != MPG123_OK) {
    Log("mpg123_info() failed: " + std::to_string(r));
    return false;
  }
  Bitrate_ = info.bitrate;
  if (int r = mpg123_param(H(Handle_), MPG123_PREFRAMES, SeekPreframes(info), 0); r != MPG123_OK)
    Log("mpg123_param(MPG123_PREFRAMES) failed: " + std::to_string(r));
  Length_ = mpg123_length(H(Handle_));
  if (Length_ <= 0 || Rate_ <= 0 || Channels_ < 1 || Channels_ > 2) {
    Log("Cannot detect SamplesCount for MP3. mpg123_length() returns 0");
    return false;
  }
  DurationMs_ = std::nearbyint(double(Length_) * 1000.0 / Rate_);
  return true;
}

bool TMP3Decoder::AllocOutBlock() {
  OutBlock_ = mpg123_outblock(H(Handle_));
  if (OutBlock_ == 0) {
    Log("mpg123_outblock() failed. Size of buffer is 0.");
    return false;
  }
  Buffer_.assign((OutBlock_ + 3) / 4, 0);
  return true;
}

bool TMP3Decoder::ReadBlock() {
  if (InitFailed_ || !Handle_) return false;
  size_t done = 0;
  int r = mpg123_read(H(Handle_), reinterpret_cast<unsigned char*>(Buffer_.data()), OutBlock_, &done);
  Done_ = done;
  if (r == MPG123_DONE) EndOfStream_ = true;
  if (r == MPG123_OK || r == MPG123_DONE || r == MPG123_NEW_FORMAT) {
    // The format was fixed before the first read; a new-format notice brings no bytes.
    SamplePos_ += int64_t(Done_) / Channels_ / 2;
    return true;
  }
  Done_ = 0;
  Log("mpg123_read() failed: " + std::to_string(r));
  return false;
}

bool TMP3Decoder::SeekSample(int64_t Sample) {
  if (!Handle_) return false;
  off_t r = mpg123_seek(H(Handle_), off_t(Sample), SEEK_SET);
  if (r < 0) {
    Log("mpg123_seek() failed: " + std::to_string(r));
    return false;
  }
  SamplePos_ = Sample;
  EndOfStream_ = false;
  return true;
}

bool TMP3Decoder::SeekMs(double Ms) { return SeekSample(int64_t(std::nearbyint(Rate_ * Ms / 1000.0))); }

void TMP3Decoder::Close() {
  EndOfStream_ = false;
  SamplePos_ = 0;
  if (Handle_) {
    if (int r = mpg123_close(H(Handle_)); r != MPG123_OK) Log("mpg123_close() failed: " + std::to_string(r));
    mpg123_delete(H(Handle_));
    Handle_ = nullptr;
  }
  delete Reader_;
  Reader_ = nullptr;
}

}  // namespace media
