/*
 * Turns errors into text and passes that text to a replaceable presenter. An exception made
 * without a message builds its default from the dynamic type when Message() first runs, then
 * caches it. Assertions and operating-system errors compose their full message before the throw.
 * The Show functions take what() or the exception being handled and call g_Presenter, one
 * process-wide pointer read without a lock.
 */
#include "core/exceptions.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "core/debug_output.h"
#include "core/type_name.h"

namespace core {

std::string UnqualifiedTypeName(const std::type_info& Type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), std::free);
  // A failed demangle falls back to the raw type name, so the caller still gets some text.
  std::string name = (status == 0 && demangled) ? demangled.get() : Type.name();
  // Keep the last component of a qualified name; template arguments are kept whole.
  int depth = 0;
  // Moves past each "::" outside angle brackets: "core::TList<core::TItem>" gives
  // "TList<core::TItem>".
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<')
      ++depth;
    else if (c == '>')
      --depth;
    else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':')
      start = i + 2;
  }
  return name.substr(start);
}

const std::string& TCommonException::Message() const {
  // Left until now because typeid inside this base's constructor would name the base, not the
  // derived class.
  if (!HasMessage_) {
    Message_ = DefaultMessage();
    HasMessage_ = true;
  }
  return Message_;
}

std::string TCommonException::ClassName() const { return UnqualifiedTypeName(typeid(*this)); }

std::string TCommonException::DefaultMessage() const { return "Korvane Exception: \"" + ClassName() + "\""; }

EAssertionFailed::EAssertionFailed(const std::string& Text, const char* Source, int Line)
    : TCommonException(Text + " (" + Source + ", line " + std::to_string(Line) + ")"),
      Text_(Text),
      Source_(Source),
      Line_(Line) {}

void AssertionFailure(const std::string& Text, const char* Source, int Line) {
  throw EAssertionFailed(Text, Source, Line);
}

std::string SystemErrorMessage(int Code) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in the buffer.
  std::string text = strerror_r(Code, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void RaiseLastOSError() {
  // Copied before any string is built, since an allocation or library call may change errno.
  const int code = errno;
  throw EOSError(code, "System Error. Code: " + std::to_string(code) + ".\n" + SystemErrorMessage(code));
}

std::exception_ptr CurrentExceptionObject() { return std::current_exception(); }

std::string CurrentExceptionMessage() {
  std::exception_ptr current = std::current_exception();
  if (!current) return {};
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

namespace {
void DebugPresenter(const std::string& Message) { DebugOutputUtf8(Message); }
TExceptionPresenter g_Presenter = DebugPresenter;
}  // namespace

void SetExceptionPresenter(TExceptionPresenter Presenter) {
  // A null Presenter restores the debug output, so g_Presenter can be called without a test.
  g_Presenter = Presenter ? Presenter : DebugPresenter;
}

void ShowExceptionMessage(const std::exception& E) { g_Presenter(E.what()); }

void ShowCurrentExceptionMessage() { g_Presenter(CurrentExceptionMessage()); }

}  // namespace core
