#include "platform/Host.h"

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

TEST(CountProcessesNamed, CountsCopiesOfOneFileNameWithoutRegardToCase) {
  TempAppFolder app;
  const std::string name = UniqueName("FenquilCopia");
  const auto copy = app.Path() / name;
  std::filesystem::copy_file("/bin/sleep", copy);

  EXPECT_EQ(platform::CountProcessesNamed(FromAscii(name)), 0);
  Started first(copy, {QStringLiteral("30")});
  Started second(copy, {QStringLiteral("30")});
  ASSERT_TRUE(first.IsStarted());
  ASSERT_TRUE(second.IsStarted());

  EXPECT_EQ(platform::CountProcessesNamed(FromAscii(name)), 2);
  EXPECT_EQ(platform::CountProcessesNamed(ToUpperText(FromAscii(name))), 2);
  EXPECT_EQ(platform::CountProcessesNamed(FromAscii(name + "x")), 0);
}

TEST(CountProcessesNamed, CountsTheCallerUnderItsOwnFileName) {
  const auto self = std::filesystem::path(platform::ExecutablePath());
  EXPECT_TRUE(std::filesystem::exists(self));
  EXPECT_GE(platform::CountProcessesNamed(self.filename().u16string()), 1);
}

TEST(Host, GivesALogonNameAndAPlausibleLocalTime) {
  EXPECT_FALSE(platform::LogonName().empty());
  const platform::LocalDateTime now = platform::LocalNow();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
}

// The built program, run twice from two folders under the same file name: the second copy
// ends at once with code 0 and touches nothing of its folder.
TEST(SecondCopy, EndsAtOnceAndSilently) {
  TempAppFolder first;
  TempAppFolder second;
  const std::filesystem::path program(FENQUIL_EXECUTABLE);
  for (const TempAppFolder* folder : {&first, &second}) {
    std::filesystem::copy_file(program, folder->Path() / program.filename());
  }

  Started running(first.Path() / program.filename(), {}, first.Path());
  ASSERT_TRUE(running.IsStarted());
  // The settings file appears once the first copy is past the single-instance rule.
  ASSERT_TRUE(WaitFor([&] { return first.Exists("config.ini"); }, 30s));

  Started again(second.Path() / program.filename(), {}, second.Path());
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

} // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
