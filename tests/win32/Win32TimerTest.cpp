// The real SetTimer timer and the message pump under Wine: ticks come through the queue
// only, and a wait sleeps instead of spinning.

#include "platform/win32/Win32Timer.h"

#include "platform/win32/Win32EventPump.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = platform::EventPump::Clock;
using platform::win32::Win32EventPump;
using platform::win32::Win32Timer;

// Pumps until the deadline, or until done says so.
template <typename Done> void PumpUntil(Clock::time_point deadline, Done done) {
  Win32EventPump pump;
  while (!done() && Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
}

int TicksWithin(Win32Timer& timer, std::chrono::milliseconds duration) {
  int ticks = 0;
  timer.SetTickHandler([&] { ++ticks; });
  PumpUntil(Clock::now() + duration, [] { return false; });
  timer.SetTickHandler({});
  return ticks;
}

// CPU time of this process (user and kernel), which a spinning wait would burn.
std::chrono::milliseconds ProcessCpuTime() {
  FILETIME creation{}, exit{}, kernel{}, user{};
  GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
  const auto hundreds = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return std::chrono::milliseconds((hundreds(kernel) + hundreds(user)) / 10'000);
}

TEST(Win32Timer, StartsDisabledWithTheDesignInterval) {
  Win32Timer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 100);
  EXPECT_EQ(TicksWithin(timer, 300ms), 0);
}

TEST(Win32Timer, TicksThroughTheMessageQueueOnlyWhenEnabledWithAPositiveInterval) {
  const struct {
    const char* name;
    bool enabled;
    int32_t interval;
    bool ticks;
  } rows[] = {
      {"enabled", true, 50, true},
      {"disabled", false, 50, false},
      {"interval 0", true, 0, false},
      {"negative interval", true, -5, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Win32Timer timer;
    timer.SetInterval(row.interval);
    timer.SetEnabled(row.enabled);
    EXPECT_EQ(timer.IsCounting(), row.ticks);
    // Nothing ticks outside the queue, however long the thread is busy.
    int ticks = 0;
    timer.SetTickHandler([&] { ++ticks; });
    Sleep(150);
    EXPECT_EQ(ticks, 0);
    timer.SetTickHandler({});
    const int counted = TicksWithin(timer, 500ms);
    if (row.ticks) {
      EXPECT_GE(counted, 3);
      EXPECT_LE(counted, 12);
    } else {
      EXPECT_EQ(counted, 0);
    }
  }
}

TEST(Win32Timer, StopsAtOnceWhenDisabledFromItsOwnTick) {
  Win32Timer timer;
  timer.SetInterval(20);
  int ticks = 0;
  timer.SetTickHandler([&] {
    ++ticks;
    timer.SetEnabled(false);
  });
  timer.SetEnabled(true);
  PumpUntil(Clock::now() + 400ms, [] { return false; });
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer.IsCounting());
}

// The handler still reads its own captures after replacing itself; without the timer's copy
// they would be gone.
TEST(Win32Timer, RunsAHandlerThatReplacesItselfToItsEnd) {
  Win32Timer timer;
  std::wstring trail;
  auto name = std::make_shared<std::wstring>(L"first;");
  timer.SetTickHandler([&, name] {
    timer.SetTickHandler([&] {
      trail += L"second;";
      timer.SetEnabled(false);
    });
    trail += *name;
  });
  name.reset();
  timer.SetInterval(20);
  timer.SetEnabled(true);
  PumpUntil(Clock::now() + 5s, [&] { return !timer.Enabled(); });
  EXPECT_EQ(trail, L"first;second;");
}

TEST(Win32EventPump, ReturnsWhenAMessageArrivesAndSleepsOtherwise) {
  Win32EventPump pump;
  // A posted message ends the wait long before its limit.
  PostMessageW(nullptr, WM_NULL, 0, 0);
  const auto start = Clock::now();
  pump.ProcessEventsUntil(start + 5s);
  EXPECT_LT(Clock::now() - start, 1s);

  // With nothing to do, a second of waiting costs almost no CPU.
  const auto cpuBefore = ProcessCpuTime();
  const auto waitStart = Clock::now();
  const auto deadline = waitStart + 1s;
  while (Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
  EXPECT_GE(Clock::now() - waitStart, 1s);
  EXPECT_LT(ProcessCpuTime() - cpuBefore, 100ms);
}

TEST(Win32EventPump, LeavesAQuitForTheMainLoop) {
  Win32EventPump pump;
  PostQuitMessage(3);
  pump.ProcessEventsUntil(Clock::now() + 200ms);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

} // namespace
