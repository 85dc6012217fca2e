#include "project/container/pe_resource_writer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace project {

namespace {

uint16_t Get16(const std::vector<uint8_t>& B, int64_t At) { return uint16_t(B[size_t(At)] | B[size_t(At) + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& B, int64_t At) {
  return uint32_t(Get16(B, At)) | uint32_t(Get16(B, At + 2)) << 16;
}
void Put16(std::vector<uint8_t>& B, int64_t At, uint32_t V) {
  B[size_t(At)] = uint8_t(V);
  B[size_t(At) + 1] = uint8_t(V >> 8);
}
void Put32(std::vector<uint8_t>& B, int64_t At, uint32_t V) {
  Put16(B, At, V & 0xFFFF);
  Put16(B, At + 2, V >> 16);
}

constexpr int64_t Align(int64_t Value, int64_t To) { return (Value + To - 1) / To * To; }
constexpr bool IsPowerOfTwo(uint32_t V) { return V != 0 && (V & (V - 1)) == 0; }

constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kNamedEntry = 0x80000000u;
constexpr uint32_t kResourceSectionFlags = 0x40000040u;  // initialized data, readable
constexpr int32_t kResourceDirectory = 2;
constexpr int64_t kMaxSection = int64_t(1) << 31;
constexpr uint32_t kMaxFileAlignment = 65536;

// Upper-case ASCII, as resource compilers store names and loaders compare them.
char16_t Fold(char16_t C) { return C >= u'a' && C <= u'z' ? char16_t(C - 32) : C; }

// Named entries first, by name; then numbers, ascending.
bool KeyLess(const TResourceKey& A, const TResourceKey& B) {
  if (A.Named != B.Named) return A.Named;
  if (!A.Named) return A.Id < B.Id;
  const size_t n = std::min(A.Text.size(), B.Text.size());
  for (size_t i = 0; i < n; ++i)
    if (Fold(A.Text[i]) != Fold(B.Text[i])) return Fold(A.Text[i]) < Fold(B.Text[i]);
  if (A.Text.size() != B.Text.size()) return A.Text.size() < B.Text.size();
  return A.Text < B.Text;
}

bool KeyEqual(const TResourceKey& A, const TResourceKey& B) { return !KeyLess(A, B) && !KeyLess(B, A); }

// One directory of the tree: its keys and, per key, a subdirectory or (at
// the language level) a resource.
struct TDirectory {
  std::vector<TResourceKey> Keys;
  std::vector<size_t> Children;  // directory indices, or resource indices at the last level
  int64_t Offset = 0;
};

}  // namespace

std::vector<uint8_t> BuildResourceSection(const std::vector<TResourceData>& Resources, uint32_t VirtualAddress) {
  std::vector<size_t> order(Resources.size());
  std::iota(order.begin(), order.end(), size_t(0));
  const auto keyAt = [&](size_t R, int Level) -> const TResourceKey& {
    return Level == 0 ? Resources[R].Type : Level == 1 ? Resources[R].Name : Resources[R].Language;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
    for (int level = 0; level < 3; ++level) {
      if (KeyLess(keyAt(A, level), keyAt(B, level))) return true;
      if (KeyLess(keyAt(B, level), keyAt(A, level))) return false;
    }
    return false;
  });

  // The tree, breadth first: the root, the type directories, the name directories.
  std::vector<TDirectory> dirs(1);
  std::vector<size_t> levelOf(1, 0);
  // Built level by level so that each level's directories lie together.
  struct TGroup {
    size_t Dir;
    std::vector<size_t> Members;
  };
  std::vector<TGroup> current = {{0, {}}};
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t r = order[i];
    if (i > 0 && KeyEqual(keyAt(order[i - 1], 0), keyAt(r, 0)) && KeyEqual(keyAt(order[i - 1], 1), keyAt(r, 1)) &&
        KeyEqual(keyAt(order[i - 1], 2), keyAt(r, 2)))
      continue;  // the same resource twice: the first one stays
    current[0].Members.push_back(r);
  }
  for (int level = 0; level < 3; ++level) {
    std::vector<TGroup> next;
    for (TGroup& group : current) {
      TDirectory& dir = dirs[group.Dir];
      for (size_t k = 0; k < group.Members.size(); ++k) {
        const size_t r = group.Members[k];
        if (k == 0 || !KeyEqual(keyAt(group.Members[k - 1], level), keyAt(r, level))) {
          dir.Keys.push_back(keyAt(r, level));
          if (level < 2) {
            next.push_back({0, {}});
          } else {
            dir.Children.push_back(r);
          }
        }
        if (level < 2) next.back().Members.push_back(r);
      }
    }
    if (level < 2) {
      // The directories of the next level, in the order their parents name them.
      size_t child = 0;
      for (TGroup& group : current) {
        for (size_t k = 0; k < dirs[group.Dir].Keys.size(); ++k) {
          dirs.emplace_back();
          levelOf.push_back(size_t(level + 1));
          dirs[group.Dir].Children.push_back(dirs.size() - 1);
          next[child++].Dir = dirs.size() - 1;
        }
      }
    }
    current = std::move(next);
  }

  // Sizes and offsets.
  std::vector<size_t> leaves;  // the resource of each language entry, in entry order
  int64_t at = 0;
  for (TDirectory& dir : dirs) {
    dir.Offset = at;
    at += 16 + 8 * int64_t(dir.Keys.size());
  }
  for (const TDirectory& dir : dirs)
    if (levelOf[size_t(&dir - dirs.data())] == 2) leaves.insert(leaves.end(), dir.Children.begin(), dir.Children.end());
  const int64_t dataEntries = at;
  at += 16 * int64_t(leaves.size());
  int64_t namesSize = 0;
  for (const TDirectory& dir : dirs)
    for (const TResourceKey& key : dir.Keys)
      if (key.Named) namesSize += 2 + 2 * int64_t(key.Text.size());
  const int64_t names = at;
  at = Align(at + namesSize, 8);
  std::vector<int64_t> dataAt(leaves.size());
  for (size_t i = 0; i < leaves.size(); ++i) {
    dataAt[i] = at;
    at = Align(at + int64_t(Resources[leaves[i]].Data.size()), 8);
    if (at >= kMaxSection) return {};
  }
  if (int64_t(VirtualAddress) + at > int64_t(UINT32_MAX)) return {};

  std::vector<uint8_t> out(size_t(at), 0);
  int64_t nameAt = names;
  size_t leaf = 0;
  for (size_t d = 0; d < dirs.size(); ++d) {
    const TDirectory& dir = dirs[d];
    const auto named = std::count_if(dir.Keys.begin(), dir.Keys.end(), [](const TResourceKey& K) { return K.Named; });
    Put16(out, dir.Offset + 12, uint32_t(named));
    Put16(out, dir.Offset + 14, uint32_t(dir.Keys.size() - size_t(named)));
    for (size_t k = 0; k < dir.Keys.size(); ++k) {
      const TResourceKey& key = dir.Keys[k];
      const int64_t entry = dir.Offset + 16 + 8 * int64_t(k);
      if (key.Named) {
        Put32(out, entry, kNamedEntry | uint32_t(nameAt));
        Put16(out, nameAt, uint32_t(key.Text.size()));
        for (size_t c = 0; c < key.Text.size(); ++c) Put16(out, nameAt + 2 + 2 * int64_t(c), key.Text[c]);
        nameAt += 2 + 2 * int64_t(key.Text.size());
      } else {
        Put32(out, entry, key.Id);
      }
      if (levelOf[d] < 2) {
        Put32(out, entry + 4, kSubdirectory | uint32_t(dirs[dir.Children[k]].Offset));
      } else {
        const int64_t dataEntry = dataEntries + 16 * int64_t(leaf);
        const TResourceData& resource = Resources[leaves[leaf]];
        Put32(out, entry + 4, uint32_t(dataEntry));
        Put32(out, dataEntry, VirtualAddress + uint32_t(dataAt[leaf]));
        Put32(out, dataEntry + 4, uint32_t(resource.Data.size()));
        Put32(out, dataEntry + 8, resource.CodePage);
        if (!resource.Data.empty()) std::memcpy(&out[size_t(dataAt[leaf])], resource.Data.data(), resource.Data.size());
        ++leaf;
      }
    }
  }
  return out;
}

bool ReadPEHeaders(const std::vector<uint8_t>& Image, TPEHeaders& H) {
  const int64_t size = int64_t(Image.size());
  if (size < 64 || Get16(Image, 0) != 0x5A4D) return false;
  const int64_t pe = Get32(Image, 60);
  if (pe + 24 > size || Get32(Image, pe) != 0x4550) return false;
  H.FileHeader = pe + 4;
  H.SectionCount = Get16(Image, H.FileHeader + 2);
  const int64_t optionalSize = Get16(Image, H.FileHeader + 16);
  H.OptionalHeader = pe + 24;
  if (H.OptionalHeader + optionalSize > size || optionalSize < 2) return false;
  const uint16_t magic = Get16(Image, H.OptionalHeader);
  if (magic != 0x10B && magic != 0x20B) return false;
  H.Pe32Plus = magic == 0x20B;
  const int64_t directories = H.Pe32Plus ? 112 : 96;
  // Up to and including the resource directory's entry.
  if (optionalSize < directories + 8 * (kResourceDirectory + 1)) return false;
  H.SectionAlignment = Get32(Image, H.OptionalHeader + 32);
  H.FileAlignment = Get32(Image, H.OptionalHeader + 36);
  H.SizeOfHeaders = Get32(Image, H.OptionalHeader + 60);
  H.DirectoryCount = Get32(Image, H.OptionalHeader + directories - 4);
  H.DataDirectory = H.OptionalHeader + directories;
  if (H.DirectoryCount <= uint32_t(kResourceDirectory) ||
      H.DataDirectory + 8 * int64_t(std::min<uint32_t>(H.DirectoryCount, 16)) > H.OptionalHeader + optionalSize)
    return false;
  H.SectionTable = H.OptionalHeader + optionalSize;
  if (H.SectionTable + 40 * int64_t(H.SectionCount) > size) return false;
  // The format bounds the file alignment by 64 KiB; a larger one would pad a
  // rewritten program by gigabytes.
  return IsPowerOfTwo(H.SectionAlignment) && IsPowerOfTwo(H.FileAlignment) && H.FileAlignment <= H.SectionAlignment &&
         H.FileAlignment <= kMaxFileAlignment;
}

uint32_t PEChecksum(const std::vector<uint8_t>& Image, int64_t ChecksumOffset) {
  uint64_t sum = 0;
  const size_t size = Image.size();
  for (size_t i = 0; i < size; i += 2) {
    if (int64_t(i) == ChecksumOffset || int64_t(i) == ChecksumOffset + 2) continue;
    const uint32_t word = Image[i] | (i + 1 < size ? uint32_t(Image[i + 1]) << 8 : 0u);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + size);
}

bool ReplaceResourceSection(std::vector<uint8_t>& Image, int32_t ResourceSection,
                            const std::function<std::vector<uint8_t>(uint32_t VirtualAddress)>& Build) {
  TPEHeaders h;
  if (!ReadPEHeaders(Image, h)) return false;
  struct TSection {
    int64_t Va, VirtualSize, RawPtr, RawSize;
  };
  std::vector<TSection> sections;
  for (int32_t i = 0; i < h.SectionCount; ++i) {
    const int64_t at = h.SectionTable + 40 * int64_t(i);
    sections.push_back({Get32(Image, at + 12), Get32(Image, at + 8), Get32(Image, at + 20), Get32(Image, at + 16)});
  }
  const auto extent = [](const TSection& S) { return S.Va + std::max(S.VirtualSize, S.RawSize); };
  const int64_t fileSize = int64_t(Image.size());

  bool inPlace = ResourceSection >= 0 && ResourceSection == int32_t(sections.size()) - 1;
  if (inPlace) {
    const TSection& rs = sections[size_t(ResourceSection)];
    // Its data must begin past the headers (all that is fixed up below lies
    // before the section table's end), or the new data would overwrite them.
    const int64_t headersEnd = h.SectionTable + 40 * int64_t(sections.size());
    inPlace = rs.RawPtr >= headersEnd && rs.RawPtr <= fileSize && rs.RawPtr + rs.RawSize >= fileSize;
    for (size_t i = 0; inPlace && i + 1 < sections.size(); ++i)
      inPlace = sections[i].Va < rs.Va && (sections[i].RawSize == 0 || sections[i].RawPtr + sections[i].RawSize <= rs.RawPtr);
  }

  int64_t slot, va, rawPtr;
  if (inPlace) {
    slot = h.SectionTable + 40 * int64_t(ResourceSection);
    va = sections.back().Va;
    rawPtr = sections.back().RawPtr;
  } else {
    // A new entry of the section table, in the header's room left free.
    slot = h.SectionTable + 40 * int64_t(sections.size());
    int64_t firstData = h.SizeOfHeaders;
    for (const TSection& s : sections)
      if (s.RawSize > 0) firstData = std::min(firstData, s.RawPtr);
    if (slot + 40 > firstData || slot + 40 > fileSize) return false;
    for (int64_t i = slot; i < slot + 40; ++i)
      if (Image[size_t(i)] != 0) return false;
    int64_t end = Align(h.SizeOfHeaders, h.SectionAlignment);
    for (const TSection& s : sections) end = std::max(end, extent(s));
    va = Align(end, h.SectionAlignment);
    rawPtr = Align(fileSize, h.FileAlignment);
  }
  if (va > int64_t(UINT32_MAX) || rawPtr > int64_t(UINT32_MAX)) return false;
  const std::vector<uint8_t> data = Build(uint32_t(va));
  if (data.empty()) return false;
  const int64_t rawSize = Align(int64_t(data.size()), h.FileAlignment);
  if (rawPtr + rawSize > int64_t(UINT32_MAX) || va + int64_t(data.size()) > int64_t(UINT32_MAX)) return false;

  std::vector<uint8_t> out(Image.begin(), Image.begin() + std::min(fileSize, rawPtr));
  out.resize(size_t(rawPtr), 0);
  out.insert(out.end(), data.begin(), data.end());
  out.resize(size_t(rawPtr + rawSize), 0);

  const uint8_t name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::memcpy(&out[size_t(slot)], name, 8);
  Put32(out, slot + 8, uint32_t(data.size()));
  Put32(out, slot + 12, uint32_t(va));
  Put32(out, slot + 16, uint32_t(rawSize));
  Put32(out, slot + 20, uint32_t(rawPtr));
  for (int64_t i = 24; i < 36; ++i) out[size_t(slot + i)] = 0;
  Put32(out, slot + 36, kResourceSectionFlags);
  const int64_t oldRaw = inPlace ? sections.back().RawSize : 0;
  if (inPlace) {
    sections.back() = {va, int64_t(data.size()), rawPtr, rawSize};
  } else {
    sections.push_back({va, int64_t(data.size()), rawPtr, rawSize});
    Put16(out, h.FileHeader + 2, uint32_t(sections.size()));
  }

  Put32(out, h.DataDirectory + 8 * kResourceDirectory, uint32_t(va));
  Put32(out, h.DataDirectory + 8 * kResourceDirectory + 4, uint32_t(data.size()));
  const int64_t initialized = int64_t(Get32(out, h.OptionalHeader + 8)) + rawSize - oldRaw;
  Put32(out, h.OptionalHeader + 8, uint32_t(std::clamp<int64_t>(initialized, 0, UINT32_MAX)));
  int64_t imageEnd = Align(h.SizeOfHeaders, h.SectionAlignment);
  for (const TSection& s : sections) imageEnd = std::max(imageEnd, extent(s));
  Put32(out, h.OptionalHeader + 56, uint32_t(std::min<int64_t>(Align(imageEnd, h.SectionAlignment), UINT32_MAX)));
  const int64_t checksum = h.OptionalHeader + 64;
  if (Get32(out, checksum) != 0) Put32(out, checksum, PEChecksum(out, checksum));
  Image = std::move(out);
  return true;
}

}  // namespace project
