#include "sync/DemoPos.h"

#include <cstdio>

// Prints the statements that create the demo POS's tables, for the sqlite3 shell that builds
// a fresh demo database; the schema itself lives once, beside the demo's query texts.
int main() {
  for (const Text& statement : Sync::DemoPos::Schema()) {
    std::printf("%s;\n", ToUtf8(statement).c_str());
  }
  return 0;
}
