#include "log/Log.h"
#include "log/Logger.h"

#include "base/RuntimeError.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace {

using platform::LocalDateTime;

// The program's log in a temporary folder with a scripted clock; every call of the clock
// takes the next moment, the last one repeating.
class LogTest : public testing::Test {
protected:
  void SetUp() override { SetMoments({{2026, 12, 14, 17, 5, 9}}); }
  void SetMoments(std::deque<LocalDateTime> moments) {
    log.SetClock([moments]() mutable {
      const LocalDateTime now = moments.front();
      if (moments.size() > 1) {
        moments.pop_front();
      }
      return now;
    });
  }

  // Adds raw bytes at the end of today's file, as a line written in pieces would.
  void AppendBytes(const std::string& bytes) const {
    std::ofstream stream(app.Path() / "log_20261214.log", std::ios::binary | std::ios::app);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  TempAppFolder app;
  Log::Logger log{app.Folder()};
  Log::ProgramLogScope programLog{log};
  std::vector<Text> messages;
  Log::HookList<const Text&>::Registration messageBox =
      log.ShowMessagesWith([this](const Text& message) { messages.push_back(message); });
};

TEST_F(LogTest, WritesDateTimeBlankMessageAndCrLfInCallOrder) {
  Log::WriteLog(u"Servicio Detenido");
  Log::WriteLog(u"Se inicia sincronización de 3 tickets");
  Log::WriteLog(u"Servicio Activo");

  EXPECT_EQ(app.ReadBytes("log_20261214.log"),
            "14/12/2026 17:05:09 Servicio Detenido\r\n"
            "14/12/2026 17:05:09 Se inicia sincronizaci\xF3n de 3 tickets\r\n"
            "14/12/2026 17:05:09 Servicio Activo\r\n");
}

TEST_F(LogTest, PadsSingleDigitsAndUsesTheTwentyFourHourClock) {
  SetMoments({{2023, 1, 1, 0, 0, 0}, {2023, 1, 1, 23, 4, 5}});
  Log::WriteLog(u"x");

  EXPECT_EQ(app.ReadBytes("log_20230101.log"), "01/01/2023 23:04:05 x\r\n");
}

TEST_F(LogTest, NamesTheFileBeforeTakingTheTimeStamp) {
  // The name is taken at 23:59:59, the stamp a moment later on the next day.
  SetMoments({{2023, 1, 10, 23, 59, 59}, {2023, 1, 11, 0, 0, 0}});
  Log::WriteLog(u"medianoche");

  EXPECT_EQ(app.ReadBytes("log_20230110.log"), "11/01/2023 00:00:00 medianoche\r\n");
  EXPECT_FALSE(app.Exists("log_20230111.log"));
}

TEST_F(LogTest, LogsEachDatabaseErrorAsNumberDescriptionAndStateRunTogether) {
  Log::LogDatabaseErrors({});
  EXPECT_FALSE(app.Exists("log_20261214.log"));

  Log::LogDatabaseErrors({{18456, u"Login failed for user 'sa'.", u"28000"},
                          {-1, u"[unixODBC]Data source name not found", u"IM002"}});
  EXPECT_EQ(app.ReadBytes("log_20261214.log"),
            "14/12/2026 17:05:09 18456Login failed for user 'sa'.28000\r\n"
            "14/12/2026 17:05:09 -1[unixODBC]Data source name not foundIM002\r\n");
}

TEST_F(LogTest, ReadTodayLogBeginsANewDayWithOneEmptyLine) {
  app.WriteBytes("log_20261213.log", "13/12/2026 10:00:00 ayer\r\n");

  EXPECT_EQ(Log::ReadTodayLog(), u"");
  EXPECT_EQ(app.ReadBytes("log_20261214.log"), "\r\n");

  Log::WriteLog(u"hoy");
  EXPECT_EQ(Log::ReadTodayLog(), u"\n14/12/2026 17:05:09 hoy");
}

TEST_F(LogTest, ReadTodayLogGivesOneRowPerLine) {
  struct Row {
    const char* name;
    std::string file;
    Text box;
  };
  const Row rows[] = {
      {"crlf lines", "a\r\nb\r\n", u"a\nb"},
      {"carriage return alone ends a line", "a\rb\r", u"a\nb"},
      {"last line without an end", "a\r\nb", u"a\nb"},
      {"empty lines kept", "\r\n\r\na\r\n", u"\n\na"},
      {"empty file", "", u""},
      {"ansi bytes", "facturaci\xF3n \x80\r\n", u"facturación €"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app.WriteBytes("log_20261214.log", row.file);
    EXPECT_EQ(Log::ReadTodayLog(), row.box);
  }
}

TEST_F(LogTest, MessageWithCarriageReturnComesBackAsTwoRows) {
  Log::WriteLog(u"primera\rsegunda");

  EXPECT_EQ(Log::ReadTodayLog(), u"14/12/2026 17:05:09 primera\nsegunda");
}

// The activity box as the shell keeps it: a start-over replaces the text, anything else is
// added at its end.
class FollowedBox {
public:
  explicit FollowedBox(Log::Logger& log) : reader_(log) {}

  Log::TodayLogReader::Change Reload() {
    Log::TodayLogReader::Update update = reader_.Read();
    if (update.change == Log::TodayLogReader::Change::StartOver) {
      text = update.text;
    } else {
      text += update.text;
    }
    return update.change;
  }

  Text text;

private:
  Log::TodayLogReader reader_;
};

// Whatever the pieces in which the day's file grows, the followed box shows what a reading
// of the whole file shows: lines broken across reads, a CR LF split between two reads,
// empty lines, a message holding a CR, and Windows-1252 characters.
TEST_F(LogTest, TodayLogReaderFollowsTheFileWhereverItIsCut) {
  const std::string day =
      "\r\n14/12/2026 17:05:09 a\r\n\r\nb\rc\n d\r\r\nfacturaci\xF3n \x80\r\nfin";
  for (size_t first = 0; first <= day.size(); ++first) {
    for (size_t second = first; second <= day.size(); second += 3) {
      SCOPED_TRACE("cut at " + std::to_string(first) + " and " + std::to_string(second));
      app.WriteBytes("log_20261214.log", "");
      FollowedBox box(log);
      EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::StartOver);
      for (const auto& [from, to] :
           {std::pair{size_t{0}, first}, std::pair{first, second}, std::pair{second, day.size()}}) {
        AppendBytes(day.substr(from, to - from));
        EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::Append);
        ASSERT_EQ(box.text, Log::ReadTodayLog());
      }
    }
  }
}

TEST_F(LogTest, TodayLogReaderStartsOverOnANewDayAndOnAFileThatShrank) {
  FollowedBox box(log);
  EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::StartOver);
  EXPECT_EQ(box.text, u"") << "a missing file begins the day with one empty line";
  EXPECT_EQ(app.ReadBytes("log_20261214.log"), "\r\n");
  Log::WriteLog(u"uno");
  Log::WriteLog(u"dos");
  EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::Append);
  EXPECT_EQ(box.text, u"\n14/12/2026 17:05:09 uno\n14/12/2026 17:05:09 dos");

  app.WriteBytes("log_20261214.log", "corto\r\n");
  EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::StartOver);
  EXPECT_EQ(box.text, u"corto");

  SetMoments({{2026, 12, 15, 0, 0, 1}});
  EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::StartOver);
  EXPECT_EQ(box.text, u"");
  Log::WriteLog(u"nuevo dia");
  EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::Append);
  EXPECT_EQ(box.text, u"\n15/12/2026 00:00:01 nuevo dia");
  EXPECT_EQ(box.Reload(), Log::TodayLogReader::Change::Append);
  EXPECT_EQ(box.text, Log::ReadTodayLog());
}

TEST_F(LogTest, CreatesAMissingLogFolderWithEveryLevel) {
  // Native separators: the log walks the path by the OS's own separator.
  const Text nested = (app.Path() / "uno" / "dos" / "tres").u16string();
  log.SetFolder(nested);

  Log::WriteLog(u"x");

  EXPECT_EQ(app.ReadBytes("uno/dos/tres/log_20261214.log"), "14/12/2026 17:05:09 x\r\n");
  EXPECT_TRUE(messages.empty());
}

TEST_F(LogTest, FolderThatCannotBeCreatedShowsTheMessageBoxThenTheReadFails) {
  app.WriteBytes("ocupado", "a file where the folder should be");
  const Text blocked = app.File("ocupado") + u"/logs";
  log.SetFolder(blocked);

  Log::WriteLog(u"x");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], u"Error en bitacora al crear el directorio " + blocked);

  // ReadTodayLog checks the folder itself, and again when it opens the day's new file.
  EXPECT_THROW(Log::ReadTodayLog(), RuntimeError);
  EXPECT_EQ(messages.size(), 3u);
}

// The message box runs an event loop of its own, in which a tick writes lines of its own, on
// the window's thread or, through the database, on another. The box is therefore handed over
// only once the line's work is done: a line written meanwhile from any thread goes through.
TEST_F(LogTest, TheFolderMessageIsHandedOverWithTheLogFree) {
  app.WriteBytes("ocupado", "");
  log.SetFolder(app.File("ocupado") + u"/logs");
  // Outside the hook, so that a log still locked fails the test instead of hanging it.
  std::future<void> written;
  bool otherThreadWrote = false;
  const std::thread::id testThread = std::this_thread::get_id();
  const auto box = log.ShowMessagesWith([&](const Text&) {
    // The other thread's line cannot create the folder either and asks for a box of its own,
    // on its own thread; only the box of this thread's line is the one under test.
    if (std::this_thread::get_id() != testThread || written.valid()) {
      return;
    }
    written = std::async(std::launch::async, [] { Log::WriteLog(u"del hilo de trabajo"); });
    otherThreadWrote = written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  const auto handler = log.HandleUnwrittenLines([](const Text&) {});

  testing::internal::CaptureStderr();
  Log::WriteLog(u"x");
  testing::internal::GetCapturedStderr();

  EXPECT_TRUE(otherThreadWrote);
  EXPECT_EQ(log.KeptLineCount(), 2u);
}

// A line the file does not take must not stop what it reports on: it goes to standard error
// and to the window's handler, and is kept; the next line that reaches the file writes the
// kept ones first, in order, and one line that says when the log was unavailable.
TEST_F(LogTest, ALineThatCannotBeWrittenIsReportedKeptAndWrittenLater) {
  struct Row {
    const char* name;
    std::function<void()> block;
    std::function<void()> unblock;
  };
  const std::filesystem::path today = app.Path() / "log_20261214.log";
  const Row rows[] = {
      {"a folder in place of today's file", [&] { std::filesystem::create_directory(today); },
       [&] { std::filesystem::remove(today); }},
      {"a log folder that cannot be created",
       [&] { log.SetFolder(app.File("ocupado") + u"/logs"); },
       [&] { log.SetFolder(app.Folder()); }},
  };
  app.WriteBytes("ocupado", "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetMoments({{2026, 12, 14, 17, 5, 9}});
    std::vector<Text> unwritten;
    const auto handler =
        log.HandleUnwrittenLines([&unwritten](const Text& line) { unwritten.push_back(line); });
    row.block();
    testing::internal::CaptureStderr();
    Log::WriteLog(u"Se manda exitosamente el ticket folio:1, codigo:A");
    Log::WriteLogOrReport(u"Error desconocido en Timer");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "14/12/2026 17:05:09 Se manda exitosamente el ticket folio:1, codigo:A\n"
              "14/12/2026 17:05:09 Error desconocido en Timer\n");
    EXPECT_EQ(
        unwritten,
        (std::vector<Text>{u"14/12/2026 17:05:09 Se manda exitosamente el ticket folio:1, codigo:A",
                           u"14/12/2026 17:05:09 Error desconocido en Timer"}));

    EXPECT_EQ(log.KeptLineCount(), 2u);

    row.unblock();
    SetMoments({{2026, 12, 14, 17, 20, 0}});
    testing::internal::CaptureStderr();
    Log::WriteLog(u"de vuelta");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(unwritten.size(), 2u);
    EXPECT_EQ(app.ReadBytes("log_20261214.log"),
              "14/12/2026 17:05:09 Se manda exitosamente el ticket folio:1, codigo:A\r\n"
              "14/12/2026 17:05:09 Error desconocido en Timer\r\n"
              "14/12/2026 17:20:00 Bitacora no disponible del 14/12/2026 17:05:09 al "
              "14/12/2026 17:20:00\r\n"
              "14/12/2026 17:20:00 de vuelta\r\n");
    EXPECT_EQ(log.KeptLineCount(), 0u);
    std::filesystem::remove(today);
  }
}

// The status line names the latest failure, so the log must tell failures from progress,
// the driver's errors included, whatever their wording.
TEST_F(LogTest, TellsTheObserverOfEveryErrorLineAndOfNoOther) {
  std::vector<Text> errors;
  auto observer = log.ObserveErrorLines([&errors](const Log::ErrorLine& line) {
    EXPECT_EQ(line.at.second, 9);
    errors.push_back(line.message);
  });
  Log::WriteLog(u"Servicio Activo");
  Log::WriteLog(u"Se inicia sincronización de 3 tickets");
  Log::WriteLog(u"No fue posible conectar con el servidor: Connection is timed out");
  Log::WriteLogOrReport(u"Error desconocido en Timer");
  Log::WriteLog(u"Este programa no es compatible con el sistema Otro");
  Log::LogDatabaseErrors({{5, u"database is locked", u"HY000"}});
  Log::WriteLog(u"Se manda exitosamente el ticket folio:1, codigo:A");
  observer.Reset();
  Log::WriteLog(u"No fue posible enviar datos: ");

  EXPECT_EQ(errors, (std::vector<Text>{
                        u"No fue posible conectar con el servidor: Connection is timed out",
                        u"Error desconocido en Timer",
                        u"Este programa no es compatible con el sistema Otro",
                        u"5database is lockedHY000",
                    }));
}

// The window's thread and the database's worker may write at the same moment; every line
// must still reach the file whole.
TEST_F(LogTest, LinesWrittenFromSeveralThreadsAtOnceStayWhole) {
  constexpr int PerThread = 200;
  const auto writeMany = [](const Text& message) {
    for (int i = 0; i < PerThread; ++i) {
      Log::WriteLog(message);
    }
  };
  std::thread worker(writeMany, Text(u"del hilo de trabajo ") + Text(300, u'w'));
  writeMany(Text(u"de la ventana ") + Text(300, u'v'));
  worker.join();

  const std::string file = app.ReadBytes("log_20261214.log");
  const std::string workerLine =
      "14/12/2026 17:05:09 del hilo de trabajo " + std::string(300, 'w') + "\r\n";
  const std::string windowLine =
      "14/12/2026 17:05:09 de la ventana " + std::string(300, 'v') + "\r\n";
  EXPECT_EQ(file.size(), PerThread * (workerLine.size() + windowLine.size()));
  size_t whole = 0;
  for (size_t at = 0; at < file.size();) {
    const std::string& line =
        file.compare(at, workerLine.size(), workerLine) == 0 ? workerLine : windowLine;
    if (file.compare(at, line.size(), line) != 0) {
      break;
    }
    ++whole;
    at += line.size();
  }
  EXPECT_EQ(whole, 2u * PerThread);
}

TEST(DirectoryLevels, SkipsTheDriveOrServerPartAndDropsTrailingSeparators) {
  struct Row {
    const char* name;
    Text path;
    Log::PathStyle style;
    std::vector<Text> levels;
  };
  using Log::PathStyle;
  const Row rows[] = {
      {"drive path", u"C:\\Tarvel\\logs", PathStyle::Windows, {u"C:\\Tarvel", u"C:\\Tarvel\\logs"}},
      {"drive path with trailing separator", u"C:\\Tarvel\\", PathStyle::Windows, {u"C:\\Tarvel"}},
      {"drive root", u"C:\\", PathStyle::Windows, {}},
      {"network path",
       u"\\\\pos\\compartido\\logs",
       PathStyle::Windows,
       {u"\\\\pos", u"\\\\pos\\compartido", u"\\\\pos\\compartido\\logs"}},
      {"relative windows path", u"logs\\2026", PathStyle::Windows, {u"logs", u"logs\\2026"}},
      {"posix absolute path",
       u"/opt/fenquil/logs",
       PathStyle::Posix,
       {u"/opt", u"/opt/fenquil", u"/opt/fenquil/logs"}},
      {"posix path with a colon is no drive", u"/a:b/c", PathStyle::Posix, {u"/a:b", u"/a:b/c"}},
      {"posix root", u"/", PathStyle::Posix, {}},
      {"empty", u"", PathStyle::Posix, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Log::DirectoryLevels(row.path, row.style), row.levels);
  }
}

TEST(CreateDirectoryPath, CreatesMissingLevelsAndLeavesExistingOnesAlone) {
  TempAppFolder app;
  const Text existing = app.Folder();
  EXPECT_TRUE(Log::CreateDirectoryPath(existing));

  const Text nested = (app.Path() / "a" / "b" / "c").u16string();
  EXPECT_TRUE(Log::CreateDirectoryPath(nested));
  EXPECT_TRUE(std::filesystem::is_directory(app.Path() / "a" / "b" / "c"));

  app.WriteBytes("archivo", "");
  EXPECT_FALSE(Log::CreateDirectoryPath((app.Path() / "archivo" / "x").u16string()));
}

} // namespace
