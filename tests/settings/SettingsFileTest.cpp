#include "settings/SettingsFile.h"

#include "settings/INI.h"
#include "support/LogLines.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

using namespace std::chrono_literals;

constexpr char16_t Section[] = u"Fenquil";
constexpr char Mark[] = "\xEF\xBB\xBF";

Settings Start(const TempAppFolder& app) {
  Settings settings;
  ReadAndWriteBackSettings(
      app.File("config.ini"), Section, [] { return Text(u"cajero"); }, settings);
  return settings;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::string CompleteConfig(const std::string& timeSincMins) {
  return "[Fenquil]\r\nServicioActivo=1\r\nTimeSincMins=" + timeSincMins +
         "\r\nServerDB=(local)\r\nNameDB=master\r\nUserDB=cajero\r\nPwdDB=\r\n"
         "URLFenquil=http://facturacion.fenquil.mx/sinc_ticket.php\r\nVersionFenquil=1.0\r\n"
         "LlaveEmpresa=\r\nLlaveSucursal=\r\nsistema=Vortela\r\nProdClave=90101501\r\n"
         "UnidadClave=E48\r\nsinc_tickets=5\r\nid_Sucursal=1\r\nredondeo=6\r\nMetodoPago=PUE\r\n"
         "CertificadoRaiz=\r\n";
}

// Notepad's "UTF-8 with BOM": the mark must neither hide the section (all defaults, the
// password gone) nor make the write-back add a second one.
TEST(ReadAndWriteBackSettings, AFileWithTheUtf8MarkKeepsItsSettingsAndItsOneSection) {
  TempAppFolder app;
  app.WriteBytes("config.ini", std::string(Mark) + "[Fenquil]\r\nPwdDB=Contrase\xC3\xB1"
                                                   "a9\r\n"
                                                   "Sistema=Plendor\r\nsinc_tickets=8\r\n");

  const Settings settings = Start(app);

  EXPECT_EQ(settings.PwdDB, u"Contraseña9");
  EXPECT_EQ(settings.Sistema, u"Plendor");
  EXPECT_EQ(settings.sinc_tickets, 8);
  const std::string after = app.ReadBytes("config.ini");
  EXPECT_EQ(after.rfind(Mark, 0), 0u) << "the file stays UTF-8 with its mark";
  EXPECT_EQ(Occurrences(after, "[Fenquil]"), 1u) << after;
  EXPECT_EQ(Occurrences(after, "PwdDB=Contrase\xC3\xB1"
                               "a9\r\n"),
            1u)
      << after;
  EXPECT_EQ(Occurrences(after, "MetodoPago=PUE\r\n"), 1u) << after;
  // A second start reads what the first wrote.
  EXPECT_EQ(Start(app).PwdDB, u"Contraseña9");
}

// Text as UTF-16 in the given byte order, with its mark, as Notepad saves "Unicode".
std::string Utf16(const std::u16string& text, bool littleEndian) {
  std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
  }
  return bytes;
}

// Notepad's "Unicode", in either byte order: the settings are read, a complete file is not
// touched, and a write-back stays UTF-16 in the same order with one section.
TEST(ReadAndWriteBackSettings, AUtf16FileKeepsItsSettingsAndItsBytes) {
  for (const bool littleEndian : {true, false}) {
    SCOPED_TRACE(littleEndian ? "little endian" : "big endian");
    std::u16string complete;
    for (const char c : CompleteConfig("0.5")) {
      complete += static_cast<char16_t>(c);
    }
    complete.replace(complete.find(u"PwdDB="), 6, u"PwdDB=Contrase\u00F1a\U0001F511");
    complete.replace(complete.find(u"master"), 6, u"facturaci\u00F3n");
    TempAppFolder app;
    app.WriteBytes("config.ini", Utf16(complete, littleEndian));

    const Settings settings = Start(app);
    EXPECT_EQ(settings.PwdDB, u"Contrase\u00F1a\U0001F511");
    EXPECT_EQ(settings.NameDB, u"facturaci\u00F3n");
    EXPECT_EQ(app.ReadBytes("config.ini"), Utf16(complete, littleEndian));

    const std::u16string partial = u"[Fenquil]\r\nPwdDB=Contrase\u00F1a\r\nsistema=Plendor\r\n";
    app.WriteBytes("config.ini", Utf16(partial, littleEndian));
    EXPECT_EQ(Start(app).Sistema, u"Plendor");
    const std::string after = app.ReadBytes("config.ini");
    EXPECT_TRUE(after.starts_with(Utf16(partial, littleEndian))) << "kept lines stay as they were";
    EXPECT_NE(after.find(Utf16(u"MetodoPago=PUE\r\n", littleEndian).substr(2)), std::string::npos);
    EXPECT_EQ(Start(app).PwdDB, u"Contrase\u00F1a");
  }
}

// A file that claims UTF-16 but cannot be: the defaults run, the file is left exactly as it
// was for the operator to put right, and the log says why.
TEST(ReadAndWriteBackSettings, AUtf16FileThatCannotBeUnderstoodIsLeftAloneAndLogged) {
  struct Row {
    const char* name;
    std::string bytes;
    const char16_t* reason;
  };
  const Row rows[] = {
      {"odd number of bytes", Utf16(u"[Fenquil]\r\nsistema=Plendor\r\n", true) + "x",
       u"UTF-16 con un n\u00FAmero impar de bytes"},
      {"half of a surrogate pair", Utf16(u"[Fenquil]\r\nPwdDB=\xD83D\r\n", false),
       u"UTF-16 con la mitad de un par sustituto en la posici\u00F3n 18"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LogLines log;
    TempAppFolder app;
    app.WriteBytes("config.ini", row.bytes);

    EXPECT_EQ(Start(app).Sistema, u"Vortela");

    EXPECT_EQ(app.ReadBytes("config.ini"), row.bytes);
    EXPECT_EQ(log.Messages(), (std::vector<Text>{u"No fue posible entender " +
                                                 app.File("config.ini") + u": " + row.reason}));
  }
}

// An unchanged file is not written at all: set an hour back, a rewrite would show.
TEST(ReadAndWriteBackSettings, AFileThatHoldsTheValuesInEffectIsNotTouched) {
  TempAppFolder app;
  app.WriteBytes("config.ini", CompleteConfig("0.5"));
  const auto config = app.Path() / "config.ini";
  const auto anHourAgo = std::filesystem::last_write_time(config) - 1h;
  std::filesystem::last_write_time(config, anHourAgo);

  Start(app);

  EXPECT_EQ(std::filesystem::last_write_time(config), anHourAgo);
  EXPECT_EQ(app.ReadBytes("config.ini"), CompleteConfig("0.5"));
}

// The new text replaces the old file as a whole: another name for the old file (a hard
// link) still shows the old text, so the old file was never written into, and no temporary
// file stays behind.
TEST(ReadAndWriteBackSettings, AChangedValueIsWrittenInOnePiece) {
  TempAppFolder app;
  const std::string before = CompleteConfig("2 min");
  app.WriteBytes("config.ini", before);
  std::filesystem::permissions(app.Path() / "config.ini", std::filesystem::perms(0640));
  std::filesystem::create_hard_link(app.Path() / "config.ini", app.Path() / "anterior.ini");

  EXPECT_EQ(Start(app).TimeSincMins, u"2");

  EXPECT_EQ(app.ReadBytes("config.ini"), CompleteConfig("2"));
  EXPECT_EQ(app.ReadBytes("anterior.ini"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.Path()),
                          std::filesystem::directory_iterator()),
            2);
#ifndef _WIN32
  // The operator's choice of mode stays; Windows keeps the old file's ACL.
  EXPECT_EQ(std::filesystem::status(app.Path() / "config.ini").permissions(),
            std::filesystem::perms(0640));
#endif
}

#ifndef _WIN32
// A disk that fills up halfway through the new text: the old file stays whole and the
// half-written temporary file goes. The process's file size limit stands for the full disk.
TEST(ReadAndWriteBackSettings, AWriteThatCannotBeDoneLeavesTheOldFileWhole) {
  TempAppFolder app;
  const std::string before = "[Fenquil]\r\nPwdDB=secreto\r\n";
  app.WriteBytes("config.ini", before);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit full{before.size() + 10, limit.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);

  const Settings settings = Start(app);

  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(settings.PwdDB, u"secreto");
  EXPECT_EQ(app.ReadBytes("config.ini"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app.Path()),
                          std::filesystem::directory_iterator()),
            1);
}
#endif

TEST(ReadAndWriteBackSettings, AnOverflowEndsTheReadBeforeTheFileIsTouched) {
  TempAppFolder app;
  const std::string before = "[Fenquil]\r\nTimeSincMins=2 min\r\nsinc_tickets=40000\r\n";
  app.WriteBytes("config.ini", before);
  Settings settings;

  EXPECT_ANY_THROW(ReadAndWriteBackSettings(
      app.File("config.ini"), Section, [] { return Text(u"cajero"); }, settings));

  EXPECT_EQ(app.ReadBytes("config.ini"), before);
  // The keys before the one that overflowed were read, as start-up's fields are.
  EXPECT_EQ(settings.TimeSincMins, u"2");
  EXPECT_EQ(settings.MetodoPago, u"");
}

// What the settings window saves: the password protected for this machine where the system
// offers it (PwdDB emptied), in the clear elsewhere; the next start reads it back without
// writing it out, and a PwdDB written by hand afterwards still wins.
TEST(SaveSettings, KeepsThePasswordProtectedWhereTheSystemCanAndAHandWrittenOneStillWins) {
  TempAppFolder app;
  app.WriteBytes("config.ini", "; caja principal\r\n[Fenquil]\r\nPwdDB=viejo\r\n");
  Settings settings = Start(app);
  ASSERT_EQ(settings.PwdDB, u"viejo");
  settings.PwdDB = u"nuevo";

  ASSERT_TRUE(SaveSettings(app.File("config.ini"), Section, settings));

  std::string saved = app.ReadBytes("config.ini");
  EXPECT_EQ(saved.rfind("; caja principal\r\n", 0), 0u) << "lines it does not know are kept";
#ifdef _WIN32
  EXPECT_EQ(saved.find("nuevo"), std::string::npos) << saved;
  EXPECT_NE(saved.find("PwdDB=\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("PwdDBProtegida="), std::string::npos) << saved;
#else
  EXPECT_NE(saved.find("PwdDB=nuevo\r\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("PwdDBProtegida"), std::string::npos) << saved;
#endif
  EXPECT_EQ(Start(app).PwdDB, u"nuevo");
  EXPECT_EQ(app.ReadBytes("config.ini"), saved) << "the start's write-back changes nothing";

  INI::WriteIniValue(app.File("config.ini"), Section, u"PwdDB", u"amano");
  EXPECT_EQ(Start(app).PwdDB, u"amano");
}

TEST(ReadAndWriteBackSettings, AProtectedPasswordThatCannotBeReadHereIsReported) {
  TempAppFolder app;
  app.WriteBytes("config.ini", "[Fenquil]\r\nPwdDB=\r\nPwdDBProtegida=01000000D08C9DDF\r\n");
  Settings settings;

  const SettingsReading reading = ReadAndWriteBackSettings(
      app.File("config.ini"), Section, [] { return Text(u"cajero"); }, settings);

  EXPECT_TRUE(reading.protectedPasswordUnreadable);
  EXPECT_EQ(settings.PwdDB, u"");
}

} // namespace
