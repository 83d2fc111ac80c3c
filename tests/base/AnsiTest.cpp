/*
 * Pins the conversion between text and single-byte characters in both directions, down to the
 * fallback for characters without a byte.
 */
#include "base/Ansi.h"

#include <gtest/gtest.h>

TEST(Ansi, RoundTripsTheWholeCodePage) {
  std::string every;
  for (int b = 0; b < 256; ++b) {
    every += static_cast<char>(b);
  }
  EXPECT_EQ(ToAnsi(FromAnsi(every)), every);
}

TEST(Ansi, MapsSpanishTextAndTheEuroToTheirBytes) {
  EXPECT_EQ(ToAnsi(u"sincronización ñ €"), "sincronizaci\xF3n \xF1 \x80");
  EXPECT_EQ(FromAnsi("Facturaci\xF3n"), u"Facturación");
}

TEST(Ansi, ReplacesCharactersOutsideTheCodePageWithAQuestionMark) {
  // U+1F600 takes two UTF-16 units, hence two marks.
  EXPECT_EQ(ToAnsi(u"a\u4E2Db\U0001F600"), "a?b??");
}
