#pragma once

#include "base/Text.h"

#include <vector>

namespace odbc {

class Environment;

// One database connection handle. It is allocated at once and connected by Open; closing it
// keeps the handle for the next Open, unless the driver would not let go of it.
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

  // Disconnects when connected. Raises nothing and always ends disconnected, whatever the
  // driver answers: a refused disconnect is retried once after rolling back, and a handle
  // that still will not let go is set aside for a fresh one, so the next Open can connect.
  void Close() noexcept;

  // True while connected and the driver does not report the link as dead. A driver that
  // cannot tell is taken at its word that the connection is alive.
  bool IsOpen() const;

  // Disconnects and frees the handle, and any handle set aside; safe to repeat.
  void Release() noexcept;

  // The current handle; null only after a refused disconnect left no memory for a new one,
  // in which case the next Open allocates it.
  void* Handle() const { return handle_; }

private:
  void ReplaceStuckHandle() noexcept;

  void* environment_ = nullptr;
  void* handle_ = nullptr;
  bool connected_ = false;
  // Handles whose driver refused to disconnect and to be freed; tried again at release.
  std::vector<void*> setAside_;
};

} // namespace odbc
