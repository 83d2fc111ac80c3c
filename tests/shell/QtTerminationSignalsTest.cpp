#include "platform/qt/QtTerminationSignals.h"

#include "platform/qt/QtEventPump.h"
#include "support/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The session's end (SIGTERM) and Ctrl+C (SIGINT) reach the program as events of its loop:
// the handler runs there, never inside the signal, and only once the loop gets to it.
TEST(TerminationSignals, ArriveAsEventsOfTheLoop) {
  platform::QtEventPump pump;
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    int handled = 0;
    platform::QtTerminationSignals termination([&handled] { ++handled; });
    ASSERT_EQ(std::raise(number), 0);
    EXPECT_EQ(handled, 0) << "not inside the signal";
    EXPECT_TRUE(support::ProcessEventsUntil(
        pump, [&handled] { return handled > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(handled, 1);
  }
}

} // namespace
