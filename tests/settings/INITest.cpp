/*
 * Exercises INI::ReadIniValue and INI::WriteIniValue on real files inside a TempAppFolder, so that
 * no test depends on what another left behind. Table rows give the file's raw bytes before a call
 * and the value or bytes expected after it; the file is put there by the test itself, not by the
 * code under test. Reads are judged by the text they return, writes mostly by the exact bytes on
 * disk, which also pins encoding, line ends and untouched lines. The later tests look at what
 * surrounds the text: mode, owner, leftover files, links and a missing folder.
 */
#include "settings/INI.h"

#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr char16_t Section[] = u"Fenquil";
// NUL bytes, bytes of no letter, a header without its bracket, keys without names.
constexpr char BinaryJunk[] = "\0\xFF[\x01\n=\x80\r\r\n[Fenquil\n\0=\0";

TEST(ReadIniValue, FindsKeysWithoutRegardToCaseAndFallsBackToTheDefault) {
  struct Row {
    const char* name;
    std::optional<std::string> file; // nothing: no file at all
    Text key;
    Text expected;
  };
  // Longer than INI::MaxValueLength: the row that uses it expects exactly that many characters
  // back, not an empty value or the default.
  const std::string longValue(20000, 'x');
  // The UTF-16 rows pass their length (34 and 28 bytes) because the text holds NUL bytes; without
  // it the little endian string would end after its mark and the bracket, 3 bytes in. Its last
  // four bytes, 3D D8 11 DD, are the units D83D DD11, the surrogate pair of U+1F511.
  const Row rows[] = {
      {"no file", std::nullopt, u"Sistema", u"defecto"},
      {"no section", "[Otro]\r\nSistema=kimbraq\r\n", u"Sistema", u"defecto"},
      {"no key", "[Fenquil]\r\nNameDB=pos\r\n", u"Sistema", u"defecto"},
      {"empty value", "[Fenquil]\r\nSistema=\r\n", u"Sistema", u""},
      {"section and key in other case", "[FENQUIL]\r\nsistema=plendor\r\n", u"Sistema", u"plendor"},
      {"blanks around the header and the key", "  [ Fenquil ]  \r\n  Sistema\t= x\r\n", u"Sistema",
       u" x"},
      {"value taken exactly", "[Fenquil]\r\nURLFenquil=\"http://a/b?c=d\" \r\n", u"URLFenquil",
       u"\"http://a/b?c=d\" "},
      {"line feeds only and no final end", "[Fenquil]\nA=1\nSistema=kimbraq", u"Sistema",
       u"kimbraq"},
      {"key of a later section is not ours", "[Fenquil]\r\nA=1\r\n[Otro]\r\nSistema=x\r\n",
       u"Sistema", u"defecto"},
      {"first of two equal keys", "[Fenquil]\r\nSistema=uno\r\nsistema=dos\r\n", u"Sistema",
       u"uno"},
      {"comment is no key", "[Fenquil]\r\n;Sistema=x\r\n", u"Sistema", u"defecto"},
      {"ansi value", "[Fenquil]\r\nNameDB=Facturaci\xF3n\r\n", u"NameDB", u"Facturación"},
      {"long value cut", "[Fenquil]\r\nPwdDB=" + longValue + "\r\n", u"PwdDB",
       Text(INI::MaxValueLength, u'x')},
      {"binary junk", std::string(std::begin(BinaryJunk), std::end(BinaryJunk) - 1), u"Sistema",
       u"defecto"},
      {"utf-8 with its mark", "\xEF\xBB\xBF[Fenquil]\r\nNameDB=Facturaci\xC3\xB3n\r\n", u"NameDB",
       u"Facturación"},
      {"utf-16 little endian with its mark",
       std::string("\xFF\xFE[\0F\0e\0n\0q\0u\0i\0l\0]\0\r\0\n\0A\0=\0\xF3\0\x3D\xD8\x11\xDD", 34),
       u"A", u"\u00F3\U0001F511"},
      {"utf-16 big endian with its mark",
       std::string("\xFE\xFF\0[\0F\0e\0n\0q\0u\0i\0l\0]\0\n\0A\0=\x20\xAC", 28), u"A", u"\u20AC"},
      {"the mark only at the start", "\xEF\xBB\xBF\r\n[Fenquil]\r\nA=\xEF\xBB\xBFx\r\n", u"A",
       u"\uFEFFx"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempAppFolder app;
    // An empty string here would still create a file, so only nullopt tests the missing one.
    if (row.file) {
      app.WriteBytes("config.ini", *row.file);
    }
    // The default is a word that no row's file contains, which tells a missing key ("defecto")
    // from a key with an empty value ("").
    EXPECT_EQ(INI::ReadIniValue(app.File("config.ini"), Section, row.key, u"defecto"),
              row.expected);
  }
}

TEST(WriteIniValue, CreatesOrReplacesTheKeyAndKeepsEveryOtherLine) {
  struct Write {
    Text key;
    Text value;
  };
  struct Row {
    const char* name;
    std::optional<std::string> before;
    std::vector<Write> writes;
    std::string after;
  };
  // Added lines end in CR LF, but an unfinished last line is closed with a line feed alone: "X=9"
  // becomes "X=9\n" before the new header. A file without a mark takes single ANSI bytes (€ is
  // 80), one with the UTF-8 mark takes UTF-8 (€ is E2 82 AC).
  const Row rows[] = {
      {"creates file and section",
       std::nullopt,
       {{u"A", u"1"}, {u"B", u""}},
       "[Fenquil]\r\nA=1\r\nB=\r\n"},
      {"replaces a value under the new spelling",
       "[fenquil]\r\nSistema=kimbraq\r\nB=2\r\n",
       {{u"sistema", u"plendor"}},
       "[fenquil]\r\nsistema=plendor\r\nB=2\r\n"},
      {"new key ends its section before the blank line",
       "; ajustes\r\n[Fenquil]\r\nA=1\r\n\r\n[Otro]\r\nX=9\r\n",
       {{u"B", u"2"}},
       "; ajustes\r\n[Fenquil]\r\nA=1\r\nB=2\r\n\r\n[Otro]\r\nX=9\r\n"},
      {"new section after the others",
       "[Otro]\r\nX=9",
       {{u"A", u"1"}},
       "[Otro]\r\nX=9\n[Fenquil]\r\nA=1\r\n"},
      {"other sections' equal keys untouched",
       "[Otro]\r\nA=9\r\n[Fenquil]\r\nA=1\r\n",
       {{u"A", u"2"}},
       "[Otro]\r\nA=9\r\n[Fenquil]\r\nA=2\r\n"},
      {"ansi bytes",
       std::nullopt,
       {{u"NameDB", u"Facturación €"}},
       "[Fenquil]\r\nNameDB=Facturaci\xF3n \x80\r\n"},
      {"utf-8 with its mark stays so",
       "\xEF\xBB\xBF[FENQUIL]\r\nA=1\r\n",
       {{u"a", u"ñ"}, {u"B", u"€"}},
       "\xEF\xBB\xBF[FENQUIL]\r\na=\xC3\xB1\r\nB=\xE2\x82\xAC\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempAppFolder app;
    if (row.before) {
      app.WriteBytes("config.ini", *row.before);
    }
    // The writes run in order on one file, so a later one meets the result of the earlier: in the
    // first row A=1 creates file and section, and B only adds its line.
    for (const Write& write : row.writes) {
      INI::WriteIniValue(app.File("config.ini"), Section, write.key, write.value);
    }
    EXPECT_EQ(app.ReadBytes("config.ini"), row.after);
  }
}

TEST(WriteIniValue, PlainKeyLinesReadBackExactlyWhatWasWritten) {
  TempAppFolder app;
  const Text file = app.File("config.ini");
  // Blanks, quotes and further equal signs must survive, and ";" or "[" must have no meaning once
  // they stand after "Valor=".
  const Text values[] = {u"",         u" plendor", u"trailing blank ", u"\"quoted\"",
                         u"'single'", u"a=b=c",    u";not a comment",  u"[not a section]",
                         u"ñandú €"};
  for (const Text& value : values) {
    SCOPED_TRACE(ToUtf8(value));
    // The file is shared by the whole loop, so the first value creates the key and the later ones
    // replace it.
    INI::WriteIniValue(file, Section, u"Valor", value);
    EXPECT_EQ(INI::ReadIniValue(file, Section, u"valor", u"defecto"), value);
  }
}

// A new settings file may hold the password, so only its owner reads it; a rewrite keeps
// whatever mode the operator gave the file since. No temporary file stays behind.
TEST(WriteIniValue, ANewFileIsItsOwnersAndARewriteKeepsTheModeWithNoTemporaryBehind) {
  struct Row {
    const char* name;
    std::optional<std::filesystem::perms> before; // nothing: no file yet
    std::filesystem::perms after;
  };
  using std::filesystem::perms;
  const Row rows[] = {
      {"a new file", std::nullopt, perms::owner_read | perms::owner_write},
      {"a file readable by all", perms(0644), perms(0644)},
      {"a file its group may write", perms(0660), perms(0660)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempAppFolder app;
    if (row.before) {
      app.WriteBytes("config.ini", "[Fenquil]\r\n");
      // Set explicitly after the file exists, so that the process's umask has no say in the
      // starting mode.
      std::filesystem::permissions(app.Path() / "config.ini", *row.before);
    }

    INI::WriteIniValue(app.File("config.ini"), Section, u"PwdDB", u"secreto");

    EXPECT_EQ(INI::ReadIniValue(app.File("config.ini"), Section, u"PwdDB", u""), u"secreto");
#ifndef _WIN32
    // Windows keeps the old file's ACL, or the folder's inherited one for a new file.
    EXPECT_EQ(std::filesystem::status(app.Path() / "config.ini").permissions(), row.after);
#endif
    // Counts the folder's entries: config.ini alone gives 1, a forgotten temporary file would give
    // 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.Path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

#ifndef _WIN32
// A file another user owns (the POS's service account, say) stays that user's after a
// rewrite by an administrator, instead of becoming the administrator's.
TEST(WriteIniValue, ARewriteKeepsTheFilesOwner) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  TempAppFolder app;
  app.WriteBytes("config.ini", "[Fenquil]\r\n");
  const std::string file = (app.Path() / "config.ini").string();
  // Root runs this test, so a file left with its writer's ids would show 0 instead of 65534.
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);

  INI::WriteIniValue(app.File("config.ini"), Section, u"A", u"1");

  // The word struct is needed because the function stat has the same name.
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  // The ids would also be unchanged had nothing been written, so the new key must be there too.
  EXPECT_EQ(app.ReadBytes("config.ini"), "[Fenquil]\r\nA=1\r\n");
}
#endif

#ifndef _WIN32
// A link planted where a fixed temporary name used to be must not lead the write elsewhere.
TEST(WriteIniValue, ALinkPlantedBesideTheFileIsNeverFollowed) {
  TempAppFolder app;
  app.WriteBytes("config.ini", "[Fenquil]\r\n");
  app.WriteBytes("otro", "intacto");
  // The link's target exists, so a write through the link would replace "intacto" and show.
  std::filesystem::create_symlink(app.Path() / "otro", app.Path() / "config.ini.tmp");

  INI::WriteIniValue(app.File("config.ini"), Section, u"A", u"1");

  EXPECT_EQ(app.ReadBytes("otro"), "intacto");
  // The planted link must not stop the write either.
  EXPECT_EQ(app.ReadBytes("config.ini"), "[Fenquil]\r\nA=1\r\n");
}
#endif

TEST(WriteIniValue, AFolderThatCannotTakeTheFileChangesNothingAndRaisesNothing) {
  TempAppFolder app;
  // The folder "falta" is never created, so the file has nowhere to go.
  const Text file = app.File("falta") + u"/config.ini";
  INI::WriteIniValue(file, Section, u"A", u"1");

  // The missing folder must not be made on the way, and the read that follows falls back to its
  // default.
  EXPECT_FALSE(app.Exists("falta"));
  EXPECT_EQ(INI::ReadIniValue(file, Section, u"A", u"defecto"), u"defecto");
}

} // namespace
