#pragma once

#include "base/Decimal.h"
#include "base/Text.h"

#include <cstdint>
#include <memory>
#include <variant>

// The kind codes of OLE Automation values. They travel into some of the system's error
// descriptions, so they keep their numeric values.
enum class VariantKind : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2, // 16-bit signed
  Long = 3,    // 32-bit signed
  Single = 4,  // 32-bit float
  Double = 5,  // 64-bit float
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,
  Unknown = 13,
  Decimal = 14,
  Byte = 17,
  ArrayFlag = 0x2000,
};

// Anything a Variant can refer to: document nodes and reply dictionaries and lists. An
// object lives as long as any holder keeps its reference.
class Object {
public:
  virtual ~Object() = default;
};
using ObjectRef = std::shared_ptr<Object>;

// A value with its kind: record-set fields, document values and reply values.
class Variant {
public:
  Variant() = default; // the empty value
  Variant(Text text) : kind_(VariantKind::String), value_(std::move(text)) {}
  Variant(const char16_t* text) : Variant(Text(text)) {}
  Variant(TextView text) : Variant(Text(text)) {}

  static Variant Null();
  static Variant Boolean(bool value);
  static Variant Integer(int16_t value);
  static Variant Long(int32_t value);
  static Variant Single(float value);
  static Variant Double(double value);
  static Variant Currency(int64_t tenThousandths);
  static Variant Date(double oleDate); // days since 30 December 1899, time as the fraction
  static Variant ErrorCode(int32_t code);
  static Variant FromDecimal(const Decimal& value);
  static Variant Byte(uint8_t value);
  static Variant FromObject(ObjectRef object);
  // A value of a kind the system only carries (arrays of values, the other codes).
  static Variant OfKind(uint16_t kindCode);

  uint16_t KindCode() const { return static_cast<uint16_t>(kind_); }
  VariantKind Kind() const { return kind_; }
  bool IsEmpty() const { return kind_ == VariantKind::Empty; }
  bool IsNull() const { return kind_ == VariantKind::Null; }
  bool IsText() const { return kind_ == VariantKind::String; }
  bool IsObject() const { return kind_ == VariantKind::Object; }
  bool IsBoolean() const { return kind_ == VariantKind::Boolean; }
  // Integers, floats, currency, decimal and byte.
  bool IsNumber() const;

  // Direct access; each requires the matching kind.
  const Text& TextValue() const { return std::get<Text>(value_); }
  bool BooleanValue() const { return std::get<bool>(value_); }
  int16_t IntegerValue() const { return std::get<int16_t>(value_); }
  int32_t LongValue() const { return std::get<int32_t>(value_); }
  float SingleValue() const { return std::get<float>(value_); }
  double DoubleValue() const { return std::get<double>(value_); }
  int64_t CurrencyValue() const { return std::get<int64_t>(value_); }
  const Decimal& DecimalValue() const { return std::get<Decimal>(value_); }
  uint8_t ByteValue() const { return std::get<uint8_t>(value_); }
  const ObjectRef& ObjectValue() const { return std::get<ObjectRef>(value_); }

  // The object as the given class, or null when the value is no such object.
  template <class T> std::shared_ptr<T> ObjectAs() const {
    return IsObject() ? std::dynamic_pointer_cast<T>(ObjectValue()) : nullptr;
  }

  // The value's text form: a text unchanged, a number as its decimal text, a Boolean as
  // True or False, a date in the short-date form (dd/mm/yyyy, with the time when it has
  // one), the empty value as the empty text. Null raises error 94; an object or an error
  // code raises error 13.
  Text ToText() const;

private:
  template <class T> Variant(VariantKind kind, T value) : kind_(kind), value_(std::move(value)) {}

  VariantKind kind_ = VariantKind::Empty;
  std::variant<std::monostate, bool, int16_t, int32_t, float, double, int64_t, uint8_t, Text,
               ObjectRef, Decimal>
      value_;
};
