// Helpers of the soundtrack tests: projects from text, rendering a composite
// description to samples, and comparing with what sox makes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_string.h"
#include "core/utf8.h"
#include "engine/tests/engine_test_support.h"
#include "ini/ini_document.h"
#include "media/composite_decoder.h"
#include "media/media_units.h"
#include "media/tests/audio_test_util.h"

namespace engine::test_support {

inline core::TRef<ini::TIniFile> ProjectFromText(const std::string& Text) {
  auto Doc = core::New<ini::TIniFile>();
  Doc->LoadFromBytes(core::TByteString::FromString(Text));
  return Doc;
}

inline core::UString U(const std::string& S) { return core::UTF8ToUTF16(S); }

// Every 16-bit stereo sample the composite converter makes of Description.
inline std::vector<int16_t> RenderComposite(const core::UString& Description) {
  media::EnsureMediaUnits();
  media::TWaveInfo Info;
  if (!media::GetCompositeWaveInfo(Description, Info)) return {};
  auto Converter = media::MakeCompositeConverter(nullptr, Description);
  if (!Converter || !Converter->Open(Info)) return {};
  std::vector<int16_t> Out;
  while (Converter->GetData(4)) {
    const uint32_t Bytes = Converter->OutBuffer().Filled() & ~3u;
    if (Bytes == 0) break;
    const size_t At = Out.size();
    Out.resize(At + Bytes / 2);
    std::memcpy(Out.data() + At, Converter->OutBuffer().Data(), Bytes);
    Converter->OutBuffer().Consume(Bytes);
  }
  // The converter works in whole blocks; the sound ends at its duration.
  Out.resize(std::min<size_t>(Out.size(), size_t(media::CompositeBytes(Info.DurationMs) / 2)));
  return Out;
}

// The 16-bit stereo 44.1 kHz samples of a sound file, as sox reads it.
inline std::vector<int16_t> SoxSamples(const std::string& File) {
  const std::string Raw =
      CommandOutput("sox '" + File + "' -t raw -e signed -b 16 -c 2 -r 44100 - 2>/dev/null");
  std::vector<int16_t> Out(Raw.size() / 2);
  std::memcpy(Out.data(), Raw.data(), Out.size() * 2);
  return Out;
}

inline int64_t SoxiSamples(const std::string& File) {
  return std::atoll(CommandOutput("soxi -s '" + File + "' 2>/dev/null").c_str());
}

// Pearson correlation of A and B over their common length (0 when empty).
inline double Correlation(const std::vector<int16_t>& A, const std::vector<int16_t>& B) {
  const size_t N = std::min(A.size(), B.size());
  if (N == 0) return 0;
  double Ma = 0, Mb = 0;
  for (size_t I = 0; I < N; ++I) {
    Ma += A[I];
    Mb += B[I];
  }
  Ma /= double(N);
  Mb /= double(N);
  double Sab = 0, Saa = 0, Sbb = 0;
  for (size_t I = 0; I < N; ++I) {
    const double X = A[I] - Ma, Y = B[I] - Mb;
    Sab += X * Y;
    Saa += X * X;
    Sbb += Y * Y;
  }
  return Saa > 0 && Sbb > 0 ? Sab / std::sqrt(Saa * Sbb) : 0;
}

// The root-mean-square level of A over that of B, over their common length
// (0 when either is silent).
inline double RmsRatio(const std::vector<int16_t>& A, const std::vector<int16_t>& B) {
  const size_t N = std::min(A.size(), B.size());
  double Saa = 0, Sbb = 0;
  for (size_t I = 0; I < N; ++I) {
    Saa += double(A[I]) * A[I];
    Sbb += double(B[I]) * B[I];
  }
  return Saa > 0 && Sbb > 0 ? std::sqrt(Saa / Sbb) : 0;
}

}  // namespace engine::test_support
