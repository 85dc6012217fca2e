/*
 * Answers questions about the file and slide selection and looks up the project's style, reading
 * everything afresh on each call. The selection checks stop at the first match; the video and
 * audio ones share one template and differ only in the name test.
 */
#include "editor/main/editor_queries.h"

#include "ini/ini_document.h"
#include "ini/localisation.h"
#include "project/file_kinds.h"

namespace editor {

void FormatSizeText(core::UString& Text, int64_t Bytes) { Text = ini::FormatByteSize(Bytes); }

namespace {

template <class Test>
bool HasSelectedFile(const TFileListView& View, Test IsKind) {
  // Spares the walk over the whole list when nothing is selected.
  if (View.GetSelectedCount() <= 0) return false;
  const int32_t count = View.GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    if (!View.IsItemSelected(i)) continue;
    const TFileItemData* item = View.GetItem(i);
    // A folder never counts, even one with a name like "clip.mp4".
    if (item && !item->IsFolder && IsKind(item->FileName)) return true;
  }
  return false;
}

}  // namespace

bool HasSelectedVideoFile(const TFileListView& View) {
  return HasSelectedFile(View, [](const core::UString& Name) { return project::IsVideoFileName(Name); });
}

bool HasSelectedAudioFile(const TFileListView& View) {
  return HasSelectedFile(View, [](const core::UString& Name) { return project::IsAudioFileName(Name); });
}

bool HasSelectedSlideWithoutImage(project::TXylProject* Project) {
  // A missing project is treated like one without slides and answers false.
  project::TSlides* slides = Project ? Project->GetSlides() : nullptr;
  if (!slides || slides->GetSelectedCount() <= 0) return false;
  for (int32_t i = 0; i < slides->GetCount(); ++i) {
    project::TSlide* slide = slides->GetItem(i);
    if (slide && slide->GetSelected() && slide->GetMainImageName().empty()) return true;
  }
  return false;
}

void GetProjectStyleGuid(core::UString& Guid, project::TXylProject* Project) {
  // Cleared first, so each early return below leaves an empty answer rather than the caller's old
  // text.
  Guid.clear();
  if (!Project) return;
  Guid = Project->ReadString(u"::style_guid:");
  if (!Guid.empty()) return;
  project::TSlides* slides = Project->GetSlides();
  const int32_t current = slides ? slides->GetCurrentIndex() : -1;
  // A missing slide list gives current -1, so slides is not dereferenced when null.
  project::TSlide* slide = current >= 0 ? slides->GetItem(current) : nullptr;
  if (!slide) return;
  const core::TByteString options = slide->GetValueBytes(u"::StyleOptions:");
  if (options.IsEmpty()) return;
  // The value is the project's, so any text: one that does not unescape
  // or holds no section gives no style.
  auto style = core::New<ini::TIniFile>();
  if (!style->LoadFromEscapedText(options)) return;
  // The section is taken by index, whatever its name; a missing GUID key reads as empty.
  if (ini::TIniSection* first = style->GetSection(0)) Guid = first->ReadValueString(u"GUID", u"");
}

}  // namespace editor
