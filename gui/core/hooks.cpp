/*
 * Keeps hooks in singly linked chains: 256 buckets by the low byte of the message id, one chain
 * for every-message hooks and one for after-hooks. Adding pushes at the head, which gives the
 * newest-first order; removing finds a hook by owner, code and object and leaves it a reference to
 * its successor. Dispatching walks the every-message chain and then one bucket. Message ids come
 * from a counter and a registry under Lock_, apart from the chains, which take no lock.
 */
#include "gui/core/hooks.h"

#include "core/exceptions.h"
#include "core/section_guard.h"
#include "core/string_list.h"
#include "core/threads.h"
#include "core/utf8.h"

namespace gui {
namespace {

// Calls every hook of Chain that Matches, newest first. The walk holds the
// hook it stands on and its successor is read afterwards, so a call may
// unlink that hook or others (an unlinked hook keeps its successor).
template <class TMatch, class TCall>
void Walk(TMsgHook* Chain, TMatch Matches, TCall Call) {
  // A hook added by a call goes in at the head, behind the walk, and first runs at the next
  // dispatch.
  for (core::TRef<TMsgHook> hook(Chain); hook; hook = core::TRef<TMsgHook>(hook->Next))
    if (hook->Linked && Matches(hook.Get())) Call(hook.Get());
}

}  // namespace

void TMsgHook::Dispose() {
  core::FreeAndNilObj(KeptNext);
  core::TRefObject::Dispose();
}

TPrivateHookManager::TPrivateHookManager() : Lock_(core::Create<core::TCriticalSection>()) {}

// The caller holds Lock_. The new entry becomes the head of Registry_, where RegisterMessage picks
// it up.
uint32_t TPrivateHookManager::NewId(const std::string& Name) {
  auto* info = core::Create<TUserMsgInfo>(Name, NextId_++);
  info->Next = Registry_;
  Registry_ = info;
  return info->Id;
}

uint32_t TPrivateHookManager::AllocMessage() {
  core::TSectionGuard lock(Lock_);
  return NewId({});
}

uint32_t TPrivateHookManager::RegisterMessage(const std::string& Name) {
  core::TSectionGuard lock(Lock_);
  if (!Names_) {
    Names_ = core::Create<core::TStringList>();
    Names_->SetSorted(true);
  }
  const core::UString key = core::UTF8ToUTF16(Name);
  int32_t index = 0;
  if (Names_->Find(key, index)) return static_cast<TUserMsgInfo*>(Names_->GetObject(index))->Id;
  const uint32_t id = NewId(Name);
  Names_->AddObject(key, Registry_);
  return id;
}

// The chain takes over the reference the hook was created with; Unlink gives it back.
void TPrivateHookManager::Push(TMsgHook*& Chain, TMsgHook* Hook) {
  Hook->Next = Chain;
  Chain = Hook;
}

bool TPrivateHookManager::Unlink(TMsgHook*& Chain, const void* Owner, uint32_t Msg, bool MatchMsg, void* Code,
                                 void* Data) {
  // link is the pointer that leads to the hook, be it the chain's head or the Next of the hook
  // before, so both are unlinked alike.
  for (TMsgHook** link = &Chain; *link; link = &(*link)->Next) {
    TMsgHook* hook = *link;
    // A hook carries either Method or After; the adding methods pass null for the other.
    void* code = hook->Method ? reinterpret_cast<void*>(hook->Method.Code())
                              : reinterpret_cast<void*>(hook->After.Code());
    void* data = hook->Method ? hook->Method.Data() : hook->After.Data();
    if (hook->Owner != Owner || (MatchMsg && hook->Msg != Msg) || code != Code || data != Data) continue;
    *link = hook->Next;
    // A walk holding the hook still reads its successor: the hook keeps it
    // until the walk lets the hook go.
    hook->Linked = false;
    // With A, B, C chained and a walk on A, removing A and then B leaves A holding B and B holding
    // C, so the walk passes B by and still reaches C.
    hook->KeptNext = hook->Next;
    core::AddRef(hook->KeptNext);
    hook->Free();
    return true;
  }
  return false;
}

void TPrivateHookManager::AddGlobalHook(const void* Owner, THookMethod Method) {
  Push(Global_, core::Create<TMsgHook>(Owner, 0u, Method, nullptr));
}

void TPrivateHookManager::RemoveGlobalHook(const void* Owner, THookMethod Method) {
  XYL_ASSERT(Unlink(Global_, Owner, 0, false, reinterpret_cast<void*>(Method.Code()), Method.Data()),
             "THookManager: global hook not registered");
}

void TPrivateHookManager::AddHooks(const void* Owner, std::initializer_list<uint32_t> Msgs,
                                   THookMethod Method) {
  // Ids with the same low byte share a bucket (0x0100 and 0x1400 both use 0), so the whole id is
  // compared on dispatch and removal.
  for (const uint32_t msg : Msgs)
    Push(Chains_[msg & 0xFF], core::Create<TMsgHook>(Owner, msg, Method, nullptr));
}

void TPrivateHookManager::RemoveHooks(const void* Owner, std::initializer_list<uint32_t> Msgs,
                                      THookMethod Method) {
  for (const uint32_t msg : Msgs)
    XYL_ASSERT(
        Unlink(Chains_[msg & 0xFF], Owner, msg, true, reinterpret_cast<void*>(Method.Code()), Method.Data()),
        "UnHook error");
}

// Message is shared by reference and its id is read again for the second walk: an every-message
// hook that changes Msg sends the message on to the hooks of the new id.
void TPrivateHookManager::Dispatch(const void* Owner, core::TRefObject* Sender, THookMessage& Message,
                                   bool& Handled) {
  auto call = [&](TMsgHook* Hook) { Hook->Method(Sender, Message, Handled); };
  Walk(
      Global_, [&](TMsgHook* Hook) { return Hook->Owner == Owner; }, call);
  Walk(
      Chains_[Message.Msg & 0xFF],
      [&](TMsgHook* Hook) { return Hook->Owner == Owner && Hook->Msg == Message.Msg; }, call);
}

void TPrivateHookManager::AddAfterHook(const void* Owner, TAfterHookMethod Method) {
  Push(AfterChain_, core::Create<TMsgHook>(Owner, 0u, nullptr, Method));
}

void TPrivateHookManager::RemoveAfterHook(const void* Owner, TAfterHookMethod Method) {
  XYL_ASSERT(Unlink(AfterChain_, Owner, 0, false, reinterpret_cast<void*>(Method.Code()), Method.Data()),
             "THookManager: after-hook not registered");
}

void TPrivateHookManager::DispatchAfter(const void* Owner, core::TRefObject* Sender, THookMessage& Message) {
  Walk(
      AfterChain_, [&](TMsgHook* Hook) { return Hook->Owner == Owner; },
      [&](TMsgHook* Hook) { Hook->After(Sender, Message); });
}

void TPrivateHookManager::Dispose() {
  while (TUserMsgInfo* info = Registry_) {
    Registry_ = info->Next;
    info->Free();
  }
  core::FreeAndNilObj(Names_);
  core::FreeAndNilObj(Lock_);
  THookManager::Dispose();
}

THookManager* HookManager() {
  // Made on first use and left to the end of the process: hooks of objects
  // freed in static teardown still unlink from it.
  static THookManager* const manager = [] {
    THookManager* made = core::Create<TPrivateHookManager>();
    core::ReleaseAtProcessEnd([made] { made->Free(); });
    return made;
  }();
  return manager;
}

}  // namespace gui
