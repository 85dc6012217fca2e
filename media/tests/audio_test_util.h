// Helpers of the audio tests: a scratch folder, running the reference tools,
// and decoding a whole file through the decoder choice.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/decoder_factory.h"
#include "media/media_headers.h"
#include "media/stream_wrapper.h"
#include "os/file_api.h"
#include "os/path_strings.h"

namespace media_test {

class TScratch {
 public:
  TScratch() {
    char pattern[] = "/tmp/xyl_media_XXXXXX";
    Dir_ = mkdtemp(pattern);
  }
  ~TScratch() { [[maybe_unused]] int r = std::system(("rm -rf '" + Dir_ + "'").c_str()); }
  std::string Path(const std::string& Name) const { return Dir_ + "/" + Name; }

 private:
  std::string Dir_;
};

inline bool RunTool(const std::string& Command) {
  return std::system((Command + " 2>/dev/null").c_str()) == 0;
}

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// The raw output of a reference decoder command.
inline std::vector<uint8_t> Capture(const std::string& Command, const std::string& Scratch) {
  if (!RunTool(Command + " > '" + Scratch + "'")) return {};
  return ReadBytes(Scratch);
}

inline core::UString U(const std::string& S) { return os::FromNativePath(S); }

struct TDecoded {
  bool Described = false, Opened = false;
  media::TWaveInfo Info{};
  media::TWaveFormatEx Format{};
  std::vector<uint8_t> Bytes;  // every real byte up to the end
};

// Describes Path, creates and opens its converter and pulls one output frame
// at a time until the converter reports the end, so the result has exactly
// the real bytes. SeekMs >= 0 positions first.
inline TDecoded DecodeFile(const std::string& Path, double SeekMs = -1, size_t MaxFrames = SIZE_MAX) {
  TDecoded d;
  core::TRef<core::TStream> stream = media::StreamWrapper::Open(U(Path));
  if (!stream) return d;
  d.Described = media::TMediaInfoExtractor::GetInfo(stream.Get(), os::ExtractFileExt(U(Path)), d.Info);
  if (!d.Described) return d;
  auto converter = media::CreateConverter(stream.Get(), U(Path), d.Info);
  if (!converter) return d;
  converter->SetSource(stream.Get());
  d.Opened = converter->Open(d.Info);
  if (!d.Opened) return d;
  if (SeekMs >= 0) converter->SetPosition(SeekMs);
  d.Format = converter->OutputFormat();
  const uint32_t frame = d.Format.BlockAlign;
  for (size_t n = 0; n < MaxFrames && converter->GetData(frame); ++n) {
    d.Bytes.insert(d.Bytes.end(), converter->OutBuffer().Data(), converter->OutBuffer().Data() + frame);
    converter->OutBuffer().Consume(frame);
  }
  return d;
}

inline std::vector<int16_t> AsInt16(const std::vector<uint8_t>& Bytes) {
  std::vector<int16_t> s(Bytes.size() / 2);
  std::memcpy(s.data(), Bytes.data(), s.size() * 2);
  return s;
}

}  // namespace media_test
