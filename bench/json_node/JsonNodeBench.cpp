// JsonNode's text writer and reader against RapidJSON and nlohmann::ordered_json on the
// same documents, in one run:
//   ticket   1,000 tickets of 5 items, built the way the sync cycle builds them;
//   canada, citm_catalog, twitter   the usual JSON corpus files.
// Each contender writes its own tree of the document and reads the document's text; the
// peers work on UTF-8, JsonNode on UTF-16, both prepared before timing. Throughput is
// counted in bytes of the UTF-8 text for everyone, so the figures compare directly.
//
// The corpus files are read from the folder given as --data=DIR, else from the
// FENQUIL_BENCH_DATA environment variable, else from the folder compiled in.

#include "base/Text.h"
#include "json/JsonNode.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef FENQUIL_BENCH_DATA
#define FENQUIL_BENCH_DATA ""
#endif

namespace {

using Ordered = nlohmann::ordered_json;

// One document in every form the contenders need.
struct Document {
  std::string name;
  std::string utf8;               // the text the peers read
  Text utf16;                     // the same text for JsonNode
  std::shared_ptr<JsonNode> node; // the trees the writers write
  std::unique_ptr<rapidjson::Document> rapid;
  Ordered ordered;
};

double Round(double value, int decimals) {
  double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

// The ticket document with the members, order and kinds of the sync cycle's document:
// 24 header members and "articulos" with 17 members per item.
std::shared_ptr<JsonNode> BuildTicketDocument() {
  auto root = std::make_shared<JsonNode>();
  root->Clear();
  root->SetIsArray(false);
  auto tickets = root->AddNewArray(u"Tickets");
  const Variant zeroText(u"0");
  for (int t = 0; t < 1000; ++t) {
    double total = 116.0 + t * 0.37;
    double tax = Round(total - total / 1.16, 2);
    Text folio = FromAscii(std::to_string(100000 + t));
    auto ticket = tickets->AddNewObject(Variant::Null());
    ticket->SetItem(u"llave_empresa", u"EMP-7F3A2C91");
    ticket->SetItem(u"llave_sucursal", u"SUC-0001");
    ticket->SetItem(u"id_sucursal", u"1");
    ticket->SetItem(u"folio", folio);
    ticket->SetItem(u"codigo", u"00001" + Text(10 - folio.size(), u'0') + folio);
    ticket->SetItem(u"fecha_corte", u"2023-01-10");
    ticket->SetItem(u"fecha_venta", u"2023-01-10 13:45:00");
    ticket->SetItem(u"importe", Variant::Double(total - tax));
    ticket->SetItem(u"tras_iva", Variant::Double(tax));
    ticket->SetItem(u"tras_iva_porc", Variant::Double(16));
    for (const char16_t* name : {u"ret_iva", u"ret_iva_porc", u"ret_isr", u"ret_isr_porc",
                                 u"tras_ieps", u"tras_ieps_porc"}) {
      ticket->SetItem(name, zeroText);
    }
    ticket->SetItem(u"descuento", Variant::Integer(0));
    ticket->SetItem(u"descuento_porcentual", Variant::Integer(0));
    ticket->SetItem(u"total", Variant::Double(total));
    ticket->SetItem(u"formapago", u"01");
    ticket->SetItem(u"metodopago", u"PUE");
    ticket->SetItem(u"mesero", u"ANA MAR\u00CDA");
    ticket->SetItem(u"personas", Variant::Double(2 + t % 5));
    ticket->SetItem(u"mesa", FromAscii(std::to_string(1 + t % 30)));
    auto items = ticket->AddNewArray(u"articulos");
    for (int i = 0; i < 5; ++i) {
      double amount = 58.0 + i * 12.5 + t * 0.01;
      double p = 0.16;
      double s = Round(amount / (1 + p), 6);
      double taxOfItem = Round(p * s, 6);
      auto item = items->AddNewObject(Variant::Null());
      item->SetItem(u"nombre", i == 2 ? Text(u"CAF\u00C9 \"DOBLE\"\r\nSIN AZ\u00DACAR")
                                      : Text(u"ENCHILADAS SUIZAS"));
      item->SetItem(u"producto_clave", u"90101501");
      item->SetItem(u"valorunitario", Variant::Double(amount / 2));
      item->SetItem(u"cantidad", Variant::Double(2));
      item->SetItem(u"unidad", u"E48");
      item->SetItem(u"importe", Variant::Double(s));
      item->SetItem(u"tras_iva", Variant::Double(taxOfItem));
      item->SetItem(u"tras_iva_porc", Variant::Double(p * 100));
      for (const char16_t* name : {u"ret_iva", u"ret_iva_porc", u"ret_isr", u"ret_isr_porc",
                                   u"tras_ieps", u"tras_ieps_porc"}) {
        item->SetItem(name, zeroText);
      }
      item->SetItem(u"descuento", Variant::Integer(0));
      item->SetItem(u"subtotal", Variant::Double(s));
      item->SetItem(u"descuento_porcentual", Variant::Integer(0));
    }
  }
  return root;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return {};
  }
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Completes a document from its UTF-8 text: every contender's tree is read from it.
std::unique_ptr<Document> FromText(std::string name, std::string utf8) {
  auto document = std::make_unique<Document>();
  document->name = std::move(name);
  document->utf8 = std::move(utf8);
  document->utf16 = FromUtf8(document->utf8);
  document->node = std::make_shared<JsonNode>();
  document->node->SetJSON(document->utf16);
  document->rapid = std::make_unique<rapidjson::Document>();
  document->rapid->Parse(document->utf8.data(), document->utf8.size());
  document->ordered = Ordered::parse(document->utf8);
  return document;
}

std::vector<std::unique_ptr<Document>>& Documents() {
  static std::vector<std::unique_ptr<Document>> documents;
  return documents;
}

void LoadDocuments(const std::string& folder) {
  // The ticket text is the one JsonNode writes, which is the one the service receives.
  auto ticket = BuildTicketDocument();
  Documents().push_back(FromText("ticket", ToUtf8(ticket->JSON())));
  Documents().back()->node = ticket;
  for (const char* file : {"canada", "citm_catalog", "twitter"}) {
    std::string text = ReadFile(folder + "/" + file + ".json");
    if (text.empty()) {
      std::fprintf(stderr, "skipping %s: %s/%s.json not readable\n", file, folder.c_str(), file);
      continue;
    }
    Documents().push_back(FromText(file, std::move(text)));
  }
}

void SetThroughput(benchmark::State& state, const Document& document) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.utf8.size()));
}

void WriteJsonNode(benchmark::State& state, const Document* document) {
  for (auto _ : state) {
    Text text = document->node->JSON();
    benchmark::DoNotOptimize(text.data());
  }
  SetThroughput(state, *document);
}

void WriteRapid(benchmark::State& state, const Document* document) {
  for (auto _ : state) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document->rapid->Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
  }
  SetThroughput(state, *document);
}

void WriteNlohmann(benchmark::State& state, const Document* document) {
  for (auto _ : state) {
    std::string text = document->ordered.dump();
    benchmark::DoNotOptimize(text.data());
  }
  SetThroughput(state, *document);
}

void ReadJsonNode(benchmark::State& state, const Document* document) {
  for (auto _ : state) {
    JsonNode node;
    node.SetJSON(document->utf16);
    benchmark::DoNotOptimize(node.Count());
  }
  SetThroughput(state, *document);
}

void ReadRapid(benchmark::State& state, const Document* document) {
  for (auto _ : state) {
    rapidjson::Document tree;
    tree.Parse(document->utf8.data(), document->utf8.size());
    benchmark::DoNotOptimize(tree.HasParseError());
  }
  SetThroughput(state, *document);
}

void ReadNlohmann(benchmark::State& state, const Document* document) {
  for (auto _ : state) {
    Ordered tree = Ordered::parse(document->utf8);
    benchmark::DoNotOptimize(tree.size());
  }
  SetThroughput(state, *document);
}

void RegisterAll() {
  using Run = void (*)(benchmark::State&, const Document*);
  struct Contender {
    const char* direction;
    const char* name;
    Run run;
  };
  const Contender contenders[] = {
      {"Write", "JsonNode", WriteJsonNode}, {"Write", "RapidJSON", WriteRapid},
      {"Write", "nlohmann", WriteNlohmann}, {"Read", "JsonNode", ReadJsonNode},
      {"Read", "RapidJSON", ReadRapid},     {"Read", "nlohmann", ReadNlohmann},
  };
  for (const auto& document : Documents()) {
    for (const Contender& contender : contenders) {
      std::string name =
          std::string(contender.direction) + "/" + document->name + "/" + contender.name;
      benchmark::RegisterBenchmark(name.c_str(), contender.run, document.get())
          ->Unit(benchmark::kMillisecond);
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  std::string folder = FENQUIL_BENCH_DATA;
  if (const char* fromEnvironment = std::getenv("FENQUIL_BENCH_DATA")) {
    folder = fromEnvironment;
  }
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument.rfind("--data=", 0) == 0) {
      folder = argument.substr(7);
      continue;
    }
    rest.push_back(argv[i]);
  }
  int restCount = static_cast<int>(rest.size());
  LoadDocuments(folder);
  RegisterAll();
  benchmark::Initialize(&restCount, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
