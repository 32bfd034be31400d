/*
 * Tests the JSON view of a workbook and the events that come back through it. The fixture builds
 * one sheet with a bold header row, numbers with and without a format, a bordered merge, row
 * heights, three shapes, four controls and protection. SheetToJson and ApplicationToJson are
 * checked for the display texts, style indexes and geometry they emit. ApplyEvent is fed parsed
 * JSON events and must report an outcome, change the controls or selection it names, and throw
 * WorkbookError on events it cannot place.
 */
#include "platform/workbook/json.h"

#include <gtest/gtest.h>

#include "platform/workbook/error.h"

namespace sb::workbook {
namespace {

using db::Value;
using nlohmann::json;

class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet.SetName("入库单据");
    sheet.Rows(2).SetBold(true);
    sheet.Cells(2, 1).SetValue(Value("序号"));
    sheet.Cells(2, 2).SetValue(Value("总金额"));
    sheet.Cells(3, 1).SetValue(Value(1));
    // The double sum is not exactly 0.3, yet the JSON must carry "0.3", so the serializer emits
    // display text rather than the raw number.
    sheet.Cells(3, 2).SetValue(Value(0.1 + 0.2));
    // The format is set before the value, so B4 shows "12.50" and its cell entry gains a number
    // mark.
    sheet.Cells(4, 2).SetNumberFormat("0.00");
    sheet.Cells(4, 2).SetValue(Value(12.5));
    sheet.Range("A5:B5").Merge();
    sheet.Range("A5:B5").SetBorders(true);
    sheet.Rows("3:4").SetRowHeight(50);
    Shape& fk = sheet.AddShape(ShapeKind::kRectangle, "FK", 0, 80, 96, 18);
    fk.SetFillTransparency(0.6);
    Shape& add = sheet.AddShape(ShapeKind::kRoundedRectangle, "新增", 150, 8, 46, 22);
    add.SetText("新增");
    add.SetOnAction("Sheet8.An");
    // A hidden shape that still has a macro: a click on it yields kNone, not kShapeClick.
    Shape& hidden = sheet.AddShape(ShapeKind::kRectangle, "审核", 200, 8, 46, 22);
    hidden.SetVisible(false);
    hidden.SetOnAction("Sheet8.An");
    // With a password character set, the JSON gives only the text's length and never the text
    // itself.
    auto& pw = sheet.AddControl(ControlKind::kTextBox, "TextBox2");
    pw.SetPasswordChar("*");
    pw.SetText("秘密pw");
    auto& size = sheet.AddControl(ControlKind::kComboBox, "每页数");
    for (const char* s : {"50", "100"}) size.AddItem(s);
    size.SetText("50");
    sheet.AddControl(ControlKind::kLabel, "分页结果").SetCaption("共1条记录");
    sheet.AddControl(ControlKind::kCheckBox, "CheckBox1");
    sheet.Protect("8", ListSheetProtection());
  }

  // Declared before book and sheet, which are initialized from it in declaration order.
  Application app;
  Workbook& book = app.Workbooks().Add();
  Worksheet& sheet = book.Sheets(1);
};

TEST_F(JsonTest, SheetShowsDisplayTextsStylesAndGeometry) {
  json j = SheetToJson(sheet);
  EXPECT_EQ(j["name"], "入库单据");
  EXPECT_EQ(j["protected"], true);
  EXPECT_EQ(j["protection"]["scenarios"], false);
  // Rows 3 and 4 share height 50, and they appear as the single entry [3, 4, 50.0].
  EXPECT_EQ(j["rows"], json::parse("[[3, 4, 50.0]]"));
  EXPECT_EQ(j["merges"], json::parse(R"(["A5:B5"])"));

  std::map<std::string, json> cells;
  // Each cell entry starts with row and column, so row 3, column 2 gets the key "B3". Element 2 is
  // the display text.
  for (const auto& c : j["cells"])
    cells[ColumnName(c[1].get<int>()) + std::to_string(c[0].get<int>())] = c;
  EXPECT_EQ(cells["B3"][2], "0.3");
  EXPECT_EQ(cells["B4"][2], "12.50");
  EXPECT_EQ(cells["B4"].size(), 5u);  // style and number mark
  EXPECT_EQ(cells["A2"].size(), 4u);  // styled text
  // Element 3 of a cell entry indexes j["styles"]. "b" comes from the bold row 2, and "bd" comes
  // from the borders set on A5:B5.
  EXPECT_EQ(j["styles"][cells["A2"][3].get<int>()]["b"], 1);
  EXPECT_EQ(j["styles"][cells["A5"][3].get<int>()]["bd"], 1);

  std::map<std::string, json> shapes;
  for (const auto& s : j["shapes"]) shapes[s["name"]] = s;
  EXPECT_EQ(shapes["FK"]["transparency"], 0.6);
  EXPECT_EQ(shapes["新增"]["onAction"], "Sheet8.An");
  EXPECT_EQ(shapes["审核"]["visible"], false);

  std::map<std::string, json> controls;
  for (const auto& c : j["controls"]) controls[c["name"]] = c;
  EXPECT_FALSE(controls["TextBox2"].contains("text"));
  // The length counts characters: 秘, 密, p and w give 4, where the UTF-8 bytes would give 8.
  EXPECT_EQ(controls["TextBox2"]["length"], 4);
  EXPECT_EQ(j.dump().find("秘密"), std::string::npos);
  EXPECT_EQ(controls["每页数"]["items"], json::parse(R"(["50", "100"])"));
  EXPECT_EQ(controls["分页结果"]["caption"], "共1条记录");
}

// The sheet keeps codeName "Sheet1" even though the fixture renamed it.
TEST_F(JsonTest, ApplicationShowsTheActiveSheet) {
  app.ActiveWindow().display_workbook_tabs = false;
  json j = ApplicationToJson(app);
  EXPECT_EQ(j["window"]["displayWorkbookTabs"], false);
  EXPECT_EQ(j["activeSheet"]["name"], "入库单据");
  EXPECT_EQ(j["sheets"][0]["codeName"], "Sheet1");
}

// Fields an outcome does not use are expected empty ("") or 0.
TEST_F(JsonTest, EventsReachControlsSelectionAndShapes) {
  struct Case {
    const char* event;
    EventOutcome::Kind kind;
    const char* name;
    const char* macro;
    int row;
  } cases[] = {
      {R"({"type":"control","name":"TextBox2","text":"abc"})", EventOutcome::Kind::kControlChanged, "TextBox2", "", 0},
      {R"({"type":"control","name":"CheckBox1","value":true})", EventOutcome::Kind::kControlChanged, "CheckBox1", "", 0},
      {R"({"type":"key","name":"每页数","key":13})", EventOutcome::Kind::kKey, "每页数", "", 0},
      {R"({"type":"select","sheet":"入库单据","address":"C7:D9"})", EventOutcome::Kind::kSelection, "", "", 7},
      {R"({"type":"select","row":12})", EventOutcome::Kind::kSelection, "", "", 12},
      {R"({"type":"click","shape":"新增"})", EventOutcome::Kind::kShapeClick, "新增", "Sheet8.An", 0},
      {R"({"type":"click","shape":"审核"})", EventOutcome::Kind::kNone, "", "", 0},  // hidden
  };
  // For a range address the outcome row is its top row, so C7:D9 gives 7. A bare row number
  // selects column A of that row (A12, checked below).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    EventOutcome o = ApplyEvent(app, json::parse(c.event));
    EXPECT_EQ(o.kind, c.kind);
    EXPECT_EQ(o.name, c.name);
    EXPECT_EQ(o.macro, c.macro);
    EXPECT_EQ(o.row, c.row);
  }
  // The events changed the controls themselves, not just the outcomes.
  EXPECT_EQ(sheet.Controls("TextBox2").Text(), "abc");
  EXPECT_TRUE(sheet.Controls("CheckBox1").Value());
  EXPECT_EQ(sheet.Selection().Address(), "A12");

  // An unknown shape, text sent to a label, row 0, an unknown type and a missing type all throw. A
  // known but hidden shape returned kNone above instead.
  for (const char* bad : {R"({"type":"click","shape":"没有"})", R"({"type":"control","name":"分页结果","text":"x"})",
                          R"({"type":"select","address":"A0"})", R"({"type":"nonsense"})", R"({"name":"x"})"})
    EXPECT_THROW(ApplyEvent(app, json::parse(bad)), WorkbookError) << bad;
}

}  // namespace
}  // namespace sb::workbook
