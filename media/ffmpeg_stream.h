// A media container read through FFmpeg from one of the program's own
// streams (custom I/O: FFmpeg never opens a path itself, also not one a file
// names, as a playlist's segments), and the container's facts. The video and audio decoders each own one
// TFFAVStream.
//
// Times are microseconds from the stream's start unless a field says
// otherwise; kNoPts is FFmpeg's "no time" value.
//
// Threads: one TFFAVStream is used by one thread at a time; no lock inside.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVPacket;

namespace media {

constexpr int64_t kNoPts = INT64_MIN;

// The container's facts.
struct TFileStreamInfo {
  int64_t StartTime = kNoPts;  // µs as FFmpeg gives it; kNoPts when absent or not open
  int64_t Duration = -1;       // µs; -1 when absent
  int32_t BitRate = 0;
  int32_t Year = 0, Track = 0;  // the tags "year" and "track"; 0 when absent or not a number
  core::UString Title, Author, Copyright, Comment, Album, Genre;
};

// The packet being decoded: read once, sent to the decoder, kept until the
// decoder has given all frames of it.
struct TPacketSlot {
  bool OpenedOnce = false;
  int32_t StreamIndex = -1;           // the stream whose packets are wanted
  AVCodecContext* Decoder = nullptr;  // borrowed from the decoder's owner
  AVPacket* Packet = nullptr;         // owned; allocated on first read
  bool Held = false;                  // Packet holds data not yet released
  // The last packet of the wanted stream was refused by the decoder (damaged
  // data) and dropped; the packets after it can still be read.
  bool Refused = false;
  bool Draining = false;  // the decoder was told the input ended
};

class TFFAVStream : public core::TRefObject {
 public:
  // Mode 0; loads the FFmpeg libraries (IsOpen stays false without them).
  TFFAVStream();

  // Opens the container over Source (borrowed; it must outlive the open
  // container). FileName only helps FFmpeg guess the format and names the
  // file in ErrorText. False on failure, with ErrorText set.
  bool Open(core::TStream* Source, const core::UString& FileName);
  void Close();
  bool IsOpen() const { return Format_ != nullptr; }

  // True when the slot holds a packet of the wanted stream that the decoder
  // accepted. A packet the decoder refuses gives false with Slot.Refused set.
  // At the end of the input it sets the end flags (see below).
  bool ReadPacket(TPacketSlot& Slot);
  void DropPacket(TPacketSlot& Slot);
  // Seeks stream StreamIndex (negative: the container's clock) to Target µs
  // from the stream's start (bytes with AVSEEK_FLAG_BYTE), flushing Decoder
  // when given; the key frame at or before the target. Clears both end flags.
  bool Seek(AVCodecContext* Decoder, int32_t StreamIndex, int64_t Target, int32_t Flags);

  TFileStreamInfo GetFileStreamInfo() const;
  AVFormatContext* FormatContext() const { return Format_; }

  const core::UString& ErrorText() const { return ErrorText_; }
  // The first failed read sets EndPending; a later failed read at the end of
  // the input (or an end-of-file result) sets EndOfStream.
  bool EndOfStream() const { return EndOfStream_; }
  bool EndPending() const { return EndPending_; }

  // 1 video, 2 audio: an audio seek may land on any packet.
  uint8_t Mode = 0;
  TPacketSlot Slot;
  // Time of the frame before the last one (µs), to predict a time at the end.
  int64_t PrevFrameTime = kNoPts;

 protected:
  void Dispose() override;

 private:
  core::TStream* Source_ = nullptr;
  AVFormatContext* Format_ = nullptr;
  core::UString ErrorText_;
  bool EndOfStream_ = false, EndPending_ = false;
};

// The decoder's name for Decoder's codec, upper case; "h264" reads "H.264"
// and "mpeg2video" "MPEG2". Empty when FFmpeg has no decoder for it.
core::UString CodecDisplayName(const AVCodecContext* Decoder);
// The same for a decoder's name.
core::UString CodecDisplayNameOf(const char* DecoderName);
// Dictionary's value of Key (UTF-8 decoded), else Default.
core::UString GetMetadataTag(const AVDictionary* Dictionary, const char* Key, const core::UString& Default);
// Appends "ffmpeg: " + Message to the process log.
void LogFFmpeg(const core::UString& Message);

}  // namespace media
