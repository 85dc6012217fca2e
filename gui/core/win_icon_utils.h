// The desktop's icon utilities, the process-wide icon utilities object of
// every program that links this library: a file's icon by its MIME type from the
// icon theme, a folder's own icon and name from its ".directory" file (and the
// theme's icons of the user's special folders), programs and icon files their
// own icon, the message icons built in.
//
// Locations answered: the system library's locations for the standard icons
// (documents "-2", folders "-4", programs "-15", the file-system root "-36",
// the message icons "-98", "-84", "-99", "-81"), file paths otherwise.
// Any thread.
#pragma once

#include "gui/core/icon_utils.h"

namespace gui {

class TWinIconUtils : public TIconUtils {
 public:
  // Kinds 1 to 4 the message icons, 0 empty; another kind fails an assertion.
  void GetDialogIconLocation(core::UString& Location, TDlgIconType Kind) override;
  void GetPathIconLocation(core::UString& Location, const core::UString& Path) override;
  // True when the folder's location is not the standard folder icon.
  bool GetFolderIconLocation(const core::UString& Path, core::UString& Location) override;
  bool GetFolderInfo(const core::UString& Path, core::UString& Location, core::UString& DisplayName) override;
  // By the MIME type of the name; the document icon when none has an icon.
  void GetFileIconLocation(core::UString& Location, const core::UString& Path) override;
  // The icon at GetPathIconLocation, else the document icon.
  core::TRef<raster::TImage> GetIconImage(const core::UString& Path, int32_t Width, int32_t Height) override;
};

// Makes TWinIconUtils the kind of the process-wide object (the unit's start does it).
void StartWinIconUtilsUnit();

}  // namespace gui
