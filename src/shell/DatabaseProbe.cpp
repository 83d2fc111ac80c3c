#include "shell/DatabaseProbe.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "log/Log.h"
#include "sync/QuerySets.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr const char16_t* ConnectedLine = u"Base de datos: conectada";
constexpr const char16_t* NoAnswerLine = u"Base de datos: no responde en ";
constexpr const char16_t* NoAnswerEnd = u" s";
constexpr const char16_t* FailedLine = u"Base de datos: no fue posible conectar";
constexpr const char16_t* NotCountedLine =
    u"Base de datos: conectada, pero no fue posible contar los tickets pendientes";
constexpr const char16_t* PendingCountColumn = u"pendientes";

// What the job found out, on the worker's side.
struct Outcome {
  bool opened = false;
  std::optional<int32_t> pending;
  // What the driver said, in the order it said it.
  std::vector<Text> messages;
};

// The texts of the lines a job would have logged, each once.
std::vector<Text> MessagesOf(const std::vector<Log::KeptLine>& lines) {
  std::vector<Text> messages;
  for (const Log::KeptLine& line : lines) {
    const Text& message = line.databaseError ? line.databaseError->description : line.message;
    if (!message.empty() &&
        std::find(messages.begin(), messages.end(), message) == messages.end()) {
      messages.push_back(message);
    }
  }
  return messages;
}

// A line with what the driver said after it, if it said anything.
Text WithReason(const Text& line, const std::vector<Text>& messages) {
  Text joined = line;
  for (size_t i = 0; i < messages.size(); ++i) {
    joined += (i == 0 ? u": " : u"; ") + messages[i];
  }
  return joined;
}

Text PendingText(int32_t pending) {
  return IntegerText(pending) + (pending == 1 ? u" ticket pendiente" : u" tickets pendientes");
}

Text OutcomeLine(const Outcome& outcome, bool counted) {
  if (!outcome.opened) {
    return WithReason(FailedLine, outcome.messages);
  }
  if (!counted) {
    return ConnectedLine;
  }
  if (!outcome.pending) {
    return WithReason(NotCountedLine, outcome.messages);
  }
  return Text(ConnectedLine) + u", " + PendingText(*outcome.pending);
}

std::optional<int32_t> CountPending(BaseDatos::Connection& connection, const Text& query) {
  const std::unique_ptr<Recordset> count = connection.OpenRecordset(
      query, {}, BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  if (!count || count->Eof()) {
    return std::nullopt;
  }
  return RoundToInt32(ReadNumber(count->Field(PendingCountColumn).ToText()));
}

} // namespace

DatabaseProbe::DatabaseProbe(platform::EventPump& pump, std::chrono::milliseconds limit)
    : pump_(pump), limit_(limit), database_(pump) {}

DatabaseProbe::~DatabaseProbe() {
  database_.Abandon();
}

void DatabaseProbe::Start(const Settings& settings, Done done) {
  done_ = std::move(done);
  const std::optional<Sync::Backend> backend = Sync::SelectBackend(ToUpperText(settings.Sistema));
  const Text query = backend ? Sync::PendingCountQuery(*backend) : Text();
  auto outcome = std::make_shared<Outcome>();
  database_.Start(
      [outcome, query, server = settings.ServerDB, name = settings.NameDB, user = settings.UserDB,
       password = settings.PwdDB](Database::JobContext& context) {
        // Kept here rather than by the worker, so that they reach the outcome instead of the
        // log.
        Log::KeepLinesOnThisThread kept;
        BaseDatos::Connection& connection = context.connection;
        outcome->opened = connection.OpenDatabase(server, name, user, password);
        if (outcome->opened && !query.empty()) {
          try {
            outcome->pending = CountPending(connection, query);
          } catch (const RuntimeError& error) {
            // A count that does not read as a number joins the driver's messages.
            Log::WriteLog(error.Description());
          }
        }
        // The probe holds no connection to the point of sale once it has its answer.
        connection.Close();
        outcome->messages = MessagesOf(kept.Take());
      },
      [this, outcome, counted = !query.empty()](std::exception_ptr error) {
        if (error) {
          // Only the database access layer failing to start raises here.
          try {
            std::rethrow_exception(error);
          } catch (const RuntimeError& raised) {
            outcome->messages.push_back(raised.Description());
          } catch (...) {
          }
        }
        Finish(OutcomeLine(*outcome, counted));
      });
  timeLimit_ = pump_.PostAfter(limit_, [this] {
    // The driver may never return; the worker is left to it.
    database_.Abandon();
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit_).count();
    Finish(NoAnswerLine + IntegerText(seconds) + NoAnswerEnd);
  });
}

void DatabaseProbe::Finish(Text line) {
  timeLimit_.Cancel();
  // Posted, not called: the owner may destroy this probe on hearing the outcome, which must
  // not happen inside the database's own handling of the job's end.
  delivery_ = pump_.PostAfter(std::chrono::milliseconds{0}, [this, line = std::move(line)] {
    const Done done = std::move(done_);
    done(line);
  });
}
