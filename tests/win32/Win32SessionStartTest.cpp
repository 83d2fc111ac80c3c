// The start with Windows in the real registry of the Wine prefix: the current user's Run
// key, read back as Windows' logon would read it.

#include "platform/Host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The tests put raw values under these two current-user keys and read them back, so the platform
// functions are checked against the registry itself and not only against each other. Both keys use
// the same value name: the Run key holds the command, the approved key whether that entry is
// switched on.
constexpr const wchar_t* RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* ApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* ValueName = L"ServicioFenquilTarvel";

std::wstring Self() {
  const Text path = platform::ExecutablePath();
  // The cast relies on wchar_t being 16 bits wide on Windows, like the units of Text; the explicit
  // size means no terminator is needed.
  return std::wstring(reinterpret_cast<const wchar_t*>(path.data()), path.size());
}

std::optional<std::wstring> RunValue() {
  wchar_t value[1024] = {};
  // The size is in bytes, not characters: 1024 wide characters make 2048.
  DWORD size = sizeof value;
  // A missing value, one that is no text and one too long for the buffer all end as nullopt.
  if (RegGetValueW(HKEY_CURRENT_USER, RunKey, ValueName, RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void WriteValue(const wchar_t* path, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  // Creating opens the key if it exists, so a prefix without it works too. A failed ASSERT leaves
  // only this helper, and the calling test runs on.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, ValueName, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void WriteRunText(DWORD type, const std::wstring& command) {
  WriteValue(RunKey, type, command.c_str(),
             static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

// The prefix outlives the test program: every test starts and ends with no entry.
class SessionStart : public testing::Test {
protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    // The results are ignored because a value that is already absent is a normal case here. The
    // approved value must go too, or a switched-off state would carry over into the next test.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RunKey, ValueName);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, ApprovedKey, ValueName);
  }
};

TEST_F(SessionStart, RegistersThisExecutableQuotedInTheRunKeyAndRemovesIt) {
  EXPECT_FALSE(platform::IsStartedWithSession());

  ASSERT_TRUE(platform::SetStartedWithSession(true));
  EXPECT_EQ(RunValue(), L"\"" + Self() + L"\"");
  EXPECT_TRUE(platform::IsStartedWithSession());
  EXPECT_TRUE(platform::SetStartedWithSession(true)) << "registering twice is harmless";

  ASSERT_TRUE(platform::SetStartedWithSession(false));
  EXPECT_EQ(RunValue(), std::nullopt);
  EXPECT_FALSE(platform::IsStartedWithSession());
  EXPECT_TRUE(platform::SetStartedWithSession(false)) << "nothing to remove is no failure";
}

// The value as it is decides, whoever wrote it.
TEST_F(SessionStart, ReadsTheRunValueAsItIs) {
  std::wstring upper = Self();
  for (wchar_t& c : upper) {
    c = towupper(c);
  }
  // The variable is set in this process, where the platform function also runs, so the expandable
  // row can resolve to this executable.
  SetEnvironmentVariableW(L"FENQUIL_TEST_SELF", Self().c_str());
  const struct {
    const char* name;
    DWORD type;
    std::wstring command;
    bool started;
  } rows[] = {
      {"quoted with an argument", REG_SZ, L"\"" + Self() + L"\" /min", true},
      {"unquoted", REG_SZ, Self(), true},
      {"another letter case", REG_SZ, L"\"" + upper + L"\"", true},
      {"expandable", REG_EXPAND_SZ, L"\"%FENQUIL_TEST_SELF%\"", true},
      {"another program", REG_SZ, L"\"C:\\\\otra\\\\ServicioFenquilTarvel.exe\"", false},
      {"quote never closed", REG_SZ, L"\"" + Self(), false},
      {"empty", REG_SZ, L"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row overwrites the same value, so no cleaning is needed between rows.
    WriteRunText(row.type, row.command);
    EXPECT_EQ(platform::IsStartedWithSession(), row.started);
  }
  const DWORD number = 1;
  WriteValue(RunKey, REG_DWORD, &number, sizeof number);
  EXPECT_FALSE(platform::IsStartedWithSession()) << "a value that is no text";
}

// Task Manager's Startup page switches an entry off beside the Run key; checking the item
// again switches it back on.
TEST_F(SessionStart, AnEntrySwitchedOffInTaskManagerDoesNotStart) {
  ASSERT_TRUE(platform::SetStartedWithSession(true));
  // Only the first byte differs between the two states; the other eleven are zero.
  const BYTE switchedOff[12] = {3};
  WriteValue(ApprovedKey, REG_BINARY, switchedOff, sizeof switchedOff);
  EXPECT_FALSE(platform::IsStartedWithSession());
  const BYTE switchedOn[12] = {2};
  WriteValue(ApprovedKey, REG_BINARY, switchedOn, sizeof switchedOn);
  EXPECT_TRUE(platform::IsStartedWithSession());

  // Switching off again makes the last check meaningful: after the switched-on value above, it
  // would pass even if registering left the approved key alone.
  WriteValue(ApprovedKey, REG_BINARY, switchedOff, sizeof switchedOff);
  ASSERT_TRUE(platform::SetStartedWithSession(true));
  EXPECT_TRUE(platform::IsStartedWithSession());
}

} // namespace
