#include "sync/RequestBody.h"

#include "base/Ansi.h"
#include "http/FormEncoding.h"
#include "support/FormDecoding.h"
#include "sync/TicketDocument.h"
#include "json/JsonNode.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The document text the service reads from a request body: the field "data" through a
// form decoder, from Windows-1252.
std::string ServiceSide(const Text& fields) {
  const Text body = fields.substr(0, fields.size() - 1); // the transport drops the last "&"
  const auto decoded = DecodeFormBody(ToAnsi(body));
  return decoded.count("data") ? ToUtf8(FromAnsi(decoded.at("data"))) : std::string();
}

} // namespace

TEST(RequestBody, CarriesAnEmptyDocument) {
  Sync::SyncDocument document = Sync::NewSyncDocument();
  EXPECT_EQ(Sync::BuildRequestBody(*document.root), u"data=%7B%22Tickets%22%3A%5B%5D%7D&");
}

TEST(RequestBody, CleansTheBodyOfEscapedLineBreaksAndAmpersands) {
  Sync::SyncDocument document = Sync::NewSyncDocument();
  std::shared_ptr<JsonNode> ticket = document.tickets->AddNewObject(Variant::Null());
  ticket->SetItem(Variant(u"nombre"), Variant(Sync::NormalizeLineBreaks(u"A&B\nCAFE")));
  ticket->SetItem(Variant(u"nota"), Variant(u"50% + IVA"));
  EXPECT_EQ(ServiceSide(Sync::BuildRequestBody(*document.root)),
            R"({"Tickets":[{"nombre":"ABCAFE","nota":"50% + IVA"}]})");
}

// The body of a document as the plain steps make it: the compact text without escaped
// CR LF pairs, then without "&", characters outside Windows-1252 as JSON escapes, and the
// whole form-encoded.
Text BodyStepByStep(const JsonNode& root) {
  const Text text = root.JSON();
  Text withoutLineBreaks;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, u"\\r\\n") == 0) {
      i += 4;
    } else {
      withoutLineBreaks += text[i++];
    }
  }
  Text cleaned;
  for (char16_t c : withoutLineBreaks) {
    if (c == u'&') {
      continue;
    }
    if (c >= 0x80 && !AnsiByte(c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      cleaned += FromAscii(escape);
    } else {
      cleaned += c;
    }
  }
  return u"data=" + FormEncode(cleaned) + u"&";
}

TEST(RequestBody, BuildsALargeBodyAsThePlainStepsWould) {
  // Texts of every length up to a dozen, so that line breaks, "&" and escapes fall on
  // every position of the slices the body is written in.
  Sync::SyncDocument document = Sync::NewSyncDocument();
  for (int i = 0; i < 600; ++i) {
    std::shared_ptr<JsonNode> ticket = document.tickets->AddNewObject(Variant::Null());
    Text name(static_cast<size_t>(i % 13), u'x');
    name += Sync::NormalizeLineBreaks(u"A&B\nC中é€\rD\\r\"");
    ticket->SetItem(Variant(u"nombre"), Variant(name));
    ticket->SetItem(Variant(u"importe"), Variant::Double(i * 1.25e13));
  }
  ASSERT_GT(document.root->JSON().size(), 5 * 4096u);
  EXPECT_EQ(Sync::BuildRequestBody(*document.root), BodyStepByStep(*document.root));
}

TEST(RequestBody, EscapesCharactersOutsideTheCodePageInsteadOfLosingThem) {
  Sync::SyncDocument document = Sync::NewSyncDocument();
  std::shared_ptr<JsonNode> ticket = document.tickets->AddNewObject(Variant::Null());
  ticket->SetItem(Variant(u"nombre"), Variant(u"中華 ŁÓDŹ €Ž 😀"));
  const std::string text = ServiceSide(Sync::BuildRequestBody(*document.root));
  // Windows-1252 carries Ó, € and Ž itself; the others travel as escapes.
  EXPECT_EQ(text, R"({"Tickets":[{"nombre":"\u4E2D\u83EF \u0141ÓD\u0179 €Ž \uD83D\uDE00"}]})");
  EXPECT_EQ(nlohmann::json::parse(text)["Tickets"][0]["nombre"], "中華 ŁÓDŹ €Ž 😀");
}
