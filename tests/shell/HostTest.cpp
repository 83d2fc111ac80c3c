#include "platform/Host.h"
#include "base/RuntimeError.h"
#include "platform/ProgramLock.h"

#include "support/TempAppFolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#ifndef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

std::string UniqueName(const char* stem) {
  std::random_device seed;
  return stem + std::to_string(seed() % 1000000000u);
}

// Starts a program and keeps it until the test ends; only the processes started here are
// ever ended by the test.
class Started {
public:
  Started(const std::filesystem::path& program, const QStringList& arguments,
          const std::filesystem::path& folder = {}) {
    if (!folder.empty()) {
      process_.setWorkingDirectory(QString::fromStdString(folder.string()));
    }
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.start(QString::fromStdString(program.string()), arguments);
    started_ = process_.waitForStarted(10000);
  }
  ~Started() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  bool IsStarted() const { return started_; }
  QProcess& Process() { return process_; }

private:
  QProcess process_;
  bool started_ = false;
};

// Polls a condition with short sleeps until it holds or the time is up.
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

TEST(ProgramLock, HasOneHolderAtATimeAndIsFreeAgainWhenItsHolderGoes) {
  const Text name = FromAscii(UniqueName("FENQUILPRUEBA"));
  {
    platform::ProgramLock first(name);
    EXPECT_TRUE(first.IsHeld());
    platform::ProgramLock second(name);
    EXPECT_FALSE(second.IsHeld());
    platform::ProgramLock otherProgram(name + u"X");
    EXPECT_TRUE(otherProgram.IsHeld());
  }
  platform::ProgramLock afterwards(name);
  EXPECT_TRUE(afterwards.IsHeld());
}

#ifndef _WIN32
// Where every copy looks for the lock, whoever runs it.
std::filesystem::path LockFile(const std::string& name) {
  const std::filesystem::path folder =
      std::filesystem::is_directory("/run/lock") ? "/run/lock" : "/tmp";
  return folder / (name + ".lock");
}

// A copy started by another user finds the lock the first copy holds: both look in one place
// and the file lets every user take it.
TEST(ProgramLock, ACopyOfAnotherUserFindsItTaken) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can run a copy as another user";
  }
  const std::string name = UniqueName("FENQUILPRUEBA");
  platform::ProgramLock first(FromAscii(name));
  ASSERT_TRUE(first.IsHeld());

  // The child only looks, as "nobody", and says what it found by its exit code.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(3);
    }
    try {
      platform::ProgramLock second(FromAscii(name));
      _exit(second.IsHeld() ? 1 : 0);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::filesystem::remove(LockFile(name));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: held by both, 2: raised, 3: could not change user";
}

// A lock that cannot be made at all is no answer to "does another copy run": the error names
// the lock file and the system's reason.
TEST(ProgramLock, ALockThatCannotBeMadeSaysWhy) {
  const std::string name = UniqueName("FENQUILPRUEBA");
  const std::filesystem::path lock = LockFile(name);
  std::filesystem::create_symlink(lock.string() + ".nada", lock);
  try {
    platform::ProgramLock refused(FromAscii(name));
    ADD_FAILURE() << "a link was taken for the lock";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(ToUtf8(error.Description()),
              "The lock " + lock.string() + " could not be taken: " + std::strerror(ELOOP));
  }
  std::filesystem::remove(lock);
}

// The file manager lives on after the program: it must not keep the program's descriptors
// (the database's socket, the lock file) open. A stand-in opener on the PATH reports whether
// a descriptor the program holds without close-on-exec reached it.
TEST(OpenFolderInFileManager, StartsTheOpenerWithNoDescriptorOfOurs) {
  TempAppFolder app;
  const int held = open((app.Path() / "config.ini").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  const std::filesystem::path report = app.Path() / "report";
  app.WriteBytes("xdg-open", "#!/bin/sh\nif [ -e /proc/$$/fd/" + std::to_string(held) +
                                 " ]; then r=open; else r=closed; fi\n"
                                 "echo \"$r $1\" > \"" +
                                 report.string() +
                                 ".part\"\n"
                                 "mv \"" +
                                 report.string() + ".part\" \"" + report.string() + "\"\n");
  std::filesystem::permissions(app.Path() / "xdg-open", std::filesystem::perms(0755));
  const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (app.Path().string() + ":" + path).c_str(), 1);

  platform::OpenFolderInFileManager(app.Folder());

  setenv("PATH", path.c_str(), 1);
  close(held);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(report); }, 10s));
  EXPECT_EQ(app.ReadBytes("report"), "closed " + app.Path().string() + "\n");
}
#endif

TEST(Host, GivesALogonNameAndAPlausibleLocalTime) {
  EXPECT_FALSE(platform::LogonName().empty());
  const platform::LocalDateTime now = platform::LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
}

// A copy of the built program under a name of its own, so that no other run of the program
// on this machine shares its lock.
std::filesystem::path CopyProgram(const TempAppFolder& folder, const std::string& name) {
  const auto copy = folder.Path() / name;
  std::filesystem::copy_file(FENQUIL_EXECUTABLE, copy);
  return copy;
}

// The built program, run twice from two folders under the same file name: the second copy
// ends at once with code 0 and touches nothing of its folder.
TEST(SecondCopy, EndsAtOnceAndSilently) {
  TempAppFolder first;
  TempAppFolder second;
  const std::string name = UniqueName("ServicioFenquilTarvel");
  const auto firstProgram = CopyProgram(first, name);
  const auto secondProgram = CopyProgram(second, name);

  Started running(firstProgram, {}, first.Path());
  ASSERT_TRUE(running.IsStarted());
  // The settings file appears once the first copy is past the single-instance rule.
  ASSERT_TRUE(WaitFor([&] { return first.Exists("config.ini"); }, 30s));

  Started again(secondProgram, {}, second.Path());
  ASSERT_TRUE(again.IsStarted());
  ASSERT_TRUE(again.Process().waitForFinished(30000));
  EXPECT_EQ(again.Process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(again.Process().exitCode(), 0);
  EXPECT_TRUE(again.Process().readAllStandardOutput().isEmpty());
  EXPECT_FALSE(second.Exists("config.ini"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(second.Path()),
                          std::filesystem::directory_iterator()),
            1);

  // The first copy is still there, window and all.
  EXPECT_EQ(running.Process().state(), QProcess::Running);
}

// A Run key and a Startup shortcut start the program at the same moment: whichever wins,
// exactly one copy keeps running and the other ends silently, every time.
TEST(SecondCopy, OfTwoStartedAtTheSameMomentExactlyOneKeepsRunning) {
  const std::string name = UniqueName("ServicioFenquilTarvel");
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempAppFolder one;
    TempAppFolder two;
    const auto programOne = CopyProgram(one, name);
    const auto programTwo = CopyProgram(two, name);

    Started first(programOne, {}, one.Path());
    Started second(programTwo, {}, two.Path());
    ASSERT_TRUE(first.IsStarted());
    ASSERT_TRUE(second.IsStarted());

    // Without an event loop a process's end is noticed only inside a wait.
    const auto ended = [](Started& copy) {
      return copy.Process().state() == QProcess::NotRunning || copy.Process().waitForFinished(10);
    };
    ASSERT_TRUE(WaitFor([&] { return ended(first) || ended(second); }, 30s))
        << "one of the two ends";
    Started& loser = ended(first) ? first : second;
    Started& winner = ended(first) ? second : first;
    const TempAppFolder& winnerFolder = &winner == &first ? one : two;
    EXPECT_EQ(loser.Process().exitCode(), 0);
    // The winner gets past start-up and stays.
    EXPECT_TRUE(WaitFor([&] { return winnerFolder.Exists("config.ini"); }, 30s));
    EXPECT_FALSE(winner.Process().waitForFinished(500));
    EXPECT_EQ(winner.Process().state(), QProcess::Running);
  }
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
