#include "shell/BlockingCallThread.h"

#include "base/RuntimeError.h"
#include "platform/qt/QtEventPump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
