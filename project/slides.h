// The slides of an open project: TSlide is one slide's option store over its
// section ("Slide" + number in the document), with its duration, position,
// selection and cached start time; TSlides is the project's ordered list.
//
// Times are milliseconds. A slide's duration leaves out transitions: slide
// i + 1 starts when the own duration of slide i has run out, and the show
// lasts the sum of the own durations. Start times are summed in 64 bits and
// answered clamped to the 32-bit range that stored positions allow.
//
// Start times are cached per slide and invalidated from a changed slide on;
// a start time is the nearest earlier cached start plus the durations after
// it, so reading every start time after a change costs one step per slide,
// and a change costs one step whatever the count.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/bit_set.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"

namespace project {

using core::TByteString;
using core::UString;

class TSlides;
class TTrackListAuto;
class TXylProject;

// A sum of times held to the 32-bit range.
inline int32_t ClampTime(int64_t Ms) {
  return Ms < INT32_MIN ? INT32_MIN : Ms > INT32_MAX ? INT32_MAX : int32_t(Ms);
}

class TSlide : public ini::TItemOptionsStore {
 public:
  // A detached slide with a section of its own holding the creation keys.
  // WithoutScaleDefault: "ScaleMode" starts false instead of the program
  // setting (which, when on, still sets it to 1 afterwards). Project is not
  // kept: the slide belongs to no list until it is inserted.
  TSlide(TXylProject* Project, bool WithoutScaleDefault);
  // A slide bound at once to Section (the document's, or nil), as loading
  // makes them: the creation keys of a new slide, which SetSection would
  // drop again, are not made.
  TSlide(TXylProject* Project, ini::TIniSection* Section);
  // A detached slide owning Section as it stands (taken out of its document
  // by the caller, who hands over its reference): no creation keys are
  // written, for a section that replaces them all (a pasted slide's).
  static core::TRef<TSlide> CreateOwning(TXylProject* Project, core::TRef<ini::TIniSection> Section);

  // "virt"/"duration" and "virt"/"audiofn" are computed; "Pers_EndAction",
  // "SlideID" and "bcolorStyle" are translated on their way (empty section).
  void DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) override;
  void DoReadValue(TByteString& Value, const UString& Section, const UString& Key) override;

  TXylProject* GetProject() const;
  TSlides* GetOwner() const { return Owner_; }
  int32_t GetIndex() const { return Index_; }
  int32_t GetDuration() const { return Duration_; }
  bool GetSelected() const { return Selected_; }

  ini::TIniSection* GetSection() const { return Section_; }
  // Releases an own section (unless it is the one given: the document took
  // its reference); the given one (or nil) then belongs to the document.
  void SetSection(ini::TIniSection* Section);
  bool GetOwnsSection() const { return OwnsSection_; }

  // The "Root" block (made as "Container" when missing) and the "AnEffect"
  // transition block (made as "TheEffect" when missing); nil without a section.
  ini::TIniObject* GetRootObject();
  ini::TIniObject* GetEffectObject();
  // The raw "SlideID" key.
  UString GetSlideID();
  void SetSlideID(const UString& Id);
  // The main picture's file (video objects through the project's "Tracks");
  // makes the root block when missing. Empty without a section.
  UString GetMainImageName();
  // Number >= 0: "<number + 1>. " first; then the name, or the main
  // picture's name without folder and extension.
  UString GetCaption(int32_t Number);

  bool GetKeepFullDuration();
  void SetKeepFullDuration(bool Value);
  int32_t GetScaleMode();
  void SetScaleMode(int32_t Value);
  UString GetLinkedAudio();
  void SetLinkedAudio(const UString& Value);
  UString GetStyleOptions();
  int32_t GetMetaFullTime();
  void SetMetaFullTime(int32_t Value);
  void GetScaleTimes(int32_t& A, int32_t& B, int32_t& C);
  void SetScaleTimes(int32_t A, int32_t B, int32_t C);
  // Removes the key named by the descriptor's key part (the whole text when
  // it has fewer than three parts).
  void DeleteKey(const UString& Descriptor);

  // The transition into this slide (0 without a list).
  int32_t GetTransitionDuration();
  // False above 100000 ms, for the current value or without a list.
  bool SetTransitionDuration(int32_t Ms);
  bool ChangeTransitionDuration(int32_t Ms, bool RecordUndo);
  // "quick", or a default transition while the project checks none.
  bool UsesPlainTransition();
  int32_t GetDurationWithTransition();
  int32_t GetDisplayedDuration();
  // Values of 1 or less become 1; true when the duration changed.
  bool SetDisplayedDuration(int32_t Ms);

  int32_t GetStartTime();
  void SetDuration(int32_t Ms) { DoSetDuration(Ms); }
  // Tells the list's OnSelection, the project's OnSlideSelected and kind 3;
  // each listener may take this slide out of its list (it stays alive
  // until all were told).
  void SetSelected(bool Value);
  bool LinkedAudioContains(const std::vector<UString>& Texts, int32_t Index);

  // Scratch and snapshot fields of the timeline and the undo.
  int32_t ShiftTarget = 0;
  ini::TIniObject* PendingLinkedMusic = nullptr;  // owned while set
  int32_t LinkedAudioDuration = 0;
  bool ChangedSinceSnapshot = false;
  int32_t LastDuration = 0;
  int32_t LastFullDuration = 0;
  int32_t LastTransition = 0;
  TByteString UndoId;

 protected:
  void Dispose() override;
  virtual void DoSetDuration(int32_t Ms);

 private:
  friend class TSlides;

  // The slide's own duration key translations.
  bool ShowFullDuration() const;
  UString MainPictureTitle();

  ini::TIniSection* Section_ = nullptr;
  bool OwnsSection_ = false;
  TSlides* Owner_ = nullptr;
  int32_t Duration_ = 0;
  int32_t Index_ = 0;
  bool Selected_ = false;
};

class TSlides : public core::TRefObject {
 public:
  explicit TSlides(TXylProject* Project) : Project_(Project) {}

  TXylProject* GetProject() const { return Project_; }
  int32_t GetCount() const { return Items_->Count(); }
  // Nil at or past the count; a negative index fails the internal check.
  TSlide* GetItem(int32_t Index) const;

  // Takes over the caller's reference; the slide must belong to no list.
  void Insert(int32_t Index, TSlide* Slide);
  int32_t Add(TSlide* Slide);
  TSlide* AddNew(bool WithoutScaleDefault);
  // Appends a slide bound to Section (see TSlide's constructor).
  TSlide* AddForSection(ini::TIniSection* Section);
  // Hands the slide (and its reference) to the caller, detached.
  core::TRef<TSlide> Remove(int32_t Index);
  // Remove, the previous slide absorbing the removed time (not for the
  // first or the last slide).
  core::TRef<TSlide> RemoveMerged(int32_t Index);
  // Takes the slide out and renumbers, nothing more; the caller's reference.
  core::TRef<TSlide> RemoveAt(int32_t Index);
  void Clear(bool WithoutNotification, bool RemoveLinkedAudio);

  int32_t GetSelectedCount() const;
  int32_t GetCurrentIndex();
  // Index clamped into the list; with Select, the slide made current is
  // selected after kind 2 was sent, when listeners left it in the list.
  void SetCurrentIndex(int32_t Index, bool Select);
  bool SelectAll(bool Value);
  int32_t GetFirstSelected() const;
  bool GetSelectedRange(int32_t& First, int32_t& Last) const;
  int32_t GetSelectedIndexes(std::vector<int32_t>& Indexes) const;
  int32_t GetSelectionBits(core::TBitSet* Bits) const;

  // The transition into slide Index; past the end (without NoWrap) the first
  // slide's when the show repeats.
  int32_t GetTransitionTime(int32_t Index, bool NoWrap = false);
  // Start of slide Index: 0 before the first, the show's length past the last.
  int32_t GetStartTimeAt(int32_t Index) {
    if (uint32_t(Index) < uint32_t(ValidStarts_)) return ClampTime(Starts_[size_t(Index)]);
    return ComputeStartTimeAt(Index);
  }
  int32_t FindSlideStartingAt(int32_t Time);
  void InvalidateStartTimes(int32_t From);
  void RenumberIndexes(int32_t From, int32_t To);
  int32_t GetDefaultDuration();
  int32_t GetDefaultFullDuration();
  void SetCursor(int32_t Time, bool Flag);
  int32_t GetCursorTime() const { return CursorTime_; }
  bool GetCursorFlag() const { return CursorFlag_; }
  // The show's length: the last slide's start plus its duration (clamped).
  int32_t GetTotalDuration();

  // --- Linked audio: the slides' side of the soundtrack links ---------------
  // A soundtrack model over the project's "Music" block with every slide's
  // start and "LinkedAudio" key (the caller owns it).
  core::TRef<TTrackListAuto> BuildLinkedAudioList();
  // Writes the keys that differ (marking those slides for the next undo
  // snapshot) and the soundtrack back; List must describe every slide.
  void ApplyLinkedAudio(TTrackListAuto* List);
  // The first item of the linked-audio track linked to slide Index.
  bool FindLinkedAudio(int32_t Index, UString& File, int32_t& Duration, UString& Guid);
  bool FindLinkedAudio(int32_t Index, UString& File, int32_t& Duration);
  // Sets (an empty File: removes) slide Index's linked sound; true when an
  // item was added or deleted.
  bool SetLinkedAudio(int32_t Index, const UString& File, int32_t Duration, bool ResetPlacement, bool MarkUndo);
  // Deletes or unlinks the items linked to the slides; with ClearKeys their
  // keys are emptied. False when none had a link.
  bool RemoveLinkedAudio(const std::vector<int32_t>& Indexes, bool ClearKeys, bool DeleteItems,
                         bool RemoveEmptyTracks);
  bool RemoveLinkedAudioOfSelected();
  // Copies the items Source links to slide Indexes[i] onto the i-th selected
  // slide; true when anything changed.
  bool PasteLinkedAudio(TTrackListAuto* Source, const std::vector<int32_t>& Indexes, bool RemoveEmptyTracks);

  // --- Arrangement and the timeline (slide_arrangement.cpp) ------------------
  // Positions := every slide's start, then the total (count + 1 entries at least).
  void TakePositions();
  // Lays the slides onto Positions (unless forced, only when
  // OnQueryApplyPositions answers true).
  void ApplyPositions(bool Force);
  // The first slide whose entry in Positions is Time, -1 for none.
  int32_t FindPosition(int32_t Time);
  bool DeleteSelected(bool Merge, bool RemoveEmptyAudioTracks);
  bool DeleteSelectedDefault() { return DeleteSelected(true, true); }
  // Moves the selected slides, in their order, to Position (an insertion
  // index, updated for the slides taken from before it).
  void MoveSelected(int32_t& Position);
  void ShuffleSelected();
  // New slides at Index, the caller's references taken over by the list;
  // with ApplyPositionsAfter the timeline keeps its points; Flag goes to
  // OnInserted.
  void InsertSlides(const std::vector<TSlide*>& Slides, int32_t Index, bool ApplyPositionsAfter, bool Flag);
  // One slide (its reference goes to the list) starting at Time; its index.
  int32_t InsertAtTime(int32_t Time, TSlide* Slide);
  void InsertSlidesAtTime(const std::vector<TSlide*>& Slides, int32_t Time);
  // The slide's new index, -1 when it does not move.
  int32_t MoveToTime(TSlide* Slide, int32_t Time);
  int32_t MoveIndexToTime(int32_t Index, int32_t Time);
  bool DeletePositionsOfSelected();
  int32_t InsertPosition(int32_t Time);
  bool Distribute(bool All, int32_t Total);
  bool ShiftSelected(int32_t Delta);
  // Time when no slide starts there, else Time + 500 + [0, 1199] drawn
  // until no slide starts at it.
  int32_t FreeTime(int32_t Time);
  // The random source of FreeTime and ShuffleSelected: a number in 0 .. Bound - 1.
  std::function<uint32_t(uint32_t Bound)> Random;

  // The timeline snapshot (filled by the timeline's arrangement code).
  std::vector<int32_t> Positions;

  std::function<void(TSlides*)> OnCleared;
  std::function<void(TSlides*)> OnDeleted;
  std::function<void(TSlides*, int32_t First, bool Flag)> OnInserted;
  std::function<void(TSlides*, int32_t Position, int32_t Count)> OnMoved;
  std::function<void(TSlides*, int32_t Index)> OnDeleting;
  std::function<bool(TSlides*)> OnQueryApplyPositions;
  std::function<void(int32_t Index, bool Selected)> OnSelection;

 protected:
  void Dispose() override;

 private:
  friend class TSlide;
  TSlide* Slide(int32_t Index) const { return static_cast<TSlide*>(Items_->GetItem(Index)); }
  int32_t ComputeStartTimeAt(int32_t Index);
  // The exact start of slide Index (0 .. count - 1). Computing fills the
  // caches on to the last slide: the timeline asks for every start after
  // each change, and one pass costs what the change's invalidation saved.
  int64_t StartOf(int32_t Index);
  // Takes the slide at Index out of the list (its reference to the caller).
  core::TRef<TSlide> Detach(int32_t Index);
  void DropEffectCache();

  core::TRef<core::TList> Items_ = core::New<core::TList>();  // one reference of each slide
  // By position, beside the slides so that the timeline's walks over every
  // start stay in two small arrays: each slide's duration (a copy of its
  // own) and its cached start, the exact sum of the earlier durations. The
  // cached starts are those of the first ValidStarts_ slides: a change
  // invalidates from its slide on by lowering the count, and a read computes
  // forward from the last cached start.
  std::vector<int32_t> Durations_;
  std::vector<int64_t> Starts_;
  int32_t ValidStarts_ = 0;
  TXylProject* Project_;
  int32_t SelectedCount_ = 0;
  int32_t CurrentIndex_ = 0;
  int32_t CursorTime_ = 0;
  bool CursorFlag_ = false;
};

inline int32_t TSlide::GetStartTime() { return Owner_ ? Owner_->GetStartTimeAt(Index_) : 0; }

}  // namespace project
