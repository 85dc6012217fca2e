/*
 * Serves folder items and their context menu from POSIX directory calls, and runs the platform's
 * file chooser behind a dialog object. An item holds a bare name, which its folder joins to Path
 * on each use, so it means something only together with that folder. FindShellChild yields such an
 * item, CreateShellMenu turns items into a menu object, FillShellMenu gives its entries their ids,
 * and InvokeShellMenuCommand takes an offset from the first of them. The dialog is separate: Show
 * turns its settings into one chooser request and the answers into Items_ and Results_.
 */
#include "render3d/shell_routines.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "core/case_folding.h"
#include "core/utf8.h"
#include "os/file_api.h"
#include "os/file_uris.h"
#include "os/process_launch.h"
#include "platform/shell/desktop.h"
#include "platform/shell/file_chooser.h"

namespace render3d {

namespace {

// An item name must stay a single element below its folder: a slash or ".." would lead elsewhere,
// and the system would cut the name at a NUL.
bool IsItemName(const core::UString& Name) {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  return Name.find(u'/') == core::UString::npos && Name.find(u'\0') == core::UString::npos;
}

// Of the entry itself: a link is reported, not followed.
bool StatItem(const core::UString& Path, struct stat& Info) {
  return ::lstat(os::ToNativePath(Path).c_str(), &Info) == 0;
}

// Owns the directory stream from construction and closes it in Dispose. The items Next returns
// belong to the caller, who frees them with FreeItemIdList.
class TPosixEnum : public TShellEnum {
 public:
  explicit TPosixEnum(DIR* Dir) : Dir_(Dir) {}
  TShellItemId* Next() override {
    while (const dirent* entry = ::readdir(Dir_)) {
      // A name that is not UTF-8 cannot be named back to the folder: skipped.
      const auto* bytes = reinterpret_cast<const uint8_t*>(entry->d_name);
      const int32_t length = int32_t(std::strlen(entry->d_name));
      core::UString name;
      if (core::TryUTF8ToUTF16(bytes, length - 1, 0, length, name) && IsItemName(name))
        return new TShellItemId{std::move(name)};
    }
    // The end of the directory and a read error both end the walk this way.
    return nullptr;
  }

 protected:
  void Dispose() override {
    ::closedir(Dir_);
    TShellEnum::Dispose();
  }

 private:
  DIR* Dir_;
};

// Offers two commands, told apart by their offset from the first id: 0 opens the paths, 1 shows
// them in their folder.
class TPosixContextMenu : public TShellContextMenu {
 public:
  explicit TPosixContextMenu(std::vector<core::UString> Paths) : Paths_(std::move(Paths)) {}

  int32_t QueryContextMenu(TPopupMenu& Menu, uint32_t Position, uint32_t FirstId, uint32_t LastId,
                           uint32_t) override {
    static const char16_t* const kVerbs[] = {u"open", u"show in folder"};
    // The first test guards the second, whose unsigned difference would wrap if LastId were below
    // FirstId. Two ids are needed: a range from 7 to 7 is refused, 7 to 8 is enough.
    if (LastId < FirstId || LastId - FirstId + 1 < 2) return -1;
    // A position past the end appends to the menu.
    const size_t at = std::min<size_t>(Position, Menu.Items.size());
    Menu.Items.insert(Menu.Items.begin() + ptrdiff_t(at), {{FirstId, kVerbs[0]}, {FirstId + 1, kVerbs[1]}});
    return 2;
  }

  // Opening goes on after a failure: the call stands before "&& ok", so each path is tried and one
  // failure still makes the result false. Without paths the result is false for whatever offset.
  bool InvokeCommand(TWindowHandle, uint32_t Offset) override {
    bool ok = !Paths_.empty();
    for (const core::UString& path : Paths_) {
      if (Offset == 0)
        ok = platform::OpenWithDesktop(os::ToNativePath(path)) && ok;
      else if (Offset == 1)
        os::ShowInExplorer(path);
      else
        return false;
    }
    return ok;
  }

 private:
  std::vector<core::UString> Paths_;
};

}  // namespace

bool FreeItemIdList(TShellItemId* Item) {
  if (!Item) return false;
  delete Item;
  return true;
}

// The root already ends in a slash: "/" and "etc" give "/etc", "/usr" and "lib" give "/usr/lib".
core::UString TPosixShellFolder::ItemPath(const core::UString& Name) const {
  if (!Path.empty() && Path.back() == u'/') return Path + Name;
  return Path + u'/' + Name;
}

bool TPosixShellFolder::NamesAFolder() const {
  // The system would read a path up to its first NUL only: another folder.
  return !Path.empty() && Path.find(u'\0') == core::UString::npos;
}

// On failure Item and Attributes are left as they were; on success the caller owns the new item.
bool TPosixShellFolder::ParseDisplayName(const core::UString& Name, TShellItemId*& Item,
                                         uint32_t& Attributes) {
  struct stat info;
  if (!NamesAFolder() || !IsItemName(Name) || !StatItem(ItemPath(Name), info)) return false;
  Item = new TShellItemId{Name};
  Attributes = GetAttributesOf(Item);
  return true;
}

core::TRef<TShellEnum> TPosixShellFolder::EnumObjects() {
  ++EnumCount;
  if (!NamesAFolder()) return nullptr;
  DIR* dir = ::opendir(os::ToNativePath(Path).c_str());
  if (!dir) return nullptr;
  // From here the enumerator owns the stream and will close it.
  return core::New<TPosixEnum>(dir);
}

core::UString TPosixShellFolder::GetDisplayNameOf(const TShellItemId* Item, uint32_t) {
  return Item ? Item->Name : core::UString();
}

// Returns 0 when the entry can't be examined. A directory named ".cache" gets the file system,
// folder and hidden flags; a link to a directory gets no folder flag, as StatItem doesn't follow
// it.
uint32_t TPosixShellFolder::GetAttributesOf(const TShellItemId* Item) {
  struct stat info;
  if (!Item || !NamesAFolder() || !StatItem(ItemPath(Item->Name), info)) return 0;
  uint32_t attributes = kSfgaoFileSystem;
  if (S_ISDIR(info.st_mode)) attributes |= kSfgaoFolder;
  if (Item->Name[0] == u'.') attributes |= kSfgaoHidden;
  return attributes;
}

// One nil or unfit item refuses the whole menu, so a command never runs on just part of the
// selection.
core::TRef<TShellContextMenu> TPosixShellFolder::GetUIObjectOf(
    TWindowHandle, const std::vector<const TShellItemId*>& Items) {
  if (!NamesAFolder()) return nullptr;
  std::vector<core::UString> paths;
  for (const TShellItemId* item : Items) {
    if (!item || !IsItemName(item->Name)) return nullptr;
    paths.push_back(ItemPath(item->Name));
  }
  return core::New<TPosixContextMenu>(std::move(paths));
}

// Asks the folder to parse the name first and walks its items only if that fails, comparing their
// display names; the first match wins. Item is nil whenever the result is false.
bool FindShellChild(TShellFolder* Folder, const core::UString& Name, TShellItemId*& Item,
                    uint32_t& Attributes) {
  Item = nullptr;
  if (!Folder) return false;
  if (Folder->ParseDisplayName(Name, Item, Attributes)) return true;
  Item = nullptr;
  core::TRef<TShellEnum> items = Folder->EnumObjects();
  if (!items) return false;
  while (TShellItemId* item = items->Next()) {
    if (Folder->GetDisplayNameOf(item, kShgdnForParsing) == Name ||
        core::CompareStrings(Folder->GetDisplayNameOf(item, kShgdnForAddressBar), Name, true) == 0) {
      Attributes = Folder->GetAttributesOf(item);
      // The matching item passes to the caller; those that don't match are freed as the walk goes
      // on.
      Item = item;
      return true;
    }
    FreeItemIdList(item);
  }
  return false;
}

// Menu is emptied first and set only on success, so a failed call never leaves an earlier menu in
// it.
bool CreateShellMenu(TWindowHandle Window, TShellFolder* Folder,
                     const std::vector<const TShellItemId*>& Items, core::TRef<TShellMenu>& Menu) {
  Menu.Reset();
  if (!Folder || Items.empty()) return false;
  core::TRef<TShellMenu> menu = core::New<TShellMenu>(Window);
  menu->ContextMenu = Folder->GetUIObjectOf(Window, Items);
  if (!menu->ContextMenu) return false;
  Menu = std::move(menu);
  return true;
}

// LastId goes in as the highest id allowed and comes out as the id after the last one used: with
// FirstId 100 and two entries it becomes 102. On failure it is unchanged.
bool FillShellMenu(TShellMenu* Menu, TPopupMenu* MenuHandle, uint32_t FirstId, uint32_t& LastId,
                   bool ShiftDown) {
  if (!MenuHandle || !Menu || !Menu->ContextMenu) return false;
  const uint32_t flags = kCmfExplore | (ShiftDown ? kCmfExtendedVerbs : 0);
  const int32_t used = Menu->ContextMenu->QueryContextMenu(*MenuHandle, 0, FirstId, LastId, flags);
  if (used < 0) return false;
  LastId = FirstId + (uint32_t(used) & 0xFFFF);
  return true;
}

bool InvokeShellMenuCommand(uint32_t Offset, TShellMenu* Menu) {
  if (!Menu || !Menu->ContextMenu) return false;
  return Menu->ContextMenu->InvokeCommand(Menu->Window, Offset);
}

void TFileDialog::SetDefaultExtension(const core::UString& Extension) {
  // One leading dot is dropped, as Show adds its own: ".txt" and "txt" both become "txt".
  DefaultExt_ = !Extension.empty() && Extension[0] == u'.' ? Extension.substr(1) : Extension;
}

namespace {

std::string Utf8Of(const core::UString& Text) { return core::UTF16ToUTF8(Text); }
// Names the system gives: any bytes, as the other file routines read them.
core::UString NameOf(const std::string& Path) { return os::FromNativePath(Path); }

// Splits at semicolons, trims spaces and drops empty parts: "*.jpg; *.png;" gives "*.jpg" and
// "*.png".
std::vector<std::string> PatternsOf(const core::UString& Spec) {
  std::vector<std::string> patterns;
  size_t start = 0;
  while (start <= Spec.size()) {
    size_t end = Spec.find(u';', start);
    if (end == core::UString::npos) end = Spec.size();
    core::UString p = Spec.substr(start, end - start);
    while (!p.empty() && p.front() == u' ') p.erase(p.begin());
    while (!p.empty() && p.back() == u' ') p.pop_back();
    if (!p.empty()) patterns.push_back(Utf8Of(p));
    // Without a further semicolon end is the length of Spec, so start passes it and the loop
    // stops.
    start = end + 1;
  }
  return patterns;
}

// The last element of a name written with either separator.
core::UString LastElement(const core::UString& Path) {
  const size_t at = Path.find_last_of(u"/\\");
  return at == core::UString::npos ? Path : Path.substr(at + 1);
}

}  // namespace

bool TFileDialog::Show(uint64_t OwnerWindow, const std::function<void()>& Idle) {
  // Cleared before anything can fail, so a cancelled dialog leaves no results of an earlier run.
  Results_.clear();
  Items_.clear();
  platform::TFileChooserRequest request;
  request.Mode = IsSaveDialog()                 ? platform::TFileChooserRequest::Save
                 : (Options_ & kFosPickFolders) ? platform::TFileChooserRequest::Folder
                                                : platform::TFileChooserRequest::Open;
  request.Multiple = !IsSaveDialog() && (Options_ & kFosAllowMultiSelect);
  request.ConfirmOverwrite = Options_ & kFosOverwritePrompt;
  request.AttachWindow = OwnerWindow;
  // The filters keep the order of Types_, on which the one-based TypeIndex_ relies: with index 3,
  // the types A B C D are shown as C A B D.
  for (const TFileTypeSpec& t : Types_) request.Filters.push_back({Utf8Of(t.Name), PatternsOf(t.Spec)});
  // The chooser shows its first type: the chosen one goes first.
  if (TypeIndex_ >= 2 && TypeIndex_ <= request.Filters.size())
    std::rotate(request.Filters.begin(), request.Filters.begin() + ptrdiff_t(TypeIndex_ - 1),
                request.Filters.begin() + ptrdiff_t(TypeIndex_));
  core::UString start;
  if (!Folder_.empty()) {
    start = Folder_;
    for (char16_t& c : start)
      if (c == u'\\') c = u'/';
    if (start.back() != u'/') start.push_back(u'/');
  }
  // Only the last element of FileName_ is used, so a path in it can't override Folder_: "pics\new"
  // with "old/a.png" starts at "pics/new/a.png".
  start += LastElement(FileName_);
  request.FileName = os::ToNativePath(start);
  std::vector<std::string> paths;
  if (platform::RunFileChooser(request, paths, Idle) != platform::TChooserResult::Chosen) return false;
  for (const std::string& answer : paths) {
    std::string p = answer;
    if (os::LooksLikeUri(answer) && !os::LocalPathOfFileUri(answer, p)) {
      // A name to save to or a folder to work in must be one of the file
      // system: the display name alone would name something in the current
      // folder. Only files to open are listed by it.
      if (!IsSaveDialog() && !(Options_ & kFosPickFolders))
        Items_.push_back({core::UString(), NameOf(os::DisplayNameOfUri(answer))});
      // An answer that is no local file gets no entry in Results_, and when listed in Items_ its
      // path is empty. The two lists can therefore differ in length and shouldn't be matched by
      // index.
      continue;
    }
    core::UString path = NameOf(p);
    // The default extension goes onto a typed name that has none. The
    // chooser's names are the system's: "/" alone separates their elements
    // (a backslash is a character of a name).
    const size_t slash = path.rfind(u'/');
    const size_t nameStart = slash == core::UString::npos ? 0 : slash + 1;
    // The dot is sought in the name alone: "/a.b/pic" with "png" becomes "/a.b/pic.png", while
    // "/a.b/pic.jpg" is kept.
    if (IsSaveDialog() && !DefaultExt_.empty() && path.find(u'.', nameStart) == core::UString::npos)
      path.append(u".").append(DefaultExt_);
    // This copies path, so it must come before the move into Results_. The slash position still
    // holds, since the extension was added at the end.
    Items_.push_back({path, path.substr(slash == core::UString::npos ? 0 : slash + 1)});
    Results_.push_back(std::move(path));
  }
  // Items_ decides, so opening only files without a local path still counts as a choice although
  // Results_ is empty.
  return !Items_.empty();
}

// Dialog stays empty when the platform has no chooser, so callers must test it before use.
void CreateFileSaveDialog(core::TRef<TFileSaveDialog>& Dialog) {
  Dialog.Reset();
  if (platform::FileChooserAvailable()) Dialog = core::New<TFileSaveDialog>();
}

void CreateFileOpenDialog(core::TRef<TFileOpenDialog>& Dialog) {
  Dialog.Reset();
  if (platform::FileChooserAvailable()) Dialog = core::New<TFileOpenDialog>();
}

}  // namespace render3d
