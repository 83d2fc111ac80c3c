#include "platform/PasswordProtection.h"

// Linux has no machine-wide secret store every installation carries; config.ini is readable by
// its owner only instead (the file replacement keeps it so).
namespace platform {

std::optional<Text> ProtectForThisMachine(const Text&) {
  return std::nullopt;
}

std::optional<Text> UnprotectOnThisMachine(const Text&) {
  return std::nullopt;
}

} // namespace platform
