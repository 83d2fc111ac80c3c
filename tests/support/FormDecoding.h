#pragma once

#include <map>
#include <string>
#include <vector>

// What a standard form decoder on the service's side makes of an
// application/x-www-form-urlencoded body: the fields split at "&" and "=", "+" read as a
// blank and every %XX as its byte (Qt's percent decoding). Values are the raw bytes, which
// the service then reads in its code page. A name that comes twice keeps its last value,
// as PHP's $_POST does.
std::map<std::string, std::string> DecodeFormBody(const std::string& body);

// The value of the field "data" of a request's body (after its empty line), decoded as
// above and converted from Windows-1252 to UTF-8: the document text the service reads.
std::string DecodedDataField(const std::string& request);

// The codes of the tickets in a request's document, in order (codes without quotes or
// backslashes, as the tests' tickets have).
std::vector<std::string> PostedCodes(const std::string& request);
