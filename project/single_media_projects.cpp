/*
 * Wraps one media file or one slide of an open document in a one-slide project and hands it back
 * as an INI document. A media file goes through a live TXylProject (slide, media object, screen
 * size) and then SavedDocument, after which the project is released and the remaining "Main" keys
 * go straight into the document. A slide of an open document needs no live project: its sections
 * are copied and adjusted. The hooks and the preview colours are plain globals without a lock,
 * read at the moment they are needed.
 */
#include "project/single_media_projects.h"

#include <algorithm>

#include "core/hook_registry.h"
#include "core/log.h"
#include "graphics/codecs/frame_source.h"
#include "graphics/raster/color_profile.h"
#include "ini/ini_bytes.h"
#include "media/media_headers.h"
#include "os/folder_operations.h"
#include "project/file_kinds.h"
#include "project/convert/gif_animation_keys.h"
#include "project/model/object_tree.h"
#include "project/path_macros.h"
#include "project/program_services.h"
#include "project/project_load_save.h"
#include "project/slides.h"
#include "scene/file_accessor.h"

namespace project {

namespace {

// Nil in one of these pointers means that the default answers. They are tested at the call, so a
// newly installed hook takes effect from the next call on.
TAddMediaObject g_AddMediaObject = nullptr;
TAudioDurationHook g_AudioDuration = nullptr;
TSavedDocumentWriter g_SavedDocumentWriter = nullptr;
TPreviewColors g_PreviewColors;

constexpr char16_t kMain[] = u"Main";
constexpr char16_t kMediaTimes[] = u"Times";

UString MediaDecimal(int64_t Value) { return core::IntToUString(Value); }

// --- The least hooks --------------------------------------------------------------

ini::TIniObject* LeastAddMediaObject(ini::TIniList* Parent, const UString& FileName, int32_t DurationMs) {
  if (!Parent || FileName.empty()) return nullptr;
  const bool video = IsVideoFileName(FileName);
  ini::TIniObject* object = ini::TIniObject::Create(Parent, ExtractFileNameNoExt(FileName), video ? u"Video" : u"Image");
  object->GetOrAddValue(u"GUID")->SetValue(NewGUIDText());
  if (video) {
    object->GetOrAddValue(u"FileName")->SetValue(FileName);
    object->GetOrAddValue(u"Duration")->SetInteger(DurationMs);
  } else {
    object->GetOrAddValue(u"ImageName")->SetValue(FileName);
    SetGifAnimationKeys(object, FileName);
  }
  ini::TIniObject::Create(object, u"KeyPoint1", u"KeyPoint");
  return object;
}

// The document as the editor saves it.
void LeastSavedDocument(ini::TIniFile* Target, TXylProject* Project) {
  PrepareSaveDocument(Target, UString(), kSaveModeSave, kOutputEditorSave, Project);
}

// --- Steps the builders share -------------------------------------------------------

core::TRef<ini::TIniFile> SavedDocument(TXylProject* Project) {
  auto document = core::New<ini::TIniFile>();
  (g_SavedDocumentWriter ? g_SavedDocumentWriter : &LeastSavedDocument)(document.Get(), Project);
  return document;
}

int32_t AudioDurationMs(const UString& FileName) {
  return g_AudioDuration ? g_AudioDuration(FileName) : media::GetMediaFileDuration(FileName);
}

void SetScreen(TXylProject* Project, int32_t Width, int32_t Height) {
  Project->WriteInteger(u"::opt_scr_width:1920", Width);
  Project->WriteInteger(u"::opt_scr_height:1080", Height);
}

void SetQuickTransition(ini::TIniList* Slide) {
  if (ini::TIniObject* effect = GetOrAddEffectObject(Slide, true)) effect->GetOrAddValue(u"ref")->SetValue(u"quick");
}

// Relies on the slide that NewSingleSlideProject has added. The pointer is borrowed from the
// project and is dead once the project is reset.
TSlide* FirstSlide(TXylProject* Project) { return Project->GetSlides()->GetItem(0); }

// The picture's size: its header, else (and always for GIF names, whose
// header gives the screen of the first frame only) the picture the file
// accessor loads.
raster::TSize PictureSize(const UString& FileName) {
  raster::TSize size;
  if (!IsGifExtension(FileName)) GetImageHeaderSize(FileName, size.Width, size.Height);
  // One missing side makes the header useless: 640 x 0 goes back to empty before the picture is
  // loaded. When loading fails too, the empty size tells the caller to add no picture.
  if (size.Width == 0 || size.Height == 0) {
    size = {};
    if (core::TRef<raster::TImage> image = scene::DefaultFileAccessor()->LoadImage(FileName))
      size = image->Params().Size;
  }
  return size;
}

UString ColorManagementName() {
  if (!raster::ColorManagementEnabled()) return {};
  core::TRef<raster::TColorProfile> profile = raster::CurrentColorProfile();
  return profile ? profile->Name : UString();
}

// Written with an empty name as well, when colour management is off or there is no profile:
// BuildSlideShowProject calls this on a copied "Main", where the source's value is to be replaced.
void WriteColorManagement(ini::TIniFile* Document) {
  Document->WriteString(kMain, u"ColorManagement", ColorManagementName());
}

void WriteMouseAndKeyboardKeys(ini::TIniFile* Document) {
  Document->WriteString(kMain, u"opt_leftmouse", u"Pause");
  Document->WriteString(kMain, u"opt_rightmouse", u"Exit");
  Document->WriteString(kMain, u"opt_dblclick", u"Exit");
  Document->WriteBool(kMain, u"opt_okey", true);
}

// Searches again after each removal, so several music blocks all go. The loop ends because freeing
// a block takes it out of List; a block that stayed listed would be found for ever.
void RemoveMusicObjects(ini::TIniList* List) {
  while (ini::TIniObject* music = FindMusicObject(List)) core::Free(music);
}

int32_t ReadSectionInteger(const ini::TIniList* Section, const UString& Key, int32_t Default) {
  return ini::GetInteger(ini::FindValue(Section, Key), Default);
}

// The "time" of the list's transition block, Default without one.
int32_t TransitionTime(ini::TIniList* List, int32_t Default) {
  return ReadSectionInteger(List ? GetOrAddEffectObject(List, false) : nullptr, u"time", Default);
}

}  // namespace

int32_t VideoDurationMs(const codecs::TVideoParams& Params) {
  // A pass duration of 1 ms or more wins: an animation with a pass of 1200 ms gives 1200 whatever
  // its frame count, and 0 falls through to frames and rate.
  if (Params.PassDuration >= 1) return Params.PassDuration;
  return codecs::VideoParamsDurationMs(Params);
}

// --- Hooks ------------------------------------------------------------------------

XYL_DECLARE_HOOK(g_AddMediaObjectHook, "project::SetAddMediaObject");
TAddMediaObject SetAddMediaObject(TAddMediaObject Builder) {
  if (Builder) g_AddMediaObjectHook.MarkInstalled();
  const TAddMediaObject previous = g_AddMediaObject;
  g_AddMediaObject = Builder;
  return previous;
}

ini::TIniObject* AddMediaObject(ini::TIniList* Parent, const UString& FileName, int32_t DurationMs) {
  return (g_AddMediaObject ? g_AddMediaObject : &LeastAddMediaObject)(Parent, FileName, DurationMs);
}

XYL_DECLARE_HOOK(g_AudioDurationHook, "project::SetAudioDurationHook");
TAudioDurationHook SetAudioDurationHook(TAudioDurationHook Hook) {
  if (Hook) g_AudioDurationHook.MarkInstalled();
  const TAudioDurationHook previous = g_AudioDuration;
  g_AudioDuration = Hook;
  return previous;
}

void SetPreviewColors(const TPreviewColors& Colors) { g_PreviewColors = Colors; }
TPreviewColors GetPreviewColors() { return g_PreviewColors; }

TSavedDocumentWriter SetSavedDocumentWriter(TSavedDocumentWriter Writer) {
  const TSavedDocumentWriter previous = g_SavedDocumentWriter;
  g_SavedDocumentWriter = Writer;
  return previous;
}

// --- Builders ---------------------------------------------------------------------

core::TRef<TXylProject> NewSingleSlideProject(int32_t DurationMs, bool Dissolve) {
  auto project = core::New<TXylProject>();
  project->SetDefaults(Dissolve);
  project->GetSlides()->AddNew(false)->SetDuration(DurationMs);
  core::TRef<ini::TAbstractXylUndo> undo = CreateProjectUndo(project.Get());
  // Taken before the move, which leaves undo empty; from then on the project holds the object and
  // this pointer is borrowed. The undo may be nil, hence the test below.
  ini::TAbstractXylUndo* installed = undo.Get();
  project->SetUndo(std::move(undo));
  if (installed) {
    installed->MarkChanged(0);
    installed->Commit();
  }
  return project;
}

bool AddMediaObjectWithImageIndex(UString& Guid, ini::TIniList* Parent, const UString& FileName,
                                  int32_t DurationMs) {
  ini::TIniObject* object = AddMediaObject(Parent, FileName, DurationMs);
  if (!object) return false;
  Guid = object->ReadValueString(u"GUID", UString());
  object->GetOrAddValue(u"ImageIndex")->SetInteger(1);
  return true;
}

void SetVideoNavigationBar(ini::TIniFile* Document) {
  if (!Document) return;
  UString navBar = GetNavigationBarFolder();
  navBar += u"/Video style.xy/NavBar.ini";
  Document->WriteBool(kMain, u"opt_fcp", true);
  Document->WriteString(kMain, u"opt_cp", u"Bottom");
  Document->WriteString(kMain, u"opt_nav_inifile", navBar);
  Document->WriteBool(kMain, u"opt_nav_showbg", true);
  Document->WriteFloat(kMain, u"opt_nav_viewscale", 9.0);
  Document->WriteBool(kMain, u"opt_hidenavbar", true);
  Document->WriteFloat(kMain, u"opt_nav_offset", 1.5);
  Document->WriteInteger(kMain, u"opt_nav_hideinterval", 3);
  Document->WriteInteger(kMain, u"opt_nav_fadein", 200);
  Document->WriteInteger(kMain, u"opt_nav_hidefadeout", 300);
  Document->WriteBool(kMain, u"opt_nav_usevideoscale", false);
  Document->WriteInteger(kMain, u"opt_newnavbuttons_count", 1);
  Document->WriteString(kMain, u"opt_newnavbutton1", u"pause");
  Document->WriteBool(kMain, u"opt_nav_videoexit", true);
  Document->WriteBool(kMain, u"opt_nav_wndbottom", true);
}

void SetFullScreenPreviewDefaults(ini::TIniFile* Document) {
  if (!Document) return;
  SetVideoNavigationBar(Document);
  // A missing key reads as 1 and counts as full screen, so the fixed size is set just for a
  // document that says 0 itself; one already at 1 keeps its own "opt_scr_fullfixedsize".
  if (Document->ReadInteger(kMain, u"opt_scr_full", 1) == 0) {
    Document->WriteInteger(kMain, u"opt_scr_full", 1);
    Document->WriteBool(kMain, u"opt_scr_fullfixedsize", true);
  }
  WriteMouseAndKeyboardKeys(Document);
}

void WriteSingleMusicTrack(ini::TIniObject* Music, const UString& FileName, int32_t DurationMs) {
  if (!Music) return;
  // Existing blocks are looked for first and reused, so a second call writes the new file over
  // "Item1" instead of adding another item. Other tracks already in Music stay.
  ini::TIniObject* options = Music->FindObjectOfType(u"Options", u"TMusicOptions");
  if (!options) options = ini::TIniObject::Create(Music, u"Options", u"TMusicOptions");
  options->GetOrAddValue(u"IsRepeat")->SetBool(false);
  ini::TIniObject* track = Music->FindObjectOfType(u"Track1", u"TMusicTrack");
  if (!track) track = ini::TIniObject::Create(Music, u"Track1", u"TMusicTrack");
  ini::TIniObject* item = track->FindObjectOfType(u"Item1", u"TMusicItem");
  if (!item) item = ini::TIniObject::Create(track, u"Item1", u"TMusicItem");
  item->GetOrAddValue(u"FileName")->SetValue(FileName);
  item->GetOrAddValue(u"Duration")->SetInteger(DurationMs);
}

// True when FileName can be one value of the project's text: a name with a
// line break (a legal file name) would give a document whose save answers
// false, so no show is made around it.
bool IsStorableMediaName(const UString& FileName) {
  if (!ini::HoldsLineBreak(FileName)) return true;
  core::GetLog()->Add(u"Media show not made: the file name holds a line break: " + FileName);
  return false;
}

bool BuildMediaShowProject(const UString& FileName, TMediaShowInfo& Info, bool FullFixedSize) {
  // These tests come before Info is touched, while the video filter refuses after the duration and
  // Flag were cleared. Neither failure changes Info.Document, so a caller that reuses Info must go
  // by the answer.
  if (FileName.empty() || !os::FileExists(FileName) || !IsStorableMediaName(FileName)) return false;
  Info.DurationMs = 0;
  Info.Flag = false;
  core::TRef<TXylProject> project;
  if (IsVideoOrAnimatedGif(FileName)) {
    if (!codecs::VideoFileFilter(FileName)) return false;
    const codecs::TVideoParams params = codecs::GetVideoFileParams(FileName);
    const int32_t duration = VideoDurationMs(params);
    // One missing value is enough for the placeholder: a video of 8000 ms with a width of 0 still
    // gets the 2500 ms slide, no media object and 0 as Info's duration.
    if (duration < 1 || params.Width < 1 || params.Height < 1) {
      project = NewSingleSlideProject(kMediaSlideMs, true);
      SetScreen(project.Get(), kNoSizeScreen, kNoSizeScreen);
    } else {
      project = NewSingleSlideProject(duration, true);
      UString guid;
      AddMediaObjectWithImageIndex(guid, FirstSlide(project.Get())->GetRootObject(), FileName, duration);
      SetScreen(project.Get(), params.Width, params.Height);
      Info.DurationMs = duration;
    }
  } else {
    if (IsAudioFileName(FileName)) {
      // A sound whose length is unknown plays as long as a picture shows.
      const int32_t duration = AudioDurationMs(FileName);
      project = NewSingleSlideProject(duration >= 1 ? duration : kMediaSlideMs, true);
      ini::TIniObject* music = project->GetMusicObject();
      // The track takes the duration as reported while the slide falls back: an unknown length of
      // 0 gives a 2500 ms slide, an item of 0 ms and 0 in Info. A sound of 5000 ms gives 5000 in
      // all three.
      WriteSingleMusicTrack(music, FileName, duration);
      // The soundtrack knows its items by GUID.
      EnsureObjectGUIDs(music);
      Info.DurationMs = std::max(duration, 0);
    } else {
      project = NewSingleSlideProject(kMediaSlideMs, true);
    }
    // Sounds pass here as well: a picture size found for a sound's file puts a picture on its
    // slide. Without a size no object is added and the screen stays as the defaults set it.
    const raster::TSize size = PictureSize(FileName);
    if (size.Width > 0 && size.Height > 0) {
      UString guid;
      AddMediaObjectWithImageIndex(guid, FirstSlide(project.Get())->GetRootObject(), FileName, 0);
      SetScreen(project.Get(), size.Width, size.Height);
    }
  }

  // Everything written through the project has to come before SavedDocument, since later changes
  // to it would not reach the document.
  project->WriteString(u"::opt_repeat:", u"Stop");
  SetQuickTransition(FirstSlide(project.Get())->GetSection());
  project->WriteInteger(u"::opt_bstyle:1", 1);
  project->WriteInteger(u"::opt_bcolor:0", Info.BackColor);
  // Sets the top byte and keeps the other three: a BackColor of 0x00102030 is stored as
  // 0xFF102030. The OR is done unsigned, and the cast brings the result back to the signed type of
  // the option.
  project->WriteInteger(u"::opt_scr_hidercolor:0", int32_t(uint32_t(Info.BackColor) | 0xFF000000u));
  project->WriteBool(u"::opt_scr_fullfixedsize:0", FullFixedSize);
  Info.ScreenWidth = project->ReadInteger(u"::opt_scr_width:1920");
  Info.ScreenHeight = project->ReadInteger(u"::opt_scr_height:1080");
  core::TRef<ini::TIniFile> document = SavedDocument(project.Get());
  project.Reset();

  // The limit itself counts as short: 3000 ms gives no bar, 3001 ms does, and a picture with its
  // duration of 0 gets none.
  if (Info.DurationMs <= kNavigationBarAboveMs)
    document->WriteBool(kMain, u"opt_fcp", false);
  else
    SetVideoNavigationBar(document.Get());
  WriteColorManagement(document.Get());
  WriteMouseAndKeyboardKeys(document.Get());
  Info.Document = std::move(document);
  return true;
}

core::TRef<ini::TIniFile> BuildSlideShowProject(const ini::TIniFile* Document, int32_t SlideIndex) {
  if (!Document || SlideIndex < 0) return nullptr;
  // The slide's number in section names, keys and macros, counted from 1. It is 64-bit so that
  // neither this step nor n + 1 below overflows for the highest index.
  const int64_t n = int64_t(SlideIndex) + 1;
  const ini::TIniSection* sourceTimes = Document->FindSection(kMediaTimes);
  ini::TIniSection* sourceMain = Document->FindSection(kMain);
  const ini::TIniSection* sourceSlide = Document->FindSection(u"Slide" + MediaDecimal(n));

  auto document = core::New<ini::TIniFile>();
  ini::TIniSection* main = document->GetOrAddSection(kMain);
  if (sourceMain) main->Assign(sourceMain);
  ini::TIniSection* slide = document->GetOrAddSection(u"Slide1");
  if (sourceSlide) slide->Assign(sourceSlide);
  ini::TIniSection* times = document->GetOrAddSection(kMediaTimes);
  RemoveMusicObjects(main);
  RemoveMusicObjects(slide);
  // Taken from the source, before this document's own count becomes 1, so that slide index 2 of a
  // show of 12 still reads as number 3 of 12.
  const int32_t count = ReadSectionInteger(sourceTimes, u"opt_slidescount", 1);
  ReplaceSlideNumberMacros(slide, count, ClampTime(n));

  main->WriteValueString(u"opt_repeat", u"Stop");
  SetQuickTransition(slide);
  document->WriteInteger(kMain, u"opt_bstyle", 1);
  const TPreviewColors colors = GetPreviewColors();
  document->WriteInteger(kMain, u"opt_bcolor", colors.BackColor);
  document->WriteInteger(kMain, u"opt_scr_hidercolor", colors.HiderColor);
  WriteColorManagement(document.Get());
  WriteMouseAndKeyboardKeys(document.Get());

  // The slide shows on to the end of the transition into the next one.
  int32_t next = 0;
  if (n < count) {
    // -1 stands for no time found, which sends the search from the next slide's own transition to
    // the one in "Main" and last to 2000. A stored 0 is a real time and is kept. The last slide
    // has nothing after it and adds 0.
    next = TransitionTime(Document->FindSection(u"Slide" + MediaDecimal(n + 1)), -1);
    if (next < 0) next = TransitionTime(sourceMain, 2000);
  }
  // The position with number n is where slide n ends, so the end of the slide before is taken off.
  // For index 1 with ends at 5000 and 9000 and a next transition of 2000 this gives 9000 + 2000 -
  // 5000 = 6000. The first slide asks for number 0, which counts as 0 when absent.
  const int64_t end = int64_t(ReadSectionInteger(sourceTimes, u"opt_synchpos" + MediaDecimal(n), 5000)) + next -
                      ReadSectionInteger(sourceTimes, u"opt_synchpos" + MediaDecimal(SlideIndex), 0);
  times->GetOrAddValue(u"opt_synchpos1")->SetInteger(ClampTime(end));
  times->GetOrAddValue(u"opt_slidescount")->SetInteger(1);
  return document;
}

core::TRef<ini::TIniFile> BuildVideoShowProject(const UString& FileName) {
  if (FileName.empty() || !os::FileExists(FileName) || !IsStorableMediaName(FileName) ||
      !codecs::VideoFileFilter(FileName))
    return nullptr;
  const codecs::TVideoParams params = codecs::GetVideoFileParams(FileName);
  // A looping picture counts endless frames: its own pass duration holds.
  const int32_t duration = VideoDurationMs(params);
  if (duration < 1) return nullptr;
  core::TRef<TXylProject> project = NewSingleSlideProject(duration, true);
  TSlide* slide = FirstSlide(project.Get());
  UString guid;
  AddMediaObjectWithImageIndex(guid, slide->GetRootObject(), FileName, duration);
  SetScreen(project.Get(), params.Width, params.Height);
  project->WriteString(u"::opt_repeat:", u"Stop");
  SetQuickTransition(slide->GetSection());
  core::TRef<ini::TIniFile> document = SavedDocument(project.Get());
  project.Reset();
  WriteColorManagement(document.Get());
  document->WriteBool(kMain, u"opt_okey", true);
  ini::TIniSection* main = document->GetOrAddSection(kMain);
  // A music block is added when the saved form has none, so the document leaves here with one in
  // "Main".
  if (!FindMusicObject(main)) ini::TIniObject::Create(main, u"Music", u"Music");
  return document;
}

}  // namespace project
