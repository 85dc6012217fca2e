// Outside bytes as a JPEG file through the quick EXIF reader. It may only
// raise the stream's read error; it must not crash, read outside its buffers,
// loop without end or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "graphics/codecs/jpeg_exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  codecs::TExif exif;
  try {
    exif.ReadFromStream(stream.Get());
  } catch (const core::EStreamReadError&) {
    // A value that lies past the end of the data.
  }
  (void)exif.ISOText();
  return 0;
}
