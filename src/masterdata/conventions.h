// What the master-data dialogs share beyond the dialog kit (dialogs/kit.h,
// whose names this module uses unqualified): the order of the setting
// tables and the name-or-initials condition of the find dialogs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dialogs/kit.h"
#include "platform/db/sql.h"

namespace sb::masterdata {

using MasterDialog = dialogs::SharedDialog;
using dialogs::AmountText;
using dialogs::ConfirmDelete;
using dialogs::ContainsCondition;
using dialogs::ContainsPattern;
using dialogs::DefaultReset;
using dialogs::DeleteIfUnused;
using dialogs::FlagText;
using dialogs::IdOf;
using dialogs::IsBlank;
using dialogs::IsTrue;
using dialogs::kDeleteQuestion;
using dialogs::kLikeEscape;
using dialogs::kRecordGone;
using dialogs::kWriteFailed;
using dialogs::LoadById;
using dialogs::NameTaken;
using dialogs::NumberOf;
using dialogs::RecordWrite;
using dialogs::SaveRecord;
using dialogs::SaveResult;
using dialogs::Transact;
namespace design = dialogs::design;

// The order of a setting table's rows: by sort number, a row without one
// first whichever engine sorts, then as added.
inline constexpr const char* kSettingOrder = " ORDER BY 排序码 ASC NULLS FIRST, ID";

// The toolbar of a maintenance list (setting lists, the category tree):
// 新增, 修改, 删除 and 退出 with their images from ImageList1.
void MaintenanceToolbar(forms::Form& me);

// " and (<name column> like ? or 拼音码 like ? or 备选拼音码 like ?)" (each
// containing `typed`): the name, its pinyin code or one of its alternative
// codes (text/pinyin.h), or any of the columns `also` names.
db::Condition NameOrInitialsCondition(std::string_view column, std::string_view typed,
                                      const std::vector<std::string>& also = {});

}  // namespace sb::masterdata
