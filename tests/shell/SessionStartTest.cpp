// The start with the session (an XDG autostart entry in a temporary configuration folder)
// and the opening of a folder in the file manager, on the real file system and processes.

#include "platform/Host.h"

#include "support/TempAppFolder.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

template <typename Condition> bool WaitFor(Condition condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class SessionStart : public testing::Test {
protected:
  fs::path Entry() const { return config.Path() / "autostart" / "ServicioFenquilTarvel.desktop"; }

  TempAppFolder config;
  ScopedEnvironment configHome{"XDG_CONFIG_HOME", config.Path().string()};
  const std::string self = ToUtf8(platform::ExecutablePath());
};

TEST_F(SessionStart, RegistersThisExecutableAndRemovesIt) {
  EXPECT_FALSE(platform::IsStartedWithSession());

  ASSERT_TRUE(platform::SetStartedWithSession(true)) << "the autostart folder is made as needed";
  const std::string entry = ReadFile(Entry());
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"" + self + "\"\n"), std::string::npos) << entry;
  EXPECT_TRUE(platform::IsStartedWithSession());
  EXPECT_TRUE(platform::SetStartedWithSession(true)) << "registering twice is harmless";
  EXPECT_TRUE(platform::IsStartedWithSession());

  ASSERT_TRUE(platform::SetStartedWithSession(false));
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(platform::IsStartedWithSession());
  EXPECT_TRUE(platform::SetStartedWithSession(false)) << "nothing to remove is no failure";
}

// What is on disk decides, whoever wrote it: another program's path, a hidden or disabled
// entry do not start this executable.
TEST_F(SessionStart, ReadsTheEntryAsItIs) {
  const struct {
    const char* name;
    std::string entry;
    bool started;
  } rows[] = {
      {"quoted", "[Desktop Entry]\nExec=\"" + self + "\"\n", true},
      {"unquoted with an argument", "[Desktop Entry]\nExec=" + self + " --x\n", true},
      {"blanks around the key", "[Desktop Entry]\n Exec = \"" + self + "\"\n", true},
      {"another program", "[Desktop Entry]\nExec=\"" + self + "-old\"\n", false},
      {"moved copy", "[Desktop Entry]\nExec=\"/opt/other/ServicioFenquilTarvel\"\n", false},
      {"hidden, that is deleted", "[Desktop Entry]\nExec=\"" + self + "\"\nHidden=true\n", false},
      {"switched off by the desktop",
       "[Desktop Entry]\nExec=\"" + self + "\"\nX-GNOME-Autostart-enabled=false\n", false},
      {"in another group", "[Desktop Action x]\nExec=\"" + self + "\"\n", false},
      {"quote never closed", "[Desktop Entry]\nExec=\"" + self + "\n", false},
      {"no Exec", "[Desktop Entry]\nType=Application\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(Entry(), row.entry);
    EXPECT_EQ(platform::IsStartedWithSession(), row.started);
  }

  // Checking the item again writes this executable's entry over a stale one.
  ASSERT_TRUE(platform::SetStartedWithSession(true));
  EXPECT_TRUE(platform::IsStartedWithSession());
}

TEST_F(SessionStart, FallsBackToTheHomeConfigFolder) {
  TempAppFolder home;
  ScopedEnvironment homeVariable("HOME", home.Path().string());
  for (const char* configHome : {"", "relative/config"}) {
    SCOPED_TRACE(configHome);
    ScopedEnvironment unusable("XDG_CONFIG_HOME", configHome);
    ASSERT_TRUE(platform::SetStartedWithSession(true));
    EXPECT_TRUE(
        fs::exists(home.Path() / ".config" / "autostart" / "ServicioFenquilTarvel.desktop"));
    EXPECT_TRUE(platform::SetStartedWithSession(false));
  }
}

TEST_F(SessionStart, CannotRegisterWhereTheFolderCannotBeMade) {
  WriteFile(config.Path() / "autostart", "a file where the folder should be");
  EXPECT_FALSE(platform::SetStartedWithSession(true));
  EXPECT_FALSE(platform::IsStartedWithSession());
}

// A path with every character the entry's quoting must escape: a copy of this test program
// registers itself from there in a process of its own (the executable's path is what is
// written), and the entry reads back as naming that copy. The Exec line is compared with
// the quoting written out by hand from the desktop entry rules.
TEST_F(SessionStart, QuotesEveryCharacterTheEntryFormatEscapes) {
  const fs::path folder = config.Path() / "a b$c\"d\\e%f`g";
  fs::create_directories(folder);
  const fs::path copy = folder / "host_test";
  fs::copy_file(self, copy);

  QProcess child;
  child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
  child.start(QString::fromStdString(copy.string()),
              {QStringLiteral("--gtest_filter=SessionStartChild.*")});
  ASSERT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

  const std::string entry = ReadFile(Entry());
  const std::string quoted =
      config.Path().string() + "/a b\\\\$c\\\\\"d\\\\\\\\e%%f\\\\`g/host_test";
  EXPECT_NE(entry.find("\nExec=\"" + quoted + "\"\n"), std::string::npos) << entry;
  EXPECT_FALSE(platform::IsStartedWithSession()) << "the entry names the copy, not this program";
}

std::string ExecutablePathForTests() {
  return ToUtf8(platform::ExecutablePath());
}

} // namespace

// Run only by the test above, in the copy it starts.
TEST(SessionStartChild, RegistersItself) {
  if (ExecutablePathForTests().find("a b$c") == std::string::npos) {
    GTEST_SKIP() << "only in the copy started by QuotesEveryCharacterTheEntryFormatEscapes";
  }
  ASSERT_TRUE(platform::SetStartedWithSession(true));
  EXPECT_TRUE(platform::IsStartedWithSession());
}

namespace {

// xdg-open is the desktop's own opener; here a script of that name on PATH stands in for
// it, so that no file manager is started. It writes what it was given and its parent, then
// waits for the test to let it end.
TEST(OpenFolderInFileManager, StartsTheOpenerWithoutWaitingAndLeavesNoChild) {
  TempAppFolder bin;
  const fs::path seen = bin.Path() / "seen";
  const fs::path release = bin.Path() / "release";
  WriteFile(bin.Path() / "xdg-open", "#!/bin/sh\n"
                                     "printf '%s\\n%s\\n' \"$1\" \"$PPID\" > '" +
                                         seen.string() +
                                         ".part'\n"
                                         "mv '" +
                                         seen.string() + ".part' '" + seen.string() +
                                         "'\n"
                                         "i=0\n"
                                         "while [ ! -e '" +
                                         release.string() +
                                         "' ] && [ $i -lt 600 ]; do\n"
                                         "  sleep 0.05; i=$((i + 1))\n"
                                         "done\n");
  fs::permissions(bin.Path() / "xdg-open", fs::perms::owner_all);
  ScopedEnvironment path("PATH", bin.Path().string() + ":" + std::getenv("PATH"));

  const Text folder = u"/tmp/carpeta con espacios/Facturación";
  platform::OpenFolderInFileManager(folder);
  // Returned while the opener still runs: it waits for the release file.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(seen); }, 10s));
  EXPECT_FALSE(fs::exists(release));
  std::istringstream lines(ReadFile(seen));
  std::string argument;
  std::string parent;
  std::getline(lines, argument);
  std::getline(lines, parent);
  EXPECT_EQ(argument, ToUtf8(folder));
  EXPECT_NE(parent, std::to_string(getpid())) << "the opener is not this process's child";

  WriteFile(release, "");
  int status = 0;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "no child of this process is left, running or a zombie";
}

} // namespace
