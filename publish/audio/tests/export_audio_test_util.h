// Helpers of the export audio tests: PCM sources over memory, the sample
// files the build made, and comparisons of sample runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "publish/audio/audio_source.h"
#include "tests/support/test_paths.h"

namespace publish_test {

inline std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<int16_t> AsInt16(const std::vector<uint8_t>& Bytes) {
  std::vector<int16_t> Samples(Bytes.size() / 2);
  if (!Samples.empty()) std::memcpy(Samples.data(), Bytes.data(), Samples.size() * 2);
  return Samples;
}

// The samples of a 16-bit PCM WAVE file (its "data" chunk).
inline std::vector<int16_t> WavSamples(const std::string& Path) {
  const std::vector<uint8_t> Bytes = ReadBytes(Path);
  size_t At = 12;
  while (At + 8 <= Bytes.size()) {
    uint32_t Size;
    std::memcpy(&Size, Bytes.data() + At + 4, 4);
    if (std::memcmp(Bytes.data() + At, "data", 4) == 0) {
      const size_t End = std::min(Bytes.size(), At + 8 + size_t(Size));
      return AsInt16(std::vector<uint8_t>(Bytes.begin() + std::ptrdiff_t(At + 8), Bytes.begin() + std::ptrdiff_t(End)));
    }
    At += 8 + Size + (Size & 1);
  }
  return {};
}

// The folder of the generated sounds, with a trailing '/'.
inline std::string Sounds() { return test_support::FixtureDir("mixer_sounds"); }

// A source over samples in memory that delivers at most Chunk bytes a read
// (a source that gives less than asked before its end).
class TMemorySource : public publish::TAudioSource {
 public:
  TMemorySource(const publish::TAudioFormat& Format, std::vector<uint8_t> Bytes, int32_t Chunk = INT32_MAX)
      : TAudioSource(Format, double(Bytes.size()) / std::max(1, (Format.Bits * Format.Channels + 7) / 8) /
                                 std::max(1, Format.SampleRate) * 1000.0),
        Bytes_(std::move(Bytes)),
        Chunk_(Chunk) {}
  // Every read answers -1 (cancelled) while Cancel is set.
  bool Cancel = false;
  int32_t Reads = 0;

 protected:
  int32_t ReadData(void* Buffer, int32_t Count) override {
    ++Reads;
    if (Cancel) return -1;
    const auto N = int32_t(std::min<size_t>({size_t(Count), size_t(Chunk_), Bytes_.size() - At_}));
    if (N > 0) std::memcpy(Buffer, Bytes_.data() + At_, size_t(N));
    At_ += size_t(N);
    return N;
  }

 private:
  std::vector<uint8_t> Bytes_;
  size_t At_ = 0;
  int32_t Chunk_;
};

inline std::vector<uint8_t> ToBytes(const std::vector<int16_t>& Samples) {
  std::vector<uint8_t> Bytes(Samples.size() * 2);
  if (!Bytes.empty()) std::memcpy(Bytes.data(), Samples.data(), Bytes.size());
  return Bytes;
}

// Every byte of Source, read Step bytes at a time.
inline std::vector<uint8_t> ReadAll(publish::TAudioSource& Source, int32_t Step = 4096) {
  std::vector<uint8_t> All, Buffer(static_cast<size_t>(Step));
  for (;;) {
    const int32_t N = Source.Read(Buffer.data(), Step);
    if (N <= 0) break;
    All.insert(All.end(), Buffer.begin(), Buffer.begin() + N);
  }
  return All;
}

// 20 log10 of the RMS of A - B over the RMS of B, both cut to the shorter.
inline double RelativeErrorDb(const std::vector<int16_t>& A, const std::vector<int16_t>& B) {
  const size_t N = std::min(A.size(), B.size());
  double Error = 0, Signal = 0;
  for (size_t I = 0; I < N; ++I) {
    const double D = double(A[I]) - B[I];
    Error += D * D;
    Signal += double(B[I]) * B[I];
  }
  if (Signal == 0) return Error == 0 ? -1000 : 1000;
  return 10 * std::log10(std::max(Error, 1e-30) / Signal);
}

}  // namespace publish_test
