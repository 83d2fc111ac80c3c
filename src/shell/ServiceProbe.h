#pragma once

#include "base/Text.h"
#include "platform/EventPump.h"
#include "platform/Socket.h"

#include <chrono>
#include <functional>
#include <memory>

// Tries the invoicing service on a socket of its own: resolves the URL's host and connects
// to it, for https with the handshake and the check of the server's certificate, which the
// socket completes before its connect event; no request is sent, and the connection is
// closed at once. One try per object. Destroying it gives the try up at once: the socket
// is closed and no outcome follows.
class ServiceProbe : private platform::SocketEvents {
public:
  // The outcome in plain words, e.g. "Servicio: conectado"; runs once, as an event of its
  // own, after which the probe may be destroyed.
  using Done = std::function<void(const Text& line)>;

  // limit: how long the connection may take before the service is said not to answer.
  ServiceProbe(platform::EventPump& pump, std::unique_ptr<platform::Socket> socket,
               std::chrono::milliseconds limit);
  ~ServiceProbe() override;
  ServiceProbe(const ServiceProbe&) = delete;
  ServiceProbe& operator=(const ServiceProbe&) = delete;

  // extraRootFile: the certificate trusted besides the system's for an https URL.
  void Start(const Text& url, const Text& extraRootFile, Done done);

private:
  void OnConnect() override;
  void OnDataArrival(int32_t bytesTotal) override;
  void OnClose() override;
  void OnError(int16_t number, const Text& description) override;
  void OnTimeLimit();
  // Ends the try with its outcome: the socket closed, the outcome posted.
  void Finish(Text line);

  platform::EventPump& pump_;
  std::unique_ptr<platform::Socket> socket_;
  std::chrono::milliseconds limit_;
  Done done_;
  bool waiting_ = false;
  platform::ScheduledTask timeLimit_;
  platform::ScheduledTask delivery_;
};
