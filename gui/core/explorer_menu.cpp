/*
 * Builds identifier lists from names, resolves a path part by part against shell folders, and uses
 * both to put the shell's commands into a native menu. A constructor turns the folder path into a
 * list, binds that to a folder and asks the shell for a menu of the files found there. Rebuild
 * copies the commands in when the menu opens and FindItemById runs the chosen one. The lent id
 * range ties them together: Rebuild sets it, FindItemById tests against it, Dispose gives it back.
 * One block table decides which lists may be freed and how far a list is read.
 */
#include "gui/core/explorer_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "gui/core/menu_desc.h"

namespace gui {

namespace {

constexpr int32_t kMaxPidlBytes = 1 << 20;

// The allocator's blocks and their sizes: only these are freed.
std::map<const void*, int32_t>& Blocks() {
  // The table is made on the heap and not deleted, so a list freed while static objects are being
  // destroyed still finds it.
  static auto* blocks = new std::map<const void*, int32_t>;  // kept for the process
  return *blocks;
}

// The bytes a list may be read in: its block's size, else the cap.
int32_t ReadableBytes(const TItemIdList* List) {
  // The key is a block's first byte. A pointer into the middle of a block is not found and gets
  // the cap instead of the block's size, so pass the start of a list.
  auto it = Blocks().find(List);
  return it == Blocks().end() ? kMaxPidlBytes : it->second;
}

uint16_t ReadU16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
void WriteU16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}

// The desktop folder: the root of the file system, made once.
render3d::TShellFolder* Desktop() {
  static core::TRef<render3d::TShellFolder> desktop = core::New<render3d::TPosixShellFolder>(u"/");
  return desktop.Get();
}

bool IsSeparatorChar(char16_t C) { return C == u'/' || C == u'\\'; }

// The folder a list names below the desktop.
core::TRef<render3d::TPosixShellFolder> BindFolder(const TItemIdList* List) {
  std::vector<core::UString> names;
  // A list without items gives "/" itself; the names "home" and "docs" give "/home/docs", the
  // slash being added from the second name on.
  if (!NamesOfPidl(List, names)) return nullptr;
  core::UString path = u"/";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) path += u'/';
    path += names[i];
  }
  return core::New<render3d::TPosixShellFolder>(path);
}

std::vector<core::UString> SplitNames(const core::UString& Names) {
  std::vector<core::UString> v;
  size_t from = 0;
  for (;;) {
    const size_t at = Names.find(u';', from);
    core::UString part = Names.substr(from, at == core::UString::npos ? core::UString::npos : at - from);
    // Empty parts are dropped: "a.txt;;b.txt;" gives two names.
    if (!part.empty()) v.push_back(std::move(part));
    if (at == core::UString::npos) return v;
    from = at + 1;
  }
}

}  // namespace

// --- identifier lists ------------------------------------------------------------------

TItemIdList* AllocPidl(int32_t Size) {
  if (Size < 2 || Size > kMaxPidlBytes) return nullptr;
  auto* p = static_cast<uint8_t*>(std::calloc(size_t(Size), 1));
  if (p) Blocks()[p] = Size;
  return p;
}

bool FreePidl(TItemIdList*& List) {
  auto it = Blocks().find(List);
  // A null pointer, or a list missing from the table, is left as it is. ParseShellPath relies on
  // this when it frees a head that may be null.
  if (!List || it == Blocks().end()) return false;
  Blocks().erase(it);
  std::free(List);
  List = nullptr;
  return true;
}

int32_t PidlSize(const TItemIdList* List) {
  if (!List) return 0;
  const int32_t limit = ReadableBytes(List);
  int32_t at = 0;
  // Steps from size field to size field. A list of the one name "ab" has an item of 2 + 4 = 6
  // bytes and its terminator at 6, so the result is 8. A size of 1 could not cover its own field,
  // and an item reaching past the limit ends the loop; both give 0.
  while (at + 2 <= limit) {
    const uint16_t cb = ReadU16(List + at);
    if (cb == 0) return at + 2;
    if (cb < 2) return 0;
    at += cb;
  }
  return 0;
}

TItemIdList* ConcatPidls(const TItemIdList* First, const TItemIdList* Second) {
  const int32_t a = PidlSize(First), b = PidlSize(Second);
  // First loses its 2-byte terminator and Second keeps its own: lists of 8 and 6 bytes join to 12.
  // An unreadable list measures 0 and is refused here, while an empty one measures 2 and is
  // accepted.
  if (a < 2 || b < 2 || a - 2 + b > kMaxPidlBytes) return nullptr;
  TItemIdList* list = AllocPidl(a - 2 + b);
  if (!list) return nullptr;
  std::memcpy(list, First, size_t(a - 2));
  std::memcpy(list + a - 2, Second, size_t(b));
  return list;
}

TItemIdList* PidlOfNames(const std::vector<core::UString>& Names) {
  // Summed in 64 bits, so that many long names cannot wrap the total before it is compared with
  // the cap. Apart from that, an item's size must fit its 16-bit field, which limits one name to
  // 32766 units (2 + 65532 = 65534 bytes).
  int64_t size = 2;
  for (const core::UString& n : Names) size += 2 + 2 * int64_t(n.size());
  for (const core::UString& n : Names)
    if (2 + 2 * n.size() > 0xFFFF) return nullptr;
  if (size > kMaxPidlBytes) return nullptr;
  TItemIdList* list = AllocPidl(int32_t(size));
  if (!list) return nullptr;
  uint8_t* p = list;
  for (const core::UString& n : Names) {
    WriteU16(p, uint32_t(2 + 2 * n.size()));
    for (size_t i = 0; i < n.size(); ++i) WriteU16(p + 2 + 2 * i, n[i]);
    p += 2 + 2 * n.size();
  }
  WriteU16(p, 0);
  return list;
}

bool NamesOfPidl(const TItemIdList* List, std::vector<core::UString>& Names) {
  Names.clear();
  const int32_t size = PidlSize(List);
  if (size < 2) return false;
  // The terminator lies at size - 2, where the loop stops. PidlSize has already walked these
  // sizes, so each step is at least 2 and stays inside the list. An item of exactly 2 bytes gives
  // an empty name, and an odd last byte is ignored.
  for (int32_t at = 0; at + 2 < size;) {
    const uint16_t cb = ReadU16(List + at);
    core::UString name;
    for (int32_t i = 2; i + 1 < cb; i += 2) name += char16_t(ReadU16(List + at + i));
    Names.push_back(std::move(name));
    at += cb;
  }
  return true;
}

bool ParseShellPath(render3d::TShellFolder* Folder, const core::UString& Path, TItemIdList*& List,
                    uint32_t& Attributes) {
  List = nullptr;
  if (!Folder) Folder = Desktop();
  if (Path.empty()) return false;
  render3d::TShellItemId* item = nullptr;
  // The folder gets the whole path first; splitting begins only when it refuses.
  if (Folder->ParseDisplayName(Path, item, Attributes)) {
    List = PidlOfNames({item->Name});
    render3d::FreeItemIdList(item);
    return List != nullptr;
  }
  size_t cut = 0;
  if (Path.size() >= 2 && IsSeparatorChar(Path[0]) && IsSeparatorChar(Path[1])) {
    // "\\server": the separators and the server's name are one part.
    cut = 2;
    while (cut < Path.size() && !IsSeparatorChar(Path[cut])) ++cut;
  } else if (IsSeparatorChar(Path[0])) {
    // An absolute path below the desktop (the file system's root).
    size_t from = 0;
    while (from < Path.size() && IsSeparatorChar(Path[from])) ++from;
    // The leading separators are taken off and the rest is parsed again from the desktop. In
    // another folder an absolute path fails.
    return Folder == Desktop() && ParseShellPath(Folder, Path.substr(from), List, Attributes);
  } else {
    while (cut < Path.size() && !IsSeparatorChar(Path[cut])) ++cut;
    // A drive keeps its separators: "C:\docs" splits into "C:\" and "docs".
    if (cut >= 2 && Path[cut - 1] == u':')
      while (cut < Path.size() && IsSeparatorChar(Path[cut])) ++cut;
  }
  const core::UString first = Path.substr(0, cut);
  size_t restFrom = cut;
  while (restFrom < Path.size() && IsSeparatorChar(Path[restFrom])) ++restFrom;
  const core::UString rest = Path.substr(restFrom);
  if (!render3d::FindShellChild(Folder, first, item, Attributes)) return false;
  // The name is copied out because the item is freed on the next line. Attributes is passed on to
  // each deeper call, so on success it describes the last part.
  const core::UString name = item->Name;
  render3d::FreeItemIdList(item);
  TItemIdList* head = PidlOfNames({name});
  if (rest.empty()) {
    List = head;
    return List != nullptr;
  }
  // Going deeper needs the child's own path, which is taken from a TPosixShellFolder; with another
  // folder type just the last part can be resolved.
  auto* posix = dynamic_cast<render3d::TPosixShellFolder*>(Folder);
  if (!posix || !head) {
    FreePidl(head);
    return false;
  }
  core::TRef<render3d::TPosixShellFolder> sub = core::New<render3d::TPosixShellFolder>(posix->ItemPath(name));
  TItemIdList* tail = nullptr;
  if (!ParseShellPath(sub.Get(), rest, tail, Attributes)) {
    FreePidl(head);
    return false;
  }
  List = ConcatPidls(head, tail);
  FreePidl(head);
  FreePidl(tail);
  return List != nullptr;
}

// --- TKrExplorerMenu -------------------------------------------------------------------

TKrExplorerMenu::TKrExplorerMenu(HWND OwnerWindow, const core::UString& Folder, const core::UString& Names)
    : TKrExplorerMenu(OwnerWindow, Folder, SplitNames(Names)) {}

TKrExplorerMenu::TKrExplorerMenu(HWND OwnerWindow, const core::UString& Folder,
                                 const std::vector<core::UString>& Names) {
  TItemIdList* folderList = nullptr;
  uint32_t attributes = 0;
  // Ownership: head and tail are both temporary, and the caller receives the joined copy.
  if (!ParseShellPath(Desktop(), Folder, folderList, attributes)) return;
  core::TRef<render3d::TPosixShellFolder> folder = BindFolder(folderList);
  FreePidl(folderList);
  if (!folder) return;
  std::vector<render3d::TShellItemId*> items;
  for (const core::UString& name : Names) {
    if (name.empty()) continue;
    render3d::TShellItemId* item = nullptr;
    // A name that is not found is skipped and the menu covers the others. If none is found, or the
    // folder does not resolve, ShellMenu stays nil, which CreateShellMenuDesc tests.
    if (render3d::FindShellChild(folder.Get(), name, item, attributes)) items.push_back(item);
  }
  if (!items.empty())
    render3d::CreateShellMenu(OwnerWindow, folder.Get(), {items.begin(), items.end()}, ShellMenu);
  for (render3d::TShellItemId* item : items) render3d::FreeItemIdList(item);
}

void TKrExplorerMenu::Rebuild() {
  // A menu that already has entries is left alone, so opening it again does not add the commands
  // twice.
  if (!Handle || !ShellMenu || platform::GetMenuItemCount(Handle) > 0) return;
  // The range lent at the first opening is used again at every later one.
  const int32_t first = FirstCommandId ? FirstCommandId : HighestMenuId() + 1;
  const int32_t bound = FirstCommandId ? LastCommandId : kMaxMenuId;
  if (first > kMaxMenuId || bound < first) return;
  render3d::TPopupMenu commands;
  // next goes in as the last id allowed and comes back as the first one unused. With 100 the
  // highest id in use, first is 101; if next returns as 104, the menu keeps 101 to 103.
  uint32_t next = uint32_t(bound);
  if (!render3d::FillShellMenu(ShellMenu.Get(), &commands, uint32_t(first), next)) return;
  if (!FirstCommandId) {
    // next: the first id the shell did not use.
    if (next <= uint32_t(first)) return;
    FirstCommandId = first;
    LastCommandId = std::min<int32_t>(int32_t(next - 1), bound);
    ReserveMenuCommandIds(FirstCommandId, LastCommandId);
  }
  uint32_t position = 0;
  for (const render3d::TShellMenuCommand& command : commands.Items) {
    // An id outside the kept range would not be recognised by FindItemById, so its command is not
    // inserted.
    if (command.Id < uint32_t(FirstCommandId) || command.Id > uint32_t(LastCommandId)) continue;
    platform::TMenuItemInfo info;
    info.Mask = platform::MIIM_ID | platform::MIIM_TYPE | platform::MIIM_STATE;
    info.Id = command.Id;
    info.TypeData = command.Verb;
    platform::InsertMenuItemW(Handle, position++, true, info);
  }
}

bool TKrExplorerMenu::FindItemById(int32_t Id, TKrMenuItem*& Item) {
  if (FirstCommandId && Id >= FirstCommandId && Id <= LastCommandId) {
    // The lookup itself runs the command. The shell counts from 0, so id 103 in a range starting
    // at 101 is its command 2.
    render3d::InvokeShellMenuCommand(uint32_t(Id - FirstCommandId), ShellMenu.Get());
    Item = nullptr;
    return true;
  }
  return TKrMenu::FindItemById(Id, Item);
}

void TKrExplorerMenu::HandleMessage(THookMessage& Message, bool& Handled) {
  if (Message.Msg == platform::WM_INITMENUPOPUP) {
    if (!Handle || HMENU(Message.WParam) != Handle) return;
    // The popup handlers run before the entries are made.
    DoPopup();
    if (Helper)
      Helper->Rebuild(this);
    else
      Rebuild();
    Message.Result = 0;
    Handled = true;
  } else if (Message.Msg == platform::WM_COMMAND) {
    TKrMenu::HandleMessage(Message, Handled);
  }
}

void TKrExplorerMenu::Dispose() {
  // Without this test the loop would release id 0 for a menu that never opened. The range is
  // inclusive at both ends.
  if (FirstCommandId)
    for (int32_t id = FirstCommandId; id <= LastCommandId; ++id) ReleaseMenuCommandId(id);
  FirstCommandId = LastCommandId = 0;
  ShellMenu.Reset();
  TKrMenu::Dispose();
}

TMenuDesc* CreateShellMenuDesc(const core::UString& Folder, std::span<const core::UString> Names,
                               int32_t Count) {
  // A negative Count is taken as 0, and a Count beyond the span as its length.
  const size_t taken = std::min(Names.size(), size_t(std::max(Count, 0)));
  if (taken == 0) return nullptr;
  // The names go as they are: joined by ";" a name holding one would split.
  auto* menu = core::Create<TKrExplorerMenu>(
      HWND(0), Folder, std::vector<core::UString>(Names.begin(), Names.begin() + taken));
  if (!menu->ShellMenu) {
    core::Free(menu);
    return nullptr;
  }
  auto* desc = core::Create<TMenuDesc>(u":shell");
  desc->NativeMenu = menu;
  // The entry keeps Count() above 0; PopupMenuAt treats an owned description without entries as
  // having nothing to show.
  desc->AddSeparator();
  return desc;
}

}  // namespace gui
