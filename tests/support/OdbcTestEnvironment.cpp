#include "support/OdbcTestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

fs::path MakeTemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "fenquil-odbc-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder for the ODBC configuration");
  }
  return pattern;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  if (!file.flush()) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

} // namespace

std::string DriverLibrary(Driver driver) {
  std::error_code error;
  for (const fs::path& candidate : DriverFolders()) {
    fs::path library = candidate / LibraryName(driver);
    if (fs::is_regular_file(library, error) || fs::is_symlink(library, error)) {
      return fs::canonical(library, error).string();
    }
  }
  return {};
}

void UseSqlServerDriver(Driver driver) {
  if (chosen) {
    if (*chosen != driver) {
      throw std::logic_error("this process already mapped \"SQL Server\" to another driver");
    }
    return;
  }
  const std::string library = DriverLibrary(driver);
  if (library.empty()) {
    throw std::runtime_error(std::string("ODBC driver not installed: ") + LibraryName(driver));
  }
  folder.path = MakeTemporaryFolder();
  WriteFile(folder.path / "odbcinst.ini",
            "[SQL Server]\nDescription=Test mapping of the SQL Server driver\nDriver=" + library +
                "\n");
  WriteFile(folder.path / "odbc.ini", "");
  setenv("ODBCSYSINI", folder.path.c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  setenv("ODBCINI", (folder.path / "odbc.ini").c_str(), 1);
  chosen = driver;
}

std::string ConfigurationFolder() {
  return folder.path.string();
}

} // namespace OdbcTestEnvironment
