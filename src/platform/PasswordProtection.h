#pragma once

#include "base/Text.h"

#include <optional>

// Keeping the database password out of config.ini in the clear, where the OS offers a way
// (Windows' data protection, for this machine whichever user runs the program). Elsewhere the
// file's own rights protect it, and these give nothing.
namespace platform {

// The text that stands in the file for secret, readable only on this machine; nothing where
// there is no such protection or it failed.
std::optional<Text> ProtectForThisMachine(const Text& secret);

// The secret back from that text; nothing when it cannot be read here (another machine, a
// damaged or hand-edited text, or no protection on this OS).
std::optional<Text> UnprotectOnThisMachine(const Text& protectedText);

} // namespace platform
