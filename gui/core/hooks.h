// Message hooks: a process-wide registry in which any object hooks the
// messages that reach the windows of an owner (the application's hidden
// window, a form's window), by message id, for every message, or after the
// message was handled; and the private message ids of the process.
//
// Dispatch never stops at the first hook: every hook whose owner and id
// match runs, newest first, also after one has set Handled. A hook is held
// for the time of its call and the walk reads its successor afterwards, so a
// hook may remove itself or others while it runs.
//
// Threads: hooks are added, removed and dispatched on the GUI thread (no
// lock); AllocMessage and RegisterMessage may be called from any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace core {
class TCriticalSection;
class TStringList;
}  // namespace core

namespace gui {

// The message a hook sees; Result is what the window procedure answers when
// a hook sets Handled.
struct THookMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
};

using THookMethod = core::TKeptMethod<void(core::TRefObject* Sender, THookMessage& Message, bool& Handled)>;
using TAfterHookMethod = core::TKeptMethod<void(core::TRefObject* Sender, THookMessage& Message)>;

// The first private message id (the program's range above the window system's own).
constexpr uint32_t kFirstPrivateMessage = 0x0400 + 0x1000;

// One registered hook.
class TMsgHook : public core::TRefObject {
 public:
  TMsgHook(const void* Owner, uint32_t Msg, THookMethod Method, TAfterHookMethod After)
      : Owner(Owner), Msg(Msg), Method(Method), After(After) {}
  void Dispose() override;
  TMsgHook* Next = nullptr;
  // Set once the hook is taken out of its chain: a reference to the hook that
  // followed it, so a walk standing on this hook still reaches the rest of the
  // chain when that successor is taken out too. Released with the hook.
  TMsgHook* KeptNext = nullptr;
  bool Linked = true;  // false once taken out: a walk standing before it skips it
  const void* const Owner;  // compared by identity
  const uint32_t Msg;       // unused in the every-message and after chains
  const THookMethod Method;
  const TAfterHookMethod After;
};

// A registered private id (Name empty: anonymous).
class TUserMsgInfo : public core::TRefObject {
 public:
  TUserMsgInfo(std::string Name, uint32_t Id) : Name(std::move(Name)), Id(Id) {}
  TUserMsgInfo* Next = nullptr;
  const std::string Name;
  const uint32_t Id;
};

class THookManager : public core::TRefObject {
 public:
  // A new private id; ids are never reused while the process runs.
  virtual uint32_t AllocMessage() = 0;
  // The private id of Name (the same one for every call with the name).
  virtual uint32_t RegisterMessage(const std::string& Name) = 0;
  virtual void AddGlobalHook(const void* Owner, THookMethod Method) = 0;
  // Removing what is not registered (same owner and method) fails an assertion.
  virtual void RemoveGlobalHook(const void* Owner, THookMethod Method) = 0;
  virtual void AddHooks(const void* Owner, std::initializer_list<uint32_t> Msgs, THookMethod Method) = 0;
  // Each id's first hook of Owner with the same method (code and object:
  // two objects of one class hooking one owner keep their own hooks) goes; a
  // missing one fails the assertion "UnHook error".
  virtual void RemoveHooks(const void* Owner, std::initializer_list<uint32_t> Msgs, THookMethod Method) = 0;
  // The every-message hooks of Owner, then those of Message.Msg, newest first.
  virtual void Dispatch(const void* Owner, core::TRefObject* Sender, THookMessage& Message,
                        bool& Handled) = 0;
  virtual void AddAfterHook(const void* Owner, TAfterHookMethod Method) = 0;
  virtual void RemoveAfterHook(const void* Owner, TAfterHookMethod Method) = 0;
  virtual void DispatchAfter(const void* Owner, core::TRefObject* Sender, THookMessage& Message) = 0;
};

class TPrivateHookManager final : public THookManager {
 public:
  TPrivateHookManager();
  uint32_t AllocMessage() override;
  uint32_t RegisterMessage(const std::string& Name) override;
  void AddGlobalHook(const void* Owner, THookMethod Method) override;
  void RemoveGlobalHook(const void* Owner, THookMethod Method) override;
  void AddHooks(const void* Owner, std::initializer_list<uint32_t> Msgs, THookMethod Method) override;
  void RemoveHooks(const void* Owner, std::initializer_list<uint32_t> Msgs, THookMethod Method) override;
  void Dispatch(const void* Owner, core::TRefObject* Sender, THookMessage& Message, bool& Handled) override;
  void AddAfterHook(const void* Owner, TAfterHookMethod Method) override;
  void RemoveAfterHook(const void* Owner, TAfterHookMethod Method) override;
  void DispatchAfter(const void* Owner, core::TRefObject* Sender, THookMessage& Message) override;

 protected:
  // Frees the id registry; hooks still registered are their owners' to remove.
  void Dispose() override;

 private:
  static void Push(TMsgHook*& Chain, TMsgHook* Hook);
  // Unlinks and releases the first hook of Chain matching; false when none.
  static bool Unlink(TMsgHook*& Chain, const void* Owner, uint32_t Msg, bool MatchMsg, void* Code,
                     void* Data);
  uint32_t NewId(const std::string& Name);

  core::TCriticalSection* Lock_ = nullptr;  // guards the registry
  TUserMsgInfo* Registry_ = nullptr;
  uint32_t NextId_ = kFirstPrivateMessage;
  core::TStringList* Names_ = nullptr;  // sorted, created on first named registration
  TMsgHook* Chains_[256] = {};
  TMsgHook* Global_ = nullptr;
  TMsgHook* AfterChain_ = nullptr;
};

// The process's hook manager (made on first use, freed at exit).
THookManager* HookManager();

}  // namespace gui
