#include "platform/win32/SchannelSession.h"

#include <algorithm>
#include <array>

#ifdef _MSC_VER
#pragma comment(lib, "secur32.lib")
#endif

namespace platform::win32 {
namespace {

// A stream connection with confidentiality and order checks; Schannel allocates the tokens
// it returns. Manual validation: the caller checks the certificate itself.
constexpr ULONG RequestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                               ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

#ifndef SP_PROT_TLS1_3_CLIENT
constexpr DWORD SP_PROT_TLS1_3_CLIENT = 0x00002000;
#endif

SecBuffer Buffer(unsigned long type, void* data = nullptr, unsigned long size = 0) {
  SecBuffer buffer{};
  buffer.BufferType = type;
  buffer.pvBuffer = data;
  buffer.cbBuffer = size;
  return buffer;
}

// Takes the token Schannel allocated, freeing its memory.
std::string TakeToken(SecBuffer& buffer) {
  std::string bytes;
  if (buffer.pvBuffer != nullptr) {
    bytes.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
    FreeContextBuffer(buffer.pvBuffer);
    buffer.pvBuffer = nullptr;
  }
  return bytes;
}

bool IsFailure(SECURITY_STATUS status) {
  return status < 0;
}

// Up to TLS 1.2 a record's type travels in the clear, in its first byte.
constexpr char AlertRecord = 21;

} // namespace

SchannelSession::SchannelSession() {
  SCHANNEL_CRED settings{};
  settings.dwVersion = SCHANNEL_CRED_VERSION;
  // The protocols are the system's choice (0); the program sends no client certificate
  // and checks the server's certificate itself.
  settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  wchar_t package[] = UNISP_NAME_W;
  TimeStamp expiry{};
  hasCredentials_ =
      AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr,
                                nullptr, &credentials_, &expiry) == SEC_E_OK;
}

SchannelSession::~SchannelSession() {
  if (hasContext_) {
    DeleteSecurityContext(&context_);
  }
  if (hasCredentials_) {
    FreeCredentialsHandle(&credentials_);
  }
}

HandshakeResult SchannelSession::Start(const Text& serverName) {
  serverName_.assign(serverName.begin(), serverName.end());
  input_.clear();
  if (!hasCredentials_ || hasContext_) {
    return {};
  }
  return HandshakeOnInput();
}

HandshakeResult SchannelSession::ContinueHandshake(std::string_view received) {
  if (!hasContext_ || established_) {
    return {};
  }
  input_.append(received);
  return HandshakeOnInput();
}

HandshakeResult SchannelSession::HandshakeOnInput() {
  HandshakeResult result{HandshakeStep::InProgress, {}};
  bool answeredWithoutCertificate = false;
  // One flight of the server's may hold several handshake messages: each call consumes
  // what it can and leaves the rest as an extra buffer, handed in again at once.
  for (;;) {
    std::array<SecBuffer, 2> in = {
        Buffer(SECBUFFER_TOKEN, input_.data(), static_cast<unsigned long>(input_.size())),
        Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc inDescription{SECBUFFER_VERSION, static_cast<unsigned long>(in.size()),
                                in.data()};
    std::array<SecBuffer, 2> out = {Buffer(SECBUFFER_TOKEN), Buffer(SECBUFFER_ALERT)};
    SecBufferDesc outDescription{SECBUFFER_VERSION, static_cast<unsigned long>(out.size()),
                                 out.data()};
    ULONG attributes = 0;
    TimeStamp expiry{};
    const bool first = !hasContext_;
    const SECURITY_STATUS status = InitializeSecurityContextW(
        &credentials_, first ? nullptr : &context_, serverName_.data(), RequestFlags, 0, 0,
        first ? nullptr : &inDescription, 0, &context_, &outDescription, &attributes, &expiry);
    if (first && !IsFailure(status)) {
      hasContext_ = true;
    }
    result.toSend += TakeToken(out[0]);
    const std::string alert = TakeToken(out[1]);

    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      return result;
    }
    // A server asking for a client certificate is answered without one: the same bytes go
    // in again, once.
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && !answeredWithoutCertificate) {
      answeredWithoutCertificate = true;
      continue;
    }
    if (IsFailure(status)) {
      result.toSend += alert;
      result.step = HandshakeStep::Failed;
      return result;
    }
    KeepUnconsumed(in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0);
    if (status == SEC_E_OK) {
      established_ =
          QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) == SEC_E_OK;
      result.step = established_ ? HandshakeStep::Done : HandshakeStep::Failed;
      return result;
    }
    if (status != SEC_I_CONTINUE_NEEDED) {
      result.step = HandshakeStep::Failed;
      return result;
    }
    if (input_.empty()) {
      return result;
    }
  }
}

void SchannelSession::KeepUnconsumed(unsigned long extraBytes) {
  input_.erase(0, input_.size() - std::min<size_t>(extraBytes, input_.size()));
}

UniqueCertificate SchannelSession::ServerCertificate() const {
  PCCERT_CONTEXT certificate = nullptr;
  if (!established_ ||
      QueryContextAttributesW(const_cast<CtxtHandle*>(&context_), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                              &certificate) != SEC_E_OK) {
    return UniqueCertificate();
  }
  return UniqueCertificate(certificate);
}

bool SchannelSession::IsTls13() const {
  SecPkgContext_ConnectionInfo info{};
  return QueryContextAttributesW(const_cast<CtxtHandle*>(&context_), SECPKG_ATTR_CONNECTION_INFO,
                                 &info) == SEC_E_OK &&
         (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
}

std::string SchannelSession::Encrypt(std::string_view plain) {
  std::string records;
  if (!established_) {
    return records;
  }
  while (!plain.empty()) {
    const size_t length = std::min<size_t>(plain.size(), sizes_.cbMaximumMessage);
    std::string record(sizes_.cbHeader + length + sizes_.cbTrailer, '\0');
    std::copy_n(plain.data(), length, record.data() + sizes_.cbHeader);
    std::array<SecBuffer, 4> buffers = {
        Buffer(SECBUFFER_STREAM_HEADER, record.data(), sizes_.cbHeader),
        Buffer(SECBUFFER_DATA, record.data() + sizes_.cbHeader, static_cast<unsigned long>(length)),
        Buffer(SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + length,
               sizes_.cbTrailer),
        Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc description{SECBUFFER_VERSION, static_cast<unsigned long>(buffers.size()),
                              buffers.data()};
    if (EncryptMessage(&context_, 0, &description, 0) != SEC_E_OK) {
      return std::string();
    }
    // The trailer may come out shorter than the most it could be.
    record.resize(buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    records += record;
    plain.remove_prefix(length);
  }
  return records;
}

DecryptResult SchannelSession::Decrypt(std::string_view received) {
  DecryptResult result;
  if (!established_) {
    result.state = ReadState::Failed;
    return result;
  }
  input_.append(received);
  while (!input_.empty()) {
    std::array<SecBuffer, 4> buffers = {
        Buffer(SECBUFFER_DATA, input_.data(), static_cast<unsigned long>(input_.size())),
        Buffer(SECBUFFER_EMPTY), Buffer(SECBUFFER_EMPTY), Buffer(SECBUFFER_EMPTY)};
    SecBufferDesc description{SECBUFFER_VERSION, static_cast<unsigned long>(buffers.size()),
                              buffers.data()};
    const bool isAlert = input_.front() == AlertRecord;
    const SECURITY_STATUS status = DecryptMessage(&context_, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      return result;
    }
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
      result.state = ReadState::Failed;
      return result;
    }
    // The message is decrypted in place, so its text is taken before the input moves.
    unsigned long extra = 0;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA) {
        result.plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      } else if (buffer.BufferType == SECBUFFER_EXTRA) {
        extra = buffer.cbBuffer;
      }
    }
    KeepUnconsumed(extra);
    // Some Schannels (Wine's) hand a close_notify over as an empty record instead of
    // SEC_I_CONTEXT_EXPIRED; an alert that decrypts to no error is that one.
    if (status == SEC_I_CONTEXT_EXPIRED || (status == SEC_E_OK && isAlert)) {
      result.state = ReadState::PeerClosed;
      return result;
    }
    if (status == SEC_I_RENEGOTIATE) {
      // TLS 1.3 uses this answer for its post-handshake messages (a new session ticket, a
      // key update), which go back through the handshake; on older versions it is a
      // renegotiation, where a server could change its certificate after the check.
      if (!IsTls13()) {
        result.state = ReadState::RenegotiationRefused;
        return result;
      }
      established_ = false;
      HandshakeResult step = HandshakeOnInput();
      result.toSend += step.toSend;
      if (step.step != HandshakeStep::Done) {
        result.state = ReadState::Failed;
        return result;
      }
    }
  }
  return result;
}

std::string SchannelSession::Shutdown() {
  if (!hasContext_) {
    return std::string();
  }
  DWORD token = SCHANNEL_SHUTDOWN;
  std::array<SecBuffer, 1> control = {Buffer(SECBUFFER_TOKEN, &token, sizeof token)};
  SecBufferDesc controlDescription{SECBUFFER_VERSION, 1, control.data()};
  if (ApplyControlToken(&context_, &controlDescription) != SEC_E_OK) {
    return std::string();
  }
  std::array<SecBuffer, 1> out = {Buffer(SECBUFFER_TOKEN)};
  SecBufferDesc outDescription{SECBUFFER_VERSION, 1, out.data()};
  ULONG attributes = 0;
  TimeStamp expiry{};
  const SECURITY_STATUS status =
      InitializeSecurityContextW(&credentials_, &context_, serverName_.data(), RequestFlags, 0, 0,
                                 nullptr, 0, &context_, &outDescription, &attributes, &expiry);
  std::string alert = TakeToken(out[0]);
  established_ = false;
  return IsFailure(status) ? std::string() : alert;
}

} // namespace platform::win32
