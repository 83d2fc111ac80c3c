/*
 * Checks the host's logon name against the buffer limit, then converts it to text.
 */
#include "db/WindowsUserName.h"

#include "base/Ansi.h"
#include "db/BaseDatos.h"
#include "platform/Host.h"

namespace BaseDatos {

Text UserNameFromLogon(std::string_view logonName) {
  if (logonName.size() >= UserNameBufferSize) {
    return {};
  }
  // With no NUL, find gives npos and substr keeps the whole name.
  return FromAnsi(logonName.substr(0, logonName.find('\0')));
}

Text WindowsUserName() {
  return UserNameFromLogon(platform::LogonName());
}

} // namespace BaseDatos
