/*
 * Builds the run-time errors with their texts and throws them. RaiseError looks the number up
 * through StandardDescription and throws a RuntimeError under one fixed source name; ErrorDetail
 * joins the three parts of a caught error.
 */
#include "base/RuntimeError.h"

#include "base/NumberText.h"

namespace {
constexpr const char16_t* ProgramSource = u"ServicioFenquilTarvel";
}

// what_ is converted from the member description_, because the parameter has already been moved
// from; this relies on the class declaring description_ before what_.
RuntimeError::RuntimeError(int32_t number, Text source, Text description)
    : number_(number), source_(std::move(source)), description_(std::move(description)),
      what_(ToUtf8(description_)) {}

Text StandardDescription(int32_t number) {
  switch (number) {
  case ErrorNumber::InvalidCall:
    return u"Invalid procedure call or argument";
  case ErrorNumber::Overflow:
    return u"Overflow";
  case ErrorNumber::OutOfMemory:
    return u"Out of memory";
  case ErrorNumber::SubscriptOutOfRange:
    return u"Subscript out of range";
  case ErrorNumber::DivisionByZero:
    return u"Division by zero";
  case ErrorNumber::TypeMismatch:
    return u"Type mismatch";
  case ErrorNumber::OutOfStackSpace:
    return u"Out of stack space";
  case ErrorNumber::ObjectNotSet:
    return u"Object variable or With block variable not set";
  case ErrorNumber::ObjectRequired:
    return u"Object required";
  case ErrorNumber::InvalidUseOfNull:
    return u"Invalid use of Null";
  case ErrorNumber::DuplicateKey:
    return u"This key is already associated with an element of this collection";
  // A number outside the list still gets a text, so RaiseError accepts whatever number it is
  // given.
  default:
    return u"Application-defined or object-defined error";
  }
}

Text ErrorDetail(const RuntimeError& error) {
  return u"Error(" + IntegerText(error.Number()) + u") en " + error.Source() + u":" +
         error.Description();
}

void RaiseError(int32_t number) {
  throw RuntimeError(number, ProgramSource, StandardDescription(number));
}
