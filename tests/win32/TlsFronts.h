#pragma once

#include "base/Text.h"
#include "support/ServiceDouble.h"
#include "support/TestSystem.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace support {

// The fronts the tls-fronts script started: where their folder is (a Linux path, reached
// through Wine's drive Z:) and the port of each certificate's front.
class TlsFronts {
public:
  // Nothing when the program runs without them (not through CTest).
  static std::optional<TlsFronts> Find() {
    const std::optional<std::string> folder = Environment("FENQUIL_TLS_FRONTS");
    if (!folder) {
      return std::nullopt;
    }
    TlsFronts fronts;
    fronts.folder_ = std::filesystem::path("Z:" + *folder);
    std::ifstream list(fronts.folder_ / "fronts");
    std::string certificate;
    int port = 0;
    while (list >> certificate >> port) {
      fronts.ports_[certificate] = static_cast<uint16_t>(port);
    }
    if (fronts.ports_.size() != 5) {
      return std::nullopt;
    }
    return fronts;
  }

  uint16_t Port(const std::string& certificate) const { return ports_.at(certificate); }
  std::string Url(const std::string& certificate,
                  const std::string& path = "/sinc_ticket.php") const {
    return "https://localhost:" + std::to_string(Port(certificate)) + path;
  }
  Text File(const std::string& name) const { return (folder_ / name).u16string(); }
  // The "renegotiating" server asks its client to renegotiate.
  void AskToRenegotiate() const { std::ofstream(folder_ / "renegotiate") << "r\n"; }
  // Every front hands its next connections to service.
  void PutInFrontOf(const ServiceDouble& service) const {
    std::ofstream(folder_ / "backend-port") << service.Port() << "\n";
  }

private:
  std::filesystem::path folder_;
  std::map<std::string, uint16_t> ports_;
};

} // namespace support
