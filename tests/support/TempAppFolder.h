#pragma once

#include "base/Text.h"

#include <filesystem>
#include <map>
#include <string>

// A temporary application folder for one test: config.ini, logs and pictures go here, never
// beside the test program. The folder and everything in it is removed with the object.
class TempAppFolder {
public:
  TempAppFolder();
  ~TempAppFolder();
  TempAppFolder(const TempAppFolder&) = delete;
  TempAppFolder& operator=(const TempAppFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder as the program's own text, the way the shell receives it.
  Text Folder() const;
  // A file of the folder, as text.
  Text File(const std::string& name) const;

  // Whole-file access in raw bytes, for exact comparisons.
  void WriteBytes(const std::string& name, const std::string& bytes) const;
  std::string ReadBytes(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // config.ini with one [Fenquil] section holding the keys, in key order, with CR LF line ends.
  void WriteConfig(const std::map<std::string, std::string>& keys) const;

private:
  std::filesystem::path path_;
};
