/*
 * Checks JsonNode as a container filled by hand, without reading any text. Small arrays and
 * objects are built, changed by name or by position counted from 1, and compared through the text
 * that JSON() writes. Further tests cover misuse, which must raise an error and change nothing,
 * and the shared ownership of child nodes. The last ones replay long histories of changes to see
 * that the order of the members and the lookup by name stay in step.
 */
#include "json/JsonNode.h"

#include "JsonNodeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace {

// Builds an array of Long values. The kind is set first because it can no longer change once an
// item is stored, and the Null key appends each item.
std::shared_ptr<JsonNode> ArrayOf(std::initializer_list<int32_t> items) {
  auto node = std::make_shared<JsonNode>();
  node->SetIsArray(true);
  for (int32_t item : items) {
    node->SetItem(Variant::Null(), Variant::Long(item));
  }
  return node;
}

// Builds an object whose members keep the order of the list, so the tests can rely on their
// positions. A name listed twice would end up once, at its later place.
std::shared_ptr<JsonNode> ObjectOf(std::initializer_list<std::pair<Text, int32_t>> members) {
  auto node = std::make_shared<JsonNode>();
  for (const auto& [name, value] : members) {
    node->SetItem(name, Variant::Long(value));
  }
  return node;
}

// Usable for objects only, since NewEnum raises an error on an array.
std::vector<Text> Names(const JsonNode& node) {
  return node.NewEnum();
}

} // namespace

TEST(JsonNode, StartsAsAnEmptyObject) {
  JsonNode node;
  EXPECT_EQ(node.Count(), 0);
  EXPECT_FALSE(node.IsArray());
  EXPECT_FALSE(node.DecimalMode());
  // The kind that numbers are read as, 5 for doubles and 14 for decimals. It follows the decimal
  // mode alone and can be asked of an empty node.
  EXPECT_EQ(node.NumberKind(), 5);
  EXPECT_EQ(node.JSON(), u"{}");
  EXPECT_EQ(node.Version(), std::vector<Text>{u"1.6"});

  node.SetDecimalMode(true);
  EXPECT_EQ(node.NumberKind(), 14);
  node.SetDecimalMode(false);
  EXPECT_EQ(node.NumberKind(), 5);
}

TEST(JsonNode, KindChangesOnlyWhileEmpty) {
  JsonNode node;
  node.SetIsArray(true);
  // Switching back and forth is allowed while nothing is stored, so the node takes a named member
  // afterwards.
  node.SetIsArray(false);
  node.SetItem(u"a", Variant::Long(1));
  EXPECT_EQ(node.JSON(), u"{\"a\":1}");

  ExpectNodeError([&] { node.SetIsArray(true); }, 5,
                  u"Cannot change IsArray setting after items have been added");
  // The refused change must not have taken effect in part.
  EXPECT_FALSE(node.IsArray());

  // Once every member is gone the node is empty again, whatever it held before.
  node.Remove(u"a");
  node.SetIsArray(true);
  node.SetItem(Variant::Null(), Variant::Long(2));
  EXPECT_EQ(node.JSON(), u"[2]");
}

TEST(JsonNode, MatchesNamesExactly) {
  JsonNode node;
  node.SetItem(u"a", Variant::Long(1));
  EXPECT_TRUE(node.Exists(u"a"));
  EXPECT_FALSE(node.Exists(u"A"));
  node.SetItem(u"A", Variant::Long(2));
  node.SetItem(u"", Variant::Long(3)); // the empty text is a name like any other
  EXPECT_EQ(node.Count(), 3);
  EXPECT_EQ(node.Item(u"a").LongValue(), 1);
  EXPECT_EQ(node.Item(u"A").LongValue(), 2);
  EXPECT_EQ(node.Item(u"").LongValue(), 3);
  // The names come in the order of insertion and not sorted, which would put the empty one first.
  EXPECT_EQ(Names(node), (std::vector<Text>{u"a", u"A", u""}));
}

TEST(JsonNode, SettingAnExistingNameMovesItLast) {
  JsonNode node;
  node.SetItem(u"a", Variant::Long(1));
  node.SetItem(u"b", Variant::Long(2));
  node.SetItem(u"a", Variant::Long(3));
  // Setting a again drops its old place and appends it: a, b becomes b, a, and positions 1 and 2
  // now name the other member.
  EXPECT_EQ(Names(node), (std::vector<Text>{u"b", u"a"}));
  EXPECT_EQ(node.Item(Variant::Long(2)).LongValue(), 3);
  EXPECT_EQ(node.Name(2), u"a");
  EXPECT_EQ(node.JSON(), u"{\"b\":2,\"a\":3}");
}

TEST(JsonNode, WritesArrayItemsByPositionOrNull) {
  struct Row {
    const char* name;
    // Takes several kinds of numbers as a position, as well as Null.
    Variant key;
    Text expected;
  };
  // A position from 1 to the count replaces that item. Any higher one appends without leaving a
  // gap, so 7 on three items stores a fourth. 1.6 is rounded to 2 and replaces the second item.
  const Row rows[] = {
      {"last position replaces in place", Variant::Long(3), u"[1,2,9]"},
      {"first position replaces in place", Variant::Integer(1), u"[9,2,3]"},
      {"position beyond the end appends", Variant::Long(7), u"[1,2,3,9]"},
      {"next position appends", Variant::Double(4), u"[1,2,3,9]"},
      {"Null appends", Variant::Null(), u"[1,2,3,9]"},
      {"a float position is rounded", Variant::Double(1.6), u"[1,9,3]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto node = ArrayOf({1, 2, 3});
    node->SetItem(row.key, Variant::Long(9));
    EXPECT_EQ(node->JSON(), row.expected);
  }
}

TEST(JsonNode, RemovesByNameOrPosition) {
  struct Row {
    const char* name;
    // A function and not a finished node: several rows use the same starting content, and a shared
    // node would carry the removals of one row into the next.
    std::function<std::shared_ptr<JsonNode>()> make;
    Variant key;
    Text expected;
  };
  auto array = [] { return ArrayOf({1, 2, 3}); };
  auto object = [] { return ObjectOf({{u"a", 1}, {u"b", 2}, {u"c", 3}}); };
  // A name that is missing and a position past the end are ignored. Position 0 and a Null key do
  // raise errors and are covered with the misuse cases.
  const Row rows[] = {
      {"last item of an array", array, Variant::Long(3), u"[1,2]"},
      {"first item of an array", array, Variant::Long(1), u"[2,3]"},
      {"position beyond an array", array, Variant::Long(4), u"[1,2,3]"},
      {"member by name", object, u"b", u"{\"a\":1,\"c\":3}"},
      {"missing name does nothing", object, u"x", u"{\"a\":1,\"b\":2,\"c\":3}"},
      {"name in another case does nothing", object, u"B", u"{\"a\":1,\"b\":2,\"c\":3}"},
      {"member by position", object, Variant::Long(2), u"{\"a\":1,\"c\":3}"},
      {"position beyond an object", object, Variant::Long(9), u"{\"a\":1,\"b\":2,\"c\":3}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto node = row.make();
    node->Remove(row.key);
    EXPECT_EQ(node->JSON(), row.expected);
  }
}

TEST(JsonNode, ReadsObjectValuesByPosition) {
  auto node = ObjectOf({{u"x", 10}, {u"y", 20}});
  // Item and Name must agree on which member a position means: 2 is y with the value 20, and 1 is
  // x with 10.
  EXPECT_EQ(node->Item(Variant::Long(2)).LongValue(), 20);
  EXPECT_EQ(node->Name(2), u"y");
  EXPECT_EQ(node->Item(Variant::Long(1)).LongValue(), 10);
  EXPECT_EQ(node->Name(1), u"x");
}

TEST(JsonNode, ExistsNeverRaises) {
  struct Row {
    const char* name;
    bool onArray;
    Variant key;
    bool expected;
  };
  // On an object a key exists if it is a known name or a position from 1 to the count. On an array
  // the answer is false for each key tried, even for position 1, which does hold an item.
  const Row rows[] = {
      {"name on object", false, u"a", true},
      {"missing name on object", false, u"z", false},
      {"first position on object", false, Variant::Long(1), true},
      {"last position on object", false, Variant::Long(2), true},
      {"position 0 on object", false, Variant::Long(0), false},
      {"position beyond object", false, Variant::Long(3), false},
      {"Null on object", false, Variant::Null(), false},
      {"omitted key on object", false, Variant(), false},
      {"position on array", true, Variant::Long(1), false},
      {"name on array", true, u"a", false},
      {"Null on array", true, Variant::Null(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both nodes hold two entries, so 2 is the last valid position and 3 the first invalid one.
    auto node = row.onArray ? ArrayOf({1, 2}) : ObjectOf({{u"a", 1}, {u"b", 2}});
    EXPECT_EQ(node->Exists(row.key), row.expected);
  }
}

TEST(JsonNode, RejectsMisuseAndLeavesTheNodeAsItWas) {
  struct Row {
    const char* name;
    bool onArray;
    std::function<void(JsonNode&)> action;
    int32_t number;
    TextView description;
  };
  // Null and an omitted key are told apart: for an array Null means append, while the omitted key
  // raises error 5. Writing to an array raises error 9 only for positions below 1, as higher ones
  // append. True counts as -1 and falls under that rule.
  const Row rows[] = {
      {"read with Null key", false, [](JsonNode& n) { n.Item(Variant::Null()); }, 94,
       u"Key must be String or an index)"},
      {"read array by name", true, [](JsonNode& n) { n.Item(u"a"); }, 5,
       u"Array values can only be acessed by index"},
      {"write array by name", true, [](JsonNode& n) { n.SetItem(u"a", Variant::Long(1)); }, 5,
       u"Array values can only be changed by index or added via Null"},
      {"new object in array by name", true, [](JsonNode& n) { n.AddNewObject(u"a"); }, 5,
       u"Array values can only be changed by index or added via Null"},
      {"new array in array by name", true, [](JsonNode& n) { n.AddNewArray(u"a"); }, 5,
       u"Array values can only be changed by index or added via Null"},
      {"write object by position", false,
       [](JsonNode& n) { n.SetItem(Variant::Long(1), Variant::Long(1)); }, 5,
       u"Object values can only be changed or added by key not by index"},
      {"write object with Null", false,
       [](JsonNode& n) { n.SetItem(Variant::Null(), Variant::Long(1)); }, 5,
       u"Object values can only be changed or added by key not by index"},
      {"new array in object with omitted key", false, [](JsonNode& n) { n.AddNewArray(Variant()); },
       5, u"Object values can only be changed or added by key not by index"},
      {"name on array", true, [](JsonNode& n) { n.Name(1); }, 5, u"Array items do not have names"},
      {"enumerate array", true, [](JsonNode& n) { n.NewEnum(); }, 5,
       u"Arrays must be iterated using index values"},
      {"remove from array by name", true, [](JsonNode& n) { n.Remove(u"a"); }, 5,
       u"Must remove by index for arrays"},
      {"kind of a filled node", true, [](JsonNode& n) { n.SetIsArray(false); }, 5,
       u"Cannot change IsArray setting after items have been added"},
      // The member store's own faults.
      {"read missing name", false, [](JsonNode& n) { n.Item(u"zz"); }, 5,
       u"Invalid procedure call or argument"},
      {"read position 0", false, [](JsonNode& n) { n.Item(Variant::Long(0)); }, 9,
       u"Subscript out of range"},
      {"read beyond the end", true, [](JsonNode& n) { n.Item(Variant::Long(3)); }, 9,
       u"Subscript out of range"},
      {"name beyond the end", false, [](JsonNode& n) { n.Name(3); }, 9, u"Subscript out of range"},
      {"write array at 0", true, [](JsonNode& n) { n.SetItem(Variant::Long(0), Variant()); }, 9,
       u"Subscript out of range"},
      {"write array at True (-1)", true,
       [](JsonNode& n) { n.SetItem(Variant::Boolean(true), Variant()); }, 9,
       u"Subscript out of range"},
      {"write array with omitted key", true, [](JsonNode& n) { n.SetItem(Variant(), Variant()); },
       5, u"Invalid procedure call or argument"},
      {"remove position 0", true, [](JsonNode& n) { n.Remove(Variant::Long(0)); }, 9,
       u"Subscript out of range"},
      {"remove with Null", false, [](JsonNode& n) { n.Remove(Variant::Null()); }, 5,
       u"Invalid procedure call or argument"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto node = row.onArray ? ArrayOf({1, 2}) : ObjectOf({{u"a", 1}, {u"b", 2}});
    // Compared again after the error, so an action must check its key before it changes anything,
    // or undo what it did.
    Text before = node->JSON();
    ExpectNodeError([&] { row.action(*node); }, row.number, row.description);
    EXPECT_EQ(node->JSON(), before);
    EXPECT_EQ(node->IsArray(), row.onArray);
  }
}

TEST(JsonNode, HoldsChildNodesByReference) {
  JsonNode root;
  auto tickets = root.AddNewArray(u"Tickets");
  // Each child is attached when it is created and filled afterwards, so the tree grows from the
  // root downwards.
  auto ticket = tickets->AddNewObject(Variant::Null());
  ticket->SetItem(u"folio", u"1234");
  auto items = ticket->AddNewArray(u"articulos");
  EXPECT_TRUE(tickets->IsArray());
  EXPECT_FALSE(ticket->IsArray());

  // The handed-out node is the stored one: later changes show in the document.
  items->AddNewObject(Variant::Null())->SetItem(u"nombre", u"CAFE");
  // Compares pointers and not contents: reading the item must return the same node and not a copy.
  EXPECT_EQ(NodeOf(root.Item(u"Tickets")), tickets);
  EXPECT_EQ(NodeOf(tickets->Item(Variant::Long(1))), ticket);
  EXPECT_EQ(root.JSON(),
            u"{\"Tickets\":[{\"folio\":\"1234\",\"articulos\":[{\"nombre\":\"CAFE\"}]}]}");
}

TEST(JsonNode, ClearReleasesChildrenAndKeepsDecimalMode) {
  JsonNode node;
  node.SetDecimalMode(true);
  // A weak pointer does not keep the child alive. The shared pointer returned by the call is gone
  // after this line, so the parent is then the only owner.
  std::weak_ptr<JsonNode> child = node.AddNewArray(u"a");
  // Proves that the parent really holds the child; otherwise the check after Clear would succeed
  // for the wrong reason.
  EXPECT_FALSE(child.expired());
  node.Clear();
  EXPECT_TRUE(child.expired());
  EXPECT_TRUE(node.DecimalMode());
  EXPECT_EQ(node.Count(), 0);
  EXPECT_EQ(node.JSON(), u"{}");
}

// Drives one object through a long, fixed sequence of sets, removals and positional reads
// and compares it after every step with a plain ordered list of (name, value) pairs: the
// name index and the member order must agree whatever the history.
TEST(JsonNode, KeepsOrderAndIndexThroughAnyHistory) {
  std::mt19937 random(20240601);
  JsonNode node;
  // The reference to compare with: a vector in member order that is searched from the front, slow
  // but simple enough to be plainly right.
  std::vector<std::pair<Text, int32_t>> model;
  auto find = [&](const Text& name) {
    return std::find_if(model.begin(), model.end(), [&](const auto& m) { return m.first == name; });
  };
  for (int step = 0; step < 20000; ++step) {
    // Only 40 different names, so over 20000 steps many sets meet a name that exists and many
    // removals find one.
    Text name = u"k" + FromAscii(std::to_string(random() % 40));
    int32_t value = static_cast<int32_t>(random() % 1000);
    // Half of the steps set a member; removal by name, removal by position and reading by position
    // take a sixth each.
    switch (random() % 6) {
    case 0:
    case 1:
    case 2: {
      // The model follows the rule for existing names by hand: it erases the old pair and then
      // appends the new one at the end.
      node.SetItem(name, Variant::Long(value));
      auto it = find(name);
      if (it != model.end()) {
        model.erase(it);
      }
      model.emplace_back(name, value);
      break;
    }
    case 3: {
      // The name may be absent, in which case both the node and the model must stay as they are.
      node.Remove(name);
      auto it = find(name);
      if (it != model.end()) {
        model.erase(it);
      }
      break;
    }
    case 4:
      // An empty model has no position to pick, and the modulo by its size would divide by zero.
      if (!model.empty()) {
        size_t position = random() % model.size();
        // The model counts from 0 and the node from 1.
        node.Remove(Variant::Long(static_cast<int32_t>(position + 1)));
        model.erase(model.begin() + static_cast<ptrdiff_t>(position));
      }
      break;
    default:
      if (!model.empty()) {
        size_t position = random() % model.size();
        // After removals in the middle, a position must still lead to the member that the model
        // has there, by name as well as by value.
        ASSERT_EQ(node.Name(static_cast<int32_t>(position + 1)), model[position].first);
        ASSERT_EQ(node.Item(Variant::Long(static_cast<int32_t>(position + 1))).LongValue(),
                  model[position].second);
      }
      break;
    }
    // Checked after each step, so that a failure names the first step at which node and model part
    // ways.
    ASSERT_EQ(node.Count(), static_cast<int32_t>(model.size())) << "step " << step;
    auto it = find(name);
    // Looks up the name drawn in this step even if the step did something else, so names that were
    // not touched are tested too.
    ASSERT_EQ(node.Exists(name), it != model.end()) << "step " << step;
    if (it != model.end()) {
      ASSERT_EQ(node.Item(name).LongValue(), it->second) << "step " << step;
    }
  }
  std::vector<Text> expectedNames;
  for (const auto& member : model) {
    expectedNames.push_back(member.first);
  }
  // The single steps compare counts and lookups; this compares the complete order at the end.
  EXPECT_EQ(node.NewEnum(), expectedNames);
}

TEST(JsonNode, SettingOneNameOverAndOverKeepsOneMember) {
  // Each set moves the member to the end; this must not shift or keep the earlier ones.
  JsonNode node;
  // A second member that is never touched keeps the node from becoming empty between the sets, and
  // it must stay in first place throughout.
  node.SetItem(u"first", Variant::Long(0));
  for (int32_t i = 0; i < 200000; ++i) {
    node.SetItem(u"again", Variant::Long(i));
  }
  // 200000 sets of one name leave a single member with the last value, 199999, behind the
  // untouched first one.
  EXPECT_EQ(node.Count(), 2);
  EXPECT_EQ(node.JSON(), u"{\"first\":0,\"again\":199999}");
}
