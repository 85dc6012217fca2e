/*
 * Turns key and mouse events into TShowAction values, following a show's options. The constructor
 * fills KeyTable, an array of 256 chain heads indexed by key code, and the three mouse actions;
 * GetKeyAction and GetMouseAction then look them up. Each chain is a linked list of TKeyMap
 * entries, owned from its head. In screen-saver mode the separate ExitEntry answers for the keys
 * instead of the table.
 */
#include "player/input_mapping.h"

#include "engine/mouse_move_detector.h"
#include "ini/ini_document.h"

namespace player {
namespace {

// Virtual-key codes of the default table.
enum : uint32_t {
  vkPause = 19,
  vkEscape = 27,
  vkSpace = 32,
  vkPageUp = 33,
  vkPageDown = 34,
  vkEnd = 35,
  vkHome = 36,
  vkLeft = 37,
  vkUp = 38,
  vkRight = 39,
  vkDown = 40,
  vkP = 80,
  vkF1 = 112,
  vkBrowserBack = 166,
  vkBrowserForward = 167,
  vkMediaNextTrack = 176,
  vkMediaPrevTrack = 177,
  vkMediaStop = 178,
  vkMediaPlayPause = 179,
};
constexpr uint32_t kCtrl = 8;

}  // namespace

// Next takes the old head before the body makes this entry the new one. The entry added last is
// therefore found first, and wins over an older one that matches the same event.
TKeyMap::TKeyMap(TKeyMap*& Chain, int32_t Kind, uint32_t Required, uint32_t Mask)
    : Next(Chain), ModifierMask(Mask), RequiredModifiers(Required), Kind(Kind) {
  Chain = this;
}

void TKeyMap::Dispose() {
  // A long chain freed link by link: no recursion as deep as the chain.
  TKeyMap* next = Next;
  Next = nullptr;
  while (next) {
    TKeyMap* after = next->Next;
    // With its link cut, the entry has no chain left to free in its own Dispose.
    next->Next = nullptr;
    next->Free();
    next = after;
  }
  core::TRefObject::Dispose();
}

TKeyMap* AddKey(TInputMappingClass* Mapping, int32_t ActionType, uint32_t Key, int32_t Kind,
                uint32_t Required, uint32_t Mask) {
  if (!Mapping || Key > 255) return nullptr;
  // The table slot goes in by reference, so the constructor itself links the entry; the caller
  // gets a pointer to it but not its ownership.
  TKeyMap* entry = core::Create<TKeyMap>(Mapping->KeyTable[Key], Kind, Required, Mask);
  entry->Action.Type = ActionType;
  return entry;
}

void ParseMouseActionName(const UString& Text, TShowAction& Action) {
  Action = TShowAction();
  if (Text == u"Exit")
    Action.Type = atExit;
  else if (Text == u"Next slide")
    Action.Type = atNextSlide;
  else if (Text == u"Prev. slide")
    Action.Type = atPrevSlide;
  else if (Text == u"Help")
    Action.Type = atHelp;
  else if (Text == u"Pause")
    Action.Type = atPause;
  else if (Text == u"Go to first")
    Action.Type = atGoToSlide;  // parameter 0: the first slide
}

TInputMappingClass::TInputMappingClass(const ini::TIniFile* Ini) {
  auto text = [&](const char16_t* Key) { return Ini ? Ini->ReadString(u"Main", Key, UString()) : UString(); };
  auto flag = [&](const char16_t* Key, bool Default) {
    return Ini ? Ini->ReadBool(u"Main", Key, Default) : Default;
  };

  ParseMouseActionName(text(u"opt_leftmouse"), LeftClick);
  ParseMouseActionName(text(u"opt_rightmouse"), RightClick);
  ParseMouseActionName(text(u"opt_dblclick"), DoubleClick);

  ScreenSaver = flag(u"opt_ssaver", false);
  if (ScreenSaver) {
    // A throwaway chain head: ExitEntry stands in no KeyTable chain, which is why Dispose frees it
    // separately.
    TKeyMap* none = nullptr;
    ExitEntry = core::Create<TKeyMap>(none, ikKeyPress, 0u, kDefaultModifierMask);
    ExitEntry->Action.Type = atExit;
  }
  if (ScreenSaver || flag(u"opt_exitonmove", false))
    MoveDetector = core::Create<engine::TMouseMoveDetector>();
  ControlPermitted = flag(u"opt_synchpermitcontrol", true);

  auto add = [&](int32_t Type, uint32_t Key, uint32_t Required = 0) {
    // The mask 14 leaves out Cmd (1): Cmd+Escape gives 1 & 14 = 0 and matches, Shift+Escape gives
    // 2 and does not.
    return AddKey(this, Type, Key, ikKeyPress, Required, kDefaultModifierMask);
  };
  add(atExit, vkEscape);
  if (ControlPermitted) {
    for (uint32_t key : {vkSpace, vkPause, vkMediaPlayPause}) add(atPause, key);
    add(atPause, vkP, kCtrl);
    add(atStop, vkMediaStop);
    for (uint32_t key : {vkLeft, vkPageUp, vkBrowserBack, vkMediaPrevTrack, vkUp}) add(atPrevSlide, key);
    for (uint32_t key : {vkRight, vkPageDown, vkBrowserForward, vkMediaNextTrack, vkDown})
      add(atNextSlide, key);
    add(atGoToSlide, vkHome)->Action.Param = 0;
    // The slide count serves as a slide number counted from 1: with 12 slides the main form goes
    // to index 11.
    add(atGoToSlide, vkEnd)->Action.Param = Ini ? Ini->ReadInteger(u"Times", u"opt_slidescount", 0) : 0;
  }
  if (!flag(u"opt_lockf1", false)) add(atHelp, vkF1);
}

void TInputMappingClass::Dispose() {
  for (TKeyMap*& head : KeyTable) core::FreeAndNilObj(head);
  core::FreeAndNilObj(ExitEntry);
  core::FreeAndNilObj(MoveDetector);
  core::TRefObject::Dispose();
}

TKeyMap* GetKeyAction(TInputMappingClass* Mapping, uint32_t Modifiers, uint32_t Key, int32_t Kind) {
  if (!Mapping) return nullptr;
  // Tested before the key code, so even a code above 255 ends a saver.
  if (Mapping->ScreenSaver) return Mapping->ExitEntry;
  if (Key > 255) return nullptr;
  for (TKeyMap* entry = Mapping->KeyTable[Key]; entry; entry = entry->Next)
    if (entry->Kind == Kind && entry->RequiredModifiers == (Modifiers & entry->ModifierMask)) return entry;
  return nullptr;
}

void GetMouseAction(TInputMappingClass* Mapping, TShowAction& Action, uint32_t State, int32_t X, int32_t Y,
                    int32_t Button, int32_t Kind) {
  Action = TShowAction();
  if (!Mapping) return;
  // A held button or modifier ends a saver at once; with State 0 the event goes on to the move
  // detector.
  if (Mapping->ScreenSaver && State != 0) {
    Action.Type = atExit;
    return;
  }
  if (Mapping->MoveDetector && Mapping->MoveDetector->IsMoved(X, Y)) {
    Action.Type = atExit;
    return;
  }
  if (Kind == mkClick && Button == mbtLeft)
    Action = Mapping->LeftClick;
  else if (Kind == mkClick && Button == mbtRight)
    Action = Mapping->RightClick;
  else if (Kind == mkDoubleClick && Button == mbtLeft)
    Action = Mapping->DoubleClick;
}

}  // namespace player
