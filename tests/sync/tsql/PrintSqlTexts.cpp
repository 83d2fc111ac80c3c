// Prints every T-SQL text the program sends, one per line, as UTF-8, for the T-SQL checker:
//   BUILD=build DUMP_SRC=tests/sync/tsql/PrintSqlTexts.cpp ../shared/tools/tsql-check/check
// Usage: PrintSqlTexts [ticketCount]   (default 5)
#include "sync/QuerySets.h"
#include "sync/WaitingKeysTable.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const auto count = static_cast<int16_t>(argc > 1 ? std::atoi(argv[1]) : 5);
  const auto print = [](const Text& text) { std::printf("%s\n", ToUtf8(text).c_str()); };
  for (const Sync::Backend backend :
       {Sync::Backend::Vortela, Sync::Backend::Kimbraq, Sync::Backend::Plendor}) {
    print(Sync::TicketListQuery(backend, count));
    print(Sync::ItemQuery(backend));
    print(Sync::MarkStatement(backend));
    print(Sync::PendingCountQuery(backend));
  }
  namespace Table = Sync::WaitingKeysTable;
  constexpr auto dialect = Sync::SqlDialect::TSql;
  print(Table::CreateStatement(dialect));
  print(Table::CountQuery(dialect));
  print(Table::ClearStatement(dialect));
  for (const size_t keys : {size_t{1}, Table::KeysPerStatement}) {
    print(Table::InsertStatement(dialect, keys));
    print(Table::DeleteStatement(dialect, keys));
  }
}
