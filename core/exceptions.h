// The system's exception base, the assertion failure and a few services
// around exception handling.
//
// Every exception of the system derives from TCommonException. One created
// without a message carries the default text
//   Korvane Exception: "<class name>"
// which is built on first use, once the dynamic type is known.
#pragma once

#include <exception>
#include <string>

namespace core {

class TCommonException : public std::exception {
 public:
  TCommonException() = default;  // the default message
  explicit TCommonException(std::string Message) : Message_(std::move(Message)), HasMessage_(true) {}

  // UTF-8 message text.
  const std::string& Message() const;
  const char* what() const noexcept override { return Message().c_str(); }
  void SetMessage(std::string Message) {
    Message_ = std::move(Message);
    HasMessage_ = true;
  }
  // The unqualified class name of the dynamic type ("EThreadError").
  std::string ClassName() const;

 protected:
  virtual std::string DefaultMessage() const;

 private:
  mutable std::string Message_;
  mutable bool HasMessage_ = false;
};

// Declares an exception class that adds nothing but its name.
#define XYL_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {              \
   public:                                \
    using Base::Base;                     \
    Name() = default;                     \
  }

// An operating-system error: the errno value and its text.
class EOSError : public TCommonException {
 public:
  EOSError(int Code, std::string Message) : TCommonException(std::move(Message)), Code_(Code) {}
  int Code() const { return Code_; }

 private:
  int Code_;
};

// A failed check of an internal invariant. The message is the check's text
// followed by " (" source file ", line " N ")".
class EAssertionFailed : public TCommonException {
 public:
  EAssertionFailed(const std::string& Text, const char* Source, int Line);
  const std::string& Text() const { return Text_; }
  const std::string& Source() const { return Source_; }
  int Line() const { return Line_; }

 private:
  std::string Text_, Source_;
  int Line_;
};

[[noreturn]] void AssertionFailure(const std::string& Text, const char* Source, int Line);

// Raises EOSError with the calling thread's errno and its text.
[[noreturn]] void RaiseLastOSError();
// The text of an errno value, without a trailing line end.
std::string SystemErrorMessage(int Code);

// The exception being handled on this thread, or null outside a handler.
std::exception_ptr CurrentExceptionObject();
// A one-line description of the exception being handled ("" outside a handler).
std::string CurrentExceptionMessage();

// Shows the text of an exception to the user. Until a windowed front end
// installs its own presenter this writes to the debug output.
using TExceptionPresenter = void (*)(const std::string& Message);
void SetExceptionPresenter(TExceptionPresenter Presenter);
void ShowExceptionMessage(const std::exception& E);
// Shows the exception being handled, whatever its type (for catch (...)).
void ShowCurrentExceptionMessage();

}  // namespace core

// Checks an invariant that outside data can never break; raises EAssertionFailed.
#define XYL_ASSERT(Condition, Text)                                              \
  do {                                                                           \
    if (!(Condition)) ::core::AssertionFailure((Text), __FILE_NAME__, __LINE__); \
  } while (0)
