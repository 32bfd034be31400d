#include "sheets/paged_query.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "store/row_counts.h"

namespace sb::sheets {

namespace {

double MsSince(std::chrono::steady_clock::time_point& t) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - t).count();
  t = now;
  return ms;
}

std::string Join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The pieces of the list's statement that every read shares.
struct Pieces {
  std::string select;      // "SELECT <lead>, <columns>"
  db::Sql from;            // " FROM ..." with its parameters
  db::Sql where;           // the restriction, without "WHERE"
  std::string group;       // " GROUP BY ..." or ""
  std::string order;       // " ORDER BY ..."
  std::string reverse;     // the order read backwards
  std::string keys;        // the order keys as a select list
};

std::string OrderBy(const std::vector<SortKey>& keys, bool reversed) {
  std::vector<std::string> parts;
  for (const SortKey& k : keys) {
    bool desc = k.descending != reversed;
    std::string p = k.column + (desc ? " DESC" : " ASC");
    // Nulls count as the smallest value, whichever engine sorts.
    if (k.nullable) p += desc ? " NULLS LAST" : " NULLS FIRST";
    parts.push_back(p);
  }
  return " ORDER BY " + Join(parts, ", ");
}

Pieces Build(const ListQuery& q, const std::string& account, const db::Condition& sqr) {
  if (q.order.empty()) throw std::logic_error("list without an order");
  Pieces p;
  std::string cols = Join(q.lead, ", ");
  if (!cols.empty() && !q.columns.empty()) cols += ", ";
  p.select = "SELECT " + cols + q.columns;
  p.from = db::Sql(" FROM " + q.from.text, q.from.params);
  p.where.Add(q.account_column + " = ?", {account});
  p.where.Add(q.fixed_before.sql(), q.fixed_before.params());
  // The suffix is kept apart so that an "or" in it cannot reach past the
  // account restriction.
  if (!sqr.empty()) {
    p.where.Add(" AND (1 = 1");
    p.where.Add(sqr.sql(), sqr.params());
    p.where.Add(")");
  }
  p.where.Add(q.fixed_after.sql(), q.fixed_after.params());
  if (!q.group_by.empty()) p.group = " GROUP BY " + q.group_by;
  p.order = OrderBy(q.order, false);
  p.reverse = OrderBy(q.order, true);
  std::vector<std::string> keys;
  for (const SortKey& k : q.order) keys.push_back(k.column);
  p.keys = Join(keys, ", ");
  return p;
}

// "<head> FROM .. WHERE <restriction> [AND (<extra>)] <tail>".
db::Sql Statement(const std::string& head, const Pieces& p, const db::Sql* extra,
                  const std::string& tail) {
  db::Sql s(head);
  s.Add(p.from.text, p.from.params);
  if (extra) {
    s.Add(" WHERE (");
    s.Add(p.where.text, p.where.params);
    s.Add(") AND (");
    s.Add(extra->text, extra->params);
    s.Add(")");
  } else {
    s.Add(" WHERE ");
    s.Add(p.where.text, p.where.params);
  }
  s.Add(tail);
  return s;
}

// Rows at or after the row whose order keys are `at`, in list order:
//   k1 after v1, or k1 = v1 and (k2 after v2, or k2 = v2 and (...)),
// the last key at or after its value. The first key's non-null bound is
// also given as a plain range ("k1 >= ?") so that an index on it is read
// from the boundary on, not from the start.
db::Sql FromBoundary(const std::vector<SortKey>& keys, const std::vector<db::Value>& at) {
  auto range = [](const SortKey& k, const db::Value& v) {
    return db::Sql(k.column + (k.descending ? " <= ?" : " >= ?"), {v});
  };
  db::Sql out;
  for (size_t j = keys.size(); j-- > 0;) {
    const SortKey& k = keys[j];
    const db::Value& v = at[j];
    const bool last = out.text.empty();
    db::Sql level;
    bool open = true;  // "(after OR (equal" waiting for the rest
    if (v.IsNull()) {
      // Nulls come first ascending, last descending.
      std::string after = k.descending ? "1 = 0" : k.column + " IS NOT NULL";
      level = db::Sql("(" + after + " OR (" + k.column + " IS NULL");
    } else if (last && !(k.descending && k.nullable)) {
      level = range(k, v);
      open = false;
    } else {
      std::string cmp = k.column + (k.descending ? " < ?" : " > ?");
      if (k.descending && k.nullable) cmp = "(" + cmp + " OR " + k.column + " IS NULL)";
      level = db::Sql("(" + cmp, {v});
      level.Add(" OR (" + k.column + " = ?", {v});
    }
    if (open) {
      if (!last) {
        level.Add(" AND ");
        level.Add(out.text, out.params);
      }
      level.Add("))");
    }
    out = std::move(level);
  }
  if (keys.size() > 1 && !at[0].IsNull() && !(keys[0].descending && keys[0].nullable)) {
    db::Sql both = range(keys[0], at[0]);
    both.Add(" AND ");
    both.Add(out.text, out.params);
    out = std::move(both);
  }
  return out;
}

// The page of a short list: the list (with its order keys as 序键0, ...)
// materialised, then sorted, and the page taken by LIMIT and OFFSET.
db::Sql SortedWhole(const Pieces& p, const std::vector<SortKey>& keys, int64_t size,
                    int64_t offset) {
  std::string select = p.select;
  std::vector<SortKey> aliased;
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string alias = "序键" + std::to_string(i);
    select += ", " + keys[i].column + " AS " + alias;
    aliased.push_back({alias, keys[i].descending, keys[i].nullable});
  }
  db::Sql s("WITH 页源 AS MATERIALIZED (");
  db::Sql inner = Statement(select, p, nullptr, p.group);
  s.Add(inner.text, inner.params);
  s.Add(") SELECT * FROM 页源" + OrderBy(aliased, false) + " LIMIT ? OFFSET ?",
        {static_cast<long long>(size), static_cast<long long>(offset)});
  return s;
}

}  // namespace

PagedResult RunPagedQuery(db::Connection& conn, const ListQuery& q, const std::string& account,
                          const db::Condition& SQR, const PageRequest& request) {
  PagedResult out;
  const Pieces p = Build(q, account, SQR);
  const int64_t size = request.size;
  if (size < 1) throw std::logic_error("a page of no rows");

  auto clock = std::chrono::steady_clock::now();
  // The count and the whole-query sums in one pass.
  std::vector<std::string> whole;
  if (q.summary)
    for (const Summary::Sum& s : q.summary->sums) whole.push_back(s.whole);
  db::Sql count;
  std::vector<db::Value>& totals = out.totals;
  const bool filtered = !SQR.empty() || !q.fixed_before.empty() || !q.fixed_after.empty();
  // A whole table's rows of the account, without sums: its kept count, if
  // the table has one, instead of counting every row.
  std::optional<int64_t> kept;
  if (!filtered && q.group_by.empty() && whole.empty() && q.from.params.empty() && q.account_column == "授权码")
    kept = store::KeptRowCount(conn, q.from.text, account);
  if (kept) {
    out.total = *kept;
  } else if (q.group_by.empty()) {
    std::string head = "SELECT count(*) AS 总数";
    for (const std::string& w : whole) head += ", " + w;
    count = Statement(head, p, nullptr, "");
  } else {
    count = Statement("SELECT count(*) AS 总数 FROM (SELECT 1 AS 行", p, nullptr, p.group + ") AS A");
  }
  if (!kept) {
    db::Recordset rs = conn.Read(count);
    out.total = rs.Eof() ? 0 : rs.Field(0).ToInt();
    if (q.group_by.empty())
      for (size_t i = 0; i < whole.size(); ++i) totals.push_back(rs.Eof() ? db::Value() : rs.Field(int(i) + 1));
  }
  if (!q.group_by.empty() && !whole.empty()) {
    db::Recordset t = conn.Read(Statement("SELECT " + Join(whole, ", "), p, nullptr, ""));
    for (size_t i = 0; i < whole.size(); ++i) totals.push_back(t.Eof() ? db::Value() : t.Field(int(i)));
  }
  const int64_t total = out.total;
  out.count_ms = MsSince(clock);

  out.pages = CountPages(total, static_cast<double>(size));
  double page_number = request.page;
  if (request.reset_page && out.pages.may_reset && out.pages.page_count == 1.0f) {
    out.page_reset = true;
    page_number = 1;
  }
  if (request.clamp && page_number > out.pages.page_count)
    page_number = std::max(1.0, std::floor(static_cast<double>(out.pages.page_count)));
  out.page = page_number;

  // Only the rows of the page: find the first row's order keys with a read
  // of the keys alone (from the nearer end), then read the page from there.
  const double skip = std::floor(static_cast<double>(size) * (page_number - 1));
  const int64_t offset = skip > 0 ? static_cast<int64_t>(std::min(skip, 9e18)) : 0;
  out.offset = offset;
  db::Recordset page;
  size_t trailing_keys = 0;  // order keys read after the select list
  std::string limit = " LIMIT " + std::to_string(size);
  if (offset >= total) {
    page = conn.Read(Statement(p.select, p, nullptr, p.group + p.order + " LIMIT 0"));
  } else if (filtered && total <= request.sort_whole_rows) {
    // A short filtered list is read whole and sorted: walking the order's
    // index in search of a few scattered rows (the plan a LIMIT invites)
    // could read the whole table.
    page = conn.Read(SortedWhole(p, q.order, size, offset));
    trailing_keys = q.order.size();
  } else if (offset == 0) {
    page = conn.Read(Statement(p.select, p, nullptr, p.group + p.order + limit));
  } else {
    bool backwards = offset > total / 2;
    db::Sql at = Statement("SELECT " + p.keys, p, nullptr,
                           p.group + (backwards ? p.reverse : p.order) + " LIMIT 1 OFFSET ?");
    at.params.emplace_back(static_cast<long long>(backwards ? total - 1 - offset : offset));
    db::Recordset b = conn.Read(at);
    if (b.Eof()) {
      page = conn.Read(Statement(p.select, p, nullptr, p.group + p.order + " LIMIT 0"));
    } else {
      std::vector<db::Value> keys = b.rows().front();
      db::Sql from = FromBoundary(q.order, keys);
      page = conn.Read(Statement(p.select, p, &from, p.group + p.order + limit));
    }
  }
  out.page_ms = MsSince(clock);

  // Number the rows as the window function would, then the summary rows.
  std::vector<std::string> fields = page.FieldNames();
  fields.resize(fields.size() - trailing_keys);
  const int at = static_cast<int>(q.lead.size());
  fields.insert(fields.begin() + at, "序号");
  std::vector<std::vector<db::Value>> rows = page.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].resize(rows[i].size() - trailing_keys);
    rows[i].insert(rows[i].begin() + at, db::Value(static_cast<long long>(offset + i + 1)));
  }
  if (q.summary) {
    const Summary& s = *q.summary;
    if (!s.page_label.empty()) rows.push_back(SubtotalRow(s, fields.size(), rows));
    std::vector<db::Value> t(fields.size());
    t.at(s.label_field) = s.total_label;
    for (size_t i = 0; i < s.sums.size(); ++i) t.at(s.sums[i].field) = totals.at(i);
    rows.push_back(std::move(t));
  }
  out.rows = db::Recordset(fields, std::move(rows));

  ExportStatement& ex = out.export_statement;
  ex.rows = Statement(p.select, p, nullptr, p.group + p.order);
  ex.row_number_at = at;
  if (q.summary && !whole.empty()) {
    ex.totals = Statement("SELECT " + Join(whole, ", "), p, nullptr, "");
    ex.summary = q.summary;
  }
  return out;
}

}  // namespace sb::sheets
