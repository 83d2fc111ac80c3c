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

// One worker thread with its own connection. The thread shares the worker, so that a worker
// left with a call that never returns lives on with it, harmlessly, while a fresh one serves.
struct Database::Worker {
  // Where the worker's reports go: the window's queue, while the Database is there.
  struct Mailbox {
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

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<uint64_t, Job>> jobs;
  bool stopping = false;
  bool running = false;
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
      return;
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
    : pump_(pump), openLimit_(openLimit) {}

Database::~Database() {
  Stop();
}

void Database::Stop() {
  pending_.clear();
  openDeadline_.Cancel();
  if (!worker_) {
    return;
  }
  const std::shared_ptr<Worker> worker = std::exchange(worker_, nullptr);
  {
    const std::lock_guard<std::mutex> lock(worker->mailbox->mutex);
    worker->mailbox->pump = nullptr;
  }
  {
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->stopping = true;
    worker->jobs.clear();
    if (worker->connection) {
      worker->connection->CancelRunningCommand();
    }
  }
  worker->wake.notify_one();
  worker->thread.join();
}

Database::Worker& Database::CurrentWorker() {
  if (!worker_) {
    worker_ = std::make_shared<Worker>();
    worker_->mailbox = std::make_shared<Worker::Mailbox>();
    worker_->mailbox->pump = &pump_;
    worker_->mailbox->database = this;
    worker_->mailbox->alive = alive_;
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

void Database::StartOpen(Text server, Text database, Text user, Text password,
                         std::function<void(std::optional<bool>, std::exception_ptr)> done) {
  const uint64_t id = nextJob_;
  auto opened = std::make_shared<std::optional<bool>>();
  Start(
      [opened, server = std::move(server), database = std::move(database), user = std::move(user),
       password = std::move(password)](JobContext& context) {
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

void Database::AbandonWorker() {
  pending_.clear();
  if (!worker_) {
    return;
  }
  const std::shared_ptr<Worker> worker = std::exchange(worker_, nullptr);
  {
    // Nothing of a left worker is handled, and the queue it would post to may be gone by
    // the time its call returns.
    const std::lock_guard<std::mutex> lock(worker->mailbox->mutex);
    worker->mailbox->pump = nullptr;
  }
  bool running = false;
  {
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->stopping = true;
    worker->jobs.clear();
    running = worker->running;
  }
  worker->wake.notify_one();
  if (running) {
    // The call under way may never return; the thread ends after it, on its own.
    worker->thread.detach();
  } else {
    worker->thread.join();
  }
}
