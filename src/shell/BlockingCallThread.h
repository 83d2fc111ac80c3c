#pragma once

#include "platform/EventPump.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs blocking calls (the database's) on a thread of its own, one at a time, while the
// window's thread goes on processing its events: the window answers clicks, repaints and
// closes during a locked table or a slow login, as it does while the transport waits.
class BlockingCallThread {
public:
  explicit BlockingCallThread(platform::EventPump& pump);
  // Ends the thread, which is idle then: a call is only under way inside Run, and closing the
  // window during one ends the process without coming here.
  ~BlockingCallThread();
  BlockingCallThread(const BlockingCallThread&) = delete;
  BlockingCallThread& operator=(const BlockingCallThread&) = delete;

  // Runs call on the thread and processes the window's events until it has returned; what
  // the call raised is raised here, and so is what a handler raised inside the wait, once the
  // call has returned. A handler run inside that wait that makes a call of its
  // own gets a RuntimeError instead, so that two calls never share the database's handles.
  void Run(const std::function<void()>& call);

private:
  void Serve();

  // How long one pass of the wait may sleep. The call's end wakes it at once; the slices
  // only keep every single wait bounded.
  static constexpr std::chrono::seconds WaitSlice{1};

  platform::EventPump& pump_;
  bool running_ = false; // touched by the window's thread only

  std::mutex mutex_;
  std::condition_variable work_;
  const std::function<void()>* call_ = nullptr;
  bool finished_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};
