#pragma once

#include "base/Text.h"
#include "http/ConexionHttp.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtSocket.h"
#include "support/ExchangeLoop.h"
#include "support/LogLines.h"
#include "support/ServiceDouble.h"

#include <string>
#include <vector>

// The Qt application object every test program of this folder needs, made once.
void EnsureApplication();

// A base class, so that the application exists before any member is constructed.
struct ApplicationFirst {
  ApplicationFirst() { EnsureApplication(); }
};

// What an exchange on the real Qt socket needs: the application object, a log folder of
// its own, the window's socket and event pump, the client on them, and a service double to
// talk to. The test is the event loop: Exchange processes events until the exchange's
// completion has run.
class HttpFixture : private ApplicationFirst {
public:
  ~HttpFixture();

  // Runs one exchange to its end (support::RunExchange) and gives its result.
  ConexionHttp::HttpResult Exchange(ConexionHttp::ExchangeRequest request);
  // The messages of today's log, without their time stamps, in order.
  std::vector<std::string> LoggedMessages() const;

  LogLines log;
  platform::QtSocket socket;
  platform::QtEventPump pump;
  ConexionHttp::HttpClient client{socket, pump};
  support::ServiceDouble service;
};

Text T(const std::string& utf8);
