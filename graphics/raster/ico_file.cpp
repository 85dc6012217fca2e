#include "graphics/raster/ico_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "graphics/raster/bmp_reader.h"
#include "graphics/raster/file_bytes.h"
#include "graphics/raster/pe_resources.h"
#include "graphics/raster/sys_image.h"
#include "os/folder_operations.h"
#include "os/path_macros.h"
#include "os/path_strings.h"

namespace raster {

namespace {

// 0 stands for 256, counted as 255 when choosing.
int32_t ChoiceSide(uint8_t Side) { return Side == 0 ? 255 : Side; }

// The largest side an icon image has.
constexpr uint32_t kMaxIconSide = 256;

}  // namespace

// --- TIcoFile -------------------------------------------------------------------------

TIcoFile::TIcoFile(core::TStream* Stream, bool OwnsStream, const core::UString& Name)
    : Name(Name), Stream_(Stream), OwnsStream_(OwnsStream) {
  XYL_ASSERT(Stream, "");
  Base_ = Stream->GetPosition();
  ReadDirectory();
}

void TIcoFile::Dispose() {
  if (OwnsStream_) core::Free(Stream_);
  Stream_ = nullptr;
  TRefObject::Dispose();
}

void TIcoFile::ReadDirectory() {
  uint8_t header[6];
  if (Stream_->ReadData(header, 6) != 6) return;
  const uint16_t reserved = Le16(header), type = Le16(header + 2), count = Le16(header + 4);
  if (reserved != 0 || (type != 1 && type != 2) || count == 0) return;
  std::vector<uint8_t> bytes(size_t(count) * 16);
  if (Stream_->ReadData(bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size())) return;
  IsCursor_ = type == 2;
  Entries.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* b = &bytes[16 * i];
    TIconDirEntry& e = Entries[i];
    e.Width = b[0], e.Height = b[1], e.ColorCount = b[2], e.Reserved = b[3];
    e.Planes = Le16(b + 4);
    e.BitCount = Le16(b + 6);
    e.BytesInRes = Le32(b + 8);
    e.ImageOffset = Le32(b + 12);
  }
}

core::TRef<TImage> TIcoFile::LoadImage(int32_t Index) {
  if (Index < 0 || Index >= Count()) return nullptr;
  const int64_t image = Base_ + Entries[size_t(Index)].ImageOffset;
  uint8_t signature[24] = {};
  Stream_->SetPosition(image);
  const int32_t read = Stream_->ReadData(signature, 24);
  const bool png = read >= 8 && std::memcmp(signature, kPngSignature.data(), 8) == 0;
  Stream_->SetPosition(image);
  if (png) {
    // Icon images are at most 256 pixels a side: a PNG claiming more would
    // cost its full size to decode for a small icon.
    if (read < 24 || Be32(signature + 16) > kMaxIconSide || Be32(signature + 20) > kMaxIconSide) return nullptr;
    // A decoder's failure is an image we cannot show, not an error of ours.
    try {
      return LoadImageStream(Stream_, u".png", false);
    } catch (const core::EStreamError&) {
      return nullptr;
    }
  }
  core::TRef<TDirectBitmap> bitmap = LoadIconDib(Stream_);
  if (!bitmap) return nullptr;
  return CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

core::TRef<TImage> TIcoFile::GetBestImage(int32_t MaxWidth, int32_t MaxHeight, bool MakeMips) {
  int32_t small = -1, large = -1;
  for (int32_t i = 0; i < Count(); ++i) {
    const int32_t w = ChoiceSide(Entries[size_t(i)].Width), h = ChoiceSide(Entries[size_t(i)].Height);
    const int32_t bits = Entries[size_t(i)].BitCount;
    if (w < MaxWidth && h < MaxHeight) {
      const TIconDirEntry* best = small < 0 ? nullptr : &Entries[size_t(small)];
      if (!best || w > ChoiceSide(best->Width) || h > ChoiceSide(best->Height) || bits > best->BitCount)
        small = i;
    } else {
      const TIconDirEntry* best = large < 0 ? nullptr : &Entries[size_t(large)];
      if (!best || w < ChoiceSide(best->Width) || h < ChoiceSide(best->Height) || bits > best->BitCount)
        large = i;
    }
  }
  const int32_t chosen = large >= 0 ? large : small;
  if (chosen < 0) return nullptr;
  core::TRef<TImage> image = LoadImage(chosen);
  if (!image || !MakeMips) return image;
  // Limits below 1 would ask for levels below 1 x 1, which never come.
  const int64_t limitW = 2 * int64_t(std::max(MaxWidth, 1)), limitH = 2 * int64_t(std::max(MaxHeight, 1));
  TBitmap* level = image->Store()->GetMipLevel(0);
  int32_t index = 0;
  while (level->Width() >= limitW && level->Height() >= limitH && (level->Width() > 1 || level->Height() > 1))
    level = image->Store()->GetMipLevel(++index);
  if (index == 0) return image;
  core::TRef<TImage> reduced = CreateImageFromBitmap(level, false, u"");
  if (!reduced) return nullptr;
  // The level belongs to the first image's store: the tag keeps it alive.
  reduced->Store()->AddTag(image.Detach());
  return reduced;
}

// --- Icon locations --------------------------------------------------------------------

namespace {

constexpr char16_t kMainIcon[] = u"MAINICON";

// The system icon library, read once per process and kept open.
struct TSystemIconLibrary {
  std::mutex Lock;
  bool Made = false;
  core::UString Path;  // its location, expanded once
  core::TStream* Stream = nullptr;
  TPEResourceList* List = nullptr;
  bool Shell = false;  // the older shell library stands in
};

TSystemIconLibrary& SystemLibrary() {
  static TSystemIconLibrary library;
  return library;
}

// Frees the library before the leak report and the raster units' end run.
void ReleaseSystemLibrary() {
  TSystemIconLibrary& library = SystemLibrary();
  std::lock_guard<std::mutex> guard(library.Lock);
  core::FreeAndNilObj(library.List);
  core::FreeAndNilObj(library.Stream);
}

core::UString SlashPath(core::UString Path) {
  for (char16_t& c : Path)
    if (c == u'\\') c = u'/';
  return Path;
}

core::UString ExpandedLocation(const char16_t* Location) { return SlashPath(os::ExpandPath(Location)); }

// A resource list over the file; nil when it cannot be opened or is not a PE
// file. Stream receives the open stream.
core::TRef<TPEResourceList> OpenResources(const core::UString& Path, core::TRef<core::TStream>& Stream) {
  Stream = core::ReadFile(Path);
  if (!Stream) return nullptr;
  core::TRef<TPEResourceList> list = core::New<TPEResourceList>();
  if (!list->Load(Stream.Get())) return nullptr;
  return list;
}

// Under the library's lock: opens it on first use.
void MakeSystemLibrary(TSystemIconLibrary& Library, const core::UString& Path) {
  if (Library.Made) return;
  Library.Made = true;
  std::atexit(ReleaseSystemLibrary);
  const core::UString candidates[] = {ExpandedLocation(u"%SystemRoot%\\Sysnative\\imageres.dll"), Path,
                                      ExpandedLocation(u"%SystemRoot%\\system32\\shell32.dll")};
  for (int i = 0; i < 3; ++i) {
    if (i == 0 && !os::FileExists(candidates[0])) continue;
    core::TRef<core::TStream> stream;
    core::TRef<TPEResourceList> list = OpenResources(candidates[i], stream);
    if (!list) continue;
    Library.Stream = stream.Detach();
    Library.List = list.Detach();
    Library.Shell = i == 2;
    return;
  }
}

// "N" as a number; not a number, or negative, gives 0.
int32_t GroupIndex(const core::UString& Text) {
  if (Text.empty() || Text.size() > 9) return 0;
  int32_t n = 0;
  for (char16_t c : Text) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  return n;
}

bool IsNumber(const core::UString& Text) {
  return !Text.empty() && Text.size() <= 9 &&
         std::all_of(Text.begin(), Text.end(), [](char16_t C) { return C >= u'0' && C <= u'9'; });
}

// Rebuilds the matching icon group of List (read from Stream) as an icon file.
core::TRef<TIcoFile> ExtractGroup(core::TStream* Stream, TPEResourceList* List, bool ByName,
                                  const core::UString& GroupName, int32_t Index, const core::UString& Spec) {
  int32_t number = 0;
  for (int32_t i = 0; i < List->Count(); ++i) {
    TPEResourceItem* item = List->Items(i);
    if (item->Type != kResourceTypeGroupIcon) continue;
    const bool match = ByName ? (GroupName.empty() || item->Name == GroupName) : number == Index;
    ++number;
    if (!match) continue;
    core::TRef<core::TMemoryStream> icon = core::New<core::TMemoryStream>();
    try {
      if (!ExtractIconGroup(Stream, icon.Get(), item)) return nullptr;
    } catch (const core::EStreamError&) {
      return nullptr;
    }
    icon->SetPosition(0);
    return core::New<TIcoFile>(icon.Detach(), true, Spec);
  }
  return nullptr;
}

}  // namespace

int32_t MapImageresIndex(int32_t Number) {
  static constexpr int32_t kTable[][2] = {{2, 1},   {4, 5},   {15, 1}, {23, 116},  {28, 6},  {29, 6},
                                          {30, 12}, {31, 11}, {32, 9}, {33, 10},   {34, 13}, {35, 8},
                                          {36, 9},  {37, 12}, {75, 9}, {143, 172}, {174, 4}};
  for (const auto& pair : kTable)
    if (pair[0] == Number) return pair[1];
  return 5;
}

core::TRef<TIcoFile> LoadIconFile(const core::UString& Spec) {
  const size_t comma = Spec.rfind(u',');
  core::UString path = comma == core::UString::npos ? Spec : Spec.substr(0, comma);
  bool byName = true;
  core::UString groupName = kMainIcon;
  int32_t index = 0;
  if (comma == core::UString::npos) {
    if (IsIconFileName(os::ExtractFileExt(Spec))) {
      core::TRef<core::TStream> stream = core::ReadFile(Spec);
      if (!stream) return nullptr;
      return core::New<TIcoFile>(stream.Detach(), true, Spec);
    }
  } else {
    const core::UString rest = Spec.substr(comma + 1);
    byName = !rest.empty() && rest[0] == u'-';
    if (byName)
      groupName = rest.substr(1);
    else
      index = GroupIndex(rest);
  }
  path = SlashPath(os::ExpandPath(path));

  TSystemIconLibrary& library = SystemLibrary();
  {
    std::lock_guard<std::mutex> guard(library.Lock);
    if (library.Path.empty()) library.Path = ExpandedLocation(u"%SystemRoot%\\system32\\imageres.dll");
    if (core::SameText(path, library.Path)) {
      MakeSystemLibrary(library, path);
      if (!library.List) return nullptr;
      if (library.Shell && byName && IsNumber(groupName))
        groupName = core::UTF8ToUTF16(std::to_string(MapImageresIndex(GroupIndex(groupName))));
      return ExtractGroup(library.Stream, library.List, byName, groupName, index, Spec);
    }
  }
  core::TRef<core::TStream> stream;
  core::TRef<TPEResourceList> list = OpenResources(path, stream);
  if (!list) return nullptr;
  return ExtractGroup(stream.Get(), list.Get(), byName, groupName, index, Spec);
}

core::TRef<TImage> LoadIconImage(const core::UString& Spec, int32_t MaxWidth, int32_t MaxHeight,
                                 bool MakeMips) {
  core::TRef<TIcoFile> file = LoadIconFile(Spec);
  return file ? file->GetBestImage(MaxWidth, MaxHeight, MakeMips) : nullptr;
}

bool IsIconFileName(const core::UString& Extension) {
  return core::SameText(Extension, u".ico") || core::SameText(Extension, u".cur");
}

}  // namespace raster
