#include "db/ConnectionString.h"

namespace BaseDatos {

namespace {

Text Compose(TextView server, TextView database) {
  return u"server=" + QuoteConnectionValue(server) + u";driver={SQL Server};database=" +
         QuoteConnectionValue(database);
}

#ifndef _WIN32
// The address FreeTDS is given for this machine: the loopback address, since a name such as
// localhost may resolve to an IPv6 address on which the server does not listen.
constexpr TextView LoopbackAddress = u"127.0.0.1";

bool IsThisMachine(TextView host) {
  return host == u"." || ToLowerText(host) == u"(local)";
}
#endif

} // namespace

Text QuoteConnectionValue(TextView value) {
  if (value.find_first_of(u";{}") == TextView::npos) {
    return Text(value);
  }
  Text quoted = u"{";
  for (char16_t character : value) {
    quoted += character;
    if (character == u'}') {
      quoted += u'}';
    }
  }
  quoted += u'}';
  return quoted;
}

Text ConnectionStringFor(TextView server, TextView database) {
  return Compose(server, database);
}

Text DriverServerName(TextView server) {
#ifdef _WIN32
  return Text(server);
#else
  size_t hostEnd = server.find_first_of(u",\\");
  TextView host = server.substr(0, hostEnd);
  if (!IsThisMachine(host)) {
    return Text(server);
  }
  Text mapped(LoopbackAddress);
  if (hostEnd != TextView::npos) {
    mapped += server.substr(hostEnd);
  }
  return mapped;
#endif
}

Text DriverConnectionString(TextView server, TextView database, TextView user, TextView password) {
  return Compose(DriverServerName(server), database) + u";UID=" + QuoteConnectionValue(user) +
         u";PWD=" + QuoteConnectionValue(password);
}

} // namespace BaseDatos
