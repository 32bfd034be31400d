// A list's paged query, apart from any sheet: on a connection, given the
// list, the account, the condition suffix and the page, it counts the rows
// (with the whole-query sums in the same pass; an account's whole table
// whose rows are kept counted, store/row_counts.h, is not counted again),
// works out the pages, reads only the rows of the page (keyset over the
// list's order from the nearer end, or a short filtered list read whole and
// sorted), numbers them as ROW_NUMBER() over that order would, adds the
// page subtotal and the total rows, and gives the statement an export
// streams. List sheets, the product
// picker and the query lists put its result where they need it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "sheets/paging.h"
#include "sheets/sheet_definition.h"

namespace sb::sheets {

struct PageRequest {
  int64_t size = 0;            // rows per page, at least 1
  double page = 1;             // page number (as typed; a fraction is taken down)
  bool reset_page = false;     // a list of one page goes back to page 1
  int64_t sort_whole_rows = 0; // a filtered list this short is read whole and sorted
  bool clamp = false;          // a page past the last shows the last page
};

struct PagedResult {
  int64_t total = 0;                // rows of the whole query
  PageCountResult pages;            // page count as the lists work it out
  bool page_reset = false;          // the request's page was set back to 1
  double page = 1;                  // the page shown (after a reset or clamp)
  int64_t offset = 0;               // rows before the page
  db::Recordset rows;               // the page, 序号 after the lead fields, then
                                    // the subtotal and total rows of the summary
  std::vector<db::Value> totals;    // the summary's sums over the whole query
  ExportStatement export_statement; // every row, for an export to stream
  double count_ms = 0, page_ms = 0; // where the time went
};

PagedResult RunPagedQuery(db::Connection& conn, const ListQuery& q, const std::string& account,
                          const db::Condition& condition, const PageRequest& page);

}  // namespace sb::sheets
