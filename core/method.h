// TMethod: a borrowed callable held as a code pointer plus a data pointer.
//
// The sorting and list routines take their callbacks this way so that a call
// costs one indirect jump and no allocation. A TMethod does not own what it
// refers to: the callable (a lambda, a functor, an object) must outlive every
// call made through it. A TMethod made from a temporary lambda is therefore only
// good for the duration of the call it is passed to.
//
// TKeptMethod is the form for handlers that are stored and called later
// (events, timers, notifiers, workers). It refuses a temporary callable at
// compile time, since the address it would keep dangles once the statement
// ends; it takes a named callable, a plain function, a method of an object
// (Of), or a TMethod already made.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace core {

template <class Signature>
class TMethod;

template <class R, class... A>
class TMethod<R(A...)> {
 public:
  using TCode = R (*)(void* Data, A... Args);

  TMethod() = default;
  TMethod(TCode Code, void* Data) : Code_(Code), Data_(Data) {}

  // Refers to any callable; see the lifetime rule above.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TMethod> &&
                                              !std::is_function_v<std::remove_reference_t<F>> &&
                                              !std::is_pointer_v<std::decay_t<F>> &&
                                              std::is_invocable_r_v<R, F&, A...>>>
  TMethod(F&& Callable)  // NOLINT(google-explicit-constructor): reads as passing the lambda itself
      : Code_(&Invoke<std::remove_reference_t<F>>),
        Data_(const_cast<void*>(static_cast<const void*>(std::addressof(Callable)))) {}

  // No callable: the method is empty and tests false.
  TMethod(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): reads as "no handler"

  // A plain function (copied, so it has no lifetime to mind). A null
  // function gives an empty method rather than one that crashes when called.
  TMethod(R (*Function)(A...))  // NOLINT(google-explicit-constructor)
      : Code_(Function ? &InvokeFunction : nullptr), Data_(reinterpret_cast<void*>(Function)) {}

  // A method of an object: TMethod<...>::Of<&TClass::Method>(Object).
  template <auto Member, class T>
  static TMethod Of(T* Object) {
    return TMethod(&InvokeMember<Member, T>, Object);
  }

  R operator()(A... Args) const { return Code_(Data_, std::forward<A>(Args)...); }
  explicit operator bool() const { return Code_ != nullptr; }
  TCode Code() const { return Code_; }
  void* Data() const { return Data_; }

 private:
  template <class F>
  static R Invoke(void* Data, A... Args) {
    return (*static_cast<F*>(Data))(std::forward<A>(Args)...);
  }
  static R InvokeFunction(void* Data, A... Args) {
    return reinterpret_cast<R (*)(A...)>(Data)(std::forward<A>(Args)...);
  }
  template <auto Member, class T>
  static R InvokeMember(void* Data, A... Args) {
    return (static_cast<T*>(Data)->*Member)(std::forward<A>(Args)...);
  }

  TCode Code_ = nullptr;
  void* Data_ = nullptr;
};

template <class Signature>
class TKeptMethod;

template <class R, class... A>
class TKeptMethod<R(A...)> : public TMethod<R(A...)> {
  using TBase = TMethod<R(A...)>;
  template <class F>
  static constexpr bool kCallable =
      !std::is_base_of_v<TBase, std::remove_cvref_t<F>> && !std::is_function_v<std::remove_reference_t<F>> &&
      !std::is_pointer_v<std::decay_t<F>> && std::is_invocable_r_v<R, std::remove_reference_t<F>&, A...>;

 public:
  TKeptMethod() = default;
  TKeptMethod(typename TBase::TCode Code, void* Data) : TBase(Code, Data) {}
  TKeptMethod(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): an empty handler
  // A method already made; whoever made it answers for what it refers to.
  TKeptMethod(const TBase& Method) : TBase(Method) {}    // NOLINT(google-explicit-constructor)
  TKeptMethod(R (*Function)(A...)) : TBase(Function) {}  // NOLINT(google-explicit-constructor)
  // A named callable, which must outlive the handler.
  template <class F>
  requires(kCallable<F>&& std::is_lvalue_reference_v<F>) TKeptMethod(F&& Callable)
      : TBase(Callable) {}  // NOLINT(google-explicit-constructor)
  // A temporary would dangle as soon as the statement ends.
  template <class F>
  requires(kCallable<F> && !std::is_lvalue_reference_v<F>) TKeptMethod(F&& Callable)
  = delete;

  template <auto Member, class T>
  static TKeptMethod Of(T* Object) {
    return TBase::template Of<Member>(Object);
  }
};

}  // namespace core
