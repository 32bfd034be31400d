/*
 * Builds a worksheet with a script-like string in a merged A1:C1, a number and a text in the last
 * column D, and four columns too wide for the page, then checks that PrintPageHtml escapes the
 * text, spans the merge over three columns, keeps column D and scales the sheet down to fit an A4
 * portrait page.
 */
#include <gtest/gtest.h>

#include "host/print_page.h"
#include "platform/workbook/application.h"

namespace sb::host {
namespace {

TEST(PrintPageTest, EscapesCellsSpansMergesAndFitsTheWidth) {
  workbook::Application app;
  workbook::Worksheet& s = app.Workbooks().Add().Sheets(1);
  s.Range("A1").SetValue(db::Value(std::string("<script>alert('x')</script>")));
  s.Range("A1:C1").Merge();
  s.Range("A2").SetValue(db::Value(int64_t{12}));
  s.Range("D2").SetValue(db::Value(std::string("末列")));
  s.Columns("A:D").SetColumnWidth(60);  // far wider than a portrait A4 page
  std::string html = PrintPageHtml(s);
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)"), std::string::npos);
  EXPECT_NE(html.find("colspan=\"3\""), std::string::npos);
  EXPECT_NE(html.find("末列"), std::string::npos);
  EXPECT_NE(html.find("size:A4 portrait"), std::string::npos);
  EXPECT_EQ(html.find("zoom:1.00"), std::string::npos);  // scaled down to fit
}

}  // namespace
}  // namespace sb::host
