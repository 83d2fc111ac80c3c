/*
 * Runs a database try and a service try side by side and merges their ends into a single finished
 * call. The two probe pointers are the shared state: a try is under way while its pointer is set.
 * Each probe's callback clears its own pointer before OnOutcome looks at both, so the second
 * outcome finds neither and ends the test.
 */
#include "shell/ConnectionTester.h"

#include <utility>

ConnectionTester::ConnectionTester(platform::EventPump& pump, SocketFactory makeSocket,
                                   Limits limits)
    : pump_(pump), makeSocket_(std::move(makeSocket)), limits_(limits) {}

ConnectionTester::~ConnectionTester() {
  Cancel();
}

void ConnectionTester::Start(const Settings& settings, Report report,
                             std::function<void()> finished) {
  Cancel();
  report_ = std::move(report);
  finished_ = std::move(finished);
  database_ = std::make_unique<DatabaseProbe>(pump_, limits_.database);
  service_ = std::make_unique<ServiceProbe>(pump_, makeSocket_(), limits_.service);
  // Each outcome comes as an event of its own, after which its probe is done with.
  database_->Start(settings, [this](const Text& line) {
    database_.reset();
    OnOutcome(line);
  });
  service_->Start(settings.URLFenquil, settings.CertificadoRaiz, [this](const Text& line) {
    service_.reset();
    OnOutcome(line);
  });
}

void ConnectionTester::OnOutcome(const Text& line) {
  if (report_) {
    report_(line);
  }
  if (database_ || service_) {
    return;
  }
  report_ = nullptr;
  const std::function<void()> finished = std::move(finished_);
  if (finished) {
    finished();
  }
}

void ConnectionTester::Cancel() {
  if (!database_ && !service_) {
    return;
  }
  // Both are cleared before finished runs, so a Cancel made from inside it returns at once.
  database_.reset();
  service_.reset();
  report_ = nullptr;
  const std::function<void()> finished = std::move(finished_);
  if (finished) {
    finished();
  }
}
