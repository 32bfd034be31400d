// The dialog kit: what every dialog module (master data, documents, queries,
// administration) shares. One library-wide instance per dialog, discarded
// when its form closes; handlers run as host entry points; add or edit mode
// read from the caption; flags and amounts as the tables hold them; the
// load-by-ID, add/edit save (duplicate test, one-default rule) and
// delete-if-unused skeletons, each running its checks and writes in one
// transaction; "contains" conditions with the typed text bound and taken
// literally; and a small builder for the dialogs' designs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/db/sql.h"
#include "platform/db/value.h"
#include "platform/forms/dialog.h"
#include "platform/forms/list_view.h"
#include "platform/forms/ui.h"
#include "session/library.h"

namespace sb::dialogs {

// Messages shared by the dialogs and the sheets that open them.
inline constexpr const char* kRecordGone = "该信息不存在，请重新刷新页面！";
inline constexpr const char* kDeleteQuestion = "是否要删除该记录！";
// Shown before the database's error when a check or write failed; nothing
// of the operation was kept.
inline constexpr const char* kWriteFailed = "操作失败，数据没有任何改动：";

// A dialog. Its instance lives in the library (Shared<T>());
// when its form unloads, the instance is discarded as well (`discard`
// calls lib.Unload<T>()), so every opening starts from the design state.
class SharedDialog : public forms::Dialog {
 public:
  SharedDialog(session::Library& lib, const nlohmann::json& design, std::function<void()> discard);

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
  // Row `id` of `table` for editing (the connection closed after it); when
  // it is gone, says so and unloads the dialog.
  std::optional<db::Recordset> LoadForEdit(std::string_view table, int64_t id);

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

// The lowest selected row of a list view (the list is searched from its
// last row upwards), or null.
forms::ListItem* LowestSelected(forms::ListView& list);

// --- Statements -----------------------------------------------------------

// Whether another row of the account already has `name` in `column`.
bool NameTaken(session::Library& lib, std::string_view table, std::string_view column,
               std::string_view name);
// Clears a default flag on every row of the account.
db::Sql DefaultReset(std::string_view table, std::string_view column, const std::string& account);

// A LIKE pattern matching texts that contain `typed` literally ("%" and "_"
// are not wildcards); use with kLikeEscape.
std::string ContainsPattern(std::string_view typed);
inline constexpr const char* kLikeEscape = " ESCAPE '!'";
// " and <column> like ? ESCAPE '!'" for texts containing `typed`.
db::Condition ContainsCondition(std::string_view column, std::string_view typed);

// --- Checks and writes --------------------------------------------------
// Each runs its checks and the writes they guard in one transaction on the
// library's shared connection, so nothing saved in between escapes a check,
// and a write that changes no row is reported, never taken as done.

// Shown after kWriteFailed when the database broke the transaction off to
// settle a clash with another session (a deadlock or serialization failure)
// and it was not, or no longer, run again.
inline constexpr const char* kWriteClashed = "其他操作员正在同时修改相同的数据，请稍后再试。";
// How often a body that may be run again is run in all when every run clashes.
inline constexpr int kClashAttempts = 5;

enum class Rerun {
  kNever,    // the body keeps state across runs: one run only
  kOnClash,  // the body starts afresh from what it reads: run again after a clash
};

// Runs `body` in one transaction on the shared connection. A database error
// undoes all of it and is shown once (kWriteFailed and the error, or
// kWriteClashed for a clash); returns whether the body ran through and was
// committed. With Rerun::kOnClash a clash undoes the run and the body runs
// again, kClashAttempts times in all, before the one message.
bool Transact(session::Library& lib, const std::function<void()>& body,
              Rerun rerun = Rerun::kNever);

// Shown when the screen could not be read again after a write that went
// through.
inline constexpr const char* kNotRefreshed = "操作已完成，但画面未能刷新，请稍后刷新！";

// After a write that went through: runs `refresh`, which reads what the
// write changed back onto the screen. The write stands whatever happens
// there, so a refresh that fails is told as such (kNotRefreshed; the error
// goes to the log), never as a failure of the write.
void RefreshAfterWrite(session::Library& lib, const std::function<void()>& refresh);

// Row `id` of `table` for the session's account; nullopt when there is none
// (the caller shows kRecordGone).
std::optional<db::Recordset> LoadById(session::Library& lib, std::string_view table, int64_t id);

// An added or edited row of a table with a required, unique name and
// optionally a flag that only one row of the account may carry.
struct RecordWrite {
  std::string table;
  std::string name_column;
  std::string name;
  const char* duplicate = "";               // shown when the name is taken
  const char* default_column = nullptr;     // the one-default flag, if any
  bool is_default = false;                  // this row carries it
  std::vector<std::string> columns;         // written columns (授权码 is added)
  std::vector<db::Value> values;
  std::optional<int64_t> id;                // edit: the row; add: none
  std::string loaded_name;                  // edit: the name when it was loaded
  std::function<void()> then;               // more writes after it, in its transaction
};
enum class SaveResult { kSaved, kDuplicate, kGone, kFailed, kTooLong };
// Most characters of a name: names are keys of the account's indexes, which
// take entries of a bounded size on every engine.
inline constexpr size_t kMaxNameLength = 200;
// "<name column>不能超过200个字符！"
std::string NameTooLongMessage(std::string_view name_column);
// A name longer than kMaxNameLength is refused first (NameTooLongMessage).
// Then in one transaction: the duplicate test, the one-default reset and
// the insert or update. Shows the length, duplicate, kRecordGone or failure
// message itself.
SaveResult SaveRecord(session::Library& lib, const RecordWrite& w);

// Asks kDeleteQuestion; whether the user answered OK.
bool ConfirmDelete(session::Library& lib);
// In one transaction: loads row `id` of `table`, counts with `usage(row)`
// the rows that name it, and deletes it when there are none. Shows
// kRecordGone, `in_use` or the failure message itself; returns whether the
// row was deleted.
bool DeleteIfUnused(session::Library& lib, std::string_view table, int64_t id,
                    const std::function<db::Sql(const db::Recordset& row)>& usage,
                    std::string_view in_use);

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

}  // namespace sb::dialogs
