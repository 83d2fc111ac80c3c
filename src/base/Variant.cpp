/*
 * Builds values tagged with a kind and turns them into text. The factories pair a kind with a
 * payload; Double and Date share one payload type, as do Long and Error, so the kind decides what
 * the payload means. ToText switches on it, leaving numbers to the formatters of NumberText.h or
 * to Decimal and dates to ShortDateText, and raises an error for Null and for kinds without a text
 * form.
 */
#include "base/Variant.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"

#include <cmath>

Variant Variant::Null() {
  return Variant(VariantKind::Null, std::monostate());
}
Variant Variant::Boolean(bool value) {
  return Variant(VariantKind::Boolean, value);
}
Variant Variant::Integer(int16_t value) {
  return Variant(VariantKind::Integer, value);
}
Variant Variant::Long(int32_t value) {
  return Variant(VariantKind::Long, value);
}
Variant Variant::Single(float value) {
  return Variant(VariantKind::Single, value);
}
Variant Variant::Double(double value) {
  return Variant(VariantKind::Double, value);
}
Variant Variant::Currency(int64_t tenThousandths) {
  return Variant(VariantKind::Currency, tenThousandths);
}
Variant Variant::Date(double oleDate) {
  return Variant(VariantKind::Date, oleDate);
}
Variant Variant::ErrorCode(int32_t code) {
  return Variant(VariantKind::Error, code);
}
Variant Variant::FromDecimal(const Decimal& value) {
  return Variant(VariantKind::Decimal, value);
}
Variant Variant::Byte(uint8_t value) {
  return Variant(VariantKind::Byte, value);
}
Variant Variant::FromObject(ObjectRef object) {
  return Variant(VariantKind::Object, std::move(object));
}
// The code is cast unchecked and no payload is stored; a kind that ToText has no case for ends
// there in TypeMismatch.
Variant Variant::OfKind(uint16_t kindCode) {
  return Variant(static_cast<VariantKind>(kindCode), std::monostate());
}

// Date does not count although its payload is a double, and neither does Boolean.
bool Variant::IsNumber() const {
  switch (kind_) {
  case VariantKind::Integer:
  case VariantKind::Long:
  case VariantKind::Single:
  case VariantKind::Double:
  case VariantKind::Currency:
  case VariantKind::Decimal:
  case VariantKind::Byte:
    return true;
  default:
    return false;
  }
}

namespace {

// The civil date of a day count since 30 December 1899 (the OLE date epoch).
Text ShortDateText(double oleDate) {
  double days = std::floor(oleDate);
  double fraction = oleDate - days;
  // Days since 1970-01-01, then the civil-from-days algorithm.
  long long z = static_cast<long long>(days) - 25569 + 719468;
  // Eras are 400 years of 146097 days. Division truncates toward zero, so a negative z is shifted
  // first to get the floor, which keeps dayOfEra within 0 to 146096.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long dayOfEra = z - era * 146097;
  long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Years here start in March, which puts the leap day last; mp 0 is March and 10 is January,
  // hence the extra year for months 1 and 2. Day 45292 gives z 739191, era 5, yearOfEra 23,
  // dayOfYear 306 and mp 10: 01/01/2024.
  long long mp = (5 * dayOfYear + 2) / 153;
  long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  Text text;
  text.append(DigitPattern(day, 2)).append(u"/");
  text.append(DigitPattern(month, 2)).append(u"/");
  text.append(DigitPattern(year, 4));
  long long seconds = std::llround(std::fabs(fraction) * 86400.0);
  // A date without a time of day shows no time; 45292.5 has 43200 seconds and adds " 12:00:00".
  if (seconds != 0) {
    text.append(u" ").append(DigitPattern(seconds / 3600, 2)).append(u":");
    text.append(DigitPattern(seconds / 60 % 60, 2)).append(u":");
    text.append(DigitPattern(seconds % 60, 2));
  }
  return text;
}

} // namespace

Text Variant::ToText() const {
  switch (kind_) {
  case VariantKind::Empty:
    return Text();
  case VariantKind::Null:
    // RaiseError does not return, so Null cannot fall through into the String case.
    RaiseError(ErrorNumber::InvalidUseOfNull);
  case VariantKind::String:
    return TextValue();
  case VariantKind::Boolean:
    return BooleanValue() ? u"True" : u"False";
  case VariantKind::Integer:
    return IntegerText(IntegerValue());
  case VariantKind::Long:
    return IntegerText(LongValue());
  case VariantKind::Byte:
    return IntegerText(ByteValue());
  case VariantKind::Single:
    return NumberText(SingleValue());
  case VariantKind::Double:
    return NumberText(DoubleValue());
  case VariantKind::Currency:
    return CurrencyText(CurrencyValue());
  case VariantKind::Decimal:
    return DecimalValue().ToText();
  case VariantKind::Date:
    return ShortDateText(std::get<double>(value_));
  default:
    RaiseError(ErrorNumber::TypeMismatch);
  }
}
