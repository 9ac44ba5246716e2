// What a step came to: a value, or the words that say why there is none. A failure may also say
// that the list of folders changed under the caller, so that an index no longer names what it
// named. Result<void> (called Outcome) is a step that gives nothing back but done or failed.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace quillmere {

// Why a step failed, on its own, so that one Result can hand another's failure on.
struct Failure {
  std::string reason;  // may be empty when nobody gave any words
  bool listChanged = false;
  int error = 0;  // the errno of a failed system call, for a caller that tells errors apart
};

// Asking a failed Result for its value is a fault in the caller, never a way to learn of the
// failure; it throws so that the fault cannot pass unseen.
class BadResultAccess : public std::logic_error {
 public:
  explicit BadResultAccess(const std::string& reason)
      : std::logic_error("a failed result has no value (" + reason + ")") {}
};

template <typename T>
class [[nodiscard]] Result {
  static_assert(!std::is_reference_v<T>, "a Result holds its value");

 public:
  Result(T value) : value_(std::move(value)) {}              // NOLINT: a value is a success
  Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: hands a failure on

  static Result Failed(std::string reason) { return Failure{std::move(reason), false}; }
  static Result ListChanged(std::string reason) { return Failure{std::move(reason), true}; }
  // A failed system call: no words, its errno for the caller to tell apart and to put in words.
  static Result FromErrno(int error) { return Failure{{}, false, error}; }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Empty when ok.
  const std::string& reason() const { return failure_.reason; }
  bool listChanged() const { return failure_.listChanged; }
  int error() const { return failure_.error; }  // 0 unless made by FromErrno
  const Failure& failure() const { return failure_; }

  T& value() & {
    Check();
    return *value_;
  }
  const T& value() const& {
    Check();
    return *value_;
  }
  T&& value() && {
    Check();
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  void Check() const {
    if (!value_) throw BadResultAccess(failure_.reason);
  }

  std::optional<T> value_;
  Failure failure_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result(Failure failure) : ok_(false), failure_(std::move(failure)) {}  // NOLINT: hands it on

  static Result Ok() { return Result(); }
  static Result Failed(std::string reason) { return Failure{std::move(reason), false}; }
  static Result ListChanged(std::string reason) { return Failure{std::move(reason), true}; }
  // A failed system call: no words, its errno for the caller to tell apart and to put in words.
  static Result FromErrno(int error) { return Failure{{}, false, error}; }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok(); }
  // Empty when ok; a failure may come without words when nobody gave any.
  const std::string& reason() const { return failure_.reason; }
  bool listChanged() const { return failure_.listChanged; }
  int error() const { return failure_.error; }  // 0 unless made by FromErrno
  const Failure& failure() const { return failure_; }

 private:
  Result() : ok_(true) {}

  bool ok_;
  Failure failure_;
};

using Outcome = Result<void>;

}  // namespace quillmere
