#include "documents/document.h"

#include "platform/text/like.h"
#include "session/library.h"

namespace sb::documents {

std::optional<Kind> KindOf(std::string_view text) {
  if (text.find("入库") != std::string_view::npos) return Kind::kInStock;
  if (text.find("出库") != std::string_view::npos) return Kind::kOutStock;
  return std::nullopt;
}

const char* KindText(Kind k) { return k == Kind::kInStock ? kInStockText : kOutStockText; }
const char* LineTable(Kind k) { return k == Kind::kInStock ? "采购明细" : "销售明细"; }
const char* LineView(Kind k) { return k == Kind::kInStock ? "采购明细查询" : "销售明细查询"; }

std::optional<Document> Load(session::Library&, Kind, std::string_view) { return std::nullopt; }
SaveResult Save(session::Library&, Document&, const text::DateTime&) { return SaveResult::kFailed; }
bool Audit(session::Library&, Document&, const text::DateTime&) { return false; }
bool Unaudit(session::Library&, Document&) { return false; }
SaveSwitches ReadSaveSwitches(session::Library&) { return {}; }
bool AuditByNumber(session::Library&, Kind, std::string_view, const text::DateTime&) { return false; }
bool UnauditByNumber(session::Library&, Kind, std::string_view) { return false; }
bool DeleteByNumber(session::Library&, Kind, std::string_view) { return false; }

std::string SavedMessage(std::string_view number) {
  return "单据编号:" + std::string(number) + "保存成功！";
}
std::string AuditedMessage(std::string_view number) {
  return "单据编号:" + std::string(number) + "审核成功！";
}
std::string UnauditedMessage(std::string_view number) {
  return "单据编号:" + std::string(number) + "反审核成功！";
}

}  // namespace sb::documents
