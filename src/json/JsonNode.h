#pragma once

#include "base/Text.h"
#include "base/Variant.h"

#include <cstdint>
#include <memory>
#include <vector>

// One node of a JSON document: either an object (named members in order) or an array
// (items in order). Values are Variants; a child node is held as Variant::FromObject and
// shared by reference, so changes made through a handed-out child show in the document.
// A document is a tree: a node must never be stored inside itself or one of its
// descendants (the writer refuses such a tree once it nests deeper than the depth limit,
// but the nodes of a cycle are never released).
//
// Keys are Variants: a text names a member, Null appends to an array, a number is a
// 1-based position. Every error is a RuntimeError with the source "JsonNode"; every check
// comes before any change, so a rejected operation leaves the node as it was.
class JsonNode final : public Object {
public:
  // Documents nested deeper than this are refused by the reader and the writer with
  // error 28, before the call stack could run out.
  static constexpr int32_t MaxDepth = 1000;

  JsonNode(); // an empty object

  int32_t Count() const;

  // Only the reader looks at it: numbers are read as exact decimals (kind 14) when set,
  // as 64-bit floats (kind 5) otherwise.
  bool DecimalMode() const { return decimalMode_; }
  void SetDecimalMode(bool value) { decimalMode_ = value; }
  int32_t NumberKind() const;

  bool IsArray() const { return isArray_; }
  // Raises error 5 once the node holds anything.
  void SetIsArray(bool value);

  // A child node comes back as a reference to the stored node, any other value as a copy.
  Variant Item(const Variant& key) const;
  // On an array: Null or a position beyond Count appends, a position from 1 to Count
  // replaces. On an object: a new name appends; an existing name is removed and appended
  // again with the new value, so it comes last.
  void SetItem(const Variant& key, const Variant& value);
  void SetItem(const Variant& key, Variant&& value);

  // Compact text: no blank between tokens, members in order (JsonNodeWriter.cpp).
  Text JSON() const;
  // Replaces the content by the document read from the text (JsonNodeReader.cpp). On an
  // error the node keeps every value that had been read completely.
  void SetJSON(TextView text);

  Text Name(int32_t position) const;
  std::vector<Text> Version() const;

  std::shared_ptr<JsonNode> AddNewArray(const Variant& key);
  std::shared_ptr<JsonNode> AddNewObject(const Variant& key);

  // Empties the node and makes it an object; DecimalMode stays.
  void Clear();
  // Never raises.
  bool Exists(const Variant& key) const;
  // The member names in order; raises error 5 on an array.
  std::vector<Text> NewEnum() const;
  void Remove(const Variant& key);

private:
  friend class JsonNodeReader;
  friend class JsonNodeWriter;

  // A member of an object. Replacing or removing a member leaves a dead slot behind
  // instead of shifting everything after it, so that a name set again and again (which
  // moves it to the end each time) costs no more than a new name. Dead slots are dropped
  // when a position is needed or when they outnumber the live ones.
  //
  // Names are immutable and shared: the reader gives every member of one document that
  // has the same name the same text, which saves an allocation per member.
  struct Member {
    std::shared_ptr<const Text> name;
    uint64_t hash;
    bool live;
  };
  // One cell of the name index: open addressing with linear probing over a power-of-two
  // table; the hash is kept to skip most name comparisons. The index is built on the
  // first lookup by name, so a document that is only read and written never needs one;
  // whenever it exists it covers every live member.
  struct IndexCell {
    int32_t slot; // EmptyCell, DeletedCell or the slot in members_/values_
    uint32_t hashLow;
  };
  static constexpr int32_t EmptyCell = -1;
  static constexpr int32_t DeletedCell = -2;

  static uint64_t HashName(TextView name);
  template <class V> void StoreItem(const Variant& key, V&& value);
  void AppendMember(std::shared_ptr<const Text> name, uint64_t hash, Variant value);
  // Moves what the reader collected for this still empty node, from the given marks to
  // the end of its lists, into the node in one step, and removes it from those lists.
  // Members the reader has marked dead (a name that came again later) are left out.
  void AdoptMembers(std::vector<Member>& members, std::vector<Variant>& values, size_t mark);
  void AdoptItems(std::vector<Variant>& values, size_t mark);
  int32_t FindSlot(TextView name, uint64_t hash) const;
  void KillSlot(int32_t slot, uint64_t hash);
  void InsertIndex(int32_t slot, uint64_t hash);
  void RebuildIndex(size_t liveCount) const;
  void Compact() const;
  void ResetStorage();

  bool isArray_ = false;
  bool decimalMode_ = false;
  // values_ holds the items of an array or the member values of an object; members_ is
  // parallel to it on an object and empty on an array. Both, and the index, are mutable
  // only so that a read by position can drop dead slots first: nothing visible changes.
  mutable std::vector<Variant> values_;
  mutable std::vector<Member> members_;
  mutable std::vector<IndexCell> index_;
  mutable int32_t deadCount_ = 0;
  mutable int32_t indexUsed_ = 0; // cells that are not EmptyCell
};
