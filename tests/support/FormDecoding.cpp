/*
 * Reads a posted request as the service would, so that tests can look at the document inside. The
 * calls form one chain: PostedCodes asks DecodedDataField for the document, which takes the body
 * after the empty line and has DecodeFormBody split and decode it. A request without that line or
 * without the field gives an empty text, and so no codes.
 */
#include "support/FormDecoding.h"

#include "base/Ansi.h"

#ifdef FENQUIL_QT_PERCENT_DECODING
#include <QByteArray>
#else
#include <cctype>
#endif

namespace {

// Every %XX as its byte; a "%" without two hexadecimal digits stays as it is.
std::string PercentDecodedBytes(const std::string& text) {
#ifdef FENQUIL_QT_PERCENT_DECODING
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
#else
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits have to be there, so "%4" at the end stays as it is, while "%F3" becomes the
    // byte 243. The casts matter because isxdigit is undefined for negative values.
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    bytes += text[i];
  }
  return bytes;
#endif
}

// The "+" goes first: "a+b%2Bc" must give "a b+c", and in the other order the decoded plus would
// become a blank too.
std::string PercentDecoded(std::string text) {
  for (char& c : text) {
    if (c == '+') {
      c = ' ';
    }
  }
  return PercentDecodedBytes(text);
}

} // namespace

std::map<std::string, std::string> DecodeFormBody(const std::string& body) {
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) {
      end = body.size();
    }
    // Split before decoding, so that a %26 or %3D stays part of its value.
    const std::string field = body.substr(start, end - start);
    if (!field.empty()) {
      const size_t equals = field.find('=');
      const std::string name = field.substr(0, equals);
      const std::string value = equals == std::string::npos ? "" : field.substr(equals + 1);
      fields[PercentDecoded(name)] = PercentDecoded(value);
    }
    start = end + 1;
  }
  return fields;
}

std::string DecodedDataField(const std::string& request) {
  const size_t headersEnd = request.find("\r\n\r\n");
  if (headersEnd == std::string::npos) {
    return "";
  }
  const auto fields = DecodeFormBody(request.substr(headersEnd + 4));
  const auto data = fields.find("data");
  return data == fields.end() ? "" : ToUtf8(FromAnsi(data->second));
}

std::vector<std::string> PostedCodes(const std::string& request) {
  // The writer puts each ticket's header members before its items, and no item has a
  // member of that name, so every "codigo" found is one ticket's.
  const std::string document = DecodedDataField(request);
  const std::string member = "\"codigo\":\"";
  std::vector<std::string> codes;
  for (size_t at = document.find(member); at != std::string::npos; at = document.find(member, at)) {
    at += member.size();
    const size_t end = document.find('"', at);
    codes.push_back(document.substr(at, end - at));
  }
  return codes;
}
