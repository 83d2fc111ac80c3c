/*
 * Pins the exact text of two connection strings: one with server, driver and database, and one for
 * the driver that adds the credentials. Values pass through the quoting rule, so a delimiter
 * inside a value cannot start a new attribute. Only the driver's string translates the names of
 * this machine, which is why its expected server depends on the platform.
 */
#include "db/ConnectionString.h"

#include <gtest/gtest.h>

namespace {

using namespace BaseDatos;

// The server name the driver gets: Windows' own driver knows "(local)" and "." itself, so
// only Linux, where FreeTDS stands in for it, names this machine by its loopback address.
Text OnThisOs(const char16_t* server, const char16_t* onLinux) {
#ifdef _WIN32
  (void)onLinux;
  return server;
#else
  (void)server;
  return onLinux;
#endif
}

TEST(ConnectionString, KeepsServerDriverAndDatabaseOnly) {
  EXPECT_EQ(ConnectionStringFor(u"(local)", u"master"),
            u"server=(local);driver={SQL Server};database=master");
  EXPECT_EQ(ConnectionStringFor(u"", u""), u"server=;driver={SQL Server};database=");
}

// A value holding a semicolon or a brace is wrapped in braces, and a closing brace inside it is
// doubled: a}b becomes {a}}b}. An opening brace is not doubled, so {pos becomes {{pos}. Blanks,
// dashes and backslashes need no quoting.
TEST(ConnectionString, QuotesValuesThatCouldAddAttributes) {
  struct Row {
    const char* name;
    const char16_t* value;
    const char16_t* quoted;
  };
  const Row rows[] = {
      {"plain", u"POS01\\SQLEXPRESS", u"POS01\\SQLEXPRESS"},
      {"blank and dash", u"mi base-1", u"mi base-1"},
      {"empty", u"", u""},
      {"semicolon", u"pos;Trusted_Connection=yes", u"{pos;Trusted_Connection=yes}"},
      {"opening brace", u"{pos", u"{{pos}"},
      {"closing brace doubled", u"a}b", u"{a}}b}"},
      {"escape attempt", u"x};PWD={y", u"{x}};PWD={y}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(QuoteConnectionValue(row.value), row.quoted);
  }
}

TEST(ConnectionString, NamesThisMachineAsTheDriverReachesIt) {
  struct Row {
    const char* name;
    const char16_t* server;
    const char16_t* driverServer;
  };
  const Row rows[] = {
      {"local", u"(local)", u"127.0.0.1"},
      {"local in capitals", u"(LOCAL)", u"127.0.0.1"},
      {"dot", u".", u"127.0.0.1"},
      {"local with instance", u"(local)\\SQLEXPRESS", u"127.0.0.1\\SQLEXPRESS"},
      {"dot with port", u".,1433", u"127.0.0.1,1433"},
      {"other host", u"caja01", u"caja01"},
      {"other host with port", u"10.0.0.5,1500", u"10.0.0.5,1500"},
      {"name holding a dot", u"pos.local", u"pos.local"},
      {"empty", u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DriverServerName(row.server), OnThisOs(row.server, row.driverServer));
  }
}

// Empty credentials still leave UID= and PWD= in the string.
TEST(ConnectionString, HandsCredentialsToTheDriverOnly) {
  EXPECT_EQ(DriverConnectionString(u"(local)", u"master", u"sa", u"clave"),
            u"server=" + OnThisOs(u"(local)", u"127.0.0.1") +
                u";driver={SQL Server};database=master;UID=sa;PWD=clave");
  EXPECT_EQ(DriverConnectionString(u"srv", u"db", u"", u""),
            u"server=srv;driver={SQL Server};database=db;UID=;PWD=");
  // A password cannot end the attribute early and smuggle another one in.
  EXPECT_EQ(DriverConnectionString(u"srv", u"db", u"sa", u"a;Database=otra"),
            u"server=srv;driver={SQL Server};database=db;UID=sa;PWD={a;Database=otra}");
}

} // namespace
