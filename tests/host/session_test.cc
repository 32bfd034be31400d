// The session thread and its user interface: events in, screen state out,
// nested modals, timers on the session thread, busy and progress, files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/session.h"
#include "platform/forms/form.h"
#include "tests/host/fake_macros.h"
#include "tests/support/test_util.h"

namespace sb::host {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using testing::Fake;

// How long a request waits for the session thread to settle; it answers as
// soon as the thread is idle or waits for the user.
constexpr milliseconds kWait = sb::testing::kGenerousWait;

json Click() { return {{"type", "click"}, {"shape", "Go"}}; }

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus a random token keeps test processes that run at the same time from
    // sharing one temporary folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("sb_host_" + std::to_string(::getpid()) + "_" + RandomToken(4));
  }
  void TearDown() override {
    // The session is destroyed before its folder is removed, so the folder goes only once the
    // session that was given it is gone.
    session_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Each call replaces any earlier session with a new one named "s1", using the tiny layout and a
  // fake macro set that runs `body`. The returned reference stays valid until the next Start or
  // TearDown.
  BrowserSession& Start(testing::Body body) {
    SessionOptions o;
    o.folder = folder_ / "s1";
    o.layout = testing::TinyLayout();
    o.macros = Fake(std::move(body));
    session_ = std::make_unique<BrowserSession>("s1", std::move(o));
    return *session_;
  }
  // Event waits up to `wait` for the session thread to settle and returns the screen state as JSON
  // text, which is parsed here. json::parse throws if the text is not JSON.
  static json Send(BrowserSession& s, const json& ev, milliseconds wait = kWait) {
    return json::parse(s.Event(ev, wait));
  }

  std::filesystem::path folder_;
  std::unique_ptr<BrowserSession> session_;
};

TEST_F(SessionTest, EventRoundTripShowsSheetAndHidesMaskedText) {
  std::vector<std::string> seen;
  auto& s = Start([&](MacrosEnv&, const workbook::EventOutcome& e) { seen.push_back(e.name); });
  // TextBox2 is a masked box: its text reaches the macro but must not appear anywhere in the state
  // sent back.
  json st = Send(s, {{"type", "control"}, {"name", "TextBox2"}, {"text", "secret-pw"}});
  EXPECT_TRUE(st["reply"]["ok"]);
  EXPECT_FALSE(st["busy"]);
  EXPECT_EQ(st["sheet"]["name"], "登录");
  EXPECT_EQ(st.dump().find("secret-pw"), std::string::npos);

  st = Send(s, Click());
  // The fake body runs for the text change as well as for the click, in the order the events came.
  EXPECT_EQ(seen, (std::vector<std::string>{"TextBox2", "Go"}));

  st = Send(s, {{"type", "click"}, {"shape", "NoSuchShape"}});
  EXPECT_FALSE(st["reply"]["ok"]);
}

// A macro asks a question; the request answers once the thread waits for
// the user, and the answer resumes the macro where it stopped.
TEST_F(SessionTest, MessageBoxWaitsForTheBrowsersAnswer) {
  // The answer starts at -1, so the test can tell whether MsgBox has returned yet.
  std::atomic<int> answer{-1};
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    answer = static_cast<int>(env.ui.MsgBox("删除？", forms::vbYesNo | forms::vbQuestion));
  });
  json st = Send(s, Click());
  ASSERT_EQ(st["modals"].size(), 1u);
  EXPECT_EQ(st["modals"][0]["prompt"], "删除？");
  // The request came back while the macro is still stopped inside MsgBox, waiting for the
  // browser's answer.
  EXPECT_EQ(answer, -1);

  struct Case {
    json event;
    bool ok;
  } cases[] = {
      {{{"type", "click"}, {"shape", "Go"}}, false},       // the box is modal
      {{{"type", "msgbox"}, {"answer", "OK"}}, false},     // not one of its buttons
      {{{"type", "form"}, {"form", "X"}, {"event", "Click"}}, false},
      {{{"type", "msgbox"}, {"answer", "No"}}, true},
  };
  // Only the last event closes the box. The three before it are refused and leave it open, so
  // after the loop MsgBox has returned kNo.
  for (const auto& c : cases) {
    st = Send(s, c.event);
    EXPECT_EQ(st["reply"]["ok"], c.ok) << c.event.dump();
  }
  EXPECT_EQ(answer, static_cast<int>(forms::MsgAnswer::kNo));
  EXPECT_TRUE(st["modals"].empty());
}

TEST_F(SessionTest, NestedModalsUnwindInnermostFirst) {
  std::shared_ptr<forms::Form> form;
  std::vector<std::string> trace;
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    form = forms::Form::FromDesign(json::parse(R"({"name":"A_测试","caption":"测试","width":200,
      "height":100,"controls":[{"kind":"CommandButton","name":"CommandButton3","caption":"保存"},
      {"kind":"CommandButton","name":"CommandButton4","caption":"关闭"}]})"));
    form->On("CommandButton3", forms::EventKind::kClick, [&] {
      trace.push_back(env.ui.MsgBox("保存成功", forms::vbInformation) == forms::MsgAnswer::kOK
                          ? "saved"
                          : "?");
    });
    // Unloading the form lets ShowModal return, so the macro records "closed" after it.
    form->On("CommandButton4", forms::EventKind::kClick, [&] { form->Unload(); });
    env.ui.ShowModal(*form);
    trace.push_back("closed");
  });
  json st = Send(s, Click());
  ASSERT_EQ(st["modals"].size(), 1u);
  EXPECT_EQ(st["modals"][0]["name"], "A_测试");

  auto form_click = [](const char* button) {
    return json{{"type", "form"}, {"form", "A_测试"}, {"control", button}, {"event", "Click"}};
  };
  st = Send(s, form_click("CommandButton3"));
  // Modals are listed from the bottom up: the form at index 0 and the message box over it at index
  // 1.
  ASSERT_EQ(st["modals"].size(), 2u) << st.dump();
  EXPECT_EQ(st["modals"][1]["type"], "msgbox");
  // The form underneath the box takes no events.
  st = Send(s, form_click("CommandButton4"));
  EXPECT_FALSE(st["reply"]["ok"]);

  st = Send(s, {{"type", "msgbox"}, {"answer", "OK"}});
  EXPECT_EQ(st["modals"].size(), 1u);
  st = Send(s, form_click("CommandButton4"));
  EXPECT_TRUE(st["modals"].empty());
  // "saved" comes before "closed": the inner box was answered and unwound before the form closed.
  EXPECT_EQ(trace, (std::vector<std::string>{"saved", "closed"}));
}

// Timers tick on the session thread, also while a message box waits.
TEST_F(SessionTest, TimerTicksOnTheSessionThreadDuringAModal) {
  std::atomic<int> ticks{0};
  std::atomic<bool> on_thread{true};
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    // The timer is started before the box opens and stopped only after the box is answered, so
    // every tick counted while waiting happened during the modal.
    auto id = env.ui.StartTimer(5, [&] {
      // A single tick that runs off the loop thread clears the flag for good.
      if (!session_->loop().OnLoopThread()) on_thread = false;
      ++ticks;
    });
    env.ui.MsgBox("等待");
    env.ui.StopTimer(id);
  });
  Send(s, Click());
  EXPECT_TRUE(sb::testing::WaitUntil([&] { return ticks >= 3; })) << ticks;
  Send(s, {{"type", "msgbox"}, {"answer", "OK"}});
  int after = ticks;
  // The test sleeps after the answer to see that StopTimer really stopped the ticks.
  std::this_thread::sleep_for(milliseconds(40));
  EXPECT_EQ(ticks, after);
  EXPECT_TRUE(on_thread);
}

TEST_F(SessionTest, LongWorkAnswersBusyWithProgress) {
  std::atomic<bool> release{false};
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    env.ui.Progress("导出中", 0.5);
    while (!release) std::this_thread::sleep_for(milliseconds(2));
    env.ui.EndProgress();
  });
  // If a failed assertion left the test early, the macro would keep looping while TearDown resets
  // the session; setting `release` at scope end stops that loop.
  sb::testing::AtScopeEnd let_go([&] { release = true; });  // also when a check fails
  // The 30 ms wait is far shorter than the macro's loop, so the reply comes while the work still
  // runs and reports busy.
  json st = Send(s, Click(), milliseconds(30));
  EXPECT_TRUE(st["busy"]);
  // However slowly the work starts, the state shows its progress while busy.
  EXPECT_TRUE(sb::testing::WaitUntil([&] {
    // A zero wait reads the current state without waiting for the thread to settle.
    st = json::parse(s.State(milliseconds(0)));
    return st["progress"].is_object() && st["progress"]["text"] == "导出中";
  })) << st.dump();
  EXPECT_TRUE(st["busy"]);
  release = true;
  // Once released, the macro ends its progress and returns; waiting up to kWait lets the thread
  // settle, so busy reads false.
  st = json::parse(s.State(kWait));
  EXPECT_FALSE(st["busy"]);
}

TEST_F(SessionTest, ExportsAreListedAndPathsStayInsideTheFolder) {
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    std::ofstream(std::filesystem::path(env.ui.PickFolder("选择")) / "20261212090000客户.xlsx")
        << "xlsx";
  });
  json st = Send(s, Click());
  ASSERT_EQ(st["downloads"].size(), 1u);
  EXPECT_EQ(st["downloads"][0]["name"], "20261212090000客户.xlsx");
  EXPECT_TRUE(s.ExportFile("20261212090000客户.xlsx"));
  // Each name is refused: a path that climbs out and back in, an empty name, dot names and an
  // absolute path.
  for (const char* bad : {"../s1/exports/20261212090000客户.xlsx", "", ".", "..", "/etc/passwd"})
    EXPECT_FALSE(s.ExportFile(bad)) << bad;
}

TEST_F(SessionTest, OpenFileWaitsForAnUploadOrCancel) {
  std::vector<std::string> picked;
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    std::string path = env.ui.PickOpenFile("Excel 文件 (*.xlsx),*.xlsx", "导入");
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    picked.push_back(path.empty() ? "" : std::filesystem::path(path).filename().string() + "=" + content);
  });
  // Upload is refused while no file dialog is open.
  EXPECT_FALSE(s.Upload("a.xlsx", "no", kWait));  // nothing is asked for yet
  json st = Send(s, Click());
  ASSERT_EQ(st["modals"].size(), 1u) << st.dump();
  EXPECT_EQ(st["modals"][0]["type"], "file");
  // The uploaded name carries parent parts, but picked[0] shows that the macro receives a file
  // named only "商品.xlsx", holding the uploaded data.
  EXPECT_TRUE(s.Upload("../../evil/商品.xlsx", "data", kWait));
  Send(s, Click());
  // The second click opens the dialog again. Cancelling gives the macro an empty path, which it
  // records as "".
  Send(s, {{"type", "file"}, {"cancel", true}});
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0], "商品.xlsx=data");
  EXPECT_EQ(picked[1], "");
}

// A macro that fails shows the run-time error; a closed workbook ends the
// session.
TEST_F(SessionTest, RuntimeErrorIsShownAndClosingEndsTheSession) {
  // The first run throws, which shows an error box; the second run closes the workbook session.
  int calls = 0;
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    if (++calls == 1) throw std::runtime_error("boom");
    env.ui.CloseWorkbookSession();
  });
  json st = Send(s, Click());
  ASSERT_EQ(st["modals"].size(), 1u);
  EXPECT_EQ(st["modals"][0]["icon"], "critical");
  Send(s, {{"type", "msgbox"}, {"answer", "OK"}});
  st = Send(s, Click());
  EXPECT_TRUE(st["closed"]);
  EXPECT_TRUE(s.Closed());
}

// Ending a session while a dialog waits unwinds it with the safe answer.
TEST_F(SessionTest, EndingWhileAModalWaitsUnwinds) {
  std::atomic<int> answer{-1};
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    answer = static_cast<int>(env.ui.MsgBox("退出？", forms::vbYesNo));
  });
  Send(s, Click());
  // `answer` is read right after reset, so the destructor has returned MsgBox's kNo to the macro
  // before it finished.
  session_.reset();
  EXPECT_EQ(answer, static_cast<int>(forms::MsgAnswer::kNo));
}

}  // namespace
}  // namespace sb::host

namespace sb::host {
namespace {

TEST_F(SessionTest, PrintPreviewBecomesAPrintablePage) {
  auto& s = Start([&](MacrosEnv& env, const workbook::EventOutcome&) {
    env.app.ActiveSheet().PrintPreview();
  });
  json st = Send(s, Click());
  // Print pages are numbered from 1, one per preview.
  ASSERT_EQ(st["prints"], json::array({1}));
  auto page = s.PrintPage(1);
  ASSERT_TRUE(page);
  // Cell A1 of the tiny layout holds markup, which the printable page shows as escaped text.
  EXPECT_NE(page->find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos);  // cell A1, escaped
  EXPECT_FALSE(s.PrintPage(2));
}

}  // namespace
}  // namespace sb::host
