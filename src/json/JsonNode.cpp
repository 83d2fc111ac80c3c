#include "json/JsonNode.h"

#include "base/RuntimeError.h"
#include "json/JsonNodeErrors.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

using namespace JsonNodeErrors;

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
  if (value >= 9.2e18) {
    return std::numeric_limits<int64_t>::max();
  }
  if (value <= -9.2e18) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(std::nearbyint(value));
}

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

} // namespace

JsonNode::JsonNode() = default;

uint64_t JsonNode::HashName(TextView name) {
  return std::hash<TextView>{}(name);
}

int32_t JsonNode::Count() const {
  return static_cast<int32_t>(values_.size()) - deadCount_;
}

int32_t JsonNode::NumberKind() const {
  return static_cast<int32_t>(decimalMode_ ? VariantKind::Decimal : VariantKind::Double);
}

void JsonNode::SetIsArray(bool value) {
  if (Count() > 0) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(CannotChangeKind));
  }
  ResetStorage(); // an empty object can still hold dead slots and index cells
  isArray_ = value;
}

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
    Compact();
    return values_[static_cast<size_t>(k.position - 1)];
  case KeyKind::Other:
    RaiseInvalidArgument();
  case KeyKind::Name:
    break;
  }
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayReadByIndex));
  }
  int32_t slot = FindSlot(key.TextValue(), HashName(key.TextValue()));
  if (slot < 0) {
    RaiseInvalidArgument();
  }
  return values_[static_cast<size_t>(slot)];
}

void JsonNode::SetItem(const Variant& key, const Variant& value) {
  StoreItem(key, value);
}

void JsonNode::SetItem(const Variant& key, Variant&& value) {
  StoreItem(key, std::move(value));
}

template <class V> void JsonNode::StoreItem(const Variant& key, V&& value) {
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
        values_[static_cast<size_t>(k.position - 1)] = std::forward<V>(value);
        return;
      }
      break; // any position beyond the end appends; the number itself is not kept
    case KeyKind::Null:
      break;
    }
    values_.emplace_back(std::forward<V>(value));
    return;
  }
  if (k.kind != KeyKind::Name) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ObjectWriteByKey));
  }
  const Text& name = key.TextValue();
  uint64_t hash = HashName(name);
  int32_t slot = FindSlot(name, hash);
  if (slot >= 0) {
    KillSlot(slot, hash);
  }
  AppendMember(std::make_shared<const Text>(name), hash, Variant(std::forward<V>(value)));
}

void JsonNode::AdoptMembers(std::vector<Member>& members, std::vector<Variant>& values,
                            size_t mark) {
  size_t live = 0;
  for (size_t i = mark; i < members.size(); ++i) {
    live += members[i].live ? 1 : 0;
  }
  values_.reserve(live);
  members_.reserve(live);
  for (size_t i = mark; i < members.size(); ++i) {
    if (members[i].live) {
      values_.push_back(std::move(values[i]));
      members_.push_back(std::move(members[i]));
    }
  }
  members.resize(mark);
  values.resize(mark);
}

void JsonNode::AdoptItems(std::vector<Variant>& values, size_t valueMark) {
  values_.reserve(values.size() - valueMark);
  std::move(values.begin() + static_cast<ptrdiff_t>(valueMark), values.end(),
            std::back_inserter(values_));
  values.resize(valueMark);
}

Text JsonNode::Name(int32_t position) const {
  if (isArray_) {
    RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayItemsHaveNoNames));
  }
  if (position < 1 || position > Count()) {
    RaiseOutOfRange();
  }
  Compact();
  return *members_[static_cast<size_t>(position - 1)].name;
}

std::vector<Text> JsonNode::Version() const {
  return {u"1.6"};
}

std::shared_ptr<JsonNode> JsonNode::AddNewArray(const Variant& key) {
  auto child = std::make_shared<JsonNode>();
  child->isArray_ = true;
  StoreItem(key, Variant::FromObject(child));
  return child;
}

std::shared_ptr<JsonNode> JsonNode::AddNewObject(const Variant& key) {
  auto child = std::make_shared<JsonNode>();
  StoreItem(key, Variant::FromObject(child));
  return child;
}

void JsonNode::Clear() {
  ResetStorage();
  isArray_ = false;
}

bool JsonNode::Exists(const Variant& key) const {
  if (isArray_) {
    return false;
  }
  Key k = ClassifyKey(key);
  switch (k.kind) {
  case KeyKind::Name:
    return FindSlot(key.TextValue(), HashName(key.TextValue())) >= 0;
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
  for (const Member& member : members_) {
    if (member.live) {
      names.push_back(*member.name);
    }
  }
  return names;
}

void JsonNode::Remove(const Variant& key) {
  Key k = ClassifyKey(key);
  switch (k.kind) {
  case KeyKind::Name: {
    if (isArray_) {
      RaiseJsonNodeError(ErrorNumber::InvalidCall, Text(ArrayRemoveByIndex));
    }
    uint64_t hash = HashName(key.TextValue());
    int32_t slot = FindSlot(key.TextValue(), hash);
    if (slot >= 0) {
      KillSlot(slot, hash);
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
  size_t index = static_cast<size_t>(k.position - 1);
  if (isArray_) {
    values_.erase(values_.begin() + static_cast<ptrdiff_t>(index));
    return;
  }
  Compact();
  KillSlot(static_cast<int32_t>(index), members_[index].hash);
}

void JsonNode::AppendMember(std::shared_ptr<const Text> name, uint64_t hash, Variant value) {
  // Dropping the dead slots once they outnumber the live ones keeps a document that sets
  // one name over and over from growing without bound, at an amortised constant cost.
  if (deadCount_ > 8 && deadCount_ > Count()) {
    Compact();
  }
  int32_t slot = static_cast<int32_t>(values_.size());
  values_.push_back(std::move(value));
  members_.push_back(Member{std::move(name), hash, true});
  InsertIndex(slot, hash);
}

int32_t JsonNode::FindSlot(TextView name, uint64_t hash) const {
  if (index_.empty()) {
    if (Count() == 0) {
      return -1;
    }
    RebuildIndex(static_cast<size_t>(Count()));
  }
  size_t mask = index_.size() - 1;
  uint32_t hashLow = static_cast<uint32_t>(hash);
  for (size_t i = static_cast<size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
    const IndexCell& cell = index_[i];
    if (cell.slot == EmptyCell) {
      return -1;
    }
    if (cell.slot >= 0 && cell.hashLow == hashLow &&
        *members_[static_cast<size_t>(cell.slot)].name == name) {
      return cell.slot;
    }
  }
}

void JsonNode::KillSlot(int32_t slot, uint64_t hash) {
  size_t mask = index_.size() - 1;
  for (size_t i = static_cast<size_t>(hash >> 32) & mask; !index_.empty(); i = (i + 1) & mask) {
    if (index_[i].slot == slot) {
      index_[i].slot = DeletedCell;
      break;
    }
  }
  Member& member = members_[static_cast<size_t>(slot)];
  member.live = false;
  member.name.reset();
  values_[static_cast<size_t>(slot)] = Variant(); // releases a child node now
  ++deadCount_;
}

void JsonNode::InsertIndex(int32_t slot, uint64_t hash) {
  // Keeping at least half the cells empty bounds every probe sequence. Without an index
  // yet, the new one covers the earlier members too.
  if ((static_cast<size_t>(indexUsed_) + 1) * 2 > index_.size()) {
    RebuildIndex(static_cast<size_t>(Count())); // the new member is already live
    return;
  }
  size_t mask = index_.size() - 1;
  for (size_t i = static_cast<size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
    IndexCell& cell = index_[i];
    if (cell.slot < 0) {
      if (cell.slot == EmptyCell) {
        ++indexUsed_;
      }
      cell = IndexCell{slot, static_cast<uint32_t>(hash)};
      return;
    }
  }
}

void JsonNode::RebuildIndex(size_t liveCount) const {
  size_t size = 8;
  while (size < liveCount * 2 + 2) {
    size *= 2;
  }
  index_.assign(size, IndexCell{EmptyCell, 0});
  size_t mask = size - 1;
  for (size_t slot = 0; slot < members_.size(); ++slot) {
    const Member& member = members_[slot];
    if (!member.live) {
      continue;
    }
    size_t i = static_cast<size_t>(member.hash >> 32) & mask;
    while (index_[i].slot != EmptyCell) {
      i = (i + 1) & mask;
    }
    index_[i] = IndexCell{static_cast<int32_t>(slot), static_cast<uint32_t>(member.hash)};
  }
  indexUsed_ = static_cast<int32_t>(liveCount);
}

void JsonNode::Compact() const {
  if (deadCount_ == 0) {
    return;
  }
  size_t kept = 0;
  for (size_t slot = 0; slot < members_.size(); ++slot) {
    if (!members_[slot].live) {
      continue;
    }
    if (kept != slot) {
      members_[kept] = std::move(members_[slot]);
      values_[kept] = std::move(values_[slot]);
    }
    ++kept;
  }
  members_.resize(kept);
  values_.resize(kept);
  deadCount_ = 0;
  if (!index_.empty()) {
    RebuildIndex(kept);
  }
}

void JsonNode::ResetStorage() {
  std::vector<Variant>().swap(values_);
  std::vector<Member>().swap(members_);
  std::vector<IndexCell>().swap(index_);
  deadCount_ = 0;
  indexUsed_ = 0;
}
