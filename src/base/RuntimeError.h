#pragma once

#include "base/Text.h"

#include <cstdint>
#include <exception>
#include <string>

// The numbers of the run-time errors the system raises and reports.
namespace ErrorNumber {
constexpr int32_t InvalidCall = 5;
constexpr int32_t Overflow = 6;
constexpr int32_t OutOfMemory = 7;
constexpr int32_t SubscriptOutOfRange = 9;
constexpr int32_t DivisionByZero = 11;
constexpr int32_t TypeMismatch = 13;
constexpr int32_t OutOfStackSpace = 28;
constexpr int32_t ObjectNotSet = 91;
constexpr int32_t InvalidUseOfNull = 94;
constexpr int32_t ObjectRequired = 424;
constexpr int32_t DuplicateKey = 457;
} // namespace ErrorNumber

// The one exception type of the system: a number, the source that raised it and a
// readable description. Event handlers catch it at their catch-all.
class RuntimeError : public std::exception {
public:
  RuntimeError(int32_t number, Text source, Text description);

  int32_t Number() const { return number_; }
  const Text& Source() const { return source_; }
  const Text& Description() const { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }

private:
  int32_t number_;
  Text source_;
  Text description_;
  std::string what_;
};

// The platform's own description of a standard error number ("Overflow", ...).
Text StandardDescription(int32_t number);

// The error's number, source and description on one line, for the log:
// "Error(94) en mesero:Invalid use of Null".
Text ErrorDetail(const RuntimeError& error);

// Raises a standard error with its standard description.
[[noreturn]] void RaiseError(int32_t number);
