// The built executable itself, copied alone into an empty folder and started as a user
// would start it: the window appears, config.ini is completed, the log fills on each tick,
// a second copy ends silently, and closing the window ends the program at once.

#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Owns a started process and ends it if the test does not get that far.
class Program {
public:
  Program(const std::filesystem::path& executable, const std::filesystem::path& folder) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + executable.wstring() + L"\"";
    started_ = CreateProcessW(executable.wstring().c_str(), commandLine.data(), nullptr, nullptr,
                              FALSE, 0, nullptr, folder.wstring().c_str(), &startup, &info_);
  }
  ~Program() {
    if (!started_) {
      return;
    }
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(info_.hProcess, 1);
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return started_ != FALSE; }
  DWORD Id() const { return info_.dwProcessId; }
  // The exit code once the process has ended within the limit, else STILL_ACTIVE.
  DWORD WaitForExit(std::chrono::milliseconds limit) const {
    WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count()));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

private:
  PROCESS_INFORMATION info_{};
  BOOL started_ = FALSE;
};

struct Search {
  DWORD processId;
  HWND found;
};

HWND FindProgramWindow(DWORD processId) {
  Search search{processId, nullptr};
  EnumWindows(
      [](HWND window, LPARAM parameter) -> BOOL {
        auto* search = reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t caption[64] = {};
        GetWindowTextW(window, caption, 64);
        if (owner == search->processId && IsWindowVisible(window) &&
            std::wstring(caption) == L"Tarvel - Fenquil") {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

template <typename Done> bool WaitFor(std::chrono::milliseconds limit, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

std::string TodayLogName() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[32];
  std::snprintf(name, sizeof name, "log_%04u%02u%02u.log", now.wYear, now.wMonth, now.wDay);
  return name;
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) {
    ++lines;
  }
  return lines;
}

TEST(Win32Program, RunsAloneFromAnEmptyFolderAndEndsWhenItsWindowCloses) {
  TempAppFolder folder;
  const std::filesystem::path executable = folder.Path() / "ServicioFenquilTarvel.exe";
  std::filesystem::copy_file(FENQUIL_EXECUTABLE, executable);
  // A database that cannot be opened, a password that must never reach the log, and a
  // tick every 1.2 seconds.
  folder.WriteBytes("config.ini", "[Fenquil]\r\nTimeSincMins=0.02\r\nPwdDB=Secreta9\r\n"
                                  "NameDB=/no/such/folder/pos.db\r\n");

  Program program(executable, folder.Path());
  ASSERT_TRUE(program.Started());
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor(20s, [&] { return (window = FindProgramWindow(program.Id())) != nullptr; }))
      << "the window \"Tarvel - Fenquil\" appears";

  const std::string config = folder.ReadBytes("config.ini");
  for (const char* key : {"ServicioActivo=", "TimeSincMins=0.02", "ServerDB=(local)", "NameDB=",
                          "UserDB=", "PwdDB=Secreta9", "URLFenquil=http://", "VersionFenquil=1.0",
                          "LlaveEmpresa=", "LlaveSucursal=", "sistema=Vortela",
                          "ProdClave=90101501", "UnidadClave=E48", "sinc_tickets=5",
                          "id_Sucursal=1", "redondeo=6", "MetodoPago=PUE", "CertificadoRaiz="}) {
    EXPECT_NE(config.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(CountLines(config), 19u) << config;

  // The first line of a new day is empty; every tick adds the driver's diagnostics.
  const std::string log = TodayLogName();
  ASSERT_TRUE(WaitFor(20s, [&] { return CountLines(folder.ReadBytes(log)) >= 3; }));
  EXPECT_EQ(folder.ReadBytes(log).find("Secreta9"), std::string::npos);
  EXPECT_EQ(folder.ReadBytes(log).find("Error desconocido"), std::string::npos);

  {
    SCOPED_TRACE("a second copy");
    Program second(executable, folder.Path());
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitForExit(20s), 0u);
  }

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program.WaitForExit(5s), 0u) << "closing the window ends the program";
}

// Two copies started at the same moment (a Run key and a Startup shortcut): exactly one
// keeps running, the other ends silently, every time.
TEST(Win32Program, OfTwoCopiesStartedTogetherExactlyOneKeepsRunning) {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempAppFolder one;
    TempAppFolder two;
    for (const TempAppFolder* folder : {&one, &two}) {
      std::filesystem::copy_file(FENQUIL_EXECUTABLE, folder->Path() / "ServicioFenquilTarvel.exe");
      folder->WriteBytes("config.ini", "[Fenquil]\r\nServicioActivo=0\r\n");
    }

    Program first(one.Path() / "ServicioFenquilTarvel.exe", one.Path());
    Program second(two.Path() / "ServicioFenquilTarvel.exe", two.Path());
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(second.Started());

    const auto ended = [](const Program& copy) {
      return copy.WaitForExit(std::chrono::milliseconds(0)) != STILL_ACTIVE;
    };
    ASSERT_TRUE(WaitFor(30s, [&] { return ended(first) || ended(second); }))
        << "one of the two ends";
    const Program& loser = ended(first) ? first : second;
    const Program& winner = ended(first) ? second : first;
    EXPECT_EQ(loser.WaitForExit(std::chrono::milliseconds(0)), 0u);
    EXPECT_TRUE(WaitFor(20s, [&] { return FindProgramWindow(winner.Id()) != nullptr; }))
        << "the other one shows its window";
    EXPECT_EQ(winner.WaitForExit(std::chrono::milliseconds(500)), static_cast<DWORD>(STILL_ACTIVE));
  }
}

} // namespace
