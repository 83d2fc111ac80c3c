#pragma once

#include "base/Text.h"
#include "http/ReplyArray.h"

#include <cstdint>

namespace ConexionHttp {

// How an exchange ended, as far as the service's results go.
enum class ReplyOutcome {
  Results,     // a 2xx reply whose body holds the whole results array
  SocketError, // the socket failed, or a time limit was reached, before such a reply was whole
  NoAnswer,    // the server closed the connection without sending anything
  NotSuccess,  // the status is not 2xx, or the data has no HTTP status line
  CutOff,      // a 2xx reply that ends inside its headers or inside the results array
  NoResults,   // a 2xx reply whose body holds no results array
};

// Everything one exchange brought back: whether it got connected, the socket error that
// ended it, and the reply as received, split into status line, headers and body.
struct HttpResult {
  bool connected = false;
  // The Winsock number and description of the socket error that ended the exchange (a
  // reached time limit included); 0 and empty when the server closed the connection.
  int16_t socketError = 0;
  Text socketErrorText;
  // The first line of the reply, control characters as blanks; empty when nothing came.
  Text statusLine;
  // The header lines as received, without the empty line that ends them.
  Text headers;
  // True once the empty line that ends the headers has arrived.
  bool headersComplete = false;
  Text body;
  // The results array found in the body.
  ReplyArray resultsArray;

  // The three-digit code of the status line ("HTTP/1.1 200 OK" gives 200); 0 without one.
  int StatusCode() const;
  bool IsSuccess() const { return StatusCode() >= 200 && StatusCode() <= 299; }
  bool ReceivedNothing() const { return statusLine.empty() && !headersComplete; }
  ReplyOutcome Outcome() const;
  // The text of the results array when Outcome() is Results; otherwise empty.
  Text Results() const;
  // The first `length` characters of the body, control characters as blanks, so that a log
  // entry stays one line.
  Text BodyStart(size_t length) const;
};

// Splits the data an exchange received into the parts of a result and finds the results
// array in the body. Servers that end their lines with LF alone are read too. `received`
// holds one character per byte, as the socket gives it (Windows-1252); the body is read as
// UTF-8 instead when the Content-Type names that charset, or when its bytes are well-formed
// UTF-8 holding characters beyond ASCII (a service that answers in UTF-8 without saying so
// would otherwise have "válido" logged as "vÃ¡lido").
HttpResult ReadReceivedReply(const Text& received, int16_t socketError,
                             const Text& socketErrorText);

// Whether the data received so far is a whole reply: its headers have ended and carry a
// Content-Length whose every byte has arrived. The exchange can then stop waiting for the
// server to close the connection, which some servers only do at their own time limit.
// Without a Content-Length (or with one that cannot be read, or two that disagree) only the
// close ends the reply, and this says false.
bool IsCompleteReply(const Text& received);

} // namespace ConexionHttp
