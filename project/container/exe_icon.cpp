#include "project/container/exe_icon.h"

#include <algorithm>
#include <vector>

#include "core/stream.h"
#include "graphics/raster/file_bytes.h"
#include "graphics/raster/pe_resources.h"
#include "os/file_api.h"
#include "os/file_stream.h"
#include "os/file_utils.h"
#include "project/container/pe_resource_writer.h"

namespace project {

namespace {

using raster::Le16;
using raster::Le32;

constexpr uint32_t kTypeIcon = 3;
constexpr uint32_t kTypeGroupIcon = 14;
constexpr uint32_t kLanguageEnglishUs = 0x0409;

// All of Stream, or false when it holds more than Max bytes or reads short.
bool ReadWhole(core::TStream* Stream, int64_t Max, std::vector<uint8_t>& Bytes) {
  const int64_t size = Stream->GetSize();
  if (size < 0 || size > Max) return false;
  Bytes.resize(size_t(size));
  Stream->SetPosition(0);
  for (int64_t at = 0; at < size;) {
    const int32_t n = Stream->ReadData(Bytes.data() + at, int32_t(std::min<int64_t>(size - at, 1 << 30)));
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

struct TIconImage {
  uint8_t Entry[8];  // width, height, colour count, reserved, planes, bit count
  std::vector<uint8_t> Data;
};

// The images of an icon file; false unless it is one whose every image lies
// within it. Each image is taken by its declared size only, whatever its
// data (a PNG image included) says of its own length.
bool ReadIconImages(const std::vector<uint8_t>& Ico, std::vector<TIconImage>& Images) {
  const int64_t size = int64_t(Ico.size());
  if (size < 6 || Le16(&Ico[0]) != 0 || Le16(&Ico[2]) != 1) return false;
  const int64_t count = Le16(&Ico[4]);
  const int64_t directoryEnd = 6 + 16 * count;
  if (count == 0 || directoryEnd > size) return false;
  // Images of one file never share bytes: entries naming the same bytes
  // again would cost the file's size once per entry.
  int64_t total = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* entry = &Ico[size_t(6 + 16 * i)];
    const int64_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
    total += bytes;
    if (bytes == 0 || offset < directoryEnd || offset + bytes > size || total > size - directoryEnd) return false;
    TIconImage image;
    std::copy(entry, entry + 8, image.Entry);
    image.Data.assign(Ico.begin() + offset, Ico.begin() + offset + bytes);
    Images.push_back(std::move(image));
  }
  return true;
}

TResourceKey KeyOf(const core::UString& Text, bool Named) {
  TResourceKey key;
  key.Named = Named;
  if (Named) {
    key.Text = Text;
  } else {
    for (const char16_t c : Text) key.Id = key.Id * 10 + uint32_t(c - u'0');
  }
  return key;
}

TResourceKey IdKey(uint32_t Id) {
  TResourceKey key;
  key.Id = Id;
  return key;
}

// The program's own resources, but its icons and icon groups; false when one
// cannot be read (the rewrite would lose it) or the directory was damaged.
bool KeptResources(const raster::TPEResourceList* List, const std::vector<uint8_t>& Exe,
                   std::vector<TResourceData>& Kept) {
  if (List->Damaged()) return false;
  int64_t total = 0;
  for (int32_t i = 0; i < List->Count(); ++i) {
    const raster::TPEResourceItem* item = List->Items(i);
    if (item->Level != 2) return false;
    TResourceData resource;
    resource.Type = KeyOf(item->Type, item->TypeNamed);
    if (!resource.Type.Named && (resource.Type.Id == kTypeIcon || resource.Type.Id == kTypeGroupIcon)) continue;
    resource.Name = KeyOf(item->Name, item->NameNamed);
    resource.Language = KeyOf(item->Language, item->LanguageNamed);
    resource.CodePage = item->CodePage;
    // Resources of a sound program do not share their data: all of them
    // together never hold more than the file, whatever entries name the
    // same bytes again.
    total += item->Size;
    if (item->DataPosition < 0 || item->DataPosition + int64_t(item->Size) > int64_t(Exe.size()) ||
        total > int64_t(Exe.size()))
      return false;
    resource.Data.assign(Exe.begin() + item->DataPosition, Exe.begin() + item->DataPosition + item->Size);
    Kept.push_back(std::move(resource));
  }
  return true;
}

// Icon images 1 .. N and the group "MAINICON" of them, in English (US).
void AddIcons(const std::vector<TIconImage>& Images, std::vector<TResourceData>& Resources) {
  TResourceData group;
  group.Type = IdKey(kTypeGroupIcon);
  group.Name.Named = true;
  group.Name.Text = u"MAINICON";
  group.Language = IdKey(kLanguageEnglishUs);
  group.Data = {0, 0, 1, 0, uint8_t(Images.size()), uint8_t(Images.size() >> 8)};
  for (size_t i = 0; i < Images.size(); ++i) {
    TResourceData icon;
    icon.Type = IdKey(kTypeIcon);
    icon.Name = IdKey(uint32_t(i + 1));
    icon.Language = IdKey(kLanguageEnglishUs);
    icon.Data = Images[i].Data;
    Resources.push_back(std::move(icon));
    const uint32_t bytes = uint32_t(Images[i].Data.size());
    group.Data.insert(group.Data.end(), Images[i].Entry, Images[i].Entry + 8);
    for (int b = 0; b < 4; ++b) group.Data.push_back(uint8_t(bytes >> (8 * b)));
    group.Data.push_back(uint8_t(i + 1));
    group.Data.push_back(uint8_t((i + 1) >> 8));
  }
  Resources.push_back(std::move(group));
}

}  // namespace

bool LoadResourceUpdateFunctions() { return true; }

bool IsShowIconFileName(const core::UString& FileName) {
  const size_t dot = FileName.rfind(u'.');
  if (dot == core::UString::npos || FileName.size() - dot != 4 || FileName.find_first_of(u"/\\", dot) != core::UString::npos)
    return false;
  const auto lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; };
  return lower(FileName[dot + 1]) == u'i' && lower(FileName[dot + 2]) == u'c' && lower(FileName[dot + 3]) == u'o';
}

bool ReplaceMainIcon(const core::UString& ExeFile, const core::UString& IconFile) {
  LoadResourceUpdateFunctions();
  std::vector<uint8_t> exe;
  try {
    core::TRef<os::TFileStream> file = os::OpenFileStreamRead(ExeFile);
    if (!file || !ReadWhole(file.Get(), MaxExecutableBytes, exe)) return false;
  } catch (const os::EFileError&) {
    return false;  // cannot be loaded as data
  }
  // The resource reader works on a stream; the image's bytes stay in one place.
  auto view = core::New<core::TMemoryStream>();
  view->SetSize(int64_t(exe.size()));
  if (!exe.empty()) std::copy(exe.begin(), exe.end(), view->Memory());
  auto list = core::New<raster::TPEResourceList>();
  if (!list->Load(view.Get())) return false;
  view = nullptr;
  TPEHeaders headers;
  if (!ReadPEHeaders(exe, headers)) return false;

  std::vector<uint8_t> ico;
  {
    auto iconStream = core::New<os::TFileStream>(IconFile, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
    if (!ReadWhole(iconStream.Get(), MaxIconFileBytes, ico)) return false;
  }
  std::vector<TIconImage> images;
  if (!ReadIconImages(ico, images)) return false;

  std::vector<TResourceData> resources;
  std::vector<TResourceData> kept;
  AddIcons(images, resources);
  if (!KeptResources(list.Get(), exe, kept)) return false;
  resources.insert(resources.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));

  const int64_t tableOffset = list->RsrcHeaderPosition - headers.SectionTable;
  const int32_t section = tableOffset >= 0 && tableOffset % 40 == 0 ? int32_t(tableOffset / 40) : -1;
  if (!ReplaceResourceSection(exe, section, [&](uint32_t Va) { return BuildResourceSection(resources, Va); }))
    return false;

  os::TFileSave save(ExeFile);
  for (size_t at = 0; at < exe.size();) {
    const int32_t n = int32_t(std::min<size_t>(exe.size() - at, size_t(1) << 30));
    if (save.File()->WriteData(exe.data() + at, n) != n) throw os::EFileWriteError(os::ToUtf8(ExeFile));
    at += size_t(n);
  }
  save.Commit();
  return true;
}

bool CopyExecutableWithIcon(const core::UString& SourceExe, const core::UString& DestExe,
                            const core::UString& IconFile) {
  {
    auto source = core::New<os::TFileStream>(SourceExe, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING);
    auto dest = core::New<os::TFileStream>(DestExe, os::GENERIC_WRITE, 0, os::CREATE_NEW);
    dest->CopyFrom(source.Get(), source->GetSize());
    dest->Flush();
  }
  return ReplaceMainIcon(DestExe, IconFile);
}

}  // namespace project
