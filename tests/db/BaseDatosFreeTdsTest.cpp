// OpenDatabase through FreeTDS registered as "SQL Server", the driver the program uses on
// Linux, against servers that do not answer as SQL Server: nothing listening, or a listener
// that hangs up at once. No SQL Server runs on the test machine.

#include "db/BaseDatos.h"

#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace BaseDatos;

constexpr char16_t Password[] = u"Secreta9;Pwd";

// A TCP port on 127.0.0.1. While listening, it accepts connections and hangs up on each at
// once, counting them; a port that was bound and closed again has nobody listening.
class LoopbackPort {
public:
  enum class Mode { Listening, Closed };

  explicit LoopbackPort(Mode mode) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    if (mode == Mode::Closed) {
      ::close(socket_);
      socket_ = -1;
      return;
    }
    ::listen(socket_, 4);
    acceptor_ = std::thread([this] { HangUpOnEach(); });
  }

  ~LoopbackPort() {
    stop_ = true;
    if (acceptor_.joinable()) {
      acceptor_.join();
    }
    if (socket_ >= 0) {
      ::close(socket_);
    }
  }

  int Port() const { return port_; }
  int Accepted() const { return accepted_; }

private:
  void HangUpOnEach() {
    while (!stop_) {
      pollfd waiting{socket_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) <= 0) {
        continue;
      }
      int connection = ::accept(socket_, nullptr, nullptr);
      if (connection >= 0) {
        ++accepted_;
        ::close(connection);
      }
    }
  }

  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::atomic<int> accepted_ = 0;
  std::thread acceptor_;
};

bool SomethingListensOn(int port) {
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return connected;
}

Text PortText(int port) {
  return FromAscii(std::to_string(port));
}

// Each line is one diagnostic record: native error number, message and a five-character
// SQL state run together.
void ExpectDiagnosticLines(const std::vector<Text>& lines) {
  ASSERT_FALSE(lines.empty());
  for (const Text& line : lines) {
    SCOPED_TRACE(ToUtf8(line));
    ASSERT_GT(line.size(), 6u);
    EXPECT_TRUE(line[0] == u'-' || (line[0] >= u'0' && line[0] <= u'9'));
    EXPECT_NE(line.find(u"[FreeTDS]"), Text::npos);
    EXPECT_EQ(line.find(Password), Text::npos);
    EXPECT_EQ(line.find(u"Secreta9"), Text::npos);
  }
}

class BaseDatosFreeTds : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::FreeTDS);
  }

  LogLines log_;
};

TEST_F(BaseDatosFreeTds, AServerThatDoesNotAnswerFailsAndLogsEachRecord) {
  LoopbackPort nobody(LoopbackPort::Mode::Closed);
  ASSERT_NE(nobody.Port(), 0);
  EXPECT_FALSE(OpenDatabase(u"127.0.0.1," + PortText(nobody.Port()), u"master", u"sa", Password));
  ASSERT_NE(DbConnection(), nullptr);
  EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
  ExpectDiagnosticLines(log_.Messages());
  EXPECT_EQ(DbConnection()->ConnectionString(), u"server=127.0.0.1," + PortText(nobody.Port()) +
                                                    u";driver={SQL Server};database=master");
}

TEST_F(BaseDatosFreeTds, ThisMachineIsReachedOnTheGivenPort) {
  for (const char16_t* name : {u"(local)", u"."}) {
    SCOPED_TRACE(ToUtf8(name));
    LoopbackPort listener(LoopbackPort::Mode::Listening);
    ASSERT_NE(listener.Port(), 0);
    EXPECT_FALSE(
        OpenDatabase(Text(name) + u"," + PortText(listener.Port()), u"master", u"sa", Password));
    EXPECT_GE(listener.Accepted(), 1);
    EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
  }
  ExpectDiagnosticLines(log_.Messages());
}

TEST_F(BaseDatosFreeTds, ThisMachineWithoutAPortFailsAndLogs) {
  if (SomethingListensOn(1433)) {
    GTEST_SKIP() << "a server listens on port 1433 of this machine";
  }
  EXPECT_FALSE(OpenDatabase(u"(local)", u"master", u"", Password));
  EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
  ExpectDiagnosticLines(log_.Messages());
}

TEST_F(BaseDatosFreeTds, CommandsOnTheClosedConnectionFailWithoutReopening) {
  LoopbackPort nobody(LoopbackPort::Mode::Closed);
  ASSERT_FALSE(OpenDatabase(u"127.0.0.1," + PortText(nobody.Port()), u"master", u"sa", u""));
  const size_t openLines = log_.Messages().size();
  EXPECT_EQ(OpenRecordset(u"SELECT 1", {}, CursorType::Static, LockType::Optimistic), nullptr);
  EXPECT_FALSE(ExecuteStatement(u"UPDATE t SET x = 1", {}));
  const std::vector<Text> lines = log_.Messages();
  const Text notOpen = u"0[unixODBC][Driver Manager]Connection not open08003";
  EXPECT_EQ(std::vector<Text>(lines.begin() + openLines, lines.end()),
            (std::vector<Text>{notOpen, notOpen}));
}

} // namespace
