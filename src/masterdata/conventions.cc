/*
 * Builds the toolbar of the maintenance lists and the find condition that matches a name by its
 * text or by its pinyin codes, for the master-data dialogs.
 */
#include "masterdata/conventions.h"

#include "platform/forms/form.h"
#include "platform/text/pinyin.h"

namespace sb::masterdata {

void MaintenanceToolbar(forms::Form& me) {
  forms::Toolbar& bar = me.Toolbar("Toolbar1");
  bar.SetImageList("ImageList1");
  // Clearing first keeps a second call from doubling the buttons. The third value is the 1-based
  // image position: in A2_商品类别's list, 5 is 修改 and 9 is 删除.
  bar.Buttons().Clear();
  bar.Buttons().Add("新增", "新增", "1");
  bar.Buttons().Add("修改", "修改", "5");
  bar.Buttons().Add("删除", "删除", "9");
  bar.Buttons().Add("退出", "退出", "4");
}

db::Condition NameOrInitialsCondition(std::string_view column, std::string_view typed,
                                      const std::vector<std::string>& also) {
  std::string pattern = ContainsPattern(typed);
  std::string sql = " and (" + std::string(column) + " LIKE ?" + kLikeEscape + " OR 拼音码 LIKE ?" +
                    kLikeEscape;
  // The same contains-pattern is bound to every OR branch.
  std::vector<db::Value> args = {pattern, pattern};
  // A text holding the separator of the alternatives would match across
  // two of them.
  if (typed.find(text::kPinyinSeparator) == std::string_view::npos) {
    sql += " OR 备选拼音码 LIKE ?" + std::string(kLikeEscape);
    args.push_back(pattern);
  }
  // Each extra column joins the same parenthesised OR group with its own placeholder.
  for (const std::string& c : also) {
    sql += " OR " + c + " LIKE ?" + kLikeEscape;
    args.push_back(pattern);
  }
  return db::Condition(sql + ")", std::move(args));
}

}  // namespace sb::masterdata
