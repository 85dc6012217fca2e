#include "project/slides_clipboard.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/log.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "effects/effect_manager.h"
#include "effects/library_hooks.h"
#include "effects/user_effects.h"
#include "gui/core/clipboard.h"
#include "gui/core/ini_clipboard.h"
#include "ini/ini_document.h"
#include "ini/ini_text.h"
#include "ini/localisation.h"
#include "project/convert/convert_numbers.h"
#include "project/model/object_tree.h"
#include "project/model/video_clips.h"
#include "project/object_edits.h"
#include "project/project_defaults.h"
#include "project/program_dialogs.h"
#include "project/program_services.h"
#include "project/project_effect_manager.h"
#include "project/slides.h"
#include "project/soundtrack_model.h"
#include "project/xyl_project.h"

namespace project {

namespace {

using core::UString;

// The resource scanner's options for an effect pasted into a project.
constexpr uint32_t kPastedEffectResourceFlags = 6;

UString SlideName(int32_t N) { return u"Slide" + core::IntToUString(N); }

// Removes the "Linked" blocks of type "Music" (name and type exact), last first.
void RemoveLinkedMusic(ini::TIniList* Section) {
  for (int32_t i = Section->Count() - 1; i >= 0; --i) {
    ini::TIniItem* item = Section->Item(i);
    if (item->Kind() == ini::TIniKind::Object && item->GetName() == u"Linked" && item->GetValue() == u"Music")
      Section->Delete(i);
  }
}

void CopyLinkedMusic(ini::TIniList* Copy, const UString& LinkedAudio, TTrackList* Soundtrack) {
  RemoveLinkedMusic(Copy);
  ini::TIniObject* block = ini::TIniObject::Create(Copy, u"Linked", u"Music");
  auto linked = [&LinkedAudio](TTrackFileList* Track, int32_t Item) {
    const UString& guid = Track->Items[size_t(Item)].GUID;
    return !guid.empty() && LinkedAudio.find(guid) != UString::npos;
  };
  Soundtrack->SaveToIni(block, linked);
}

// The definition of Name for the clipboard: the project's, the library's or
// the user's; nil when none knows it.
bool CopyTransition(TXylProject* Project, effects::TXYLEffectManager* Clipboard, const UString& Name) {
  if (Clipboard->FindEffect(Name)) return true;  // copied already, or built in
  effects::TEffectProp* source = Project->GetEffectManager()->FindEffect(Name);
  std::optional<TLibraryEffectStore> library, user;
  if (!source) source = library.emplace(LibraryEffectStoreFile(false)).Find(Name);
  if (!source) source = user.emplace(LibraryEffectStoreFile(true)).Find(Name);
  if (!source) return false;
  effects::TEffectProp* entry = Clipboard->AddCustomEffect();
  if (!entry) return false;
  entry->Assign(source, true);
  return true;
}

void TellUnknownTransition(const UString& Name) {
  const UString text =
      ini::GetTranslation(u"Messages", u"CopySlidesUnknownTransition",
                          u"The slides cannot be copied: their transition is not installed.") +
      u"\r\n\r\n" + Name;
  CurrentDialogs().MessageDlg(nullptr, text, ProgramTitle(),
                              {ini::GetTranslation(u"Common", u"BtnOK", u"OK")}, kMessageIconWarning, 0, 0);
}

// The line kinds of the INI text form that open and close blocks, told as
// the INI line parser tells them (ini_parser.h), so that this check and the
// loader always agree on where a block begins and ends. Over UTF-16 units or
// UTF-8 bytes alike: only ASCII matters here, and no unit or byte of any
// other character is ASCII.
template <class C>
bool IsIniBlankUnit(C Unit) {
  return Unit <= C(' ') && Unit != C('\r') && Unit != C('\n');
}
template <class C>
bool IsIniWordUnit(C Unit) {
  return (Unit >= C('0') && Unit <= C('9')) || (Unit >= C('A') && Unit <= C('Z')) ||
         (Unit >= C('a') && Unit <= C('z')) || Unit == C('_');
}
// Keyword (lower-case ASCII) opens Line, letter case folded, not followed by
// a word character, and the next non-blank character is not "=".
template <class C>
bool OpensWithKeyword(std::basic_string_view<C> Line, std::string_view Keyword) {
  if (Line.size() < Keyword.size()) return false;
  for (size_t i = 0; i < Keyword.size(); ++i) {
    C c = Line[i];
    if (c >= C('A') && c <= C('Z')) c = C(c + 32);
    if (c != C(Keyword[i])) return false;
  }
  size_t at = Keyword.size();
  if (at < Line.size() && IsIniWordUnit(Line[at])) return false;
  while (at < Line.size() && IsIniBlankUnit(Line[at])) ++at;
  return at >= Line.size() || Line[at] != C('=');
}

// Where the line that starts at At ends (a CR or LF, or the end of Text).
size_t LineEnd(std::u16string_view Text, size_t At) {
  while (At < Text.size() && Text[At] != u'\r' && Text[At] != u'\n') ++At;
  return At;
}
// The same over bytes, eight a step: a clipboard document is long, and
// nearly all of it lies inside its lines.
size_t LineEnd(std::string_view Text, size_t At) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto hasZero = [](uint64_t W) { return ((W - kOnes) & ~W & kHighs) != 0; };
  for (uint64_t word; Text.size() - At >= 8; At += 8) {
    std::memcpy(&word, Text.data() + At, 8);
    if (hasZero(word ^ (kOnes * '\r')) || hasZero(word ^ (kOnes * '\n'))) break;
  }
  while (At < Text.size() && Text[At] != '\r' && Text[At] != '\n') ++At;
  return At;
}

// Every "object" line opens a block that an "end" line closes: a text cut
// off inside a block (a truncated clipboard) leaves one open, or meets the
// next section's header inside it. Deeper than the loader nests, an "object"
// line is text to it, and so here.
template <class C>
bool ClosesEveryBlock(std::basic_string_view<C> Text) {
  int64_t depth = 0;
  size_t at = 0;
  const size_t size = Text.size();
  while (at < size) {
    const size_t end = LineEnd(Text, at);
    std::basic_string_view<C> line = Text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && IsIniBlankUnit(line.front())) line.remove_prefix(1);
    if (line.empty()) continue;
    const C first = line.front();
    if (first == C('[')) {
      if (line.find(C(']'), 1) != std::basic_string_view<C>::npos && depth > 0) return false;
    } else if (first == C('o') || first == C('O') || first == C('e') || first == C('E')) {
      if (OpensWithKeyword(line, "object")) {
        if (depth < ini::kMaxObjectDepth) ++depth;
      } else if (OpensWithKeyword(line, "end") && depth > 0) {
        --depth;
      }
    }
  }
  return depth == 0;
}

// The pasted slide of clipboard section Section, taken out of the clipboard
// document already. The slide's creation keys would all be replaced by the
// section: it owns the section as it stands instead.
core::TRef<TSlide> MakePastedSlide(TXylProject* Project, core::TRef<ini::TIniSection> Section) {
  core::TRef<TSlide> slide = TSlide::CreateOwning(Project, std::move(Section));
  ini::TIniSection* into = slide->GetSection();
  slide->SetDuration(ReadIntKey(into, u"CopiedSlideTime", 0));
  slide->DeleteKey(u"CopiedSlideTime");
  slide->SetSelected(true);
  RenewSlideObjectGUIDs(slide.Get());
  ini::TIniList* own = slide->GetSection();
  ini::TIniObject* music = nullptr;
  for (ini::TIniObject* o = own->GetFirstObject(); o && !music; o = own->GetNextObject(o))
    if (IsObjectType(o, u"Music") || o->GetName() == u"Linked") music = o;
  if (music) {
    core::TRef<ini::TIniObject> pending = core::New<ini::TIniObject>();
    pending->SetName(u"Music");
    pending->SetValue(u"Music");
    pending->AddClonesOf(music);
    slide->SetLinkedAudio(RenewMusicItemGuids(pending.Get()));
    if (slide->PendingLinkedMusic) slide->PendingLinkedMusic->Free();
    slide->PendingLinkedMusic = pending.Detach();
  }
  return slide;
}

void PasteTransition(TXylProject* Project, effects::TXYLEffectManager* Clipboard, ini::TIniSection* Section) {
  // Section: the pasted slide's (its items came from the clipboard's).
  // The clipboard document counts no slides of its own: the entry is read
  // from the section itself.
  ini::TIniObject* node = GetOrAddEffectObject(Section, false);
  if (!node) return;
  const UString name = Clipboard->NewEffectProp(node)->GetName();
  if (Clipboard->IndexOf(name) < 0) return;  // built in, or not carried
  effects::TXYLEffectManager* own = Project->GetEffectManager();
  if (own->FindEffect(name)) return;
  effects::TEffectProp* entry = own->AddCustomEffect();
  if (!entry) return;
  entry->Assign(Clipboard->FindEffect(name), true);
  // The files the effect uses come along into the project's resources, into
  // a folder named after the effect: only for a name that is one plain
  // folder name, since the clipboard's name ("..", "a/../../b") would lead
  // the copy out of the project.
  if (!effects::IsPlainPathElement(name)) {
    core::GetLog()->Add(u"Slides paste: the files of the transition \"" + name + u"\" are not copied (not a folder name)");
    return;
  }
  effects::CopyEffectResources(entry, kPastedEffectResourceFlags, own->GetEffectPath(name));
}

}  // namespace

core::TRef<ini::TIniFile> BuildSlidesClipboard(TXylProject* Project, TTrackList* Soundtrack) {
  if (!Project) return nullptr;
  TSlides* slides = Project->GetSlides();
  if (slides->GetCount() == 0 || slides->GetSelectedCount() == 0) return nullptr;
  core::TRef<TTrackListAuto> built;
  core::TRef<ini::TIniFile> document = core::New<ini::TIniFile>();
  ini::TIniSection* tracks = document->GetOrAddSection(u"Tracks");
  const ini::TIniSection* projectTracks = Project->GetDocument()->FindSection(u"Tracks");
  std::vector<UString> transitions;
  std::vector<const ini::TIniList*> copied;
  int32_t n = 0;
  // Each slide's full time asks whether any transition is checked; copying
  // checks none.
  std::optional<effects::TXYLEffectManager::TCheckedHold> hold(std::in_place, Project->GetEffectManager());
  for (int32_t i = 0; i < slides->GetCount(); ++i) {
    TSlide* slide = slides->GetItem(i);
    if (!slide->GetSelected()) continue;
    slide->SetMetaFullTime(ClampTime(int64_t(slide->GetDuration()) + slides->GetTransitionTime(i + 1)));
    ini::TIniSection* copy = document->GetOrAddSection(SlideName(++n));
    ini::TIniSection* own = slide->GetSection();
    if (own) copy->AddClonesOf(own);
    copy->WriteValueString(u"CopiedSlideID", own ? own->ReadValueString(u"$slideid", u"") : UString());
    WriteIntKey(copy, u"CopiedSlideTime", slide->GetDuration());
    RemoveKey(copy, u"undoid");
    const UString linked = slide->GetLinkedAudio();
    if (!linked.empty()) {
      if (!Soundtrack && !built) built = slides->BuildLinkedAudioList();
      CopyLinkedMusic(copy, linked, Soundtrack ? Soundtrack : built.Get());
    }
    copied.push_back(copy);
    effects::TEffectProp* effect = Project->GetEffectManager()->GetSlideEffect(i);
    transitions.push_back(effect ? effect->GetName() : UString(u"default"));
  }
  hold.reset();
  // The clips the copied slides' videos use, in slide order, each once.
  CopyLinkedVideoClips(copied, projectTracks, tracks);
  // The definitions after the slides, so that the sections keep their order.
  core::TRef<effects::TXYLEffectManager> effects = core::New<effects::TXYLEffectManager>(document.Get(), 0, 0, true);
  for (const UString& name : transitions) {
    if (CopyTransition(Project, effects.Get(), name)) continue;
    TellUnknownTransition(name);
    return nullptr;
  }
  return document;
}

bool CopySelectedSlides(TXylProject* Project, TTrackList* Soundtrack) {
  core::TRef<ini::TIniFile> document = BuildSlidesClipboard(Project, Soundtrack);
  if (!document) return false;
  gui::CopyIniToClipboard(document.Get(), kSlidesClipboardHeader);
  return true;
}

namespace {

// The slides of a clipboard document read in full: see PasteSlidesFromText.
bool PasteDocument(TXylProject* Project, ini::TIniFile* Document);

// PasteSlidesFromText over the text (a UString), or over the UTF-8 bytes
// that are its text's (a std::string_view, see gui::ReadIniClipboardText).
template <class TText>
bool PasteClipboardText(TXylProject* Project, const TText& Text) {
  if (!Project) return false;
  const std::basic_string_view<typename TText::value_type> view(Text);
  const size_t body = gui::IniClipboardBodyStart(view, kSlidesClipboardHeader);
  if (body == std::u16string_view::npos) return false;
  if (!ClosesEveryBlock(view.substr(body))) return false;
  core::TRef<ini::TIniFile> document = core::New<ini::TIniFile>();
  if (!gui::LoadIniFromClipboardText(document.Get(), Text, kSlidesClipboardHeader)) return false;
  return PasteDocument(Project, document.Get());
}

bool PasteDocument(TXylProject* Project, ini::TIniFile* Document) {
  // A paste that would make a project too large to open again goes in not at all.
  std::vector<ini::TIniItem*> sections;
  while (int32_t(sections.size()) <= kMaxProjectSlides)
    if (ini::TIniSection* section = Document->FindSection(SlideName(int32_t(sections.size()) + 1)))
      sections.push_back(section);
    else
      break;
  if (int64_t(sections.size()) + Project->GetSlides()->GetCount() > kMaxProjectSlides) return false;

  // All slide sections leave the document in one pass: taken one by one from
  // its front, each renumbered every section behind it (a square of a long paste).
  const std::vector<core::TRef<ini::TIniItem>> taken = Document->ExtractItems(sections);
  core::TRef<effects::TXYLEffectManager> effects =
      core::New<effects::TXYLEffectManager>(Document, 0, 0, true);
  std::vector<core::TRef<TSlide>> made;
  for (ini::TIniItem* section : sections) {
    made.push_back(MakePastedSlide(Project, core::TRef<ini::TIniSection>(static_cast<ini::TIniSection*>(section))));
    PasteTransition(Project, effects.Get(), made.back()->GetSection());
  }
  if (made.empty()) return true;

  if (ini::TIniSection* clips = Document->FindSection(u"Tracks")) {
    ini::TIniSection* own = Project->GetTracksSection(true);
    // The project's clip GUIDs without case, those moved in here included:
    // one set, so that many clips on either side cost no square of their count.
    std::unordered_set<UString> held;
    for (ini::TIniObject* o = own->GetFirstObject(); o; o = own->GetNextObject(o))
      held.insert(core::FoldCase(o->ReadValueString(u"ClipGUID", u"")));
    std::vector<ini::TIniObject*> blocks;
    for (ini::TIniObject* o = clips->GetFirstObject(); o; o = clips->GetNextObject(o)) blocks.push_back(o);
    for (ini::TIniObject* clip : blocks) {
      const UString guid = clip->ReadValueString(u"ClipGUID", u"");
      if (guid.empty() || !held.insert(core::FoldCase(guid)).second) continue;
      own->Add(clip);  // moved, with the clipboard's reference
    }
  }
  TSlides* slides = Project->GetSlides();
  std::vector<TSlide*> inserted;
  for (core::TRef<TSlide>& slide : made) inserted.push_back(slide.Detach());
  TProgramServices* services = GetProgramServices();
  if (services && services->IsTimelineMode()) {
    slides->InsertSlidesAtTime(inserted, slides->GetCursorTime());
  } else {
    const int32_t current = slides->GetCurrentIndex();
    const int32_t at = slides->GetSelectedCount() == 1 && current >= 0 ? current : slides->GetCount();
    slides->InsertSlides(inserted, at, true, true);
  }
  return true;
}

}  // namespace

bool PasteSlidesFromText(TXylProject* Project, const UString& Text) {
  return PasteClipboardText(Project, Text);
}

bool PasteSlides(TXylProject* Project) {
  if (!Project) return false;
  const gui::TIniClipboardText read = gui::ReadIniClipboardText(kSlidesClipboardHeader);
  if (!read.Found) return false;
  return read.IsUtf8 ? PasteClipboardText(Project, std::string_view(read.Utf8))
                     : PasteClipboardText(Project, read.Text);
}

}  // namespace project
