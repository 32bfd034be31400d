// Hostile texts (markup, quotes, formula starts, line breaks and tabs,
// 4-byte characters, very long texts) typed into the dialogs that take text
// are stored whole, or cut at a box's limit on a character boundary, and are
// shown as text: on the list sheets, in the printable page and in the
// exported .xlsx file, where they are string cells and never formulas.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "admin/admin_dialogs.h"
#include "dialogs/kit.h"
#include "documents/document.h"
#include "documents/print.h"
#include "host/print_page.h"
#include "masterdata/record_dialogs.h"
#include "masterdata/setting_lists.h"
#include "platform/text/utf.h"
#include "platform/workbook/worksheet.h"
#include "session/navigation.h"
#include "sheets/list_sheet.h"
#include "sheets/sheet_definition.h"
#include "store/catalog.h"
#include "tests/support/library_fixture.h"

namespace sb {
namespace {

constexpr const char* kAccount = "A1";

// One hostile input: `what` names it in the trace of every check made with it, and `text` is typed
// exactly as it stands.
struct Hostile {
  const char* what;
  std::string text;
};

// `n` characters that do not repeat in a short cycle (an index entry of
// them does not compress), every tenth one outside the 16-bit plane.
std::string Varied(int n) {
  std::string out;
  // Worked through: i = 0 gives U+4E00, i = 1 gives 0x4E00 + 7919, and i = 9 gives 0x20000 +
  // (71271 % 40000) = 0x20000 + 31271. The values stay below 0x4E00 + 20000 and 0x20000 + 40000.
  // In UTF-8, nine of every ten characters take three bytes and the tenth takes four, so
  // Varied(10000) is 9000 × 3 + 1000 × 4 = 31000 bytes.
  for (int i = 0; i < n; ++i)
    text::AppendUtf8(out, i % 10 == 9 ? 0x20000 + (i * 7919) % 40000 : 0x4E00 + (i * 7919) % 20000);
  return out;
}

const std::vector<Hostile>& Texts() {
  // Built once, on the first call, and kept for the rest of the process. The last entry, the long
  // one, is what the refusal test cuts through Texts().back().
  static const std::vector<Hostile> texts = {
      {"markup", "<script>alert('x')</script><b>粗</b>&amp;<img src=x onerror=alert(1)>"},
      {"quotes", "它's \"引号\" `反引号` \\ ';-- "},
      {"hyperlink", "=HYPERLINK(\"http://x\",\"y\")"},
      {"plus", "+1"},
      {"minus", "-1"},
      {"at", "@SUM(1)"},
      {"breaks", "甲\t乙\r\n丙\n丁\r"},
      {"four-byte", "𠀀😀👨‍👩‍👧𝄞"},
      {"long", Varied(10000)},
  };
  return texts;
}

// The texts of the string cells of a part of an .xlsx file (inline or
// shared), with the XML escapes and the "_xHHHH_" escapes undone.
std::vector<std::string> StringCells(const std::string& xml) {
  std::vector<std::string> out;
  for (size_t at = xml.find("<t"); at != std::string::npos; at = xml.find("<t", at + 1)) {
    // Only a tag that is exactly t, followed by '>' or an attribute, is taken, so other tags
    // starting with "<t" are passed over. The size check keeps xml[at + 2] in range.
    if (at + 2 >= xml.size() || (xml[at + 2] != '>' && xml[at + 2] != ' ')) continue;
    // The text begins after the tag's first '>', which skips attributes such as xml:space.
    const size_t begin = xml.find('>', at) + 1, end = xml.find("</t>", begin);
    // An opening tag with no closing tag ends the scan.
    if (end == std::string::npos) break;
    std::string text;
    for (size_t i = begin; i < end;) {
      static const std::pair<const char*, char> kEntities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      // Entities are undone left to right and the output is never scanned again, so "&amp;lt;"
      // becomes "&lt;", not "<".
      for (const auto& [entity, c] : kEntities)
        if (xml.compare(i, std::strlen(entity), entity) == 0) {
          text += c;
          i += std::strlen(entity);
          done = true;
          break;
        }
      if (done) continue;
      // A "_xHHHH_" escape is seven bytes, four hex digits between "_x" and '_', and must end
      // inside the cell; for example "_x000D_" becomes the byte 0x0D.
      if (xml.compare(i, 2, "_x") == 0 && i + 7 <= end && xml[i + 6] == '_') {
        text += static_cast<char>(std::stoi(xml.substr(i + 2, 4), nullptr, 16));
        i += 7;
        continue;
      }
      text += xml[i++];
    }
    out.push_back(std::move(text));
  }
  return out;
}

// The first `max` characters of `s`.
std::string Chars(const std::string& s, size_t max) {
  // Counts code points, not bytes, so a cut never splits a UTF-8 sequence: Chars("甲乙", 1) is the
  // three bytes of 甲.
  std::vector<char32_t> c = text::DecodeUtf8(s);
  if (c.size() > max) c.resize(max);
  return text::EncodeUtf8(c);
}

// Each test starts with account A1, its admin logged in, and one product category.
class HostileTextTest : public testing::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    admin::RegisterAdminDialogs();
    CreateAccount(kAccount, "甲商贸");
    AddOperator(kAccount, "admin", "pw");
    // The account's one category; the product scripts set Label16's caption to its name, 类别.
    db().Execute(db::Sql("INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 类别编码, 授权码)"
                         " VALUES ('0', '0\\类别', '类别', 1, '100', ?)",
                         {kAccount}));
    ASSERT_TRUE(LoginAs(kAccount, "admin", "pw"));
    // Login and setup prompts are dropped so that Said() in a test returns only what that test
    // caused.
    ui().ClearMessages();
  }

  // Returns every prompt shown so far, each cut to 300 bytes and followed by '|', then forgets
  // them: one message "X" gives "X|", and none gives an empty string. The cut keeps failure output
  // short when a prompt repeats the long text.
  std::string Said() {
    std::string all;
    for (const std::string& p : ui().Prompts()) all += p.substr(0, 300) + "|";
    ui().ClearMessages();
    return all;
  }

  std::string One(const std::string& sql, std::vector<db::Value> params) {
    db::Recordset rs = db().Read(db::Sql(sql, std::move(params)));
    return rs.rows().empty() ? "<none>" : rs.rows()[0][0].ToText();
  }

  // Types `text` as the user would: a box keeps at most its limit.
  static void Type(forms::Form& f, const std::string& control, const std::string& text) {
    // Only control names starting with ComboBox go to a combo box; every other name is taken as a
    // text box.
    if (control.starts_with("ComboBox")) {
      f.ComboBox(control).SetText(text);
    } else {
      f.TextBox(control).UserSetText(text);
    }
  }

  // A script that types `texts` (control -> text), saves and closes.
  forms::ScriptedUi::Script Typing(std::vector<std::pair<std::string, std::string>> texts,
                                   std::function<void(forms::Form&)> before = nullptr) {
    // Both arguments are copied into the script, which runs later, when the dialog shows, after
    // Typing has returned.
    return [texts, before](forms::Form& f) {
      if (before) before(f);
      for (const auto& [control, text] : texts) Type(f, control, text);
      f.FireClick("CommandButton3");
      // If the save leaves the dialog showing, it is unloaded, so each script ends with its dialog
      // closed.
      if (f.Showing()) f.Unload();
    };
  }

  std::unique_ptr<sheets::ListSheet> Show(const std::string& sheet) {
    for (const sheets::SheetDefinition& d : sheets::AllDefinitions())
      if (d.sheet == sheet) {
        // The host sheet is selected before the list object is made and refreshed on it.
        lib().HostWorkbook().Sheets(sheet).Select();
        auto s = sheets::MakeSheet(d.number, lib());
        s->CSH();
        s->CZ("刷新");
        return s;
      }
    // A sheet name with no definition records a failure and returns nullptr.
    ADD_FAILURE() << "no sheet " << sheet;
    return nullptr;
  }

  // The list sheet shows `text` as a cell's text, its printable page shows
  // it escaped, and its export holds it as a string cell, no formula.
  void ExpectShown(const std::string& sheet, const std::string& text) {
    SCOPED_TRACE(sheet);
    auto s = Show(sheet);
    if (!s) return;
    workbook::Worksheet& ws = s->Sheet();
    bool on_sheet = false;
    // Searches rows 3 to 60 and columns 1 to 30 and stops at the first cell whose whole text
    // equals `text`.
    for (int r = 3; r <= 60 && !on_sheet; ++r)
      for (int c = 1; c <= 30 && !on_sheet; ++c) on_sheet = ws.CellText(r, c) == text;
    EXPECT_TRUE(on_sheet) << Said();
    ExpectPrintable(ws, text);

    // Each export gets a new folder (export-1, export-2 and so on), so the one file found in it
    // belongs to this export.
    const std::filesystem::path folder = data_folder() / ("export-" + std::to_string(++exports_));
    std::filesystem::create_directories(folder);
    ui().QueueFolder(folder.string());
    s->CZ("导出");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << Said();
    const std::string xml = testing::ZipPart(files[0], "xl/worksheets/sheet1.xml");
    ASSERT_NE(xml.find("<sheetData"), std::string::npos);
    // A formula element appears as <f> or, when it has attributes, as <f followed by a space;
    // either one fails the check.
    EXPECT_EQ(xml.find("<f>"), std::string::npos);
    EXPECT_EQ(xml.find("<f "), std::string::npos);
    bool exported = false;
    // The sheet part and the shared-strings part are scanned together, so a text counts whether it
    // is stored inline or shared.
    for (const std::string& cell : StringCells(xml + testing::ZipPart(files[0], "xl/sharedStrings.xml")))
      exported |= cell == text;
    EXPECT_TRUE(exported);
    ui().ClearMessages();
  }

  void ExpectPrintable(const workbook::Worksheet& ws, const std::string& text) {
    const std::string html = host::PrintPageHtml(ws);
    // The text must appear in its escaped form, and no raw <script or <img may appear anywhere;
    // escaped, the markup text begins with &lt; instead.
    EXPECT_NE(html.find(host::EscapeHtml(text)), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
  }

  // Every text the account stores is whole UTF-8.
  void ExpectValidUtf8() {
    // Reads only tables that have a 授权码 column, and only this account's rows; values that are not
    // text are skipped.
    for (const store::TableDef& t : store::Tables()) {
      bool has_account = false;
      for (const store::ColumnDef& c : t.columns) has_account |= c.name == "授权码";
      if (!has_account) continue;
      db::Recordset rs = db().Read(db::Sql("SELECT * FROM " + t.name + " WHERE 授权码 = ?", {kAccount}));
      for (const auto& row : rs.rows())
        for (const db::Value& v : row)
          if (v.kind() == db::Value::Kind::kText) {
            EXPECT_TRUE(text::IsValidUtf8(v.ToText())) << t.name;
          }
    }
  }

  // Counts exports so that each one gets its own folder.
  int exports_ = 0;
};

TEST_P(HostileTextTest, TextsAreStoredWholeAndShownAsText) {
  using masterdata::FieldKind;
  using masterdata::Record;
  const Record records[] = {Record::kSupplier, Record::kCustomer, Record::kWarehouse,
                            Record::kEmployee, Record::kAccount};
  const masterdata::Setting settings[] = {masterdata::Setting::kSupplierType,
                                          masterdata::Setting::kCustomerType,
                                          masterdata::Setting::kRegion, masterdata::Setting::kInType,
                                          masterdata::Setting::kOutType};
  // Numbers the texts from 1, so each text's product number starts differently: N1, N2 and so on.
  int n = 0;
  for (const Hostile& h : Texts()) {
    SCOPED_TRACE(h.what);
    ++n;
    // Names are keys: the longest a name may be of the text, the whole text
    // in every other field.
    const std::string name = Chars(h.text, dialogs::kMaxNameLength);
    // The five master-data dialogs: every text field.
    for (Record r : records) {
      const masterdata::RecordWords& w = masterdata::WordsOf(r);
      std::vector<std::pair<std::string, std::string>> typed;
      for (const masterdata::Field& f : w.fields)
        if (f.kind == FieldKind::kText && f.visible)
          typed.push_back({f.control, f.column == std::string(w.name_column) ? name : h.text});
      ui().OnShowOnce(w.form_name, Typing(typed));
      auto s = Show(w.table);
      ASSERT_TRUE(s);
      // 新增 opens the record's form, which the script queued above fills in and saves.
      s->CZ("新增");
      for (const masterdata::Field& f : w.fields) {
        if (f.kind != FieldKind::kText || !f.visible) continue;
        // Finds the row by its name, and each field must read back exactly as it was typed.
        EXPECT_EQ(One(std::string("SELECT ") + f.column + " FROM " + w.table + " WHERE 授权码 = ? AND " +
                          w.name_column + " = ?",
                      {kAccount, name}),
                  f.column == std::string(w.name_column) ? name : h.text)
            << w.table << "." << f.column << ": " << Said();
      }
    }
    // A product: its number, name and every other text.
    const std::string number = Chars("N" + std::to_string(n) + h.text, dialogs::kMaxNameLength);
    ui().OnShowOnce("A2_商品信息",
                    Typing({{"TextBox9", number}, {"TextBox2", h.text}, {"TextBox10", h.text},
                            {"ComboBox1", h.text}, {"ComboBox2", h.text}, {"ComboBox3", h.text},
                            {"TextBox7", h.text}, {"TextBox8", h.text}},
                           [](forms::Form& f) { f.Label("Label16").SetCaption("类别"); }));
    Show("商品信息")->CZ("新增");
    EXPECT_EQ(One("SELECT 商品名称 FROM 商品信息 WHERE 授权码 = ? AND 商品编号 = ?", {kAccount, number}),
              h.text)
        << Said();
    // The setting lists' editors.
    for (masterdata::Setting st : settings) {
      const masterdata::SettingWords& w = masterdata::WordsOf(st);
      // The setting's name goes into TextBox1 and "1" into TextBox2; the row is then looked up by
      // that name.
      ui().OnShowOnce(w.editor_name, Typing({{"TextBox1", name}, {"TextBox2", "1"}}));
      switch (st) {
        case masterdata::Setting::kSupplierType: lib().Shared<masterdata::A_供应商类型设置添加>().Open(); break;
        case masterdata::Setting::kCustomerType: lib().Shared<masterdata::A_客户类型设置添加>().Open(); break;
        case masterdata::Setting::kRegion: lib().Shared<masterdata::A_所属地区设置添加>().Open(); break;
        case masterdata::Setting::kInType: lib().Shared<masterdata::D_入库单类型设置添加>().Open(); break;
        case masterdata::Setting::kOutType: lib().Shared<masterdata::D_出库单类型设置添加>().Open(); break;
      }
      EXPECT_EQ(One(std::string("SELECT ") + w.column + " FROM " + w.table + " WHERE 授权码 = ? AND " +
                        w.column + " = ?",
                    {kAccount, name}),
                name)
          << w.table << ": " << Said();
    }
    // The company details: boxes of at most 200 characters.
    std::vector<std::pair<std::string, std::string>> company;
    for (int i = 1; i <= 9; ++i) company.push_back({"TextBox" + std::to_string(i), h.text});
    ui().OnShowOnce("Z_系统设置", Typing(company));
    session::FindDialog("Z_系统设置")(lib());
    // Of the nine boxes, only 公司名称 is read back, and it must hold the text's first 200 characters.
    EXPECT_EQ(One("SELECT 公司名称 FROM 公司信息 WHERE 授权码 = ?", {kAccount}), Chars(h.text, 200))
        << Said();
    // A document with the text in its header fields, and its voucher.
    documents::Document d;
    d.kind = documents::Kind::kInStock;
    d.header.date = "2026-12-12";
    // The warehouse is a name and takes the cut text; every other header field takes the text
    // whole.
    d.header.warehouse = name;
    d.header.partner = d.header.handler = d.header.type = h.text;
    d.header.remark = d.header.own_reference = d.header.order_number = h.text;
    documents::Line l;
    // The line points at the product saved above, so the document refers to a product that exists.
    l.product = number;
    l.quantity = 1;
    l.price = l.discounted = l.amount = 2;
    d.lines.push_back(l);
    ASSERT_EQ(documents::Save(lib(), d, clock().Now()), documents::SaveResult::kSaved) << Said();
    // d.header.number is read after the save, which fills it in.
    EXPECT_EQ(One("SELECT 单据批注 FROM 采购明细 WHERE 授权码 = ? AND 单据编号 = ?", {kAccount, d.header.number}),
              h.text);

    for (Record r : records) ExpectShown(masterdata::WordsOf(r).table, h.text);
    ExpectShown("商品信息", h.text);
    ExpectShown("入库单据", h.text);
    ExpectShown("入库明细", h.text);
    documents::PrintDocument(lib(), d.header.number);
    bool printed = false;
    // Every sheet of the host workbook is rendered. One page must hold both the escaped text and
    // the document number, and no page may hold a raw <script.
    for (int s = 1; s <= lib().HostWorkbook().SheetCount(); ++s) {
      const std::string html = host::PrintPageHtml(lib().HostWorkbook().Sheets(s));
      printed |= html.find(host::EscapeHtml(h.text)) != std::string::npos &&
                 html.find(d.header.number) != std::string::npos;
      EXPECT_EQ(html.find("<script"), std::string::npos);
    }
    EXPECT_TRUE(printed) << Said();
    // Errors the UI recorded become test failures, then are cleared along with the messages so the
    // next text starts clean.
    for (const std::string& e : ui().Errors()) ADD_FAILURE() << "ui: " << e;
    ui().ClearErrors();
    ui().ClearMessages();
  }
  // Runs once, after every text has been stored through every dialog.
  ExpectValidUtf8();
}

TEST_P(HostileTextTest, NamesBeyondTheirLimitAreRefusedAlikeOnBothEngines) {
  // One character more than a name may hold, 4-byte characters among them.
  const std::string too_long = Chars(Texts().back().text, dialogs::kMaxNameLength + 1);
  const masterdata::RecordWords& customer = masterdata::WordsOf(masterdata::Record::kCustomer);
  ui().OnShowOnce(customer.form_name, Typing({{"TextBox1", too_long}}));
  Show(customer.table)->CZ("新增");
  // Each refusal must be exactly this one message and nothing else.
  EXPECT_EQ(Said(), "客户名称不能超过200个字符！|");
  const masterdata::SettingWords& region = masterdata::WordsOf(masterdata::Setting::kRegion);
  ui().OnShowOnce(region.editor_name, Typing({{"TextBox1", too_long}}));
  lib().Shared<masterdata::A_所属地区设置添加>().Open();
  EXPECT_EQ(Said(), "所属地区不能超过200个字符！|");
  ui().OnShowOnce("A2_商品信息", Typing({{"TextBox9", too_long}, {"TextBox2", "名"}},
                                        [](forms::Form& f) { f.Label("Label16").SetCaption("类别"); }));
  Show("商品信息")->CZ("新增");
  EXPECT_EQ(Said(), "商品编号不能超过200个字符！|");
  // The three refusals leave all three of the account's tables without a row.
  for (const char* table : {"客户信息", "所属地区设置", "商品信息"})
    EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM ") + table + " WHERE 授权码 = ?", {kAccount}), "0") << table;
}

TEST_P(HostileTextTest, ATextWithANulIsRefusedWholeOtherControlsAreKept) {
  const masterdata::RecordWords& w = masterdata::WordsOf(masterdata::Record::kCustomer);
  const auto count = [&] { return One("SELECT COUNT(*) FROM 客户信息 WHERE 授权码 = ?", {kAccount}); };
  // The explicit lengths keep the NUL and what follows it: the 7 bytes are 甲, NUL, 乙; the 1 byte
  // is the NUL alone; the 4 bytes are 甲 and NUL. Constructing from the plain literal would stop at
  // the NUL.
  for (const std::string& name : {std::string("甲\0乙", 7), std::string("\0", 1), std::string("甲\0", 4)}) {
    ui().OnShowOnce(w.form_name, Typing({{"TextBox1", name}}));
    Show(w.table)->CZ("新增");
    const std::string said = Said();
    EXPECT_NE(said.find("空字符"), std::string::npos) << said;
    // Nothing is stored for any of the three names, so the count stays 0 across the loop.
    EXPECT_EQ(count(), "0");
  }
  // Control characters other than NUL, including an escape sequence, must be stored and shown
  // unchanged.
  const std::string controls = "甲\x01\x1b[31m\x7f\x1f乙";
  ui().OnShowOnce(w.form_name, Typing({{"TextBox1", controls}}));
  Show(w.table)->CZ("新增");
  EXPECT_EQ(One("SELECT 客户名称 FROM 客户信息 WHERE 授权码 = ?", {kAccount}), controls) << Said();
  ExpectShown(w.table, controls);
}

// Instantiates the TEST_P tests of this fixture; a TEST_P that is never instantiated does not run.
SB_BOTH_ENGINES(HostileTextTest);

}  // namespace
}  // namespace sb
