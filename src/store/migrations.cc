#include "store/migrations.h"

#include "store/catalog.h"
#include "store/stock_balance.h"
#include "store/views.h"

namespace sb::store {

const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> steps = {
      {1, "tables, indexes, stock balance triggers and views", &SchemaVersion1},
  };
  return steps;
}

std::vector<std::string> CatalogueSchema(const db::Dialect& d) {
  std::vector<std::string> out;
  if (!d.Prelude().empty()) out.push_back(d.Prelude());
  for (const TableDef& t : Tables()) out.push_back(CreateTableSql(t, d));
  // Balance rows are updated with every line; room on their pages lets
  // PostgreSQL update them in place (HOT) instead of bloating the table.
  if (d.engine() == db::Engine::kPostgres)
    out.push_back("ALTER TABLE 库存余额 SET (fillfactor = 50)");
  for (const IndexDef& i : Indexes()) out.push_back(CreateIndexSql(i));
  for (std::string& s : StockBalanceTriggers(d)) out.push_back(std::move(s));
  for (const ViewDef& v : Views(d)) out.push_back("CREATE VIEW " + v.name + " AS " + v.select);
  return out;
}

}  // namespace sb::store
