/*
 * Builds small trees through JsonNode's own methods and compares the text from JSON() with exact
 * expected strings: layout, escaping, number text, refused values and the nesting limit. The
 * tables give each row a name that SCOPED_TRACE adds to a failure. Single values go through
 * ItemText, which wraps them in an array and strips the brackets, so number and escaping rows
 * state just the value's own text. Refusals go through ExpectNodeError, since they surface when
 * the tree is written and not when a value is stored.
 */
#include "json/JsonNode.h"

#include "JsonNodeTestSupport.h"
#include "base/Decimal.h"
#include "base/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace {

// The text of a one-item array holding the value, without the brackets.
Text ItemText(const Variant& value) {
  JsonNode node;
  // A new node writes as {}, so it is switched to an array before the unnamed item goes in; the
  // Null key then appends.
  node.SetIsArray(true);
  node.SetItem(Variant::Null(), value);
  Text text = node.JSON();
  // The item sits between one opening and one closing bracket: "[0.5]" has five characters, and
  // three from index 1 give "0.5".
  return text.substr(1, text.size() - 2);
}

} // namespace

TEST(JsonNodeWriter, WritesCompactText) {
  struct Row {
    const char* name;
    // Gets a fresh root that is still an empty object; a row that wants an array switches it
    // first.
    std::function<void(JsonNode&)> build;
    Text expected;
  };
  const Row rows[] = {
      {"new node", [](JsonNode&) {}, u"{}"},
      {"empty array", [](JsonNode& n) { n.SetIsArray(true); }, u"[]"},
      {"fourteen characters",
       [](JsonNode& n) {
         // The text adds up to the 14 of the row's name: brace 1, "x": 4, the 1 and comma 2, "y":
         // 4, [] 2, brace 1.
         n.SetItem(u"x", Variant::Long(1));
         n.AddNewArray(u"y");
       },
       u"{\"x\":1,\"y\":[]}"},
      {"empty object, empty array and Null",
       [](JsonNode& n) {
         n.SetIsArray(true);
         n.AddNewObject(Variant::Null());
         n.AddNewArray(Variant::Null());
         // The first Null stands for the missing name, the second is the value that is written as
         // null.
         n.SetItem(Variant::Null(), Variant::Null());
       },
       u"[{},[],null]"},
      {"empty name", [](JsonNode& n) { n.SetItem(u"", Variant::Long(1)); }, u"{\"\":1}"},
      {"empty value and Null",
       [](JsonNode& n) {
         // The empty value and Null both come out as null, so the written text no longer tells
         // them apart.
         n.SetItem(u"e", Variant());
         n.SetItem(u"n", Variant::Null());
       },
       u"{\"e\":null,\"n\":null}"},
      {"Booleans",
       [](JsonNode& n) {
         n.SetItem(u"t", Variant::Boolean(true));
         n.SetItem(u"f", Variant::Boolean(false));
       },
       u"{\"t\":true,\"f\":false}"},
      {"member set again comes last",
       [](JsonNode& n) {
         n.SetItem(u"a", Variant::Long(1));
         n.SetItem(u"b", Variant::Long(2));
         // A name set again gives up its old place: after a, b, a there is one member a, now text
         // instead of a number, behind b.
         n.SetItem(u"a", u"z");
       },
       u"{\"b\":2,\"a\":\"z\"}"},
      {"nested",
       [](JsonNode& n) {
         // The returned child is the live node inside n, so items added through it later appear in
         // the root's text.
         auto list = n.AddNewArray(u"l");
         list->SetItem(Variant::Null(), Variant::Long(1));
         list->AddNewObject(Variant::Null())->SetItem(u"k", u"v");
         list->SetItem(Variant::Null(), Variant::Double(2.5));
       },
       u"{\"l\":[1,{\"k\":\"v\"},2.5]}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JsonNode node;
    row.build(node);
    EXPECT_EQ(node.JSON(), row.expected);
    EXPECT_EQ(node.JSON(), row.expected); // reading twice gives the same text
  }
}

TEST(JsonNodeWriter, EscapesTextCodeUnitByCodeUnit) {
  struct Row {
    const char* name;
    Text text;
    Text expected; // without the quotation marks
  };
  const Row rows[] = {
      {"quote, backslash and slash", u"a\"b\\c/d", u"a\\\"b\\\\c/d"},
      {"short escapes", u"\b\f\n\r\t", u"\\b\\f\\n\\r\\t"},
      {"CR LF", u"x\r\ny", u"x\\r\\ny"},
      {"U+0000", Text(1, u'\0'), u"\\u0000"},
      {"U+001F", u"\x1F", u"\\u001F"},
      {"U+007F", u"\x7F", u"\\u007F"},
      {"U+0080 and U+009F", u"\u0080\u009F", u"\\u0080\\u009F"},
      {"U+00A0 and e acute pass", u"\u00A0\u00E9\u00F1", u"\u00A0\u00E9\u00F1"},
      {"U+034E passes, U+034F escaped", u"\u034E\u034F", u"\u034E\\u034F"},
      {"U+200A passes, U+200B to U+200F escaped", u"\u200A\u200B\u200F\u2010",
       u"\u200A\\u200B\\u200F\u2010"},
      {"U+2027 passes, U+2028 to U+202E escaped", u"\u2027\u2028\u202E\u202F",
       u"\u2027\\u2028\\u202E\u202F"},
      {"U+2060 escaped", u"\u205F\u2060\u2061", u"\u205F\\u2060\u2061"},
      {"U+FE00 passes, U+FE01 to U+FE0F escaped", u"\uFE00\uFE01\uFE0F\uFE10",
       u"\uFE00\\uFE01\\uFE0F\uFE10"},
      {"byte order mark and replacement character", u"\uFEFF\uFFFD", u"\\uFEFF\\uFFFD"},
      {"U+FFFE and U+FFFF pass", Text{0xFFFE, 0xFFFF}, Text{0xFFFE, 0xFFFF}},
      {"surrogate pair as two escapes", u"\U0001F600", u"\\uD83D\\uDE00"},
      {"lone surrogate halves", Text{0xD800, u'x', 0xDFFF}, u"\\uD800x\\uDFFF"},
      {"escapes between plain runs", u"ab\ncd\"", u"ab\\ncd\\\""},
      {"empty", u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToUtf8(ItemText(row.text)), ToUtf8(u"\"" + row.expected + u"\""));
    // Names go through the same escaping.
    JsonNode node;
    node.SetItem(row.text, Variant::Long(1));
    EXPECT_EQ(ToUtf8(node.JSON()), ToUtf8(u"{\"" + row.expected + u"\":1}"));
  }
}

TEST(JsonNodeWriter, WritesInvariantNumberText) {
  struct Row {
    const char* name;
    Variant value;
    Text expected;
  };
  // Doubles keep 15 significant digits and singles 7; a whole part with more digits switches to
  // the exponent, so 1234567890123456 becomes 1.23456789012346e+15 and 12345678 as a single
  // 1.234568e+07. At the small end 0.0001 is still positional while 1e-7 is not, and exponents
  // have at least two digits. Currency takes its raw count of ten-thousandths: 125000 is 12.5.
  // Decimals keep all their digits without an exponent, but lose trailing zeros.
  const Row rows[] = {
      {"whole double", Variant::Double(116), u"116"},
      {"half", Variant::Double(0.5), u"0.5"},
      {"tax rate", Variant::Double(0.16), u"0.16"},
      {"amount", Variant::Double(99.88), u"99.88"},
      {"negative", Variant::Double(-3.25), u"-3.25"},
      {"one third", Variant::Double(1.0 / 3.0), u"0.333333333333333"},
      {"rounded to 15 digits", Variant::Double(2.0 / 3.0), u"0.666666666666667"},
      {"fifteen digits stay positional", Variant::Double(123456789012345.0), u"123456789012345"},
      {"sixteen digits take the exponent", Variant::Double(1234567890123456.0),
       u"1.23456789012346e+15"},
      {"large", Variant::Double(1e20), u"1e+20"},
      {"small", Variant::Double(1e-7), u"1e-07"},
      {"smallest positional", Variant::Double(0.0001), u"0.0001"},
      {"negative zero", Variant::Double(-0.0), u"0"},
      {"negative whole", Variant::Double(-42), u"-42"},
      {"single", Variant::Single(0.1f), u"0.1"},
      {"single to 7 digits", Variant::Single(16.5f), u"16.5"},
      {"single exponent", Variant::Single(12345678.0f), u"1.234568e+07"},
      {"16-bit integer", Variant::Integer(-32768), u"-32768"},
      {"32-bit integer", Variant::Long(2147483647), u"2147483647"},
      {"byte", Variant::Byte(255), u"255"},
      {"currency", Variant::Currency(125000), u"12.5"},
      {"currency fraction", Variant::Currency(-1), u"-0.0001"},
      {"decimal", Variant::FromDecimal(Decimal::Parse(u"0.10")), u"0.1"},
      {"largest decimal", Variant::FromDecimal(Decimal::Parse(u"79228162514264337593543950335")),
       u"79228162514264337593543950335"},
      {"small decimal", Variant::FromDecimal(Decimal::Parse(u"-0.0000001")), u"-0.0000001"},
      {"Boolean", Variant::Boolean(true), u"true"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToUtf8(ItemText(row.value)), ToUtf8(row.expected));
  }
}

// Whole numbers take a shortcut in the writer; every double must still come out as the
// system's general number text, lower-cased.
TEST(JsonNodeWriter, NumberTextAgreesWithTheSystemsNumberText) {
  // The fixed seed makes the generator yield the same sequence on every run.
  std::mt19937_64 random(7);
  // Picked by hand around 1e15, where positional text gives way to the exponent, and at the ends
  // of the double range. 999999999999999.5 has sixteen digits, one more than is kept.
  std::vector<double> values = {1e15 - 1,
                                1e15,
                                999999999999999.5,
                                0.1 + 0.2,
                                1e-5,
                                5e-324,
                                std::numeric_limits<double>::max(),
                                -1e300};
  for (int i = 0; i < 3000; ++i) {
    // Random bits taken as a double reach every exponent and sign. Infinities and NaNs are dropped
    // because the writer refuses them.
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) {
      values.push_back(value);
    }
    // Whole numbers below 1e8 divided by a power of two up to 2^29, which gives exact binary
    // fractions.
    values.push_back(std::ldexp(static_cast<double>(random() % 100000000), -(int)(random() % 30)));
    // Amounts with a few decimals, around every scale the writer treats specially.
    double decimalScale = std::pow(10.0, static_cast<double>(random() % 9));
    // The remainder is made signed before the subtraction; in unsigned arithmetic anything below
    // 1e12 would wrap to a huge positive number instead of turning negative.
    values.push_back(
        static_cast<double>(static_cast<int64_t>(random() % 2000000000000) - 1000000000000) /
        decimalScale);
    // Just off a short decimal: 12345 / 100 + 1e-12 is about 123.450000000001 and needs all 15
    // digits, while 12345 + 1e-12 must round back to 12345.
    values.push_back(static_cast<double>(random() % 100000) / decimalScale + 1e-12);
    // Shifting by 0 to 63 spreads the whole numbers over all bit lengths; with no shift the top
    // bit can make them negative.
    values.push_back(static_cast<double>(static_cast<int64_t>(random() >> (random() % 64))));
  }
  for (double value : values) {
    SCOPED_TRACE(value);
    ASSERT_EQ(ItemText(Variant::Double(value)), ToLowerText(NumberText(value)));
    float single = static_cast<float>(value);
    // -1e300, for one, has no finite single, and an infinity would be refused rather than written.
    if (std::isfinite(single)) {
      ASSERT_EQ(ItemText(Variant::Single(single)), ToLowerText(NumberText(single)));
    }
  }
}

TEST(JsonNodeWriter, RefusesValuesItCannotWrite) {
  struct Row {
    const char* name;
    Variant value;
    // The description begins with the member's name; an array item has none, so its description
    // begins with the comma.
    TextView asMember;
    TextView asItem;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Unsupported kinds are reported by their kind code, such as 8192 + 5 = 8197 for the array of
  // doubles. Infinity and NaN are of a supported kind and fail by value, with a description of
  // their own.
  const Row rows[] = {
      {"date", Variant::Date(45000.5), u"d, unknown/unsupported type = 7",
       u", unknown/unsupported type = 7"},
      {"error code", Variant::ErrorCode(5), u"d, unknown/unsupported type = 10",
       u", unknown/unsupported type = 10"},
      {"variant kind 12", Variant::OfKind(12), u"d, unknown/unsupported type = 12",
       u", unknown/unsupported type = 12"},
      {"array of doubles", Variant::OfKind(8192 + 5), u"d, unknown/unsupported type = 8197",
       u", unknown/unsupported type = 8197"},
      {"object that is no node", Variant::FromObject(std::make_shared<Object>()),
       u"d, unknown/unsupported type = 9", u", unknown/unsupported type = 9"},
      {"empty reference", Variant::FromObject(nullptr), u"d, unknown/unsupported type = 9",
       u", unknown/unsupported type = 9"},
      {"infinity", Variant::Double(infinity), u"d, value inf failed to serialize",
       u", value inf failed to serialize"},
      {"not a number", Variant::Single(-std::numeric_limits<float>::quiet_NaN()),
       u"d, value -nan failed to serialize", u", value -nan failed to serialize"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JsonNode object;
    // Comes first so that a good member precedes the failing one; the last check would show it
    // twice if text from the failed reading were kept.
    object.SetItem(u"ok", Variant::Long(1));
    object.SetItem(u"d", row.value);
    ExpectNodeError([&] { object.JSON(); }, 51, row.asMember);

    JsonNode array;
    array.SetIsArray(true);
    array.SetItem(Variant::Null(), row.value);
    ExpectNodeError([&] { array.JSON(); }, 51, row.asItem);

    // The failed reading leaves nothing behind: the next one starts afresh.
    object.Remove(u"d");
    EXPECT_EQ(object.JSON(), u"{\"ok\":1}");
  }
}

TEST(JsonNodeWriter, RefusesNestingDeeperThanTheLimit) {
  auto root = std::make_shared<JsonNode>();
  root->SetIsArray(true);
  std::shared_ptr<JsonNode> deepest = root;
  // The root is level 1, so starting at 2 ends with exactly MaxDepth arrays: a limit of 3 would
  // add two and give [[[]]].
  for (int32_t depth = 2; depth <= JsonNode::MaxDepth; ++depth) {
    deepest = deepest->AddNewArray(Variant::Null());
  }
  Text expected = Text(JsonNode::MaxDepth, u'[') + Text(JsonNode::MaxDepth, u']');
  EXPECT_EQ(root->JSON(), expected);

  // Adding the extra level raises nothing; the limit applies when the tree is written.
  deepest->AddNewArray(Variant::Null());
  ExpectNodeError([&] { root->JSON(); }, 28, u"Out of stack space");

  // A node stored inside itself ends the same way instead of overflowing the stack.
  auto loop = std::make_shared<JsonNode>();
  loop->SetItem(u"self", Variant::FromObject(loop));
  ExpectNodeError([&] { loop->JSON(); }, 28, u"Out of stack space");
  loop->Clear(); // breaks the cycle so the node is released
}
