/*
 * Imports master records from Sheet1 of a workbook into one of five tables, and the work is split
 * in two. ImportRecords does the import. It checks the field list against the table's TableWords
 * entry, gives each row a reason or accepts it, and creates the setting values that accepted rows
 * name. It then writes the rows in multi-row inserts inside one Transact call, and throws Undo to
 * end a dry run or an empty import. The Z_数据导入 dialog wraps this: 导入 reads and lists the file and
 * stores table_, fields_, rows_ and the file's name and path, which Run and DownloadResults then
 * use, so 导入 must come first.
 */
#include "masterdata/data_import.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_set>
#include <stdexcept>

#include "platform/forms/list_view.h"
#include "platform/forms/toolbar.h"
#include "platform/text/utf.h"
#include "session/library.h"
#include "sheets/export.h"
#include "sheets/list_sheet.h"
#include "sheets/sheet_definition.h"
#include "store/pinyin_codes.h"
#include "store/running_numbers.h"

namespace sb::masterdata {

namespace {

constexpr const char* kSheetName = "Sheet1";
constexpr const char* kResultTitle = "处理结果";
constexpr const char* kNoData = "无数据可导入！";
constexpr const char* kDone = "导入完成！";
constexpr const char* kCategoryRoot = "所有类别";
// Values bound in one lookup statement, and at most in one insert of
// several rows. PostgreSQL takes large inserts (up to 65 535 values) and
// each statement is a round trip; SQLite compiles each row of an insert
// into its program, so there a smaller insert is prepared once and run
// again for each group of rows.
constexpr size_t kLookupChunk = 500;
// Divided by per_row in ImportRecords: a full 商品信息 row takes 17 parameters, giving 1764 rows per
// insert here and 58 with kSqliteInsertParameters.
constexpr size_t kInsertParameters = 30000;
constexpr size_t kSqliteInsertParameters = 1000;
constexpr const char* kChecking = "正在检查…";
constexpr const char* kWriting = "正在写入…";
constexpr const char* kListing = "正在列出数据…";

// A setting table a field's values must exist in, created when missing.
struct Choice {
  const char* field;  // the field of the imported table that names it
  const char* table;
  const char* column;
};

// Everything ImportRecords needs about one target table; the first name in `fields` is the key
// that is checked for blanks, existence and repeats, and the caller's field list must start with
// it.
struct TableWords {
  int sheet;                 // the list sheet that imports into the table
  const char* table;
  const char* fields;        // the import field list
  std::vector<const char*> flags;  // further columns written 'False'
  const char* pinyin_of;     // the field whose pinyin codes are stored
  std::vector<const char*> numbers;  // fields stored as their numeric value
  std::vector<Choice> choices;
};

// Built on first call and never destroyed, so the references that RegisterDataImport's callbacks
// hold to its elements stay valid for the rest of the run.
const std::vector<TableWords>& Words() {
  static const std::vector<TableWords>* words = new std::vector<TableWords>{
      {2, "客户信息", "客户名称,联系人,联系电话,客户类型,所属地区,联系地址,备注",
       {"默认客户", "禁用"}, "客户名称", {},
       {{"所属地区", "所属地区设置", "所属地区"}, {"客户类型", "客户类型设置", "客户类型"}}},
      {4, "供应商信息", "供应商名称,联系人,联系电话,供应商类型,所属地区,联系地址,备注",
       {"默认供应商", "禁用"}, "供应商名称", {},
       {{"所属地区", "所属地区设置", "所属地区"}, {"供应商类型", "供应商类型设置", "供应商类型"}}},
      {5, "仓库信息", "仓库名称,负责人,联系电话,仓库地址,备注", {"默认仓库", "禁用"}, "仓库名称", {}, {}},
      {6, "员工信息", "员工姓名,职务,联系电话,联系地址,备注", {"禁用"}, "员工姓名", {}, {}},
      {7, "商品信息",
       "商品编号,商品名称,规格型号,颜色,商品类别,商品条码,单位,最低库存,最高库存,预设进价,预设售价,"
       "生产厂家,备注",
       {"禁用"}, "商品名称", {"最低库存", "最高库存", "预设进价", "预设售价"},
       {{"商品类别", "商品类别", "商品类别"}}},
  };
  return *words;
}

// Linear search by exact table name; any table outside the five entries throws
// std::invalid_argument, which 导入 uses to check its caller.
const TableWords& WordsOf(const std::string& table) {
  for (const TableWords& w : Words())
    if (table == w.table) return w;
  throw std::invalid_argument("no import into " + table);
}

// Splits at every comma without trimming and keeps empty pieces, so "a,,b" gives three items and
// "" gives one empty item; when find returns npos, comma - start runs past the end and substr
// takes the rest.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    out.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Index of the first exact match, or -1 when absent; callers use -1 to skip optional fields.
int FieldIndex(const std::vector<std::string>& fields, std::string_view name) {
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i] == name) return static_cast<int>(i);
  return -1;
}

// Strips spaces, tabs and line ends at both ends; a text made only of those becomes empty.
std::string Trimmed(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// Texts compare as the database compares them: ASCII letters in any case.
std::string Folded(std::string_view s) { return text::AsciiLower(s); }

// Reports how far a step of the import has come.
void Progress(session::Library& lib, const char* what, size_t done, size_t total) {
  // A zero total reports 0 rather than dividing by zero.
  lib.ui().Progress(what, total ? static_cast<double>(done) / static_cast<double>(total) : 0.0);
}

using FoldedSet = std::unordered_set<std::string>;

// The values of `column` in `table` of the account among `values`, folded;
// `what` names the step for the progress bar (none when null).
FoldedSet Existing(session::Library& lib, const char* table, const char* column,
                   const std::vector<std::string>& values, const char* what = nullptr) {
  FoldedSet found;
  const std::string head =
      std::string("SELECT ") + column + " FROM " + table + " WHERE 授权码 = ? AND " + column + " IN (";
  // One SELECT per kLookupChunk values: 1200 values give statements of 500, 500 and 200
  // placeholders, each bound after the account code. Results come back folded, so callers must
  // fold what they look up.
  for (size_t at = 0; at < values.size(); at += kLookupChunk) {
    if (what) Progress(lib, what, at, values.size());
    const size_t end = std::min(values.size(), at + kLookupChunk);
    db::Sql sql(head, {lib.AccountCode});
    // Each value adds at most three characters (", ?"), and the closing parenthesis adds one more.
    sql.text.reserve(head.size() + 3 * (end - at) + 1);
    sql.params.reserve(end - at + 1);
    for (size_t i = at; i < end; ++i) {
      sql.text += i == at ? "?" : ", ?";
      sql.params.emplace_back(values[i]);
    }
    sql.text += ')';
    db::Recordset& rs = lib.Read(sql);
    for (; !rs.Eof(); rs.MoveNext()) found.insert(Folded(rs.Field(0).ToText()));
    // Each recordset is closed before the next chunk's query is read.
    lib.CloseRecordset();
  }
  return found;
}

// Ends the import's transaction early, undoing it.
struct Undo {};

}  // namespace

// Maps each table to its field list once, on first call; an unknown table throws, as in WordsOf.
const std::string& ImportFieldList(const std::string& table) {
  static const std::map<std::string, std::string>* lists = [] {
    auto* m = new std::map<std::string, std::string>;
    for (const TableWords& w : Words()) (*m)[w.table] = w.fields;
    return m;
  }();
  auto it = lists->find(table);
  if (it == lists->end()) throw std::invalid_argument("no import into " + table);
  return it->second;
}

// Results are indexed like rows.values. A row's result stays empty while it passes steps 1 to 3,
// and only rows in `accepted` get kImported or kImportable, and only if the transaction went
// through.
ImportOutcome ImportRecords(session::Library& lib, const std::string& table,
                            const std::vector<std::string>& fields, const ImportRows& rows,
                            bool dry_run) {
  const TableWords& w = WordsOf(table);
  const std::vector<std::string> allowed = Split(w.fields);
  // Every given field must be in the table's list, in any order, but the first must be the key,
  // because key_of reads column 0.
  for (const std::string& f : fields)
    if (std::find(allowed.begin(), allowed.end(), f) == allowed.end())
      throw std::invalid_argument("no field " + f + " in the import of " + table);
  if (fields.empty() || fields[0] != allowed[0])
    throw std::invalid_argument("the import of " + table + " starts with " + allowed[0]);
  // -1 when the pinyin source field is not imported; each row then stores the codes of an empty
  // text.
  const int pinyin_at = FieldIndex(fields, w.pinyin_of);

  ImportOutcome out;
  const size_t n = rows.values.size();
  out.results.assign(n, "");
  // Every row's first value is its key, because fields[0] was checked to be the key field.
  auto key_of = [&](size_t i) -> const std::string& { return rows.values[i].at(0); };

  // 1. Keys given; keys and the choices a row names within the length of a
  // name.
  std::vector<std::pair<int, std::string>> named_fields = {{0, fields[0]}};
  // Choice fields are length-checked only when they are among `fields`.
  for (const Choice& c : w.choices)
    if (int at = FieldIndex(fields, c.field); at >= 0) named_fields.push_back({at, c.field});
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) {
    for (const auto& [at, field] : named_fields)
      if (out.results[i].empty() && text::Utf8Length(rows.values[i].at(at)) > dialogs::kMaxNameLength)
        out.results[i] = dialogs::NameTooLongMessage(field);
    // The first field longer than kMaxNameLength characters, key first, sets the row's message;
    // such a row is not checked for a blank key.
    if (!out.results[i].empty()) continue;
    // Blank keys are never looked up; `keys` holds the other keys in row order, repeats included,
    // for the existence query.
    if (IsBlank(key_of(i))) out.results[i] = kKeyEmpty;
    else keys.push_back(key_of(i));
  }

  // The insert of `count` records: the fields, the flags, the codes, the
  // account of each.
  std::string columns = "INSERT INTO " + table + " (";
  for (const std::string& f : fields) columns += f + ", ";
  for (const char* flag : w.flags) columns += std::string(flag) + ", ";
  columns += "拼音码, 备选拼音码, 授权码) VALUES ";
  // Three extra parameters: the two pinyin codes and the account. For example, 客户信息 with all 7
  // fields and 2 flags takes 12 per row.
  const size_t per_row = fields.size() + w.flags.size() + 3;
  std::string marks = "(?";
  for (size_t p = 1; p < per_row; ++p) marks += ", ?";
  marks += ")";
  const size_t insert_parameters = lib.engine() == db::Engine::kSqlite
                                       ? kSqliteInsertParameters
                                       : kInsertParameters;
  // At least one row per insert even if per_row exceeds the limit; at 12 per row this gives 83
  // rows on SQLite and 2500 otherwise.
  const size_t rows_per_insert = std::max<size_t>(1, insert_parameters / per_row);
  auto insert_text = [&](size_t count) {
    std::string text = columns;
    text.reserve(columns.size() + count * (marks.size() + 2));
    for (size_t r = 0; r < count; ++r) text += (r ? ", " : "") + marks;
    return text;
  };
  // Marks once per field, not per cell, whether a value is written through NumberOf instead of as
  // text.
  std::vector<bool> numeric(fields.size());
  for (size_t f = 0; f < fields.size(); ++f)
    numeric[f] = std::find(w.numbers.begin(), w.numbers.end(), fields[f]) != w.numbers.end();

  // Indexes into rows.values of the rows that passed steps 1 to 3, in list order; steps 4 and 5
  // see only these.
  std::vector<size_t> accepted;
  const auto body = [&] {
    // 2. Keys the account has already; 3. keys repeated in the file.
    const FoldedSet existing = Existing(lib, w.table, fields[0].c_str(), keys, kChecking);
    FoldedSet taken;
    taken.reserve(keys.size());
    for (size_t i = 0; i < n; ++i) {
      if (!out.results[i].empty()) continue;
      // Keys compare folded, so "ABC" and "abc" are one key, both against the account and within
      // the file; the first occurrence is accepted and later ones get kKeyRepeated.
      std::string key = Folded(key_of(i));
      if (existing.count(key)) {
        out.results[i] = kKeyExists;
      } else if (!taken.insert(std::move(key)).second) {
        out.results[i] = kKeyRepeated;
      } else {
        accepted.push_back(i);
      }
    }
    // Throwing Undo instead of returning lets the catch below tell an empty import from a failure
    // by nothing_to_import.
    if (accepted.empty()) {
      out.nothing_to_import = true;
      throw Undo();
    }

    // 4. The regions, types and categories the accepted rows name and the
    // account lacks, each created once, before the records.
    for (const Choice& c : w.choices) {
      const int at = FieldIndex(fields, c.field);
      if (at < 0) continue;
      std::vector<std::string> named;
      FoldedSet seen;
      // Values come only from accepted rows; blanks are skipped, and each folded value is taken
      // once with its first spelling.
      for (size_t i : accepted) {
        const std::string& v = rows.values[i][at];
        if (!IsBlank(v) && seen.insert(Folded(v)).second) named.push_back(v);
      }
      const FoldedSet have = Existing(lib, c.table, c.column, named);
      for (const std::string& v : named) {
        if (have.count(Folded(v))) continue;
        // Categories get their own row shape: a first-level node under kCategoryRoot, whose key is
        // the root, a backslash and the name, plus a drawn category code. Other setting tables
        // take the value, a false default flag and the account.
        if (std::string(c.table) == "商品类别") {
          const std::string code = store::DrawCategoryCode(lib.SharedConnection(), lib.AccountCode,
                                                           lib.clock().Now());
          const store::StoredPinyin py = store::StoredPinyinOf(v);
          lib.Execute(db::Sql(
              "INSERT INTO 商品类别 (上节点关键字, 关键字, 商品类别, 级数, 拼音码, 备选拼音码, 类别编码, "
              "授权码) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
              {kCategoryRoot, std::string(kCategoryRoot) + "\\" + v, v, 1, py.code, py.alternatives,
               code, lib.AccountCode}));
        } else {
          lib.Execute(db::Sql(std::string("INSERT INTO ") + c.table + " (" + c.column +
                                  ", 默认, 授权码) VALUES (?, ?, ?)",
                              {v, FlagText(false), lib.AccountCode}));
        }
        // Listed on a dry run too, even though the insert is then undone; cleared below when the
        // transaction did not go through.
        out.created.push_back(v);
      }
    }

    // 5. The records, in list order, several to a statement.
    // One statement text for the full inserts; the parameters of each
    // insert are built in one buffer used again for the next.
    const size_t full_rows = std::min(rows_per_insert, accepted.size());
    // Every group except possibly the last has full_rows rows and shares this text. With 100
    // accepted rows at 83 per insert, the groups hold 83 and 17 rows, and only the second builds
    // its own text.
    const std::string full = insert_text(full_rows);
    const db::Value flag_value(FlagText(false));
    const db::Value account(lib.AccountCode);
    db::Sql sql;
    sql.params.reserve(full_rows * per_row);
    for (size_t at = 0; at < accepted.size(); at += rows_per_insert) {
      Progress(lib, kWriting, at, accepted.size());
      const size_t end = std::min(accepted.size(), at + rows_per_insert);
      // The buffer keeps its capacity between groups; each group refills it in the order of
      // `columns`: fields, flags, the two codes, the account.
      sql.params.clear();
      for (size_t k = at; k < end; ++k) {
        const std::vector<std::string>& row = rows.values[accepted[k]];
        for (size_t f = 0; f < fields.size(); ++f)
          sql.params.push_back(numeric[f] ? NumberOf(row[f]) : db::Value(row[f]));
        for (size_t flag = 0; flag < w.flags.size(); ++flag) sql.params.push_back(flag_value);
        store::StoredPinyin py = store::StoredPinyinOf(pinyin_at >= 0 ? row[pinyin_at] : "");
        sql.params.push_back(std::move(py.code));
        sql.params.push_back(std::move(py.alternatives));
        sql.params.push_back(account);
      }
      // Execute's count must equal the group size. The message numbers rows by list position
      // (1-based), as in the 序号 column.
      const long wanted = static_cast<long>(end - at);
      sql.text = end - at == full_rows ? full : insert_text(end - at);
      if (lib.Execute(sql) != wanted)
        throw db::DbError("rows " + std::to_string(accepted[at] + 1) + " to " +
                          std::to_string(accepted[end - 1] + 1) + " were not all written");
    }
    // A dry run leaves only after every insert has run, so any database error during the writes
    // still shows up as a failure.
    if (dry_run) throw Undo();
  };
  bool ran = false;
  try {
    // Transact's result tells whether the body's work was kept; Undo arrives here as an exception
    // instead.
    ran = Transact(lib, body);
  } catch (const Undo&) {
    // An empty import sets nothing_to_import before its Undo, so ran stays false for it.
    ran = !out.nothing_to_import;  // a dry run went through and was undone
  }
  lib.ui().EndProgress();
  // Set only when Transact reported failure; an empty import is neither ran nor failed.
  out.failed = !ran && !out.nothing_to_import;
  // Unless the work was kept or dry-run, no row is marked and nothing counts as created; rejected
  // rows keep their reasons.
  if (!ran) {
    out.created.clear();
    return out;
  }
  for (size_t i : accepted) out.results[i] = dry_run ? kImportable : kImported;
  out.inserted = static_cast<long>(accepted.size());
  return out;
}

// --- The dialog ---------------------------------------------------------

namespace {

constexpr const char* kFilter = "工作簿 (*.xlsx;*.xls;*.ods;*.csv),*.xlsx;*.xls;*.ods;*.csv";
constexpr const char* kRunFirst = "请先导入或试导入，再下载结果！";

// The dialog's layout: a toolbar above a grid-lined list, with a label below for counts and
// messages.
nlohmann::json DialogDesign() {
  nlohmann::json f = design::Form("Z_数据导入", "数据导入", 640, 420);
  design::Add(f, {{"kind", "ImageList"}, {"name", "ImageList1"},
                  {"images", {"导入", "试导入", "导出", "退出"}}});
  design::Add(f, {{"kind", "Toolbar"}, {"name", "Toolbar1"}, {"left", 0}, {"top", 0},
                  {"width", 640}, {"height", 28}, {"imageList", "ImageList1"}, {"flat", true}});
  design::Add(f, {{"kind", "ListView"}, {"name", "ListView1"}, {"left", 2}, {"top", 30},
                  {"width", 636}, {"height", 330}, {"fullRowSelect", true}, {"gridLines", true}});
  design::Add(f, design::Label("Label1", "", 8, 368, 620));
  return f;
}

// Failed counts every row not inserted, rejected rows included: 10 rows with 7 inserted reads
// 成功7条,失败3条.
std::string CountText(size_t rows, long inserted, bool dry_run) {
  const std::string total = std::to_string(rows);
  const std::string ok = std::to_string(inserted);
  const std::string failed = std::to_string(static_cast<long>(rows) - inserted);
  if (dry_run)
    return "试导入：共" + total + "条数据！可导入" + ok + "条,失败" + failed +
           "条,详情请拉到最后一列！（数据没有任何改动）";
  return "共" + total + "条数据！成功" + ok + "条,失败" + failed + "条,详情请拉到最后一列！";
}

// The sheet Sheet1 of the file at `path` (the other sheets listed without
// their cells), telling the user how far the reading has come.
workbook::WorkbookValues ReadSheet1(session::Library& lib, const std::string& path) {
  workbook::ReadOptions options;
  options.only_sheet = kSheetName;
  options.progress = [&lib](const std::string&, long rows) {
    lib.ui().Progress("正在读取文件…已读取 " + std::to_string(rows) + " 行", -1);
  };
  lib.ui().Progress("正在读取文件…", -1);
  // The progress display ends on both paths before any read error leaves.
  try {
    workbook::WorkbookValues book = workbook::ReadWorkbookFile(path, options);
    lib.ui().EndProgress();
    return book;
  } catch (...) {
    lib.ui().EndProgress();
    throw;
  }
}

}  // namespace

// The discard callback unloads this dialog type from lib.
Z_数据导入::Z_数据导入(session::Library& lib)
    : MasterDialog(lib, DialogDesign(), [&lib] { lib.Unload<Z_数据导入>(); }) {}

void Z_数据导入::BindControls(forms::Form& me) {
  // On initialize the toolbar's buttons are rebuilt, with the keys that the click handler below
  // dispatches on.
  Handle(me, "", forms::EventKind::kInitialize, [this] {
    forms::Toolbar& bar = Me().Toolbar("Toolbar1");
    bar.SetImageList("ImageList1");
    bar.Buttons().Clear();
    bar.Buttons().Add("导入", "导入", "1");
    bar.Buttons().Add("试导入", "试导入", "2");
    bar.Buttons().Add("下载结果", "下载结果", "3");
    bar.Buttons().Add("关闭", "关闭", "4");
    forms::ListView& list = Me().ListView("ListView1");
    list.SetView(forms::ListView::ViewMode::kReport);
    list.SetFontSize(11);
  });
  me.On("Toolbar1", forms::EventKind::kButtonClick, [this](forms::Event& e) {
    // A click without a button yields an empty key, which matches no action.
    const std::string key = e.button ? e.button->Key() : "";
    lib().Entry([&] {
      if (key == "导入") Run(false);
      else if (key == "试导入") Run(true);
      else if (key == "下载结果") DownloadResults();
      else if (key == "关闭") Me().Unload();
    });
  });
}

void Z_数据导入::导入(const std::string& field_list, const std::string& table) {
  lib().Entry([&] {
    std::vector<std::string> fields = Split(field_list);
    // Called only for its check: an unknown table throws inside Entry before any file is asked
    // for.
    WordsOf(table);  // one of the master tables, or a fault of the caller
    const std::string path = lib().ui().PickOpenFile(kFilter, "请选择文件");
    if (path.empty()) {
      lib().ui().MsgBox("没有选择文件!", forms::vbOKOnly);
      return;
    }
    const std::string name = std::filesystem::path(path).filename().string();
    workbook::WorkbookValues book;
    try {
      book = ReadSheet1(lib(), path);
    } catch (const workbook::WorkbookFileError& e) {
      Warn("无法读取文件“" + name + "”：" + e.what());
      return;
    }
    const workbook::SheetValues* sheet = book.Find(kSheetName);
    if (!sheet) {
      lib().ui().MsgBox("文件“" + name + "”：你选择的工作簿没有找到以  " + kSheetName +
                            "  命名的工作表！模板导入默认工作表为Sheet1请重新命名再导入！",
                        forms::vbOKOnly);
      return;
    }
    // Titles in row 1, in any order and among other columns.
    std::vector<int> columns;
    std::string missing;
    // Each field is found by its trimmed title in row 0, taking the first match from the left.
    // Missing titles leave -1 in `columns`, and any missing title stops the import with all of
    // them listed, one per line.
    for (const std::string& field : fields) {
      int found = -1;
      if (!sheet->rows.empty())
        for (size_t c = 0; c < sheet->rows[0].size() && found < 0; ++c)
          if (Trimmed(sheet->rows[0][c].text) == field) found = static_cast<int>(c);
      if (found < 0) missing += field + "\n";
      columns.push_back(found);
    }
    if (!missing.empty()) {
      Warn("导入的模板中缺少标题：\n" + missing + "\n请检查补全后再导入！");
      return;
    }
    // The rows to import; each row of the sheet is let go once taken, so
    // that the file and its rows are not held twice.
    ImportRows rows;
    // The pointer difference turns Find's sheet into its index, so that its rows can be emptied in
    // place.
    std::vector<workbook::ValueRow>& cells = book.sheets[sheet - book.sheets.data()].rows;
    for (size_t r = 1; r < cells.size(); ++r) {
      std::vector<std::string> values;
      bool any = false;
      for (int c : columns) {
        const workbook::ValueRow& row = cells[r];
        // A short row gives empty values for the columns beyond its end.
        values.push_back(static_cast<size_t>(c) < row.size() ? Trimmed(row[c].text) : "");
        any = any || !values.back().empty();
      }
      workbook::ValueRow().swap(cells[r]);
      // Blank rows are skipped, but sheet_rows keeps each kept row's own sheet index r, so results
      // written back later land beside the right row even across gaps.
      if (!any) continue;  // a blank row is no record
      rows.values.push_back(std::move(values));
      rows.sheet_rows.push_back(static_cast<long>(r));
    }
    book = {};

    // State for Run and DownloadResults is replaced only once the file proved usable; results_
    // starts empty again, which DownloadResults takes to mean nothing has run.
    table_ = table;
    fields_ = std::move(fields);
    file_name_ = name;
    file_path_ = path;
    rows_ = std::move(rows);
    results_.assign(rows_.values.size(), "");
    forms::Form& f = Me();
    f.SetCaption(table_);
    forms::ListView& list = f.ListView("ListView1");
    list.Clear();
    list.ColumnHeaders().Clear();
    list.ColumnHeaders().Add("序号", 20);
    for (const std::string& field : fields_) list.ColumnHeaders().Add(field, 80);
    list.ColumnHeaders().Add(kResultTitle, 80);
    for (size_t i = 0; i < rows_.values.size(); ++i) {
      // The progress bar is updated only once every kProgressRows rows.
      if (i % workbook::kProgressRows == 0) Progress(lib(), kListing, i, rows_.values.size());
      forms::ListItem& item = list.ListItems().Add(std::to_string(i + 1));
      for (size_t c = 0; c < fields_.size(); ++c)
        item.SetSubItem(static_cast<int>(c) + 1, rows_.values[i][c]);
    }
    lib().ui().EndProgress();
    f.Label("Label1").SetCaption("共" + std::to_string(rows_.values.size()) + "条数据等待导入！");
    Open();
  });
}

void Z_数据导入::Run(bool dry_run) {
  // Run can be repeated on the same rows_, and each run's results replace the previous ones.
  const ImportOutcome o = ImportRecords(lib(), table_, fields_, rows_, dry_run);
  lib().CloseDatabase();
  results_ = o.results;
  forms::ListView& list = Me().ListView("ListView1");
  // Column 0 is 序号, so the result column comes after the fields; list items are numbered from 1.
  const int result_column = static_cast<int>(fields_.size()) + 1;
  for (size_t i = 0; i < results_.size(); ++i)
    list.ListItems().Item(static_cast<int>(i) + 1).SetSubItem(result_column, results_[i]);
  forms::Label& label = Me().Label("Label1");
  // On failure the per-row results are still shown, but no counts.
  if (o.failed) {
    label.SetCaption("导入失败，数据没有任何改动！");
    return;
  }
  label.SetCaption(CountText(results_.size(), o.inserted, dry_run));
  if (o.nothing_to_import) {
    lib().ui().MsgBox(kNoData, forms::vbInformation);
  } else {
    lib().ui().MsgBox(dry_run ? "试导入完成，数据没有任何改动！" : kDone, forms::vbInformation);
  }
}

void Z_数据导入::DownloadResults() {
  // Refuses while every result is empty.
  if (std::all_of(results_.begin(), results_.end(), [](const std::string& r) { return r.empty(); })) {
    Warn(kRunFirst);
    return;
  }
  // The file is read again, whole: while the dialog is open only the rows
  // to import are kept.
  workbook::WorkbookValues copy;
  try {
    copy = workbook::ReadWorkbookFile(file_path_);
  } catch (const workbook::WorkbookFileError& e) {
    Warn("无法读取文件“" + file_name_ + "”：" + e.what());
    return;
  }
  const std::string folder = lib().ui().PickFolder("");
  if (folder.empty()) return;
  // Only Sheet1 gets results; other sheets are written back as they were read.
  for (workbook::SheetValues& sheet : copy.sheets) {
    if (sheet.name != kSheetName) continue;
    size_t width = 0;
    for (const workbook::ValueRow& row : sheet.rows) width = std::max(width, row.size());
    // Each marked row is padded to the widest row before its result is appended, so all results
    // fall in one column, at index width; at() throws if a stored row index lies beyond the sheet.
    auto put = [&](size_t r, const std::string& text) {
      workbook::ValueRow& row = sheet.rows.at(r);
      row.resize(width);
      row.push_back({text, std::nullopt});
    };
    put(0, kResultTitle);
    for (size_t i = 0; i < results_.size(); ++i) put(rows_.sheet_rows[i], results_[i]);
    break;
  }
  const std::string stem = std::filesystem::path(file_name_).stem().string() + "_导入结果";
  const std::string path = sheets::ReserveExportFile(folder, stem);
  try {
    workbook::WriteWorkbookFile(path, copy);
  } catch (...) {
    std::error_code ignored;  // the write's own error is the one to report
    std::filesystem::remove(path, ignored);
    throw;
  }
  lib().ui().MsgBox(path + "导出成功！");
}

void RegisterDataImport() {
  static std::once_flag once;
  // Registers only once however often called; each callback captures a reference to an element of
  // Words(), which is never destroyed.
  std::call_once(once, [] {
    for (const TableWords& w : Words())
      sheets::RegisterOperation(w.sheet, "导入", [&w](sheets::ListSheet& s) {
        // The sheet's shared dialog instance receives its table's full field list.
        s.lib().Shared<Z_数据导入>().导入(w.fields, w.table);
      });
  });
}

}  // namespace sb::masterdata
