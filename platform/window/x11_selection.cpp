#include "platform/window/x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStepTimeout = std::chrono::seconds(2);
// A requestor that takes no piece of a transfer for this long has stopped
// reading (a living one deletes each piece at once): its transfer is dropped.
constexpr auto kTransferTimeout = std::chrono::seconds(10);
// The most transfers in pieces served at once; a request past them is refused.
constexpr size_t kMaxTransfers = 32;
// The most types read from another program's TARGETS (real ones offer dozens).
constexpr size_t kMaxTargets = 256;

// Data past the caller's bound is dropped; the log says why a paste gave nothing.
void LogTooLarge(const std::string& Type, size_t MaxBytes) {
  std::fprintf(stderr, "clipboard: the %s offered is larger than %zu bytes; not read\n", Type.c_str(), MaxBytes);
}

// Text as ISO 8859-1, when each of its characters is one of that set's;
// false for any other (or for bytes that are no UTF-8).
bool Latin1OfUtf8(const std::vector<uint8_t>& Utf8, std::vector<uint8_t>& Latin1) {
  Latin1.clear();
  Latin1.reserve(Utf8.size());
  for (size_t i = 0; i < Utf8.size(); ++i) {
    const uint8_t c = Utf8[i];
    if (c < 0x80) {
      Latin1.push_back(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < Utf8.size() && (Utf8[i + 1] & 0xC0) == 0x80) {
      Latin1.push_back(uint8_t(((c & 0x03) << 6) | (Utf8[++i] & 0x3F)));
    } else {
      return false;
    }
  }
  return true;
}

// An owner that went quiet (stopped, or gone in the middle of its pieces)
// costs the paste; the log says so, as a paste that gave nothing looks the
// same as an empty clipboard.
void LogNoAnswer(const std::string& Type) {
  std::fprintf(stderr, "clipboard: the %s was not read; its owner stopped answering\n",
               Type.empty() ? "list of types" : Type.c_str());
}

// One call of a caller thread, answered by the selection thread.
struct TRequest {
  enum TKind { Own, Read, Types } Kind = Read;
  std::vector<TClipboardItem> Items;  // Own
  bool Text = false;                  // Own: Items is the one text, as UTF8_STRING
  std::string Type;                   // Read
  size_t MaxBytes = 0;
  bool Done = false, Ok = false;
  bool Refused = false;  // Read: the owner does not offer that type
  bool Latin1 = false;   // Read: answered as STRING (ISO 8859-1), whatever was asked
  std::vector<uint8_t> Data;
  std::vector<std::string> TypeNames;
};

// One type we answer; texts share one buffer among the names they go by.
struct TOffer {
  std::string Name;
  Atom Target;  // what a requestor asks for
  Atom Type;    // the type of the answer
  std::shared_ptr<const std::vector<uint8_t>> Data;
};
// Data served in pieces to one requestor's property; it holds its data,
// so a new copy of ours (or another owner) does not cut it short.
struct TTransfer {
  ::Window Requestor;
  Atom Property;
  Atom Type;
  std::shared_ptr<const std::vector<uint8_t>> Data;
  size_t Sent;
  Clock::time_point Deadline;
};

class TSelectionThread {
 public:
  bool Start(const std::string& DisplayName) {
    Display_ = XOpenDisplay(DisplayName.c_str());
    if (!Display_) return false;
    Wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (Wake_ < 0) {
      XCloseDisplay(Display_);
      Display_ = nullptr;
      return false;
    }
    Window_ = XCreateSimpleWindow(Display_, DefaultRootWindow(Display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(Display_, Window_, PropertyChangeMask);
    Clipboard_ = XInternAtom(Display_, "CLIPBOARD", False);
    Targets_ = XInternAtom(Display_, "TARGETS", False);
    Incr_ = XInternAtom(Display_, "INCR", False);
    Properties_[0] = XInternAtom(Display_, "XYL_SELECTION", False);
    Properties_[1] = XInternAtom(Display_, "XYL_SELECTION2", False);
    Property_ = Properties_[0];
    Utf8String_ = XInternAtom(Display_, "UTF8_STRING", False);
    XFlush(Display_);
    // Pieces fit the core request limit, which every requestor can take in
    // one request whether or not it uses the server's big requests.
    Chunk_ = size_t(XMaxRequestSize(Display_)) * 4 - 1024;
    Thread_ = std::thread([this] { Run(); });
    return true;
  }

  void Stop() {
    {
      std::lock_guard lock(Lock_);
      Stopping_ = true;
      // Callers still waiting get their failure.
      for (TRequest* r : Queue_) r->Done = true;
      Queue_.clear();
      Done_.notify_all();
    }
    Poke();
    if (Thread_.joinable()) Thread_.join();
    XDestroyWindow(Display_, Window_);
    XCloseDisplay(Display_);
    ::close(Wake_);
  }

  uint64_t Window() const { return Window_; }
  size_t Transfers() const { return TransferCount_.load(); }

  // Queues Request and waits for its answer (each step of the thread's
  // work on it ends within kStepTimeout).
  void Call(TRequest& Request) {
    std::unique_lock lock(Lock_);
    Queue_.push_back(&Request);
    lock.unlock();
    Poke();
    lock.lock();
    Done_.wait(lock, [&] { return Request.Done; });
  }

 private:
  void Poke() {
    const uint64_t one = 1;
    if (::write(Wake_, &one, sizeof one) < 0) {
      // The counter is full: the thread wakes anyway.
    }
  }

  void Finish(TRequest* R, bool Ok) {
    if (InIncr_) {
      // An owner left in the middle of its pieces may still write one into
      // the property: the next read uses the other one, never a stale piece.
      InIncr_ = false;
      Reply_.clear();
      Property_ = Property_ == Properties_[0] ? Properties_[1] : Properties_[0];
    }
    std::lock_guard lock(Lock_);
    if (Active_ == R) Active_ = nullptr;
    R->Ok = Ok;
    R->Done = true;
    Done_.notify_all();
  }

  void Run() {
    for (;;) {
      while (XPending(Display_)) {
        XEvent e;
        XNextEvent(Display_, &e);
        Handle(e);
      }
      TRequest* next = nullptr;
      {
        std::lock_guard lock(Lock_);
        if (Stopping_) break;
        if (!Active_ && !Queue_.empty()) {
          next = Active_ = Queue_.front();
          Queue_.pop_front();
        }
      }
      if (next) Begin(next);
      if (Active_ && Clock::now() > Deadline_) {
        LogNoAnswer(Active_->Type);
        Finish(Active_, false);
      }
      DropStalledTransfers();
      XFlush(Display_);
      pollfd fds[2] = {{ConnectionNumber(Display_), POLLIN, 0}, {Wake_, POLLIN, 0}};
      if (XPending(Display_)) continue;
      ::poll(fds, 2, Active_ || !Transfers_.empty() ? 50 : 1000);
      uint64_t drained;
      while (::read(Wake_, &drained, sizeof drained) > 0) {
      }
    }
  }

  bool Owned() { return XGetSelectionOwner(Display_, Clipboard_) == Window_; }

  void Begin(TRequest* R) {
    Deadline_ = Clock::now() + kStepTimeout;
    Reply_.clear();
    InIncr_ = false;
    switch (R->Kind) {
      case TRequest::Own: {
        Offer(R->Items, R->Text);
        XSetSelectionOwner(Display_, Clipboard_, Window_, CurrentTime);
        Finish(R, Owned());
        return;
      }
      case TRequest::Types:
      case TRequest::Read: {
        if (Owned()) return AnswerFromOwn(R);
        const Atom target = R->Kind == TRequest::Types ? Targets_ : XInternAtom(Display_, R->Type.c_str(), False);
        XDeleteProperty(Display_, Window_, Property_);
        XConvertSelection(Display_, Clipboard_, target, Property_, Window_, CurrentTime);
        return;
      }
    }
  }

  void AnswerFromOwn(TRequest* R) {
    if (R->Kind == TRequest::Types) {
      for (const TOffer& offer : Offers_) R->TypeNames.push_back(offer.Name);
      return Finish(R, true);
    }
    for (const TOffer& offer : Offers_)
      if (offer.Name == R->Type) {
        if (offer.Data->size() > R->MaxBytes) break;
        R->Data = *offer.Data;
        R->Latin1 = offer.Type == XA_STRING;
        return Finish(R, true);
      }
    Finish(R, false);
  }

  // What we answer from now on: each item under its own type; a text also
  // under the other names programs ask text by, and as ISO 8859-1 when all
  // its characters have one there.
  void Offer(std::vector<TClipboardItem>& Items, bool Text) {
    Offers_.clear();
    for (TClipboardItem& item : Items) {
      const Atom atom = XInternAtom(Display_, item.Type.c_str(), False);
      Offers_.push_back({item.Type, atom, atom, std::make_shared<const std::vector<uint8_t>>(std::move(item.Data))});
    }
    if (!Text || Offers_.size() != 1) return;
    const std::shared_ptr<const std::vector<uint8_t>> utf8 = Offers_.front().Data;
    const Atom mime = XInternAtom(Display_, "text/plain;charset=utf-8", False);
    Offers_.push_back({"text/plain;charset=utf-8", mime, mime, utf8});
    // A requestor of TEXT takes whatever text type it is given.
    Offers_.push_back({"TEXT", XInternAtom(Display_, "TEXT", False), Utf8String_, utf8});
    std::vector<uint8_t> latin1;
    if (Latin1OfUtf8(*utf8, latin1))
      Offers_.push_back(
          {"STRING", XA_STRING, XA_STRING, std::make_shared<const std::vector<uint8_t>>(std::move(latin1))});
  }

  // The property's bytes (format 32 items are longs in Xlib's answer); false when it has none.
  // At most Room bytes are fetched: a longer property sets TooLong and
  // leaves Bytes empty, so a hostile owner's huge answer is never held.
  bool TakeProperty(Atom& Type, std::vector<uint8_t>& Bytes, int& Format, size_t Room, bool& TooLong) {
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    TooLong = false;
    Bytes.clear();
    // In 32-bit units, one more than the room: what is left after it tells a longer property.
    const long units = long(std::min<size_t>(Room / 4 + 1, 0x1FFFFFFF));
    if (XGetWindowProperty(Display_, Window_, Property_, 0, units, True, AnyPropertyType, &Type, &Format, &count,
                           &after, &data) != Success)
      return false;
    const size_t unit = Format == 32 ? sizeof(long) : size_t(Format / 8);
    if (after > 0) {
      TooLong = true;
      XDeleteProperty(Display_, Window_, Property_);  // taken in part, so not deleted by the read
    } else {
      Bytes.assign(data, data + (data ? count * unit : 0));
    }
    if (data) XFree(data);
    return true;
  }

  void Answer(const std::vector<uint8_t>& Bytes, int Format, Atom Type) {
    TRequest* r = Active_;
    r->Latin1 = Type == XA_STRING;
    if (r->Kind == TRequest::Types) {
      if (Format != 32) return Finish(r, false);
      // Another program's list: each name once, at most kMaxTargets of them,
      // asked for in one batch (one question per atom of a list of a
      // hundred thousand would hold the caller for seconds).
      std::vector<Atom> atoms;
      const size_t n = Bytes.size() / sizeof(long);
      for (size_t i = 0; i < n && atoms.size() < kMaxTargets; ++i) {
        long atom;
        std::memcpy(&atom, Bytes.data() + i * sizeof(long), sizeof atom);
        if (atom != None && std::find(atoms.begin(), atoms.end(), Atom(atom)) == atoms.end())
          atoms.push_back(Atom(atom));
      }
      std::vector<char*> names(atoms.size(), nullptr);
      // Atoms the server does not know leave their names empty.
      if (!atoms.empty()) XGetAtomNames(Display_, atoms.data(), int(atoms.size()), names.data());
      for (char* name : names)
        if (name) {
          r->TypeNames.push_back(name);
          XFree(name);
        }
      return Finish(r, true);
    }
    r->Data = Bytes;
    Finish(r, true);
  }

  void Handle(const XEvent& E) {
    switch (E.type) {
      case SelectionRequest: return Serve(E.xselectionrequest);
      case SelectionClear:
        // Transfers under way keep their data and end as begun.
        if (E.xselectionclear.window == Window_) Offers_.clear();
        return;
      case DestroyNotify: return DropTransfersTo(E.xdestroywindow.window, true);
      case SelectionNotify: {
        if (!Active_ || E.xselection.requestor != Window_) return;
        if (E.xselection.property == None) {
          Active_->Refused = true;
          return Finish(Active_, false);
        }
        Atom type;
        int format = 0;
        std::vector<uint8_t> bytes;
        bool tooLong = false;
        if (!TakeProperty(type, bytes, format, Active_->MaxBytes, tooLong)) return Finish(Active_, false);
        if (tooLong) return RefuseTooLarge();
        if (type == Incr_) {
          InIncr_ = true;  // the deleted property asks for the first piece
          Deadline_ = Clock::now() + kStepTimeout;
          return;
        }
        if (bytes.size() > Active_->MaxBytes) return RefuseTooLarge();
        return Answer(bytes, format, type);
      }
      case PropertyNotify: {
        const XPropertyEvent& p = E.xproperty;
        if (p.window != Window_) {
          if (p.state == PropertyDelete) SendNextPiece(p.window, p.atom);
          return;
        }
        if (!Active_ || !InIncr_ || p.window != Window_ || p.atom != Property_ || p.state != PropertyNewValue)
          return;
        Atom type;
        int format = 0;
        std::vector<uint8_t> piece;
        bool tooLong = false;
        // The room left under the limit: a piece past it is not fetched.
        const size_t room = Active_->MaxBytes - std::min(Active_->MaxBytes, Reply_.size());
        if (!TakeProperty(type, piece, format, room, tooLong)) return Finish(Active_, false);
        if (tooLong) return RefuseTooLarge();
        Deadline_ = Clock::now() + kStepTimeout;
        if (piece.empty()) {
          InIncr_ = false;
          return Answer(Reply_, 8, type);
        }
        if (Reply_.size() + piece.size() > Active_->MaxBytes) return RefuseTooLarge();
        Reply_.insert(Reply_.end(), piece.begin(), piece.end());
        return;
      }
      default: return;
    }
  }

  void RefuseTooLarge() {
    LogTooLarge(Active_->Type, Active_->MaxBytes);
    Finish(Active_, false);
  }

  void Serve(const XSelectionRequestEvent& R) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = R.display;
    reply.requestor = R.requestor;
    reply.selection = R.selection;
    reply.target = R.target;
    reply.time = R.time;
    reply.property = None;
    const Atom property = R.property != None ? R.property : R.target;
    // A new request into the property of a transfer under way, whatever it
    // asks: the requestor gave that transfer up, and a piece of it written
    // after the new answer is taken would be read as part of the next one.
    DropTransferInto(R.requestor, property);
    if (R.owner == Window_ && R.selection == Clipboard_ && !Offers_.empty()) {
      if (R.target == Targets_) {
        std::vector<Atom> atoms = {Targets_};
        for (const TOffer& offer : Offers_) atoms.push_back(offer.Target);
        XChangeProperty(Display_, R.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
        reply.property = property;
      } else {
        for (const TOffer& offer : Offers_)
          if (offer.Target == R.target) {
            if (Send(R.requestor, property, offer)) reply.property = property;
            break;
          }
      }
    }
    XEvent out;
    out.xselection = reply;
    XSendEvent(Display_, R.requestor, False, NoEventMask, &out);
    XFlush(Display_);
  }

  // Writes Offer into the requestor's property: whole when it fits one
  // piece, else as the announcement of a transfer in pieces (each sent when
  // the requestor deletes the one before). False when refused.
  bool Send(::Window Requestor, Atom Property, const TOffer& Offer) {
    const std::vector<uint8_t>& data = *Offer.Data;
    if (data.size() <= Chunk_) {
      XChangeProperty(Display_, Requestor, Property, Offer.Type, 8, PropModeReplace, data.data(), int(data.size()));
      return true;
    }
    if (Transfers_.size() >= kMaxTransfers || data.size() > size_t(LONG_MAX)) return false;
    // Its deletes and its end reach us from now on: the first delete may follow the announcement at once.
    XSelectInput(Display_, Requestor, PropertyChangeMask | StructureNotifyMask);
    // A window gone before that tells no end of its own: no transfer for it.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(Display_, Requestor, &attributes)) return false;
    const long size = long(data.size());  // a lower bound of the whole, as the protocol has it
    XChangeProperty(Display_, Requestor, Property, Incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    Transfers_.push_back({Requestor, Property, Offer.Type, Offer.Data, 0, Clock::now() + kTransferTimeout});
    TransferCount_.store(Transfers_.size());
    return true;
  }

  // The requestor deleted Property: the transfer into it gets its next
  // piece, and after the last one a piece of no bytes, which ends it.
  void SendNextPiece(::Window Requestor, Atom Property) {
    for (size_t i = 0; i < Transfers_.size(); ++i) {
      TTransfer& t = Transfers_[i];
      if (t.Requestor != Requestor || t.Property != Property) continue;
      const size_t n = std::min(Chunk_, t.Data->size() - t.Sent);
      XChangeProperty(Display_, Requestor, Property, t.Type, 8, PropModeReplace, t.Data->data() + t.Sent, int(n));
      t.Sent += n;
      t.Deadline = Clock::now() + kTransferTimeout;
      if (n == 0) EndTransfer(i, false);
      XFlush(Display_);
      return;
    }
  }

  void EndTransfer(size_t Index, bool Destroyed) {
    const ::Window requestor = Transfers_[Index].Requestor;
    Transfers_.erase(Transfers_.begin() + std::ptrdiff_t(Index));
    TransferCount_.store(Transfers_.size());
    if (Destroyed) return;
    for (const TTransfer& t : Transfers_)
      if (t.Requestor == requestor) return;
    // No more of its events are of use (a window gone by now only costs an error).
    XSelectInput(Display_, requestor, NoEventMask);
  }

  void DropTransferInto(::Window Requestor, Atom Property) {
    for (size_t i = 0; i < Transfers_.size(); ++i)
      if (Transfers_[i].Requestor == Requestor && Transfers_[i].Property == Property) return EndTransfer(i, false);
  }

  // A requestor's window is gone (its program ended mid-transfer).
  void DropTransfersTo(::Window Requestor, bool Destroyed) {
    for (size_t i = Transfers_.size(); i-- > 0;)
      if (Transfers_[i].Requestor == Requestor) EndTransfer(i, Destroyed);
  }

  void DropStalledTransfers() {
    const Clock::time_point now = Clock::now();
    for (size_t i = Transfers_.size(); i-- > 0;)
      if (now > Transfers_[i].Deadline) EndTransfer(i, false);
  }

  Display* Display_ = nullptr;
  ::Window Window_ = 0;
  Atom Clipboard_ = 0, Targets_ = 0, Incr_ = 0, Utf8String_ = 0;
  Atom Properties_[2] = {0, 0};
  Atom Property_ = 0;  // the one of Properties_ reads go to (the selection thread's)
  size_t Chunk_ = 0;  // the most bytes written into a requestor's property at once
  int Wake_ = -1;
  std::thread Thread_;
  std::mutex Lock_;
  std::condition_variable Done_;
  std::deque<TRequest*> Queue_;
  bool Stopping_ = false;
  // The selection thread's own.
  TRequest* Active_ = nullptr;  // written under Lock_ by this thread only
  Clock::time_point Deadline_;
  bool InIncr_ = false;
  std::vector<uint8_t> Reply_;
  std::vector<TOffer> Offers_;
  std::vector<TTransfer> Transfers_;
  std::atomic<size_t> TransferCount_{0};  // Transfers_.size(), for other threads
};

std::mutex g_Lock;
TSelectionThread* g_Thread = nullptr;

TSelectionThread* Current() {
  std::lock_guard lock(g_Lock);
  return g_Thread;
}

}  // namespace

bool StartX11Selection(const std::string& DisplayName) {
  std::lock_guard lock(g_Lock);
  if (g_Thread) return true;
  auto thread = std::make_unique<TSelectionThread>();
  if (!thread->Start(DisplayName)) return false;
  g_Thread = thread.release();
  return true;
}

void StopX11Selection() {
  TSelectionThread* thread;
  {
    std::lock_guard lock(g_Lock);
    thread = std::exchange(g_Thread, nullptr);
  }
  if (!thread) return;
  thread->Stop();
  delete thread;
}

uint64_t X11SelectionWindow() {
  TSelectionThread* t = Current();
  return t ? t->Window() : 0;
}

size_t X11SelectionTransfers() {
  TSelectionThread* t = Current();
  return t ? t->Transfers() : 0;
}

namespace {

bool Own(std::vector<TClipboardItem> Items, bool Text) {
  TSelectionThread* t = Current();
  if (!t) return false;
  TRequest r;
  r.Kind = TRequest::Own;
  r.Items = std::move(Items);
  r.Text = Text;
  t->Call(r);
  return r.Ok;
}

}  // namespace

bool X11SetClipboardData(const std::vector<TClipboardItem>& Items) { return Own(Items, false); }

bool X11SetClipboardText(const std::string& Text) {
  return Own({{"UTF8_STRING", std::vector<uint8_t>(Text.begin(), Text.end())}}, true);
}

namespace {

bool Read(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data, bool& Refused, bool& Latin1) {
  Data.clear();
  Refused = Latin1 = false;
  TSelectionThread* t = Current();
  if (!t) return false;
  TRequest r;
  r.Kind = TRequest::Read;
  r.Type = Type;
  r.MaxBytes = MaxBytes;
  t->Call(r);
  Refused = r.Refused;
  Latin1 = r.Latin1;
  if (r.Ok) Data = std::move(r.Data);
  return r.Ok;
}

}  // namespace

bool X11GetClipboardData(const std::string& Type, size_t MaxBytes, std::vector<uint8_t>& Data) {
  bool refused, latin1;
  return Read(Type, MaxBytes, Data, refused, latin1);
}

bool X11GetClipboardText(size_t MaxBytes, std::string& Text) {
  Text.clear();
  std::vector<uint8_t> bytes;
  // Older owners offer only ISO 8859-1, and some answer a request for UTF-8
  // with it: the answer's type tells. Only an owner that said no is asked
  // again (a text too large, or an owner that did not answer, would cost
  // the same once more).
  bool latin1 = false, refused = false;
  if (!Read("UTF8_STRING", MaxBytes, bytes, refused, latin1) &&
      (!refused || !Read("STRING", MaxBytes, bytes, refused, latin1)))
    return false;
  // As a C string: what follows a NUL is no part of the text.
  const size_t end = std::find(bytes.begin(), bytes.end(), uint8_t(0)) - bytes.begin();
  if (!latin1) {
    Text.assign(reinterpret_cast<const char*>(bytes.data()), end);
  } else {
    Text.reserve(end);
    for (size_t i = 0; i < end; ++i) {
      const uint8_t c = bytes[i];
      if (c < 0x80) {
        Text += char(c);
      } else {
        Text += char(0xC0 | (c >> 6));
        Text += char(0x80 | (c & 0x3F));
      }
    }
  }
  return !Text.empty();
}

std::vector<std::string> X11ClipboardTypes() {
  TSelectionThread* t = Current();
  if (!t) return {};
  TRequest r;
  r.Kind = TRequest::Types;
  r.MaxBytes = size_t(1) << 20;
  t->Call(r);
  return r.Ok ? r.TypeNames : std::vector<std::string>{};
}

}  // namespace platform
