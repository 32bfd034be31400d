// A Ui for tests: queued answers for questions, a script per form name that
// plays the user while the form is shown, scripted picker answers, a record
// of everything shown, and a fake clock whose AdvanceTime fires due timers.
// Whatever a test did not foresee (a question with no queued answer, a form
// without a script, a script that leaves its form open) is answered safely
// and recorded in Errors(), so a test can assert that it stayed empty;
// whatever the test prepared and nothing asked for is listed by Unused().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/forms/form.h"
#include "platform/forms/ui.h"

namespace sb::forms {

class ScriptedUi : public Ui {
 public:
  struct Message {
    std::string prompt;
    MsgButtons buttons;
    MsgIcon icon;
    std::string title;
    MsgAnswer answer;
    // The forms being shown when the box appeared, innermost last.
    std::vector<std::string> over;
  };
  struct ProgressStep {
    std::string text;
    double fraction;  // the value given; EndProgress records {"", -2}
  };
  using Script = std::function<void(Form&)>;

  ScriptedUi();
  ~ScriptedUi() override;

  // --- Message boxes ---
  // Answers the next question (a box with more than an OK button), in
  // order. With `expected_prompt`, a question with another prompt is
  // recorded as an error (it still gets the answer). OK-only boxes never
  // take queued answers: they are answered OK.
  void QueueAnswer(MsgAnswer answer, std::string expected_prompt = "");
  size_t PendingAnswers() const { return answers_.size(); }
  // Drops the answers no question took.
  void ClearAnswers() { answers_.clear(); }
  const std::vector<Message>& Messages() const { return messages_; }
  // The prompts alone, in order.
  std::vector<std::string> Prompts() const;
  void ClearMessages() { messages_.clear(); }

  // --- Forms ---
  // The script run each time the form named `form_name` is shown.
  void OnShow(std::string form_name, Script script);
  // A script for the next showing only; taken before the standing one.
  void OnShowOnce(std::string form_name, Script script);
  // Names of the forms shown, in order of showing.
  const std::vector<std::string>& Shown() const { return shown_; }
  // The forms being shown now, innermost last.
  const std::vector<Form*>& Open() const { return open_; }

  // --- Pickers ---
  // Queued answers ("" means the user cancelled). An unqueued pick is
  // answered "" and recorded as an error.
  void QueueFolder(std::string path) { folders_.push_back(std::move(path)); }
  void QueueOpenFile(std::string path) { files_.push_back(std::move(path)); }
  // Titles (and filters, "filter|title") of the pickers shown, in order.
  const std::vector<std::string>& Pickers() const { return pickers_; }

  // --- Timers ---
  // Moves the fake clock on by `ms`, firing every timer tick that falls due
  // on the way, in time order (ties in order of starting). A tick may start
  // or stop timers.
  void AdvanceTime(int64_t ms);
  int64_t Now() const { return now_; }
  size_t RunningTimers() const { return timers_.size(); }

  // --- Progress and session ---
  const std::vector<ProgressStep>& ProgressSteps() const { return progress_; }
  int WorkbookClosed() const { return workbook_closed_; }

  // What went unforeseen; empty when the test foresaw everything.
  const std::vector<std::string>& Errors() const { return errors_; }
  void ClearErrors() { errors_.clear(); }
  // What the test prepared and nothing used: one-time form scripts, queued
  // answers and queued picker answers still waiting. A script whose form
  // never opened runs none of the checks inside it, so a test ends with
  // this empty. Standing scripts (OnShow) are not listed.
  std::vector<std::string> Unused() const;
  // Drops everything Unused() lists, so a long scripted run can go on after
  // a step that stopped before using what it prepared.
  void ForgetUnused() {
    once_.clear();
    answers_.clear();
    folders_.clear();
    files_.clear();
  }

  // Ui
  MsgAnswer MsgBox(std::string_view prompt, MsgStyle style = {},
                   std::string_view title = "") override;
  void ShowModal(Form& form) override;
  std::string PickFolder(std::string_view title) override;
  std::string PickOpenFile(std::string_view filter, std::string_view title) override;
  TimerId StartTimer(int interval_ms, std::function<void()> tick) override;
  void StopTimer(TimerId id) override;
  void Progress(std::string_view text, double fraction) override;
  void EndProgress() override;
  void CloseWorkbookSession() override { ++workbook_closed_; }

 private:
  struct Answer {
    MsgAnswer answer;
    std::string expected;
  };
  struct TimerEntry {
    int interval;
    int64_t due;
    std::function<void()> tick;
  };

  std::deque<Answer> answers_;
  std::vector<Message> messages_;
  std::map<std::string, Script, std::less<>> scripts_;
  std::map<std::string, std::deque<Script>, std::less<>> once_;
  std::vector<std::string> shown_;
  std::vector<Form*> open_;
  std::deque<std::string> folders_;
  std::deque<std::string> files_;
  std::vector<std::string> pickers_;
  std::map<TimerId, TimerEntry> timers_;
  TimerId next_timer_ = 1;
  int64_t now_ = 0;
  std::vector<ProgressStep> progress_;
  int workbook_closed_ = 0;
  std::vector<std::string> errors_;
};

}  // namespace sb::forms
