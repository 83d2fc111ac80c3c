/*
 * Drives a StringBuilder through its public calls and checks content, length, capacity and chunk
 * size together, so an edit that gets the text right but the buffer wrong still fails. Edits,
 * searches and rejected calls are tables of rows, each run on a builder of its own, so no state
 * passes between rows. Rejected calls go through a helper that turns a raised error into its
 * number, after which the same four values are compared again. Offsets for inserting and removing
 * count from 0, while Find counts from 1 and returns 0 for no match.
 */
#include "json/StringBuilder.h"

#include "base/RuntimeError.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace {

constexpr int32_t Chunk = StringBuilder::DefaultChunkSize;
constexpr int32_t MaxInt32 = std::numeric_limits<int32_t>::max();

// The error number an action raises, or 0.
int32_t ErrorOf(const std::function<void()>& action) {
  // Only RuntimeError is turned into a number; any other exception passes through and fails the
  // test. Since 0 means nothing was raised, an expected error must not be 0.
  try {
    action();
  } catch (const RuntimeError& error) {
    return error.Number();
  }
  return 0;
}

// Rows fill this by position, and the last three members share a type, so swapped numbers compile
// without complaint.
struct State {
  Text text;
  int32_t length;
  int32_t capacity;
  int32_t chunkSize;
};

// EXPECT rather than ASSERT, so one mismatch does not hide the other three values.
void ExpectState(const StringBuilder& builder, const State& expected) {
  EXPECT_EQ(builder.toString(), expected.text);
  EXPECT_EQ(builder.Length(), expected.length);
  EXPECT_EQ(builder.Capacity(), expected.capacity);
  EXPECT_EQ(builder.ChunkSize(), expected.chunkSize);
}

} // namespace

TEST(StringBuilder, NewBuilderIsEmpty) {
  StringBuilder builder;
  // Capacity 0 shows that no chunk is taken until an edit needs one.
  ExpectState(builder, {u"", 0, 0, Chunk});
  EXPECT_EQ(builder.Find(u"a"), 0);
}

// Each row edits a fresh builder and states its content, length, capacity and chunk size.
TEST(StringBuilder, EditsAndGrowsInWholeChunks) {
  struct Row {
    const char* name;
    std::function<void(StringBuilder&)> edit;
    State expected;
  };
  // Used by both the edit and the expected state of a row; the edit captures it by reference, so
  // it has to outlive the loop over the rows.
  const Text oneChunkAndOne(Chunk + 1, u'x');
  const Row rows[] = {
      {"first append takes one chunk",
       [](StringBuilder& b) { b.Append(u"a"); },
       {u"a", 1, Chunk, Chunk}},
      {"one more than a chunk at once takes two",
       [&](StringBuilder& b) { b.Append(oneChunkAndOne); },
       {oneChunkAndOne, Chunk + 1, 2 * Chunk, Chunk}},
      {"appends fill the chunk before growing",
       [](StringBuilder& b) {
         // Chunk - 1 characters plus one fill the chunk exactly, and the capacity must stay at one
         // chunk: only text that no longer fits makes it grow.
         b.Append(Text(Chunk - 1, u'x'));
         b.Append(u"y");
       },
       {Text(Chunk - 1, u'x') + u"y", Chunk, Chunk, Chunk}},
      {"empty append changes nothing", [](StringBuilder& b) { b.Append(u""); }, {u"", 0, 0, Chunk}},
      {"append by value", [](StringBuilder& b) { b.AppendByVal(u"ab"); }, {u"ab", 2, Chunk, Chunk}},
      {"append with line break",
       [](StringBuilder& b) { b.AppendNL(u"ab"); },
       {u"ab\r\n", 4, Chunk, Chunk}},
      {"line break alone", [](StringBuilder& b) { b.AppendNL(u""); }, {u"\r\n", 2, Chunk, Chunk}},
      {"small chunks",
       [](StringBuilder& b) {
         b.SetChunkSize(4);
         // Five characters in chunks of 4 need two chunks, hence capacity 8.
         b.Append(u"abcde");
       },
       {u"abcde", 5, 8, 4}},
      {"insert at 0 prepends",
       [](StringBuilder& b) {
         b.Append(u"cd");
         b.Insert(0, u"ab");
       },
       {u"abcd", 4, Chunk, Chunk}},
      {"insert in the middle",
       [](StringBuilder& b) {
         b.Append(u"ad");
         b.InsertByVal(1, u"bc");
       },
       {u"abcd", 4, Chunk, Chunk}},
      {"insert at the length appends",
       [](StringBuilder& b) {
         b.Append(u"ab");
         b.Insert(2, u"cd");
       },
       {u"abcd", 4, Chunk, Chunk}},
      {"insert into an empty builder",
       [](StringBuilder& b) { b.Insert(0, u"a"); },
       {u"a", 1, Chunk, Chunk}},
      {"insert that crosses a chunk moves the tail",
       [](StringBuilder& b) {
         b.SetChunkSize(4);
         b.Append(u"abcd");
         // The four characters already fill the capacity of 4. Six need 8, and "cd" has to move
         // from offset 2 to offset 4 to make room.
         b.Insert(2, u"XY");
       },
       {u"abXYcd", 6, 8, 4}},
      {"remove from the middle",
       [](StringBuilder& b) {
         b.Append(u"abcdef");
         // Offset and count, not start and end: "bcd" goes, "a" and "ef" stay.
         b.Remove(1, 3);
       },
       {u"aef", 3, Chunk, Chunk}},
      {"remove everything keeps the capacity",
       [](StringBuilder& b) {
         b.Append(u"abc");
         b.Remove(0, 3);
       },
       {u"", 0, Chunk, Chunk}},
      {"remove nothing at the end",
       [](StringBuilder& b) {
         b.Append(u"abc");
         // An offset equal to the length is still valid as long as the count is 0.
         b.Remove(3, 0);
       },
       {u"abc", 3, Chunk, Chunk}},
      {"clear gives the buffer back and keeps the chunk size",
       [](StringBuilder& b) {
         // A size other than the default, so that a Clear which reset it would show.
         b.SetChunkSize(16);
         b.Append(u"abc");
         b.Clear();
       },
       {u"", 0, 0, 16}},
      {"the string longer than the capacity grows in whole chunks",
       [](StringBuilder& b) {
         b.SetChunkSize(4);
         b.Append(u"ab");
         // Nine characters round up to three chunks of 4, capacity 12.
         b.SetTheString(u"abcdefghi");
       },
       {u"abcdefghi", 9, 12, 4}},
      {"a shorter string keeps the capacity",
       [](StringBuilder& b) {
         b.Append(u"abcdef");
         b.SetTheString(u"xy");
       },
       {u"xy", 2, Chunk, Chunk}},
      {"an empty string clears",
       [](StringBuilder& b) {
         b.Append(u"abc");
         b.SetTheString(u"");
       },
       {u"", 0, 0, Chunk}},
      {"minimize three chunks holding 100 characters",
       [](StringBuilder& b) {
         b.Append(Text(3 * Chunk, u'x'));
         b.Remove(100, 3 * Chunk - 100);
         b.HeapMinimize();
       },
       {Text(100, u'x'), 100, Chunk, Chunk}},
      {"minimize an empty builder keeps exactly one chunk",
       [](StringBuilder& b) {
         b.Append(Text(3 * Chunk, u'x'));
         b.Remove(0, 3 * Chunk);
         // One chunk stays even with no text left, unlike Clear, which goes down to capacity 0.
         b.HeapMinimize();
       },
       {u"", 0, Chunk, Chunk}},
      {"minimize with one chunk spare changes nothing",
       [](StringBuilder& b) {
         b.Append(Text(Chunk + 1, u'x'));
         // Leaves Chunk characters in a capacity of 2 * Chunk. The spare part is exactly one
         // chunk, which is not yet enough to give any back.
         b.Remove(0, 1);
         b.HeapMinimize();
       },
       {Text(Chunk, u'x'), Chunk, 2 * Chunk, Chunk}},
      {"minimize keeps less than a chunk more than the text",
       [](StringBuilder& b) {
         b.SetChunkSize(4);
         b.Append(Text(20, u'x'));
         // Five characters remain in a capacity of 20. Minimizing goes down to 8, leaving 3 spare;
         // 4 would be too small for the text.
         b.Remove(5, 15);
         b.HeapMinimize();
       },
       {u"xxxxx", 5, 8, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StringBuilder builder;
    row.edit(builder);
    ExpectState(builder, row.expected);
  }
}

TEST(StringBuilder, FindsOnlyInsideTheCurrentText) {
  struct Row {
    const char* name;
    Text content;
    Text toFind;
    int32_t start;
    int32_t compare;
    int32_t expected;
  };
  // For example, "bc" in "abcabc" searched from 3 is found at 5, counted from the start of the
  // text and not from the search start. Compare 0 is exact, 1 ignores case.
  const Row rows[] = {
      {"first match", u"abcabc", u"bc", 1, 0, 2},
      {"from a later start", u"abcabc", u"bc", 3, 0, 5},
      {"start below 1 reads as 1", u"abc", u"a", -5, 0, 1},
      {"start past the text", u"abc", u"a", 4, 0, 0},
      {"no match", u"abc", u"d", 1, 0, 0},
      {"a match may not run into the spare spaces", u"ab", u"b ", 1, 0, 0},
      {"last character", u"ab", u"b", 1, 0, 2},
      {"exact comparison minds case", u"aBc", u"bC", 1, 0, 0},
      {"text comparison ignores case", u"aBc", u"bC", 1, 1, 2},
      {"text comparison folds accented letters", u"xÉ", u"é", 1, 1, 2},
      {"empty text is found at the start", u"abc", u"", 2, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StringBuilder builder;
    builder.Append(row.content);
    EXPECT_EQ(builder.Find(row.toFind, row.start, row.compare), row.expected);
  }
}

TEST(StringBuilder, FindAfterRemoveIgnoresTheOldTail) {
  StringBuilder builder;
  builder.Append(u"abcdef");
  builder.Remove(2, 4);
  EXPECT_EQ(builder.Find(u"e"), 0);
  // SetTheString leaves the old content past the new text in the spare part.
  builder.SetTheString(u"abcdef");
  builder.SetTheString(u"xy");
  // "c" was the third character of the old content, beyond the new length of 2.
  EXPECT_EQ(builder.Find(u"c"), 0);
  EXPECT_EQ(builder.toString(), u"xy");
}

// A rejected call raises its error and leaves the builder exactly as it was.
TEST(StringBuilder, RejectsBadArgumentsUnchanged) {
  struct Row {
    const char* name;
    std::function<void(StringBuilder&)> action;
    int32_t error;
  };
  // Offsets are judged against "abc": inserting at 4 fails even with nothing to insert, and
  // removing 3 from offset 1 would end at 4. An end too large for 32 bits is reported as Overflow
  // instead of as out of range.
  const Row rows[] = {
      {"insert past the length", [](StringBuilder& b) { b.Insert(4, u"x"); },
       ErrorNumber::SubscriptOutOfRange},
      {"insert before the start", [](StringBuilder& b) { b.Insert(-1, u"x"); },
       ErrorNumber::SubscriptOutOfRange},
      {"insert of nothing past the length", [](StringBuilder& b) { b.Insert(4, u""); },
       ErrorNumber::SubscriptOutOfRange},
      {"remove past the end", [](StringBuilder& b) { b.Remove(1, 3); },
       ErrorNumber::SubscriptOutOfRange},
      {"remove at a negative offset", [](StringBuilder& b) { b.Remove(-1, 1); },
       ErrorNumber::SubscriptOutOfRange},
      {"remove a negative count", [](StringBuilder& b) { b.Remove(1, -1); },
       ErrorNumber::SubscriptOutOfRange},
      {"remove whose end overflows", [](StringBuilder& b) { b.Remove(1, MaxInt32); },
       ErrorNumber::Overflow},
      {"chunk size 0", [](StringBuilder& b) { b.SetChunkSize(0); }, ErrorNumber::InvalidCall},
      {"negative chunk size", [](StringBuilder& b) { b.SetChunkSize(-8); },
       ErrorNumber::InvalidCall},
      {"unknown comparison", [](StringBuilder& b) { b.Find(u"a", 1, 2); },
       ErrorNumber::InvalidCall},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StringBuilder builder;
    builder.Append(u"abc");
    EXPECT_EQ(ErrorOf([&] { row.action(builder); }), row.error);
    ExpectState(builder, {u"abc", 3, Chunk, Chunk});
  }
}

TEST(StringBuilder, GrowthBeyond32BitsOverflowsUnchanged) {
  StringBuilder builder;
  // Has to come before the chunk size changes, so that the builder holds one default chunk and the
  // next growth is the one that overflows.
  builder.Append(u"abc");
  // One more chunk of the largest size would pass the 32-bit range; the check comes
  // before any memory is asked for.
  builder.SetChunkSize(MaxInt32);
  EXPECT_EQ(ErrorOf([&] { builder.Append(Text(Chunk, u'x')); }), ErrorNumber::Overflow);
  EXPECT_EQ(ErrorOf([&] { builder.Insert(0, Text(Chunk, u'x')); }), ErrorNumber::Overflow);
  // The text alone would fit: 3 + Chunk - 4 is Chunk - 1. The two characters of the line break
  // make it Chunk + 1, and the call must then fail without leaving the text behind.
  EXPECT_EQ(ErrorOf([&] { builder.AppendNL(Text(Chunk - 4, u'x')); }), ErrorNumber::Overflow);
  // The large chunk size stays, because setting it succeeded; only the calls after it were
  // rejected.
  ExpectState(builder, {u"abc", 3, Chunk, MaxInt32});
}
