// The TLS layer alone, with no socket of the program: the test carries every byte between
// the session and a socat TLS front (tests/win32/tls-fronts) over a plain blocking
// connection, and the front hands the connection to the service double.

#include "platform/win32/SchannelSession.h"

#include "platform/TlsError.h"
#include "platform/win32/TlsCertificate.h"
#include "platform/win32/Win32Socket.h"
#include "support/ServiceDouble.h"
#include "win32/TlsFronts.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>
#include <string_view>

namespace {

using platform::win32::HandshakeStep;
using platform::win32::ReadState;
using platform::win32::SchannelSession;
using support::Reply;
namespace TlsError = platform::TlsError;

const std::string Results =
    "[{\"exito\":1,\"folio\":\"F\xD1\",\"codigo\":\"A1\",\"mensaje\":\"\"}]";
// Content-Length counts bytes: the five of data= and the single byte \xD1 make 6. That byte lies
// outside ASCII, so a conversion of the text on its way would show.
const std::string Request = "POST /sinc_ticket.php HTTP/1.0\r\nHost: localhost\r\n"
                            "Content-Length: 6\r\n\r\ndata=\xD1";
// A TLS record starts with one byte that tells its content type; the tests compare only that byte.
constexpr char AlertRecord = 21;
constexpr char HandshakeRecord = 22;

class SchannelSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::optional<support::TlsFronts> found = support::TlsFronts::Find();
    if (!found) {
      // A skip in SetUp also keeps the test's body from running, so no test sees an unconnected
      // socket.
      GTEST_SKIP() << "no TLS fronts: run through CTest, which starts tests/win32/tls-fronts";
    }
    fronts = *found;
    fronts.PutInFrontOf(service);
    connection.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    // Winsock takes this timeout as a DWORD of milliseconds. Without it a reply that never comes
    // would block recv, and the test, for good.
    const DWORD limit = 10'000;
    setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(fronts.Port("good"));
    ASSERT_EQ(
        connect(connection.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

  void Send(const std::string& bytes) {
    // A send that takes only part of the bytes counts as a failure; nothing here sends the rest.
    // An empty string passes, as 0 equals its size.
    ASSERT_EQ(send(connection.Get(), bytes.data(), static_cast<int>(bytes.size()), 0),
              static_cast<int>(bytes.size()));
  }

  // What the next read brings; empty at the end of the connection or after 10 s.
  std::string Receive() {
    char buffer[4096];
    const int count = recv(connection.Get(), buffer, sizeof buffer, 0);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : std::string();
  }

  // Alternates sending what the session produced with feeding it what the server answered, until
  // the step is no longer InProgress. A closed connection or a timeout gives Failed.
  HandshakeStep Handshake(SchannelSession& session) {
    platform::win32::HandshakeResult step = session.Start(u"localhost");
    EXPECT_FALSE(step.toSend.empty());
    EXPECT_EQ(step.toSend.front(), HandshakeRecord) << "the ClientHello comes first";
    while (step.step == HandshakeStep::InProgress) {
      Send(step.toSend);
      const std::string received = Receive();
      if (received.empty()) {
        return HandshakeStep::Failed;
      }
      step = session.ContinueHandshake(received);
    }
    // The loop ends before the last step's bytes have gone out, so they are sent here, whatever
    // the result.
    Send(step.toSend);
    return step.step;
  }

  // Members are destroyed in reverse order, so Winsock is started before the socket exists and
  // outlives it.
  platform::win32::WinsockStartup startup;
  support::ServiceDouble service;
  support::TlsFronts fronts;
  platform::win32::UniqueSocket connection;
};

TEST_F(SchannelSessionTest, CarriesAnExchangeWhoseRecordsArriveOneByteAtATime) {
  service.Script({Reply::Answer(Results)});
  SchannelSession session;
  ASSERT_EQ(Handshake(session), HandshakeStep::Done);

  Send(session.Encrypt(Request));
  // Every received byte is handed in alone: a record is read only once it is whole, and
  // the close_notify that ends the reply says the server has closed.
  std::string plain;
  ReadState state = ReadState::Open;
  while (state == ReadState::Open) {
    const std::string bytes = Receive();
    if (bytes.empty()) {
      // Leaves state at Open, so an end without close_notify fails the PeerClosed check below.
      break;
    }
    // Stops at the first state other than Open, even within a chunk, so nothing is handed to the
    // session after the close.
    for (size_t i = 0; i < bytes.size() && state == ReadState::Open; ++i) {
      platform::win32::DecryptResult decrypted = session.Decrypt(std::string_view(&bytes[i], 1));
      plain += decrypted.plain;
      state = decrypted.state;
    }
  }
  EXPECT_EQ(plain, Reply::HttpResponse(Results));
  EXPECT_EQ(state, ReadState::PeerClosed);
  ASSERT_TRUE(service.WaitForRequests(1));
  EXPECT_EQ(service.Requests().at(0), Request);

  // The session still owes its own closing alert after the peer has closed; it is only inspected
  // here, not sent.
  const std::string closeNotify = session.Shutdown();
  ASSERT_FALSE(closeNotify.empty());
  EXPECT_EQ(closeNotify.front(), AlertRecord);
}

TEST_F(SchannelSessionTest, ChecksTheServerCertificateAgainstHostAndRoots) {
  SchannelSession session;
  // The handshake reaches Done although the session was never given the test root: judging the
  // certificate is a separate step that the caller must take.
  ASSERT_EQ(Handshake(session), HandshakeStep::Done);
  const platform::win32::UniqueCertificate certificate = session.ServerCertificate();
  ASSERT_TRUE(certificate);
  const platform::win32::UniqueCertificate root =
      platform::win32::ReadRootCertificate(fronts.File("ca.pem"));
  ASSERT_TRUE(root);

  // Each failing row changes one thing against the first, the host or the root, so the expected
  // error can only come from that.
  const struct {
    const char* name;
    Text hostName;
    PCCERT_CONTEXT extraRoot;
    int16_t expected;
  } rows[] = {
      {"its host, its root given", u"localhost", root.Get(), 0},
      {"another host", u"servicio.example", root.Get(), TlsError::CertificateNameInvalid},
      {"its root not given", u"localhost", nullptr, TlsError::AuthorityNotTrusted},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(
        platform::win32::CheckServerCertificate(certificate.Get(), row.hostName, row.extraRoot),
        row.expected);
  }
}

} // namespace
