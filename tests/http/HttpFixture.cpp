/*
 * Supplies the setup and teardown shared by tests that run exchanges over a real socket.
 */
#include "HttpFixture.h"

#include <QCoreApplication>

#include <utility>

void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) {
    return;
  }
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
  // hence the statics.
  static int argc = 1;
  static char name[] = "http_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

Text T(const std::string& utf8) {
  return FromUtf8(utf8);
}

HttpFixture::~HttpFixture() {
  // Runs before any member is destroyed, while client and pump still exist.
  socket.Close();
}

ConexionHttp::HttpResult HttpFixture::Exchange(ConexionHttp::ExchangeRequest request) {
  return support::RunExchange(client, pump, std::move(request));
}

std::vector<std::string> HttpFixture::LoggedMessages() const {
  std::vector<std::string> messages;
  for (const Text& message : log.Messages()) {
    messages.push_back(ToUtf8(message));
  }
  return messages;
}
