// Files and reference-tool answers for the JPEG tests: a synthetic PPM
// picture made in the test, JPEGs made from it by cjpeg, and the output of
// shell tools (djpeg, ImageMagick, exiftool).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/tests/test_support.h"

namespace codecs::testing {

// A folder removed with the object; the file, stream and command helpers.
using TTempFolder = core::test_support::TTempFolder;
using core::test_support::ReadFileBytes;
using core::test_support::RunCommand;
using core::test_support::StreamOf;
using core::test_support::TCommandResult;
using core::test_support::WriteFileBytes;

// A binary PPM of Width x Height with smooth gradients, hard edges and noise
// (a fixed seed), so that every DCT and upsampling path has work to do.
std::vector<uint8_t> MakePpm(int Width, int Height);

using TBytes = std::vector<uint8_t>;
// One marker segment: 0xFF, Code, the big-endian length (counting itself), Payload.
TBytes Segment(uint8_t Code, const TBytes& Payload);
TBytes Join(std::initializer_list<TBytes> Parts);

}  // namespace codecs::testing
