// The socket's TLS (Schannel) under Wine against real TLS servers: socat fronts on
// 127.0.0.1, made with a test authority by the tls-fronts script that CTest runs around this
// program, each handing its connections to this test's service double. The authority is
// trusted through the extra root file only, as an operator's CertificadoRaiz would be.

#include "platform/win32/Win32Socket.h"

#include "base/Ansi.h"
#include "http/ConexionHttp.h"
#include "platform/win32/Win32EventPump.h"
#include "support/LogLines.h"
#include "support/ServiceDouble.h"
#include "support/TestSystem.h"
#include "win32/TlsFronts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using platform::SocketState;
using support::Reply;
using support::ServiceDouble;
namespace TlsError = platform::TlsError;

constexpr auto ConnectLimit = 10s;
constexpr auto ReplyLimit = 10s;
// Bytes above 127 too, so that a reply that is not handed on byte for byte shows.
const std::string Results =
    "[{\"exito\":1,\"folio\":\"F\xD1\",\"codigo\":\"A1\",\"mensaje\":\"\"}]";

Text T(const std::string& ascii) {
  return FromAnsi(ascii);
}

class Win32TlsSocketTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::optional<support::TlsFronts> found = support::TlsFronts::Find();
    if (!found) {
      GTEST_SKIP() << "no TLS fronts: run through CTest, which starts tests/win32/tls-fronts";
    }
    fronts = *found;
    fronts.PutInFrontOf(service);
  }

  // Everything the service double was sent, all connections together.
  std::string AllRequestBytes() const {
    std::string all;
    for (const std::string& request : service.Requests()) {
      all += request;
    }
    return all;
  }

  LogLines log;
  platform::win32::Win32Socket socket;
  platform::win32::Win32EventPump pump;
  ServiceDouble service;
  support::TlsFronts fronts;
  ConexionHttp::SocketEventForwarder forwarder{socket};
};

TEST_F(Win32TlsSocketTest, ExchangesOverTlsWithEveryByteIntact) {
  const std::string headers = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
  const struct {
    const char* name;
    Reply reply;
    const char* rootFile;
  } rows[] = {
      {"whole reply, PEM root", Reply::Answer(Results), "ca.pem"},
      {"reply in many small records, DER root",
       Reply::Chunks({headers + "[{\"exito\":1,", "\"folio\":\"F\xD1\",", "\"codigo\":\"A1\",",
                      "\"mensaje\":\"\"}", "]"},
                     50ms),
       "ca.der"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    service.Script({row.reply});
    const size_t before = service.Requests().size();
    const Text url = T(fronts.Url("good", "/sinc_ticket.php?x=1"));
    ASSERT_TRUE(
        ConexionHttp::HttpConnect(socket, pump, url, ConnectLimit, fronts.File(row.rootFile)))
        << ToAnsi(ConexionHttp::LastResult().socketErrorText);
    EXPECT_EQ(ToAnsi(ConexionHttp::HttpSendRequest(socket, pump, url, u"data=\u00d1&", u"POST",
                                                   ReplyLimit)),
              Results);
    ASSERT_TRUE(service.WaitForRequests(before + 1));
    EXPECT_EQ(service.Requests().at(before), "POST /sinc_ticket.php HTTP/1.0\r\n"
                                             "Host: localhost\r\n"
                                             "Content-Type: application/x-www-form-urlencoded\r\n"
                                             "Content-Length: 6\r\n"
                                             "\r\n"
                                             "data=\xD1");
    EXPECT_EQ(socket.State(), SocketState::Closed);
  }
}

TEST_F(Win32TlsSocketTest, RefusesACertificateWithItsReasonBeforeSendingAnything) {
  const struct {
    const char* name;
    const char* front;
    const char* rootFile;
    int16_t number;
  } rows[] = {
      {"certificate for another host name", "other-name", "ca.pem",
       TlsError::CertificateNameInvalid},
      {"expired certificate", "expired", "ca.pem", TlsError::CertificateDateInvalid},
      {"authority nobody trusts", "unknown-authority", "ca.pem", TlsError::AuthorityNotTrusted},
      {"test authority not named as a root", "good", "", TlsError::AuthorityNotTrusted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(
        ConexionHttp::HttpConnect(socket, pump, T(fronts.Url(row.front)), ConnectLimit,
                                  row.rootFile[0] == '\0' ? Text() : fronts.File(row.rootFile)));
    EXPECT_EQ(ConexionHttp::LastResult().socketError, row.number);
    EXPECT_EQ(ConexionHttp::LastResult().socketErrorText, TlsError::Description(row.number));
  }
  socket.Close();
  EXPECT_EQ(AllRequestBytes(), "");
}

TEST_F(Win32TlsSocketTest, UnreadableRootFileRefusesBeforeConnecting) {
  const std::filesystem::path notACertificate =
      support::MakeTemporaryFolder("fenquil-root-") / "root.pem";
  std::ofstream(notACertificate) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n";
  for (const Text& rootFile : {fronts.File("missing.pem"), notACertificate.u16string()}) {
    SCOPED_TRACE(ToAnsi(rootFile));
    EXPECT_FALSE(
        ConexionHttp::HttpConnect(socket, pump, T(fronts.Url("good")), ConnectLimit, rootFile));
    EXPECT_EQ(ConexionHttp::LastResult().socketError, TlsError::RootFileUnreadable);
    EXPECT_EQ(ConexionHttp::LastResult().socketErrorText,
              TlsError::Description(TlsError::RootFileUnreadable));
  }
  std::filesystem::remove_all(notACertificate.parent_path());
  EXPECT_EQ(service.Connections(), 0u);
}

// A plain TCP server that reads and never answers the ClientHello: the connect limit
// covers the handshake.
TEST_F(Win32TlsSocketTest, HandshakeNeverAnsweredEndsAtTheConnectLimit) {
  const std::string url = "https://localhost:" + std::to_string(service.Port()) + "/";
  EXPECT_FALSE(ConexionHttp::HttpConnect(socket, pump, T(url), 1s, fronts.File("ca.pem")));
  EXPECT_EQ(ConexionHttp::LastResult().socketError, platform::WinsockError::TimedOut);
  EXPECT_EQ(AllRequestBytes().find("POST"), std::string::npos);
}

// The error event alone, once the exchange's own handler is out of the way.
class ErrorEvent : public platform::SocketEvents {
public:
  void OnConnect() override {}
  void OnDataArrival(int32_t) override {}
  void OnClose() override {}
  void OnError(int16_t errorNumber, const Text& errorText) override {
    number = errorNumber;
    description = errorText;
  }

  int16_t number = 0;
  Text description;
};

// A TLS 1.2 server that asks to renegotiate once connected: the connection ends as a failed
// handshake, since a new handshake could bring a certificate nobody checked.
TEST_F(Win32TlsSocketTest, RenegotiationIsRefused) {
  ASSERT_TRUE(ConexionHttp::HttpConnect(socket, pump, T(fronts.Url("renegotiating")), ConnectLimit,
                                        fronts.File("ca.pem")));
  ErrorEvent error;
  socket.SetEventHandler(&error);
  fronts.AskToRenegotiate();
  const auto deadline = platform::EventPump::Clock::now() + 10s;
  while (error.number == 0 && platform::EventPump::Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
  socket.SetEventHandler(nullptr);
  EXPECT_EQ(error.number, TlsError::HandshakeFailed);
  EXPECT_EQ(error.description, TlsError::Description(TlsError::HandshakeFailed));
  EXPECT_EQ(socket.State(), SocketState::Error);
}

} // namespace
