#pragma once

#include "base/Text.h"
#include "base/Variant.h"

#include <cstdint>
#include <vector>

// The lenient reader of the invoicing service's replies and the tree it builds. It accepts
// more than strict JSON (single quotes, bare keys, missing commas, comments, parentheses),
// never raises, and describes what it could not read in lines of text that the caller
// reads afterwards with JsonErrorText(). It shares no code with JsonNode.
namespace JSON {

// An object of the reply: members in reading order under case-sensitive keys.
class Dictionary : public Object {
public:
  // A missing key reads as the empty value.
  const Variant& Item(TextView key) const;
  bool Exists(TextView key) const;
  int32_t Count() const { return static_cast<int32_t>(keys_.size()); }
  // The keys in reading order.
  const std::vector<Text>& Keys() const { return keys_; }
  // A key already present raises error 457 and leaves the dictionary as it was.
  void Add(Text key, Variant value);

private:
  // Index of the key in keys_, or -1.
  int64_t IndexOf(TextView key) const;
  void RebuildIndex(size_t slotCount);
  void IndexKey(size_t keyIndex);

  std::vector<Text> keys_;
  std::vector<Variant> values_;
  // Open-addressing hash index of keys_ (entries are key index + 1, 0 marks a free slot),
  // built only once the dictionary is too large for a linear scan, so that a hostile reply
  // with very many members cannot make reading quadratic.
  std::vector<uint32_t> slots_;
};

// An array of the reply: elements in reading order, positions 1-based.
class List : public Object {
public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Positions outside 1..Count raise error 9.
  const Variant& Item(int32_t position) const;
  void Add(Variant value);

private:
  std::vector<Variant> items_;
};

// Reads the reply text into a Dictionary or a List. The result is null only when the text
// does not begin (after filler) with "{" or "["; otherwise it is what could be read, and
// JsonErrorText() says what went wrong. Whatever follows the first value is ignored.
// Never raises. Nesting is limited to MaxDepth levels.
ObjectRef ParseJsonText(const Text& text);

// The problems found by the latest ParseJsonText: empty, the single text "Invalid JSON",
// or lines each ending with CR LF.
Text JsonErrorText();

constexpr int MaxDepth = 1000;

} // namespace JSON
