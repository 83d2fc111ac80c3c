#pragma once

#include "base/Text.h"
#include "db/Recordset.h"

#include <memory>
#include <optional>
#include <vector>

namespace BaseDatos {

enum class ObjectState { Closed = 0, Open = 1 };

// The seconds every query and statement may take.
constexpr uint32_t CommandTimeoutSeconds = 100000;
// The seconds an open may wait for the server to accept the login; without it some drivers
// wait without end for a server that accepted the connection and never answers.
constexpr uint32_t LoginTimeoutSeconds = 15;

// A connection to the point-of-sale database and the routines that use it. The routines
// never raise: every failure is written to the activity log, one line per diagnostic record
// of the driver, and reported as false or as no record set. Every call blocks until the
// driver returns: the window's Database runs them on its worker thread, one at a time; only
// CancelRunningCommand comes from another thread. Its state reads open only while the driver
// holds a live connection: after a successful open, and until it is closed, a command on it
// fails or the driver reports the link dead.
class Connection {
public:
  // Raises a RuntimeError only when the database access layer itself (the ODBC
  // environment) cannot be set up.
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ObjectState State() const;

  // Closes the connection when open. Raises nothing, logs nothing and always leaves the
  // state closed, whatever the driver answers, so that the next cycle can open it again.
  void Close();

  // The connection string of the last open, without user and password.
  const Text& ConnectionString() const;

  // The seconds given to every query and statement run on the connection.
  uint32_t CommandTimeout() const;
  void SetCommandTimeout(uint32_t seconds);

  // The seconds the driver allows an open to wait for the login, as the driver holds them.
  uint32_t LoginTimeout() const;

  // Whether the most recent OpenDatabase opened the connection. It says nothing of the
  // connection now: a failed command closes it afterwards (State tells that).
  bool LastOpenSucceeded() const { return lastOpenSucceeded_; }

  // Opens the connection to the given server and database, closing it first when open. User
  // and password go to the driver only. True when the connection is open afterwards.
  bool OpenDatabase(const Text& server, const Text& database, const Text& user,
                    const Text& password);

  // Runs a query with its parameter values bound in order to the "?" markers and reads all
  // its rows. Nothing on failure, after logging the driver's errors and closing the
  // connection.
  std::unique_ptr<Recordset> OpenRecordset(const Text& sql, const std::vector<Text>& parameters,
                                           CursorType cursor, LockType lock);

  // Runs a statement that returns no rows, with its parameter values bound in order to the
  // "?" markers. True when it ran without error, whatever the number of rows it touched;
  // false after logging the driver's errors and closing the connection.
  bool ExecuteStatement(const Text& sql, const std::vector<Text>& parameters);

  // ExecuteStatement that also says how many rows the statement itself changed (the count of
  // its last result: a trigger's own changes are not counted), or -1 when the driver cannot
  // tell (a server set to keep row counts to itself). Nothing on failure, after logging and
  // closing as ExecuteStatement does.
  std::optional<int64_t> ExecuteStatementCountingRows(const Text& sql,
                                                      const std::vector<Text>& parameters);

  // Cancels the query or statement running now on the connection, from any thread (ODBC
  // lets another thread cancel a statement); the command then fails as any failed command
  // does: its errors logged and the connection closed, to be reopened by the next open. True
  // when a command was running.
  bool CancelRunningCommand();

  class Impl;
  Impl& Internals() { return *impl_; }

private:
  std::unique_ptr<Impl> impl_;
  bool lastOpenSucceeded_ = false;
};

// The logon name of the user running the program, or the empty text when it has more than
// 24 characters (the platform call gets a buffer of 25).
Text WindowsUserName();

} // namespace BaseDatos
