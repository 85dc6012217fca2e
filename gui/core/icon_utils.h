// Icons of files, folders and dialogs: the process-wide icon utilities
// object that answers icon locations, and the loading of the icon at a
// location as an image.
//
// An icon location is a file name, optionally followed by a comma and an icon
// index ("file,N" is the N-th icon group of a program or library, "file,-N"
// the group with resource id N). The locations of the system's own icon
// library, "%SystemRoot%\system32\imageres.dll,-N" (and the shell library's),
// are what stored settings and the dialogs name; where those libraries do not
// exist they resolve to built-in images by index: the four dialog icons are
// drawn here, the others are the desktop icon theme's icons of the same
// meaning.
//
// Threads: the object may be asked from any thread; loading is thread-safe.
// Sizes are pixels. Nothing here raises: a file that cannot be read, is
// truncated or too large gives nil.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"

namespace gui {

// 0 none, 1 to 4 the message icons.
using TDlgIconType = int32_t;

// The location of the standard folder icon.
extern const char16_t* const kStandardFolderIconLocation;

class TIconUtils : public core::TRefObject {
 public:
  // Answers of this base: nothing is known about any icon.
  virtual void GetDialogIconLocation(core::UString& Location, TDlgIconType Kind);
  // GetFileIconLocation.
  virtual void GetPathIconLocation(core::UString& Location, const core::UString& Path);
  // GetFolderInfo with a scratch name.
  virtual bool GetFolderIconLocation(const core::UString& Path, core::UString& Location);
  // Location and DisplayName empty, false.
  virtual bool GetFolderInfo(const core::UString& Path, core::UString& Location, core::UString& DisplayName);
  virtual void GetFileIconLocation(core::UString& Location, const core::UString& Path);
  // The icon of Path at about Width x Height; nil.
  virtual core::TRef<raster::TImage> GetIconImage(const core::UString& Path, int32_t Width, int32_t Height);
};

// The process-wide object, made on first use by the installed factory (a
// plain TIconUtils without one). SetIconUtils replaces it (nil: made again on
// next use). The platform unit's factory is installed in the program's
// start list (StartWinIconUtilsUnit), before the object is first asked for.
TIconUtils* GetIconUtils();
void SetIconUtils(core::TRef<TIconUtils> Utils);
using TIconUtilsFactory = core::TRef<TIconUtils> (*)();
void SetIconUtilsFactory(TIconUtilsFactory Factory);

// GetFolderIconLocation of the object: true when the folder's icon is its own
// (not the standard folder icon), with its location.
bool GetShellFileInfo(core::UString& Location, const core::UString& Path);
// The icon of a file as an image. Width <= 0 means 32 x the screen's pixels
// per inch / 96, Height <= 0 means Width. With ExactSize an image of another
// size is resampled to exactly Width x Height (nil when that fails). Nil for
// an empty path or when there is no icon.
core::TRef<raster::TImage> GetFileIconBitmap(const core::UString& Path, bool ExactSize, int32_t Width,
                                             int32_t Height);

// The icon at Location at about Width x Height (not resampled; theme icons
// come at the theme's nearest size): ICO and CUR files, icon groups of
// programs and libraries (one named without an index: its "MAINICON" group,
// else its first), picture files, icon-theme images, and the built-in
// images of the system library's locations. Nil for sizes below 1, a missing
// or unreadable file, a file above 8 MiB or a picture above 1024 x 1024.
core::TRef<raster::TImage> LoadIconAtLocation(const core::UString& Location, int32_t Width, int32_t Height);
// The large (32 x 32) or small (16 x 16) icon at Location, resampled to that
// size; nil as LoadIconAtLocation.
core::TRef<raster::TImage> LoadIconBitmap(const core::UString& Location, bool Large);

// Image (the same when it has that size already) resampled to exactly Width
// x Height; nil when that fails.
core::TRef<raster::TImage> ResampleIconImage(raster::TImage* Image, int32_t Width, int32_t Height);

// The built-in image of an icon of the system library ("imageres.dll") by its
// resource id at Size x Size: the message icons drawn, the others taken from
// the icon theme, or drawn (a plain file, folder or drive) where the theme
// lacks them; nil for an id without one. MapImageresIndex (ico_file.h) gives the shell library's id.
core::TRef<raster::TImage> BuiltInIconImage(int32_t ResourceId, int32_t Size);

bool IsExecutableName(const core::UString& Name);  // ".exe", ".scr", any case
bool IsLibraryName(const core::UString& Name);     // ".dll", any case
// IsExecutableName, or a folder with an icon of its own.
bool HasIconResources(const core::UString& Name);

}  // namespace gui
