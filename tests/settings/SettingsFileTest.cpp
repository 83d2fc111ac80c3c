#include "settings/SettingsFile.h"

#include "settings/INI.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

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
  std::filesystem::create_hard_link(app.Path() / "config.ini", app.Path() / "anterior.ini");

  EXPECT_EQ(Start(app).TimeSincMins, u"2");

  EXPECT_EQ(app.ReadBytes("config.ini"), CompleteConfig("2"));
  EXPECT_EQ(app.ReadBytes("anterior.ini"), before);
  EXPECT_FALSE(app.Exists("config.ini.tmp"));
#ifndef _WIN32
  // Windows keeps the folder's inherited permissions, which several users of one POS
  // machine may need; there the password is protected by the folder's rights.
  EXPECT_EQ(std::filesystem::status(app.Path() / "config.ini").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

TEST(ReadAndWriteBackSettings, AWriteThatCannotBeDoneLeavesTheOldFileWhole) {
  TempAppFolder app;
  const std::string before = "[Fenquil]\r\nPwdDB=secreto\r\n";
  app.WriteBytes("config.ini", before);
  // The temporary file's name is taken by a folder, so the new text has nowhere to go.
  std::filesystem::create_directory(app.Path() / "config.ini.tmp");

  const Settings settings = Start(app);

  EXPECT_EQ(settings.PwdDB, u"secreto");
  EXPECT_EQ(app.ReadBytes("config.ini"), before);
}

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

} // namespace
