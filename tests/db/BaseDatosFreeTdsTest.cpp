// OpenDatabase through FreeTDS registered as "SQL Server", the driver the program uses on
// Linux, against servers that do not answer as SQL Server: nothing listening, a listener
// that hangs up at once, or one that speaks just enough TDS to log in. No SQL Server runs
// on the test machine.

#include "db/BaseDatos.h"

#include "db/Database.h"
#include "platform/qt/QtEventPump.h"
#include "support/ConnectionRoutines.h"
#include "support/DatabaseJob.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace BaseDatos;

constexpr char16_t Password[] = u"Secreta9;Pwd";

// A TCP port on 127.0.0.1. While listening, it accepts connections and hangs up on each at
// once, counting them; a port that was bound and closed again has nobody listening.
class LoopbackPort {
public:
  // Listening hangs up on each connection; Silent leaves each one waiting, unanswered (the
  // kernel completes the connection; nobody ever reads it); Closed has nobody listening.
  enum class Mode { Listening, Silent, Closed };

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
    if (mode == Mode::Listening) {
      acceptor_ = std::thread([this] { HangUpOnEach(); });
    }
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

// A server that speaks just enough TDS for FreeTDS to log in: it answers the pre-login
// (without encryption) and the login, answers every other request with an empty DONE, and
// can hang up on every client at once, as a SQL Server that restarts does.
class LoginOnlyServer {
public:
  LoginOnlyServer() : listener_(LoopbackListener(port_)) {
    server_ = std::thread([this] { Run(); });
  }
  ~LoginOnlyServer() {
    stop_ = true;
    server_.join();
    for (const Client& client : clients_) {
      ::close(client.socket);
    }
    ::close(listener_);
  }

  int Port() const { return port_; }
  int Logins() const { return logins_; }

  void HangUpOnEveryone() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Client& client : clients_) {
      ::shutdown(client.socket, SHUT_RDWR);
    }
  }

private:
  struct Client {
    int socket;
    std::string received;
  };

  static int LoopbackListener(int& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        ::listen(listener, 4) == 0) {
      port = ntohs(address.sin_port);
    }
    return listener;
  }

  void Run() {
    while (!stop_) {
      std::vector<pollfd> waiting{{listener_, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Client& client : clients_) {
          waiting.push_back({client.socket, POLLIN, 0});
        }
      }
      if (::poll(waiting.data(), waiting.size(), 50) <= 0) {
        continue;
      }
      if (waiting[0].revents & POLLIN) {
        int socket = ::accept(listener_, nullptr, nullptr);
        if (socket >= 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          clients_.push_back({socket, {}});
        }
      }
      for (size_t i = 1; i < waiting.size(); ++i) {
        if (waiting[i].revents != 0) {
          Receive(waiting[i].fd);
        }
      }
    }
  }

  void Receive(int socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto client = std::find_if(clients_.begin(), clients_.end(),
                               [socket](const Client& c) { return c.socket == socket; });
    char buffer[4096];
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count <= 0) {
      ::close(socket);
      clients_.erase(client);
      return;
    }
    client->received.append(buffer, static_cast<size_t>(count));
    // A message is one or more packets of an 8-byte header; the last has status bit 1.
    std::string& data = client->received;
    while (data.size() >= 8) {
      const size_t length =
          (static_cast<unsigned char>(data[2]) << 8) | static_cast<unsigned char>(data[3]);
      if (length < 8 || data.size() < length) {
        return;
      }
      const auto type = static_cast<unsigned char>(data[0]);
      const bool last = (data[1] & 1) != 0;
      const std::string payload = data.substr(8, length - 8);
      data.erase(0, length);
      if (last) {
        Answer(socket, type, payload);
      }
    }
  }

  void Answer(int socket, unsigned char type, const std::string& payload) {
    constexpr unsigned char PreLogin = 0x12;
    constexpr unsigned char Login7 = 0x10;
    if (type == PreLogin) {
      // VERSION at offset 11 (6 bytes), ENCRYPTION at offset 17 (1 byte): not supported.
      Send(socket, std::string("\x00\x00\x0B\x00\x06\x01\x00\x11\x00\x01\xFF"
                               "\x0F\x00\x07\xD0\x00\x00\x02",
                               18));
      return;
    }
    if (type == Login7 && payload.size() >= 8) {
      // The client's TDS version, little-endian at offset 4, is acknowledged as it came.
      version_ = std::string(payload.rbegin() + static_cast<std::ptrdiff_t>(payload.size() - 8),
                             payload.rbegin() + static_cast<std::ptrdiff_t>(payload.size() - 4));
      std::string name = Ucs2("FakeSQL");
      std::string ack = "\x01" + version_ + static_cast<char>(name.size() / 2) + name +
                        std::string("\x0F\x00\x07\xD0", 4);
      std::string database = Ucs2("master");
      std::string change = std::string("\x01") + static_cast<char>(database.size() / 2) + database +
                           static_cast<char>(database.size() / 2) + database;
      // Counted before the answer, which the client may act on at once.
      ++logins_;
      Send(socket, Token(0xAD, ack) + Token(0xE3, change) + Done());
      return;
    }
    Send(socket, Done());
  }

  static std::string Ucs2(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
      out += c;
      out += '\0';
    }
    return out;
  }

  static std::string Token(unsigned char type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + static_cast<char>(body.size() & 0xFF) +
           static_cast<char>(body.size() >> 8) + body;
  }

  // A final DONE without a row count; TDS 7.2 and later count rows in 8 bytes, earlier in 4.
  std::string Done() const {
    const bool wideCount = !version_.empty() && static_cast<unsigned char>(version_[0]) >= 0x72;
    return std::string("\xFD\x00\x00\x00\x00", 5) + std::string(wideCount ? 8 : 4, '\0');
  }

  static void Send(int socket, const std::string& payload) {
    const size_t length = payload.size() + 8;
    std::string packet = std::string("\x04\x01", 2) + static_cast<char>(length >> 8) +
                         static_cast<char>(length & 0xFF) + std::string("\x00\x00\x01\x00", 4) +
                         payload;
    ::send(socket, packet.data(), packet.size(), MSG_NOSIGNAL);
  }

  int port_ = 0;
  int listener_ = -1;
  std::string version_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> logins_ = 0;
  std::mutex mutex_;
  std::vector<Client> clients_;
  std::thread server_;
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

class BaseDatosFreeTds : public ::testing::Test, protected support::ConnectionRoutines {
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
  EXPECT_EQ(DbConnection()->LoginTimeout(), 15u);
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

TEST_F(BaseDatosFreeTds, ACommandOnALinkTheServerDroppedClosesItAndTheNextOpenLogsInAgain) {
  struct Row {
    const char* name;
    std::function<bool()> run;
  };
  const Row rows[] = {
      {"query",
       [this] {
         return OpenRecordset(u"SELECT 1", {}, CursorType::Static, LockType::Optimistic) != nullptr;
       }},
      {"mark", [this] { return ExecuteStatement(u"UPDATE t SET x = 1 WHERE codigo = ?", {u"A"}); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoginOnlyServer server;
    const Text address = u"127.0.0.1," + PortText(server.Port());
    ASSERT_TRUE(OpenDatabase(address, u"master", u"sa", Password));
    ASSERT_EQ(DbConnection()->State(), ObjectState::Open);
    EXPECT_TRUE(row.run()) << "the server answers commands while the link holds";
    const size_t before = log_.Messages().size();

    server.HangUpOnEveryone();
    EXPECT_FALSE(row.run());
    const std::vector<Text> lines = log_.Messages();
    ExpectDiagnosticLines(
        std::vector<Text>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()));
    EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);

    EXPECT_TRUE(OpenDatabase(address, u"master", u"sa", Password));
    EXPECT_EQ(server.Logins(), 2);
    EXPECT_TRUE(row.run());
  }
}

// A server that accepts the link and never answers holds the driver's open for its login
// limit, and a driver may then try another way and wait for ever. The window does not wait
// with it: the open is abandoned, said in the log, and the next job runs on a fresh worker.
TEST_F(BaseDatosFreeTds, AnOpenThatNeverAnswersIsAbandonedAndTheNextJobRunsAtOnce) {
  LoopbackPort silent(LoopbackPort::Mode::Silent);
  ASSERT_NE(silent.Port(), 0);
  platform::QtEventPump pump;
  Database database(pump, std::chrono::seconds(1));
  const auto open = [&]() -> Task<bool> {
    co_return co_await database.OpenIfClosed(u"127.0.0.1," + PortText(silent.Port()), u"master",
                                             u"sa", Password);
  };
  Task<bool> opening = open();
  bool ended = false;
  const auto started = std::chrono::steady_clock::now();
  opening.Start([&ended] { ended = true; });
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&ended] { return ended; }, std::chrono::seconds(10)));

  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_FALSE(opening.Result());
  ASSERT_FALSE(log_.Messages().empty());
  EXPECT_EQ(log_.Messages().back(),
            u"No fue posible abrir la base de datos: sin respuesta tras 1 s;"
            u" se deja ese intento y el siguiente usa una conexión nueva");
  EXPECT_TRUE(support::RunDatabaseJob<bool>(database, pump, [](Connection& connection) {
    return connection.State() == ObjectState::Closed;
  }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
      << "the next job waited for the abandoned open";
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
