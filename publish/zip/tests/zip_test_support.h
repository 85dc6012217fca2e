// Helpers of the archive tests: the random data Python's random.Random(seed)
// .randbytes(n) makes (so that a Python reference computes on the same bytes
// without their passing through a pipe), MD5 text, the reference tools, and a
// stream that fails its writes on request.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/md5.h"
#include "core/stream.h"
#include "core/tests/test_support.h"
#include "tests/support/test_paths.h"

namespace publish::test_support {

using core::test_support::RunCommand;

// The Mersenne Twister as Python seeds it from an integer (init_by_array
// over the integer's 32-bit words).
class TPyRandom {
 public:
  explicit TPyRandom(uint64_t Seed) {
    std::vector<uint32_t> key;
    for (uint64_t n = Seed; n; n >>= 32) key.push_back(uint32_t(n));
    if (key.empty()) key.push_back(0);
    InitGenrand(19650218u);
    size_t i = 1, j = 0;
    for (size_t k = std::max<size_t>(N, key.size()); k; --k) {
      Mt_[i] = (Mt_[i] ^ ((Mt_[i - 1] ^ (Mt_[i - 1] >> 30)) * 1664525u)) + key[j] + uint32_t(j);
      if (++i >= N) {
        Mt_[0] = Mt_[N - 1];
        i = 1;
      }
      if (++j >= key.size()) j = 0;
    }
    for (size_t k = N - 1; k; --k) {
      Mt_[i] = (Mt_[i] ^ ((Mt_[i - 1] ^ (Mt_[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
      if (++i >= N) {
        Mt_[0] = Mt_[N - 1];
        i = 1;
      }
    }
    Mt_[0] = 0x80000000u;
    Index_ = N;
  }

  uint32_t Next() {
    if (Index_ >= N) Twist();
    uint32_t y = Mt_[Index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
  }

  // randbytes: each word little-endian; a last partial word gives its high bytes.
  std::vector<uint8_t> Bytes(size_t Count) {
    std::vector<uint8_t> out(Count);
    uint8_t* p = out.data();
    size_t at = 0;
    for (; at + 4 <= Count; at += 4) {
      const uint32_t w = Next();
      p[at] = uint8_t(w);
      p[at + 1] = uint8_t(w >> 8);
      p[at + 2] = uint8_t(w >> 16);
      p[at + 3] = uint8_t(w >> 24);
    }
    if (at < Count) {
      const uint32_t w = Next();
      const size_t n = Count - at;
      for (size_t k = 0; k < n; ++k) p[at + k] = uint8_t(w >> (8 * (4 - n + k)));
    }
    return out;
  }

 private:
  static constexpr size_t N = 624;
  void InitGenrand(uint32_t S) {
    Mt_[0] = S;
    for (size_t i = 1; i < N; ++i) Mt_[i] = 1812433253u * (Mt_[i - 1] ^ (Mt_[i - 1] >> 30)) + uint32_t(i);
  }
  void Twist() {
    uint32_t* mt = Mt_.data();
    for (size_t i = 0; i < N; ++i) {
      const size_t next = i + 1 < N ? i + 1 : 0;
      const size_t far = i + 397 < N ? i + 397 : i + 397 - N;
      const uint32_t y = (mt[i] & 0x80000000u) | (mt[next] & 0x7FFFFFFFu);
      mt[i] = mt[far] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0);
    }
    Index_ = 0;
  }
  std::array<uint32_t, N> Mt_{};
  size_t Index_ = N;
};

inline std::vector<uint8_t> PyRandomBytes(uint64_t Seed, size_t Count) { return TPyRandom(Seed).Bytes(Count); }

inline std::string Md5Hex(const uint8_t* Data, size_t Count) {
  core::TMD5Context c;
  core::MD5Init(c);
  for (size_t at = 0; at < Count;) {
    const int32_t n = int32_t(std::min<size_t>(Count - at, 1 << 30));
    core::MD5Update(c, Data + at, n - 1, 0, n);
    at += size_t(n);
  }
  core::TMD5Digest d;
  core::MD5Final(d, c);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}
inline std::string Md5Hex(const std::vector<uint8_t>& Bytes) { return Md5Hex(Bytes.data(), Bytes.size()); }

inline std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// The standard output of the stream reference script with these arguments.
inline std::string StreamReference(const std::string& Arguments) {
  const auto r = RunCommand("/usr/bin/python3 " +
                            Quoted(::test_support::SourceDir() + "/publish/zip/tests/data/stream_reference.py") + " " +
                            Arguments);
  return std::string(r.Output.begin(), r.Output.end());
}

// The output of a shell command as text.
inline std::string OutputOf(const std::string& Command) {
  const auto r = RunCommand(Command);
  return std::string(r.Output.begin(), r.Output.end());
}

// The sha256 of a file, by sha256sum.
inline std::string Sha256Of(const std::string& Path) {
  return OutputOf("sha256sum " + Quoted(Path) + " | cut -d' ' -f1");
}

// Passes everything to Target; after FailAfter bytes written in all (-1:
// never), one write takes only what is left of that budget and then raises
// (or, with ShortWrites, answers the short count); later writes pass.
class TFailingStream : public core::TStream {
 public:
  TFailingStream(core::TStream* Target, int64_t FailAfter, bool ShortWrites = false)
      : Target_(Target), Budget_(FailAfter), ShortWrites_(ShortWrites) {}

  int64_t GetPosition() override { return Target_->GetPosition(); }
  void SetPosition(int64_t Position) override { Target_->SetPosition(Position); }
  int64_t GetSize() override { return Target_->GetSize(); }
  void SetSize(int64_t NewSize) override { Target_->SetSize(NewSize); }
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    return Target_->Read(Buffer, Offset, Count);
  }
  int32_t Write(core::TConstByteSpan Buffer, int32_t Offset, int32_t Count) override {
    if (!ClampTransfer(Buffer.size(), Offset, Count)) return 0;
    if (Budget_ < 0 || Count <= Budget_) {
      if (Budget_ >= 0) Budget_ -= Count;
      return Target_->Write(Buffer, Offset, Count);
    }
    const int32_t part = int32_t(Budget_);
    const int32_t done = part > 0 ? Target_->Write(Buffer, Offset, part) : 0;
    Budget_ = -1;  // the device has room again for what follows (the rollback)
    Failed = true;
    if (ShortWrites_) return done;
    throw core::EStreamWriteError("injected write failure");
  }
  // No more failures (before a rollback through the same stream).
  void Heal() { Budget_ = -1; }
  bool Failed = false;

 private:
  core::TStream* Target_;
  int64_t Budget_;
  bool ShortWrites_;
};

}  // namespace publish::test_support
