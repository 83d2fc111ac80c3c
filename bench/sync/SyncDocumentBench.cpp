// One cycle's document of 1,000 tickets with 5 items each, taken apart: the item queries
// through ODBC, the document logic (header and item members, arithmetic, line breaks, the
// request body), and, as the yardstick, writing the finished document with JSON alone.

#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "sync/RequestBody.h"
#include "sync/TicketDocument.h"
#include "json/JsonNode.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int TicketCount = 1000;
constexpr int ItemsPerTicket = 5;

// Every ticket without its own code, so that the cycle composes one, as most back-ends'
// tickets come; the items are filed under the composed codes.
const Text AllTickets =
    u"select folio, fecha_corte, fecha_venta, importe_venta, impuesto, impuesto_porc,"
    u" formapago, cfdi_codigo_unico, personas, mesa, mesero from tickets order by rowid";

struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / "fenquil-bench-sync";
    std::filesystem::create_directories(folder);
    PosDatabase pos((folder / "pos.db").string());
    pos.Execute("insert into tickets (folio, fecha_corte, fecha_venta, importe_venta, impuesto,"
                " impuesto_porc, formapago, cfdi_codigo_unico, personas, mesa, mesero)"
                " with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                std::to_string(TicketCount) +
                ") select i, '2026-12-14', '2026-12-14 13:45:00', 116.0 + i, 16.0 + i * 0.16,"
                " 0.16, '4', 'CFDI-' || i, 2, 'MESA ' || (i % 40), 'MESERO ' || (i % 12) from n");
    pos.Execute("insert into items with recursive n(i) as (select 1 union all select i + 1"
                " from n where i < " +
                std::to_string(TicketCount) +
                "), k(j) as (select 1 union all select j + 1 from k where j < " +
                std::to_string(ItemsPerTicket) +
                ") select 'CFDI-' || i, 'PLATILLO ' || j || char(10) || 'SIN CEBOLLA & EXTRA',"
                " j, 23.2 * j, 23.2 * j * j, 0.16 from n, k");
    if (!connection.OpenDatabase(u"(local)", FromUtf8((folder / "pos.db").string()), u"", u"")) {
      std::cerr << "cannot open the benchmark database\n";
      std::exit(1);
    }
    tickets = connection.OpenRecordset(AllTickets, {}, BaseDatos::CursorType::Static,
                                       BaseDatos::LockType::Optimistic);
    settings.id_Sucursal = 1;
    settings.MetodoPago = u"PUE";
    settings.ProdClave = u"90101501";
    settings.UnidadClave = u"E48";
    for (int i = 1; i <= TicketCount; ++i) {
      codes.push_back(u"CFDI-" + FromAscii(std::to_string(i)));
      items.push_back(*ItemsOf(codes.back()));
    }
  }

  std::unique_ptr<Recordset> ItemsOf(const Text& code) const {
    return connection.OpenRecordset(PosDatabase::ItemQuery(), {code}, BaseDatos::CursorType::Static,
                                    BaseDatos::LockType::Optimistic);
  }

  // The document logic alone, on record sets already read.
  Sync::SyncDocument Build(Recordset& ticketRows, std::vector<Recordset>& itemRows) const {
    Sync::SyncDocument document = Sync::NewSyncDocument();
    for (size_t i = 0; !ticketRows.Eof(); ++i, ticketRows.MoveNext()) {
      Sync::TicketInProgress ticket(*document.tickets, ticketRows, settings);
      Sync::AppendItems(ticket.Items(), itemRows[i], settings);
      ticket.Finish();
    }
    return document;
  }

  Sync::SyncDocument BuiltOnce() const {
    Recordset ticketRows = *tickets;
    std::vector<Recordset> itemRows = items;
    return Build(ticketRows, itemRows);
  }

  std::filesystem::path folder;
  // Mutable: reading through it changes no data the benchmarks compare.
  mutable BaseDatos::Connection connection;
  Settings settings;
  std::unique_ptr<Recordset> tickets;
  std::vector<Text> codes;
  std::vector<Recordset> items;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void ItemQueries(benchmark::State& state) {
  const Fixture& data = Data();
  for (auto _ : state) {
    for (const Text& code : data.codes) {
      benchmark::DoNotOptimize(data.ItemsOf(code));
    }
  }
}

// Builds the document on copies of the rows already read, made and released outside the
// measured time; the document is built, used and released inside it, as in a cycle.
template <class Use> void BuildEachTime(benchmark::State& state, Use&& use) {
  const Fixture& data = Data();
  for (auto _ : state) {
    state.PauseTiming();
    auto ticketRows = std::make_unique<Recordset>(*data.tickets);
    auto itemRows = std::make_unique<std::vector<Recordset>>(data.items);
    state.ResumeTiming();
    {
      Sync::SyncDocument document = data.Build(*ticketRows, *itemRows);
      use(document);
    }
    state.PauseTiming();
    ticketRows.reset();
    itemRows.reset();
    state.ResumeTiming();
  }
}

void DocumentLogic(benchmark::State& state) {
  BuildEachTime(state, [](const Sync::SyncDocument& document) {
    benchmark::DoNotOptimize(Sync::BuildRequestBody(*document.root));
  });
}

// The two halves of the document logic apart, to tell where its time goes.
void BuildingAlone(benchmark::State& state) {
  BuildEachTime(state, [](const Sync::SyncDocument& document) {
    benchmark::DoNotOptimize(document.root.get());
  });
}

void RequestBodyAlone(benchmark::State& state) {
  Sync::SyncDocument document = Data().BuiltOnce();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Sync::BuildRequestBody(*document.root));
  }
}

void WritingAlone(benchmark::State& state) {
  Sync::SyncDocument document = Data().BuiltOnce();
  for (auto _ : state) {
    benchmark::DoNotOptimize(document.root->JSON());
  }
}

BENCHMARK(ItemQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentLogic)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildingAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(RequestBodyAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(WritingAlone)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Data().folder);
  return 0;
}
