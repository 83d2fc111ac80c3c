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
  // connection is open or has failed, at the latest after the login time limit when the
  // driver honours one. Raises an OdbcError on failure.
  void Open(const Text& connectionString);

  // The seconds the next Open may wait for the server to accept the login; 0 leaves the
  // driver's default, which some drivers do not bound at all.
  void SetLoginTimeout(uint32_t seconds) { loginTimeout_ = seconds; }
  // The login time limit the handle holds, as the driver manager reports it; 0 when none
  // was set or the handle cannot say.
  uint32_t LoginTimeout() const;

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
  uint32_t loginTimeout_ = 0;
  // Handles whose driver refused to disconnect and to be freed; tried again at release.
  std::vector<void*> setAside_;
};

} // namespace odbc
