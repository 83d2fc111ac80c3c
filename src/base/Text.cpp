#include "base/Text.h"

#include <cstring>

std::string ToUtf8(TextView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD; // a lone surrogate has no UTF-8 form
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

constexpr char16_t ReplacementCharacter = 0xFFFD;

// What a lead byte starts: the length of its sequence, the bits it carries and the range
// its second byte must fall in. The narrow second ranges keep out overlong forms, encoded
// surrogates and code points beyond U+10FFFF. Length 0 marks a byte that starts nothing.
struct Lead {
  size_t length;
  uint32_t bits;
  unsigned char secondLow;
  unsigned char secondHigh;
};

Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) {
    return {1, byte, 0, 0};
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    return {2, byte & 0x1Fu, 0x80, 0xBF};
  }
  if (byte >= 0xE0 && byte <= 0xEF) {
    const unsigned char low = byte == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = byte == 0xED ? 0x9F : 0xBF;
    return {3, byte & 0x0Fu, low, high};
  }
  if (byte >= 0xF0 && byte <= 0xF4) {
    const unsigned char low = byte == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = byte == 0xF4 ? 0x8F : 0xBF;
    return {4, byte & 0x07u, low, high};
  }
  return {0, 0, 0, 0};
}

void AppendCodePoint(Text& out, uint32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
    return;
  }
  c -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (c >> 10));
  out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
}

} // namespace

Text FromUtf8(std::string_view bytes) {
  // Ill-formed input gives one U+FFFD per maximal part of a sequence that could have been
  // well formed, the usual practice, so that the characters around it survive unchanged.
  Text out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const Lead lead = LeadOf(static_cast<unsigned char>(bytes[i]));
    if (lead.length == 0) {
      out += ReplacementCharacter;
      ++i;
      continue;
    }
    uint32_t c = lead.bits;
    size_t taken = 1;
    for (; taken < lead.length && i + taken < bytes.size(); ++taken) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char low = taken == 1 ? lead.secondLow : 0x80;
      const unsigned char high = taken == 1 ? lead.secondHigh : 0xBF;
      if (next < low || next > high) {
        break;
      }
      c = (c << 6) | (next & 0x3Fu);
    }
    if (taken == lead.length) {
      AppendCodePoint(out, c);
    } else {
      out += ReplacementCharacter;
    }
    i += taken;
  }
  return out;
}

Text FromAscii(std::string_view ascii) {
  return Text(ascii.begin(), ascii.end());
}

char16_t ToUpperChar(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
    return static_cast<char16_t>(c - 0x20);
  }
  if (c == 0xFF) {
    return 0x178;
  }
  if (c == 0x161 || c == 0x153 || c == 0x17E) {
    return static_cast<char16_t>(c == 0x153 ? 0x152 : c - 1);
  }
  return c;
}

Text ToUpperText(TextView text) {
  Text out(text);
  for (auto& c : out) {
    c = ToUpperChar(c);
  }
  return out;
}

bool EqualsIgnoringCase(TextView a, TextView b) {
  if (a.size() != b.size()) {
    return false;
  }
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0) {
    return true; // the usual case of names written alike, compared at memory speed
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && ToUpperChar(a[i]) != ToUpperChar(b[i])) {
      return false;
    }
  }
  return true;
}

Text ToLowerText(TextView text) {
  Text out(text);
  for (auto& c : out) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
      c = static_cast<char16_t>(c + 0x20);
    } else if (c == 0x178) {
      c = 0xFF;
    } else if (c == 0x160 || c == 0x152 || c == 0x17D) {
      c = static_cast<char16_t>(c == 0x152 ? 0x153 : c + 1);
    }
  }
  return out;
}
