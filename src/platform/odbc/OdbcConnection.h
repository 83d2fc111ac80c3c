#pragma once

#include "base/Text.h"

namespace odbc {

class Environment;

// One database connection handle. It is allocated at once and connected by Open; closing it
// keeps the handle for the next Open.
class Connection {
public:
  // Raises an OdbcError when the handle cannot be allocated.
  explicit Connection(Environment& environment);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with a complete connection string, without any dialog; the call returns when the
  // connection is open or has failed. Raises an OdbcError on failure.
  void Open(const Text& connectionString);

  // Disconnects when connected. Raises an OdbcError when the driver refuses, in which case
  // the connection stays open.
  void Close();

  // True while connected and the driver does not report the link as dead. A driver that
  // cannot tell is taken at its word that the connection is alive.
  bool IsOpen() const;

  // Disconnects and frees the handle; safe to repeat.
  void Release() noexcept;

  void* Handle() const { return handle_; }

private:
  void* handle_ = nullptr;
  bool connected_ = false;
};

} // namespace odbc
