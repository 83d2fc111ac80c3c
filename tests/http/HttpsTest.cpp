#include "http/ConexionHttp.h"

#include "HttpFixture.h"
#include "support/TlsServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Exchanges over https on the real Qt socket against real TLS servers on 127.0.0.1: socat in
// front of the service double, or openssl's own server, with a test authority made here.
namespace {

using namespace std::chrono_literals;
using Certificate = support::TestAuthority::Certificate;
using support::Reply;
namespace TlsError = platform::TlsError;

constexpr auto ConnectLimit = 10s;
constexpr auto ReplyLimit = 10s;

const std::string Results = R"([{"exito":1,"folio":"F1","codigo":"A1","mensaje":"ok"}])";

class HttpsTest : public ::testing::Test, public HttpFixture {
protected:
  support::TestAuthority authority;
};

// The reply comes as many TLS records (socat sends each piece of the double's as one), and
// the request goes out byte for byte as over http, the Host header naming the host alone.
TEST_F(HttpsTest, CarriesTheRequestAndAReplyInManySmallRecords) {
  const std::string response = Reply::HttpResponse(Results);
  std::vector<std::string> pieces;
  for (size_t at = 0; at < response.size(); at += 3) {
    pieces.push_back(response.substr(at, 3));
  }
  service.Script({Reply::Chunks(pieces, 5ms)});
  support::TlsFront front(authority, Certificate::Good, service.Port());
  ASSERT_TRUE(front.Ready());

  const ConexionHttp::HttpResult result =
      Exchange({.url = T(front.Url()),
                .fields = u"data=%5B%5D&",
                .connectLimit = ConnectLimit,
                .replyLimit = ReplyLimit,
                .extraRootFile = T(authority.RootFile().string())});

  EXPECT_TRUE(result.connected);
  EXPECT_EQ(result.socketError, 0) << ToUtf8(result.socketErrorText);
  EXPECT_EQ(ToUtf8(result.Results()), Results);
  ASSERT_EQ(service.Requests().size(), 1u);
  EXPECT_EQ(service.Requests()[0], "POST /sinc_ticket.php HTTP/1.0\r\n"
                                   "Host: localhost\r\n"
                                   "Content-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: 11\r\n"
                                   "\r\n"
                                   "data=%5B%5D");
}

// A certificate is accepted only when it chains to a trusted root, is in date and names the
// URL's host; each refusal says which of these failed, and nothing reaches the service.
TEST_F(HttpsTest, AcceptsOnlyAGoodCertificateAndSaysWhyItRefusesOthers) {
  const std::string missing = (authority.RootFile().parent_path() / "no-such.pem").string();
  const struct {
    const char* name;
    Certificate certificate;
    std::string extraRoot;
    int16_t error; // 0: accepted
  } rows[] = {
      {"extra root in PEM", Certificate::Good, authority.RootFile().string(), 0},
      {"extra root in DER", Certificate::Good, authority.DerRootFile().string(), 0},
      {"certificate for another host", Certificate::OtherName, authority.RootFile().string(),
       TlsError::CertificateNameInvalid},
      {"expired certificate", Certificate::Expired, authority.RootFile().string(),
       TlsError::CertificateDateInvalid},
      {"authority nobody trusts", Certificate::UnknownAuthority, authority.RootFile().string(),
       TlsError::AuthorityNotTrusted},
      {"test authority without its root", Certificate::Good, "", TlsError::AuthorityNotTrusted},
      {"root file that is not there", Certificate::Good, missing, TlsError::RootFileUnreadable},
      {"root file that holds no certificate", Certificate::Good,
       authority.KeyFile(Certificate::Good).string(), TlsError::RootFileUnreadable},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    support::TlsFront front(authority, row.certificate, service.Port());
    ASSERT_TRUE(front.Ready());
    const size_t connectionsBefore = service.Connections();

    const ConexionHttp::HttpResult result = Exchange({.url = T(front.Url()),
                                                      .connectLimit = ConnectLimit,
                                                      .replyLimit = ReplyLimit,
                                                      .extraRootFile = T(row.extraRoot)});

    EXPECT_EQ(result.connected, row.error == 0);
    EXPECT_EQ(result.socketError, row.error);
    EXPECT_EQ(result.socketErrorText, row.error == 0 ? Text() : TlsError::Description(row.error));
    EXPECT_EQ(service.Connections(), connectionsBefore + (row.error == 0 ? 1 : 0));
  }
}

// Every refusal has a text of its own, so the log tells them apart.
TEST(TlsErrorDescriptions, AreDistinct) {
  const int16_t numbers[] = {TlsError::CertificateDateInvalid, TlsError::CertificateNameInvalid,
                             TlsError::AuthorityNotTrusted,    TlsError::HandshakeFailed,
                             TlsError::CertificateRefused,     TlsError::RootFileUnreadable};
  for (const int16_t a : numbers) {
    EXPECT_EQ(platform::WinsockError::Description(a), TlsError::Description(a));
    for (const int16_t b : numbers) {
      if (a != b) {
        EXPECT_NE(TlsError::Description(a), TlsError::Description(b));
      }
    }
  }
}

// A server that accepts the connection and never answers the handshake is given up at the
// connect limit, as the handshake is part of connecting.
TEST_F(HttpsTest, GivesUpAServerThatNeverAnswersTheHandshakeAtTheConnectLimit) {
  // A listener that is never accepted from: the system completes the connection and
  // nobody reads the client's greeting.
  const uint16_t port = support::ServiceDouble::ClosedPort();
  const support::net::Handle listener = support::net::OpenTcp();
  ASSERT_TRUE(support::net::BindLoopback(listener, port) && support::net::Listen(listener, 4));
  const std::string url = "https://localhost:" + std::to_string(port) + "/a";
  const auto start = std::chrono::steady_clock::now();

  const ConexionHttp::HttpResult result = Exchange({.url = T(url), .connectLimit = 1s});

  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(result.connected);
  EXPECT_EQ(result.socketError, platform::WinsockError::TimedOut);
  EXPECT_EQ(socket.State(), platform::SocketState::Closed);
  support::net::Close(listener);
}

} // namespace
