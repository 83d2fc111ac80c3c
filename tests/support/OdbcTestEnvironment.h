#pragma once

#include <string>

// ODBC set-up for tests. The program's connection string names the driver "SQL Server"; a
// test process maps that name to a real driver of this machine through a private
// odbcinst.ini in a temporary folder, never the machine's own configuration.
//
// The driver manager reads its configuration folder when the process creates its first ODBC
// environment and keeps it, so a process chooses one driver, before that moment: call
// UseSqlServerDriver first thing, for example in a test suite's SetUpTestSuite or in a
// GoogleTest global environment. A test binary that needs the other driver is a binary of its
// own.
namespace OdbcTestEnvironment {

enum class Driver {
  SQLite,  // the SQLite3 ODBC driver: database= names the database file
  FreeTDS, // the FreeTDS driver for Microsoft SQL Server
};

// The driver's library on this machine, or the empty text when it is not installed.
std::string DriverLibrary(Driver driver);

// Writes odbcinst.ini with "SQL Server" mapped to the driver, and an empty odbc.ini, into a
// temporary folder, and points ODBCSYSINI, ODBCINSTINI and ODBCINI at them. A repeated call
// with the same driver does nothing. Raises std::runtime_error when the driver is not
// installed or the files cannot be written, std::logic_error when the process already chose
// the other driver.
void UseSqlServerDriver(Driver driver);

// The temporary folder holding the configuration (removed when the process ends normally).
std::string ConfigurationFolder();

} // namespace OdbcTestEnvironment
