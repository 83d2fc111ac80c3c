#pragma once

// Raises a busy flag for the life of a scope and lowers it however the scope ends, a
// handler's error included, so that a flag never stays raised and shuts out every later call.
class BusyFlag {
public:
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

private:
  bool& flag_;
};
