#include "db/Database.h"

#include "base/RuntimeError.h"
#include "log/Logger.h"
#include "platform/qt/QtEventPump.h"
#include "support/DatabaseJob.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/TempAppFolder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

// The database's worker on the real ODBC driver manager and the SQLite driver, under the Qt
// event queue: what runs where, in which order, and how a job that holds on ends.
namespace {

using namespace std::chrono_literals;

class DatabaseWorker : public testing::Test {
protected:
  DatabaseWorker() : pos((app.Path() / "pos.db").string()) {
    errorLines_ = log.ObserveErrorLines([this](const Log::ErrorLine& line) {
      lines.push_back(line.message);
      lineThreads.push_back(std::this_thread::get_id());
    });
  }

  bool Open() {
    return support::RunDatabaseJob<bool>(database, pump, [this](BaseDatos::Connection& c) {
      return c.OpenDatabase(u"(local)", FromUtf8(pos.Path()), u"", u"");
    });
  }

  TempAppFolder app;
  Log::Logger log{app.Folder()};
  Log::ProgramLogScope programLog{log};
  PosDatabase pos;
  platform::QtEventPump pump;
  Database database{pump};
  std::vector<Text> lines;
  std::vector<std::thread::id> lineThreads;

private:
  Log::HookList<const Log::ErrorLine&>::Registration errorLines_;
};

// The log's hooks move the window's status line and box: they run on the window's thread
// only, in the order the job wrote its lines, and a long job hands its lines over as it goes.
TEST_F(DatabaseWorker, AJobsLinesAreWrittenOnTheWindowsThreadInOrderAndAsItGoes) {
  ASSERT_TRUE(Open());
  std::promise<void> firstLineSeen;
  std::future<void> seen = firstLineSeen.get_future();
  std::thread::id jobThread;
  std::vector<Text> linesAtEnd;
  bool ended = false;
  database.Start(
      [&](Database::JobContext& job) {
        jobThread = std::this_thread::get_id();
        Log::WriteLog(u"No fue posible uno");
        job.writeLinesSoFar();
        // The window writes it while the job still runs.
        EXPECT_EQ(seen.wait_for(10s), std::future_status::ready);
        job.connection.ExecuteStatement(u"update sin_tabla set x = 1", {});
        Log::WriteLog(u"No fue posible dos");
      },
      [&](std::exception_ptr error) {
        EXPECT_EQ(error, nullptr);
        linesAtEnd = lines;
        ended = true;
      });
  EXPECT_TRUE(lines.empty()) << "nothing runs inside Start";
  ASSERT_TRUE(support::ProcessEventsUntil(pump, [&] {
    if (lines.size() == 1 && seen.wait_for(0s) != std::future_status::ready) {
      firstLineSeen.set_value();
    }
    return ended;
  }));

  EXPECT_EQ(linesAtEnd,
            (std::vector<Text>{u"No fue posible uno", u"1[SQLite]no such table: sin_tabla (1)HY000",
                               u"No fue posible dos"}));
  EXPECT_NE(jobThread, std::this_thread::get_id());
  for (const std::thread::id& thread : lineThreads) {
    EXPECT_EQ(thread, std::this_thread::get_id());
  }
}

TEST_F(DatabaseWorker, WhatAJobRaisesReachesItsEndAndTheNextJobRuns) {
  EXPECT_THROW(support::RunDatabaseJob<bool>(database, pump,
                                             [](BaseDatos::Connection&) -> bool {
                                               throw RuntimeError(ErrorNumber::Overflow, u"prueba",
                                                                  u"Overflow");
                                             }),
               RuntimeError);
  EXPECT_TRUE(Open());
}

// A command that would run for hours ends when the window cancels it; the job goes on with
// the command failed, as with any failed command.
TEST_F(DatabaseWorker, CancellingEndsTheCommandRunningNow) {
  ASSERT_TRUE(Open());
  std::atomic<bool> started = false;
  const auto ran = std::make_shared<std::optional<bool>>();
  database.Start(
      [&started, ran](Database::JobContext& job) {
        started = true;
        *ran = job.connection.OpenRecordset(
                   u"with recursive n(i) as (select 1 union all select i + 1 from n"
                   u" where i < 4000000000) select count(*) from n",
                   {}, BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic) != nullptr;
      },
      [](std::exception_ptr) {});
  ASSERT_TRUE(support::ProcessEventsUntil(pump, [&] { return started.load(); }));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(database.CancelRunningCommand());
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return !database.Busy(); }, 20s));
  EXPECT_EQ(*ran, false);
  EXPECT_FALSE(database.CancelRunningCommand()) << "nothing runs any more";
}

// Stopping waits for the job under way, which may refer to its giver's state, and its end is
// never handled afterwards.
TEST_F(DatabaseWorker, StopWaitsForTheJobUnderWayAndDropsItsEnd) {
  ASSERT_TRUE(Open());
  PosDatabase::ExclusiveLock lock(pos);
  std::atomic<bool> started = false;
  std::atomic<bool> finished = false;
  bool endHandled = false;
  database.Start(
      [&](Database::JobContext& job) {
        started = true;
        job.connection.ExecuteStatement(u"update tickets set sincronizado = 1", {});
        finished = true;
      },
      [&](std::exception_ptr) { endHandled = true; });
  ASSERT_TRUE(support::ProcessEventsUntil(pump, [&] { return started.load(); }));
  std::thread releaser([&lock] {
    std::this_thread::sleep_for(300ms);
    lock.Release();
  });
  database.Stop();
  releaser.join();
  EXPECT_TRUE(finished);
  support::ProcessEventsUntil(
      pump, [] { return false; }, 200ms);
  EXPECT_FALSE(endHandled);
}

} // namespace

int main(int argc, char** argv) {
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
