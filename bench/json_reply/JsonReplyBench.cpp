// The reply reader against nlohmann::json on the same reply: 10,000 results as the
// invoicing service sends them. nlohmann reads the UTF-8 text, ParseJsonText the UTF-16
// text; both are prepared before timing. Throughput is counted in bytes of the UTF-8 text
// for both, so the figures compare directly.

#include "base/Text.h"
#include "json/JSON.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr int ResultCount = 10000;

std::string ReplyUtf8() {
  std::string reply = "[";
  char result[256];
  for (int i = 0; i < ResultCount; ++i) {
    bool accepted = i % 7 != 0;
    std::snprintf(result, sizeof result,
                  "%s{\"exito\":%d,\"folio\":\"F%08d\",\"codigo\":\"%08X-4D2A-4C1B-9E3F-%012d\","
                  "\"mensaje\":\"%s\"}",
                  i == 0 ? "" : ",", accepted ? 1 : 0, accepted ? 100000 + i : 0,
                  0x5EED0000u + static_cast<unsigned>(i), i,
                  accepted ? "Factura generada correctamente"
                           : "El ticket ya fue facturado con anterioridad");
    reply += result;
  }
  reply += "]";
  return reply;
}

const std::string& Utf8Reply() {
  static const std::string reply = ReplyUtf8();
  return reply;
}

const Text& Utf16Reply() {
  static const Text reply = FromUtf8(Utf8Reply());
  return reply;
}

void ReplyReader(benchmark::State& state) {
  const Text& text = Utf16Reply();
  for (auto _ : state) {
    ObjectRef result = JSON::ParseJsonText(text);
    benchmark::DoNotOptimize(result);
    if (!result || !JSON::JsonErrorText().empty()) {
      state.SkipWithError("the reply did not read cleanly");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Utf8Reply().size()));
}

void Nlohmann(benchmark::State& state) {
  const std::string& text = Utf8Reply();
  for (auto _ : state) {
    nlohmann::json result = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

} // namespace

BENCHMARK(ReplyReader)->Unit(benchmark::kMillisecond);
BENCHMARK(Nlohmann)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
