// The socket's TLS (Schannel) under Wine against real TLS servers: socat fronts on
// 127.0.0.1, made with a test authority by the tls-fronts script that CTest runs around this
// program, each handing its connections to this test's service double. The authority is
// trusted through the extra root file only, as an operator's CertificadoRaiz would be.

#include "platform/win32/Win32Socket.h"

#include "base/Ansi.h"
#include "http/ConexionHttp.h"
#include "platform/win32/Win32EventPump.h"
#include "support/ExchangeLoop.h"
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
  // Each test has a service double of its own, so the fronts, which run outside this program, are
  // pointed at the new one every time. Without them the tests are skipped, not failed.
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
    // Joining all requests lets a test claim that nothing at all was sent, whichever connection
    // might have carried it.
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
  // Declared last because it is built from the socket and the pump: it is constructed after them
  // and destroyed before them.
  ConexionHttp::HttpClient client{socket, pump};
};

TEST_F(Win32TlsSocketTest, ExchangesOverTlsWithEveryByteIntact) {
  const std::string headers = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
  // Both rows must give the same Results, so neither the root file's format nor the way the reply
  // is split over records may change a byte. The second row sends the \xD1 in the middle of a
  // piece.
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
    // The double keeps its requests from row to row, so the count taken beforehand is the index of
    // this row's request: 0 for the first, 1 for the second.
    const size_t before = service.Requests().size();
    const Text url = T(fronts.Url("good", "/sinc_ticket.php?x=1"));
    const ConexionHttp::HttpResult result =
        support::RunExchange(client, pump,
                             {.url = url,
                              .fields = u"data=\u00d1&",
                              .connectLimit = ConnectLimit,
                              .replyLimit = ReplyLimit,
                              .extraRootFile = fronts.File(row.rootFile)});
    // Stops here with the socket's own error text, since without a connection the checks below
    // would say nothing about the cause.
    ASSERT_TRUE(result.connected) << ToAnsi(result.socketErrorText);
    EXPECT_EQ(ToAnsi(result.Results()), Results);
    ASSERT_TRUE(service.WaitForRequests(before + 1));
    // The character U+00D1 goes out as the single byte D1, so the body is 5 + 1 = 6 bytes. In
    // UTF-8 it would take two bytes and the length would be 7.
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
  // The first three rows name the test authority's root and still have to fail, each for its own
  // reason. The last uses the front that works elsewhere but names no root, which shows that its
  // trust comes from the extra file alone.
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
    const ConexionHttp::HttpResult result = support::RunExchange(
        client, pump,
        {.url = T(fronts.Url(row.front)),
         .connectLimit = ConnectLimit,
         .extraRootFile = row.rootFile[0] == '\0' ? Text() : fronts.File(row.rootFile)});
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.socketError, row.number);
    EXPECT_EQ(result.socketErrorText, TlsError::Description(row.number));
  }
  // Checked once after all the rows, so it covers every refused connection: the request must not
  // leave before the certificate has been accepted.
  EXPECT_EQ(AllRequestBytes(), "");
}

TEST_F(Win32TlsSocketTest, UnreadableRootFileRefusesBeforeConnecting) {
  const std::filesystem::path notACertificate =
      support::MakeTemporaryFolder("fenquil-root-") / "root.pem";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the loop has it read. It opens like a PEM file but holds no valid base64, while the
  // other path names no file at all.
  std::ofstream(notACertificate) << "-----BEGIN CERTIFICATE-----\nnot base64 at all\n";
  for (const Text& rootFile : {fronts.File("missing.pem"), notACertificate.u16string()}) {
    SCOPED_TRACE(ToAnsi(rootFile));
    const ConexionHttp::HttpResult result = support::RunExchange(
        client, pump,
        {.url = T(fronts.Url("good")), .connectLimit = ConnectLimit, .extraRootFile = rootFile});
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.socketError, TlsError::RootFileUnreadable);
    EXPECT_EQ(result.socketErrorText, TlsError::Description(TlsError::RootFileUnreadable));
  }
  std::filesystem::remove_all(notACertificate.parent_path());
  // Counts connections, not requests: a bad root file has to be noticed before the server is
  // contacted at all.
  EXPECT_EQ(service.Connections(), 0u);
}

// A plain TCP server that reads and never answers the ClientHello: the connect limit
// covers the handshake.
TEST_F(Win32TlsSocketTest, HandshakeNeverAnsweredEndsAtTheConnectLimit) {
  // Goes straight to the double's own port, past the TLS fronts, so nobody on the other side
  // speaks TLS.
  const std::string url = "https://localhost:" + std::to_string(service.Port()) + "/";
  const ConexionHttp::HttpResult result = support::RunExchange(
      client, pump, {.url = T(url), .connectLimit = 1s, .extraRootFile = fronts.File("ca.pem")});
  EXPECT_FALSE(result.connected);
  EXPECT_EQ(result.socketError, platform::WinsockError::TimedOut);
  // The double may well have received the ClientHello, so its bytes need not be empty; what must
  // not be among them is the HTTP request.
  EXPECT_EQ(AllRequestBytes().find("POST"), std::string::npos);
}

// The connect and error events alone, on the socket without the client.
class ConnectAndError : public platform::SocketEvents {
public:
  void OnConnect() override { connected = true; }
  void OnDataArrival(int32_t) override {}
  void OnClose() override {}
  void OnError(int16_t errorNumber, const Text& errorText) override {
    number = errorNumber;
    description = errorText;
  }

  bool connected = false;
  // Zero stands for no error so far, and the wait in the test below relies on it.
  int16_t number = 0;
  Text description;
};

// A TLS 1.2 server that asks to renegotiate once connected: the connection ends as a failed
// handshake, since a new handshake could bring a certificate nobody checked.
TEST_F(Win32TlsSocketTest, RenegotiationIsRefused) {
  ConnectAndError events;
  socket.SetEventHandler(&events);
  socket.SetRemotePort(fronts.Port("renegotiating"));
  // The host is given twice: as the address to connect to, and in the TLS options as the name for
  // the handshake.
  socket.ConnectTls(u"localhost",
                    {.hostName = u"localhost", .extraRootFile = fronts.File("ca.pem")});
  // The session has to be up before the server is told to renegotiate; otherwise a failure of the
  // first handshake could pass for the refusal.
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return events.connected; }, ConnectLimit))
      << ToAnsi(events.description);
  fronts.AskToRenegotiate();
  support::ProcessEventsUntil(
      pump, [&] { return events.number != 0; }, 10s);
  // events is a local and the socket outlives it, so the handler is taken back before the test
  // returns.
  socket.SetEventHandler(nullptr);
  EXPECT_EQ(events.number, TlsError::HandshakeFailed);
  EXPECT_EQ(events.description, TlsError::Description(TlsError::HandshakeFailed));
  // The refusal comes after a successful connect, yet it is reported as a handshake failure and
  // leaves the socket in Error, not Closed.
  EXPECT_EQ(socket.State(), SocketState::Error);
}

} // namespace
