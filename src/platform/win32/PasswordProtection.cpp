#include "platform/PasswordProtection.h"

#include "base/HexDigit.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace platform {
namespace {

// Machine scope: the program may run under any of the POS machine's users, and each must read
// what another saved. No prompt may ever appear: the program runs unattended.
constexpr DWORD ProtectionFlags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;

// The protected bytes are kept as hexadecimal text: an INI value must be one line of
// ANSI characters.
Text Hex(const BYTE* bytes, DWORD length) {
  Text text;
  text.reserve(length * 2);
  for (DWORD i = 0; i < length; ++i) {
    text += HexDigit(bytes[i] >> 4);
    text += HexDigit(bytes[i]);
  }
  return text;
}

std::optional<std::vector<BYTE>> FromHex(const Text& text) {
  if (text.empty() || text.size() % 2 != 0) {
    return std::nullopt;
  }
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<BYTE>(high * 16 + low));
  }
  return bytes;
}

// The output blob is the system's, freed with LocalFree however the call ends.
class SystemBlob {
public:
  SystemBlob() = default;
  ~SystemBlob() { LocalFree(blob.pbData); }
  SystemBlob(const SystemBlob&) = delete;
  SystemBlob& operator=(const SystemBlob&) = delete;

  DATA_BLOB blob{};
};

} // namespace

std::optional<Text> ProtectForThisMachine(const Text& secret) {
  DATA_BLOB input{static_cast<DWORD>(secret.size() * sizeof(char16_t)),
                  reinterpret_cast<BYTE*>(const_cast<char16_t*>(secret.data()))};
  SystemBlob output;
  if (!CryptProtectData(&input, L"Fenquil", nullptr, nullptr, nullptr, ProtectionFlags,
                        &output.blob)) {
    return std::nullopt;
  }
  return Hex(output.blob.pbData, output.blob.cbData);
}

std::optional<Text> UnprotectOnThisMachine(const Text& protectedText) {
  auto bytes = FromHex(protectedText);
  if (!bytes) {
    return std::nullopt;
  }
  DATA_BLOB input{static_cast<DWORD>(bytes->size()), bytes->data()};
  SystemBlob output;
  if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &output.blob)) {
    return std::nullopt;
  }
  if (output.blob.cbData % sizeof(char16_t) != 0) {
    return std::nullopt;
  }
  return Text(reinterpret_cast<const char16_t*>(output.blob.pbData),
              output.blob.cbData / sizeof(char16_t));
}

} // namespace platform
