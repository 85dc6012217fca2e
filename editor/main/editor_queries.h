// Small questions the editor's main window asks of the file browser's
// selection and of the open project. They keep no state.
//
// GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "editor/main/file_list_view.h"
#include "project/xyl_project.h"

namespace editor {

// The byte count as the program shows sizes ("1.5 KB").
void FormatSizeText(core::UString& Text, int64_t Bytes);

// Whether a selected item that is no folder has a video (audio) file name.
// False with nothing selected.
bool HasSelectedVideoFile(const TFileListView& View);
bool HasSelectedAudioFile(const TFileListView& View);
// Whether a selected slide of Project has no main picture.
bool HasSelectedSlideWithoutImage(project::TXylProject* Project);

// The style the project was made with: its option "::style_guid:", else the
// "GUID" of the first section of the current slide's "StyleOptions" (an
// escaped INI text). Empty when neither gives one, also for a value that is
// no readable escaped text or holds no section: a project is outside input.
void GetProjectStyleGuid(core::UString& Guid, project::TXylProject* Project);

}  // namespace editor
