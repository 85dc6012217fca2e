// The project's undo: random editing scripts undone and redone against the
// saved text of every step, the keep-full-duration rule, new slides.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/log.h"
#include "ini/ini_document.h"
#include "project/project_load_save.h"
#include "project/project_undo.h"
#include "project/slides.h"
#include "project/tests/project_test_support.h"
#include "project/xyl_project.h"

namespace project {
namespace {

using testing_support::AddSlides;
using testing_support::CheckAnEffect;

std::string SavedText(TXylProject* Project) {
  auto Target = core::New<ini::TIniFile>();
  EXPECT_TRUE(PrepareSaveDocument(Target.Get(), u"", kSaveModeSave, kOutputEditorSave, Project));
  return std::string(Target->SaveToBytes(true).View());
}

class ProjectUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    Project = core::New<TXylProject>();
    CheckAnEffect(Project.Get());
    Undo = core::New<TXylUndo>(Project.Get());
    Project->SetUndo(Undo);
  }
  void TearDown() override {
    Undo = nullptr;
    Project = nullptr;
  }
  TSlides* Slides() { return Project->GetSlides(); }
  void Snapshot() { Project->GetUndo()->Commit(); }

  testing_support::TInstalledProgram Program;
  core::TRef<TXylProject> Project;
  core::TRef<TXylUndo> Undo;
};

TEST_F(ProjectUndo, UndoingStepsGivesTheSavedTextOfEachEarlierStep) {
  for (uint32_t Seed : {1u, 2u, 3u, 100u}) {
    SCOPED_TRACE(Seed);
    SetUp();
    AddSlides(Project.Get(), {3000, 4000, 5000});
    Snapshot();
    std::vector<std::string> Texts{SavedText(Project.Get())};
    std::mt19937 Random(Seed);
    Slides()->Random = [&](uint32_t Bound) { return uint32_t(Random() % Bound); };
    const auto Pick = [&](int32_t Count) { return int32_t(Random() % uint32_t(Count)); };
    for (int Step = 0; Step < 30; ++Step) {
      const int32_t Count = Slides()->GetCount();
      switch (Random() % 10) {
        case 0: {  // insert a new slide
          auto Slide = core::New<TSlide>(Project.Get(), false);
          Slide->SetDuration(1000 + Pick(9000));
          Slides()->Insert(Pick(Count + 1), Slide.Detach());
          break;
        }
        case 1:  // delete
          if (Count > 1) Slides()->Remove(Pick(Count));
          break;
        case 2: {  // move
          if (Count < 2) break;
          core::TRef<TSlide> Slide = Slides()->Remove(Pick(Count));
          Slides()->Insert(Pick(Count), Slide.Detach());
          break;
        }
        case 3:  // resize
          Slides()->GetItem(Pick(Count))->SetDuration(500 + Pick(20000));
          break;
        case 4: {  // transition time
          const int32_t I = Pick(Count);
          Slides()->GetItem(I)->ChangeTransitionDuration(100 + 100 * Pick(30), true);
          break;
        }
        case 5:  // a linked sound set, replaced or removed
          Slides()->SetLinkedAudio(Pick(Count), Pick(3) ? u"sound" + core::IntToUString(Pick(5)) + u".wav" : u"",
                                   1000 + Pick(3000), Pick(2) == 0, true);
          break;
        case 6: {  // a new slide at a time on the timeline
          auto Slide = core::New<TSlide>(Project.Get(), false);
          Slide->SetDuration(1000);
          Slides()->InsertAtTime(Slides()->FreeTime(Pick(Slides()->GetTotalDuration() + 1)), Slide.Detach());
          break;
        }
        case 7:  // a slide moved on the timeline
          Slides()->MoveIndexToTime(Pick(Count), Slides()->FreeTime(Pick(Slides()->GetTotalDuration() + 1)));
          break;
        case 8:  // durations distributed
          Slides()->Distribute(true, 0);
          break;
        default:  // the selection shifted
          Slides()->SelectAll(false);
          Slides()->GetItem(Pick(Count))->SetSelected(true);
          Slides()->ShiftSelected(Pick(5000) - 1000);
          break;
      }
      Snapshot();
      Texts.push_back(SavedText(Project.Get()));
    }
    const int32_t Last = int32_t(Texts.size()) - 1;
    for (int32_t K = 1; K <= Last; ++K) {
      ASSERT_TRUE(Undo->Undo()) << K;
      ASSERT_EQ(SavedText(Project.Get()), Texts[size_t(Last - K)]) << "after undoing " << K;
    }
    EXPECT_FALSE(Undo->Undo());
    for (int32_t K = 1; K <= Last; ++K) {
      ASSERT_TRUE(Undo->Redo()) << K;
      ASSERT_EQ(SavedText(Project.Get()), Texts[size_t(K)]) << "after redoing " << K;
    }
    EXPECT_FALSE(Undo->Redo());
    // A jump back to the start and forward again.
    Undo->RestoreState(0);
    EXPECT_EQ(SavedText(Project.Get()), Texts[0]);
    Undo->RestoreState(Last);
    EXPECT_EQ(SavedText(Project.Get()), Texts[size_t(Last)]);
    TearDown();
  }
}

TEST_F(ProjectUndo, DeletedAndReorderedSlidesComeBack) {
  AddSlides(Project.Get(), {1000, 2000, 3000});
  Snapshot();
  const std::string Start = SavedText(Project.Get());
  Slides()->Remove(1);
  Snapshot();
  EXPECT_EQ(Slides()->GetCount(), 2);
  core::TRef<TSlide> First = Slides()->Remove(0);
  Slides()->Insert(1, First.Detach());
  Snapshot();
  EXPECT_EQ(Slides()->GetItem(0)->GetDuration(), 3000);
  ASSERT_TRUE(Undo->Undo());
  EXPECT_EQ(Slides()->GetItem(0)->GetDuration(), 1000);
  ASSERT_TRUE(Undo->Undo());
  ASSERT_EQ(Slides()->GetCount(), 3);
  EXPECT_EQ(Slides()->GetItem(1)->GetDuration(), 2000);
  EXPECT_EQ(SavedText(Project.Get()), Start);
  ASSERT_TRUE(Undo->Redo());
  EXPECT_EQ(Slides()->GetCount(), 2);
}

TEST_F(ProjectUndo, AProjectWithKeysBeforeItsFirstSectionUndoesAndRedoes) {
  // Hand-edited or foreign files may carry keys above the first section header.
  AddSlides(Project.Get(), {1000, 2000});
  auto Document = core::New<ini::TIniFile>();
  ASSERT_TRUE(Document->LoadFromBytes(core::TByteString::FromString("stray=1\r\nother=2\r\n" + SavedText(Project.Get()))));
  Document->WriteBool(u"Main", u"globalversion", true);
  Project = core::New<TXylProject>();
  CheckAnEffect(Project.Get());
  Undo = core::New<TXylUndo>(Project.Get());
  Project->SetUndo(Undo);
  ASSERT_TRUE(Project->LoadFromIni(Document.Get()));
  Snapshot();
  const std::string Start = SavedText(Project.Get());
  ASSERT_EQ(Slides()->GetCount(), 2);
  Slides()->Remove(0);
  Snapshot();
  AddSlides(Project.Get(), {3000});
  Snapshot();
  ASSERT_TRUE(Undo->Undo());
  ASSERT_TRUE(Undo->Undo());
  ASSERT_EQ(Slides()->GetCount(), 2);
  EXPECT_EQ(SavedText(Project.Get()), Start);
  EXPECT_NE(Start.find("stray=1"), std::string::npos);
  ASSERT_TRUE(Undo->Redo());
  EXPECT_EQ(Slides()->GetCount(), 1);
}

TEST_F(ProjectUndo, SlidesKeepTheirFullDurationWhenTheNextTransitionChanges) {
  struct TCase {
    bool Keep;
    int32_t OwnTransition;
    int32_t Expected;
  } Cases[] = {{true, 0, 4000}, {false, 0, 5000}, {true, 4500, 4500}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Expected);
    SetUp();
    AddSlides(Project.Get(), {5000, 5000});
    TSlide* A = Slides()->GetItem(0);
    TSlide* B = Slides()->GetItem(1);
    if (C.OwnTransition) A->SetTransitionDuration(C.OwnTransition);
    B->SetTransitionDuration(1000);
    Snapshot();  // the rule's starting point: A 5000 plus B's 1000
    ASSERT_EQ(A->GetDuration(), 5000);
    A->SetKeepFullDuration(C.Keep);
    B->ChangeTransitionDuration(2000, true);
    Snapshot();
    EXPECT_EQ(A->GetDuration(), C.Expected);
    TearDown();
  }
}

TEST_F(ProjectUndo, TimesWrittenBesideTheSlidesAreStoredWithTheNextSnapshot) {
  AddSlides(Project.Get(), {1000, 2000});
  Snapshot();
  const std::string Start = SavedText(Project.Get());
  // The document's times already tell the new duration when the snapshot
  // comes: the stored ones do not, so they are stored again.
  Slides()->GetItem(0)->SetDuration(1500);
  Project->GetDocument()->WriteInteger(u"Times", u"opt_synchpos1", 1500);
  Project->GetDocument()->WriteInteger(u"Times", u"opt_synchpos2", 3500);
  Snapshot();
  const std::string Moved = SavedText(Project.Get());
  // A snapshot where no slide moved stores nothing new for them.
  Slides()->GetItem(1)->WriteString(u"::note:", u"a note");
  Undo->MarkChanged(1);
  Snapshot();
  const std::string Noted = SavedText(Project.Get());
  ASSERT_TRUE(Undo->Undo());
  EXPECT_EQ(SavedText(Project.Get()), Moved);
  ASSERT_TRUE(Undo->Undo());
  EXPECT_EQ(SavedText(Project.Get()), Start);
  EXPECT_EQ(Slides()->GetItem(0)->GetDuration(), 1000);
  ASSERT_TRUE(Undo->Redo());
  EXPECT_EQ(Slides()->GetItem(0)->GetDuration(), 1500);
  EXPECT_EQ(SavedText(Project.Get()), Moved);
  ASSERT_TRUE(Undo->Redo());
  EXPECT_EQ(SavedText(Project.Get()), Noted);
}

// The document itself without its undo ids (their numbers depend on how
// many copies the history keeps), "Times" as it stands, not regenerated.
std::string DocumentText(TXylProject* Project) {
  const std::string Text(Project->GetDocument()->SaveToBytes(false).View());
  std::string Out;
  for (size_t At = 0; At < Text.size();) {
    size_t End = Text.find('\n', At);
    End = End == std::string::npos ? Text.size() : End + 1;
    const std::string_view Line(Text.data() + At, End - At);
    const size_t First = Line.find_first_not_of(' ');
    if (First == std::string_view::npos || Line.substr(First, 7) != "undoid=") Out += Line;
    At = End;
  }
  return Out;
}

TEST_F(ProjectUndo, SnapshotsWhereNoSlideMovedAndEditsAfterUndoRestoreTheWholeDocument) {
  // Snapshots that leave "Times" as it was (notes, nothing at all), times
  // written into the document beside the slides, undo steps followed by new
  // edits: each state comes back as the document stood, its "Times"
  // included.
  for (uint32_t Seed : {5u, 6u, 7u}) {
    SCOPED_TRACE(Seed);
    SetUp();
    AddSlides(Project.Get(), {2000, 3000, 4000, 5000});
    Snapshot();
    std::vector<std::string> States{DocumentText(Project.Get())};
    std::mt19937 Random(Seed);
    const auto Pick = [&](int32_t Count) { return int32_t(Random() % uint32_t(Count)); };
    for (int Step = 0; Step < 40; ++Step) {
      SCOPED_TRACE(Step);
      const int32_t Count = Slides()->GetCount();
      switch (Random() % 9) {
        case 0: {  // a note: no slide moves
          const int32_t I = Pick(Count);
          Slides()->GetItem(I)->WriteString(u"::note:", u"note " + core::IntToUString(Step));
          Undo->MarkChanged(I);
          break;
        }
        case 1:  // nothing changed
          break;
        case 2:
          Slides()->GetItem(Pick(Count))->SetDuration(500 + Pick(9000));
          break;
        case 3:
          Slides()->GetItem(Pick(Count))->ChangeTransitionDuration(100 + 100 * Pick(20), true);
          break;
        case 4: {  // the document's times told before the snapshot comes
          Slides()->GetItem(0)->SetDuration(600 + Pick(9000));
          const int32_t N = Slides()->GetCount();
          for (int32_t K = 1; K <= N; ++K)
            Project->GetDocument()->WriteInteger(
                u"Times", u"opt_synchpos" + core::IntToUString(K),
                K < N ? Slides()->GetStartTimeAt(K) : Slides()->GetTotalDuration());
          break;
        }
        case 5:  // a stray time in the document, taken back by the snapshot
          Project->GetDocument()->WriteInteger(u"Times", u"opt_synchpos1", Pick(100000));
          break;
        case 6: {
          if (Count < 2) break;
          core::TRef<TSlide> Slide = Slides()->Remove(Pick(Count));
          Slides()->Insert(Pick(Count), Slide.Detach());
          break;
        }
        case 7: {  // back a step or two, then on from there
          for (int K = 1 + Pick(2); K > 0 && Undo->Undo(); --K) States.pop_back();
          ASSERT_EQ(DocumentText(Project.Get()), States.back());
          continue;
        }
        default: {  // a step back and forward again, then on from there
          if (!Undo->Undo()) break;
          ASSERT_EQ(DocumentText(Project.Get()), States[States.size() - 2]);
          ASSERT_TRUE(Undo->Redo());
          ASSERT_EQ(DocumentText(Project.Get()), States.back());
          continue;
        }
      }
      Snapshot();
      States.push_back(DocumentText(Project.Get()));
    }
    const size_t Last = States.size() - 1;
    for (size_t K = 1; K <= Last; ++K) {
      ASSERT_TRUE(Undo->Undo()) << K;
      ASSERT_EQ(DocumentText(Project.Get()), States[Last - K]) << "after undoing " << K;
    }
    EXPECT_FALSE(Undo->Undo());
    for (size_t K = 1; K <= Last; ++K) {
      ASSERT_TRUE(Undo->Redo()) << K;
      ASSERT_EQ(DocumentText(Project.Get()), States[K]) << "after redoing " << K;
    }
    TearDown();
  }
}

TEST_F(ProjectUndo, ANewSlideIsCopiedIntoTheDocumentAndBound) {
  AddSlides(Project.Get(), {1000});
  Snapshot();
  auto Slide = core::New<TSlide>(Project.Get(), false);
  Slide->WriteString(u"::MyKey:", u"mine");
  TSlide* Added = Slide.Get();
  Slides()->Insert(0, Slide.Detach());
  EXPECT_TRUE(Added->GetOwnsSection());
  Snapshot();
  EXPECT_FALSE(Added->GetOwnsSection());
  EXPECT_EQ(Added->GetSection(), Project->GetDocument()->FindSection(u"Slide1"));
  EXPECT_EQ(Project->GetDocument()->ReadString(u"Slide1", u"MyKey", u""), u"mine");
  EXPECT_FALSE(Added->UndoId.IsEmpty());
  EXPECT_EQ(GetDocumentSlideCount(Project->GetDocument()), 2);
  ASSERT_TRUE(Undo->Undo());
  EXPECT_EQ(Slides()->GetCount(), 1);
  EXPECT_EQ(Project->GetDocument()->FindSection(u"Slide2"), nullptr);
}

}  // namespace
}  // namespace project
