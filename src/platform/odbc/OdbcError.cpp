/*
 * Turns diagnostic records into an exception whose text joins them with newlines, each as state,
 * native code in brackets and message.
 */
#include "platform/odbc/OdbcError.h"

namespace odbc {

namespace {

std::string Summary(const std::vector<DiagnosticRecord>& records) {
  if (records.empty()) {
    return "ODBC call failed without a diagnostic record";
  }
  std::string summary;
  for (const DiagnosticRecord& record : records) {
    if (!summary.empty()) {
      summary += "\n";
    }
    summary += ToUtf8(record.sqlState) + " (" + std::to_string(record.nativeError) + ") " +
               ToUtf8(record.message);
  }
  return summary;
}

} // namespace

// records_ is declared before what_, so Summary reads the list already moved in.
OdbcError::OdbcError(std::vector<DiagnosticRecord> records)
    : records_(std::move(records)), what_(Summary(records_)) {}

} // namespace odbc
