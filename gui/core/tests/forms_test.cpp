#include "gui/core/forms.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "gui/core/input_types.h"

namespace gui {
namespace {

std::vector<std::string>* g_Log = nullptr;

// A controller without window: it applies nothing itself (every setter
// answers false), so the form applies its changes with update records.
class TFormsFakeController : public TFormController {
 public:
  explicit TFormsFakeController(TKrForm* Form) : TFormController(Form) {}
  void GetDefaultBounds(core::TRect& Rect) override { Rect = {10, 20, 110, 220}; }
  bool SetBounds(const core::TRect&) override { return false; }
  bool SetCaption(const core::UString&) override { return false; }
  bool SetCursor(int32_t) override { return false; }
  bool SetVisible(bool) override { return false; }
  bool SetUnowned(bool) override { return false; }
  bool SetWindowState(int32_t) override { return false; }
  bool SetFormKind(int32_t) override { return false; }
  bool SetBorderIcons(uint32_t) override { return false; }
  void Activate() override {
    if (g_Log) g_Log->push_back("activate " + std::to_string(Handle));
  }
  void Flash() override {
    if (g_Log) g_Log->push_back("flash " + std::to_string(Handle));
  }
  void Close() override {
    int32_t action = caHide;
    Form()->GetCloseAction(action);
    if (action == caHide) Form()->Hide();
  }
  void GetClientRect(core::TRect& Rect) override { Rect = {0, 0, Form()->Width() - 4, Form()->Height() - 20}; }
  core::TPoint ScreenToClient(core::TPoint P) override {
    return {P.X - Form()->Bounds().Left - 2, P.Y - Form()->Bounds().Top - 18};
  }
  uintptr_t GetHandle() override { return Handle; }
  uintptr_t Handle = 0;
};

void FormsMakeFake(TKrForm* Form) { new TFormsFakeController(Form); }

// Records the events of a form.
class TFormsListener : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    auto* form = static_cast<TKrForm*>(Sender);
    std::string entry = "event " + std::to_string(Tag);
    if (Tag == feAdjustBounds) {
      auto* data = static_cast<TAdjustBoundsData*>(Param);
      data->Rect.Right = data->Rect.Left + 50;  // listeners may change the proposal
    } else if (Tag == fuPosition + 1 || Tag == fuSize + 1) {
      entry += " " + std::to_string(form->Bounds().Left) + "," + std::to_string(form->Bounds().Top) + " " +
               std::to_string(form->Width()) + "x" + std::to_string(form->Height());
    } else if (Tag == feKeyboard) {
      auto* data = static_cast<TKeybordData*>(Param);
      entry += " key " + std::to_string(data->Key);
      if (data->Key == 'Q') data->Key = 0;
    }
    Log.push_back(entry);
  }
  std::vector<std::string> Log;
};

class Forms : public ::testing::Test {
 protected:
  void SetUp() override { g_Log = &Log; }
  void TearDown() override { g_Log = nullptr; }
  TKrForm* NewForm(uintptr_t Handle = 0) {
    auto* form = core::Create<TKrForm>(&FormsMakeFake);
    static_cast<TFormsFakeController*>(form->Controller())->Handle = Handle;
    return form;
  }
  std::vector<std::string> Log;
};

TEST_F(Forms, ANewFormHasItsDefaults) {
  const int32_t before = FormCount();
  TKrForm* form = NewForm(7);
  EXPECT_EQ(FormCount(), before + 1);
  EXPECT_EQ(FirstForm(), form);
  EXPECT_EQ(form->Bounds(), (core::TRect{10, 20, 110, 220}));
  EXPECT_EQ(form->FormKind(), 1);
  EXPECT_EQ(form->BorderIcons(), 7u);
  EXPECT_EQ(form->WindowState(), 0);
  EXPECT_FALSE(form->Visible());
  EXPECT_EQ(form->FormColor() >> 24, 0xFFu);
  EXPECT_EQ(FindFormByHandle(7), form);
  EXPECT_EQ(FindFormByHandle(8), nullptr);
  EXPECT_EQ(form->ClientSize(), (core::TPoint{96, 180}));
  EXPECT_TRUE(form->IsPointInClient({12, 38}));
  EXPECT_FALSE(form->IsPointInClient({12 + 96, 38}));
  form->Free();
  EXPECT_EQ(FormCount(), before);
  EXPECT_EQ(FindFormByHandle(7), nullptr);
}

TEST_F(Forms, SetBoundsProposesThenFiresSizeBeforePosition) {
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFormsListener>();
  form->Events()->AddCodes({feAdjustBounds, fuPosition + 1, fuSize + 1}, listener);
  form->SetBounds({30, 40, 330, 140});
  EXPECT_EQ(form->Bounds(), (core::TRect{30, 40, 80, 140}));
  // Every field is changed before the first notice.
  const std::vector<std::string> want = {"event 23", "event 8 30,40 50x100", "event 7 30,40 50x100"};
  EXPECT_EQ(listener->Log, want);
  // Only what changed fires.
  listener->Log.clear();
  form->SetBounds({60, 40, 1000, 140});
  const std::vector<std::string> moved = {"event 23", "event 7 60,40 50x100"};
  EXPECT_EQ(listener->Log, moved);
  listener->Log.clear();
  form->SetBounds({60, 40, 0, 140});
  EXPECT_EQ(listener->Log, std::vector<std::string>{"event 23"});
  form->Free();
  listener->Free();
}

TEST_F(Forms, TheFirstRecordOfAKindWinsAndNotificationsFollowInOrder) {
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFormsListener>();
  form->Events()->AddCodes({fuCaption + 1, fuVisible + 1, fuWindowState + 1}, listener);
  TFormUpdate u[4];
  u[0].Kind = fuCaption;
  u[0].Caption = u"first";
  u[1].Kind = fuVisible;
  u[1].Visible = true;
  u[2].Kind = fuCaption;
  u[2].Caption = u"second";
  u[3].Kind = fuWindowState;
  u[3].WindowState = wsNormal;  // unchanged: no notice
  form->ApplyUpdates(u, 4);
  EXPECT_EQ(form->Caption(), u"first");
  EXPECT_TRUE(form->Visible());
  const std::vector<std::string> want = {"event 3", "event 6", "event 3"};
  EXPECT_EQ(listener->Log, want);
  TFormUpdate bad;
  bad.Kind = fuCaptureChanged;
  EXPECT_THROW(form->ApplyUpdates(&bad, 1), core::EAssertionFailed);
  bad.Kind = 13;
  EXPECT_THROW(form->ApplyUpdates(&bad, 1), core::EAssertionFailed);
  bad.Kind = -1;
  EXPECT_THROW(form->ApplyUpdates(&bad, 1), core::EAssertionFailed);
  EXPECT_THROW(form->ApplyUpdates(u, 0), core::EAssertionFailed);
  EXPECT_EQ(form->Caption(), u"first");
  form->Free();
  listener->Free();
}

TEST_F(Forms, AKeyboardListenerMaySuppressTheKey) {
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFormsListener>();
  form->Events()->AddCodes({feKeyboard}, listener);
  uint16_t key = 'Q';
  form->KeyboardMessage(0, key, kkKeyDown);
  EXPECT_EQ(key, 0);
  key = 'W';
  form->KeyboardMessage(0, key, kkKeyDown);
  EXPECT_EQ(key, 'W');
  form->Free();
  listener->Free();
}

// A controller that hands its window's first input to the form while the form
// is still being made: from its own constructor (a key, which a listener the
// controller subscribed suppresses) and from the bounds query (a mouse press
// and a wheel turn).
TEST_F(Forms, InputReachingAFormWhileItsControllerIsMadeIsTaken) {
  static TFormsListener* listener = nullptr;
  static uint16_t typed = 0;
  struct TEager final : TFormsFakeController {
    explicit TEager(TKrForm* Form) : TFormsFakeController(Form) {
      Form->Events()->AddCodes({feKeyboard}, listener);
      uint16_t key = 'Q';
      Form->KeyboardMessage(ssShift, key, kkKeyDown);
      typed = key;
    }
    void GetDefaultBounds(core::TRect& Rect) override {
      Form()->MouseMessage(ssLeft, 3, 4, mbLeft, maDown);
      Form()->MouseWheelMessage(0, 5, 6, 1);
      TFormsFakeController::GetDefaultBounds(Rect);
    }
  };
  listener = core::Create<TFormsListener>();
  typed = 'Q';
  auto* form = core::Create<TKrForm>([](TKrForm* F) { new TEager(F); });
  EXPECT_EQ(typed, 0);
  EXPECT_EQ(listener->Log, std::vector<std::string>{"event " + std::to_string(feKeyboard) + " key 81"});
  EXPECT_EQ(form->Bounds(), (core::TRect{10, 20, 110, 220}));
  // The form goes on taking input as any other.
  uint16_t key = 'W';
  form->KeyboardMessage(0, key, kkKeyDown);
  EXPECT_EQ(key, 'W');
  EXPECT_EQ(listener->Log.size(), 2u);
  form->Free();
  listener->Free();
  listener = nullptr;
}

// A listener that frees the form during a key event (a close that frees it).
TEST_F(Forms, AListenerMayFreeTheFormDuringAKeyEvent) {
  struct TFreeing : os::TEventHandler {
    void HandleEvent(core::TRefObject* Sender, int32_t, void* Param) override {
      static_cast<TKeybordData*>(Param)->Key = 0;
      static_cast<TKrForm*>(Sender)->Free();
    }
  };
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFreeing>();
  form->Events()->AddCodes({feKeyboard}, listener);
  const int32_t before = FormCount();
  uint16_t key = 'A';
  form->KeyboardMessage(0, key, kkKeyDown);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(FormCount(), before - 1);
  listener->Free();
}

// A mouse or wheel listener that frees the form (a click that closes it): the
// listeners subscribed before it still get the event's record as it was.
TEST_F(Forms, ListenersAfterOneThatFreesTheFormDuringAMouseOrWheelEventReadItsRecord) {
  struct TFreeing : os::TEventHandler {
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override { static_cast<TKrForm*>(Sender)->Free(); }
  };
  struct TReading : os::TEventHandler {
    void HandleEvent(core::TRefObject*, int32_t Tag, void* Param) override {
      if (Tag == feMouse) {
        const auto* d = static_cast<const TMouseData*>(Param);
        Seen.push_back({d->Shift, d->X, d->Y, d->Button, d->Kind});
      } else {
        const auto* d = static_cast<const TMouseWheelData*>(Param);
        Seen.push_back({d->Shift, d->X, d->Y});
      }
    }
    std::vector<std::vector<int64_t>> Seen;
  };
  for (const bool wheel : {false, true}) {
    TKrForm* form = NewForm();
    auto* reader = core::Create<TReading>();
    auto* freeing = core::Create<TFreeing>();
    const int32_t code = wheel ? feWheel : feMouse;
    form->Events()->Add(code, reader);
    form->Events()->Add(code, freeing);  // newer: called first
    const int32_t before = FormCount();
    if (wheel)
      form->MouseWheelMessage(ssCtrl, 7, 8, 1);
    else
      form->MouseMessage(ssLeft, 7, 8, mbLeft, maDown);
    EXPECT_EQ(FormCount(), before - 1);
    const std::vector<int64_t> expected =
        wheel ? std::vector<int64_t>{ssCtrl, 7, 8} : std::vector<int64_t>{ssLeft, 7, 8, mbLeft, maDown};
    EXPECT_EQ(reader->Seen, std::vector<std::vector<int64_t>>{expected}) << "wheel " << wheel;
    reader->Free();
    freeing->Free();
  }
}

// The same for a key event: the listener after the one that frees the form
// reads the record and changes its key, which the caller gets back.
TEST_F(Forms, AListenerAfterOneThatFreesTheFormDuringAKeyEventReadsAndChangesItsRecord) {
  struct TFreeing : os::TEventHandler {
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override { static_cast<TKrForm*>(Sender)->Free(); }
  };
  struct TReading : os::TEventHandler {
    void HandleEvent(core::TRefObject*, int32_t, void* Param) override {
      auto* d = static_cast<TKeybordData*>(Param);
      Seen = {d->Shift, d->Key, d->Kind};
      d->Key = 'Z';
    }
    std::vector<int64_t> Seen;
  };
  TKrForm* form = NewForm();
  auto* reader = core::Create<TReading>();
  auto* freeing = core::Create<TFreeing>();
  form->Events()->Add(feKeyboard, reader);
  form->Events()->Add(feKeyboard, freeing);  // newer: called first
  const int32_t before = FormCount();
  uint16_t key = 'A';
  form->KeyboardMessage(ssShift, key, kkKeyDown);
  EXPECT_EQ(FormCount(), before - 1);
  EXPECT_EQ(reader->Seen, (std::vector<int64_t>{ssShift, 'A', kkKeyDown}));
  EXPECT_EQ(key, 'Z');
  reader->Free();
  freeing->Free();
}

// A key listener that raises: the exception reaches the caller and the form's
// hold of itself ends with it, so a release then frees the form at once.
TEST_F(Forms, AKeyListenerThatRaisesEndsTheFormsHold) {
  struct TRaising : os::TEventHandler {
    void HandleEvent(core::TRefObject*, int32_t, void*) override { throw std::runtime_error("key"); }
  };
  TKrForm* form = NewForm();
  auto* listener = core::Create<TRaising>();
  form->Events()->AddCodes({feKeyboard}, listener);
  const int32_t before = FormCount();
  uint16_t key = 'A';
  EXPECT_THROW(form->KeyboardMessage(0, key, kkKeyDown), std::runtime_error);
  form->Free();
  EXPECT_EQ(FormCount(), before - 1);
  listener->Free();
}

// A listener that frees the form and then raises: the form goes when the
// exception leaves the key event, not before and not never.
TEST_F(Forms, AKeyListenerThatFreesTheFormAndRaisesFreesItOnTheWayOut) {
  struct TFreeingRaising : os::TEventHandler {
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
      static_cast<TKrForm*>(Sender)->Free();
      throw std::runtime_error("key");
    }
  };
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFreeingRaising>();
  form->Events()->AddCodes({feKeyboard}, listener);
  const int32_t before = FormCount();
  uint16_t key = 'A';
  EXPECT_THROW(form->KeyboardMessage(0, key, kkKeyDown), std::runtime_error);
  EXPECT_EQ(FormCount(), before - 1);
  listener->Free();
}

// Key events nested deeper than the form's cheap hold reaches (a listener
// that types the next key itself): the deepest frees the form, which stays
// for every level still running and goes when the outermost returns; each
// level gets the key the level inside it left. Raising at the deepest level
// instead unwinds every level and still frees the form once.
class TNestingTyper : public os::TEventHandler {
 public:
  void HandleEvent(core::TRefObject* Sender, int32_t, void* Param) override {
    auto* form = static_cast<TKrForm*>(Sender);
    auto* data = static_cast<TKeybordData*>(Param);
    if (++Depth < kDeepest) {
      uint16_t key = data->Key;
      form->KeyboardMessage(0, key, kkKeyDown);
      // The form is alive still: a level outside this one holds it.
      Alive = Alive && FormCount() == Count;
      data->Key = uint16_t(key + 1);
    } else {
      form->Free();
      if (Raise) throw std::runtime_error("deepest");
      data->Key = 0;
    }
  }
  static constexpr int32_t kDeepest = 300;  // well past the 255 nested cheap holds
  int32_t Depth = 0, Count = 0;
  bool Raise = false, Alive = true;
};

TEST_F(Forms, KeyEventsNestedDeeplyKeepTheFormFreedInsideUntilTheOutermostEnds) {
  for (const bool raise : {false, true}) {
    TKrForm* form = NewForm();
    auto* listener = core::Create<TNestingTyper>();
    listener->Raise = raise;
    form->Events()->AddCodes({feKeyboard}, listener);
    const int32_t before = FormCount();
    listener->Count = before;
    uint16_t key = 'A';
    if (raise) {
      EXPECT_THROW(form->KeyboardMessage(0, key, kkKeyDown), std::runtime_error);
    } else {
      form->KeyboardMessage(0, key, kkKeyDown);
      EXPECT_EQ(key, TNestingTyper::kDeepest - 1);
      EXPECT_TRUE(listener->Alive);
    }
    EXPECT_EQ(listener->Depth, TNestingTyper::kDeepest);
    EXPECT_EQ(FormCount(), before - 1) << "raise " << raise;
    listener->Free();
  }
}

// The size notice frees the form: its own size step after the notice must not touch it.
TEST_F(Forms, AListenerMayFreeTheFormDuringASizeCommand) {
  struct TFreeing : os::TEventHandler {
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override { static_cast<TKrForm*>(Sender)->Free(); }
  };
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFreeing>();
  form->Events()->AddCodes({fuSize + 1}, listener);
  const int32_t before = FormCount();
  form->DoCommand(fuSize);
  EXPECT_EQ(FormCount(), before - 1);
  listener->Free();
}

TEST_F(Forms, ActivatingAFormWithAModalChildFlashesTheChild) {
  TKrForm* owner = NewForm(1);
  TKrForm* child = NewForm(2);
  // The child's modal run: the owner's modal child is set while it is visible.
  auto* listener = core::Create<TFormsListener>();
  owner->Events()->AddCodes({fuActivated + 1}, listener);
  struct THideOnShow : os::TEventHandler {
    TKrForm* Owner = nullptr;
    bool Tried = false;
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
      auto* form = static_cast<TKrForm*>(Sender);
      if (!form->Visible() || Tried) return;
      Tried = true;
      TFormUpdate activate;
      activate.Kind = fuActivated;
      Owner->ApplyUpdates(&activate, 1);
      // A second modal child is refused while the first runs.
      TKrForm* other = core::Create<TKrForm>(&FormsMakeFake);
      other->ShowModal(Owner);
      EXPECT_FALSE(other->Visible());
      other->Free();
      // The owner refuses to close.
      Owner->Close();
      form->Hide();
    }
  };
  auto* hider = core::Create<THideOnShow>();
  hider->Owner = owner;
  child->Events()->AddCodes({fuVisible + 1}, hider);
  owner->SetVisible(true);
  child->ShowModal(owner);
  EXPECT_TRUE(hider->Tried);
  EXPECT_FALSE(owner->Active());
  EXPECT_TRUE(owner->Visible());
  EXPECT_EQ(owner->Controller()->ModalChild(), nullptr);
  const std::vector<std::string> want = {"activate 2", "flash 2", "activate 1"};
  EXPECT_EQ(Log, want);
  EXPECT_TRUE(listener->Log.empty());
  // Without a modal child the owner becomes active.
  TFormUpdate activate;
  activate.Kind = fuActivated;
  owner->ApplyUpdates(&activate, 1);
  EXPECT_TRUE(owner->Active());
  EXPECT_EQ(listener->Log, std::vector<std::string>{"event 1"});
  child->Free();
  owner->Free();
  hider->Free();
  listener->Free();
}

TEST_F(Forms, ShowModalOfAVisibleFormReturnsAtOnce) {
  TKrForm* form = NewForm();
  form->SetVisible(true);
  form->ShowModal(nullptr);  // would loop while visible
  EXPECT_TRUE(form->Visible());
  form->Show(nullptr);
  EXPECT_FALSE(form->Popup());
  form->Hide();
  form->Show(nullptr);
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(form->Popup());
  form->SetVisible(true);
  EXPECT_FALSE(form->Popup());
  form->Close();
  EXPECT_FALSE(form->Visible());
  form->Free();
}

TEST_F(Forms, ACloseActionOfNothingChangesNothing) {
  struct TStayingForm : TKrForm {
    using TKrForm::TKrForm;
    void GetCloseAction(int32_t& Action) override { Action = caNone; }
  };
  auto* form = core::Create<TStayingForm>(&FormsMakeFake);
  form->SetVisible(true);
  form->Close();
  EXPECT_TRUE(form->Visible());
  form->Free();
}

TEST_F(Forms, TheListenersSeeTheFormBeingDestroyed) {
  TKrForm* form = NewForm();
  auto* listener = core::Create<TFormsListener>();
  form->Events()->AddCodes({feDestroying}, listener);
  auto* owned = core::Create<TFormsListener>();
  form->OwnedObjects()->Add(owned);
  form->Free();
  EXPECT_EQ(listener->Log, std::vector<std::string>{"event 0"});
  listener->Free();
}

TEST_F(Forms, TheFormColourIsTheOneSet) {
  uint32_t color = 0;
  const bool wasSet = GetFormColor(color);
  (void)wasSet;
  SetFormColor(0x12, 0x34, 0x56);
  EXPECT_TRUE(GetFormColor(color));
  EXPECT_EQ(color, 0x123456u);
  TKrForm* form = NewForm();
  EXPECT_EQ(form->FormColor(), 0xFF123456u);
  form->Free();
}

TEST_F(Forms, TheProcessWideFactoryIsSetOnce) {
  EXPECT_THROW(core::Create<TKrForm>(), core::EAssertionFailed);
  SetControllerFactory(&FormsMakeFake);
  EXPECT_THROW(SetControllerFactory(&FormsMakeFake), core::EAssertionFailed);
  TKrForm* form = core::Create<TKrForm>();
  EXPECT_NE(form->Controller(), nullptr);
  form->Free();
}

}  // namespace
}  // namespace gui
