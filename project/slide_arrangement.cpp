// Changes of several slides at once: list operations (delete, move, shuffle,
// insert) and the timeline, where slide starts are points in time that can
// be added, removed and moved. Times are ms; sums go through 64 bits and are
// clamped into the 32-bit durations, never wrapped.

#include <algorithm>
#include <limits>
#include <random>

#include "core/exceptions.h"
#include "effects/effect_manager.h"
#include "project/program_services.h"
#include "project/project_effect_manager.h"
#include "project/slides.h"
#include "project/xyl_project.h"

namespace project {

namespace {

int32_t Clamp32(int64_t Value) {
  return int32_t(std::clamp<int64_t>(Value, 0, std::numeric_limits<int32_t>::max()));
}

bool ArrangementBulkChange() {
  TProgramServices* Program = GetProgramServices();
  return Program && Program->IsBulkChange();
}

uint32_t DefaultRandom(uint32_t Bound) {
  thread_local std::mt19937 Engine{std::random_device{}()};
  return Bound == 0 ? 0 : uint32_t(Engine() % Bound);
}

// A number in 0 .. Bound - 1 from the list's random source (or ours); an
// injected source answering past its bound is brought back inside, so it can
// never index past what it draws for.
uint32_t DrawBelow(const std::function<uint32_t(uint32_t)>& Random, uint32_t Bound) {
  if (Bound == 0) return 0;
  return (Random ? Random(Bound) : DefaultRandom(Bound)) % Bound;
}

// Half-way values to the even neighbour.
int32_t RoundHalfEven(int64_t Numerator, int64_t Denominator) {
  // Expects a numerator of 0 or more and a positive denominator. 5 / 2 leaves an exact half over
  // the even 2 and stays 2, while 7 / 2 goes from the odd 3 up to 4.
  int64_t Quotient = Numerator / Denominator;
  const int64_t Twice = 2 * (Numerator % Denominator);
  if (Twice > Denominator || (Twice == Denominator && (Quotient & 1))) ++Quotient;
  return Clamp32(Quotient);
}

}  // namespace

// Takes the snapshot that the timeline operations work from: the slide starts, then the end of the
// show, so slides of 1000 and 2000 ms give 0, 1000, 3000. The list is not shortened here, so
// entries past GetCount() may be left from a longer show.
void TSlides::TakePositions() {
  const int32_t Count = GetCount();
  if (Positions.size() < size_t(Count) + 1) Positions.resize(size_t(Count) + 1);
  for (int32_t I = 0; I < Count; ++I) Positions[size_t(I)] = GetStartTimeAt(I);
  Positions[size_t(Count)] = GetTotalDuration();
}

// Gives the slides durations that put their ends back on the snapshot, whatever order the slides
// are in now. Unless forced it needs a handler that agrees; without a handler nothing changes.
void TSlides::ApplyPositions(bool Force) {
  if (!Force && (!OnQueryApplyPositions || !OnQueryApplyPositions(this))) return;
  int64_t End = 0;
  for (int32_t I = 0; I < GetCount() && size_t(I) + 1 < Positions.size(); ++I) {
    const int64_t Next = Positions[size_t(I) + 1];
    if (End < Next) {
      Slide(I)->SetDuration(Clamp32(Next - End));
      End = Next;
    } else {
      // A point that is not past End leaves no time for the slide, so it keeps its own duration
      // and later points are measured from there: with End and the point at 3000 and a slide of
      // 500 ms, a next point at 5000 leaves 1500.
      End += Slide(I)->GetDuration();
    }
  }
}

int32_t TSlides::FindPosition(int32_t Time) {
  XYL_ASSERT(Positions.size() >= size_t(GetCount()), "slide positions not taken");
  for (int32_t I = 0; I < GetCount(); ++I) {
    if (Positions[size_t(I)] == Time) return I;
  }
  return -1;
}

bool TSlides::DeleteSelected(bool Merge, bool RemoveEmptyAudioTracks) {
  std::vector<int32_t> Selected;
  GetSelectedIndexes(Selected);
  if (Selected.empty()) return false;
  TakePositions();
  // Runs while the slides are still listed, since Selected holds their indexes.
  RemoveLinkedAudio(Selected, false, true, RemoveEmptyAudioTracks);
  int32_t Current = GetCurrentIndex();
  // From the highest index down, so the indexes still to come stay valid. The current index drops
  // by one for each slide removed before it: with 1 and 3 selected, 4 becomes 2.
  for (auto It = Selected.rbegin(); It != Selected.rend(); ++It) {
    if (*It < Current) --Current;
    if (OnDeleting) OnDeleting(this, *It);
    core::TRef<TSlide> Gone = Merge ? RemoveMerged(*It) : Remove(*It);
  }
  RenumberIndexes(Selected.front(), GetCount() - 1);
  if (GetCount() > 0) SetCurrentIndex(std::max(Current, 0), true);
  if (OnDeleted) OnDeleted(this);
  return true;
}

void TSlides::MoveSelected(int32_t& Position) {
  if (GetCount() < 2 || GetSelectedCount() == 0) return;
  XYL_ASSERT(Position >= 0 && Position <= GetCount(), "slides moved past the end of the list");
  TakePositions();
  const int32_t Moved = GetSelectedCount();
  std::vector<core::TRef<TSlide>> Taken;  // highest index first
  for (int32_t I = GetCount() - 1; I >= 0; --I) {
    if (!Slide(I)->GetSelected()) continue;
    Taken.push_back(Remove(I));
    // Turns Position from a place in the full list into one in the list without the taken slides,
    // and the caller gets it back so: with slides 1 and 2 taken, 4 becomes 2.
    if (I < Position) --Position;
  }
  int32_t At = Position;
  for (auto It = Taken.rbegin(); It != Taken.rend(); ++It) Insert(At++, It->Detach());
  RenumberIndexes(0, GetCount() - 1);
  ApplyPositions(false);
  if (OnMoved) OnMoved(this, Position, Moved);
}

void TSlides::ShuffleSelected() {
  if (GetCount() < 2) return;
  TakePositions();
  // With fewer than two selected the whole list is shuffled, and stays selected.
  if (GetSelectedCount() < 2) SelectAll(true);
  std::vector<int32_t> Places;
  GetSelectedIndexes(Places);
  std::vector<core::TRef<TSlide>> Scratch;
  for (int32_t I = GetCount() - 1; I >= 0; --I) {
    if (!Slide(I)->GetSelected()) continue;
    Scratch.insert(Scratch.begin() + DrawBelow(Random, uint32_t(Scratch.size()) + 1), Remove(I));
  }
  // The freed places are filled from the lowest up, so each index is right when its turn comes and
  // the unselected slides end where they were.
  for (int32_t Place : Places) {
    core::TRef<TSlide> Last = std::move(Scratch.back());
    Scratch.pop_back();
    Insert(Place, Last.Detach());
  }
  ApplyPositions(false);
  RenumberIndexes(0, GetCount() - 1);
}

void TSlides::InsertSlides(const std::vector<TSlide*>& Slides, int32_t Index, bool ApplyPositionsAfter, bool Flag) {
  if (Slides.empty()) return;
  SelectAll(false);
  TakePositions();
  const bool Bulk = ArrangementBulkChange();
  // Each behind the one before: inserting every one at Index moved all those
  // inserted before it again, a square of their count (a paste of many).
  for (size_t K = 0; K < Slides.size(); ++K) {
    TSlide* New = Slides[K];
    XYL_ASSERT(New, "a nil slide among the slides to insert");
    New->SetSelected(true);
    Insert(Index + int32_t(K), New);
    if (New->GetSection()) RemoveUndoIds(New->GetSection());
  }
  // The durations last first: each new slide's full duration leaves room for
  // the transition of the slide that follows it, whose own duration is set.
  // Setting durations checks no transition: whether any is checked is asked once.
  const effects::TXYLEffectManager::TCheckedHold Hold(Project_ ? Project_->GetEffectManager() : nullptr);
  for (size_t K = Slides.size(); K-- > 0;) {
    TSlide* New = Slides[K];
    const int32_t Next = Index + int32_t(K) + 1;
    const int32_t After = Next < GetCount() ? Slide(Next)->GetTransitionDuration() : 0;
    // The slide's time and the next transition together make the full duration: 5000 with a
    // following transition of 2000 sets 3000. During a bulk change this is left out, and a slide
    // gets the default duration just when it has none.
    if (New->GetKeepFullDuration() && !Bulk) {
      const int32_t Full = New->GetMetaFullTime() >= 1 ? New->GetMetaFullTime() : GetDefaultFullDuration();
      New->SetDuration(std::max(0, Full - After));
    } else if (New->GetDuration() < 1) {
      New->SetDuration(GetDefaultDuration());
    }
    New->SetMetaFullTime(0);
  }
  if (ApplyPositionsAfter) ApplyPositions(false);
  RenumberIndexes(Index, GetCount() - 1);
  if (OnInserted) OnInserted(this, Index, Flag);
}

// Cuts New into the timeline at Time: the slide before it is made to end there, and New fills the
// gap to the next start. With slides at 0 and 4000 and an end at 9000, a New of 2000 ms at 6000
// leaves the second slide 2000 ms and runs 3000 itself. New needs its duration beforehand, as
// behind the last start it can push the end of the show out.
int32_t TSlides::InsertAtTime(int32_t Time, TSlide* New) {
  XYL_ASSERT(New, "a nil slide inserted at a time");
  const int64_t T = std::max(Time, 0);
  const int64_t End = std::max<int64_t>(GetTotalDuration(), int64_t(New->GetDuration()) + T);
  const int32_t Count = GetCount();
  int32_t At = -1;
  int64_t Next = 0;
  int64_t Start = 0;
  for (int32_t I = 0; I <= Count; ++I) {
    if (I == Count) Start = End;
    // A time equal to an existing start puts New in front of that slide with no room left, a
    // duration of 0; the callers here therefore check for a free time first.
    if (Start >= T) {
      At = I;
      Next = I < Count ? GetStartTimeAt(I) : End;
      break;
    }
    Start += Slide(I)->GetDuration();
  }
  XYL_ASSERT(At >= 0, "InsertInd or NextSlidePos are incorrect in SetPosition.");
  Insert(At, New);
  if (At > 0) Slide(At - 1)->SetDuration(Clamp32(T - GetStartTimeAt(At - 1)));
  New->SetDuration(Clamp32(Next - T));
  RenumberIndexes(At, GetCount() - 1);
  return At;
}

void TSlides::InsertSlidesAtTime(const std::vector<TSlide*>& Slides, int32_t Time) {
  if (Slides.empty() || Time < 0) return;
  int64_t T = GetTotalDuration() == 0 ? 0 : Time;
  SelectAll(false);
  TakePositions();
  int32_t First = -1;
  for (TSlide* New : Slides) {
    XYL_ASSERT(New, "a nil slide among the slides to insert at a time");
    New->SetSelected(true);
    if (New->GetDuration() < 1) New->SetDuration(New->GetKeepFullDuration() ? GetDefaultFullDuration() : GetDefaultDuration());
    // Kept from before the insertion, which replaces it with the gap to the next slide; the next
    // time is counted from the intended length.
    const int32_t Duration = New->GetDuration();
    const int32_t At = InsertAtTime(FreeTime(Clamp32(T)), New);
    if (First < 0 || At < First) First = At;
    if (New->GetSection()) RemoveUndoIds(New->GetSection());
    T = std::min<int64_t>(T + Duration, std::numeric_limits<int32_t>::max());
  }
  RenumberIndexes(First, GetCount() - 1);
  if (OnInserted) OnInserted(this, First, true);
}

int32_t TSlides::MoveToTime(TSlide* Moving, int32_t Time) {
  XYL_ASSERT(Moving && Moving->GetOwner() == this, "a slide moved on the timeline of another list");
  if (GetCount() < 2 || Time == Moving->GetStartTime()) return -1;
  TakePositions();
  if (FindPosition(Time) >= 0) return -1;
  const int32_t LastDuration = Slide(GetCount() - 1)->GetDuration();
  int32_t Index = Moving->GetIndex();
  // The first slide has none before it that could take over its time, so it first changes places
  // with the second. A time within its own duration would not change the order and is refused.
  if (Index == 0) {
    if (Time < Moving->GetDuration()) return -1;
    SelectAll(false);
    SetCurrentIndex(0, true);
    int32_t Behind = 2;
    MoveSelected(Behind);
    Index = 1;
  }
  core::TRef<TSlide> Taken = RemoveMerged(Index);
  const int32_t At = InsertAtTime(Time, Taken.Detach());
  Slide(GetCount() - 1)->SetDuration(LastDuration);
  return At;
}

int32_t TSlides::MoveIndexToTime(int32_t Index, int32_t Time) {
  TSlide* Moving = Index >= 0 ? GetItem(Index) : nullptr;
  return Moving ? MoveToTime(Moving, Time) : -1;
}

// Drops the starts of the selected slides while the slides themselves stay; the end of the show
// fills up the shortened list.
bool TSlides::DeletePositionsOfSelected() {
  if (GetCount() == 0 || GetSelectedCount() == 0) return false;
  TakePositions();
  const int32_t Count = GetCount();
  std::vector<int32_t> Kept;
  for (int32_t I = 0; I < Count; ++I) {
    if (!Slide(I)->GetSelected()) Kept.push_back(Positions[size_t(I)]);
  }
  Kept.push_back(Positions[size_t(Count)]);
  while (Kept.size() < size_t(Count)) Kept.push_back(Positions[size_t(Count)]);
  if (!Kept.empty() && Kept.front() > 0) Kept.front() = 0;
  Positions = Kept;
  ApplyPositions(false);
  TakePositions();
  return true;
}

int32_t TSlides::InsertPosition(int32_t Time) {
  const int32_t Count = GetCount();
  if (Count == 0) return -1;
  TakePositions();
  if (FindPosition(Time) >= 0 || Time > Positions[size_t(Count - 1)]) return -1;
  int32_t J = -1;
  for (int32_t I = 0; I <= Count; ++I) {
    if (Positions[size_t(I)] > Time) {
      J = I;
      break;
    }
  }
  if (J < 0) return -1;
  // Makes room from the end down, which drops the former end of the show: 0, 1000, 3000, 6000 with
  // 2000 added becomes 0, 1000, 2000, 3000, so the last slide now ends at 3000.
  for (int32_t I = Count; I > J; --I) Positions[size_t(I)] = Positions[size_t(I) - 1];
  Positions[size_t(J)] = Time;
  ApplyPositions(true);
  TakePositions();
  return J;
}

bool TSlides::Distribute(bool All, int32_t Total) {
  const int32_t Count = GetCount();
  if (Count == 0) return false;
  if (Count == 1) {
    Slide(0)->SetDuration(std::max(Total, 0));
    return true;
  }
  int32_t First = 0;
  int32_t Last = Count - 1;
  int64_t Width = Total;
  int32_t Slides = Count;
  if (All) {
    if (Width == 0) Width = GetTotalDuration();
  } else {
    if (!GetSelectedRange(First, Last)) return false;
    // From the first selected start to the last one: starts at 1000, 2500 and 4500 give 3500 for
    // two slides, 1750 each. Total is not used here, and unselected slides in between take part.
    Width = int64_t(GetStartTimeAt(Last)) - GetStartTimeAt(First);
    Slides = Last - First;
    --Last;  // the last selected slide itself keeps its duration
  }
  if (Slides < 2) return false;
  TakePositions();
  const int32_t Each = RoundHalfEven(std::max<int64_t>(Width, 0), Slides);
  for (int32_t I = First; I <= Last; ++I) Slide(I)->SetDuration(Each);
  return true;
}

bool TSlides::ShiftSelected(int32_t Delta) {
  const int32_t Count = GetCount();
  if (Count < 2 || Delta == 0) return false;
  TakePositions();
  const bool AnySelected = GetSelectedCount() > 0;
  std::vector<core::TRef<TSlide>> Taken;  // the last slide first
  for (int32_t I = Count - 1; I >= 1; --I) {
    TSlide* S = Slide(I);
    if (AnySelected && !S->GetSelected()) {
      S->ShiftTarget = -1;
      continue;
    }
    // Worked out from the snapshot, because each removal changes the live times. The value also
    // marks the slide as selected for the last loop, with -1 for the others.
    S->ShiftTarget = Clamp32(int64_t(Positions[size_t(I)]) + Delta);
    Taken.push_back(RemoveMerged(I));
  }
  Slide(0)->ShiftTarget = !AnySelected || Slide(0)->GetSelected() ? 0 : -1;
  for (core::TRef<TSlide>& S : Taken) {
    const int32_t Target = S->ShiftTarget;
    // Several targets can meet, for instance at 0 after a large shift to the left; FreeTime then
    // finds the later ones a start of their own.
    InsertAtTime(FreeTime(Target), S.Detach());
  }
  for (int32_t I = 0; I < GetCount(); ++I) Slide(I)->SetSelected(Slide(I)->ShiftTarget >= 0);
  return true;
}

int32_t TSlides::FreeTime(int32_t Time) {
  const auto Taken = [&](int64_t T) {
    for (int32_t I = 0; I < GetCount(); ++I) {
      if (GetStartTimeAt(I) == T) return true;
    }
    return false;
  };
  if (!Taken(Time)) return Time;
  // Drawn as the editor draws it; a show whose slides fill every one of the
  // 1200 candidates would make the draws go on for ever, so after enough
  // misses the first free time after the range is taken. Times past the
  // 32-bit range do not exist: near its top the free time is sought below.
  constexpr int64_t kTop = std::numeric_limits<int32_t>::max();
  // For a taken 4000 the draws lie in 4500 to 5699, and the search after them begins at 5700.
  for (int Tries = 0; Tries < 4096; ++Tries) {
    const int64_t T = int64_t(Time) + 500 + DrawBelow(Random, 1200);
    if (T <= kTop && !Taken(T)) return int32_t(T);
  }
  int64_t T = int64_t(Time) + 1700;
  while (T <= kTop && Taken(T)) ++T;
  if (T > kTop) {
    T = kTop;
    while (T > 0 && Taken(T)) --T;
  }
  return int32_t(T);
}

bool TXylProject::ShiftAllSlides(int32_t Ms) {
  TSlides* List = GetSlides();
  if (List->GetCount() < 2) return false;
  List->SelectAll(true);
  // Goes past the whole show: with 10000 ms in total and Ms 3000 the shift is 12000, so moved
  // slides land behind the old end. The first slide stays at 0.
  const int64_t By = std::max<int64_t>(Ms, List->GetTotalDuration()) + 2000;
  const bool Shifted = List->ShiftSelected(int32_t(std::min<int64_t>(By, std::numeric_limits<int32_t>::max())));
  List->SelectAll(false);
  return Shifted;
}

bool TXylProject::SetShowEnd(int32_t Ms) {
  TSlides* List = GetSlides();
  if (List->GetCount() == 0 || Ms == 0) return false;
  TSlide* Last = List->GetItem(List->GetCount() - 1);
  const int64_t Start = Last->GetStartTime();
  // The last slide keeps at least 100 ms: starting at 8000 it takes an end of 8100 and refuses
  // 8099. A negative Ms fails here too.
  if (Ms < Start + 100) return false;
  Last->SetDuration(Clamp32(Ms - Start));
  return true;
}

}  // namespace project
