/*
 * Checks that a logon name of up to 24 characters comes through as text and that a longer one
 * gives an empty name, not a shortened one.
 */
#include "db/WindowsUserName.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsUserName, KeepsWhatFitsTheBufferOfTwentyFive) {
  struct Row {
    const char* name;
    std::string logonName;
    const char16_t* userName;
  };
  // The literal is split after \xf1 because the hex escape would otherwise take the following a as
  // another digit. The explicit length 5 keeps the NUL and what follows it in the string.
  const Row rows[] = {
      {"short", "cajero", u"cajero"},
      {"24 characters fit", std::string(24, 'u'), u"uuuuuuuuuuuuuuuuuuuuuuuu"},
      {"25 characters do not", std::string(25, 'u'), u""},
      {"far too long", std::string(300, 'u'), u""},
      {"empty", "", u""},
      {"ANSI letters",
       "Jos\xe9 Pe\xf1"
       "a",
       u"José Peña"},
      {"cut at a NUL", std::string("ab\0cd", 5), u"ab"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BaseDatos::UserNameFromLogon(row.logonName), row.userName);
  }
}

} // namespace
