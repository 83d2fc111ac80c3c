#pragma once

#include "base/Text.h"
#include "platform/win32/TlsCertificate.h"

#include <windows.h>
// The SSPI declarations for user-mode programs.
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <schannel.h>
#include <security.h>

#include <string>
#include <string_view>

namespace platform::win32 {

// Where a handshake stands after a step.
enum class HandshakeStep {
  // More bytes from the server are needed.
  InProgress,
  // The session is established; the server's certificate is still to be checked.
  Done,
  // Schannel refused the handshake.
  Failed,
};

struct HandshakeResult {
  HandshakeStep step = HandshakeStep::Failed;
  // Bytes for the server, whatever the step (a failing handshake may still have an alert).
  std::string toSend;
};

// How the connection stands after received bytes have been decrypted.
enum class ReadState {
  Open,
  // The server sent close_notify.
  PeerClosed,
  // The server asked to renegotiate, which a client of TLS 1.2 or older refuses.
  RenegotiationRefused,
  // The bytes were not a valid record of this session.
  Failed,
};

struct DecryptResult {
  std::string plain;
  ReadState state = ReadState::Open;
  // Bytes for the server: the answer to a TLS 1.3 post-handshake message.
  std::string toSend;
};

// One TLS client session on Schannel, free of sockets: bytes in, bytes out. The caller
// carries every byte both ways, so the session works over any transport and in tests
// alone. Received bytes may be handed in any pieces; what is not a whole record yet is
// kept for the next call.
//
// Schannel validates nothing itself (manual validation): the caller checks ServerCertificate
// once the handshake is done, before any application byte is sent.
class SchannelSession {
public:
  SchannelSession();
  ~SchannelSession();
  SchannelSession(const SchannelSession&) = delete;
  SchannelSession& operator=(const SchannelSession&) = delete;

  // Starts the handshake for serverName (sent as SNI); the result holds the ClientHello.
  HandshakeResult Start(const Text& serverName);
  // Consumes bytes received during the handshake. Bytes that follow the handshake stay
  // for Decrypt.
  HandshakeResult ContinueHandshake(std::string_view received);
  // The certificate the server presented, with the certificates it sent beside it in its
  // store; null before the handshake is done.
  UniqueCertificate ServerCertificate() const;
  // Records ready to send for plain; empty when the session cannot encrypt.
  std::string Encrypt(std::string_view plain);
  // Consumes received bytes after the handshake (with any left from it).
  DecryptResult Decrypt(std::string_view received);
  // The close_notify alert to send before the connection closes; empty if there is none.
  std::string Shutdown();

private:
  // One InitializeSecurityContext call over the bytes held in input_.
  HandshakeResult HandshakeOnInput();
  // Keeps only the last extraBytes of input_, the bytes Schannel did not consume.
  void KeepUnconsumed(unsigned long extraBytes);
  bool IsTls13() const;

  CredHandle credentials_{};
  CtxtHandle context_{};
  bool hasCredentials_ = false;
  bool hasContext_ = false;
  bool established_ = false;
  std::wstring serverName_;
  // Received bytes not consumed yet: part of a record.
  std::string input_;
  SecPkgContext_StreamSizes sizes_{};
};

} // namespace platform::win32
