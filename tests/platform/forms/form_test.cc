/*
 * Checks Form, which is built from a JSON design and then driven the way a user or dialog code
 * would drive it. The fixture parses one design with fifteen controls, and each test reaches
 * controls through typed accessors, registers handlers with On, and stands in for the user with
 * Fire*, Type and SetFocus. Handlers push "Control.Event" strings into a shared log, so a test can
 * compare the exact events fired and their order. The tests cover rejected designs, setters that
 * fire events, key filtering, focus refusal, tree and list collections, controls the user cannot
 * reach, and unloading, including unloading from inside a running handler.
 */
#include "platform/forms/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sb::forms {
namespace {

// A dialog much like a master-data editor: fields in a frame, a list, a
// tree with check boxes, a toolbar and two pages.
constexpr const char* kDesign = R"json({
  "name": "A_测试", "caption": "测试添加", "width": 300, "height": 220,
  "controls": [
    {"kind": "Frame", "name": "Frame1", "caption": "基本", "left": 6, "top": 6, "width": 280, "height": 80},
    {"kind": "TextBox", "name": "TextBox1", "parent": "Frame1", "left": 60, "top": 12, "width": 100, "height": 18},
    {"kind": "TextBox", "name": "TextBox2", "parent": "Frame1", "passwordChar": "*", "maxLength": 4},
    {"kind": "ComboBox", "name": "ComboBox1", "items": ["甲", "乙"], "style": "dropDownList", "text": "乙"},
    {"kind": "CheckBox", "name": "CheckBox1", "caption": "默认"},
    {"kind": "OptionButton", "name": "OptionButton1", "caption": "按单位", "value": true},
    {"kind": "OptionButton", "name": "OptionButton2", "caption": "按经办人"},
    {"kind": "Label", "name": "ID", "caption": "传递ID值", "visible": false},
    {"kind": "ListView", "name": "ListView1",
     "columns": [{"text": "ID", "width": 0}, {"text": "名称", "width": 150}],
     "items": [{"text": "1", "subItems": ["甲"]}, {"text": "2", "subItems": ["乙"]}]},
    {"kind": "TreeView", "name": "TreeView1", "checkBoxes": true, "labelEdit": "manual",
     "nodes": [{"key": "所有类别", "text": "所有类别", "children": [{"key": "A5", "text": "食品"}]}]},
    {"kind": "Toolbar", "name": "Toolbar1",
     "buttons": [{"key": "新增", "caption": "新增", "image": "1"}, {"key": "删除", "caption": "删除", "enabled": false}]},
    {"kind": "MultiPage", "name": "MultiPage1", "pages": [{"name": "Page1", "caption": "公司"}, {"name": "Page2", "caption": "参数"}]},
    {"kind": "CheckBox", "name": "CheckBox2", "parent": "Page2"},
    {"kind": "DTPicker", "name": "DTPicker1", "value": "2024-03-15", "customFormat": "yyyy-MM-dd"},
    {"kind": "CommandButton", "name": "CommandButton3", "caption": "保存(F)", "tabIndex": 0}
  ]})json";

// gtest builds a new fixture for every test, so each test starts from the parsed design with an
// empty log.
class FormTest : public ::testing::Test {
 protected:
  // The form is held by shared_ptr so one test can drop the last owner from inside a handler; f
  // must be declared after form_, because members are initialized in declaration order and f
  // dereferences it.
  std::shared_ptr<Form> form_ = Form::FromDesign(std::string_view(kDesign));
  Form& f = *form_;
  // Form-level events use the empty control name, so they appear as ".Terminate" and the like.
  std::vector<std::string> log;

  // The handler keeps the string_view by value, so the text it points to must outlive the form;
  // every caller passes a string literal.
  void Record(std::string_view control, EventKind kind) {
    f.On(control, kind, [this, control, kind] {
      log.push_back(std::string(control) + "." + std::string(EventName(kind)));
    });
  }
};

TEST_F(FormTest, DesignBuildsTypedControls) {
  EXPECT_EQ(f.Name(), "A_测试");
  EXPECT_EQ(f.Caption(), "测试添加");
  // Fifteen is the number of entries in "controls"; the two pages of MultiPage1 are not counted as
  // controls.
  EXPECT_EQ(f.Controls().size(), 15u);
  EXPECT_EQ(f.TextBox("TextBox1").Parent(), "Frame1");
  EXPECT_EQ(f.TextBox("TextBox1").Width(), 100);
  // ListIndex is zero-based: the design's text is the second of the two items, so the index is 1.
  EXPECT_EQ(f.ComboBox("ComboBox1").ListIndex(), 1);
  EXPECT_TRUE(f.OptionButton("OptionButton1").Value());
  EXPECT_FALSE(f.Label("ID").Visible());
  // ListItems and ColumnHeaders are indexed from 1, and SubItem(1) is the first column after the
  // item's own text.
  EXPECT_EQ(f.ListView("ListView1").ListItems().Item(2).SubItem(1), "乙");
  EXPECT_EQ(f.ListView("ListView1").ColumnHeaders().Item(2).width, 150);
  // FullPath joins the texts from the root down to the node with a backslash.
  EXPECT_EQ(f.TreeView("TreeView1").Nodes().Item("A5").FullPath(), "所有类别\\食品");
  EXPECT_FALSE(f.Toolbar("Toolbar1").Buttons().Item("删除").Enabled());
  EXPECT_EQ(f.Get<DTPicker>("DTPicker1").Value(), "2024-03-15");
  EXPECT_EQ(f.TabOrder()[1]->Name(), "CommandButton3");  // tabIndex 0, after Frame1

  // Both an unknown name and a name that belongs to a control of another kind throw instead of
  // returning a default.
  EXPECT_THROW(f.TextBox("Nope"), FormError);
  EXPECT_THROW(f.ComboBox("TextBox1"), FormError);
}

TEST(FormDesignTest, BadDesignsAreRejected) {
  // Each design breaks exactly one rule: a misspelt property, an unknown kind, a duplicate name, a
  // missing parent, a parent that is not a container, an impossible date, dropDownList text that
  // is not an item, a string where a number belongs, a page name that clashes with a control, an
  // unknown form property, no form name, and truncated JSON.
  const char* cases[] = {
      R"({"name": "F", "controls": [{"kind": "TextBox", "name": "T", "captoin": "x"}]})",
      R"({"name": "F", "controls": [{"kind": "Spinner", "name": "S"}]})",
      R"({"name": "F", "controls": [{"kind": "Label", "name": "L"}, {"kind": "TextBox", "name": "L"}]})",
      R"({"name": "F", "controls": [{"kind": "TextBox", "name": "T", "parent": "Frame9"}]})",
      R"({"name": "F", "controls": [{"kind": "Label", "name": "L"}, {"kind": "TextBox", "name": "T", "parent": "L"}]})",
      R"({"name": "F", "controls": [{"kind": "DTPicker", "name": "D", "value": "2024-02-30"}]})",
      R"({"name": "F", "controls": [{"kind": "ComboBox", "name": "C", "style": "dropDownList", "text": "x"}]})",
      R"({"name": "F", "controls": [{"kind": "TextBox", "name": "T", "maxLength": "4"}]})",
      R"({"name": "F", "controls": [{"kind": "Frame", "name": "F1"}, {"kind": "MultiPage", "name": "M", "pages": [{"name": "F1"}]}]})",
      R"({"name": "F", "colour": 1})",
      R"({"caption": "no name"})",
      R"({"name": "F", "controls": [)",
  };
  for (const char* design : cases) {
    // Streaming the design into the expectation names the case that failed to throw.
    EXPECT_THROW(Form::FromDesign(std::string_view(design)), FormError) << design;
  }
}

TEST_F(FormTest, SettingValuesFiresTheToolkitsEvents) {
  Record("TextBox1", EventKind::kChange);
  Record("ComboBox1", EventKind::kChange);
  Record("ComboBox1", EventKind::kClick);
  Record("CheckBox1", EventKind::kClick);
  // OptionButton1 is registered for Change, not Click, because it only changes when selecting
  // OptionButton2 clears it.
  Record("OptionButton1", EventKind::kChange);
  Record("OptionButton2", EventKind::kClick);
  Record("DTPicker1", EventKind::kChange);

  f.TextBox("TextBox1").SetText("abc");
  // Setting the same text a second time fires no Change, so the log holds only one TextBox1 entry.
  f.TextBox("TextBox1").SetText("abc");  // unchanged: no event
  // A new list index fires Change and then Click, and the text follows the index, as the check on
  // Text below shows.
  f.ComboBox("ComboBox1").SetListIndex(0);
  f.CheckBox("CheckBox1").SetValue(true);
  f.OptionButton("OptionButton2").SetValue(true);
  f.Get<DTPicker>("DTPicker1").SetValue("2024-03-16");
  // The log order follows the order of the setter calls, and within the combo box Change comes
  // before Click.
  EXPECT_EQ(log, (std::vector<std::string>{"TextBox1.Change", "ComboBox1.Change", "ComboBox1.Click",
                                           "CheckBox1.Click", "OptionButton1.Change",
                                           "OptionButton2.Click", "DTPicker1.Change"}));
  EXPECT_FALSE(f.OptionButton("OptionButton1").Value());
  EXPECT_EQ(f.ComboBox("ComboBox1").Text(), "甲");

  // A rejected value throws and leaves the old value in place, as the DTPicker check after it
  // shows.
  EXPECT_THROW(f.ComboBox("ComboBox1").SetText("丙"), FormError);
  EXPECT_THROW(f.Get<DTPicker>("DTPicker1").SetValue("2024-13-01"), FormError);
  EXPECT_EQ(f.Get<DTPicker>("DTPicker1").Value(), "2024-03-16");
}

TEST_F(FormTest, ComboBoxListKeepsTextAndIndexInStep) {
  // A combo box added at run time has the editable style, so its text is not limited to the items.
  ComboBox& editable = f.Add<ComboBox>("ComboBox9");
  editable.SetList({"50", "100", "200"});
  editable.SetText("100");
  EXPECT_EQ(editable.ListIndex(), 1);
  // Inserting at position 0 moves "100" from index 1 to index 2, and ListIndex follows it.
  editable.AddItem("25", 0);
  EXPECT_EQ(editable.ListIndex(), 2);
  editable.SetText("75");  // editable style: any text, no item
  EXPECT_EQ(editable.ListIndex(), -1);
  // Clear keeps the text of an editable box, but it empties a dropDownList box, as the ComboBox1
  // checks show.
  editable.Clear();
  EXPECT_EQ(editable.Text(), "75");

  ComboBox& list = f.ComboBox("ComboBox1");
  list.Clear();
  EXPECT_EQ(list.Text(), "");
  EXPECT_EQ(list.ListCount(), 0);
}

TEST_F(FormTest, KeyPressHandlerMayChangeOrSwallowTheKey) {
  // Digits only, and lower case letters become upper case.
  f.On("TextBox1", EventKind::kKeyPress, [](Event& e) {
    // Subtracting 32 maps ASCII lower case to upper case, e.g. 'a' (97) becomes 'A' (65). Enter
    // (13) and the digits pass through, and every other key is set to 0, which swallows it.
    if (e.key_ascii >= 'a' && e.key_ascii <= 'z') e.key_ascii -= 32;
    else if (e.key_ascii != 13 && (e.key_ascii < '0' || e.key_ascii > '9')) e.key_ascii = 0;
  });
  EXPECT_EQ(f.FireKeyPress("TextBox1", 13), 13);
  EXPECT_EQ(f.FireKeyPress("TextBox1", '-'), 0);
  // Type passes each character through KeyPress: '-' and the non-ASCII character are swallowed and
  // 'a' is raised, which leaves "1A2". The call still returns true.
  EXPECT_TRUE(f.Type("TextBox1", "1a-2条"));
  EXPECT_EQ(f.TextBox("TextBox1").Text(), "1A2");

  // Typing stops at MaxLength, counted in characters.
  EXPECT_TRUE(f.Type("TextBox2", "密码密码12"));
  // Four CJK characters take twelve UTF-8 bytes but count as four, so exactly the characters
  // before "12" fit into MaxLength 4.
  EXPECT_EQ(f.TextBox("TextBox2").Text(), "密码密码");
  f.TextBox("TextBox1").SetLocked(true);
  // A locked text box refuses typing: Type returns false and the text stays as it was.
  EXPECT_FALSE(f.Type("TextBox1", "9"));
  EXPECT_EQ(f.TextBox("TextBox1").Text(), "1A2");
}

TEST_F(FormTest, ExitMayKeepTheFocus) {
  f.On("TextBox1", EventKind::kExit, [&](Event& e) {
    // Setting cancel in Exit keeps the focus on TextBox1 while its text is empty.
    e.cancel = f.TextBox("TextBox1").Text().empty();
  });
  Record("CommandButton3", EventKind::kEnter);
  ASSERT_TRUE(f.SetFocus("TextBox1"));
  EXPECT_FALSE(f.SetFocus("CommandButton3"));
  EXPECT_EQ(f.ActiveControl(), "TextBox1");
  f.TextBox("TextBox1").SetText("x");
  EXPECT_TRUE(f.SetFocus("CommandButton3"));
  EXPECT_EQ(f.ActiveControl(), "CommandButton3");
  // Only one Enter is logged, because the refused SetFocus never entered CommandButton3.
  EXPECT_EQ(log, std::vector<std::string>{"CommandButton3.Enter"});
}

TEST_F(FormTest, AfterLabelEditCancelKeepsTheOldText) {
  TreeView& tree = f.TreeView("TreeView1");
  Node& food = tree.Nodes().Item("A5");
  food.SetSelected(true);
  f.On("TreeView1", EventKind::kAfterLabelEdit, [&](Event& e) {
    // The handler runs before the new text is applied, so the node still shows its old text.
    EXPECT_EQ(e.node->Text(), "食品");  // still the old text while deciding
    e.cancel = e.new_text == "所有类别";
  });

  // Manual label editing: the user cannot edit until the code starts it.
  EXPECT_FALSE(f.FireAfterLabelEdit("TreeView1", "A5", "饮料"));
  EXPECT_EQ(food.Text(), "食品");

  tree.StartLabelEdit();
  EXPECT_FALSE(f.FireAfterLabelEdit("TreeView1", "A5", "所有类别"));
  EXPECT_EQ(food.Text(), "食品");
  // A cancelled edit also ends the edit, so the next attempt needs another StartLabelEdit.
  EXPECT_EQ(tree.Editing(), nullptr);

  tree.StartLabelEdit();
  EXPECT_TRUE(f.FireAfterLabelEdit("TreeView1", "A5", "饮料"));
  EXPECT_EQ(food.Text(), "饮料");
  EXPECT_EQ(food.FullPath(), "所有类别\\饮料");
}

TEST_F(FormTest, NodeCheckSeesTheNewStateAndMayPropagate) {
  TreeView& tree = f.TreeView("TreeView1");
  tree.Nodes().Add("A5", Relationship::kChild, "A51", "饮料");
  tree.Nodes().Add("A5", Relationship::kChild, "A52", "零食");
  f.On("TreeView1", EventKind::kNodeCheck, [](Event& e) {
    // A recursive lambda has to go through std::function, which captures itself by reference. Each
    // child gets the state the clicked node already holds.
    std::function<void(Node*)> down = [&](Node* n) {
      for (Node* c : n->ChildNodes()) {
        c->SetChecked(e.node->Checked());
        down(c);
      }
    };
    down(e.node);
  });
  EXPECT_TRUE(f.FireNodeCheck("TreeView1", "所有类别", true));
  for (Node& n : tree.Nodes()) EXPECT_TRUE(n.Checked()) << n.Key();
  // Propagation only goes down: unchecking A5 leaves the root checked and unchecks both of A5's
  // new children.
  EXPECT_TRUE(f.FireNodeCheck("TreeView1", "A5", false));
  EXPECT_TRUE(tree.Nodes().Item("所有类别").Checked());
  EXPECT_FALSE(tree.Nodes().Item("A52").Checked());

  tree.SetCheckBoxes(false);
  // Without check boxes, FireNodeCheck refuses and returns false.
  EXPECT_FALSE(f.FireNodeCheck("TreeView1", "A5", true));
}

TEST_F(FormTest, TreeNodesArePlacedByRelationship) {
  NodeCollection& nodes = f.TreeView("TreeView1").Nodes();
  // kNext places A6 after A5 and kPrevious places A4 before it. kFirst makes A3 the first sibling
  // of A6, and kChild adds A51 under A5, which gives the order checked below.
  nodes.Add("A5", Relationship::kNext, "A6", "日用");
  nodes.Add("A5", Relationship::kPrevious, "A4", "服装");
  nodes.Add("A6", Relationship::kFirst, "A3", "家电");
  nodes.Add("A5", Relationship::kChild, "A51", "饮料");
  std::vector<std::string> order;
  for (Node* n : nodes.TreeOrder()) order.push_back(n->Key());
  EXPECT_EQ(order, (std::vector<std::string>{"所有类别", "A3", "A4", "A5", "A51", "A6"}));
  EXPECT_EQ(nodes.Item("A51").Parent()->Key(), "A5");
  // The root has four children: A3, A4, A5 and A6.
  EXPECT_EQ(nodes.Item("所有类别").Children(), 4);
  EXPECT_THROW(nodes.Add("A5", Relationship::kChild, "A51", "重复"), FormError);
  EXPECT_THROW(nodes.Add("ZZ", Relationship::kChild, "B1", "无"), FormError);

  nodes.Item("A51").SetSelected(true);
  nodes.Remove("A5");  // with its children and the selection
  // Six nodes before the removal, minus A5 and its child A51, leaves four.
  EXPECT_EQ(nodes.Count(), 4);
  EXPECT_EQ(nodes.Find("A51"), nullptr);
  EXPECT_EQ(f.TreeView("TreeView1").SelectedItem(), nullptr);
  // Indexes are renumbered in adding order: the root is 1, and A6, added right after the removed
  // A5, is 2, ahead of A4 and A3.
  EXPECT_EQ(nodes.Item("A6").Index(), 2);  // indexes follow the order of adding
}

TEST_F(FormTest, ListViewSelection) {
  ListView& lv = f.ListView("ListView1");
  // As in the toolkit, the first item of a filled list starts selected.
  ASSERT_NE(lv.SelectedItem(), nullptr);
  EXPECT_EQ(lv.SelectedItem()->Index(), 1);
  // In single selection, selecting item 2 deselects item 1.
  lv.ListItems().Item(2).SetSelected(true);
  EXPECT_FALSE(lv.ListItems().Item(1).Selected());
  EXPECT_EQ(lv.SelectedItem()->Text(), "2");

  lv.SetMultiSelect(true);
  lv.ListItems().Item(1).SetSelected(true);
  EXPECT_TRUE(lv.ListItems().Item(2).Selected());

  // Removing an item renumbers the rest, so "2" moves to index 1.
  lv.ListItems().Remove(1);
  EXPECT_EQ(lv.ListItems().Item(1).Text(), "2");
  EXPECT_EQ(lv.ListItems().Item(1).Index(), 1);
  // Clear empties the items and the selection but keeps the column headers.
  lv.Clear();
  EXPECT_EQ(lv.SelectedItem(), nullptr);
  EXPECT_EQ(lv.ColumnHeaders().Count(), 2);
  // Add takes the text and then the key. Setting sub item 3 leaves sub item 2 as an empty string.
  lv.ListItems().Add("9", "k9").SetSubItem(3, "c");
  EXPECT_EQ(lv.ListItems().Item(1).SubItem(2), "");
  // A duplicate key throws, and so does an index past the only remaining item.
  EXPECT_THROW(lv.ListItems().Add("10", "k9"), FormError);
  EXPECT_THROW(lv.ListItems().Item(2), FormError);
}

TEST_F(FormTest, UserCannotReachDisabledHiddenOrOffPageControls) {
  Record("TextBox1", EventKind::kChange);
  Record("CommandButton3", EventKind::kClick);
  Record("Toolbar1", EventKind::kButtonClick);

  // Disabling the frame makes its child TextBox1 unreachable, although TextBox1 itself stays
  // enabled.
  f.Frame("Frame1").SetEnabled(false);
  EXPECT_FALSE(f.CanReach("TextBox1"));
  EXPECT_FALSE(f.Type("TextBox1", "x"));
  f.CommandButton("CommandButton3").SetVisible(false);
  EXPECT_FALSE(f.FireClick("CommandButton3"));
  EXPECT_FALSE(f.FireButtonClick("Toolbar1", "删除"));  // button disabled
  EXPECT_TRUE(log.empty());

  // A control on a page the MultiPage does not show.
  EXPECT_FALSE(f.CanReach("CheckBox2"));
  // The MultiPage value is the zero-based page index, so 1 shows Page2 and makes CheckBox2
  // reachable.
  f.MultiPage("MultiPage1").SetValue(1);
  // A click on a check box toggles its value from false to true.
  EXPECT_TRUE(f.FireClick("CheckBox2"));
  EXPECT_TRUE(f.CheckBox("CheckBox2").Value());

  // Code still sets values of disabled controls, with their events.
  f.TextBox("TextBox1").SetText("code");
  EXPECT_EQ(log, std::vector<std::string>{"TextBox1.Change"});
  // An unknown control throws rather than returning false.
  EXPECT_THROW(f.FireClick("CommandButton9"), FormError);
}

TEST_F(FormTest, UnloadAsksQueryCloseAndLeavesADeadForm) {
  std::vector<CloseMode> modes;
  bool refuse = true;
  f.On("", EventKind::kQueryClose, [&](Event& e) {
    modes.push_back(e.close_mode);
    e.cancel = refuse;
  });
  Record("", EventKind::kTerminate);
  Record("CommandButton3", EventKind::kClick);
  f.BeginShow();

  // Close asks QueryClose with kFormControlMenu and Unload asks with kFormCode. The handler
  // refuses the first, so the form stays showing.
  EXPECT_FALSE(f.Close());
  EXPECT_TRUE(f.Showing());
  refuse = false;
  EXPECT_TRUE(f.Unload());
  EXPECT_EQ(modes, (std::vector<CloseMode>{CloseMode::kFormControlMenu, CloseMode::kFormCode}));
  EXPECT_FALSE(f.Showing());
  EXPECT_TRUE(f.Unloaded());
  // Terminate fires once, after a QueryClose that was not cancelled.
  EXPECT_EQ(log, std::vector<std::string>{".Terminate"});

  // Dead: no more user actions, no more handlers, no second showing.
  EXPECT_FALSE(f.FireClick("CommandButton3"));
  // Code may still set values on a dead form, but no handler runs, so the log keeps its single
  // entry.
  f.TextBox("TextBox1").SetText("late");
  EXPECT_EQ(log.size(), 1u);
  EXPECT_THROW(f.BeginShow(), FormError);
}

TEST_F(FormTest, HandlerMayUnloadItsOwnFormWhileRunning) {
  Form* raw = &f;
  std::weak_ptr<Form> weak = form_;
  f.On("CommandButton3", EventKind::kClick, [&, raw] {
    // After the reset, the fixture's f refers to the form only through raw for the rest of the
    // test.
    form_.reset();             // the last owner lets go, as a dialog does on reload
    EXPECT_TRUE(raw->Unload());
    raw->SetCaption("still alive");  // the form lives until the handler returns
  });
  EXPECT_TRUE(raw->FireClick("CommandButton3"));
  // The form is destroyed once the handler returns, so the weak pointer has expired.
  EXPECT_TRUE(weak.expired());
}

TEST_F(FormTest, HandlersNeedAnExistingControl) {
  EXPECT_THROW(f.On("TextBox99", EventKind::kChange, [] {}), FormError);
}

}  // namespace
}  // namespace sb::forms
