/*
 * Checks ScriptedUi, a Ui whose modal showings run scripts registered per form name, whose message
 * boxes take answers from a queue, and which records messages, pickers, progress, errors and
 * timers on a simulated clock. It also checks Dialog, which builds its form from a design and
 * calls Bind each time the form is loaded. In the sample dialogs, ListDialog owns an EditorDialog
 * and shows it from a toolbar button, and the editor asks before saving and hands the name back to
 * the list through list_.
 */
#include "platform/forms/scripted_ui.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/forms/dialog.h"

namespace sb::forms {
namespace {

// A small list dialog that opens an editor dialog from a toolbar button;
// the editor asks before saving and reports to the list.
constexpr const char* kEditorDesign = R"json({
  "name": "A_编辑", "caption": "类型添加", "width": 200, "height": 100,
  "controls": [
    {"kind": "TextBox", "name": "TextBox1"},
    {"kind": "Label", "name": "ID", "caption": "传递ID值", "visible": false},
    {"kind": "CommandButton", "name": "CommandButton3", "caption": "保存(F)"},
    {"kind": "CommandButton", "name": "CommandButton4", "caption": "退出(E)"}
  ]})json";

constexpr const char* kListDesign = R"json({
  "name": "A_列表", "caption": "类型设置", "width": 300, "height": 200,
  "controls": [
    {"kind": "Toolbar", "name": "Toolbar1", "buttons": [{"key": "新增", "caption": "新增"}]},
    {"kind": "ListView", "name": "ListView1", "columns": [{"text": "名称", "width": 150}]}
  ]})json";

// Declared ahead because EditorDialog keeps a reference to ListDialog, while ListDialog holds an
// EditorDialog by value.
class ListDialog;

class EditorDialog : public Dialog {
 public:
  EditorDialog(Ui& ui, ListDialog& list) : Dialog(ui, kEditorDesign), list_(list) {}
  // Counts the calls to Bind, which is the number of times the form was built from its design.
  int initialized = 0;

 protected:
  void Bind(Form& me) override;

 private:
  ListDialog& list_;
};

class ListDialog : public Dialog {
 public:
  explicit ListDialog(Ui& ui) : Dialog(ui, kListDesign), editor(ui, *this) {}
  EditorDialog editor;
  // Me() is the dialog's current form, so this only works while the list is loaded.
  void Add(const std::string& name) { Me().ListView("ListView1").ListItems().Add(name); }

 protected:
  void Bind(Form& me) override {
    me.On("Toolbar1", EventKind::kButtonClick, [this](Event& e) {
      if (e.button->Key() == "新增") editor.Show();
    });
  }
};

void EditorDialog::Bind(Form& me) {
  ++initialized;
  me.On("", EventKind::kInitialize, [&me] { me.TextBox("TextBox1").SetText(""); });
  me.On("CommandButton3", EventKind::kClick, [this, &me] {
    const std::string name = me.TextBox("TextBox1").Text();
    // An empty name only shows a warning and returns, so the editor stays open.
    if (name.empty()) {
      // Only an icon is given, so the box has only an OK button, as the test checks through
      // warning.buttons.
      ui().MsgBox("请填写类型！", vbExclamation);
      return;
    }
    // Any answer other than Yes leaves the editor open with its text.
    if (ui().MsgBox("是否保存？", vbYesNo | vbQuestion) != MsgAnswer::kYes) return;
    me.Unload();
    list_.Add(name);
  });
  me.On("CommandButton4", EventKind::kClick, [&me] { me.Unload(); });
}

TEST(ScriptedUiTest, NestedModalDialogsFollowTheirScripts) {
  ScriptedUi ui;
  ListDialog list(ui);
  // While the list's script runs, the toolbar click shows the editor modally, and the editor's
  // script runs nested inside this one. When the click returns, the editor has saved and closed.
  ui.OnShow("A_列表", [](Form& f) {
    EXPECT_TRUE(f.FireButtonClick("Toolbar1", "新增"));
    EXPECT_EQ(f.ListView("ListView1").ListItems().Count(), 1);
    EXPECT_TRUE(f.Unload());
  });
  ui.OnShowOnce("A_编辑", [&](Form& f) {
    // Open() lists the forms showing at that moment: the list with the editor over it.
    EXPECT_EQ(ui.Open().size(), 2u);  // shown over the list
    f.FireClick("CommandButton3");    // empty name: refused, stays open
    EXPECT_TRUE(f.Showing());
    f.Type("TextBox1", "批发");
    f.FireClick("CommandButton3");
  });
  // The answer is tied to this prompt. The warning before it is OK-only and leaves the queue as it
  // is.
  ui.QueueAnswer(MsgAnswer::kYes, "是否保存？");
  list.Show();

  EXPECT_EQ(ui.Shown(), (std::vector<std::string>{"A_列表", "A_编辑"}));
  ASSERT_EQ(ui.Messages().size(), 2u);
  const auto& warning = ui.Messages()[0];
  EXPECT_EQ(warning.prompt, "请填写类型！");
  EXPECT_EQ(warning.buttons, MsgButtons::kOKOnly);
  EXPECT_EQ(warning.icon, MsgIcon::kExclamation);
  // over records the forms open under the message box, from bottom to top.
  EXPECT_EQ(warning.over, (std::vector<std::string>{"A_列表", "A_编辑"}));
  EXPECT_EQ(ui.Messages()[1].answer, MsgAnswer::kYes);
  // gtest evaluates the streamed message only when the expectation fails, that is when Errors() is
  // not empty, so front() is never called on an empty vector.
  EXPECT_TRUE(ui.Errors().empty()) << ui.Errors().front();
  EXPECT_TRUE(ui.Open().empty());
}

TEST(ScriptedUiTest, UnloadedDialogStartsAgainFromItsDesign) {
  ScriptedUi ui;
  ListDialog list(ui);
  EditorDialog& editor = list.editor;
  ui.OnShowOnce("A_编辑", [](Form& f) {
    f.Type("TextBox1", "旧");
    f.SetCaption("类型修改");
    f.FireClick("CommandButton4");
  });
  editor.Show();
  // Closing with CommandButton4 unloads the form, so the dialog is no longer loaded.
  EXPECT_FALSE(editor.Loaded());

  ui.OnShowOnce("A_编辑", [](Form& f) {
    // The new load starts from the design again: the typed text and the changed caption are gone.
    EXPECT_EQ(f.TextBox("TextBox1").Text(), "");
    EXPECT_EQ(f.Caption(), "类型添加");
    f.Hide();  // hidden, not unloaded: values stay
  });
  editor.Show();
  EXPECT_TRUE(editor.Loaded());
  // Showing after an unload rebuilt the form and called Bind a second time.
  EXPECT_EQ(editor.initialized, 2);
  editor.Me().TextBox("TextBox1").SetText("留");
  ui.OnShowOnce("A_编辑", [](Form& f) {
    EXPECT_EQ(f.TextBox("TextBox1").Text(), "留");
    f.Unload();
  });
  editor.Show();
  // Showing a form that was only hidden does not call Bind again, so the count stays at 2.
  EXPECT_EQ(editor.initialized, 2);
  EXPECT_TRUE(ui.Errors().empty());
}

// An error in the initialization (a database read, say) leaves no half-made
// form behind: the next opening initializes from the design again.
TEST(ScriptedUiTest, DialogWhoseInitializationFailedStartsAgain) {
  class Failing : public Dialog {
   public:
    explicit Failing(Ui& ui) : Dialog(ui, kListDesign) {}
    int failures_left = 1;

   protected:
    void Bind(Form& me) override {
      me.On("", EventKind::kInitialize, [this, &me] {
        // The post-decrement throws on the first call (1 > 0) and leaves 0, so the second opening
        // fills the list.
        if (failures_left-- > 0) throw std::runtime_error("read failed");
        me.ListView("ListView1").ListItems().Add("甲");
      });
    }
  };
  ScriptedUi ui;
  Failing dialog(ui);
  // The exception from Initialize propagates out of Show, and the dialog is left unloaded.
  EXPECT_THROW(dialog.Show(), std::runtime_error);
  EXPECT_FALSE(dialog.Loaded());
  ui.OnShowOnce("A_列表", [](Form& f) {
    EXPECT_EQ(f.ListView("ListView1").ListItems().Count(), 1);
    f.Unload();
  });
  dialog.Show();
  EXPECT_TRUE(ui.Errors().empty());
}

TEST(ScriptedUiTest, UnforeseenThingsAreAnsweredSafelyAndRecorded) {
  ScriptedUi ui;
  struct Case {
    MsgStyle style;
    MsgAnswer answer;
    bool error;
  };
  // Without a queued answer, OK-only boxes get OK with no error. Boxes that offer a choice get
  // Cancel, or No when there is no Cancel, and record an error.
  const Case cases[] = {
      {vbOKOnly, MsgAnswer::kOK, false},
      {vbInformation, MsgAnswer::kOK, false},
      {vbOKCancel | vbQuestion, MsgAnswer::kCancel, true},
      {vbYesNo, MsgAnswer::kNo, true},
      {vbYesNoCancel, MsgAnswer::kCancel, true},
  };
  for (const Case& c : cases) {
    ui.ClearErrors();
    EXPECT_EQ(ui.MsgBox("问", c.style), c.answer);
    EXPECT_EQ(ui.Errors().size(), c.error ? 1u : 0u);
  }

  // A queued answer the box does not offer, or for another question.
  ui.ClearErrors();
  ui.QueueAnswer(MsgAnswer::kOK);
  // OK is not offered by a YesNo box, so No is answered and an error is recorded. The queued Yes
  // for another prompt is still used, but it records the second error.
  EXPECT_EQ(ui.MsgBox("删除？", vbYesNo), MsgAnswer::kNo);
  ui.QueueAnswer(MsgAnswer::kYes, "保存？");
  EXPECT_EQ(ui.MsgBox("删除？", vbYesNo), MsgAnswer::kYes);
  EXPECT_EQ(ui.Errors().size(), 2u);

  // OK-only boxes leave queued answers for the questions.
  ui.ClearErrors();
  ui.QueueAnswer(MsgAnswer::kYes);
  // An OK-only box does not consume the queued answer, which is left for the next question.
  ui.MsgBox("已保存", vbInformation);
  EXPECT_EQ(ui.PendingAnswers(), 1u);
  EXPECT_EQ(ui.MsgBox("审核？", vbYesNo), MsgAnswer::kYes);

  // A form without a script, and a script that leaves its form open.
  auto f = Form::FromDesign(std::string_view(kEditorDesign));
  // With no script for the form, the showing ends with the form unloaded and records an error.
  ui.ShowModal(*f);
  EXPECT_TRUE(f->Unloaded());
  auto g = Form::FromDesign(std::string_view(kEditorDesign));
  g->On("", EventKind::kQueryClose, [](Event& e) { e.cancel = true; });
  ui.OnShow("A_编辑", [](Form&) {});
  // The script leaves the form open and QueryClose refuses, yet the form stops showing and a
  // second error is recorded.
  ui.ShowModal(*g);
  EXPECT_FALSE(g->Showing());
  EXPECT_EQ(ui.Errors().size(), 2u);

  // With nothing queued, the folder picker returns an empty path and records the third error.
  EXPECT_EQ(ui.PickFolder("选择文件夹"), "");
  ui.QueueOpenFile("/data/商品.xlsx");
  EXPECT_EQ(ui.PickOpenFile("Excel (*.xlsx),*.xlsx", "导入"), "/data/商品.xlsx");
  // Pickers records each request, with the filter and title of an open-file request joined by '|'.
  EXPECT_EQ(ui.Pickers(), (std::vector<std::string>{"选择文件夹", "Excel (*.xlsx),*.xlsx|导入"}));
  EXPECT_EQ(ui.Errors().size(), 3u);
}

TEST(ScriptedUiTest, AdvanceTimeFiresDueTicksInOrder) {
  ScriptedUi ui;
  std::vector<std::string> ticks;
  TimerId heartbeat = ui.StartTimer(60000, [&] { ticks.push_back("hb@" + std::to_string(ui.Now())); });
  // once must exist before StartTimer, because the callback reads it to stop itself. It is
  // assigned before any tick can run.
  TimerId once = 0;
  once = ui.StartTimer(90000, [&] {
    ticks.push_back("once@" + std::to_string(ui.Now()));
    ui.StopTimer(once);
  });

  ui.AdvanceTime(59999);
  EXPECT_TRUE(ticks.empty());
  ui.AdvanceTime(1);
  // The clock moves from 60000 to 240000. The one-shot timer fires at 90000, between heartbeats,
  // and never again after stopping itself, while Now() reports each tick's due time.
  ui.AdvanceTime(180000);
  EXPECT_EQ(ticks, (std::vector<std::string>{"hb@60000", "once@90000", "hb@120000", "hb@180000",
                                             "hb@240000"}));
  EXPECT_EQ(ui.Now(), 240000);
  ui.StopTimer(heartbeat);
  EXPECT_EQ(ui.RunningTimers(), 0u);
  ui.AdvanceTime(600000);
  EXPECT_EQ(ticks.size(), 5u);
  // An interval of zero is rejected with invalid_argument.
  EXPECT_THROW(ui.StartTimer(0, [] {}), std::invalid_argument);
}

TEST(ScriptedUiTest, TimerControlTicksThroughTheUiWhileAFormIsOpen) {
  ScriptedUi ui;
  auto f = Form::FromDesign(std::string_view(
      R"json({"name": "Form1", "controls": [{"kind": "Timer", "name": "Timer1", "interval": 60000}]})json"));
  int counter = 0, work = 0;
  f->On("Timer1", EventKind::kTimer, [&] {
    // counter cycles 1, 2, 3, 0, so work increases once every four ticks: four minutes of ticks
    // give work == 1.
    counter = (counter + 1) % 4;
    if (counter == 0) ++work;
  });
  Form& form = *f;
  ui.StartTimer(form.Timer("Timer1").Interval(), [&form] { form.FireTimer("Timer1"); });
  auto dialog = Form::FromDesign(std::string_view(kEditorDesign));
  ui.OnShow("A_编辑", [&](Form& d) {
    // Time advanced inside the modal dialog's script still fires the Ui timer, which drives the
    // other form's Timer control.
    ui.AdvanceTime(4 * 60000);
    EXPECT_EQ(work, 1);
    d.Unload();
  });
  ui.ShowModal(*dialog);
  // The Ui timer keeps running, but FireTimer on a disabled Timer control runs no handler, so work
  // stays 1.
  form.Timer("Timer1").SetEnabled(false);
  ui.AdvanceTime(4 * 60000);
  EXPECT_EQ(work, 1);
}

TEST(ScriptedUiTest, ProgressAndWorkbookSessionAreRecorded) {
  ScriptedUi ui;
  ui.Progress("导入中", 0.5);
  ui.EndProgress();
  ui.CloseWorkbookSession();
  // EndProgress is recorded as a step of its own, which makes two steps.
  ASSERT_EQ(ui.ProgressSteps().size(), 2u);
  EXPECT_EQ(ui.ProgressSteps()[0].text, "导入中");
  EXPECT_EQ(ui.WorkbookClosed(), 1);
}

}  // namespace
}  // namespace sb::forms
