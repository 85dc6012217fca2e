#include "graphics/raster/color_profile.h"

#include <immintrin.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/simd_level.h"
#include "core/utf8.h"
#include "graphics/raster/builtin_profiles.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {
namespace {

// --- ICC header and tag reading ---------------------------------------------------

constexpr size_t kHeaderSize = 128;
constexpr size_t kTagEntrySize = 12;

uint32_t ProfileBe32(std::span<const uint8_t> D, size_t At) { return core::ReadUInt32BE(D.data(), int32_t(At)); }
uint32_t ProfileBe16(std::span<const uint8_t> D, size_t At) { return uint32_t(D[At]) << 8 | D[At + 1]; }
uint32_t Sig(const char (&Text)[5]) {
  return uint32_t(uint8_t(Text[0])) << 24 | uint32_t(uint8_t(Text[1])) << 16 |
         uint32_t(uint8_t(Text[2])) << 8 | uint32_t(uint8_t(Text[3]));
}

// The bytes of the tag Signature (inside the declared size, which the caller
// checked with IsWellFormedProfileData), or an empty span.
std::span<const uint8_t> FindTag(std::span<const uint8_t> D, uint32_t Signature) {
  const uint32_t count = ProfileBe32(D, kHeaderSize);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + 4 + i * kTagEntrySize;
    if (ProfileBe32(D, entry) == Signature) return D.subspan(ProfileBe32(D, entry + 4), ProfileBe32(D, entry + 8));
  }
  return {};
}

double S15Fixed16(std::span<const uint8_t> D, size_t At) { return double(int32_t(ProfileBe32(D, At))) / 65536.0; }

// The three numbers of an XYZ tag; false when the tag is missing or short.
bool ReadXYZ(std::span<const uint8_t> D, uint32_t Signature, std::array<double, 3>& XYZ) {
  const std::span<const uint8_t> tag = FindTag(D, Signature);
  if (tag.size() < 20 || ProfileBe32(tag, 0) != Sig("XYZ ")) return false;
  for (size_t i = 0; i < 3; ++i) XYZ[i] = S15Fixed16(tag, 8 + 4 * i);
  return true;
}

bool Near(const std::array<double, 3>& A, const std::array<double, 3>& B, double Tolerance) {
  for (size_t i = 0; i < 3; ++i)
    if (std::fabs(A[i] - B[i]) > Tolerance) return false;
  return true;
}

// The description tag's text as ASCII (the first record of a multi-language
// tag, its UTF-16 units cut to bytes); empty when it cannot be read.
std::string ReadDescription(std::span<const uint8_t> D) {
  const std::span<const uint8_t> tag = FindTag(D, Sig("desc"));
  if (tag.size() < 12) return {};
  std::string text;
  if (ProfileBe32(tag, 0) == Sig("desc")) {
    const uint32_t length = ProfileBe32(tag, 8);
    if (length > tag.size() - 12) return {};
    text.assign(reinterpret_cast<const char*>(tag.data() + 12), length);
  } else if (ProfileBe32(tag, 0) == Sig("mluc")) {
    if (tag.size() < 28 || ProfileBe32(tag, 8) == 0) return {};
    const uint32_t length = ProfileBe32(tag, 20), offset = ProfileBe32(tag, 24);
    if (offset > tag.size() || length > tag.size() - offset) return {};
    for (uint32_t i = 0; i + 1 < length; i += 2) text.push_back(char(tag[offset + i + 1]));
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

double SRGBCurve(double X) { return X <= 0.04045 ? X / 12.92 : std::pow((X + 0.055) / 1.055, 2.4); }

// The tone curve of a 'curv' or 'para' tag at X (0 .. 1); false when the tag
// cannot be evaluated.
bool EvalCurve(std::span<const uint8_t> Tag, double X, double& Y) {
  if (Tag.size() < 12) return false;
  if (ProfileBe32(Tag, 0) == Sig("curv")) {
    const uint32_t n = ProfileBe32(Tag, 8);
    if (n > (Tag.size() - 12) / 2) return false;
    auto entry = [&](uint32_t I) { return double(ProfileBe16(Tag, 12 + 2 * size_t(I))); };
    if (n == 0)
      Y = X;
    else if (n == 1)
      Y = std::pow(X, entry(0) / 256.0);
    else {
      const double at = X * (n - 1);
      const uint32_t i = std::min(uint32_t(at), n - 2);
      Y = (entry(i) + (entry(i + 1) - entry(i)) * (at - i)) / 65535.0;
    }
    return true;
  }
  if (ProfileBe32(Tag, 0) != Sig("para")) return false;
  static constexpr size_t kParams[5] = {1, 3, 4, 5, 7};
  const uint32_t type = ProfileBe32(Tag, 8) >> 16;
  if (type > 4 || Tag.size() < 12 + 4 * kParams[type]) return false;
  double p[7] = {0, 1, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < kParams[type]; ++i) p[i] = S15Fixed16(Tag, 12 + 4 * i);
  const double g = p[0], a = p[1], b = p[2];
  switch (type) {
    case 0:
      Y = std::pow(X, g);
      break;
    case 1:
      Y = X >= -b / a ? std::pow(a * X + b, g) : 0;
      break;
    case 2:
      Y = X >= -b / a ? std::pow(a * X + b, g) + p[3] : p[3];
      break;
    case 3:
      Y = X >= p[4] ? std::pow(a * X + b, g) : p[3] * X;
      break;
    default:
      Y = X >= p[4] ? std::pow(a * X + b, g) + p[5] : p[3] * X + p[6];
      break;
  }
  return std::isfinite(Y);
}

bool IsSRGBCurve(std::span<const uint8_t> D, uint32_t Signature) {
  const std::span<const uint8_t> tag = FindTag(D, Signature);
  for (const double x : {0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0}) {
    double y;
    if (!EvalCurve(tag, x, y) || std::fabs(y - SRGBCurve(x)) > 0.004) return false;
  }
  return true;
}

// --- Program-wide state --------------------------------------------------------------

struct TBuiltin {
  const char16_t* Name;
  std::span<const uint8_t> Data;
  TColorProfile* Profile;
};

struct TLoaderEntry {
  TProfileLoadFunc Loader;
  std::vector<core::UString> Extensions;
};

std::mutex g_LatticeLock;  // guards lattice preparation
std::mutex g_OutputLock;   // guards g_Output
TColorProfile* g_Output = nullptr;
std::array<TBuiltin, 4> g_Builtins{{{u"sRGB", {}, nullptr},
                                    {u"YUVsRGB", {}, nullptr},
                                    {u"AdobeRGB", {}, nullptr},
                                    {u"ZodivUDO", {}, nullptr}}};
std::atomic<TColorTransformHook> g_TransformHook{nullptr};
std::atomic<TDisplayProfileHook> g_DisplayHook{nullptr};
std::vector<TLoaderEntry>& ProfileLoaders() {
  static std::vector<TLoaderEntry> loaders;
  return loaders;
}
std::mutex g_LcmsLock;
TLcmsDll* g_Lcms = nullptr;
// Bindings replaced by a reload: another thread may still be calling through
// one it borrowed, so they are freed only at the unit's end.
std::vector<TLcmsDll*>& RetiredBindings() {
  static std::vector<TLcmsDll*> retired;
  return retired;
}

void EndColorProfileUnit() {
  SetOutputColorProfile(nullptr, false);
  for (TBuiltin& b : g_Builtins) core::FreeAndNilObj(b.Profile);
  ClearProfileLoaders();
  std::lock_guard<std::mutex> guard(g_LcmsLock);
  core::FreeAndNilObj(g_Lcms);
  for (TLcmsDll*& binding : RetiredBindings()) core::FreeAndNilObj(binding);
  RetiredBindings().clear();
}

void StartColorProfileUnit() {
  // The formats first; this unit's end is registered after theirs, so it runs
  // before them.
  EnsureRasterUnits();
  const std::span<const uint8_t> data[4] = {kSRGBProfile, kSRGBProfile, kAdobeRGBProfile, kDisplayProfile};
  for (size_t i = 0; i < g_Builtins.size(); ++i) {
    g_Builtins[i].Data = data[i];
    g_Builtins[i].Profile = core::Create<TColorProfile>(
        g_Builtins[i].Name, core::TByteDynArray(data[i].data(), int32_t(data[i].size())));
  }
  // The registries are made before the unit's end is registered, so that
  // they are destroyed after that end has cleared them: a loader registered
  // later would otherwise be destroyed twice at exit.
  ProfileLoaders();
  RetiredBindings();
  std::atexit(&EndColorProfileUnit);
}

std::once_flag g_Started;
void EnsureColorProfileUnit() { std::call_once(g_Started, &StartColorProfileUnit); }

core::UString ProfileFileExtension(const core::UString& Name) {
  const size_t dot = Name.find_last_of(u'.');
  const size_t separator = Name.find_last_of(u"/\\");
  if (dot == core::UString::npos || (separator != core::UString::npos && separator > dot)) return {};
  return Name.substr(dot);
}

bool EntryListsExtension(const TLoaderEntry& Entry, const core::UString& Extension) {
  if (Entry.Extensions.empty()) return true;
  for (const core::UString& e : Entry.Extensions)
    if (core::SameText(e, Extension)) return true;
  return false;
}

// --- The lattice -----------------------------------------------------------------------

struct TAxis {
  uint8_t Index;    // 0 .. 30
  uint16_t Weight;  // of the next grid point, out of 65536
};

constexpr std::array<TAxis, 256> MakeAxes() {
  std::array<TAxis, 256> axes{};
  for (uint32_t c = 0; c < 256; ++c) {
    const uint32_t p = c * 7967;
    axes[c] = {uint8_t(p >> 16), uint16_t(p & 0xFFFF)};
  }
  return axes;
}
constexpr std::array<TAxis, 256> kAxes = MakeAxes();

// One interpolation step: the first value at weight 0, the second exactly at
// weight 0xFFFF, else A + (W * (B - A) + 0x7FFF) / 65536 with the division
// truncating toward zero. The axis weights never reach 0xFFFF, and at weight
// 0 the formula itself gives A (0x7FFF / 65536 is 0), so the steps of the
// lattice need no branches, which keeps the per-pixel loop straight.
constexpr bool AxisWeightsBelowFFFF() {
  for (const TAxis& a : kAxes)
    if (a.Weight == 0xFFFF) return false;
  return true;
}
static_assert(AxisWeightsBelowFFFF());
inline int32_t Mix(int32_t A, int32_t B, int32_t W) { return A + (W * (B - A) + 0x7FFF) / 65536; }

inline TFColor Interpolate(const TFColor* Table, const TFColor& Color) {
  const TAxis r = kAxes[Color.R], g = kAxes[Color.G], b = kAxes[Color.B];
  const TFColor* p00 = Table + (size_t(b.Index) * kLatticePoints + g.Index) * kLatticePoints + r.Index;
  const TFColor* p01 = p00 + kLatticePoints;                   // green + 1
  const TFColor* p10 = p00 + kLatticePoints * kLatticePoints;  // blue + 1
  const TFColor* p11 = p10 + kLatticePoints;
  // Byte K of a point and of its red neighbour (3 bytes on).
  const uint8_t *q00 = &p00->B, *q01 = &p01->B, *q10 = &p10->B, *q11 = &p11->B;
  auto channel = [&](int32_t K) {
    const int32_t x00 = Mix(q00[K], q00[K + 3], r.Weight), x01 = Mix(q01[K], q01[K + 3], r.Weight);
    const int32_t x10 = Mix(q10[K], q10[K + 3], r.Weight), x11 = Mix(q11[K], q11[K + 3], r.Weight);
    return uint8_t(Mix(Mix(x00, x01, g.Weight), Mix(x10, x11, g.Weight), b.Weight));
  };
  return TFColor{channel(0), channel(1), channel(2)};
}

// Mix on eight lanes, bit for bit: the division by 65536 truncates toward
// zero, so a negative sum first takes 65535 more before the shift.
__attribute__((target("avx2"))) inline __m256i Mix8(__m256i A, __m256i B, __m256i W) {
  const __m256i n = _mm256_add_epi32(_mm256_mullo_epi32(W, _mm256_sub_epi32(B, A)), _mm256_set1_epi32(0x7FFF));
  const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(n, 31), _mm256_set1_epi32(0xFFFF));
  return _mm256_add_epi32(A, _mm256_srai_epi32(_mm256_add_epi32(n, bias), 16));
}

#define XYL_AVX2 __attribute__((target("avx2")))

XYL_AVX2 inline __m256i ByteOf(__m256i V, int Byte) {
  return _mm256_and_si256(_mm256_srli_epi32(V, 8 * Byte), _mm256_set1_epi32(0xFF));
}

// A corner of the grid cell on eight lanes: bytes 0-3 and 2-5 of a point
// and its red neighbour (the point's blue, green, red, then the neighbour's).
struct TCorner8 {
  __m256i Low, High;
};
XYL_AVX2 inline TCorner8 GatherCorner(const TFColor* Table, __m256i Offset) {
  const int* base = reinterpret_cast<const int*>(Table);
  return {_mm256_i32gather_epi32(base, Offset, 1),
          _mm256_i32gather_epi32(base, _mm256_add_epi32(Offset, _mm256_set1_epi32(2)), 1)};
}
// Channel K of a corner mixed along red: byte K with byte K + 3.
XYL_AVX2 inline __m256i AlongRed(const TCorner8& C, int K, __m256i RedWeight) {
  return Mix8(ByteOf(C.Low, K), K == 0 ? ByteOf(C.Low, 3) : ByteOf(C.High, K + 1), RedWeight);
}

// Interpolate for eight pixels at once, reading their 24 bytes and no more.
// Dest may be Source.
XYL_AVX2 void Interpolate8(const TFColor* Table, TFColor* Dest, const TFColor* Source) {
  // Blue, green, red of each pixel in its lane's low three bytes: bytes
  // 0-15 and 8-23 loaded, each lane's pixel picked out (no gather: two
  // plain loads cost far less).
  const uint8_t* s = &Source->B;
  const __m256i bytes = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), 1);
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 4, 5, 6, -1, 7,
                                          8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i pixels = _mm256_shuffle_epi8(bytes, spread);
  // The grid position p = c * 7967 of each channel: index p >> 16, weight p & 0xFFFF.
  const __m256i step = _mm256_set1_epi32(7967), low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i pb = _mm256_mullo_epi32(ByteOf(pixels, 0), step);
  const __m256i pg = _mm256_mullo_epi32(ByteOf(pixels, 1), step);
  const __m256i pr = _mm256_mullo_epi32(ByteOf(pixels, 2), step);
  const __m256i bw = _mm256_and_si256(pb, low16), gw = _mm256_and_si256(pg, low16),
                rw = _mm256_and_si256(pr, low16);
  const __m256i n = _mm256_set1_epi32(kLatticePoints);
  const __m256i points = _mm256_add_epi32(
      _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(pb, 16), n), _mm256_srli_epi32(pg, 16)),
                         n),
      _mm256_srli_epi32(pr, 16));
  const __m256i o00 = _mm256_mullo_epi32(points, _mm256_set1_epi32(3));
  const __m256i o01 = _mm256_add_epi32(o00, _mm256_set1_epi32(3 * kLatticePoints));
  const __m256i o10 = _mm256_add_epi32(o00, _mm256_set1_epi32(3 * kLatticePoints * kLatticePoints));
  const __m256i o11 = _mm256_add_epi32(o10, _mm256_set1_epi32(3 * kLatticePoints));
  const TCorner8 c00 = GatherCorner(Table, o00), c01 = GatherCorner(Table, o01), c10 = GatherCorner(Table, o10),
                 c11 = GatherCorner(Table, o11);
  __m256i packed = _mm256_setzero_si256();
  for (int k = 0; k < 3; ++k) {
    const __m256i x0 = Mix8(AlongRed(c00, k, rw), AlongRed(c01, k, rw), gw);
    const __m256i x1 = Mix8(AlongRed(c10, k, rw), AlongRed(c11, k, rw), gw);
    packed = _mm256_or_si256(packed, _mm256_slli_epi32(Mix8(x0, x1, bw), 8 * k));
  }
  // Blue, green, red of each lane's four pixels into its first 12 bytes,
  // stored as 8 + 4 bytes each so nothing past the eighth pixel is written.
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                         6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  packed = _mm256_shuffle_epi8(packed, order);
  const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
  uint8_t* d = &Dest->B;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), low);
  const int32_t lowTail = _mm_extract_epi32(low, 2), highTail = _mm_extract_epi32(high, 2);
  std::memcpy(d + 8, &lowTail, 4);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), high);
  std::memcpy(d + 20, &highTail, 4);
}

// A row of colours through the lattice: eight at a time on AVX2, the rest
// one by one; every level gives the same bytes.
void InterpolateRow(const TFColor* Table, TFColor* Dest, const TFColor* Source, int32_t Count) {
  int32_t i = 0;
  if (core::SimdLevel() == core::TSimdLevel::AVX2)
    for (; i + 8 <= Count; i += 8) Interpolate8(Table, Dest + i, Source + i);
  for (; i < Count; ++i) Dest[i] = Interpolate(Table, Source[i]);
}

// --- The library's entries -----------------------------------------------------------

uint32_t EntryGetColorSpace(void* Profile) { return uint32_t(cmsGetColorSpace(Profile)); }
uint32_t EntryGetDeviceClass(void* Profile) { return uint32_t(cmsGetDeviceClass(Profile)); }
uint32_t EntryGetProfileInfo(void* Profile, uint32_t Info, const char* Language, const char* Country,
                             wchar_t* Buffer, uint32_t Size) {
  return cmsGetProfileInfo(Profile, cmsInfoType(Info), Language, Country, Buffer, Size);
}
int32_t EntryCloseProfile(void* Profile) { return cmsCloseProfile(Profile); }
// The binding's own library context: the adaptation state set through it
// holds for the profiles and transforms made here only, never for another
// user of the library in the process. Made once and kept to the end, so
// that no teardown order can free it under a profile still open.
cmsContext BindingContext() {
  static const cmsContext context = cmsCreateContext(nullptr, nullptr);
  return context;
}
void* EntryOpenProfileFromMem(const void* Data, uint32_t Size) {
  return cmsOpenProfileFromMemTHR(BindingContext(), Data, Size);
}
double EntrySetAdaptationState(double State) { return cmsSetAdaptationStateTHR(BindingContext(), State); }
void* EntryCreateTransform(void* Input, uint32_t InputFormat, void* Output, uint32_t OutputFormat,
                           uint32_t Intent, uint32_t Flags) {
  return cmsCreateTransformTHR(BindingContext(), Input, InputFormat, Output, OutputFormat, Intent, Flags);
}
void EntryDoTransform(void* Transform, const void* Input, void* Output, uint32_t Count) {
  cmsDoTransform(Transform, Input, Output, Count);
}
void EntryDeleteTransform(void* Transform) { cmsDeleteTransform(Transform); }

// Appends the UTF-16 form of a UTF-32 code point (what wchar_t holds here);
// values outside Unicode become U+FFFD.
void AppendCodePoint(core::UString& Text, uint32_t C) {
  if (C > 0x10FFFF || core::IsHighSurrogate(C) || core::IsLowSurrogate(C)) C = 0xFFFD;
  char16_t high = 0, low = 0;
  const int32_t units = core::CodePointToUTF16(C, high, low);
  Text.push_back(high);
  if (units == 2) Text.push_back(low);
}

}  // namespace

// --- TColorProfile ----------------------------------------------------------------------

TColorProfile::TColorProfile(core::UString AName, core::TByteDynArray AData)
    : Name(std::move(AName)), Data(std::move(AData)) {}

void TColorProfile::Dispose() {
  core::FreeAndNilObj(Lattice_);
  TRefObject::Dispose();
}

const TFColor* TColorProfile::Prepare() {
  if (!Prepared_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> guard(g_LatticeLock);
    if (!Prepared_.load(std::memory_order_relaxed)) {
      core::TRef<TColorTransform> transform = GetColorTransform(SRGBColorProfile(), this);
      core::TRef<TSysBitmap> lattice;
      if (transform) lattice = CreateWrappedBitmap(kLatticePoints, kLatticePoints * kLatticePoints, pfR8G8B8);
      if (lattice) {
        for (int32_t row = 0; row < kLatticePoints * kLatticePoints; ++row) {
          TFColor* line = lattice->ScanLines24(row);
          for (int32_t r = 0; r < kLatticePoints; ++r)
            line[r] = TFColor{LatticeValue(row / kLatticePoints), LatticeValue(row % kLatticePoints),
                              LatticeValue(r)};
        }
        // A transform that converts nothing leaves no lattice: colours then
        // pass unchanged rather than through an identity grid.
        if (transform->TransformBitmap(lattice.Get())) {
          Table_.resize(size_t(kLatticePoints) * kLatticePoints * kLatticePoints);
          for (int32_t row = 0; row < kLatticePoints * kLatticePoints; ++row)
            std::memcpy(&Table_[size_t(row) * kLatticePoints], lattice->ScanLines24(row),
                        sizeof(TFColor) * kLatticePoints);
          Lattice_ = lattice.Detach();
        }
      }
      Prepared_.store(true, std::memory_order_release);
    }
  }
  return Table_.empty() ? nullptr : Table_.data();
}

void TColorProfile::ConvertColor(TColorProfile* Profile, TFColor& Result, const TFColor& Color) {
  ConvertColors(Profile, &Result, &Color, 1);
}

void TColorProfile::ConvertColors(TColorProfile* Profile, TFColor* Dest, const TFColor* Source,
                                  int32_t Count) {
  core::TRef<TColorProfile> output;
  if (!Profile) {
    std::lock_guard<std::mutex> guard(g_OutputLock);
    output = core::TRef<TColorProfile>(g_Output);
    Profile = output.Get();
  }
  const TFColor* table = Profile ? Profile->Prepare() : nullptr;
  if (!table) {
    if (Dest != Source) std::memmove(Dest, Source, sizeof(TFColor) * size_t(std::max(Count, 0)));
    return;
  }
  InterpolateRow(table, Dest, Source, Count);
}

// --- TColorTransform ------------------------------------------------------------------

TColorTransform::TColorTransform(TColorProfile* Source, TColorProfile* Target)
    : Source_(Source), Target_(Target) {
  XYL_ASSERT(Source && Target, "TColorTransform.Create - Profile is nil");
  Source_->_AddRef();
  Target_->_AddRef();
}

void TColorTransform::Dispose() {
  core::FreeAndNilObj(Source_);
  core::FreeAndNilObj(Target_);
  TRefObject::Dispose();
}

// --- Built-in and output profiles ----------------------------------------------------

TColorProfile* BuiltinColorProfile(std::u16string_view Name) {
  EnsureColorProfileUnit();
  for (const TBuiltin& b : g_Builtins)
    if (Name == b.Name) return b.Profile;
  return nullptr;
}

TColorProfile* SRGBColorProfile() { return BuiltinColorProfile(u"sRGB"); }

core::TRef<TColorProfile> CurrentColorProfile() {
  {
    std::lock_guard<std::mutex> guard(g_OutputLock);
    if (g_Output) return core::TRef<TColorProfile>(g_Output);
  }
  return core::TRef<TColorProfile>(SRGBColorProfile());
}

void SetOutputColorProfile(TColorProfile* Profile, bool Owned) {
  if (Profile && !Owned) Profile->_AddRef();
  TColorProfile* previous;
  {
    std::lock_guard<std::mutex> guard(g_OutputLock);
    previous = std::exchange(g_Output, Profile);
  }
  core::Free(previous);
}

bool IsWellFormedProfileData(std::span<const uint8_t> D) {
  if (D.size() < kHeaderSize + 4 || ProfileBe32(D, 36) != Sig("acsp")) return false;
  const uint32_t size = ProfileBe32(D, 0);
  if (size < kHeaderSize + 4 || size > D.size()) return false;
  const uint32_t count = ProfileBe32(D, kHeaderSize);
  if (count > (size - kHeaderSize - 4) / kTagEntrySize) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + 4 + i * kTagEntrySize;
    const uint64_t offset = ProfileBe32(D, entry + 4), length = ProfileBe32(D, entry + 8);
    if (offset < kHeaderSize + 4 || offset + length > size) return false;
  }
  return true;
}

bool IsSRGBProfileData(std::span<const uint8_t> D) {
  static constexpr std::string_view kName = "sRGB IEC61966-2.1";
  const std::string_view head(reinterpret_cast<const char*>(D.data()), std::min<size_t>(D.size(), 512));
  if (head.find(kName) == std::string_view::npos || !IsWellFormedProfileData(D)) return false;
  const uint32_t deviceClass = ProfileBe32(D, 12);
  if ((deviceClass != Sig("mntr") && deviceClass != Sig("spac")) || ProfileBe32(D, 16) != Sig("RGB ") ||
      ProfileBe32(D, 20) != Sig("XYZ ") || ReadDescription(D) != kName)
    return false;
  // The colorants adapted to D50 and the white point (D65 in version 2
  // profiles, the adapted D50 in version 4 ones).
  static constexpr std::array<double, 3> kRed{0.4361, 0.2225, 0.0139}, kGreen{0.3851, 0.7169, 0.0971},
      kBlue{0.1431, 0.0606, 0.7141}, kD65{0.9505, 1.0, 1.0891}, kD50{0.9642, 1.0, 0.8249};
  std::array<double, 3> red, green, blue, white;
  if (!ReadXYZ(D, Sig("rXYZ"), red) || !ReadXYZ(D, Sig("gXYZ"), green) || !ReadXYZ(D, Sig("bXYZ"), blue) ||
      !ReadXYZ(D, Sig("wtpt"), white))
    return false;
  if (!Near(red, kRed, 0.003) || !Near(green, kGreen, 0.003) || !Near(blue, kBlue, 0.003) ||
      !(Near(white, kD65, 0.003) || Near(white, kD50, 0.003)))
    return false;
  return IsSRGBCurve(D, Sig("rTRC")) && IsSRGBCurve(D, Sig("gTRC")) && IsSRGBCurve(D, Sig("bTRC"));
}

core::TRef<TColorProfile> CreateColorProfile(const core::TByteDynArray& Data, const core::UString& Name) {
  if (Data.Length() == 0) return nullptr;
  TColorProfile* srgb = SRGBColorProfile();
  // Only a profile that really is sRGB may stand for the built-in one: a text
  // that merely mentions sRGB (a calibrated display, a wide-gamut profile
  // "based on sRGB") would otherwise lose its own colours.
  if (srgb && IsSRGBProfileData({Data.Data(), size_t(Data.Length())})) return core::TRef<TColorProfile>(srgb);
  return core::New<TColorProfile>(Name, Data);
}

core::TRef<TColorProfile> NewColorProfile(std::span<const uint8_t> Bytes, const core::UString& Name) {
  return core::New<TColorProfile>(Name, core::TByteDynArray(Bytes.data(), int32_t(Bytes.size())));
}

// --- Transforms --------------------------------------------------------------------------

XYL_DECLARE_HOOK(g_ColorTransformHook, "raster::SetColorTransformHook");
TColorTransformHook SetColorTransformHook(TColorTransformHook Hook) {
  if (Hook) g_ColorTransformHook.MarkInstalled();
  return g_TransformHook.exchange(Hook);
}
TColorTransformHook GetColorTransformHook() { return g_TransformHook.load(); }

core::TRef<TColorTransform> GetColorTransform(TColorProfile* Source, TColorProfile* Target) {
  if (!Source) Source = SRGBColorProfile();
  if (!Source) return nullptr;
  core::TRef<TColorProfile> target = Target ? core::TRef<TColorProfile>(Target) : CurrentColorProfile();
  if (!target || target.Get() == Source) return nullptr;
  const TColorTransformHook hook = g_TransformHook.load();
  return hook ? hook(Source, target.Get()) : nullptr;
}

// --- The display profile -------------------------------------------------------------

XYL_DECLARE_HOOK(g_DisplayProfileHook, "raster::SetDisplayProfileHook");
TDisplayProfileHook SetDisplayProfileHook(TDisplayProfileHook Hook) {
  if (Hook) g_DisplayProfileHook.MarkInstalled();
  return g_DisplayHook.exchange(Hook);
}

core::UString GetDisplayProfileName() {
  const TDisplayProfileHook hook = g_DisplayHook.load();
  core::UString path;
  if (!hook || !hook(path, 0)) return {};
  return path;
}

// --- Loading profiles --------------------------------------------------------------------

void RegisterProfileLoader(TProfileLoadFunc Loader, const std::vector<core::UString>& Extensions) {
  std::vector<TLoaderEntry>& loaders = ProfileLoaders();
  if (loaders.capacity() == 0) loaders.reserve(8);
  loaders.push_back({Loader, Extensions});
}

void ClearProfileLoaders() { ProfileLoaders().clear(); }

core::TRef<TColorProfile> LoadColorProfile(core::TStream* Stream, const core::UString& FileName) {
  EnsureColorProfileUnit();
  if (ProfileLoaders().empty()) return nullptr;
  core::TRef<core::TStream> opened;
  const int64_t start = Stream ? Stream->GetPosition() : 0;
  const core::UString extension = ProfileFileExtension(FileName);
  for (const TLoaderEntry& entry : ProfileLoaders()) {
    if (!EntryListsExtension(entry, extension)) continue;
    if (!Stream) {
      opened = core::ReadFile(FileName);
      if (!opened) return nullptr;
      Stream = opened.Get();
    }
    core::TRef<TColorProfile> profile = entry.Loader(Stream, FileName);
    if (profile) {
      if (profile->Name.empty()) profile->Name = FileName;
      return profile;
    }
    Stream->SetPosition(start);
  }
  return nullptr;
}

core::TRef<TColorProfile> LoadColorProfileFile(const core::UString& FileName) {
  return LoadColorProfile(nullptr, FileName);
}

bool IsUsableProfileData(std::span<const uint8_t> Data) {
  TLcmsDll* lcms = LcmsInstance();
  TColorProfile* srgb = SRGBColorProfile();
  if (!lcms || !lcms->Loaded() || !srgb || !IsWellFormedProfileData(Data)) return false;
  const TLcmsDll::TEntries& e = lcms->Entries();
  e.SetAdaptationState(0);
  void* source = e.OpenProfileFromMem(Data.data(), uint32_t(Data.size()));
  void* target = OpenProfileFromMem(lcms, srgb->Data, 0, srgb->Data.Length());
  void* transform =
      source && target ? e.CreateTransform(source, TYPE_BGR_8, target, TYPE_BGR_8, 0, 0) : nullptr;
  if (transform) e.DeleteTransform(transform);
  if (source) e.CloseProfile(source);
  if (target) e.CloseProfile(target);
  return transform != nullptr;
}

core::TRef<TColorProfile> LoadColorProfileChecked(const core::UString& FileName) {
  if (!IsColorManagementAvailable()) return nullptr;
  core::TRef<core::TStream> stream = core::ReadFile(FileName);
  if (!stream) return nullptr;
  const int64_t size = stream->GetSize();
  if (size <= 0 || size > 0x7FFFFF) return nullptr;
  core::TByteDynArray bytes{int32_t(size)};
  if (stream->Read({bytes.Data(), size_t(size)}, 0, int32_t(size)) != int32_t(size)) return nullptr;
  if (!IsUsableProfileData({bytes.Data(), size_t(size)})) return nullptr;
  return CreateColorProfile(bytes, FileName);
}

core::UString GetProfileDescription(const core::TByteDynArray& Data) {
  TLcmsDll* lcms = LcmsInstance();
  void* profile = OpenProfileFromMem(lcms, Data, 0, Data.Length());
  if (!profile) return {};
  std::array<wchar_t, 1000> buffer{};
  const uint32_t bytes = lcms->Entries().GetProfileInfo(profile, cmsInfoDescription, "en", "US",
                                                        buffer.data(), uint32_t(sizeof buffer));
  lcms->Entries().CloseProfile(profile);
  core::UString text;
  if (bytes <= sizeof(wchar_t)) return text;
  buffer.back() = 0;
  for (size_t i = 0; i < buffer.size() && buffer[i] != 0; ++i) AppendCodePoint(text, uint32_t(buffer[i]));
  return text;
}

// --- The colour-management library ----------------------------------------------------

TLcmsDll::TLcmsDll() {
  Entries_.GetColorSpace = &EntryGetColorSpace;
  Entries_.GetDeviceClass = &EntryGetDeviceClass;
  Entries_.GetProfileInfo = &EntryGetProfileInfo;
  Entries_.CloseProfile = &EntryCloseProfile;
  Entries_.OpenProfileFromMem = &EntryOpenProfileFromMem;
  Entries_.SetAdaptationState = &EntrySetAdaptationState;
  Entries_.CreateTransform = &EntryCreateTransform;
  Entries_.DoTransform = &EntryDoTransform;
  Entries_.DeleteTransform = &EntryDeleteTransform;
}

TLcmsDll* LcmsInstance(bool Reload) {
  EnsureColorProfileUnit();
  std::lock_guard<std::mutex> guard(g_LcmsLock);
  if (Reload && g_Lcms) RetiredBindings().push_back(std::exchange(g_Lcms, nullptr));
  if (!g_Lcms) g_Lcms = core::Create<TLcmsDll>();
  return g_Lcms;
}

bool IsColorManagementAvailable() {
  TLcmsDll* lcms = LcmsInstance();
  return lcms && lcms->Loaded();
}

core::UString GetColorManagementVersion() { return {}; }

void* OpenProfileFromMem(TLcmsDll* Binding, const core::TByteDynArray& Data, int32_t From, int32_t Count) {
  if (!Binding || !Binding->Loaded() || !Binding->Entries().OpenProfileFromMem) return nullptr;
  const int32_t length = Data.Length();
  From = std::clamp(From, 0, length);
  Count = std::clamp(Count, 0, length - From);
  if (Count == 0) return nullptr;
  return Binding->Entries().OpenProfileFromMem(Data.Data() + From, uint32_t(Count));
}

uint32_t MakeTransformFlags(bool BlackPointCompensation, int32_t Precalc, bool NullTransform) {
  uint32_t flags = 0;
  if (BlackPointCompensation) flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
  if (NullTransform) flags |= cmsFLAGS_NULLTRANSFORM;
  switch (Precalc) {
    case 1:
      flags |= cmsFLAGS_NOOPTIMIZE;
      break;
    case 2:
      flags |= cmsFLAGS_HIGHRESPRECALC;
      break;
    case 3:
      flags |= cmsFLAGS_LOWRESPRECALC;
      break;
    default:
      break;
  }
  return flags;
}

namespace {
std::atomic<bool> ColorManagementOn{true};
}  // namespace

bool ColorManagementEnabled() { return ColorManagementOn.load(std::memory_order_relaxed); }
void SetColorManagementEnabled(bool On) { ColorManagementOn.store(On, std::memory_order_relaxed); }

}  // namespace raster
