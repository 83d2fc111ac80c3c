#pragma once

namespace odbc {

// The ODBC environment of the process, set to ODBC 3 behaviour. Connections are allocated on
// it and must be released before it.
class Environment {
public:
  // Raises an OdbcError when the driver manager cannot allocate the environment.
  Environment();
  ~Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

  // Frees the handle; safe to repeat.
  void Release() noexcept;

  void* Handle() const { return handle_; }

private:
  void* handle_ = nullptr;
};

} // namespace odbc
