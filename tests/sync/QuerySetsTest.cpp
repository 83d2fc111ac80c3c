#include "sync/QuerySets.h"

#include <gtest/gtest.h>

#include <algorithm>

using Sync::Backend;

namespace {

size_t Markers(const Text& sql) {
  return static_cast<size_t>(std::count(sql.begin(), sql.end(), u'?'));
}

bool Contains(const Text& text, TextView piece) {
  return text.find(piece) != Text::npos;
}

} // namespace

TEST(QuerySets, SelectsTheBackEndByItsUpperCasedName) {
  struct Row {
    const char* name;
    TextView sistema;
    std::optional<Backend> expected;
  };
  const Row rows[] = {
      {"vortela", u"VORTELA", Backend::Vortela},
      {"kimbraq", u"KIMBRAQ", Backend::Kimbraq},
      {"plendor", u"PLENDOR", Backend::Plendor},
      {"leading blank", u" PLENDOR", std::nullopt},
      {"trailing blank", u"VORTELA ", std::nullopt},
      {"empty", u"", std::nullopt},
      {"another system", u"SOFTRESTAURANT", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Sync::SelectBackend(row.sistema), row.expected);
  }
}

TEST(QuerySets, WritesTheTicketCountIntoTheListsThatUseIt) {
  Text vortela = Sync::TicketListQuery(Backend::Vortela, 3);
  EXPECT_EQ(vortela.rfind(u"select top 10 convert(varchar,cu.id_comanda)", 0), 0u);
  EXPECT_FALSE(Contains(vortela, u"top 3"));

  Text kimbraq = Sync::TicketListQuery(Backend::Kimbraq, 3);
  EXPECT_EQ(
      kimbraq.rfind(u" select top 3 re.folio, convert(varchar,re.fecha,120) as fecha_corte, ", 0),
      0u);
  EXPECT_TRUE(Contains(Sync::TicketListQuery(Backend::Kimbraq, -1), u" select top -1 re.folio"));

  Text plendor = Sync::TicketListQuery(Backend::Plendor, 5);
  EXPECT_EQ(
      plendor.rfind(u" SELECT * FROM (select top 5 concat(seriefolio,numcheque) as folio,", 0), 0u);
  EXPECT_TRUE(
      Contains(plendor, u" UNION SELECT * FROM (select top 5 concat(seriefolio,numcheque)"));
  // The first source writes the sale date in style 102, the second in style 120.
  EXPECT_TRUE(Contains(plendor, u"convert(varchar,fecha,102) as fecha_venta"));
  EXPECT_TRUE(Contains(plendor, u"convert(varchar,fecha,120) as fecha_venta"));
  EXPECT_TRUE(Contains(plendor, u"order by ch.cierre desc) AS t2"));

  for (Backend backend : {Backend::Vortela, Backend::Kimbraq, Backend::Plendor}) {
    EXPECT_EQ(Markers(Sync::TicketListQuery(backend, 5)), 0u);
  }
}

TEST(QuerySets, BindsTheTicketCodeInsteadOfSplicingIt) {
  struct Row {
    const char* name;
    Backend backend;
    size_t itemMarkers;
    TextView itemCondition;
    TextView mark;
  };
  const Row rows[] = {
      {"vortela", Backend::Vortela, 1,
       u" where cu.cfdi_codigo_unico = ? and id_tipo_anulacion is null",
       u"update cuenta set cfdi_sincronizado = 1 where cfdi_codigo_unico = ?"},
      {"kimbraq", Backend::Kimbraq, 1, u" where det.pu > 0 and re.folioUnico = ?",
       u"update RE_Remisiones set idcheckit = 1 where FolioUnico = ?"},
      {"plendor, once per source", Backend::Plendor, 2,
       u" where precio > 0 and ch.codigo_unico_af = ?",
       u"update cheques set enviadorw = 1 where codigo_unico_af = ?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Text items = Sync::ItemQuery(row.backend);
    EXPECT_EQ(Markers(items), row.itemMarkers);
    EXPECT_TRUE(Contains(items, row.itemCondition));
    EXPECT_EQ(Sync::MarkStatement(row.backend), row.mark);
  }
}
