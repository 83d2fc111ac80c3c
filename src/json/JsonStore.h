#pragma once

#include "base/Decimal.h"
#include "base/Text.h"
#include "base/Variant.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

class JsonNode;

// The storage behind JsonNode. Every document (the tree below one JsonNode that a caller
// created) has one Store: a block arena that holds its nodes, their value and name arrays,
// its strings and its member names, each name once. Nothing in it is allocated one by one
// from the heap, so reading a document costs a handful of allocations, and releasing it
// frees a few blocks instead of walking the tree, which is why a tree of any depth is
// released without recursion.
//
// Lifetime. The caller's JsonNode (the root) keeps its Store alive; a node handed out of
// the document (by AddNewArray, AddNewObject or Item) is a std::shared_ptr that shares the
// Store's ownership, so it stays valid, and usable, after the root is gone. A node that was
// never handed out has exactly one holder, the slot of its parent, so dropping that slot
// returns the node and everything below it that was never handed out to the Store's free
// lists at once. A handed-out node may be held anywhere; it lives until its Store does.
namespace JsonStorage {

class Store;

// A member name, once per Store. Nodes compare names by address.
struct Name {
  uint64_t hash;
  uint32_t length;
  // True when no code unit of the name needs an escape, so the writer copies it as is.
  bool plain;
  // The reader's bookkeeping for names that come twice in one object (see the reader).
  mutable uint64_t stamp;
  mutable uint32_t slot;
  // The name interned right after this one the last time, the Store's guess for next time.
  mutable const Name* next;
  const char16_t* chars;

  TextView View() const { return TextView(chars, length); }
};

// A reference to something outside the Store: a node of another document, a root node,
// or an object that is no node at all. Kept in the Store's list so that the Store can let
// go of it when it ends.
struct ForeignRef {
  ObjectRef object;
  JsonNode* node; // the object as a JsonNode, or null when it is none
  ForeignRef* previous;
  ForeignRef* next;
};

// One value held by a node: the Variant kind code and the value itself, in 16 bytes.
// Texts and decimals live in the Store; a child node of the same Store is held by address.
struct Slot {
  uint16_t kind;   // a VariantKind code, any code for the kinds that are only carried
  uint8_t foreign; // kind Object: 1 when the value is a ForeignRef, 0 for a node
  uint8_t reserved;
  uint32_t length; // kind String: its length in code units
  union {
    bool boolean;
    int16_t integer;
    int32_t long32;
    float single;
    double number; // Double and Date
    int64_t currency;
    uint8_t byte;
    const char16_t* text;
    JsonNode* node;
    ForeignRef* reference;
    const Decimal* decimal;
  };
};
static_assert(sizeof(Slot) == 16, "a slot is two words");

inline Slot MakeSlot(VariantKind kind) {
  Slot slot{};
  slot.kind = static_cast<uint16_t>(kind);
  return slot;
}

// Hashes a name's code units; the same hash for equal names in every Store, and the same
// whether worked out while compiling (for a name that is a constant) or while running.
// Four code units at a time through a multiply-and-fold mix: names are short, and the hash
// only has to spread them over the tables.
constexpr uint64_t HashName(const char16_t* chars, size_t length) {
  // Code units packed low to high, as a little-endian load of them gives.
  auto word = [chars](size_t from, size_t count) {
    uint64_t packed = 0;
    if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
      std::memcpy(&packed, chars + from, count * sizeof(char16_t));
      return packed;
    }
    for (size_t k = 0; k < count; ++k) {
      packed |= static_cast<uint64_t>(chars[from + k]) << (16 * k);
    }
    return packed;
  };
  constexpr uint64_t Multiplier = 0xC4CEB9FE1A85EC53ull;
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(length) * 0xFF51AFD7ED558CCDull);
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    hash = (hash ^ word(i, 4)) * Multiplier;
    hash ^= hash >> 29;
  }
  hash = (hash ^ word(i, length - i)) * Multiplier;
  hash ^= hash >> 32;
  return hash;
}

// The code units that the writer escapes: the short escapes and \uXXXX. Below U+0080 a
// table says it; above, C1 controls, invisible and direction-changing characters,
// variation selectors 2 to 16, the byte order mark, the replacement character and every
// surrogate half are escaped, so that the text stays readable and survives any transport
// that mangles unpaired surrogates. U+FE00, U+FFFE and U+FFFF are deliberately left alone.
struct AsciiEscapes {
  // The letter after the backslash; 'u' for \uXXXX, zero for no escape.
  char16_t letter[128] = {};
  constexpr AsciiEscapes() {
    for (int c = 0; c < 0x20; ++c) {
      letter[c] = u'u';
    }
    letter[0x7F] = u'u';
    letter[u'\b'] = u'b';
    letter[u'\f'] = u'f';
    letter[u'\n'] = u'n';
    letter[u'\r'] = u'r';
    letter[u'\t'] = u't';
    letter[u'"'] = u'"';
    letter[u'\\'] = u'\\';
  }
};
inline constexpr AsciiEscapes Ascii;

inline bool NeedsUnicodeEscape(char16_t c) {
  if (c <= 0x9F) {
    return true;
  }
  if (c < 0x034F) {
    return false;
  }
  if (c == 0x034F || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || c == 0x2060) {
    return true;
  }
  if (c < 0xD800) {
    return false;
  }
  return c <= 0xDFFF || (c >= 0xFE01 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFFD;
}

inline bool NeedsEscape(char16_t c) {
  return c < 0x80 ? Ascii.letter[c] != 0 : NeedsUnicodeEscape(c);
}

bool IsPlainText(const char16_t* chars, size_t length);

// Lets go of an object reference later when a release is already under way, so that a
// chain of documents that hold each other releases in a loop, not in nested calls.
void ReleaseObject(ObjectRef object);

class Store : public std::enable_shared_from_this<Store> {
public:
  // A new Store, kept alive by its root until Unroot.
  static Store* CreateRooted();
  // The root lets go of the Store; it ends now unless a handed-out node keeps it.
  void Unroot();

  Store();
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Space for `bytes` bytes, aligned to 8. Reused from the free lists when a block of the
  // size class is there.
  void* Allocate(size_t bytes);
  // Returns space to the free lists; `bytes` is the size that was asked for.
  void Free(void* block, size_t bytes);
  const char16_t* CopyText(const char16_t* chars, size_t length);
  const Decimal* CopyDecimal(const Decimal& value);

  // The Store's one Name for this text, made on first use.
  const Name* Intern(TextView name, uint64_t hash);
  const Name* Intern(TextView name) { return Intern(name, HashName(name.data(), name.size())); }
  // The Name if any member of this Store has ever had it, else null.
  const Name* Find(TextView name, uint64_t hash) const;

  JsonNode* NewNode(bool isArray, bool decimalMode);
  ForeignRef* NewForeign(ObjectRef object, JsonNode* node);

  // The shared handle of a node of this Store; from now on the node lives as long as the
  // Store.
  std::shared_ptr<JsonNode> Handle(JsonNode* node);

  // Lets go of what a slot holds (see the lifetime rules above). Never recursive.
  void ReleaseSlot(const Slot& slot);
  // Lets go of the content of a node that stays: its values and its arrays.
  void ReleaseContent(JsonNode& node);

  // A counter for the reader's name stamps, unique within the Store.
  uint64_t NextStamp() { return ++stamps_; }

private:
  struct Chunk {
    Chunk* previous;
    size_t size;
  };
  static constexpr int SizeClasses = 48;

  void* AllocateFromChunk(size_t bytes);
  void NewChunk(size_t atLeast);
  const Name* Lookup(TextView name, uint64_t hash);
  void GrowNames();
  void ReleaseSlotInto(const Slot& slot, std::vector<JsonNode*>& pending);
  void FreeContent(JsonNode& node, std::vector<JsonNode*>& pending);

  char* next_ = nullptr;
  char* end_ = nullptr;
  Chunk* chunks_ = nullptr;
  size_t nextChunkSize_ = 0;
  void* freeLists_[SizeClasses] = {};

  // Open addressing over a power-of-two table; the Names are in the arena.
  std::vector<const Name*> names_;
  size_t nameCount_ = 0;
  const Name* lastInterned_ = nullptr;

  ForeignRef* foreign_ = nullptr;
  uint64_t stamps_ = 0;
  // The root's hold on the Store: the Store owns itself while its root lives.
  std::shared_ptr<Store> rootHold_;
};

} // namespace JsonStorage
