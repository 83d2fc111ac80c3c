#include "db/Recordset.h"

#include "base/RuntimeError.h"

#include <algorithm>

namespace {

// The platform's record set reports these two misuses with its own numbers and texts.
constexpr int32_t NoCurrentRecord = 3021;
constexpr char16_t NoCurrentRecordText[] =
    u"Either BOF or EOF is True, or the current record has been deleted. Requested operation "
    u"requires a current record.";
constexpr int32_t ItemNotFound = 3265;
constexpr char16_t ItemNotFoundText[] =
    u"Item cannot be found in the collection corresponding to the requested name or ordinal.";

} // namespace

Recordset::Recordset(std::vector<Text> columnNames, std::vector<Row> rows,
                     BaseDatos::CursorType cursor, BaseDatos::LockType lock)
    : columnNames_(std::move(columnNames)), rows_(std::move(rows)), cursor_(cursor), lock_(lock) {}

int32_t Recordset::RecordCount() const {
  return static_cast<int32_t>(rows_.size());
}

bool Recordset::Eof() const {
  return position_ >= rows_.size();
}

void Recordset::MoveNext() {
  if (Eof()) {
    throw RuntimeError(NoCurrentRecord, u"ADODB.Recordset", NoCurrentRecordText);
  }
  ++position_;
}

size_t Recordset::FindColumn(TextView columnName) const {
  // Column names are matched as the platform's record set matches them: without regard to
  // case, the first of equal names winning. Returns the column count when none matches.
  const auto found = std::find_if(columnNames_.begin(), columnNames_.end(), [&](const Text& name) {
    return EqualsIgnoringCase(name, columnName);
  });
  return static_cast<size_t>(found - columnNames_.begin());
}

const Variant& Recordset::Field(TextView columnName) const {
  const size_t column = FindColumn(columnName);
  if (column == columnNames_.size()) {
    throw RuntimeError(ItemNotFound, u"ADODB.Fields", ItemNotFoundText);
  }
  if (Eof()) {
    throw RuntimeError(NoCurrentRecord, u"ADODB.Field", NoCurrentRecordText);
  }
  return rows_[position_][column];
}
