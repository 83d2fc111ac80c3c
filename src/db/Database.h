#pragma once

#include "base/Task.h"
#include "base/Text.h"
#include "db/BaseDatos.h"
#include "platform/EventPump.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// The point-of-sale database as the window uses it: one connection, used by one worker
// thread, one job at a time, in the order the jobs were given. Driver calls block (a locked
// table, a slow login, a link that went away), so they never run on the window's thread: a
// job runs on the worker, and its end is an event in the window's queue. The lines a job
// writes to the log are kept on the worker and written on the window's thread before the
// job's end is handled, in order, so that the log's hooks never run on the worker.
class Database {
public:
  // What a job is given on the worker thread.
  struct JobContext {
    BaseDatos::Connection& connection;
    // Hands the lines kept so far to the window's thread now, for a long job whose lines
    // should not wait for its end (the marks of a reply, one by one).
    std::function<void()> writeLinesSoFar;
  };
  using Job = std::function<void(JobContext&)>;
  // Runs on the window's thread after the job, with what the job raised (null: nothing).
  using Done = std::function<void(std::exception_ptr)>;

  // How long an open may run before it is abandoned: the driver's own login limit, and as
  // much again for a driver that tries a second way after the first, and a margin.
  static constexpr std::chrono::seconds OpenAbandonedAfter{2 * BaseDatos::LoginTimeoutSeconds + 15};

  // openLimit: when an open is abandoned (OpenAbandonedAfter; tests shorten it).
  explicit Database(platform::EventPump& pump,
                    std::chrono::milliseconds openLimit = OpenAbandonedAfter);
  // Stops first.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Queues job for the worker. done never runs inside this call, nor after the Database, or
  // the worker the job was given to, is gone.
  void Start(Job job, Done done);

  // co_await Run<T>(job): the job's result on the window's thread, or what it raised.
  template <typename T, typename F> auto Run(F job) {
    return AwaitCallback<T>([this, job = std::move(job)](auto resume) mutable {
      auto result = std::make_shared<std::optional<T>>();
      Start([result,
             job = std::move(job)](JobContext& context) mutable { result->emplace(job(context)); },
            [result, resume](std::exception_ptr error) {
              if (error) {
                resume(error);
              } else {
                resume(std::move(**result));
              }
            });
    });
  }

  // co_await OpenIfClosed(...): opens the connection when it reads closed; true when it is open
  // afterwards. An open still running after the open limit (a driver that waits for
  // ever on a server that accepted the link and never answers) is said in the log and
  // abandoned to its thread; the next jobs get a fresh worker and connection.
  // The texts are read when the open starts, at the co_await, and copied for the worker.
  auto OpenIfClosed(const Text& server, const Text& database, const Text& user,
                    const Text& password) {
    return AwaitCallback<bool>([this, &server, &database, &user, &password](auto resume) {
      StartOpen(server, database, user, password,
                [resume](std::optional<bool> opened, std::exception_ptr error) {
                  if (error) {
                    resume(error);
                  } else {
                    resume(opened.value_or(false));
                  }
                });
    });
  }

  // Ends the work: the jobs not started are dropped, the command running now is cancelled,
  // and the job under way is waited for, since it may refer to its giver's state; no end is
  // handled any more. An open already abandoned is not waited for.
  void Stop();

  // Leaves the work without waiting for it, for an owner that must not block: the jobs not
  // started are dropped, the command running now is cancelled, and a job still under way (a
  // login, which cannot be cancelled) ends on its own thread, unseen; no end is handled any
  // more. The next job gets a fresh worker and connection.
  void Abandon();

  // A job queued or running.
  bool Busy() const { return !pending_.empty(); }
  // Cancels the command running now (SQLCancel); the job goes on with the command failed.
  // True when a command was running.
  bool CancelRunningCommand();
  // Closes the connection before the next job, so that the next cycle opens it with the
  // settings in force.
  void CloseConnection();

private:
  struct Worker;
  struct Mailbox;
  struct Outcome;

  void StartOpen(const Text& server, const Text& database, const Text& user, const Text& password,
                 std::function<void(std::optional<bool>, std::exception_ptr)> done);
  Worker& CurrentWorker();
  void Finish(uint64_t id, Outcome outcome);
  // Lets the worker go with its queued jobs, whose ends are never handled: it takes no more
  // and parks after the call under way, cancelled first when asked. Null without a worker.
  std::shared_ptr<Worker> ReleaseWorker(bool cancelRunningCommand);
  // Leaves the worker and its queued jobs; their ends are never handled.
  void AbandonWorker();

  platform::EventPump& pump_;
  std::chrono::milliseconds openLimit_;
  // Shared with the workers' posts: false once the Database is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Shared with every worker, also those left with a call that never returns.
  std::shared_ptr<Mailbox> mailbox_;
  std::shared_ptr<Worker> worker_;
  uint64_t nextJob_ = 1;
  // The ends of the jobs given to the current worker and not yet handled, by job.
  std::map<uint64_t, Done> pending_;
  platform::ScheduledTask openDeadline_;
};
