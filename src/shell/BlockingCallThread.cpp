#include "shell/BlockingCallThread.h"

#include "base/RuntimeError.h"
#include "shell/BusyFlag.h"

namespace {

constexpr const char16_t* Source = u"ServicioFenquilTarvel";

} // namespace

BlockingCallThread::BlockingCallThread(platform::EventPump& pump) : pump_(pump) {}

BlockingCallThread::~BlockingCallThread() {
  if (!thread_.joinable()) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

void BlockingCallThread::Run(const std::function<void()>& call) {
  if (running_) {
    throw RuntimeError(ErrorNumber::InvalidCall, Source, u"A database call is already under way");
  }
  const BusyFlag running(running_);
  if (!thread_.joinable()) {
    // Started with the first call, so a window that never reaches the database has no
    // thread to end.
    thread_ = std::thread([this] { Serve(); });
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    call_ = &call;
    finished_ = false;
    error_ = nullptr;
  }
  work_.notify_one();
  // The call refers to the caller's frame and the thread reports its end through members, so
  // Run never returns before the call has: an error raised by a handler inside the wait is
  // held until then, or the call would go on writing to a frame that is gone and the next
  // call would take this one's end for its own.
  std::exception_ptr handlerError;
  for (;;) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (finished_) {
        break;
      }
    }
    try {
      pump_.ProcessEventsUntil(platform::EventPump::Clock::now() + WaitSlice);
    } catch (...) {
      if (!handlerError) {
        handlerError = std::current_exception();
      }
    }
  }
  if (handlerError) {
    std::rethrow_exception(handlerError);
  }
  if (error_) {
    std::rethrow_exception(error_);
  }
}

void BlockingCallThread::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return call_ != nullptr || stopping_; });
    if (call_ == nullptr) {
      return;
    }
    const std::function<void()>* call = call_;
    call_ = nullptr;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*call)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    error_ = error;
    finished_ = true;
    // The window's thread may be asleep in the pump; the wake-up ends that sleep at once.
    pump_.Wake();
  }
}
