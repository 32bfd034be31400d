/*
 * Builds the stockbook catalogue as in-memory data and renders its entries as SQL for an engine's
 * dialect. BuildTables assembles each TableDef from groups of ColumnDef, which Make flattens in
 * order, so the order in the vector is the column order of the CREATE statement. BuildIndexes adds
 * the per-account uniqueness indexes, then scans Tables() to add an (授权码, ID) index wherever a
 * table has both columns, so Indexes() depends on Tables(). Each list is built once, on first
 * call, and kept for the process. AtVersion trims a table by each column's `since`, and
 * CreateTableSql and CreateIndexSql produce the text, with ColumnType mapping kinds to types.
 */
#include "store/catalog.h"

namespace sb::store {

namespace {

using K = ColumnKind;

// Gives each name the text kind and the default `since` of 1, for runs of plain text columns.
std::vector<ColumnDef> Texts(std::initializer_list<const char*> names) {
  std::vector<ColumnDef> out;
  for (const char* n : names) out.push_back({n, K::kText});
  return out;
}

// Concatenates the groups in order, moving columns out of the by-value groups; for example, groups
// {{ID}, {a, b}, {授权码}} give the columns ID, a, b, 授权码.
TableDef Make(std::string name, std::vector<std::vector<ColumnDef>> groups) {
  TableDef t{std::move(name), {}};
  for (auto& g : groups)
    for (auto& c : g) t.columns.push_back(std::move(c));
  return t;
}

// Shared definitions reused by many tables; `since` stays 1 unless it is given, as it is for
// 备选拼音码.
const ColumnDef kIdCol{"ID", K::kId};
const ColumnDef kAccount{"授权码", K::kText};
// Added by version 2 to every table with 拼音码 (text/pinyin.h).
const ColumnDef kPinyinAlternatives{"备选拼音码", K::kText, 2};

// Columns shared by the lines of in-stock and out-stock documents, up to
// (not including) the account.
std::vector<ColumnDef> LineColumns() {
  // Both line tables start with exactly these columns and append their own, so a change here
  // reshapes 采购明细 and 销售明细 alike.
  return {kIdCol,
          {"单据编号", K::kText},
          {"单据日期", K::kDate},
          {"往来单位", K::kText},
          {"仓库", K::kText},
          {"经办人", K::kText},
          {"单据批注", K::kText},
          {"商品编号", K::kText},
          {"数量", K::kNumber},
          {"单价", K::kNumber},
          {"折扣", K::kNumber},
          {"折后价", K::kNumber},
          {"金额", K::kNumber},
          {"自定义单号", K::kText},
          {"订单号", K::kText},
          {"单据类型", K::kText},
          {"优惠金额", K::kNumber},
          {"本单应付", K::kNumber},
          {"已付金额", K::kNumber},
          {"未付金额", K::kNumber},
          {"操作员", K::kText},
          {"创建时间", K::kText},
          {"单据状态", K::kText},
          {"审核人", K::kText},
          {"审核时间", K::kText},
          {"类型", K::kText}};
}

// Every type or region list has the same five columns (ID, its name column, 默认, 排序码, account);
// only the table and name column differ.
TableDef SettingList(const char* table, const char* name_column) {
  return Make(table, {{kIdCol, {name_column, K::kText}, {"默认", K::kFlag},
                       {"排序码", K::kNumber}, kAccount}});
}

// The push order is the creation order that Tables() promises. Tables of later versions come last,
// and every column carries that version in `since`, so AtVersion empties them for older schemas;
// for example, 库存月汇总 at version 3 has no columns.
std::vector<TableDef> BuildTables() {
  std::vector<TableDef> t;
  t.push_back(Make("用户管理", {{kIdCol},
                                Texts({"用户名", "密码"}),
                                {{"禁用", K::kFlag}},
                                Texts({"描述说明", "登录状态", "交互时间", "MAC地址"}),
                                {kAccount}}));
  t.push_back(Make("权限设置", {{kIdCol},
                                Texts({"类别路径", "类别名称", "类别关键字"}),
                                {{"级数", K::kInteger}, {"权限", K::kFlag},
                                 {"用户ID", K::kInteger}, kAccount}}));
  t.push_back(Make("公司信息", {{kIdCol},
                                Texts({"公司名称", "联系地址", "联系人", "联系电话", "传真号码",
                                       "电子邮箱", "邮政编码", "公司网址", "公司描述"}),
                                {kAccount}}));
  t.push_back(Make("系统参数", {{kIdCol,
                                 {"出库数量大于库存数量给出提示", K::kFlag},
                                 {"显示库存上下限报警窗口", K::kFlag},
                                 {"单据保存成功后自动执行审核过程", K::kFlag},
                                 {"单据保存后立即提示打印", K::kFlag},
                                 {"经办人默认为当前操作员", K::kFlag},
                                 kAccount}}));
  t.push_back(Make("仓库信息", {{kIdCol},
                                Texts({"仓库名称", "负责人", "联系电话", "仓库地址", "备注"}),
                                {{"默认仓库", K::kFlag}, {"默认POS仓库", K::kFlag},
                                 {"禁用", K::kFlag}, {"拼音码", K::kText}, kAccount,
                                 kPinyinAlternatives}}));
  t.push_back(Make("员工信息", {{kIdCol, {"员工姓名", K::kText}, {"职务", K::kText},
                                 {"提成比例", K::kNumber}},
                                Texts({"联系电话", "联系地址", "备注"}),
                                {{"禁用", K::kFlag}, {"拼音码", K::kText}, kAccount,
                                 kPinyinAlternatives}}));
  t.push_back(Make("供应商信息",
                   {{kIdCol},
                    Texts({"供应商名称", "联系人", "联系电话", "供应商类型", "所属地区"}),
                    {{"应付金额", K::kNumber}},
                    Texts({"联系地址", "备注"}),
                    {{"默认供应商", K::kFlag}, {"禁用", K::kFlag}, {"拼音码", K::kText},
                     kAccount, kPinyinAlternatives}}));
  t.push_back(Make("客户信息",
                   {{kIdCol},
                    Texts({"客户名称", "联系人", "联系电话", "客户类型", "所属地区"}),
                    {{"应收金额", K::kNumber}},
                    Texts({"联系地址", "备注"}),
                    {{"默认客户", K::kFlag}, {"禁用", K::kFlag}, {"拼音码", K::kText},
                     kAccount, kPinyinAlternatives}}));
  t.push_back(SettingList("供应商类型设置", "供应商类型"));
  t.push_back(SettingList("客户类型设置", "客户类型"));
  t.push_back(SettingList("所属地区设置", "所属地区"));
  t.push_back(SettingList("入库单类型设置", "入库单类型"));
  t.push_back(SettingList("出库单类型设置", "出库单类型"));
  t.push_back(Make("结算账户", {{kIdCol},
                                Texts({"账户名称", "银行卡号", "开户人"}),
                                {{"期初余额", K::kNumber}},
                                Texts({"开户地址", "账户备注"}),
                                {{"默认账户", K::kFlag}, {"禁用", K::kFlag}, kAccount}}));
  t.push_back(Make("商品类别", {{kIdCol},
                                Texts({"上节点关键字", "关键字", "商品类别"}),
                                {{"级数", K::kInteger}},
                                Texts({"拼音码", "类别编码"}),
                                {kAccount, kPinyinAlternatives}}));
  t.push_back(Make("商品信息", {{kIdCol},
                                Texts({"商品编号", "商品名称", "商品类别", "商品条码", "规格型号",
                                       "颜色", "单位", "生产厂家", "备注"}),
                                {{"最高库存", K::kNumber}, {"最低库存", K::kNumber},
                                 {"预设进价", K::kNumber}, {"预设售价", K::kNumber},
                                 {"禁用", K::kFlag}, {"拼音码", K::kText}, kAccount,
                                 kPinyinAlternatives}}));
  t.push_back(Make("流水号", {{kIdCol, {"类型", K::kText}, {"日期", K::kText},
                               {"流水号", K::kInteger}, kAccount}}));
  t.push_back(Make("采购明细", {LineColumns(), {kAccount}}));
  t.push_back(Make("销售明细", {LineColumns(),
                                {{"成本单价", K::kNumber}, {"成本金额", K::kNumber},
                                 {"商品利润", K::kNumber}, kAccount}}));
  // Has no account column, so BuildIndexes gives it no (授权码, ID) index.
  t.push_back(Make("更新公告", {{kIdCol}, Texts({"版本号", "更新日期", "更新内容", "下载网址"})}));
  // One row per account, warehouse and product that any document line
  // names; kept by the triggers of stock_balance.cc.
  t.push_back(Make("库存余额", {Texts({"授权码", "仓库", "商品编号"}),
                                {{"入库数量", K::kTotal}, {"入库金额", K::kTotal},
                                 {"出库数量", K::kTotal}, {"出库金额", K::kTotal},
                                 {"入库行数", K::kCount}, {"出库行数", K::kCount}}}));
  // Added by version 4: one row per account, month, warehouse and product
  // that an audited line names; kept by the triggers of stock_balance.cc.
  t.push_back(Make("库存月汇总", {{{"授权码", K::kText, 4}, {"月份", K::kText, 4},
                                  {"仓库", K::kText, 4}, {"商品编号", K::kText, 4},
                                  {"入库数量", K::kTotal, 4}, {"入库金额", K::kTotal, 4},
                                  {"出库数量", K::kTotal, 4}, {"出库金额", K::kTotal, 4},
                                  {"入库行数", K::kCount, 4}, {"出库行数", K::kCount, 4}}}));
  // Added by version 5: rows per table and account of the counted tables;
  // kept by the triggers of row_counts.cc.
  t.push_back(Make("记录数", {{{"表名", K::kText, 5}, {"授权码", K::kText, 5}, {"行数", K::kCount, 5}}}));
  return t;
}

// The `unique` helper puts 授权码 first, so names are unique per account, not across accounts;
// unique("仓库信息", "仓库名称") yields a unique index on (授权码, 仓库名称).
std::vector<IndexDef> BuildIndexes() {
  std::vector<IndexDef> ix;
  auto unique = [&](const char* table, const char* column) {
    ix.push_back({table, {"授权码", column}, true});
  };
  unique("用户管理", "用户名");
  unique("仓库信息", "仓库名称");
  unique("员工信息", "员工姓名");
  unique("供应商信息", "供应商名称");
  unique("客户信息", "客户名称");
  unique("结算账户", "账户名称");
  unique("供应商类型设置", "供应商类型");
  unique("客户类型设置", "客户类型");
  unique("所属地区设置", "所属地区");
  unique("入库单类型设置", "入库单类型");
  unique("出库单类型设置", "出库单类型");
  unique("商品信息", "商品编号");
  unique("商品类别", "商品类别");
  // Unique over the whole key, so each key combination of these tables has at most one row.
  ix.push_back({"库存余额", {"授权码", "仓库", "商品编号"}, true});
  ix.push_back({"库存月汇总", {"授权码", "月份", "仓库", "商品编号"}, true});
  ix.push_back({"记录数", {"表名", "授权码"}, true});

  // Every list sheet reads one account's rows in ID order.
  for (const TableDef& t : Tables()) {
    // ID is found by kind and the account by name. 库存余额, 库存月汇总 and 记录数 have no kId column, and
    // 更新公告 has no 授权码, so these four get no such index.
    bool has_id = false, has_account = false;
    for (const ColumnDef& c : t.columns) {
      has_id = has_id || c.kind == ColumnKind::kId;
      has_account = has_account || c.name == "授权码";
    }
    if (has_id && has_account) ix.push_back({t.name, {"授权码", "ID"}, false});
  }
  for (const char* lines : {"采购明细", "销售明细"}) {
    ix.push_back({lines, {"授权码", "单据编号"}, false});
    ix.push_back({lines, {"授权码", "单据日期"}, false});
    ix.push_back({lines, {"授权码", "商品编号"}, false});
  }
  ix.push_back({"流水号", {"授权码", "类型", "日期"}, false});
  ix.push_back({"权限设置", {"授权码", "用户ID"}, false});
  ix.push_back({"商品信息", {"授权码", "商品类别"}, false});
  // The product list's order (商品编号 with nulls first, then ID).
  ix.push_back({"商品信息", {"授权码", "商品编号", "ID"}, false, true});
  return ix;
}

}  // namespace

// For example, table 流水号 with columns 授权码, 类型, 日期 and not unique gives "ix_流水号_授权码_类型_日期".
std::string IndexDef::Name() const {
  std::string n = unique ? "ux_" : "ix_";
  n += table;
  for (const auto& c : columns) n += "_" + c;
  return n;
}

const std::vector<TableDef>& Tables() {
  // Allocated on first call and never deleted, so the returned reference stays usable through
  // static destruction; C++11 makes the initialization of a function-local static thread-safe.
  static const std::vector<TableDef>* tables = new std::vector<TableDef>(BuildTables());
  return *tables;
}

const std::vector<IndexDef>& Indexes() {
  static const std::vector<IndexDef>* indexes = new std::vector<IndexDef>(BuildIndexes());
  return *indexes;
}

// Flags share the text type, so 'True' and 'False' compare as text. Counts and totals get NOT NULL
// DEFAULT 0, so an insert that omits them starts at zero.
std::string ColumnType(ColumnKind kind, const db::Dialect& d) {
  switch (kind) {
    case K::kId: return d.IdColumn();
    case K::kText:
    case K::kFlag: return d.TextType();
    case K::kNumber: return d.NumberType();
    case K::kInteger: return d.IntegerType();
    case K::kDate: return d.DateType();
    case K::kCount: return d.IntegerType() + " NOT NULL DEFAULT 0";
    case K::kTotal: return d.NumberType() + " NOT NULL DEFAULT 0";
  }
  // Reached only for a value outside the listed enumerators.
  return d.TextType();
}

// Keeps the columns with since <= version in their order; for example, 仓库信息 at version 1 drops
// 备选拼音码, which has since 2.
TableDef AtVersion(const TableDef& table, int version) {
  TableDef out{table.name, {}};
  for (const ColumnDef& c : table.columns)
    if (c.since <= version) out.columns.push_back(c);
  return out;
}

// Emits "name type" pairs joined by ", ", with the names unquoted as the catalogue spells them.
std::string CreateTableSql(const TableDef& table, const db::Dialect& d) {
  std::string sql = "CREATE TABLE " + table.name + " (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += table.columns[i].name + " " + ColumnType(table.columns[i].kind, d);
  }
  return sql + ")";
}

std::string CreateIndexSql(const IndexDef& index, const db::Dialect& d) {
  std::string sql = index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
  sql += index.Name() + " ON " + index.table + " (";
  // Applied only on PostgreSQL and then to every column of the index; SQLite gets the plain column
  // list.
  const bool nulls_first = index.nulls_first && d.engine() == db::Engine::kPostgres;
  for (size_t i = 0; i < index.columns.size(); ++i) {
    if (i) sql += ", ";
    sql += index.columns[i] + (nulls_first ? " NULLS FIRST" : "");
  }
  return sql + ")";
}

}  // namespace sb::store
