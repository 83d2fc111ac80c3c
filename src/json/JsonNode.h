#pragma once

#include "base/Text.h"
#include "base/Variant.h"
#include "json/JsonStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A member name with its hash worked out once (while compiling, for a constant), for
// builders that set the same names in every object they make.
struct JsonMemberName {
  constexpr JsonMemberName(TextView name)
      : text(name), hash(JsonStorage::HashName(name.data(), name.size())) {}
  constexpr JsonMemberName(const char16_t* name) : JsonMemberName(TextView(name)) {}
  TextView text;
  uint64_t hash;
};

// One node of a JSON document: either an object (named members in order) or an array
// (items in order). Values go in and come out as Variants; a child node comes out as
// Variant::FromObject and is shared by reference, so changes made through a handed-out
// child show in the document. A document is a tree: a node must never be stored inside
// itself or one of its descendants. The writer refuses such a tree once it nests deeper
// than the depth limit; a cycle among the nodes of one document goes with the document,
// but a root stored inside its own document keeps itself alive until it is cleared.
//
// The node a caller creates is the root of a document, and the document's nodes, values
// and names live in its Store (json/JsonStore.h): a child handed out keeps that Store
// alive, so it stays valid after the root is gone, and a document of any depth is released
// without recursion.
//
// Keys are Variants: a text names a member, Null appends to an array, a number is a
// 1-based position. Every error is a RuntimeError with the source "JsonNode"; every check
// comes before any change, so a rejected operation leaves the node as it was.
class JsonNode final : public Object {
public:
  // Documents nested deeper than this are refused by the reader and the writer with
  // error 28, before the call stack could run out.
  static constexpr int32_t MaxDepth = 1000;

  JsonNode(); // an empty object, the root of a new document
  ~JsonNode() override;
  JsonNode(const JsonNode&) = delete;
  JsonNode& operator=(const JsonNode&) = delete;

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
  // SetItem with a text key, for builders that name their members: no key Variant.
  void SetMember(const JsonMemberName& name, const Variant& value);
  void SetMember(const JsonMemberName& name, double value); // a 64-bit float (kind 5)
  void SetMemberText(const JsonMemberName& name, TextView text);

  // Compact text: no blank between tokens, members in order (JsonNodeWriter.cpp).
  Text JSON() const;
  // The same text handed to `use` without a copy of its own, for callers that turn a large
  // document into something else at once; the view ends with the call.
  void WithJSON(const std::function<void(TextView)>& use) const;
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
  friend class JsonStorage::Store;
  using Slot = JsonStorage::Slot;
  using MemberName = JsonStorage::Name;

  // A node inside a Store, made by the Store.
  JsonNode(JsonStorage::Store* store, bool isArray, bool decimalMode);

  JsonStorage::Store& EnsureStore();
  // The value as a slot of this node's Store, and back.
  Slot ToSlot(const Variant& value);
  Variant FromSlot(const Slot& slot) const;
  // Checks the key for a write (every check before any change), then stores the slot
  // that makeSlot gives.
  template <class MakeSlot> void StoreItem(const Variant& key, MakeSlot&& makeSlot);
  void StoreMember(const MemberName* name, const Slot& slot);
  std::shared_ptr<JsonNode> AddNewChild(const Variant& key, bool isArray);

  // An object's names follow its slots in the same block.
  const MemberName** Names() const {
    return reinterpret_cast<const MemberName**>(slots_ + capacity_);
  }
  size_t BlockBytes(uint32_t capacity) const;
  void Grow();
  void AppendSlot(const Slot& slot, const MemberName* name);
  // Takes over the values (and, on an object, the names) the reader collected, into a
  // block of exactly their size. The node is empty.
  void Adopt(const Slot* slots, const MemberName* const* names, uint32_t count);
  int32_t FindSlot(TextView name) const;
  int32_t FindSlot(const MemberName* name) const;
  static uint64_t NameBit(const MemberName* name) { return uint64_t{1} << (name->hash >> 58); }
  void KillSlot(uint32_t slot);
  void RebuildIndex() const;
  void DropIndex() const;
  void Compact() const;
  void FreeArrays();
  void ResetStorage();

  // Where the node's storage lives; a root makes its Store on first need.
  JsonStorage::Store* store_ = nullptr;
  // values, then (objects only) as many name addresses. Replacing or removing a member
  // leaves a dead slot behind (null name) instead of shifting everything after it, so that
  // a name set again and again, which moves it to the end each time, costs no more than a
  // new name. Dead slots are dropped when a position is needed or when they outnumber the
  // live ones. Mutable only so that a read by position can drop them first: nothing
  // visible changes.
  mutable Slot* slots_ = nullptr;
  // The name index of an object with more than a few members: open addressing over a
  // power-of-two table of slot + 1 (0 empty, Deleted a removed entry), with the table
  // size and the used cells in its first two words. Built on the first lookup that needs
  // it; whenever it exists it covers every live member.
  mutable uint32_t* index_ = nullptr;
  // One bit per member name, chosen by its hash, set for every name the object has had
  // since its storage was last emptied: a name whose bit is clear is certainly not a
  // member, so the objects a builder fills skip most searches for an existing member.
  uint64_t nameBits_ = 0;
  mutable uint32_t size_ = 0; // slots in use, dead ones included
  uint32_t capacity_ = 0;
  mutable uint32_t dead_ = 0;
  bool isArray_ = false;
  bool decimalMode_ = false;
  // A node a caller made; it holds its Store. The others live in one.
  bool isRoot_ = true;
  // Handed out as a std::shared_ptr at least once, so it may be held anywhere.
  bool handedOut_ = false;
};
