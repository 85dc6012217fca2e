// The frame list against a plain vector model: ten thousand random
// insertions, moves, removals and height changes, in nested updates, after
// which the rows' indexes, their y positions, the content height and the
// number of Changed events must be what the model says.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/frame_list.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace list_model {

// A row whose preferred height is set by the test.
class TSizedRow : public TFrameListItem {
 public:
  TSizedRow(TFrameList* AList, int32_t AIndex, int32_t AHeight) : TFrameListItem(AList, AIndex), Preferred(AHeight) {
    InvalidateSizeCache();
    Changed(nullptr);
  }
  void SetPreferred(int32_t H) {
    Preferred = H;
    InvalidateSizeCache();
    Changed(nullptr);
  }
  int32_t Preferred;

 protected:
  int32_t MeasureHeight(int32_t) override { return Preferred; }
};

class TChangedCounter : public os::TEventHandler {
 public:
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Count += Tag == gui::ceChanged; }
};

TEST(FrameListModel, RandomEditsInNestedUpdatesMatchAVectorModel) {
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  {
    gui::THandlerScope scope;
    core::TRef<gui::TDrawFrame> frame = device->CreateRootFrame();
    auto* root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    auto* list = core::Create<TFrameList>(root->CreateChildFrame());
    list->SetSize(120, 50);
    core::TRef<TChangedCounter> counter = core::New<TChangedCounter>();
    list->GetEvents()->Add(gui::ceChanged, counter.Get());

    std::mt19937 random(20261230);
    const auto below = [&](int32_t N) { return int32_t(random() % uint32_t(N)); };
    std::vector<TSizedRow*> model;
    int32_t operations = 0, outer = 0;
    while (operations < 10000) {
      const int32_t before = counter->Count;
      list->BeginUpdate();
      const int32_t steps = 1 + below(12);
      for (int32_t s = 0; s < steps; ++s, ++operations) {
        const bool nested = below(4) == 0;
        if (nested) list->BeginUpdate();
        const int32_t kind = model.size() < 5 ? 0 : below(4);
        const int32_t count = int32_t(model.size());
        if (kind == 0) {
          const int32_t at = below(count + 1);
          model.insert(model.begin() + at, core::Create<TSizedRow>(list, at, below(40)));
        } else if (kind == 1) {
          const int32_t from = below(count);
          int32_t to = below(count);
          if (to == from) to = (from + 1) % count;  // a move to its own place changes nothing
          TSizedRow* row = model[size_t(from)];
          model.erase(model.begin() + from);
          model.insert(model.begin() + to, row);
          if (below(2))
            list->MoveItem(row, to);
          else
            row->SetIndex(to);
        } else if (kind == 2) {
          const int32_t at = below(count);
          TSizedRow* row = model[size_t(at)];
          model.erase(model.begin() + at);
          core::Free(row);
        } else {
          model[size_t(below(count))]->SetPreferred(below(40));
        }
        if (nested) list->EndUpdate();
      }
      ASSERT_EQ(counter->Count, before) << "a Changed inside an update";
      list->EndUpdate();
      ++outer;
      ASSERT_EQ(counter->Count, before + 1) << "after outer update " << outer;

      ASSERT_EQ(list->GetCount(), int32_t(model.size()));
      int32_t y = 0;
      for (size_t i = 0; i < model.size(); ++i) {
        ASSERT_EQ(list->GetItem(int32_t(i)), model[i]) << i;
        ASSERT_EQ(model[i]->ListIndex, int32_t(i));
        ASSERT_EQ(model[i]->GetPosition().Y, y) << i;
        ASSERT_EQ(model[i]->Height, model[i]->Preferred) << i;
        ASSERT_EQ(model[i]->Width, 120);
        y += model[i]->Preferred;
      }
      ASSERT_EQ(list->ContentHeight, y);
    }
    core::Free(root);
  }
  gui::ReleaseSharedControlStyles();
}

// A mark moves no row: it must neither lay the list out nor report Changed
// (which would make a list box lay itself out too); a height change must.
TEST(FrameListModel, MarksLayNothingOutAHeightChangeDoes) {
  struct TCase {
    const char* Name;
    bool InUpdate;
    int32_t Marks;      // rows marked (from the top), then
    int32_t Unmarks;    // rows unmarked again
    bool Grow;          // the first row's height changes
    int32_t Layouts;    // layouts expected
    int32_t Changes;    // Changed events expected
  };
  const TCase cases[] = {
      {"mark", false, 1, 0, false, 0, 0},
      {"mark and unmark", false, 1, 1, false, 0, 0},
      {"marks in an update", true, 5, 2, false, 0, 0},
      {"height change", false, 0, 0, true, 1, 1},
      {"marks and a height change in an update", true, 5, 0, true, 1, 1},
  };
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gui::THandlerScope scope;
    core::TRef<gui::TDrawFrame> frame = device->CreateRootFrame();
    auto* root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    auto* list = core::Create<TFrameList>(root->CreateChildFrame());
    list->SetSize(120, 50);
    list->BeginUpdate();
    std::vector<TSizedRow*> rows;
    for (int32_t i = 0; i < 8; ++i) {
      rows.push_back(core::Create<TSizedRow>(list, i, 10));
      rows.back()->SetSelectable(true);
    }
    list->EndUpdate();
    core::TRef<TChangedCounter> counter = core::New<TChangedCounter>();
    list->GetEvents()->Add(gui::ceChanged, counter.Get());
    const int32_t layouts = list->Layouts;

    if (c.InUpdate) list->BeginUpdate();
    for (int32_t i = 0; i < c.Marks; ++i) rows[size_t(i)]->SetSelected(true);
    for (int32_t i = 0; i < c.Unmarks; ++i) rows[size_t(i)]->SetSelected(false);
    if (c.Grow) rows[0]->SetPreferred(25);
    if (c.InUpdate) list->EndUpdate();

    EXPECT_EQ(list->Layouts - layouts, c.Layouts);
    EXPECT_EQ(counter->Count, c.Changes);
    for (int32_t i = 0; i < 8; ++i)
      EXPECT_EQ(bool(rows[size_t(i)]->Selected), i >= c.Unmarks && i < c.Marks) << i;
    EXPECT_EQ(rows[1]->GetPosition().Y, c.Grow ? 25 : 10);
    list->GetEvents()->RemoveHandler(counter.Get());
    core::Free(root);
  }
  gui::ReleaseSharedControlStyles();
}

}  // namespace list_model
}  // namespace lists
