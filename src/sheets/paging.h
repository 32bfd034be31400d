// The arithmetic and texts of a list sheet's paging, apart from the sheet:
// the page count (the quotient held in single precision, a point in its text
// form meaning one more page, so every sheet shows the same count for the same
// total), the paging text, and the subtotal row of a page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"
#include "platform/text/datetime.h"
#include "sheets/sheet_definition.h"

namespace sb::sheets {

// A single-precision number as the host shows it: at most 7 significant
// digits, no trailing zeros, "1.234568E+07" from 1E+07 on.
std::string SingleText(float v);
// PageCount as text; "" while it is empty (before the first query).
std::string PageCountText(const std::optional<float>& page_count);

struct PageCountResult {
  float page_count = 1;
  // Whether the list took the branch that may set 当前页 back to 1 (the
  // quotient is at most 1 or its text has no point).
  bool may_reset = false;
};
// q = total / page size held in single precision; q > 1 with a point in its
// text gives Int(q) + 1 pages, otherwise Int(q), and 0 becomes 1.
PageCountResult CountPages(int64_t total, double page_size);

// "共<total>条记录,第<page>页,共<pages>页,当前记录<k>条", with
// "条  刷新时间：YYYY-MM-DD HH:MM:SS" at the end when `refreshed` is given.
std::string PagingText(int64_t total, std::string_view page_text,
                       const std::optional<float>& page_count, long k,
                       const std::optional<text::DateTime>& refreshed);

// The number a whole text spells (blanks around it allowed; "" is 0), or
// nothing when it is not one.
std::optional<double> NumberText(std::string_view text);

// The page sizes a 每页数 box offers; no other size is served.
inline constexpr int64_t kPageSizes[] = {50, 100, 200, 400, 600};
inline constexpr const char* kPageSizeMessage = "每页数只能是50、100、200、400或600！";
inline constexpr const char* kPageNumberMessage = "页码必须是1到总页数之间的整数！";
// The page size a box holds, or 0 when it holds none of kPageSizes.
int64_t ServedPageSize(std::string_view text);

// The page subtotal row: the label, and each summed field over the page
// rows (null when no row has a value, as SQL's sum gives).
std::vector<db::Value> SubtotalRow(const Summary& summary, size_t fields,
                                   const std::vector<std::vector<db::Value>>& rows);

}  // namespace sb::sheets
