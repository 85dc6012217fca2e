#include "gui/core/mouse_cursor.h"

#include <map>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/ico_file.h"
#include "graphics/raster/pixel_format.h"
#include "gui/core/input_types.h"
#include "os/file_stream.h"
#include "platform/kernel/system_info.h"
#include "platform/window/window_system.h"
#include "platform/window/windows.h"

namespace gui {
namespace {

constexpr uint32_t RT_GROUP_CURSOR = 12;
constexpr uint32_t WM_NCHITTEST = 0x0084;
// The largest cursor picture taken (the cursor file format's own limit).
constexpr int32_t kMaxCursorSide = 256;

struct TCustomCursor {
  platform::TCursorHandle Handle = 0;
  bool Owned = false;
};

struct TCursorList {
  std::vector<TCustomCursor> Items;
  std::map<core::UString, int32_t> Names;
  TCursorList() { Items.reserve(16); }
};

// Never destroyed: nothing runs in static teardown.
TCursorList& List() {
  static TCursorList* list = new TCursorList;
  return *list;
}

int32_t Append(platform::TCursorHandle Handle, bool Owned) {
  TCursorList& l = List();
  XYL_ASSERT(l.Items.size() < size_t(INT32_MAX - crCustomBase), "winMouseCursor: the custom cursor list is full");
  // Doubling from 16, as the list grows.
  if (l.Items.size() == l.Items.capacity()) l.Items.reserve(l.Items.capacity() * 2);
  l.Items.push_back({Handle, Owned});
  return crCustomBase + int32_t(l.Items.size() - 1);
}

// A cursor of the bitmap's pixels; 0 when it is too large or cannot be converted.
platform::TCursorHandle CursorOfBitmap(raster::TBitmap* Bitmap, core::TPoint HotSpot) {
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1 || Bitmap->Width() > kMaxCursorSide ||
      Bitmap->Height() > kMaxCursorSide)
    return 0;
  raster::TPixelFormat* argb = raster::GetPixelFormat(std::string_view("A8R8G8B8"));
  if (!argb) return 0;
  core::TRef<raster::TBitmap> converted = Bitmap->CreateConverted(argb, raster::TDirectBitmap::StaticClass());
  auto* direct = dynamic_cast<raster::TDirectBitmap*>(converted.Get());
  if (!direct) return 0;
  return platform::CreateColorCursor(direct->Lines32(0), direct->Width(), direct->Height(),
                                     direct->RowBytes() / 4, HotSpot.X, HotSpot.Y);
}

// The entry nearest a 32 x 32 cursor (0 counts as 256); the first on a tie.
int32_t EntryNearest32(const raster::TIcoFile& File) {
  int32_t best = 0, bestDistance = INT32_MAX;
  for (int32_t i = 0; i < File.Count(); ++i) {
    const raster::TIconDirEntry& e = File.Entries[size_t(i)];
    const int32_t w = e.Width ? e.Width : 256, h = e.Height ? e.Height : 256;
    const int32_t d = std::abs(w - 32) + std::abs(h - 32);
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

// The cursor of a cursor (or icon) file held by Stream; 0 when it does not read.
platform::TCursorHandle CursorOfStream(core::TRef<core::TStream> Stream, const core::UString& Name) {
  if (!Stream) return 0;
  core::TRef<raster::TIcoFile> file = core::New<raster::TIcoFile>(Stream.Detach(), true, Name);
  if (file->Count() == 0) return 0;
  const int32_t index = EntryNearest32(*file);
  // A truncated file would decode as a partial picture: no cursor.
  const raster::TIconDirEntry& entry = file->Entries[size_t(index)];
  const int64_t size = file->Stream()->GetSize();
  if (size >= 0 && int64_t(entry.ImageOffset) + int64_t(entry.BytesInRes) > size - file->Base()) return 0;
  core::TRef<raster::TImage> image = file->LoadImage(index);
  if (!image) return 0;
  raster::TBitmap* bitmap = image->GetBitmap();
  if (!bitmap) return 0;
  // Icons have no hot spot: their centre is taken.
  const core::TPoint hot = file->IsCursor() ? core::TPoint{entry.Planes, entry.BitCount}
                                            : core::TPoint{bitmap->Width() / 2, bitmap->Height() / 2};
  return CursorOfBitmap(bitmap, hot);
}

platform::TCursorHandle LoadNamed(const core::UString& Name) {
  if (Name.size() > 1 && Name[0] == u'@') {
    const core::UString resource = Name.substr(1);
    core::TRef<os::TResourceStream> stream = os::CreateResourceStream(resource, RT_GROUP_CURSOR);
    if (!stream) stream = os::CreateResourceStream(resource, os::RT_RCDATA);
    return stream ? CursorOfStream(core::TRef<core::TStream>(stream.Get()), Name) : 0;
  }
  try {
    return CursorOfStream(core::ReadFile(Name), Name);
  } catch (const std::exception&) {
    return 0;  // an unreadable file is a failed load
  }
}

platform::TCursorHandle SystemCursorOf(int32_t Id) {
  using platform::TSystemCursor;
  static const TSystemCursor kKinds[] = {TSystemCursor::Arrow,    TSystemCursor::SizeWE,   TSystemCursor::SizeNS,
                                         TSystemCursor::IBeam,    TSystemCursor::Hand,     TSystemCursor::Cross,
                                         TSystemCursor::SizeNESW, TSystemCursor::SizeNWSE, TSystemCursor::SizeAll,
                                         TSystemCursor::Wait};
  return platform::SystemCursor(Id >= 0 && Id <= 9 ? kKinds[Id] : TSystemCursor::Arrow);
}

}  // namespace

void InstallCursorHooks() {
  RegisterCursorHook = &RegisterCursor;
  RegisterCursorHookEntry.MarkInstalled();
  CreateCursorFromBitmapHook = &CreateCursorFromBitmap;
  CreateCursorFromBitmapHookEntry.MarkInstalled();
}

platform::TCursorHandle LoadCursorById(int32_t Id) {
  if (Id == crNone) return 0;
  if (Id >= crCustomBase) {
    const TCursorList& l = List();
    const size_t index = size_t(Id - crCustomBase);
    return index < l.Items.size() ? l.Items[index].Handle : 0;
  }
  return SystemCursorOf(Id);
}

bool SetCursorById(int32_t Id) {
  const platform::TCursorHandle cursor = LoadCursorById(Id);
  if (cursor && platform::GetCursor() == cursor) return true;
  if (!cursor && Id != crNone) return false;
  return platform::SetCursor(cursor) != 0;
}

void RefreshCursorUnderPointer() {
  int32_t x = 0, y = 0;
  if (!platform::GetCursorPos(x, y)) return;
  const platform::TWindowHandle window = platform::WindowFromPoint({x, y});
  if (!window || platform::GetWindowThreadId(window) != platform::CurrentThreadId()) return;
  const intptr_t hit = platform::SendMessage(window, WM_NCHITTEST, 0, platform::MakePointParam(x, y));
  platform::SendMessage(window, platform::WM_SETCURSOR, window, int64_t(uint16_t(hit)));
}

int32_t RegisterCursor(const core::UString& Name) {
  TCursorList& l = List();
  if (auto it = l.Names.find(Name); it != l.Names.end()) return it->second;
  const platform::TCursorHandle cursor = LoadNamed(Name);
  if (!cursor) return 0;
  // Loaded once per name and held by nobody else, so the list frees it too.
  const int32_t id = Append(cursor, true);
  l.Names.emplace(Name, id);
  return id;
}

int32_t CreateCursorFromBitmap(raster::TBitmap* Bitmap, core::TPoint HotSpot) {
  const platform::TCursorHandle cursor = CursorOfBitmap(Bitmap, HotSpot);
  return cursor ? Append(cursor, true) : 0;
}

void FreeCustomCursors() {
  TCursorList& l = List();
  for (const TCustomCursor& c : l.Items)
    if (c.Owned) platform::DestroyCursor(c.Handle);
  l.Items.clear();
  l.Names.clear();
}

int32_t CustomCursorCount() { return int32_t(List().Items.size()); }

}  // namespace gui
