/*
 * Checks the back-off of failing tickets with a clock that the test moves by hand, so waits of up
 * to an hour need no sleeping. PutAside starts or lengthens a key's wait, the passing of time
 * makes the key due, and Release forgets it. The tests look at the wait, the first-time answer and
 * the set of changed keys after such steps.
 */
#include "sync/WaitingTickets.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using namespace std::chrono_literals;
using Sync::WaitingTickets;
using Reason = WaitingTickets::Reason;

class WaitingTicketsTest : public testing::Test {
protected:
  // The lambda in waiting reads this on every call, so now += 1min is seen by the next query.
  std::chrono::steady_clock::time_point now;
  WaitingTickets waiting{[this] { return now; }};
};

TEST_F(WaitingTicketsTest, EachFailureDoublesTheWaitFromAMinuteUpToAnHour) {
  const std::chrono::minutes expected[] = {1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min};
  for (const std::chrono::minutes wait : expected) {
    SCOPED_TRACE(wait.count());
    waiting.PutAside(u"A", Reason::Refused);
    EXPECT_EQ(waiting.WaitOf(u"A"), wait);
    // One second short of the wait the ticket still waits; at exactly the wait it is due.
    now += wait - 1s;
    EXPECT_TRUE(waiting.IsWaiting(u"A"));
    now += 1s;
    EXPECT_FALSE(waiting.IsWaiting(u"A"));
  }
  // A ticket that went through starts again at a minute.
  waiting.Release(u"A");
  EXPECT_EQ(waiting.WaitOf(u"A"), 0min);
  waiting.PutAside(u"A", Reason::Refused);
  EXPECT_EQ(waiting.WaitOf(u"A"), 1min);
}

TEST_F(WaitingTicketsTest, TellsWhenATicketWaitsForAReasonForTheFirstTime) {
  EXPECT_TRUE(waiting.PutAside(u"A", Reason::NothingToMark));
  EXPECT_FALSE(waiting.PutAside(u"A", Reason::NothingToMark));
  EXPECT_TRUE(waiting.PutAside(u"A", Reason::Refused));
  EXPECT_TRUE(waiting.PutAside(u"B", Reason::NothingToMark));
  // Third failure of A: 1, 2, then 4 minutes.
  EXPECT_EQ(waiting.WaitOf(u"A"), 4min) << "every failure counts, whatever its reason";
}

TEST_F(WaitingTicketsTest, RemembersTheKeysChangedSinceTheTableWasWritten) {
  waiting.PutAside(u"A", Reason::Refused);
  waiting.PutAside(u"B", Reason::Refused);
  EXPECT_EQ(waiting.ChangedKeys(), (std::unordered_set<Text>{u"A", u"B"}));
  waiting.ClearChanges();

  now += 1min; // A and B are due; a due ticket stays in the set until it fails or goes
  EXPECT_TRUE(waiting.AnyDue());
  EXPECT_TRUE(waiting.ChangedKeys().empty()) << "time passing changes no row";
  waiting.PutAside(u"A", Reason::Refused);
  waiting.Release(u"B");
  waiting.Release(u"never waited");
  EXPECT_EQ(waiting.ChangedKeys(), (std::unordered_set<Text>{u"A", u"B"}));
  EXPECT_FALSE(waiting.AnyDue());
  EXPECT_EQ(waiting.Size(), 1u);
  // A's second failure doubles its wait to 2 min, 120,000 ms from the current stamp.
  EXPECT_EQ(waiting.WaitEndStamp(u"A"), waiting.NowStamp() + 2 * 60 * 1000);
  EXPECT_EQ(waiting.WaitEndStamp(u"B"), std::nullopt);
}

} // namespace
