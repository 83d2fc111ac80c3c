#include "http/HttpResult.h"

#include "platform/Socket.h"

#include <algorithm>

namespace ConexionHttp {

namespace {

// A status line longer than this is not one; what is kept of it still names the problem.
constexpr size_t StatusLineLength = 200;

Text OnOneLine(TextView text) {
  Text line(text);
  for (char16_t& c : line) {
    if (c < 0x20 || c == 0x7F) {
      c = u' ';
    }
  }
  return line;
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

} // namespace

int HttpResult::StatusCode() const {
  // "HTTP/x.y NNN reason"
  if (statusLine.rfind(u"HTTP/", 0) != 0) {
    return 0;
  }
  const size_t blank = statusLine.find(u' ');
  if (blank == Text::npos || statusLine.size() < blank + 4) {
    return 0;
  }
  int code = 0;
  for (size_t i = blank + 1; i < blank + 4; ++i) {
    if (!IsDigit(statusLine[i])) {
      return 0;
    }
    code = code * 10 + (statusLine[i] - u'0');
  }
  const bool codeEnds = statusLine.size() == blank + 4 || statusLine[blank + 4] == u' ';
  return codeEnds ? code : 0;
}

ReplyOutcome HttpResult::Outcome() const {
  const bool whole = IsSuccess() && resultsArray.extent == ArrayExtent::Whole;
  // A reset that follows a whole reply comes from a server that closed abortively after
  // answering (common when it did not read all it was sent); the answer stands. Any other
  // error, a time-out above all, leaves open whether the service had finished.
  const bool resetAfterReply = socketError == platform::WinsockError::ConnectionReset && whole;
  if (socketError != 0 && !resetAfterReply) {
    return ReplyOutcome::SocketError;
  }
  if (ReceivedNothing()) {
    return ReplyOutcome::NoAnswer;
  }
  if (!IsSuccess()) {
    return ReplyOutcome::NotSuccess;
  }
  if (whole) {
    return ReplyOutcome::Results;
  }
  if (!headersComplete || resultsArray.extent == ArrayExtent::CutOff) {
    return ReplyOutcome::CutOff;
  }
  return ReplyOutcome::NoResults;
}

Text HttpResult::Results() const {
  return Outcome() == ReplyOutcome::Results ? resultsArray.text : Text();
}

Text HttpResult::BodyStart(size_t length) const {
  return OnOneLine(TextView(body).substr(0, length));
}

HttpResult ReadReceivedReply(const Text& received, int16_t socketError,
                             const Text& socketErrorText) {
  HttpResult result;
  result.connected = true;
  result.socketError = socketError;
  result.socketErrorText = socketErrorText;

  const size_t statusEnd = received.find_first_of(u"\r\n");
  result.statusLine =
      OnOneLine(TextView(received).substr(0, std::min(statusEnd, StatusLineLength)));
  // The headers end at the first empty line, written CR LF CR LF or LF LF.
  const size_t crlfEnd = received.find(u"\r\n\r\n");
  const size_t lfEnd = received.find(u"\n\n");
  if (crlfEnd == Text::npos && lfEnd == Text::npos) {
    return result; // cut inside the headers, or no HTTP at all: there is no body
  }
  const bool crlf = crlfEnd < lfEnd;
  const size_t headersEnd = crlf ? crlfEnd : lfEnd;
  const size_t bodyStart = headersEnd + (crlf ? 4 : 2);
  const size_t headersStart =
      std::min(statusEnd + (received[statusEnd] == u'\r' ? 2 : 1), headersEnd);
  result.headers = received.substr(headersStart, headersEnd - headersStart);
  result.headersComplete = true;
  result.body = received.substr(bodyStart);
  result.resultsArray = FindReplyArray(result.body);
  return result;
}

} // namespace ConexionHttp
