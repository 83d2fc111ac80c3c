/*
 * Turns a certificate file into a context and judges a server's certificate with the Windows
 * certificate API. A check gathers the server's certificates and the optional extra root in a
 * temporary memory store, has the system build a chain with its help, then reads the result twice:
 * the chain's own trust status first, the SSL policy's verdict second. Both readings are mapped to
 * TlsError numbers, with 0 for acceptance. Whether the chain ends at the extra root is settled
 * before either reading, since it decides which complaint each may drop.
 */
#include "platform/win32/TlsCertificate.h"

#include "platform/TlsError.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace platform::win32 {
namespace {

constexpr DWORD Encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
// The SSL policy's check flag for an unknown authority (SECURITY_FLAG_IGNORE_UNKNOWN_CA),
// which only the WinINet header names.
constexpr DWORD IgnoreUnknownAuthority = 0x00000100;

// Closing with flag 0 lets certificate contexts still held from the store stay valid until they
// are freed.
struct StoreTraits {
  using Handle = HCERTSTORE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { CertCloseStore(handle, 0); }
};
using UniqueStore = UniqueHandle<StoreTraits>;

struct ChainTraits {
  using Handle = PCCERT_CHAIN_CONTEXT;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { CertFreeCertificateChain(handle); }
};
using UniqueChain = UniqueHandle<ChainTraits>;

// A PEM file's first certificate as DER; the bytes as they are when they are not PEM.
std::vector<BYTE> DerBytes(const std::string& bytes) {
  // The marker is searched for anywhere, so a PEM file may carry text before its header.
  if (bytes.find("-----BEGIN") == std::string::npos) {
    return std::vector<BYTE>(bytes.begin(), bytes.end());
  }
  // The first call has no buffer and only reports the size needed; the second decodes into a
  // buffer of that size.
  DWORD length = 0;
  if (!CryptStringToBinaryA(bytes.data(), static_cast<DWORD>(bytes.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &length, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(length);
  if (!CryptStringToBinaryA(bytes.data(), static_cast<DWORD>(bytes.size()),
                            CRYPT_STRING_BASE64HEADER, der.data(), &length, nullptr, nullptr)) {
    return {};
  }
  der.resize(length);
  return der;
}

// Where the chain may find certificates besides the system's stores: those the server sent
// and the extra root.
UniqueStore ExtraStore(PCCERT_CONTEXT server, PCCERT_CONTEXT extraRoot) {
  UniqueStore store(
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  // A null store does not stop the check: the chain is then built without the extra certificates,
  // and one that needs them comes out incomplete.
  if (!store) {
    return store;
  }
  if (server->hCertStore != nullptr) {
    // Each call frees the context passed to it, so the loop frees nothing itself; leaving it early
    // would leak the current one.
    for (PCCERT_CONTEXT sent = CertEnumCertificatesInStore(server->hCertStore, nullptr);
         sent != nullptr; sent = CertEnumCertificatesInStore(server->hCertStore, sent)) {
      CertAddCertificateContextToStore(store.Get(), sent, CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
  }
  // Being in this store only lets the chain find the root. It grants no trust: the chain still
  // reports an untrusted root, which CheckServerCertificate then clears.
  if (extraRoot != nullptr) {
    CertAddCertificateContextToStore(store.Get(), extraRoot, CERT_STORE_ADD_USE_EXISTING, nullptr);
  }
  return store;
}

UniqueChain ServerAuthenticationChain(PCCERT_CONTEXT server, HCERTSTORE extraStore) {
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH),
                    const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                    const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA parameters{};
  parameters.cbSize = sizeof parameters;
  // Any one of the three usages is enough; matching with AND would demand all of them of every
  // server.
  parameters.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  parameters.RequestedUsage.Usage.cUsageIdentifier = static_cast<DWORD>(std::size(usages));
  parameters.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The null time means now, and flags of 0 ask for no revocation check.
  if (!CertGetCertificateChain(nullptr, server, nullptr, extraStore, &parameters, 0, nullptr,
                               &chain)) {
    return UniqueChain();
  }
  return UniqueChain(chain);
}

// Whether the chain ends at extraRoot itself, which this program trusts though the system
// does not.
bool EndsAtExtraRoot(PCCERT_CHAIN_CONTEXT chain, PCCERT_CONTEXT extraRoot) {
  if (extraRoot == nullptr || chain->cChain == 0) {
    return false;
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  if (simple->cElement == 0) {
    return false;
  }
  // Elements run from the server's certificate to the root: with server, intermediate and root,
  // cElement is 3 and the root is at index 2.
  const CERT_CHAIN_ELEMENT* last = simple->rgpElement[simple->cElement - 1];
  // The self-signed test keeps a chain that stops at an intermediate from counting as one that
  // reached a root.
  return (last->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0 &&
         CertCompareCertificate(Encoding, last->pCertContext->pCertInfo, extraRoot->pCertInfo);
}

// The refusal the chain's own trust status calls for; 0 when it has none. Revocation is
// not asked for, so its unknown status is no fault.
int16_t ChainRefusal(DWORD errors) {
  errors &=
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION);
  if (errors &
      (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC)) {
    return TlsError::AuthorityNotTrusted;
  }
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) {
    return TlsError::CertificateDateInvalid;
  }
  // What is left, such as a bad signature or a usage that does not fit, has no number of its own.
  return errors != 0 ? TlsError::CertificateRefused : 0;
}

// The CERT_E_ constants are signed HRESULT values while the policy reports a DWORD, hence the
// casts.
int16_t PolicyRefusal(DWORD error) {
  switch (error) {
  case 0:
    return 0;
  case static_cast<DWORD>(CERT_E_UNTRUSTEDROOT):
  case static_cast<DWORD>(CERT_E_UNTRUSTEDCA):
  case static_cast<DWORD>(CERT_E_CHAINING):
    return TlsError::AuthorityNotTrusted;
  case static_cast<DWORD>(CERT_E_EXPIRED):
    return TlsError::CertificateDateInvalid;
  case static_cast<DWORD>(CERT_E_CN_NO_MATCH):
    return TlsError::CertificateNameInvalid;
  default:
    return TlsError::CertificateRefused;
  }
}

} // namespace

UniqueCertificate ReadRootCertificate(const std::filesystem::path& file) {
  // Binary mode keeps DER bytes from being altered by line-end translation.
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return UniqueCertificate();
  }
  const std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  const std::vector<BYTE> der = DerBytes(bytes);
  if (der.empty()) {
    return UniqueCertificate();
  }
  return UniqueCertificate(
      CertCreateCertificateContext(Encoding, der.data(), static_cast<DWORD>(der.size())));
}

int16_t CheckServerCertificate(PCCERT_CONTEXT server, const Text& hostName,
                               PCCERT_CONTEXT extraRoot) {
  if (server == nullptr) {
    return TlsError::CertificateRefused;
  }
  const UniqueStore extraStore = ExtraStore(server, extraRoot);
  const UniqueChain chain = ServerAuthenticationChain(server, extraStore.Get());
  if (!chain) {
    return TlsError::CertificateRefused;
  }
  const bool trustedHere = EndsAtExtraRoot(chain.Get(), extraRoot);
  // Only the untrusted-root bit is forgiven. An expired chain ending at the extra root has 0x20 |
  // 0x01; clearing 0x20 leaves 0x01, so the answer is still CertificateDateInvalid.
  DWORD errors = chain.Get()->TrustStatus.dwErrorStatus;
  if (trustedHere) {
    errors &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
  }
  if (const int16_t refusal = ChainRefusal(errors); refusal != 0) {
    return refusal;
  }

  // The policy structure takes a non-const pointer, so the name is a local copy that must live
  // until the policy call returns.
  std::wstring name(hostName.begin(), hostName.end());
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  // The root has been checked above; the policy would call the extra root unknown.
  ssl.fdwChecks = trustedHere ? IgnoreUnknownAuthority : 0;
  ssl.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value tells only whether the policy could be checked; the verdict itself, a name
  // mismatch included, is in status.dwError.
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.Get(), &policy, &status)) {
    return TlsError::CertificateRefused;
  }
  return PolicyRefusal(status.dwError);
}

} // namespace platform::win32
