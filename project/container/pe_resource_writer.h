// Writing the resources of a Windows program as plain data: the resource
// section built from a list of resources, and a program image rewritten with
// it as its last section (or in place of its resource section, when that is
// the last thing in the file), its headers brought in line (section table,
// resource directory entry, image size, initialized-data size, checksum).
//
// Nothing here runs or maps the program; every value of the image is
// checked before it is used. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/types.h"

namespace project {

// A directory entry's key: a number, or a name (kept as it is written).
struct TResourceKey {
  bool Named = false;
  uint32_t Id = 0;
  core::UString Text;
};

struct TResourceData {
  TResourceKey Type, Name, Language;
  std::vector<uint8_t> Data;
  uint32_t CodePage = 0;
};

// The bytes of a resource section holding Resources, for the section's
// VirtualAddress: the three directory levels (named entries first, by name,
// then numbered ones in ascending order, as loaders search them), the data
// entries, the names and the data (each 8-byte aligned). Empty when the
// section would pass 2^31 bytes.
std::vector<uint8_t> BuildResourceSection(const std::vector<TResourceData>& Resources, uint32_t VirtualAddress);

// Where a program image's parts lie, as its headers say.
struct TPEHeaders {
  int64_t FileHeader = 0;      // offset of the COFF file header
  int64_t OptionalHeader = 0;  // offset of the optional header
  int64_t SectionTable = 0;
  bool Pe32Plus = false;
  uint16_t SectionCount = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t SizeOfHeaders = 0;
  int64_t DataDirectory = 0;  // offset of the data directory array
  uint32_t DirectoryCount = 0;
};
// Reads the headers of Image; false when it is no PE image whose headers lie
// within it, or its alignments are not powers of two (the file alignment at
// most 64 KiB and no more than the section alignment).
bool ReadPEHeaders(const std::vector<uint8_t>& Image, TPEHeaders& Headers);

// Rewrites Image so that its resources are what Build makes for the virtual
// address the new section gets. ResourceSection is the index of the section
// that held the resources (or -1). That section is replaced in place when it
// is the last section by address and in the file, its data begins past the
// section table and nothing follows its data; otherwise a new ".rsrc" section is added after the last one (the old
// one's bytes stay, no longer referenced). False, Image unchanged, when the
// headers have no room for another section or Build gives nothing.
bool ReplaceResourceSection(std::vector<uint8_t>& Image, int32_t ResourceSection,
                            const std::function<std::vector<uint8_t>(uint32_t VirtualAddress)>& Build);

// The PE checksum of Image (the checksum field itself counted as zero).
uint32_t PEChecksum(const std::vector<uint8_t>& Image, int64_t ChecksumOffset);

}  // namespace project
