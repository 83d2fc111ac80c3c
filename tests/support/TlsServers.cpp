/*
 * Builds TLS servers for tests out of two command-line tools. TestAuthority has openssl write keys
 * and certificates into a temporary folder, and TlsFront hands one pair of these files to a socat
 * process run by ChildProcess, then waits until its port accepts connections. A failing openssl
 * command throws, while a front that does not come up reports it through Ready.
 */
#include "support/TlsServers.h"

#include "support/ServiceDouble.h"
#include "support/TestSystem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace support {
namespace {

using namespace std::chrono_literals;

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Runs one openssl command in folder; its chatter goes nowhere.
void OpenSsl(const std::filesystem::path& folder, const std::string& arguments) {
  // Running inside folder lets the arguments name their files without a path. They go through the
  // shell, so quotes inside them are shell syntax.
  const std::string command =
      "cd " + Quoted(folder) + " && openssl " + arguments + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + arguments);
  }
}

// -nodes leaves the key unencrypted, so nothing asks for a pass phrase.
constexpr const char* EcKey = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

void MakeAuthority(const std::filesystem::path& folder, const std::string& name) {
  OpenSsl(folder, "req -x509 " + std::string(EcKey) + " -keyout " + name + ".key -out " + name +
                      ".pem -days 2 -subj '/CN=" + name +
                      "' -addext basicConstraints=critical,CA:TRUE"
                      " -addext keyUsage=critical,keyCertSign,cRLSign");
}

// A server certificate for host, signed by authority, valid for days (negative: expired).
void MakeServerCertificate(const std::filesystem::path& folder, const std::string& name,
                           const std::string& host, const std::string& authority, int days) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(folder / (name + ".ext"))
      << "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
         "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:"
      << host << "\n";
  OpenSsl(folder, "req -new " + std::string(EcKey) + " -keyout " + name + ".key -out " + name +
                      ".csr -subj '/CN=" + host + "'");
  // The extensions, with the host name that clients check, come from the .ext file and not from
  // the request.
  OpenSsl(folder, "x509 -req -in " + name + ".csr -CA " + authority + ".pem -CAkey " + authority +
                      ".key -set_serial " + std::to_string(std::rand() + 1) + " -days " +
                      std::to_string(days) + " -extfile " + name + ".ext -out " + name + ".pem");
}

const char* FileStem(TestAuthority::Certificate certificate) {
  switch (certificate) {
  case TestAuthority::Certificate::Good:
    return "good";
  case TestAuthority::Certificate::OtherName:
    return "other-name";
  case TestAuthority::Certificate::Expired:
    return "expired";
  case TestAuthority::Certificate::UnknownAuthority:
    return "unknown-authority";
  }
  return "good";
}

} // namespace

// Both authorities come first because their keys sign the later certificates. Each bad certificate
// differs from the good one in one respect: the host, the days or the signer.
TestAuthority::TestAuthority() : folder_(MakeTemporaryFolder("fenquil-tls-")) {
  MakeAuthority(folder_, "ca");
  MakeAuthority(folder_, "stranger");
  OpenSsl(folder_, "x509 -in ca.pem -outform DER -out ca.der");
  MakeServerCertificate(folder_, "good", "localhost", "ca", 2);
  MakeServerCertificate(folder_, "other-name", "servicio.example", "ca", 2);
  MakeServerCertificate(folder_, "expired", "localhost", "ca", -1);
  MakeServerCertificate(folder_, "unknown-authority", "localhost", "stranger", 2);
}

TestAuthority::~TestAuthority() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path TestAuthority::CertificateFile(Certificate certificate) const {
  return folder_ / (std::string(FileStem(certificate)) + ".pem");
}

std::filesystem::path TestAuthority::KeyFile(Certificate certificate) const {
  return folder_ / (std::string(FileStem(certificate)) + ".key");
}

ChildProcess::~ChildProcess() {
  // -1 means that nothing was started; without this test kill would be aimed at process 1.
  if (pid_ > 0) {
    // The child leads a process group of its own, so socat's per-connection children go too.
    kill(-pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

// pid_ holds a single child, so one object is good for one successful Start. arguments must not be
// empty: its first entry is the program.
bool ChildProcess::Start(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    // posix_spawnp wants char* but does not write to the texts, which belong to arguments and
    // outlive the call.
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which the destructor's kill(-pid_) depends on.
  posix_spawnattr_setpgroup(&attributes, 0);

  const int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    // pid_ is unspecified after a failed spawn, and the destructor must not act on it.
    pid_ = -1;
    return false;
  }
  return true;
}

bool WaitUntilListening(uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (std::chrono::steady_clock::now() < deadline) {
    // Each try takes a new socket, because one whose connect failed cannot be relied on for
    // another. With 50 ms between tries there are at most about 200 in the 10 s.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted =
        connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    if (accepted) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TlsFront::TlsFront(const TestAuthority& authority, TestAuthority::Certificate certificate,
                   uint16_t backendPort)
    : port_(ServiceDouble::ClosedPort()) {
  // fork lets socat serve more than one connection; without it the probe of WaitUntilListening
  // would use up the only one. verify=0 asks for no client certificate.
  const std::string listen = "OPENSSL-LISTEN:" + std::to_string(port_) +
                             ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                             authority.CertificateFile(certificate).string() +
                             ",key=" + authority.KeyFile(certificate).string();
  ready_ = socat_.Start({"socat", listen, "TCP:127.0.0.1:" + std::to_string(backendPort)}) &&
           WaitUntilListening(port_);
}

std::string TlsFront::Url(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

} // namespace support
