/*
 * Feeds texts to JSON::ParseJsonText and checks both results of a parse: the returned tree, turned
 * into compact text by Render, and the error text read from JSON::JsonErrorText(). The reader is
 * lenient, so many rows expect a partial tree together with error lines. The error text is shared
 * state that the next parse replaces, so it must be read before parsing again. The ReplyTree tests
 * use Dictionary and List directly, and the bulk tests cover depth, size and random edits.
 */
#include "json/JSON.h"

#include "base/RuntimeError.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A text and a number, as in "k12".
Text Numbered(TextView prefix, int number) {
  Text text(prefix);
  text += FromAscii(std::to_string(number));
  return text;
}

// The tree in a compact notation that states every kind: {key=value,...}, [value,...],
// texts in double quotes with control characters as \uXXXX, decimals as their text,
// true, false, null, and <empty> for the empty value. <none> stands for no result.
Text Render(const Variant& value);

// Render and RenderObject call each other once per level, hence the declaration above. That suits
// the small trees of the tables; the nesting test walks its tree in a loop instead.
Text RenderObject(const ObjectRef& object) {
  // A null result is how the reader reports that it found no tree, so it gets a notation of its
  // own, different from the null value.
  if (!object) {
    return u"<none>";
  }
  Text out;
  if (auto dictionary = std::dynamic_pointer_cast<JSON::Dictionary>(object)) {
    out += u"{";
    for (const Text& key : dictionary->Keys()) {
      // The text already holds the opening brace, so a size of 1 means no member has been written
      // yet.
      if (out.size() > 1) {
        out += u",";
      }
      // Keys are written raw, without quotes or escapes. Odd keys therefore look odd in the
      // expected trees: "tru}=<empty>" is a key of four characters, brace included.
      out += key + u"=" + Render(dictionary->Item(key));
    }
    return out + u"}";
  }
  auto list = std::dynamic_pointer_cast<JSON::List>(object);
  if (!list) {
    return u"<other object>";
  }
  out += u"[";
  // List positions run from 1 to Count(), both included.
  for (int32_t position = 1; position <= list->Count(); ++position) {
    if (position > 1) {
      out += u",";
    }
    out += Render(list->Item(position));
  }
  return out + u"]";
}

Text Render(const Variant& value) {
  switch (value.Kind()) {
  case VariantKind::Empty:
    return u"<empty>";
  case VariantKind::Null:
    return u"null";
  case VariantKind::Boolean:
    return value.BooleanValue() ? u"true" : u"false";
  case VariantKind::Decimal:
    return value.DecimalValue().ToText();
  case VariantKind::Object:
    return RenderObject(value.ObjectValue());
  case VariantKind::String: {
    Text out = u"\"";
    for (char16_t c : value.TextValue()) {
      if (c < 0x20) {
        const char16_t hex[] = u"0123456789abcdef";
        out += u"\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += c;
      }
    }
    return out + u"\"";
  }
  default:
    // Numbers are expected as Decimals. One stored as another kind shows up here as its kind code
    // and fails the row instead of passing on equal digits.
    return Numbered(u"<kind ", value.KindCode()) + u">";
  }
}

// One text with the tree it must give, in Render's notation, and the complete error text; empty
// errors mean a clean read.
struct ParseRow {
  const char* name;
  Text text;
  Text tree;
  Text errors;
};

void ExpectParses(const ParseRow& row) {
  SCOPED_TRACE(row.name);
  // The parse has to come first: the error text checked below is the one this call leaves.
  ObjectRef result = JSON::ParseJsonText(row.text);
  EXPECT_EQ(ToUtf8(RenderObject(result)), ToUtf8(row.tree));
  EXPECT_EQ(ToUtf8(JSON::JsonErrorText()), ToUtf8(row.errors));
}

// The description Dictionary::Add raises for a duplicate, followed by the key and a line break.
// Initialized here once for the two rows that meet a repeated key.
const Text DuplicateKeyLine =
    u"This key is already associated with an element of this collection: a\r\n";

} // namespace

// The shapes the sync cycle meets: a results array, an empty one, and the description of
// the socket error that ended the exchange instead of a reply.
TEST(ParseJsonText, ReadsTheReplyShapes) {
  // "Invalid JSON" goes with a null tree and has no line break, unlike the lines gathered while a
  // tree is being built. Filler alone counts as no value, and reading stops once the first value
  // is closed.
  const ParseRow rows[] = {
      {"results",
       uR"([{"exito":1,"folio":"F-10","codigo":"AB12","mensaje":"Factura generada"},)"
       uR"({"exito":0,"folio":"","codigo":"CD34","mensaje":"Ticket duplicado"}])",
       uR"([{exito=1,folio="F-10",codigo="AB12",mensaje="Factura generada"},)"
       uR"({exito=0,folio="",codigo="CD34",mensaje="Ticket duplicado"}])",
       u""},
      {"empty results", u"[]", u"[]", u""},
      {"socket error description", u"Connection refused", u"<none>", u"Invalid JSON"},
      {"empty text", u"", u"<none>", u"Invalid JSON"},
      {"only filler", u" ( /* nothing */ )\r\n", u"<none>", u"Invalid JSON"},
      {"object at the top", uR"({"a":[1,{"b":null}]})", uR"({a=[1,{b=null}]})", u""},
      {"whatever follows the first value is ignored", u"[1] and more", u"[1]", u""},
  };
  for (const ParseRow& row : rows) {
    ExpectParses(row);
  }
}

TEST(ParseJsonText, SkipsCommentsAndParentheses) {
  const ParseRow rows[] = {
      {"parentheses around the reply", u"([1])", u"[1]", u""},
      {"parentheses between tokens", u"[(1),(2)]", u"[1,2]", u""},
      {"line comment ending in CR LF", u"// reply\r\n[1]", u"[1]", u""},
      {"line comment ending in LF between elements", u"[1, // one\n2]", u"[1,2]", u""},
      {"block comment", u"/* reply\r\n over lines */[1]", u"[1]", u""},
      {"line breaks inside a block comment do not end it", u"/* a\n[2] */[1]", u"[1]", u""},
      {"a single slash in a line comment ends it", u"// note/[1]", u"[1]", u""},
      {"two stars before the slash do not close a block comment", u"/* x **/[1]", u"<none>",
       u"Invalid JSON"},
      {"a later end closes it", u"/* x **/ [2] */[1]", u"[1]", u""},
      {"a stray slash is filler", u"/[1]", u"[1]", u""},
  };
  for (const ParseRow& row : rows) {
    ExpectParses(row);
  }
}

TEST(ParseJsonText, ReadsLenientKeys) {
  // Quotes around a key just protect its colon; blanks are dropped with or without them. Positions
  // count from 1: in {"a" 1} the 1 is character 6, where the colon was expected, and the value is
  // still read. A key that runs to the end of the text is kept with the empty value.
  const ParseRow rows[] = {
      {"bare, single-quoted and double-quoted keys, commas optional", uR"({a:1 'b':2,"c":3})",
       u"{a=1,b=2,c=3}", u""},
      {"a leading comma", uR"({,"a":1})", u"{a=1}", u""},
      {"blanks dropped inside a quoted key", uR"({"a b":1})", u"{ab=1}", u""},
      {"line breaks dropped from a bare key", u"{a\r\n b:1}", u"{ab=1}", u""},
      {"a colon inside quotes belongs to the key", uR"({"a:b":1})", u"{a:b=1}", u""},
      {"a backslash is ordinary in a key", uR"({a\n:1})", uR"({a\n=1})", u""},
      {"keys are case-sensitive", uR"({"A":1,"a":2})", u"{A=1,a=2}", u""},
      {"no colon after a quoted key", uR"({"a" 1})", u"{a=1}",
       u"Invalid Key at position 6 : a\r\n"},
      {"a key running to the end", u"{abc", u"{abc=<empty>}", u"Missing '}': {abc\r\n"},
  };
  for (const ParseRow& row : rows) {
    ExpectParses(row);
  }
}

TEST(ParseJsonText, ReadsStringsAndEscapes) {
  const ParseRow rows[] = {
      {"single quotes hold double quotes unescaped", uR"(['he said "hi"'])", uR"(["he said "hi""])",
       u""},
      {"quote, slash and backslash escapes", uR"(["\'\/\\\""])", uR"(["'/\""])", u""},
      {"control escapes", uR"(["\b\f\n\r\t"])", uR"(["\u0008\u000c\u000a\u000d\u0009"])", u""},
      {"an unknown escape gives the letter", uR"(["\q"])", uR"(["q"])", u""},
      {"unicode escape", uR"(["\u00e9"])", u"[\"\u00e9\"]", u""},
      {"unicode escape in capitals above 8000", uR"(["\uFFFD\u8000"])", u"[\"\uFFFD\u8000\"]", u""},
      {"hex reading stops at a non-hex character", uR"(["\u4x12z"])", uR"(["\u0004z"])", u""},
      {"a short unicode escape at the end still advances by four", uR"(["\u4)", uR"(["\u0004"])",
       uR"(Missing ']': ["\u4)"
       u"\r\n"},
      {"a backslash at the end", u"[\"a\\", uR"(["a"])", u"Missing ']': [\"a\\\r\n"},
      {"an unterminated string is not an error", uR"(["abc)", uR"(["abc"])",
       u"Missing ']': [\"abc\r\n"},
  };
  for (const ParseRow& row : rows) {
    ExpectParses(row);
  }
}

TEST(ParseJsonText, ReadsNumbersAndLiterals) {
  // A number needs something after it to be kept: {"n":12.5} gives 12.5, but the 12 that ends
  // {"n":12 is empty. 1e30 is past the decimal maximum of about 7.9e28. A bad number drops its
  // member, and the line names the key; in an array the line quotes the rest of the text instead,
  // and the list keeps what came before.
  const ParseRow rows[] = {
      {"numbers with a point whatever the machine's settings", u"[12.5,-3,1e3,0.10]",
       u"[12.5,-3,1000,0.1]", u""},
      {"a number before the closing brace", uR"({"n":12.5})", u"{n=12.5}", u""},
      {"a number at the end of the text is empty", uR"({"n":12)", u"{n=<empty>}",
       u"Missing '}': {\"n\":12\r\n"},
      {"a number at the end of an array", u"[1,2", u"[1,<empty>]", u"Missing ']': [1,2\r\n"},
      {"literals", u"[true,false,null]", u"[true,false,null]", u""},
      {"a malformed number in an object", uR"({"n":1-2})", u"{}", u"Type mismatch: n\r\n"},
      {"a number beyond the decimal range", u"[1,1e30]", u"[1]", u"Overflow: ]\r\n"},
      {"an element that is no value", u"[1,x]", u"[1]", u"Type mismatch: x]\r\n"},
      {"a trailing comma makes an empty number", u"[1,2,]", u"[1,2]", u"Type mismatch: ]\r\n"},
      {"elements without commas", uR"([1 "a" 'b'])", uR"([1,"a","b"])", u""},
  };
  for (const ParseRow& row : rows) {
    ExpectParses(row);
  }
}

TEST(ParseJsonText, RecoversFromBadMembersAndElements) {
  // After a failure the reader resumes where it stopped, so leftovers are read as something else.
  // In [{"a":1,"a":2,"b":3},4] the object ends after the second a, the array takes "b" as its next
  // element and fails at the colon. In {"l":[1,],"m":2} the array stops at its own bracket, so the
  // object reads ],"m" as a key, which becomes ],m. Unclosed levels report from the innermost
  // outwards, each quoting the whole text.
  const ParseRow rows[] = {
      {"tru inside an object: false, then the rest is read as a bare key", uR"({"a":tru})",
       u"{a=false,tru}=<empty>}",
       u"Invalid Boolean at position 6 : tru}\r\nMissing '}': {\"a\":tru}\r\n"},
      {"tru inside an array ends it", u"[tru,1]", u"[false]",
       u"Invalid Boolean at position 2 : tru,1]\r\n"},
      {"a failed null is empty and ends the array", u"[1, nul]", u"[1,<empty>]",
       u"Invalid null value at position 5 : nul]\r\n"},
      {"a failed null in an object", uR"({"a":nil})", u"{a=<empty>,nil}=<empty>}",
       u"Invalid null value at position 6 : nil}\r\nMissing '}': {\"a\":nil}\r\n"},
      {"a duplicate key keeps the first value and ends the object", uR"({"a":1,"a":2,"b":3})",
       u"{a=1}", DuplicateKeyLine},
      {"the enclosing array goes on where the object stopped", uR"([{"a":1,"a":2,"b":3},4])",
       uR"([{a=1},"b"])", DuplicateKeyLine + u"Type mismatch: :3},4]\r\n"},
      {"the enclosing object goes on where the array stopped", uR"({"l":[1,],"m":2})",
       u"{l=[1],],m=2}", u"Type mismatch: ],\"m\":2}\r\n"},
      {"missing closing brackets at every level", uR"({"l":[{"a":'x')", uR"({l=[{a="x"}]})",
       uR"(Missing '}': {"l":[{"a":'x')"
       u"\r\n"
       uR"(Missing ']': {"l":[{"a":'x')"
       u"\r\n"
       uR"(Missing '}': {"l":[{"a":'x')"
       u"\r\n"},
  };
  for (const ParseRow& row : rows) {
    ExpectParses(row);
  }
}

TEST(ParseJsonText, EmptiesTheErrorsOnEveryParse) {
  JSON::ParseJsonText(u"x");
  ASSERT_EQ(JSON::JsonErrorText(), u"Invalid JSON");
  // This parse does return a tree, so its line must replace the earlier "Invalid JSON" and not
  // follow it.
  JSON::ParseJsonText(u"[tru]");
  EXPECT_EQ(JSON::JsonErrorText(), u"Invalid Boolean at position 2 : tru]\r\n");
  // A parse without errors must clear the text as well, not just one that writes new lines.
  JSON::ParseJsonText(u"[]");
  EXPECT_EQ(JSON::JsonErrorText(), u"");
}

TEST(ParseJsonText, LimitsNesting) {
  const int limit = JSON::MaxDepth;
  const Text atLimit = Text(limit, u'[') + Text(limit, u']');
  EXPECT_NE(JSON::ParseJsonText(atLimit), nullptr);
  EXPECT_EQ(JSON::JsonErrorText(), u"");

  // One level more: the line names the bracket that would open it and every level ends
  // with what it has.
  const Text beyond = Text(limit + 1, u'[') + u"1" + Text(limit + 1, u']') + u"]]]";
  ObjectRef result = JSON::ParseJsonText(beyond);
  ASSERT_NE(result, nullptr);
  // Each bracket is one character, so the bracket one past the limit stands at position limit + 1.
  EXPECT_EQ(JSON::JsonErrorText(),
            u"Nesting too deep at position " + FromAscii(std::to_string(limit + 1)) + u"\r\n");
  int depth = 0;
  // Goes down through the first item of each list with a loop, so the check needs no stack of its
  // own.
  for (auto list = std::dynamic_pointer_cast<JSON::List>(result); list;) {
    ++depth;
    ASSERT_LE(list->Count(), 1);
    list = list->Count() == 0 ? nullptr : list->Item(1).ObjectAs<JSON::List>();
  }
  // The bracket beyond the limit still leaves a list in the tree: a limit of 3 would give four
  // nested lists, not three.
  EXPECT_EQ(depth, limit + 1);

  // Deeply nested objects are limited the same way, far beyond what a stack would bear.
  Text objects;
  for (int i = 0; i < 100000; ++i) {
    // Each piece opens an object as the value of the key a in the one before, and none is ever
    // closed.
    objects += u"{a:";
  }
  EXPECT_NE(JSON::ParseJsonText(objects), nullptr);
  // The first 29 characters are the fixed wording up to the number, so the position itself is left
  // open here.
  EXPECT_EQ(JSON::JsonErrorText().substr(0, 29), u"Nesting too deep at position ");
}

TEST(ReplyTree, DictionaryReadsMissingKeysAsEmptyAndRejectsDuplicates) {
  JSON::Dictionary dictionary;
  dictionary.Add(u"exito", Variant::Boolean(true));
  EXPECT_TRUE(dictionary.Item(u"falta").IsEmpty());
  // Asked after Item() on the same key, which shows that reading a missing key does not add it.
  EXPECT_FALSE(dictionary.Exists(u"falta"));
  EXPECT_FALSE(dictionary.Exists(u"Exito"));
  try {
    dictionary.Add(u"exito", Variant::Null());
    // Reached only if Add returns normally; without it the test would pass when no error is
    // raised.
    ADD_FAILURE() << "a duplicate key was accepted";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), ErrorNumber::DuplicateKey);
    EXPECT_EQ(error.Description(),
              u"This key is already associated with an element of this collection");
  }
  // The refused Add must change nothing: still one member, with its first value and not Null.
  EXPECT_EQ(dictionary.Count(), 1);
  EXPECT_TRUE(dictionary.Item(u"exito").BooleanValue());
}

// Past a handful of keys the dictionary keeps a hash index; lookups, order and duplicate
// detection must behave the same across every rebuild of it.
TEST(ReplyTree, LargeDictionaryKeepsOrderAndFindsEveryKey) {
  JSON::Dictionary dictionary;
  const int count = 5000;
  for (int i = 0; i < count; ++i) {
    dictionary.Add(Numbered(u"k", i), Variant::Long(i));
  }
  ASSERT_EQ(dictionary.Count(), count);
  for (int i = 0; i < count; ++i) {
    Text key = Numbered(u"k", i);
    ASSERT_EQ(dictionary.Keys()[static_cast<size_t>(i)], key);
    ASSERT_EQ(dictionary.Item(key).LongValue(), i);
    // Tried for each key while later ones are still to be checked, so a refused Add that disturbed
    // the order or the index would show in the following rounds or in the final count.
    ASSERT_THROW(dictionary.Add(key, Variant()), RuntimeError);
  }
  // The keys run from k0 to k4999, so this is the first one never added.
  EXPECT_FALSE(dictionary.Exists(u"k5000"));
  EXPECT_EQ(dictionary.Count(), count);
}

TEST(ReplyTree, ListPositionsAreOneBased) {
  JSON::List list;
  list.Add(Variant(u"a"));
  list.Add(Variant(u"b"));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(1).TextValue(), u"a");
  EXPECT_EQ(list.Item(2).TextValue(), u"b");
  // With two elements these are one below the first position, one past the last, and a negative
  // one.
  for (int32_t position : {0, 3, -1}) {
    SCOPED_TRACE(position);
    try {
      list.Item(position);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), ErrorNumber::SubscriptOutOfRange);
    }
  }
}

// A reply that provokes an error line quoting the rest of the text every few characters
// must not need memory quadratic in its size: the error text stops growing at its bound.
TEST(ParseJsonText, BoundsTheErrorTextOfHostileReplies) {
  // Every member's value fails as a Boolean, which quotes the rest of the text, and the
  // rest is read on as the next (distinct) bare key.
  const int members = 200000;
  // The object is never closed, so the last key runs to the end of the text.
  Text text = u"{";
  for (int i = 0; i < members; ++i) {
    text += Numbered(u"k", i) + u":t";
  }
  auto result = std::dynamic_pointer_cast<JSON::Dictionary>(JSON::ParseJsonText(text));
  ASSERT_NE(result, nullptr);
  // The text reads {k0:tk1:tk2:t and so on. The first key is k0; each failed t then joins what
  // follows, giving tk1 to tk199999, and the last t is a key by itself: 1 + 199999 + 1 = 200001.
  EXPECT_EQ(result->Count(), members + 1);
  EXPECT_TRUE(result->Exists(u"tk199999"));
  Text errors = JSON::JsonErrorText();
  EXPECT_EQ(errors.substr(0, 30), u"Invalid Boolean at position 5 ");
  // The bound is 2^20 characters, plus room for one more line that quotes the whole text and its
  // wording. Without a bound, 200000 lines quoting on average half of some 1.7 million characters
  // would pass 10^11.
  EXPECT_LT(errors.size(), (size_t{1} << 20) + text.size() + 100);
}

// Random edits of a well-formed reply: whatever the text, the reader returns a tree or
// says "Invalid JSON", and never raises. Under the sanitizers and the library's checked
// indexing this also proves that no reader looks past the text.
TEST(ParseJsonText, SurvivesRandomMutations) {
  const Text reply = uR"(/* r */ ([{"exito":1,"folio":"F-1","codigo":'AB\u00e912',)"
                     uR"("mensaje":"ok \"bien\"\n"}, {exito:0 , "mensaje" : null, "x": )"
                     uR"([true,false,-1.5e2]} // fin)"
                     u"\r\n])";
  // The delimiter x is needed because the alphabet itself contains )" and would end a plain raw
  // string there. Nearly all its characters mean something to the reader, so edits tend to hit its
  // decisions.
  const Text alphabet = uR"x({}[]()"':,/\*-+.eE0123456789tfnulrx )x"
                        u"\r\n\t";
  // A fixed seed repeats the same edits on every run, so a failing text comes back.
  std::mt19937 random(20240517);
  for (int round = 0; round < 20000; ++round) {
    Text text = reply;
    int edits = 1 + static_cast<int>(random() % 6);
    // Stops once the text is empty, as size() - 1 below would wrap around.
    for (int e = 0; e < edits && !text.empty(); ++e) {
      // The end itself is a valid place to insert or cut, hence size() + 1. Erasing and
      // overwriting need an existing character and fall back to the last one: with 10 characters,
      // 10 becomes 9.
      size_t at = random() % (text.size() + 1);
      char16_t c = alphabet[random() % alphabet.size()];
      switch (random() % 4) {
      case 0:
        text.insert(at, 1, c);
        break;
      case 1:
        text.erase(std::min(at, text.size() - 1), 1);
        break;
      case 2:
        text[std::min(at, text.size() - 1)] = c;
        break;
      default:
        // Cuts the text off at this point, which leaves strings, comments and brackets open; at 0
        // nothing remains.
        text.resize(at);
        break;
      }
    }
    ObjectRef result;
    ASSERT_NO_THROW(result = JSON::ParseJsonText(text)) << ToUtf8(text);
    // Error lines beside a tree are fine whatever they say; only a missing tree has a fixed text.
    if (!result) {
      ASSERT_EQ(JSON::JsonErrorText(), u"Invalid JSON") << ToUtf8(text);
    }
  }
}
