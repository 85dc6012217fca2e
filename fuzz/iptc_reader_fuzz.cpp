// Outside bytes through the IPTC reader, once as raw datasets and once as a
// JPEG file with APP13 segments; then every text getter. Only the reader's
// own errors and the stream's read error may come out.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "core/string_list.h"
#include "graphics/codecs/iptc_data.h"
#include "graphics/codecs/jpeg_segments.h"

namespace {

void ReadAll(codecs::TIPTCData* Iptc) {
  for (uint8_t dataset : {5, 25, 80, 105, 120}) (void)Iptc->GetStrings(dataset);
  auto lines = core::New<core::TStrings>();
  Iptc->GetBylineValues(*lines);
  Iptc->GetContentLocationValues(*lines);
  (void)Iptc->Urgency();
  (void)Iptc->ImageOrientation();
  (void)Iptc->ActionAdvised();
  (void)Iptc->GetDate(2, 55);
  for (uint8_t record = 1; record <= 9; ++record) {
    codecs::TIPTCSection* section = Iptc->Section(record);
    for (int32_t i = 0; i < section->Count(); ++i) (void)section->Tag(i)->AsString();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto stream = core::New<core::TMemoryStream>();
  if (Size) stream->WriteData(Data, int32_t(Size));
  auto iptc = core::New<codecs::TIPTCData>();
  for (bool asJpeg : {false, true}) {
    stream->SetPosition(0);
    try {
      if (asJpeg)
        iptc->LoadFromJPEG(stream.Get());
      else
        iptc->LoadFromStream(stream.Get());
    } catch (const codecs::EInvalidIPTCData&) {
    } catch (const core::EStreamReadError&) {
    }
    ReadAll(iptc.Get());
  }
  return 0;
}
