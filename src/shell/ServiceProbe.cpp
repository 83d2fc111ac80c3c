/*
 * Turns one connection attempt into one line of text for the caller. Start arms a time limit and
 * opens the socket; whichever comes first, the connection, an error, a close or the limit, leads
 * to Finish. The waiting_ flag makes the handlers ignore what comes later.
 */
#include "shell/ServiceProbe.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "http/ConexionHttp.h"

#include <utility>

namespace {

constexpr const char16_t* ConnectedLine = u"Servicio: conectado";
constexpr const char16_t* NoAnswerLine = u"Servicio: no responde en ";
constexpr const char16_t* NoAnswerEnd = u" s";
constexpr const char16_t* FailedLine = u"Servicio: no fue posible conectar: ";
constexpr const char16_t* ClosedText = u"el servidor cerró la conexión";

} // namespace

ServiceProbe::ServiceProbe(platform::EventPump& pump, std::unique_ptr<platform::Socket> socket,
                           std::chrono::milliseconds limit)
    : pump_(pump), socket_(std::move(socket)), limit_(limit) {
  socket_->SetEventHandler(this);
}

ServiceProbe::~ServiceProbe() {
  // Detached before the close, so closing cannot call back into an object being destroyed.
  socket_->SetEventHandler(nullptr);
  socket_->Close();
}

void ServiceProbe::Start(const Text& url, const Text& extraRootFile, Done done) {
  done_ = std::move(done);
  waiting_ = true;
  try {
    const ConexionHttp::ServiceAddress address = ConexionHttp::AddressOf(url);
    socket_->SetRemotePort(address.port);
    // Armed before connecting, so a connect call that throws leaves a limit that Finish can
    // cancel.
    timeLimit_ = pump_.PostAfter(limit_, [this] { OnTimeLimit(); });
    if (address.tls) {
      socket_->ConnectTls(address.host, {.hostName = address.host, .extraRootFile = extraRootFile});
    } else {
      socket_->Connect(address.host);
    }
  } catch (const RuntimeError& error) {
    // A RuntimeError raised here reaches the caller through done, like a later socket error.
    Finish(FailedLine + error.Description());
  }
}

void ServiceProbe::OnConnect() {
  if (waiting_) {
    Finish(ConnectedLine);
  }
}

void ServiceProbe::OnDataArrival(int32_t bytesTotal) {
  // Nothing was asked; whatever a server volunteers is read only so the socket holds none.
  socket_->GetData(bytesTotal);
}

void ServiceProbe::OnClose() {
  if (waiting_) {
    Finish(FailedLine + Text(ClosedText));
  }
}

void ServiceProbe::OnError(int16_t, const Text& description) {
  if (waiting_) {
    Finish(FailedLine + description);
  }
}

void ServiceProbe::OnTimeLimit() {
  if (waiting_) {
    // Rounded up to whole seconds: 1500 ms reads as 2 s, and 400 ms as 1 s, not 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit_).count();
    Finish(NoAnswerLine + IntegerText(seconds) + NoAnswerEnd);
  }
}

void ServiceProbe::Finish(Text line) {
  // Cleared before the close, so an event arriving from here on cannot produce a second outcome.
  waiting_ = false;
  timeLimit_.Cancel();
  socket_->Close();
  // Posted, not called: the owner may destroy this probe on hearing the outcome, which must
  // not happen inside the socket's own handler.
  delivery_ = pump_.PostAfter(std::chrono::milliseconds{0}, [this, line = std::move(line)] {
    // Moved to a local, so the callback outlives done_ if it destroys the probe.
    const Done done = std::move(done_);
    done(line);
  });
}
