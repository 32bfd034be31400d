// What every add/edit and find dialog of the master data shares: one
// library-wide instance that is discarded when its form closes, handlers
// run as host entry points, add or edit mode read from the caption, the
// required-name and duplicate tests, the one-default reset, flags and
// amounts as the tables hold them, "contains" conditions with the typed text
// bound and taken literally, and a small builder for the dialogs' designs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/db/sql.h"
#include "platform/db/value.h"
#include "platform/forms/dialog.h"
#include "platform/forms/ui.h"
#include "session/library.h"

namespace sb::masterdata {

// Messages shared by the dialogs and sheets of this module.
inline constexpr const char* kRecordGone = "该信息不存在，请重新刷新页面！";
inline constexpr const char* kDeleteQuestion = "是否要删除该记录！";

// A dialog of this module. Its instance lives in the library (Shared<T>());
// when its form unloads, the instance is discarded as well (`discard`
// calls lib.Unload<T>()), so every opening starts from the design state.
class MasterDialog : public forms::Dialog {
 public:
  MasterDialog(session::Library& lib, const nlohmann::json& design, std::function<void()> discard);

  session::Library& lib() const { return lib_; }
  // Shows the dialog modally.
  void Open() { Show(); }

 protected:
  // Binds the dialog's own handlers; the base adds the discard on Terminate.
  virtual void BindControls(forms::Form& me) = 0;
  // Runs when the form unloads, however it is closed, before the instance
  // is discarded.
  virtual void Closed() {}
  // Registers `f` as a handler that runs as a host entry point.
  void Handle(forms::Form& me, std::string_view control, forms::EventKind kind,
              std::function<void()> f);

  // Add mode: the caption fits "*添加*"; edit mode: it fits "*修改*".
  bool AddMode();
  bool EditMode();
  // The caption with 添加 turned into 修改.
  void SetEditCaption();

  void Warn(std::string_view message);

 private:
  void Bind(forms::Form& me) final;

  session::Library& lib_;
  std::function<void()> discard_;
};

// --- Values ---------------------------------------------------------------

// Check boxes are stored as the text of their value.
const char* FlagText(bool value);
// A stored flag that ticks a box: 'True' in any letter case.
bool IsTrue(const db::Value& v);
// Whether a text is empty once trimmed of blanks at both ends.
bool IsBlank(std::string_view s);
// The numeric value of a field's text, bound as a whole number when it is one.
db::Value NumberOf(std::string_view field_text);
// An amount as the dialogs show it: "0.00".
std::string AmountText(double v);
// A row ID written as text into the hidden ID label, and read back. IDs are
// 64-bit wide. A text that is not a whole number reads as nothing.
std::optional<int64_t> IdOf(std::string_view text);

// --- Statements -----------------------------------------------------------

// Whether another row of the account already has `name` in `column`.
bool NameTaken(session::Library& lib, std::string_view table, std::string_view column,
               std::string_view name);
// The order of a setting table's rows: by sort number, a row without one
// first whichever engine sorts, then as added.
inline constexpr const char* kSettingOrder = " ORDER BY 排序码 ASC NULLS FIRST, ID";
// Clears a default flag on every row of the account.
db::Sql DefaultReset(std::string_view table, std::string_view column, const std::string& account);

// A LIKE pattern matching texts that contain `typed` literally ("%" and "_"
// are not wildcards); use with kLikeEscape.
std::string ContainsPattern(std::string_view typed);
inline constexpr const char* kLikeEscape = " ESCAPE '!'";
// " and <column> like ? ESCAPE '!'" for texts containing `typed`.
db::Condition ContainsCondition(std::string_view column, std::string_view typed);
// " and (<name column> like ? or 拼音码 like ? or 备选拼音码 like ?)" (each
// containing `typed`): the name, its pinyin code or one of its alternative
// codes (text/pinyin.h).
db::Condition NameOrInitialsCondition(std::string_view column, std::string_view typed);

// --- Designs --------------------------------------------------------------

// Controls of a dialog design, one JSON object each.
namespace design {
nlohmann::json Form(std::string_view name, std::string_view caption, double width, double height);
nlohmann::json Label(std::string_view name, std::string_view caption, double left, double top,
                     double width, bool visible = true);
nlohmann::json TextBox(std::string_view name, double left, double top, double width,
                       double height = 18, bool multi_line = false, bool visible = true);
nlohmann::json ComboBox(std::string_view name, double left, double top, double width);
nlohmann::json CheckBox(std::string_view name, std::string_view caption, double left, double top,
                        double width, bool visible = true);
nlohmann::json Button(std::string_view name, std::string_view caption, double left, double top,
                      double width = 72, double height = 24);
// The hidden label that carries the edited row's ID.
nlohmann::json IdLabel();
// Adds `control` to the design's controls (inside `parent` when given).
void Add(nlohmann::json& form, nlohmann::json control, std::string_view parent = "");
}  // namespace design

}  // namespace sb::masterdata
