// The ICC profile embedded in a JPEG file's APP2 segments.
#pragma once

#include "core/byte_dyn_array.h"
#include "core/stream.h"

namespace codecs {

// Walks the marker segments from the start of Stream up to the first
// start-of-scan and fills Data with the embedded profile: the payloads of the
// APP2 segments that carry the "ICC_PROFILE" identifier, joined in the order
// of their sequence numbers. Data is empty when there is none, and when the
// chunks are incomplete (a missing or repeated number, a payload cut short)
// or the file is above 100 MiB. Irregular markers are logged and end the
// scan; nothing is raised. The stream is left where the scan stopped.
void ExtractJpegIccProfile(core::TByteDynArray& Data, core::TStream* Stream);

}  // namespace codecs
