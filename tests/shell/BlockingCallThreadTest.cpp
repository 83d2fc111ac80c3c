#include "shell/BlockingCallThread.h"

#include "base/RuntimeError.h"
#include "platform/qt/QtEventPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits, bounded, for a flag another thread sets.
bool WaitFor(const std::atomic<bool>& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!flag && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  return flag;
}

TEST(BlockingCallThread, TheWindowsEventsAreHandledWhileTheCallBlocks) {
  platform::QtEventPump pump;
  BlockingCallThread calls(pump);
  std::atomic<bool> handled = false;
  std::thread::id callThread;
  // The call can only end once the window's thread has handled an event posted after it
  // began: a runner that blocked the window would wait here for the bound and fail.
  pump.Post([&] { handled = true; });
  bool sawEvent = false;
  calls.Run([&] {
    callThread = std::this_thread::get_id();
    sawEvent = WaitFor(handled);
  });
  EXPECT_TRUE(sawEvent);
  EXPECT_NE(callThread, std::this_thread::get_id());
}

TEST(BlockingCallThread, WhatTheCallRaisesIsRaisedToTheCaller) {
  platform::QtEventPump pump;
  BlockingCallThread calls(pump);
  try {
    calls.Run([] { throw RuntimeError(ErrorNumber::Overflow, u"prueba", u"Overflow"); });
    FAIL() << "nothing raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), ErrorNumber::Overflow);
  }
  // The thread serves the next call as before.
  int value = 0;
  calls.Run([&] { value = 7; });
  EXPECT_EQ(value, 7);
}

TEST(BlockingCallThread, ACallFromAHandlerInsideTheWaitIsRefused) {
  platform::QtEventPump pump;
  BlockingCallThread calls(pump);
  std::atomic<bool> nestedDone = false;
  bool refused = false;
  pump.Post([&] {
    try {
      calls.Run([] {});
    } catch (const RuntimeError&) {
      refused = true;
    }
    nestedDone = true;
  });
  calls.Run([&] { WaitFor(nestedDone); });
  EXPECT_TRUE(refused);
}

// A pump whose first pass raises, as a handler that lets an error out of the event queue
// would; later passes only sleep until woken or the deadline.
class PumpWithAFaultyHandler : public platform::EventPump {
public:
  void ProcessEventsUntil(Clock::time_point deadline) override {
    if (!raised_.exchange(true)) {
      throw std::runtime_error("a handler's error");
    }
    std::unique_lock<std::mutex> lock(mutex_);
    woken_.wait_until(lock, deadline, [this] { return wake_; });
    wake_ = false;
  }
  void Wake() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wake_ = true;
    }
    woken_.notify_one();
  }
  void Post(std::function<void()>) override {}

private:
  std::atomic<bool> raised_ = false;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool wake_ = false;
};

// The call refers to the caller's frame: the handler's error reaches the caller only after
// the call has returned, and the next call gets its own end, not this one's.
TEST(BlockingCallThread, AHandlersErrorInsideTheWaitIsRaisedOnlyAfterTheCallReturned) {
  PumpWithAFaultyHandler pump;
  BlockingCallThread calls(pump);
  std::atomic<bool> callReturned = false;
  bool returnedFirst = false;
  try {
    calls.Run([&] {
      std::this_thread::sleep_for(200ms);
      callReturned = true;
    });
    FAIL() << "the handler's error was lost";
  } catch (const std::runtime_error&) {
    returnedFirst = callReturned;
  }
  EXPECT_TRUE(returnedFirst);
  std::atomic<bool> secondRan = false;
  calls.Run([&] {
    std::this_thread::sleep_for(50ms);
    secondRan = true;
  });
  EXPECT_TRUE(secondRan);
}

} // namespace
