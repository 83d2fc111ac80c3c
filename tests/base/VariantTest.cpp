#include "base/Variant.h"
#include "base/RuntimeError.h"

#include <gtest/gtest.h>

TEST(Variant, CarriesItsKindCode) {
  EXPECT_EQ(Variant().KindCode(), 0);
  EXPECT_EQ(Variant::Null().KindCode(), 1);
  EXPECT_EQ(Variant::Integer(0).KindCode(), 2);
  EXPECT_EQ(Variant::Double(1.5).KindCode(), 5);
  EXPECT_EQ(Variant::Date(0).KindCode(), 7);
  EXPECT_EQ(Variant(u"a").KindCode(), 8);
  EXPECT_EQ(Variant::Boolean(true).KindCode(), 11);
  EXPECT_EQ(Variant::FromDecimal(Decimal()).KindCode(), 14);
  EXPECT_EQ(Variant::OfKind(8192 + 8).KindCode(), 8200);
}

TEST(Variant, GivesTheTextForm) {
  EXPECT_EQ(Variant().ToText(), u"");
  EXPECT_EQ(Variant(u"ANA").ToText(), u"ANA");
  EXPECT_EQ(Variant::Double(116).ToText(), u"116");
  EXPECT_EQ(Variant::Long(-4).ToText(), u"-4");
  EXPECT_EQ(Variant::Boolean(true).ToText(), u"True");
  EXPECT_EQ(Variant::FromDecimal(Decimal::Parse(u"0.160")).ToText(), u"0.16");
  EXPECT_EQ(Variant::Currency(1234500).ToText(), u"123.45");
  // 10 January 2023 is day 44936 of the OLE calendar.
  EXPECT_EQ(Variant::Date(44936).ToText(), u"10/01/2023");
  EXPECT_EQ(Variant::Date(44936.5).ToText(), u"10/01/2023 12:00:00");
}

TEST(Variant, NullHasNoTextForm) {
  try {
    Variant::Null().ToText();
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), ErrorNumber::InvalidUseOfNull);
    EXPECT_EQ(error.Description(), u"Invalid use of Null");
  }
}

TEST(Variant, HoldsObjectsByReference) {
  struct Thing : Object {
    int value = 0;
  };
  auto thing = std::make_shared<Thing>();
  Variant held = Variant::FromObject(thing);
  held.ObjectAs<Thing>()->value = 5;
  EXPECT_EQ(thing->value, 5);
  EXPECT_EQ(Variant(u"x").ObjectAs<Thing>(), nullptr);
}
