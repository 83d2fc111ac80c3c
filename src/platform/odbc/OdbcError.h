#pragma once

#include "base/Text.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace odbc {

// One diagnostic record of a failed ODBC call, as the driver or the driver manager posted it.
struct DiagnosticRecord {
  int32_t nativeError = 0;
  Text message;
  Text sqlState;
};

// A failed ODBC call with every diagnostic record of the handle it failed on. The list is
// empty when neither the driver nor the driver manager recorded anything.
class OdbcError : public std::exception {
public:
  explicit OdbcError(std::vector<DiagnosticRecord> records);

  const std::vector<DiagnosticRecord>& Records() const { return records_; }
  const char* what() const noexcept override { return what_.c_str(); }

private:
  std::vector<DiagnosticRecord> records_;
  std::string what_;
};

} // namespace odbc
