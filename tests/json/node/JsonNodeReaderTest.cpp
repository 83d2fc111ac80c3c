/*
 * Checks how SetJSON turns text into a tree of JsonNode objects: the lenient grammar, the number
 * conversions, the errors with their positions, and what is left in the node after a failure. Many
 * tests write the tree back with JSON() and compare texts, so they exercise reader and writer
 * together. Others look at single values, or feed in generated numbers and damaged documents. The
 * generators have fixed seeds, so a failure can be repeated.
 */
#include "json/JsonNode.h"

#include "JsonNodeTestSupport.h"
#include "base/Decimal.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

TEST(JsonNodeReader, ReadsLenientDocuments) {
  struct Row {
    const char* name;
    Text text;
    Text written; // the tree written back
  };
  const Row rows[] = {
      {"empty object", u"{}", u"{}"},
      {"empty array", u"[]", u"[]"},
      {"blanks everywhere", u" \t\r\n{ \t\r\n} ", u"{}"},
      {"blanks inside an array", u"\n[\t]\r", u"[]"},
      {"items without commas", u"[1 2]", u"[1,2]"},
      {"leading, repeated and trailing commas", u"[,1,,2,]", u"[1,2]"},
      {"members without commas", u"{\"a\":1 \"b\":2}", u"{\"a\":1,\"b\":2}"},
      {"trailing comma in an object", u"{\"a\":1,}", u"{\"a\":1}"},
      {"repeated commas in an object", u"{\"a\":1,,\"b\":2}", u"{\"a\":1,\"b\":2}"},
      {"blanks around the colon", u"{\"a\" : 1}", u"{\"a\":1}"},
      {"repeated name keeps the later value, last", u"{\"a\":1,\"b\":2,\"a\":3}",
       u"{\"b\":2,\"a\":3}"},
      {"repeated names inside and around a nested object",
       u"{\"a\":1,\"x\":{\"a\":2,\"b\":0,\"a\":5},\"a\":3,\"x\":{\"a\":6},\"b\":7}",
       u"{\"a\":3,\"x\":{\"a\":6},\"b\":7}"},
      {"one name three times", u"{\"a\":1,\"a\":2,\"b\":0,\"a\":3}", u"{\"b\":0,\"a\":3}"},
      {"literals in any case", u"[NULL,True,fALSE,null,true,false]",
       u"[null,true,false,null,true,false]"},
      {"exponent", u"[1.5E3,2e-2,3e+1]", u"[1500,0.02,30]"},
      {"negative fraction", u"[-0.5]", u"[-0.5]"},
      {"integers read as floats", u"[3,-7,0]", u"[3,-7,0]"},
      {"underflow reads as zero", u"[1e-400]", u"[0]"},
      {"escapes", u"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", u"[\"\\\"\\\\/\\b\\f\\n\\r\\t\"]"},
      {"escape letters in any case", u"[\"\\N\\T\\u00E9\\u00e9\\U00E9\"]",
       u"[\"\\n\\t\u00E9\u00E9\u00E9\"]"},
      {"surrogates one by one", u"[\"\\uD83D\\uDE00\\uDC00\"]", u"[\"\\uD83D\\uDE00\\uDC00\"]"},
      {"raw characters kept", u"[\"\u00F1 \U0001F600\"]", u"[\"\u00F1 \\uD83D\\uDE00\"]"},
      {"nested", u"{\"a\":[{\"b\":{}},[]],\"c\":\"d\"}", u"{\"a\":[{\"b\":{}},[]],\"c\":\"d\"}"},
      {"text after the root is ignored", u"[1] garbage {", u"[1]"},
      {"text ending in a digit after the root", u"[1.25,-3e2,0.5e-1] 7", u"[1.25,-300,0.05]"},
      {"point without digits after it", u"[1.,2.e1]", u"[1,20]"},
      {"empty name", u"{\"\":1}", u"{\"\":1}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A repeated name shows what the comparison covers: {"a":1,"b":2,"a":3} must come back as
    // {"b":2,"a":3}, so both the value kept and its new place at the end are checked.
    EXPECT_EQ(ToUtf8(Read(row.text)->JSON()), ToUtf8(row.written));
  }
}

TEST(JsonNodeReader, ReadsValuesOfTheNodesNumberKind) {
  auto plain = Read(u"{\"n\":0.1,\"i\":3,\"s\":\"x\",\"b\":true,\"z\":null,\"o\":{},\"a\":[]}");
  struct Row {
    const char* name;
    Text member;
    // Code of the stored value: 5 for a number read as a double, 14 for a decimal, 8 for text, 11
    // for a Boolean, 1 for null. Objects and arrays share 9, which is why IsArray is checked
    // separately below.
    uint16_t kind;
  };
  const Row rows[] = {
      {"fraction", u"n", 5}, {"whole number", u"i", 5}, {"text", u"s", 8},  {"Boolean", u"b", 11},
      {"null", u"z", 1},     {"object", u"o", 9},       {"array", u"a", 9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(plain->Item(row.member).KindCode(), row.kind);
  }
  // Exact equality is right here, since the reader must deliver the same nearest double that the
  // compiler picks for the literal.
  EXPECT_EQ(plain->Item(u"n").DoubleValue(), 0.1);
  EXPECT_FALSE(NodeOf(plain->Item(u"o"))->IsArray());
  EXPECT_TRUE(NodeOf(plain->Item(u"a"))->IsArray());

  // Decimal mode reads exact decimals, nested nodes included, and survives the reading.
  JsonNode exact;
  // Set before the reading, because the mode decides how the numbers in the text are stored.
  exact.SetDecimalMode(true);
  exact.SetJSON(u"{\"n\":0.1,\"deep\":[{\"m\":-12.345e1}]}");
  EXPECT_TRUE(exact.DecimalMode());
  EXPECT_EQ(exact.Item(u"n").KindCode(), 14);
  EXPECT_EQ(exact.Item(u"n").DecimalValue().ToText(), u"0.1");
  auto deep = NodeOf(exact.Item(u"deep"));
  EXPECT_TRUE(deep->DecimalMode());
  // Items are counted from 1, so this is the first and only item of the array.
  auto inner = NodeOf(deep->Item(Variant::Long(1)));
  EXPECT_TRUE(inner->DecimalMode());
  // The exponent is worked into the decimal: -12.345e1 becomes -123.45.
  EXPECT_EQ(inner->Item(u"m").DecimalValue().ToText(), u"-123.45");
}

// Numbers take fast paths by their shape and count of digits (one multiplication or
// division, a product with a truncated power of five, the full conversion); every one must
// still read as the nearest double, as the standard library's conversion reads it, ties to
// even included.
TEST(JsonNodeReader, ReadsEveryNumberAsTheNearestDouble) {
  std::vector<std::string> numbers = {
      "0.1", "-65.613616999999977", "0.30000000000000004", "9007199254740993", "9007199254740993.0",
      "1.7976931348623157", "123456789012345678.9", "0.000000000000000000000000001",
      "2.2250738585072014", "4.9406564584124654", "-0.0", "1e23", "8.98846567431158e307",
      "1234567890123456789", "18446744073709551615", "18446744073709551616",
      "00000000000000000000000000001.5",
      "0.0000000000000000000000000000000000000012345678901234567",
      // Exact ties between two doubles: 2^53 + 1 and friends.
      "9007199254740993", "9007199254740995", "4503599627370496.5", "4503599627370497.5",
      "0.50000000000000011102230246251565",
      // The ends of the range: the largest double and what rounds to it, the smallest
      // normal, subnormals, and what is too small for any.
      "1.7976931348623157e308", "1.7976931348623158e308", "2.2250738585072014e-308",
      "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062328e-324",
      "2.4703282292062327e-324", "1e-400", "-1E-400",
      // Exponents in every spelling.
      "1E5", "1e+5", "-2.5e-3", "7e0", "7e-0", "1.5E+022", "1e0000000000000000000000022",
      "0e999999999999999", "123456789012345678e-300", "1e308", "1e-308"};
  // The fixed seed produces the same numbers on each run, so a number reported as misread can be
  // looked at again.
  std::mt19937_64 random(29);
  for (int i = 0; i < 30000; ++i) {
    size_t digits = 1 + random() % 19;
    // Two random 64-bit values written one after the other, usually close to 40 digits, which
    // leaves enough for the slices of up to 25 digits taken below.
    std::string all = std::to_string(random()) + std::to_string(random());
    std::string body = all.substr(0, digits);
    // Ranges from 0 to digits + 3, which gives three shapes. With the digits 12345, point 0 makes
    // 0.12345, point 2 makes 12.345, and point 7 makes 1234500.5 by appending two zeros and a
    // fraction.
    size_t point = random() % (digits + 4); // digits before the point
    if (point == 0) {
      body = "0." + body;
    } else if (point < digits) {
      body.insert(point, ".");
    } else {
      body += std::string(point - digits, '0') + ".5";
    }
    numbers.push_back((random() % 2 == 0 ? "-" : "") + body);
    // Leading zeros after the point push the scale up.
    numbers.push_back("0.000000" + all.substr(0, digits));
    // Any magnitude up to the largest, with more digits than 19 now and then.
    size_t length = 1 + random() % 25;
    // Power of ten of the leading digit, from -345 to 307. The top stays below the largest double,
    // so nothing overflows and the whole array can be read, while the bottom reaches values that
    // underflow to zero.
    int magnitude = static_cast<int>(random() % 653) - 345;
    // The digits are written as an integer, so the exponent is lowered by length - 1. The digits
    // 12345 with magnitude 10 give 12345e6, which is 1.2345e10.
    numbers.push_back(all.substr(0, length) + "e" +
                      std::to_string(magnitude - static_cast<int>(length) + 1));
  }
  // Nineteen digits a few units away from the midpoint between two neighbouring doubles,
  // where the product with a truncated power of five cannot always tell the side.
  for (int i = 0; i < 20000; ++i) {
    // The shift clears the sign bit, so the pattern stands for a non-negative double of any size,
    // or for an infinity or NaN that is skipped below.
    uint64_t bits = random() >> 1;
    double below;
    std::memcpy(&below, &bits, sizeof below);
    double above = std::nextafter(below, std::numeric_limits<double>::infinity());
    // Drops NaN and infinity, and also the largest double, whose upper neighbour is infinity.
    if (!std::isfinite(above)) {
      continue;
    }
    // Returns the 19 leading digits of a value as an integer and its power of ten through
    // exponent. Scientific notation with 18 decimals puts one digit before the point, so 1.5e3
    // yields 1500000000000000000 and exponent 3. Nineteen digits always fit in 64 unsigned bits.
    auto digitsOf = [](double value, int& exponent) {
      char text[40];
      char* end =
          std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 18).ptr;
      std::string all(text, end);
      size_t e = all.find('e');
      exponent = std::stoi(all.substr(e + 1));
      // Joins the digit before the point with the 18 after it and leaves out the point itself.
      return std::stoull(all.substr(0, 1) + all.substr(2, e - 2));
    };
    int exponent = 0;
    int exponentAbove = 0;
    uint64_t low = digitsOf(below, exponent);
    uint64_t high = digitsOf(above, exponentAbove);
    // When the neighbours lie on either side of a power of ten, their digits are on different
    // scales and cannot be averaged.
    if (exponent != exponentAbove) {
      continue;
    }
    // Half the gap above the lower neighbour, moved by -3 to 3 units. Between normal doubles the
    // gap is at least about 110 such units, so the result stays close to the midpoint and falls on
    // it or on either side.
    uint64_t middle = low + (high - low) / 2 + random() % 7 - 3;
    // The 19 digits now form an integer, so 18 is taken from the exponent to restore the value.
    numbers.push_back(std::to_string(middle) + "e" + std::to_string(exponent - 18));
  }
  std::string document = "[";
  for (const std::string& number : numbers) {
    // Leaves a comma before the closing bracket, which the reader accepts.
    document += number + ",";
  }
  document += "]";
  auto node = Read(FromAscii(document));
  // Fatal on purpose: with a missing or extra item, the positions below would no longer match the
  // list.
  ASSERT_EQ(node->Count(), static_cast<int32_t>(numbers.size()));
  for (size_t i = 0; i < numbers.size(); ++i) {
    double expected = 0;
    const std::string& number = numbers[i];
    auto result = std::from_chars(number.data(), number.data() + number.size(), expected);
    // On a range error from_chars leaves the result untouched, so the expected value has to be
    // filled in here. The sign is kept: "-1E-400" must read as negative zero.
    if (result.ec == std::errc::result_out_of_range) {
      expected = number[0] == '-' ? -0.0 : 0.0; // only underflows are in the list
    }
    double read = node->Item(Variant::Long(static_cast<int32_t>(i + 1))).DoubleValue();
    // Compares the bits because == treats 0.0 and -0.0 as equal and would miss a lost sign.
    ASSERT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << number;
  }
}

// Positions count from 1 and may lie one past the end: the six characters of ["abc" report
// character 7. Error 13 marks text that breaks the grammar. Error 6 marks a number that overflows
// or cannot be converted, and its position is where the number starts, so [7,-e5] reports
// character 4.
TEST(JsonNodeReader, NamesEveryErrorAndItsPosition) {
  struct Row {
    const char* name;
    Text text;
    int32_t number;
    TextView description;
  };
  const Row rows[] = {
      {"no root", u"123", 13, u"Expected either { or [ at character 1"},
      {"empty text", u"", 13, u"Expected either { or [ at character 1"},
      {"blanks only", u"  \n", 13, u"Expected either { or [ at character 4"},
      {"comma before the first member", u"{,\"a\":1}", 13,
       u"Found \",\" before first item at character 2"},
      {"missing colon", u"{\"a\" 1}", 13, u"Expected : at character 6"},
      {"name at the end", u"{\"a\"", 13, u"Expected \" at character 5"},
      {"something else in an object", u"{\"a\":1 x}", 13, u"Expected , or } at character 8"},
      {"object cut short", u"{\"a\":1", 13, u"Ran off end of string while parsing a number"},
      {"object ends after a member", u"{\"a\":true", 13, u"Expected , or } at character 10"},
      {"unterminated string", u"[\"abcd", 13, u"Expected \" at character 7"},
      {"string ends the text", u"[\"abc\"", 13, u"Expected \" at character 7"},
      {"bad escape letter", u"[\"a\\q\"]", 13, u"Bad string character escape at character 5"},
      {"backslash at the end", u"[\"a\\", 13, u"Bad string character escape at character 5"},
      {"short unicode escape", u"[\"\\u12\"]", 13, u"Bad string character escape at character 5"},
      {"malformed unicode escape", u"[\"\\u12G4\"]", 13,
       u"Bad string character escape at character 5"},
      {"unicode escape at the end", u"[\"\\u00e", 13,
       u"Bad string character escape at character 5"},
      {"raw tab in a string", u"[\"a\tb\"]", 13, u"Invalid string character at 4"},
      {"raw line feed in a name", u"{\"\n\":1}", 13, u"Invalid string character at 3"},
      {"bad value", u"[1,x]", 13, u"Bad value at character 4"},
      {"misspelt literal", u"[nul]", 13, u"Bad value at character 2"},
      {"array ends after a comma", u"[1,", 13, u"Bad value at character 4"},
      {"array cut short", u"[", 13, u"Bad value at character 2"},
      {"number runs to the end", u"[1", 13, u"Ran off end of string while parsing a number"},
      {"exponent runs to the end", u"[1e5", 13, u"Ran off end of string while parsing a number"},
      {"second decimal point", u"[1.2.3]", 13, u"Second decimal point at character 5"},
      {"second decimal point after many digits", u"[0, 12345678901234567890.25.1]", 13,
       u"Second decimal point at character 28"},
      {"point after a leading minus", u"[-.5]", 13, u"Digit expected at character 3"},
      {"second exponent sign", u"[1e+-5]", 13, u"Second exponent sign at character 5"},
      {"float overflow", u"[1e999]", 6, u"Number overflow or parse error at character 2"},
      {"lone minus", u"[ -]", 6, u"Number overflow or parse error at character 3"},
      {"exponent without digits", u"[1e]", 6, u"Number overflow or parse error at character 2"},
      {"sign after exponent digits", u"[1e5-3]", 6,
       u"Number overflow or parse error at character 2"},
      {"minus before the exponent mark", u"[7,-e5]", 6,
       u"Number overflow or parse error at character 4"},
      {"exponent sign without digits", u"[2.5E+]", 6,
       u"Number overflow or parse error at character 2"},
      {"largest double exceeded", u"[1.7976931348623159e308]", 6,
       u"Number overflow or parse error at character 2"},
      {"member value overflows", u"{\"a\":-1e400}", 6,
       u"Number overflow or parse error at character 6"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new node for each row, so nothing left by one failed reading can influence the next.
    JsonNode node;
    ExpectNodeError([&] { node.SetJSON(row.text); }, row.number, row.description);
  }
}

TEST(JsonNodeReader, DecimalModeRefusesNumbersBeyondTheDecimal) {
  JsonNode node;
  node.SetDecimalMode(true);
  // The refused number is one above 79228162514264337593543950335, the largest that the decimal
  // holds. Its position is 5 because of the blank after the comma.
  ExpectNodeError([&] { node.SetJSON(u"[1, 79228162514264337593543950336]"); }, 6,
                  u"Number overflow or parse error at character 5");
  ExpectNodeError([&] { node.SetJSON(u"[1e29]"); }, 6,
                  u"Number overflow or parse error at character 2");
  // The largest decimal itself is accepted, and a value too small for the decimal becomes 0
  // instead of an error. The node is the one that has just refused two texts, so a failed reading
  // must not hinder the next.
  node.SetJSON(u"[79228162514264337593543950335,1e-40]");
  EXPECT_EQ(node.JSON(), u"[79228162514264337593543950335,0]");
}

// A child reaches its parent only once it has been read completely. In {"a":1,"b":[1,2,{"c":x the
// error sits in the innermost object, so all of b is lost, including the 1 and 2 already read, and
// {"a":1} remains. The kind of the root is settled by its first bracket, so "[" leaves an empty
// array.
TEST(JsonNodeReader, KeepsWhatWasReadCompletelyBeforeAnError) {
  struct Row {
    const char* name;
    Text text;
    Text kept;
  };
  const Row rows[] = {
      {"failed member value is dropped", u"{\"a\":1,\"b\":[1,2,{\"c\":x", u"{\"a\":1}"},
      {"repeated name before the error", u"{\"a\":1,\"b\":2,\"a\":3,\"c\":x", u"{\"b\":2,\"a\":3}"},
      {"failed item is dropped", u"[1,\"two\",[3,", u"[1,\"two\"]"},
      {"root kind is kept", u"[", u"[]"},
      {"nothing read", u"x", u"{}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JsonNode node;
    node.SetDecimalMode(true);
    node.SetItem(u"old", Variant::Long(1)); // cleared by the reading
    EXPECT_THROW(node.SetJSON(row.text), RuntimeError);
    EXPECT_EQ(node.JSON(), row.kept);
    EXPECT_TRUE(node.DecimalMode());
  }
}

TEST(JsonNodeReader, RefusesNestingDeeperThanTheLimit) {
  const size_t limit = JsonNode::MaxDepth;
  // Builds depth arrays inside each other, with the outermost counted as the first level.
  auto nested = [](size_t depth) { return Text(depth, u'[') + Text(depth, u']'); };
  // A text nested exactly to the limit must still be read and written; the next check adds one
  // level and must fail.
  EXPECT_EQ(Read(nested(limit))->JSON(), nested(limit));

  JsonNode node;
  ExpectNodeError([&] { node.SetJSON(nested(limit + 1)); }, 28, u"Out of stack space");
  // Far deeper than any stack would take: refused just the same.
  ExpectNodeError([&] { node.SetJSON(Text(1000000, u'{') + Text(1, u'}')); }, 13,
                  u"Expected , or } at character 2");
  // Only brackets can nest without anything between them. The braces above fail at their second
  // character, since an object expects a name there, and so never get deep.
  ExpectNodeError([&] { node.SetJSON(Text(1000000, u'[')); }, 28, u"Out of stack space");
}

// Builds a document by hand, writes it, reads it and writes it again. The texts are compared and
// not the kinds, because a value stored as an Integer comes back from the reading as a double.
TEST(JsonNodeReader, ReadsBackWhatTheWriterWrites) {
  JsonNode document;
  // The returned node is the one stored in the document, so filling it later fills the document.
  auto tickets = document.AddNewArray(u"Tickets");
  auto ticket = tickets->AddNewObject(Variant::Null());
  ticket->SetItem(u"llave_empresa", u"");
  ticket->SetItem(u"folio", u"1234");
  ticket->SetItem(u"fecha_venta", u"2023-01-10 13:45:00");
  ticket->SetItem(u"importe", Variant::Double(99.88));
  ticket->SetItem(u"tras_iva_porc", Variant::Double(16));
  ticket->SetItem(u"descuento", Variant::Integer(0));
  // This value and the next two test the number format at its edges: a negative exponent, a large
  // magnitude, and a fraction without a finite decimal form.
  ticket->SetItem(u"tiny", Variant::Double(1e-7));
  ticket->SetItem(u"huge", Variant::Double(-1.5e300));
  ticket->SetItem(u"third", Variant::Double(1.0 / 3.0));
  auto item = ticket->AddNewArray(u"articulos")->AddNewObject(Variant::Null());
  // Mixes characters that need an escape (quote, backslash, line ends, a control character) with
  // ones beyond ASCII, among them a character made of two UTF-16 code units.
  item->SetItem(u"nombre", u"CAF\u00C9 \"doble\"\r\nA&B \\ / \x01\u2028\uFEFF\U0001F600");
  item->SetItem(u"vacio", Variant::Null());
  item->SetItem(u"ok", Variant::Boolean(false));
  // A tab as the name shows that names are escaped in the same way as values.
  item->AddNewObject(u"\t");

  Text first = document.JSON();
  auto reread = Read(first);
  EXPECT_EQ(reread->JSON(), first);

  // The strings come back code unit for code unit.
  auto rereadItem = NodeOf(
      NodeOf(NodeOf(NodeOf(reread->Item(u"Tickets"))->Item(Variant::Long(1)))->Item(u"articulos"))
          ->Item(Variant::Long(1)));
  EXPECT_EQ(rereadItem->Item(u"nombre").TextValue(), item->Item(u"nombre").TextValue());
}

// Mutated documents either read or raise a JsonNode error; they never crash and never
// read outside the text. Each text sits in a buffer of exactly its length, so the
// sanitizer build catches a read past its end.
TEST(JsonNodeReader, SurvivesMutatedDocuments) {
  const Text seeds[] = {
      u"{\"Tickets\":[{\"folio\":\"12\",\"importe\":-1.5e3,\"ok\":true,\"n\":null,"
      u"\"articulos\":[{\"nombre\":\"CAF\\u00c9\\n\",\"x\":[1,2,,3]}]}]}",
      u"[\"\\uD83D\\uDE00\", {\"a\" : [ [], {} ]}, 0.25, FALSE ]",
      u"{\"k\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"e\":1E+2,\"m\":-0.0}",
  };
  // Holds the characters that steer the reader: brackets, separators, escape letters, the parts of
  // numbers and literals, blanks, a raw control character and half of a surrogate pair.
  const char16_t alphabet[] = u"{}[]\",:\\/-+.eE0123456789tfnulrsaxU \t\n\x01\xD800\u00e9";
  std::mt19937 random(12345);
  int read = 0;
  int refused = 0;
  for (int round = 0; round < 30000; ++round) {
    Text text = seeds[random() % std::size(seeds)];
    int edits = 1 + static_cast<int>(random() % 4);
    // Stops once the text is empty, since the modulo by its size would divide by zero.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = random() % text.size();
      // One less than the array size, which leaves out the terminating null of the literal.
      char16_t c = alphabet[random() % (std::size(alphabet) - 1)];
      switch (random() % 5) {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(text.begin() + static_cast<ptrdiff_t>(at), c);
        break;
      case 2:
        text.erase(at, 1 + random() % 3);
        break;
      case 3:
        text.resize(at); // cut short
        break;
      default:
        // Copies up to seven characters from elsewhere in the text, which produces repeated names,
        // doubled brackets and similar near misses.
        text.insert(at, text.substr(random() % text.size(), random() % 8));
        break;
      }
    }
    // A string keeps a terminator behind its text, and a read one character too far would go
    // unnoticed there.
    auto exact = std::make_unique<char16_t[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    TextView view(exact.get(), text.size());
    JsonNode node;
    // Alternates between the modes so that both number conversions meet damaged input.
    node.SetDecimalMode(round % 2 == 0);
    try {
      node.SetJSON(view);
      ++read;
      // Whatever was read writes and reads back to the same text.
      Text written = node.JSON();
      JsonNode again;
      // The second reading needs the same mode, or its numbers could be written differently from
      // the first.
      again.SetDecimalMode(node.DecimalMode());
      again.SetJSON(written);
      ASSERT_EQ(again.JSON(), written) << ToUtf8(text);
    } catch (const RuntimeError& error) {
      ++refused;
      ASSERT_EQ(ToUtf8(error.Source()), "JsonNode") << ToUtf8(text);
      // Only grammar and number errors are accepted here; the seeds are not meant to reach the
      // nesting limit and its error 28.
      ASSERT_TRUE(error.Number() == 13 || error.Number() == 6) << ToUtf8(text);
      // The text is not needed; an exception from this call would leave the handler and fail the
      // test.
      node.JSON(); // the partial tree is still a valid document
    }
  }
  // Both outcomes must be exercised for the test to mean anything.
  EXPECT_GT(read, 1000);
  EXPECT_GT(refused, 1000);
}

// Nodes that come from a reading answer lookups and changes like nodes built by hand.
TEST(JsonNodeReader, ReadObjectsWorkLikeBuiltOnes) {
  // The repeated "a" already moves during the reading, so the members start in the order b, a and
  // the empty name.
  auto node = Read(u"{\"a\":1,\"b\":{\"a\":2},\"a\":3,\"\":4}");
  EXPECT_TRUE(node->Exists(u"a"));
  EXPECT_TRUE(node->Exists(u""));
  EXPECT_FALSE(node->Exists(u"A"));
  EXPECT_EQ(node->Item(u"a").DoubleValue(), 3);
  EXPECT_EQ(node->Name(1), u"b");
  // Setting b moves it to the end, giving a, the empty name, b. Removing position 1 therefore
  // deletes a, c is appended, and removing the empty name leaves b and c.
  node->SetItem(u"b", u"x");
  node->Remove(Variant::Long(1));
  node->SetItem(u"c", Variant::Long(5));
  node->Remove(u"");
  EXPECT_EQ(node->JSON(), u"{\"b\":\"x\",\"c\":5}");

  // The root exists only within this statement; the child lives on through its own shared pointer
  // and must remain usable.
  auto child = NodeOf(Read(u"[{\"k\":1}]")->Item(Variant::Long(1)));
  child->SetItem(u"k", Variant::Long(2));
  EXPECT_EQ(child->JSON(), u"{\"k\":2}");
}
