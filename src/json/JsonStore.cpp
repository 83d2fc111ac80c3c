#include "json/JsonStore.h"

#include "json/JsonNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace JsonStorage {

namespace {

// The first chunk is small, since most documents built by hand are; later chunks double
// up to the largest size, so a big document takes a few dozen allocations at most.
constexpr size_t FirstChunkSize = 1024;
constexpr size_t LargestChunkSize = size_t{1} << 20;

size_t RoundUp8(size_t bytes) {
  return (bytes + 7) & ~size_t{7};
}

int FloorLog2(size_t value) {
  int log = 0;
  while (value >>= 1) {
    ++log;
  }
  return log;
}

int CeilLog2(size_t value) {
  int log = FloorLog2(value);
  return (size_t{1} << log) == value ? log : log + 1;
}

// Set when the thread's cache below has ended. Documents that end later, such as those
// held by static objects at exit, then free their chunks themselves. A plain flag has no
// destructor, so it can still be read then.
thread_local bool chunkCacheEnded = false;

// Chunks of ended Stores, kept on their thread for the next documents: one document after
// another (a cycle's document, a reply read again and again) then neither asks the heap
// for memory nor touches fresh pages. Only chunks of the standard sizes are kept, up to
// RetainedBytes in all.
class ChunkCache {
public:
  static constexpr size_t RetainedBytes = size_t{8} << 20;

  ChunkCache() = default;
  ChunkCache(const ChunkCache&) = delete;
  ChunkCache& operator=(const ChunkCache&) = delete;
  ~ChunkCache() {
    chunkCacheEnded = true;
    for (void*& list : lists_) {
      while (list != nullptr) {
        void* next = *static_cast<void**>(list);
        std::free(list);
        list = next;
      }
    }
  }

  void* Take(size_t size) {
    int sizeClass = FloorLog2(size);
    if (chunkCacheEnded || !IsStandard(size) || lists_[sizeClass] == nullptr) {
      return nullptr;
    }
    void* chunk = lists_[sizeClass];
    lists_[sizeClass] = *static_cast<void**>(chunk);
    retained_ -= size;
    return chunk;
  }

  bool Keep(void* chunk, size_t size) {
    if (chunkCacheEnded || !IsStandard(size) || retained_ + size > RetainedBytes) {
      return false;
    }
    int sizeClass = FloorLog2(size);
    *static_cast<void**>(chunk) = lists_[sizeClass];
    lists_[sizeClass] = chunk;
    retained_ += size;
    return true;
  }

private:
  static bool IsStandard(size_t size) {
    return size >= FirstChunkSize && size <= LargestChunkSize && (size & (size - 1)) == 0;
  }

  void* lists_[64] = {};
  size_t retained_ = 0;
};

thread_local ChunkCache chunkCache;

} // namespace

bool IsPlainText(const char16_t* chars, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (NeedsEscape(chars[i])) {
      return false;
    }
  }
  return true;
}

namespace {

// See chunkCacheEnded: releases after the thread's queue has ended happen at once.
thread_local bool releaseQueueEnded = false;

struct ReleaseQueue {
  std::vector<ObjectRef> waiting;
  bool draining = false;
  ReleaseQueue() = default;
  ReleaseQueue(const ReleaseQueue&) = delete;
  ReleaseQueue& operator=(const ReleaseQueue&) = delete;
  ~ReleaseQueue() { releaseQueueEnded = true; }
};

} // namespace

void ReleaseObject(ObjectRef object) {
  // Releasing one object can release documents that hold further objects: those wait in
  // the queue of the release under way instead of nesting one call per level.
  thread_local ReleaseQueue queue;
  if (!object || releaseQueueEnded) {
    return;
  }
  if (queue.draining) {
    queue.waiting.push_back(std::move(object));
    return;
  }
  queue.draining = true;
  object.reset();
  while (!queue.waiting.empty()) {
    ObjectRef next = std::move(queue.waiting.back());
    queue.waiting.pop_back();
    next.reset();
  }
  queue.draining = false;
}

Store* Store::CreateRooted() {
  auto store = std::make_shared<Store>();
  store->rootHold_ = store;
  return store.get();
}

void Store::Unroot() {
  // The Store may end with this hold: nothing of it is touched afterwards.
  std::shared_ptr<Store> hold = std::move(rootHold_);
}

Store::Store() = default;

Store::~Store() {
  for (ForeignRef* reference = foreign_; reference != nullptr; reference = reference->next) {
    ReleaseObject(std::move(reference->object));
  }
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    if (!chunkCache.Keep(chunks_, chunks_->size)) {
      std::free(chunks_);
    }
    chunks_ = previous;
  }
}

void* Store::Allocate(size_t bytes) {
  bytes = RoundUp8(bytes);
  if (bytes >= 16) {
    int sizeClass = CeilLog2(bytes);
    if (sizeClass < SizeClasses && freeLists_[sizeClass] != nullptr) {
      void* block = freeLists_[sizeClass];
      freeLists_[sizeClass] = *static_cast<void**>(block);
      return block;
    }
  }
  return AllocateFromChunk(bytes);
}

void Store::Free(void* block, size_t bytes) {
  bytes = RoundUp8(bytes);
  // Blocks below two words are too small to be worth keeping.
  if (block == nullptr || bytes < 16) {
    return;
  }
  // A block of class c is at least 2^c bytes, so Allocate can hand it out for any size of
  // that class.
  int sizeClass = std::min(FloorLog2(bytes), SizeClasses - 1);
  *static_cast<void**>(block) = freeLists_[sizeClass];
  freeLists_[sizeClass] = block;
}

void* Store::AllocateFromChunk(size_t bytes) {
  if (static_cast<size_t>(end_ - next_) < bytes) {
    NewChunk(bytes);
  }
  void* block = next_;
  next_ += bytes;
  return block;
}

void Store::NewChunk(size_t atLeast) {
  size_t header = RoundUp8(sizeof(Chunk));
  nextChunkSize_ = nextChunkSize_ == 0 ? FirstChunkSize : nextChunkSize_;
  size_t size = std::max(nextChunkSize_, atLeast + header);
  void* memory = chunkCache.Take(size);
  if (memory == nullptr) {
    memory = std::malloc(size);
  }
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  auto* chunk = static_cast<Chunk*>(memory);
  chunk->previous = chunks_;
  chunk->size = size;
  chunks_ = chunk;
  next_ = static_cast<char*>(memory) + header;
  end_ = static_cast<char*>(memory) + size;
  nextChunkSize_ = std::min(nextChunkSize_ * 2, LargestChunkSize);
}

const char16_t* Store::CopyText(const char16_t* chars, size_t length) {
  if (length == 0) {
    return nullptr;
  }
  auto* text = static_cast<char16_t*>(Allocate(length * sizeof(char16_t)));
  std::memcpy(text, chars, length * sizeof(char16_t));
  return text;
}

const Decimal* Store::CopyDecimal(const Decimal& value) {
  return new (Allocate(sizeof(Decimal))) Decimal(value);
}

namespace {

// Names are short: comparing them four code units at a time in place beats a call to
// memcmp.
bool SameName(const Name& entry, TextView name) {
  if (entry.length != name.size()) {
    return false;
  }
  size_t i = 0;
  for (; i + 4 <= name.size(); i += 4) {
    uint64_t stored;
    uint64_t asked;
    std::memcpy(&stored, entry.chars + i, sizeof stored);
    std::memcpy(&asked, name.data() + i, sizeof asked);
    if (stored != asked) {
      return false;
    }
  }
  for (; i < name.size(); ++i) {
    if (entry.chars[i] != name[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

const Name* Store::Find(TextView name, uint64_t hash) const {
  if (names_.empty()) {
    return nullptr;
  }
  size_t mask = names_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    const Name* entry = names_[i];
    if (entry == nullptr) {
      return nullptr;
    }
    if (entry->hash == hash && SameName(*entry, name)) {
      return entry;
    }
  }
}

const Name* Store::Intern(TextView name, uint64_t hash) {
  // Objects of one shape come again and again, with their members in the same order, so
  // the name that followed the last one the previous time is tried first.
  const Name* predicted = lastInterned_ != nullptr ? lastInterned_->next : nullptr;
  const Name* found = predicted != nullptr && predicted->hash == hash && SameName(*predicted, name)
                          ? predicted
                          : Lookup(name, hash);
  if (lastInterned_ != nullptr) {
    lastInterned_->next = found;
  }
  lastInterned_ = found;
  return found;
}

const Name* Store::Lookup(TextView name, uint64_t hash) {
  if ((nameCount_ + 1) * 2 > names_.size()) {
    GrowNames();
  }
  size_t mask = names_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  for (;; i = (i + 1) & mask) {
    const Name* entry = names_[i];
    if (entry == nullptr) {
      break;
    }
    if (entry->hash == hash && SameName(*entry, name)) {
      return entry;
    }
  }
  auto* entry = new (Allocate(sizeof(Name))) Name{};
  entry->hash = hash;
  entry->length = static_cast<uint32_t>(name.size());
  entry->plain = IsPlainText(name.data(), name.size());
  entry->chars = CopyText(name.data(), name.size());
  names_[i] = entry;
  ++nameCount_;
  return entry;
}

void Store::GrowNames() {
  std::vector<const Name*> old(std::max<size_t>(names_.size() * 2, 64), nullptr);
  old.swap(names_);
  size_t mask = names_.size() - 1;
  for (const Name* entry : old) {
    if (entry == nullptr) {
      continue;
    }
    size_t i = static_cast<size_t>(entry->hash) & mask;
    while (names_[i] != nullptr) {
      i = (i + 1) & mask;
    }
    names_[i] = entry;
  }
}

JsonNode* Store::NewNode(bool isArray, bool decimalMode) {
  return new (Allocate(sizeof(JsonNode))) JsonNode(this, isArray, decimalMode);
}

ForeignRef* Store::NewForeign(ObjectRef object, JsonNode* node) {
  auto* reference =
      new (Allocate(sizeof(ForeignRef))) ForeignRef{std::move(object), node, nullptr, foreign_};
  if (foreign_ != nullptr) {
    foreign_->previous = reference;
  }
  foreign_ = reference;
  return reference;
}

std::shared_ptr<JsonNode> Store::Handle(JsonNode* node) {
  node->handedOut_ = true;
  return std::shared_ptr<JsonNode>(shared_from_this(), node);
}

// Nodes of the Store own nothing outside it, so a node that is dropped is only returned
// to the free lists: its destructor would have nothing to do and is not run.
void Store::ReleaseSlot(const Slot& slot) {
  std::vector<JsonNode*> pending;
  ReleaseSlotInto(slot, pending);
  while (!pending.empty()) {
    JsonNode* node = pending.back();
    pending.pop_back();
    FreeContent(*node, pending);
    Free(node, sizeof(JsonNode));
  }
}

void Store::ReleaseContent(JsonNode& node) {
  std::vector<JsonNode*> pending;
  FreeContent(node, pending);
  while (!pending.empty()) {
    JsonNode* child = pending.back();
    pending.pop_back();
    FreeContent(*child, pending);
    Free(child, sizeof(JsonNode));
  }
}

void Store::ReleaseSlotInto(const Slot& slot, std::vector<JsonNode*>& pending) {
  switch (static_cast<VariantKind>(slot.kind)) {
  case VariantKind::String:
    Free(const_cast<char16_t*>(slot.text), slot.length * sizeof(char16_t));
    return;
  case VariantKind::Decimal:
    Free(const_cast<Decimal*>(slot.decimal), sizeof(Decimal));
    return;
  case VariantKind::Object:
    break;
  default:
    return;
  }
  if (slot.foreign == 0) {
    // A node that was handed out may be held anywhere: it stays until the Store ends.
    if (!slot.node->handedOut_) {
      pending.push_back(slot.node);
    }
    return;
  }
  ForeignRef* reference = slot.reference;
  if (reference->previous != nullptr) {
    reference->previous->next = reference->next;
  } else {
    foreign_ = reference->next;
  }
  if (reference->next != nullptr) {
    reference->next->previous = reference->previous;
  }
  ObjectRef object = std::move(reference->object);
  reference->~ForeignRef();
  Free(reference, sizeof(ForeignRef));
  ReleaseObject(std::move(object));
}

void Store::FreeContent(JsonNode& node, std::vector<JsonNode*>& pending) {
  const Name* const* names = node.isArray_ ? nullptr : node.Names();
  for (uint32_t i = 0; i < node.size_; ++i) {
    if (names == nullptr || names[i] != nullptr) {
      ReleaseSlotInto(node.slots_[i], pending);
    }
  }
  node.FreeArrays();
}

} // namespace JsonStorage
