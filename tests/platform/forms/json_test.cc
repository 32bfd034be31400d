/*
 * Checks the JSON side of Form. ToJson serialises the state of the form and its controls, and
 * ApplyEvent takes an event object from a client, applies the values it carries, fires the
 * matching handlers and returns a result with "ok" and further fields. MessageBoxJson describes a
 * message box as JSON. The fixture's handlers log every event, so each case compares the log with
 * the expected entries, and refused events must leave both the log and the serialised form
 * unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "platform/forms/ui.h"

namespace sb::forms {
namespace {

constexpr const char* kDesign = R"json({
  "name": "Z_操作员添加", "caption": "操作员添加", "width": 240, "height": 180,
  "controls": [
    {"kind": "Frame", "name": "Frame1"},
    {"kind": "TextBox", "name": "TextBox1", "parent": "Frame1", "maxLength": 3},
    {"kind": "TextBox", "name": "TextBox2", "parent": "Frame1", "passwordChar": "*"},
    {"kind": "TextBox", "name": "TextBox3", "locked": true},
    {"kind": "ComboBox", "name": "ComboBox1", "items": ["全部", "未审核", "已审核"], "style": "dropDownList"},
    {"kind": "CheckBox", "name": "CheckBox1", "caption": "禁用"},
    {"kind": "ListView", "name": "ListView1", "checkBoxes": true,
     "columns": [{"text": "用户名", "width": 50}], "items": [{"text": "a"}, {"text": "b"}]},
    {"kind": "TreeView", "name": "TreeView1", "checkBoxes": true,
     "nodes": [{"key": "A5", "text": "基础", "children": [{"key": "A51", "text": "客户"}]}]},
    {"kind": "Toolbar", "name": "Toolbar1", "buttons": [{"key": "新增"}, {"key": "删除", "enabled": false}]},
    {"kind": "MonthView", "name": "MonthView1", "value": "2024-01-31"},
    {"kind": "MultiPage", "name": "MultiPage1", "pages": [{"name": "Page1"}, {"name": "Page2"}]},
    {"kind": "CommandButton", "name": "CommandButton3", "caption": "保存(F)"}
  ]})json";

class FormJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One Change logger is bound to four controls. name points to a string literal, so capturing
    // the pointer by value is enough.
    for (const char* name : {"TextBox1", "ComboBox1", "CheckBox1", "MultiPage1"})
      f.On(name, EventKind::kChange, [this, name] { log.push_back(std::string(name) + ".Change"); });
    f.On("CommandButton3", EventKind::kClick, [this] {
      log.push_back("CommandButton3.Click");
    });
    f.On("ListView1", EventKind::kItemCheck, [this](Event& e) {
      log.push_back("ItemCheck " + e.item->Text() + (e.item->Checked() ? " on" : " off"));
    });
    f.On("TreeView1", EventKind::kNodeCheck, [this](Event& e) {
      log.push_back("NodeCheck " + e.node->Key() + (e.node->Checked() ? " on" : " off"));
    });
    f.On("Toolbar1", EventKind::kButtonClick, [this](Event& e) {
      log.push_back("ButtonClick " + e.button->Key());
    });
    f.On("MonthView1", EventKind::kDateClick, [this](Event& e) {
      log.push_back("DateClick " + e.date);
    });
    f.On("TextBox1", EventKind::kKeyPress, [](Event& e) {
      // An apostrophe is swallowed by setting the key to 0, which ApplyEvent returns as keyAscii.
      if (e.key_ascii == '\'') e.key_ascii = 0;
    });
  }

  // Members are initialized when the fixture is constructed, before SetUp runs, so f can be used
  // in SetUp although it is declared below it.
  std::shared_ptr<Form> form_ = Form::FromDesign(std::string_view(kDesign));
  Form& f = *form_;
  std::vector<std::string> log;
};

TEST_F(FormJsonTest, PasswordTextNeverSerialised) {
  f.TextBox("TextBox2").SetText("s3cret密");
  // SetText from code keeps all five characters although MaxLength is 3. Only the client Change
  // event cuts to MaxLength.
  f.TextBox("TextBox1").SetText("alice");
  nlohmann::json j = f.ToJson();
  std::string dump = j.dump();
  EXPECT_EQ(dump.find("s3cret"), std::string::npos);
  const auto& controls = j["controls"];
  // An absent control yields a null json, whose contains() is false.
  auto find = [&](const std::string& name) {
    for (const auto& c : controls)
      if (c["name"] == name) return c;
    return nlohmann::json();
  };
  EXPECT_FALSE(find("TextBox2").contains("text"));
  // textLength counts characters: six ASCII characters plus one CJK character give 7, not the 9
  // bytes of UTF-8.
  EXPECT_EQ(find("TextBox2")["textLength"], 7);
  EXPECT_EQ(find("TextBox2")["passwordChar"], "*");
  EXPECT_EQ(find("TextBox1")["text"], "alice");
  EXPECT_EQ(find("TextBox1")["parent"], "Frame1");
  // Nodes are serialised nested through "children", not as a flat list.
  EXPECT_EQ(find("TreeView1")["nodes"][0]["children"][0]["key"], "A51");
  EXPECT_EQ(find("ListView1")["items"][1]["text"], "b");
  EXPECT_EQ(find("Toolbar1")["buttons"][1]["enabled"], false);
  EXPECT_EQ(j["caption"], "操作员添加");
  // BeginShow has not been called, so showing is false.
  EXPECT_EQ(j["showing"], false);
}

TEST_F(FormJsonTest, MessageBoxJson) {
  // The flags are OR'd together and split back into a button set and an icon name. An empty title
  // is kept as "".
  nlohmann::json j = MessageBoxJson("是否要删除该记录！", vbOKCancel | vbQuestion, "");
  EXPECT_EQ(j, (nlohmann::json{{"type", "msgbox"}, {"prompt", "是否要删除该记录！"}, {"title", ""},
                               {"buttons", "OKCancel"}, {"icon", "question"}}));
  EXPECT_EQ(MessageBoxJson("x", MsgButtons::kYesNoCancel | MsgIcon::kExclamation, "t")["buttons"],
            "YesNoCancel");
}

TEST_F(FormJsonTest, EventsApplyValuesThenFire) {
  struct Case {
    const char* event;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {R"({"control":"CommandButton3","event":"Click"})", {"CommandButton3.Click"}},
      {R"({"control":"TextBox1","event":"Change","text":"abcdef"})", {"TextBox1.Change"}},
      {R"({"control":"TextBox1","event":"Change","text":"abc"})", {}},  // already "abc": no change
      {R"({"control":"ComboBox1","event":"Click","index":2})", {"ComboBox1.Change"}},
      {R"({"control":"CheckBox1","event":"Click"})", {"CheckBox1.Change"}},
      {R"({"control":"ListView1","event":"ItemCheck","index":2,"checked":true})", {"ItemCheck b on"}},
      {R"({"control":"TreeView1","event":"NodeCheck","key":"A51","checked":true})", {"NodeCheck A51 on"}},
      {R"({"control":"Toolbar1","event":"ButtonClick","key":"新增"})", {"ButtonClick 新增"}},
      {R"({"control":"MonthView1","event":"DateClick","date":"2024-02-29"})", {"DateClick 2024-02-29"}},
      {R"({"control":"MultiPage1","event":"Change","value":1})", {"MultiPage1.Change"}},
  };
  for (const Case& c : cases) {
    // The log is cleared for each case, so each expected list holds only that event's entries.
    log.clear();
    nlohmann::json result = f.ApplyEvent(nlohmann::json::parse(c.event));
    EXPECT_EQ(result["ok"], true) << c.event << " " << result.dump();
    EXPECT_EQ(log, c.log) << c.event;
  }
  EXPECT_EQ(f.TextBox("TextBox1").Text(), "abc");  // cut to MaxLength 3
  EXPECT_EQ(f.ComboBox("ComboBox1").Text(), "已审核");
  EXPECT_TRUE(f.CheckBox("CheckBox1").Value());
  EXPECT_TRUE(f.ListView("ListView1").ListItems().Item(2).Checked());
  EXPECT_TRUE(f.TreeView("TreeView1").Nodes().Item("A51").Checked());
  EXPECT_EQ(f.MonthView("MonthView1").Value(), "2024-02-29");

  nlohmann::json key = f.ApplyEvent({{"control", "TextBox1"}, {"event", "KeyPress"}, {"keyAscii", 39}});
  // 39 is the ASCII code of the apostrophe, which the fixture's KeyPress handler swallows.
  EXPECT_EQ(key["keyAscii"], 0);
}

TEST_F(FormJsonTest, BadOrForbiddenEventsAreRefusedWithoutEffect) {
  // Disabling the frame makes TextBox1 unreachable, so its Change event below is refused.
  f.Frame("Frame1").SetEnabled(false);
  const char* refused[] = {
      R"([1,2])",
      R"({"control":"CommandButton3"})",
      R"({"control":"CommandButton9","event":"Click"})",
      R"({"control":"CommandButton3","event":"Explode"})",
      R"({"control":"TextBox1","event":"Change","text":"x"})",        // in a disabled frame
      R"({"control":"TextBox3","event":"Change","text":"x"})",        // locked
      R"({"control":"TextBox3","event":"Change","text":5})",          // wrong type
      R"({"control":"ComboBox1","event":"Change","text":"其他"})",    // not an item of a list
      R"({"control":"ComboBox1","event":"Click","index":7})",
      R"({"control":"Toolbar1","event":"ButtonClick","key":"删除"})", // disabled button
      R"({"control":"Toolbar1","event":"ButtonClick","key":"打印"})",
      R"({"control":"TreeView1","event":"NodeCheck","key":"ZZ","checked":true})",
      R"({"control":"ListView1","event":"ItemCheck","index":9,"checked":true})",
      R"({"control":"MonthView1","event":"DateClick","date":"2024-02-30"})",
      R"({"control":"CommandButton3","event":"Timer"})",
      R"({"control":"CommandButton3","event":"NodeCheck","key":"A5","checked":true})",
      R"({"event":"Initialize"})",
  };
  // Comparing dumps from before and after shows that no refused event changed any state.
  std::string before = f.ToJson().dump();
  for (const char* ev : refused) {
    nlohmann::json result = f.ApplyEvent(nlohmann::json::parse(ev));
    EXPECT_EQ(result["ok"], false) << ev;
    EXPECT_TRUE(result.contains("error")) << ev;
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(f.ToJson().dump(), before);
}

TEST_F(FormJsonTest, CloseBoxEventAsksQueryClose) {
  bool keep_open = true;
  f.On("", EventKind::kQueryClose, [&](Event& e) { e.cancel = keep_open; });
  f.BeginShow();
  // The result's "closed" reports whether QueryClose allowed the close.
  EXPECT_EQ(f.ApplyEvent({{"event", "QueryClose"}})["closed"], false);
  EXPECT_TRUE(f.Showing());
  keep_open = false;
  EXPECT_EQ(f.ApplyEvent({{"event", "QueryClose"}})["closed"], true);
  EXPECT_TRUE(f.Unloaded());
  // Once the form is unloaded, any further client event is refused.
  EXPECT_EQ(f.ApplyEvent({{"control", "CommandButton3"}, {"event", "Click"}})["ok"], false);
}

}  // namespace
}  // namespace sb::forms
