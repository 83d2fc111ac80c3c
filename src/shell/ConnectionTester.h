#pragma once

#include "db/Database.h"
#include "http/ConexionHttp.h"
#include "platform/EventPump.h"
#include "platform/Socket.h"
#include "shell/ConnectionProbe.h"
#include "shell/DatabaseProbe.h"
#include "shell/ServiceProbe.h"

#include <chrono>
#include <functional>
#include <memory>

// How long each try of a connection test may take: the program's own limits on an open
// (here with the count after it) and on a connection to the service.
struct ConnectionTestLimits {
  std::chrono::milliseconds database = Database::OpenAbandonedAfter;
  std::chrono::milliseconds service = ConexionHttp::ConnectTimeLimit;
};

// "Probar conexión": the database and the service tried at once, each on objects of its own
// (a Database with its own worker, a socket made for the try), so the cycle's connection and
// socket are never touched and the window goes on working meanwhile. Cancel, and destroying
// the tester, never wait: a login that hangs is left to end on its own thread.
class ConnectionTester : public ConnectionProbe {
public:
  // Makes a socket of the platform's kind, unconnected.
  using SocketFactory = std::function<std::unique_ptr<platform::Socket>()>;

  using Limits = ConnectionTestLimits;

  ConnectionTester(platform::EventPump& pump, SocketFactory makeSocket, Limits limits = {});
  // Cancels a test under way (its finished still comes).
  ~ConnectionTester() override;
  ConnectionTester(const ConnectionTester&) = delete;
  ConnectionTester& operator=(const ConnectionTester&) = delete;

  void Start(const Settings& settings, Report report, std::function<void()> finished) override;
  // finished comes at once, within this call.
  void Cancel() override;

private:
  // One of the two tries has its outcome; finished comes after the second.
  void OnOutcome(const Text& line);

  platform::EventPump& pump_;
  SocketFactory makeSocket_;
  Limits limits_;
  std::unique_ptr<DatabaseProbe> database_;
  std::unique_ptr<ServiceProbe> service_;
  Report report_;
  std::function<void()> finished_;
};
