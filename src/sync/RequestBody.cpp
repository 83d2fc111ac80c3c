#include "sync/RequestBody.h"

#include "base/Ansi.h"
#include "http/FormEncoding.h"
#include "json/JsonNode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Sync {

namespace {

// The escaped line break the writer gives a CR LF pair inside a text. The service may rely
// on the body holding neither it nor "&", so both are dropped from the document text.
constexpr TextView EscapedLineBreak = u"\\r\\n";

// The longest form a character of the document takes in the body: "\uXXXX" form-encoded,
// the backslash escaped and the rest unreserved.
constexpr size_t WidestEncoding = 8;

// Eight code units of the document, one bit per unit in each mask: those the body
// carries encoded (ASCII outside the unreserved letters, digits and "-._~"), and those
// that need a closer look (a backslash, which may begin an escaped line break, "&", and
// anything outside ASCII).
struct UnitClasses {
  unsigned encoded;
  unsigned special;
};

UnitClasses Classify(const char16_t* text) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  // lo <= unit <= hi without sign, as a signed comparison with the sign bits flipped.
  auto within = [](__m128i unit, short lo, short hi) {
    const __m128i offset = _mm_xor_si128(_mm_sub_epi16(unit, _mm_set1_epi16(lo)),
                                         _mm_set1_epi16(static_cast<short>(0x8000)));
    return _mm_cmplt_epi16(offset, _mm_set1_epi16(static_cast<short>((hi - lo + 1) ^ 0x8000)));
  };
  __m128i plain = within(units, u'0', u'9');
  plain = _mm_or_si128(plain, within(_mm_or_si128(units, _mm_set1_epi16(0x20)), u'a', u'z'));
  plain = _mm_or_si128(plain, within(units, u'-', u'.'));
  plain = _mm_or_si128(plain, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'_')));
  plain = _mm_or_si128(plain, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'~')));
  __m128i special = _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\\'));
  special = _mm_or_si128(special, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'&')));
  special = _mm_or_si128(special, _mm_xor_si128(within(units, 0, 0x7F), _mm_set1_epi16(-1)));
  // One bit per unit: the 16-bit lanes packed to bytes first.
  const __m128i none = _mm_setzero_si128();
  return {static_cast<unsigned>(~_mm_movemask_epi8(_mm_packs_epi16(plain, none)) & 0xFF),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(special, none)) & 0xFF)};
#else
  UnitClasses classes{0, 0};
  for (unsigned lane = 0; lane < 8; ++lane) {
    const char16_t c = text[lane];
    if (c >= 0x80 || c == u'\\' || c == u'&') {
      classes.special |= 1u << lane;
    } else if (FormEncodedBytes[c].length != 1) {
      classes.encoded |= 1u << lane;
    }
  }
  return classes;
#endif
}

// Writes the body form of the document text from `at` on, stopping at the first
// character from `stop` on, into `out`, which has room for every character to take its
// widest form and sixteen characters more. Returns where it stopped: an escaped line
// break can take it up to three characters past `stop`.
//
// Escaped line breaks are found first, left to right without overlap; an "&" can never
// begin one, so dropping it in the same pass removes exactly what two passes would.
size_t WriteBodyText(TextView document, size_t at, size_t stop, char16_t*& out) {
  constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
  char16_t* write = out;
  while (at < stop) {
    // Eight characters at a time while none needs a closer look: the plain ones are
    // copied a run at a time, the others written from the table.
    if (at + 8 <= stop) {
      const UnitClasses classes = Classify(document.data() + at);
      if (classes.special == 0) {
        char16_t units[16] = {}; // the eight, and room to copy any run as a whole word
        std::memcpy(units, document.data() + at, 8 * sizeof(char16_t));
        unsigned from = 0;
        for (unsigned encoded = classes.encoded; encoded != 0; encoded &= encoded - 1) {
          const auto lane = static_cast<unsigned>(std::countr_zero(encoded));
          std::memcpy(write, units + from, 8 * sizeof(char16_t));
          write += lane - from;
          write = WriteFormEncoded(write, static_cast<unsigned char>(units[lane]));
          from = lane + 1;
        }
        std::memcpy(write, units + from, 8 * sizeof(char16_t));
        write += 8 - from;
        at += 8;
        continue;
      }
    }
    const char16_t c = document[at];
    if (c < 0x80) {
      if (c == u'\\' && document.compare(at, EscapedLineBreak.size(), EscapedLineBreak) == 0) {
        at += EscapedLineBreak.size();
        continue;
      }
      if (c != u'&') {
        write = WriteFormEncoded(write, static_cast<unsigned char>(c));
      }
      ++at;
      continue;
    }
    // A character the wire's code page lacks goes as the JSON escape that says the same in
    // ASCII. It can only stand inside a JSON string (the member names are plain ASCII), so
    // the service's JSON decoder gives back the very character instead of "?". Surrogate
    // halves are escaped by the writer already, so what is left here is one code unit per
    // character.
    if (std::optional<char> byte = AnsiByte(c)) {
      write = WriteFormEncoded(write, static_cast<unsigned char>(*byte));
    } else {
      write = WriteFormEncoded(write, '\\');
      *write++ = u'u';
      for (int shift = 12; shift >= 0; shift -= 4) {
        *write++ = HexDigits[(c >> shift) & 0x0F];
      }
    }
    ++at;
  }
  out = write;
  return at;
}

} // namespace

Text BuildRequestBody(const JsonNode& root) {
  // The field string AddFormField makes of "data" and the cleaned text, built straight
  // from the writer's buffer in one pass: a cycle's document runs to megabytes. The text
  // is encoded a slice at a time into a small buffer with room for the slice's widest
  // form, and appended from there, so the body itself is written once and never cleared
  // or measured beforehand.
  constexpr TextView FieldStart = u"data=";
  constexpr size_t Slice = 1024;
  Text body;
  root.WithJSON([&](TextView document) {
    // A third of a ticket document's characters are punctuation, three characters each.
    body.reserve(FieldStart.size() + document.size() / 3 * 5 + 1);
    body += FieldStart;
    char16_t encoded[Slice * WidestEncoding + 16];
    for (size_t at = 0; at < document.size();) {
      char16_t* out = encoded;
      at = WriteBodyText(document, at, std::min(document.size(), at + Slice), out);
      body.append(encoded, out);
    }
    body += u'&';
  });
  return body;
}

} // namespace Sync
