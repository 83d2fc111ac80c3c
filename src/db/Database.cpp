#include "db/Database.h"

#include "base/NumberText.h"
#include "log/Log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char16_t* OpenAbandonedLine =
    u"No fue posible abrir la base de datos: sin respuesta tras ";
constexpr const char16_t* OpenAbandonedEnd =
    u" s; se deja ese intento y el siguiente usa una conexión nueva";

} // namespace

// What a worker reports of a job: the lines it kept, and at its end what it raised.
struct Database::Outcome {
  std::vector<Log::KeptLine> lines;
  bool ended = false;
  std::exception_ptr error;
};

// Where the workers' reports go: the window's queue, while the Database is there.
struct Database::Mailbox {
  std::mutex mutex;
  platform::EventPump* pump;
  Database* database;
  std::weak_ptr<bool> alive;

  void Post(uint64_t id, Outcome outcome) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (pump == nullptr) {
      return;
    }
    pump->Post([database = database, alive = alive, id, outcome = std::move(outcome)]() mutable {
      if (!alive.expired()) {
        database->Finish(id, std::move(outcome));
      }
    });
  }
};

// One worker thread with its own connection. The thread shares the worker, so that a worker
// left with a call that never returns lives on with it, harmlessly, while a fresh one serves.
struct Database::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<uint64_t, Job>> jobs;
  bool stopping = false;
  bool running = false;
  // Stopped for good (Serve); told through idle.
  bool parked = false;
  std::condition_variable idle;
  // Made by the thread with its first job; read by CancelRunningCommand under the mutex.
  std::unique_ptr<BaseDatos::Connection> connection;
  std::shared_ptr<Mailbox> mailbox;
  std::thread thread;

  static void Serve(const std::shared_ptr<Worker>& worker);
  // Runs one job with its lines kept, reporting them as it goes and at its end.
  void RunJob(uint64_t id, Job& job);
};

void Database::Worker::Serve(const std::shared_ptr<Worker>& worker) {
  std::unique_lock<std::mutex> lock(worker->mutex);
  for (;;) {
    worker->wake.wait(lock, [&worker] { return worker->stopping || !worker->jobs.empty(); });
    if (worker->stopping) {
      break;
    }
    auto [id, job] = std::move(worker->jobs.front());
    worker->jobs.pop_front();
    worker->running = true;
    lock.unlock();
    worker->RunJob(id, job);
    job = nullptr; // what the job holds goes here, not under the lock
    lock.lock();
    worker->running = false;
  }
  // The thread never ends: under Wine, a thread that has used the ODBC driver was seen to
  // spin for good in the runtime's thread-exit code. A stopped worker lets its connection go
  // and then waits, idle, for the end of the process.
  std::unique_ptr<BaseDatos::Connection> connection = std::move(worker->connection);
  lock.unlock();
  connection.reset();
  lock.lock();
  worker->parked = true;
  worker->idle.notify_all();
  worker->wake.wait(lock, [] { return false; });
}

void Database::Worker::RunJob(uint64_t id, Job& job) {
  Log::KeepLinesOnThisThread kept;
  std::exception_ptr error;
  try {
    if (!connection) {
      auto made = std::make_unique<BaseDatos::Connection>();
      const std::lock_guard<std::mutex> lock(mutex);
      connection = std::move(made);
    }
    JobContext context{.connection = *connection, .writeLinesSoFar = [this, id, &kept] {
                         mailbox->Post(id,
                                       {.lines = kept.Take(), .ended = false, .error = nullptr});
                       }};
    job(context);
  } catch (...) {
    error = std::current_exception();
  }
  mailbox->Post(id, {.lines = kept.Take(), .ended = true, .error = error});
}

Database::Database(platform::EventPump& pump, std::chrono::milliseconds openLimit)
    : pump_(pump), openLimit_(openLimit), mailbox_(std::make_shared<Mailbox>()) {
  mailbox_->pump = &pump_;
  mailbox_->database = this;
  mailbox_->alive = alive_;
}

Database::~Database() {
  Stop();
}

void Database::Stop() {
  openDeadline_.Cancel();
  {
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    mailbox_->pump = nullptr;
  }
  const std::shared_ptr<Worker> worker = ReleaseWorker(true);
  if (!worker) {
    return;
  }
  std::unique_lock<std::mutex> lock(worker->mutex);
  worker->idle.wait(lock, [&worker] { return worker->parked; });
  worker->thread.detach();
}

Database::Worker& Database::CurrentWorker() {
  if (!worker_) {
    worker_ = std::make_shared<Worker>();
    worker_->mailbox = mailbox_;
    worker_->thread = std::thread([worker = worker_] { Worker::Serve(worker); });
  }
  return *worker_;
}

void Database::Start(Job job, Done done) {
  const uint64_t id = nextJob_++;
  Worker& worker = CurrentWorker();
  pending_.emplace(id, std::move(done));
  {
    const std::lock_guard<std::mutex> lock(worker.mutex);
    worker.jobs.emplace_back(id, std::move(job));
  }
  worker.wake.notify_one();
}

void Database::Finish(uint64_t id, Outcome outcome) {
  const auto found = pending_.find(id);
  if (found == pending_.end()) {
    return; // a job of a worker that was left
  }
  Log::WriteKeptLines(outcome.lines);
  if (!outcome.ended) {
    return;
  }
  const Done done = std::move(found->second);
  pending_.erase(found);
  done(outcome.error);
}

void Database::StartOpen(const Text& server, const Text& database, const Text& user,
                         const Text& password,
                         std::function<void(std::optional<bool>, std::exception_ptr)> done) {
  const uint64_t id = nextJob_;
  auto opened = std::make_shared<std::optional<bool>>();
  Start(
      [opened, server, database, user, password](JobContext& context) {
        BaseDatos::Connection& connection = context.connection;
        *opened = connection.State() == BaseDatos::ObjectState::Open ||
                  connection.OpenDatabase(server, database, user, password);
      },
      [this, opened, done](std::exception_ptr error) {
        openDeadline_.Cancel();
        done(*opened, error);
      });
  openDeadline_ = pump_.PostAfter(openLimit_, [this, id, done] {
    if (!pending_.contains(id)) {
      return;
    }
    AbandonWorker();
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(openLimit_).count();
    Log::WriteLog(OpenAbandonedLine + IntegerText(seconds) + OpenAbandonedEnd);
    done(false, nullptr);
  });
}

bool Database::CancelRunningCommand() {
  if (!worker_) {
    return false;
  }
  const std::lock_guard<std::mutex> lock(worker_->mutex);
  return worker_->connection && worker_->connection->CancelRunningCommand();
}

void Database::CloseConnection() {
  Start([](JobContext& context) { context.connection.Close(); }, [](std::exception_ptr) {});
}

void Database::Abandon() {
  openDeadline_.Cancel();
  CancelRunningCommand();
  AbandonWorker();
}

std::shared_ptr<Database::Worker> Database::ReleaseWorker(bool cancelRunningCommand) {
  pending_.clear();
  if (!worker_) {
    return nullptr;
  }
  std::shared_ptr<Worker> worker = std::exchange(worker_, nullptr);
  {
    // Under the worker's lock, so that the cancelled call is the last it makes.
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->stopping = true;
    worker->jobs.clear();
    if (cancelRunningCommand && worker->connection) {
      worker->connection->CancelRunningCommand();
    }
  }
  worker->wake.notify_one();
  return worker;
}

void Database::AbandonWorker() {
  if (const std::shared_ptr<Worker> worker = ReleaseWorker(false)) {
    // The call under way may never return; the thread stops after it, on its own.
    worker->thread.detach();
  }
}
