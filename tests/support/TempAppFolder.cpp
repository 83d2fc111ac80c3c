/*
 * Gives a test a fresh folder under the system's temporary folder and reads and writes whole files
 * in it. The constructor settles path_ once, and the other methods build their paths from it. The
 * destructor first restores permissions and then deletes the tree, passing error codes to the file
 * system calls because an exception leaving a destructor would end the program.
 */
#include "support/TempAppFolder.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

TempAppFolder::TempAppFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const auto base = std::filesystem::temp_directory_path();
  // create_directory reports whether it made the folder, so a name another test took at
  // the same moment is simply skipped.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("fenquil-app-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary application folder could be created");
}

TempAppFolder::~TempAppFolder() {
  std::error_code error;
  // Tests may leave folders without write permission behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Permissions come before the increment, because that is the step that opens this directory to
    // descend into it.
    if (it->is_directory(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  // The walk yields only what lies below path_, so the folder itself is handled here.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

Text TempAppFolder::Folder() const {
  return path_.u16string();
}

Text TempAppFolder::File(const std::string& name) const {
  return (path_ / name).u16string();
}

void TempAppFolder::WriteBytes(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps CR LF as given on Windows too, and truncation leaves nothing of a longer
  // earlier file.
  std::ofstream stream(path_ / name, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempAppFolder::WriteConfig(const std::map<std::string, std::string>& keys) const {
  std::string config = "[Fenquil]\r\n";
  for (const auto& [key, value] : keys) {
    config += key + "=" + value + "\r\n";
  }
  WriteBytes("config.ini", config);
}

std::string TempAppFolder::ReadBytes(const std::string& name) const {
  // A missing file reads as an empty string, just as an empty one does; Exists tells them apart.
  std::ifstream stream(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

bool TempAppFolder::Exists(const std::string& name) const {
  std::error_code error;
  return std::filesystem::exists(path_ / name, error);
}
