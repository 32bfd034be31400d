/*
 * Works out a list sheet's paging. CountPages turns a total and a page size into a page count, and
 * the printed form of a single-precision quotient decides whether there is a partial page.
 * PagingText builds the status line from that count, NumberText and ServedPageSize check what was
 * typed into the page boxes, and SubtotalRow sums a page's rows for its subtotal line.
 */
#include "sheets/paging.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "platform/text/number.h"

namespace sb::sheets {

std::string SingleText(float v) {
  char buf[48];
  // %.7G prints at most 7 significant digits and drops trailing zeros; 48 bytes holds any float
  // printed this way.
  std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(v));
  return buf;
}

std::string PageCountText(const std::optional<float>& page_count) {
  return page_count ? SingleText(*page_count) : "";
}

PageCountResult CountPages(int64_t total, double page_size) {
  const float q = static_cast<float>(static_cast<double>(total) / page_size);
  PageCountResult r;
  // Example: 120 rows at 50 per page gives q = 2.4 with text "2.4", so 3 pages; 100 rows gives q =
  // 2 with text "2", so 2 pages and may_reset.
  if (q > 1 && SingleText(q).find('.') != std::string::npos) {
    r.page_count = std::floor(q) + 1;
  } else {
    r.page_count = std::floor(q);
    // A quotient of at most 1 ends here. For example, 30 rows at 50 per page gives q = 0.6 and
    // floor 0, which is shown as 1 page; 0 rows does the same.
    if (r.page_count == 0) r.page_count = 1;
    r.may_reset = true;
  }
  return r;
}

std::string PagingText(int64_t total, std::string_view page_text,
                       const std::optional<float>& page_count, long k,
                       const std::optional<text::DateTime>& refreshed) {
  std::string s = "共" + std::to_string(total) + "条记录,第" + std::string(page_text) + "页,共" +
                  PageCountText(page_count) + "页,当前记录" + std::to_string(k) + "条";
  if (refreshed) s += "  刷新时间：" + text::FormatDateTime(*refreshed);
  return s;
}

int64_t ServedPageSize(std::string_view text) {
  std::optional<double> v = NumberText(text);
  if (!v) return 0;
  // The comparison is between doubles, so "100", " 100 " and "100.0" all give 100; a blank box
  // reads as 0 and matches no size.
  for (int64_t size : kPageSizes)
    if (*v == static_cast<double>(size)) return size;
  return 0;
}

std::optional<double> NumberText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string_view t = text.substr(b, e - b);
  // Blank text counts as 0 before any digit check is made.
  if (t.empty()) return 0.0;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
  }
  // At least one digit is needed and nothing may be left over: "+", "." and "1e3" give nothing,
  // while ".5" and "5." pass.
  if (digits == 0 || i != t.size()) return std::nullopt;
  return text::Val(t);
}

std::vector<db::Value> SubtotalRow(const Summary& summary, size_t fields,
                                   const std::vector<std::vector<db::Value>>& rows) {
  std::vector<db::Value> out(fields);
  // at() throws std::out_of_range when label_field is not below fields, and each sum's field is
  // checked the same way.
  out.at(summary.label_field) = summary.page_label;
  for (const Summary::Sum& s : summary.sums) {
    bool any = false, whole = true;
    int64_t isum = 0;
    double dsum = 0;
    for (const auto& r : rows) {
      const db::Value& v = r.at(s.field);
      if (v.IsNull()) continue;
      any = true;
      // Integer values are also summed exactly in int64, and any other kind turns the field into
      // the double sum. For example, 3 and 4 give the integer 7, while 3 and 2.5 give 5.5.
      if (v.kind() == db::Value::Kind::kInteger) {
        isum += v.ToInt();
      } else {
        whole = false;
      }
      dsum += v.ToDouble();
    }
    // A field that is null in every page row keeps its empty value.
    if (any) out.at(s.field) = whole ? db::Value(static_cast<long long>(isum)) : db::Value(dsum);
  }
  return out;
}

}  // namespace sb::sheets
