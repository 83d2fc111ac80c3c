/*
 * Turns one cell fetched through ODBC into a Variant. The type held in the cell picks the branch,
 * and the column's kind then settles the result where one C++ type serves several SQL types.
 * Timestamps become OLE day counts by subtracting two calendar day numbers. The functions keep no
 * state between calls.
 */
#include "db/ColumnValue.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"

#include <cstdint>
#include <limits>
#include <string>

namespace BaseDatos {

namespace {

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March, so a leap day falls last: January and February belong to the
  // year before.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down; yearOfEra
  // then stays within 0 to 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

template <class T> bool Fits(int64_t value) {
  return value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max();
}

// Tries the narrowest kind first and falls through when the value does not fit: 300 in a tinyint
// column becomes Integer, 40000 in a smallint column Long. A bigint column gives Decimal even for
// 1.
Variant WholeNumber(int64_t value, odbc::ColumnKind kind) {
  if (kind == odbc::ColumnKind::TinyInt && value >= 0 && value <= 255) {
    return Variant::Byte(static_cast<uint8_t>(value));
  }
  if ((kind == odbc::ColumnKind::TinyInt || kind == odbc::ColumnKind::SmallInt) &&
      Fits<int16_t>(value)) {
    return Variant::Integer(static_cast<int16_t>(value));
  }
  if (kind != odbc::ColumnKind::BigInt && Fits<int32_t>(value)) {
    return Variant::Long(static_cast<int32_t>(value));
  }
  return Variant::FromDecimal(Decimal::Parse(IntegerText(value)));
}

Text Trimmed(const Text& text) {
  size_t first = text.find_first_not_of(u' ');
  if (first == Text::npos) {
    return {};
  }
  size_t last = text.find_last_not_of(u' ');
  return text.substr(first, last - first + 1);
}

// Exact numbers come as the driver's text, so no digit is lost on the way. A text that is no
// number (SQLite lets a decimal column hold anything) is kept as text.
Variant ExactNumber(const Text& text) {
  try {
    return Variant::FromDecimal(Decimal::Parse(Trimmed(text)));
  } catch (const RuntimeError&) {
    // Keeps the untrimmed text, spaces included.
    return Variant(text);
  }
}

} // namespace

double OleDate(const odbc::Timestamp& timestamp) {
  const int64_t days =
      DaysFromCivil(timestamp.year, timestamp.month, timestamp.day) - DaysFromCivil(1899, 12, 30);
  const double seconds = timestamp.hour * 3600.0 + timestamp.minute * 60.0 + timestamp.second +
                         timestamp.nanoseconds / 1e9;
  const double fraction = seconds / 86400.0;
  // Before the epoch the fraction is subtracted: 29 December 1899 at 06:00 is day -1 and gives
  // -1.25, not -0.75.
  return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

Variant ColumnValue(const odbc::Cell& cell, odbc::ColumnKind kind) {
  if (std::holds_alternative<std::monostate>(cell)) {
    return Variant::Null();
  }
  if (const auto* text = std::get_if<Text>(&cell)) {
    return kind == odbc::ColumnKind::Decimal ? ExactNumber(*text) : Variant(*text);
  }
  if (const auto* whole = std::get_if<int64_t>(&cell)) {
    return WholeNumber(*whole, kind);
  }
  if (const auto* real = std::get_if<double>(&cell)) {
    return kind == odbc::ColumnKind::Real ? Variant::Single(static_cast<float>(*real))
                                          : Variant::Double(*real);
  }
  if (const auto* bit = std::get_if<bool>(&cell)) {
    return Variant::Boolean(*bit);
  }
  // A cell reaching this point must hold a Timestamp; std::get throws otherwise.
  return Variant::Date(OleDate(std::get<odbc::Timestamp>(cell)));
}

} // namespace BaseDatos
