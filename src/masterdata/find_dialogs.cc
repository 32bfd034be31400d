/*
 * Builds the four find dialogs from one table of FindWords, ordered like the Finder enum, so that
 * WordsOf can index it by the enum's value. Each dialog's form is generated from its field list.
 * Clicking 查询 turns the filled text boxes into a condition and passes it to the entry's query
 * function, while 退出 unloads the form.
 */
#include "masterdata/find_dialogs.h"

#include "session/library.h"
#include "sheets/sheet_classes.h"

namespace sb::masterdata {

namespace {

// Runs the search on the library's shared instance of the list sheet.
template <class Sheet>
void Query(session::Library& lib, const db::Condition& condition) {
  lib.Shared<Sheet>().Search(condition);
}

const std::vector<FindWords>& AllWords() {
  static const std::vector<FindWords>* words = new std::vector<FindWords>{
      {"A_供应商查找", "供应商查找",
       {{"TextBox1", "供应商名称：", "供应商名称", true},
        {"TextBox2", "联系人：", "联系人", false},
        {"TextBox3", "联系电话：", "联系电话", false},
        {"TextBox4", "联系地址：", "联系地址", false}},
       &Query<sheets::SH_4>},
      {"A_客户查找", "客户查找",
       {{"TextBox1", "客户名称：", "客户名称", true},
        {"TextBox2", "联系人：", "联系人", false},
        {"TextBox3", "联系电话：", "联系电话", false},
        {"TextBox4", "联系地址：", "联系地址", false}},
       &Query<sheets::SH_2>},
      {"A1_仓库查找", "仓库查找",
       {{"TextBox1", "仓库名称：", "仓库名称", true},
        {"TextBox2", "负责人：", "负责人", false},
        {"TextBox3", "联系电话：", "联系电话", false},
        {"TextBox4", "仓库地址：", "仓库地址", false}},
       &Query<sheets::SH_5>},
      {"A1_员工查找", "员工查找",
       {{"TextBox1", "员工姓名：", "员工姓名", true},
        {"TextBox2", "岗位职务：", "职务", false},
        {"TextBox3", "联系电话：", "联系电话", false},
        {"TextBox4", "联系地址：", "联系地址", false}},
       &Query<sheets::SH_6>},
  };
  return *words;
}

nlohmann::json Design(const FindWords& w) {
  nlohmann::json f = design::Form(w.form_name, w.caption, 300, 210);
  design::Add(f, {{"kind", "Frame"}, {"name", "Frame1"}, {"caption", ""}, {"left", 6},
                  {"top", 6}, {"width", 282}, {"height", 136}});
  // Rows start 10 down and step 26; the pinyin hint sits just below the last text box.
  double y = 10;
  for (const FindField& field : w.fields) {
    design::Add(f, design::Label(std::string("Label_") + field.control, field.caption, 8, y, 80),
                "Frame1");
    design::Add(f, design::TextBox(field.control, 92, y, 180), "Frame1");
    y += 26;
  }
  design::Add(f, design::Label("Label_Hint", "*支持拼音首字母查找", 92, y - 4, 180), "Frame1");
  design::Add(f, design::Button("CommandButton3", "查询(F)", 60, 150));
  design::Add(f, design::Button("CommandButton4", "退出(E)", 170, 150));
  return f;
}

}  // namespace

// at() throws std::out_of_range for a value outside the four entries.
const FindWords& WordsOf(Finder f) { return AllWords().at(static_cast<size_t>(f)); }

FindDialogBase::FindDialogBase(session::Library& lib, Finder f, std::function<void()> discard)
    : MasterDialog(lib, Design(WordsOf(f)), std::move(discard)), words_(WordsOf(f)) {}

void FindDialogBase::BindControls(forms::Form& me) {
  Handle(me, "CommandButton3", forms::EventKind::kClick, [this] { words_.query(lib(), Condition()); });
  Handle(me, "CommandButton4", forms::EventKind::kClick, [this] { Me().Unload(); });
}

db::Condition FindDialogBase::Condition() {
  db::Condition c;
  for (const FindField& field : words_.fields) {
    const std::string& typed = Me().TextBox(field.control).Text();
    // Blank boxes add nothing, so all boxes blank give an empty condition; the name field matches
    // its text or pinyin initials, and the others match through ContainsCondition.
    if (IsBlank(typed)) continue;
    c.Append(field.with_initials ? NameOrInitialsCondition(field.column, typed)
                                 : ContainsCondition(field.column, typed));
  }
  return c;
}

}  // namespace sb::masterdata
