#include "store/views.h"

#include <string>

namespace sb::store {

namespace {

bool IsSqlite(const db::Dialect& d) { return d.engine() == db::Engine::kSqlite; }

// An aggregate over a text column keeps comparing case-insensitively. On
// PostgreSQL citext aggregates stay citext; SQLite needs the collation
// named again.
std::string TextAgg(const db::Dialect& d, const std::string& expr) {
  return IsSqlite(d) ? expr + " COLLATE NOCASE" : expr;
}

// A NULL standing for a text column in one arm of a UNION.
std::string NullText(const db::Dialect& d) {
  return IsSqlite(d) ? "NULL" : "CAST(NULL AS " + d.TextType() + ")";
}

std::string LineQueryView(const char* table, bool out_stock) {
  std::string cols =
      "d.ID, d.单据编号, d.单据日期, d.往来单位, d.仓库, d.经办人, d.单据批注, d.商品编号, "
      "d.数量, d.单价, d.折扣, d.折后价, d.金额, d.自定义单号, d.订单号, d.单据类型, "
      "d.优惠金额, d.本单应付, d.已付金额, d.未付金额, d.操作员, d.创建时间, d.单据状态, "
      "d.审核人, d.审核时间, d.类型, ";
  if (out_stock) cols += "d.成本单价, d.成本金额, d.商品利润, ";
  cols +=
      "d.授权码, p.商品名称, p.规格型号, p.颜色, p.单位, p.商品条码, p.商品类别, p.拼音码, "
      "p.生产厂家, p.备选拼音码";
  return "SELECT " + cols + " FROM " + table +
         " d LEFT JOIN 商品信息 p ON p.授权码 = d.授权码 AND p.商品编号 = d.商品编号";
}

// One row per document: the header values (the same on every line) and
// the totals over its lines.
std::string DocumentView(const db::Dialect& d, const char* table) {
  std::string sql = "SELECT 授权码, 单据编号, MAX(单据日期) AS 单据日期";
  for (const char* c : {"单据类型", "自定义单号", "订单号", "往来单位", "仓库"})
    sql += ", " + TextAgg(d, std::string("MAX(") + c + ")") + " AS " + c;
  sql += ", SUM(数量) AS 总数量, SUM(金额) AS 总金额, MAX(优惠金额) AS 优惠金额, "
         "MAX(本单应付) AS 本单应付";
  for (const char* c : {"单据状态", "单据批注", "经办人", "操作员", "创建时间", "审核人",
                        "审核时间", "类型"})
    sql += ", " + TextAgg(d, std::string("MAX(") + c + ")") + " AS " + c;
  return sql + " FROM " + table + " GROUP BY 授权码, 单据编号";
}

std::string WarehouseStockView() {
  return std::string("SELECT b.授权码, b.仓库, p.商品类别, b.商品编号, p.商品名称, p.规格型号, "
                     "p.颜色, p.单位, p.商品条码, b.入库数量 - b.出库数量 AS 结存, ") +
         kBalanceAverage + " AS 平均单价, (b.入库数量 - b.出库数量) * " + kBalanceAverage +
         " AS 库存金额, p.最低库存, p.最高库存, p.生产厂家, p.拼音码, p.备选拼音码 "
         "FROM 库存余额 b LEFT JOIN 商品信息 p "
         "ON p.授权码 = b.授权码 AND p.商品编号 = b.商品编号";
}

// Per product over all warehouses: the stock value is the sum of the
// warehouses' values and the average the value over the quantity, so the
// whole stock comes to the same total as the warehouses together.
std::string WholeStockView() {
  return std::string(
             "SELECT s.授权码, p.商品类别, s.商品编号, p.商品名称, p.规格型号, p.颜色, p.单位, "
             "p.商品条码, s.结存, CASE WHEN s.结存 <> 0 THEN s.库存金额 / s.结存 ELSE 0 END "
             "AS 平均单价, s.库存金额, p.最低库存, p.最高库存, p.生产厂家, p.拼音码, p.备选拼音码 FROM "
             "(SELECT b.授权码, b.商品编号, SUM(b.入库数量 - b.出库数量) AS 结存, "
             "SUM((b.入库数量 - b.出库数量) * ") +
         kBalanceAverage +
         ") AS 库存金额 FROM 库存余额 b GROUP BY b.授权码, b.商品编号) s "
         "LEFT JOIN 商品信息 p ON p.授权码 = s.授权码 AND p.商品编号 = s.商品编号";
}

std::string StockDetailView() {
  return "SELECT p.授权码, p.ID, p.商品编号, p.商品名称, p.规格型号, p.颜色, p.单位, "
         "p.预设进价, p.预设售价, b.入库数量 - b.出库数量 AS 结存, b.仓库, p.禁用, p.拼音码, "
         "p.商品类别, p.商品条码, p.生产厂家, p.备选拼音码 "
         "FROM 商品信息 p LEFT JOIN 库存余额 b "
         "ON b.授权码 = p.授权码 AND b.商品编号 = p.商品编号";
}

std::string MovementView() {
  const char* cols =
      "ID, 类型, 单据日期, 订单号, 自定义单号, 单据类型, 单据编号, 仓库, 商品编号, 商品名称, "
      "规格型号, 颜色, 单位, 商品条码, 商品类别, 数量, 单价, 折扣, 折后价, 金额, 单据状态, "
      "往来单位, 经办人, 操作员, 创建时间, 审核人, 审核时间, 授权码";
  return std::string("SELECT ") + cols + " FROM 采购明细查询 UNION ALL SELECT " + cols +
         " FROM 销售明细查询";
}

// What a printed voucher needs: the lines with the company's name and the
// partner's telephone.
std::string VoucherView(const db::Dialect& d) {
  const std::string cols =
      "d.ID, d.单据编号, d.单据日期, d.单据类型, d.类型, d.往来单位, d.仓库, d.经办人, d.操作员, "
      "d.单据批注, d.自定义单号, d.订单号, d.商品编号, d.商品名称, d.规格型号, d.颜色, d.单位, "
      "d.数量, d.单价, d.折扣, d.折后价, d.金额, d.优惠金额, d.本单应付, d.单据状态, d.审核人, "
      "d.审核时间, d.授权码, c.公司名称, ";
  // One company row per account even if the table holds more.
  const std::string company = "LEFT JOIN (SELECT 授权码, " + TextAgg(d, "MAX(公司名称)") +
                              " AS 公司名称 FROM 公司信息 GROUP BY 授权码) c "
                              "ON c.授权码 = d.授权码 ";
  return "SELECT " + cols + "s.联系电话 AS 供应商电话, " + NullText(d) +
         " AS 客户电话 FROM 采购明细查询 d " + company +
         "LEFT JOIN 供应商信息 s ON s.授权码 = d.授权码 AND s.供应商名称 = d.往来单位 "
         "UNION ALL SELECT " +
         cols + NullText(d) + " AS 供应商电话, k.联系电话 AS 客户电话 FROM 销售明细查询 d " +
         company + "LEFT JOIN 客户信息 k ON k.授权码 = d.授权码 AND k.客户名称 = d.往来单位";
}

const char* kStockColumns =
    "授权码, 仓库, 商品类别, 商品编号, 商品名称, 规格型号, 颜色, 单位, 商品条码, 结存, 平均单价, "
    "库存金额, 最低库存, 最高库存, 生产厂家, 拼音码, 备选拼音码";

// A product is in alarm in a warehouse when its balance is below a minimum
// greater than 1 or above a maximum greater than 1 (the stock alarm sheet
// applies the same condition).
std::string AlarmView() {
  return std::string("SELECT ") + kStockColumns +
         " FROM 仓库商品库存 WHERE (结存 < 最低库存 AND 最低库存 > 1) "
         "OR (结存 > 最高库存 AND 最高库存 > 1)";
}

// Online: marked online at login and a heartbeat within the last minutes.
// 交互时间 is "YYYY-MM-DD HH:MM:SS" local time, so text order is time order.
std::string OnlineView(const db::Dialect& d) {
  const std::string minutes = std::to_string(kOnlineMinutes);
  std::string since =
      IsSqlite(d) ? "交互时间 >= strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime', '-" +
                        minutes + " minutes')"
                  : "CAST(交互时间 AS TEXT) >= to_char(LOCALTIMESTAMP - INTERVAL '" + minutes +
                        " minutes', 'YYYY-MM-DD HH24:MI:SS')";
  return "SELECT ID, 用户名, CASE WHEN 登录状态 = '在线' AND " + since +
         " THEN '在线' ELSE '离线' END AS 状态, 描述说明, 禁用, 登录状态, 交互时间, MAC地址, "
         "授权码 FROM 用户管理";
}

std::string DocumentTypeView() {
  return "SELECT 授权码, 入库单类型 AS 单据类型 FROM 入库单类型设置 "
         "UNION SELECT 授权码, 出库单类型 FROM 出库单类型设置";
}

}  // namespace

std::vector<ViewDef> Views(const db::Dialect& d) {
  return {
      {"采购明细查询", LineQueryView("采购明细", false)},
      {"销售明细查询", LineQueryView("销售明细", true)},
      {"采购单据查询", DocumentView(d, "采购明细")},
      {"销售单据查询", DocumentView(d, "销售明细")},
      {"仓库商品库存", WarehouseStockView()},
      {kWholeStockView, WholeStockView()},
      {"整盘商品库存明细", StockDetailView()},
      {"商品出入库明细报表", MovementView()},
      {"出入库明细报表", VoucherView(d)},
      {"库存报警", AlarmView()},
      {"用户登录状态", OnlineView(d)},
      {"单据类型", DocumentTypeView()},
  };
}

}  // namespace sb::store
