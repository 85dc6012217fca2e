#include "core/ref_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/log.h"

namespace core {
namespace {

int g_DisposeCalls = 0;

class TCountedRef : public TRefObject {
 protected:
  void Dispose() override {
    ++g_DisposeCalls;
    TRefObject::Dispose();
  }
};

class TForgetsDispose : public TRefObject {
 protected:
  void Dispose() override {}  // does not chain to the root
};

class TForgetsCreate : public TRefObject {
 public:
  TForgetsCreate() : TRefObject(TDeferCreate{}) {}
};

class TFreesItselfWhileDisposing : public TRefObject {
 protected:
  void Dispose() override {
    Free();  // the count is already 0: a second free
    TRefObject::Dispose();
  }
};

// Holds itself for a moment while disposing, as a window handler reached from
// a form's Dispose does: one disposal, one free.
class THeldWhileDisposing : public TRefObject {
 public:
  explicit THeldWhileDisposing(int* Disposals) : Disposals_(Disposals) {}

 protected:
  void Dispose() override {
    ++*Disposals_;
    { TRef<THeldWhileDisposing> held(this); }
    TRefObject::Dispose();
  }

 private:
  int* Disposals_;
};

class TThrowsInDispose : public TRefObject {
 protected:
  void Dispose() override {
    TRefObject::Dispose();
    throw std::runtime_error("boom");
  }
};

std::string AssertionText(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EAssertionFailed& e) {
    return e.Text();
  }
  return "<no assertion>";
}

TEST(RefObject, CountsReferencesAndDisposesOnceAtTheLastFree) {
  g_DisposeCalls = 0;
  TCountedRef* object = Create<TCountedRef>();
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(object->Flags(), TRefObject::flagCreated | TRefObject::flagConstructed);
  EXPECT_EQ(object->_AddRef(), 2);
  object->Free();
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(g_DisposeCalls, 0);
  object->Free();
  EXPECT_EQ(g_DisposeCalls, 1);
}

TEST(RefObject, ReleaseOfTheLastReferenceAnswersZeroAndDisposesOnce) {
  g_DisposeCalls = 0;
  TCountedRef* object = Create<TCountedRef>();
  EXPECT_EQ(object->_Release(), 0);
  EXPECT_EQ(g_DisposeCalls, 1);
  EXPECT_EQ(AddRef(nullptr), 0);
  Free(nullptr);
}

TEST(RefObject, TryAddRefAddsOnlyWhileAReferenceIsLeft) {
  g_DisposeCalls = 0;
  TCountedRef* object = Create<TCountedRef>();
  EXPECT_TRUE(object->TryAddRef());
  EXPECT_EQ(object->RefCount(), 2);
  object->Free();
  object->Free();
  EXPECT_EQ(g_DisposeCalls, 1);
  // Off the heap the memory stays, so the count of 0 can be asked.
  TCountedRef local;
  local.AfterConstruction();
  local.Free();
  EXPECT_FALSE(local.TryAddRef());
  EXPECT_EQ(local.RefCount(), 0);
}

// Holders racing the last release: once the count reached 0 none gets a
// reference, and the object is disposed exactly once.
TEST(RefObject, TryAddRefRacingTheLastReleaseNeverRevivesTheObject) {
  for (int round = 0; round < 200; ++round) {
    struct TWatched : TRefObject {
      std::atomic<bool> Gone{false};
      std::atomic<int> Disposals{0};
      void Dispose() override {
        Gone = true;
        Disposals.fetch_add(1);
        TRefObject::Dispose();
      }
    } object;
    object.AfterConstruction();
    std::atomic<int> revived{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> holders;
    for (int t = 0; t < 3; ++t)
      holders.emplace_back([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 50; ++i) {
          if (!object.TryAddRef()) break;
          if (object.Gone) revived.fetch_add(1);
          object.Free();
        }
      });
    go = true;
    object.Free();
    for (std::thread& holder : holders) holder.join();
    EXPECT_EQ(revived.load(), 0) << "round " << round;
    EXPECT_EQ(object.Disposals.load(), 1) << "round " << round;
  }
}

// Counting the live objects by class while another thread makes and frees
// them: an object still in its constructors is not read (its class is still
// being written; the thread checker reports the race), every whole one is.
class TMadeOnAnotherThread : public TRefObject {
 public:
  TMadeOnAnotherThread() { Payload.store(1, std::memory_order_relaxed); }
  std::atomic<int> Payload{0};
};

TEST(RefObject, CountingByClassWhileAnotherThreadMakesObjects) {
  const size_t before = LiveInstanceCountOf("TMadeOnAnotherThread");
  std::atomic<bool> stop{false};
  std::thread maker([&] {
    while (!stop.load()) {
      core::TRef<TMadeOnAnotherThread> made = New<TMadeOnAnotherThread>();
      made.Reset();
    }
  });
  core::TRef<TMadeOnAnotherThread> kept = New<TMadeOnAnotherThread>();
  size_t seen = 0;
  for (int i = 0; i < 2000; ++i) seen = std::max(seen, LiveInstanceCountOf("TMadeOnAnotherThread"));
  stop = true;
  maker.join();
  EXPECT_GE(seen, before + 1);
  EXPECT_LE(seen, before + 2);
  EXPECT_EQ(LiveInstanceCountOf("TMadeOnAnotherThread"), before + 1);
}

class THeld : public TCountedRef {
 public:
  using TRefObject::EndFirstMemoryHold;
  using TRefObject::EndMemoryHold;
  using TRefObject::HoldFirstMemory;
  using TRefObject::HoldMemory;
  using TRefObject::MemoryHeld;
};

// A hold keeps the object as a reference would: the last release during it
// disposes nothing; the outermost hold's end disposes and frees it.
TEST(RefObject, ALastReleaseDuringAHoldDisposesWhenTheOutermostHoldEnds) {
  g_DisposeCalls = 0;
  THeld* object = Create<THeld>();
  ASSERT_TRUE(object->HoldMemory());
  ASSERT_TRUE(object->HoldMemory());
  object->Free();
  EXPECT_EQ(g_DisposeCalls, 0);
  EXPECT_TRUE(object->EndMemoryHold());
  EXPECT_EQ(g_DisposeCalls, 0);
  const size_t live = LiveInstanceCount();
  EXPECT_FALSE(object->EndMemoryHold());  // disposed and freed
  EXPECT_EQ(g_DisposeCalls, 1);
  if (KeepInstanceChain.load() || !LeakReportOff.load()) {
    EXPECT_EQ(LiveInstanceCount(), live - 1);
  }
  // A hold without a release changes nothing; taken again during the hold, it lives on.
  object = Create<THeld>();
  ASSERT_TRUE(object->HoldMemory());
  EXPECT_TRUE(object->EndMemoryHold());
  ASSERT_TRUE(object->HoldMemory());
  object->_Release();
  EXPECT_EQ(object->_AddRef(), 1);
  EXPECT_TRUE(object->EndMemoryHold());
  EXPECT_EQ(g_DisposeCalls, 1);
  object->Free();
  EXPECT_EQ(g_DisposeCalls, 2);
  // Holds nest up to 255 deep; one more is refused.
  object = Create<THeld>();
  int held = 0;
  while (object->HoldMemory()) ++held;
  EXPECT_EQ(held, 255);
  for (int i = 0; i < held; ++i) object->EndMemoryHold();
  object->Free();
  EXPECT_EQ(g_DisposeCalls, 3);
}

// The uncounted first hold is a hold like the others: held while it runs,
// holds nest inside it, a last release during it disposes at its end; without
// one, or taken again meanwhile, the object lives on.
TEST(RefObject, TheFirstHoldKeepsTheObjectLikeAnyHold) {
  g_DisposeCalls = 0;
  THeld* object = Create<THeld>();
  EXPECT_FALSE(object->MemoryHeld());
  object->HoldFirstMemory();
  EXPECT_TRUE(object->MemoryHeld());
  ASSERT_TRUE(object->HoldMemory());
  object->Free();
  EXPECT_TRUE(object->EndMemoryHold());
  EXPECT_TRUE(object->MemoryHeld());
  EXPECT_EQ(g_DisposeCalls, 0);
  EXPECT_FALSE(object->EndFirstMemoryHold());  // disposed and freed
  EXPECT_EQ(g_DisposeCalls, 1);

  object = Create<THeld>();
  object->HoldFirstMemory();
  EXPECT_TRUE(object->EndFirstMemoryHold());
  EXPECT_FALSE(object->MemoryHeld());
  object->HoldFirstMemory();
  object->_Release();
  EXPECT_EQ(object->_AddRef(), 1);
  EXPECT_TRUE(object->EndFirstMemoryHold());
  EXPECT_EQ(g_DisposeCalls, 1);
  // Counted holds begin again from none.
  int held = 0;
  while (object->HoldMemory()) ++held;
  EXPECT_EQ(held, 255);
  for (int i = 0; i < held; ++i) object->EndMemoryHold();
  EXPECT_FALSE(object->MemoryHeld());
  object->Free();
  EXPECT_EQ(g_DisposeCalls, 2);
}

// Keeps its memory after the last release until Return is called.
class TKeepsMemory : public TRefObject {
 public:
  static inline std::vector<TKeepsMemory*> Kept;
  int32_t Marker = 5;
  void Return() { TRefObject::FreeInstance(); }

 protected:
  void FreeInstance() override { Kept.push_back(this); }
};

TEST(RefObject, AnOverriddenFreeInstanceKeepsTheMemoryAfterDispose) {
  const bool keep = KeepInstanceChain.exchange(true);
  const size_t live = LiveInstanceCount();
  auto* object = Create<TKeepsMemory>();
  object->Free();
  ASSERT_EQ(TKeepsMemory::Kept.size(), 1u);
  EXPECT_EQ(object->Marker, 5);  // readable: ASan would report a freed block
  EXPECT_TRUE(object->Flags() & TRefObject::flagDisposed);
  EXPECT_EQ(LiveInstanceCount(), live + 1);
  TKeepsMemory::Kept.back()->Return();
  TKeepsMemory::Kept.clear();
  EXPECT_EQ(LiveInstanceCount(), live);
  KeepInstanceChain = keep;
}

TEST(RefObject, HandlesShareAndDropReferences) {
  g_DisposeCalls = 0;
  {
    TRef<TCountedRef> a = New<TCountedRef>();
    TRef<TRefObject> b = a;
    EXPECT_EQ(a->RefCount(), 2);
    TRef<TCountedRef> c(a.Get());
    EXPECT_EQ(a->RefCount(), 3);
    b.Reset();
    c = nullptr;
    EXPECT_EQ(a->RefCount(), 1);
  }
  EXPECT_EQ(g_DisposeCalls, 1);
}

TEST(RefObject, FreeAndNilObjClearsTheVariable) {
  TCountedRef* object = Create<TCountedRef>();
  EXPECT_TRUE(FreeAndNilObj(object));
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(FreeAndNilObj(object));
}

// A failed check leaves its object in the chain on purpose, so each case runs
// in a child process and prints the assertion's text for the parent to match.
void ExpectCheck(const std::function<void()>& Action, const std::string& Text) {
  EXPECT_EXIT(
      {
        const std::string text = AssertionText(Action);
        std::fprintf(stderr, "[%s]", text.c_str());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), testing::HasSubstr("[" + Text + "]"));
}

TEST(RefObject, AReferenceTakenAndDroppedWhileDisposingDisposesOnce) {
  int disposals = 0;
  Create<THeldWhileDisposing>(&disposals)->Free();
  EXPECT_EQ(disposals, 1);
}

TEST(RefObjectDeathTest, ChecksRaiseTheirMessages) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ExpectCheck([] { Create<TForgetsDispose>()->Free(); },
              "Error: inherited TForgetsDispose.Dispose not called!");
  ExpectCheck([] { Create<TForgetsCreate>(); }, "No Inherited Create call at TForgetsCreate");
  // The inner free fails the duplicate check; escaping Dispose it becomes the
  // assertion that names the class.
  ExpectCheck([] { Create<TFreesItselfWhileDisposing>()->Free(); },
              "Unhandled Exception at \"TFreesItselfWhileDisposing\" Disposing");
  ExpectCheck([] { Create<TThrowsInDispose>()->Free(); },
              "Unhandled Exception at \"TThrowsInDispose\" Disposing");
  // An object off the heap keeps its memory after the last free, so the one
  // after it is seen.
  ExpectCheck(
      [] {
        TCountedRef local;
        local.AfterConstruction();
        local.Free();
        local.Free();
      },
      "Dupliacte free or _release at TCountedRef");
}

// The root as the second base: its address is not the allocation's.
struct TPlainFirst {
  virtual ~TPlainFirst() = default;
  int64_t Payload[5] = {};
};
class TRootSecond : public TPlainFirst, public TRefObject {
 public:
  explicit TRootSecond(std::atomic<int>* Disposed) : Disposed_(Disposed) {}

 protected:
  void Dispose() override {
    Disposed_->fetch_add(1);
    TRefObject::Dispose();
  }

 private:
  std::atomic<int>* Disposed_;
};

TEST(RefObject, ARootThatIsNotTheFirstBaseIsFoundOnTheHeapAndFreed) {
  std::atomic<int> disposed{0};
  TRootSecond* object = Create<TRootSecond>(&disposed);
  ASSERT_NE(static_cast<void*>(static_cast<TRefObject*>(object)), static_cast<void*>(object));
  EXPECT_EQ(object->InstanceSize(), sizeof(TRootSecond));
  object->Free();
  // Freed for real: a leak here fails the run's leak check.
  EXPECT_EQ(disposed.load(), 1);
}

// The leak report runs against the live chain, so each test keeps what it
// creates alive only while it checks the text.
class TLeaky40 : public TRefObject {};
struct TLeakFolder {
  std::filesystem::path Old = std::filesystem::current_path();
  std::filesystem::path Dir;
  TLeakFolder() {
    Dir = std::filesystem::temp_directory_path() / ("xyl-leak-" + std::to_string(getpid()));
    std::filesystem::create_directories(Dir);
    std::filesystem::current_path(Dir);
  }
  ~TLeakFolder() {
    std::filesystem::current_path(Old);
    std::filesystem::remove_all(Dir);
  }
};

template <int N>
class TDistinct : public TRefObject {};

template <int... I>
void CreateDistinct(std::vector<TRefObject*>& Out, std::integer_sequence<int, I...>) {
  (Out.push_back(Create<TDistinct<I>>()), ...);
}

TEST(LeakReport, TwoInstancesOfOneClassGiveOneLine) {
  FinalizeLog();
  ASSERT_EQ(BuildLeakReportText(), "") << "objects of other tests are still alive";
  TLeakFolder folder;
  std::string shown;
  SetLeakReportViewer([&](const std::string& Path) { shown = Path; });
  TLeaky40* a = Create<TLeaky40>();
  TLeaky40* b = Create<TLeaky40>();
  ASSERT_TRUE(WriteLeakReport());
  SetLeakReportViewer({});
  a->Free();
  b->Free();

  std::ifstream file("memleaks.txt", std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const std::string size = std::to_string(2 * sizeof(TLeaky40));
  EXPECT_EQ(content.str(), "Memory Leaks\r\n\r\nTLeaky40: 2 (" + size + " bytes)\r\n");
  EXPECT_EQ(shown, "memleaks.txt");
  EXPECT_FALSE(WriteLeakReport()) << "nothing left alive, no report";
}

// What a hostile current folder holds under the report's name is left as it
// is, and the report is not written (nor does the end of the process wait).
TEST(LeakReport, WritesNoReportThroughWhatIsPlantedUnderItsName) {
  FinalizeLog();
  ASSERT_EQ(BuildLeakReportText(), "") << "objects of other tests are still alive";
  struct TCase {
    const char* Name;
    std::function<void(const std::filesystem::path& Target)> Plant;
  };
  const TCase cases[] = {
      {"a link to a file", [](const std::filesystem::path& T) { std::filesystem::create_symlink(T, "memleaks.txt"); }},
      {"a dangling link", [](const std::filesystem::path& T) {
         std::filesystem::create_symlink(T.string() + ".new", "memleaks.txt");
       }},
      {"a FIFO", [](const std::filesystem::path&) { ASSERT_EQ(::mkfifo("memleaks.txt", 0600), 0); }},
      {"a folder", [](const std::filesystem::path&) { std::filesystem::create_directory("memleaks.txt"); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLeakFolder folder;
    const std::filesystem::path target = folder.Dir / "precious";
    std::ofstream(target) << "keep";
    c.Plant(target);
    bool shown = false;
    SetLeakReportViewer([&](const std::string&) { shown = true; });
    TLeaky40* a = Create<TLeaky40>();
    EXPECT_FALSE(WriteLeakReport());
    SetLeakReportViewer({});
    a->Free();
    EXPECT_FALSE(shown);
    std::ifstream file(target, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "keep");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".new"));
  }
}

TEST(LeakReport, ListsAtMost128ClassesNewestFirst) {
  FinalizeLog();
  std::vector<TRefObject*> objects;
  CreateDistinct(objects, std::make_integer_sequence<int, 130>());
  const std::string text = BuildLeakReportText();
  for (TRefObject* object : objects) object->Free();

  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 129u);
  EXPECT_EQ(lines.back(), "...");
  EXPECT_EQ(lines.front().rfind("TDistinct<127>: 1 (", 0), 0u) << lines.front();
  EXPECT_EQ(lines[127].rfind("TDistinct<0>: 1 (", 0), 0u) << lines[127];
}

}  // namespace
}  // namespace core

namespace core {
namespace {

TEST(LeakReport, ObjectsMadeWithTheReportOffStayOutOfTheChain) {
  FinalizeLog();
  const size_t before = LiveInstanceCount();
  KeepInstanceChain = false;
  TLeaky40* untracked = Create<TLeaky40>();
  KeepInstanceChain = true;
  TLeaky40* tracked = Create<TLeaky40>();
  EXPECT_EQ(LiveInstanceCount(), before + 1);
  untracked->Free();
  tracked->Free();
  EXPECT_EQ(LiveInstanceCount(), before);
}

}  // namespace
}  // namespace core
