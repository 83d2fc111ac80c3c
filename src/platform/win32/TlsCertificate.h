#pragma once

#include "base/Text.h"
#include "platform/win32/Win32Handles.h"

#include <wincrypt.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>

namespace platform::win32 {

struct CertificateTraits {
  using Handle = PCCERT_CONTEXT;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { CertFreeCertificateContext(handle); }
};
using UniqueCertificate = UniqueHandle<CertificateTraits>;

// The certificate in a PEM or DER file; null when the file cannot be read or holds none.
UniqueCertificate ReadRootCertificate(const std::filesystem::path& file);

// Whether a server's certificate may be trusted for hostName: its chain for server
// authentication, built from the certificates the server sent and the system's roots (and
// extraRoot, when not null, trusted as one more root), must reach a trusted root, be valid
// today, and pass the SSL policy for hostName. Returns 0 when it is accepted, otherwise the
// TlsError number of the refusal: an unknown authority first (dates and names vouched for
// by nobody mean nothing), then the dates, then the name, then anything else.
//
// The chain's own trust status is read here too, not only the policy's verdict: some
// implementations of the policy pass a chain that never reaches a trusted root.
int16_t CheckServerCertificate(PCCERT_CONTEXT server, const Text& hostName,
                               PCCERT_CONTEXT extraRoot);

} // namespace platform::win32
