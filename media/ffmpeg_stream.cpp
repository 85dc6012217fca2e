#include "media/ffmpeg_stream.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include "core/log.h"
#include "core/string_utils.h"
#include "core/utf8.h"
#include "media/ffmpeg_entries.h"
#include "media/ffmpeg_loader.h"

namespace media {

namespace {

constexpr int kIoBufferSize = 32832;
// ReadData takes at most this many bytes at once.
constexpr int kMaxRead = 134217727;

int StreamReadCallback(void* Opaque, uint8_t* Buffer, int Size) {
  auto* Source = static_cast<core::TStream*>(Opaque);
  try {
    const int Count = Source->ReadData(Buffer, std::min(Size, kMaxRead));
    // FFmpeg 5.1 wants the end of the input as AVERROR_EOF, not 0.
    return Count > 0 ? Count : AVERROR_EOF;
  } catch (...) {
    // An exception must not cross FFmpeg's C frames; a failing source reads
    // as an I/O error.
    return AVERROR(EIO);
  }
}

int64_t SeekCallback(void* Opaque, int64_t Offset, int Whence) {
  auto* Source = static_cast<core::TStream*>(Opaque);
  try {
    int64_t Position;
    switch (Whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        Position = Offset;
        break;
      case SEEK_CUR:
        Position = Source->GetPosition() + Offset;
        break;
      case SEEK_END:
        Position = Source->GetSize() + Offset;
        break;
      case AVSEEK_SIZE:
        return Source->GetSize();
      default:
        return AVERROR(EINVAL);
    }
    if (Position < 0) return AVERROR(EINVAL);
    Source->SetPosition(Position);
    return Position;
  } catch (...) {
    return AVERROR(EIO);
  }
}

// The protocol list of every container: a name no protocol has.
constexpr char kNoProtocol[] = "none";

// The container comes from the source stream alone: a demuxer that would
// open another resource named in the file (an HLS playlist's segments, a
// QuickTime reference) is refused, so that a file cannot make FFmpeg read
// other files of the machine or reach the network.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

void LogFFmpeg(const core::UString& Message) { core::GetLog()->Add(u"ffmpeg: " + Message); }

TFFAVStream::TFFAVStream() { LoadFFmpegLibraries(); }

void TFFAVStream::Dispose() {
  Close();
  if (Slot.Packet) FF.av_packet_free(&Slot.Packet);
  TRefObject::Dispose();
}

bool TFFAVStream::Open(core::TStream* Source, const core::UString& FileName) {
  XYL_ASSERT(Source != nullptr, "");
  Close();
  if (!LoadFFmpegLibraries()) {
    ErrorText_ = FileName + u": FFmpeg libraries not loaded";
    return false;
  }
  Source_ = Source;
  Format_ = FF.avformat_alloc_context();
  if (!Format_) return false;
  auto* Buffer = static_cast<uint8_t*>(FF.av_malloc(kIoBufferSize));
  AVIOContext* Io = Buffer ? FF.avio_alloc_context(Buffer, kIoBufferSize, 0, Source, StreamReadCallback,
                                                   nullptr, SeekCallback)
                           : nullptr;
  if (!Io) {
    FF.av_free(Buffer);
    Close();
    return false;
  }
  Format_->pb = Io;
  Format_->flags |= AVFMT_FLAG_NONBLOCK | AVFMT_FLAG_CUSTOM_IO;
  Format_->io_open = RefuseNestedOpen;
  // Demuxers that open a container of their own (a concat list) do not use
  // io_open but take the protocol list along: one that names no protocol.
  if (auto* Protocols = static_cast<char*>(FF.av_malloc(sizeof kNoProtocol))) {
    std::memcpy(Protocols, kNoProtocol, sizeof kNoProtocol);
    Format_->protocol_whitelist = Protocols;
  }
  const std::string Name = core::UTF16ToUTF8(FileName);
  const int Result = FF.avformat_open_input(&Format_, Name.c_str(), nullptr, nullptr);
  if (Result < 0) {
    // A failed open frees the format context but never a custom I/O context.
    FF.av_free(Io->buffer);
    Io->buffer = nullptr;
    FF.avio_context_free(&Io);
    ErrorText_ = FFmpegErrorText(FileName, Result);
    Close();
    return false;
  }
  if (FF.avformat_find_stream_info(Format_, nullptr) < 0) {
    ErrorText_ = u"Could not find codec parameters: " + FileName;
    Close();
    return false;
  }
  // The probe may have read to the end of a short source: reading starts afresh.
  Format_->pb->eof_reached = 0;
  Format_->pb->error = 0;
  return true;
}

void TFFAVStream::Close() {
  EndOfStream_ = EndPending_ = false;
  PrevFrameTime = kNoPts;
  if (Slot.Packet) DropPacket(Slot);
  Slot.Decoder = nullptr;
  Slot.OpenedOnce = false;
  Slot.Draining = false;
  if (Format_) {
    AVIOContext* Io = Format_->pb;
    FF.avformat_close_input(&Format_);
    if (Io) {
      // FFmpeg may have replaced the buffer given at creation.
      FF.av_free(Io->buffer);
      Io->buffer = nullptr;
      FF.avio_context_free(&Io);
    }
  }
  Format_ = nullptr;
  Source_ = nullptr;
}

void TFFAVStream::DropPacket(TPacketSlot& Slot) {
  if (Slot.Held) FF.av_packet_unref(Slot.Packet);
  Slot.Held = false;
}

bool TFFAVStream::ReadPacket(TPacketSlot& Slot) {
  if (Slot.Held) return true;
  if (!Format_) return false;
  Slot.Refused = false;
  if (!Slot.Packet && !(Slot.Packet = FF.av_packet_alloc())) return false;
  for (;;) {
    const int Result = FF.av_read_frame(Format_, Slot.Packet);
    if (Result >= 0) {
      Slot.Held = true;
      if (Slot.Packet->stream_index == Slot.StreamIndex) {
        if (!Slot.Decoder || FF.avcodec_send_packet(Slot.Decoder, Slot.Packet) < 0) {
          Slot.Refused = Slot.Decoder != nullptr;
          DropPacket(Slot);
        }
        return Slot.Held;
      }
      DropPacket(Slot);
      continue;
    }
    if (Result == AVERROR(EAGAIN)) return false;
    if (Result == AVERROR_EOF) EndOfStream_ = true;
    if (EndPending_) {
      if (Result == AVERROR(EPIPE) || Result == AVERROR_EOF || FF.avio_feof(Format_->pb)) EndOfStream_ = true;
    } else {
      EndPending_ = true;
    }
    return false;
  }
}

bool TFFAVStream::Seek(AVCodecContext* Decoder, int32_t StreamIndex, int64_t Target, int32_t Flags) {
  if (!Format_) return false;
  if (!(Flags & AVSEEK_FLAG_BYTE) && StreamIndex >= 0 && StreamIndex < int32_t(Format_->nb_streams)) {
    // Our times count from the stream's start; the container's from its
    // own zero (an MPEG-TS recording may start hours in): without the start
    // a seek lands far before the target and decodes all the way to it.
    const AVStream* Stream = Format_->streams[StreamIndex];
    Target = FF.av_rescale_q(Target, AV_TIME_BASE_Q, Stream->time_base);
    // (av_rescale_q answers INT64_MIN for a time it cannot express.)
    int64_t Shifted;
    if (Stream->start_time != AV_NOPTS_VALUE && Target != INT64_MIN &&
        !__builtin_add_overflow(Target, Stream->start_time, &Shifted))
      Target = Shifted;
  }
  if (Decoder) FF.avcodec_flush_buffers(Decoder);
  Slot.Draining = false;
  EndOfStream_ = EndPending_ = false;
  int Result = FF.av_seek_frame(Format_, StreamIndex, Target, Flags | AVSEEK_FLAG_BACKWARD);
  if (Result < 0 && Mode == 2)
    Result = FF.av_seek_frame(Format_, StreamIndex, Target, Flags | AVSEEK_FLAG_ANY);
  if (Result < 0) LogFFmpeg(u"Could not seek to position");
  if (Slot.Packet) DropPacket(Slot);
  return Result >= 0;
}

TFileStreamInfo TFFAVStream::GetFileStreamInfo() const {
  TFileStreamInfo Info;
  if (!Format_) return Info;
  Info.StartTime = Format_->start_time;
  Info.Duration = Format_->duration != AV_NOPTS_VALUE ? Format_->duration : -1;
  Info.BitRate = int32_t(std::clamp<int64_t>(Format_->bit_rate, INT32_MIN, INT32_MAX));
  const AVDictionary* Tags = Format_->metadata;
  Info.Year = core::StrToIntDef(GetMetadataTag(Tags, "year", u""), 0);
  Info.Track = core::StrToIntDef(GetMetadataTag(Tags, "track", u""), 0);
  Info.Title = GetMetadataTag(Tags, "title", u"");
  Info.Author = GetMetadataTag(Tags, "author", u"");
  Info.Copyright = GetMetadataTag(Tags, "copyright", u"");
  Info.Comment = GetMetadataTag(Tags, "comment", u"");
  Info.Album = GetMetadataTag(Tags, "album", u"");
  Info.Genre = GetMetadataTag(Tags, "genre", u"");
  return Info;
}

core::UString GetMetadataTag(const AVDictionary* Dictionary, const char* Key, const core::UString& Default) {
  const AVDictionaryEntry* Entry = Dictionary ? FF.av_dict_get(Dictionary, Key, nullptr, 0) : nullptr;
  if (!Entry || !Entry->value) return Default;
  core::UString Value;
  const std::string_view Bytes(Entry->value);
  // A tag that is not valid UTF-8 counts as absent.
  if (!core::TryUTF8ToUTF16(reinterpret_cast<const uint8_t*>(Bytes.data()), int32_t(Bytes.size()) - 1, 0,
                            int32_t(Bytes.size()), Value))
    return Default;
  return Value;
}

core::UString CodecDisplayName(const AVCodecContext* Decoder) {
  const AVCodec* Codec = Decoder ? FF.avcodec_find_decoder(Decoder->codec_id) : nullptr;
  return Codec ? CodecDisplayNameOf(Codec->name) : core::UString();
}

core::UString CodecDisplayNameOf(const char* DecoderName) {
  if (!DecoderName) return {};
  std::string Name = DecoderName;
  if (Name == "h264")
    Name = "H.264";
  else if (Name == "mpeg2video")
    Name = "MPEG2";
  for (char& C : Name) C = char(std::toupper(static_cast<unsigned char>(C)));
  return core::UTF8ToUTF16(Name);
}

}  // namespace media
