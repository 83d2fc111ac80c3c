#pragma once

#include "base/RuntimeError.h"
#include "base/Text.h"
#include "json/JsonNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Runs `action` and checks that it raises the JsonNode error with exactly this number and
// description.
template <class Action>
void ExpectNodeError(Action&& action, int32_t number, TextView description) {
  try {
    action();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), number);
    EXPECT_EQ(ToUtf8(error.Source()), "JsonNode");
    EXPECT_EQ(ToUtf8(error.Description()), ToUtf8(description));
    return;
  }
  ADD_FAILURE() << "no error raised, expected " << number << " " << ToUtf8(description);
}

inline std::shared_ptr<JsonNode> NodeOf(const Variant& value) {
  return value.ObjectAs<JsonNode>();
}

// A document read from text, for tests that only care about the tree.
inline std::shared_ptr<JsonNode> Read(TextView text) {
  auto node = std::make_shared<JsonNode>();
  node->SetJSON(text);
  return node;
}
