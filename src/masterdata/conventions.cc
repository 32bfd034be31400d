#include "masterdata/conventions.h"

namespace sb::masterdata {

db::Condition NameOrInitialsCondition(std::string_view column, std::string_view typed) {
  std::string pattern = ContainsPattern(typed);
  return db::Condition(" and (" + std::string(column) + " LIKE ?" + kLikeEscape +
                           " OR 拼音码 LIKE ?" + kLikeEscape + ")",
                       {pattern, pattern});
}

}  // namespace sb::masterdata
