/*
 * Keeps the members of an object or the items of an array in one growable block of slots that
 * belongs to the document's Store. A write classifies its key, turns the value into a slot and
 * then replaces an item or appends; a read finds the slot by position or by interned name and
 * turns it back into a Variant. Removed object members stay behind as dead slots, so code that
 * uses a position as a slot number has to call Compact first. The hash index, the name bits and
 * the dead count describe that same block and must change together with it.
 */
#include "json/JsonNode.h"

#include "base/RuntimeError.h"
#include "json/JsonNodeErrors.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace JsonNodeErrors;
using JsonStorage::MakeSlot;
using JsonStorage::Slot;
using JsonStorage::Store;

void RaiseJsonNodeError(int32_t number, Text description) {
  throw RuntimeError(number, Text(Source), std::move(description));
}

namespace {

enum class KeyKind { Name, Null, Position, Other };

struct Key {
  KeyKind kind;
  int64_t position; // 1-based, meaningful for KeyKind::Position only
};

// Rounds a position the way a numeric index is rounded everywhere in the system: to the
// nearest, halves to even. Values beyond 64 bits are clamped; they lie outside every
// node anyway and only their side (below 1 or beyond Count) matters.
int64_t PositionOf(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  // The bounds lie just inside the 64-bit range, because casting a double outside that range is
  // undefined. Infinities end here too. Between them 2.5 gives 2 and 3.5 gives 4 in the default
  // rounding mode.
  if (value >= 9.2e18) {
    return std::numeric_limits<int64_t>::max();
  }
  if (value <= -9.2e18) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(std::nearbyint(value));
}

// Rounds in integers, half to even, since division truncates toward zero and leaves a rest with
// the sign of the value. 25000 splits into 2 and 5000 and stays 2; 35000 splits into 3 and 5000
// and becomes 4; -15000 splits into -1 and -5000 and becomes -2.
int64_t PositionOfCurrency(int64_t tenThousandths) {
  int64_t whole = tenThousandths / 10000;
  int64_t rest = tenThousandths % 10000;
  if (rest > 5000 || (rest == 5000 && whole % 2 != 0)) {
    ++whole;
  } else if (rest < -5000 || (rest == -5000 && whole % 2 != 0)) {
    --whole;
  }
  return whole;
}

// Reduces a key to what the callers branch on. The text of a Name key is not copied into the
// result; callers take it from the Variant. Both Booleans give a position below 1, so neither can
// reach an item.
Key ClassifyKey(const Variant& key) {
  switch (key.Kind()) {
  case VariantKind::String:
    return {KeyKind::Name, 0};
  case VariantKind::Null:
    return {KeyKind::Null, 0};
  case VariantKind::Boolean:
    return {KeyKind::Position, key.BooleanValue() ? -1 : 0}; // True is -1 as a number
  case VariantKind::Integer:
    return {KeyKind::Position, key.IntegerValue()};
  case VariantKind::Long:
    return {KeyKind::Position, key.LongValue()};
  case VariantKind::Byte:
    return {KeyKind::Position, key.ByteValue()};
  case VariantKind::Single:
    return {KeyKind::Position, PositionOf(key.SingleValue())};
  case VariantKind::Double:
    return {KeyKind::Position, PositionOf(key.DoubleValue())};
  case VariantKind::Currency:
    return {KeyKind::Position, PositionOfCurrency(key.CurrencyValue())};
  case VariantKind::Decimal:
    return {KeyKind::Position, PositionOf(key.DecimalValue().ToDouble())};
  default:
    // The omitted key (Empty) and kinds that cannot name a member or a position.
    return {KeyKind::Other, 0};
  }
}

[[noreturn]] void RaiseOutOfRange() {
  RaiseJsonNodeError(ErrorNumber::SubscriptOutOfRange, Text(SubscriptOutOfRange));
}

[[noreturn]] void RaiseInvalidArgument() {
  RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(InvalidArgument));
}

// Objects with at most this many members are searched by comparing name addresses, which
// beats hashing; larger ones get an index.
constexpr uint32_t ScanLimit = 16;
// Marks an index cell whose member is gone. It must differ from 0, which ends a probe, and from
// the slot + 1 that a cell in use holds.
constexpr uint32_t RemovedCell = 0xFFFFFFFFu;

} // namespace

JsonNode::JsonNode() = default;

JsonNode::JsonNode(Store* store, bool isArray, bool decimalMode)
    : store_(store), isArray_(isArray), decimalMode_(decimalMode), isRoot_(false) {}

JsonNode::~JsonNode() {
  // Only roots are ever destroyed: the nodes of a Store end with it.
  if (isRoot_ && store_ != nullptr) {
    Store* store = store_;
    store_ = nullptr;
    store->Unroot();
  }
}

// A root that never stores anything has no Store, so code that may run on an untouched node must
// come through here or first make sure that the node holds something.
Store& JsonNode::EnsureStore() {
  if (store_ == nullptr) {
    store_ = Store::CreateRooted();
  }
  return *store_;
}

int32_t JsonNode::Count() const {
  return static_cast<int32_t>(size_ - dead_);
}

int32_t JsonNode::NumberKind() const {
  return static_cast<int32_t>(decimalMode_ ? VariantKind::Decimal : VariantKind::Double);
}

void JsonNode::SetIsArray(bool value) {
  if (Count() > 0) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(CannotChangeKind));
  }
  // This has to run before isArray_ changes: BlockBytes works out the size of the block being
  // freed from the old kind.
  ResetStorage(); // an empty object can still hold dead slots and an index
  isArray_ = value;
}

// Text and decimals are copied into the Store, so the slot does not depend on the Variant
// afterwards. The kind written by MakeSlot is what FromSlot later uses to choose the field to
// read.
Slot JsonNode::ToSlot(const Variant& value) {
  Slot slot = MakeSlot(value.Kind());
  switch (value.Kind()) {
  case VariantKind::Empty:
  case VariantKind::Null:
    break;
  case VariantKind::Boolean:
    slot.boolean = value.BooleanValue();
    break;
  case VariantKind::Integer:
    slot.integer = value.IntegerValue();
    break;
  case VariantKind::Long:
  case VariantKind::Error: // an error code is held as a 32-bit integer
    slot.long32 = value.LongValue();
    break;
  case VariantKind::Single:
    slot.single = value.SingleValue();
    break;
  case VariantKind::Double:
  case VariantKind::Date: // a date is held as its day count
    slot.number = value.DoubleValue();
    break;
  case VariantKind::Currency:
    slot.currency = value.CurrencyValue();
    break;
  case VariantKind::Byte:
    slot.byte = value.ByteValue();
    break;
  case VariantKind::String: {
    const Text& text = value.TextValue();
    slot.length = static_cast<uint32_t>(text.size());
    slot.text = EnsureStore().CopyText(text.data(), text.size());
    break;
  }
  case VariantKind::Decimal:
    slot.decimal = EnsureStore().CopyDecimal(value.DecimalValue());
    break;
  case VariantKind::Object: {
    Store& store = EnsureStore();
    const ObjectRef& object = value.ObjectValue();
    // The cast gives null for an object that is no JsonNode; such an object still becomes a
    // foreign slot.
    auto* node = dynamic_cast<JsonNode*>(object.get());
    // A node of this very document is held by address; anything else (a node of another
    // document, a root, an object that is no node) by reference.
    if (node != nullptr && !node->isRoot_ && node->store_ == &store) {
      node->handedOut_ = true; // it is held outside the document already
      slot.node = node;
      break;
    }
    // FromSlot tests this flag to decide between the reference and the node address, so it must be
    // set whenever reference is used.
    slot.foreign = 1;
    slot.reference = store.NewForeign(object, node);
    break;
  }
  default:
    break; // the kinds that are only carried: the code is all there is
  }
  return slot;
}

Variant JsonNode::FromSlot(const Slot& slot) const {
  switch (static_cast<VariantKind>(slot.kind)) {
  case VariantKind::Empty:
    return Variant();
  case VariantKind::Null:
    return Variant::Null();
  case VariantKind::Boolean:
    return Variant::Boolean(slot.boolean);
  case VariantKind::Integer:
    return Variant::Integer(slot.integer);
  case VariantKind::Long:
    return Variant::Long(slot.long32);
  case VariantKind::Error:
    return Variant::ErrorCode(slot.long32);
  case VariantKind::Single:
    return Variant::Single(slot.single);
  case VariantKind::Double:
    return Variant::Double(slot.number);
  case VariantKind::Date:
    return Variant::Date(slot.number);
  case VariantKind::Currency:
    return Variant::Currency(slot.currency);
  case VariantKind::Byte:
    return Variant::Byte(slot.byte);
  case VariantKind::String:
    return Variant(Text(slot.text, slot.length));
  case VariantKind::Decimal:
    return Variant::FromDecimal(*slot.decimal);
  case VariantKind::Object:
    if (slot.foreign != 0) {
      return Variant::FromObject(slot.reference->object);
    }
    return Variant::FromObject(store_->Handle(slot.node));
  default:
    return Variant::OfKind(slot.kind);
  }
}

// Null, Position and Other keys are finished inside the switch; only a name gets past it. A name
// that is absent raises an error instead of giving Empty.
Variant JsonNode::Item(const Variant& key) const {
  Key k = ClassifyKey(key);
  switch (k.kind) {
  case KeyKind::Null:
    RaiseJsonNodeError(ErrorNumber::InvalidUseOfNull, Text(KeyMustBeTextOrIndex));
  case KeyKind::Position:
    // Works on objects too: their values can be read by position.
    if (k.position < 1 || k.position > Count()) {
      RaiseOutOfRange();
    }
    // Positions count live members only, while slots_ may have gaps. With a, b, c and b removed,
    // position 2 means c, which sits in slot 2 until this call moves it to slot 1.
    Compact();
    return FromSlot(slots_[k.position - 1]);
  case KeyKind::Other:
    RaiseInvalidArgument();
  case KeyKind::Name:
    break;
  }
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayReadByIndex));
  }
  int32_t slot = FindSlot(key.TextValue());
  if (slot < 0) {
    RaiseInvalidArgument();
  }
  return FromSlot(slots_[slot]);
}

void JsonNode::SetItem(const Variant& key, const Variant& value) {
  // The conversion is passed as a callable so that StoreItem can refuse the key before anything is
  // copied into the Store.
  StoreItem(key, [&] { return ToSlot(value); });
}

void JsonNode::SetMember(const JsonMemberName& name, const Variant& value) {
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayWriteByIndex));
  }
  Slot slot = ToSlot(value);
  // Interning gives the address that FindSlot compares, and the hash carried by the name saves
  // working it out again.
  StoreMember(EnsureStore().Intern(name.text, name.hash), slot);
}

void JsonNode::SetMember(const JsonMemberName& name, double value) {
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayWriteByIndex));
  }
  Slot slot = MakeSlot(VariantKind::Double);
  slot.number = value;
  StoreMember(EnsureStore().Intern(name.text, name.hash), slot);
}

void JsonNode::SetMemberText(const JsonMemberName& name, TextView text) {
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayWriteByIndex));
  }
  Store& store = EnsureStore();
  Slot slot = MakeSlot(VariantKind::String);
  slot.length = static_cast<uint32_t>(text.size());
  slot.text = store.CopyText(text.data(), text.size());
  StoreMember(store.Intern(name.text, name.hash), slot);
}

// Either raises or calls makeSlot exactly once, which AddNewChild relies on to get its child. On
// an array with 3 items, key 2 replaces the second item, key 10 appends a fourth and key 0 is out
// of range.
template <class MakeSlot> void JsonNode::StoreItem(const Variant& key, MakeSlot&& makeSlot) {
  Key k = ClassifyKey(key);
  if (isArray_) {
    switch (k.kind) {
    case KeyKind::Name:
      RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayWriteByIndex));
    case KeyKind::Other:
      RaiseInvalidArgument();
    case KeyKind::Position:
      if (k.position < 1) {
        RaiseOutOfRange();
      }
      if (k.position <= Count()) {
        // Arrays have no dead slots: the position is the slot.
        Slot slot = makeSlot();
        // The new slot is made before the old one is touched, so a failure while making it leaves
        // the item in place. The old value is released only after the array no longer refers to
        // it.
        Slot old = slots_[k.position - 1];
        slots_[k.position - 1] = slot;
        store_->ReleaseSlot(old);
        return;
      }
      break; // any position beyond the end appends; the number itself is not kept
    case KeyKind::Null:
      break;
    }
    AppendSlot(makeSlot(), nullptr);
    return;
  }
  if (k.kind != KeyKind::Name) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ObjectWriteByKey));
  }
  Slot slot = makeSlot();
  StoreMember(EnsureStore().Intern(key.TextValue()), slot);
}

// Setting a in a, b, c gives b, c, a. The old slot number is used up before AppendSlot, which may
// compact and renumber the slots. Removing the old member first also means that AppendSlot never
// meets a second live slot with this name.
void JsonNode::StoreMember(const MemberName* name, const Slot& slot) {
  int32_t existing = FindSlot(name);
  if (existing >= 0) {
    KillSlot(static_cast<uint32_t>(existing));
  }
  AppendSlot(slot, name);
}

Text JsonNode::Name(int32_t position) const {
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayItemsHaveNoNames));
  }
  if (position < 1 || position > Count()) {
    RaiseOutOfRange();
  }
  Compact();
  return Text(Names()[position - 1]->View());
}

std::vector<Text> JsonNode::Version() const {
  return {u"1.6"};
}

std::shared_ptr<JsonNode> JsonNode::AddNewChild(const Variant& key, bool isArray) {
  JsonNode* child = nullptr;
  // The child is made only once the key has passed every check, so a refused key
  // leaves nothing behind.
  StoreItem(key, [&] {
    // The child starts with DecimalMode off, whatever this node's own setting is.
    child = EnsureStore().NewNode(isArray, false);
    Slot slot = MakeSlot(VariantKind::Object);
    slot.node = child;
    return slot;
  });
  // StoreItem has returned, so the callable has run: child is set and the Store exists.
  return store_->Handle(child);
}

std::shared_ptr<JsonNode> JsonNode::AddNewArray(const Variant& key) {
  return AddNewChild(key, true);
}

std::shared_ptr<JsonNode> JsonNode::AddNewObject(const Variant& key) {
  return AddNewChild(key, false);
}

void JsonNode::Clear() {
  if (isRoot_) {
    // The whole document goes with the root's Store, except what handed-out nodes keep.
    // Nothing of this node is touched after the Store is let go.
    Store* store = store_;
    store_ = nullptr;
    slots_ = nullptr;
    index_ = nullptr;
    size_ = capacity_ = dead_ = 0;
    nameBits_ = 0;
    isArray_ = false;
    if (store != nullptr) {
      store->Unroot();
    }
    return;
  }
  // A child stays in the Store it shares with the rest of the document, so only its content goes.
  // This comes before isArray_ changes, while the flag still describes the layout of the block.
  store_->ReleaseContent(*this);
  isArray_ = false;
}

// An array answers false for every key, even for a position it holds. On an object a position from
// 1 to Count exists.
bool JsonNode::Exists(const Variant& key) const {
  if (isArray_) {
    return false;
  }
  Key k = ClassifyKey(key);
  switch (k.kind) {
  case KeyKind::Name:
    return FindSlot(key.TextValue()) >= 0;
  case KeyKind::Position:
    return k.position >= 1 && k.position <= Count();
  default:
    return false;
  }
}

std::vector<Text> JsonNode::NewEnum() const {
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayNotEnumerable));
  }
  std::vector<Text> names;
  names.reserve(static_cast<size_t>(Count()));
  const MemberName* const* all = Names();
  for (uint32_t slot = 0; slot < size_; ++slot) {
    // Dead slots have a null name and are passed over, so the order is right without compacting.
    if (all[slot] != nullptr) {
      names.emplace_back(all[slot]->View());
    }
  }
  return names;
}

// Removing an absent name or a position beyond Count does nothing, while a position below 1 raises
// an error. Null and the other key kinds are refused.
void JsonNode::Remove(const Variant& key) {
  Key k = ClassifyKey(key);
  switch (k.kind) {
  case KeyKind::Name: {
    if (isArray_) {
      RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayRemoveByIndex));
    }
    int32_t slot = FindSlot(key.TextValue());
    if (slot >= 0) {
      KillSlot(static_cast<uint32_t>(slot));
    }
    return;
  }
  case KeyKind::Position:
    break;
  default:
    RaiseInvalidArgument();
  }
  if (k.position > Count()) {
    return;
  }
  if (k.position < 1) {
    RaiseOutOfRange();
  }
  uint32_t index = static_cast<uint32_t>(k.position - 1);
  if (isArray_) {
    Slot old = slots_[index];
    // The ranges overlap, hence memmove. Removing position 2 of 4 gives index 1 and moves 4 - 1 -
    // 1 = 2 slots down, so arrays never have gaps. The removed slot was copied out first because
    // this overwrites it.
    std::memmove(slots_ + index, slots_ + index + 1, (size_ - index - 1) * sizeof(Slot));
    --size_;
    store_->ReleaseSlot(old);
    return;
  }
  // Makes the position equal to the slot number before the slot is killed.
  Compact();
  KillSlot(index);
}

// Used for allocating and for freeing, so a block must be freed with the same capacity and the
// same isArray_ it was allocated with.
size_t JsonNode::BlockBytes(uint32_t capacity) const {
  return capacity * (sizeof(Slot) + (isArray_ ? 0 : sizeof(const MemberName*)));
}

void JsonNode::Grow() {
  uint32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
  Store& store = EnsureStore();
  auto* slots = static_cast<Slot*>(store.Allocate(BlockBytes(capacity)));
  if (size_ > 0) {
    std::memcpy(slots, slots_, size_ * sizeof(Slot));
    if (!isArray_) {
      // The names begin right after the last slot of the capacity, so growing from 4 to 8 moves
      // them from slot offset 4 to offset 8. Names() still finds the old ones here because slots_
      // and capacity_ change only at the end.
      std::memcpy(slots + capacity, Names(), size_ * sizeof(const MemberName*));
    }
  }
  store.Free(slots_, BlockBytes(capacity_));
  slots_ = slots;
  capacity_ = capacity;
}

// For an object the name must not be that of a live member; StoreMember sees to that. For an array
// the name is ignored.
void JsonNode::AppendSlot(const Slot& slot, const MemberName* name) {
  // Dropping the dead slots once they outnumber the live ones keeps a document that sets
  // one name over and over from growing without bound, at an amortised constant cost.
  if (dead_ > 8 && dead_ > size_ - dead_) {
    Compact();
  }
  if (size_ == capacity_) {
    Grow();
  }
  uint32_t at = size_++;
  slots_[at] = slot;
  if (isArray_) {
    return;
  }
  Names()[at] = name;
  nameBits_ |= NameBit(name);
  if (index_ == nullptr) {
    return;
  }
  // Keeping at least half the cells empty bounds every probe sequence.
  if ((index_[1] + 1) * 2 > index_[0]) {
    RebuildIndex();
    return;
  }
  uint32_t mask = index_[0] - 1;
  uint32_t* cells = index_ + 2;
  // The start cell comes from the upper half of the hash. FindSlot, KillSlot and RebuildIndex must
  // start and step in the same way, or members would not be found.
  for (uint32_t i = static_cast<uint32_t>(name->hash >> 32) & mask;; i = (i + 1) & mask) {
    if (cells[i] == 0 || cells[i] == RemovedCell) {
      // A reused removed cell was counted before, so only a cell that was empty raises the count.
      index_[1] += cells[i] == 0 ? 1 : 0;
      cells[i] = at + 1;
      return;
    }
  }
}

void JsonNode::Adopt(const Slot* slots, const MemberName* const* names, uint32_t count) {
  if (count == 0) {
    return;
  }
  slots_ = static_cast<Slot*>(store_->Allocate(BlockBytes(count)));
  // This must be set before Names() is called, which places the names behind this many slots. No
  // index is made here; FindSlot builds one when a lookup needs it.
  capacity_ = count;
  size_ = count;
  std::memcpy(slots_, slots, count * sizeof(Slot));
  if (!isArray_) {
    std::memcpy(Names(), names, count * sizeof(const MemberName*));
    for (uint32_t slot = 0; slot < count; ++slot) {
      nameBits_ |= NameBit(names[slot]);
    }
  }
}

int32_t JsonNode::FindSlot(TextView name) const {
  // This also covers a root without a Store, whose store_ must not be followed below.
  if (size_ == dead_) {
    return -1;
  }
  // A name that no member of the document has ever had is in no node.
  return FindSlot(store_->Find(name, JsonStorage::HashName(name.data(), name.size())));
}

// Compares addresses, so the name must come from this node's own Store. A set name bit proves
// nothing, as names can share a bit and removed names keep theirs; only a clear bit settles the
// search.
int32_t JsonNode::FindSlot(const MemberName* name) const {
  if (name == nullptr || size_ == dead_ || (nameBits_ & NameBit(name)) == 0) {
    return -1;
  }
  const MemberName* const* names = Names();
  if (size_ <= ScanLimit) {
    for (uint32_t slot = 0; slot < size_; ++slot) {
      if (names[slot] == name) {
        return static_cast<int32_t>(slot);
      }
    }
    return -1;
  }
  if (index_ == nullptr) {
    RebuildIndex();
  }
  uint32_t mask = index_[0] - 1;
  const uint32_t* cells = index_ + 2;
  // The loop ends because the index always keeps empty cells. Removed cells are stepped over,
  // since the name may have been placed further along.
  for (uint32_t i = static_cast<uint32_t>(name->hash >> 32) & mask;; i = (i + 1) & mask) {
    uint32_t cell = cells[i];
    if (cell == 0) {
      return -1;
    }
    if (cell != RemovedCell && names[cell - 1] == name) {
      return static_cast<int32_t>(cell - 1);
    }
  }
}

// The slot must be live, because its name's hash leads to its index cell. The cell is therefore
// marked before the name is set to null.
void JsonNode::KillSlot(uint32_t slot) {
  const MemberName** names = Names();
  if (index_ != nullptr) {
    uint32_t mask = index_[0] - 1;
    uint32_t* cells = index_ + 2;
    for (uint32_t i = static_cast<uint32_t>(names[slot]->hash >> 32) & mask;; i = (i + 1) & mask) {
      if (cells[i] == slot + 1) {
        // If two names start at cell 5, the second sits in cell 6. Writing 0 into cell 5 would end
        // its search too early and hide it.
        cells[i] = RemovedCell;
        break;
      }
    }
  }
  Slot old = slots_[slot];
  slots_[slot] = MakeSlot(VariantKind::Empty);
  names[slot] = nullptr;
  ++dead_;
  store_->ReleaseSlot(old); // releases a child node now
}

void JsonNode::RebuildIndex() const {
  DropIndex();
  uint32_t live = size_ - dead_;
  uint32_t cellCount = 32;
  // Leaves more than half of the cells empty: 15 live members need 32 cells, while 17 need at
  // least 36 and get 64. Doubling keeps the count a power of two, as the mask requires.
  while (cellCount < live * 2 + 2) {
    cellCount *= 2;
  }
  index_ = static_cast<uint32_t*>(store_->Allocate((cellCount + 2) * sizeof(uint32_t)));
  index_[0] = cellCount;
  index_[1] = live;
  uint32_t* cells = index_ + 2;
  std::memset(cells, 0, cellCount * sizeof(uint32_t));
  uint32_t mask = cellCount - 1;
  const MemberName* const* names = Names();
  for (uint32_t slot = 0; slot < size_; ++slot) {
    if (names[slot] == nullptr) {
      continue;
    }
    uint32_t i = static_cast<uint32_t>(names[slot]->hash >> 32) & mask;
    // Names are unique among live members and the table starts without removed cells, so the first
    // empty cell is the right one.
    while (cells[i] != 0) {
      i = (i + 1) & mask;
    }
    cells[i] = slot + 1;
  }
}

void JsonNode::DropIndex() const {
  if (index_ != nullptr) {
    // The two header words belong to the block, so the size matches what RebuildIndex allocated.
    store_->Free(index_, (index_[0] + 2) * sizeof(uint32_t));
    index_ = nullptr;
  }
}

// Moves live members forward in place and keeps their order; kept never passes slot, so nothing
// unread is overwritten. Arrays have no dead slots and return at once, before Names() is used.
// Slot numbers found earlier are invalid afterwards.
void JsonNode::Compact() const {
  if (dead_ == 0) {
    return;
  }
  const MemberName** names = Names();
  uint32_t kept = 0;
  for (uint32_t slot = 0; slot < size_; ++slot) {
    if (names[slot] == nullptr) {
      continue;
    }
    slots_[kept] = slots_[slot];
    names[kept] = names[slot];
    ++kept;
  }
  size_ = kept;
  dead_ = 0;
  // The cells hold old slot numbers, so an existing index has to be made anew.
  if (index_ != nullptr) {
    RebuildIndex();
  }
}

// Frees the blocks without releasing what the slots refer to, so live values must have been
// released before. With neither an index nor a block it does not use store_, which makes it fit
// for a root that has no Store.
void JsonNode::FreeArrays() {
  DropIndex();
  if (slots_ != nullptr) {
    store_->Free(slots_, BlockBytes(capacity_));
  }
  slots_ = nullptr;
  size_ = capacity_ = dead_ = 0;
  nameBits_ = 0;
}

void JsonNode::ResetStorage() {
  // Only dead slots can be left, and they hold nothing.
  FreeArrays();
}
