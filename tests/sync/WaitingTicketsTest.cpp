#include "sync/WaitingTickets.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;
using Sync::WaitingTickets;
using Reason = WaitingTickets::Reason;

class WaitingTicketsTest : public testing::Test {
protected:
  std::chrono::steady_clock::time_point now;
  WaitingTickets waiting{[this] { return now; }};
};

TEST_F(WaitingTicketsTest, EachFailureDoublesTheWaitFromAMinuteUpToAnHour) {
  const std::chrono::minutes expected[] = {1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min};
  for (const std::chrono::minutes wait : expected) {
    SCOPED_TRACE(wait.count());
    waiting.PutAside(u"A", Reason::Refused);
    EXPECT_EQ(waiting.WaitOf(u"A"), wait);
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
  EXPECT_EQ(waiting.WaitOf(u"A"), 4min) << "every failure counts, whatever its reason";
}

TEST_F(WaitingTicketsTest, TheListParameterHoldsTheKeysWhoseWaitRuns) {
  EXPECT_EQ(waiting.ListParameter(), u"|");
  waiting.PutAside(u"A", Reason::Refused);
  EXPECT_EQ(waiting.ListParameter(), u"|A|");

  now += 30s;
  waiting.PutAside(u"B-2", Reason::NotBuilt);
  // Keys that would match other rows' keys stay out: the cycle leaves them out itself.
  waiting.PutAside(u"C|D", Reason::Refused);
  waiting.PutAside(u"", Reason::NotBuilt);
  const Text both = waiting.ListParameter();
  EXPECT_TRUE(both == u"|A|B-2|" || both == u"|B-2|A|") << ToUtf8(both);
  EXPECT_TRUE(waiting.IsWaiting(u"C|D"));
  EXPECT_TRUE(waiting.IsWaiting(u""));

  now += 30s; // A's minute is over
  EXPECT_EQ(waiting.ListParameter(), u"|B-2|");
}

} // namespace
