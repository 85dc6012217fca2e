// The pixel size of picture files read from their headers, without decoding
// the pictures: for lists that show many files.
//
// Every reader takes a file name and answers Width and Height, both 0 when
// the size cannot be read (a missing or unreadable file, another format, a
// header cut short). No reader raises; the file is closed on every path. The
// readers keep no state and may run on any thread.
#pragma once

#include <cstdint>

#include "core/stream.h"
#include "core/types.h"

namespace raster {

// The full 32-bit sizes of the IHDR chunk after the PNG signature.
void GetPngFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);
// The first image descriptor, found by walking the blocks after the header
// and the global colour table (extensions are skipped by their sub-blocks).
void GetGifFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);
// "BM", then the information header: the 16-bit fields of a 12-byte core
// header, else the 32-bit ones; a top-down picture answers its row count.
void GetBmpFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);
// The picture loaded through the image loader registered for its extension;
// 0 by 0 while no JPEG loader is registered.
void GetJpegFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);
// By the name's extension (lower case): ".jpg", ".jpeg", ".jpe"; ".png";
// ".gif"; ".bmp". Any other extension (the cached-graphics files among them,
// whose reader belongs to the image codecs) answers 0 by 0.
void GetImageFileSize(const core::UString& FileName, uint32_t& Width, uint32_t& Height);

// Two bytes, the first one the high byte; raises core::EStreamReadError when
// the stream holds fewer.
uint16_t ReadWordBigEndian(core::TStream* Stream);

}  // namespace raster
