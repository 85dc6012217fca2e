// TRefObject: the reference-counted root of nearly every class of the system,
// and TRef<T>, the owning handle that C++ code holds it by.
//
// Ownership
//   - An object is created with a count of 1 by New<T>() (a TRef that owns that
//     reference) or Create<T>() (a raw pointer that owns it). Both run the
//     after-construction check; always create objects through them.
//   - Free()/Destroy() and _Release() drop one reference. The last one runs the
//     virtual Dispose() exactly once and frees the memory.
//   - Dispose() is where a class frees what it owns, ending with the inherited
//     Dispose(). No class frees what it owns in a destructor of its own.
//   - A raw TRefObject* is a borrowed reference unless a contract says otherwise.
//
// Checks (each raises EAssertionFailed, see core/exceptions.h)
//   - a free that takes the count below 0: "Dupliacte free or _release at <class>"
//   - an exception escaping Dispose: "Unhandled Exception at \"<class>\" Disposing"
//   - a Dispose override that does not chain to the root:
//     "Error: inherited <class>.Dispose not called!"
//   - a two-step constructor that never calls Create():
//     "No Inherited Create call at <class>"
//
// Every live object is kept in one process-wide chain; at process end the leak
// report "memleaks.txt" lists what is still alive unless LeakReportOff is set.
// Objects created while LeakReportOff is set (and KeepInstanceChain is not)
// stay out of the chain, since nothing would read it: programs that switch the
// report off pay no chain lock.
// Reference counts are atomic; the chain is guarded by one lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace core {

struct TGuid {
  uint32_t D1;
  uint16_t D2, D3;
  uint8_t D4[8];
  bool operator==(const TGuid&) const = default;
};

constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = int32_t(0x80004002u);
// The identifier of the base interface every object answers to.
constexpr TGuid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class TRefObject {
 public:
  enum TFlag : uint8_t { flagCreated = 1, flagConstructed = 2, flagDisposed = 4, flagReleasedInHold = 8 };

  TRefObject();
  TRefObject(const TRefObject&) = delete;
  TRefObject& operator=(const TRefObject&) = delete;

  // Drops one reference; the last one disposes and frees the object.
  void Free() { Destroy(); }
  void Destroy();

  // Atomically adds a reference; answers the new count.
  int32_t _AddRef();
  // Adds a reference only while the object still has one: false once the last
  // reference is gone (the object is being disposed). For holders that know
  // the object without owning it.
  bool TryAddRef();
  // Atomically drops a reference; at 0 the object is disposed and freed.
  // Answers the decremented count.
  int32_t _Release();

  int32_t RefCount() const { return RefCount_.load(std::memory_order_acquire); }
  uint8_t Flags() const { return Flags_; }
  // The unqualified class name of the dynamic type.
  std::string ClassName() const;
  // The bytes allocated for the instance (0 for an object not created on the
  // heap). Found also when the root is not the first base of its class.
  size_t InstanceSize() const { return InstanceSize_; }

  // S_OK with Out set when the object answers to the interface, else E_NOINTERFACE.
  virtual int32_t QueryInterface(const TGuid& Iid, void** Out);

  // The check at the end of a constructor chain; New and Create run it.
  // Descendants may extend it for work that needs the whole object made
  // (starting a thread that calls virtual methods), calling it first.
  virtual void AfterConstruction();

  static void* operator new(size_t Size);
  static void operator delete(void* Memory);

 protected:
  struct TDeferCreate {};
  // For classes that construct in two steps: the root Create() must then be
  // called by the descendant itself before construction ends.
  explicit TRefObject(TDeferCreate);
  void Create();

  virtual void Dispose();
  virtual ~TRefObject();

  // For a class that places its instances itself (from a core::TSlotPool):
  // its operator new hands Memory of Size bytes through AdoptInstanceMemory,
  // which makes it what the root operator new makes (cleared, claimed by the
  // root constructor as a heap instance of Size bytes); its operator delete
  // calls ForgetInstanceMemory before the memory goes back.
  static void* AdoptInstanceMemory(void* Memory, size_t Size);
  static void ForgetInstanceMemory(void* Memory);

  // Keeps the object alive across a walk over its own data that calls out
  // (an event list's Notify), as a reference held for the walk would: a last
  // release during a hold does nothing yet; the outermost hold's end then
  // disposes and frees the object. Cheaper than a reference (not atomic):
  // only for objects that one thread uses and releases. False when holds are
  // nested too deeply; the caller then adds a reference instead.
  // Inline: an event list holds itself around every Notify.
  bool HoldMemory() {
    if (HoldDepth_ == UINT8_MAX) return false;
    ++HoldDepth_;
    return true;
  }
  // Ends a hold; false when that disposed and freed the object (it must not
  // be touched).
  bool EndMemoryHold() {
    if (--HoldDepth_ != 0 || !(Flags_ & flagReleasedInHold)) return true;
    return EndReleasedHold();
  }
  // The same pair for a walk that finds the object unheld, without counting:
  // HoldFirstMemory only while MemoryHeld() is false, and its end after
  // every hold begun inside it has ended (the depth is then 1 again).
  bool MemoryHeld() const { return HoldDepth_ != 0; }
  void HoldFirstMemory() { HoldDepth_ = 1; }
  bool EndFirstMemoryHold() {
    HoldDepth_ = 0;
    if (!(Flags_ & flagReleasedInHold)) return true;
    return EndReleasedHold();
  }

  // Returns the memory of a disposed instance: the last step of the last
  // release, after Dispose. Nothing while the object has owners again; an
  // object not made on the heap only leaves the live-instance chain. A class
  // may override it to keep the memory for a while (handlers that must stay
  // addressable until the event they run in returns); it then calls this
  // root version itself later, exactly once.
  virtual void FreeInstance();

 private:
  friend class TLeakWalker;
  void DisposeLastReference(int32_t Count);
  // The end of the outermost hold after a last release was put off.
  bool EndReleasedHold();

  std::atomic<int32_t> RefCount_{0};
  uint8_t Flags_ = 0;
  uint8_t DestroyDepth_ = 0;
  uint8_t HoldDepth_ = 0;  // HoldMemory calls not yet ended
  // In the live-instance chain: 0 no, 1 linked (its constructors may still
  // run), 2 linked and made whole (AfterConstruction ran). A count of the
  // chain's class names taken while other threads make objects reads only
  // the whole ones: the others' class is still being written.
  std::atomic<uint8_t> Linked_{0};
  size_t InstanceSize_ = 0;
  TRefObject* PrevInstance_ = nullptr;
  TRefObject* NextInstance_ = nullptr;
};

// Nil-safe reference operations.
inline int32_t AddRef(TRefObject* Object) { return Object ? Object->_AddRef() : 0; }
inline void Free(TRefObject* Object) {
  if (Object) Object->Free();
}

// Frees the object held in Reference and clears it; true when there was one.
template <class T>
bool FreeAndNilObj(T*& Reference) {
  T* object = Reference;
  if (!object) return false;
  Reference = nullptr;
  object->Free();
  return true;
}
// The same, without an answer.
template <class T>
void FreeAndClearRef(T*& Reference) {
  FreeAndNilObj(Reference);
}

// An owning handle: holds one reference, dropped when the handle goes.
template <class T>
class TRef {
 public:
  TRef() = default;
  TRef(std::nullptr_t) {}
  // Shares a borrowed object: adds a reference of the handle's own.
  explicit TRef(T* Object) : Object_(Object) { AddRef(Object_); }
  // Takes over a reference the caller owns (Create<T>(), a raw owning field).
  static TRef Adopt(T* Object) {
    TRef r;
    r.Object_ = Object;
    return r;
  }
  TRef(const TRef& Other) : Object_(Other.Object_) { AddRef(Object_); }
  TRef(TRef&& Other) noexcept : Object_(std::exchange(Other.Object_, nullptr)) {}
  template <class U>
  TRef(const TRef<U>& Other) : Object_(Other.Get()) {
    AddRef(Object_);
  }
  template <class U>
  TRef(TRef<U>&& Other) noexcept : Object_(Other.Detach()) {}
  ~TRef() { core::Free(Object_); }

  TRef& operator=(TRef Other) noexcept {
    std::swap(Object_, Other.Object_);
    return *this;
  }

  T* Get() const { return Object_; }
  T* operator->() const { return Object_; }
  T& operator*() const { return *Object_; }
  explicit operator bool() const { return Object_ != nullptr; }
  // Hands the reference to the caller, who now owns it.
  T* Detach() { return std::exchange(Object_, nullptr); }
  void Reset() { TRef().swap(*this); }
  void swap(TRef& Other) noexcept { std::swap(Object_, Other.Object_); }

  friend bool operator==(const TRef& A, const TRef& B) { return A.Object_ == B.Object_; }
  friend bool operator==(const TRef& A, std::nullptr_t) { return A.Object_ == nullptr; }

 private:
  T* Object_ = nullptr;
};

// Creates an object with a count of 1, owned by the returned pointer.
template <class T, class... A>
T* Create(A&&... Args) {
  T* object = new T(std::forward<A>(Args)...);
  // A failed check leaves the half-made object in the chain, where the leak
  // report shows it, rather than freeing memory whose state is unknown.
  object->AfterConstruction();
  return object;
}
// Creates an object with a count of 1, owned by the returned handle.
template <class T, class... A>
TRef<T> New(A&&... Args) {
  return TRef<T>::Adopt(Create<T>(std::forward<A>(Args)...));
}

// --- Leak report -------------------------------------------------------------

// False when the program is loaded; each program's main body sets it true as
// its first step, so only builds that leave it false write the report (and
// keep the chain for it).
extern std::atomic<bool> LeakReportOff;
// Keeps the chain even with the report off (for tests that count live objects).
extern std::atomic<bool> KeepInstanceChain;

// True in the builds that write the leak report at exit: the debug builds
// (no NDEBUG), where a leak is a fault to see; a release build never leaves a
// file in the user's folder nor starts a viewer.
bool LeakReportInThisBuild();
// The first step of each program's main body: sets LeakReportOff unless this
// build writes the report. Before any object is made, so a release program
// keeps no chain at all.
void SetLeakReportForBuild();

// Writes "memleaks.txt" in the current folder for the live objects and opens it
// with the viewer. Answers true when a file was written; false when nothing
// leaked or a file error ended the report (silently).
bool WriteLeakReport();
// The text of the report's body (one line per class, "..." after 128 classes).
std::string BuildLeakReportText();
// How a written report is shown; by default the desktop's text viewer through
// xdg-open, or the program named by the environment's XYL_LEAK_VIEWER (set and
// empty: none, for scripted runs that must start no child process). An empty
// function shows nothing.
using TLeakReportViewer = std::function<void(const std::string& Path)>;
void SetLeakReportViewer(TLeakReportViewer Viewer);

// Number of objects in the live-instance chain.
size_t LiveInstanceCount();
// Number of those whose class name (ClassName()) is Name, among the objects
// made whole by New or Create (an object still in its constructors on
// another thread, or one embedded in another, is not counted). Safe while
// other threads make and free objects.
size_t LiveInstanceCountOf(const std::string& Name);

// For a unit's process-wide table or default object that must stay usable
// while the statics of other units end (they may still use it from their
// destructors): Release frees it after every static of the process has ended,
// just before the leak report, so what it holds is not reported. The releases
// run newest first, once, and only when the report is written (a build
// without it leaves the memory to the process's end). Any thread.
void ReleaseAtProcessEnd(std::function<void()> Release);
// Runs the releases handed to ReleaseAtProcessEnd now, newest first (and
// any handed meanwhile), then forgets them. The report's own step; tests call
// it to see that a unit's objects are all released.
void RunProcessEndReleases();

}  // namespace core
