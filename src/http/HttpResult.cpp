#include "http/HttpResult.h"

#include "base/Ansi.h"
#include "platform/Socket.h"

#include <algorithm>
#include <optional>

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

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

TextView Trimmed(TextView text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool EqualsIgnoringCase(TextView a, TextView b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return ToUpperChar(x) == ToUpperChar(y); });
}

// Where the parts of the received data lie.
struct ReplyLayout {
  size_t statusEnd = Text::npos;
  bool headersComplete = false;
  size_t headersStart = 0;
  size_t headersEnd = 0;
  size_t bodyStart = 0;
};

ReplyLayout LayoutOf(TextView received) {
  ReplyLayout layout;
  layout.statusEnd = received.find_first_of(u"\r\n");
  // The headers end at the first empty line, written CR LF CR LF or LF LF.
  const size_t crlfEnd = received.find(u"\r\n\r\n");
  const size_t lfEnd = received.find(u"\n\n");
  if (crlfEnd == Text::npos && lfEnd == Text::npos) {
    return layout; // cut inside the headers, or no HTTP at all: there is no body
  }
  const bool crlf = crlfEnd < lfEnd;
  layout.headersComplete = true;
  layout.headersEnd = crlf ? crlfEnd : lfEnd;
  layout.bodyStart = layout.headersEnd + (crlf ? 4 : 2);
  layout.headersStart =
      std::min(layout.statusEnd + (received[layout.statusEnd] == u'\r' ? 2 : 1), layout.headersEnd);
  return layout;
}

// Calls `visit` with the name and the value (blanks trimmed) of every header line.
template <typename Visit> void ForEachHeader(TextView headers, Visit visit) {
  while (!headers.empty()) {
    const size_t lineEnd = headers.find(u'\n');
    TextView line = headers.substr(0, lineEnd);
    headers = lineEnd == TextView::npos ? TextView() : headers.substr(lineEnd + 1);
    if (!line.empty() && line.back() == u'\r') {
      line.remove_suffix(1);
    }
    const size_t colon = line.find(u':');
    if (colon != TextView::npos) {
      visit(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
    }
  }
}

// The Content-Length the headers declare; nothing when there is none, when it is not a
// plain decimal number, or when two of them disagree.
std::optional<size_t> ContentLength(TextView headers) {
  std::optional<size_t> length;
  bool readable = true;
  ForEachHeader(headers, [&](TextView name, TextView value) {
    if (!EqualsIgnoringCase(name, u"Content-Length")) {
      return;
    }
    size_t number = 0;
    const bool digits =
        !value.empty() && value.size() <= 12 && std::all_of(value.begin(), value.end(), IsDigit);
    for (char16_t c : value) {
      number = number * 10 + static_cast<size_t>(c - u'0');
    }
    readable = readable && digits && (!length || *length == number);
    length = number;
  });
  return readable ? length : std::nullopt;
}

// Whether the Content-Type header's charset parameter names UTF-8.
bool NamesUtf8(TextView headers) {
  bool utf8 = false;
  ForEachHeader(headers, [&](TextView name, TextView value) {
    if (!EqualsIgnoringCase(name, u"Content-Type")) {
      return;
    }
    while (!value.empty()) {
      const size_t end = value.find(u';');
      TextView parameter = Trimmed(value.substr(0, end));
      value = end == TextView::npos ? TextView() : value.substr(end + 1);
      const size_t equals = parameter.find(u'=');
      if (equals == TextView::npos ||
          !EqualsIgnoringCase(Trimmed(parameter.substr(0, equals)), u"charset")) {
        continue;
      }
      TextView charset = Trimmed(parameter.substr(equals + 1));
      if (charset.size() >= 2 && charset.front() == u'"' && charset.back() == u'"') {
        charset = charset.substr(1, charset.size() - 2);
      }
      utf8 = utf8 || EqualsIgnoringCase(charset, u"UTF-8") || EqualsIgnoringCase(charset, u"UTF8");
    }
  });
  return utf8;
}

// The body's text. The socket gave one character per byte; the bytes are those characters
// back in Windows-1252, which maps every byte to a character of its own.
Text BodyText(TextView received, TextView headers) {
  const std::string bytes = ToAnsi(received);
  const bool beyondAscii =
      std::any_of(bytes.begin(), bytes.end(), [](char b) { return (b & 0x80) != 0; });
  if (!beyondAscii) {
    return Text(received);
  }
  Text utf8 = FromUtf8(bytes);
  const bool wellFormed = ToUtf8(utf8) == bytes;
  return NamesUtf8(headers) || wellFormed ? utf8 : Text(received);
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

  const ReplyLayout layout = LayoutOf(received);
  result.statusLine =
      OnOneLine(TextView(received).substr(0, std::min(layout.statusEnd, StatusLineLength)));
  if (!layout.headersComplete) {
    return result;
  }
  result.headers = received.substr(layout.headersStart, layout.headersEnd - layout.headersStart);
  result.headersComplete = true;
  result.body = BodyText(TextView(received).substr(layout.bodyStart), result.headers);
  result.resultsArray = FindReplyArray(result.body);
  return result;
}

bool IsCompleteReply(const Text& received) {
  const ReplyLayout layout = LayoutOf(received);
  if (!layout.headersComplete) {
    return false;
  }
  const std::optional<size_t> length = ContentLength(
      TextView(received).substr(layout.headersStart, layout.headersEnd - layout.headersStart));
  return length && received.size() - layout.bodyStart >= *length;
}

} // namespace ConexionHttp
