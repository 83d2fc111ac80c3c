#pragma once

#include "base/Text.h"

#include <string_view>

namespace BaseDatos {

// The platform call that supplies the default database user gets a buffer of 25 characters
// that starts as NULs: a name of up to 24 characters fits with its terminator, a longer one
// does not fit at all and leaves the buffer empty.
constexpr size_t UserNameBufferSize = 25;

// The user name as that call returns it, from the logon name in the ANSI code page: its text
// up to the first NUL, or the empty text when the name does not fit.
Text UserNameFromLogon(std::string_view logonName);

} // namespace BaseDatos
