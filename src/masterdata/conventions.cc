#include "masterdata/conventions.h"

#include <charconv>
#include <cmath>

#include "platform/text/like.h"
#include "platform/text/pinyin.h"
#include "platform/text/number.h"
#include "session/library.h"

namespace sb::masterdata {

MasterDialog::MasterDialog(session::Library& lib, const nlohmann::json& design,
                           std::function<void()> discard)
    : forms::Dialog(lib.ui(), design.dump()), lib_(lib), discard_(std::move(discard)) {}

void MasterDialog::Bind(forms::Form& me) {
  me.On("", forms::EventKind::kTerminate, [this] {
    lib_.Entry([this] { Closed(); });
    if (discard_) discard_();
  });
  BindControls(me);
}

void MasterDialog::Handle(forms::Form& me, std::string_view control, forms::EventKind kind,
                          std::function<void()> f) {
  session::Library* lib = &lib_;
  me.On(control, kind, [lib, f = std::move(f)] { lib->Entry(f); });
}

bool MasterDialog::AddMode() { return text::Like(Me().Caption(), "*添加*"); }
bool MasterDialog::EditMode() { return text::Like(Me().Caption(), "*修改*"); }

void MasterDialog::SetEditCaption() {
  std::string caption = Me().Caption();
  static const std::string kAdd = "添加";
  if (size_t at = caption.find(kAdd); at != std::string::npos) caption.replace(at, kAdd.size(), "修改");
  Me().SetCaption(caption);
}

void MasterDialog::Warn(std::string_view message) { lib_.ui().MsgBox(message, forms::vbExclamation); }

const char* FlagText(bool value) { return value ? "True" : "False"; }

bool IsTrue(const db::Value& v) {
  std::string t = v.ToText();
  if (t.size() != 4) return false;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "true";
}

bool IsBlank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

db::Value NumberOf(std::string_view field_text) {
  double v = text::Val(field_text);
  if (std::abs(v) < 9e15 && v == std::floor(v)) return db::Value(static_cast<long long>(v));
  return db::Value(v);
}

std::string AmountText(double v) { return text::Format(v, "0.00"); }

std::optional<int64_t> IdOf(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  int64_t id = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return id;
}

bool NameTaken(session::Library& lib, std::string_view table, std::string_view column,
               std::string_view name) {
  db::Sql sql("SELECT ID FROM " + std::string(table) + " WHERE 授权码 = ? AND " +
                  std::string(column) + " = ?",
              {lib.AccountCode, std::string(name)});
  bool taken = lib.Read(sql).RecordCount() > 0;
  lib.CloseRecordset();
  return taken;
}

db::Sql DefaultReset(std::string_view table, std::string_view column, const std::string& account) {
  return db::Sql("UPDATE " + std::string(table) + " SET " + std::string(column) +
                     " = NULL WHERE 授权码 = ?",
                 {account});
}

std::string ContainsPattern(std::string_view typed) {
  std::string p = "%";
  for (char c : typed) {
    if (c == '%' || c == '_' || c == '!') p += '!';
    p += c;
  }
  return p + "%";
}

db::Condition ContainsCondition(std::string_view column, std::string_view typed) {
  return db::Condition(" and " + std::string(column) + " LIKE ?" + kLikeEscape,
                       {ContainsPattern(typed)});
}

db::Condition NameOrInitialsCondition(std::string_view column, std::string_view typed) {
  std::string pattern = ContainsPattern(typed);
  std::string sql = " and (" + std::string(column) + " LIKE ?" + kLikeEscape + " OR 拼音码 LIKE ?" +
                    kLikeEscape;
  std::vector<db::Value> args = {pattern, pattern};
  // A text holding the separator of the alternatives would match across
  // two of them.
  if (typed.find(text::kPinyinSeparator) == std::string_view::npos) {
    sql += " OR 备选拼音码 LIKE ?" + std::string(kLikeEscape);
    args.push_back(pattern);
  }
  return db::Condition(sql + ")", std::move(args));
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
  nlohmann::json j = Control("Label", "ID", 0, 0, 60, 15);
  j["caption"] = "传递ID值";
  j["visible"] = false;
  return j;
}

void Add(nlohmann::json& form, nlohmann::json control, std::string_view parent) {
  if (!parent.empty()) control["parent"] = parent;
  form["controls"].push_back(std::move(control));
}

}  // namespace design

}  // namespace sb::masterdata
