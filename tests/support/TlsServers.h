#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// TLS servers for tests, made at test time from Debian's parts: a test authority and its
// certificates from the openssl tool, and socat listening on 127.0.0.1. Nothing of them touches the
// system's trusted roots: the client trusts the authority through its extra root file.
namespace support {

// A test authority in a temporary folder of its own, with one server certificate of each
// kind it is asked about (EC keys, so making them all takes a moment only).
class TestAuthority {
public:
  enum class Certificate {
    // For "localhost", valid now, signed by the authority.
    Good,
    // Valid and signed, for another host name.
    OtherName,
    // For "localhost", signed, expired yesterday.
    Expired,
    // For "localhost", valid, signed by an authority nobody trusts.
    UnknownAuthority,
  };

  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's own certificate, to trust as an extra root: PEM, and the same in DER.
  std::filesystem::path RootFile() const { return folder_ / "ca.pem"; }
  std::filesystem::path DerRootFile() const { return folder_ / "ca.der"; }
  std::filesystem::path CertificateFile(Certificate certificate) const;
  std::filesystem::path KeyFile(Certificate certificate) const;

private:
  std::filesystem::path folder_;
};

// A child process of the test, ended with its children when the owner goes.
class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program (found on PATH) with arguments, its input and output nowhere. False
  // when it cannot start.
  bool Start(const std::vector<std::string>& arguments);

private:
  pid_t pid_ = -1;
};

// socat speaking TLS with the given certificate on 127.0.0.1 and handing every connection
// in plain to backendPort (a service double), so each piece the double sends travels as a
// TLS record of its own.
class TlsFront {
public:
  TlsFront(const TestAuthority& authority, TestAuthority::Certificate certificate,
           uint16_t backendPort);

  // Whether the front listens (false when socat could not be started or did not listen).
  bool Ready() const { return ready_; }
  uint16_t Port() const { return port_; }
  // "https://localhost:<port>" + path.
  std::string Url(const std::string& path = "/sinc_ticket.php") const;

private:
  ChildProcess socat_;
  uint16_t port_ = 0;
  bool ready_ = false;
};

// Waits (bounded) until something accepts connections on 127.0.0.1:port.
bool WaitUntilListening(uint16_t port);

} // namespace support
