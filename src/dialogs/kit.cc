/*
 * Implements the dialog kit's shared pieces. SharedDialog binds a Terminate handler that runs
 * Closed() as a host entry point and then discards the instance, and routes every other handler
 * through lib.Entry. Free helpers turn field text into database values and row IDs. SaveRecord and
 * DeleteIfUnused run their checks and writes inside Transact, using the local Undo exception to
 * roll a body back once its outcome is recorded, then show one message after the transaction ends.
 * The design namespace builds JSON control objects, and Add appends them to a form's "controls"
 * array.
 */
#include "dialogs/kit.h"

#include <charconv>
#include <cmath>

#include "platform/text/like.h"
#include "platform/text/number.h"
#include "platform/text/utf.h"
#include "session/library.h"

namespace sb::dialogs {

SharedDialog::SharedDialog(session::Library& lib, const nlohmann::json& design,
                           std::function<void()> discard)
    : forms::Dialog(lib.ui(), design.dump()), lib_(lib), discard_(std::move(discard)) {}

void SharedDialog::Bind(forms::Form& me) {
  // The empty control name binds the form itself. Closed runs first because discard_ releases this
  // instance.
  me.On("", forms::EventKind::kTerminate, [this] {
    lib_.Entry([this] { Closed(); });
    if (discard_) discard_();
  });
  BindControls(me);
}

void SharedDialog::Handle(forms::Form& me, std::string_view control, forms::EventKind kind,
                          std::function<void()> f) {
  // The handler captures the library pointer rather than `this`, so firing it reads no dialog
  // member.
  session::Library* lib = &lib_;
  me.On(control, kind, [lib, f = std::move(f)] { lib->Entry(f); });
}

bool SharedDialog::AddMode() { return text::Like(Me().Caption(), "*添加*"); }
bool SharedDialog::EditMode() { return text::Like(Me().Caption(), "*修改*"); }

void SharedDialog::SetEditCaption() {
  std::string caption = Me().Caption();
  static const std::string kAdd = "添加";
  // Only the first 添加 is replaced; a caption without it is set back unchanged.
  if (size_t at = caption.find(kAdd); at != std::string::npos) caption.replace(at, kAdd.size(), "修改");
  Me().SetCaption(caption);
}

void SharedDialog::Warn(std::string_view message) { lib_.ui().MsgBox(message, forms::vbExclamation); }

std::optional<db::Recordset> SharedDialog::LoadForEdit(std::string_view table, int64_t id) {
  std::optional<db::Recordset> row = LoadById(lib_, table, id);
  // The connection is closed whether or not the row was found. Unload happens only when it is
  // gone, and the nullopt still returns so the caller stops.
  lib_.CloseDatabase();
  if (!row) {
    lib_.ui().MsgBox(kRecordGone, forms::vbOKOnly);
    Me().Unload();
  }
  return row;
}

const char* FlagText(bool value) { return value ? "True" : "False"; }

bool IsTrue(const db::Value& v) { return text::IsTrueFlag(v.ToText()); }

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

db::Value NumberOf(std::string_view field_text) {
  double v = text::Val(field_text);
  // Whole values under 9e15 in magnitude are bound as integers, because below 2^53 a double holds
  // every integer exactly. For example, "12" gives 12 as long long, "12.5" stays a double, and
  // 1e16 stays a double.
  if (std::abs(v) < 9e15 && v == std::floor(v)) return db::Value(static_cast<long long>(v));
  return db::Value(v);
}

std::string AmountText(double v) { return text::Format(v, "0.00"); }

std::optional<int64_t> IdOf(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  // Surrounding spaces are trimmed, but any other leftover text fails. " 42 " gives 42, while
  // "42x", "" and an out-of-range number give nullopt.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return id;
}

forms::ListItem* LowestSelected(forms::ListView& list) {
  forms::ListItemCollection& items = list.ListItems();
  // Items are numbered 1..Count. Scanning down from Count makes the first hit the selected item
  // with the highest index.
  for (int i = items.Count(); i >= 1; --i)
    if (items.Item(i).Selected()) return &items.Item(i);
  return nullptr;
}

bool NameTaken(session::Library& lib, std::string_view table, std::string_view column,
               std::string_view name) {
  db::Sql sql("SELECT ID FROM " + std::string(table) + " WHERE 授权码 = ? AND " +
                  std::string(column) + " = ?",
              {lib.AccountCode, std::string(name)});
  // The count is read before the recordset is closed, so the result survives the close.
  bool taken = lib.Read(sql).RecordCount() > 0;
  lib.CloseRecordset();
  return taken;
}

db::Sql DefaultReset(std::string_view table, std::string_view column, const std::string& account) {
  return db::Sql("UPDATE " + std::string(table) + " SET " + std::string(column) +
                     " = NULL WHERE 授权码 = ?",
                 {account});
}

namespace {

// Ends a transaction early and undoes it: what it found was shown already.
struct Undo {};

db::Value IdValue(int64_t id) { return db::Value(static_cast<long long>(id)); }

}  // namespace

bool Transact(session::Library& lib, const std::function<void()>& body, Rerun rerun) {
  // kNever allows one attempt. With kOnClash, clashes on attempts 1 to 4 rerun the body, and a
  // fifth clash shows kWriteFailed plus kWriteClashed and returns false.
  const int attempts = rerun == Rerun::kOnClash ? kClashAttempts : 1;
  for (int attempt = 1;; ++attempt) {
    try {
      lib.SharedConnection().InTransaction(body);
      return true;
    } catch (const db::DbError& e) {
      // Any non-clash DbError is reported on its first occurrence. Exceptions other than DbError,
      // such as Undo, are not caught here and reach the caller.
      const bool clash = e.kind() == db::DbError::Kind::kConflict;
      if (clash && attempt < attempts) continue;
      lib.ui().MsgBox(std::string(kWriteFailed) + (clash ? kWriteClashed : e.what()),
                      forms::vbCritical);
      return false;
    }
  }
}

void RefreshAfterWrite(session::Library& lib, const std::function<void()>& refresh) {
  if (!lib.Try(refresh)) lib.ui().MsgBox(kNotRefreshed, forms::vbExclamation);
}

std::optional<db::Recordset> LoadById(session::Library& lib, std::string_view table, int64_t id) {
  db::Recordset& rs = lib.Read(db::Sql("SELECT * FROM " + std::string(table) +
                                           " WHERE 授权码 = ? AND ID = ?",
                                       {lib.AccountCode, IdValue(id)}));
  if (rs.Eof()) {
    lib.CloseRecordset();
    return std::nullopt;
  }
  // The row is moved out of the library's recordset before that recordset is closed.
  db::Recordset row = std::move(rs);
  lib.CloseRecordset();
  return row;
}

std::string NameTooLongMessage(std::string_view name_column) {
  return std::string(name_column) + "不能超过" + std::to_string(kMaxNameLength) + "个字符！";
}

SaveResult SaveRecord(session::Library& lib, const RecordWrite& w) {
  // The limit counts UTF-8 characters, not bytes, so a 200-character Chinese name (600 bytes)
  // passes.
  if (text::Utf8Length(w.name) > kMaxNameLength) {
    lib.ui().MsgBox(NameTooLongMessage(w.name_column), forms::vbExclamation);
    return SaveResult::kTooLong;
  }
  SaveResult result = SaveResult::kSaved;
  // Values are copied so the account code, and for an edit the ID, can be appended in placeholder
  // order. For columns {A,B}, an edit runs "UPDATE t SET A = ?, B = ? WHERE 授权码 = ? AND ID = ?"
  // with values a, b, account, id.
  std::vector<db::Value> values = w.values;
  values.push_back(lib.AccountCode);
  try {
    // Rerun::kNever is kept because the body appends to `values`; a rerun would bind the ID twice.
    const bool ran = Transact(lib, [&] {
      // In edit mode the test is skipped when the name is unchanged, so the row's own name never
      // counts as taken.
      if ((!w.id || w.name != w.loaded_name) && NameTaken(lib, w.table, w.name_column, w.name)) {
        result = SaveResult::kDuplicate;
        throw Undo();
      }
      // The flag is cleared on every account row before the write, inside the same transaction.
      if (w.is_default && w.default_column)
        lib.Execute(DefaultReset(w.table, w.default_column, lib.AccountCode));
      std::string text;
      if (w.id) {
        for (const std::string& c : w.columns) text += (text.empty() ? "" : ", ") + c + " = ?";
        text = "UPDATE " + w.table + " SET " + text + " WHERE 授权码 = ? AND ID = ?";
        values.push_back(IdValue(*w.id));
      } else {
        std::string marks;
        for (const std::string& c : w.columns) {
          text += c + ", ";
          marks += "?, ";
        }
        text = "INSERT INTO " + w.table + " (" + text + "授权码) VALUES (" + marks + "?)";
      }
      if (lib.Execute(db::Sql(text, values)) == 0) {  // deleted since it was loaded
        result = SaveResult::kGone;
        throw Undo();
      }
      if (w.then) w.then();
    });
    // A false result means Transact already showed the database error. An Undo skips this line,
    // because `result` was set before the throw.
    if (!ran) return SaveResult::kFailed;
  } catch (const Undo&) {
  }
  // These messages appear only after the transaction has been undone.
  if (result == SaveResult::kDuplicate) lib.ui().MsgBox(w.duplicate, forms::vbExclamation);
  if (result == SaveResult::kGone) lib.ui().MsgBox(kRecordGone, forms::vbOKOnly);
  return result;
}

bool ConfirmDelete(session::Library& lib) {
  return lib.ui().MsgBox(kDeleteQuestion, forms::vbOKCancel | forms::vbQuestion) ==
         forms::MsgAnswer::kOK;
}

bool DeleteIfUnused(session::Library& lib, std::string_view table, int64_t id,
                    const std::function<db::Sql(const db::Recordset& row)>& usage,
                    std::string_view in_use) {
  // If `stop` stays null when Undo arrives, the usage check threw it, which selects the `in_use`
  // message.
  const char* stop = nullptr;
  try {
    const bool ran = Transact(lib, [&] {
      std::optional<db::Recordset> row = LoadById(lib, table, id);
      if (!row) {
        stop = kRecordGone;
        throw Undo();
      }
      if (usage) {
        // The first field of the usage statement is read as a count; any value above 0 blocks the
        // delete.
        const bool used = lib.Read(usage(*row)).Field(0).ToInt() > 0;
        lib.CloseRecordset();
        if (used) throw Undo();
      }
      if (lib.Execute(db::Sql("DELETE FROM " + std::string(table) + " WHERE 授权码 = ? AND ID = ?",
                              {lib.AccountCode, IdValue(id)})) == 0) {
        stop = kRecordGone;
        throw Undo();
      }
    });
    // False here means a database error that Transact already showed.
    return ran;
  } catch (const Undo&) {
    if (stop) {
      lib.ui().MsgBox(stop, forms::vbOKOnly);
    } else {
      lib.ui().MsgBox(in_use, forms::vbExclamation);
    }
    return false;
  }
}

std::string ContainsPattern(std::string_view typed) {
  std::string p = "%";
  for (char c : typed) {
    // '!' is the escape character declared by kLikeEscape, so it is escaped too. For example,
    // "5%_a" becomes "%5!%!_a%".
    if (c == '%' || c == '_' || c == '!') p += '!';
    p += c;
  }
  return p + "%";
}

db::Condition ContainsCondition(std::string_view column, std::string_view typed) {
  // The leading " and " lets the condition append to an existing WHERE clause.
  return db::Condition(" and " + std::string(column) + " LIKE ?" + kLikeEscape,
                       {ContainsPattern(typed)});
}

namespace design {

nlohmann::json Form(std::string_view name, std::string_view caption, double width, double height) {
  return {{"name", name}, {"caption", caption}, {"width", width}, {"height", height},
          {"controls", nlohmann::json::array()}};
}

namespace {
nlohmann::json Control(std::string_view kind, std::string_view name, double left, double top,
                       double width, double height) {
  return {{"kind", kind}, {"name", name}, {"left", left}, {"top", top},
          {"width", width}, {"height", height}};
}
}  // namespace

nlohmann::json Label(std::string_view name, std::string_view caption, double left, double top,
                     double width, bool visible) {
  // Labels are drawn 3 below the given top with a fixed height of 15.
  nlohmann::json j = Control("Label", name, left, top + 3, width, 15);
  j["caption"] = caption;
  if (!visible) j["visible"] = false;
  return j;
}

nlohmann::json TextBox(std::string_view name, double left, double top, double width, double height,
                       bool multi_line, bool visible) {
  nlohmann::json j = Control("TextBox", name, left, top, width, height);
  if (multi_line) j["multiLine"] = true;
  if (!visible) j["visible"] = false;
  return j;
}

nlohmann::json ComboBox(std::string_view name, double left, double top, double width) {
  return Control("ComboBox", name, left, top, width, 18);
}

nlohmann::json CheckBox(std::string_view name, std::string_view caption, double left, double top,
                        double width, bool visible) {
  nlohmann::json j = Control("CheckBox", name, left, top, width, 18);
  j["caption"] = caption;
  if (!visible) j["visible"] = false;
  return j;
}

nlohmann::json Button(std::string_view name, std::string_view caption, double left, double top,
                      double width, double height) {
  nlohmann::json j = Control("CommandButton", name, left, top, width, height);
  j["caption"] = caption;
  return j;
}

nlohmann::json IdLabel() {
  // The label is named "ID", placed at 0,0 and hidden, so it carries the row ID without showing
  // it.
  nlohmann::json j = Control("Label", "ID", 0, 0, 60, 15);
  j["caption"] = "传递ID值";
  j["visible"] = false;
  return j;
}

void Add(nlohmann::json& form, nlohmann::json control, std::string_view parent) {
  // Controls are appended in call order; `parent` only records the container's name.
  if (!parent.empty()) control["parent"] = parent;
  form["controls"].push_back(std::move(control));
}

}  // namespace design

}  // namespace sb::dialogs
