// Outside bytes as compressed data through every decompressing stream: each
// may deliver bytes or raise its documented errors, but never crash, read
// outside its buffers, reach an assertion or loop without end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "core/zlib_stream.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

core::TRef<core::TMemoryStream> MemoryOf(const uint8_t* Data, size_t Size) {
  auto m = core::New<core::TMemoryStream>();
  m->WriteData(Data, int32_t(Size));
  m->SetPosition(0);
  return m;
}

// Runs Action; the stream errors are expected outcomes of bad data.
template <class TAction>
void Expecting(TAction Action) {
  try {
    Action();
  } catch (const core::EZLibError&) {
  } catch (const core::EStreamError&) {
  }
}

// A decompression bomb must not take the run's memory: stop reading at this.
constexpr int64_t OutputLimit = 64 << 20;

void DrainStream(core::TStream* S) {
  uint8_t buffer[4096];
  int64_t total = 0;
  for (;;) {
    const int32_t n = S->ReadData(buffer, int32_t(sizeof buffer));
    Check(n >= 0 && n <= int32_t(sizeof buffer));
    if (n == 0 || (total += n) > OutputLimit) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  auto source = MemoryOf(Data, Size);

  Expecting([&] {
    auto raw = core::New<core::TInflateStream>(source.Get(), -1);
    DrainStream(raw.Get());
    raw->SetPosition(0);  // starting over must work after any read
    DrainStream(raw.Get());
  });
  Expecting([&] {
    source->SetPosition(0);
    auto sized = core::New<core::TInflateStream>(source.Get(), int64_t(Size) * 4);
    auto out = core::New<core::TMemoryStream>();
    out->LoadFromStream(sized.Get());
  });
  Expecting([&] {
    source->SetPosition(0);
    auto z = core::New<core::TZDecompressionStream>(source.Get());
    z->SetPosition(100);
    DrainStream(z.Get());
  });
  Expecting([&] {
    source->SetPosition(0);
    auto out = core::New<core::TMemoryStream>();
    core::New<core::TInflator>()->Inflate(source.Get(), out.Get());
  });
  return 0;
}
