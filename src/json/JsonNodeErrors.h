#pragma once

#include "base/Text.h"

#include <cstdint>

// The errors every part of JsonNode raises: the container, its writer and its reader all
// report with the source "JsonNode", so callers can tell document faults from others.
namespace JsonNodeErrors {

constexpr TextView Source = u"JsonNode";

// The container.
constexpr TextView CannotChangeKind = u"Cannot change IsArray setting after items have been added";
constexpr TextView KeyMustBeTextOrIndex = u"Key must be String or an index)";
constexpr TextView ArrayReadByIndex = u"Array values can only be acessed by index";
constexpr TextView ArrayWriteByIndex =
    u"Array values can only be changed by index or added via Null";
constexpr TextView ObjectWriteByKey =
    u"Object values can only be changed or added by key not by index";
constexpr TextView ArrayItemsHaveNoNames = u"Array items do not have names";
constexpr TextView ArrayNotEnumerable = u"Arrays must be iterated using index values";
constexpr TextView ArrayRemoveByIndex = u"Must remove by index for arrays";
// The member store's own faults: a position outside the items, a name that is not there
// or a key that is neither a name, Null nor a position.
constexpr TextView SubscriptOutOfRange = u"Subscript out of range";
constexpr TextView InvalidArgument = u"Invalid procedure call or argument";
// Nesting beyond JsonNode::MaxDepth, refused before the call stack could run out.
constexpr TextView OutOfStackSpace = u"Out of stack space";

// The writer.
constexpr TextView UnsupportedType = u", unknown/unsupported type = ";
constexpr TextView ValuePrefix = u", value ";
constexpr TextView FailedToSerialize = u" failed to serialize";

// The reader.
constexpr TextView Expected = u"Expected ";
constexpr TextView AtCharacter = u" at character ";
constexpr TextView EitherObjectOrArray = u"either { or [";
constexpr TextView Colon = u":";
constexpr TextView CommaOrBrace = u", or }";
constexpr TextView QuotationMark = u"\"";
constexpr TextView CommaBeforeFirstItem = u"Found \",\" before first item at character ";
constexpr TextView BadValue = u"Bad value at character ";
constexpr TextView InvalidStringCharacter = u"Invalid string character at ";
constexpr TextView BadEscape = u"Bad string character escape at character ";
constexpr TextView SecondDecimalPoint = u"Second decimal point at character ";
constexpr TextView DigitExpected = u"Digit expected at character ";
constexpr TextView SecondExponentSign = u"Second exponent sign at character ";
constexpr TextView RanOffEnd = u"Ran off end of string while parsing a number";
constexpr TextView NumberParseError = u"Number overflow or parse error at character ";

} // namespace JsonNodeErrors

// Raises a RuntimeError with the source "JsonNode".
[[noreturn]] void RaiseJsonNodeError(int32_t number, Text description);
