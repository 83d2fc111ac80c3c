#pragma once

#include "base/Text.h"
#include "http/ConexionHttp.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtSocket.h"
#include "support/LogLines.h"
#include "support/ServiceDouble.h"

#include <string>
#include <vector>

// What an exchange on the real Qt socket needs: the application object, a log folder of
// its own, the window's socket wired to the ConexionHttp handlers, the event pump, and a
// service double to talk to.
// The Qt application object every test program of this folder needs, made once.
void EnsureApplication();

// A base class, so that the application exists before any member is constructed.
struct ApplicationFirst {
  ApplicationFirst() { EnsureApplication(); }
};

class HttpFixture : private ApplicationFirst {
public:
  HttpFixture();
  ~HttpFixture();

  // The messages of today's log, without their time stamps, in order.
  std::vector<std::string> LoggedMessages() const;
  // How many logged messages equal message.
  size_t CountLogged(const std::string& message) const;

  LogLines log;
  platform::QtSocket socket;
  platform::QtEventPump pump;
  ConexionHttp::SocketEventForwarder forwarder{socket};
  support::ServiceDouble service;
};

Text T(const std::string& utf8);
