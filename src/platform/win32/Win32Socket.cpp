#include "platform/win32/Win32Socket.h"

#include "base/Ansi.h"
#include "platform/Host.h"
#include "platform/TlsRootFile.h"
#include "platform/win32/Win32Error.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#ifdef _MSC_VER
#pragma comment(lib, "ws2_32.lib")
#endif

namespace platform::win32 {
namespace {

constexpr UINT SocketMessage = Win32Socket::NotificationMessage;
constexpr UINT LookupMessage = WM_APP + 2;
constexpr UINT DeferredErrorMessage = WM_APP + 3;

// The one place that reads Winsock's last error; its numbers all fit the event's 16 bits.
int16_t LastSocketError() {
  return static_cast<int16_t>(WSAGetLastError());
}

// The bytes received and not read yet; 0 when the socket cannot say.
u_long BytesAvailable(SOCKET socket) {
  u_long available = 0;
  if (ioctlsocket(socket, FIONREAD, &available) != 0) {
    return 0;
  }
  return available;
}

// An error the socket still holds when it reports an orderly close: a reset that raced the
// close notification. Returns the Winsock number, or 0 for a real close.
int16_t PendingError(SOCKET socket) {
  int error = 0;
  int length = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 &&
      error != 0) {
    return static_cast<int16_t>(error);
  }
  char byte = 0;
  if (recv(socket, &byte, 1, MSG_PEEK) == SOCKET_ERROR) {
    if (const int16_t failure = LastSocketError(); failure != WSAEWOULDBLOCK) {
      return failure;
    }
  }
  return 0;
}

} // namespace

WinsockStartup::WinsockStartup() {
  WSADATA data{};
  const int error = WSAStartup(MAKEWORD(2, 2), &data);
  if (error != 0) {
    ThrowSystemError(u"WSAStartup", static_cast<DWORD>(error));
  }
}

WinsockStartup::~WinsockStartup() {
  WSACleanup();
}

Win32Socket::Win32Socket() : window_(*this), lookupBuffer_(new char[MAXGETHOSTSTRUCT]) {}

Win32Socket::~Win32Socket() {
  SetEventHandler(nullptr);
  Close();
}

void Win32Socket::Connect(const Text& host) {
  Close();
  if (!IsRemotePortUsable()) {
    SetState(SocketState::Connecting);
    PostError(WinsockError::AddressNotAvailable);
    return;
  }
  const std::string name = ToAnsi(host);
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) == 1) {
    StartConnecting(address);
    return;
  }
  SetState(SocketState::ResolvingHost);
  lookup_ = WSAAsyncGetHostByName(window_.Handle(), LookupMessage, name.c_str(),
                                  lookupBuffer_.get(), MAXGETHOSTSTRUCT);
  if (lookup_ == nullptr) {
    PostError(LastSocketError());
  }
}

void Win32Socket::ConnectTls(const Text& host, const TlsPeer& peer) {
  Close();
  UniqueCertificate root;
  if (!peer.extraRootFile.empty()) {
    const std::filesystem::path folder = std::filesystem::path(ExecutablePath()).parent_path();
    root = ReadRootCertificate(TlsRootFilePath(peer.extraRootFile, folder));
    if (!root) {
      SetState(SocketState::Connecting);
      PostError(TlsError::RootFileUnreadable);
      return;
    }
  }
  Connect(host);
  tls_ = std::make_unique<SchannelSession>();
  tlsHostName_ = peer.hostName;
  extraRoot_ = std::move(root);
}

void Win32Socket::StartConnecting(const in_addr& address) {
  SetState(SocketState::Connecting);
  socket_.Reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!socket_) {
    PostError(LastSocketError());
    return;
  }
  // From here on the socket does not block, and its news comes as messages.
  if (WSAAsyncSelect(socket_.Get(), window_.Handle(), SocketMessage,
                     FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) == SOCKET_ERROR) {
    PostError(LastSocketError());
    return;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr = address;
  remote.sin_port = htons(static_cast<u_short>(RemotePort()));
  if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) !=
      SOCKET_ERROR) {
    return;
  }
  // The usual answer of a socket that does not block: the outcome comes as FD_CONNECT.
  if (const int16_t error = LastSocketError(); error != WSAEWOULDBLOCK) {
    PostError(error);
  }
}

bool Win32Socket::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case SocketMessage:
    // A message of a socket closed since is dropped, even if its handle has been reused.
    if (socket_ && static_cast<SOCKET>(wParam) == socket_.Get()) {
      OnSocket(WSAGETSELECTEVENT(lParam), WSAGETSELECTERROR(lParam));
    }
    return true;
  case LookupMessage:
    if (lookup_ != nullptr && reinterpret_cast<HANDLE>(wParam) == lookup_) {
      lookup_ = nullptr;
      OnHostLookup(WSAGETASYNCERROR(lParam));
    }
    return true;
  case DeferredErrorMessage:
    if (static_cast<uint64_t>(wParam) == Generation()) {
      EndWithError(static_cast<int16_t>(lParam));
    }
    return true;
  default:
    return false;
  }
}

void Win32Socket::OnSocket(WORD event, WORD error) {
  switch (event) {
  case FD_CONNECT:
    OnConnected(error);
    return;
  case FD_READ:
    OnReadable();
    return;
  case FD_WRITE:
    OnWritable();
    return;
  case FD_CLOSE:
    OnPeerClosed(error);
    return;
  default:
    return;
  }
}

void Win32Socket::OnHostLookup(WORD error) {
  if (error != 0) {
    EndWithError(static_cast<int16_t>(error));
    return;
  }
  const auto* entry = reinterpret_cast<const hostent*>(lookupBuffer_.get());
  if (entry->h_addrtype != AF_INET || entry->h_addr_list == nullptr ||
      entry->h_addr_list[0] == nullptr) {
    EndWithError(WinsockError::HostNotFound);
    return;
  }
  in_addr address{};
  std::copy_n(entry->h_addr_list[0], sizeof address, reinterpret_cast<char*>(&address));
  StartConnecting(address);
}

void Win32Socket::OnConnected(WORD error) {
  if (HasEnded() || State() == SocketState::Connected) {
    return;
  }
  if (error != 0) {
    EndWithError(static_cast<int16_t>(error));
    return;
  }
  if (tls_) {
    StartHandshake();
    return;
  }
  ReportConnected();
}

void Win32Socket::OnReadable() {
  if (tls_) {
    OnTlsReadable();
    return;
  }
  if (HasEnded() || State() != SocketState::Connected) {
    return;
  }
  // Winsock posts a new FD_READ after every read that leaves bytes behind, so one that
  // finds nothing (already read by the handler) is simply dropped.
  if (const u_long available = BytesAvailable(socket_.Get()); available > 0) {
    ReportDataArrival(available);
  }
}

void Win32Socket::OnWritable() {
  FlushPending();
}

void Win32Socket::OnPeerClosed(WORD error) {
  if (HasEnded()) {
    return;
  }
  if (tls_) {
    OnTlsPeerClosed(error);
    return;
  }
  // A reset (or an abort) carries its error; an orderly close none.
  if (error != 0) {
    EndWithError(static_cast<int16_t>(error));
    return;
  }
  // The close can come before the last bytes have been read: they are offered first, as
  // long as the handler takes them and leaves the connection open.
  const uint64_t generation = Generation();
  for (u_long available = BytesAvailable(socket_.Get()); available > 0;) {
    ReportDataArrival(available);
    if (generation != Generation() || HasEnded()) {
      return;
    }
    const u_long left = BytesAvailable(socket_.Get());
    if (left >= available) {
      break;
    }
    available = left;
  }
  if (const int16_t pending = PendingError(socket_.Get()); pending != 0) {
    EndWithError(pending);
    return;
  }
  EndWithClose();
}

void Win32Socket::StartHandshake() {
  HandshakeResult step = tls_->Start(tlsHostName_);
  if (step.step == HandshakeStep::Failed) {
    EndWithError(TlsError::HandshakeFailed);
    return;
  }
  SendRaw(step.toSend);
}

void Win32Socket::OnTlsReadable() {
  if (HasEnded()) {
    return;
  }
  std::string received;
  if (const int16_t error = ReceiveAll(received); error != 0) {
    EndWithError(error);
    return;
  }
  if (!tlsReady_) {
    ContinueHandshake(received);
    return;
  }
  TakeRecords(received);
}

void Win32Socket::ContinueHandshake(const std::string& received) {
  HandshakeResult step = tls_->ContinueHandshake(received);
  SendRaw(step.toSend);
  if (step.step == HandshakeStep::InProgress) {
    return;
  }
  if (step.step == HandshakeStep::Failed) {
    EndWithError(TlsError::HandshakeFailed);
    return;
  }
  const UniqueCertificate certificate = tls_->ServerCertificate();
  if (const int16_t refusal =
          CheckServerCertificate(certificate.Get(), tlsHostName_, extraRoot_.Get());
      refusal != 0) {
    EndWithError(refusal);
    return;
  }
  tlsReady_ = true;
  const uint64_t generation = Generation();
  ReportConnected();
  // Records that came with the end of the handshake are read now: no new notification
  // will announce them.
  if (generation == Generation() && !HasEnded()) {
    TakeRecords(std::string());
  }
}

bool Win32Socket::TakeRecords(const std::string& received) {
  DecryptResult decrypted = tls_->Decrypt(received);
  SendRaw(decrypted.toSend);
  plain_ += decrypted.plain;
  if (!OfferPlainText()) {
    return false;
  }
  switch (decrypted.state) {
  case ReadState::Open:
    return true;
  case ReadState::PeerClosed:
    EndWithClose();
    return false;
  case ReadState::RenegotiationRefused:
  case ReadState::Failed:
    EndWithError(TlsError::HandshakeFailed);
    return false;
  }
  return true;
}

bool Win32Socket::OfferPlainText() {
  // As for plain TCP, the text is offered as long as the handler takes some of it and
  // leaves the connection open.
  const uint64_t generation = Generation();
  for (size_t available = plain_.size(); available > 0;) {
    ReportDataArrival(available);
    if (generation != Generation() || HasEnded()) {
      return false;
    }
    if (plain_.size() >= available) {
      break;
    }
    available = plain_.size();
  }
  return true;
}

void Win32Socket::OnTlsPeerClosed(WORD error) {
  if (error != 0) {
    EndWithError(static_cast<int16_t>(error));
    return;
  }
  // A server that hangs up before the handshake is done has refused it.
  if (!tlsReady_) {
    EndWithError(TlsError::HandshakeFailed);
    return;
  }
  std::string received;
  if (const int16_t failure = ReceiveAll(received); failure != 0) {
    EndWithError(failure);
    return;
  }
  if (TakeRecords(received)) {
    EndWithClose();
  }
}

int16_t Win32Socket::ReceiveAll(std::string& received) {
  // Only what the socket says it holds: reading on to the end of the stream would make
  // Wine drop the close notification that ends the exchange.
  for (u_long available = BytesAvailable(socket_.Get()); available > 0;
       available = BytesAvailable(socket_.Get())) {
    const size_t start = received.size();
    received.resize(start + available);
    const int count = recv(socket_.Get(), received.data() + start, static_cast<int>(available), 0);
    received.resize(start + static_cast<size_t>(std::max(count, 0)));
    if (count == SOCKET_ERROR) {
      const int16_t error = LastSocketError();
      return error == WSAEWOULDBLOCK ? 0 : error;
    }
    if (count == 0) {
      return 0;
    }
  }
  return 0;
}

void Win32Socket::SendRaw(const std::string& bytes) {
  if (bytes.empty()) {
    return;
  }
  pending_ += bytes;
  FlushPending();
}

void Win32Socket::SendData(const Text& data) {
  if (!socket_ || State() != SocketState::Connected) {
    ThrowWrongState();
  }
  if (!tls_) {
    SendRaw(ToAnsi(data));
    return;
  }
  const std::string plain = ToAnsi(data);
  const std::string records = tls_->Encrypt(plain);
  if (records.empty() && !plain.empty()) {
    PostError(TlsError::HandshakeFailed);
    return;
  }
  SendRaw(records);
}

void Win32Socket::SendCloseNotify() {
  // Only between whole records: bytes still waiting would leave the alert inside one.
  if (!tls_ || !tlsReady_ || !socket_ || pendingStart_ < pending_.size()) {
    return;
  }
  const std::string alert = tls_->Shutdown();
  if (!alert.empty()) {
    send(socket_.Get(), alert.data(), static_cast<int>(alert.size()), 0);
  }
}

void Win32Socket::FlushPending() {
  while (socket_ && pendingStart_ < pending_.size()) {
    const size_t left = pending_.size() - pendingStart_;
    const int sent = send(socket_.Get(), pending_.data() + pendingStart_,
                          static_cast<int>(std::min<size_t>(left, INT_MAX)), 0);
    if (sent == SOCKET_ERROR) {
      const int16_t error = LastSocketError();
      // The socket's buffer is full: FD_WRITE says when it has room again.
      if (error == WSAEWOULDBLOCK) {
        return;
      }
      pending_.clear();
      pendingStart_ = 0;
      PostError(error);
      return;
    }
    pendingStart_ += static_cast<size_t>(sent);
  }
  pending_.clear();
  pendingStart_ = 0;
}

Text Win32Socket::GetData(int32_t maxLength) {
  if (!socket_ || maxLength <= 0) {
    return Text();
  }
  if (tls_) {
    const size_t taken = std::min(plain_.size(), static_cast<size_t>(maxLength));
    Text text = FromAnsi(plain_.substr(0, taken));
    plain_.erase(0, taken);
    return text;
  }
  const u_long available = BytesAvailable(socket_.Get());
  const int wanted = static_cast<int>(std::min<u_long>(available, static_cast<u_long>(maxLength)));
  if (wanted == 0) {
    return Text();
  }
  std::string bytes(static_cast<size_t>(wanted), '\0');
  const int received = recv(socket_.Get(), bytes.data(), wanted, 0);
  if (received <= 0) {
    return Text();
  }
  bytes.resize(static_cast<size_t>(received));
  return FromAnsi(bytes);
}

void Win32Socket::PostError(int16_t number) {
  PostMessageW(window_.Handle(), DeferredErrorMessage, static_cast<WPARAM>(Generation()),
               static_cast<LPARAM>(number));
}

void Win32Socket::StopNotifications() {
  if (lookup_ != nullptr) {
    WSACancelAsyncRequest(lookup_);
    lookup_ = nullptr;
  }
  if (socket_) {
    WSAAsyncSelect(socket_.Get(), window_.Handle(), 0, 0);
  }
  // What the connection had queued already goes too.
  MSG message{};
  while (PeekMessageW(&message, window_.Handle(), SocketMessage, DeferredErrorMessage, PM_REMOVE)) {
  }
}

void Win32Socket::Close() {
  SendCloseNotify();
  ForgetConnection();
  StopNotifications();
  socket_.Reset();
  pending_.clear();
  pendingStart_ = 0;
  tls_.reset();
  tlsHostName_.clear();
  extraRoot_.Reset();
  tlsReady_ = false;
  plain_.clear();
}

} // namespace platform::win32
