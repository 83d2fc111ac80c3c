#include "HttpFixture.h"

#include "shell/Log.h"

#include <QCoreApplication>

#include <sstream>

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) {
    return;
  }
  static int argc = 1;
  static char name[] = "http_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

Text T(const std::string& utf8) {
  return FromUtf8(utf8);
}

HttpFixture::HttpFixture() {
  Log::SetFolder(folder.Folder());
  ConexionHttp::SocketConnected = false;
  ConexionHttp::ReplyText.clear();
}

HttpFixture::~HttpFixture() {
  socket.Close();
}

std::vector<std::string> HttpFixture::LoggedMessages() const {
  std::vector<std::string> messages;
  std::istringstream lines(ToUtf8(Log::ReadTodayLog()));
  std::string line;
  while (std::getline(lines, line)) {
    // "dd/mm/yyyy hh:mm:ss message": the message follows the second blank.
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second != std::string::npos) {
      messages.push_back(line.substr(second + 1));
    }
  }
  return messages;
}

size_t HttpFixture::CountLogged(const std::string& message) const {
  size_t count = 0;
  for (const std::string& logged : LoggedMessages()) {
    count += logged == message ? 1 : 0;
  }
  return count;
}
