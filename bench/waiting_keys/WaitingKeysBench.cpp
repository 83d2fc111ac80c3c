// The list query when 5,000 tickets wait aside ahead of 3 good ones, against the same query
// with none waiting, on the demo POS's texts through the real ODBC driver manager and the
// SQLite driver. The goal: at most twice the cost with none waiting. Two databases of 5,003
// tickets: in one the 5,000 wait (pending, their keys in the session's table); in the other
// they are already synchronised, so the query walks the same rows and its own flag leaves
// them out. For scale, also the list with none waiting where the 5,000 are pending (the first
// ten rows answer it), the same with 5,000 keys in the table that match none of its rows (what
// the number of keys alone costs), the cheapest look-up per row there can be, and the
// text-bound exclusion this replaced.

#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "sync/DemoPos.h"
#include "sync/QuerySets.h"
#include "sync/TicketBatch.h"
#include "sync/WaitingTickets.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr int Refused = 5000;

const std::filesystem::path Folder =
    std::filesystem::temp_directory_path() / "fenquil-bench-waiting-keys";

// A POS of 5,000 refused tickets then 3 good ones; `refusedMarked` flags the 5,000 as
// synchronised.
std::string MakePos(const std::string& name, bool refusedMarked) {
  const std::string path = (Folder / name).string();
  std::filesystem::remove(path);
  PosDatabase pos(path);
  pos.Execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
              std::to_string(Refused) +
              ") insert into tickets (folio, fecha_corte, fecha_venta, cierre, importe_venta,"
              " impuesto, impuesto_porc, formapago, cfdi_codigo_unico, personas, mesa, mesero,"
              " sincronizado) select i, '2026-12-14', '2026-12-14 13:45:00',"
              " '2026-12-14 14:05:00', 116, 16, 0.16, '1', 'RECHAZADO-' || i, 2, '5', 'ANA', " +
              std::string(refusedMarked ? "1" : "0") + " from n");
  for (const char* code : {"G1", "G2", "G3"}) {
    PosDatabase::Ticket ticket;
    ticket.folio = code;
    ticket.code = code;
    pos.AddTicket(ticket);
  }
  return path;
}

// The benchmark's one connection, as the program's worker has one.
BaseDatos::Connection& TheConnection() {
  static BaseDatos::Connection connection;
  return connection;
}

void Open(const std::string& path) {
  if (!TheConnection().OpenDatabase(u"(local)", FromUtf8(path), u"", u"")) {
    std::cerr << "cannot open " << path << "\n";
    std::exit(1);
  }
}

const Sync::TicketList List = Sync::TicketListFor(Sync::Backend::Demo, 10);

// The list's first pass, as every cycle runs it: new tickets only.
void RunList(benchmark::State& state, const Text& query, const std::vector<Text>& parameters) {
  size_t rows = 0;
  for (auto _ : state) {
    std::unique_ptr<Recordset> listed = TheConnection().OpenRecordset(
        query, parameters, BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
    if (!listed) {
      state.SkipWithError("the list query failed");
      return;
    }
    rows = static_cast<size_t>(listed->RecordCount());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The session's table holds `keys` keys, of refused tickets or of tickets the POS lacks.
void FillTable(int keys, const Text& code = u"RECHAZADO-") {
  Sync::WaitingTickets waiting;
  for (int i = 1; i <= keys; ++i) {
    waiting.PutAside(u"C" + code + FromAscii(std::to_string(i)) + u"|",
                     Sync::WaitingTickets::Reason::Refused);
  }
  if (!Sync::ListTicketBatch(TheConnection(), List, waiting)) {
    std::cerr << "cannot fill the table of waiting keys\n";
    std::exit(1);
  }
}

void FiveThousandWaiting(benchmark::State& state) {
  Open(MakePos("waiting.db", false));
  FillTable(Refused);
  RunList(state, List.query, {u"-1", u"-1"});
}

void NoneWaitingSameRowsSynchronised(benchmark::State& state) {
  Open(MakePos("synchronised.db", true));
  FillTable(0);
  RunList(state, List.query, {u"-1", u"-1"});
}

void NoneWaitingAllPending(benchmark::State& state) {
  Open(MakePos("pending.db", false));
  FillTable(0);
  RunList(state, List.query, {u"-1", u"-1"});
}

void FiveThousandKeysMatchingNoRow(benchmark::State& state) {
  Open(MakePos("unmatched.db", false));
  FillTable(Refused, u"AUSENTE-");
  RunList(state, List.query, {u"-1", u"-1"});
}

// The least any exclusion checked row by row in SQL can cost: the same 5,000 pending rows,
// each looked up by its integer rowid among 5,000, with no key to compute. No program query
// runs this; it shows how far below the per-row look-up the flag alone stays.
void FiveThousandRowidLookups(benchmark::State& state) {
  Open(MakePos("rowids.db", false));
  if (!TheConnection().ExecuteStatement(u"create temp table filas (fila integer primary key)",
                                        {}) ||
      !TheConnection().ExecuteStatement(
          u"with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
              FromAscii(std::to_string(Refused)) + u") insert into filas select i from n",
          {})) {
    std::cerr << "cannot fill the table of rowids\n";
    std::exit(1);
  }
  RunList(state,
          u"select folio, cfdi_codigo_unico from tickets where sincronizado = 0 and not exists"
          u" (select 1 from filas f where f.fila = tickets.rowid) order by rowid limit 10",
          {});
}

// The exclusion this replaced: every waiting key in one bound text, searched per row.
void TextBoundFiveThousand(benchmark::State& state) {
  Open(MakePos("text.db", false));
  Text keys = u"|";
  for (int i = 1; i <= Refused; ++i) {
    keys += u"RECHAZADO-" + FromAscii(std::to_string(i)) + u"|";
  }
  RunList(state,
          u"select folio, cfdi_codigo_unico from tickets where sincronizado = 0"
          u" and instr(?, '|' || coalesce(cfdi_codigo_unico, folio, '') || '|') = 0"
          u" order by rowid limit 10",
          {keys});
}

BENCHMARK(FiveThousandWaiting)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoneWaitingSameRowsSynchronised)->Unit(benchmark::kMicrosecond);
BENCHMARK(NoneWaitingAllPending)->Unit(benchmark::kMicrosecond);
BENCHMARK(FiveThousandKeysMatchingNoRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(FiveThousandRowidLookups)->Unit(benchmark::kMicrosecond);
BENCHMARK(TextBoundFiveThousand)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  std::filesystem::create_directories(Folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder);
}
