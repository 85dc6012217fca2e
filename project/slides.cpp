/*
 * Keeps the ordered slides of a project, and turns option reads and writes on a slide into values
 * in its ini section. A slide reaches its project through the list that holds it, so one outside a
 * list has no project, transitions or start time. The list mirrors each slide's duration in an
 * array beside a cache of start times, and a duration change updates the mirror and cuts the cache
 * back from the next slide on. Inserting and removing also renumber the slides, because a slide's
 * index is its key into those arrays and into the effect manager. Selection is a flag on the slide
 * plus a counter in the list, and both must change together.
 */
#include "project/slides.h"

#include <algorithm>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/utf8.h"
#include "core/log.h"
#include "ini/ini_bytes.h"
#include "project/model/image_indexes.h"
#include "project/model/object_tree.h"
#include "project/program_services.h"
#include "project/soundtrack_model.h"
#include "project/xyl_project.h"

namespace project {

namespace {

// The end actions in the order of their stored index.
constexpr std::string_view kEndActions[] = {"", "timer", "pause", "loop"};

// Converts to the UTF-8 bytes in which option values are stored and compared.
TByteString Utf8(const UString& Text) { return TByteString(core::UTF16ToUTF8Bytes(Text)); }

// Created in this order on a new slide.
constexpr const char16_t* kKeysBeforeScaleMode[] = {
    u"::SlideID:",  u"::TemplateGuid:",    u"::KFSD:0",       u"::Pers_RunApp:0",
    u"::RunAppFN:", u"::Pers_EndAction:0", u"::DialogPause:1"};
// Kept apart from the keys above because ScaleMode is written between the two groups, with a value
// from the program settings instead of a fixed default.
constexpr const char16_t* kKeysAfterScaleMode[] = {
    u"::LinkedAudio:",  u"::StyleOptions:",  u"::ScaleTimes:",     u"::bstyle:1",         u"::bstyle=0:1",
    u"::bstyle=1",      u"::bstyle=3",       u"::bstyle=2",        u"::bcolor1:16711680", u"::bcolor2:0",
    u"::bcolorStyle:0", u"::bsize:100",      u"::meta_FullTime:0", u"::CoverMode:0",      u"::bstyle=4",
    u"::CustomEffBg:3", u"::TransparentBg:0"};

}  // namespace

// --- TSlide ------------------------------------------------------------------------

TSlide::TSlide(TXylProject*, bool WithoutScaleDefault) {
  // The created reference belongs to the slide until SetSection hands the section over or frees
  // it. Item must point to the section before the first WriteDefault, since the option store
  // writes through it.
  Section_ = core::Create<ini::TIniSection>(true);
  OwnsSection_ = true;
  Item = Section_;
  for (const char16_t* key : kKeysBeforeScaleMode) WriteDefault(key);
  const bool scaleKeyframes = ReadProgramBool(kScaleKeyframes);
  WriteBool(u"::ScaleMode:0", WithoutScaleDefault ? false : scaleKeyframes);
  for (const char16_t* key : kKeysAfterScaleMode) WriteDefault(key);
  if (scaleKeyframes) WriteInteger(u"::ScaleMode:0", 1);
  if (ReadProgramBool(kKeepSlideDuration)) WriteBool(u"::KFSD:0", true);
}

// OwnsSection_ stays false, so disposing of this slide leaves the section alone.
TSlide::TSlide(TXylProject*, ini::TIniSection* Section) : ini::TItemOptionsStore(Section), Section_(Section) {}

// The caller's reference ends up with the slide. A section that still has a parent is refused,
// because its document and the slide would both count it as theirs.
core::TRef<TSlide> TSlide::CreateOwning(TXylProject* Project, core::TRef<ini::TIniSection> Section) {
  XYL_ASSERT(Section && !Section->Parent(), "a slide owning a section that is missing or still in a document");
  core::TRef<TSlide> slide = core::New<TSlide>(Project, Section.Get());
  // The own section of a new slide has no name; the undo numbers it.
  Section->SetName(UString());
  // Gives up the reference without releasing it; the slide holds it from here on and frees it in
  // SetSection.
  Section.Detach();
  slide->OwnsSection_ = true;
  return slide;
}

// SetSection(nullptr) frees an own section and clears Item before the base class is disposed of.
void TSlide::Dispose() {
  SetSection(nullptr);
  core::FreeAndNilObj(PendingLinkedMusic);
  TItemOptionsStore::Dispose();
}

// Null while the slide is in no list, so callers have to test the result.
TXylProject* TSlide::GetProject() const { return Owner_ ? Owner_->GetProject() : nullptr; }

// The old section is freed before the pointers are replaced. Passing the section already held
// frees nothing and just ends the ownership, which is how a new slide's section passes to a
// document.
void TSlide::SetSection(ini::TIniSection* Section) {
  // The own section handed to the document (which took its reference) stays.
  if (OwnsSection_ && Section != Section_) core::Free(Section_);
  Section_ = Section;
  Item = Section;
  OwnsSection_ = false;
}

bool TSlide::ShowFullDuration() const { return ReadProgramBool(kShowFullSlideDuration); }

UString TSlide::MainPictureTitle() { return ExtractFileNameNoExt(GetMainImageName()); }

// The "virt" section never reaches the stored keys: its values go to the duration or to the
// soundtrack, and other keys in it are dropped. Other named sections are ignored, and the unnamed
// section is stored, with three keys translated first.
void TSlide::DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) {
  if (core::SameText(Section, u"virt")) {
    if (core::SameText(Key, u"duration")) {
      int64_t ms = Value.ToInt();
      // The incoming value includes the next slide's transition when full durations are shown.
      // With 5000 written and a following transition of 1000, the slide's own duration becomes
      // 4000; a result of 0 or less leaves the duration as it was.
      if (ShowFullDuration() && Owner_) ms -= Owner_->GetTransitionTime(Index_ + 1);
      if (ms > 0) SetDuration(ClampTime(ms));
    } else if (core::SameText(Key, u"audiofn") && Owner_) {
      const UString File = core::UTF8ToUTF16(Value.View());
      UString Current;
      // A local takes the found duration, so LinkedAudioDuration, which is passed to
      // SetLinkedAudio below, is not overwritten by the lookup.
      int32_t Duration = 0;
      Owner_->FindLinkedAudio(Index_, Current, Duration);
      if (File != Current) Owner_->SetLinkedAudio(Index_, File, LinkedAudioDuration, true, false);
    }
    return;
  }
  if (!Section.empty()) return;
  // The option is an index outside and a word in the section: 2 is stored as "pause". Numbers
  // outside 0 to 3 are stored as empty text.
  if (core::SameText(Key, u"Pers_EndAction")) {
    const int32_t v = Value.ToInt();
    const std::string_view text = v >= 0 && v <= 3 ? kEndActions[v] : std::string_view();
    TItemOptionsStore::DoWriteValue(Section, Key, TByteString::FromString(text));
  } else if (core::SameText(Key, u"SlideID")) {
    const TByteString title = Utf8(MainPictureTitle());
    if (Value.IsEmpty())
      TItemOptionsStore::DoWriteValue(Section, Key, title);
    else
      TItemOptionsStore::DoWriteValue(Section, Key, Value.View() == title.View() ? TByteString() : Value);
  } else if (core::SameText(Key, u"bcolorStyle")) {
    // Stored one higher than the option's value, so 2 is kept as 3 and DoReadValue subtracts the 1
    // again. The sum is made in 64 bits so that the largest 32-bit value does not overflow.
    TItemOptionsStore::DoWriteValue(Section, Key, ini::OptionIntegerText(int64_t(Value.ToInt()) + 1));
  } else {
    TItemOptionsStore::DoWriteValue(Section, Key, Value);
  }
}

// The reverse of DoWriteValue. Value is cleared first, so an unknown "virt" key, or "audiofn" on a
// slide without a list, reads as empty.
void TSlide::DoReadValue(TByteString& Value, const UString& Section, const UString& Key) {
  Value = TByteString();
  if (core::SameText(Section, u"virt")) {
    if (core::SameText(Key, u"duration")) {
      Value = ini::OptionIntegerText(ShowFullDuration() ? GetDurationWithTransition() : Duration_);
    } else if (core::SameText(Key, u"audiofn") && Owner_) {
      UString File;
      // Reading has a side effect: the lookup is handed LinkedAudioDuration to fill, and a later
      // write of "audiofn" passes that field on.
      if (Owner_->FindLinkedAudio(Index_, File, LinkedAudioDuration)) Value = Utf8(File);
    }
    return;
  }
  TItemOptionsStore::DoReadValue(Value, Section, Key);
  if (!Section.empty()) return;
  if (core::SameText(Key, u"Pers_EndAction")) {
    if (Value.IsEmpty()) return;
    // The position in the table is the answer, so "loop" reads as 3. A word that is not in the
    // table reads as empty, not as 0.
    const auto found = std::find(std::begin(kEndActions), std::end(kEndActions), Value.View());
    Value = found == std::end(kEndActions) ? TByteString()
                                           : ini::OptionIntegerText(found - std::begin(kEndActions));
  } else if (core::SameText(Key, u"SlideID")) {
    if (Value.IsEmpty()) Value = Utf8(MainPictureTitle());
  } else if (core::SameText(Key, u"bcolorStyle")) {
    // An absent value stays empty; without the test it would be turned into a number.
    if (!Value.IsEmpty()) Value = ini::OptionIntegerText(int64_t(Value.ToInt()) - 1);
  }
}

ini::TIniObject* TSlide::GetRootObject() { return Section_ ? GetOrAddRootObject(Section_) : nullptr; }

ini::TIniObject* TSlide::GetEffectObject() {
  return Section_ ? GetOrAddEffectObject(Section_, true) : nullptr;
}

// Reads the key directly, without the picture title that DoReadValue puts in for an empty name.
// GetCaption relies on seeing the empty text.
UString TSlide::GetSlideID() { return ini::GetValue(ini::FindValue(Section_, u"SlideID")); }

void TSlide::SetSlideID(const UString& Id) {
  if (!Section_) return;
  // One line of the project's text holds the name (see ini::HoldsLineBreak).
  if (ini::HoldsLineBreak(Id)) {
    core::GetLog()->Add(u"Slide name not changed: it holds a line break: " + Id);
    return;
  }
  Section_->GetOrAddValue(u"SlideID")->SetValue(Id);
}

// The project is needed just for the "Tracks" list. A slide outside a list still looks its picture
// up, with null tracks.
UString TSlide::GetMainImageName() {
  if (!Section_) return {};
  TXylProject* project = GetProject();
  const ini::TIniList* tracks = project ? project->GetDocument()->FindSection(u"Tracks") : nullptr;
  return GetMainImageFileName(GetRootObject(), tracks);
}

// GetCaption(2) begins with "3. ", and a negative number leaves the prefix out. The 1 is added in
// 64 bits, so the largest index does not overflow.
UString TSlide::GetCaption(int32_t Number) {
  UString caption;
  if (Number >= 0) caption = core::UTF8ToUTF16(std::to_string(int64_t(Number) + 1)) + u". ";
  const UString id = GetSlideID();
  return caption + (id.empty() ? MainPictureTitle() : id);
}

bool TSlide::GetKeepFullDuration() { return ReadBool(u"::KFSD:0"); }
void TSlide::SetKeepFullDuration(bool Value) { WriteBool(u"::KFSD:0", Value); }
int32_t TSlide::GetScaleMode() { return ReadInteger(u"::ScaleMode:0"); }
void TSlide::SetScaleMode(int32_t Value) { WriteInteger(u"::ScaleMode:0", Value); }
UString TSlide::GetLinkedAudio() { return ReadString(u"::LinkedAudio:"); }
void TSlide::SetLinkedAudio(const UString& Value) { WriteString(u"::LinkedAudio:", Value); }
UString TSlide::GetStyleOptions() { return ReadString(u"::StyleOptions:"); }
int32_t TSlide::GetMetaFullTime() { return ReadInteger(u"::meta_FullTime:0"); }
void TSlide::SetMetaFullTime(int32_t Value) { WriteInteger(u"::meta_FullTime:0", Value); }

// Splits the text at commas into up to three numbers; parts that are missing stay 0. "10,20" gives
// 10, 20 and 0, because after the second part the scan position lies past the end and the loop
// stops.
void TSlide::GetScaleTimes(int32_t& A, int32_t& B, int32_t& C) {
  const TByteString text = GetValueBytes(u"::ScaleTimes:");
  int32_t parts[3] = {0, 0, 0};
  int32_t from = 0;
  for (int32_t& part : parts) {
    if (from > text.Length()) break;
    int32_t end = from;
    while (end < text.Length() && text.Data()[end] != ',') ++end;
    part = text.ToInt(from, end - from);
    from = end + 1;
  }
  A = parts[0];
  B = parts[1];
  C = parts[2];
}

void TSlide::SetScaleTimes(int32_t A, int32_t B, int32_t C) {
  WriteString(u"::ScaleTimes:",
              core::UTF8ToUTF16(std::to_string(A) + "," + std::to_string(B) + "," + std::to_string(C)));
}

// Takes the text between the second and third colon: "::KFSD:0" removes the key "KFSD". A bare
// name without two colons is used whole, and a key that does not exist is ignored.
void TSlide::DeleteKey(const UString& Descriptor) {
  if (!Section_) return;
  UString key = Descriptor;
  const size_t first = Descriptor.find(u':');
  const size_t second = first == UString::npos ? first : Descriptor.find(u':', first + 1);
  if (second != UString::npos) {
    const size_t third = Descriptor.find(u':', second + 1);
    key = Descriptor.substr(second + 1, third == UString::npos ? UString::npos : third - second - 1);
  }
  if (ini::TIniItem* item = Section_->FindValue(key)) item->Free();
}

int32_t TSlide::GetTransitionDuration() {
  TXylProject* project = GetProject();
  return project ? project->GetEffectManager()->GetSlideEffectTime(Index_) : 0;
}

// Goes through the effect manager by slide index, so the index has to be current. The return value
// tells whether a new time was passed on.
bool TSlide::SetTransitionDuration(int32_t Ms) {
  TXylProject* project = GetProject();
  if (!project || Ms > 100000 || Ms == GetTransitionDuration()) return false;
  project->GetEffectManager()->SetSlideEffectTime(Index_, Ms);
  return true;
}

bool TSlide::ChangeTransitionDuration(int32_t Ms, bool RecordUndo) {
  if (!SetTransitionDuration(Ms)) return false;
  // A true result above proves that the slide has a project, so the pointer needs no second test
  // here.
  if (RecordUndo) GetProject()->GetUndo()->MarkChanged(Index_);
  return true;
}

// The type is case-folded first, so the comparisons with lower-case words ignore case. "quick"
// counts whatever the project's setting; an empty or default type counts just while the project
// has no checked transitions.
bool TSlide::UsesPlainTransition() {
  TXylProject* project = GetProject();
  if (!project) return false;
  const UString type =
      core::FoldCase(effects::GetEffectType(project->GetEffectManager()->GetSlideEffect(Index_)));
  if (type == u"quick") return true;
  return (type.empty() || type == u"default" || type == u"defowntime") && !project->HasCheckedTransitions();
}

// Adds the transition into the following slide, not this slide's own. On the last slide that is
// the first slide's transition if the show repeats, else 0.
int32_t TSlide::GetDurationWithTransition() {
  if (!Owner_) return 0;
  return ClampTime(int64_t(Duration_) + Owner_->GetTransitionTime(Index_ + 1));
}

int32_t TSlide::GetDisplayedDuration() {
  return ShowFullDuration() ? GetDurationWithTransition() : Duration_;
}

// Undoes what GetDisplayedDuration adds. With full durations shown and a following transition of
// 1000, 3000 gives an own duration of 2000, while 500 would give -500 and becomes 1. DoWriteValue,
// in contrast, ignores such small values.
bool TSlide::SetDisplayedDuration(int32_t Ms) {
  int64_t ms = Ms;
  if (ShowFullDuration() && Owner_) ms -= Owner_->GetTransitionTime(Index_ + 1);
  if (ms <= 1) ms = 1;
  if (ms == Duration_) return false;
  SetDuration(ClampTime(ms));
  return true;
}

void TSlide::DoSetDuration(int32_t Ms) {
  if (Ms == Duration_) return;
  const int32_t old = Duration_;
  Duration_ = Ms;
  if (!Owner_) return;
  // The list's copy must change with the slide's own field, as start times and the total are
  // summed from the copy. The slide's own start does not depend on its duration, so the cache
  // stays valid up to and including this slide.
  Owner_->Durations_[size_t(Index_)] = Ms;
  Owner_->InvalidateStartTimes(Index_ + 1);
  if (old != 0) return;
  // The first duration is the keep-full-duration rule's starting point.
  const int32_t before = Owner_->GetTransitionTime(Index_, true);
  // NoWrap keeps the first slide's transition out of the last slide's full duration. A first
  // duration of 5000 with a following transition of 1000 gives a LastFullDuration of 6000.
  const int32_t after = Owner_->GetTransitionTime(Index_ + 1, true);
  LastDuration = Ms;
  LastFullDuration = ClampTime(int64_t(Ms) + after);
  LastTransition = before;
}

// Without a list, just the flag changes and nobody is told; Insert counts the flag later. An
// unchanged value sends no notification either.
void TSlide::SetSelected(bool Value) {
  if (!Owner_ || Value == Selected_) {
    Selected_ = Value;
    return;
  }
  Selected_ = Value;
  Owner_->SelectedCount_ += Value ? 1 : -1;
  // Each listener may take this slide out of the list and let it go: it is
  // kept alive, and every listener is told of it by the list it was in.
  const core::TRef<TSlide> keep(this);
  // Copied before the first call, because a listener that removes the slide clears Owner_ and may
  // change Index_.
  TSlides* owner = Owner_;
  TXylProject* project = owner->GetProject();
  const int32_t index = Index_;
  if (owner->OnSelection) owner->OnSelection(index, Value);
  if (!project) return;
  if (project->OnSlideSelected) project->OnSlideSelected(project, index);
  project->Notify(kSlideSelectionChanged, this);
}

// An index outside Texts answers false. An empty text is found in every string, so it answers
// true.
bool TSlide::LinkedAudioContains(const std::vector<UString>& Texts, int32_t Index) {
  if (Index < 0 || size_t(Index) >= Texts.size()) return false;
  return GetLinkedAudio().find(Texts[size_t(Index)]) != UString::npos;
}

// --- TSlides -----------------------------------------------------------------------

void TSlides::Dispose() {
  OnCleared = nullptr;
  OnDeleted = nullptr;
  OnInserted = nullptr;
  OnMoved = nullptr;
  OnDeleting = nullptr;
  OnQueryApplyPositions = nullptr;
  Clear(true, false);
  Items_.Reset();
  TRefObject::Dispose();
}

// Just a negative index is stopped here; one at or past the count goes on to the list's own
// lookup.
TSlide* TSlides::GetItem(int32_t Index) const {
  if (Index < 0)
    core::AssertionFailure("AIndex in TSlides.GetItem out of range.\rAIndex: " + std::to_string(Index) +
                               "\rfSlides.Count: " + std::to_string(GetCount()),
                           __FILE_NAME__, __LINE__);
  return Slide(Index);
}

// Must follow each renumbering that the effect manager is to notice, since its cached entries go
// by slide number.
void TSlides::DropEffectCache() {
  if (TXYLPrjEffectManager* effects = Project_ ? Project_->GetEffectManager() : nullptr) effects->Clear();
}

void TSlides::Insert(int32_t Index, TSlide* Slide) {
  XYL_ASSERT(Slide, "Nil slide inserted");
  XYL_ASSERT(!Slide->Owner_, "Duplicate insert slide");
  XYL_ASSERT(Index >= 0 && Index <= GetCount(), "Slide insert index out of range");
  XYL_ASSERT(Items_->Insert(Index, Slide), "Slide list full");
  // Both arrays must keep one entry per slide in list order. The 0 for the start is a placeholder
  // that is not read until StartOf has computed it, because the cache is cut back to Index below.
  Durations_.insert(Durations_.begin() + Index, Slide->Duration_);
  Starts_.insert(Starts_.begin() + Index, 0);
  Slide->Owner_ = this;
  if (Slide->Selected_) ++SelectedCount_;
  RenumberIndexes(Index, GetCount() - 1);
  InvalidateStartTimes(Index);  // the new slide's own start included
  // Slide numbers moved: the cached transition props name other slides now.
  DropEffectCache();
}

// The returned index is the count before the insertion.
int32_t TSlides::Add(TSlide* Slide) {
  XYL_ASSERT(Slide, "Nil slide added");
  const int32_t index = GetCount();
  Insert(index, Slide);
  return index;
}

// The list takes the created reference, so the returned pointer is borrowed and must not be
// released by the caller.
TSlide* TSlides::AddNew(bool WithoutScaleDefault) {
  TSlide* slide = core::Create<TSlide>(Project_, WithoutScaleDefault);
  Add(slide);
  return slide;
}

TSlide* TSlides::AddForSection(ini::TIniSection* Section) {
  TSlide* slide = core::Create<TSlide>(Project_, Section);
  Add(slide);
  return slide;
}

// The slide keeps its Selected_ flag while the counter is lowered, so inserting it again counts it
// once more. The effect cache is left alone here: Remove clears it, RemoveAt does not.
core::TRef<TSlide> TSlides::Detach(int32_t Index) {
  TSlide* slide = Slide(Index);
  XYL_ASSERT(slide, "No slide at the index to remove");
  if (slide->Selected_) --SelectedCount_;
  slide->Owner_ = nullptr;
  Items_->Delete(Index);
  Durations_.erase(Durations_.begin() + Index);
  Starts_.erase(Starts_.begin() + Index);
  RenumberIndexes(Index, GetCount() - 1);
  InvalidateStartTimes(Index);
  // Adopt takes over the reference the list held, without adding another.
  return core::TRef<TSlide>::Adopt(slide);
}

core::TRef<TSlide> TSlides::Remove(int32_t Index) {
  core::TRef<TSlide> slide = Detach(Index);
  DropEffectCache();
  return slide;
}

core::TRef<TSlide> TSlides::RemoveMerged(int32_t Index) {
  XYL_ASSERT(Slide(Index), "No slide at the index to remove");
  // The end is taken before the removal, while the slide's start and duration are still in the
  // arrays. With durations 1000, 2000 and 500, removing slide 1 has an end of 3000, so slide 0
  // grows to 3000 and the last slide still starts at 3000.
  const int64_t end = StartOf(Index) + Durations_[size_t(Index)];
  core::TRef<TSlide> slide = Remove(Index);
  // After the removal, Index below the count means that a slide followed the removed one.
  if (Index >= 1 && Index < GetCount()) Slide(Index - 1)->SetDuration(ClampTime(end - StartOf(Index - 1)));
  return slide;
}

core::TRef<TSlide> TSlides::RemoveAt(int32_t Index) { return Detach(Index); }

// The audio links are dealt with first, because the linked-audio list is built from the slides
// that are about to go. The soundtrack is saved and the undo marked just when something was
// unlinked.
void TSlides::Clear(bool WithoutNotification, bool RemoveLinkedAudio) {
  if (RemoveLinkedAudio && GetCount() > 0 && Project_) {
    core::TRef<TTrackListAuto> list = BuildLinkedAudioList();
    if (list->UnlinkAllItems(true) > 0) {
      list->SaveToIni(Project_->GetMusicObject());
      if (Project_->GetUndo()) Project_->GetUndo()->SetModified();
    }
  }
  // Taken out first: a slide that outlives the list (another reference)
  // keeps no pointer to it.
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) Slide(i)->Owner_ = nullptr;
  Items_->FreeItems();
  Durations_.clear();
  Starts_.clear();
  ValidStarts_ = 0;
  SelectedCount_ = 0;
  if (!WithoutNotification && OnCleared) OnCleared(this);
}

int32_t TSlides::GetSelectedCount() const {
  if (GetCount() == 0) return 0;
  return std::clamp(SelectedCount_, 0, GetCount());
}

// The stored index is not adjusted when slides are removed; it is corrected here when asked for.
// If it was 4 and three slides remain, it becomes 2. An empty list answers -1.
int32_t TSlides::GetCurrentIndex() {
  if (GetCount() == 0) return -1;
  CurrentIndex_ = std::clamp(CurrentIndex_, 0, GetCount() - 1);
  return CurrentIndex_;
}

void TSlides::SetCurrentIndex(int32_t Index, bool Select) {
  if (GetCount() == 0) return;
  Index = std::clamp(Index, 0, GetCount() - 1);
  // Nothing happens when the slide is already current and selected, even with Select set, so other
  // selected slides then stay selected.
  if (Index == GetCurrentIndex() && Slide(Index)->Selected_) return;
  CurrentIndex_ = Index;
  // Listeners may edit the list while told: the slide made current is the
  // one selected afterwards, when it is still in the list.
  const core::TRef<TSlide> chosen(Slide(Index));
  if (Select) SelectAll(false);
  if (Project_) Project_->Notify(kCurrentSlideChanged, nullptr);
  if (Select && chosen->Owner_ == this) chosen->SetSelected(true);
}

// The count is read again at each step, because a listener called by SetSelected may take slides
// out of the list.
bool TSlides::SelectAll(bool Value) {
  if (GetCount() == 0) return false;
  for (int32_t i = 0; i < GetCount(); ++i) Slide(i)->SetSelected(Value);
  return true;
}

int32_t TSlides::GetFirstSelected() const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (Slide(i)->Selected_) return i;
  return -1;
}

// The range covers the outermost selected slides and may hold unselected ones: a selection of 1, 4
// and 6 gives 1 and 6. Without a selection, First is -1 and Last is left untouched.
bool TSlides::GetSelectedRange(int32_t& First, int32_t& Last) const {
  First = GetFirstSelected();
  if (First < 0) return false;
  Last = First;
  for (int32_t i = GetCount() - 1; i > First; --i)
    if (Slide(i)->Selected_) {
      Last = i;
      break;
    }
  return true;
}

// The vector grows when needed but never shrinks, so a caller may reuse it. Just the first n
// entries, n being the result, are valid; later ones can be left from an earlier call.
int32_t TSlides::GetSelectedIndexes(std::vector<int32_t>& Indexes) const {
  if (Indexes.size() < size_t(GetSelectedCount())) Indexes.resize(size_t(GetSelectedCount()));
  int32_t n = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (!Slide(i)->Selected_) continue;
    if (size_t(n) >= Indexes.size()) Indexes.resize(size_t(n) + 1);
    Indexes[size_t(n++)] = i;
  }
  return n;
}

// Bit i stands for slide i, and the result is the number of bits set.
int32_t TSlides::GetSelectionBits(core::TBitSet* Bits) const {
  XYL_ASSERT(Bits, "Nil bit set");
  Bits->Clear();
  Bits->SetSize(GetCount());
  int32_t n = 0;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (Slide(i)->Selected_) {
      Bits->SetBit(i, true);
      ++n;
    }
  return n;
}

// Callers pass a slide's index plus 1 to get the transition that follows it, so an index equal to
// the count is an expected argument, not an error.
int32_t TSlides::GetTransitionTime(int32_t Index, bool NoWrap) {
  if (Index < 0 || GetCount() == 0) return 0;
  if (Index < GetCount()) return Slide(Index)->GetTransitionDuration();
  if (NoWrap || !Project_) return 0;
  return core::SameText(Project_->ReadString(u"::opt_repeat:Close"), u"repeat")
             ? Slide(0)->GetTransitionDuration()
             : 0;
}

// Index must lie in the list. With durations 1000, 2000 and 500 and one valid start, the loop
// begins at 1 with a sum of 0 and stores 1000 and 3000.
int64_t TSlides::StartOf(int32_t Index) {
  // The nearest earlier cached start (every cache is the exact sum of the
  // durations before its slide), then forward, caching on the way.
  int64_t* starts = Starts_.data();
  if (Index < ValidStarts_) return starts[Index];
  const int32_t* durations = Durations_.data();
  const int32_t count = GetCount();
  int32_t from = ValidStarts_;
  // With nothing cached, slide 0 is set to start at 0, which gives the loop an earlier start to
  // add to.
  if (from == 0) starts[from++] = 0;
  int64_t start = starts[from - 1];
  for (; from < count; ++from) starts[from] = start += durations[from - 1];
  ValidStarts_ = count;
  return starts[Index];
}

// GetStartTimeAt comes here when the start is not cached, which includes indexes outside the list.
int32_t TSlides::ComputeStartTimeAt(int32_t Index) {
  if (Index < 0) return 0;
  if (Index >= GetCount()) return GetTotalDuration();
  return ClampTime(StartOf(Index));
}

int32_t TSlides::GetTotalDuration() {
  if (GetCount() == 0) return 0;
  const int32_t last = GetCount() - 1;
  return ClampTime(StartOf(last) + Durations_[size_t(last)]);
}

// Compares clamped times, as GetStartTimeAt reports them. A slide of duration 0 shares its start
// with the next one, and the earlier of the two is returned.
int32_t TSlides::FindSlideStartingAt(int32_t Time) {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (ClampTime(StartOf(i)) == Time) return i;
  return -1;
}

// Lowers the number of valid starts and never raises it: with 5 valid, From 3 leaves 3 and From 7
// leaves 5.
void TSlides::InvalidateStartTimes(int32_t From) { ValidStarts_ = std::clamp(From, 0, ValidStarts_); }

// Both ends are cut to the list, so after the last slide is removed From lies above To and nothing
// is touched.
void TSlides::RenumberIndexes(int32_t From, int32_t To) {
  From = std::max(From, 0);
  To = std::min(To, GetCount() - 1);
  for (int32_t i = From; i <= To; ++i) Slide(i)->Index_ = i;
}

// Without a project the default is 5000 ms.
int32_t TSlides::GetDefaultDuration() { return Project_ ? Project_->GetDefaultDuration() : 5000; }

int32_t TSlides::GetDefaultFullDuration() { return Project_ ? Project_->GetDefaultFullDuration() : 5000; }

// An unchanged time and flag send nothing, so repeated calls do not flood the listeners.
void TSlides::SetCursor(int32_t Time, bool Flag) {
  if (Time == CursorTime_ && Flag == CursorFlag_) return;
  CursorTime_ = Time;
  CursorFlag_ = Flag;
  if (Project_) Project_->Notify(kTimelineCursorChanged, nullptr);
}

}  // namespace project
