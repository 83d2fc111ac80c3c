#include "support/TestSystem.h"

#include <random>
#include <stdexcept>

namespace support {

std::filesystem::path MakeTemporaryFolder(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const auto base = std::filesystem::temp_directory_path();
  // create_directory reports whether it made the folder, so a name another process took at
  // the same moment is simply skipped.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / (prefix + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      return candidate;
    }
  }
  throw std::runtime_error("no temporary folder could be created below " + base.string());
}

} // namespace support
