// Shell items and their context menus over plain folders, and the
// file-save dialog entry.
//
// A shell folder here is a POSIX folder: its items are its entries, named by
// their file names (parsing and address-bar names alike). An item's context
// menu offers "open" (the desktop's handler, xdg-open) and "show in folder"
// (the file manager). Menus are plain lists of commands that the GUI shows.
//
// Every routine reports failure by its answer, never by raising. Threads: the
// GUI thread that owns the menu; nothing locks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "render3d/dev3d_core.h"

namespace render3d {

// Attribute flags of shell items.
constexpr uint32_t kSfgaoFolder = 0x20000000;
constexpr uint32_t kSfgaoFileSystem = 0x40000000;
constexpr uint32_t kSfgaoHidden = 0x00080000;
// Display-name kinds.
constexpr uint32_t kShgdnForParsing = 0xA001;     // in folder, for parsing
constexpr uint32_t kShgdnForAddressBar = 0x6001;  // in folder, for the address bar
// Context-menu flags.
constexpr uint32_t kCmfExplore = 4;
constexpr uint32_t kCmfExtendedVerbs = 0x100;

// An item identifier: the item's name inside its folder. Made by a folder,
// freed with FreeItemIdList.
struct TShellItemId {
  core::UString Name;
};
// Frees Item (the caller's variable is not cleared); false for nil.
bool FreeItemIdList(TShellItemId* Item);

// The commands a context menu adds to a popup menu.
struct TShellMenuCommand {
  uint32_t Id = 0;
  core::UString Verb;  // "open", "show in folder"
};
struct TPopupMenu {
  std::vector<TShellMenuCommand> Items;
};

class TShellContextMenu : public core::TRefObject {
 public:
  // Inserts the commands at Position with ids from FirstId up to LastId
  // (inclusive); answers how many ids it used, or -1 on failure.
  virtual int32_t QueryContextMenu(TPopupMenu& Menu, uint32_t Position, uint32_t FirstId, uint32_t LastId,
                                   uint32_t Flags) = 0;
  // Carries out the command at Offset from the first id; false when it fails.
  virtual bool InvokeCommand(TWindowHandle Window, uint32_t Offset) = 0;
};

class TShellEnum : public core::TRefObject {
 public:
  // The next item (owned by the caller), nil at the end.
  virtual TShellItemId* Next() = 0;
};

class TShellFolder : public core::TRefObject {
 public:
  // Item := the child named Name, when it can be had without a search.
  virtual bool ParseDisplayName(const core::UString& Name, TShellItemId*& Item, uint32_t& Attributes) = 0;
  // Every item, hidden ones too; nil when the folder cannot be read.
  virtual core::TRef<TShellEnum> EnumObjects() = 0;
  // The item's name of that kind; empty when the folder cannot give it.
  virtual core::UString GetDisplayNameOf(const TShellItemId* Item, uint32_t Kind) = 0;
  virtual uint32_t GetAttributesOf(const TShellItemId* Item) = 0;
  // The context menu of Items; nil when it cannot be made.
  virtual core::TRef<TShellContextMenu> GetUIObjectOf(TWindowHandle Window,
                                                      const std::vector<const TShellItemId*>& Items) = 0;
};

// A folder of the file system. Names holding "/" or NUL, "." and ".." are no
// items of it. A Path that is empty or holds a NUL names no folder: it has no
// items at all (the empty path is not the root).
class TPosixShellFolder : public TShellFolder {
 public:
  explicit TPosixShellFolder(core::UString Path) : Path(std::move(Path)) {}
  const core::UString Path;
  int32_t EnumCount = 0;  // EnumObjects calls, for the tests

  bool ParseDisplayName(const core::UString& Name, TShellItemId*& Item, uint32_t& Attributes) override;
  core::TRef<TShellEnum> EnumObjects() override;
  core::UString GetDisplayNameOf(const TShellItemId* Item, uint32_t Kind) override;
  uint32_t GetAttributesOf(const TShellItemId* Item) override;
  core::TRef<TShellContextMenu> GetUIObjectOf(TWindowHandle Window,
                                              const std::vector<const TShellItemId*>& Items) override;

  // Path / Name.
  core::UString ItemPath(const core::UString& Name) const;

 private:
  bool NamesAFolder() const;
};

// The context menu of a set of items of one folder.
class TShellMenu : public core::TRefObject {
 public:
  explicit TShellMenu(TWindowHandle Window) : Window(Window) {}
  const TWindowHandle Window;
  core::TRef<TShellContextMenu> ContextMenu;
};

// Item := the child of Folder named Name: the parsed name when the folder
// takes it, else the first item whose parsing name equals Name exactly or
// whose address-bar name equals it ignoring case. Attributes then holds its
// attributes and the caller owns Item; on false Item is nil.
bool FindShellChild(TShellFolder* Folder, const core::UString& Name, TShellItemId*& Item,
                    uint32_t& Attributes);
// Menu := the context menu of Items; false (Menu nil) without a folder, for
// no items, or when the folder gives no menu.
bool CreateShellMenu(TWindowHandle Window, TShellFolder* Folder,
                     const std::vector<const TShellItemId*>& Items, core::TRef<TShellMenu>& Menu);
// Adds the menu's commands to MenuHandle from FirstId; LastId becomes the
// first id not used. False without a menu handle or when the shell fails.
// ShiftDown adds the extended verbs (this stand-in has none).
bool FillShellMenu(TShellMenu* Menu, TPopupMenu* MenuHandle, uint32_t FirstId, uint32_t& LastId,
                   bool ShiftDown = false);
// Carries out the command at Offset from FirstId (0: the first one).
bool InvokeShellMenuCommand(uint32_t Offset, TShellMenu* Menu);

// The file dialogs: the desktop's file chooser (platform/shell/file_chooser.h)
// behind the calls of the system's file dialog objects. Options are the
// dialog option bits below; file types are (caption, patterns) pairs, the
// patterns separated by ";". Show runs the chooser as a child process and
// waits for it, calling Idle meanwhile (the caller's loop); the chosen type
// is offered first, a save dialog adds the default extension to a chosen
// name without one, and Results then holds the chosen paths.
constexpr uint32_t kFosOverwritePrompt = 0x2, kFosStrictFileTypes = 0x4, kFosNoChangeDir = 0x8,
                   kFosPickFolders = 0x20, kFosNoValidate = 0x100, kFosAllowMultiSelect = 0x200,
                   kFosPathMustExist = 0x800, kFosFileMustExist = 0x1000, kFosCreatePrompt = 0x2000,
                   kFosShareAware = 0x4000, kFosNoReadOnlyReturn = 0x8000, kFosNoTestFileCreate = 0x10000,
                   kFosNoDereferenceLinks = 0x100000, kFosDontAddToRecent = 0x2000000,
                   kFosForceShowHidden = 0x10000000, kFosForcePreviewPaneOn = 0x40000000;

struct TFileTypeSpec {
  core::UString Name;
  core::UString Spec;  // "*.jpg;*.png"; empty: a type without pattern
};

// One chosen item of a file dialog: the file-system path of a local item
// (empty for an item elsewhere, a URI the file system cannot open) and the
// name the chooser shows for it (a path's last element, a URI's last element
// unescaped).
struct TShellItem {
  core::UString Path;
  core::UString DisplayName;
};

class TFileDialog : public core::TRefObject {
 public:
  void SetFileTypes(std::vector<TFileTypeSpec> Types) { Types_ = std::move(Types); }
  // 1-based, as the filter index of the dialogs; 0 or out of range: the first.
  void SetFileTypeIndex(uint32_t Index) { TypeIndex_ = Index; }
  void SetOptions(uint32_t Options) { Options_ = Options; }
  uint32_t GetOptions() const { return Options_; }
  // The folder to start in (any separator; empty: the chooser's own).
  void SetFolder(const core::UString& Folder) { Folder_ = Folder; }
  // Without a dot ("png"); a leading dot is dropped.
  void SetDefaultExtension(const core::UString& Extension);
  void SetFileName(const core::UString& Name) { FileName_ = Name; }
  // True when the user chose; false when cancelled, refused or failed (a
  // save or folder dialog refuses a place outside the file system).
  // OwnerWindow: the X window the chooser stays above (0: none).
  bool Show(uint64_t OwnerWindow, const std::function<void()>& Idle);
  // The chosen paths: the items that have one, in the chooser's order.
  const std::vector<core::UString>& Results() const { return Results_; }
  // Every chosen item, in the chooser's order (empty after a cancel).
  const std::vector<TShellItem>& Items() const { return Items_; }
  virtual bool IsSaveDialog() const = 0;

 private:
  std::vector<TFileTypeSpec> Types_;
  uint32_t TypeIndex_ = 0;
  uint32_t Options_ = 0;
  core::UString Folder_, DefaultExt_, FileName_;
  std::vector<core::UString> Results_;
  std::vector<TShellItem> Items_;
};

class TFileSaveDialog : public TFileDialog {
 public:
  bool IsSaveDialog() const override { return true; }
};
class TFileOpenDialog : public TFileDialog {
 public:
  bool IsSaveDialog() const override { return false; }
};

// Dialog := a new dialog; nil when the system has no file chooser (logged once).
void CreateFileSaveDialog(core::TRef<TFileSaveDialog>& Dialog);
void CreateFileOpenDialog(core::TRef<TFileOpenDialog>& Dialog);

}  // namespace render3d
