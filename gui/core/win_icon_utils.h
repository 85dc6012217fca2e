// The desktop's icon utilities, the process-wide icon utilities object of
// every program that links this library. Icon locations are worked out from
// the file system, the registry and folder description files, never by
// asking for images:
//
// - Drive and share roots by the drive's kind ("/" is the system drive).
// - Folders: a customised folder (read-only) names its icon and display name
//   in its "desktop.ini"; any folder may name them in its ".directory" file
//   (the desktop's own form); the user's special folders have the icon
//   theme's icons of their kind; else the standard folder icon.
// - Programs and icon files are their own icon.
// - Other files by extension: the classes root names the extension's class
//   (its MIME type, from the shared MIME database) and the class's
//   DefaultIcon (the icon theme's image); kept in a cache for the process.
//
// Locations answered: the system library's locations for the standard icons
// ("%SystemRoot%\system32\imageres.dll,-N": documents -2, folders -4,
// programs -15, drives -30 .. -36 and -75, shares -143, the message icons
// -98, -84, -99, -81), file paths and "file,index" otherwise.
//
// Folder description files and the icon files they name are outside input
// (removable media, shares): only regular files under a size cap are read
// (no FIFO, device or folder, whatever a link points at), and a bad file
// gives the fallback location.
//
// Threads: any; the file-type cache has its own lock.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/types.h"
#include "gui/core/icon_utils.h"
#include "gui/core/registry.h"
#include "ini/ini_document.h"

namespace gui {

class TWinIconUtils : public TIconUtils {
 public:
  // Kinds 1 to 4 the message icons, 0 empty; another kind fails an assertion.
  void GetDialogIconLocation(core::UString& Location, TDlgIconType Kind) override;
  // The icon location of any path: a root by its drive, a folder by
  // GetFolderIconLocation, a program or icon file itself (the program icon
  // when it cannot be read), else its file type's icon.
  void GetPathIconLocation(core::UString& Location, const core::UString& Path) override;
  // True when the folder's location is not the standard folder icon.
  bool GetFolderIconLocation(const core::UString& Path, core::UString& Location) override;
  // Location and display name (empty when the folder names none).
  bool GetFolderInfo(const core::UString& Path, core::UString& Location, core::UString& DisplayName) override;
  // GetFileTypeIconLocation of the path's extension; the document icon when empty.
  void GetFileIconLocation(core::UString& Location, const core::UString& Path) override;
  // LoadIconBitmap of GetPathIconLocation.
  core::TRef<raster::TImage> GetIconImage(const core::UString& Path, int32_t Width, int32_t Height) override;

  // The icon location of a file type by its extension (with its dot; a path
  // counts by its extension), from the cache or the registry; may be empty.
  // ".exe" is the program icon.
  core::UString GetFileTypeIconLocation(const core::UString& Extension);
  // The icon at Location, not resampled; nil when Width or Height is below 1.
  // A program named without an index falls back to the program icon, a
  // library to its first icon, anything to the document icon.
  core::TRef<raster::TImage> LoadIconBitmap(const core::UString& Location, int32_t Width, int32_t Height);
};

// The folders whose attributes mark them customised (read-only, system).
constexpr uint16_t CustomFolderMask = 0x0005;
// Largest folder description file read (bytes).
constexpr int64_t kMaxFolderInfoFile = 64 * 1024;

// The location of a system library icon: "%SystemRoot%\system32\imageres.dll,-Id".
core::UString SystemIconLocation(int32_t Id);
// A drive or share root's icon by the drive manager's kind.
core::UString GetDriveIconLocation(const core::UString& Root);
// The folder's desktop.ini when the folder is customised (CustomFolderMask);
// Ini is the caller's to free.
bool HasDesktopIni(const core::UString& Path, core::TRef<ini::TIniFile>& Ini);
// The folder's desktop.ini, nil when it is missing, not a regular file, too
// large or unreadable.
core::TRef<ini::TIniFile> LoadDesktopIni(const core::UString& Folder);
// ".ShellClassInfo": IconResource, else IconFile with ",IconIndex", else the
// class's DefaultIcon by CLSID; "" when none.
core::UString IconFromDesktopIni(ini::TIniFile* Ini);
// ".ShellClassInfo" LocalizedResourceName: the name itself, or "@file,-id"
// read from the string table of the program or library file (read as data,
// never loaded); "" when it cannot be read.
core::UString GetLocalizedFolderName(ini::TIniFile* Ini);
// String resource Id of a program or library file (a regular file of at
// most 16 MiB, read as data); false when missing.
bool ReadPEStringResource(const core::UString& File, uint32_t Id, core::UString& Text);
// The same of a program's bytes in Stream (read from position 0).
bool ReadPEStringResource(core::TStream* Stream, uint32_t Id, core::UString& Text);
// The DefaultIcon of Name's extension's class under Prefix of RootKey.
core::UString ReadDefaultIcon(HKEY RootKey, const core::UString& Prefix, const core::UString& Name);
// Quotes around a file name dropped; a bare file name (no separator of either
// kind) put in the system folder "%SystemRoot%\system32\".
core::UString NormaliseIconFile(const core::UString& Text);
// Forgets the file-type cache (tests that change the registry).
void ResetFileTypeIconCache();

// Shortcuts over the process's object.
core::UString GetPathIconLocation(const core::UString& Path);
core::UString GetPathFileTypeIconLocation(const core::UString& Path);
// The icon of Path at Width x Height (resampled); nil when either is below 1.
core::TRef<raster::TImage> LoadPathIcon(const core::UString& Path, int32_t Width, int32_t Height);
struct TFileIconRecord {
  core::TRef<raster::TImage> Image;
  int32_t Width = 0, Height = 0;
};
// The icon of Path; the record's size is the one given, or the image's own
// for a value of 0 or less; empty, 0 x 0, without an image.
void MakeFileIconRecord(TFileIconRecord& Record, const core::UString& Path, int32_t Width, int32_t Height);
// The folder's display name from the object, else the path's last element;
// true when the object named it.
bool GetFolderDisplayName(const core::UString& Path, core::UString& Name);

// Makes TWinIconUtils the kind of the process-wide object. Called from a
// program's start list before the object is first asked for; idempotent.
void StartWinIconUtilsUnit();

}  // namespace gui
