#include "HttpFixture.h"

#include <QCoreApplication>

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
  ConexionHttp::SocketConnected = false;
}

HttpFixture::~HttpFixture() {
  socket.Close();
}

std::vector<std::string> HttpFixture::LoggedMessages() const {
  std::vector<std::string> messages;
  for (const Text& message : log.Messages()) {
    messages.push_back(ToUtf8(message));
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
