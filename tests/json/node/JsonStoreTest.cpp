#include "json/JsonStore.h"

#include "JsonNodeTestSupport.h"
#include "json/JsonNode.h"

#include <gtest/gtest.h>

#include <memory>

// A document's nodes live in its store and a handed-out node shares the store's lifetime:
// these tests hold handles across releases, removals and documents, so that the sanitizer
// build catches any node that is used after its memory went back to the store or the heap.

TEST(JsonStore, ReleasesTreesOfAnyDepthWithoutRecursion) {
  // Far deeper than any call stack would take one call per level.
  constexpr int Depth = 200000;
  {
    auto root = std::make_shared<JsonNode>();
    std::shared_ptr<JsonNode> deepest = root->AddNewArray(u"a");
    for (int level = 1; level < Depth; ++level) {
      deepest = deepest->AddNewArray(Variant::Null());
    }
    deepest->SetItem(Variant::Null(), u"bottom");
    root.reset(); // the deepest handle keeps the document
    EXPECT_EQ(deepest->JSON(), u"[\"bottom\"]");
  }
  // Roots made one by one and linked: each holds the next through its own store, and the
  // stores let go of each other one after another. Fewer levels, as each level is a
  // document of its own.
  auto top = std::make_shared<JsonNode>();
  std::shared_ptr<JsonNode> last = top;
  for (int level = 1; level < Depth / 4; ++level) {
    auto next = std::make_shared<JsonNode>();
    last->SetItem(u"next", Variant::FromObject(next));
    last = next;
  }
  last.reset();
  top.reset();
}

TEST(JsonStore, HandedOutNodesOutliveTheirDocument) {
  std::shared_ptr<JsonNode> items;
  std::weak_ptr<JsonNode> watch;
  {
    JsonNode document;
    auto ticket = document.AddNewArray(u"Tickets")->AddNewObject(Variant::Null());
    ticket->SetItem(u"folio", u"12");
    items = ticket->AddNewArray(u"articulos");
    items->AddNewObject(Variant::Null())->SetItem(u"nombre", u"CAF\u00C9");
    watch = ticket;
  }
  // The root is gone; what was handed out still reads, changes and writes. A handle
  // keeps its whole document's store, so the other nodes end only with the last handle.
  EXPECT_FALSE(watch.expired());
  items->AddNewObject(Variant::Null())->SetItem(u"nombre", u"T\u00C9");
  EXPECT_EQ(items->Count(), 2);
  EXPECT_EQ(items->JSON(), u"[{\"nombre\":\"CAF\u00C9\"},{\"nombre\":\"T\u00C9\"}]");
  std::weak_ptr<JsonNode> itemsWatch = items;
  items.reset();
  EXPECT_TRUE(itemsWatch.expired());
  EXPECT_TRUE(watch.expired());
}

TEST(JsonStore, NodesCanBeHeldByOtherDocumentsAndInTwoPlaces) {
  auto first = std::make_shared<JsonNode>();
  auto shared = first->AddNewObject(u"shared");
  shared->SetItem(u"n", Variant::Long(1));

  auto second = std::make_shared<JsonNode>();
  second->SetItem(u"x", Variant::FromObject(shared));
  second->SetItem(u"y", Variant::FromObject(shared)); // the same node twice
  first->SetItem(u"again", Variant::FromObject(shared));
  shared->SetItem(u"n", Variant::Long(2)); // shows everywhere it is held

  EXPECT_EQ(first->JSON(), u"{\"shared\":{\"n\":2},\"again\":{\"n\":2}}");
  EXPECT_EQ(second->JSON(), u"{\"x\":{\"n\":2},\"y\":{\"n\":2}}");
  EXPECT_EQ(NodeOf(second->Item(u"x")), shared);

  // Dropping one holder leaves the others intact, also once the first document is gone.
  first->Remove(u"shared");
  first.reset();
  shared.reset();
  second->Remove(u"x");
  EXPECT_EQ(second->JSON(), u"{\"y\":{\"n\":2}}");
  NodeOf(second->Item(u"y"))->SetItem(u"m", u"z");
  EXPECT_EQ(second->JSON(), u"{\"y\":{\"n\":2,\"m\":\"z\"}}");
}

TEST(JsonStore, DroppedValuesLeaveHeldNodesIntact) {
  struct Row {
    const char* name;
    void (*drop)(JsonNode& parent);
  };
  const Row rows[] = {
      {"removed by name", [](JsonNode& parent) { parent.Remove(u"child"); }},
      {"removed by position", [](JsonNode& parent) { parent.Remove(Variant::Long(1)); }},
      {"replaced", [](JsonNode& parent) { parent.SetItem(u"child", u"text"); }},
      {"parent cleared", [](JsonNode& parent) { parent.Clear(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    JsonNode root;
    auto parent = root.AddNewObject(u"parent");
    auto child = parent->AddNewObject(u"child");
    // Grandchildren never handed out go back to the store with their parent's slot...
    child->SetJSON(u"{\"list\":[1,{\"deep\":[\"text\",2.5]}],\"name\":\"x\"}");
    auto kept = child->AddNewArray(u"kept");
    kept->SetItem(Variant::Null(), u"still here");
    row.drop(*parent);
    // ...while what was handed out stays whole and usable, and the document goes on.
    for (int i = 0; i < 100; ++i) {
      parent->SetItem(u"filler" + FromAscii(std::to_string(i)), u"some text to take memory");
    }
    EXPECT_EQ(child->JSON(),
              u"{\"list\":[1,{\"deep\":[\"text\",2.5]}],\"name\":\"x\",\"kept\":[\"still here\"]}");
    child->Remove(u"list");
    EXPECT_EQ(kept->JSON(), u"[\"still here\"]");
  }
}
