#pragma once

#include "base/Text.h"

// The connection strings of the database connection.
namespace BaseDatos {

// A value as it may stand in a connection string: unchanged, or in braces with every "}"
// doubled when it holds ";", "{" or "}", so that a setting cannot add attributes.
Text QuoteConnectionValue(TextView value);

// The connection string the program keeps and shows: server, driver and database, nothing
// else.
Text ConnectionStringFor(TextView server, TextView database);

// The server as the driver of this platform needs it. On Windows it is unchanged; elsewhere
// the SQL Server driver knows no "(local)" or ".", so those names of this machine become
// the loopback address, keeping any ",port" or "\instance" that follows.
Text DriverServerName(TextView server);

// The string handed to the driver only: the kept string with the server as the driver needs
// it, followed by user and password.
Text DriverConnectionString(TextView server, TextView database, TextView user, TextView password);

} // namespace BaseDatos
