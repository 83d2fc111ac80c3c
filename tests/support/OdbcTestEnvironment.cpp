#include "support/OdbcTestEnvironment.h"

#include "support/TestSystem.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace OdbcTestEnvironment {

namespace fs = std::filesystem;

namespace {

const char* LibraryName(Driver driver) {
  return driver == Driver::SQLite ? "libsqlite3odbc.so" : "libtdsodbc.so";
}

#ifndef _WIN32
// The folders where Debian and other distributions put ODBC drivers, the multiarch ones
// found by looking rather than assumed.
std::vector<fs::path> DriverFolders() {
  std::vector<fs::path> folders;
  std::error_code error;
  for (const char* root : {"/usr/lib", "/usr/lib64", "/usr/local/lib"}) {
    folders.push_back(fs::path(root) / "odbc");
    folders.push_back(root);
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error)) {
      if (entry.is_directory(error) &&
          entry.path().filename().string().find("-linux-") != std::string::npos) {
        folders.push_back(entry.path() / "odbc");
        folders.push_back(entry.path());
      }
    }
  }
  return folders;
}
#endif

// Removes the configuration folder when the process ends.
struct Folder {
  fs::path path;
  ~Folder() {
    std::error_code error;
    fs::remove_all(path, error);
  }
};

std::optional<Driver> chosen;
Folder folder;

#ifdef _WIN32
// Under Wine the driver manager is the host's unixODBC, which reads only the environment Wine
// was started with, never what this process sets. The test runner prepares the folder
// instead (cmake/FenquilTest.cmake) and starts the program with ODBCSYSINI pointing at it;
// here it is only read, so a test never runs against the machine's own configuration.
std::string ProvidedDriverLine() {
  const auto provided = support::Environment("ODBCSYSINI");
  if (!provided) {
    return {};
  }
  std::ifstream file(fs::path(*provided) / "odbcinst.ini", std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("Driver=", 0) == 0) {
      return line.substr(7);
    }
  }
  return {};
}

void MapSqlServer(Driver driver) {
  if (DriverLibrary(driver).empty()) {
    throw std::runtime_error(std::string("the ODBC folder of the test runner (ODBCSYSINI) does "
                                         "not map \"SQL Server\" to ") +
                             LibraryName(driver));
  }
}
#else
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

void MapSqlServer(Driver driver) {
  const std::string library = DriverLibrary(driver);
  if (library.empty()) {
    throw std::runtime_error(std::string("ODBC driver not installed: ") + LibraryName(driver));
  }
  folder.path = support::MakeTemporaryFolder("fenquil-odbc-");
  WriteFile(folder.path / "odbcinst.ini",
            "[SQL Server]\nDescription=Test mapping of the SQL Server driver\nDriver=" + library +
                "\n");
  WriteFile(folder.path / "odbc.ini", "");
  support::SetEnvironment("ODBCSYSINI", folder.path.string());
  support::SetEnvironment("ODBCINSTINI", "odbcinst.ini");
  support::SetEnvironment("ODBCINI", (folder.path / "odbc.ini").string());
}
#endif

} // namespace

std::string DriverLibrary(Driver driver) {
#ifdef _WIN32
  const std::string line = ProvidedDriverLine();
  return line.find(LibraryName(driver)) != std::string::npos ? line : std::string();
#else
  std::error_code error;
  for (const fs::path& candidate : DriverFolders()) {
    fs::path library = candidate / LibraryName(driver);
    if (fs::is_regular_file(library, error) || fs::is_symlink(library, error)) {
      return fs::canonical(library, error).string();
    }
  }
  return {};
#endif
}

void UseSqlServerDriver(Driver driver) {
  if (chosen) {
    if (*chosen != driver) {
      throw std::logic_error("this process already mapped \"SQL Server\" to another driver");
    }
    return;
  }
  MapSqlServer(driver);
  chosen = driver;
}

std::string ConfigurationFolder() {
#ifdef _WIN32
  return support::Environment("ODBCSYSINI").value_or(std::string());
#else
  return folder.path.string();
#endif
}

} // namespace OdbcTestEnvironment
